#pragma once
// The "Guitar Chord" dialog, the chord edit sheet ("Add Guitar Chords" / "Change Guitar
// Chord"), the "Advanced Library Management" dialog and the "Ready" notice, bound to the
// dialog states of tools/ChordDialogs.h. Every control's object name is its id.
#include <QDialog>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/ChordDialogs.h"

class QComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

// The diagram control: draws a chord with the chord drawer and, with a Frets state, edits
// it with the mouse.
class CGuchCtrl : public QWidget {
 public:
  explicit CGuchCtrl(QWidget* parent = nullptr);
  void SetChord(const CGuitarChordChunk* chord);
  void SetFrets(chords::CGuchFretsModel* frets, std::function<void()> changed);
  void SetNoEntryText(const QString& text) { m_noEntry = text; }
  QSize sizeHint() const override { return {220, 200}; }
  const std::vector<int>& StringXs() const { return m_stringXs; }
  const std::vector<int>& RowYs() const { return m_rowYs; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  const CGuitarChordChunk* m_chord = nullptr;
  chords::CGuchFretsModel* m_frets = nullptr;
  std::function<void()> m_changed;
  QString m_noEntry;
  std::vector<int> m_stringXs;
  std::vector<int> m_rowYs;
};

// The name controls shared by the dialog and the sheet's Label page.
class CChordNameControls : public QWidget {
 public:
  // apply gets the parts read from the controls (root, bass, quality, extension, added).
  using Apply = std::function<void(uint8_t, uint8_t, const std::string&, const std::string&, const std::string&)>;
  CChordNameControls(CGuitarChordChunk& chord, Apply apply, QWidget* parent = nullptr);
  void Show();
  QWidget* Control(int id) const;
  // The Tonality items in their long ("maj", "min") or short ("M", "m") forms.
  void SetLongForms(bool on);

 private:
  void Read();

  CGuitarChordChunk& m_chord;
  Apply m_apply;
  std::map<int, QWidget*> m_controls;
  QLineEdit* m_preview = nullptr;
  bool m_showing = false;
  bool m_longForms = false;
};

class CGuchEditSheet : public QDialog {
 public:
  // With a library: "Add Guitar Chords", Label and Frets pages, OK reads "Add" and adds.
  // Without: "Change Guitar Chord", the Frets page only.
  CGuchEditSheet(CGuitarChordChunk& chord, CGuchLibrary* library, QWidget* parent = nullptr);
  void accept() override;

 private:
  void Refresh();

  CGuitarChordChunk& m_chord;
  CGuchLibrary* m_library;
  chords::CGuchFretsModel m_frets;
  CGuchCtrl* m_diagram = nullptr;
  QComboBox* m_grid = nullptr;
  QComboBox* m_position = nullptr;
  QWidget* m_okButton = nullptr;
  QWidget* m_paste = nullptr;
};

class CGuchMainDlg : public QDialog {
 public:
  static constexpr int kIdOk = 1;
  static constexpr int kIdCancel = 2;

  // initialCommand: a command (a button's id, kIdOk or kIdCancel) run once the dialog's event
  // loop starts; -1 for none. Opened with Change (1024), the dialog closes as the sheet did.
  explicit CGuchMainDlg(chords::CGuchMainModel& model, QWidget* parent = nullptr, int initialCommand = -1);
  QWidget* Control(int id) const;
  CGuchCtrl* Diagram() const { return m_diagram; }

  void accept() override;
  void reject() override;
  // A button's command (or kIdOk / kIdCancel) now, or once control returns to the event loop.
  void RunCommand(int id);
  void PostCommand(int id);

 private:
  void Refresh();
  void OnAdd();
  void OnChange();
  void OnFile();

  chords::CGuchMainModel& m_model;
  CChordNameControls* m_names = nullptr;
  CGuchCtrl* m_diagram = nullptr;
  std::map<int, QWidget*> m_controls;
  bool m_showing = false;
  int m_initialCommand = -1;
};

// Puts the dialog, its notice and its library lookup at the disposal of the tools.
void InstallGuitarChordDialogs();
