// The ends of a traced slur or tie moved onto the heads it joins: the pair of equal heads
// nearest the traced ends is found among the stave's stems, and the thin trails leaving each
// head towards the other replace the ends when they reach them.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocArches.h"
#include "recog/locpage/LocPage.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {

namespace {

// `right` and `bottom` are one past the rectangle: columns 10 to 14 have right 15 and centre (10 +
// 15) / 2 = 12.
CPoint Centre(const CRect& r) { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

long long Square(long long v) { return v * v; }

}  // namespace

// Row of the stave line that the black run of rows top..bottom (both inclusive) meets at column x,
// or -1. A line row inside the run answers at once; otherwise the nearest line counts if it is
// close and broken at this column, with the run bordering the gap.
int CLocArches::FindStaveLineAt(int top, int bottom, int x) const {
  if (!staves_ || stave < 0 || stave >= staveCount_ || x < 0 || x >= PageWidth()) return -1;
  CStaveLineSet set;
  set.x = x;
  CStaveLineSet::Interpolate(set, staves_->staves[stave]);
  // Keeps the loop inside `lineY` whatever count the interpolation leaves.
  const int lines = std::clamp<int>(set.lineCount, 1, kMaxStaveLines);
  int nearest = -1, distance = INT_MAX;
  for (int j = 0; j < lines; ++j) {
    const int y = set.lineY[j];
    if (top <= y && y <= bottom) return y;
    const int d = y < top ? top - y : y - bottom;
    if (d < distance) {
      distance = d;
      nearest = y;
    }
  }
  // Reach of a near contact, at least 3 rows: spacing 20 gives (20 + 2) / 5 = 4, so a run up to 3
  // rows from the line still qualifies.
  const int c = std::max(3, (s + 2) / 5);
  if (nearest < 0 || distance >= c || nearest >= PageHeight()) return -1;
  PixelRun white;
  if (BlackColumnRun(x, nearest, white)) return -1;  // the line itself is there: no contact
  // The line is broken at this column: the run must touch the gap where the line would be.
  const int a = white.s, b = white.e;
  // `a - 1` is the black row just above the gap. If it lies close to the line but outside the run,
  // other ink borders the line there and the run gets no contact.
  if ((a - 1 < top || a - 1 > bottom) && std::abs(a - 1 - nearest) < c) return -1;
  // `b` is the first row below the gap. With the line at 100, a gap of rows 90 to 101 and a run of
  // 102 to 110, b = 102 lies in the run and 100 is returned.
  return (top <= b && b <= bottom) || std::abs(b - nearest) > c ? nearest : -1;
}

// Black runs of column x that touch the runs of a neighbouring column, diagonals included: a run
// of rows 10 to 12 looks at rows 9 to 13. Whole runs are taken, even where they extend past those
// rows. `from` and `to` must be different vectors, since `to` is cleared first.
void CLocArches::GrowColumnRuns(int x, const std::vector<PixelRun>& from, std::vector<PixelRun>& to) const {
  to.clear();
  if (x < 0 || x >= PageWidth()) return;
  for (const PixelRun& f : from) {
    for (int y = std::max(f.s - 1, 0); y <= std::min(f.e, PageHeight() - 1);) {
      PixelRun r;
      const bool black = BlackColumnRun(x, y, r);
      if (r.e <= y) break;
      if (black && (to.empty() || to.back().e <= r.s)) to.push_back(r);
      y = r.e;
    }
  }
  // Callers read the top from the first run and the bottom from the last, so the order matters,
  // and a run reached from two neighbours must appear once.
  std::sort(to.begin(), to.end(), [](const PixelRun& a, const PixelRun& b) { return a.s < b.s; });
  to.erase(std::unique(to.begin(), to.end(), [](const PixelRun& a, const PixelRun& b) { return a.s == b.s; }),
           to.end());
}

// Follows connected ink column by column from a starting run, all branches together. Returns 2 on
// meeting a stave line, 3 on thick ink, and 0 when the ink or the page ends. The starting column
// itself is not tested.
int CLocArches::FollowTrail(int x, int top, int bottom, int step, Trail& trail,
                            std::vector<std::array<int, 3>>* visited) const {
  // Spacing 20 gives 83 / 6 = 13 rows. The measure spans from the top branch to the bottom one,
  // gaps included, so branches drifting apart also stop the trail.
  const int thick = (4 * s + 3) / 6;
  std::vector<PixelRun> set{{top, bottom + 1}}, next;
  int lastX = x, lastTop = top, lastBottom = bottom;
  int result = 0;
  if (visited) visited->push_back({x, top, bottom});
  for (int cx = x + step; cx >= 0 && cx < PageWidth(); cx += step) {
    GrowColumnRuns(cx, set, next);
    if (next.empty()) break;
    const int t0 = next.front().s, t1 = next.back().e - 1;
    if (t1 - t0 + 1 >= thick) {
      result = 3;  // into a head or a beam: the trail ends before it
      break;
    }
    lastX = cx;
    lastTop = t0;
    lastBottom = t1;
    if (visited) visited->push_back({cx, t0, t1});
    if (FindStaveLineAt(t0, t1, cx) >= 0) {
      result = 2;
      break;
    }
    set.swap(next);
  }
  // Stored from left to right whichever way it was followed, so `first` is the starting end for
  // step 1 and `last` is for step -1.
  if (step > 0) trail = Trail{x, top, bottom, lastX, lastTop, lastBottom};
  else trail = Trail{lastX, lastTop, lastBottom, x, top, bottom};
  return result;
}

// Whether unbroken ink leads from the starting run to the pixel `end`. Unlike FollowTrail it
// passes through thick ink and stave lines; if x is already end.x, the starting run itself is
// tested.
bool CLocArches::TrailReachesEnd(int x, int top, int bottom, const CPoint& end) const {
  std::vector<PixelRun> set{{top, bottom + 1}}, next;
  const int step = end.x >= x ? 1 : -1;
  for (int cx = x; cx != end.x; cx += step) {
    GrowColumnRuns(cx + step, set, next);
    if (next.empty()) return false;
    set.swap(next);
  }
  for (const PixelRun& r : set)
    if (r.s <= end.y && end.y < r.e) return true;
  return false;
}

// Picks the two heads of equal `key` whose centres lie nearest the traced ends; `a` and `b` are
// written only when a pair is found.
bool CLocArches::FindNotePair(const CRect& seed, const CPoint& left, const CPoint& right, bool cap, CRect& a,
                              CRect& b) const {
  CLocStave* st = page_ ? page_->GetExistingStave(stave) : nullptr;
  if (!st || right.x < left.x) return false;
  const int span = right.x - left.x;
  // One arc width is added on either side: ends at 100 and 160 give columns 40 to 220.
  CRect window(2 * left.x - right.x, 0, 2 * left.x - right.x + 3 * span + 1, 0);
  if (cap) {
    window.top = seed.top;
    window.bottom = std::max(left.y, right.y) + 3 * s;
  } else {
    window.top = std::min(left.y, right.y) - 3 * s;
    window.bottom = seed.top;
  }
  window.left = std::max(window.left, 0);
  window.top = std::max(window.top, 0);
  window.right = std::min(window.right, PageWidth());
  window.bottom = std::min(window.bottom, PageHeight());
  if (window.right <= window.left || window.bottom <= window.top) return false;
  const auto inside = [&](int x, int y) {
    return window.left <= x && x < window.right && window.top <= y && y < window.bottom;
  };
  long long best = -1;
  const int count = st->StemCount();
  // Stems are stored right to left: the partner of a head stands on an earlier stem.
  for (int i = count - 1; i >= 1; --i) {
    const CLocStem& stem = st->stems[i];
    for (int n = 0; n < std::min(stem.noteCount, kMaxNotesPerStem); ++n) {
      const CLocNote& A = stem.notes[n];
      const CLocNote* B = nullptr;
      // The search stops at the nearest earlier stem with an equal key. If that head fails the
      // tests below, no farther one is tried for A.
      for (int j = i - 1; j >= 0 && !B; --j) {
        const CLocStem& other = st->stems[j];
        for (int m = 0; m < std::min(other.noteCount, kMaxNotesPerStem) && !B; ++m)
          if (other.notes[m].key == A.key) B = &other.notes[m];
      }
      if (!B) continue;
      const CRect& ra = A.headRect;
      const CRect& rb = B->headRect;
      if (ra.right >= rb.left) continue;
      if (!inside(ra.left, ra.top) || !inside(rb.right - 1, rb.bottom - 1)) continue;
      // Together the heads must cover the seed's whole width.
      if (ra.left > seed.left || rb.right - 1 < seed.right - 1) continue;
      const CPoint ca = Centre(ra), cb = Centre(rb);
      const long long cost =
          Square(ca.x - left.x) + Square(ca.y - left.y) + Square(cb.x - right.x) + Square(cb.y - right.y);
      if (best < 0 || cost < best) {
        best = cost;
        a = ra;
        b = rb;
      }
    }
  }
  return best >= 0;
}

// Gathers trails that start in the region and end at a stave line or thick ink, scanning columns
// in the direction of `step`. Those that fade out are dropped.
void CLocArches::CollectEndTrails(const CRect& region, int step, std::vector<Trail>& trails) const {
  trails.clear();
  std::vector<std::array<int, 3>> taken;  // column, top, bottom of the runs of collected trails
  const int first = step > 0 ? region.left : region.right - 1;
  for (int x = first; x >= region.left && x < region.right; x += step) {
    for (int y = region.top; y < region.bottom;) {
      PixelRun r;
      const bool black = BlackColumnRun(x, y, r);
      if (r.e <= y) break;
      y = r.e;
      if (!black || r.s < region.top || r.e > region.bottom) continue;
      // A trail crosses many columns of the region; without this check each of them would start
      // the same trail again.
      const bool known = std::any_of(taken.begin(), taken.end(), [&](const std::array<int, 3>& v) {
        return v[0] == x && v[1] < r.e && r.s <= v[2];
      });
      // Pieces of the stave lines themselves lead nowhere.
      if (known || FindStaveLineAt(r.s, r.e - 1, x) >= 0) continue;
      Trail trail;
      std::vector<std::array<int, 3>> visited;
      const int result = FollowTrail(x, r.s, r.e - 1, step, trail, &visited);
      if (result != 2 && result != 3) continue;
      trails.push_back(trail);
      taken.insert(taken.end(), visited.begin(), visited.end());
    }
  }
}

// Either end may move on its own, and both stay as traced when no head pair or no matching trails
// are found.
void CLocArches::RefineArcEnds(const CRect& seed, CPoint& left, CPoint& right, bool cap) const {
  CRect a, b;
  if (!FindNotePair(seed, left, right, cap, a, b)) return;
  // Spacing 20 gives 30; a head 24 wide then gets a region of 30 + 12 = 42 columns, its centre
  // column included.
  const int m = (3 * s + 1) / 2;
  // Each head's end region: from its centre towards the other head, and up for a cap.
  const auto region = [&](const CRect& head, bool leftHead) {
    const CPoint c = Centre(head);
    const int w = m + head.Width() / 2, h = m + head.Height() / 2;
    CRect r(leftHead ? c.x : c.x - w + 1, cap ? c.y - h + 1 : c.y, 0, 0);
    r.right = r.left + w;
    r.bottom = r.top + h;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, PageWidth());
    r.bottom = std::min(r.bottom, PageHeight());
    return r;
  };
  const CRect ra = region(a, true), rb = region(b, false);
  if (ra.IsRectEmpty() || rb.IsRectEmpty()) return;
  std::vector<Trail> lefts, rights;
  CollectEndTrails(ra, 1, lefts);
  CollectEndTrails(rb, -1, rights);
  // The first two trails that share rows and slope the right way settle the matter, even if
  // neither reaches its traced end. Trails were collected from the head centres outwards, so those
  // starting nearest the centres come first.
  for (const Trail& P : lefts) {
    for (const Trail& Q : rights) {
      const int pTop = std::min(P.firstTop, P.lastTop), pBottom = std::max(P.firstBottom, P.lastBottom);
      const int qTop = std::min(Q.firstTop, Q.lastTop), qBottom = std::max(Q.firstBottom, Q.lastBottom);
      if (pTop > qBottom || qTop > pBottom) continue;
      // A cap rises from its left head and falls to its right one; a cup the other way.
      if (cap ? (P.Descends() || !Q.Descends()) : (!P.Descends() || Q.Descends())) continue;
      // The end moves only if ink links the trail's head side to the old end; a cap takes the
      // run's bottom row, a cup its top row.
      if (TrailReachesEnd(P.firstX, P.firstTop, P.firstBottom, left))
        left = CPoint(P.firstX, cap ? P.firstBottom : P.firstTop);
      if (TrailReachesEnd(Q.lastX, Q.lastTop, Q.lastBottom, right))
        right = CPoint(Q.lastX, cap ? Q.lastBottom : Q.lastTop);
      return;
    }
  }
}

}  // namespace cant::recog
