#pragma once
// The vertical segment scanner of the page localiser: the thin vertical black strokes of one
// stave's search zones (stems and the like), kept in a list of at most 1000 segments in
// decreasing order of left edge, then of top. Two scanners run on every stave: a narrow one
// whose segments become the first stems and a tolerant one (two pixels wider) whose segments
// become the stave's segment rectangles. Strokes inside claimed areas (guitar frames, clefs,
// pedal and dynamics symbols) are cut away or dropped.
#include <cstdint>
#include <vector>

#include "base/Geometry.h"

namespace cant::recog {

class CLocMgr;
class CLocPage;
class CRecogRunLengths;
struct CRecogZoneSet;
struct RecogStaveRecord;
struct ShortRect;
struct StemPageContext;

constexpr int kMaxScannerSegments = 1000;

// Summed line thickness of a stave: the record's line weight, which the barline stage sets
// to the stave's plain-column count (five 3-pixel lines weigh 15). It is not multiplied by
// the line count again.
int StaveLineWeight(const RecogStaveRecord& stave);
// The widest stroke the narrow scanner derives from that weight: max(6, (k/5 + 2) * 1.3).
int NarrowSegmentWidth(int lineWeight);

class CLocSegmentScanner {
 public:
  CLocSegmentScanner(const CRecogRunLengths* runs, const CLocPage* symbols = nullptr);
  CLocSegmentScanner(const CLocSegmentScanner&) = delete;
  CLocSegmentScanner& operator=(const CLocSegmentScanner&) = delete;

  void Reset();
  // A different stave empties the list; the same stave adds to it.
  void SelectStave(int staveIndex);
  void SetManagers(const CLocMgr* frames, const CLocMgr* clefs) {
    frameMgr_ = frames;
    clefMgr_ = clefs;
  }
  void SetSymbolAreas(const CLocPage* symbols) { symbols_ = symbols; }
  // A page context whose band of running column sums, while one is open, gives the zones'
  // column counts (the stem pass's own page; none: always the run tables).
  void SetColumnSums(const StemPageContext* page) { sums_ = page; }
  // Scans the zone above, on and below the current stave. maxWidth -1 derives the narrow
  // limit from the current stave's line weight. Always 1.
  int ScanStave(const RecogStaveRecord* above, const RecogStaveRecord* current, const RecogStaveRecord* below,
                const CRecogZoneSet& zones, int maxWidth);
  // Drops a segment that its list neighbour contains. Always 1.
  int RemoveContainedSegments();

  int Count() const { return list_[0]; }
  // The segment list: word 0 the count, then left, top, right, bottom per segment (the
  // form the stave records take).
  const int16_t* Segments() const { return list_.data(); }
  CRect Segment(int i) const;
  int StaveIndex() const { return staveIndex_; }
  int MaxWidth() const { return maxWidth_; }
  int GapTolerance() const { return gap_; }
  int MinContrast() const { return contrast_; }

  // Single steps, open for tests.
  bool AddSegment(const CRect& seg);
  bool ClipToClaimedItems(const CLocMgr* mgr, CRect& seg) const;
  bool IsNearestStave(int top, int bottom, int x) const;

 private:
  struct Trace {
    int top = 0;
    int bottom = 0;
    bool white = false;  // started in a white run longer than the gap tolerance
  };
  void ScanZone(const ShortRect& zone);
  Trace FindColumnSegment(int x, int y) const;
  bool ProbeSegmentLength(CRect& seg) const;
  bool FitSegmentWidth(CRect& seg);
  bool ClipToArea(const CRect& area, CRect& seg, bool& cut) const;
  bool MergeSegment(int i, const CRect& seg);
  void Put(int i, const CRect& r);
  CRect Get(int i) const { return Segment(i); }
  void InsertAt(int i, const CRect& r);
  void RemoveAt(int i);
  int Spacing() const;

  const CRecogRunLengths* runs_;
  const CLocPage* symbols_;  // its pedal and dynamics marks
  const StemPageContext* sums_ = nullptr;
  const CLocMgr* frameMgr_ = nullptr;
  const CLocMgr* clefMgr_ = nullptr;
  int staveIndex_ = 0;
  int edgeWidth_ = 1;
  int contrast_ = 0;
  int gap_ = 0;
  int probeColumns_ = 2;
  int maxWidth_ = 0;
  const RecogStaveRecord* staves_[3] = {};
  const ShortRect* zones_[3] = {};
  std::vector<int16_t> columnCounts_;
  std::vector<int16_t> list_;
};

}  // namespace cant::recog
