#pragma once
// The time-signature localiser: on every stave, column by column, two stacked numbers
// (where every space of the stave is inked over one to three spacings) and the common-time
// and cut-time symbols (where only the two middle spaces are inked); the boxes are asked of
// the time-signature nets and what they read goes to the page's time-signature manager.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "recog/driver/RecogGeometry.h"
#include "recog/locpage/LocMgrTimeSign.h"
#include "recog/stave/RegionTracer.h"

namespace cant::recog {

class CLocPage;
class CRecogRunLengths;
struct CStaveLineSet;
struct RecogStaveRecord;
struct RecogStaveTable;

// The nets' answers for a box of the page: the best label (0 when the net is not loaded).
class ITimeSignNets {
 public:
  virtual ~ITimeSignNets() = default;
  // 172 .. 190: the numbers 1 .. 19; 171 reject.
  virtual int ClassifyTimeSignNumber(const CRecogBox& box) = 0;
  // 125 common time, 126 cut time; 171 reject.
  virtual int ClassifySemicircleTimeSign(const CRecogBox& box) = 0;
};

class CTimeSignLocaliser {
 public:
  static constexpr int kMaxCandidates = 1000;
  static constexpr int kMaxGroupVoters = 100;
  static constexpr int kMaxSamples = 10000;

  // `grey` (the page's grey copy, value 0 black; may be null: boxes are not extended) and
  // `nets` (may be null: nothing is read) stay the caller's.
  CTimeSignLocaliser(CLocPage& page, const CRecogRunLengths& runs, const RecogStaveTable& staves,
                     const CRegionTracer::Image* grey, ITimeSignNets* nets);

  // Called with rows [top, bottom) before the grey copy's pixels there are read: a caller may
  // make the copy a part at a time, where it is read (unset: the copy is whole).
  void SetGreyRowsMaker(std::function<void(int top, int bottom)> make) { makeGreyRows_ = std::move(make); }

  // Scans every stave, appends the found signatures to the page's manager and merges.
  void LocaliseAll();
  // One stave's column scan into the found list.
  void LocaliseStave(int stave, CLocMgrTimeSign::FoundList& found);

  bool IsSpaceInked(int stave, const CStaveLineSet& lines, int x, int space, bool strict);
  bool HasInkedSpace(int stave, int x);
  bool AllSpacesInkedAround(int stave, int x);
  // The box of a semicircle symbol starting at column x; empty when none.
  CRecogBox FindSemicircleBox(int stave, int x);
  CRecogBox MeasureSemicircle(int stave, int x);
  bool HasNoLongStem(int stave, const CRecogBox& box);
  void ExtendBoxVertically(CRecogBox& box, int spacing);
  bool HasNoSpaceGap(int stave, const CRecogBox& box);
  bool HasNoLedgerStem(int stave, const CRecogBox& box);
  // Groups of overlapping candidates, in order; each group's best right-aligned box.
  static std::vector<std::vector<CRecogBox>> GroupCandidateBoxes(const std::vector<CRecogBox>& boxes);
  // The box with the most later boxes whose right edge lies within 2 px of its own (the
  // first such); only the first kMaxGroupVoters boxes of a group vote. Empty for no boxes.
  static CRecogBox VoteAlignedBox(const std::vector<CRecogBox>& group);
  CRecogBox SquareSemicircleBox(int stave, const CRecogBox& box);

 private:
  const RecogStaveRecord& Record(int stave) const;
  CStaveLineSet LinesAt(int stave, int x) const;
  int FirstColumn(int stave) const;
  int LastColumn(int stave) const;
  void DigitPath(int stave, int x, CLocMgrTimeSign::FoundList& found);
  // The numbers over the run of columns with an inked space around x; true when they were
  // read as a time signature, or when these columns were the last ones asked about.
  bool ReadDigits(int stave, int x, CLocMgrTimeSign::FoundList& found);
  void ClassifySemicircles(int stave, const std::vector<CRecogBox>& candidates, CLocMgrTimeSign::FoundList& found);
  bool MeetsManagerItem(const CLocMgr& mgr, const CRecogBox& box) const;
  // Whether the box meets a signature of two numbers the stave passes read on the stave.
  bool MeetsNumbersRead(int stave, const CRecogBox& box) const;

  // Black pixels of column c over rows top .. bottom (inclusive) of space slot `space`,
  // remembered for the rows last asked per column during one stave's scan.
  int SpaceColumnCount(int space, int c, int top, int bottom);
  int InkThreshold(int stave);

  struct CachedCount {
    int top = 0, bottom = 0, count = 0;
    uint32_t stamp = 0;
  };
  std::vector<std::vector<CachedCount>> spaceCounts_;
  // Whether a column has an inked space, per column, for the stave and threshold it was asked
  // with (the stave's own, [0], and the heaviest, [1]): the digit scan asks it of the same
  // columns from every x of a run of ink, over both thresholds in turn.
  struct CachedInk {
    uint32_t stamp = 0;
    int threshold = 0;
    bool inked = false;
  };
  std::vector<CachedInk> inkedSpaces_[2];
  // A box of digits as extended and tested (ExtendBoxVertically, HasNoSpaceGap,
  // HasNoLedgerStem), for the stave and threshold it was measured with: every x of a run of
  // ink gives the same box.
  struct MeasuredDigits {
    uint32_t stamp = 0;
    int threshold = 0;
    CRecogBox asked{}, extended{};
    bool clear = false;
  };
  MeasuredDigits lastMeasured_[2];
  uint32_t stamp_ = 1;
  int thresholdStave_ = -1, threshold_ = 0;
  int thresholdOverride_ = 0;  // when set, the ink threshold of every stave

  CLocPage& page_;
  const CRecogRunLengths& runs_;
  const RecogStaveTable& staves_;
  const CRegionTracer::Image* grey_;
  std::function<void(int, int)> makeGreyRows_;
  ITimeSignNets* nets_;
  std::vector<int16_t> counts_;
  // The last pair of digit boxes classified in this stave's scan, over the stave's own ink
  // threshold ([0]) and over the heaviest one ([1]).
  CRecogBox lastUpper_[2]{}, lastLower_[2]{};
};

}  // namespace cant::recog
