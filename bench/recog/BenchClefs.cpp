// The clef passes on two engraved 300-dpi pages: the clef at every stave's start
// (BM_StartClefs) and the clef-change search over every bar of every stave
// (BM_ClefChanges, a bar's span from the right of one barline stroke to the left of the next).
// Staff and barline detection run once per page beforehand; their tables are kept.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "EngravedPage.h"
#include "TiffPage.h"
#include "recog/clefs/BlobScanner.h"
#include "recog/clefs/ClefRecognizer.h"
#include "recog/driver/BarlineTable.h"
#include "recog/driver/PageContext.h"
#include "recog/locpage/LocMgr.h"

namespace {

using namespace cant::recog;

// A page with everything the clef passes read, plus the work buffers they are handed, allocated
// once so that the timed loops do not pay for them. A format width of 0 marks a page that failed
// to load, with the reason in error.
struct ClefPage {
  tools::LoadedPage image;
  std::unique_ptr<CRecogPageContext> ctx;  // its run tables
  RecogPageFormat format{};
  RecogStaveTable staves;
  RecogBarlineTable bars{};
  std::string error;
  std::vector<int16_t> profile, rows, claimed;
};

std::unique_ptr<ClefPage> Load(const std::string& name) {
  auto p = std::make_unique<ClefPage>();
  tools::EngravedTables keeper;
  // A failed page is still returned, its format left at zero; the benchmarks test for that and
  // skip.
  if (!tools::DetectEngravedStaves(name, p->image, keeper, p->error)) return p;
  const RecogBitmapView& v = p->image.view;
  p->format = RecogPageFormat{v.width, v.height, v.stride, v.stride * v.height, 1};
  p->ctx = std::make_unique<CRecogPageContext>();
  p->ctx->pageFormat = p->format;
  p->ctx->runLengths.EncodePage(p->format, v.bits);
  // Copied out, because keeper ends with this function.
  p->staves = keeper.staves;
  p->bars = keeper.bars;
  p->profile.assign(static_cast<size_t>(v.width) + 8, 0);
  p->rows.assign(8192, 0);
  p->claimed.assign(3000, 0);
  return p;
}

ClefPage& Get(int which) {
  // The first call loads both pages, whichever is asked for. Callers fetch their page before the
  // timed loop, so detection is not measured.
  static std::unique_ptr<ClefPage> pages[2] = {Load("lp-own-orchestra-p1"), Load("lp-own-dense-p1")};
  return *pages[which];
}

void BM_StartClefs(benchmark::State& state) {
  ClefPage& p = Get(int(state.range(0)));
  if (!p.format.width) return state.SkipWithError(p.error.c_str());
  const CBlobScanner blobs(p.ctx->runLengths, p.format.width, p.format.height);
  int found = 0;
  for (auto _ : state) {
    found = 0;
    for (int i = 0; i < p.staves.staveCount; ++i) {
      const CClefRecognizer clefs(p.ctx->runLengths, p.format.width, p.format.height, 4, p.staves.staves[i], blobs, nullptr);
      ShortRect box;
      // Adds 1 for a stave whose start clef was recognised and 0 otherwise, whatever the clef's
      // code.
      found += clefs.RecognizeStartClef(box, {p.profile, p.rows, nullptr}, i) != 0;
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["clefs"] = found;
  state.counters["staves"] = p.staves.staveCount;
}

void BM_ClefChanges(benchmark::State& state) {
  ClefPage& p = Get(int(state.range(0)));
  if (!p.format.width) return state.SkipWithError(p.error.c_str());
  const CBlobScanner blobs(p.ctx->runLengths, p.format.width, p.format.height);
  int spans = 0, items = 0;
  for (auto _ : state) {
    // A new manager for each pass, so that the count read at the end covers one pass and not the
    // sum of them all.
    CLocMgr manager(nullptr);
    spans = 0;
    // The search gets this buffer writable, so it is cleared to start every pass from the same
    // state.
    std::fill(p.claimed.begin(), p.claimed.end(), int16_t{0});
    for (int i = 0; i < p.staves.staveCount; ++i) {
      const CClefRecognizer clefs(p.ctx->runLengths, p.format.width, p.format.height, 4, p.staves.staves[i], blobs, &manager);
      const RecogBarlineRecord& row = p.bars[size_t(i)];
      const int n = row.Count();
      // Pairs neighbouring entries starting from entry 1: a count of 5 gives the spans 1-2, 2-3
      // and 3-4, and a count below 3 gives none. The second bound keeps k + 1 within the row's
      // slots.
      for (int k = 1; k + 1 < n && k + 1 < kBarlineSlots; ++k) {
        clefs.FindClefChanges(row.Entry(k).right, row.Entry(k + 1).left, {p.profile, p.rows, p.claimed.data()}, i);
        ++spans;
      }
    }
    items = manager.GetCount();
  }
  state.counters["spans"] = spans;
  state.counters["changes"] = items;
}

BENCHMARK(BM_StartClefs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClefChanges)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
