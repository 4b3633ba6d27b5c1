#pragma once
// Pieces shared by the two staff-detection algorithms and their end analysis: the page's
// lengths, row and column profiles over the run tables, and the record types of the
// projection algorithm. Internal to the staff folder (tests include it too).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "recog/driver/PageContext.h"
#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/staff/StaffDetection.h"

namespace cant::recog::staff {

// The page as staff detection sees it: run tables and the lengths derived from the resolution.
struct StaffPage {
  explicit StaffPage(CRecogPageContext& c)
      : ctx(c), rl(c.runLengths), W(c.pageFormat.width), H(c.pageFormat.height),
        u(std::max<int>(1, c.sixtyFourthInch)), S(std::max<int>(1, c.sixthInch)),
        dpi(c.resolution > 0 ? c.resolution : 300) {
    // Column profiles are taken over and over; finding a column's record walks the table
    // from the nearest indexed record, so the records are looked up once.
    const RecogRunTable& cols = rl.Columns();
    if (!cols.Empty() && W > 0) {
      columnRecords.resize(static_cast<size_t>(W), nullptr);
      for (int x = 0; x < W && x < cols.LineCount(); ++x) columnRecords[static_cast<size_t>(x)] = cols.Record(x);
    }
    const RecogRunTable& rows = rl.Rows();
    if (!rows.Empty() && H > 0) {
      rowRecords.resize(static_cast<size_t>(H), nullptr);
      for (int y = 0; y < H && y < rows.LineCount(); ++y) rowRecords[static_cast<size_t>(y)] = rows.Record(y);
    }
  }

  CRecogPageContext& ctx;
  const CRecogRunLengths& rl;
  int W, H;
  int u;    // sixty-fourth of an inch
  int S;    // sixth of an inch
  int dpi;
  using RecordList = std::vector<const uint16_t*>;
  RecordList columnRecords;  // one per column; empty without a column table
  RecordList rowRecords;     // one per row; empty without a row table

  const uint16_t* Row(int y) const {
    return y >= 0 && y < static_cast<int>(rowRecords.size()) ? rowRecords[static_cast<size_t>(y)] : nullptr;
  }
  const uint16_t* Column(int x) const {
    return x >= 0 && x < static_cast<int>(columnRecords.size()) ? columnRecords[static_cast<size_t>(x)] : nullptr;
  }
  // Black pixels of row y (the whole record, as the table counts them).
  int RowBlack(int y) const {
    const uint16_t* r = Row(y);
    return r ? RecogRunTable::BlackCount(r) : 0;
  }
  // Black pixels of row y in columns [x0, x1), clipped to the page.
  int BlackInRow(int y, int x0, int x1) const {
    const uint16_t* r = Row(y);
    x0 = std::max(x0, 0);
    x1 = std::min(x1, W);
    if (!r || x0 >= x1) return 0;
    return CRecogRunLengths::CountBlackOnLine(r, x0, x1);
  }
  // Black pixels of column x in rows [y0, y1), clipped.
  int BlackInColumn(int x, int y0, int y1) const {
    const uint16_t* c = Column(x);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, H);
    if (!c || x >= W || y0 >= y1) return 0;
    return CRecogRunLengths::CountBlackOnLine(c, y0, y1);
  }
  // Black pixels inside [x0, x1) x [y0, y1), clipped.
  long long BlackInBox(int x0, int y0, int x1, int y1) const {
    long long n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, H); ++y) n += BlackInRow(y, x0, x1);
    return n;
  }
};

// A window clipped to the page, with exclusive right and bottom.
struct Window {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return left >= right || top >= bottom; }
};
Window ClipWindow(const StaffPage& p, int left, int top, int right, int bottom);

// Per-column / per-row black counts of a window. Empty window: empty profile, zeros.
struct Profile {
  std::vector<int16_t> v;
  int min = 0, max = 0, mean = 0;
  int origin = 0;  // page coordinate of v[0]
  int At(int pos) const {
    const int i = pos - origin;
    return i >= 0 && i < static_cast<int>(v.size()) ? v[static_cast<size_t>(i)] : 0;
  }
  int End() const { return origin + static_cast<int>(v.size()); }
};
Profile ColumnProfile(const StaffPage& p, const Window& w);
Profile RowProfile(const StaffPage& p, const Window& w);
// Per column of a window, the longest black run inside it (white gaps up to `bridge` pixels
// bridged): how far a stroke crosses the window, where a column's count would add up
// unrelated pieces. Without a column table, the column counts.
Profile ColumnRunProfile(const StaffPage& p, const Window& w, int bridge);

// From the window's right edge leftward: the first column holding fewer than t black pixels
// (scan-in) or at least t (stroke-scan); one column left of the window when there is none.
int ScanIn(const Profile& columns, int t);
int StrokeScan(const Profile& columns, int t);

void ShowStaffMessage(CRecogPageContext& ctx, const std::string& text, const std::string& caption,
                      RecogMessageIcon icon);

// Thin horizontal lines outside every stave of the table (a spacing above and below left
// out), each as long as three quarters of a stave it lies beside: staff lines projection
// left unclaimed (a one-line stave).
int CountUnclaimedStaffLines(const StaffPage& p, const RecogStaveTable& table);
// Whether `more` holds more staves than `fewer` and every stave of `fewer` among them (same
// line count, top and bottom line within half a spacing at its middle sample, half of it
// overlapped).
bool StavesKeptAmong(const RecogStaveTable& fewer, const RecogStaveTable& more);

