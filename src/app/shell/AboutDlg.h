#pragma once
// The About box: the program's name and version and the licences of what it ships with.
#include <QDialog>
#include <string>

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent);

  // The text of the box (name and version, then one paragraph per component), as HTML.
  static std::string AboutHtml();
};
