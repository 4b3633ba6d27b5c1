#pragma once
// CImageFrame: the child frame of an image document; a plain MDI child.
#include "app/framework/MDIChildWnd.h"

namespace cant {

class CImageFrame : public CMDIChildWnd {
  Q_OBJECT
 public:
  CImageFrame() = default;
  // The view, and a size that shows a good part of the page: most of the MDI area.
  bool OnCreateClient(CDocument* doc, const std::function<CView*()>& makeView) override;

 protected:
  // A new window is kept inside the MDI area: where the area's placement would put part of it
  // outside, it is moved (and if need be shrunk) to fit.
  void showEvent(QShowEvent* event) override;

 private:
  bool placed_ = false;
};

// Makes the page-image template (CImageDoc, CImageFrame, CImageView) available to the
// application and installs the threshold question of converting loads (AskThreshold).
// Called once before start-up.
void RegisterImageDocTemplate();

}  // namespace cant
