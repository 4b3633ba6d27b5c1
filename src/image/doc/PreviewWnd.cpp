/*
 * Shows a page shrunk to fit a widget and can work out which part of the page holds content. The
 * calls that set an image drop the old thumbnail, pick a whole-number reduction from the client
 * size, build a new picture and schedule a repaint; painting only centres and draws that cached
 * result. One-bit pages go through a density-based reducer, other depths through Qt's smooth
 * scaling. When asked to copy, the widget also keeps its own holder of the page, and the content
 * search reads that holder rather than the thumbnail.
 */
#include "image/doc/PreviewWnd.h"

#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <vector>

#include "image/Gear.h"
#include "image/ImageProc.h"
#include "image/ImageQt.h"

namespace cant {

namespace {

// Bytes per 1-bit row, padded to a multiple of four: 33 pixels take 8 bytes.
int Stride1(int width) { return ((width + 31) / 32) * 4; }

int CountBits(uint8_t v) { return __builtin_popcount(v); }

// A row of 1-bit pixels given from the top (y = 0 the top row).
const uint8_t* HeldRow(const ImageBuffer* img, int y) { return ImageGetRow(img, y); }

}  // namespace

CPreviewWnd::CPreviewWnd(QWidget* parent) : QWidget(parent), heldCopy(std::make_unique<CGear>()) {
  // Qt will not erase the background for this widget, so paintEvent has to fill the whole area
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CPreviewWnd::~CPreviewWnd() = default;

CSize CPreviewWnd::ClientSize() const { return {width(), height()}; }

// Leaves the reduction and sizes as they were and does not repaint; callers follow it with
// update().
void CPreviewWnd::DeleteThumbnail() {
  thumbnail = QImage();
  bitmapValid = false;
}

CPreviewWnd::ThumbGeometry CPreviewWnd::ComputeThumbGeometry(int W, int H, int cw, int ch) {
  ThumbGeometry g;
  if (cw <= 0 || ch <= 0 || W <= 0 || H <= 0) return g;
  // Integer division can start one step too low, so the loop raises r until both sides fit. A 2550
  // x 3300 page in a 200 x 200 window starts at 16, but 3300 / 16 is 206, so r becomes 17 and the
  // thumbnail 150 x 194.
  int r = std::max(W / cw, H / ch);
  if (r == 0) r = 1;
  while (cw < W / r || ch < H / r) ++r;
  g.reduction = r;
  g.thumbWidth = W / r;
  g.thumbHeight = H / r;
  return g;
}

void CPreviewWnd::ComputeThumbSize(const ImageBuffer* image) {
  const int W = ImageGetWidth(image), H = ImageGetHeight(image);
  const CSize c = ClientSize();
  ThumbGeometry g = ComputeThumbGeometry(W, H, c.cx, c.cy);
  reduction = g.reduction;
  thumbWidth = g.thumbWidth;
  thumbHeight = g.thumbHeight;
  imageWidth = W;
  imageHeight = H;
}

// Each output pixel covers an r x r block, and its clear bits are counted as dark. Source columns
// and rows left over after the last full block are dropped.
QImage CPreviewWnd::MakeThumbnail(const uint8_t* bits, int W, int H, int r) {
  if (!bits || W <= 0 || H <= 0 || r <= 0) return {};
  const int tw = W / r, th = H / r;
  if (tw <= 0 || th <= 0) return {};
  const int stride = Stride1(W);
  std::vector<int> dens(static_cast<size_t>(tw) * th, 0);
  std::vector<int> counts(static_cast<size_t>(tw));
  int m = 0;
  for (int ty = 0; ty < th; ++ty) {
    std::fill(counts.begin(), counts.end(), 0);
    for (int dy = 0; dy < r; ++dy) {
      const int y = ty * r + dy;  // from the top
      if (y >= H) break;
      // Rows are stored bottom-up, so the top row of the page is the last one in memory.
      const uint8_t* row = bits + static_cast<size_t>(H - 1 - y) * stride;
      for (int tx = 0; tx < tw; ++tx) {
        int n = 0;
        const int x0 = tx * r, x1 = std::min(W, x0 + r);
        for (int x = x0; x < x1; ++x) n += ((row[x >> 3] >> (7 - (x & 7))) & 1) == 0;
        counts[static_cast<size_t>(tx)] += n;
      }
    }
    for (int tx = 0; tx < tw; ++tx) {
      const int v = static_cast<int>(static_cast<int64_t>(counts[static_cast<size_t>(tx)]) * 255 / (r * r));
      dens[static_cast<size_t>(ty) * tw + tx] = v;
      m = std::max(m, v);
    }
  }
  QImage out(tw, th, QImage::Format_RGB32);
  for (int ty = 0; ty < th; ++ty) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(ty));
    for (int tx = 0; tx < tw; ++tx) {
      int g = 0;
      // With no clear bit anywhere, m is 0; skipping the division leaves the thumbnail white.
      if (m > 0) {
        // Density is taken relative to the darkest block and then lifted by a curve, so thin
        // strokes stay visible. With m = 255, a block a quarter dark has density 63, f is about
        // 0.753, g is 110 and the grey is 145, where a linear scale would give 192.
        const double f = 1.0 - static_cast<double>(dens[static_cast<size_t>(ty) * tw + tx]) / m;
        g = static_cast<int>((1.0 - f * f) * 255.0);
      }
      const int c = 255 - g;
      line[tx] = qRgb(c, c, c);
    }
  }
  return out;
}

