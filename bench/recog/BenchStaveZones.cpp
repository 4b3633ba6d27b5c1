// The per-page work of the stave localiser's foundations on two engraved 300-dpi pages:
// search zones of every stave and bar, the column runs of every bar with their refinement,
// the stave-line trace table and the grey copy of the page. Staff and barline detection
// run once per page beforehand; their tables are kept.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "EngravedPage.h"
#include "TiffPage.h"
#include "recog/barlines/BarlineStage.h"
#include "recog/driver/PageContext.h"
#include "recog/staff/StaffDetection.h"
#include "recog/stave/GreyImage.h"
#include "recog/stave/LineTraceTable.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveSet.h"
#include "recog/stave/RunLists.h"
#include "recog/stave/SearchZones.h"

namespace {

using namespace cant::recog;

struct Page {
  tools::LoadedPage image;
  std::unique_ptr<CRecogPageContext> ctx;
  RecogBarlineTable bars{};
  uint16_t size[2] = {};
  std::array<std::vector<int16_t>, 8> buffers;
  int16_t* table[8] = {};
  std::unique_ptr<CLocStaveSet> staves;
  std::string error;
};

std::unique_ptr<Page> Load(const std::string& name) {
  auto p = std::make_unique<Page>();
  tools::EngravedTables keeper;
  if (!tools::DetectEngravedStaves(name, p->image, keeper, p->error)) return p;
  p->ctx = tools::MakeEngravedContext(p->image, keeper.staves, p->error);
  if (!p->ctx) return p;
  CRecogPageContext& c = *p->ctx;
  const RecogBitmapView& v = p->image.view;
  c.staveTable->SelectStave(0);
  p->bars = keeper.bars;
  p->size[0] = static_cast<uint16_t>(v.width);
  p->size[1] = static_cast<uint16_t>(v.height);
  for (int i = 0; i < 8; ++i) {
    p->buffers[size_t(i)].assign(size_t(std::max(v.width, v.height)) + 8, 0);
    p->table[i] = p->buffers[size_t(i)].data();
  }
  p->staves = std::make_unique<CLocStaveSet>();
  for (int i = 0; i < c.staveTable->staveCount; ++i) {
    const RecogStaveRecord& r = c.staveTable->staves[i];
    const uint16_t w = InitialHeadWidths(r);
    try {
      p->staves->GetStave(i)->params.SetFromStave(&r, p->size, w & 0xFF, w >> 8, 0);
    } catch (const CLocExc&) {
    }
  }
  return p;
}

size_t Boxes(const CStaveLineTraceTable& t) {
  size_t n = 0;
  for (const auto& stave : t.Staves())
    for (const auto& line : stave) n += line.size();
  return n;
}

Page& Get(int which) {
  static std::unique_ptr<Page> pages[2] = {Load("lp-own-orchestra-p1"), Load("lp-own-dense-p1")};
  return *pages[which];
}

// Zones of every stave and bar; with runs, the bar-zone runs of every bar as well.
int ZonesAndRuns(Page& p, bool runs) {
  CRecogPageContext& c = *p.ctx;
  const int n = c.staveTable->staveCount;
  CStaveLineSet left, right;
  CRecogZoneSet zones;
  int entries = 0;
  for (int i = 0; i < n; ++i) {
    CRecogZoneStaves s;
    s.current = i;
    s.above = i - 1;
    s.below = i + 1 < n ? i + 1 : -1;
    ComputeStaveZones(c, s, left, right, zones);
    const RecogBarlineRecord& bars = p.bars[size_t(i)];
    for (int b = FirstBarIndex(bars); b <= LastBarIndex(bars); ++b) {
      if (!ComputeBarZones(c, b, s, left, right, zones, bars)) break;
      if (!runs) continue;
      for (int k = 0; k < 8; ++k) ClearRunList(p.table[k]);
      BuildBarZoneRuns(c, c.staveTable->staves[i], p.table, zones);
      entries += (p.table[0][0] - p.table[0][1]) / 4;
    }
  }
  return entries;
}

void BM_Zones(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.ctx) return state.SkipWithError(p.error.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(ZonesAndRuns(p, false));
}

void BM_ZonesAndBarRuns(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.ctx) return state.SkipWithError(p.error.c_str());
  int entries = 0;
  for (auto _ : state) benchmark::DoNotOptimize(entries = ZonesAndRuns(p, true));
  state.counters["runs"] = entries;
}

// The table kept from page to page (its lists keep their memory).
void BM_TraceTable(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.ctx) return state.SkipWithError(p.error.c_str());
  CStaveLineTraceTable table;
  table.Init(p.staves.get());
  for (auto _ : state) {
    table.Build(p.ctx->runLengths);
    benchmark::DoNotOptimize(table.Staves().data());
  }
  state.counters["boxes"] = double(Boxes(table));
}

// A new table for every page: the lists' memory is fresh each time (on a machine that
// returns freed memory to the system, first-touch page faults dominate).
void BM_TraceTableFresh(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.ctx) return state.SkipWithError(p.error.c_str());
  for (auto _ : state) {
    CStaveLineTraceTable table;
    table.Init(p.staves.get());
    table.Build(p.ctx->runLengths);
    benchmark::DoNotOptimize(table.Staves().data());
  }
}

void BM_GreyCopy(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.ctx) return state.SkipWithError(p.error.c_str());
  CRecogGreyImage grey;
  for (auto _ : state) {
    MakeGreyCopy(p.image.view, grey);
    benchmark::DoNotOptimize(grey.data());
  }
}

// All of it, as one page's share (work memory kept from page to page).
void BM_Page(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.ctx) return state.SkipWithError(p.error.c_str());
  CRecogGreyImage grey;
  CStaveLineTraceTable table;
  table.Init(p.staves.get());
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZonesAndRuns(p, true));
    table.Build(p.ctx->runLengths);
    MakeGreyCopy(p.image.view, grey);
    benchmark::DoNotOptimize(grey.data());
  }
  state.counters["staves"] = p.ctx->staveTable->staveCount;
}

// The stave records of one page, kept from page to page: `range(0)` staves of 40 stems each,
// taken from the page's stave set and given back at the page's end.
void BM_StaveRecords(benchmark::State& state) {
  CLocStaveSet set;
  const int staves = int(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < staves; ++i) {
      CLocStave* s = set.GetStave(i);
      for (int k = 0; k < 40; ++k) s->AddStem(CRect(3000 - 60 * k, 100, 3003 - 60 * k, 200));
      benchmark::DoNotOptimize(s->stems[0].stemRect.left);
    }
    set.Clear();
  }
}

// 0: lp-own-orchestra-p1, 1: lp-own-dense-p1
BENCHMARK(BM_Zones)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZonesAndBarRuns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceTableFresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GreyCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Page)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaveRecords)->Arg(8)->Arg(18)->Unit(benchmark::kMillisecond);

}  // namespace
