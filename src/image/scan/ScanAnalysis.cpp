/*
 * Estimates how far the staves of a 1-bit page are tilted and how far apart their lines lie.
 * EstimateScanSkew cuts a window of the page into narrow vertical strips, finds line centres in
 * each from the ink counts of CountStripClearPixels, and keeps the centres that look like part of
 * a staff. It then links one such line from strip to strip with FindNearestPointByY and fits a
 * straight line through the chain. If too few strips show a staff, the window moves down the page
 * and the search repeats. GetHeldDpi separately reads the resolution from the image header.
 */
#include "image/scan/ScanAnalysis.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "image/ImageLib.h"

namespace cant {

namespace {

constexpr int kHistogramSize = 150;
constexpr int kMaxCentres = 32;
constexpr int kMaxStrips = 20;
constexpr int kMaxPoints = 20;
constexpr int kStripWidth = 16;
constexpr int kStripAdvance = 17;
constexpr int kMinStavedStrips = 5;
constexpr int kChainReach = 16;

struct Strip {
  int count = 0;
  ScanPoint points[kMaxPoints];
};

}  // namespace

void CountStripClearPixels(const CRect& strip, int* counts, const uint8_t* topRow, int rowStep) {
  const int firstByte = strip.left / 8;
  const int endByte = strip.right / 8;
  for (int y = strip.top; y < strip.bottom; ++y) {
    const uint8_t* row = topRow + static_cast<ptrdiff_t>(y) * rowStep;
    int clear = 0;
    for (int b = firstByte; b < endByte; ++b) clear += 8 - std::popcount(static_cast<unsigned>(row[b]));
    counts[y - strip.top] = clear;
  }
}

// With no points it returns INT_MAX and leaves *point alone, so a caller that compares the result
// with a reach needs no separate test for an empty strip.
int FindNearestPointByY(const ScanPoint* points, int count, ScanPoint* point) {
  int best = INT_MAX;
  ScanPoint found = *point;
  for (int i = 0; i < count; ++i) {
    const int d = std::abs(points[i].y - point->y);
    if (d < best) {
      best = d;
      found = points[i];
    }
  }
  *point = found;
  return best;
}

double EstimateScanSkew(HeldSlot slot, bool wantSpacing, int* spacing, int dpi) {
  int ignored = 0;
  if (!spacing) spacing = &ignored;
  *spacing = 0;
  if (!HeldHasImage(slot) || ImageGetBitCount(*slot) != 1) return 0.0;
  const ImageBuffer* image = *slot;
  const int w = ImageGetWidth(image), h = ImageGetHeight(image);
  const uint8_t* top = ImageGetRow(image, 0);
  const int step = ImageGetRowStep(image);

  const int maxThickness = dpi / 5 + 1;
  int histogram[kHistogramSize] = {};
  int lastDistance = 0;

  // The strips cover the middle half of the width, starting on a byte boundary.
  const int x0 = (w / 4) & ~7;
  const int xEnd = w - w / 4;
  // For a page 3300 rows high the first window is rows 412 to 1436.
  const int length = std::min(h / 2, 1024);
  int y0 = h / 8;
  int yEnd = y0 + length;
  if (length < 2) return 0.0;

  std::vector<int> counts(static_cast<size_t>(length));
  std::vector<Strip> strips;
  for (;;) {
    strips.clear();
    for (int x = x0; x + kStripWidth < xEnd && static_cast<int>(strips.size()) < kMaxStrips; x += kStripAdvance) {
      CountStripClearPixels(CRect(x, y0, x + kStripWidth, yEnd), counts.data(), top, step);
      // Line centres: runs of ink rows ending inside the window, at most maxThickness long.
      int centres[kMaxCentres];
      int n = 0;
      int runStart = -1;
      for (int r = 0; r < yEnd - y0 && n < kMaxCentres; ++r) {
        // Ink in more than half of the strip: x and x + 16 lie exactly two bytes apart whatever x
        // is, so 16 pixels are counted per row.
        const bool ink = counts[static_cast<size_t>(r)] > 8;
        if (ink) {
          if (runStart < 0) runStart = r;
        } else if (runStart >= 0) {
          // r is the first row after the run: a run over rows 10 to 13 ends with r = 14 and has
          // its centre at (10 + 13) / 2 = 11, to which the window's top is added.
          if (r - runStart <= maxThickness) centres[n++] = y0 + (runStart + r - 1) / 2;
          runStart = -1;
        }
      }
      for (int i = 1; i < n; ++i) {
        const int d = centres[i] - centres[i - 1];
        // The histogram is not cleared when the window moves, so distances from windows without
        // enough staves count towards the spacing as well.
        if (d > 0 && d < kHistogramSize) ++histogram[d];
        lastDistance = d;
      }
      Strip s;
      // Looks at five centres in a row, k - 1 to k + 3, hence the bound n - 4. Distances 20, 21,
      // 19, 22 pass, being within 3 of the first. The point kept is the second line of the five.
      for (int k = 1; k <= n - 4 && s.count < kMaxPoints; ++k) {
        const int d = centres[k] - centres[k - 1];
        bool staff = true;
        for (int j = k + 1; j <= k + 3; ++j)
          if (std::abs((centres[j] - centres[j - 1]) - d) > 3) staff = false;
        if (staff) s.points[s.count++] = {x, centres[k]};
      }
      if (s.count > 0) strips.push_back(s);
    }
    // Five strips are the least that can give the chain of more than four points which the fit
    // needs.
    if (static_cast<int>(strips.size()) >= kMinStavedStrips) break;
    // Moves by half a window, so a staff cut by the lower edge of one window can lie whole in the
    // next.
    const int next = (y0 + yEnd) / 2;
    if (next <= y0 || next + length >= h - h / 8) {
      *spacing = lastDistance;
      return 0.0;
    }
    y0 = next;
    yEnd = y0 + length;
  }

  // Reference strip: the most points, the first of equals.
  size_t ref = 0;
  for (size_t i = 1; i < strips.size(); ++i)
    if (strips[i].count > strips[ref].count) ref = i;

  std::vector<ScanPoint> best, chain;
  // Grows a chain from each point of the reference strip, first left and then right. Each
  // candidate is compared with the last accepted point, so the chain can follow a slope; a strip
  // without a point within reach is skipped and does not end the chain.
  for (int p = 0; p < strips[ref].count; ++p) {
    chain.assign(1, strips[ref].points[p]);
    ScanPoint last = strips[ref].points[p];
    for (size_t j = ref; j-- > 0;) {
      ScanPoint q = last;
      if (FindNearestPointByY(strips[j].points, strips[j].count, &q) < kChainReach) {
        chain.push_back(q);
        last = q;
      }
    }
    last = strips[ref].points[p];
    for (size_t j = ref + 1; j < strips.size(); ++j) {
      ScanPoint q = last;
      if (FindNearestPointByY(strips[j].points, strips[j].count, &q) < kChainReach) {
        chain.push_back(q);
        last = q;
      }
    }
    if (chain.size() > best.size()) best = chain;
  }

  if (wantSpacing) {
    int bestIndex = 0, bestValue = 0;
    for (int i = 1; i < kHistogramSize; ++i) {
      int v = histogram[i];
      // Neighbours within 2 are added and the centre counts twice. With 3, 4 and 2 hits at 22, 23
      // and 24 the sums are 12, 13 and 11, so 23 wins; the smallest of equals is kept.
      for (int j = i - 2; j <= i + 2; ++j)
        if (j >= 1 && j < kHistogramSize) v += histogram[j];
      if (v > bestValue) bestValue = v, bestIndex = i;
    }
    *spacing = bestIndex;
  }

  if (best.size() <= 4) return 0.0;
  const double n = static_cast<double>(best.size());
  double sx = 0, sy = 0, sxy = 0, sxx = 0;
  for (const ScanPoint& p : best) {
    sx += p.x, sy += p.y, sxy += double(p.x) * p.y, sxx += double(p.x) * p.x;
  }
  const double den = n * sxx - sx * sx;
  if (den == 0) return 0.0;
  const double b = (n * sxy - sx * sy) / den;
  // Rows are numbered downwards, so the sign is turned: a line falling 10 rows over 573 pixels
  // gives about -1 degree.
  return -std::atan(b) * 57.29577950560105;
}

int* GetHeldDpi(int out[2], HeldSlot slot) {
  out[0] = out[1] = 0;
  if (!HeldHasImage(slot)) return out;
  const BITMAPINFOHEADER* hdr = ImageGetHeader(*slot);
  auto dpi = [](int32_t pels) {
    int v = static_cast<int>(std::lround(pels * 0.0254));
    return v > 7000 ? v / 100 : v;
  };
  out[0] = dpi(hdr->biXPelsPerMeter);
  out[1] = dpi(hdr->biYPelsPerMeter);
  return out;
}

}  // namespace cant
