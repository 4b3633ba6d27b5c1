/*
 * Looks for a short wave near a note by walking along one column and testing each black object it
 * meets. FindFrom picks the direction and Search seeds GrowFromSeed, which records one black run
 * per column; FlattenStroke then evens out a crossing stroke and ShapeScore rates the edges. While
 * a profile is held, its entry i describes column rect_.left + i, so the two must change together.
 * The boxes already scored are kept in tried_, which spares a second pass the same work, and the
 * public searches clear it unless told to keep it. Rect and Above describe a wave only after a
 * successful search.
 */
#include "recog/marks/WaveRegion.h"

#include <algorithm>
#include <cstdlib>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"

namespace cant::recog {

namespace {

using Extremum = CLocRegion::Extremum;
using Column = CLocRegion::Column;

// Crests (neither neighbour higher, i.e. smaller y) or troughs of one edge, walking the flat
// runs of equal value left to right.
std::vector<Extremum> Extrema(const std::vector<Column>& p, int left, bool topEdge, bool crest) {
  // A flat run yields one entry. Tops 5, 4, 4, 6 from column 100 give a single crest spanning
  // [101, 103) with value 4.
  std::vector<Extremum> out;
  const int n = int(p.size());
  const auto v = [&](int i) { return topEdge ? p[size_t(i)].top : p[size_t(i)].bottom; };
  for (int i = 0; i < n;) {
    int j = i;
    while (j + 1 < n && v(j + 1) == v(i)) ++j;
    // The profile's ends have no outer neighbour and pass on that side, so a wave may begin or end
    // on an extremum.
    const bool leftOk = i == 0 || (crest ? v(i - 1) >= v(i) : v(i - 1) <= v(i));
    const bool rightOk = j == n - 1 || (crest ? v(j + 1) >= v(i) : v(j + 1) <= v(i));
    if (leftOk && rightOk) out.push_back({left + i, left + j + 1, v(i)});
    i = j + 1;
  }
  return out;
}

// Relies on y running from left to right: the last entry that ends at or before x's start.
// Overlapping entries are neighbours on neither side, and -1 means there is none.
int LeftNeighbour(const std::vector<Extremum>& y, const Extremum& x) {
  int found = -1;
  for (int k = 0; k < int(y.size()); ++k)
    if (y[size_t(k)].end <= x.start) found = k;
  return found;
}

int RightNeighbour(const std::vector<Extremum>& y, const Extremum& x) {
  for (int k = 0; k < int(y.size()); ++k)
    if (y[size_t(k)].start > x.end - 1) return k;
  return -1;
}

// Merges the one-column extremum x[i] into its neighbours in y.
void Merge(std::vector<Extremum>& x, std::vector<Extremum>& y, int i, int rectLeft, int rectRight) {
  // When y's first entry covers just the box's first column and x's starts right after it, the
  // entry at the border is the one to go, so the roles are swapped. Passing -1 turns off the
  // mirrored test below.
  if (i == 0 && !y.empty() && x[0].start == rectLeft + 1 && y[0].end == rectLeft + 1) {
    Merge(y, x, 0, rectLeft, -1);
    return;
  }
  // The same at the right border, where rectRight is one past the last column.
  if (rectRight >= 0 && i == int(x.size()) - 1 && !y.empty() && x[size_t(i)].end == rectRight - 1 &&
      y.back().start == rectRight - 1) {
    Merge(y, x, int(y.size()) - 1, rectLeft, -1);
    return;
  }
  const Extremum xi = x[size_t(i)];
  const int l = LeftNeighbour(y, xi), r = RightNeighbour(y, xi);
  // With no neighbour to take over its columns, the entry is simply dropped.
  if (l < 0 && r < 0) {
    x.erase(x.begin() + i);
    return;
  }
  int keep = l >= 0 ? l : r, drop = -1;
  if (l >= 0 && r >= 0) {
    const int dl = std::abs(y[size_t(l)].value - xi.value), dr = std::abs(y[size_t(r)].value - xi.value);
    // The neighbour that differs more from the removed value survives, the right one on a tie.
    // Between values 10 and 15 an entry of 12 leaves the 15, which takes over the columns of all
    // three.
    keep = dr >= dl ? r : l;
    drop = keep == r ? l : r;
  }
  Extremum& s = y[size_t(keep)];
  s.start = std::min(s.start, xi.start);
  s.end = std::max(s.end, xi.end);
  if (drop >= 0) {
    s.start = std::min(s.start, y[size_t(drop)].start);
    s.end = std::max(s.end, y[size_t(drop)].end);
  }
  // Erased only now, because s refers into y and the dropped entry's span had to be read first.
  x.erase(x.begin() + i);
  if (drop >= 0) y.erase(y.begin() + drop);
}

// Merges the first one-column entry of x whose neighbour in y is close, until none is.
void CleanUp(std::vector<Extremum>& x, std::vector<Extremum>& y, bool touching, int spacing, int rectLeft,
             int rectRight) {
  // A twentieth of the spacing. Below a spacing of 20, d is 0 and the comparison by value never
  // merges, while t still lets directly adjoining entries merge.
  const int t = std::max(1, spacing / 20), d = spacing / 20;
  // Each merge removes at least one entry, so the loop ends; a list down to one entry is left
  // alone.
  for (bool merged = true; merged && x.size() >= 2;) {
    merged = false;
    for (int i = 0; i < int(x.size()); ++i) {
      const Extremum& xi = x[size_t(i)];
      if (xi.end - xi.start > 1) continue;
      const int l = LeftNeighbour(y, xi), r = RightNeighbour(y, xi);
      bool close = false;
      for (const int k : {l, r}) {
        if (k < 0) continue;
        const Extremum& n = y[size_t(k)];
        if (touching) close = close || (k == l ? xi.start - n.end : n.start - xi.end) < t;
        else close = close || std::abs(n.value - xi.value) < d;
      }
      if (close) {
        Merge(x, y, i, rectLeft, rectRight);
        merged = true;
        // The merge has shifted the indices of both lists, so the scan starts over.
        break;
      }
    }
  }
}

// Three extrema of a kind earn full marks, two or four earn half, and with any other count
// ShapeScore returns 0.
double Regularity(size_t n) { return n == 3 ? 1.0 : (n == 2 || n == 4) ? 0.5 : 0.0; }

}  // namespace

CLocRegion::CLocRegion(const CRecogRunLengths& runs, const RecogStaveRecord* stave) : runs_(runs), stave_(stave) {
  const RecogPageFormat& f = runs.Format();
  width_ = f.width;
  height_ = f.height;
  // Without a stave the default spacing and line weight stay in force.
  if (stave) {
    spacing_ = std::max(1, int(stave->lineSpacing));
    lineWeight_ = stave->lineThickness;
  }
}

// Fills start and end with the whole vertical run through (x, y), half-open; off the page or on
// white it returns false.
bool CLocRegion::Black(int x, int y, int& start, int& end) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  start = y;
  return runs_.GetColumnRunAt(x, start, end) == 0 && end > start;
}

