/*
 * Looks for bowings, fermatas, accents, strong accents, tenutos and staccato dots in bands above
 * and below a note, working on the page's run lengths. Each public scan builds its bands from the
 * note's box and the stave's outer lines, passes them to a shape detector, and returns bits for
 * what was found, with the boxes in above and below. The detectors walk from pixel to pixel by
 * picking the neighbour with the longest run, record the stroke bounds, and then test them for
 * proportion and direction. They share member buffers as scratch space, so a detector's traces
 * last only until the next one runs, and one object cannot serve two scans at once.
 */
#include "recog/marks/ArticulationScans.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recog/clefs/BlobScanner.h"
#include "recog/driver/RunLengths.h"

namespace cant::recog {

namespace {

// Integer form of a ratio test, symmetric in a and b. With 3/2, lengths 4 and 6 pass (12 <= 12)
// and 4 and 7 fail (14 > 12); a zero passes only against another zero.
bool WithinFactor(int a, int b, int num, int den) {
  // max(a, b) <= min(a, b) * num / den
  return std::max(a, b) * den <= std::min(a, b) * num;
}

}  // namespace

CArticulationScans::CArticulationScans(const CRecogRunLengths& runs, int pageWidth, int pageHeight)
    : runs_(runs), pageWidth_(pageWidth), pageHeight_(pageHeight) {}

bool CArticulationScans::Black(int x, int y) const {
  int s, e;
  return ColumnRun(x, y, s, e);
}

// Gives the half-open black run through (x, y). The position goes in through start, and the lookup
// reports success as 0. Points off the page count as white, so the tracers can step over an edge
// without checks of their own; start and end are to be used only after true.
bool CArticulationScans::RowRun(int x, int y, int& start, int& end) const {
  if (x < 0 || y < 0 || x >= pageWidth_ || y >= pageHeight_) return false;
  start = x;
  return runs_.GetRowRunAt(start, end, y) == 0 && end > start;
}

bool CArticulationScans::ColumnRun(int x, int y, int& start, int& end) const {
  if (x < 0 || y < 0 || x >= pageWidth_ || y >= pageHeight_) return false;
  start = y;
  return runs_.GetColumnRunAt(x, start, end) == 0 && end > start;
}

// A rectangle wholly off the page collapses to an empty one, which the detectors reject before
// they scan.
CRect CArticulationScans::Clip(const CRect& r) const {
  return CRect(std::clamp(r.left, 0, pageWidth_), std::clamp(r.top, 0, pageHeight_), std::clamp(r.right, 0, pageWidth_),
               std::clamp(r.bottom, 0, pageHeight_));
}

// ---- longest runs ----

int CArticulationScans::RowBest(int x, int y0, int y1, int mode, int limit, bool right) const {
  // Rows y0 to y1 are both included, and y0 is also the answer when no row has usable ink at x.
  // Runs of limit pixels or more are passed over, so a long line cannot win. On equal reach mode 1
  // keeps the last row and other modes the first.
  int best = y0, bestReach = -1;
  for (int y = y0; y <= y1; ++y) {
    int s, e;
    if (!RowRun(x, y, s, e) || e - s >= limit) continue;
    const int reach = right ? e - 1 - x : x - s;
    if (reach > bestReach || (mode == 1 && reach == bestReach)) {
      bestReach = reach;
      best = y;
    }
  }
  return best;
}

int CArticulationScans::RowWithLongestRunLeft(int x, int y0, int y1, int mode, int limit) const {
  return RowBest(x, y0, y1, mode, limit, false);
}

int CArticulationScans::RowWithLongestRunRight(int x, int y0, int y1, int mode, int limit) const {
  return RowBest(x, y0, y1, mode, limit, true);
}

int CArticulationScans::ColumnBest(int x0, int x1, int y, int mode, int limit, bool down) const {
  if (x1 < x0) return x0;
  int best = x0, bestReach = -1;
  const auto consider = [&](int x, bool takeEqual) {
    int s, e;
    if (!ColumnRun(x, y, s, e) || e - s >= limit) return;
    const int reach = down ? e - 1 - y : y - s;
    if (reach > bestReach || (takeEqual && reach == bestReach)) {
      bestReach = reach;
      best = x;
    }
  };
  // Mode 0 searches from the middle outwards, so a tie goes to the column nearest the middle, left
  // before right: for 10 to 14 the order is 12, 11, 13, 10, 14. Otherwise the scan runs left to
  // right, and a tie goes to the rightmost column in mode 1 and to the leftmost in mode -1.
  if (mode == 0) {
    const int mid = (x0 + x1) / 2;
    consider(mid, false);
    for (int d = 1; mid - d >= x0 || mid + d <= x1; ++d) {
      if (mid - d >= x0) consider(mid - d, false);
      if (mid + d <= x1) consider(mid + d, false);
    }
  } else {
    for (int x = x0; x <= x1; ++x) consider(x, mode == 1);
  }
  return best;
}

int CArticulationScans::ColumnWithLongestRunDown(int x0, int x1, int y, int mode, int limit) const {
  return ColumnBest(x0, x1, y, mode, limit, true);
}

int CArticulationScans::ColumnWithLongestRunUp(int x0, int x1, int y, int mode, int limit) const {
  return ColumnBest(x0, x1, y, mode, limit, false);
}

// ---- apex tracing ----

bool CArticulationScans::TraceApex(const CRect& band, int W, int startRow, bool apexTop, int apexLimit,
                                   Apex& apex) const {
  // Climbs from the band's centre column to the tip of the ink. In each row it takes the column of
  // the current run that reaches furthest towards the apex, then moves one row along it. Nothing
  // holds the walk inside the band, so the result is checked afterwards.
  const int toApex = apexTop ? -1 : 1;
  const int wide = 3 * W;
  int x = (band.left + band.right - 1) / 2, y = startRow;
  int s, e;
  if (!RowRun(x, y, s, e)) return false;
  for (int steps = 0; e - s < wide && steps <= 2 * band.Height() + 2; ++steps) {
    // A limit one above the page height can exclude no column run, so reach alone decides.
    const int col = apexTop ? ColumnWithLongestRunUp(s, e - 1, y, 0, pageHeight_ + 1)
                            : ColumnWithLongestRunDown(s, e - 1, y, 0, pageHeight_ + 1);
    int ns, ne;
    // White ahead means the tip is reached; a run wider than 3 W means the ink joins something
    // broad, and the last narrow row is kept as the apex.
    if (!RowRun(col, y + toApex, ns, ne) || ne - ns > wide) break;
    x = col;
    y += toApex;
    s = ns;
    e = ne;
  }
  // A blunt end is no apex: the last run may be at most apexLimit wide, and its middle has to lie
  // within the band's columns.
  if (e - s > apexLimit) return false;
  const int mid = (s + e - 1) / 2;
  if (mid < band.left || mid >= band.right) return false;
  apex = Apex{y, s, e - 1};
  return true;
}

bool CArticulationScans::TraceArm(const Apex& apex, bool apexTop, bool leftArm, int W, int maxRows, Arm& arm) const {
  arm.left.clear();
  arm.right.clear();
  // Follows one arm from the apex row outwards and stores the inclusive bounds of each row's run,
  // index 0 being the apex. Both arms start on the same run and part only where the ink does, so
  // on a filled shape they can record the same bounds.
  const int away = apexTop ? 1 : -1;
  int x = (apex.left + apex.right) / 2, y = apex.row;
  int prevS = apex.left, prevE = apex.right + 1;
  while (true) {
    int s, e;
    if (!RowRun(x, y, s, e)) break;
    if (e - s > 2 * W) {
      // Ink wider than 2 W has merged with something else. Its true bounds are unknown there, so
      // the previous row's bounds are repeated once and the arm ends.
      if (arm.left.empty()) break;
      s = prevS;
      e = prevE;
      arm.left.push_back(int16_t(s));
      arm.right.push_back(int16_t(e - 1));
      break;
    }
    arm.left.push_back(int16_t(s));
    arm.right.push_back(int16_t(e - 1));
    if (arm.Length() > maxRows) return false;
    prevS = s;
    prevE = e;
    // Only the outer third of the run is searched, which keeps the two arms on their own sides: in
    // a run of 7 the left arm looks at the first 2 columns and the right arm at the last 2. The
    // minimum of 1 keeps runs of one or two pixels from giving an empty range.
    const int third = std::max(1, (e - s) / 3);
    int next;
    if (leftArm) next = away > 0 ? ColumnWithLongestRunDown(s, s + third - 1, y, -1, pageHeight_ + 1)
                                 : ColumnWithLongestRunUp(s, s + third - 1, y, -1, pageHeight_ + 1);
    else next = away > 0 ? ColumnWithLongestRunDown(e - third, e - 1, y, 1, pageHeight_ + 1)
                         : ColumnWithLongestRunUp(e - third, e - 1, y, 1, pageHeight_ + 1);
    if (!Black(next, y + away)) break;
    x = next;
    y += away;
  }
  return arm.Length() > 0;
}

template <typename Accept>
int CArticulationScans::TraceArcs(const CRect& band, int W, bool apexTop, int apexLimit, Accept accept) {
  // Visits the black runs of the band's centre column from top to bottom and tries each as part of
  // an arc, starting at the end nearest the expected apex. Both arms are complete in leftArm_ and
  // rightArm_ before accept is called, and the first arc it approves ends the search.
  const int cx = (band.left + band.right - 1) / 2;
  for (int y = band.top; y < band.bottom;) {
    int s, e;
    if (!ColumnRun(cx, y, s, e)) {
      ++y;
      continue;
    }
    Apex apex;
    if (TraceApex(band, W, apexTop ? s : e - 1, apexTop, apexLimit, apex) &&
        TraceArm(apex, apexTop, true, W, band.Height(), leftArm_) &&
        TraceArm(apex, apexTop, false, W, band.Height(), rightArm_) && accept(apex))
      return 1;
    // Continuing after the whole run avoids tracing the same ink again from each of its rows.
    y = e;
  }
  return 0;
}

namespace {

// Arm measures shared by the chevron and the arc; n rows of each arm from the apex.
struct ArmPair {
  const std::vector<int16_t>& ll;  // left arm, left bounds
  const std::vector<int16_t>& lr;
  const std::vector<int16_t>& rl;
  const std::vector<int16_t>& rr;  // right arm, right bounds
  int n;

