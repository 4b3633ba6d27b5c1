/*
 * Holds the arithmetic behind the scan dialog as plain functions without state: the caller passes
 * the current values in and stores what comes back. Scroll codes become limited settings, a
 * measured staff spacing becomes a resolution to suggest or advise, and a crop rectangle is
 * hit-tested, dragged and mapped to inches. The edge bits from CropHitFlags are the ones CropDrag
 * takes.
 */
#include "image/scan/ScanAdvice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "image/scan/ScanAnalysis.h"

namespace cant {

int ScrollScanResolution(int code, int thumb, int current) {
  int v = current;
  switch (code) {
    case kScrollLineLeft: --v; break;
    case kScrollLineRight: ++v; break;
    case kScrollPageLeft:
      // Rounds up to a multiple of 25 before stepping down, so 310 goes to 325 and then 300, while
      // 300 goes straight to 275.
      if (v % 25) v += 25 - v % 25;
      v -= 25;
      break;
    case kScrollPageRight:
      // Rounds down before stepping up: 310 goes to 300 and then 325.
      v -= v % 25;
      v += 25;
      break;
    case kScrollThumbPosition:
    case kScrollThumbTrack: v = thumb; break;
    default: break;
  }
  return std::clamp(v, kScanMinResolution, kScanMaxResolution);
}

int ScrollScanBrightness(int code, int thumb, int current) {
  int v = current;
  switch (code) {
    case kScrollLineLeft: --v; break;
    case kScrollLineRight: ++v; break;
    case kScrollPageLeft: v -= 10; break;
    case kScrollPageRight: v += 10; break;
    case kScrollThumbPosition:
    case kScrollThumbTrack: v = thumb; break;
    default: break;
  }
  return std::clamp(v, -100, 100);
}

std::string FormatScanResolution(int dpi) { return std::to_string(static_cast<unsigned>(dpi)) + " dpi"; }

std::string FormatScanBrightness(int value) {
  // Zero is handled apart because the signed format would print it as "+0 %".
  if (value == 0) return "0";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+d %%", value);
  return buf;
}

// The division by 10 and the multiplication by 10 round down to whole tens: spacing 9 at 100 dpi
// gives 2300 / 9 = 255, then 250.
int SuggestPreviewResolution(int spacing, int previewDpi) {
  if (spacing < 1) return -1;
  // The aim is 23 pixels between lines; the preview's own resolution scales the measure.
  const int v = 2300 * previewDpi / 100 / spacing / 10 * 10;
  return std::clamp(v, kScanMinResolution, kScanMaxResolution);
}

int AdviseScanResolution(int resolution, int spacing) {
  if (spacing <= 0 || std::abs(spacing - kIdealStaffSpacing) <= 4) return -1;
  // q is in tens of dpi: 300 dpi with spacing 15 gives 460 / 10 = 46, so 460 is advised. The two
  // limits are tested in the same unit.
  const int q = resolution * kIdealStaffSpacing / spacing / 10;
  if (q <= 14) return kScanMinResolution;
  if (q >= 60) return kScanMaxResolution;
  return q * 10;
}

// An advice of -1 is never worth asking about, and neither is a difference of exactly 10, one step
// of the advice.
bool ScanAdviceWorthAsking(int advised, int resolution) { return advised > 0 && std::abs(advised - resolution) >= 11; }

ScanArea CropRectToInches(const CRect& crop, int w, int h, double f, double previewDpi) {
  ScanArea a;
  if (w < 1 || h < 1 || previewDpi <= 0) return a;
  const double pw = w * f / previewDpi, ph = h * f / previewDpi;
  // Maps outward from the centre: with w 400, f 4 and 200 dpi the glass is 8 inches wide, and x =
  // 300 gives 4 + 100 * 8 / 400 = 6. Results beyond the glass are cut off below.
  auto mapX = [&](int x) { return pw / 2 + (x - (w + 1) / 2) * pw / w; };
  auto mapY = [&](int y) { return ph / 2 + (y - (h + 1) / 2) * ph / h; };
  a.left = std::max(0.0, mapX(crop.left));
  a.top = std::max(0.0, mapY(crop.top));
  a.right = std::min(pw, mapX(crop.right));
  a.bottom = std::min(ph, mapY(crop.bottom));
  return a;
}

int CropHandleWidth(const CRect& r) {
  const int side = std::min(std::abs(r.Width()), std::abs(r.Height()));
  // A quarter of the shorter side, at most 8: side 31 gives 7, and 32 or more gives 8.
  return (side & ~3) > 28 ? 8 : side / 4;
}

// The bands overlap at the corners, so a point there sets two bits, for example 3 at the top left.
// A point well inside sets none, and so does an empty rectangle.
int CropHitFlags(const CRect& r, CPoint p, CSize client) {
  if (r.Width() <= 0 || r.Height() <= 0) return 0;
  const int b = CropHandleWidth(r);
  auto inside = [&](int l, int t, int rr, int bb) {
    l = std::max(l, 0), t = std::max(t, 0), rr = std::min(rr, client.cx), bb = std::min(bb, client.cy);
    return p.x >= l && p.x < rr && p.y >= t && p.y < bb;
  };
  int flags = 0;
  if (inside(r.left - b, r.top - b, r.left + b, r.bottom + b)) flags |= 1;
  if (inside(r.left - b, r.top - b, r.right + b, r.top + b)) flags |= 2;
  if (inside(r.right - b, r.top - b, r.right + b, r.bottom + b)) flags |= 4;
  if (inside(r.left - b, r.bottom - b, r.right + b, r.bottom + b)) flags |= 8;
  return flags;
}

CRect CropDrag(const CRect& rect, int edges, CPoint p) {
  CRect r = rect;
  if (edges == 0) edges = 4 | 8;
  if (edges & 1) r.left = p.x;
  if (edges & 2) r.top = p.y;
  if (edges & 4) r.right = p.x;
  if (edges & 8) r.bottom = p.y;
  // An edge dragged past its opposite changes places with it, so width and height never go
  // negative.
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

int ScanFlagsAfterClose(int flags, bool deskew, bool previewOnOpen, bool cropping, bool invert, bool autoResolution) {
  auto put = [&](int bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); };
  put(2, deskew);
  put(4, previewOnOpen);
  put(16, cropping);
  put(32, invert);
  put(128, autoResolution);
  return flags;
}

bool ScanRequestValid(int pagesToScan) { return pagesToScan >= 1 && pagesToScan <= 32; }

int ScanBatchTotal(int pageCount, int pagesToScan) { return std::min(pageCount + pagesToScan, 32); }

}  // namespace cant
