/*
 * Finds a page's barlines from counts of black pixels per column and row, using a count level
 * worked out for each stave. DetectBarlines checks the tables and allocates the buffers, then
 * RunPasses goes from the levels to gap pieces, system barlines, the staves still open, repeat
 * dots and stave starts. The passes share the page context and a column buffer borrowed from the
 * caller, so AllocateWork must succeed before any of them runs. A separate entry tests a single
 * stroke without the passes.
 */
#include "recog/barlines/BarlineStage.h"

#include <algorithm>
#include <new>

namespace cant::recog {

CRecogBarlineStage::CRecogBarlineStage(CRecogPageContext& context, IRecogBarlineAlignment* alignment)
    : ctx_(context), alignment_(alignment) {
  // Kept at 1 or more so that margins built from it, as in StaveWindow, never vanish.
  U_ = std::max<int>(1, ctx_.sixtyFourthInch);
  width_ = ctx_.pageFormat.width;
  height_ = ctx_.pageFormat.height;
}

// Only a pointer to the vector's storage is kept, so the vector must be neither resized nor
// destroyed while the stage is in use. It needs at least one entry per page column.
bool CRecogBarlineStage::AllocateWork(std::vector<int16_t>& columnCounts) {
  if (columnCounts.size() < static_cast<size_t>(std::max(width_, 0))) return false;
  columnCounts_ = columnCounts.data();
  try {
    // Sized for the longer side of the page, so the same buffer can hold counts per column or per
    // row.
    const size_t n = static_cast<size_t>(std::max(width_, height_)) + 16;
    strip_.assign(n, 0);
    work_.assign(n, 0);
    staveCurved_.assign(kMaxStaves, 0);
    gapCurved_.assign(kMaxStaves, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

int CRecogBarlineStage::StaveCount() const {
  if (!ctx_.staveTable) return 0;
  return std::clamp<int>(ctx_.staveTable->staveCount, 0, kMaxStaves);
}

void CRecogBarlineStage::Select(int stave) {
  table().SelectStave(stave);
  ctx_.barlineCursor = &Bars(stave);
}

CStaveLineSet CRecogBarlineStage::LinesAt(int x) const {
  CStaveLineSet ls;
  ls.x = x;
  ctx_.staveCursor.GetLinesAt(ls);
  // At least one line, so that lineY[lineCount - 1] is a valid element.
  ls.lineCount = std::clamp<int>(ls.lineCount, 1, kMaxStaveLines);
  return ls;
}

CStaveLineSet CRecogBarlineStage::LinesOf(const RecogStaveRecord& stave, int x) {
  CStaveLineSet ls;
  ls.x = x;
  CStaveLineSet::Interpolate(ls, stave);
  ls.lineCount = std::clamp<int>(ls.lineCount, 1, kMaxStaveLines);
  return ls;
}

// A window wholly off the page comes out with crossed edges, such as left 120 and right 100 on a
// page 100 wide; callers test for that with Empty.
BarWindow CRecogBarlineStage::Clip(BarWindow w) const {
  w.left = std::max(w.left, 0);
  w.top = std::max(w.top, 0);
  w.right = std::min(w.right, width_);
  w.bottom = std::min(w.bottom, height_);
  return w;
}

namespace {

// Saturates where plain narrowing to 16 bits would wrap: 40000 becomes 32767, not -25536.
ShortRect ToShort(const BarWindow& w) {
  ShortRect r;
  SetShortRect(r, std::clamp(w.left, -32768, 32767), std::clamp(w.top, -32768, 32767),
               std::clamp(w.right, -32768, 32767), std::clamp(w.bottom, -32768, 32767));
  return r;
}

}  // namespace

// An empty window returns default statistics and leaves counts unwritten, so the buffer keeps what
// it held. With clip off the window must already lie on the page.
ColumnStats CRecogBarlineStage::Columns(BarWindow w, int16_t* counts, bool clip) const {
  if (clip) w = Clip(w);
  ColumnStats s;
  if (w.Empty()) return s;
  ctx_.runLengths.ColumnBlackCounts(ToShort(w), &s.min, &s.max, &s.mean, counts, nullptr);
  return s;
}

ColumnStats CRecogBarlineStage::Rows(BarWindow w, int16_t* counts, bool clip) const {
  if (clip) w = Clip(w);
  ColumnStats s;
  if (w.Empty()) return s;
  ctx_.runLengths.RowBlackCounts(ToShort(w), &s.min, &s.max, &s.mean, counts);
  return s;
}

// The result is the number of black pixels in the fullest column, not that column's position.
int CRecogBarlineStage::DarkestColumn(int left, int top, int right, int bottom, bool clip) const {
  return Columns({left, top, right, bottom}, nullptr, clip).max;
}

int CRecogBarlineStage::LightestColumn(int left, int top, int right, int bottom) const {
  return Columns({left, top, right, bottom}, nullptr).min;
}

bool CRecogBarlineStage::HasEmptyRow(int left, int top, int right, int bottom) const {
  const BarWindow w = Clip({left, top, right, bottom});
  // A window with no row on the page has nothing that could block the stroke's end.
  if (w.Empty()) return true;
  return Rows(w).min == 0;
}

BarWindow CRecogBarlineStage::StaveWindow(int stave) const {
  const RecogStaveRecord& s = ctx_.staveTable->staves[stave];
  const int u = s.lineSpacing;
  const int last = std::clamp<int>(s.sampleCount, 1, kMaxStaveSamples) - 1;
  const CStaveLineSet& s0 = s.samples[0];
  const CStaveLineSet& sL = s.samples[last];
  BarWindow w;
  w.left = std::max(0, s0.x - 4 * u);
  w.right = std::min(width_, s.right + 2 * u);
  auto ends = [u](const CStaveLineSet& ls, int& top, int& bottom) {
    const int n = std::clamp<int>(ls.lineCount, 1, kMaxStaveLines);
    top = ls.lineY[0];
    bottom = ls.lineY[n - 1];
    // Staves of three lines or fewer get an extra spacing above and below. One level line at y 200
    // with spacing 20 and U_ 4 gives a window from 176 to 224.
    if (n <= 3) {
      top -= u;
      bottom += u;
    }
  };
  int t0, b0, tL, bL;
  ends(s0, t0, b0);
  ends(sL, tL, bL);
  // Taking the outer edge of both end samples keeps a sloping stave inside the window.
  w.top = std::max(0, std::min(t0, tL) - U_);
  w.bottom = std::min(height_, std::max(b0, bL) + U_);
  return w;
}

void CRecogBarlineStage::ComputePlainColumnCount(int stave) {
  RecogStaveRecord& s = Stave(stave);
  // This fallback, 4 for a sixtyFourthInch of 9 and 2 for one of 3, stays in force when the window
  // is empty or 2000 rows or taller.
  s.lineThickness = ctx_.sixtyFourthInch >= 4 ? ctx_.sixtyFourthInch / 2 : 2;
  const BarWindow w = StaveWindow(stave);
  if (w.Empty() || w.Height() >= 2000) return;
  Columns(w, columnCounts_, false);
  const ShortRect r = ToShort(w);
  std::vector<int16_t> histogram(static_cast<size_t>(CRecogRunLengths::HistogramRecordWords(r)), 0);
  const int peak = CRecogRunLengths::BuildValueHistogram(r, columnCounts_, histogram.data());
  const int u = s.lineSpacing;
  // A peak of three columns or fewer never rises above the search level, so the search
  // would only count down to its floor: take the floor directly.
  if (peak <= 3) {
    // A spacing of 20 gives a level of 25.
    s.lineThickness = std::min(u + u / 4, 4087);
    return;
  }
  // The spacing and the peak are passed to the search inside the histogram array, so they are
  // written after it is built.
  histogram[6] = static_cast<int16_t>(std::clamp(u, 0, 32767));
  histogram[7] = static_cast<int16_t>(peak);
  s.lineThickness = CRecogRunLengths::FindProfileThreshold(histogram.data());
}

// Collects stretches of neighbouring columns whose count reaches the threshold; counts[0] belongs
// to window.left. With threshold 5, left 100 and counts 2 6 7 1 5, the runs are 101 with width 2
// and 104 with width 1. The return value is twice the number of runs, here 4. The scan ends once
// kMaxRuns are stored.
int CRecogBarlineStage::FindColumnRuns(int threshold, const BarWindow& window, const int16_t* counts,
                                       ColumnRunList& runs) const {
  runs.words[1] = 0;
  int k = 0;
  const int n = window.Width();
  int x = 0;
  while (x < n && k < ColumnRunList::kMaxRuns) {
    if (counts[x] < threshold) {
      ++x;
      continue;
    }
    const int start = x;
    while (x < n && counts[x] >= threshold) ++x;
    ++k;
    runs.Set(k, window.left + start, x - start);
  }
  runs.words[0] = static_cast<int16_t>(2 * k);
  return 2 * k;
}

void CRecogBarlineStage::RunPasses() {
  const int n = StaveCount();
  // Pass 1: plain-column counts.
  for (int i = 0; i < n; ++i) {
    Select(i);
    ComputePlainColumnCount(i);
  }
  // Pass 2: pieces in the gaps of staves joined at their right ends.
  for (int i = 1; i < n; ++i) {
    if (Stave(i).rightJoinFlags & 8) FindGapPieces(i);
  }
  MergeGapBarlines();
  DetectSystemBarlines();
  // Pass 3: the staves the system pass did not settle, system by system.
  int head = 0;
  bool scanned = false;
  for (int i = 0; i < n; ++i) {
    RecogStaveRecord& s = Stave(i);
    // Flag 8 joins a stave to the one before and flag 4 to the one after. Flags of 4, 12 and 8 on
    // three staves make one system, classified once as the range 0 to 3, end excluded.
    if (!(s.joinFlags & 8)) {
      head = i;
      scanned = false;
    }
    Select(i);
    if (!(s.barlineFlags & 2)) {
      FindStaveBarlines(i);
      // A system in which no scanned stave gave a run skips both alignment and classification.
      if (runs_.Count() > 0) scanned = true;
    }
    if (!(s.joinFlags & 4) || i == n - 1) {
      if (scanned) {
        if (alignment_) alignment_->AlignBarlineColumns(ctx_);
        ClassifyBarlineWidths(head, i + 1);
      }
    }
  }
  FindRepeatDots();
  LinkStaveStarts();
}

// Returns 1 once the passes have run, even if they found nothing. Missing tables give 0 silently;
// a lack of memory gives 0 with a message if there is a sink.
int CRecogBarlineDetection::DetectBarlines(CRecogPageContext& context) {
  if (!context.staveTable || !context.barlineTable || !context.spaceBarlineTable) return 0;
  std::vector<int16_t> columnCounts;
  const size_t entries = static_cast<size_t>(std::max(context.pageFormat.stride, 0)) * 8;
  CRecogBarlineStage stage(context, alignment_);
  if (!AllocateColumnCounts(columnCounts, entries) || !stage.AllocateWork(columnCounts)) {
    if (IRecogMessageSink* sink = context.Services().messages) {
      RecogMessage m;
      m.textId = kStrGetBarlinesMemory;
      m.captionId = kStrError;
      m.icon = RecogMessageIcon::Error;
      sink->ShowMessage(m);
    }
    return 0;
  }
  stage.RunPasses();
  return 1;
}

bool CRecogBarlineDetection::AllocateColumnCounts(std::vector<int16_t>& counts, size_t entries) {
  try {
    counts.assign(entries, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Each call builds its own stage and page-sized buffers, which is costly in a loop. Running out of
// memory gives 0, the same answer as for no stroke.
int IsBarStrokeOnPage(CRecogPageContext& context, const RecogStaveRecord& stave, const ShortRect& window, int spacing) {
  std::vector<int16_t> columnCounts;
  CRecogBarlineStage stage(context, nullptr);
  try {
    columnCounts.assign(static_cast<size_t>(std::max(context.pageFormat.stride, 0)) * 8, 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (!stage.AllocateWork(columnCounts)) return 0;
  return stage.IsBarStroke(stave, {window.left, window.top, window.right, window.bottom}, spacing);
}

IRecogBarStrokeTest& BarlineStrokeTest() {
  class StrokeTest final : public IRecogBarStrokeTest {
   public:
    int IsBarStroke(CRecogPageContext& context, const RecogStaveRecord& stave, const ShortRect& window,
                    int spacing) override {
      return IsBarStrokeOnPage(context, stave, window, spacing);
    }
  };
  // One instance without state serves all callers; it is built on first use and lasts until the
  // program ends.
  static StrokeTest test;
  return test;
}

std::unique_ptr<IRecogBarlineDetection> CreateBarlineDetection(IRecogBarlineAlignment* alignment) {
  return std::make_unique<CRecogBarlineDetection>(alignment);
}

}  // namespace cant::recog
