/*
 * Shows the current page of an image document at a choice of fixed zoom steps and turns mouse, key
 * and menu input into edits of it. OnUpdate is the hub: it sets the scroll range, renders the page
 * and the floating image into cached pictures and drops a selection that no longer applies; OnDraw
 * paints these caches and the overlays. The tracker works in view pixels, meaning the zoomed page
 * with the scroll offset added, while stroke points, zoom centres and page edits use image pixels.
 * The document holds the page and the floating image.
 */
#include "image/doc/ImageView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <functional>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "app/framework/MDIChildWnd.h"
#include "app/framework/MessageBox.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "app/shell/MainFrame.h"
#include "image/ImageProc.h"
#include "image/ImageQt.h"
#include "image/doc/ImageDialogs.h"
#include "image/doc/ImageDoc.h"
#include "image/doc/WaitStatus.h"

namespace cant {

// The index is the zoom step, and the step added to kZoomFirst is the menu command, so the order
// here is also the order of the zoom menu. The values must rise, because zooming in means adding
// one to the step.
const int CImageView::kZoomPercents[CImageView::kZoomSteps] = {8, 10, 12, 14, 16, 20, 25, 33, 50, 100, 200, 400};

namespace {

constexpr uint32_t kStrPageOf = 24695;
constexpr UINT kPrefPdfPrinter = 8336;
// Largest page cache at the zoom; above it only the visible part is rendered.
constexpr qint64 kMaxCacheBytes = 48ll * 1024 * 1024;
// Grey pages: enlarged ones are rendered for the visible part only.
constexpr qint64 kMaxGreyCacheBytes = 24ll * 1024 * 1024;

int g_imageViews = 0;
QMenu* g_imageMenu = nullptr;

// The leftmost pixel is the highest bit of its byte: x = 10 is bit 5 of byte 1.
bool Bit(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// A set bit is black and a clear one white, so filling a bitmap with 0 gives white paper.
QVector<QRgb> MonoTable() { return {qRgb(255, 255, 255), qRgb(0, 0, 0)}; }

// The format must take exactly two ints; the result is cut at 63 characters.
std::string Printf2(const char* f, int a, int b) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}

CMainFrame* MainFrame() { return g_app ? g_app->GetMainFrame() : nullptr; }

// The first/last source index (exclusive end) a target index covers at the zoom.
inline int SrcStart(int t, int pct) { return static_cast<int>(static_cast<long long>(t) * 100 / pct); }

}  // namespace

// The part is given in zoomed pixels, not in page pixels. The result is a null image for a missing
// page, an empty part, a depth other than 1 or 8 bits, or when memory runs out. Whole-number sizes
// take quick paths; the other sizes let each target pixel take the darkest source pixel it covers,
// so thin strokes survive a reduction.
QImage CImageView::RenderZoomed(const ImageBuffer* page, int pct, const QRect& part) {
  if (!page || !page->dib || part.isEmpty()) return {};
  const int bits = ImageGetBitCount(page);
  const int W = ImageGetWidth(page), H = ImageGetHeight(page);
  const int tw = part.width(), th = part.height();
  if (bits == 1) {
    QImage out(tw, th, QImage::Format_Mono);
    if (out.isNull()) return {};
    out.setColorTable(MonoTable());
    out.fill(0);
    // Rows can be copied byte for byte only if the part starts on a byte boundary. Other parts go
    // on to the general loop further down.
    if (pct == 100 && (part.left() & 7) == 0) {
      // The second limit keeps the copy inside the source row when the part is wider than what is
      // left of it.
      const int bytes = std::min((tw + 7) / 8, ImageGetStride(page) - part.left() / 8);
      for (int y = 0; y < th; ++y) {
        const int sy = part.top() + y;
        if (sy >= H) break;
        std::memcpy(out.scanLine(y), ImageGetRow(page, sy) + part.left() / 8, static_cast<size_t>(bytes));
      }
      return out;
    }
    // The left edge must be a multiple of 16 at 200% or of 32 at 400%, so that the first target
    // byte begins with the first bit of a source byte. Scrolled parts that start elsewhere use the
    // general loop.
    if ((pct == 200 || pct == 400) && (part.left() % (pct / 100 * 8)) == 0) {
      // Whole-number enlargement: every source byte becomes k target bytes (a table), every
      // row k rows.
      const int k = pct / 100;
      // Built once, at the first enlargement. Each source bit becomes two or four equal bits: 0x81
      // turns into C0 03 for double size and into F0 00 00 0F for four times.
      static const auto tables = [] {
        std::array<std::array<uint8_t, 4>, 256> t2{}, t4{};
        for (int v = 0; v < 256; ++v) {
          uint32_t two = 0, four = 0;
          for (int b = 0; b < 8; ++b)
            if (v & (0x80 >> b)) {
              two |= 3u << (14 - 2 * b);
              four |= 15u << (28 - 4 * b);
            }
          t2[static_cast<size_t>(v)] = {static_cast<uint8_t>(two >> 8), static_cast<uint8_t>(two), 0, 0};
          t4[static_cast<size_t>(v)] = {static_cast<uint8_t>(four >> 24), static_cast<uint8_t>(four >> 16),
                                        static_cast<uint8_t>(four >> 8), static_cast<uint8_t>(four)};
        }
        return std::make_pair(t2, t4);
      }();
      const auto& table = k == 2 ? tables.first : tables.second;
      const int srcByte0 = part.left() / k / 8;
      const int dstBytes = (tw + 7) / 8;
      // Rounded up so that a partly used source byte is still read. At 200% a part 100 pixels wide
      // has 13 target bytes and needs 7 source bytes; the inner loop stops before a 14th byte is
      // written.
      const int srcBytes = std::min(ImageGetStride(page) - srcByte0, (dstBytes + k - 1) / k);
      int prevSy = -1;
      for (int y = 0; y < th; ++y) {
        const int sy = (part.top() + y) / k;
        if (sy >= H) break;
        uchar* dst = out.scanLine(y);
        // A target row from the same source row is copied from the one above. prevSy starts at -1,
        // so the first row cannot match and there is always a row above to copy.
        if (sy == prevSy) {
          std::memcpy(dst, out.constScanLine(y - 1), static_cast<size_t>(dstBytes));
          continue;
        }
        prevSy = sy;
        const uint8_t* src = ImageGetRow(page, sy) + srcByte0;
        for (int b = 0; b < srcBytes; ++b) {
          const auto& e = table[src[b]];
          for (int j = 0; j < k && b * k + j < dstBytes; ++j) dst[b * k + j] = e[static_cast<size_t>(j)];
        }
        // Bits right of the page's last pixel stay white.
        const int lastBits = tw - (W - srcByte0 * 8) * k;
        if (lastBits < 0) {
          for (int x = (W - srcByte0 * 8) * k; x < tw; ++x) dst[x >> 3] &= static_cast<uchar>(~(0x80 >> (x & 7)));
        }
      }
      return out;
    }
    // Holds the source rows under one target row, merged with OR, so that a black pixel in any of
    // them counts.
    std::vector<uint8_t> acc(static_cast<size_t>(ImageGetStride(page)));
    for (int y = 0; y < th; ++y) {
      const int ty = part.top() + y;
      // At 25% target row 2 covers source rows 8 to 11. The lower limit of one row matters when
      // enlarging, where both ends can round to the same source row.
      int sy0 = SrcStart(ty, pct), sy1 = std::max(sy0 + 1, SrcStart(ty + 1, pct));
      if (sy0 >= H) break;
      sy1 = std::min(sy1, H);
      const int sx0 = SrcStart(part.left(), pct);
      const int sx1 = std::min(W, std::max(sx0 + 1, SrcStart(part.left() + tw, pct)));
      const int b0 = sx0 >> 3, b1 = (sx1 + 7) >> 3;
      std::memcpy(acc.data() + b0, ImageGetRow(page, sy0) + b0, static_cast<size_t>(b1 - b0));
      for (int sy = sy0 + 1; sy < sy1; ++sy) {
        const uint8_t* r = ImageGetRow(page, sy);
        for (int b = b0; b < b1; ++b) acc[static_cast<size_t>(b)] |= r[b];
      }
      uchar* dst = out.scanLine(y);
      for (int x = 0; x < tw; ++x) {
        const int tx = part.left() + x;
        const int s0 = SrcStart(tx, pct);
        if (s0 >= W) break;
        const int s1 = std::min(W, std::max(s0 + 1, SrcStart(tx + 1, pct)));
        bool black = false;
        // One black source pixel is enough to make the target pixel black, so the search stops
        // there.
        for (int sx = s0; sx < s1 && !black; ++sx) black = Bit(acc.data(), sx);
        if (black) dst[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
      }
    }
    return out;
  }
  if (bits != 8) return {};
  QImage out(tw, th, QImage::Format_Grayscale8);
  if (out.isNull()) return {};
  // Target pixels beyond the page's right or bottom edge are skipped by the loops and keep this
  // white.
  out.fill(255);
  const RGBQUAD* pal = ImageGetPalette(page);
  // In a kImageGrey page the stored value is itself the grey level. Any other 8-bit page must go
  // through its palette, which rules out the plain row copies below.
  const bool identity = ImageGetType(page) == kImageGrey;
  if (identity && pct >= 100 && pct % 100 == 0) {
    // Whole-number sizes: rows copied or widened, every source row k times.
    const int k = pct / 100;
    int prevSy = -1;
    for (int y = 0; y < th; ++y) {
      const int sy = (part.top() + y) / k;
      if (sy >= H) break;
      uchar* dst = out.scanLine(y);
      if (sy == prevSy) {
        std::memcpy(dst, out.constScanLine(y - 1), static_cast<size_t>(tw));
        continue;
      }
      prevSy = sy;
      const uint8_t* src = ImageGetRow(page, sy);
      if (k == 1) {
        const int n = std::min(tw, W - part.left());
        if (n > 0) std::memcpy(dst, src + part.left(), static_cast<size_t>(n));
      } else {
        for (int x = 0; x < tw; ++x) {
          const int sx = (part.left() + x) / k;
          if (sx >= W) break;
          dst[x] = src[sx];
        }
      }
    }
    return out;
  }
  std::vector<uint8_t> acc(static_cast<size_t>(W));
  for (int y = 0; y < th; ++y) {
    const int ty = part.top() + y;
    const int sy0 = SrcStart(ty, pct);
    if (sy0 >= H) break;
    const int sy1 = std::min(H, std::max(sy0 + 1, SrcStart(ty + 1, pct)));
    // Limited to the page width, so that the length copied below cannot become negative for a part
    // that starts right of the page.
    const int sx0 = std::min(W, SrcStart(part.left(), pct));
    // The extra column serves enlargements, where the last target pixel may share its source
    // column with the pixel after it. For 3 pixels at 200% the last one reads column 1, and
    // without the addition only column 0 would be loaded.
    const int sx1 = std::min(W, std::max(sx0 + 1, SrcStart(part.left() + tw, pct) + 1));
    std::memcpy(acc.data() + sx0, ImageGetRow(page, sy0) + sx0, static_cast<size_t>(sx1 - sx0));
    for (int sy = sy0 + 1; sy < sy1; ++sy) {
      const uint8_t* r = ImageGetRow(page, sy);
      // Low values are dark, so the minimum does for grey pages what OR does for bilevel ones.
      for (int sx = sx0; sx < sx1; ++sx) acc[static_cast<size_t>(sx)] = std::min(acc[static_cast<size_t>(sx)], r[sx]);
    }
    uchar* dst = out.scanLine(y);
    for (int x = 0; x < tw; ++x) {
      const int s0 = SrcStart(part.left() + x, pct);
      if (s0 >= W) break;
      const int s1 = std::min(W, std::max(s0 + 1, SrcStart(part.left() + x + 1, pct)));
      uint8_t v = 255;
      for (int sx = s0; sx < s1; ++sx) v = std::min(v, acc[static_cast<size_t>(sx)]);
      // The palette is applied after the minimum, which costs one lookup for each target pixel.
      dst[x] = identity ? v : static_cast<uchar>(qGray(pal[v].rgbRed, pal[v].rgbGreen, pal[v].rgbBlue));
    }
  }
  return out;
}

CImageView::CImageView() {
  ++g_imageViews;
  setFocusPolicy(Qt::StrongFocus);
  // Moves without a pressed button must arrive too: they show the mouse position in the status bar
  // and set the cursor.
  setMouseTracking(true);
  // Qt no longer clears the background, so OnDraw has to paint the whole visible area itself,
  // workspace and scroll bar corner included.
  setAttribute(Qt::WA_OpaquePaintEvent);
  MapCommands();
}

CImageView::~CImageView() {
  // The menu is shared by the image views. It is hidden with the last of them, not deleted, and
  // shows again with the next one.
  if (--g_imageViews == 0) ShowImageMenu(false);
}

CImageDoc* CImageView::GetImageDoc() const { return dynamic_cast<CImageDoc*>(GetDocument()); }

// Without a page the result is an invalid size, whose width and height are -1.
QSize CImageView::ViewPageSize() const {
  CImageDoc* doc = GetImageDoc();
  const ImageBuffer* page = doc ? doc->GetCurrentPage() : nullptr;
  if (!page) return {};
  return {ToView(ImageGetWidth(page)), ToView(ImageGetHeight(page))};
}

// Stricter than having a current page: its bitmap must be present as well.
bool CImageView::PageHasHeader() const {
  CImageDoc* doc = GetImageDoc();
  return doc && doc->GetCurrentPage() && doc->GetCurrentPage()->dib;
}

// Out-of-range steps are limited, not refused. The redraw is asked of the document; without a
// document only the step is stored.
void CImageView::SetZoomStep(int step) {
  m_zoomStep = std::clamp(step, 0, kZoomSteps - 1);
  if (CImageDoc* doc = GetImageDoc()) doc->RedrawViews();
}

// Tracker coordinates include the scroll offset, so a selection stays on its place of the page
// while the view scrolls.
QPoint CImageView::ToViewPoint(QPoint client) const {
  const CPoint s = GetScrollPosition();
  return {client.x() + s.x, client.y() + s.y};
}

// ---- update and drawing ----

void CImageView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

// Leaves one of three states: the whole page in m_display, an empty m_display with
// m_displayPartial set, which makes OnDraw render the visible part at each paint, or nothing when
// there is no page.
void CImageView::RenderDisplay() {
  CImageDoc* doc = GetImageDoc();
  const ImageBuffer* page = doc ? doc->GetCurrentPage() : nullptr;
  m_display = QImage();
  m_displayPartial = false;
  if (!page) return;
  const QSize s = ViewPageSize();
  const bool bilevel = ImageGetBitCount(page) == 1;
  // Counted in 64 bits, as large zoomed pages can overflow an int. A grey page of 4960 by 7016
  // view pixels needs 34,799,360 bytes and is over its limit; the same bilevel page needs an
  // eighth of that and is cached.
  const qint64 bytes = static_cast<qint64>(s.width()) * s.height() / (bilevel ? 8 : 1);
  if (bytes > (bilevel ? kMaxCacheBytes : kMaxGreyCacheBytes)) {
    m_displayPartial = true;
    return;
  }
  m_display = RenderZoomed(page, ZoomPercent(), QRect(QPoint(0, 0), s));
  if (m_display.isNull() && m_zoomStep > 0) {
    // No memory for the page at this zoom: one step down.
    --m_zoomStep;
    m_displayPartial = false;
  }
}

// The picture fits only the zoom it was made at. OnUpdate therefore renders it again, and without
// an image it is cleared.
void CImageView::RenderFloat(const ImageBuffer* image) {
  m_floatBitmap = QImage();
  if (!image) return;
  const QRect r(0, 0, ToView(ImageGetWidth(image)), ToView(ImageGetHeight(image)));
  if (r.isEmpty()) return;
  m_floatBitmap = RenderZoomed(image, ZoomPercent(), r);
}

// Brings the view in line with the document; the arguments are ignored. The order matters: scroll
// range and page picture first, then the selection, then the floating image, which needs the
// selection, and the centring last.
void CImageView::OnUpdate(CView*, intptr_t, void*) {
  CImageDoc* doc = GetImageDoc();
  ImageBuffer* page = doc ? doc->GetCurrentPage() : nullptr;
  if (!page) {
    m_display = QImage();
    update();
    return;
  }
  if (!convertOffered && ImageGetBitCount(page) != 1) {
    // Set before the command is posted, so that later updates of this view do not post it again.
    convertOffered = true;
    if (CMainFrame* f = MainFrame()) f->PostCommand(imgcmd::kConvertBw);
  }
  const QSize s = ViewPageSize();
  // An arrow step is a hundredth of the page and at least 1 pixel, so tiny pages still scroll.
  SetScrollSizes(s.width(), s.height(), std::max(1, s.width() / 100), std::max(1, s.height() / 100));
  RenderDisplay();
  // Other tools use the tracker for their own drags. An update in the middle of a line drag would
  // therefore lose the line, and code that sets a selection must choose the Selection tool first.
  if (doc->GetTool() != kToolSelection) tracker.SetEmpty();
  // A floating image has its place from the tracker alone; without a rectangle it cannot be shown
  // or put down. Emptying the tracker and updating is thus enough to discard it, and a paste must
  // set the rectangle before it asks for a redraw.
  if (doc->GetFloatImage() && tracker.IsEmpty()) doc->DropFloatImage();
  ImageBuffer* flt = doc->GetFloatImage();
  if (!flt) {
    m_floatBitmap = QImage();
    floatShownBilevel = false;
  } else if (ImageGetBitCount(page) == 1 && ImageGetBitCount(flt) == 8) {
    ImageBuffer* bw = ImageNew();
    if (bw && ImageGreyToBilevel(bw, flt, ComputeAutoThreshold(flt) & 0xFF) == 0) {
      RenderFloat(bw);
      floatShownBilevel = true;
    }
    ImageFree(bw);
  } else {
    RenderFloat(flt);
    floatShownBilevel = false;
  }
  UpdateStatus();
  update();
  // Scrolling has to wait until the scroll range for the new zoom is set above. The request counts
  // once.
  if (centrePending) {
    ScrollToCentre(centreX, centreY);
    centrePending = false;
  }
}

void CImageView::UpdateStatus() {
  CImageDoc* doc = GetImageDoc();
  const ImageBuffer* page = doc ? doc->GetCurrentPage() : nullptr;
  if (!page) return;
  SetImageStatusPane(10, std::to_string(ZoomPercent()) + "%");
  // The page index starts at 0, the number shown at 1.
  SetImageStatusPane(2, Printf2(LoadString(kStrPageOf).c_str(), doc->GetCurrentPageIndex() + 1, doc->GetPageCount()));
  SetImageStatusPane(4, Printf2("%dx%d", ImageGetWidth(page), ImageGetHeight(page)));
}

// Takes a point in image pixels. With x = 500 at 200% and a client width of 600 the view scrolls
// to 1000 - 300 = 700; points near the left or top edge stop at 0.
void CImageView::ScrollToCentre(int x, int y) {
  if (!PageHasHeader()) return;
  const CRect c = GetClientRect();
  ScrollToPosition(std::max(0, ToView(x) - c.Width() / 2), std::max(0, ToView(y) - c.Height() / 2));
}

bool CImageView::OnScrollBy(int dx, int dy, bool doScroll) {
  // A mere query: it answers true without moving anything.
  if (!doScroll) return true;
  const bool moved = CScrView::OnScrollBy(dx, dy, true);
  if (moved) update();
  return moved;
}

// The painter arrives shifted by the scroll position, so coordinates here are those of the zoomed
// page and match the tracker's.
void CImageView::OnDraw(QPainter& p) {
  CImageDoc* doc = GetImageDoc();
  const ImageBuffer* page = doc ? doc->GetCurrentPage() : nullptr;
  const CPoint s = GetScrollPosition();
  const CRect client = GetClientRect();
  const QRect visible(s.x, s.y, client.Width(), client.Height());
  const QColor workspace = palette().color(QPalette::Dark);
  if (!page) {
    p.fillRect(visible, workspace);
    return;
  }
  const QSize ps = ViewPageSize();
  const QRect pageRect(QPoint(0, 0), ps);
  const QRect shown = visible.intersected(pageRect);
  if (!shown.isEmpty()) {
    if (m_displayPartial) {
      // Only the visible part is rendered, again at each paint, which trades time for the memory
      // of a full picture.
      p.drawImage(shown.topLeft(), RenderZoomed(page, ZoomPercent(), shown));
    } else if (!m_display.isNull()) {
      p.drawImage(shown.topLeft(), m_display, shown);
    }
  }
  // The workspace right of and below the page.
  if (visible.right() >= ps.width())
    p.fillRect(QRect(QPoint(ps.width(), visible.top()), visible.bottomRight()), workspace);
  // Stops at the page's right edge, because the strip to the right of the page already covers the
  // corner below it.
  if (visible.bottom() >= ps.height())
    p.fillRect(QRect(QPoint(visible.left(), ps.height()), QPoint(std::min(visible.right(), ps.width() - 1), visible.bottom())),
               workspace);
  DrawOverlays(p);
  // The corner between the two scroll bars.
  p.save();
  // The corner is fixed to the widget and does not scroll, so the shift and the clip are taken
  // off; restore brings them back.
  p.resetTransform();
  p.setClipping(false);
  if (client.right < width() && client.bottom < height())
    p.fillRect(QRect(client.right, client.bottom, width() - client.right, height() - client.bottom),
               palette().color(QPalette::Window));
  p.restore();
}

// Paints what is not yet part of the page: the floating image, the selection frame, and the line
// or stroke being drawn. Nothing here changes the page, so a repaint is enough to remove it.
void CImageView::DrawOverlays(QPainter& p) {
  CImageDoc* doc = GetImageDoc();
  if (!doc) return;
  const int tool = doc->GetTool();
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  if (!m_floatBitmap.isNull() && doc->GetFloatImage() && tool == kToolSelection) {
    int l, t, r, b;
    tracker.Normalized(&l, &t, &r, &b);
    const QSize ps = ViewPageSize();
    // One pixel more than the page, so that the frame can stand just outside it while the content
    // ends at the page edge.
    r = std::min(r, ps.width() + 1);
    const bool transparent = doc->GetPasteRop() == kRopAnd && doc->IsCurrentPageBilevel();
    if (transparent) b = std::min(b, ps.height() + 1);
    const QRect box(QPoint(l, t), QPoint(r - 1, b - 1));
    // The frame takes the outermost pixel on each side; the content lies within.
    const QRect inner = box.adjusted(1, 1, -1, -1);
    // An opaque float hides what is below it, also where its picture is smaller than the
    // rectangle.
    if (!transparent) p.fillRect(inner, Qt::white);
    p.setClipRect(inner);
    // With AND, white float pixels let the page show through and black ones stay black.
    if (transparent) p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    p.drawImage(inner.topLeft(), m_floatBitmap);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setClipping(false);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    // A 1-pixel pen draws a rectangle one pixel wider and higher than its size, hence the
    // reduction by one.
    p.drawRect(box.adjusted(0, 0, -1, -1).normalized().adjusted(0, 0, 0, 0));
  } else if (tool == kToolSelection && !tracker.IsEmpty() && !(tracker.left == tracker.right || tracker.top == tracker.bottom)) {
    int l, t, r, b;
    tracker.Normalized(&l, &t, &r, &b);
    // Inverting the pixels keeps the frame visible on black and on white alike.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(QPoint(l, t), QPoint(r - 1, b - 1)).adjusted(0, 0, -1, -1));
  }
  if (tracker.IsDragging() || !strokePoints.empty()) {
    const double z = ZoomPercent() / 100.0;
    // Rounded up so that thin lines do not vanish in a reduction: width 3 at 25% is 0.75 and is
    // drawn as 1 pixel.
    const int w = static_cast<int>(std::ceil(doc->GetLineWidth() * z));
    if (tool == kToolLine && tracker.IsDragging()) {
      // The preview inverts the page under it and does not show the pen colour; that is used when
      // CommitDrawing draws the line.
      p.setCompositionMode(QPainter::RasterOp_NotDestination);
      p.setPen(QPen(Qt::black, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawLine(tracker.left, tracker.top, tracker.right, tracker.bottom);
    } else if (tool == kToolDeskew && tracker.IsDragging()) {
      p.setPen(QPen(Qt::red, 1));
      p.drawLine(tracker.left, tracker.top, tracker.right, tracker.bottom);
    } else if (tool == kToolBrush && !strokePoints.empty()) {
      const QColor c = doc->GetPenColor() == 0 ? Qt::black : Qt::white;
      p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      QPolygon poly;
      // The points are stored in image pixels and converted at each paint.
      for (const QPoint& pt : strokePoints) poly << QPoint(ToView(pt.x()), ToView(pt.y()));
      // A polyline of one point draws nothing, so a click without movement needs drawPoint to
      // leave a dot.
      if (poly.size() == 1) p.drawPoint(poly[0]); else p.drawPolyline(poly);
    }
  }
  p.restore();
}

// Paints through OnDraw with the same shift as a normal paint, so the picture shows page and
// overlays as on screen. The scroll bars are not included.
QImage CImageView::GrabClient() {
  QImage img(width(), height(), QImage::Format_RGB32);
  img.fill(Qt::gray);
  QPainter p(&img);
  const CPoint o = GetViewportOrigin();
  p.translate(o.x, o.y);
  OnDraw(p);
  return img;
}

// ---- activation, menus ----

void CImageView::OnActivateView(bool activate, CView* activated, CView*) {
  if (activate) {
    if (PageHasHeader()) {
      UpdateStatus();
      // Done only for a page with a bitmap, while the menu below is shown in either case.
      SetMainFrameDocumentMode(32, false);
    }
    ShowImageMenu(true);
  } else if (!dynamic_cast<CImageView*>(activated)) {
    // When the next view is also an image view the menu stays as it is. A null view or one of
    // another kind hides it.
    ShowImageMenu(false);
  }
}

// Builds the menu at the first request to show it and afterwards only switches its visibility.
// Hiding a menu that was not built does nothing.
void CImageView::ShowImageMenu(bool show) {
  CMainFrame* f = MainFrame();
  if (!f) return;
  if (!g_imageMenu && show) {
    using namespace imgcmd;
    struct Item { UINT id; const char* text; };
    auto add = [f](QMenu* m, std::initializer_list<Item> items) {
      for (const Item& i : items) {
        // Id 0 stands for a separator, so it cannot be used as a command here.
        if (i.id == 0) {
          m->addSeparator();
          continue;
        }
        f->SetCommandText(i.id, i.text);
        m->addAction(f->GetAction(i.id));
      }
    };
    g_imageMenu = new QMenu("&Image", f->menuBar());
    g_imageMenu->setObjectName("ImageMenu130");
    add(g_imageMenu, {{kPrevPage, "&Previous Page"}, {kNextPage, "&Next Page"}, {kDeletePage, "Delete Pa&ge"}, {0, nullptr},
                      {kCrop, "&Crop"}, {kSelectAll, "Select &All"}, {kDelete, "&Delete\tDel"}, {0, nullptr},
                      {kInvert, "&Invert"}, {kConvertBw, "Convert To B/W"}});
    QMenu* rotate = g_imageMenu->addMenu("&Rotate");
    add(rotate, {{kRotateLeft, "&Left"}, {kRotateRight, "&Right"}, {kRotateAny, "&Any..."}});
    QMenu* tools = g_imageMenu->addMenu("&Tools");
    add(tools, {{kToolFirst + 1, "&Selection"}, {kToolFirst + 2, "&Line"}, {kToolFirst + 3, "&Brush"},
                {kToolFirst + 4, "&Deskew"}, {kToolFirst + 5, "&Zoom\tCtrl+Q"}, {0, nullptr}, {kPenBlack, "&Black"},
                {kPenWhite, "&White"}, {0, nullptr}, {kTransparent, "&Transparent"}, {kOpaque, "&Opaque"}});
    QMenu* zoom = g_imageMenu->addMenu("&Zoom");
    for (int i = 0; i < kZoomSteps; ++i) {
      const std::string t = std::to_string(kZoomPercents[i]) + "%";
      add(zoom, {{kZoomFirst + static_cast<UINT>(i), t.c_str()}});
    }
    add(g_imageMenu, {{0, nullptr}, {kImageInfo, "Image &Information..."}, {kRecognize, "&Recognize..."}, {0, nullptr},
                      {kPrint, "&Print...\tCtrl+P"}, {kSaveAsPdf, "Save as PDF"}});
    // The tool, pen and paste mode entries and the zoom steps show a check mark, which a QAction
    // accepts only after it is made checkable.
    for (QAction* a : {f->GetAction(kToolFirst + 1), f->GetAction(kToolFirst + 2), f->GetAction(kToolFirst + 3),
                       f->GetAction(kToolFirst + 4), f->GetAction(kToolFirst + 5), f->GetAction(kPenBlack),
                       f->GetAction(kPenWhite), f->GetAction(kTransparent), f->GetAction(kOpaque)})
      a->setCheckable(true);
    for (int i = 0; i < kZoomSteps; ++i) f->GetAction(kZoomFirst + static_cast<UINT>(i))->setCheckable(true);
    // The keys of the image commands, where the application has not given the action a key yet.
    const std::pair<UINT, const char*> keys[] = {{kSelectAll, "Ctrl+A"}, {kCopy, "Ctrl+C"}, {kCut, "Ctrl+X"},
                                                 {kPaste, "Ctrl+V"}, {kUndo, "Ctrl+Z"}, {kRedo, "Ctrl+Y"},
                                                 {kCancel, "Esc"}, {kToolFirst + 5, "Ctrl+Q"}};
    for (const auto& [id, key] : keys) {
      QAction* a = f->GetAction(id);
      // A key the application set earlier wins over the one in the table.
      if (a->shortcut().isEmpty()) a->setShortcut(QKeySequence(key));
      // A shortcut works only while its action belongs to a widget. Copy, cut, paste, undo, redo
      // and cancel are not in this menu, so the frame must carry them.
      if (!f->actions().contains(a)) f->addAction(a);
    }
    // Brings enabled states and check marks up to date just before the menu opens.
    QObject::connect(g_imageMenu, &QMenu::aboutToShow, f, &CMDIFrameWnd::UpdateAllActions);
    QList<QAction*> top = f->menuBar()->actions();
    // Goes in as the third menu; with two menus or fewer, the null position appends it.
    f->menuBar()->insertMenu(top.size() > 2 ? top[2] : nullptr, g_imageMenu);
    // If the frame deletes the menu, the pointer is cleared, and the next request builds a new
    // one.
    QObject::connect(g_imageMenu, &QObject::destroyed, [] { g_imageMenu = nullptr; });
  }
  if (g_imageMenu) g_imageMenu->menuAction()->setVisible(show);
}

// ---- commands ----

void CImageView::MapCommands() {
  using namespace imgcmd;
  // One pair of handlers serves the whole range; the step is the distance of the id from
  // kZoomFirst.
  MapCommandRange(
      kZoomFirst, kZoomLast, [this](UINT id) { SetZoomStep(static_cast<int>(id - kZoomFirst)); },
      [this](CCmdUI& ui) { ui.SetCheck(static_cast<int>(ui.GetId() - kZoomFirst) == m_zoomStep); });
  // Shared by crop, copy and cut. It looks at the normalised rectangle, so the direction of a
  // running drag makes no difference to the enabled state.
  auto selectionShown = [this](CCmdUI& ui) {
    CImageDoc* doc = GetImageDoc();
    int l, t, r, b;
    tracker.Normalized(&l, &t, &r, &b);
    ui.Enable(doc && doc->GetTool() == kToolSelection && r > l && b > t);
  };
  MapCommand(kCrop, [this](UINT) { OnCrop(); }, selectionShown);
  MapCommand(kCopy, [this](UINT) { OnCopy(); }, selectionShown);
  MapCommand(kCut, [this](UINT) { OnCut(); }, selectionShown);
  MapCommand(kDelete, [this](UINT) { OnDelete(); });
  MapCommand(kPaste, [this](UINT) { OnPaste(); }, [](CCmdUI& ui) {
    // Asked anew at each menu update, since other programs can change the clipboard at any time.
    const QClipboard* cb = QApplication::clipboard();
    const QMimeData* d = cb ? cb->mimeData() : nullptr;
    ui.Enable(d && d->hasImage());
  });
  MapCommand(kSelectAll, [this](UINT) { OnSelectAll(); });
  MapCommand(kCancel, [this](UINT) { OnCancel(); });
  MapCommand(kPrint, [this](UINT) { OnFilePrint(); });
  MapCommand(kSaveAsPdf, [this](UINT) { OnSaveAsPdf(); }, [](CCmdUI& ui) {
    IPropertiesOwner* p = GetAppProperties();
    ui.Enable(p && p->GetPrefInt(kPrefPdfPrinter) > 0);
  });
  MapCommand(kLineWidthPopup, [this](UINT) { OnLineWidthPopup(); });
}

QRect CImageView::TrackerImageRect() const {
  int l, t, r, b;
  tracker.Normalized(&l, &t, &r, &b);
  // QRect's corner constructor includes the last pixel, while the tracker's right and bottom lie
  // one past the end.
  return QRect(QPoint(ToImage(l), ToImage(t)), QPoint(ToImage(r) - 1, ToImage(b) - 1));
}

// The content of the selection without its frame, in image pixels. The frame is one view pixel, so
// it is taken off before the conversion. At 100% a tracker from 10 to 20 gives pixels 11 to 18.
QRect CImageView::InnerImageRect() const {
  int l, t, r, b;
  tracker.Normalized(&l, &t, &r, &b);
  return QRect(QPoint(ToImage(l + 1), ToImage(t + 1)), QPoint(ToImage(r - 1) - 1, ToImage(b - 1) - 1));
}

void CImageView::OnCrop() {
  CImageDoc* doc = GetImageDoc();
  if (!doc) return;
  CWaitStatus wait;
  if (!tracker.IsEmpty()) {
    int l, t, r, b;
    tracker.Normalized(&l, &t, &r, &b);
    doc->Crop(ToImage(l), ToImage(t), ToImage(r), ToImage(b), true);
    // The coordinates belong to the page before the crop. Emptied ahead of the redraw, the tracker
    // also makes OnUpdate drop a floating image.
    tracker.SetEmpty();
    m_floatBitmap = QImage();
    doc->RedrawViews();
  }
}

void CImageView::OnCopy() {
  CImageDoc* doc = GetImageDoc();
  if (!doc || tracker.IsEmpty() || doc->GetTool() != kToolSelection) return;
  CWaitStatus wait;
  // Stops a drag that may still be running and puts the sides in order.
  tracker.End(true);
  int l, t, r, b;
  tracker.Normalized(&l, &t, &r, &b);
  doc->CopyRectToClipboard(ToImage(l), ToImage(t), ToImage(r), ToImage(b));
}

void CImageView::OnCut() {
  CImageDoc* doc = GetImageDoc();
  if (!doc || tracker.IsEmpty() || doc->GetTool() != kToolSelection) return;
  CWaitStatus wait;
  tracker.End(true);
  int l, t, r, b;
  tracker.Normalized(&l, &t, &r, &b);
  // A float is not yet part of the page, so cutting it means copying and dropping it; the page
  // below stays as it is and no undo step is saved here.
  if (doc->GetFloatImage()) {
    doc->CopyRectToClipboard(ToImage(l), ToImage(t), ToImage(r), ToImage(b));
    doc->DropFloatImage();
  } else {
    // The undo state must be saved before the page changes. If that fails, nothing is copied or
    // erased.
    if (!doc->SaveUndo()) return;
    // Copied before the fill, which would otherwise leave only white to copy.
    doc->CopyRectToClipboard(ToImage(l), ToImage(t), ToImage(r), ToImage(b));
    FillPageRectWhite(InnerImageRect());
  }
  tracker.SetEmpty();
  m_floatBitmap = QImage();
  doc->SetModifiedFlag(true);
  doc->RedrawViews();
}

// Works as a cut without the clipboard. The command has no enabling rule of its own, so the checks
// here are what makes it do nothing without a selection.
void CImageView::OnDelete() {
  CImageDoc* doc = GetImageDoc();
  if (!doc || tracker.IsEmpty() || doc->GetTool() != kToolSelection) return;
  CWaitStatus wait;
  tracker.End(true);
  if (doc->GetFloatImage()) {
    doc->DropFloatImage();
  } else {
    if (!doc->SaveUndo()) return;
    FillPageRectWhite(InnerImageRect());
  }
  tracker.SetEmpty();
  m_floatBitmap = QImage();
  doc->SetModifiedFlag(true);
  doc->RedrawViews();
}

void CImageView::OnSelectAll() {
  CImageDoc* doc = GetImageDoc();
  if (!doc || !PageHasHeader()) return;
  // Comes before the tracker is set, because OnUpdate empties the tracker under any other tool.
  doc->SelectTool(kToolSelection);
  const QSize s = ViewPageSize();
  tracker.left = 0;
  tracker.top = 0;
  tracker.right = s.width();
  tracker.bottom = s.height();
  tracker.End(true);
  update();
}

// Places the clipboard image as a float at the top left of the visible area. It becomes part of
// the page later, when a press outside it commits it.
void CImageView::OnPaste() {
  CImageDoc* doc = GetImageDoc();
  if (!doc || !doc->GetCurrentPage()) return;
  CWaitStatus wait;
  tracker.End(false);
  // An older selection is given up first. It stays gone even if saving the undo state or reading
  // the clipboard fails.
  tracker.SetEmpty();
  if (!doc->SaveUndo()) return;
  if (!doc->PasteFromClipboard()) return;
  ImageBuffer* flt = doc->GetFloatImage();
  const CPoint s = GetScrollPosition();
  const int fw = ToView(ImageGetWidth(flt)), fh = ToView(ImageGetHeight(flt));
  // The frame goes one pixel outside the content. Unscrolled, a float shown at 300 by 200 gets a
  // tracker from -1, -1 to 301, 201, and its content starts exactly at 0, 0.
  tracker.left = s.x - 1;
  tracker.top = s.y - 1;
  tracker.right = s.x + fw + 1;
  tracker.bottom = s.y + fh + 1;
  // Start of the distance that the status bar shows while the float is moved.
  liftX = tracker.left;
  liftY = tracker.top;
  doc->RedrawViews();
}

void CImageView::OnCancel() {
  if (!tracker.IsEmpty()) {
    tracker.End(true);
    tracker.SetEmpty();
  }
  strokePoints.clear();
  floatShownBilevel = false;
  // Called directly, it finds an empty tracker and drops the floating image with it.
  OnUpdate(nullptr, 0, nullptr);
}

// Discards a float without putting it on the page. Only a repaint follows, so the page picture is
// not rendered again.
void CImageView::ClearSelection() {
  m_floatBitmap = QImage();
  if (CImageDoc* doc = GetImageDoc())
    if (doc->GetFloatImage()) doc->DropFloatImage();
  tracker.SetEmpty();
  update();
}

// Makes the selected content movable. A given image is only rendered; otherwise the document's
// float is used, and if there is none the area is copied from the page first. With fill the source
// area turns white, which makes the drag a move; without it, a copy. False means the lift or the
// fill failed.
bool CImageView::LiftSelection(bool fill, const ImageBuffer* image) {
  CImageDoc* doc = GetImageDoc();
  if (!doc) return false;
  const QRect inner = InnerImageRect();
  if (!image) {
    image = doc->GetFloatImage();
    if (!image) {
      // The end coordinates are exclusive here, while QRect's right and bottom are the last pixels
      // inside.
      if (!doc->CutToFloatImage(inner.left(), inner.top(), inner.right() + 1, inner.bottom() + 1)) return false;
      image = doc->GetFloatImage();
    }
  }
  RenderFloat(image);
  // Must follow the copy above, or the float would come out white.
  if (fill) return FillPageRectWhite(inner);
  return true;
}

bool CImageView::FillPageRectWhite(const QRect& imageRect) {
  CImageDoc* doc = GetImageDoc();
  return doc && doc->FillRectWhite(imageRect);
}

// Makes the current tool's overlay part of the page: the float at its place, the line, or the
// brush stroke. It reads the tracker and the stroke points, so callers must empty the tracker only
// afterwards. It saves no undo state; the line and brush callers do that before they call it.
bool CImageView::CommitDrawing() {
  CImageDoc* doc = GetImageDoc();
  ImageBuffer** slot = doc ? doc->GetCurrentPageSlot() : nullptr;
  if (!slot || !*slot || !(*slot)->dib) return false;
  const int tool = doc->GetTool();
  const QColor pen = doc->GetPenColor() == 0 ? Qt::black : Qt::white;
  const int width = doc->GetLineWidth();
  bool ok = true;
  if (tool == kToolSelection) {
    ImageBuffer* flt = doc->GetFloatImage();
    if (flt) {
      const QRect inner = InnerImageRect();
      ImageBuffer* shown = nullptr;
      // The float has to be brought to the page's depth, by threshold for a bilevel page and by
      // widening for a grey one. The converted copy belongs to this function and is freed here;
      // the float itself stays with the document. A failed conversion returns before the page is
      // touched.
      if (doc->IsCurrentPageBilevel() && ImageGetBitCount(flt) == 8) {
        shown = ImageNew();
        if (!shown || ImageGreyToBilevel(shown, flt, ComputeAutoThreshold(flt) & 0xFF) != 0) {
          ImageFree(shown);
          return false;
        }
      } else if (!doc->IsCurrentPageBilevel() && ImageGetBitCount(flt) == 1) {
        shown = ImageNew();
        if (!shown || ImageBilevelToGrey(shown, flt) != 0) {
          ImageFree(shown);
          return false;
        }
      }
      ok = doc->ComposeFloat(shown ? shown : flt, inner.left(), inner.top());
      ImageFree(shown);
    }
  } else if (tool == kToolLine) {
    const QPoint a(ToImage(tracker.left), ToImage(tracker.top)), b(ToImage(tracker.right), ToImage(tracker.bottom));
    // The ends alone are too small an area, since the pen has width and round caps. Width 5 adds 6
    // pixels on each side, and the normalising handles lines drawn up or to the left.
    const QRect touched = QRect(a, b).normalized().adjusted(-width - 1, -width - 1, width + 1, width + 1);
    ok = doc->DrawOnPage(slot, touched, [&](QPainter& p) {
      p.setPen(QPen(pen, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawLine(a, b);
    });
  } else if (tool == kToolBrush) {
    QPolygon poly;
    for (const QPoint& pt : strokePoints) poly << pt;
    // The stroke is now in poly. Cleared here, it is no longer painted as an overlay when the
    // views are redrawn.
    strokePoints.clear();
    if (!poly.isEmpty()) {
      const QRect touched = poly.boundingRect().adjusted(-width - 1, -width - 1, width + 1, width + 1);
      ok = doc->DrawOnPage(slot, touched, [&](QPainter& p) {
        p.setPen(QPen(pen, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (poly.size() == 1) p.drawPoint(poly[0]); else p.drawPolyline(poly);
      });
    }
  }
  doc->SetModifiedFlag(true);
  doc->RedrawViews();
  return ok;
}

// Scrolls 10 pixels for each mouse move within 10 pixels of an edge or beyond it. No timer is
// involved: when the mouse rests, so does the view.
void CImageView::AutoScroll(QPoint c) {
  const CRect client = GetClientRect();
  int dx = 0, dy = 0;
  if (c.x() > client.Width() - 10) dx = 10;
  else if (c.x() < 10) dx = -10;
  if (c.y() > client.Height() - 10) dy = 10;
  else if (c.y() < 10) dy = -10;
  if (dx || dy) OnScrollBy(dx, dy, true);
}

void CImageView::SetStatusImagePoint(QPoint v) {
  SetImageStatusPane(3, Printf2("%d,%d", ToImage(v.x()), ToImage(v.y())));
}

void CImageView::OnLButtonDown(QPoint client) {
  CImageDoc* doc = GetImageDoc();
  if (!doc || !doc->GetCurrentPage()) return;
  const QPoint p = ToViewPoint(client);
  switch (doc->GetTool()) {
    case kToolSelection: {
      // The hit decides between three actions: outside starts a new selection, inside moves the
      // content, and a grip resizes the frame.
      const int h = tracker.HitTest(p.x(), p.y());
      if (h == CImageTracker::kHitNone) {
        if (doc->GetFloatImage()) {
          CWaitStatus wait;
          // Pressing outside a float puts it down. This must happen before Begin below replaces
          // the rectangle that holds its place.
          CommitDrawing();
          doc->DropFloatImage();
          m_floatBitmap = QImage();
          floatShownBilevel = false;
        }
        doc->RedrawViews();
        tracker.Begin(p.x(), p.y(), this, CImageTracker::kHitNone);
      } else if (h == CImageTracker::kHitMove) {
        // Lifted once, at the first move. Later presses inside go on moving the same float and
        // measure from the same starting point.
        if (!doc->GetFloatImage()) {
          CWaitStatus wait;
          int l, t, r, b;
          tracker.Normalized(&l, &t, &r, &b);
          liftX = l;
          liftY = t;
          LiftSelection(true, nullptr);
        }
        tracker.Begin(p.x(), p.y(), this, CImageTracker::kHitMove);
      } else if (!doc->GetFloatImage()) {
        tracker.Begin(p.x(), p.y(), this, h);
      }
      break;
    }
    case kToolLine:
    case kToolBrush:
    case kToolDeskew:
      tracker.Begin(p.x(), p.y(), this, tracker.HitTest(p.x(), p.y()));
      // Begin may have found an old rectangle under the mouse. Setting the ends and the mode here
      // makes each press start anew at its own point, with only the far end following the mouse.
      tracker.left = tracker.right = p.x();
      tracker.top = tracker.bottom = p.y();
      tracker.mode = CImageTracker::kHitBottomRight;
      if (doc->GetTool() == kToolBrush) {
        strokePoints.clear();
        // The press itself is the first point, so that a click without movement still draws a dot.
        strokePoints.emplace_back(ToImage(p.x()), ToImage(p.y()));
      }
      update();
      break;
    case kToolZoom:
      if (m_zoomStep < kZoomSteps - 1) {
        CWaitStatus wait;
        // Converted while the old zoom still holds. As image pixels the point stays right after
        // the step changes, and OnUpdate centres on it.
        centreX = ToImage(p.x());
        centreY = ToImage(p.y());
        ++m_zoomStep;
        centrePending = true;
        doc->RedrawViews();
      }
      break;
    default: break;
  }
}

void CImageView::OnRButtonDown(QPoint client) {
  CImageDoc* doc = GetImageDoc();
  // A right press during a left drag is ignored, so one drag cannot take over another.
  if (!doc || !doc->GetCurrentPage() || tracker.IsDragging()) return;
  const QPoint p = ToViewPoint(client);
  if (doc->GetTool() == kToolSelection) {
    const int h = tracker.HitTest(p.x(), p.y());
    // Only a press inside the selection does something: it lifts a copy, or moves the float.
    if (h != CImageTracker::kHitMove) return;
    if (!doc->GetFloatImage()) {
      int l, t, r, b;
      tracker.Normalized(&l, &t, &r, &b);
      liftX = l;
      liftY = t;
      // Lifted without the white fill: the original stays on the page and the drag moves a copy.
      if (!LiftSelection(false, nullptr)) return;
    }
    // Zooming out with this tool ends at step 1; the menu and the keypad can also reach step 0.
    tracker.Begin(p.x(), p.y(), this, CImageTracker::kHitMove);
  } else if (doc->GetTool() == kToolZoom && m_zoomStep >= 2) {
    CWaitStatus wait;
    centreX = ToImage(p.x());
    centreY = ToImage(p.y());
    --m_zoomStep;
    centrePending = true;
    doc->RedrawViews();
  }
}

void CImageView::OnToolMouseMove(Qt::MouseButtons buttons, QPoint client) {
  CImageDoc* doc = GetImageDoc();
  if (!doc || !doc->GetCurrentPage()) return;
  const QPoint p = ToViewPoint(client);
  const bool left = buttons & Qt::LeftButton, right = buttons & Qt::RightButton;
  if (!(left || right)) {
    SetStatusImagePoint(p);
    return;
  }
  // A button may be held although the press started no drag, for example on a grip while there is
  // a float.
  if (!tracker.IsDragging()) return;
  AutoScroll(client);
  // Computed again because AutoScroll may have scrolled: the same client point then lies over
  // another part of the page.
  const QPoint q = ToViewPoint(client);
  switch (doc->GetTool()) {
    case kToolSelection:
      // A float moves with either button, as the right one drags a copy. Drawing or resizing a
      // selection needs the left one.
      if (doc->GetFloatImage()) {
        tracker.Track(q.x(), q.y());
        SetStatusImagePoint(q);
        int l, t, r, b;
        tracker.Normalized(&l, &t, &r, &b);
        // Shows the distance moved since the lift, in image pixels, not the position.
        SetImageStatusPane(4, Printf2("%d,%d", ToImage(l - liftX), ToImage(t - liftY)));
      } else if (left) {
        tracker.Track(q.x(), q.y());
        int l, t, r, b;
        tracker.Normalized(&l, &t, &r, &b);
        if (r > l && b > t) {
          SetImageStatusPane(3, Printf2("%d,%d", ToImage(l), ToImage(t)));
          SetImageStatusPane(4, Printf2("%dx%d", std::abs(ToImage(r) - ToImage(l)), std::abs(ToImage(b) - ToImage(t))));
        }
      }
      break;
    case kToolBrush:
      if (left) {
        tracker.Track(q.x(), q.y());
        // Kept as image pixels, so the stroke goes to the page without a further conversion.
        strokePoints.emplace_back(ToImage(q.x()), ToImage(q.y()));
        SetStatusImagePoint(q);
      }
      break;
    case kToolLine:
    case kToolDeskew:
      if (left) {
        tracker.Track(q.x(), q.y());
        if (tracker.right > tracker.left && tracker.bottom > tracker.top) {
          SetImageStatusPane(3, Printf2("%d,%d", std::abs(ToImage(tracker.left)), std::abs(ToImage(tracker.top))));
          SetImageStatusPane(4, Printf2("%d,%d", std::abs(ToImage(tracker.right)), std::abs(ToImage(tracker.bottom))));
        }
      }
      break;
    default: break;
  }
  update();
}

void CImageView::OnLButtonUp(QPoint) {
  CImageDoc* doc = GetImageDoc();
  if (!doc || !tracker.IsDragging()) return;
  switch (doc->GetTool()) {
    case kToolSelection: {
      tracker.End(true);
      // A float may lie partly outside the page, and trimming its rectangle would no longer match
      // the image.
      if (doc->GetFloatImage()) break;
      const QSize s = ViewPageSize();
      // The frame may stand one pixel outside the page, so that the content can reach the edge.
      // For a page shown at 800 by 600 the limits are -1, -1 and 801, 601, which leaves 0 to 799
      // and 0 to 599 inside.
      tracker.left = std::max(tracker.left, -1);
      tracker.top = std::max(tracker.top, -1);
      tracker.right = std::min(tracker.right, s.width() + 1);
      tracker.bottom = std::min(tracker.bottom, s.height() + 1);
      // A selection drawn wholly beside the page ends with crossed sides after the limits and is
      // reset.
      if (tracker.IsEmpty()) tracker.SetEmpty();
      else SetImageStatusPane(3, Printf2("%d,%d", ToImage(tracker.left), ToImage(tracker.top)));
      break;
    }
    case kToolLine: {
      CWaitStatus wait;
      // The ends must keep their order. Normalising swaps the axes separately, and a line from 10,
      // 90 to 50, 20 would become one from 10, 20 to 50, 90, sloping the other way.
      tracker.End(false);
      if (doc->SaveUndo()) {
        CommitDrawing();
        tracker.SetEmpty();
      }
      break;
    }
    case kToolBrush: {
      CWaitStatus wait;
      // Normalising does no harm here, as the stroke is in strokePoints and not in the tracker.
      tracker.End(true);
      if (doc->SaveUndo()) {
        CommitDrawing();
        tracker.SetEmpty();
      } else {
        strokePoints.clear();
      }
      break;
    }
    case kToolDeskew: {
      CWaitStatus wait;
      // Read before End puts the sides in order, since the slope of the line depends on which ends
      // belong together. They are passed on in view pixels.
      const int sx = tracker.left, sy = tracker.top, ex = tracker.right, ey = tracker.bottom;
      tracker.End(true);
      doc->DeskewFromLine(sx, sy, ex, ey);
      tracker.SetEmpty();
      break;
    }
    default: tracker.End(true); break;
  }
  update();
}

void CImageView::OnRButtonUp(QPoint) {
  // Only a move is ended, the one kind of drag that a right press starts.
  if (tracker.mode == CImageTracker::kHitMove) tracker.End(true);
  update();
}

// Returns -1 where the view has no cursor of its own. BitmapCursor is a mark for the drawn
// magnifier and is replaced in UpdateCursor.
int CImageView::CursorShapeAt(QPoint client) const {
  CImageDoc* doc = GetImageDoc();
  if (!doc || !rect().contains(client)) return -1;
  const QPoint p = ToViewPoint(client);
  switch (doc->GetTool()) {
    case kToolSelection: {
      const int h = tracker.HitTest(p.x(), p.y());
      // With a float only moving is possible, so no resize cursor appears over its grips.
      if (doc->GetFloatImage() && h != CImageTracker::kHitMove) return -1;
      // Indexed by the hit code, so the order must follow CImageTracker::Hit.
      static const Qt::CursorShape shapes[10] = {Qt::ArrowCursor,    Qt::SizeAllCursor, Qt::SizeHorCursor,
                                                 Qt::SizeHorCursor,  Qt::SizeVerCursor, Qt::SizeVerCursor,
                                                 Qt::SizeFDiagCursor, Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
                                                 Qt::SizeBDiagCursor};
      return shapes[std::clamp(h, 0, 9)];
    }
    case kToolLine:
    case kToolBrush:
    case kToolDeskew: return Qt::CrossCursor;
    case kToolZoom: return Qt::BitmapCursor;
    default: return -1;
  }
}

namespace {
// The magnifier (hot spot 10, 9) and the cross-hair (16, 15).
QCursor MagnifierCursor() {
  // Built at the first use and then kept: a QPixmap needs the running application, which a global
  // object could not count on.
  static QCursor c = [] {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPoint(10, 9), 7, 7);
    p.setPen(QPen(Qt::black, 3));
    p.drawLine(15, 14, 24, 23);
    // The painter has to finish before the pixmap is handed to the cursor.
    p.end();
    return QCursor(pm, 10, 9);
  }();
  return c;
}
QCursor CrossCursor() {
  static QCursor c = [] {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // The wide white cross under the thin black one leaves a light border, so the cursor shows on
    // black areas too.
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(16, 2, 16, 28);
    p.drawLine(2, 15, 30, 15);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(16, 2, 16, 28);
    p.drawLine(2, 15, 30, 15);
    p.end();
    return QCursor(pm, 16, 15);
  }();
  return c;
}
}  // namespace

void CImageView::UpdateCursor(QPoint client) {
  const int shape = CursorShapeAt(client);
  if (shape < 0) unsetCursor();
  else if (shape == Qt::BitmapCursor) setCursor(MagnifierCursor());
  else if (shape == Qt::CrossCursor) setCursor(CrossCursor());
  else setCursor(static_cast<Qt::CursorShape>(shape));
}

void CImageView::mousePressEvent(QMouseEvent* e) {
  const QPoint c = e->position().toPoint();
  if (e->button() == Qt::LeftButton) OnLButtonDown(c);
  else if (e->button() == Qt::RightButton) OnRButtonDown(c);
  // Set after the press is handled, because the press can start a drag or change what lies under
  // the mouse.
  UpdateCursor(c);
}

void CImageView::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint c = e->position().toPoint();
  if (e->button() == Qt::LeftButton) OnLButtonUp(c);
  else if (e->button() == Qt::RightButton) OnRButtonUp(c);
  UpdateCursor(c);
}

void CImageView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint c = e->position().toPoint();
  OnToolMouseMove(e->buttons(), c);
  UpdateCursor(c);
  CScrView::mouseMoveEvent(e);
}

void CImageView::keyPressEvent(QKeyEvent* e) {
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const bool keypad = e->modifiers() & Qt::KeypadModifier;
  if (PageHasHeader()) {
    switch (e->key()) {
      // One code carries both axes: the low byte is the horizontal action, the next byte the
      // vertical one, and SB_NONE fills the axis that stays still. Shift turns a line step into a
      // page step.
      case Qt::Key_Left: OnScroll((shift ? SB_PAGEUP : SB_LINEUP) | (SB_NONE << 8), 0, true); break;
      case Qt::Key_Right: OnScroll((shift ? SB_PAGEDOWN : SB_LINEDOWN) | (SB_NONE << 8), 0, true); break;
      case Qt::Key_Up: OnScroll(SB_NONE | ((shift ? SB_PAGEUP : SB_LINEUP) << 8), 0, true); break;
      case Qt::Key_Down: OnScroll(SB_NONE | ((shift ? SB_PAGEDOWN : SB_LINEDOWN) << 8), 0, true); break;
      default: break;
    }
  }
  // Only plus and minus on the keypad zoom; the same signs on the main keys have no effect here.
  if (keypad && e->key() == Qt::Key_Plus && m_zoomStep < kZoomSteps - 1) SetZoomStep(m_zoomStep + 1);
  if (keypad && e->key() == Qt::Key_Minus && m_zoomStep > 0) SetZoomStep(m_zoomStep - 1);
  CScrView::keyPressEvent(e);
}

// ---- line width popup ----

namespace {

// One item of the line-width popup: a black bar as thick as the width (at most 10 pixels) and
// the width's number at the right, on the highlight colour while the mouse is over it.
class LineWidthItem : public QWidget {
 public:
  LineWidthItem(int width, bool current, int height, std::function<void()> choose)
      : m_width(width), m_current(current), m_choose(std::move(choose)) {
    setFixedSize(64, height);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const bool hot = underMouse();
    p.fillRect(rect(), hot ? palette().color(QPalette::Highlight) : palette().color(QPalette::Base));
    const int mid = height() / 2;
    const int thick = std::min(m_width, 10);
    // The bar starts at 7 and is 36 pixels wide in the 64-pixel item, which keeps it clear of the
    // number at the right. The middle stays fixed whatever the thickness.
    p.fillRect(QRect(7, mid - thick / 2, width() - 21 - 7, thick), Qt::black);
    QFont f = font();
    f.setBold(m_current);
    p.setFont(f);
    p.setPen(hot ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text));
    p.drawText(QRect(width() - 14 - 12, mid - 7, 24, height() - mid + 7), Qt::AlignHCenter | Qt::AlignTop,
               QString::number(m_width));
  }
  // The highlight depends on underMouse at paint time, so entering and leaving must each cause a
  // repaint.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Chosen on release and only inside the item, so dragging off it before letting go chooses
    // nothing.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) m_choose();
  }

 private:
  int m_width;
  bool m_current;
  std::function<void()> m_choose;
};

}  // namespace

// Shows the widths in a menu that blocks until it closes, then sends the chosen width to the
// document as a command. There are two ways to choose: a click reaches the item widget and sets
// chosen, while the keyboard makes exec return the action.
void CImageView::OnLineWidthPopup() {
  CImageDoc* doc = GetImageDoc();
  if (!doc) return;
  // Lets waiting events such as repaints run before the menu opens, but no clicks or keys, which
  // could start another command in between.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  QMenu menu(this);
  menu.setObjectName("LineWidthPopup");
  const int h = std::max(18, menu.fontMetrics().height() + 6);
  UINT chosen = 0;
  for (int i = 0; i < 11; ++i) {
    auto* item = new QWidgetAction(&menu);
    const UINT id = imgcmd::kLineWidthFirst + static_cast<UINT>(i);
    // The function refers to the local menu and chosen. That holds because the items belong to the
    // menu and go with it when this method ends.
    auto* w = new LineWidthItem(kImageLineWidths[i], doc->GetLineWidth() == kImageLineWidths[i], h, [&menu, &chosen, id] {
      chosen = id;
      menu.close();
    });
    w->setObjectName(QString("LineWidth%1").arg(id));
    item->setDefaultWidget(w);
    item->setData(static_cast<int>(id));
    menu.addAction(item);
  }
  // The view's top left corner serves as the place when the toolbar has no button for the command.
  QPoint at = mapToGlobal(QPoint(0, 0));
  QToolButton* button = nullptr;
  if (CMainFrame* f = MainFrame())
    if (QAction* a = f->FindAction(imgcmd::kLineWidthPopup))
      if (f->GetImageBar()) button = qobject_cast<QToolButton*>(f->GetImageBar()->widgetForAction(a));
  if (button) {
    // The menu is not the button's own, so its pressed look is set by hand and taken back
    // afterwards.
    button->setDown(true);
    at = button->mapToGlobal(QPoint(0, button->height()));
  }
  // A click on an item closes the menu after setting chosen, so the returned action counts only if
  // chosen is still 0.
  if (QAction* a = menu.exec(at); a && !chosen) chosen = static_cast<UINT>(a->data().toInt());
  if (button) {
    button->setDown(false);
    button->update();
  }
  if (chosen) doc->OnCmdMsg(chosen);
  // Also reached when the menu is closed without a choice.
  doc->ResetTemporaryTool();
}

// ---- printing ----

QRect CImageView::FitPageRect(int W, int H, int dw, int dh) {
  if (W <= 0 || H <= 0 || dw <= 0 || dh <= 0) return {};
  const double ratio = static_cast<double>(W) / H;
  int fw, fh;
  // Fits the page by height if the sheet is wider than the page's shape needs, otherwise by width.
  // A page of 2000 by 1000 on a sheet of 1000 by 1000 has ratio 2 and becomes 1000 by 500, set 250
  // down from the top.
  if (dw > ratio * dh) {
    fw = static_cast<int>(ratio * dh);
    fh = dh;
  } else {
    fw = dw;
    fh = static_cast<int>(dw / ratio);
  }
  return QRect((dw - fw) / 2, (dh - fh) / 2, fw, fh);
}

// Prints pages from to to, counted from 1 and both included. False means the printer could not be
// started or the job did not end properly.
bool CImageView::PrintPages(QPrinter& printer, int from, int to) {
  CImageDoc* doc = GetImageDoc();
  if (!doc) return false;
  QPainter p;
  if (!p.begin(&printer)) return false;
  const QRect area = p.viewport();
  bool first = true;
  for (int n = from; n <= to; ++n) {
    // A new sheet is begun before each page but the first, so no empty sheet follows the last.
    if (!first) printer.newPage();
    first = false;
    const ImageBuffer* page = doc->GetPage(n - 1);
    // The sheet is already begun, so a page that is missing here leaves it blank and later pages
    // keep their sheets.
    if (!page) continue;
    const QRect fit = FitPageRect(ImageGetWidth(page), ImageGetHeight(page), area.width(), area.height());
    const QImage img = ImageToQImage(page);
    if (fit.isEmpty() || img.isNull()) continue;
    p.drawImage(fit, img);
  }
  return p.end();
}

bool CImageView::AskPrintRange(QPrinter& printer, QWidget* parent, int pageCount, int currentPage, int& from,
                               int& to) {
  printer.setFromTo(1, pageCount);
  QPrintDialog dlg(&printer, parent);
  dlg.setMinMax(1, pageCount);
  if (dlg.exec() != QDialog::Accepted) return false;
  // Printing everything is the default; only a page range or the current page narrows it.
  // currentPage is counted from 1 here.
  from = 1;
  to = pageCount;
  if (printer.printRange() == QPrinter::PageRange) {
    from = std::max(1, printer.fromPage());
    to = std::min(pageCount, printer.toPage());
  } else if (printer.printRange() == QPrinter::CurrentPage) {
    from = to = currentPage;
  }
  return true;
}

bool CImageView::AskPdfTarget(const std::string& documentPath, std::string& path) {
  path = documentPath;
  // Only a dot after the last slash begins an extension, so a dot in a folder name is kept:
  // /scans/page.tif becomes /scans/page, and /scans/a.b/page stays whole.
  if (size_t dot = path.find_last_of('.'); dot != std::string::npos && path.find_last_of('/') < dot) path.resize(dot);
  // A document without a path starts the question with no proposed name.
  if (!path.empty()) path += ".pdf";
  return GetImageDocUi()->AskPdfPath(path);
}

void CImageView::OnFilePrint() {
  CImageDoc* doc = GetImageDoc();
  if (!doc || doc->GetPageCount() == 0) return;
  QPrinter printer(QPrinter::HighResolution);
  int from = 1, to = doc->GetPageCount();
  if (!AskPrintRange(printer, this, doc->GetPageCount(), doc->GetCurrentPageIndex() + 1, from, to)) return;
  CWaitStatus wait;
  PrintPages(printer, from, to);
}

void CImageView::OnSaveAsPdf() {
  CImageDoc* doc = GetImageDoc();
  if (!doc || doc->GetPageCount() == 0) return;
  std::string path;
  if (!AskPdfTarget(doc->GetPathName(), path)) return;
  // Stays set for the length of the print run and is cleared before a failure message appears.
  printingToPdf = true;
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
  bool ok;
  {
    // The inner block ends the wait status before the message box can open.
    CWaitStatus wait;
    ok = PrintPages(printer, 1, doc->GetPageCount());
  }
  printingToPdf = false;
  if (!ok) fw::ShowMessageBox(LoadString(61490), fw::MB_OK | fw::MB_ICONEXCLAMATION, std::string(), this);
}

}  // namespace cant