  int Differences() const {
    // Counts unequal left and right bounds, so the result lies between 0, when both arms followed
    // the same ink throughout, and 2 n.
    int d = 0;
    for (int i = 0; i < n; ++i) d += (ll[i] != rl[i]) + (lr[i] != rr[i]);
    return d;
  }
  // Mean widths of each arm from the first row where the arms part.
  void Widths(int& left, int& right) const {
    int first = 0;
    while (first < n && ll[first] == rl[first] && lr[first] == rr[first]) ++first;
    // Arms that never part are measured over all rows, which also keeps the divisor n - first
    // above zero.
    if (first >= n) first = 0;
    double a = 0, b = 0;
    for (int i = first; i < n; ++i) {
      a += lr[i] - ll[i] + 1;
      b += rr[i] - rl[i] + 1;
    }
    left = int(std::lround(a / (n - first)));
    right = int(std::lround(b / (n - first)));
  }
  bool Balanced(int ax) const {
    // More than half of the rows must have ink on both sides of the apex column, with neither side
    // reaching more than twice as far as the other.
    int rows = 0;
    for (int i = 0; i < n; ++i) {
      const int a = ax - ll[i], b = rr[i] - ax;
      if (a > 0 && b > 0 && WithinFactor(a, b, 2, 1)) ++rows;
    }
    return 2 * rows > n;
  }
  // 8 per pixel outward, 1 per unchanged row, -10 per pixel inward.
  static bool Outward(const std::vector<int16_t>& edge, int n, int sign) {
    int sum = 0;
    for (int i = 1; i < n; ++i) {
      const int d = sign * (edge[i] - edge[i - 1]);
      sum += d > 0 ? 8 * d : d == 0 ? 1 : 10 * d;
    }
    // With n = 10 the sum must reach 20. Two one-pixel steps outward and seven level rows give 16
    // + 7 = 23 and pass; a single step gives 8 + 8 = 16 and fails.
    return sum >= 2 * n;
  }
  // The line from the apex column to the centre of the arm's last two rows crosses the arm's
  // run in two thirds of the rows.
  static bool Straight(const std::vector<int16_t>& l, const std::vector<int16_t>& r, int n, int ax) {
    if (n < 2) return false;
    const double end = (l[n - 1] + r[n - 1] + l[n - 2] + r[n - 2]) / 4.0;
    // The averaged centre of the last two rows lies at row n - 1.5, hence the divisor. The check
    // for n < 2 keeps it positive.
    const double slope = (end - ax) / (n - 1.5);
    int rows = 0;
    for (int i = 0; i < n; ++i) {
      const double x = ax + slope * i;
      if (x >= l[i] - 0.5 && x <= r[i] + 0.5) ++rows;
    }
    return 3 * rows >= 2 * n;
  }
};

}  // namespace

int CArticulationScans::FindChevron(const CRect& bandIn, int L, int W, bool apexTop, CRect& out, int& leftWidth,
                                    int& rightWidth) {
  // Accepts two straight arms of similar length that spread evenly from a narrow apex. A shape
  // whose arms hardly differ is still returned as found, but with both widths at -1, so callers
  // that want an open chevron have to test the widths as well.
  const CRect band = Clip(bandIn);
  if (band.IsRectEmpty() || W <= 0) return 0;
  const int dir = apexTop ? 1 : -1;
  return TraceArcs(band, W, apexTop, W / 2, [&](const Apex& apex) {
    const int la = leftArm_.Length(), ra = rightArm_.Length();
    if (!WithinFactor(la, ra, 3, 2)) return false;
    // The shorter arm sets the length, rounded down to an even count: arms of 9 and 12 rows give
    // 8. From here on the arms are compared over these rows alone.
    const int n = std::min(la, ra) & ~1;
    if (n < L || n < 2) return false;
    const ArmPair arms{leftArm_.left, leftArm_.right, rightArm_.left, rightArm_.right, n};
    const int lo = arms.ll[n - 1], hi = arms.rr[n - 1];
    const int spread = hi - lo + 1;
    const int ax = (apex.left + apex.right) / 2;
    // The opening has to measure between half of W and 3 W, with the apex column strictly between
    // its outer edges.
    if (2 * spread < W || spread > 3 * W || ax <= lo || ax >= hi) return false;
    const int middle = apex.row + dir * n / 2;
    if (middle < band.top || middle >= band.bottom) return false;
    if (!arms.Balanced(ax)) return false;
    if (!ArmPair::Outward(arms.ll, n, -1) || !ArmPair::Outward(arms.rr, n, 1)) return false;
    if (!ArmPair::Straight(arms.ll, arms.lr, n, ax) || !ArmPair::Straight(arms.rl, arms.rr, n, ax)) return false;
    if (2 * spread > 3 * band.Width()) return false;
    // Fewer than 0.6 differing bounds per row marks a filled shape: with n = 10, five differences
    // give 25 < 30 and set the widths to -1.
    if (5 * arms.Differences() < 3 * n) {
      leftWidth = rightWidth = -1;
    } else {
      arms.Widths(leftWidth, rightWidth);
    }
    const int far = apex.row + dir * n;
    out = CRect(lo, std::min(apex.row, far), hi + 1, std::max(apex.row, far) + 1);
    return true;
  });
}

int CArticulationScans::FindFermataArc(const CRect& bandIn, int L, int W, bool apexTop, CRect& out, int& leftWidth,
                                       int& rightWidth) {
  // Follows the chevron's tracing but allows a blunter apex, up to W, and shorter arms, from half
  // of L. The arms may curve, so they are not tested for straightness; in exchange both strokes
  // must be open, similar in width, and have a dot between them.
  const CRect band = Clip(bandIn);
  if (band.IsRectEmpty() || W <= 0) return 0;
  const int dir = apexTop ? 1 : -1;
  return TraceArcs(band, W, apexTop, W, [&](const Apex& apex) {
    const int la = leftArm_.Length(), ra = rightArm_.Length();
    if (!WithinFactor(la, ra, 3, 2)) return false;
    const int n = std::min(la, ra) & ~1;
    if (2 * n < L || n < 2) return false;
    const ArmPair arms{leftArm_.left, leftArm_.right, rightArm_.left, rightArm_.right, n};
    const int lo = arms.ll[n - 1], hi = arms.rr[n - 1];
    const int spread = hi - lo + 1;
    const int ax = (apex.left + apex.right) / 2;
    if (spread < W || spread > 4 * W || ax <= lo || ax >= hi) return false;
    const int middle = apex.row + dir * n / 2;
    if (middle < band.top || middle >= band.bottom) return false;
    if (!arms.Balanced(ax)) return false;
    if (5 * arms.Differences() < 3 * n) return false;
    int lw, rw;
    arms.Widths(lw, rw);
    if (lw <= 0 || rw <= 0 || !WithinFactor(lw, rw, 2, 1)) return false;
    // The dot: between the arms' inner edges three quarters of the way from the apex, from
    // the arc's middle row one arc height towards its open side.
    const int q = 3 * n / 4;
    const int innerLeft = arms.lr[q] + 1, innerRight = arms.rl[q];
    if (innerRight - innerLeft < 2) return false;
    const int far = apex.row + dir * n;
    const CRect arc(lo, std::min(apex.row, far), hi + 1, std::max(apex.row, far) + 1);
    const int mid = (arc.top + arc.bottom) / 2;
    // With the apex on top and an arc from row 100 to 113, the middle is 106 and the search covers
    // rows 106 to 118. With the apex below, the same height is taken upwards from the middle.
    const CRect area = apexTop ? CRect(innerLeft, mid, innerRight, mid + arc.Height())
                               : CRect(innerLeft, mid - arc.Height(), innerRight, mid);
    CRect dot;
    if (!FindDot(Clip(area), 2, spread, 0, dot)) return false;
    // The box is stretched to include the dot, which may lie beyond the ends of the arms.
    out = arc;
    out.top = std::min(out.top, dot.top);
    out.bottom = std::max(out.bottom, dot.bottom);
    leftWidth = lw;
    rightWidth = rw;
    return true;
  });
}

// Passes the area to the blob scanner with buffers that this function grows but never shrinks. The
// area has to be clipped to the page first, as its edges are narrowed to 16 bits.
bool CArticulationScans::FindDot(const CRect& area, int minSize, int maxSize, int margin, CRect& dot) {
  if (area.IsRectEmpty()) return false;
  const CBlobScanner scanner(runs_, pageWidth_, pageHeight_);
  const size_t rows = size_t(area.Height());
  if (rowBuffer_.size() < rows) rowBuffer_.resize(rows);
  if (edgeBuffer_.size() < 6 * rows + 2) edgeBuffer_.resize(6 * rows + 2);
  const ShortRect box{int16_t(area.left), int16_t(area.top), int16_t(area.right), int16_t(area.bottom)};
  ShortRect found;
  if (!scanner.FindFilledBlob(box, rowBuffer_, edgeBuffer_, minSize, maxSize, margin, found)) return false;
  // The scanner's right edge gets one added to become half-open, while its bottom is taken as it
  // is.
  dot = CRect(found.left, found.top, found.right + 1, found.bottom);
  return true;
}

// ---- accent wedge ----

int CArticulationScans::FindAccentWedge(const CRect& bandIn, int L, int W, CRect& out) {
  const CRect band = Clip(bandIn);
  if (band.IsRectEmpty() || W <= 0) return 0;
  const int bw = band.Width(), bh = band.Height();
  const int cx = (band.left + band.right - 1) / 2;
  // The arm buffers are reused here with another meaning: index i stands for column tip - i, left
  // holds the top of the stroke in that column and right its bottom.
  std::vector<int16_t>& upTop = leftArm_.left;
  std::vector<int16_t>& upBottom = leftArm_.right;
  std::vector<int16_t>& lowTop = rightArm_.left;
  std::vector<int16_t>& lowBottom = rightArm_.right;
  for (int y = band.top; y < band.bottom + L;) {
    int s, e;
    if (!ColumnRun(cx, y, s, e)) {
      ++y;
      continue;
    }
    const int next = e;
    int rs, re;
    // The run must start inside the band and may end at most L below it. A row run of more than
    // twice the band's width at its top points to a long line, so it is skipped.
    if (s < band.top || s >= band.bottom || e - 1 > band.bottom - 1 + L || !RowRun(cx, s, rs, re) || re - rs > 2 * bw) {
      y = next;
      continue;
    }
    // Towards the tip.
    int x = cx, row = (s + e - 1) / 2;
    while (true) {
      int cs, ce;
      if (!ColumnRun(x, row, cs, ce)) break;
      // Mode 0 gives the first and mode 1 the last of the rows reaching equally far right; the one
      // nearer the run's centre is followed. Distances are doubled to avoid halves: for rows 10 to
      // 14, m2 is 24, so row 13 (distance 2) beats row 10 (distance 4).
      const int r1 = RowWithLongestRunRight(x, cs, ce - 1, 0, 2 * bh);
      const int r2 = RowWithLongestRunRight(x, cs, ce - 1, 1, 2 * bh);
      const int m2 = cs + ce - 1;
      row = std::abs(2 * r1 - m2) <= std::abs(2 * r2 - m2) ? r1 : r2;
      int ns, ne;
      if (!RowRun(x + 1, row, ns, ne) || ne - ns > 2 * bw) break;
      ++x;
    }
    const int tip = x;
    // Back along both strokes.
    const auto trace = [&](bool upper, std::vector<int16_t>& tops, std::vector<int16_t>& bottoms) {
      tops.clear();
      bottoms.clear();
      int cs, ce;
      int r = row;
      if (!ColumnRun(tip, r, cs, ce)) return;
      for (int c = tip; c >= 0; --c) {
        if (c < tip) {
          const int half = (cs + ce - 1) / 2;
          r = upper ? RowWithLongestRunLeft(c + 1, cs, half, 0, pageWidth_ + 1)
                    : RowWithLongestRunLeft(c + 1, half, ce - 1, 1, pageWidth_ + 1);
          // A column run of half the band's height or more is too tall for a stroke and ends the
          // walk, as does white.
          if (!ColumnRun(c, r, cs, ce) || 2 * (ce - cs) >= bh) return;
        }
        tops.push_back(int16_t(cs));
        bottoms.push_back(int16_t(ce - 1));
        if (int(tops.size()) > 4 * W + bw) return;
      }
    };
    trace(true, upTop, upBottom);
    trace(false, lowTop, lowBottom);
    const int cu = int(upTop.size()), cl = int(lowTop.size());
    bool ok = cu > 1 && cl > 1;
    // Walks that followed the same ink have equal lengths, so only then are the bounds compared.
    if (ok && cu == cl) {
      int d = 0;
      for (int i = 0; i < cu; ++i) d += (upTop[i] != lowTop[i]) + (upBottom[i] != lowBottom[i]);
      ok = 3 * d >= 2 * cu;  // the two strokes part
    }
    ok = ok && WithinFactor(cu, cl, 2, 1);
    const int c = std::min(cu, cl) & ~1;
    // At least about three quarters of W and at most 3 W columns: with W = 20, c must lie between
    // 15 and 60.
    ok = ok && c >= W - W / 4 && c <= 3 * W;
    ok = ok && tip - c / 2 >= band.left && tip - c / 2 < band.right && tip - c < band.right;
    if (ok) {
      const int h = c / 2, last = c - 1;
      // Seen from the tip, the upper stroke must be higher at the middle and higher again at the
      // far end, and the lower stroke must drop in the same way.
      ok = upTop[h] < upTop[0] && upTop[last] < upTop[h] && lowBottom[h] > lowBottom[0] && lowBottom[last] > lowBottom[h];
    }
    if (ok) {
      int up = 0, low = 0;
      for (int i = 1; i < c; ++i) {
        const int du = upTop[i - 1] - upTop[i];  // rising
        up += du > 0 ? 12 * du : du == 0 ? 2 : 14 * du;
        const int dl = lowBottom[i] - lowBottom[i - 1];  // falling
        low += dl > 0 ? 11 * dl : dl == 0 ? 2 : 12 * dl;
      }
      // With c = 12 each score must exceed 36. Two one-pixel rises and nine level columns give the
      // upper stroke 24 + 18 = 42, while one rise gives only 12 + 20 = 32. Steps the wrong way
      // cost more than right ones earn.
      ok = up > 3 * c && low > 3 * c;
    }
    if (ok) {
      const auto straight = [&](const std::vector<int16_t>& t, const std::vector<int16_t>& b) {
        const double y0 = (t[0] + b[0]) / 2.0, y1 = (t[c - 1] + b[c - 1]) / 2.0;
        int cols = 0;
        for (int i = 0; i < c; ++i) {
          const double yy = y0 + (y1 - y0) * i / std::max(1, c - 1);
          if (yy >= t[i] - 0.5 && yy <= b[i] + 0.5) ++cols;
        }
        // The line between the centres of the first and last column runs must pass through the
        // stroke in three quarters of the columns, with half a pixel allowed on either side.
        return 4 * cols >= 3 * c;
      };
      ok = straight(upTop, upBottom) && straight(lowTop, lowBottom);
    }
    if (ok) {
      out = CRect(tip - c, upTop[c - 1], tip + 1, lowBottom[c - 1] + 1);
      return 1;
    }
    y = next;
  }
  return 0;
}

// ---- down-bow ----

int CArticulationScans::FindDownBowMark(const CRect& bandIn, int L, int W, CRect& out) {
  (void)L;
  // Searches for a thick horizontal bar with a leg hanging from each end. Rows are read from the
  // bottom of the band upwards, so the bar nearest the note is tried first, and after a failed
  // test y already lies above that bar.
  const CRect band = Clip(bandIn);
  if (band.IsRectEmpty() || W <= 0) return 0;
  const int bw = band.Width();
  const auto rowCount = [&](int y, int x0, int x1) {
    int n = 0;
    for (int x = x0; x < x1;) {
      int s, e;
      if (RowRun(x, y, s, e)) {
        n += std::min(e, x1) - x;
        x = e;
      } else {
        ++x;
      }
    }
    return n;
  };
  const CRect wide = Clip(CRect(band.left - bw / 3, band.top, band.right + bw / 3, band.bottom));
  int y = band.bottom - 1;
  while (y >= band.top) {
    while (y >= band.top && 2 * rowCount(y, band.left, band.right) < bw) --y;
    if (y < band.top) break;
    // The bar is the unbroken stack of rows in which at least half of the band's width is black.
    const int barBottom = y;
    while (y >= band.top && 2 * rowCount(y, band.left, band.right) >= bw) --y;
    const int barTop = y + 1, barH = barBottom - barTop + 1;
    const auto columnCount = [&](int x) {
      int n = 0;
      for (int r = barTop; r <= barBottom; ++r) n += Black(x, r) ? 1 : 0;
      return n;
    };
    const int mid = (band.left + band.right - 1) / 2;
    int left = mid, right = mid;
    if (2 * columnCount(mid) < barH) continue;
    while (left - 1 >= wide.left && 2 * columnCount(left - 1) >= barH) --left;
    while (right + 1 < wide.right && 2 * columnCount(right + 1) >= barH) ++right;
    // The bar may overhang the band by a third of its width. Reaching that limit on the left means
    // the ink runs on, so it is no mark.
    if (left <= wide.left || right - left + 1 < W) continue;
    const int midRow = (barTop + barBottom) / 2, deep = barTop + 2 * barH;
    const auto legEnd = [&](int x) {
      int s, e;
      return ColumnRun(x, midRow, s, e) ? e - 1 : -1;
    };
    const int quarter = std::max(1, (right - left + 1) / 4);
    int leftLeg = -1, rightLeg = -1;
    // Each leg is sought in the outer quarter of the bar, from the inside outwards. A bar on rows
    // 50 to 55 has deep = 62, so a leg's ink must go down to row 63 or further.
    for (int x = left + quarter - 1; x >= left; --x)
      if (legEnd(x) > deep) {
        leftLeg = x;
        break;
      }
    for (int x = right - quarter + 1; x <= right; ++x)
      if (legEnd(x) > deep) {
        rightLeg = x;
        break;
      }
    if (leftLeg < 0 || rightLeg < 0) continue;
    bool clean = true;
    for (int x = leftLeg + 1; x < rightLeg && clean; ++x) {
      int s, e;
      if (!ColumnRun(x, midRow, s, e)) continue;
      // Between the legs no ink may hang below deep or rise more than one bar height above the
      // bar, which rules out a filled block or a crossing stem.
      clean = e - 1 <= deep && s >= barTop - barH;
    }
    if (!clean) continue;
    out = CRect(left, barTop, right + 1, std::max(legEnd(leftLeg), legEnd(rightLeg)) + 1);
    return 1;
  }
  return 0;
}

// ---- tenuto ----

int CArticulationScans::FindTenutoBar(const CRect& bandIn, int L, int W, bool down, CRect& out) {
  // Finds a short, flat bar standing alone. Rows with enough ink are grouped into a bar, column
  // counts then give its ends, and the remaining tests check that it is filled and does not
  // continue into other ink.
  const CRect band = Clip(bandIn);
  if (band.IsRectEmpty() || W <= 0) return 0;
  const CRect wide = Clip(CRect(band.left - W / 2, band.top, band.right + W / 2, band.bottom));
  const int h = band.Height();
  counts_.assign(size_t(h), 0);
  for (int i = 0; i < h; ++i) {
    int n = 0;
    for (int x = wide.left; x < wide.right;) {
      int s, e;
      if (RowRun(x, band.top + i, s, e)) {
        n += std::min(e, wide.right) - x;
        x = e;
      } else {
        ++x;
      }
    }
    // A row black over all but two pixels or less of the widened band belongs to something longer,
    // such as a stave line, and is zeroed so that it cannot start or extend a bar.
    counts_[size_t(i)] = int16_t(n >= wide.Width() - 2 ? 0 : n);
  }
  const int slack = W / 3 + 1;
  const int step = down ? 1 : -1;
  // The scan starts at the note's side of the band and moves away from it, so the nearest bar is
  // tried first.
  int i = down ? 0 : h - 1;
  const auto inside = [&](int k) { return k >= 0 && k < h; };
  while (inside(i)) {
    while (inside(i) && 2 * counts_[size_t(i)] <= W) i += step;
    if (!inside(i)) break;
    const int first = i;
    while (inside(i) && 2 * counts_[size_t(i)] >= W) i += step;
    // After the loop i is one step past the bar, so i - step is its last row; min and max put the
    // two ends in order for either direction. A bar starts above W / 2 and continues down to W /
    // 2, so i moves on at every pass.
    const int barTop = band.top + std::min(first, i - step), barBottom = band.top + std::max(first, i - step);
    const int thick = barBottom - barTop + 1;
    if (thick < 2 || 3 * thick > 2 * L) continue;
    // Column counts over the bar's rows (below the note one row higher), across the widened
    // band so that the bar's ends meet white.
    const int r0 = down ? barTop - 1 : barTop, r1 = down ? barBottom - 1 : barBottom;
    const int ww = wide.Width();
    std::vector<int16_t>& cols = rowBuffer_;
    // This shared buffer may become shorter here; FindDot checks the size and grows it again
    // before use.
    cols.assign(size_t(ww), 0);
    int lo = 1 << 30, hi = 0;
    for (int x = 0; x < ww; ++x) {
      int n = 0;
      for (int r = r0; r <= r1; ++r) n += Black(wide.left + x, r) ? 1 : 0;
      cols[size_t(x)] = int16_t(n);
      lo = std::min(lo, n);
      hi = std::max(hi, n);
    }
    if (hi == 0) continue;
    const int mid = (band.left + band.right - 1) / 2 - wide.left;
    int peak = -1;
    // Picks the fullest column nearest the band's centre, left before right. Some column holds hi,
    // so peak is set before the loop ends.
    for (int d = 0; d <= ww && peak < 0; ++d) {
      if (mid - d >= 0 && mid - d < ww && cols[size_t(mid - d)] == hi) peak = mid - d;
      else if (mid + d >= 0 && mid + d < ww && cols[size_t(mid + d)] == hi) peak = mid + d;
    }
    // The threshold lies a quarter of the way from the emptiest to the fullest column: lo = 2 and
    // hi = 6 give 3, so columns with 4 or more black rows belong to the bar.
    const int cut = (hi + 3 * lo) / 4;
    int left = peak, right = peak;
    while (left - 1 >= 0 && cols[size_t(left - 1)] > cut) --left;
    while (right + 1 < ww && cols[size_t(right + 1)] > cut) ++right;
    left += wide.left;
    right += wide.left;
    const int width = right - left + 1, centre = (left + right) / 2;
    if (width < W - W / 4 || width > 2 * W || centre < band.left || centre >= band.right) continue;
    // The bar may stick out of the band by at most slack on either side; with W = 20 that is 7
    // pixels.
    const int outL = std::max(0, band.left - left), outR = std::max(0, right - (band.right - 1));
    if (outL > slack || outR > slack || outL + outR > 2 * slack) continue;
    bool ok = true;
    const int midRow = (barTop + barBottom) / 2;
    for (int r = barTop; r <= barBottom && ok; ++r) {
      int s, e;
      if (!RowRun(centre, r, s, e)) continue;
      // Ink through the centre column may not run past the bar's ends by more than slack, which
      // rejects a piece of a longer line.
      ok = e - s <= 2 * W && s >= left - slack && e - 1 <= right + slack;
    }
    for (int x = left; x <= right && ok; ++x) {
      int s, e;
      if (!ColumnRun(x, midRow, s, e)) continue;
      // Likewise no column run may be taller than two thirds of L or pass the bar's rows by more
      // than slack, so stems and thick blobs fail.
      ok = 3 * (e - s) <= 2 * L && s >= barTop - slack && e - 1 <= barBottom + slack;
    }
    // Corners: the ink at the bar's ends does not run on sideways.
    const auto corner = [&](int x, bool leftSide) {
      int s, e, rs, re;
      if (ColumnRun(x, barTop, s, e) && RowRun(x, s, rs, re) && (leftSide ? left - rs : re - 1 - right) > slack)
        return false;
      if (ColumnRun(x, barBottom, s, e) && RowRun(x, e - 1, rs, re) && (leftSide ? left - rs : re - 1 - right) > slack)
        return false;
      return true;
    };
    ok = ok && corner(left, true) && corner(right - 1, false);
    if (ok) {
      int sum = 0;
      for (int x = left; x <= right; ++x)
        for (int r = barTop; r <= barBottom; ++r) sum += Black(x, r) ? 1 : 0;
      // More than two thirds of the box must be black: a bar 4 thick and 20 wide needs at least 54
      // of its 80 pixels.
      ok = 3 * sum > 2 * thick * width;
    }
    if (ok) {
      out = CRect(left, barTop, right + 1, barBottom + 1);
      return 1;
    }
  }
  return 0;
}

// ---- the scans ----

int CArticulationScans::FindBowings(const ArticulationNote& n, CRect& above, CRect& below) {
  // Both marks are sought above the note. The chevron's box goes to below and the down-bow's to
  // above, so one call can report both without overwriting either.
  int bits = 0;
  const int L = n.L, top = n.box.top, hi = std::min(n.box.top, n.yT);
  int lw = 0, rw = 0;
  CRect r;
  if (FindChevron(CRect(n.box.left, std::min(top - 6 * L, n.yT - 6 * L), n.box.right, top), L, n.W, false, r, lw,
                  rw) &&
      lw > 0 && rw > 0) {
    below = r;
    bits |= kUpBow;
  }
  if (FindDownBowMark(CRect(n.box.left, hi - 6 * L, n.box.right, hi), L, n.W, r)) {
    above = r;
    bits |= kDownBow;
  }
  return bits;
}

int CArticulationScans::FindFermatas(const ArticulationNote& n, CRect& above, CRect& below) {
  int bits = 0, lw = 0, rw = 0;
  // The bands start outside both the note and the stave and reach 6 L outwards. The arc opens
  // towards the note, so its apex is on top above the note and at the bottom below it.
  const int L = n.L, hi = std::min(n.box.top, n.yT), lo = std::max(n.box.bottom, n.yB);
  CRect r;
  if (FindFermataArc(CRect(n.box.left, hi - 6 * L, n.box.right, hi), L, n.W, true, r, lw, rw) && lw > 0 && rw > 0) {
    above = r;
    bits |= kFermataAbove;
  }
  if (FindFermataArc(CRect(n.box.left, lo, n.box.right, lo + 6 * L), L, n.W, false, r, lw, rw) && lw > 0 && rw > 0) {
    below = r;
    bits |= kFermataBelow;
  }
  return bits;
}

namespace {

// The bands of the accents and strong accents: from six line weights above the note (or the
// stave's top line) down to the note's top, and from the note's bottom down to six line
// weights below it (or the stave's bottom line).
CRect BandAbove(const ArticulationNote& n) {
  return CRect(n.box.left, std::min(n.box.top, n.yT) - 6 * n.L, n.box.right, n.box.top);
}
CRect BandBelow(const ArticulationNote& n) {
  return CRect(n.box.left, n.box.bottom, n.box.right, std::max(n.box.bottom, n.yB) + 6 * n.L);
}

// Runs `found` (band, apex on top / detector side, out) on both bands.
template <typename Detect>
int BothSides(const ArticulationNote& n, int bitAbove, int bitBelow, CRect& above, CRect& below, Detect found) {
  // The two bands are tested independently, so both bits can be set. A side without a find leaves
  // its rectangle as the caller passed it.
  int bits = 0;
  CRect r;
  if (found(BandAbove(n), true, r)) {
    above = r;
    bits |= bitAbove;
  }
  if (found(BandBelow(n), false, r)) {
    below = r;
    bits |= bitBelow;
  }
  return bits;
}

}  // namespace

int CArticulationScans::FindAccents(const ArticulationNote& n, CRect& above, CRect& below) {
  // The wedge points right on either side of the note, so the apex flag is ignored.
  return BothSides(n, kAccentAbove, kAccentBelow, above, below,
                   [&](const CRect& band, bool, CRect& r) { return FindAccentWedge(band, n.L, n.W, r) != 0; });
}

int CArticulationScans::FindStrongAccents(const ArticulationNote& n, CRect& above, CRect& below) {
  // A caret above, a V below; a filled shape (stroke widths -1) is none.
  return BothSides(n, kStrongAbove, kStrongBelow, above, below, [&](const CRect& band, bool top, CRect& r) {
    int lw = 0, rw = 0;
    return FindChevron(band, n.L, n.W, top, r, lw, rw) && lw > 0 && rw > 0;
  });
}

int CArticulationScans::FindTenutos(const ArticulationNote& n, CRect& above, CRect& below) {
  int bits = 0;
  const int L = n.L;
  CRect r;
  // These bands are only 3 L high and start at the note itself. The flag makes the scan move away
  // from the note: upwards above it, downwards below it.
  if (FindTenutoBar(CRect(n.box.left, n.box.top - 3 * L, n.box.right, n.box.top), L, n.W, false, r)) {
    above = r;
    bits |= kTenutoAbove;
  }
  if (FindTenutoBar(CRect(n.box.left, n.box.bottom, n.box.right, n.box.bottom + 3 * L), L, n.W, true, r)) {
    below = r;
    bits |= kTenutoBelow;
  }
  return bits;
}

int CArticulationScans::FindStaccatoDots(const ArticulationNote& n, CRect& above, CRect& below) {
  const int L = n.L;
  // The search reaches about one and a half L from the note. L = 20 gives a reach of 30 and dot
  // sizes from 4 to 15; L = 40 gives 60 and sizes from 5 to 30. The smallest size also serves as
  // the scanner's margin.
  const int e = L + (L + 1) / 2;
  const int smallest = L < 28 ? 4 : (L + 4) / 8;
  const int largest = L - (L + 2) / 4;
  CRect dot;
  // The space below is tried first and a find there ends the search, so at most one dot is
  // reported per note.
  if (FindDot(Clip(CRect(n.box.left, n.box.bottom, n.box.right, n.box.bottom + e)), smallest, largest, smallest, dot)) {
    below = dot;
    return kDotBelow;
  }
  if (FindDot(Clip(CRect(n.box.left, n.box.top - e, n.box.right, n.box.top)), smallest, largest, smallest, dot)) {
    above = dot;
    return kDotAbove;
  }
  return 0;
}

}  // namespace cant::recog
