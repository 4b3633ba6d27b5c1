#pragma once
// A beam group of a page: one beam line (a thick, possibly sloped segment) and the stems that
// hang from it, possibly on several staves of a system. Stems are named by (page stave index,
// stem index in that stave, end): end 0 when the beam meets the stem's upper end, 1 the lower.
// Also the walk over the runs of neighbouring stems that one beam level of a group connects.
#include <array>
#include <memory>
#include <vector>

#include "recog/driver/RecogGeometry.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {

class CLocPage;
class CLocStaveParams;

struct LocBeamStemEntry {
  int stave = -1;
  int stem = -1;
  int end = 0;
};

class CLocBeamRunIterator;

class CLocBeamPage {
 public:
  static constexpr int kMaxStems = 32;

  explicit CLocBeamPage(CLocPage* page = nullptr);
  void Reset();
  void SetLine(const CLocSegment& segment);

  int StemCount() const { return stemCount_; }
  const LocBeamStemEntry& GetStemEntry(int i) const;
  void GetStemInfo(int i, int& stave, int& stem, int& end) const;
  void SetStemInfo(int i, int stave, int stem, int end);
  CLocStem* GetStem(int i) const;
  bool HasStem(int stave, int stem) const;
  int FindStem(int stave, int stem, int end) const;
  // The new entry's index; -1 when the group is full or the stave rule refuses it.
  int AddStem(int stave, int stem, int end);
  void RemoveStem(int i);
  // Adds every stem of `other` not yet in this group (refusals are ignored).
  void MergeStems(const CLocBeamPage& other);
  // By stave, and within a stave left to right (stems of a stave are stored right to left).
  void SortStems();

  // The stave the group belongs to: the one whose boundary with the next lies below (or well
  // below the middle of) the stems and line; -1 when the boundary cuts them near the middle.
  int FindOwnerStave() const;
  // The stave with the most entries (the first to reach the most, in entry order) and whether
  // at least half of the entries meet the beam at the stem's lower end; throws
  // CLocExc_NoStemsInBeam for an empty group.
  bool MajorityStave(int& stave, bool& lowerEnd) const;

  // The line's y at column x (from its left end along its slope).
  int LineYAt(int x) const;
  // Joins a segment into the line when it continues it: x ranges overlapping or within `t`,
  // slopes agreeing and both ends of the shorter within `t` of the longer's course.
  bool AbsorbSegment(const CLocSegment& segment, int t);
  // Whether a stem's rectangle meets the line within `t` at one of its ends; `end` says which.
  bool StemCrossesLine(const CRect& stem, int t, int& end) const;
  // Cuts the line to [a, b] (a new end takes the line's y there).
  void SetExtent(int a, int b);
  // Takes the other line's extent and thickness where they reach further.
  void MergeLine(const CLocSegment& other);
  void SetSlopeFromEnds();

  CLocBeamRunIterator BeginRuns(int level) const;
  CLocBeamRunIterator EndRuns(const CLocBeamRunIterator& it) const;

  CLocSegment line;
  int seedCount = 0;
  int crossStaveA = 1;  // 0 allows only the group's middle stave
  int crossStaveB = 1;  // 0 forbids staves below the middle stave
  std::array<int, 2> beamSeeds{1, 1};
  int scoreBeam = -1;   // the builder's beam at commit
  CLocPage* page = nullptr;

 private:
  void CheckIndex(int i) const;
  int stemCount_ = 0;
  std::array<LocBeamStemEntry, kMaxStems> entries_{};
};

// The runs of neighbouring stems of one group that one beam level connects. Level 0: all the
// stems; level v > 0: beam line v at the upper end of the stems whose middle lies at or below
// the group line; v < 0: line -v at the lower end of the stems whose middle lies above it.
class CLocBeamRunIterator {
 public:
  CLocBeamRunIterator(const CLocBeamPage& group, int level);
  // Same group, level and stem list, at the end position.
  CLocBeamRunIterator(const CLocBeamRunIterator& other);
  CLocBeamRunIterator& operator=(const CLocBeamRunIterator&) = default;
  void Next();
  bool operator!=(const CLocBeamRunIterator& o) const {
    return group_ != o.group_ || level_ != o.level_ || first_ != o.first_ || last_ != o.last_;
  }
  bool AtEnd() const { return first_ >= Size(); }
  // Positions first .. last - 1 of the stem list.
  int First() const { return first_; }
  int Last() const { return last_; }
  // The thick segment of the current run's beam; all zero at the end or when none results.
  CThickSegment GetBeamSegment() const;

 private:
  int Size() const { return static_cast<int>(stems_->size()); }
  void Scan(int from);
  const CLocBeamPage* group_;
  int level_;
  int first_ = 0, last_ = 0;
  std::shared_ptr<std::vector<CLocStem*>> stems_;
};

}  // namespace cant::recog
