#pragma once
// The "Associate Image Files" dialog (template 207): the window over CAssociateLogic.
#include <QDialog>

#include "ui/dialogs/AssociateLogic.h"

namespace cant {
class CPreviewWnd;
}
class QCheckBox;
class QListWidget;
class QTreeWidget;

class CAssociateDlg : public QDialog {
  Q_OBJECT
 public:
  // preview: the "&Preview" box's state (internal setting 96), read back after OK.
  CAssociateDlg(CAssociateLogic& logic, bool preview, QWidget* parent = nullptr);
  bool PreviewOn() const;
  // "&Load Image ->" with the files chosen (tests pass them; the button asks).
  void LoadImages(const std::vector<std::string>& files);
  void Refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void UpdatePreview();
  void FitNames();
  // The narrowest the two lists get, and the width the buttons, the preview and the margins
  // take beside them.
  static constexpr int kListWidth = 200;
  static constexpr int kBesideLists = 320;
  CAssociateLogic& m_logic;
  QTreeWidget* m_pages = nullptr;
  QListWidget* m_images = nullptr;
  cant::CPreviewWnd* m_preview = nullptr;
  QCheckBox* m_previewBox = nullptr;
  bool m_refreshing = false;
};
