// The time-signature passes on two engraved 300-dpi pages, after staff and barline
// detection: the localiser's column scan of every stave with the engine's time-signature
// nets (BM_TimeSignLocaliser) and the stave-start search of every stave from its left end
// (BM_StaveStartSearch). Argument 0 lp-own-orchestra-p1, 1 lp-own-dense-p1, 2
// lp-02d-Rests-Multimeasure-TimeSignatures-p1 (a time signature in most bars).
#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>
#include <memory>
#include <string>
#include <vector>

#include "EngravedPage.h"
#include "TiffPage.h"
#include "recog/driver/PageContext.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocPage.h"
#include "recog/nets/Duzirir.h"
#include "recog/stave/GreyImage.h"
#include "recog/times/EngineTimeNets.h"
#include "recog/times/TimeSignLocaliser.h"
#include "recog/times/TimeSignPasses.h"

namespace {

using namespace cant::recog;

// What one benchmark page needs, built once by Load and then shared by both benchmarks. A null
// `ctx` marks a page that could not be made ready, with the reason in `error`; the engine and grey
// copy are then still unfilled.
struct Page {
  tools::LoadedPage image;
  std::unique_ptr<CRecogPageContext> ctx;
  duzirir::Duzirir engine;
  CRecogGreyImage grey;
  std::string error;
};

// The result is non-null even on failure, so callers test `ctx` and not the pointer. `keeper` dies
// at the return, so the context has to hold its own copy of the staves.
std::unique_ptr<Page> Load(const std::string& name) {
  auto p = std::make_unique<Page>();
  tools::EngravedTables keeper;
  if (!tools::DetectEngravedStaves(name, p->image, keeper, p->error)) return p;
  const RecogBitmapView& v = p->image.view;
  p->ctx = tools::MakeEngravedContext(p->image, keeper.staves, p->error);
  if (!p->ctx) return p;
  MakeGreyCopy(v, p->grey);
  auto img = boost::make_shared<duzirir::Image>(v.width, v.height, 255);
  // The nets' image starts at 255 throughout and only pixels whose grey value is exactly 0 are set
  // to 0, so it holds just two levels: a grey of 1 would stay 255.
  for (int y = 0; y < v.height; ++y)
    for (int x = 0; x < v.width; ++x)
      if (p->grey(unsigned(x), unsigned(y)) == 0) img->At(x, y) = 0;
  p->engine.SetPageImage(img);
  p->engine.LoadNets();
  return p;
}

Page& Get(int which) {
  // The first call loads all three pages, whichever is asked for, and later calls reuse them. Both
  // benchmarks call this before their timing loop, which keeps detection and net loading out of
  // the measured time. `which` is not range-checked: it must be 0 to 2.
  static std::unique_ptr<Page> pages[3] = {Load("lp-own-orchestra-p1"), Load("lp-own-dense-p1"),
                                          Load("lp-02d-Rests-Multimeasure-TimeSignatures-p1")};
  return *pages[which];
}

void BM_TimeSignLocaliser(benchmark::State& state) {
  Page& p = Get(static_cast<int>(state.range(0)));
  if (!p.ctx) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  CRecogPageContext& c = *p.ctx;
  CEngineTimeNets nets(p.engine);
  CLocPage page(&c.runLengths, c.staveTable, c.pageFormat.width, c.pageFormat.height);
  int items = 0;
  for (auto _ : state) {
    CTimeSignLocaliser localiser(page, c.runLengths, *c.staveTable, &p.grey, &nets);
    localiser.LocaliseAll();
    // Read before ClearPage empties the page for the next round, so the counter reports one
    // round's signatures.
    items = page.timeSignatures.GetCount();
    page.ClearPage();
  }
  state.counters["items"] = items;
}

void BM_StaveStartSearch(benchmark::State& state) {
  Page& p = Get(static_cast<int>(state.range(0)));
  if (!p.ctx) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  CRecogPageContext& c = *p.ctx;
  CTimeSignPasses passes(c);
  int found = 0;
  for (auto _ : state) {
    // Restarted each round so that the counter is one sweep's hits: 10 staves found over 50 rounds
    // report 10, not 500.
    found = 0;
    for (int i = 0; i < c.staveTable->staveCount; ++i) {
      const RecogStaveRecord& r = c.staveTable->staves[i];
      ShortRect region;
      SetShortRect(region, r.left, r.samples[0].lineY[0], r.left, r.samples[0].lineY[4]);
      if (passes.FindTimeSignature(region, i) != 0) ++found;
    }
  }
  state.counters["found"] = found;
}

BENCHMARK(BM_TimeSignLocaliser)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaveStartSearch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

