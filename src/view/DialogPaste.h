#pragma once
// The "Paste options dialog" (resource 308): the controls of CDialogPasteModel, bound by
// their ids (each control's object name is its id).
#include <QDialog>

#include <map>

#include "undo/PasteDialogModel.h"

class QAbstractButton;
class CScoreClipboard;

class CDialogPaste : public QDialog {
 public:
  CDialogPaste(CDialogPasteModel& model, QWidget* parent = nullptr);
  // The control with the id (2041-2045, 2099, 1, 2), or null.
  QAbstractButton* Control(int32_t id) const;

 private:
  // Shows the model's checks and enabling.
  void Show();

  CDialogPasteModel& m_model;
  std::map<int32_t, QAbstractButton*> m_controls;
};

// Shows the dialog modally for the clipboard's options; true for OK (the choice is then the
// clipboard's).
bool RunPasteDialog(QWidget* parent, CScoreClipboard& clipboard);
