#pragma once
// The page's table of detected staves, filled by staff detection and read by every later
// stage. Field order and widths are fixed: passes of several stages address the words of
// a record by their position.
#include <cstdint>

namespace cant::recog {

struct RecogStaveRecord;

constexpr int kMaxStaves = 36;        // capacity of the table and limit of the whole recognition
constexpr int kMaxStaveSamples = 9;
constexpr int kMaxStaveLines = 12;

// The lines of one stave at one column.
struct CStaveLineSet {
  int32_t x = 0;
  int32_t lineCount = 0;
  int32_t lineY[kMaxStaveLines] = {};
  int32_t spacingHint = 0;

  // Line y at any index; beyond the stave the pattern repeats (ledger-line positions).
  int GetLineY(int i) const;
  // y of a staff position: even p = line p / 2, odd p = the space between two lines.
  int GetPositionY(int p) const;
  // The staff position nearest to y.
  int GetNearestPosition(int y) const;

  // Lines of a stave at out.x, interpolated between its samples; 0 when out.x lies at or
  // beyond one of the stave's ends (the end sample is copied), 1 otherwise.
  static int Interpolate(CStaveLineSet& out, const RecogStaveRecord& stave);
};
static_assert(sizeof(CStaveLineSet) == 15 * 4);

struct RecogStaveRecord {
  int32_t joinFlags = 0;       // 2 stroke at left end, 8 joined above, 4 joined below
  int32_t rightJoinFlags = 0;  // 2 barline at right end, 4 below, 8 above, 0x10 group
  int32_t barlineFlags = 0;
  int32_t barlineWord3 = 0;
  int32_t endAdjustFlags = 0;
  int32_t barlineWord5 = 0;
  int32_t barlineWord6 = 0;
  int32_t lineThickness = 0;
  int32_t lineSpacing = 0;
  int32_t rise = 0;
  int32_t left = 0;
  int32_t right = 0;
  int32_t systemLeftOffset = 0;
  int32_t systemRightOffset = 0;
  int32_t systemMode = 0;
  int32_t recordReserved1 = 0;
  int32_t recordReserved2 = 0;
  int32_t endBlockRight = 0;
  int32_t endBlockLeft = 0;
  int32_t sampleCount = 0;
  int32_t splitFlags = 0;  // side-by-side systems: 1/2/4 left system, 0x10/0x20/0x40 right
  int32_t addedStave = 0;  // 1: a small stave found beside the detected ones (an ossia)
  int32_t recordReserved4 = 0;
  int32_t recordReserved5 = 0;
  CStaveLineSet samples[kMaxStaveSamples];
};
static_assert(sizeof(RecogStaveRecord) == 159 * 4);

struct RecogStaveTable {
  int32_t staveCount = 0;
  int32_t headerReserved1 = 0;
  int32_t currentStave = 0;
  int32_t headerReserved2 = 0;
  int32_t skew = 0;  // horizontal run per pixel of rise; 0 when level
  RecogStaveRecord* currentRecord = nullptr;
  RecogStaveRecord staves[kMaxStaves];

  // Zeroes the whole table (every word, every record).
  void Clear();
  // Makes stave i current (both cursor fields); false for an index outside the table.
  bool SelectStave(int i);
};

// Sets `rise` of the long staves and decides the page skew; stores it in `skew` and returns it.
int EstimatePageSkew(RecogStaveTable& table, int sixthInch);

// The lines of the table's current stave at a column.
class CRecogStaveCursor {
 public:
  explicit CRecogStaveCursor(RecogStaveTable* const* table) : table_(table) {}
  // 0 when there is no table or no current stave (out is cleared then).
  int GetLinesAt(CStaveLineSet& out) const;

 private:
  RecogStaveTable* const* table_;
};

}  // namespace cant::recog
