// The barline stage on a drawn A4 page at 300 dpi: twelve staves, as single staves or as
// systems of three joined by barlines through the gaps, six barlines per stave and stems
// with heads between them. Prints the time of one DetectBarlines per page.
#include <benchmark/benchmark.h>

#include <memory>

#include "recog/barlines/BarlineStage.h"
#include "recog/barlines/BarlineTestPage.h"

namespace {

using cant::recog::test::BarlinePage;
using cant::recog::test::DrawnStave;

std::unique_ptr<BarlinePage> MakePage(bool systems) {
  auto p = std::make_unique<BarlinePage>(2480, 3508, 300);
  for (int i = 0; i < 12; ++i) {
    DrawnStave s;
    s.left = 240;
    s.right = 2240;
    s.top = 200 + 270 * i;
    const int inSystem = i % 3;
    if (systems) {
      s.joinFlags = (inSystem > 0 ? 8 : 0) | (inSystem < 2 ? 4 : 0);
      s.rightJoinFlags = s.joinFlags;
    }
    p->AddStave(s);
  }
  for (int i = 0; i < 12; ++i) {
    for (int b = 0; b < 6; ++b) {
      const int x = 560 + 330 * b;
      if (!systems) {
        p->Barline(i, x, 3);
      } else if (i % 3 == 0) {
        p->SystemBarline(i, i + 2, x, 3);
      }
      for (int n = 0; n < 4; ++n) {
        const int nx = x + 60 + 60 * n;
        p->Barline(i, nx, 3, 0, 0);
        p->page.Fill(nx - 20, p->staves[static_cast<size_t>(i)].LineTop(3, nx), nx,
                     p->staves[static_cast<size_t>(i)].LineTop(3, nx) + 16);
      }
    }
  }
  p->Prepare();
  return p;
}

void BM_DetectBarlines(benchmark::State& state) {
  auto page = MakePage(state.range(0) != 0);
  cant::recog::CRecogPageContext& c = *page->context;
  const cant::recog::RecogStaveTable saved = *c.staveTable;
  cant::recog::CRecogBarlineDetection stage;
  for (auto _ : state) {
    // The driver hands the stage freshly zeroed tables for every page.
    *c.staveTable = saved;
    c.staveTable->SelectStave(0);
    *c.barlineTable = cant::recog::RecogBarlineTable{};
    *c.spaceBarlineTable = cant::recog::RecogBarlineTable{};
    benchmark::DoNotOptimize(stage.DetectBarlines(c));
  }
  state.SetLabel(state.range(0) ? "4 systems of 3 staves" : "12 single staves");
}
BENCHMARK(BM_DetectBarlines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
