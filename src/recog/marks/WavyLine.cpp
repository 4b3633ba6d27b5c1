#include "recog/marks/WavyLine.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "recog/driver/RecogGeometry.h"
#include "recog/driver/RunLengths.h"
#include "recog/stem/StemFlags.h"

namespace cant::recog {

namespace {

ShortRect ToShort(const CRect& r) {
  return ShortRect{int16_t(r.left), int16_t(r.top), int16_t(r.right), int16_t(r.bottom)};
}

// Peaks and valleys of an edge with hysteresis s: their counts and the summed distances from
// the second one on. False when either count stays below 2.
struct Waves {
  int peaks = 0, valleys = 0;
  double peakPeriod = 0, valleyPeriod = 0;
};

bool CountWaves(const std::vector<int>& e, int from, int to, int s, Waves& w) {
  int i = from, lastPeak = -1, lastValley = -1;
  long peakSum = 0, valleySum = 0;
  while (i < to) {
    // A peak: the running maximum until the edge drops s below it.
    int best = i, k = i;
    for (; k < to; ++k) {
      if (e[size_t(k)] > e[size_t(best)]) best = k;
      if (e[size_t(k)] <= e[size_t(best)] - s) break;
    }
    if (k >= to) break;
    if (lastPeak >= 0) ++w.peaks, peakSum += best - lastPeak;
    lastPeak = best;
    // A valley after it.
    int low = k;
    for (; k < to; ++k) {
      if (e[size_t(k)] < e[size_t(low)]) low = k;
      if (e[size_t(k)] >= e[size_t(low)] + s) break;
    }
    if (k >= to) break;
    if (lastValley >= 0) ++w.valleys, valleySum += low - lastValley;
    lastValley = low;
    i = low + 1;
  }
  if (w.peaks <= 1 || w.valleys <= 1) return false;
  w.peakPeriod = double(peakSum) / w.peaks;
  w.valleyPeriod = double(valleySum) / w.valleys;
  return true;
}

bool WithinTwice(double a, double b) { return a <= 2 * b && b <= 2 * a; }

}  // namespace

void FindRunInWindow(const CRecogRunLengths& runs, int& left, int& right, int y) {
  int start = left + (right - left) / 4, end = start;
  const int width = runs.Format().width;
  int colour = runs.GetRowRunAt(start, end, y);
  if (colour != 0 && end < width && end > start) {
    start = end;
    colour = runs.GetRowRunAt(start, end, y);
  }
  if (colour == 0 && end > start && start >= left && end <= right) {
    left = start;
    right = end;
  } else {
    left = right = -1;
  }
}

bool IsWavyVerticalLine(const CRecogRunLengths& runs, CRect& box, int limit, int periodLimit) {
  const RecogPageFormat& f = runs.Format();
  const CRect page(0, 0, f.width, f.height);
  if (box.left < 0 || box.top < 0 || box.right > page.right || box.bottom > page.bottom) return false;
  const int H = box.Height(), W = box.Width();
  if (W <= 0 || H < 2 * W) return false;
  // Every row of the inner box holds ink.
  const CRect inner(box.left, box.top + W / 2, box.right, box.bottom - W / 2);
  if (limit < inner.Height() || inner.IsRectEmpty()) return false;
  int minimum = 0;
  runs.RowBlackCounts(ToShort(inner), &minimum, nullptr, nullptr, nullptr);
  if (minimum <= 0 || limit < W) return false;
  // The spine: the columns around the fullest one that hold more than a third of the height.
  std::vector<int16_t> columns(static_cast<size_t>(W), 0);
  runs.ColumnBlackCounts(ToShort(box), nullptr, nullptr, nullptr, columns.data(), nullptr);
  const int top = int(std::max_element(columns.begin(), columns.end()) - columns.begin());
  int first = top, last = top;
  while (first > 0 && 3 * columns[size_t(first - 1)] > H) --first;
  while (last + 1 < W && 3 * columns[size_t(last + 1)] > H) ++last;
  const int d = (last - first) / 2;
  const int wl = box.left + first - d, wr = box.left + last + d + 1;
  const int w2 = last - first + 2 * d;
  if (H < 3 * w2) return false;
  // Rows without a run inside the window are trimmed off both ends.
  const auto runIn = [&](int y, int& l, int& r) {
    l = wl, r = wr;
    FindRunInWindow(runs, l, r, y);
    return l >= 0 && l != 0;
  };
  int y0 = box.top, y1 = box.bottom - 1, l, r;
  while (y0 <= y1 && !runIn(y0, l, r)) ++y0;
  while (y1 >= y0 && !runIn(y1, l, r)) --y1;
  const int h = y1 - y0 + 1;
  if (h < w2 || limit < 2 * h || h <= 0) return false;
  std::vector<int> L(static_cast<size_t>(h)), R(static_cast<size_t>(h));
  for (int k = 0; k < h; ++k) {
    if (runIn(y0 + k, l, r)) {
      L[size_t(k)] = l;
      R[size_t(k)] = r;
    } else {
      L[size_t(k)] = R[size_t(k)] = -1;
    }
  }
  CleanRunProfile(L.data(), h, INT_MAX, false);
  CleanRunProfile(R.data(), h, INT_MAX, false);
  const int from = h / 10, to = h - h / 10;
  if (to - from < 2) return false;
  const auto amplitude = [&](const std::vector<int>& e) {
    const auto [lo, hi] = std::minmax_element(e.begin() + from, e.begin() + to);
    return *hi - *lo;
  };
  const int aL = amplitude(L), aR = amplitude(R);
  if (2 * aL < aR || 2 * aR < aL) return false;
  Waves left, right;
  const int sL = std::max(aL / 4, 2), sR = std::max(aR / 4, 2);
  if (aL / 4 == 0 || aR / 4 == 0) return false;
  if (!CountWaves(L, 0, h, sL, left) || !CountWaves(R, 0, h, sR, right)) return false;
  if (!WithinTwice(left.peakPeriod, right.valleyPeriod) || !WithinTwice(left.valleyPeriod, right.peakPeriod))
    return false;
  const double most = 1.5 * periodLimit;
  const std::pair<double, int> periods[] = {
      {left.peakPeriod, left.peaks}, {left.valleyPeriod, left.valleys}, {right.peakPeriod, right.peaks},
      {right.valleyPeriod, right.valleys}};
  for (const auto& [period, count] : periods)
    if (period > most || 5 * period * (count + 2) < 4.0 * h) return false;
  box = CRect(wl, y0, wr, y1 + 1);
  return true;
}

bool IsSlantedStroke(const CRecogRunLengths& runs, const CRect& box, int s) {
  const int h = box.Height();
  if (s <= 0 || h < 8 || box.Width() <= 0 || box.left < 0 || box.top < 0 || box.right > runs.Format().width ||
      box.bottom > runs.Format().height)
    return false;
  // Twice the mean middle of the rows' ink over rows [from, to); false when no row holds ink.
  const auto middle = [&](int from, int to, long& sum) {
    long total = 0;
    int rows = 0;
    for (int y = from; y < to; ++y) {
      int first = -1, last = -1;
      for (int x = box.left; x < box.right;) {
        int start = x, end = x;
        const int colour = runs.GetRowRunAt(start, end, y);
        if (end <= x) break;
        if (colour == 0) {
          if (first < 0) first = std::max(start, box.left);
          last = std::min(end, box.right);
        }
        x = end;
      }
      if (first < 0) continue;
      total += first + last;
      ++rows;
    }
    if (rows == 0) return false;
    sum = total / rows;
    return true;
  };
  long upper = 0, lower = 0;
  if (!middle(box.top, box.top + h / 4, upper) || !middle(box.bottom - h / 4, box.bottom, lower)) return false;
  return 3 * std::abs(upper - lower) > 2 * s;
}

bool IsArpeggioBracket(const CRecogRunLengths& runs, const CRect& box, int s) {
  const int w = box.Width(), h = box.Height();
  if (s <= 0 || h < 2 * s || w < 3 || w > s + s / 4 || box.left < 0 || box.top < 0 ||
      box.right > runs.Format().width || box.bottom > runs.Format().height)
    return false;
  // The black runs of row y inside the box: their count, the first one's start and the last
  // one's end (half-open).
  struct Row {
    int count = 0, start = 0, end = 0;
  };
  const auto row = [&](int y) {
    Row out;
    for (int x = box.left; x < box.right;) {
      int start = x, end = x;
      const int colour = runs.GetRowRunAt(start, end, y);
      if (end <= x) break;
      if (colour == 0) {
        if (out.count++ == 0) out.start = std::max(start, box.left);
        out.end = std::min(end, box.right);
      }
      x = end;
    }
    return out;
  };
  // The stroke: one thin run in every row of the middle, at one place.
  const int thin = std::max(2, s / 3), margin = std::max(h / 8, s / 2);
  int strokeLeft = INT_MAX, lastLeft = INT_MIN, firstEnd = INT_MAX, lastEnd = INT_MIN;
  for (int y = box.top + margin; y < box.bottom - margin; ++y) {
    const Row r = row(y);
    if (r.count == 1 && r.start == box.left && r.end == box.right) continue;  // a staff line across
    if (r.count != 1 || r.end - r.start > thin || r.start - box.left > w / 2) return false;
    strokeLeft = std::min(strokeLeft, r.start);
    lastLeft = std::max(lastLeft, r.start);
    firstEnd = std::min(firstEnd, r.end);
    lastEnd = std::max(lastEnd, r.end);
  }
  // Straight: its edges move by two columns at most over its whole height.
  if (strokeLeft == INT_MAX || lastLeft - strokeLeft > 2 || lastEnd - firstEnd > 2) return false;
  // A hook at each end: a row there runs from the stroke to well right of it.
  const auto hook = [&](int from, int to) {
    for (int y = from; y < to; ++y) {
      const Row r = row(y);
      if (r.count == 1 && r.start <= strokeLeft + 2 && r.end - strokeLeft >= std::max(thin + 2, (3 * w) / 5)) return true;
    }
    return false;
  };
  return hook(box.top, box.top + margin) && hook(box.bottom - margin, box.bottom);
}

}  // namespace cant::recog
