// Layout of a long score into pages, re-layout of one page, and the justification of one bar
// column.
#include <benchmark/benchmark.h>

#include "render/Justify.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/NoteChunk.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "render/PageLayout.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "support/LayoutBuilder.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"

namespace {

// 4 staves; at five default bars a line and three lines an A4 page this is 100 pages.
constexpr int32_t kColumns = 1500;

void BM_LayOutHundredPages(benchmark::State& state) {
  layout_test::ScoreBuilder b(4, std::vector<int32_t>(kColumns, 10668));
  CPartPageTemplates templates(1, 0);
  size_t pages = 0;
  for (auto _ : state) {
    auto laidOut = layout_test::Paginate(b.part, templates);
    pages = laidOut.size();
    benchmark::DoNotOptimize(laidOut.data());
  }
  state.counters["pages"] = double(pages);
}
BENCHMARK(BM_LayOutHundredPages)->Unit(benchmark::kMillisecond);

// The same with the rows' first drawing pass of hit rectangles (barlines, signs, chunks).
void BM_LayOutHundredPagesWithHits(benchmark::State& state) {
  layout_test::ScoreBuilder b(4, std::vector<int32_t>(kColumns, 10668));
  CPartPageTemplates templates(1, 0);
  size_t rects = 0;
  for (auto _ : state) {
    auto laidOut = layout_test::Paginate(b.part, templates);
    rects = 0;
    for (const auto& page : laidOut)
      for (int32_t l = 0; l < page->GetLineCount(); ++l)
        for (int32_t r = 0; r < page->GetLine(l)->GetRowCount(); ++r) {
          CStaffLayout* row = page->GetLine(l)->GetRow(r);
          row->BuildHitRects(false);
          rects += row->Hits().size() + row->BarlineHits().size();
        }
    benchmark::DoNotOptimize(laidOut.data());
  }
  state.counters["rects"] = double(rects);
}
BENCHMARK(BM_LayOutHundredPagesWithHits)->Unit(benchmark::kMillisecond);

void BM_RelayoutOnePageAfterABarEdit(benchmark::State& state) {
  layout_test::ScoreBuilder b(4, std::vector<int32_t>(kColumns, 10668));
  CPartPageTemplates templates(1, 0);
  auto pages = layout_test::Paginate(b.part, templates);
  CPageLayout* page = pages[50].get();
  CSystem* edited = page->GetLine(1)->GetBarColumn(2);
  int32_t width = edited->GetWidth();
  for (auto _ : state) {
    edited->SetWidth(width += 1);
    for (int32_t l = 0; l < page->GetLineCount(); ++l) page->GetLine(l)->SetWidth(page->GetContentWidth());
    page->UpdateLines();
  }
}
BENCHMARK(BM_RelayoutOnePageAfterABarEdit)->Unit(benchmark::kMicrosecond);

void BM_JustifyFourStavesOfSixteen(benchmark::State& state) {
  for (auto _ : state) {
    CMeasureJustifier j(4);
    for (int32_t row = 0; row < 4; ++row)
      for (uint32_t e = 0; e < 16; ++e) j.AddEntry(e * 10752, 300 + row * 10, 200, row, int32_t(e * 2000));
    benchmark::DoNotOptimize(j.Distribute(172032));
    int32_t sum = 0;
    for (int32_t row = 0; row < 4; ++row) sum += j.Interpolate(row, 5000) + j.ClefPosition(row, 9000, 500);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_JustifyFourStavesOfSixteen)->Unit(benchmark::kMicrosecond);

// The same on a real bar column: 4 staves of 16 sixteenth notes (every other one with a
// sharp) collected from their measures and moved through the chunks' own rules. Each
// iteration first puts the events back at their crowded places (not timed).
void BM_JustifyRealColumnFourStavesOfSixteen(benchmark::State& state) {
  RegisterEventChunkClasses();
  layout_test::ScoreBuilder b(4, {30000});
  CSystem* column = b.Column(0);
  auto& ids = b.document.counter;
  std::vector<std::pair<CVerticalEventChunk*, int32_t>> events;
  for (int32_t row = 0; row < 4; ++row)
    for (int32_t e = 0; e < 16; ++e) {
      const int32_t position = 300 + 1000 * e + 20 * row;
      auto* event = dynamic_cast<CVerticalEventChunk*>(
          DoCreateMeasureChunk(column->GetMeasure(row), CVerticalEventChunk::kTag, position, ++ids, 0));
      auto* stem = dynamic_cast<CStemChunk*>(DoInsertDurationChunk(event, 0, CStemChunk::kTag, 6, ++ids));
      stem->SetStoredLength(0x700);
      CNoteChunk* note = DoInsertNote(stem, ++ids);
      note->SetPitchWordUndoable(nullptr, 0x80004u + uint32_t(e % 5), false);
      if (e % 2) note->SetAccidentalRaw(0x80);
      event->Relayout();
      events.emplace_back(event, position);
    }
  column->ComputeVerticalTimes();
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& [event, position] : events) event->SetPositionRaw(position);
    for (int32_t row = 0; row < 4; ++row) column->GetMeasure(row)->SortChunks();
    column->SetWidth(30000);
    state.ResumeTiming();
    CMeasureJustifier justifier(column, nullptr, true, 0, 0x7fffffff);
    benchmark::DoNotOptimize(justifier.Justify());
  }
}
BENCHMARK(BM_JustifyRealColumnFourStavesOfSixteen)->Unit(benchmark::kMicrosecond);

class BenchUndoDocument : public IUndoDocument {
 public:
  IScorePathResolver* GetUndoScore() override { return score; }
  IMidiPathResolver* GetUndoMidi() override { return nullptr; }
  void CountAutosaveEdit() override {}
  IScorePathResolver* score = nullptr;
};

// The same column justified inside an undo step, as the column's layout refresh does after
// an edit: every event that moves is recorded (one operation each). The step is undone
// after each iteration (not timed).
void BM_JustifyRealColumnRecorded(benchmark::State& state) {
  InstallUndoOperations();
  RegisterEventChunkClasses();
  layout_test::ScoreBuilder b(4, {30000});
  CSystem* column = b.Column(0);
  auto& ids = b.document.counter;
  for (int32_t row = 0; row < 4; ++row)
    for (int32_t e = 0; e < 16; ++e) {
      auto* event = dynamic_cast<CVerticalEventChunk*>(
          DoCreateMeasureChunk(column->GetMeasure(row), CVerticalEventChunk::kTag, 300 + 1000 * e + 20 * row, ++ids, 0));
      auto* stem = dynamic_cast<CStemChunk*>(DoInsertDurationChunk(event, 0, CStemChunk::kTag, 6, ++ids));
      stem->SetStoredLength(0x700);
      CNoteChunk* note = DoInsertNote(stem, ++ids);
      note->SetPitchWordUndoable(nullptr, 0x80004u + uint32_t(e % 5), false);
      if (e % 2) note->SetAccidentalRaw(0x80);
      event->Relayout();
    }
  column->ComputeVerticalTimes();
  BenchUndoDocument document;
  document.score = &b.score;
  CUndoHistory history;
  history.SetDocument(&document);
  CUndoTransaction transaction(&document, &history, &ids);
  for (auto _ : state) {
    transaction.Begin(1);
    CMeasureJustifier justifier(column, &transaction, true, 0, 0x7fffffff);
    benchmark::DoNotOptimize(justifier.Justify());
    transaction.End();
    state.PauseTiming();
    history.Undo();
    history.DiscardRedo();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_JustifyRealColumnRecorded)->Unit(benchmark::kMicrosecond);

}  // namespace