bool CLocRegion::IsStaffLineRun(int x, int top, int bottom) const {
  // A run thicker than a line can't be bare staff line. With a spacing of 20 and a weight of 2,
  // runs of up to 3 rows qualify.
  if (!stave_ || bottom - top > lineWeight_ + spacing_ / 20) return false;
  CStaveLineSet lines;
  lines.x = x;
  CStaveLineSet::Interpolate(lines, *stave_);
  for (int i = 0; i < std::min<int>(lines.lineCount, kMaxStaveLines); ++i)
    if (lines.lineY[i] >= top && lines.lineY[i] < bottom) return true;
  return false;
}

// Adds columns on one side until the object ends, which returns true, or outgrows the size limits,
// which returns false.
bool CLocRegion::TraceSide(int side) {
  // A spacing of 20 allows an extent of 50 across and 42 down.
  const int W = spacing_ * 25 / 10, H = spacing_ * 21 / 10;
  for (;;) {
    const Column& prev = side < 0 ? profile_.front() : profile_.back();
    const int x = (side < 0 ? rect_.left : rect_.right) + side;
    if (x < 0 || x >= width_) return true;
    // The object is followed through the middle of the last column's run, so a branch away from
    // that row is not traced.
    const int mid = (prev.top + prev.bottom) / 2;
    int s, e;
    if (!Black(x, mid, s, e)) {
      // The white run through the middle row: the black just above it, else just below.
      int ws = mid, we;
      runs_.GetColumnRunAt(x, ws, we);
      // The black next to the white gap must share a row with the previous column's run, or it
      // belongs to another object.
      if (ws - 1 >= prev.top && ws - 1 < prev.bottom && Black(x, ws - 1, s, e)) {
      } else if (we >= prev.top && we < prev.bottom && Black(x, we, s, e)) {
      } else {
        return true;
      }
    }
    // Stops where only a staff line goes on; otherwise the trace would run along the line and
    // outgrow the limits.
    if (IsStaffLineRun(x, s, e)) return true;
    if (side < 0) {
      profile_.insert(profile_.begin(), Column{s, e});
      rect_.left = x;
    } else {
      profile_.push_back(Column{s, e});
      rect_.right = x;
    }
    rect_.top = std::min(rect_.top, s);
    rect_.bottom = std::max(rect_.bottom, e);
    if (rect_.right - rect_.left > W || rect_.bottom - rect_.top > H) return false;
  }
}

