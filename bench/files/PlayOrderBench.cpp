// The play order of a long part: 2,000 bar columns with 50 repeated sections (every 40
// columns, 10 columns each, the last ten with two endings) and "Fine" after column 999 and
// "d.c. al fine" at the end.
#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "score/tree/Barline.h"
#include "score/tree/Part.h"
#include "score/tree/PlayOrder.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace {

// Builds the part in its constructor. The id counter is declared before the score, so it is ready
// when the constructor body starts and outlives the score.
struct LongPart {
  LongPart() {
    part = new CPart(++ids);
    part->InitForBuild(&score);
    score.AddPart(part);
    CSystemManager* grid = part->GetSystemManager();
    grid->SetIdCounter(&ids);
    grid->SetOwnerAndSize(part, 0, 0);
    grid->SetStaffAt(0, new CStaff(++ids));
    const std::vector<CStaff*> rows = grid->GetStaves();
    // bars[c] is the left barline of column c and bars[c + 1] its right one, shared with the next
    // column. The list ends up with 2,001 entries, and bars[kColumns] closes the part.
    std::vector<CBarlineChunk*> bars{new CBarlineChunk(++ids)};
    for (int32_t c = 0; c < kColumns; ++c) {
      auto* column = new CSystem(++ids, 0, grid, c);
      grid->SetSystemAt(c, column);
      column->InitMeasures(grid, rows, c, CSystem::kDefaultWidth);
      column->SetBarline(CSystem::kLeftSide, bars.back(), nullptr);
      bars.push_back(new CBarlineChunk(++ids));
      column->SetBarline(CSystem::kRightSide, bars.back(), nullptr);
    }
    // For r = 0 the repeat opens at bars[0], columns 0 to 7 are common to both passes, column 8 is
    // the first ending and column 9 the second, which closes at bars[10]. The last section starts
    // at column 1960.
    for (int32_t r = 0; r < 50; ++r) {
      const int32_t start = r * 40;
      bars[start]->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kLeftRepeat);
      bars[start + 8]->SetEndingNumbersRaw(1);
      bars[start + 9]->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kRightRepeat);
      bars[start + 9]->SetEndingNumbersRaw(2);
      bars[start + 10]->SetEndingEndRaw(true);
    }
    // bars[1000] is the right barline of column 999, and also the one that opens the section
    // starting at column 1000.
    bars[1000]->AddJump(new CJumpChunk(++ids, 5));
    bars[kColumns]->AddJump(new CJumpChunk(++ids, 3));
  }
  static constexpr int32_t kColumns = 2000;
  std::atomic<uint32_t> ids{0};
  CScore score;
  CPart* part = nullptr;
};

void BM_PlayOrder2000Columns(benchmark::State& state) {
  // The part is built once, outside the timed loop, and every iteration fills the same order
  // object again. The counter reports the length left by the last build.
  LongPart song;
  CPlayOrder order;
  for (auto _ : state) {
    song.part->BuildPlayOrder(order);
    benchmark::DoNotOptimize(order.GetCount());
  }
  state.counters["entries"] = order.GetCount();
}
BENCHMARK(BM_PlayOrder2000Columns)->Unit(benchmark::kMicrosecond);

}  // namespace