void CPreviewWnd::BuildThumbnail(const uint8_t* bits, int width, int height) {
  const CSize c = ClientSize();
  ThumbGeometry g = ComputeThumbGeometry(width, height, c.cx, c.cy);
  reduction = g.reduction;
  thumbWidth = g.thumbWidth;
  thumbHeight = g.thumbHeight;
  imageWidth = width;
  imageHeight = height;
  thumbnail = MakeThumbnail(bits, width, height, reduction);
  bitmapValid = !thumbnail.isNull();
}

bool CPreviewWnd::RenderImage(ImageBuffer* image) {
  ComputeThumbSize(image);
  if (!image || !image->dib || !image->bits) return false;
  if (ImageGetBitCount(image) == 1) {
    // The reducer takes clear bits as dark, while here set bits should be. The caller's buffer is
    // therefore inverted in place and restored afterwards: it must be writable, and nothing may
    // return between the two calls.
    ImageInvert(image);
    BuildThumbnail(image->bits, ImageGetWidth(image), ImageGetHeight(image));
    ImageInvert(image);
    return true;
  }
  if (thumbWidth <= 0 || thumbHeight <= 0) return false;
  QImage q = ImageToQImage(image);
  if (q.isNull()) return false;
  thumbnail = q.convertToFormat(QImage::Format_RGB32)
                  .scaled(thumbWidth, thumbHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  bitmapValid = !thumbnail.isNull();
  return bitmapValid;
}

bool CPreviewWnd::SetImage(ImageBuffer* image) {
  if (!image) {
    DeleteThumbnail();
    update();
    return false;
  }
  DeleteThumbnail();
  const bool ok = RenderImage(image);
  update();
  return ok;
}

bool CPreviewWnd::SetGear(CGear* holder, bool copy) {
  DeleteThumbnail();
  if (!holder || !holder->image || !holder->image->bits) {
    update();
    return false;
  }
  // FindContentRect reads only heldCopy, so pass copy = true when this image is to be measured.
  if (copy) {
    heldCopy->FreeImages();
    heldCopy->Assign(*holder);
    heldCopy->FitToWindow(ClientSize(), nullptr, nullptr);
  }
  ImageBuffer* img = holder->image;
  // One-bit data is used as it stands, with clear bits dark, unlike in RenderImage.
  if (ImageGetBitCount(img) == 1) {
    BuildThumbnail(img->bits, ImageGetWidth(img), ImageGetHeight(img));
  } else {
    RenderImage(img);
  }
  update();
  return true;
}

bool CPreviewWnd::SetHeldImage(ImageBuffer** slot, bool copy) {
  if (!slot || !*slot) {
    DeleteThumbnail();
    update();
    return false;
  }
  // The temporary holder only borrows the caller's image, which is why its pointer is cleared
  // before it goes out of scope.
  CGear temp;
  temp.image = *slot;
  temp.UpdateDisplayRects();
  const bool ok = SetGear(&temp, copy);
  temp.image = nullptr;  // not ours
  return ok;
}

bool CPreviewWnd::ShowImageFile(const char* path, int pageIndex) {
  DeleteThumbnail();
  if (!path) {
    update();
    return false;
  }
  CGear temp;
  // Callers count pages from 0 and the loader from 1; a result of 0 means success.
  if (temp.LoadImageFile(path, pageIndex + 1, 0) != 0) {
    update();
    return false;
  }
  temp.SetColors(-1, -1, -1);
  return SetGear(&temp, false);
}

void CPreviewWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
  // DrawCropOutline uses this offset too, so it is current only after a paint at the present
  // window size.
  thumbX = (width() - thumbWidth) / 2;
  thumbY = (height() - thumbHeight) / 2;
  if (bitmapValid) {
    p.drawImage(thumbX, thumbY, thumbnail);
    if (invertDisplay) {
      p.setCompositionMode(QPainter::RasterOp_NotDestination);
      p.fillRect(QRect(thumbX, thumbY, thumbWidth, thumbHeight), Qt::black);
    }
  }
}

void CPreviewWnd::DrawCropOutline(QPainter& p) const {
  if (cropOutline.IsRectNull()) return;
  CRect r(thumbX + cropOutline.left, thumbY + cropOutline.top, thumbX + cropOutline.right, thumbY + cropOutline.bottom);
  r.NormalizeRect();
  p.save();
  // Inverting what lies beneath keeps the outline visible on light and dark areas alike.
  p.setCompositionMode(QPainter::RasterOp_NotDestination);
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRect(r.left, r.top, r.Width(), r.Height()));
  p.restore();
}

// ---- content rectangle ----

