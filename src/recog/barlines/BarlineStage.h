#pragma once
// The barline stage of page recognition. After staff detection it finds, for every stave of
// the stave table, the vertical strokes that are barlines, tells thin from thick ones, links
// the staves of a system through the barline pieces in the gaps between them, marks repeat
// dots and finds brackets and braces at the stave starts. Results go to the page context's
// barline table and gap (space-barline) table and to the stage's words of the stave records.
//
// Lengths are page pixels; U is the context's sixtyFourthInch, u a stave's line spacing.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "recog/driver/BarlineTable.h"
#include "recog/driver/PageContext.h"
#include "recog/driver/RecogServices.h"

namespace cant::recog {

// String ids of the stage's messages (the caption "ERROR" and "Memory" belong to the driver).
enum : uint32_t {
  kStrGetBarlinesMemory = 24646,
};

// Makes the barline records of the staves of each system agree index by index (built with
// the system grouping; the stage calls it after the last stave of every system it scanned
// stave by stave). Afterwards entry k of every stave of a system names the same barline.
class IRecogBarlineAlignment {
 public:
  virtual ~IRecogBarlineAlignment() = default;
  virtual int AlignBarlineColumns(CRecogPageContext& context) = 0;
};

// Stretches of neighbouring columns whose black count reaches a threshold. Word 0 holds
// 2 x the number of runs, word 1 is 0, run k (1 .. 99) is at words 2k (x) and 2k + 1 (width).
struct ColumnRunList {
  static constexpr int kMaxRuns = 99;
  std::array<int16_t, 200> words{};
  int Count() const { return words[0] / 2; }
  int X(int k) const { return words[static_cast<size_t>(2 * k)]; }
  int Width(int k) const { return words[static_cast<size_t>(2 * k + 1)]; }
  int End(int k) const { return X(k) + Width(k); }
  void Set(int k, int x, int width) {
    if (k < 1 || k > kMaxRuns) return;
    words[static_cast<size_t>(2 * k)] = static_cast<int16_t>(x);
    words[static_cast<size_t>(2 * k + 1)] = static_cast<int16_t>(width);
  }
};

// A window of the page: columns [left, right), rows [top, bottom).
struct BarWindow {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return left >= right || top >= bottom; }
};

// Column counts of a window: smallest, largest and rounded mean count (all 0 for a window
// that is empty or leaves the page).
struct ColumnStats {
  int min = 0, max = 0, mean = 0;
};

// The passes of one call of the stage, with their work memory (one object per page, so that
// threads never share work arrays). Public so that tests can run one pass at a time.
class CRecogBarlineStage {
 public:
  CRecogBarlineStage(CRecogPageContext& context, IRecogBarlineAlignment* alignment);

  // Allocates the per-column work arrays; false when memory is short.
  bool AllocateWork(std::vector<int16_t>& columnCounts);
  // All passes in order (the work arrays allocated).
  void RunPasses();

  // 11.141: stave window, plain-column count, column runs.
  BarWindow StaveWindow(int stave) const;
  void ComputePlainColumnCount(int stave);
  int FindColumnRuns(int threshold, const BarWindow& window, const int16_t* counts, ColumnRunList& runs) const;

  // Pass 2: pieces in the gap above `stave`, and the tests they use.
  void FindGapPieces(int stave);
  int ClassifyGapRun(int run, RecogBarlineEntry& entry, int spacing);
  int IsBarStroke(const RecogStaveRecord& stave, const BarWindow& window, int spacing);

  // System barlines.
  void MergeGapBarlines();
  void DetectSystemBarlines();
  void TraceSystemBarlines(int head, int end, int keepPerStave);
  void TraceSystemBarline(int candidate, int head, int end, int headTop, int keepPerStave);
  int MeasureTracedStroke(const BarWindow& window, int threshold, int* x, int* width);
  int IsCleanTallStroke(const BarWindow& window, int threshold, int max);
  static int RunPerRise(const RecogStaveRecord& stave);

  // Pass 3: barlines of one stave.
  void FindStaveBarlines(int stave);
  int CheckJoinedStaveBarline(int run, int entryIndex, int halo, RecogBarlineEntry& entry, bool atRightEnd,
                              bool continuesBelow);
  int CheckSingleStaveBarline(int run, int entryIndex, int halo, RecogBarlineEntry& entry);
  int MeasureBarStroke(const BarWindow& window, int threshold, int max, int mean, int* x, int* width);
  int MeasureSingleBarStroke(const BarWindow& window, int threshold, int max, int mean, int* x, int* width);
  int MeasureTallStroke(const BarWindow& window, int threshold, int max, int* x, int* width);

