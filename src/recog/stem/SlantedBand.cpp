/*
 * Measures black ink in bands that follow a slope and uses this to find a thick band near a stem
 * end. FindBeamBand slides a thin window away from row yA, calling CountBlackInSlantedBand at each
 * step, until three adjoining windows are dark enough. It then measures the found band column by
 * column to check where it ends.
 */
#include "recog/stem/SlantedBand.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "recog/driver/RunLengths.h"
#include "recog/stem/StemNets.h"

namespace cant::recog {

namespace {

int R(double v) { return static_cast<int>(v + 0.5); }

int ColumnBlack(const CRecogRunLengths& runs, int x, int top, int bottom) {
  int count = 0;
  int y = std::max(0, top);
  while (y < bottom) {
    int s = y, e = 0;
    const int c = runs.GetColumnRunAt(x, s, e);
    if (e <= y) break;
    if (c == 0) count += std::min(e, bottom) - y;
    y = e;
  }
  return count;
}

}  // namespace

// Columns beyond the right page edge get no buffer entry. The mean is rounded: 25 black pixels
// over 10 columns give (25 + 5) / 10 = 3.
void CountBlackInSlantedBand(const StemPageContext& page, int x, int y, int width, int height, double slope,
                             int16_t* buffer, int* min, int* max, int* mean) {
  *min = *max = *mean = 0;
  if (width < 1 || height < 1 || !page.runs) return;
  const int last = std::min(x + width, page.pageWidth) - 1;
  const int columns = last - x + 1;
  if (columns < 1 || x < 0) return;  // no column inside the page: counts 0
  long total = 0;
  int mn = 0, mx = 0;
  for (int i = 0; i < columns; ++i) {
    const int top = y + R(slope * i);
    const int bottom = std::min(top + height, page.pageHeight);
    const int c = ColumnBlack(*page.runs, x + i, top, bottom);
    if (buffer) buffer[i] = static_cast<int16_t>(c);
    mn = i == 0 ? c : std::min(mn, c);
    mx = std::max(mx, c);
    total += c;
  }
  *min = mn;
  *max = mx;
  *mean = static_cast<int>((total + columns / 2) / columns);
}

bool FindBeamBand(const StemPageContext& page, int& yA, int& yB, int& yFar, int xA, int xB, double slope) {
  if (std::abs(yA - yB) < 4 || std::abs(xA - xB) < 4) return false;
  const int left = std::min(xA, xB), width = std::abs(xB - xA);
  int s = 0, y0 = yA;
  if (xA > xB) {
    const double v = (xB - xA) * slope;
    s = static_cast<int>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
    y0 = yA + s;
  }
  y0 = std::clamp(y0, 0, std::max(0, page.pageHeight - 1));
  const int dir = yB > yA ? 1 : -1;
  // The signed window step is a quarter of the distance from yA to yB, rounded: 20 rows give 5,
  // and -20 give -5.
  const int o = (yB - yA + 2 * dir) / 4;
  const int a = std::abs(o);
  if (a < 1) return false;
  const int base = o < 0 ? y0 + o : y0;
  int m[21] = {};
  bool passed = false;
  int N = 0, F = 0;
  int mn = 0, mx = 0;
  for (int k = 0; k <= 20; ++k) {
    const int t = base + (k / 2) * o + ((k & 1) ? o / 2 : 0);
    CountBlackInSlantedBand(page, left, t, width, a, slope, nullptr, &mn, &mx, &m[k]);
    if (k < 4) continue;
    // Windows k - 4, k - 2 and k adjoin and cover 3 * a rows, so the threshold is 80 % of that,
    // rounded up: for a = 5, 12 of 15 rows.
    const int c = m[k - 4] + m[k - 2] + m[k];
    if (c >= (12 * a + 4) / 5) {
      // t is a window's top row, so the near edge is the top of the first window when searching
      // down and its bottom when searching up.
      if (!passed) N = o > 0 ? t - 2 * o : t - 3 * o;
      F = o > 0 ? t + a : t;
      passed = true;
    } else if (passed) {
      break;
    }
  }
  if (!passed) return false;
  yB += N - yA;
  yA = N;
  yFar = F;
  // The search ran at the left column, so the rows are moved back along the slope to column xA.
  if (s != 0) {
    yA -= s;
    yB -= s;
    yFar -= s;
  }
  // End check: the band must stop between xB and the reflection of xA through xB.
  const int H = std::clamp(2 * xB - xA, 0, std::max(0, page.pageWidth - 1));
  const int w = std::abs(H - xA);
  if (w < 1) return true;
  const int x0 = std::min(xA, H);
  int top = std::min(yA, yB);
  if (H < xA) top += R(slope * (H - xA));
  const int height = std::abs(yB - yA);
  std::vector<int16_t> counts(static_cast<size_t>(w) + 1, 0);
  int me = 0;
  CountBlackInSlantedBand(page, x0, top, w, height, slope, counts.data(), &mn, &mx, &me);
  const int thr = (height + 1) / 2, L = (w + 2) / 3;
  int sum = 0;
  bool onBeam = true, flag = false;
  // Columns are read from xA outwards. The first low one is tolerated and the second ends the
  // band, which must not happen within the first third. After that, dark columns count as strays:
  // for w = 80 the band must last 27 columns and 10 strays are allowed.
  for (int t = 0; t < w; ++t) {
    const int v = counts[static_cast<size_t>(H > xA ? t : w - 1 - t)];
    if (onBeam) {
      if (v < thr) {
        if (!flag) {
          ++sum;
          flag = true;
        } else {
          --sum;
          onBeam = false;
          flag = false;
          if (t < L) return false;
        }
      }
    } else if (v > thr) {
      ++sum;
    }
  }
  // A band that never ends before the reflected column runs on past where it should stop.
  if (onBeam) return false;
  return sum <= (w + 4) / 8;
}

}  // namespace cant::recog