bool CLocRegion::GrowFromSeed(int x, int y) {
  profile_.clear();
  int s, e;
  if (!Black(x, y, s, e)) return false;
  profile_.push_back(Column{s, e});
  rect_ = CRect(x, s, x, e);  // right: the last column while tracing
  // Objects that outgrow the limits or span less than one spacing are refused. The profile is then
  // emptied, but rect_ keeps the refused box.
  if (!TraceSide(-1) || !TraceSide(1) || rect_.right - rect_.left < spacing_) {
    profile_.clear();
    return false;
  }
  ++rect_.right;
  return true;
}

bool CLocRegion::FlattenStroke() {
  const int n = int(profile_.size());
  if (n == 0) return false;
  // A column counts as the stroke when it touches one edge of the box and comes within 5 percent
  // of the other: 2 rows for a height of 42.
  const int a = rect_.Height() * 5 / 100;
  const int top = rect_.top, bottom = rect_.bottom;
  const auto touches = [&](int k) { return profile_[size_t(k)].top == top || profile_[size_t(k)].bottom == bottom; };
  int i = -1;
  // Only the middle is searched: columns 14 to 23 of a profile of 40.
  for (int k = n * 35 / 100; k < n * 60 / 100; ++k) {
    const Column& c = profile_[size_t(k)];
    if ((c.top == top && c.bottom >= bottom - a) || (c.top <= top + a && c.bottom == bottom)) {
      i = k;
      break;
    }
  }
  if (i < 0) return false;
  // Walks left out of the stroke while columns touch the box's top or bottom or their top edge
  // keeps falling away, then steps back over the level part.
  int k = i;
  while (k > 0 && (touches(k - 1) || profile_[size_t(k - 1)].top >= profile_[size_t(k)].top)) --k;
  while (k < i && profile_[size_t(k + 1)].top == profile_[size_t(k)].top && !touches(k + 1)) ++k;
  // The same to the right, judged by the bottom edge.
  int m = i;
  while (m < n - 1 && (touches(m + 1) || profile_[size_t(m + 1)].bottom <= profile_[size_t(m)].bottom)) ++m;
  while (m > i && profile_[size_t(m - 1)].bottom == profile_[size_t(m)].bottom && !touches(m - 1)) --m;
  const Column l = profile_[size_t(k)], r = profile_[size_t(m)];
  // Columns between the two flanks get their mean: {10, 14} and {14, 20} give {12, 17}. rect_ is
  // not changed, so the reported box still includes the stroke.
  for (int j = k + 1; j < m; ++j) profile_[size_t(j)] = Column{(l.top + r.top) / 2, (l.bottom + r.bottom) / 2};
  return true;
}

double CLocRegion::ShapeScore() const {
  const int left = rect_.left, right = rect_.right;
  // A and B are the crests and troughs of the top edge, C and D those of the bottom edge.
  std::vector<Extremum> A = Extrema(profile_, left, true, true), B = Extrema(profile_, left, true, false);
  std::vector<Extremum> C = Extrema(profile_, left, false, true), D = Extrema(profile_, left, false, false);
  // Adjoining entries are merged before those of similar value, and each pair is cleaned in both
  // directions, since a merge in one list can change the other.
  CleanUp(A, B, true, spacing_, left, right);
  CleanUp(B, A, true, spacing_, left, right);
  CleanUp(A, B, false, spacing_, left, right);
  CleanUp(B, A, false, spacing_, left, right);
  CleanUp(C, D, true, spacing_, left, right);
  CleanUp(D, C, true, spacing_, left, right);
  CleanUp(C, D, false, spacing_, left, right);
  CleanUp(D, C, false, spacing_, left, right);
  const double reg[] = {Regularity(A.size()), Regularity(B.size()), Regularity(C.size()), Regularity(D.size())};
  for (const double r : reg)
    if (r < 0.5) return 0;
  const double regularity = (reg[0] + reg[1] + reg[2] + reg[3]) / 4;
  const auto centre = [](const Extremum& e) { return (e.start + e.end) / 2.0; };
  const auto has = [](const std::vector<Extremum>& l, int k) { return int(l.size()) > k; };
  const auto meets = [](const Extremum& a, const Extremum& b) {
    return (a.start >= b.start && a.start < b.end) || (a.end > b.start && a.end <= b.end);
  };
  // The weights below add up to 1 when all extrema exist and follow one another as in a wave; a
  // missing one earns nothing.
  double order = 0;
  const auto before = [&](const std::vector<Extremum>& p, int i, const std::vector<Extremum>& q, int j, double add) {
    if (has(p, i) && has(q, j) && centre(p[size_t(i)]) < centre(q[size_t(j)])) order += add;
  };
  const auto beforeOrMeets = [&](const std::vector<Extremum>& p, int i, const std::vector<Extremum>& q, int j) {
    if (!has(p, i) || !has(q, j)) return;
    if (centre(p[size_t(i)]) < centre(q[size_t(j)])) order += 0.1;
    else if (meets(p[size_t(i)], q[size_t(j)])) order += 0.05;
  };
  before(B, 0, A, 0, 0.05);
  before(D, 0, C, 0, 0.1);
  before(C, 0, A, 0, 0.1);
  beforeOrMeets(A, 0, D, 1);
  before(D, 1, B, 1, 0.1);
  before(B, 1, C, 1, 0.1);
  before(C, 1, A, 1, 0.1);
  beforeOrMeets(A, 1, D, 2);
  before(D, 2, B, 2, 0.1);
  if (D.size() >= 3 && C.size() >= 3 && centre(D.back()) < centre(C.back())) order += 0.1;
  if (B.size() >= 3 && A.size() >= 3 && centre(B.back()) < centre(A.back())) order += 0.05;
  // The small tolerance absorbs rounding in the sum of tenths.
  if (order < 0.5 - 1e-9) return 0;
  return 0.5 * order + 0.5 * regularity;
}

