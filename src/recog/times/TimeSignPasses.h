#pragma once
// The time-signature passes of the stave starts and of the columns after barlines: each
// stave's search on black-count profiles (two stacked numbers, the common-time and the
// cut-time symbols), the checks of the symbols, the barline veto, and the vote that settles
// one time signature per system, the same on all its staves.
#include <array>
#include <cstdint>
#include <vector>

#include "recog/driver/RecogGeometry.h"
#include "recog/times/BandCounts.h"
#include "recog/times/TimeDigitReader.h"

namespace cant::recog {

class CRecogPageContext;
class CLocMgrKeySign;
class CLocMgrTimeSign;
class CKeySignatureSearch;
struct CStaveLineSet;

// Code of a time signature as the passes exchange it: 0 none, 2 cut time, 4 common time,
// numerator * 256 + denominator for two stacked numbers.
constexpr int kTimeCutTime = 2;
constexpr int kTimeCommonTime = 4;

// The regions after 0 .. 7 accidentals of a stave's key signature and the chosen ninth.
struct CStaveStartRegions {
  std::array<ShortRect, 9> regions{};
  ShortRect& Chosen() { return regions[8]; }
};

// What a stave holds at a barline column when its key and time are read again there.
struct CBarlineKeyScan {
  int clef = 0;      // the stave's clef code
  int key = 0;       // in: the key in force (count | kind, 0 none); out: the key now in force
  int code = 0;      // out: the time-signature code found
  ShortRect chosen;  // out: where what was read ends (a column at x when nothing was)
};

class CTimeSignPasses {
 public:
  explicit CTimeSignPasses(CRecogPageContext& ctx);
  virtual ~CTimeSignPasses() = default;

  // One vote over the staves of every system (systems from the stave table's chains). Per
  // stave (page index): its start regions, its key result (low byte the accidentals), the
  // code found (out) and the start x relative to the system's reference (out; INT_MIN none).
  // Decided systems go to `manager` (may be null).
  void VoteTimeSignatures(std::vector<CStaveStartRegions>& regions, const std::vector<int>& keyResults,
                          std::vector<int>& codes, std::vector<int>& startX, CLocMgrTimeSign* manager);
  // The search on one stave: `region`'s edges bound what lies before it on entry; on exit it
  // holds what was found.
  virtual int FindTimeSignature(ShortRect& region, int stave);
  // The quick test before each further accidental of a key signature: 4 common time, 2 cut
  // time, numerator * 256 + denominator, or 0 when the rectangle starts no time signature.
  int IsTimeSignatureStart(const ShortRect& rect, const CStaveLineSet& lines);
  // 0 when the rectangle looks like a barline, 1028 otherwise.
  int PassesBarlineVeto(const ShortRect& rect, int stave);
  // Whether the upright stroke `stroke` on stave `stave` (a barline candidate) belongs to the
  // digits of a time signature: the ink it stands in, parted from its neighbours by paper
  // and with paper above and below the stave, reads as a numerator over a denominator of 2, 4,
  // 8, 16 or 32 (a one's stem, or a one's stem continued by the digit under it).
  bool IsDigitStroke(int stave, const ShortRect& stroke);
  bool CheckCutTime(const ShortRect& rect, const CStaveLineSet& lines);
  bool CheckCommonTime(const ShortRect& rect, const CStaveLineSet& lines);

  // Key and time signature of stave n read again at column x after a barline: the naturals
  // cancelling the key in force, a new key, then a time signature. True when a key was
  // accepted or a time signature found. `strokes`: the stave's vertical strokes. An accepted
  // key becomes an item of `keys` (may be null) with the cancelling naturals in front of it.
  bool ScanKeyAndTimeAfterBarline(int stave, int x, CBarlineKeyScan& scan, CKeySignatureSearch& keys,
                                  std::vector<ShortRect>& strokes, CLocMgrKeySign* items);

  // The page's systems as lists of page stave indices.
  std::vector<std::vector<int>> Systems() const;

  // The page's digit reader.
  CTimeDigitReader& Digits() { return digits_; }

 protected:
  using Counts = CBandCounts;
  // Column / row black counts of a rect into the column / row buffer.
  Counts Columns(int left, int top, int right, int bottom);
  Counts Rows(int left, int top, int right, int bottom);
  int Col(int i) const { return i >= 0 && i < static_cast<int>(cols_.size()) ? cols_[static_cast<size_t>(i)] : 0; }
  CStaveLineSet LinesAt(int stave, int x) const;
  // A run of columns of the column buffer from `from`: columns at or below the threshold
  // skipped, then those above it taken, the threshold rising as `rise` says. [start, end)
  // relative to the buffer; start == end when there is none.
  template <class Rise>
  void ColumnRun(int from, int size, int threshold, Rise rise, int& start, int& end) const;
  bool SelectStave(int stave);

  CRecogPageContext& ctx_;
  int u_ = 1;
  std::vector<int16_t> cols_;
  std::vector<int16_t> rows_;
  CTimeDigitReader digits_;
};

}  // namespace cant::recog
