#pragma once
// The About box: the program's name and version and the licences of what it ships with, two
// links (the Quick Reference Guide and the licence texts), a short chime, and a usage
// statistics panel that a Shift+Ctrl double-click folds out.
#include <QDialog>
#include <QLabel>
#include <string>

class QPlainTextEdit;

// A text that opens its target (or, without one, its own text; a mail link when that holds
// an at sign) when clicked.
class CLinkStatic : public QLabel {
  Q_OBJECT
 public:
  explicit CLinkStatic(const QString& text, QWidget* parent = nullptr);
  void SetTarget(const std::string& target) { m_target = target; }
  // What a click opens.
  std::string ClickTarget() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::string m_target;
  bool m_pressed = false;
};

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  // modifiers: the keys held while the box opens (Shift: no sound).
  explicit CAboutDlg(QWidget* parent, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  ~CAboutDlg() override;

  // The text of the box (name and version, then one paragraph per component), as HTML.
  static std::string AboutHtml();
  // The statistics (string 24) from the settings store.
  static std::string StatisticsText();
  // A double-click with the keys given: Shift+Ctrl folds the statistics out or in.
  void OnDoubleClick(Qt::KeyboardModifiers modifiers);
  bool StatisticsShown() const;
  // Notes of the chime sent (0 when the box opened without one).
  int ChimeNotes() const { return m_chimeNotes; }

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void PlayChime();
  void StopChime();
  QPlainTextEdit* m_statistics = nullptr;
  int m_chimeNotes = 0;
};
