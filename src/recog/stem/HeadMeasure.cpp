/*
 * Measures a notehead beside a stem and decides whether it is filled or open. The ink per column
 * of a widened box gives possible head widths, and for a width that fits the note's rectangle is
 * cut at the stem and its shape turned into features, which are scored by fuzzy membership.
 * MeasureHead tries the open test before the filled one, and MeasureSolidHead reaches the same
 * solid verdict in another order. The tests read the rectangle and side from the note and the
 * profile from the page's buffers, so the rectangle must be set before a test runs.
 */
#include "recog/stem/HeadMeasure.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/stave/BoxOps.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stem/SegmentScanner.h"
#include "recog/stem/StemNets.h"

namespace cant::recog {

namespace {

bool IsBlack(int colour) { return colour == 0; }

// A trapezoid: membership is 0 outside low to high, 1 on the plateau and linear on the ramps
// between.
struct Feature {
  double weight, low, plateauStart, plateauEnd, high;
};

double Score(const Feature* table, const double* values, int n) {
  // Room for eight records, so n must not exceed 8.
  FuzzyRecord rec[8];
  for (int i = 0; i < n; ++i) {
    rec[i].weight = table[i].weight;
    rec[i].supportStart = table[i].low;
    rec[i].plateauStart = table[i].plateauStart;
    rec[i].plateauEnd = table[i].plateauEnd;
    rec[i].supportEnd = table[i].high;
    rec[i].value = values[i];
  }
  double total = 0;
  for (int i = 0; i < n; ++i) total += table[i].weight;
  if (total <= 0.00001) return 0.0;
  return FuzzyScore(rec, n + 1);
}

constexpr Feature kFilled[7] = {
    {1.15, 0.6, 0.75, 1.3, 1.55}, {1.0, -0.2, -0.15, 1.0, 1.0}, {1.0, -0.15, 0, 1.0, 1.0},
    {0.5, 0.6, 0.8, 1.0, 1.0},    {1.75, 0.91, 0.96, 1.0, 1.0}, {1.0, 0, 0, 2.5, 1.5},
    {1.15, 0, 0, 0.425, 0.525},
};
// The first four entries alone decide the first stage of TestOpenHead; the second stage scores all
// seven.
constexpr Feature kOpen[7] = {
    {1.0, 0.66, 0.75, 1.25, 1.5}, {1.0, 0.2, 0.25, 0.75, 0.9}, {1.0, 0.44, 0.66, 1.0, 1.0},
    {1.0, 0, 0, 0.25, 0.33},      {1.0, 0.33, 0.5, 0.95, 1.0}, {1.0, 0.1, 0.25, 1.0, 1.0},
    {1.0, 0.1, 0.25, 1.0, 1.0},
};

// White runs met walking row y from `left` run by run while short of `right`.
int WhiteRunsInRow(const StemPageContext& page, int y, int left, int right) {
  const uint16_t* rec = page.RowRecord(y);
  const int width = page.runs->Format().width;
  int gaps = 0;
  if (!rec || left < 0 || left >= width) {
    for (int x = left; x < right;) {
      int s = x, e = 0;
      const int c = page.RowRunAt(s, e, y);
      // A run that does not move forward would keep the walk here for ever.
      if (e <= x) break;
      if (!IsBlack(c)) ++gaps;
      x = e;
    }
    return gaps;
  }
  // One search for the first run, then the boundaries in order.
  const int n = RecogRunTable::BoundaryCount(rec);
  const uint16_t* b = RecogRunTable::Boundaries(rec);
  // Finds the end of the run that holds `left`. With boundaries 10, 14 and 30 and left = 12 this
  // is index 1, the end of a black run, which is not counted; the white run ending at 30 has index
  // 2 and is.
  int i = static_cast<int>(std::upper_bound(b, b + n, static_cast<uint16_t>(left)) - b);
  for (int x = left; x < right && i < n;) {
    const int e = std::min<int>(b[i], width);
    if (e <= x) break;
    if ((i & 1) == 0) ++gaps;  // boundary i ends a white run when i is even
    x = e;
    while (i < n && b[i] <= x) ++i;
  }
  return gaps;
}

// The membership FuzzyScore gives a value.
double Membership(const Feature& f, double x) {
  if (x < f.low || x > f.high) return 0.0;
  if (f.plateauStart <= x && x <= f.plateauEnd) return 1.0;
  if (x < f.plateauStart) {
    const double w = f.plateauStart - f.low;
    // A ramp with practically no width gives one half instead of a division by zero. For the
    // filled width feature, 0.675 lies halfway from 0.6 to 0.75 and also gives 0.5.
    return w < 0.00001 ? 0.5 : (x - f.low) / w;
  }
  const double w = f.high - f.plateauEnd;
  return w < 0.00001 ? 0.5 : (f.high - x) / w;
}

// The weight the filled features may miss in all for a score above 0.85.
double FilledMayMiss() {
  double total = 0;
  for (const Feature& f : kFilled) total += f.weight;
  return total * (1.0 - 0.85);
}
// The weights add up to 7.55, which leaves about 1.13 to miss. Losing the central region (1.75) is
// fatal by itself, losing the central columns (0.5) is not.
const double kFilledMayMiss = FilledMayMiss();

// Overwrites page.scratch while the cache is on, so a caller must not keep counts there across the
// call. A box off the page counts as no ink.
int ColumnSum(StemPageContext& page, int left, int top, int right, int bottom) {
  if (!page.InPage(left, top, right, bottom)) return 0;
  if (!page.cacheOn) return page.BoxCount(left, top, right, bottom);
  // Through the column cache while it runs.
  std::vector<int16_t>& counts = page.scratch;
  counts.resize(static_cast<size_t>(right - left));
  page.ColumnCounts(left, right, top, bottom, counts.data());
  int sum = 0;
  for (const int16_t c : counts) sum += c;
  return sum;
}

// For h = 20 the widths 11 to 30 fit. Zero and the -1 that marks a missing width fail.
bool WidthFits(int g, int h) { return g > h / 2 && g <= (3 * h - 1) / 2 + 1; }

}  // namespace

bool SmoothedColumnCounts(StemPageContext& page, const CRect& r, int16_t* out) {
  if (!page.InPage(r.left, r.top, r.right, r.bottom)) return false;
  page.ColumnCounts(r.left, r.right, r.top, r.bottom, out);
  // Works in place, so each value already contains the smoothed one before it: raw counts 0, 8, 8
  // become 0, 4, 6. The profile therefore lags a little to the right.
  for (int i = 1; i < r.right - r.left; ++i) out[i] = static_cast<int16_t>((out[i] + out[i - 1]) / 2);
  return true;
}

// Returns how many columns the head reaches from the stem end of the profile, which is the right
// end when direction is set. It walks outward until a column falls below the threshold, and a
// result far wider than w is cut back to a dip near w if there is one.
int FindHeadEdge(const int16_t* v, int n, int w, int a, int direction) {
  if (n < 1 || !v) return 0;
  long sum = 0;
  for (int i = 0; i < n; ++i) sum += v[i];
  // The threshold is the rounded mean, but at most about half of a: for a = 18 it is capped at 10,
  // so a very dark profile does not end the walk too soon.
  const int c = std::min<int>((a + 1) / 2 + 1, static_cast<int>((sum + n / 2) / n));
  const int d = direction ? n - 1 : 0;
  const int e = direction ? -1 : 1;
  const int far = direction ? 0 : n - 1;
  // The walk starts a quarter of a inside, so thin columns right at the stem cannot end it.
  int pos = d + e * ((a + 2) / 4);
  pos = std::clamp(pos, 0, n - 1);
  while (pos != far && v[pos] >= c) pos += e;
  const int extent = std::abs(pos - d) + 1;
  // Extents below four thirds of w are accepted. With w = 16, 21 is returned at once, while 22
  // starts the search for a dip at distances 12 to 19.
  if (extent * 3 < 4 * w) return extent;
  const int from = (3 * w + 2) / 4;
  const int to = std::min((5 * w + 2) / 4, n - 4);
  for (int k = from; k < to; ++k) {
    const int p = d + e * k;
    if (p < 0 || p >= n) break;
    int greater = 0, smaller = 0;
    for (int j = 1; j <= 3; ++j) {
      for (int q : {p - j, p + j}) {
        if (q < 0 || q >= n) continue;
        if (v[q] > v[p]) ++greater;
        if (v[q] < v[p]) ++smaller;
      }
    }
    // A dip needs at least four more higher than lower neighbours among the three columns on
    // either side. Equal neighbours count for neither.
    if (greater - smaller > 3) return k + 1;
  }
  return extent;
}

// Returns the distance from the stem end to the drop in the profile that best matches w. Only the
// first column of a low stretch counts as a drop.
int FindHeadGap(const int16_t* v, int n, int w, int direction) {
  if (n < 1 || !v) return 0;
  long sum = 0;
  for (int i = 0; i < n; ++i) sum += v[i];
  const int c = static_cast<int>((sum + n / 2) / n) - 1;
  const int d = direction ? n - 1 : 0;
  const int e = direction ? -1 : 1;
  const int far = direction ? 0 : n - 1;
  int r = 0;
  bool remembered = false;
  bool prevBelow = false;
  int last = 0, stop = -1;
  for (int p = d; p != far; p += e) {
    const int dist = std::abs(p - d);
    const bool below = v[p] < c;
    if (below && (p == d || !prevBelow)) {
      // With w = 16 a drop ends the search from distance 10 on, provided an earlier one is
      // remembered. Drops at 0, 4 and 15 leave r = 4 and stop = 15, and 15 is then chosen as
      // nearer to 16.
      if (remembered && dist >= (3 * w + 3) / 5) {
        stop = dist;
        break;
      }
      r = dist;
      remembered = true;
    }
    prevBelow = below;
    last = dist;
  }
  const int q = stop >= 0 ? stop : last;
  if (r < 1 || std::abs(q - w) < std::abs(r - w) - 1) r = q;
  // The distance is too wide for one head, so the profile is followed outward from three quarters
  // of w to its first rise, and the head ends there. If it rises only at the last column, r stays.
  if (r >= (3 * w - 1) / 2) {
    int pos = d + e * ((3 * w + 2) / 4);
    if (pos >= 0 && pos < n && pos != far) {
      while (pos != far) {
        const int next = pos + e;
        if (v[next] > v[pos]) {
          if (next != far) r = std::abs(next - d);
          break;
        }
        pos = next;
      }
    }
  }
  return r;
}

namespace {

// A head box's smoothed column profile, taken over the box widened by three quarters of its
// width away from the stem, and the head rectangles cut from it at a width.
struct HeadProfile {
  HeadProfile(CLocNote& n, const CRect& b, int s) : note(n), box(b), side(s), W(b.right - b.left), H(b.bottom - b.top) {}

