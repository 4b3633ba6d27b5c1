#pragma once
// The "Text style" dialog (template 208) and the "Text Style Library" dialog (template 341):
// the windows over CTextStylesLogic and a library.
#include <QDialog>
#include <optional>
#include <vector>

#include "tools/setup/TextStylesLogic.h"

class QLabel;
class QListWidget;
class QPushButton;

class CTextStylesDlg : public QDialog {
  Q_OBJECT
 public:
  CTextStylesDlg(CTextStylesLogic& logic, QWidget* parent = nullptr);
  void Refresh();

 private:
  // A button's action on the logic, then the controls again.
  void RunAction(void (CTextStylesLogic::*action)());

  CTextStylesLogic& m_logic;
  QListWidget* m_list = nullptr;
  QLabel* m_preview = nullptr;
  bool m_refreshing = false;
};

class CTextStylesLibDialog : public QDialog {
  Q_OBJECT
 public:
  CTextStylesLibDialog(CETextStyleLib& library, QWidget* parent = nullptr);
  // The styles picked, in library order (after OK).
  const std::vector<CETextStyleMgr::Style>& Chosen() const { return m_chosen; }
  void Fill();

 private:
  CETextStyleLib& m_library;
  QListWidget* m_list = nullptr;
  std::vector<CETextStyleMgr::Style> m_chosen;
  std::vector<CETextStyleMgr::Style> m_removed;
};

// "Text Styles...": the dialog on the score's styles, applied in one step; the chosen index
// or -1 on Cancel.
int32_t RunTextStylesDialog(CScore* score, CUndoTransaction* transaction, int32_t initialStyle, bool restricted,
                            QWidget* parent);
