#pragma once
// The task window (template 348): eight picture buttons with their labels, the heading and
// the description of the button under the mouse. A click posts the button's command to the
// main window and closes the window. Every control's object name is its id.
#include <QDialog>
#include <QToolButton>

#include <functional>

#include "ui/newdoc/TaskDlgModel.h"

class QLabel;

// A picture button that tells its dialog when the mouse enters and leaves it.
class CTaskButton : public QToolButton {
 public:
  CTaskButton(int id, QWidget* parent);
  std::function<void(int id, bool entered)> onHover;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  int m_id;
};

class CTaskDlg : public QDialog {
 public:
  CTaskDlg(IPropertiesOwner* settings, QWidget* parent = nullptr);
  ~CTaskDlg() override;
  CTaskDlgModel& Model() { return m_model; }
  QWidget* Control(int id) const;
  // Posts a command to the main window (replaceable by tests).
  std::function<void(uint32_t command)> postCommand;

  // The open task window, or null.
  static CTaskDlg* Current();
  // Closes the open task window (as OK does); nothing without one.
  static void CloseIfOpen();

  void OnButton(int id);
  void OnHover(int id, bool entered);
  void done(int result) override;

 private:
  CTaskDlgModel m_model;
  QLabel* m_description = nullptr;
};

// Makes the main frame's "Show Task Window" and the document opening use this window.
void InstallTaskWindow();
