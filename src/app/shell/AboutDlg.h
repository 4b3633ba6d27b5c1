#pragma once
// The About box: the program's name and version and the licences of what it ships with, two
// links (the Quick Reference Guide and the licence texts), a short chime, and a usage
// statistics panel that a Shift+Ctrl double-click folds out. A double-click on the picture
// opens the credits; "&Dealers" lists where the program is to be had.
#include <QDialog>
#include <QLabel>
#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;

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
  // A double-click at a point of the box: the statistics with Shift+Ctrl, else the credits
  // when the point lies on the picture.
  void OnDoubleClickAt(const QPoint& point, Qt::KeyboardModifiers modifiers);
  void OnDealers();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void PlayChime();
  void StopChime();
  QLabel* m_picture = nullptr;
  QPlainTextEdit* m_statistics = nullptr;
  int m_chimeNotes = 0;
};

// The credits: four pages kept scrambled in the string table (1300 to 1303), shown one after
// the other with "Next"; the third is headed "Developers", the fourth "Music".
class CAboutDevelopersDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kPageCount = 4;
  static constexpr unsigned kFirstPageString = 1300;
  // Every character above 31 is stored exclusive-or this mask.
  static constexpr char kMask = 0x05;
  static std::string Unscramble(const std::string& stored);
  // The stored form of a shown text, as it is written in the string table: scrambled, with
  // backslash, quote, carriage return and line feed as escapes.
  static std::string StoredForm(const std::string& shown);

  explicit CAboutDevelopersDlg(QWidget* parent = nullptr);
  // 1 to 4.
  int GetPage() const { return m_page; }
  std::string ShownText() const;
  // "Next": the following page; on the last page the dialog closes.
  void OnNext();
  // A double-click with Shift puts the page's stored form into the box and on the clipboard.
  void OnDoubleClick(Qt::KeyboardModifiers modifiers);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void ShowPage();
  QPlainTextEdit* m_text = nullptr;
  QPushButton* m_next = nullptr;
  int m_page = 0;
};

// "&Dealers": where Cantorelle is to be had, one link a row in a scrolling list.
class CAboutDealersDlg : public QDialog {
  Q_OBJECT
 public:
  struct Dealer {
    std::string name;
    std::string text;    // the link's text
    std::string target;  // what it opens
  };
  static std::vector<Dealer> Dealers();
  explicit CAboutDealersDlg(QWidget* parent = nullptr);
};
