#pragma once
// The "Re-link parts" dialog (template 183): the window over CRelinkLogic.
#include <QDialog>

#include "tools/setup/RelinkLogic.h"

class QListWidget;

class CRelinkDlg : public QDialog {
  Q_OBJECT
 public:
  CRelinkDlg(CRelinkLogic& logic, QWidget* parent = nullptr);
  void Refresh();
  QListWidget* List() const { return m_list; }

 private:
  CRelinkLogic& m_logic;
  QListWidget* m_list = nullptr;
  bool m_refreshing = false;
};