  // Counts the call, resets the note for this box and takes the profile; false when the box
  // is empty, leaves the page or holds no columns to measure.
  bool Measure(StemPageContext& page, int value) {
    ++page.measureHeadCalls;
    // The lowest bit matters later: TestOpenHead takes an even key as a head on a line.
    note.key = static_cast<unsigned>(value);
    note.accepted = 0;
    note.leftOfStem = side ? 1 : 0;
    if (W <= 0 || H <= 0 || !page.InPage(box.left, box.top, box.right, box.bottom)) return false;
    CRect m = box;
    if (side)
      m.left = std::max(0, box.left - 3 * W / 4);
    else
      m.right = std::min(box.right + 3 * W / 4, page.pageWidth - 1);
    n = m.right - m.left;
    if (n <= 0) return false;
    // The profile lives in the page's buffer and v points into it, so refilling page.profile
    // before the tests are done would leave v invalid.
    page.profile.assign(static_cast<size_t>(n) + 4, 0);
    v = page.profile.data();
    return SmoothedColumnCounts(page, m, page.profile.data());
  }
  // The note's head rectangle g columns wide at the stem; answers the profile from its far edge.
  const int16_t* SetBox(int g) const {
    g = std::min(g, n);
    note.headRect = box;
    // The edge at the stem stays fixed. In both cases entry k of the returned profile belongs to
    // column headRect.left + k, which the tests rely on.
    if (side) {
      note.headRect.left = box.right - g;
      return v + n - g;
    }
    note.headRect.right = box.left + g;
    return v;
  }
  // The profile's length that goes with SetBox(g).
  int Length(int g) const { return side ? std::min(g, n) : n; }

