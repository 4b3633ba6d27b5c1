/*
 * FindFlags measures, row by row, how far the ink runs right from the stem's last column, cleans
 * that profile and looks for lobes in it; a lobe that falls gently is followed as a stroke on the
 * page. When no stroke holds up, FindFlagBand looks for a band of thin ink instead. Either way the
 * box only shows where to look: AskFlags on a square around it gives the count and can still lead
 * to none. FindHymnalFlags works apart from all this and derives its count from row ink counts
 * alone.
 */
#include "recog/stem/StemFlags.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stem/StemNets.h"

namespace cant::recog {

namespace {

constexpr int kMaxFlagLobes = 6;
// Labels in this range stand for label minus 201 flags, so 202 is one flag and 206 is five; other
// labels mean none.
constexpr int kFirstFlagLabel = 202;
constexpr int kLastFlagLabel = 206;

int LineCount(const CLocStaveParams& params) { return params.stave ? params.stave->samples[0].lineCount : 0; }

// The black run of row y through x: [start, end), false when x is white or off the page.
bool BlackRunAt(const StemPageContext& page, int x, int y, int& start, int& end) {
  if (x < 0 || y < 0 || x >= page.pageWidth || y >= page.pageHeight) return false;
  start = x;
  end = 0;
  return page.RowRunAt(start, end, y) == 0 && end > start;
}

// Rows of black below (dir 1) or above (dir -1) (x, y), y included.
int VerticalExtent(const StemPageContext& page, int x, int y, int dir) {
  if (x < 0 || x >= page.pageWidth || y < 0 || y >= page.pageHeight) return 0;
  int start = y, end = 0;
  if (page.ColumnRunAt(x, start, end) != 0) return 0;
  return dir > 0 ? end - y : y - start + 1;
}

// The walk along one flag stroke from the lobe's peak row.
bool TraceFlagStroke(StemPageContext& page, const int* profile, int r0, const CRect& stem, bool up, CRect& box,
                     const CLocStaveParams& params) {
  const int dir = up ? 1 : -1;
  const int stemRight = stem.right;
  const int stemWidth = stem.Width();
  const int thickness = params.stave ? std::max(1, params.stave->lineThickness) : 1;
  // x0 and e are the running guess of the stroke's left edge and length; firstLength stays fixed
  // as a yardstick for rows that are suddenly too long.
  int x0 = stemRight;
  int e = std::max(1, profile[r0]);
  const int firstLength = e;
  int pendingJumps = 0, totalJumps = 0, height = 1, reach = e, trend = 0, consecutive = 0;
  int y = stem.top + r0;
  bool endFirst = false;
  {
    const int midExtent = VerticalExtent(page, x0 + e / 2, y, dir);
    const int endExtent = VerticalExtent(page, x0 + e, y, dir);
    endFirst = midExtent < endExtent;
  }
  bool firstRow = true;
  int lastMiddle = x0 + e / 2;
  for (int guard = 0; guard < 4 * stem.Height() + 64; ++guard) {
    y += dir;
    if (y < 0 || y >= page.pageHeight) break;
    int probes[3] = {x0 + e / 2, x0 + e, x0};
    if (endFirst) std::swap(probes[0], probes[1]);
    bool accepted = false, stop = false;
    for (int k = 0; k < 3 && !accepted; ++k) {
      const int px = probes[k];
      if (px < 0 || px >= page.pageWidth) continue;
      int start = 0, end = 0;
      bool found = BlackRunAt(page, px, y, start, end);
      if (!found) {
        // On a white probe, the ink beside the gap is taken if the gap ends inside the expected
        // stroke.
        int ws = px, we = 0;
        page.RowRunAt(ws, we, y);
        if (ws > x0 + 1 && ws < x0 + e && BlackRunAt(page, ws - 1, y, start, end)) found = true;
        else if (we > x0 + 1 && we < x0 + e && BlackRunAt(page, we, y, start, end)) found = true;
      }
      if (!found) continue;
      bool clipped = false;
      // Ink counts only from half a stem width right of the stem, so a run joined to the stem is
      // cut there and treated as a jump.
      if (start < stemRight + stemWidth / 2) {
        start = stemRight + stemWidth / 2;
        clipped = true;
      }
      if (start >= end) continue;
      if (k == 2 && firstRow) continue;
      accepted = true;
      const int len = end - start;
      // A jump is a row too long for the stroke, such as one along a stave line. With e 10 and
      // firstLength 12, a length of 14 is already one. Over the whole walk, jumps may number up to
      // the line thickness; one more ends it.
      if (clipped || len > firstLength + 1 || 2 * len > 3 * e) {
        ++pendingJumps;
        ++consecutive;
        if (totalJumps + pendingJumps > thickness) stop = true;
        // During a jump the guess is not taken from the row: it drifts a pixel with the trend, and
        // every third jump in a row widens it instead.
        if (consecutive % 3 == 0) ++e;
        else x0 += trend >= 0 ? 1 : -1;
      } else {
        consecutive = 0;
        // The new row weighs three to one against the old guess: e 10 and len 6 give 7.
        e = (3 * len + e) / 4;
        x0 = (x0 + 3 * start) / 4;
        const int middle = (start + end) / 2;
        trend = trend / 2 + (middle - lastMiddle);
        lastMiddle = middle;
        totalJumps += pendingJumps;
        // Jump rows count toward the height only once a normal row follows, so a walk that ends in
        // jumps does not lengthen the box.
        height += pendingJumps + 1;
        pendingJumps = 0;
        reach = std::max(reach, end - stemRight);
      }
    }
    firstRow = false;
    if (!accepted || stop) break;
  }
  const int top0 = stem.top + r0;
  if (up) box = CRect(stem.left, top0, stemRight + reach, top0 + height);
  else box = CRect(stem.left, top0 - height, stemRight + reach, top0);
  const int n = LineCount(params);
  const int L = height;
  if (n < 4) {
    const int s = params.LineSpacing();
    return 5 * L > 4 * s && box.top >= stem.top - s && box.bottom <= stem.bottom + s && totalJumps <= L / 2 &&
           2 * reach >= s;
  }
  // For five lines and H 40 the stroke must be over 8 rows high, reach at least 5 columns out and
  // overhang the stem by at most 10 rows; jumps may make up half its height.
  const int H = params.staveHeight;
  return L > H / n && box.top >= stem.top - H / (n - 1) && box.bottom <= stem.bottom + H / (n - 1) &&
         totalJumps <= L / 2 && reach >= H / (2 * n - 2);
}

}  // namespace

void CleanRunProfile(int* p, int n, int limit, bool removeOutliers) {
  if (n <= 0) return;
  if (removeOutliers) {
    for (int i = 0; i < n; ++i) {
      // v keeps the entry's value, so the next one is still compared with it after it was dropped.
      // Skipping a dropped neighbour avoids measuring the following row against an outlier.
      const int v = p[i];
      if (v > limit) p[i] = -1;
      if (i + 1 < n && std::abs(p[i + 1] - v) > 5) {
        p[i + 1] = -1;
        ++i;
      }
    }
    // Next to a gap, an entry is dropped too if its other neighbour is also a gap or under two
    // thirds of it: 9 goes beside 5 but stays beside 6.
    for (int i = 1; i <= n - 2; ++i)
      if (p[i] >= 0 && p[i - 1] < 0 && (p[i + 1] < 0 || 3 * p[i + 1] < 2 * p[i])) p[i] = -1;
    for (int i = n - 2; i >= 1; --i)
      if (p[i] >= 0 && p[i + 1] < 0 && (p[i - 1] < 0 || 3 * p[i - 1] < 2 * p[i])) p[i] = -1;
  }
  for (int i = 0; i < n;) {
    if (p[i] >= 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < n && p[j] < 0) ++j;
    const int before = i > 0 ? p[i - 1] : 0;
    const int after = j < n ? p[j] : 0;
    const int span = j - i + 1;
    // Beyond either end the profile counts as 0. Two gaps between 2 and 8 become 4 and 6.
    for (int k = i; k < j; ++k) p[k] = before + (after - before) * (k - i + 1) / span;
    i = j;
  }
}

int FindFlagLobes(StemPageContext& page, const int* p, int n, const CRect& stem, bool up, CRect& flagBox,
                  const CLocStaveParams& params) {
  int accepted = 0;
  int pos = 0;
  while (pos < n - 1 && accepted < kMaxFlagLobes) {
    // The next lobe: up to its first peak, then on while falling or still well inked.
    int i = pos + 1;
    while (i + 1 < n && p[i + 1] >= p[i]) ++i;
    if (i + 1 >= n) break;
    int peak = i;
    int j = i + 1;
    // A rise belongs to the lobe only while the lobe is still well inked; once it has fallen
    // to a third of its peak, the next rise is the next flag's stroke.
    while (j < n && (p[j] <= p[j - 1] || (p[j - 1] > p[peak] / 3 + 1 && p[j] > 1))) {
      if (p[j] > p[peak]) peak = j;
      ++j;
    }
    const int lobeEnd = std::min(j, n - 1);
    const bool empty = p[peak] <= 0;
    pos = std::max(lobeEnd, pos + 1);
    // The side toward the stem's end falls gently.
    bool gentle = true;
    const int toward = up ? -1 : 1;
    // From the peak down to half its height, no row may lose more than half of the one before: 8
    // to 4 passes, 8 to 3 does not.
    for (int k = peak; k + toward >= 0 && k + toward < n; k += toward) {
      const int cur = p[k], next = p[k + toward];
      if (cur - next > std::max(cur / 2, 1)) {
        gentle = false;
        break;
      }
      if (next > cur || next <= std::max(p[peak] / 2, 1)) break;
    }
    if (!gentle || empty || peak == 0) continue;
    CRect box;
    if (!TraceFlagStroke(page, p, peak, stem, up, box, params)) continue;
    if (accepted == 0) {
      // flagBox is first written on an accepted stroke, so it stays as it was when the answer is
      // 0.
      flagBox = box;
    } else {
      flagBox.left = std::min(flagBox.left, box.left);
      flagBox.top = std::min(flagBox.top, box.top);
      flagBox.right = std::max(flagBox.right, box.right);
      flagBox.bottom = std::max(flagBox.bottom, box.bottom);
    }
    ++accepted;
  }
  return accepted;
}

bool FindFlagBand(StemPageContext& page, const CRect& stem, bool up, CRect& flagBox, const CLocStaveParams& params) {
  const int s = params.LineSpacing();
  if (s <= 0) return false;
  const int left = stem.right, width = (5 * s + 2) / 4;
  if (left < 0 || left + width > page.pageWidth || stem.top < 0 || stem.bottom > page.pageHeight) return false;
  const int rows = stem.Height();
  if (rows < 2 * s) return false;
  std::vector<int> starts(static_cast<size_t>(rows)), ends(static_cast<size_t>(rows));
  const int probe = left + (s + 2) / 4;
  for (int r = 0; r < rows; ++r) {
    const int y = stem.top + r;
    int a = 0, b = 0;
    if (BlackRunAt(page, probe, y, a, b)) {
      starts[size_t(r)] = a;
      ends[size_t(r)] = b;
      continue;
    }
    int ws = probe, we = 0;
    page.RowRunAt(ws, we, y);
    // Ink to the right is preferred; ink to the left counts only if it sticks out over half a stem
    // width past the stem, which leaves out the bare stem.
    if (we < left + width && BlackRunAt(page, we, y, a, b)) {
      starts[size_t(r)] = a;
      ends[size_t(r)] = b;
    } else if (ws > 0 && BlackRunAt(page, ws - 1, y, a, b) && b > stem.right + stem.Width() / 2) {
      starts[size_t(r)] = a;
      ends[size_t(r)] = b;
    }
  }
  const auto thin = [&](int r) {
    const int w = ends[size_t(r)] - starts[size_t(r)];
    return w > 0 && w < s;
  };
  const int band = 2 * s;
  // With s 10 the 20-row band is tried at the free end, then 5 and 10 rows further in; 7 rows of
  // thin ink are enough.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int shift = attempt * (s / 2);
    const int first = up ? shift : rows - band - shift;
    if (first < 0 || first + band > rows) break;
    int inked = 0;
    for (int r = first; r < first + band; ++r) inked += thin(r) ? 1 : 0;
    if (3 * inked < 2 * s) continue;
    CRect box(left, stem.top + first, left + width, stem.top + first + band);
    // Grow away from the free end while rows carry ink; one blank row is bridged.
    int blank = 0;
    const int dir = up ? 1 : -1;
    for (int r = up ? first + band : first - 1; r >= 0 && r < rows && box.Height() < 3 * s; r += dir) {
      if (ends[size_t(r)] > starts[size_t(r)]) {
        blank = 0;
        if (up) box.bottom = stem.top + r + 1;
        else box.top = stem.top + r;
      } else if (++blank >= 2) {
        break;
      }
    }
    flagBox = box;
    return true;
  }
  return false;
}

