/*
 * Rates how well a box of the page fits a sharp, a natural or a flat by adding points for
 * measurements of its ink and scaling the sum to a per-mille confidence. Columns and Rows put a
 * band's black counts into the shared work buffer, each overwriting the last, so buf_ must be read
 * before the next band is measured. Sharps and naturals share TwoStrokeScore, which rates the
 * halves above and below row y with StrokePairPoints; flats have their own tests of stem and bowl.
 * A failed gate gives 0, and out is set when the confidence is positive.
 */
#include "recog/signs/AccidentalScorer.h"

#include <algorithm>

#include "recog/driver/RunLengths.h"

namespace cant::recog {

namespace {

// From `from` towards `to` (exclusive) by `step`: the first entry equal to the maximum, or
// earlier the highest entry of the first stretch above maximum - tolerance; -1 when none.
int ScanPeak(const int16_t* profile, int from, int to, int step, int maximum, int tolerance) {
  // With maximum 8 and tolerance 3, entries above 5 count: in 1 6 5 2 8 the scan takes index 1,
  // passes over the 5, which lies exactly on the limit, and returns 1 at the 2 without reaching
  // the 8. The tolerance must be positive, since at 0 the maximum itself fails the test.
  int best = -1;
  for (int i = from; i != to; i += step) {
    const int v = profile[i];
    if (v > maximum - tolerance) {
      if (best < 0 || v > profile[best]) best = i;
      if (v == maximum) return i;
    } else if (best >= 0 && v < maximum - tolerance && v < profile[best]) {
      return best;
    }
  }
  return best;
}

}  // namespace

int FindFirstPeak(const int16_t* profile, int count, int maximum, int tolerance) {
  return count > 0 ? ScanPeak(profile, 0, count, 1, maximum, tolerance) : -1;
}

int FindLastPeak(const int16_t* profile, int start, int maximum, int tolerance) {
  return start >= 0 ? ScanPeak(profile, start, -1, -1, maximum, tolerance) : -1;
}

int RangeMinimum(const int16_t* profile, int a, int b) {
  int m = profile[a];
  for (int i = a + 1; i < b; ++i) m = std::min<int>(m, profile[i]);
  return m;
}

// A level stretch keeps the current direction: 5 3 3 1 is one fall, 5 3 4 2 is two.
bool IsSinglePeaked(const int16_t* profile, int count) {
  int falls = 0;
  bool falling = false;
  for (int i = 1; i < count; ++i) {
    if (profile[i] < profile[i - 1]) {
      if (!falling) ++falls;
      falling = true;
    } else if (profile[i] > profile[i - 1]) {
      falling = false;
    }
  }
  return falls <= 1;
}

int CountZeroEntries(const ShortRect& band, const int16_t* profile) {
  int zeros = 0;
  for (int i = 0; i < band.bottom - band.top; ++i)
    if (profile[i] == 0) ++zeros;
  return zeros;
}

// Entry i of buf_ belongs to column left + i. An empty band gets count 0, which tells it from a
// band without ink.
AccidentalScorer::Profile AccidentalScorer::Columns(int left, int top, int right, int bottom) {
  Profile p;
  ShortRect r;
  SetShortRect(r, left, top, right, bottom);
  int sum = 0;
  runs_.ColumnBlackCounts(r, &p.min, &p.max, &p.mean, buf_, &sum);
  p.count = (right > left && bottom > top) ? right - left : 0;
  return p;
}

AccidentalScorer::Profile AccidentalScorer::Rows(int left, int top, int right, int bottom) {
  Profile p;
  ShortRect r;
  SetShortRect(r, left, top, right, bottom);
  runs_.RowBlackCounts(r, &p.min, &p.max, &p.mean, buf_);
  p.count = (right > left && bottom > top) ? bottom - top : 0;
  return p;
}

// start and end receive the run even when it is white, and ColumnRunHeightsBridged depends on that
// to look past both ends of a white run. end is exclusive; a row off the page leaves both at y.
int AccidentalScorer::RunThrough(int x, int y, int& start, int& end) const {
  start = y;
  end = y;
  if (y < 0 || y >= runs_.Format().height) return 0;
  const int colour = runs_.GetColumnRunAt(x, start, end);
  if (end <= start || y < start || y >= end) return 0;
  return colour == 0 ? end - start : 0;
}

void AccidentalScorer::ColumnRunHeights(int x0, int x1, int y, int16_t* profile, int& maximum, int& minimum) const {
  maximum = 0;
  minimum = 4095;
  for (int x = x0; x < x1; ++x) {
    int s = 0, e = 0;
    const int h = RunThrough(x, y, s, e);
    profile[x - x0] = static_cast<int16_t>(h);
    maximum = std::max(maximum, h);
    minimum = std::min(minimum, h);
  }
}

// Adds the whole runs met gap rows before the start and gap rows after the end of the run through
// y; the white between is not counted. For y 20, a run 18 .. 23 (end exclusive), gap 4 and reach
// 8, rows 14 and 27 are probed. A white row y starts from height 0 and can still gather the runs
// on either side.
void AccidentalScorer::ColumnRunHeightsBridged(int x0, int x1, int y, int16_t* profile, int& maximum, int& minimum,
                                               int gap, int reach) const {
  maximum = 0;
  minimum = 4095;
  for (int x = x0; x < x1; ++x) {
    int s = y, e = y;
    int h = RunThrough(x, y, s, e);
    if (e <= s) {
      // White past the column's last run: the run through y is white to the page's end.
      s = y;
      e = runs_.Format().height;
    }
    int s2 = 0, e2 = 0;
    if (y - s < reach) h += RunThrough(x, s - gap, s2, e2);
    if (e - y < reach) h += RunThrough(x, e + gap, s2, e2);
    profile[x - x0] = static_cast<int16_t>(std::min(h, 32767));
    maximum = std::max(maximum, h);
    minimum = std::min(minimum, h);
  }
}

// Points of one half (rows top .. bottom) from its column profile: the two strokes' peaks,
// places and widths. Returns -1 when the half's profile shows no spread.
int AccidentalScorer::StrokePairPoints(const ShortRect& box, int top, int bottom, bool upper, bool natural, int hw,
                                       int& leftPeak, int& rightPeak) {
  const Profile pr = Columns(box.left, top, box.right, bottom);
  // The left stroke is sought in columns below hw and the right one from hw to 2 * hw - 1, so a
  // narrower box is refused before those entries are read.
  if (pr.count < 2 * hw || hw <= 0) return -1;
  if (!(pr.min < pr.mean - 1 && pr.mean + 1 < pr.max)) return -1;
  const int16_t* p = buf_;
  const int q = hw / 4, e = hw / 8;
  const int thr = upper ? (pr.mean + pr.max) / 2 : pr.mean;
  int lp = 0;
  for (int i = 1; i < hw; ++i)
    if (p[i] > p[lp]) lp = i;
  int rp = hw;
  for (int i = 2 * hw - 1; i > hw; --i)
    if (p[i] > p[rp]) rp = i;
  const int lh = p[lp], rh = p[rp];
  leftPeak = lp;
  rightPeak = rp;
  auto leftPass = [&](int v) { return upper ? v > thr : v >= thr; };
  auto rightPass = [&](int v) { return v >= thr; };
  // ls stops on the first column that fails, or on 0, and le one past the last that passes, so
  // passing columns 3 .. 5 give ls 2, le 6 and width 4. A peak that fails itself gives width 0.
  int ls = lp, le = lp;
  while (ls > 0 && leftPass(p[ls])) --ls;
  while (le < hw && leftPass(p[le])) ++le;
  int rs = rp, re = rp;
  while (rs > hw && rightPass(p[rs])) --rs;
  while (re < 2 * hw && rightPass(p[re])) ++re;
  const int lw = le - ls, rw = re - rs;

  int pts = 0;
  // A natural wants the left stroke taller above and the right one taller below, with both out at
  // the box edges; a sharp wants similar heights and strokes set in from the edges. With hw 16 a
  // sharp's left peak scores at 4 .. 13 and its right peak at 20 .. 28.
  if (natural) {
    if (upper ? lh > rh : rh > lh) pts += 5;
    if (lp <= hw - q) pts += 2;
    if (rp >= hw + q) pts += 2;
    if (ls == 0) pts += 2;
    if (re >= 2 * hw - 1) pts += 2;
  } else {
    if (upper ? (rh + 2 >= lh && 2 * lh >= rh) : (lh >= rh && 2 * rh >= lh)) pts += 5;
    if (lp >= q && lp <= hw - q + 1) pts += 2;
    if (rp >= hw + q && rp <= 2 * hw - q) pts += 2;
    if (ls >= e) pts += 2;
    if (re <= 2 * hw - e) pts += 2;
  }
  const bool leftNeedsInk = upper || natural;
  // The two limits nest: with hw 16, a width up to 6 earns both points and 7 or 8 earns one. In
  // the lower half of a sharp a left width of 0 also scores.
  if ((!leftNeedsInk || lw > 0) && lw <= q + 4) ++pts;
  if ((!leftNeedsInk || lw > 0) && lw <= e + 4) ++pts;
  if (rw > 0 && rw <= q + 4) ++pts;
  if (rw > 0 && rw <= e + 4) ++pts;
  return pts;
}

int AccidentalScorer::TwoStrokeScore(const ShortRect& box, int y, int hw, int n, int H, bool natural) {
  const int L = box.left, T = box.top, R = box.right, B = box.bottom;
  if (R <= L || B <= T || y < T || y > B) return -1;
  // Gates: both end thirds show two strokes.
  Profile g = Columns(L, T, R, T + (B - T) / 3);
  if (!(g.min < g.mean - 1 && g.mean + 1 < g.max)) return -1;
  g = Columns(L, B - (B - T) / 3, R, B);
  if (!(g.min < g.mean - 1 && g.mean + 1 < g.max)) return -1;
  if (!natural) {
    const Profile mid = Rows(L, T + (B - T) / 4, R, B - (B - T) / 4);
    if (mid.count == 0 || mid.min == 0) return -1;
  }
  // Peak columns are offsets from L. Both halves report theirs so that the bars can be measured
  // between the inner ones.
  int lpU = 0, rpU = 0, lpL = 0, rpL = 0;
  const int up = StrokePairPoints(box, T, y, true, natural, hw, lpU, rpU);
  if (up < 0) return -1;
  const int low = StrokePairPoints(box, y, B, false, natural, hw, lpL, rpL);
  if (low < 0) return -1;
  int pts = up + low;

  // Bars between the strokes.
  const Profile bars = Columns(L + std::max(lpU, lpL), y - n / 4, L + std::min(rpU, rpL), y + n / 4);
  if (bars.count > 0) {
    if (bars.min + bars.max / 8 < bars.max) pts += 2;
    int below = 0;
    for (int i = 0; i < bars.count; ++i)
      if (buf_[i] < bars.mean) ++below;
    if (2 * below >= bars.count) pts += 2;
  }
  // The rows at n -/+ H / 8 from the box top hold more ink than a mean row (the bars).
  const Profile rows = Rows(L, T, R, B);
  // For H 40 and n 16 these are rows 11 and 21 of the box, with one row of slack either way.
  for (const int at : {n - H / 8, n + H / 8}) {
    bool dark = false;
    for (int r = at - 1; r <= at + 1; ++r)
      if (r >= 0 && r < rows.count && buf_[r] > rows.mean) dark = true;
    if (dark) pts += 2;
  }
  return pts;
}

int AccidentalScorer::ScoreSharp(const ShortRect& box, ShortRect& out, int y, int hw, int n, int H) {
  int pts = TwoStrokeScore(box, y, hw, n, H, false);
  if (pts < 0) return 0;
  const int W = box.right - box.left;
  int mx = 0, mn = 0;
  // The bonuses below are nested, so each needs the ones before it: for H 40 the tallest bridged
  // run must be 10 .. 35 rows high, then two separate peaks must lie on either side of the middle.
  ColumnRunHeightsBridged(box.left, box.right, y, buf_, mx, mn, 4, H / 8);
  if (mx >= H / 4) {
    ++pts;
    if (mx <= H / 8 + H / 4 + H / 2) {
      ++pts;
      const int p1 = FindFirstPeak(buf_, W, mx, mx / 4);
      const int p2 = FindLastPeak(buf_, W - 1, mx, mx / 4);
      if (p1 >= 0 && p2 >= 0 && p1 != p2) {
        ++pts;
        if (p1 <= W / 2) {
          ++pts;
          if (p2 >= W / 2) {
            ++pts;
            for (int i = p1; i < p2; ++i)
              if (4 * buf_[i] < 3 * mx) {
                pts += 3;
                break;
              }
          }
        }
      }
    }
  }
  // 33 points still give 0; 40 give 259.
  const int c = ScorerConfidence(pts, 33, 27);
  if (c > 0) out = box;
  return c;
}

int AccidentalScorer::ScoreNatural(const ShortRect& box, ShortRect& out, int y, int hw, int n, int H) {
  const int pts = TwoStrokeScore(box, y, hw, n, H, true);
  if (pts < 0) return 0;
  const int c = ScorerConfidence(pts, 28, 24);
  if (c > 0) out = box;
  return c;
}

int AccidentalScorer::ScoreFlat(const ShortRect& box, ShortRect& out, int y, int H) {
  const int L = box.left, T = box.top, R = box.right, B = box.bottom, W = R - L;
  if (W <= 0 || B <= T || y <= T || y >= B) return 0;
  Profile g = Columns(L, T, R, y);
  if (g.mean == g.min || g.mean == g.max) return 0;
  g = Columns(L, y, R, B);
  if (g.mean == g.min || g.mean == g.max) return 0;

  int pts = 0;
  // Stem top above the bowl, over the left three quarters.
  bool stemFound = false;
  int stemWidth = 0;
  const Profile top = Columns(L, T - H / 4, R - W / 4, T + H / 8);
  const int w1 = top.count;
  if (w1 > 0) {
    const int s = FindFirstPeak(buf_, w1, top.max, 3);
    // With W 24 and H 32 the band has 18 columns and the peak must lie before column 12. Where the
    // limit is 4 or less, the first five columns are accepted instead.
    const int bound = w1 - H / 16 - H / 8;
    if (s >= 0 && (s < bound || (bound <= 4 && s < 5) || s < w1 / 4)) {
      pts = 2;
      if (buf_[s] > top.mean + 1 && buf_[s] > (H / 8 + H / 4) / 3) {
        stemFound = true;
        if (buf_[s] >= H / 16) pts = 4;
        const int half = (top.mean + top.max) / 2;
        int a = s;
        while (a >= 0 && buf_[a] >= half) --a;
        int b = s + 1;
        while (b < w1 && buf_[b] > half) ++b;
        stemWidth = (s - a) + (b - s - 1);
        if (stemWidth >= w1 / 8 && stemWidth <= w1 / 2) pts += 2;
      }
    }
  }
  // The whole box: stem on the left, bowl narrowing to the right.
  const Profile whole = Columns(L, T, R, B);
  // Tolerance 1 lets nothing but the maximum pass, so this is the first of the tallest columns.
  const int s2 = FindFirstPeak(buf_, W, whole.max, 1);
  if (s2 >= 0) {
    if (s2 <= W / 4) pts += 3;
    int a = s2;
    while (a >= 0 && buf_[a] > whole.mean) --a;
    int b = s2 + 1;
    while (b < W && buf_[b] > whole.mean) ++b;
    const int width2 = b - a - 1;
    if (width2 >= W / 8 && width2 <= W / 4 + W / 8) pts += 2;
    if (stemFound && std::max(width2, stemWidth) <= 2 * std::min(width2, stemWidth)) pts += 2;
  }
  bool rises = false;
  // Still reads the whole-box counts, so it has to run before the next Columns call.
  for (int i = 5 * W / 8 + 1; i < W; ++i)
    if (buf_[i] > buf_[i - 1]) rises = true;
  if (!rises) pts += 2;
  // Right half.
  const Profile right = Columns((L + R) / 2, T, R, B);
  if ((((right.mean + right.max) / 2) & ~1) >= ((B - T) & ~1)) pts += 1;
  // Rows narrower than half the width, in both halves and above the box.
  const auto narrowRows = [&](int t, int b) {
    // The profile is returned by value because the next call reuses buf_.
    const Profile pr = Rows(L, t, R, b);
    int k = 0;
    for (int i = 0; i < pr.count; ++i)
      if (2 * buf_[i] < W) ++k;
    return std::pair<int, Profile>(k, pr);
  };
  const auto [k1, upRows] = narrowRows(T, y);
  if ((y - T) / 4 <= k1 && k1 <= (y - T) - (y - T) / 4) pts += 1;
  const auto [k2, lowRows] = narrowRows(y, B);
  if ((B - y) / 4 <= k2 && k2 <= (B - y) - (B - y) / 4) pts += 1;
  const auto [k3, aboveRows] = narrowRows(T - H / 4, T);
  if (aboveRows.count > 0) {
    if (2 * k3 >= aboveRows.count) pts += 1;
    if (aboveRows.mean < (upRows.mean + lowRows.mean) / 2) pts += 2;
  }
  // The bowl through the centre row.
  int mx = 0, mn = 0;
  ColumnRunHeightsBridged(L, R, y, buf_, mx, mn, 3, H / 8);
  if (mx >= H / 4) {
    ++pts;
    if (mx <= H / 2 + H / 4) {
      ++pts;
      // Measured again without bridging, which also replaces mx and mn. If row y is white
      // throughout, mx is 0 and each column counts as tall, so the remaining points are withheld.
      ColumnRunHeights(L, R, y, buf_, mx, mn);
      bool tallRight = false;
      for (int i = W / 2; i < W; ++i)
        if (4 * buf_[i] >= 3 * mx) tallRight = true;
      if (!tallRight) {
        ++pts;
        for (int i = 3 * W / 4; i < W; ++i)
          if (buf_[i] > 2 * mn + 1) {
            pts += 3;
            break;
          }
      }
    }
  }
  // All tests together give 27 points, which is exactly 1000.
  const int c = ScorerConfidence(pts, 18, 9);
  if (c > 0) out = box;
  return c;
}

}  // namespace cant::recog