// Five-line staves of the table that have a sixth line, as thin as their outer line, one
// spacing beyond it across their start (a tablature line broken by fret numbers further on)
// get it at every sample. The number of staves that did.
int ConfirmSixthLines(const StaffPage& p, RecogStaveTable& table);

// Top and bottom line of a sample.
inline int TopLine(const CStaveLineSet& s) { return s.lineY[0]; }
inline int BottomLine(const CStaveLineSet& s) {
  const int n = std::clamp<int>(s.lineCount, 1, kMaxStaveLines);
  return s.lineY[n - 1];
}
inline int LineOf(const CStaveLineSet& s, int i) {
  const int n = std::clamp<int>(s.lineCount, 1, kMaxStaveLines);
  return s.lineY[std::clamp(i, 0, n - 1)];
}
inline int LastSample(const RecogStaveRecord& r) { return std::clamp<int>(r.sampleCount, 1, kMaxStaveSamples) - 1; }

// ---------------------------------------------------------------------------------------
// Projection algorithm: long runs (staff-line candidates) and stave sketches.

struct RecogLongRun {
  int16_t left = 0, leftRow = 0, right = 0, rightRow = 0;
  int16_t coreLeft = 0, coreRight = 0, coreRow = 0, coreRow2 = 0;
  int16_t slope = 0, reserved = 0;
};

constexpr int kLongRunSlots = 200;
constexpr int kMaxLongRuns = 198;

struct RecogLongRunList {
  // header (slot 0)
  int16_t slotCount = 0;  // candidates + 1 once there is one
  int16_t meanLength = 0;
  int16_t slotCountCopy = 0;
  int16_t spacing = 0;
  int16_t minorSpacing = 0;
  int16_t lineDistance = 0;
  RecogLongRun run[kLongRunSlots];  // run[1 .. slotCount - 1]

  int Candidates() const { return std::max(0, slotCount - 1); }
};

// Row-run queries of a row record: the black run through x, and the run with its close
// neighbours merged (a line broken by small white gaps). Length, 0 in white; end exclusive.
int BlackRunAt(const StaffPage& p, const uint16_t* row, int x, int& end);
int MergedBlackRunAt(const StaffPage& p, const uint16_t* row, int x, int& end);

int FindLineCandidates(const StaffPage& p, RecogLongRunList& list);
// Traces one candidate from row b with the middle band [X - L, X + 3L); `count` is the
// number of candidates in `list` so far (updated). Rows consumed, -1 on overflow.
int TraceLineCandidate(const StaffPage& p, int b, RecogLongRunList& list, int& count, int L, int X);
bool ExtendCandidateEnds(const StaffPage& p, RecogLongRunList& list, int flags);
int DropShortCandidates(RecogLongRunList& list, int minLength);
int EstimateLineDistance(const StaffPage& p, const RecogLongRunList& list);
int MergeCandidatesOfOneLine(const StaffPage& p, RecogLongRunList& list);
int FilterIsolatedCandidates(const StaffPage& p, RecogLongRunList& list);
int RunSlope(const RecogLongRun& r);

// Sketch of one stave: 15 entries of 40 values; entry 0 the header, 1..14 lines.
struct RecogStaveSketch {
  int16_t e[15][40] = {};
  // header
  int16_t& firstLine() { return e[0][0]; }
  int16_t& endLine() { return e[0][1]; }
  int16_t& spacing() { return e[0][2]; }
  int16_t& leftMainX() { return e[0][4]; }
  int16_t& leftMainCount() { return e[0][5]; }
  int16_t& leftMainLine() { return e[0][6]; }
  int16_t& leftSecondX() { return e[0][8]; }
  int16_t& leftSecondCount() { return e[0][9]; }
  int16_t& leftSecondLine() { return e[0][10]; }
  int16_t& rightMainX() { return e[0][12]; }
  int16_t& rightMainCount() { return e[0][13]; }
  int16_t& rightMainLine() { return e[0][14]; }
  int16_t& rightSecondX() { return e[0][16]; }
  int16_t& rightSecondCount() { return e[0][17]; }
  int16_t& rightSecondLine() { return e[0][18]; }
  int Lines() { return endLine() - firstLine(); }
};
// Line entry layout: [0] firstPoint, [1] endPoint, [2] sourceRun, [3] lineSlope, points (x, y)
// from firstPoint to endPoint - 1.
constexpr int kSeedPoint = 18;
constexpr int kCorePoint = 20;

int SketchLineYAt(const int16_t* line, int x);
bool AppendStaveRecord(const StaffPage& p, RecogStaveTable& table, RecogStaveSketch& sketch);
int AssembleStaves(const StaffPage& p, RecogLongRunList& list, IRecogBarStrokeTest* bars);

// End refinement by projection and the split of side-by-side systems.
void RefineStaveEnds(const StaffPage& p, RecogStaveTable& table);
void DropRepeatedSamples(RecogStaveTable& table);
bool SplitSystemsAtGaps(const StaffPage& p, RecogStaveTable& table);

// End analysis shared by both algorithms.
bool GetSystems(const StaffPage& p, RecogStaveTable& table, IRecogBarStrokeTest* bars);
void MarkGrandStaffPairs(RecogStaveTable& table);

}  // namespace cant::recog::staff