  // Traced-stroke tests (rect = the stroke's columns [x0, x1), rows of the stave's first
  // and last line).
  bool StrokeEndsAbove(const BarWindow& rect);
  bool StrokeEndsBelow(const BarWindow& rect);
  int CheckTracedStroke(const RecogStaveRecord& stave, const BarWindow& rect);
  int CheckStrokeSides(const RecogStaveRecord& stave, const BarWindow& rect, int spacing);

  // Width classes of the staves [head, end).
  void ClassifyBarlineWidths(int head, int end);

  // Compaction and repeat dots.
  void FindRepeatDots();
  bool HasRepeatDots(int stave, int entry, int side, int pairKinds, int neighbour);

  // Brackets and braces.
  void LinkStaveStarts();
  int FindDarkSegments(int16_t* block, const int16_t* counts, int index, const BarWindow& window, int startColumn,
                       int threshold) const;
  bool IsCurvedStaveOutline(const BarWindow& window, const int16_t* profile) const;
  bool IsCurvedGapOutline(const BarWindow& window, const int16_t* profile) const;
  // Outline results of the last LinkStaveStarts, per stave: a curved outline at the stave's
  // left end, and in the gap above it.
  const std::vector<uint8_t>& StaveStartCurved() const { return staveCurved_; }
  const std::vector<uint8_t>& GapCurved() const { return gapCurved_; }

 private:
  int StaveCount() const;
  RecogStaveRecord& Stave(int i) { return table().staves[i]; }
  RecogStaveTable& table() { return *ctx_.staveTable; }
  RecogBarlineRecord& Bars(int i) { return (*ctx_.barlineTable)[static_cast<size_t>(i)]; }
  RecogBarlineRecord& Gaps(int i) { return (*ctx_.spaceBarlineTable)[static_cast<size_t>(i)]; }
  void Select(int stave);
  CStaveLineSet LinesAt(int x) const;  // current stave
  static CStaveLineSet LinesOf(const RecogStaveRecord& stave, int x);

  // Counting helpers. `clip` limits the window to the page first; otherwise a window that
  // leaves the page yields zeros.
  ColumnStats Columns(BarWindow w, int16_t* counts, bool clip = true) const;
  ColumnStats Rows(BarWindow w, int16_t* counts = nullptr, bool clip = true) const;
  int DarkestColumn(int left, int top, int right, int bottom, bool clip = true) const;
  int LightestColumn(int left, int top, int right, int bottom) const;
  bool HasEmptyRow(int left, int top, int right, int bottom) const;
  BarWindow Clip(BarWindow w) const;

  // Tests of one candidate run shared by both members of pass 3.
  int CheckStaveBarline(bool joined, int run, int entryIndex, int halo, RecogBarlineEntry& entry, bool atRightEnd,
                        bool continuesBelow);
  int QuarterScores(int x, int width, int top, int bottom, int darkest) const;

  CRecogPageContext& ctx_;
  IRecogBarlineAlignment* alignment_;
  int U_ = 1;
  int width_ = 0, height_ = 0;
  int16_t* columnCounts_ = nullptr;  // one per page column, zeroed
  std::vector<int16_t> strip_;       // counts of the window a test looks at
  std::vector<int16_t> work_;        // further per-column / per-row work
  ColumnRunList runs_;
  std::vector<uint8_t> staveCurved_, gapCurved_;
  int gapUpper_ = 0, gapLower_ = 0;  // the two staves of the gap pass 2 is looking at
};

// The barline stage as the page driver calls it. Holds no page state, so one object may
// serve every recognition thread.
class CRecogBarlineDetection : public IRecogBarlineDetection {
 public:
  explicit CRecogBarlineDetection(IRecogBarlineAlignment* alignment = nullptr) : alignment_(alignment) {}
  int DetectBarlines(CRecogPageContext& context) override;

 protected:
  // Allocates the zeroed column-count table of a page; false when memory is short.
  virtual bool AllocateColumnCounts(std::vector<int16_t>& counts, size_t entries);

 private:
  IRecogBarlineAlignment* alignment_;
};

// The stage's test that tells a free vertical stroke (a barline) from a stem with note heads
// beside it, for staff detection's end analysis, on a context whose run tables and stave
// table are ready: 1 for a free stroke or one at the stave's ends, 0 or less otherwise.
int IsBarStrokeOnPage(CRecogPageContext& context, const RecogStaveRecord& stave, const ShortRect& window, int spacing);

// The same test behind the interface staff detection takes; stateless, so one object serves
// every recognition thread.
IRecogBarStrokeTest& BarlineStrokeTest();

// The stage for the page driver. `alignment` may be null while the system grouping is not
// part of the program: systems are then classified without being aligned first.
std::unique_ptr<IRecogBarlineDetection> CreateBarlineDetection(IRecogBarlineAlignment* alignment = nullptr);

}  // namespace cant::recog
