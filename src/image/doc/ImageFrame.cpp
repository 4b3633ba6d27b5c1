#include "image/doc/ImageFrame.h"

#include <QMdiArea>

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
    if (room.width() > 200 && room.height() > 150) size = QSize(room.width() * 9 / 10, room.height() * 9 / 10);
  }
  resize(size);
  return true;
}

void RegisterImageDocTemplate() {
  CCantorelle4App::SetTemplateFactories(kImageTemplate, {[] { return std::make_unique<CImageDoc>(); },
                                                         [] { return new CImageFrame(); },
                                                         [] { return new CImageView(); }});
  ImageSetThresholdAsker(&AskThreshold);
}

}  // namespace cant
