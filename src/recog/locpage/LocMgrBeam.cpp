// The beam manager: groups of stems under one beam line, made from the beam segments the stem
// passes fitted at the stem ends, settled, committed with their stems, and erased from the mask.
#include <algorithm>
#include <cstdlib>

#include "recog/locpage/LocManagers.h"
#include "recog/locpage/LocMask.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/locpage/StavePasses.h"
#include "recog/stave/LocExceptions.h"

namespace cant::recog {

namespace {

int Left(const CLocStem& s) { return s.stemRect.left; }
int Right(const CLocStem& s) { return s.stemRect.right; }

// True if a beam was counted on either side of either end. CommitAll drops stems without one from
// their group.
bool HasAttachment(const CLocStem& s) {
  return s.topStub.leftCount > 0 || s.topStub.rightCount > 0 || s.bottomStub.leftCount > 0 ||
         s.bottomStub.rightCount > 0;
}

// End 0 is the stem's top and 1 its bottom. Only the counts are cleared, as they decide whether
// the end has beams; the stub's row values stay.
void ClearBeamEnd(CLocStem& s, int end) {
  CLocBeamStub& b = end ? s.bottomStub : s.topStub;
  b.leftCount = b.rightCount = 0;
}

}  // namespace

// Never returns null: a missing page or stave throws, so callers use the result unchecked and
// catch the exception around one group or entry.
CLocStave* CLocMgrBeam::StaveOf(int stave) const {
  CLocPage* page = Owner();
  CLocStave* s = page ? page->GetExistingStave(stave) : nullptr;
  if (!s) throw CLocExc_BadNumStave(stave);
  return s;
}

int CLocMgrBeam::StaveHeight(int stave) const { return StaveOf(stave)->params.staveHeight; }

void CLocMgrBeam::RemoveAll() {
  CLocMgr::RemoveAll();
  groups_.clear();
  groups_.shrink_to_fit();
}

// For an index outside the list the result is -1 and x and y are left untouched.
int CLocMgrBeam::GetGroupStart(int k, int& x, int& y) const {
  if (k < 0 || k >= GroupCount()) return -1;
  x = Group(k).line.x0;
  y = Group(k).line.y0;
  return 0;
}

int CLocMgrBeam::GetGroupEnd(int k, int& x, int& y) const {
  if (k < 0 || k >= GroupCount()) return -1;
  x = Group(k).line.x1;
  y = Group(k).line.y1;
  return 0;
}

// ---- building the groups ----

void CLocMgrBeam::Sort() {
  // Builds the groups from the stems whose ends have a valid fitted segment; a stem without one
  // can only come in later, through AddCrossingStems.
  CLocPage* page = Owner();
  if (!page) return;
  for (int s = 0; s < page->CountStaves(); ++s) {
    CLocStave* stave = page->GetExistingStave(s);
    if (!stave) continue;
    for (int k = 0; k < stave->StemCount(); ++k) {
      CLocStem& stem = stave->stems[k];
      if (stem.segmentFits[0].valid || stem.segmentFits[1].valid) AddStemBeams(stem, s, k);
    }
  }
  if (groups_.empty()) return;
  // The order of these steps matters. Crossing stems go in before groups are joined, because
  // CanJoinGroups looks at the stems. Trimming precedes pruning, which measures the line's length.
  // AttachStems comes last: it works on the final groups and reads the staves' beam thickness,
  // which HarmoniseBeamThickness evens out first.
  AddCrossingStems();
  ExtendStemsToNotes();
  JoinGroups();
  TrimGroupsToStems();
  PruneGroups();
  HarmoniseBeamThickness();
  AttachStems();
}

// Each valid end of the stem is placed by itself: into the first group whose line absorbs the
// segment, or else into a new group. The tolerance is a sixth of the stave height, 6 for a height
// of 40.
void CLocMgrBeam::AddStemBeams(CLocStem& stem, int s, int k) {
  CLocPage* page = Owner();
  try {
    const int t = StaveHeight(s) / 6;
    for (int end = 0; end < 2; ++end) {
      const CLocSegment& seg = stem.segmentFits[end];
      if (!seg.valid) continue;
      const int reach = std::min(std::max(Right(stem), seg.x1) + t, page->GetPageWidth() - 1);
      bool taken = false;
      for (int g = 0; g < GroupCount(); ++g) {
        CLocBeamPage& group = groups_[static_cast<size_t>(g)];
        // The groups are ordered by x0, so the first one that starts beyond the reach ends the
        // search. A group that already holds this stem ends it too, and the segment then opens a
        // group of its own.
        if (group.line.x0 > reach || group.HasStem(s, k)) break;
        if (group.AbsorbSegment(seg, t) && group.AddStem(s, k, end) >= 0) {
          // Absorbing a segment can move the line's start, so the group is put back in order
          // before the next search relies on it.
          RepositionGroup(g);
          taken = true;
          break;
        }
      }
      if (!taken) NewGroup(seg, s, k, end);
    }
  } catch (const CLocExc&) {
  } catch (const CLocExc_BadNum&) {
  }
}

// The group is appended and then moved to its place by x0. Appending may move the whole vector, so
// references to groups taken before this call no longer hold.
void CLocMgrBeam::NewGroup(const CLocSegment& segment, int stave, int index, int end) {
  CLocPage* page = Owner();
  CLocBeamPage group(page);
  group.SetLine(segment);
  if (page) {
    if (const std::array<int, 2>* seeds = page->GetBeamSeed(stave)) group.beamSeeds = *seeds;
  }
  group.AddStem(stave, index, end);
  groups_.push_back(group);
  RepositionGroup(GroupCount() - 1);
}

// Assumes that only group k is out of order. With starts 10, 30, 50 and the last changed to 20,
// one swap gives 10, 20, 30. Groups with equal starts are not swapped.
void CLocMgrBeam::RepositionGroup(int k) {
  int i = k;
  while (i > 0 && groups_[static_cast<size_t>(i - 1)].line.x0 > groups_[static_cast<size_t>(i)].line.x0) {
    std::swap(groups_[static_cast<size_t>(i - 1)], groups_[static_cast<size_t>(i)]);
    --i;
  }
  // A group that has moved left cannot also belong further right.
  if (i != k) return;
  while (i + 1 < GroupCount() && groups_[static_cast<size_t>(i + 1)].line.x0 < groups_[static_cast<size_t>(i)].line.x0) {
    std::swap(groups_[static_cast<size_t>(i + 1)], groups_[static_cast<size_t>(i)]);
    ++i;
  }
}

void CLocMgrBeam::AddCrossingStems() {
  // Remembers how many stems came with a fitted segment of their own, before the merely crossing
  // ones are added. PruneGroups asks for a longer line when there are fewer than two.
  for (CLocBeamPage& g : groups_) g.seedCount = g.StemCount();
  CLocPage* page = Owner();
  for (int s = 0; s < page->CountStaves(); ++s) {
    CLocStave* stave = page->GetExistingStave(s);
    if (!stave) continue;
    // A quarter of the stave height is the slack for stems that end just short of the line or
    // beside it, 10 for a height of 40.
    const int t = stave->params.staveHeight / 4;
    for (int k = 0; k < stave->StemCount(); ++k) {
      const CLocStem& stem = stave->stems[k];
      for (CLocBeamPage& g : groups_) {
        // Later groups start at least as far to the right, so none of them can reach this stem
        // either.
        if (Right(stem) < g.line.x0 - t) break;
        int end = 0;
        if (!g.HasStem(s, k) && g.StemCrossesLine(stem.stemRect, t, end)) g.AddStem(s, k, end);
      }
    }
  }
}

// Decides whether b is a further piece of a's beam: b lies within a's columns, both its ends lie
// close to a's line, and a stem of a stands at or near b's columns. The tolerance T is the sum of
// both thicknesses. With a starting at (100, 50), slope 0.1 and both thicknesses 6, a's row at
// column 200 is 60, so an end of b there may lie on rows 48 to 72.
bool CLocMgrBeam::CanJoinGroups(const CLocBeamPage& a, const CLocBeamPage& b, int staveHeightOfB) {
  const CLocSegment& A = a.line;
  const CLocSegment& B = b.line;
  const int T = std::abs(A.thickness) + std::abs(B.thickness);
  if (!(A.x0 <= B.x0 && B.x1 <= A.x1)) return false;
  if (!(std::min(A.y0, A.y1) <= std::max(B.y0, B.y1) + T && std::min(B.y0, B.y1) <= std::max(A.y0, A.y1) + T))
    return false;
  const auto near = [&](int x, int y) { return std::abs(static_cast<int>((x - A.x0) * A.slope + 0.5) + A.y0 - y) <= T; };
  if (!near(B.x0, B.y0) || !near(B.x1, B.y1)) return false;
  if (b.StemCount() == 0) return false;
  // A quarter of the stave height, rounded, widens b's columns on both sides for the search of a's
  // stems.
  const int m = (staveHeightOfB + 2) / 4;
  for (int i = 0; i < a.StemCount(); ++i) {
    const CLocStem* s = a.GetStem(i);
    if (s && Left(*s) < B.x1 + m && Right(*s) > B.x0 - m) return true;
  }
  return false;
}

// Tries each group against those that start after it and takes in what belongs to the same line. A
// pair whose stave cannot be found stays unjoined.
void CLocMgrBeam::JoinGroups() {
  for (int i = 0; i < GroupCount(); ++i) {
    for (int j = i + 1; j < GroupCount();) {
      CLocBeamPage& a = groups_[static_cast<size_t>(i)];
      const CLocBeamPage& b = groups_[static_cast<size_t>(j)];
      // One and a half times a's thickness, rounded: 9 for a thickness of 6. It is both the
      // tolerance for absorbing b and the widest gap after a's end.
      const int t = (3 * std::abs(a.line.thickness) + 1) / 2;
      if (b.line.x0 >= a.line.x1 + t) break;
      bool join = false;
      try {
        const int hb = b.StemCount() > 0 ? StaveHeight(b.GetStemEntry(0).stave) : 0;
        join = a.AbsorbSegment(b.line, t) || CanJoinGroups(a, b, hb);
      } catch (const CLocExc&) {
      } catch (const CLocExc_BadNum&) {
      }
      if (!join) {
        ++j;
        continue;
      }
      // The stems must be copied before the erase, since b is a reference into the vector. Group a
      // stands before the erased place and stays valid.
      a.MergeStems(b);
      groups_.erase(groups_.begin() + j);
      // Group a may have grown, so followers that were refused before are tried once more.
      j = i + 1;
    }
  }
}

// Cuts the lines back to their outermost stems and never lengthens them. A line from 100 to 300
// with stems from 110 to 280 becomes 110 to 280; stems reaching from 90 to 320 leave it as it is.
void CLocMgrBeam::TrimGroupsToStems() {
  for (CLocBeamPage& g : groups_) {
    if (g.StemCount() == 0) continue;
    try {
      int a = 0x7fffffff, b = -0x7fffffff;
      for (int i = 0; i < g.StemCount(); ++i) {
        const CLocStem* s = g.GetStem(i);
        a = std::min(a, Left(*s));
        b = std::max(b, Right(*s));
      }
      a = std::max(a, g.line.x0);
      b = std::min(b, g.line.x1);
      // The a <= b test leaves a line alone when its stems all stand to one side of it.
      if ((a != g.line.x0 || b != g.line.x1) && a <= b) g.SetExtent(a, b);
    } catch (const CLocExc&) {
    } catch (const CLocExc_BadNum&) {
    }
  }
}

// The counterpart of TrimGroupsToStems: it only widens the line, and only for groups of two or
// more stems.
void CLocMgrBeam::ExtendGroupToStems(CLocBeamPage& g) {
  if (g.StemCount() < 2) return;
  int a = 0x7fffffff, b = -0x7fffffff;
  for (int i = 0; i < g.StemCount(); ++i) {
    const CLocStem* s = g.GetStem(i);
    a = std::min(a, Left(*s));
    b = std::max(b, Right(*s));
  }
  // The row is read off the line before x0 moves, while x0 and y0 still belong to the same point.
  if (a < g.line.x0) {
    g.line.y0 = g.LineYAt(a);
    g.line.x0 = a;
  }
  if (b > g.line.x1) {
    g.line.y1 = g.LineYAt(b);
    g.line.x1 = b;
  }
}

// Treats two groups as beams of the same stems if they share an entry with the same stave, stem
// and end. One group survives: `which` is 0 for a and 1 for b, and the caller erases the other.
// Without a shared entry nothing changes and the result is false.
bool CLocMgrBeam::MergeSharedStems(CLocBeamPage& a, CLocBeamPage& b, int& which) {
  int shared = 0;
  bool lowerEnd = false;
  for (int i = 0; i < a.StemCount(); ++i) {
    const LocBeamStemEntry& e = a.GetStemEntry(i);
    if (b.FindStem(e.stave, e.stem, e.end) >= 0) ++shared;
    lowerEnd = lowerEnd || e.end == 1;
  }
  if (shared == 0) return false;
  for (int i = 0; i < b.StemCount(); ++i) lowerEnd = lowerEnd || b.GetStemEntry(i).end == 1;
  // Both lines are compared at the same column, a's start. The outer beam is kept: the lower one
  // on the page when any entry is a lower stem end, otherwise the upper one. With a at row 50 and
  // b at row 62 there, a stays for stems beamed at the top and b for stems beamed at the bottom.
  // Equal rows keep a.
  const int y = b.LineYAt(a.line.x0);
  which = lowerEnd ? (a.line.y0 < y ? 1 : 0) : (y < a.line.y0 ? 1 : 0);
  CLocBeamPage& keep = which ? b : a;
  const CLocBeamPage& other = which ? a : b;
  // When b is kept and already holds every entry of a, it needs nothing from a and its line stays
  // unchanged.
  const bool allShared = shared == other.StemCount() && which == 1;
  if (!allShared) {
    keep.MergeLine(other.line);
    keep.MergeStems(other);
    ExtendGroupToStems(keep);
  }
  return true;
}

// Works in two rounds: first groups with fewer than two stems or too short a line go, then groups
// that share stems are reduced to one.
void CLocMgrBeam::PruneGroups() {
  for (int i = 0; i < GroupCount();) {
    const CLocBeamPage& g = groups_[static_cast<size_t>(i)];
    bool remove = g.StemCount() < 2;
    if (!remove) {
      try {
        const int H = StaveHeight(g.GetStemEntry(0).stave);
        // For a stave height of 40 the line must be longer than 20 columns when fewer than two
        // stems brought a fit of their own, and longer than 14 otherwise. If the stave cannot be
        // found, the group stays.
        const int minimum = g.seedCount < 2 ? (H + 1) / 2 : (H + 2) / 3;
        remove = g.line.x1 - g.line.x0 <= minimum;
      } catch (const CLocExc&) {
      } catch (const CLocExc_BadNum&) {
      }
    }
    if (remove) groups_.erase(groups_.begin() + i);
    else ++i;
  }
  for (int i = 0; i < GroupCount(); ++i) {
    for (int j = i + 1; j < GroupCount();) {
      CLocBeamPage& a = groups_[static_cast<size_t>(i)];
      CLocBeamPage& b = groups_[static_cast<size_t>(j)];
      // Followers are ordered by their start, so the search ends at the first one that begins past
      // a's end by twice its own thickness or more.
      if (b.line.x0 - 2 * std::abs(b.line.thickness) >= a.line.x1) break;
      int which = 0;
      bool merged = false;
      try {
        merged = MergeSharedStems(a, b, which);
      } catch (const CLocExc&) {
      } catch (const CLocExc_BadNum&) {
      }
      if (!merged) {
        ++j;
      } else if (which == 0) {
        groups_.erase(groups_.begin() + j);
      } else {
        groups_.erase(groups_.begin() + i);
        j = i + 1;  // the group that moved into i's place is tried against its followers
      }
    }
  }
}

// Gives all staves one common beam thickness, but only on a page whose staves are about equally
// high. One stave that differs too much leaves the whole page unchanged.
void CLocMgrBeam::HarmoniseBeamThickness() {
  CLocPage* page = Owner();
  const int n = page->CountStaves();
  if (n <= 0 || !page->GetExistingStave(0)) return;
  const int a = page->GetExistingStave(0)->params.staveHeight;
  for (int s = 1; s < n; ++s) {
    const CLocStave* st = page->GetExistingStave(s);
    if (!st) continue;
    const int b = st->params.staveHeight;
    // The ratio is checked both ways against the first stave, because rounding makes the two tests
    // differ slightly. A first stave of height 42 accepts heights 37 to 48.
    if (!((5 * a + 3) / 6 < b && b < (7 * a + 3) / 6 && (5 * b + 3) / 6 < a && a < (7 * b + 3) / 6)) return;
  }
  int sum = 0, count = 0;
  for (int s = 0; s < n; ++s) {
    const CLocStave* st = page->GetExistingStave(s);
    // Only staves with a weight of at least 2 enter the mean, yet the result goes to every stave,
    // also to those with too few measurements of their own.
    if (st && st->params.beamWeightSum >= 2) {
      sum += st->params.beamThicknessMean;
      ++count;
    }
  }
  if (count == 0) return;
  // Rounded to the nearest whole number: thicknesses 5, 6 and 6 give (17 + 1) / 3 = 6.
  const int mean = (sum + count / 2) / count;
  for (int s = 0; s < n; ++s)
    if (CLocStave* st = page->GetExistingStave(s)) st->params.ResetBeamThickness(mean);
}

// Ties every stem to its group's line and counts its beams there. Entries that the passes refuse,
// or whose stave or stem cannot be looked up, leave the group. Without passes no entry can be
// attached, so no group remains.
void CLocMgrBeam::AttachStems() {
  CLocPage* page = Owner();
  ILocStavePasses* passes = page->StavePasses();
  for (int g = 0; g < GroupCount();) {
    CLocBeamPage& group = groups_[static_cast<size_t>(g)];
    group.SortStems();
    group.SetSlopeFromEnds();
    for (int i = 0; i < group.StemCount();) {
      bool attached = false;
      try {
        const LocBeamStemEntry& e = group.GetStemEntry(i);
        CLocStave* stave = StaveOf(e.stave);
        CLocStem* stem = stave->GetStem(e.stem);
        const int y = group.LineYAt((Left(*stem) + Right(*stem)) / 2);
        // A mean in which the stave's thickness weighs twice as much as the line's own: 9 for the
        // line and 6 for the stave give (9 + 12 + 1) / 3 = 7.
        const int t = (std::abs(group.line.thickness) + 2 * stave->params.beamThicknessMean + 1) / 3;
        attached = passes &&
                   passes->AttachBeam(*stem, stave->params, y, group.line.x0, group.line.x1, t, group.line.slope, e.end);
        if (attached) passes->CountBeamLines(*stem, e.end, stave->params);
      } catch (const CLocExc&) {
      } catch (const CLocExc_BadNum&) {
      }
      // After a removal the next entry stands at index i, so i does not advance.
      if (attached) ++i;
      else group.RemoveStem(i);
    }
    // A group left with a single stem is kept here; CommitAll deals with it.
    if (group.StemCount() == 0) groups_.erase(groups_.begin() + g);
    else ++g;
  }
}

// ---- stems lengthened to their notes ----

int CLocMgrBeam::FindStemsInBox(const CRect& box, int s, int* found) const {
  // Collects stems by columns alone, each widened by 2 on both sides. The running box grows with
  // every hit, so stems close to one another are picked up in a chain. From a box over columns 100
  // to 102, a stem at 104 to 105 is found, and after it one at 109. It is a single pass in index
  // order: earlier stems are not tried again. `found` needs room for kMaxStemsInBox entries.
  const CLocStave* stave = StaveOf(s);
  CRect running = box;
  int n = 0;
  for (int k = 0; k < stave->StemCount() && n < kMaxStemsInBox; ++k) {
    const CRect& r = stave->stems[k].stemRect;
    const CRect w(r.left - 2, r.top, r.right + 2, r.bottom);
    if (w.left < running.right && running.left < w.right) {
      found[n++] = k;
      running.left = std::min(running.left, w.left);
      running.top = std::min(running.top, w.top);
      running.right = std::max(running.right, w.right);
      running.bottom = std::max(running.bottom, w.bottom);
    }
  }
  return n;
}

// Gives stem k the new box and removes the stems it swallows. The result is true only if one was
// removed, though the box is set in either case; `index` receives the place where stem k then
// stands.
bool CLocMgrBeam::ExtendStem(int s, int k, CRect box, int e, int* index) {
  int found[kMaxStemsInBox];
  const int n = FindStemsInBox(box, s, found);
  CLocStave* stave = StaveOf(s);
  bool marked[kMaxStemsPerStave] = {};
  bool any = false;
  // Taken once at the start: the box may grow in the loop, but the shares are still measured
  // against its first size.
  const long long boxArea = static_cast<long long>(box.Width()) * box.Height();
  for (int i = 0; i < n; ++i) {
    const int j = found[i];
    if (j == k) continue;
    const CRect& r = stave->stems[j].stemRect;
    CRect meet;
    if (!meet.IntersectRect(r, box)) continue;
    const long long area = static_cast<long long>(meet.Width()) * meet.Height();
    const long long smaller = std::min(boxArea, static_cast<long long>(r.Width()) * r.Height());
    // A stem is swallowed if the overlap is at least 40% of the smaller of the two areas. A 3 by
    // 20 stem with 10 of its rows inside a larger box has 500 per mille and goes.
    if (smaller <= 0 || area * 1000 / smaller <= 399) continue;
    marked[j] = true;
    any = true;
    // The box grows only away from the beam: downwards for a beam at the top, upwards for one at
    // the bottom.
    if (e == 0) box.bottom = std::max(box.bottom, r.bottom);
    else box.top = std::min(box.top, r.top);
  }
  CLocStem& stem = stave->stems[k];
  stem.stemRect = box;
  stem.boundingRect = box;
  int kept = k;
  // Going from the highest index down keeps the marks of the lower stems valid. Each removal
  // before k moves k down by one: with k = 5 and stems 2 and 7 removed, the stem ends up at 4.
  for (int j = stave->StemCount() - 1; j >= 0; --j) {
    if (!marked[j]) continue;
    Owner()->RemoveStem(s, j);
    if (j < k) --kept;
  }
  if (index) *index = kept;
  return any;
}

void CLocMgrBeam::ExtendStemsToNotes() {
  for (int g = 0; g < GroupCount(); ++g) {
    // Each lengthening removes a stem, so the walk of a group ends.
    for (int i = 0; i < Group(g).StemCount();) {
      // This is a copy, since removing stems can renumber the entries or erase the group they
      // belong to.
      const LocBeamStemEntry entry = Group(g).GetStemEntry(i);
      int stem = -1;
      if (!ExtendEntryToNote(g, i, &stem)) {
        ++i;
        continue;
      }
      // Stems that went may have emptied groups before this one: find the entry again.
      g = -1;
      for (int h = 0; h < GroupCount() && g < 0; ++h)
        if (Group(h).FindStem(entry.stave, stem, entry.end) >= 0) g = h;
      if (g < 0) return;
      // The group found again may have lost or renumbered entries, so its walk starts over.
      i = 0;
    }
  }
}

// Tries the beam on a copy of the stem. If the stem has no free note at its far end, a note
// further on is searched and the stem is lengthened to it. True means another stem was swallowed
// on the way, which tells the caller to find its entry again.
bool CLocMgrBeam::ExtendEntryToNote(int g, int i, int* index) {
  CLocPage* page = Owner();
  ILocStavePasses* passes = page ? page->StavePasses() : nullptr;
  if (!passes) return false;
  const CLocBeamPage& group = Group(g);
  const LocBeamStemEntry e = group.GetStemEntry(i);
  try {
    CLocStave* stave = StaveOf(e.stave);
    CLocStem* stem = stave->GetStem(e.stem);
    if (!stem->segmentFits[0].valid && !stem->segmentFits[1].valid) return false;
    // Only entries on the group's owner stave are lengthened, and only under a line of at least
    // two and a half spacings, 25 columns for a spacing of 10.
    if (group.FindOwnerStave() != e.stave) return false;
    const int spacing = stave->params.LineSpacing();
    if (group.line.x1 - group.line.x0 + 1 < (5 * spacing + 1) / 2) return false;
    // The attachment is only a trial at this point, so the stem itself must not change. The copy's
    // beam counts at this end are cleared first so that old ones do not mix in.
    CLocStem copy = *stem;
    ClearBeamEnd(copy, e.end);
    const int y = group.LineYAt((Left(copy) + Right(copy)) / 2);
    const int t = (std::abs(group.line.thickness) + 2 * stave->params.beamThicknessMean + 1) / 3;
    if (!passes->AttachBeam(copy, stave->params, y, group.line.x0, group.line.x1, t, group.line.slope, e.end))
      return false;
    if (copy.stemRect.IsRectEmpty()) return false;
    passes->MeasureNotes(*stave, copy);
    if (HasFreeNoteAtEnd(e.end, copy, e.stave)) return false;
    // The search goes away from the beam: downwards for a beam at the top end, upwards for one at
    // the bottom.
    const CRect box = FindNoteBeyondStem(e.stave, e.stem, e.end == 0 ? 1 : 0);
    if (box.IsRectEmpty()) return false;
    return ExtendStem(e.stave, e.stem, box, e.end, index);
  } catch (const CLocExc&) {
    // The entry stays as it is.
  } catch (const CLocExc_BadNum&) {
  }
  return false;
}

// Here e is the beamed end. A stem beamed at the top has its head to the left, one beamed at the
// bottom to the right, and only solid notes on that side count. Notes lying on a beam of at least
// two and a half spacings are ignored, because thick beam ink can measure like a head.
bool CLocMgrBeam::HasFreeNoteAtEnd(int e, const CLocStem& stem, int s) const {
  const int L = (5 * StaveOf(s)->params.LineSpacing() + 1) / 2;
  for (int n = 0; n < std::min(stem.noteCount, kMaxNotesPerStem); ++n) {
    const CLocNote& note = stem.notes[n];
    if (!note.solid || (note.leftOfStem != 0) != (e == 0)) continue;
    if (!IsOnBeamLine(note.headRect, L) && !IsOnBeamBand(note.headRect, L)) return true;
  }
  return false;
}

// Direction 0 searches upwards and 1 downwards. The stem is stretched on a copy as far as the
// neighbouring stave's territory and its notes are measured anew. The result is the stem's box
// from its beamed end to the found note, or an empty box.
CRect CLocMgrBeam::FindNoteBeyondStem(int s, int k, int direction) const {
  CLocPage* page = Owner();
  ILocStavePasses* passes = page ? page->StavePasses() : nullptr;
  CLocStave* stave = StaveOf(s);
  const CLocStem& stem = *stave->GetStem(k);
  const CRect& r = stem.stemRect;
  int r0 = 0, r1 = 0;
  if (direction == 0) {
    r1 = r.bottom - 1;
    if (s == 0) {
      int top = 0, bottom = 0;
      stave->GetStaveTopBottom(r.left, top, bottom);
      // The top stave has no boundary above it, so the search goes one stave height further up,
      // but not off the page: a stave from row 200 to 240 gives 160.
      r0 = std::max(0, 2 * top - bottom);
    } else {
      r0 = page->GetBoundaryBetweenStaves(s - 1, r.left);
    }
  } else {
    r0 = r.top;
    // Below the last stave the page's end is the limit.
    r1 = s + 1 >= page->CountStaves() ? page->GetPageHeight() - 1 : page->GetBoundaryBetweenStaves(s, r.left);
  }
  if (r0 >= r1 || !passes) return CRect();
  CLocStem copy = stem;
  copy.stemRect = CRect(r.left, r0, r.right, r1);
  copy.boundingRect = copy.stemRect;
  passes->MeasureNotes(*stave, copy);
  bool found = false;
  int h = 0;
  for (int n = 0; n < std::min(copy.noteCount, kMaxNotesPerStem); ++n) {
    const CLocNote& note = copy.notes[n];
    if (!note.solid || IsOnBeamLine(note.headRect, 0) || IsOnBeamBand(note.headRect, 0)) continue;
    if (direction == 0 && !note.leftOfStem) {
      // Of several heads the one nearest the beamed end wins: the lowest when searching upwards,
      // the highest when searching downwards. The stem thus does not run on into a note further
      // away.
      h = found ? std::max(h, note.headRect.top) : note.headRect.top;
      found = true;
    } else if (direction == 1 && note.leftOfStem) {
      const int b = note.headRect.bottom - 1;
      h = found ? std::min(h, b) : b;
      found = true;
    }
  }
  if (!found) return CRect();
  // A head lying wholly beyond the beamed end would turn the box upside down, so the answer is
  // then empty.
  if (direction == 0) return h < r.bottom ? CRect(r.left, h, r.right, r.bottom) : CRect();
  return h >= r.top ? CRect(r.left, r.top, r.right, h + 1) : CRect();
}

// Compares with the upright rectangle around the line's two ends, without its thickness; for a
// slanting beam this also takes in the corners beside it. IsOnBeamBand follows the slope instead.
// A minWidth of 0 lets every line count.
bool CLocMgrBeam::IsOnBeamLine(const CRect& box, int minWidth) const {
  for (const CLocBeamPage& g : groups_) {
    const CLocSegment& l = g.line;
    if (minWidth >= 1 && l.x1 - l.x0 < minWidth) continue;
    const CRect r(l.x0, std::min(l.y0, l.y1), l.x1 + 1, std::max(l.y0, l.y1) + 1);
    CRect meet;
    if (meet.IntersectRect(r, box)) return true;
  }
  return false;
}

bool CLocMgrBeam::IsOnBeamBand(const CRect& box, int minLength) const {
  for (const CLocBeamPage& g : groups_) {
    const CLocSegment& l = g.line;
    if (minLength >= 1 && l.x1 - l.x0 + 1 < minLength) continue;
    // Only the columns shared by box and line matter. The box's right edge is exclusive and the
    // line's x1 inclusive, hence the - 1.
    const int a = std::max(box.left, l.x0), b = std::min(box.right - 1, l.x1);
    if (a > b) continue;
    const int thick = std::max(std::abs(l.thickness), 1);
    // The band's rows over the box's columns: the line falls or rises along them.
    const int ya = g.LineYAt(a), yb = g.LineYAt(b);
    // With line rows 50 and 54 at the two columns and a thickness of 6, the band covers rows 50 to
    // 59.
    const int top = std::min(ya, yb), bottom = std::max(ya, yb) + thick;
    if (top < box.bottom && box.top < bottom) return true;
  }
  return false;
}

// Judges the box by its centre alone, which must lie strictly between the group's outer edges and
// within the rows of its beams. Groups of fewer than two stems, or with a stem that cannot be
// looked up, are passed over.
bool CLocMgrBeam::LiesOnBeams(const CRect& box) const {
  const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  for (const CLocBeamPage& g : groups_) {
    const int n = g.StemCount();
    if (n < 2) continue;
    int left = g.line.x0, right = g.line.x1, lower = 0, depth = 0;
    bool stems = true;
    for (int i = 0; i < n; ++i) {
      const CLocStem* stem = nullptr;
      try {
        stem = g.GetStem(i);
      } catch (const CLocExc&) {
      } catch (const CLocExc_BadNum&) {
      }
      if (!stem) {
        stems = false;
        break;
      }
      const int end = g.GetStemEntry(i).end;
      lower += end == 1;
      left = std::min(left, Left(*stem));
      right = std::max(right, Right(*stem));
      // The beams the stem end met on either side; one side may have lost a beam to noise.
      const CLocBeamStub& stub = end ? stem->bottomStub : stem->topStub;
      if (stub.leftCount > 0) depth = std::max(depth, std::abs(stub.firstLineY - stub.lastLeftLineY));
      if (stub.rightCount > 0) depth = std::max(depth, std::abs(stub.firstLineY - stub.lastRightLineY));
    }
    if (!stems || cx <= left || cx >= right) continue;
    const int thick = std::max(std::abs(g.line.thickness), 1);
    depth = std::max(depth, thick);
    const int pad = std::max(1, thick / 3);
    // The line is the outer beam's top edge; the further beams lie towards the notes.
    const int y = g.LineYAt(cx);
    // The side with more stem ends decides where the further beams lie, and a tie counts as the
    // lower end. With y = 50, thickness 6, depth 16 and so a pad of 2, the accepted rows are 48 to
    // 68 for beams at the top and 38 to 58 for beams at the bottom.
    const bool lowerEnd = 2 * lower >= n;
    const int top = lowerEnd ? y + thick - depth : y, bottom = lowerEnd ? y + thick : y + depth;
    if (cy >= top - pad && cy <= bottom + pad) return true;
  }
  return false;
}

// Settles the stems whose beamed end differs from the one most of their group uses; the others are
// not touched.
void CLocMgrBeam::SettleStemEnds() {
  for (CLocBeamPage& group : groups_) {
    try {
      int main = 0;
      bool lowerEnd = false;
      group.MajorityStave(main, lowerEnd);
      for (int i = 0; i < group.StemCount(); ++i) {
        const LocBeamStemEntry& e = group.GetStemEntry(i);
        if ((e.end == 1) != lowerEnd) StaveOf(e.stave)->GetStem(e.stem)->SettleEnd(e.end);
      }
    } catch (const CLocExc&) {
    } catch (const CLocExc_BadNum&) {
    }
  }
}

// ---- notifications ----

void CLocMgrBeam::OnStemRemoved(int stave, int stem) {
  // Entries name their stems by index, so each removal from a stave has to be passed on here.
  // Entries of the removed stem go, those of later stems in the same stave move down by one, and
  // groups left empty are erased.
  for (int g = 0; g < GroupCount();) {
    CLocBeamPage& group = groups_[static_cast<size_t>(g)];
    for (int i = 0; i < group.StemCount();) {
      const LocBeamStemEntry& e = group.GetStemEntry(i);
      if (e.stave == stave && e.stem == stem) {
        group.RemoveStem(i);
        continue;
      }
      if (e.stave == stave && e.stem > stem) group.SetStemInfo(i, e.stave, e.stem - 1, e.end);
      ++i;
    }
    if (group.StemCount() == 0) groups_.erase(groups_.begin() + g);
    else ++g;
  }
}

// Keeps the entries' indices right after a stem was inserted at `stem`. Later stems move up by
// one. An entry at that very index moves too, except that with `flag` set a top-end entry stays,
// so that it then names the inserted stem.
int CLocMgrBeam::OnStemInserted(int stave, int stem, bool flag) {
  for (CLocBeamPage& group : groups_) {
    for (int i = 0; i < group.StemCount(); ++i) {
      const LocBeamStemEntry& e = group.GetStemEntry(i);
      if (e.stave != stave) continue;
      if (e.stem > stem || (e.stem == stem && (!flag || e.end == 1))) group.SetStemInfo(i, e.stave, e.stem + 1, e.end);
    }
  }
  return 1;
}

// ---- mask and commit ----

void CLocMgrBeam::AddBeamsToMask(CLocMask& mask) {
  for (CLocBeamPage& group : groups_) {
    const int n = group.StemCount();
    if (n < 2) continue;
    try {
      // Entries by the stems' left edges.
      for (int i = 0; i + 1 < n; ++i) {
        // The bands below run between neighbouring stems, so the entries are first put in order
        // from left to right. The new order stays in the group.
        int best = i;
        for (int j = i + 1; j < n; ++j)
          if (Left(*group.GetStem(j)) < Left(*group.GetStem(best))) best = j;
        if (best != i) {
          // Both entries are copied, because the first SetStemInfo overwrites one of them.
          const LocBeamStemEntry a = group.GetStemEntry(i), b = group.GetStemEntry(best);
          group.SetStemInfo(i, b.stave, b.stem, b.end);
          group.SetStemInfo(best, a.stave, a.stem, a.end);
        }
      }
      // A third of the stave's beam thickness is added above and below each band, 2 rows for a
      // thickness of 6.
      const int g = StaveOf(group.GetStemEntry(n - 2).stave)->params.beamThicknessMean / 3;
      for (int i = 0; i + 1 < n; ++i) {
        const LocBeamStemEntry& ea = group.GetStemEntry(i);
        const LocBeamStemEntry& eb = group.GetStemEntry(i + 1);
        const CLocStem& left = *group.GetStem(i);
        const CLocStem& right = *group.GetStem(i + 1);
        const CLocBeamStub& bl = ea.end ? left.bottomStub : left.topStub;
        const CLocBeamStub& br = eb.end ? right.bottomStub : right.topStub;
        // A band is drawn only where both stems have beams on the sides facing each other, so a
        // gap in the beam is not erased.
        if (bl.rightCount < 1 || br.leftCount < 1) continue;
        // The first beam can lie above or below the last, depending on the stem end, so the rows
        // are ordered here. Rows 50 and 62 with a margin of 2 are erased from 48 to 64 at that
        // stem.
        const int la = std::min(bl.firstLineY, bl.lastRightLineY), lb = std::max(bl.firstLineY, bl.lastRightLineY);
        const int ra = std::min(br.firstLineY, br.lastLeftLineY), rb = std::max(br.firstLineY, br.lastLeftLineY);
        mask.FillBand(Right(left), la - g, lb + g, Left(right), ra - g, rb + g);
      }
    } catch (const CLocExc&) {
    } catch (const CLocExc_BadNum&) {
    }
  }
}

// Whether stave s holds anything of its own between columns left and right: a stem outside
// the group, a whole note or a rest.
bool CLocMgrBeam::StaveHoldsOtherItems(const CLocBeamPage& group, int s, int left, int right) const {
  const CLocStave* stave = StaveOf(s);
  const auto inGroup = [&group](const CLocStem* stem) {
    for (int i = 0; i < group.StemCount(); ++i)
      if (group.GetStem(i) == stem) return true;
    return false;
  };
  // Columns that merely touch already count, and empty boxes never do.
  const auto within = [left, right](const CRect& r) { return !r.IsRectEmpty() && r.left <= right && r.right >= left; };
  for (int k = 0; k < stave->StemCount(); ++k)
    if (within(stave->stems[k].boundingRect) && !inGroup(&stave->stems[k])) return true;
  for (const CLocStem& extra : stave->extraStems)
    if (within(extra.boundingRect)) return true;
  if (const CLocPage* page = Owner())
    for (int i = 0; i < page->rests.GetCount(); ++i) {
      const TLocMgrData* rest = page->rests.GetItem(i);
      if (rest->key == s && within(rest->rect)) return true;
    }
  return false;
}

// The stave whose measure takes a group's stems: its majority stave `main`, unless the group's
// stems stand on two staves and the upper one has nothing else under the beam. Such a beam
// carries the upper stave's line of time across the lower stave (the run of an arpeggio or a
// scale that the upper stave goes on with): in the lower stave's bar the upper stave would lose
// that time and read its later notes too early.
// A group whose stems stand on the staves above and below a third one (a beam crossing it) is
// that stave's: its notes go to the staves next to it, each on the stave it stands on, and a
// stave further away than the next one has no place for them.
int CLocMgrBeam::CommitStave(const CLocBeamPage& group, int main) const {
  int upper = main, lower = main, left = 0, right = 0;
  for (int i = 0; i < group.StemCount(); ++i) {
    upper = std::min(upper, group.GetStemEntry(i).stave);
    lower = std::max(lower, group.GetStemEntry(i).stave);
    const CRect& r = group.GetStem(i)->stemRect;
    left = i == 0 ? r.left : std::min(left, r.left);
    right = i == 0 ? r.right : std::max(right, r.right);
  }
  // Stems on staves 1 and 3, for example, give stave 2, whichever stave has the majority.
  if (lower - upper == 2) return upper + 1;
  if (upper == main || StaveHoldsOtherItems(group, upper, left, right)) return main;
  return upper;
}

// Hands each group with at least two beamed stems to the builder as one beam, then commits its
// stems on it. Groups that give no beam are erased. After an exception the group stays in the list
// and the next one is tried.
void CLocMgrBeam::CommitAll(CRecogScoreBuilder& builder, int cursor) {
  CLocPage* page = Owner();
  ILocStavePasses* passes = page ? page->StavePasses() : nullptr;
  for (int g = 0; g < GroupCount();) {
    CLocBeamPage& group = groups_[static_cast<size_t>(g)];
    bool keep = true;
    try {
      int main = 0;
      bool lowerEnd = false;
      group.MajorityStave(main, lowerEnd);
      main = CommitStave(group, main);
      // A group whose main stave cannot be selected is left out; its stems come out unbeamed
      // with the other stems, and the later groups are still committed.
      if (!builder.SelectPageStave(cursor, main)) {
        ++g;
        continue;
      }
      // Stems without a counted beam leave first, since the number that remain decides whether
      // there is a beam at all.
      for (int i = 0; i < group.StemCount();) {
        if (HasAttachment(*group.GetStem(i))) ++i;
        else group.RemoveStem(i);
      }
      int beam = -1;
      if (group.StemCount() >= 2 && passes) beam = builder.AddBeam(cursor, group.line.y0, group.line.y1);
      group.scoreBeam = beam;
      if (beam >= 0) {
        const CLocStaveParams& params = StaveOf(main)->params;
        for (int i = 0; i < group.StemCount(); ++i) {
          const LocBeamStemEntry& e = group.GetStemEntry(i);
          // The stave is passed relative to the commit stave: with main = 2, a stem on stave 1
          // gets -1.
          passes->CommitBeamed(*group.GetStem(i), builder, cursor, params, e.stave - main, e.end, beam);
        }
      } else {
        for (int i = 0; i < group.StemCount(); ++i) {
          const LocBeamStemEntry& e = group.GetStemEntry(i);
          // A stem left alone loses its beam counts at this end, so that it does not keep beams of
          // a group that no longer exists.
          if (group.StemCount() < 2) ClearBeamEnd(*group.GetStem(i), e.end);
        }
        keep = false;
      }
    } catch (const CLocExc&) {
    } catch (const CLocExc_BadNum&) {
    }
    if (keep) ++g;
    else groups_.erase(groups_.begin() + g);
  }
}

}  // namespace cant::recog