bool CLocRegion::Search(int d, int x, int y0) {
  // With a spacing of 20 the search reaches 54 rows from its start.
  const int reach = spacing_ * 27 / 10;
  const int lo = y0 - reach, hi = y0 + reach;
  const auto outside = [&](int r) { return r < 0 || r >= height_ || r < lo || r > hi; };
  if (x < 0 || x >= width_) return false;
  for (int y = y0;;) {
    // The next black run in direction d: past the black run at the next row, then past the
    // white run after it; its first row met.
    int r = y + d;
    if (r < 0 || r >= height_) return false;
    int s = r, e;
    if (runs_.GetColumnRunAt(x, s, e) == 0) {
      // The next row is black, so this run, such as the note's or that of the object just tried,
      // is skipped and the white run after it looked up.
      r = d < 0 ? s - 1 : e;
      if (outside(r)) return false;
      s = r;
      runs_.GetColumnRunAt(x, s, e);
    }
    r = d < 0 ? s - 1 : e;
    if (outside(r)) return false;
    if (GrowFromSeed(x, r)) {
      // The same object can be met again where the column crosses it twice or in a later pass, and
      // an equal box is not scored again.
      if (std::find(tried_.begin(), tried_.end(), rect_) == tried_.end()) {
        tried_.push_back(rect_);
        const bool flattened = FlattenStroke();
        const double score = ShapeScore();
        profile_.clear();
        // Three extrema in each list and perfect order give 1.0. Two lists with two or four
        // entries reach at most 0.5 + 0.375 = 0.875 and fail.
        if (score >= 0.89) {
          status_ = flattened ? kWaveWithStroke : kWave;
          return true;
        }
      } else {
        profile_.clear();
      }
    }
    // Continues from the object's near edge, which lies further in direction d, so the walk ends
    // at the reach or the page's edge.
    y = r;
  }
}

bool CLocRegion::FindFrom(const CRect& box, int direction, bool keepList) {
  status_ = kNothing;
  const int x = (box.left + box.right) / 2;
  bool found = false;
  if (direction <= 0) {
    above_ = true;
    found = Search(-1, x, box.top);
  }
  if (!found && direction >= 0) {
    above_ = false;
    // The box is half-open, so its last row is bottom - 1.
    found = Search(1, x, box.bottom - 1);
  }
  if (!keepList) tried_.clear();
  return found && (status_ == kWave || status_ == kWaveWithStroke);
}

void CLocRegion::ExtendAlongColumns(CRect& r, int direction) const {
  // The moving edge starts at the middle row, so it can also end up inside the old box where the
  // ink is short. With a middle of 130 and direction -1, a run from row 90 sets the top to 90.
  const int mid = (r.top + r.bottom) / 2;
  if (direction < 0) r.top = mid;
  else r.bottom = mid;
  for (int x = r.left; x < r.right; ++x) {
    int s, e;
    if (!Black(x, mid, s, e)) continue;
    if (direction < 0) r.top = std::min(r.top, s);
    else r.bottom = std::max(r.bottom, e);
  }
}

bool CLocRegion::FindNearStem(const CRect& box, const CRect& stem, int direction) {
  // Both passes keep the list, so an object refused here is not scored again in the stem search.
  if (FindFrom(box, -1, true) || FindFrom(box, 1, true)) {
    tried_.clear();
    return true;
  }
  CRect extended = stem;
  ExtendAlongColumns(extended, direction);
  bool found = false;
  // An unchanged stem is not searched; a changed one moves the starting row.
  if (extended != stem) found = FindFrom(extended, direction, false);
  tried_.clear();
  return found;
}

}  // namespace cant::recog