namespace {

// Nearly blank and nearly solid strips both fail, so empty margins and solid borders are cut away
// whichever bit value means black.
bool IsContent(double d) { return d > 0.005 && d < 0.995; }

// One narrowing pass; true when the rectangle changed.
bool NarrowOnce(const ImageBuffer* img, CRect& R) {
  const int w = R.right - R.left, e = w % 8;
  const int H = ImageGetHeight(img);
  const int stride = ImageGetStride(img);
  const int rows = R.bottom - R.top;
  if (w <= 0 || rows <= 0) return false;
  auto byteAt = [&](int y, int index) -> uint8_t {
    if (y < 0 || y >= H || index < 0 || index >= stride) return 0;
    return ImageGetRow(img, y)[index];
  };
  // Columns, one per byte.
  std::vector<bool> colContent;
  for (int x = R.left; x < R.right; x += 8) {
    const int k = (x + 8 >= w && e != 0) ? e : 7;
    // The mask and the divisor below both rest on k + 1 bits and must change together; k = 7 keeps
    // the whole byte.
    const uint8_t mask = static_cast<uint8_t>((1u << (k + 1)) - 1u);
    long set = 0;
    for (int y = R.top; y < R.bottom; ++y) set += CountBits(byteAt(y, x / 8) & mask);
    colContent.push_back(IsContent(static_cast<double>(set) / (static_cast<double>(rows) * (k + 1))));
  }
  // Rows.
  std::vector<bool> rowContent;
  for (int y = R.top; y < R.bottom; ++y) {
    long set = 0, counted = 0;
    for (int b = R.left; b + 8 < R.right; b += 8) {
      set += CountBits(byteAt(y, b / 8));
      counted += 8;
    }
    if (e != 0) {
      set += CountBits(byteAt(y, w / 8) & static_cast<uint8_t>((1u << e) - 1u));
      counted += e;
    }
    rowContent.push_back(counted > 0 && IsContent(static_cast<double>(set) / counted));
  }
  CRect n;
  // Only full 8-pixel columns can set the left and right edges: a width of 100 gives 12
  // candidates.
  const int cols = std::min<int>(w / 8, static_cast<int>(colContent.size()));
  int first = -1, last = -1;
  for (int c = 0; c < cols; ++c)
    if (colContent[static_cast<size_t>(c)]) {
      if (first < 0) first = c;
      last = c;
    }
  if (first >= 0) {
    // Edges move in steps of 8 from a left edge that starts at 0, so R.left stays on a byte
    // boundary, as the x / 8 indexing needs.
    n.left = R.left + 8 * first;
    n.right = R.left + 8 * last;
  }
  int run = 0;
  for (int i = 0; i < rows; ++i) {
    if (rowContent[static_cast<size_t>(i)]) {
      // Six content rows in a row must come first, so specks are ignored, and the edge lands on
      // the seventh: content starting at row 40 gives a top of 46. The bottom is found the same
      // way, going upward.
      if (run > 5) {
        n.top = R.top + i;
        break;
      }
      ++run;
    } else {
      run = 0;
    }
  }
  run = 0;
  for (int i = rows - 1; i >= 1; --i) {
    if (rowContent[static_cast<size_t>(i)]) {
      if (run > 5) {
        n.bottom = R.top + i;
        break;
      }
      ++run;
    } else {
      run = 0;
    }
  }
  // Without a usable result R stays untouched, so a blank page keeps its full rectangle.
  if (n.IsRectEmpty()) return false;
  const bool changed = !(n == R);
  R = n;
  return changed;
}

}  // namespace

CRect CPreviewWnd::NarrowContent(const ImageBuffer* img) {
  const int W = ImageGetWidth(img), H = ImageGetHeight(img);
  CRect R(0, 0, W - 1, H - 1);
  if (!img || ImageGetBitCount(img) != 1) return R;
  // The second pass measures shares inside the narrowed rectangle, so rows that counted only
  // because of marks outside the remaining columns can now drop out.
  if (NarrowOnce(img, R)) NarrowOnce(img, R);
  return R;
}

CRect CPreviewWnd::ContentRectInWindow(const ImageBuffer* img, int red) {
  if (!img || !img->bits || ImageGetBitCount(img) != 1 || red <= 0) return {};
  const int W = ImageGetWidth(img), H = ImageGetHeight(img);
  const CRect R = NarrowContent(img);
  // The margin is 1/32 of the shorter side, clamped to the page. For 2550 x 3300 it is 79, so a
  // left edge of 400 at reduction 17 becomes 321 / 17 = 18, counted from the thumbnail's corner,
  // as DrawCropOutline expects.
  const int margin = std::min(W >> 5, H >> 5);
  return CRect(std::max(R.left - margin, 0) / red, std::max(R.top - margin, 0) / red,
               std::min(R.right + margin, W - 1) / red, std::min(R.bottom + margin, H - 1) / red);
}

bool CPreviewWnd::FindContentRect(CRect* out) const {
  CRect r;
  if (heldCopy && heldCopy->image) r = ContentRectInWindow(heldCopy->image, reduction);
  if (out) *out = r;
  return !r.IsRectEmpty();
}

}  // namespace cant
