// The page localiser's per-page work on two engraved 300-dpi pages, after staff and barline
// detection (run once per page beforehand; their tables are kept): the system barline pass
// with the score builder's systems and measures and the barline commit, the page mask with
// its run-table rebuilds, and the builder's commit of 500 stems with two notes each.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "../../tests/recog/locpage/FakeScoreTarget.h"
#include "EngravedPage.h"
#include "TiffPage.h"
#include "recog/barlines/BarlineStage.h"
#include "recog/driver/PageContext.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/locpage/SystemBarlines.h"
#include "recog/staff/StaffDetection.h"

namespace {

using namespace cant::recog;

class Keeper : public IRecogPageObserver {
 public:
  bool AfterStage(RecogStage stage, RecogStageStatus, const CRecogPageContext& c) override {
    if (stage == RecogStage::Barlines && c.staveTable && c.barlineTable) {
      staves = *c.staveTable;
      bars = std::make_unique<RecogBarlineTable>(*c.barlineTable);
    }
    return true;
  }
  RecogStaveTable staves;
  std::unique_ptr<RecogBarlineTable> bars;
};

struct Page {
  tools::LoadedPage image;
  RecogStaveTable staves;
  std::unique_ptr<RecogBarlineTable> bars;
  std::string error;
};

std::unique_ptr<Page> Load(const std::string& name) {
  auto p = std::make_unique<Page>();
  Keeper keeper;
  if (!tools::DetectEngravedPage(name, p->image, keeper, p->error)) return p;
  if (!keeper.bars) {
    p->error = "no staves";
    return p;
  }
  p->staves = keeper.staves;
  p->bars = std::move(keeper.bars);
  return p;
}

Page& Get(int which) {
  static std::unique_ptr<Page> pages[2] = {Load("lp-own-orchestra-p1"), Load("lp-own-dense-p1")};
  return *pages[which];
}

// Systems and measures, the system barline pass and the barline commit.
void BM_SystemBarlinesAndBars(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.bars) return state.SkipWithError(p.error.c_str());
  RecogBarlineTable bars{};
  int columns = 0;
  for (auto _ : state) {
    bars = *p.bars;
    test::FakeScoreTarget score;
    RecogObjectIdCounter ids{0};
    CRecogScoreBuilder builder(score, ids);
    builder.CreatePart();
    builder.BeginPage("", 1, {75600, 106920}, 300);
    builder.BuildMeasures(p.staves);
    CLocMgrBarline items(nullptr);
    CRecogSystemBarlines(300).GroupSystems(p.staves, bars, builder, items);
    items.CommitAll(builder, 0);
    columns = score.ColumnCount();
  }
  state.counters["bars"] = columns;
}

// Mask build, 500 erased boxes, lines drawn back, rebuild; then the two exchanges of the
// saved page with their rebuilds.
void BM_MaskWithRebuilds(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.bars) return state.SkipWithError(p.error.c_str());
  const RecogBitmapView& v = p.image.view;
  std::vector<uint8_t> bits(p.image.bits);
  RecogPageFormat format{v.width, v.height, v.stride, v.stride * v.height, 1};
  int16_t sixth = 50, sixtyFourth = 4;
  CRecogRunLengths runs(&format, &sixth, &sixtyFourth);
  CLocPage page(&runs, &p.staves, v.width, v.height);
  for (int k = 0; k < 500; ++k) {
    const int x = 200 + (k * 37) % (v.width - 400), y = 200 + (k * 53) % (v.height - 400);
    page.trash.AddBoxItem(0, CRect(x, y, x + 12, y + 60));
  }
  for (auto _ : state) {
    std::copy(p.image.bits.begin(), p.image.bits.end(), bits.begin());
    LocPageImage image{bits.data(), v.width, v.height, v.stride};
    page.BuildMask(&image, p.staves);
    page.SwapSavedImage();
    page.Mask().Rebuild();
    page.SwapSavedImage();
    page.Mask().Rebuild();
  }
}

// 500 stems with two notes each on the page's staves, after the systems are built.
void BM_BuilderCommit500Stems(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.bars) return state.SkipWithError(p.error.c_str());
  const int staves = p.staves.staveCount;
  for (auto _ : state) {
    test::FakeScoreTarget score;
    RecogObjectIdCounter ids{0};
    CRecogScoreBuilder builder(score, ids);
    builder.CreatePart();
    builder.BeginPage("", 1, {75600, 106920}, 300);
    builder.BuildMeasures(p.staves);
    for (int k = 0; k < 500; ++k) {
      const int s = k % staves;
      const RecogStaveRecord& r = p.staves.staves[s];
      builder.SelectPageStave(0, s);
      const int x = r.samples[0].x + 40 + (k / staves) * 30;
      builder.AddStem(0, x, 4, 0, false);
      builder.AddNote(132, 0, 0, CRect(x - 10, r.samples[0].lineY[2] - 5, x, r.samples[0].lineY[2] + 5));
      builder.AddNote(134, 0, 0, CRect(x - 10, r.samples[0].lineY[1] - 5, x, r.samples[0].lineY[1] + 5));
    }
    benchmark::DoNotOptimize(score.chunks.size());
  }
}

BENCHMARK(BM_SystemBarlinesAndBars)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskWithRebuilds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuilderCommit500Stems)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
