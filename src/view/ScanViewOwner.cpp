/*
 * Links a notation view to the shared zoom window: pointer moves over the score become points on
 * the scanned page image, and the window calls back to have that image painted. OnMouseMove asks
 * PageImageAt for the file, page and point, hands the file and page to the window and then gives
 * it the point to centre on. PaintScanView later reads that point and the zoom back from the
 * window, so the two halves share state through the window and not through this object. The window
 * may be missing at any time, so each use begins with a null check.
 */
#include "view/ScanViewOwner.h"

#include <QPainter>

#include "image/Gear.h"
#include "image/ImageLib.h"
#include "image/ImageQt.h"
#include "render/ScorePainter.h"
#include "score/tree/Part.h"
#include "score/tree/PartPageImages.h"
#include "score/tree/Score.h"
#include "view/ScoreEditEngine.h"
#include "view/commands/StartupActions.h"

namespace cant::view {

CScanViewOwner::CScanViewOwner(CScoreEditEngine* engine) : engine_(engine) {
  if (CZoomWnd* w = CZoomWnd::Get()) w->Create();
}

CScanViewOwner::~CScanViewOwner() {
  CZoomWnd* w = CZoomWnd::Get();
  if (!w) return;
  // A result of 0 from RemoveOwner also takes the image out of the window, so that it does not go
  // on showing a page for which there is no view left to paint.
  if (w->RemoveOwner(this) == 0) {
    w->SetImageFile(nullptr, 0);
    w->update();
  }
}

void CScanViewOwner::Attach() {
  if (CZoomWnd* w = CZoomWnd::Get()) w->AddOwner(this);
}

bool CScanViewOwner::PageImageAt(const EditPoint& point, std::string& file, int& page, QPoint& onImage) const {
  CScore* score = engine_ ? engine_->GetScore() : nullptr;
  if (!score) return false;
  const int index = engine_->GetPainter().PageIndexAt(CPoint{point.x, point.y});
  if (index < 0) return false;
  // The score's pages run through its parts in order.
  int first = 0;
  for (CPart* part : score->GetParts()) {
    const int count = part ? part->GetPageCount() : 0;
    // A null part counts as 0 pages and is always passed over here, so part can be used without a
    // check below.
    if (index >= first + count) {
      first += count;
      continue;
    }
    int32_t pageIndex = 0;
    if (!part->GetPageImages().Get(index - first, file, pageIndex) || file.empty()) return false;
    page = pageIndex + 1;
    const CRect rect = engine_->GetPainter().GetPageRect(index);
    CZoomWnd* w = CZoomWnd::Get();
    int width = 0, height = 0;
    if (w && w->GetImage() && w->GetImage()->image) {
      width = cant::ImageGetWidth(w->GetImage()->image);
      height = cant::ImageGetHeight(w->GetImage()->image);
    }
    if (rect.Width() <= 0 || rect.Height() <= 0) return false;
    // Scales the offset on the page to image pixels: 125 pixels into a page 500 wide, with an
    // image 2000 wide, gives 125 * 2000 / 500 = 500. With no image loaded yet width and height are
    // 0, and the point comes out as (0, 0). The 64-bit product keeps large offsets from
    // overflowing.
    onImage = QPoint(int(int64_t(point.x - rect.left) * width / rect.Width()),
                     int(int64_t(point.y - rect.top) * height / rect.Height()));
    return true;
  }
  return false;
}

void CScanViewOwner::OnMouseMove(const EditPoint& point) {
  CZoomWnd* w = CZoomWnd::Get();
  if (!w || !w->isVisible() || !w->FollowsPointer()) return;
  w->ActivateOwner(this);
  std::string file;
  int page = 0;
  QPoint onImage;
  const int index = engine_ ? engine_->GetPainter().PageIndexAt(CPoint{point.x, point.y}) : -1;
  if (!PageImageAt(point, file, page, onImage)) {
    w->SetImageFile(nullptr, 0);
    w->Update(std::nullopt, 0, true);
    scoreIndex_ = -1;
    return;
  }
  if (w->SetImageFile(&file, page)) PageImageAt(point, file, page, onImage);  // now with the image's size
  // Tracked by score page and not by file, so moving onto another page resets the window's point
  // even if both pages share one image file.
  if (index != scoreIndex_) {
    scoreIndex_ = index;
    w->Update(std::nullopt, 0, true);
  }
  w->Update(onImage, 1, false);
}

void CScanViewOwner::OnCommand(UINT id) {
  CZoomWnd* w = CZoomWnd::Get();
  if (!w) return;
  w->Create();
  if (id == kCmdToggle) {
    w->setVisible(!w->isVisible());
    if (w->isVisible()) w->AddOwner(this);
    return;
  }
  const int entry = CZoomWnd::FindZoomByCommand(id);
  if (entry < 0) return;
  w->SetZoom(entry);
  w->AddOwner(this);
  w->show();
  w->update();
}

bool CScanViewOwner::IsChecked(UINT id) const {
  CZoomWnd* w = CZoomWnd::Get();
  if (!w) return false;
  if (id == kCmdToggle) return w->isVisible();
  return w->isVisible() && w->IsZoomChecked(CZoomWnd::FindZoomByCommand(id));
}

bool CScanViewOwner::EraseScanView(QPainter& painter, const QSize& client, int) {
  CZoomWnd* w = CZoomWnd::Get();
  if (!w || !w->isVisible() || !w->ShowsImage() || !w->HasImage()) return false;
  painter.fillRect(QRect(QPoint(0, 0), client), Qt::white);
  return true;
}

void CScanViewOwner::PaintScanView(QPainter& painter, const QSize& client, int) {
  CZoomWnd* w = CZoomWnd::Get();
  if (!w || !w->ShowsImage() || !w->HasImage()) return;
  // The kept frame is reused only at the same client size; after a resize during a drag the
  // picture is rendered anew.
  if (captured_ && captured_() && lastFrame_.size() == client) {
    painter.drawImage(0, 0, lastFrame_);
    return;
  }
  ++paints_;
  QImage frame(client, QImage::Format_RGB32);
  frame.fill(Qt::white);
  {
    QPainter target(&frame);
    PaintFrame(target, client);
  }
  lastFrame_ = frame;
  painter.drawImage(0, 0, frame);
}

void CScanViewOwner::PaintFrame(QPainter& painter, const QSize& client) {
  CZoomWnd* w = CZoomWnd::Get();
  const cant::ImageBuffer* image = w->GetImage()->image;
  const int percent = w->GetZoomPercent();
  // The part of the page around the point that fills the window at this zoom.
  const int width = cant::ImageGetWidth(image), height = cant::ImageGetHeight(image);
  // At 50 percent a client 300 wide shows 600 image pixels. Centred on x = 100, wanted starts at
  // -200, part at 0, and the target therefore starts at 200 * 50 / 100 = 100, leaving white where
  // the page ends.
  const int spanX = client.width() * 100 / percent, spanY = client.height() * 100 / percent;
  const QRect wanted(w->GetPoint().x() - spanX / 2, w->GetPoint().y() - spanY / 2, spanX, spanY);
  const QRect part = wanted.intersected(QRect(0, 0, width, height));
  if (part.isEmpty()) return;
  QImage piece = cant::ImageToQImage(image, part);
  // A held 1-bit page has its ink as clear bits; it shows black on light yellow.
  const bool bilevel = cant::ImageGetType(image) == cant::kImageBilevel;
  if (bilevel) piece.invertPixels();
  piece = PrepareMagnifierImage(piece, bilevel);
  const QRect target((part.left() - wanted.left()) * percent / 100, (part.top() - wanted.top()) * percent / 100,
                     part.width() * percent / 100, part.height() * percent / 100);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(target, piece);
}

}  // namespace cant::view
