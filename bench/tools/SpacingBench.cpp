// One preview step of the "Spacing" dialog on a 100-page score: the open step rolled back,
// the first line's staff distances applied again and the part paginated anew.
#include <benchmark/benchmark.h>

#include "render/JustifyLineWidths.h"
#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "score/tree/Score.h"
#include "support/LayoutBuilder.h"
#include "tools/setup/SpacingLogic.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"

namespace {

// 4 staves at the score's own page format: 100 pages.
constexpr int32_t kColumns = 1800;

class BenchUndoDocument : public IUndoDocument {
 public:
  explicit BenchUndoDocument(CScore& score) : m_score(score) {}
  IScorePathResolver* GetUndoScore() override { return &m_score; }
  IMidiPathResolver* GetUndoMidi() override { return nullptr; }
  void CountAutosaveEdit() override {}

 private:
  CScore& m_score;
};

void BM_SpacingPreviewStep(benchmark::State& state) {
  InstallUndoOperations();
  InstallPagination();
  layout_test::ScoreBuilder b(4, std::vector<int32_t>(kColumns, 10668));
  b.score.Repaginate(b.part);
  BenchUndoDocument undoDocument(b.score);
  CUndoHistory history;
  history.SetDocument(&undoDocument);
  CUndoTransaction transaction(&undoDocument, &history, &b.document.counter);
  CPartLines lines(*b.part);

  CSpacingLogic logic;
  logic.lengthUnit = 1;
  logic.part = b.part;
  logic.transaction = &transaction;
  logic.currentLine = [&lines]() -> CSystemLayout* {
    CPageLayout* page = lines.GetPageCount() > 0 ? lines.GetPageLayout(0) : nullptr;
    return page && page->GetLineCount() > 0 ? page->GetLine(0) : nullptr;
  };
  logic.repaginate = [&b] { b.score.Repaginate(b.part); };
  logic.Reload();
  logic.BeginCellEdit(1);
  double bottom = 2.0;
  for (auto _ : state) {
    bottom = bottom == 2.0 ? 2.5 : 2.0;
    logic.SetField(CSpacingLogic::kBottom, bottom);
  }
  logic.OnCancel();
  state.counters["pages"] = double(lines.GetPageCount());
}
BENCHMARK(BM_SpacingPreviewStep)->Unit(benchmark::kMillisecond);

}  // namespace
