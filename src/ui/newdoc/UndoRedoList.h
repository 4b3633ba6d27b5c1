#pragma once
// The list that drops down under the Undo and Redo buttons: the steps newest first, the row
// under the mouse selects it with the rows above it and names the count; a click undoes
// (redoes) that many steps.
#include <QWidget>
#include <memory>

#include "ui/newdoc/SmallDialogModels.h"

class QLabel;
class QListWidget;
class QMenu;

class CUndoRedoListWidget : public QWidget {
  Q_OBJECT
 public:
  CUndoRedoListWidget(std::unique_ptr<CUndoRedoListModel> model, QWidget* parent = nullptr);
  CUndoRedoListModel& Model() { return *m_model; }
  QListWidget* List() const { return m_list; }
  QLabel* Status() const { return m_status; }
  // The mouse over a row (also what moving the mouse over the list does).
  void HoverRow(int row);
  void ClickRow(int row);

 Q_SIGNALS:
  void finished();

 private:
  void ShowSelection();
  std::unique_ptr<CUndoRedoListModel> m_model;
  QListWidget* m_list = nullptr;
  QLabel* m_status = nullptr;
};

// Fills the menu under the button with the list over the steps; the menu closes after a
// click on a row, or with nothing done when it loses activation.
CUndoRedoListWidget* ShowUndoRedoList(QMenu* menu, bool redo, std::vector<std::string> steps,
                                      std::function<void(int)> perform, std::function<void()> repaginate);

// The Undo and Redo buttons' lists in the main window, over the active score document.
void InstallUndoRedoLists();
