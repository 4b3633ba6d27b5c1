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
};

// Makes the page-image template (CImageDoc, CImageFrame, CImageView) available to the
// application and installs the threshold question of converting loads (AskThreshold).
// Called once before start-up.
void RegisterImageDocTemplate();

}  // namespace cant
