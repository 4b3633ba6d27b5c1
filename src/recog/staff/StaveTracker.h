#pragma once
// Staff detection by tracking: short horizontal segments found in 16 vertical strips are
// chained into lines across the page, lines with common ends are grouped into staves, and
// the staves are completed, ordered and written into the stave table.
#include <memory>
#include <vector>

#include "recog/staff/StaffInternal.h"

namespace cant::recog::staff {

// left, top, right, bottom; right and bottom exclusive.
struct TrackRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return left >= right || top >= bottom; }
  TrackRect Union(const TrackRect& o) const;
  bool operator==(const TrackRect&) const = default;
};

using TrackedSegment = TrackRect;

class CTrackedStave;

class CTrackedLine {
 public:
  std::vector<TrackedSegment> segments;  // ordered by left
  CTrackedStave* owner = nullptr;
  int meanY = 0;

  int GetLeft();
  int GetRight();
  int Width() { return GetRight() - GetLeft(); }
  const TrackRect& Bounds();
  void MarkStale() { bounds_ = TrackRect{}; }
  void UpdateMeanY();
  void GetRowRange(int& minTop, int& meanCentre, int& maxBottom) const;

 private:
  TrackRect bounds_;
};

class CTrackedStave {
 public:
  ~CTrackedStave();
  TrackRect rect;
  std::vector<CTrackedLine*> lines;  // sorted by meanY
  int rowsAbove = 0;
  int column = 0;
  unsigned columnFlags = 0;

  void AddLine(CTrackedLine* line);
  void RemoveLine(CTrackedLine* line);
  void SortLines();
  int GetSpacing() const;
  void GetSpacingRange(int& smallest, int& largest) const;
  void GetWidestGap(int& upper, int& lower) const;
  int GetFirstLineY() const { return lines.empty() ? 0 : lines.front()->meanY; }
  int GetLastLineY() const { return lines.empty() ? 0 : lines.back()->meanY; }
  // Sets the rectangle and clips every line's segments to it; lines that become empty leave
  // the stave (they stay in the tracker's list, emptied).
  void SetRect(const TrackRect& r);
};

class CStaveTracker {
 public:
  explicit CStaveTracker(const StaffPage& page);
  ~CStaveTracker();
  CStaveTracker(const CStaveTracker&) = delete;
  CStaveTracker& operator=(const CStaveTracker&) = delete;

  bool Run();
  void WriteStaveTable(RecogStaveTable& table);

  // Inspection (tests).
  const TrackRect& ContentRect() const { return content_; }
  size_t SegmentCount() const { return segments_.size(); }
  size_t LineCount() const { return lines_.size(); }
  size_t StaveCount() const { return staves_.size(); }
  int PageSpacing() const { return pageSpacing_; }
  double MeanThickness() const { return meanThickness_; }

 private:
  bool FindContentRect();
  void ScanStrips();
  void ScanStrip(const TrackRect& strip);
  void ScanBand(const TrackRect& piece);
  bool IsLineLikeBand(int x0, int x1, int r0, int r1);
  void BuildLines();
  void RebuildLines();
  static void RebuildFromSegments(CTrackedLine& line, std::vector<TrackedSegment> segs);
  void JoinLines(CTrackedLine& a, CTrackedLine& b);

  void GroupLinesIntoStaves();
  void SplitStaves();
  // Percentage of the line's extent with black on its rows.
  int LineCoverage(CTrackedLine& line) const;
  void TrimLedgerLines(CTrackedStave& s);
  void DropLedgerStaves();
  bool FilterStaves();
  void CompleteStaves();
  bool InsertMiddleLine(CTrackedStave& s);
  bool AddOuterLine(CTrackedStave& s);
  // `widthTol`: how much narrower than the stave a single line may be (at least `d`).
  CTrackedLine* FindFreeLine(int a, int b, int y, int d, int e, int y0, int y1, int widthTol = 0);
  // True when a stack of ledger lines lying along a stave was dropped.
  bool MergeOverlappingStaves();
  // True when staves that cross another were dropped.
  bool DropCrossingStaves();
  void CountStavesAbove();
  void AssignColumns();
  void ComputePageSpacing();
  void DropStrayOneLineStaves();
  void MarkColumnEnds();
  void TrimStaffEnds(CTrackedStave& s);
  void WriteStaveRecord(CTrackedStave& s, RecogStaveRecord& r);

  bool IsFree(const CTrackedLine* l) const;
  void DeleteStave(CTrackedStave* s);
  void DeleteLine(CTrackedLine* l);
  void CompactLines();
  void CompactStaves();

  StaffPage page_;  // a copy: it only refers to the context
  TrackRect content_;
  int stripCount_ = 16;
  std::vector<TrackedSegment> segments_;
  std::vector<std::unique_ptr<CTrackedLine>> lines_;
  std::vector<std::unique_ptr<CTrackedStave>> staves_;
  double meanThickness_ = -1.0;
  int pageSpacing_ = -1;
};

}  // namespace cant::recog::staff
