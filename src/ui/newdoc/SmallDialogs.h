#pragma once
// The windows of the small dialogs: "Go To ...", "Header", "Format Score", "Unify Score", the
// template load and save dialogs and the sample player's presets hint. Each shows its logic (SmallDialogModels.h) and reads it back; the caller does
// the work. Every control's object name is its id.
#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "render/TextDataDrawer.h"
#include "ui/newdoc/SmallDialogModels.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class CGotoDlg : public QDialog {
  Q_OBJECT
 public:
  CGotoDlg(CGotoDlgModel& model, QWidget* parent = nullptr);
  void accept() override;
  // Shows the range and the value of the kind now chosen.
  void ShowKind();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int CheckedKind() const;
  CGotoDlgModel& m_model;
  QRadioButton* m_kinds[3] = {};
  QLineEdit* m_number = nullptr;
  QSpinBox* m_spin = nullptr;
  QLabel* m_range = nullptr;
  QLabel* m_numberLabel = nullptr;
  QCheckBox* m_newView = nullptr;
  bool m_showing = false;
};

class CFirstPageDlg : public QDialog {
  Q_OBJECT
 public:
  using Style = cant::render::CTextStyleRecord;
  CFirstPageDlg(CFirstPageDlgModel& model, QWidget* parent = nullptr);
  // The title's and the composer's text styles, preset by the caller and changed by
  // "Set Font...".
  Style titleStyle, composerStyle;
  // The font dialog on a style (true on OK); by default the system's font and colour dialogs.
  std::function<bool(Style& style)> chooseFont;
  void accept() override;

 private:
  void Show();
  CFirstPageDlgModel& m_model;
  QLineEdit* m_fields[3] = {};
  QCheckBox* m_flags[3] = {};
  bool m_showing = false;
};

class CFormatScoreDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kResultPageSetup = QDialog::Rejected;
  CFormatScoreDlg(CFormatScoreDlgModel& model, QWidget* parent = nullptr);
  // "Open Page Setup": posts the command (by default to the main window) and cancels.
  std::function<void(uint32_t command)> postCommand;
  // The message of a value out of range (by default a message box).
  std::function<void(const std::string&)> showMessage;
  void accept() override;
  void UpdateEnabling();

 private:
  void Read();
  CFormatScoreDlgModel& m_model;
  QCheckBox *m_scale = nullptr, *m_setMeasures = nullptr, *m_setIndent = nullptr, *m_setSpacing = nullptr,
            *m_punctuation = nullptr;
  QSpinBox *m_percent = nullptr, *m_measures = nullptr;
  QPushButton* m_findOptimal = nullptr;
  QDoubleSpinBox *m_indent = nullptr, *m_over = nullptr, *m_below = nullptr, *m_between = nullptr;
  std::vector<QWidget*> m_percentPart, m_indentPart, m_spacingPart;
};

class CUnifyScoreDlg : public QDialog {
  Q_OBJECT
 public:
  CUnifyScoreDlg(CUnifyScoreDlgModel& model, QWidget* parent = nullptr);
  void accept() override;

 private:
  void Read();
  void UpdateEnabling();
  CUnifyScoreDlgModel& m_model;
  QCheckBox *m_keys = nullptr, *m_times = nullptr, *m_clefs = nullptr, *m_parse = nullptr, *m_spacing = nullptr,
            *m_doNotLaunch = nullptr;
  QRadioButton *m_keyTop = nullptr, *m_keyFirst = nullptr, *m_spacingActive = nullptr, *m_spacingFirst = nullptr;
};

// "Select template to load": a sorted list of names; the chosen one (empty when the list is
// empty). Kinds of template derive and fill the names when the dialog opens.
class CLoadTemplateDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CLoadTemplateDlg(QWidget* parent = nullptr);
  int exec() override;
  void accept() override;
  std::string name;

 protected:
  // The opening step: fills the list (FillNames).
  virtual void OnOpen() {}
  void FillNames(const std::vector<std::string>& names);
  QComboBox* m_names = nullptr;

 private:
  bool m_opened = false;
};

// "Save as template": a name typed or picked among the existing ones; OK keeps the dialog
// open while the name is blank and hands it over without its outer blanks.
class CSaveTemplateDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CSaveTemplateDlg(QWidget* parent = nullptr);
  int exec() override;
  void accept() override;
  std::string name;

 protected:
  virtual void OnOpen() {}
  void FillNames(const std::vector<std::string>& names);
  QComboBox* m_names = nullptr;
  QPushButton* m_ok = nullptr;

 private:
  bool m_opened = false;
};

// For a store of named templates: the load and save dialogs over its names. The chosen name,
// or nothing when cancelled.
std::optional<std::string> AskTemplateToLoad(const std::vector<std::string>& names, QWidget* parent);
std::optional<std::string> AskTemplateNameToSave(const std::vector<std::string>& names, QWidget* parent);

// "Selecting Instrument Presets in the Sample Player": three hints and "Don't show this window
// again".
class CSelectPresetsDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CSelectPresetsDlg(QWidget* parent = nullptr);
  bool DontShowAgain() const { return m_dontShow; }

 private:
  bool m_dontShow = false;
};

// A score window opened with the playback console shows the presets hint through this dialog.
void InstallPresetsHint();
