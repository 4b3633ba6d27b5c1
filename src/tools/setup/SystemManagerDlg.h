#pragma once
// The "System Manager" dialog (template 141): the window over CSystemManagerLogic.
#include <QDialog>

#include "tools/setup/SystemManagerLogic.h"

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class CRuzSystemDlg : public QDialog {
  Q_OBJECT
 public:
  CRuzSystemDlg(CSystemManagerLogic& logic, QWidget* parent = nullptr);
  void Refresh();
  QTreeWidget* List() const { return m_list; }
  // The open in-place editor (null when none).
  QWidget* Editor() const { return m_editor; }
  // Opens the cell's editor as a click on it does.
  void ClickCell(int row, int column);
  void reject() override;

 private:
  void OpenEditor(int row, int column);
  void CommitEditor();
  void DropEditor();
  void Finish(int result);

  CSystemManagerLogic& m_logic;
  QTreeWidget* m_list = nullptr;
  QComboBox* m_controlling = nullptr;
  QComboBox* m_applyTo = nullptr;
  QWidget* m_editor = nullptr;
  QTreeWidgetItem* m_editorItem = nullptr;
  int m_editorColumn = -1;
  bool m_refreshing = false;
};