int FindFlags(StemPageContext& page, const CRect& stem, bool up, CRect& flagBox, const CLocStaveParams& params) {
  if (!page.runs || stem.IsRectEmpty() || stem.top < 0 || stem.bottom > page.pageHeight) return 0;
  const int n = stem.Height();
  const int H = params.staveHeight;
  std::vector<int> p(static_cast<size_t>(n), 0);
  // Measuring from the stem's last column gives 1 for a bare stem row and 0 where that column is
  // white.
  const int c = stem.right - 1;
  for (int r = 0; r < n; ++r) {
    int a = 0, b = 0;
    if (BlackRunAt(page, c, stem.top + r, a, b)) p[size_t(r)] = b - c;
  }
  const int limit = LineCount(params) == 5 ? H / 5 : 4 * params.LineSpacing() / 5;
  CleanRunProfile(p.data(), n, limit, true);
  CRect box;
  if (FindFlagLobes(page, p.data(), n, stem, up, box, params) == 0 && !FindFlagBand(page, stem, up, box, params))
    return 0;
  // The square has the stave height as its side and is centred on the stem across and on the box
  // down.
  const int x = (stem.left + stem.right) / 2 - H / 2;
  const int y = (box.top + box.bottom) / 2 - H / 2;
  if (H <= 0 || !page.InPage(x, y, x + H, y + H)) return 0;
  const int label = page.AskFlags(x, y, H, H);
  if (label < kFirstFlagLabel || label > kLastFlagLabel) return 0;
  flagBox = box;
  return label - 201;
}

