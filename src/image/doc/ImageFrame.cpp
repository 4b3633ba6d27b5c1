/*
 * Gives an image window its first size and position and hooks the image document type into the
 * application. OnCreateClient picks a size when the view is made; the first showEvent in normal
 * state then fits the frame into the MDI viewport.
 */
#include "image/doc/ImageFrame.h"

#include <QMdiArea>

#include <algorithm>

#include "app/shell/Cantorelle4App.h"
#include "image/ImageFile.h"
#include "image/doc/ImageDialogs.h"
#include "image/doc/ImageDoc.h"
#include "image/doc/ImageView.h"

namespace cant {

bool CImageFrame::OnCreateClient(CDocument* doc, const std::function<CView*()>& makeView) {
  if (!CMDIChildWnd::OnCreateClient(doc, makeView)) return false;
  QSize size(900, 700);
  if (QMdiArea* area = mdiArea()) {
    const QSize room = area->viewport()->size();
    // A viewport of 1000 by 800 gives a frame of 900 by 720.
    if (room.width() > 200 && room.height() > 150) size = QSize(room.width() * 9 / 10, room.height() * 9 / 10);
  }
  resize(size);
  return true;
}

void CImageFrame::showEvent(QShowEvent* event) {
  CMDIChildWnd::showEvent(event);
  // A window first shown maximized or minimized leaves placed_ false, so it is still fitted on a
  // later normal show.
  if (placed_ || isMaximized() || isMinimized()) return;
  placed_ = true;
  QMdiArea* area = mdiArea();
  if (!area) return;
  const QSize room = area->viewport()->size();
  if (room.width() < 100 || room.height() < 100) return;
  QRect r = geometry();
  // Shrinking comes first: std::clamp needs an upper bound that is not below 0.
  r.setSize(r.size().boundedTo(room));
  r.moveLeft(std::clamp(r.left(), 0, room.width() - r.width()));
  r.moveTop(std::clamp(r.top(), 0, room.height() - r.height()));
  if (r != geometry()) setGeometry(r);
}

void RegisterImageDocTemplate() {
  CCantorelle4App::SetTemplateFactories(kImageTemplate, {[] { return std::make_unique<CImageDoc>(); },
                                                         [] { return new CImageFrame(); },
                                                         [] { return new CImageView(); }});
  ImageSetThresholdAsker(&AskThreshold);
}

}  // namespace cant
