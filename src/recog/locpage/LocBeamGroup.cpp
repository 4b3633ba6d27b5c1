/*
 * Gathers the stems that share a beam into a fixed table, keeps one straight line for that beam,
 * and cuts the group into runs of stems joined at a given beam level. The table holds stave and
 * stem numbers, which are looked up through the page when the stem itself is needed. The line has
 * to be set before stems are tested against it or runs are made, since both read its ends and
 * slope. A run iterator picks the stems on the level's side of the line, sorts them left to right
 * and gives a thick segment for the current run; it keeps a pointer to the group, which must
 * outlive it.
 */
#include "recog/locpage/LocBeamGroup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recog/locpage/LocPage.h"
#include "recog/stave/LocExceptions.h"

namespace cant::recog {

namespace {

// v + 0.5 truncated towards zero.
int RoundUp(double v) { return static_cast<int>(v + 0.5); }

int StemMiddleRow(const CLocStem& s) { return (s.stemRect.top + s.stemRect.bottom) / 2; }
int StemCentreColumn(const CLocStem& s) { return (s.stemRect.left + s.stemRect.right) / 2; }

}  // namespace

// ---- CLocBeamPage ----

CLocBeamPage::CLocBeamPage(CLocPage* owner) : page(owner) {
  line.Reset();
  line.page = owner;
  Reset();
}

// Empties the stem table but leaves the beam line as it is. Both cross-stave flags return to 1,
// the setting in which AddStem takes stems of any stave.
void CLocBeamPage::Reset() {
  stemCount_ = 0;
  seedCount = 0;
  for (LocBeamStemEntry& e : entries_) e = LocBeamStemEntry{};
  crossStaveA = crossStaveB = 1;
}

void CLocBeamPage::SetLine(const CLocSegment& segment) { line = segment; }

void CLocBeamPage::CheckIndex(int i) const {
  if (i < 0 || i >= stemCount_) throw CLocExc_BadNumStem(i);
}

const LocBeamStemEntry& CLocBeamPage::GetStemEntry(int i) const {
  CheckIndex(i);
  return entries_[static_cast<size_t>(i)];
}

void CLocBeamPage::GetStemInfo(int i, int& stave, int& stem, int& end) const {
  const LocBeamStemEntry& e = GetStemEntry(i);
  stave = e.stave;
  stem = e.stem;
  end = e.end;
}

void CLocBeamPage::SetStemInfo(int i, int stave, int stem, int end) {
  CheckIndex(i);
  entries_[static_cast<size_t>(i)] = LocBeamStemEntry{stave, stem, end};
}

// The index is checked first, so a bad one throws even when there is no page.
CLocStem* CLocBeamPage::GetStem(int i) const {
  const LocBeamStemEntry& e = GetStemEntry(i);
  if (!page) return nullptr;
  return page->GetStem(e.stave, e.stem);
}

// Ignores which end of the stem meets the beam; FindStem asks for the end as well.
bool CLocBeamPage::HasStem(int stave, int stem) const {
  for (int i = 0; i < stemCount_; ++i)
    if (entries_[static_cast<size_t>(i)].stave == stave && entries_[static_cast<size_t>(i)].stem == stem) return true;
  return false;
}

int CLocBeamPage::FindStem(int stave, int stem, int end) const {
  for (int i = 0; i < stemCount_; ++i) {
    const LocBeamStemEntry& e = entries_[static_cast<size_t>(i)];
    if (e.stave == stave && e.stem == stem && e.end == end) return i;
  }
  return -1;
}

// Returns the new entry's index, or -1 when the table is full or the stave is refused. Duplicates
// are not looked for here; MergeStems checks with HasStem before it calls.
int CLocBeamPage::AddStem(int stave, int stem, int end) {
  if (stemCount_ >= kMaxStems) return -1;
  if (stemCount_ > 0 && !(crossStaveA == 1 && crossStaveB == 1)) {
    // md ends as a middle stave, and the order of the entries matters: staves 1, 2, 3 give 2,
    // staves 1, 2 give 1, and staves 2, 1 give 2.
    int mn = entries_[0].stave, mx = mn, md = mn;
    for (int i = 1; i < stemCount_; ++i) {
      const int v = entries_[static_cast<size_t>(i)].stave;
      if (v > mx) {
        md = mx;
        mx = v;
      } else if (v < mn) {
        mn = v;
      } else if (v > mn && v < mx) {
        md = v;
      }
    }
    // Once three different staves are spanned, a stem from outside their range is refused whatever
    // the flags still allow.
    const bool between = mn < md && md < mx;
    if (between && (stave < mn || stave > mx)) return -1;
    if (stave < md && md < mx && crossStaveA == 0) return -1;
    if (stave > md && md > mn && crossStaveB == 0) return -1;
    // With crossStaveA at 0 only stave md is accepted: a group wholly on stave 2 refuses a stem of
    // stave 3.
    if (stave != md && crossStaveA == 0) return -1;
  }
  entries_[static_cast<size_t>(stemCount_)] = LocBeamStemEntry{stave, stem, end};
  return stemCount_++;
}

// The later entries move down one place, so their order holds but indices above i held by a caller
// become stale.
void CLocBeamPage::RemoveStem(int i) {
  CheckIndex(i);
  for (int k = i; k + 1 < stemCount_; ++k) entries_[static_cast<size_t>(k)] = entries_[static_cast<size_t>(k + 1)];
  --stemCount_;
  entries_[static_cast<size_t>(stemCount_)].stave = -1;
  entries_[static_cast<size_t>(stemCount_)].stem = -1;
}

void CLocBeamPage::MergeStems(const CLocBeamPage& other) {
  for (int i = 0; i < other.stemCount_; ++i) {
    const LocBeamStemEntry& e = other.entries_[static_cast<size_t>(i)];
    // A stem already listed keeps its own end, even if the other group has it at the opposite one.
    // A refusal by AddStem is passed over and the merge goes on.
    if (!HasStem(e.stave, e.stem)) AddStem(e.stave, e.stem, e.end);
  }
}

// Selection sort by rising stave and, within a stave, falling stem number: (1,4), (0,2), (0,5)
// becomes (0,5), (0,2), (1,4). Entry indices change with it.
void CLocBeamPage::SortStems() {
  for (int i = 0; i + 1 < stemCount_; ++i) {
    int best = i;
    for (int j = i + 1; j < stemCount_; ++j) {
      const LocBeamStemEntry& a = entries_[static_cast<size_t>(j)];
      const LocBeamStemEntry& b = entries_[static_cast<size_t>(best)];
      if (a.stave < b.stave || (a.stave == b.stave && a.stem > b.stem)) best = j;
    }
    if (best != i) std::swap(entries_[static_cast<size_t>(i)], entries_[static_cast<size_t>(best)]);
  }
}

// Finds the stave from where the boundaries between staves cut the box around the stems and the
// line, measured at the box's centre column. -1 means no page, no staves, nothing to measure, or a
// cut too near the middle to decide.
int CLocBeamPage::FindOwnerStave() const {
  if (!page) return -1;
  const int staves = page->CountStaves();
  if (staves <= 0) return -1;
  if (staves == 1) return 0;
  CRect u;
  bool any = false;
  const auto grow = [&](const CRect& r) {
    if (!any) {
      u = r;
      any = true;
      return;
    }
    u.left = std::min(u.left, r.left);
    u.top = std::min(u.top, r.top);
    u.right = std::max(u.right, r.right);
    u.bottom = std::max(u.bottom, r.bottom);
  };
  for (int i = 0; i < stemCount_; ++i) {
    const CLocStem* s = GetStem(i);
    if (s) grow(s->stemRect);
  }
  if (line.x1 > line.x0 && line.y1 > line.y0) grow(CRect(line.x0, line.y0, line.x1, line.y1));
  if (!any || u.bottom <= u.top) return -1;
  const int centre = (u.left + u.right) / 2;
  for (int j = 0; j < staves; ++j) {
    const int a = page->GetBoundaryBetweenStaves(j, centre);
    if (a >= u.bottom) return j;
    if (a >= u.top) {
      // The share of the box above the boundary, in thousandths. For rows 100 to 200, a boundary
      // at 170 gives 690 and stave j, one at 150 gives 490 and no decision, one at 130 gives 290
      // and the stave below.
      const int p = (a - u.top - 1) * 1000 / (u.bottom - u.top);
      if (p > 649) return j;
      if (p > 350) return -1;
      return j + 1;
    }
  }
  return -1;
}

bool CLocBeamPage::MajorityStave(int& stave, bool& lowerEnd) const {
  if (stemCount_ <= 0) throw CLocExc_NoStemsInBeam();
  int best = 0, lower = 0;
  stave = entries_[0].stave;
  for (int i = 0; i < stemCount_; ++i) {
    const LocBeamStemEntry& e = entries_[static_cast<size_t>(i)];
    if (e.end == 1) ++lower;
    int n = 0;
    // Counts the stave's entries up to this one, so in a tie the stave that reaches the count
    // first wins: 1, 2, 2, 1 gives 2.
    for (int j = 0; j <= i; ++j) n += entries_[static_cast<size_t>(j)].stave == e.stave ? 1 : 0;
    if (n > best) {
      best = n;
      stave = e.stave;
    }
  }
  // Half of the stems is enough: two lower ends out of four make it true.
  lowerEnd = 2 * lower >= stemCount_;
  return lowerEnd;
}

// Also valid beyond the line's ends, where the slope is carried on. From y0 100 with slope 0.25,
// ten columns to the right give 2.5 + 0.5, so row 103.
int CLocBeamPage::LineYAt(int x) const { return line.y0 + RoundUp((x - line.x0) * line.slope); }

// Takes a segment into the line when it continues or overlaps it within t; the first valid segment
// becomes the line itself. False leaves the line untouched.
bool CLocBeamPage::AbsorbSegment(const CLocSegment& s, int t) {
  if (!s.valid) return false;
  if (!line.valid) {
    SetLine(s);
    return true;
  }
  // A gap of up to t columns between the two is still bridged.
  if (s.x0 > line.x1 + t || s.x1 < line.x0 - t) return false;
  // Each line's course checked at the other's ends: a short fit's slope is the less sure.
  const auto yOn = [](const CLocSegment& l, int x) { return l.y0 + RoundUp((x - l.x0) * l.slope); };
  const bool sOnLine = std::abs(yOn(line, s.x0) - s.y0) <= t && std::abs(yOn(line, s.x1) - s.y1) <= t;
  const bool lineOnS = std::abs(yOn(s, line.x0) - line.y0) <= t && std::abs(yOn(s, line.x1) - line.y1) <= t;
  if (!sOnLine && !lineOnS) return false;
  MergeLine(s);
  return true;
}

// A segment lying within the line's columns moves neither end and can only raise the thickness and
// the beam count. The slope is then taken anew from the ends, replacing the fitted one.
void CLocBeamPage::MergeLine(const CLocSegment& s) {
  if (s.x0 < line.x0) {
    line.x0 = s.x0;
    line.y0 = s.y0;
  }
  if (s.x1 > line.x1) {
    line.x1 = s.x1;
    line.y1 = s.y1;
  }
  line.thickness = std::max(std::abs(line.thickness), std::abs(s.thickness));
  line.beamCount = std::max(line.beamCount, s.beamCount);
  SetSlopeFromEnds();
}

void CLocBeamPage::SetSlopeFromEnds() {
  // A line one column wide keeps its slope, which avoids a division by zero.
  if (line.x1 != line.x0) line.slope = static_cast<double>(line.y1 - line.y0) / (line.x1 - line.x0);
}

// Tells whether a stem starts or stops at the beam and runs clear of it on the other side. With
// the line's rows 100 to 110 and t 4, a stem from 98 to 160 gives end 0 and one from 40 to 108
// gives end 1. `end` is set only on true.
bool CLocBeamPage::StemCrossesLine(const CRect& r, int t, int& end) const {
  const int c = (r.left + r.right) / 2;
  if (c < line.x0 - t || c > line.x1 + t) return false;
  const int top = LineYAt(c), bottom = top + std::abs(line.thickness);
  if (std::abs(r.top - top) <= t && r.bottom > bottom + t) {
    end = 0;
    return true;
  }
  if (std::abs(r.bottom - bottom) <= t && r.top < top - t) {
    end = 1;
    return true;
  }
  return false;
}

void CLocBeamPage::SetExtent(int a, int b) {
  // Both rows are worked out before any end moves, because LineYAt reads x0 and y0.
  const int ya = LineYAt(a), yb = LineYAt(b);
  line.x0 = a;
  line.y0 = ya;
  line.x1 = b;
  line.y1 = yb;
}

CLocBeamRunIterator CLocBeamPage::BeginRuns(int level) const { return CLocBeamRunIterator(*this, level); }

// Relies on the iterator's copy constructor, which yields the end position and not a copy of
// `it`'s.
CLocBeamRunIterator CLocBeamPage::EndRuns(const CLocBeamRunIterator& it) const { return CLocBeamRunIterator(it); }

// ---- CLocBeamRunIterator ----

namespace {

// Beam line n (from 1) of a stem end on one side (0 left, 1 right): the stem's edge there and
// the line's top and bottom rows.
bool BeamLineOf(const CLocStem& stem, int end, int side, int n, int& x, int& yA, int& yB) {
  const CLocBeamStub& b = end ? stem.bottomStub : stem.topStub;
  const int count = side ? b.rightCount : b.leftCount;
  if (n < 1 || n > count) return false;
  x = side ? stem.stemRect.right : stem.stemRect.left;
  yA = b.firstLineY + (n - 1) * b.step;
  yB = yA + b.step;
  if (yA > yB) std::swap(yA, yB);
  return true;
}

}  // namespace

// Fewer than two stems or no page leaves the list empty, so the iterator starts at its end.
CLocBeamRunIterator::CLocBeamRunIterator(const CLocBeamPage& group, int level)
    : group_(&group), level_(level), stems_(std::make_shared<std::vector<CLocStem*>>()) {
  if (group.StemCount() >= 2 && group.page) {
    for (int i = 0; i < group.StemCount(); ++i) {
      const LocBeamStemEntry& e = group.GetStemEntry(i);
      CLocStave* stave = group.page->GetExistingStave(e.stave);
      if (!stave) throw CLocExc_BadNumStave(e.stave);
      CLocStem* stem = stave->GetStem(e.stem);
      const int c = group.LineYAt(StemCentreColumn(*stem));
      const int middle = StemMiddleRow(*stem);
      // Positive levels take stems whose middle lies on or below the line, beamed at their top;
      // negative ones take those above it, beamed at their bottom. Level 0 takes both.
      if (level == 0 || (level > 0 && middle >= c) || (level < 0 && middle < c)) stems_->push_back(stem);
    }
    std::stable_sort(stems_->begin(), stems_->end(),
                     [](const CLocStem* a, const CLocStem* b) { return a->stemRect.left < b->stemRect.left; });
  }
  Scan(0);
}

// Shares the stem list but not the position: a copy always stands at the end.
CLocBeamRunIterator::CLocBeamRunIterator(const CLocBeamRunIterator& o)
    : group_(o.group_), level_(o.level_), stems_(o.stems_) {
  first_ = last_ = Size();
}

void CLocBeamRunIterator::Next() { Scan(last_); }

void CLocBeamRunIterator::Scan(int from) {
  const int size = Size();
  // Set to the end beforehand, so a search that finds no run leaves the iterator there.
  first_ = last_ = size;
  if (from >= size) return;
  if (level_ == 0) {
    if (from == 0 && size > 0) {
      first_ = 0;
      last_ = size;
    }
    return;
  }
  const int end = level_ < 0 ? 1 : 0, n = std::abs(level_);
  int x = 0, yA = 0, yB = 0;
  for (int i = from; i < size; ++i) {
    const CLocStem& s = *(*stems_)[static_cast<size_t>(i)];
    if (BeamLineOf(s, end, 1, n, x, yA, yB) || BeamLineOf(s, end, 0, n, x, yA, yB)) {
      int j = i + 1;
      while (j < size && BeamLineOf(*(*stems_)[static_cast<size_t>(j)], end, 0, n, x, yA, yB)) ++j;
      first_ = i;
      last_ = j;
      return;
    }
  }
}

// Joins the outer ends of line n at the run's first and last stem. An empty segment comes back at
// the end position, when an end has no such line, or when the result is reversed or off the page.
CThickSegment CLocBeamRunIterator::GetBeamSegment() const {
  CThickSegment seg;
  if (AtEnd()) return seg;
  const int count = group_->StemCount();
  const LocBeamStemEntry& middle = group_->GetStemEntry(count / 2);
  CLocStave* stave = group_->page ? group_->page->GetExistingStave(middle.stave) : nullptr;
  if (!stave) throw CLocExc_BadNumStave(middle.stave);
  const int L = stave->params.LineSpacing();
  const int n = level_ == 0 ? 1 : std::abs(level_);
  const CLocStem& F = *(*stems_)[static_cast<size_t>(first_)];
  const CLocStem& G = *(*stems_)[static_cast<size_t>(last_ - 1)];
  // The end is worked out for each stem, since a level 0 run can mix stems above and below the
  // line.
  const auto endOf = [&](const CLocStem& s) { return StemMiddleRow(s) < group_->LineYAt(StemCentreColumn(s)) ? 1 : 0; };
  const int eF = endOf(F), eG = endOf(G);
  int x0 = 0, y0a = 0, y0b = 0, x1 = 0, y1a = 0, y1b = 0;
  if (BeamLineOf(F, eF, 0, n, x0, y0a, y0b)) {
    // A line that sticks out left of the first stem is drawn out by one line spacing along the
    // beam's slope. With the line starting at column 0, row 100, slope 0.1, a stem edge at 50 and
    // L 20, x0 becomes 30 and the rows rise by 2.
    const int d = group_->LineYAt(x0 - L) - group_->LineYAt(x0);
    x0 -= L;
    y0a += d;
    y0b += d;
  } else if (!BeamLineOf(F, eF, 1, n, x0, y0a, y0b)) {
    return seg;
  }
  if (BeamLineOf(G, eG, 1, n, x1, y1a, y1b)) {
    const int d = group_->LineYAt(x1 + L) - group_->LineYAt(x1);
    x1 += L;
    y1a += d;
    y1b += d;
  } else if (!BeamLineOf(G, eG, 0, n, x1, y1a, y1b)) {
    return seg;
  }
  const int thickness = ((y0b - y0a) + (y1b - y1a)) / 2;
  if (x0 > x1 || thickness < 0) return seg;
  CThickSegment made;
  made.Set(x0, y0a, x1, y1a, thickness);
  if (!group_->page->IsBoxInPage(made.GetBoundingBox())) return seg;
  return made;
}

}  // namespace cant::recog