int FindHymnalFlags(StemPageContext& page, const CRect& stem, bool up, CRect& flagBox, const CLocStaveParams& params) {
  const int H = params.staveHeight, W = params.solidHeadMean;
  if (H < 4 || W <= 0 || !page.runs) return 0;
  const int left = stem.right, right = stem.right + W;
  // A quarter of the stave height is left out at the head end, where heads would add ink.
  const int top = up ? stem.top : stem.top + H / 4;
  const int bottom = up ? stem.bottom - H / 4 : stem.bottom;
  if (left < 0 || right > page.pageWidth || top < 0 || bottom > page.pageHeight || bottom <= top) return 0;
  std::vector<int> counts(static_cast<size_t>(bottom - top));
  for (int y = top; y < bottom; ++y)
    counts[size_t(y - top)] = CRecogRunLengths::CountBlackOnLine(page.RowRecord(y), left, right);
  const int threshold = W / 3;
  int flags = 0;
  bool any = false;
  for (int r = 0; r < bottom - top;) {
    // The zero test matters when W is below 3: the threshold is then 0 and blank rows would pass.
    if (counts[size_t(r)] < threshold || counts[size_t(r)] == 0) {
      ++r;
      continue;
    }
    int e = r;
    long sum = 0;
    while (e < bottom - top && counts[size_t(e)] >= threshold) sum += counts[size_t(e++)];
    const int rows = e - r;
    if (rows > H / 8 && 4 * sum <= 3L * W * rows) {
      const CRect run(left, top + r, right, top + e);
      if (!any) flagBox = run;
      else {
        flagBox.top = std::min(flagBox.top, run.top);
        flagBox.bottom = std::max(flagBox.bottom, run.bottom);
      }
      any = true;
      // The height is rounded to quarters of the stave: with H 40, 6 to 14 rows add one flag and
      // 15 to 24 add two. The entry test for H of at least 4 keeps the divisor above zero.
      flags += (rows + H / 8) / (H / 4);
    }
    r = e;
  }
  return flags;
}

}  // namespace cant::recog