  CLocNote& note;
  const CRect box;
  const int side;
  const int W, H;
  const int16_t* v = nullptr;
  int n = 0;
};

}  // namespace

int CLocNoteHead::MeasureHead(CLocNote& note, StemPageContext& page, int side, int value, const CRect& box,
                              const CLocStaveParams& params) {
  HeadProfile head(note, box, side);
  if (!head.Measure(page, value)) return 0;
  const int W = head.W, H = head.H, n = head.n;
  const int16_t* v = head.v;

  const int MF = params.solidHeadMean, MO = params.hollowHeadMean;
  // Candidate widths.
  const int mm = std::min(n, MF);
  // Looks for a head of half the filled mean in the columns nearest the stem. Its rectangle is
  // only a fallback, replaced as soon as one of the widths below fits.
  const int e0 = mm > 0 ? FindHeadEdge(side ? v + n - mm : v, mm, (2 * MF + 2) / 4, (3 * H + 2) / 4, side) : 0;
  int e1 = FindHeadEdge(v, n, MF, H, side);
  if (e1 <= W / 2 || e1 > (3 * W - 1) / 2 + 1) e1 = -1;
  const int e2 = FindHeadGap(v, n, MO, side);
  // With no usable edge both widths are the same, and the last open test below is then skipped
  // because e2 - e1 is 0.
  if (e1 == -1) e1 = e2;


  int found = 0;
  if (WidthFits(e0, (2 * MF + 2) / 4)) head.SetBox(e0);
  if (!found && WidthFits(e2, W)) {
    const int16_t* p = head.SetBox(e2);
    found = TestOpenHead(note, page, p, head.Length(e2), params, &note.openHeadWord);
  }
  if (!found && WidthFits(e1, W)) {
    const int16_t* p = head.SetBox(e1);
    double score = 0;
    found = TestFilledHead(note, page, p, head.Length(e1), &score, params);
    note.score = score;
    // Set before the result is known, so solid says something only when accepted is set too. A
    // later successful open test clears it.
    note.solid = 1;
  }
  // Second chance as an open head at the narrower width, when the gap lies clearly beyond the
  // edge: more than 3 columns for a height of 18. The null word keeps the openHeadWord of the
  // first open test.
  if (!found && e1 > 0 && e2 - e1 > H / 6) {
    const int16_t* p = head.SetBox(e1);
    found = TestOpenHead(note, page, p, head.Length(e1), params, nullptr);
  }
  note.accepted = found ? 1 : 0;
  // Only open heads go to the net, which may turn one solid or reject it, so the result is read
  // back from the note.
  if (note.checkFlag && found && !note.solid) {
    CheckHeadWithNet(note, page, params);
    found = note.accepted;
  }
  return found;
}

// Gives the answer of MeasureHead being accepted and solid, but runs the filled test first and the
// open test only if that passes. After false the rectangle and score are leftovers of the last
// test and must not be used.
bool CLocNoteHead::MeasureSolidHead(CLocNote& note, StemPageContext& page, int side, int value, const CRect& box,
                                    const CLocStaveParams& params) {
  // A slot asking the net may turn an open head solid: only the full measurement knows.
  if (note.checkFlag) return MeasureHead(note, page, side, value, box, params) == 1 && note.solid;
  HeadProfile head(note, box, side);
  if (!head.Measure(page, value)) return false;
  const int W = head.W, H = head.H, n = head.n;
  const int16_t* v = head.v;

  // As MeasureHead: the filled test runs at e1 only when the open test at e2 (tried first)
  // failed or did not run; a head found open there is not solid.
  // The gap width is asked only when the edge gives no width or the filled test passed.
  int e1 = FindHeadEdge(v, n, params.solidHeadMean, H, side);
  if (e1 <= W / 2 || e1 > (3 * W - 1) / 2 + 1) e1 = -1;
  const bool gapFirst = e1 == -1;
  int e2 = gapFirst ? FindHeadGap(v, n, params.hollowHeadMean, side) : 0;
  if (e1 == -1) e1 = e2;
  if (!WidthFits(e1, W)) return false;
  double score = 0;
  const int16_t* p = head.SetBox(e1);
  if (!TestFilledHead(note, page, p, head.Length(e1), &score, params, true)) return false;
  if (!gapFirst) e2 = FindHeadGap(v, n, params.hollowHeadMean, side);
  if (WidthFits(e2, W)) {
    p = head.SetBox(e2);
    if (TestOpenHead(note, page, p, head.Length(e2), params, &note.openHeadWord)) return false;
    // The open test worked on the rectangle at e2 and overwrote the note's score, so the rectangle
    // is put back here and the filled score below.
    head.SetBox(e1);
  }
  note.score = score;
  note.solid = 1;
  note.accepted = 1;
  return true;
}

// Scores seven shape features of the note's rectangle after a few quick verdicts on its fill. When
// it fails before the scoring, outScore is left as the caller set it.
int CLocNoteHead::TestFilledHead(CLocNote& note, StemPageContext& page, const int16_t* v, int len,
                                 double* outScore, const CLocStaveParams& params, bool mayStopEarly) {
  const CRect& b = note.headRect;
  const int L = b.left, T = b.top, R = b.right, B = b.bottom;
  const int W = R - L, H = B - T;
  const int MF = params.solidHeadMean;
  const int SH = params.staveHeight;
  const int side = note.leftOfStem ? 1 : 0;
  if (W <= 1 || H <= 1 || MF <= 1) return 0;
  const auto at = [&](int k) -> int { return k >= 0 && k < len ? v[k] : 0; };
  // Fill of the inner columns.
  long S = 0;
  // The first column and the last two are left out, so W = 16 sums 13 columns. With W of 3 or less
  // nothing remains and the test fails.
  for (int k = 1; k <= W - 3; ++k) S += at(k);
  const long A = static_cast<long>(W - 3) * H;
  if (A <= 0) return 0;
  // A nearly black box passes without features: 13 columns of height 18 make 234, and 229 is
  // enough.
  if (S > 0.975 * A) {
    if (outScore) *outScore = 1.0;
    return 1;
  }
  if (S < A / 2) return 0;
  if (W < 3 * H / 4 || W < SH / 6) return 0;

  double f[7];
  // f0 width.
  double divisor = MF;
  // Narrow heads are measured against a larger divisor: a stave height of 80, MF = 22 and W = 16
  // give 25 instead of 22, so the width feature drops from 0.73 to 0.64.
  if (W < SH / 4) divisor = SH / 4 + MF - W - 1;
  f[0] = divisor != 0 ? static_cast<double>(W) / divisor : 0.0;
  // f1 columns rising inward.
  {
    const int mid = (L + R) / 2;
    int rises = 0, falls = 0;
    for (int k = 1; k <= mid - L - 1; ++k) {
      if (at(k - 1) < at(k)) ++rises;
      if (at(k) < at(k - 1)) ++falls;
    }
    // Runs inward from the right. For a head right of the stem the profile goes on past the box,
    // so the first comparisons may lie just outside it.
    for (int k = std::min(W, len - 2); k >= mid - L + 2; --k) {
      if (at(k) > at(k + 1)) ++rises;
      if (at(k) < at(k + 1)) ++falls;
    }
    f[1] = static_cast<double>(rises - falls) / W;
  }
  // f3 central column fill.
  {
    const int from = W / 4, to = W - W / 4;
    long s = 0;
    int cnt = 0;
    for (int k = from; k < to; ++k, ++cnt) s += at(k);
    f[3] = cnt > 0 ? static_cast<double>(s) / cnt / H : 0.0;
  }
  // f4 central region fill.
  {
    // Counted from the page's ink and not from the smoothed profile. It is the strictest feature:
    // 0.96 gives full membership, 0.935 half and anything under 0.91 none.
    const int l = L + W / 4, r = R - W / 4, t = T + 2 * (H / 8), bt = B - 2 * (H / 8) - 1;
    const int area = (r - l) * (bt - t);
    f[4] = area > 0 ? static_cast<double>(ColumnSum(page, l, t, r, bt)) / area : 0.0;
  }
  // The features still to come can at best be fully met: when what the measured ones (a
  // bit each) already miss keeps the score at or below the pass mark, the head fails
  // whatever the others give.
  const auto cannotPass = [&](unsigned measured) {
    if (!mayStopEarly) return false;
    double missed = 0;
    for (int i = 0; i < 7; ++i)
      if (measured & (1u << i)) missed += kFilled[i].weight * (1.0 - Membership(kFilled[i], f[i]));
    // The small margin keeps rounding from rejecting a head that sits exactly on the limit.
    return missed > kFilledMayMiss + 1e-6;
  };
  // The mask may name only features already computed, since f has no initial values.
  if (cannotPass(0b0011011)) return 0;
  // f2 row shape.
  {
    const int a = (H + 5) / 8;
    const int top = T + a, bottom = B - a;
    int good = 0, bad = 0;
    if (bottom > top && page.InPage(L, top, R, bottom)) {
      page.rows.assign(static_cast<size_t>(bottom - top) + 1, 0);
      page.RowCounts(L, top, R, bottom, page.rows.data());
      // Rows should widen down to row O and narrow after it. O lies three eighths from the top for
      // a head right of the stem and three eighths from the bottom for one left of it: rows 102 to
      // 116 give 108 or 110.
      const int O = side == 0 ? top + (3 * (bottom - top + 2)) / 8 : bottom + (3 * (top - bottom - 2)) / 8;
      const int middle = (top + 1 + bottom) / 2;
      for (int y = top + 1; y < bottom; ++y) {
        const int cur = page.rows[y - top], prev = page.rows[y - top - 1];
        if (y < O) {
          if (cur > prev) ++good;
          else if (cur < prev && y < middle) ++bad;
        } else {
          if (cur < prev) ++good;
          else if (cur > prev && y > middle) ++bad;
        }
      }
    }
    // A few wrong steps are forgiven: with H = 18, 8 good and 1 bad become 10 good, and the
    // feature is (10 - 2) / 18 = 0.44.
    if (bad < 3) good += 3 - bad;
    f[2] = static_cast<double>(good - 2 * bad) / H;
  }
  if (cannotPass(0b0011111)) return 0;
  // f5 interruptions.
  {
    int count = 0;
    const int wl = std::max(0, L - W / 8), wr = std::min(page.pageWidth, R + W / 8);
    const int wt = std::max(0, T - H / 2), wb = std::min(page.pageHeight, B + H / 2);
    const int ww = wr - wl, wh = wb - wt;
    if (ww > 0 && wh > 0) {
      std::vector<int16_t>& p = page.scratch;
      p.assign(static_cast<size_t>(ww), 0);
      page.ColumnCounts(wl, wr, wt, wb, p.data());
      const int thr = (7 * wh + 4) / 8;
      const int from = (W + 2) / 4 + 1, to = ww - (W + 2) / 4 - 1;
      // Looks for an upright line through the head: a column at least seven eighths black over the
      // taller window, after a sharp jump. Starting at 2 keeps p[j - 2] inside the buffer.
      for (int j = std::max(from, 2); j < to && j + 1 < ww; ++j) {
        if (p[j] >= thr && p[j - 1] < thr) {
          const int here = (p[j] + p[j + 1]) / 2, before = (p[j - 2] + p[j - 1]) / 2;
          if (here - before > H / 2) count += 2;
        }
      }
    }
    // A row broken by three or more white runs adds one. One such row costs nothing, while two, or
    // a single upright line, lose the whole feature.
    for (int y = T; y < B; ++y)
      if (WhiteRunsInRow(page, y, L, R) >= 3) ++count;
    f[5] = count;
  }
  if (cannotPass(0b0111111)) return 0;
  // f6 stem-side quarter.
  {
    int count = 0;
    const int probe = side ? R - W / 4 : L + W / 4;
    for (int y = T; y < B; ++y) {
      int s = probe, e = 0;
      const int c = page.RowRunAt(s, e, y);
      // Near the stem the head should be black and joined to the stem side, so a white probe
      // counts, and so does a black run that stops short of that edge.
      if (!IsBlack(c))
        ++count;
      else if (side ? e < R - 1 : s > L + 2)
        ++count;
    }
    const int wt = std::max(0, T - H / 2), wb = std::min(page.pageHeight, B + H / 2);
    const int midRow = (wt + wb) / 2;
    const int first = side ? R - W / 4 : L;
    const int lo = T + (H + 4) / 8, hi = B - (H + 4) / 8;
    for (int x = first; x <= first + W / 4; ++x) {
      int s = midRow, e = 0;
      // A black run through the middle row that is too short to reach near the top and bottom of
      // the head counts double.
      if (IsBlack(page.ColumnRunAt(x, s, e)) && s > lo && e < hi) count += 2;
    }
    f[6] = static_cast<double>(count) / H;
  }
  const double score = Score(kFilled, f, 7);
  if (outScore) *outScore = score;
  return score > 0.85 ? 1 : 0;
}

// Works in two stages: four coarse features must reach 0.75, then the white hole is traced and all
// seven must score above 0.9. outWord becomes 1 once the first stage passes, even if the hole
// fails later.
int CLocNoteHead::TestOpenHead(CLocNote& note, StemPageContext& page, const int16_t* v, int len,
                               const CLocStaveParams& params, unsigned* outWord) {
  const CRect& b = note.headRect;
  const int L = b.left, T = b.top, R = b.right, B = b.bottom;
  const int W = R - L, H = B - T;
  const int MO = params.hollowHeadMean;
  const int side = note.leftOfStem ? 1 : 0;
  if (W <= 1 || H <= 1 || MO <= 1) return 0;
  if (outWord) *outWord = 0;
  const bool onLine = (note.key & 1u) == 0;
  const int lt = ((params.stave ? StaveLineWeight(*params.stave) : 0) + 3) / 5;
  const auto at = [&](int k) -> int { return k >= 0 && k < len ? v[k] : 0; };

  double o[7] = {};
  const int g = W / 8;
  long msum = 0, sL = 0, sR = 0;
  for (int k = g; k <= W - g - 1; ++k) {
    msum += at(k);
    if (k < W / 2)
      sL += at(k);
    else
      sR += at(k);
  }
  o[0] = static_cast<double>(W) / MO;
  const int inner = W - 2 * g;
  if (inner > 0) {
    // On a line, half the line's thickness is taken off per column, so that the stave line does
    // not count as ink of the head.
    if (onLine) msum = std::max<long>(0, msum - static_cast<long>(lt / 2) * inner);
    const long Y = (msum + inner / 2) / inner;
    o[1] = static_cast<double>(Y) / H;
  }
  {
    const int nl = W / 2 - g, nr = W - W / 2 - g;
    const double hl = nl > 0 ? static_cast<double>(sL) / nl : 0.0;
    const double hr = nr > 0 ? static_cast<double>(sR) / nr : 0.0;
    // Compares the lighter half with the darker one: means of 6 and 9 give 0.67, and an empty half
    // gives 0.
    o[2] = (hl > 0 && hr > 0) ? std::min(hl, hr) / std::max(hl, hr) : 0.0;
  }
  {
    const int u = (W + 3) / 5;
    // Each row is probed a fifth of the width in from the stem. White that escapes through the far
    // side, white that crosses the stem edge and reaches past the middle, and ink ending inside
    // the hole are faults, and one row can add two.
    const int probe = side ? R - u : L + u;
    const int mid = (L + R) / 2, midRow = (T + B) / 2;
    int k = 0;
    for (int y = T; y < B; ++y) {
      int s = probe, e = 0;
      const int c = page.RowRunAt(s, e, y);
      if (!IsBlack(c)) {
        if (side ? s < L - 2 : e > R + 2) ++k;
        if (side ? (e > R + 2 && s < mid) : (s < L - 2 && e > mid)) ++k;
        if (side == 0 && e < R - u) {
          int s2 = e, e2 = 0;
          page.RowRunAt(s2, e2, y);
          if (e2 < R - u) ++k;
        } else if (side == 1 && s > L + u) {
          int s2 = s - 1, e2 = 0;
          page.RowRunAt(s2, e2, y);
          if (s2 > L + u) ++k;
        }
      } else if (side == 0 && y > midRow && s > L + 2) {
        ++k;
      }
    }
    o[3] = static_cast<double>(k) / H;
  }
  note.score = Score(kOpen, o, 4);
  if (note.score < 0.75) return 0;
  if (outWord) *outWord = 1;

  // Stage two: trace the hole column by column.
  if (W <= 3) return 0;
  std::vector<int> tops(static_cast<size_t>(W), 0), bots(static_cast<size_t>(W), 0);
  std::vector<char> has(static_cast<size_t>(W), 0);
  const int midRow = (T + B) / 2;
  {
    // Traces the hole from left to right, starting in the lower quarter. Each column is entered at
    // the middle of the white run before it, so the trace can follow a slanted hole.
    int row = B - H / 4;
    bool white = false;
    for (int x = L + 3; x < R; ++x) {
      int s = row, e = 0;
      int c = page.ColumnRunAt(x, s, e);
      // When the trace hits black well below the middle, one row higher is tried before the hole
      // is taken as ended.
      if (IsBlack(c) && white && row > midRow + 2) {
        s = row - 1;
        c = page.ColumnRunAt(x, s, e);
      }
      if (IsBlack(c)) {
        if (white) break;
        continue;
      }
      // White that first appears in the right half is not taken as the hole: with W = 16 it must
      // start before column 8.
      if (!white && x - L >= W / 2) return 0;
      white = true;
      const int t = std::max(s, T), bt = std::min(e, B);
      tops[x - L] = t;
      bots[x - L] = bt;
      has[x - L] = 1;
      row = (t + bt) / 2;
    }
    if (!white) return 0;
  }
  if (onLine) {
    for (int i = 0; i < W; ++i)
      if (has[i]) tops[i] = midRow;
    std::vector<char> reached(static_cast<size_t>(W), 0);
    // The line cuts the hole in two, and the first trace saw only the part below it. This one goes
    // from right to left through the upper quarter and supplies the top edges.
    int row = T + H / 4 - 1;
    bool white = false;
    std::vector<int> upperTops(static_cast<size_t>(W), 0);
    for (int x = R - 4; x >= L; --x) {
      int s = row, e = 0;
      const int c = page.ColumnRunAt(x, s, e);
      if (IsBlack(c)) {
        if (white) break;
        continue;
      }
      white = true;
      const int t = std::max(s, T), bt = std::min(e, B);
      if (has[x - L]) tops[x - L] = t;
      upperTops[x - L] = t;
      reached[x - L] = 1;
      row = (t + bt) / 2;
    }
    // A thick line (a ledger line is thicker than the staff's) leaves of a tilted hole two
    // parts side by side, the lower one nearer the left of the head, the upper one nearer
    // its right: where the two traced parts together reach across most of the head, each
    // column either part reaches is hole.
    int both = 0, either = 0;
    for (int i = 0; i < W; ++i) {
      both += has[i] && reached[i];
      either += has[i] || reached[i];
    }
    // With W = 16, 3 shared columns out of 12 reached count as split, since 6 < 12 and 96 >= 80.
    // Otherwise only columns that both traces reached are kept.
    const bool split = both > 0 && 2 * both < either && 8 * either >= 5 * W;
    for (int i = 0; i < W; ++i) {
      if (split && reached[i] && !has[i]) {
        has[i] = 1;
        tops[i] = upperTops[i];
        bots[i] = midRow;
      }
      if (!split && !reached[i]) has[i] = 0;
    }
  }
  std::vector<int> ct, cb;
  for (int i = 0; i < W; ++i)
    if (has[i]) {
      ct.push_back(tops[i]);
      cb.push_back(bots[i]);
    }
  const int f = static_cast<int>(ct.size());
  const int K = (3 * H + 4) / 8;
  const int q = W / 20 >= 2 ? 2 : 1;
  {
    double inside = 0;
    for (int i = 0; i < f; ++i) inside += (cb[i] <= B + 2 ? 0.5 : 0.0) + (ct[i] >= T - 2 ? 0.5 : 0.0);
    if (onLine) inside += (W + 4) / 8;
    o[4] = inside / W;
    // Membership falls again above 0.95, so the cap keeps the bonus from lowering the score.
    if (onLine) o[4] = std::min(o[4], 0.95);
  }
  {
    int good = 0, bad = 0, esc = 0;
    // Follows the top edge from right to left. It should go up for the first q steps and down
    // afterwards, as in a hole slanting up to the right; level steps count for neither.
    for (int i = f - 2; i >= 0; --i) {
      if (ct[i] < T - K) {
        ++esc;
        continue;
      }
      const bool early = i < f - (q + 1);
      if (ct[i] > ct[i + 1]) (early ? good : bad)++;
      else if (ct[i] < ct[i + 1]) (early ? bad : good)++;
    }
    // On a line the edges are less reliable, so up to two wrong steps are offset: 6 good and 1 bad
    // become 8 good, if f allows as many.
    if (onLine && bad < 3) good = std::min(good - bad + 3, f);
    o[5] = (good - bad - 1.5 * esc) / H;
  }
  {
    int good = 0, bad = 0, esc = 0;
    for (int i = 1; i < f; ++i) {
      if (cb[i] > B + K) {
        ++esc;
        continue;
      }
      // The bottom edge, followed from left to right, should climb. Only with q = 2, from a width
      // of 40 on, is the first step expected to go down.
      const bool late = i >= q;
      if (cb[i] < cb[i - 1]) (late ? good : bad)++;
      else if (cb[i] > cb[i - 1]) (late ? bad : good)++;
    }
    o[6] = (good - bad - 1.5 * esc) / H;
  }
  note.score = Score(kOpen, o, 7);
  if (note.score > 0.9) {
    note.solid = 0;
    return 1;
  }
  return 0;
}

// Asks the net about a square of one and a half spacings around the head, 30 pixels for a spacing
// of 20. A square leaving the page, or a code other than solid or reject, leaves the measured
// verdict as it is.
void CLocNoteHead::CheckHeadWithNet(CLocNote& note, StemPageContext& page, const CLocStaveParams& params) {
  CRecogBox box;
  RectToXYWH(box, note.headRect);
  const int a = params.LineSpacing() * 3 / 2;
  const CRecogBox sq = SquareAroundCentre(box, a);
  if (!page.InPage(sq.x, sq.y, sq.x + sq.width, sq.y + sq.height)) return;
  const int code = page.AskNotehead(sq.x, sq.y, sq.width, sq.height);
  if (code == kNetSolidHead)
    note.solid = 1;
  else if (code == kNetReject)
    note.accepted = 0;
}

}  // namespace cant::recog
