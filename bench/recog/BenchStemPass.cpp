// The stem pass on two engraved 300-dpi pages, after staff and barline detection (run once
// per page beforehand; their tables are kept): the two segment scanners over every stave's
// zones, the first stems with the stem-middle net, the head boxes on every position, and the
// candidates and matched heads of every stem, with the trained nets of the engine. Counters:
// stems, head measurements, net queries, the share of the time spent in the nets and the
// time of the stem evaluation alone (evaluationMs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "EngravedPage.h"
#include "TiffPage.h"
#include "recog/barlines/BarlineStage.h"
#include "recog/driver/PageContext.h"
#include "recog/driver/StaveTable.h"
#include "recog/nets/Duzirir.h"
#include "recog/staff/StaffDetection.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/SearchZones.h"
#include "recog/stem/StemNets.h"
#include "recog/stem/StemPass.h"

namespace {

using namespace cant::recog;
using Clock = std::chrono::steady_clock;

// The engine's nets with the time spent in them.
class TimedNets : public IStemNets {
 public:
  explicit TimedNets(duzirir::Duzirir& e) : inner_(e) {}
  int ClassifyStemMiddle(int x, int y, int w, int h) override { return Time([&] { return inner_.ClassifyStemMiddle(x, y, w, h); }); }
  int ClassifyNotehead(int x, int y, int w, int h) override { return Time([&] { return inner_.ClassifyNotehead(x, y, w, h); }); }
  int ClassifySolidNotehead(int x, int y, int w, int h) override {
    return Time([&] { return inner_.ClassifySolidNotehead(x, y, w, h); });
  }
  int ClassifyStemNote(bool l, int x, int y, int w, int h) override {
    return Time([&] { return inner_.ClassifyStemNote(l, x, y, w, h); });
  }
  double seconds = 0;

 private:
  template <class F>
  int Time(F f) {
    const auto t0 = Clock::now();
    const int r = f();
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    return r;
  }
  CEngineStemNets inner_;
};

struct Page {
  tools::LoadedPage image;
  std::unique_ptr<CRecogPageContext> ctx;
  duzirir::Duzirir engine;
  std::vector<std::vector<CRecogZoneSet>> zones;
  std::string error;
};

std::unique_ptr<Page> Load(const std::string& name) {
  auto p = std::make_unique<Page>();
  tools::EngravedTables keeper;
  if (!tools::DetectEngravedStaves(name, p->image, keeper, p->error)) return p;
  const RecogBitmapView& v = p->image.view;
  p->ctx = tools::MakeEngravedContext(p->image, keeper.staves, p->error);
  if (!p->ctx) return p;
  CRecogPageContext& c = *p->ctx;
  // The engine reads an 8-bit copy of the page (0 black).
  auto img = boost::make_shared<duzirir::Image>(v.width, v.height, 255);
  for (int y = 0; y < v.height; ++y) {
    const uint8_t* row = p->image.bits.data() + static_cast<size_t>(v.height - 1 - y) * v.stride;
    for (int x = 0; x < v.width; ++x)
      if (!(row[x >> 3] & (0x80 >> (x & 7)))) img->At(x, y) = 0;
  }
  p->engine.SetPageImage(img);
  p->engine.LoadNets();
  const int n = c.staveTable->staveCount;
  for (int i = 0; i < n; ++i) {
    CRecogZoneStaves zs;
    zs.above = i - 1;
    zs.current = i;
    zs.below = i + 1 < n ? i + 1 : -1;
    CStaveLineSet left, right;
    CRecogZoneSet z;
    ComputeStaveZones(c, zs, left, right, z);
    p->zones.push_back({z});
  }
  return p;
}

Page& Get(int which) {
  static std::unique_ptr<Page> pages[2] = {Load("lp-own-orchestra-p1"), Load("lp-own-dense-p1")};
  return *pages[which];
}

enum Phase { kScan = 0, kSetup = 1, kAll = 2 };

// The stave localisers live as long as the page localiser (kept from page to page); each
// page empties them.
void RunPage(Page& p, Phase phase, StemPageContext& ctx, StemPassCounts& total,
             std::vector<std::unique_ptr<CLocStave>>& kept, double& evaluation) {
  CRecogPageContext& c = *p.ctx;
  const RecogStaveTable& t = *c.staveTable;
  CStemPass pass(ctx, &t);
  const uint16_t size[2] = {static_cast<uint16_t>(ctx.pageWidth), static_cast<uint16_t>(ctx.pageHeight)};
  while (kept.size() < static_cast<size_t>(t.staveCount)) kept.push_back(std::make_unique<CLocStave>(nullptr, int(kept.size())));
  for (int i = 0; i < t.staveCount; ++i) {
    StemPassStave s;
    CLocStave* stave = kept[size_t(i)].get();
    stave->ClearStems();
    stave->segmentRectCount = 0;
    stave->headBoxes.clear();
    const uint16_t widths = InitialHeadWidths(t.staves[i]);
    stave->params.SetFromStave(&t.staves[i], size, widths & 0xFF, widths >> 8, 0);
    s.stave = stave;
    s.index = i;
    s.current = &t.staves[i];
    s.above = i > 0 ? &t.staves[i - 1] : nullptr;
    s.below = i + 1 < t.staveCount ? &t.staves[i + 1] : nullptr;
    s.zones = p.zones[size_t(i)];
    if (phase == kScan) {
      pass.narrow.SelectStave(i);
      pass.tolerant.SelectStave(i);
      for (const CRecogZoneSet& z : s.zones) {
        pass.narrow.ScanStave(s.above, s.current, s.below, z, -1);
        pass.tolerant.ScanStave(s.above, s.current, s.below, z, NarrowSegmentWidth(StaveLineWeight(*s.current)) + 2);
      }
      pass.narrow.RemoveContainedSegments();
      pass.tolerant.RemoveContainedSegments();
      total.stems += pass.narrow.Count();
      continue;
    }
    // As RunStemPass: one band of column sums for the set-up and the heads.
    const StemPageContext::BandScope band(ctx, s.current);
    pass.SetupStave(s, total);
    if (phase == kAll) {
      const auto t0 = Clock::now();
      pass.FindHeads(*stave, i, total);
      evaluation += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    else total.stems += stave->stemCount;
  }
}

void BM_StemPass(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.ctx) return state.SkipWithError(p.error.c_str());
  const Phase phase = static_cast<Phase>(state.range(1));
  TimedNets nets(p.engine);
  StemPageContext ctx;
  ctx.runs = &p.ctx->runLengths;
  ctx.nets = &nets;
  ctx.pageWidth = p.ctx->pageFormat.width;
  ctx.pageHeight = p.ctx->pageFormat.height;
  StemPassCounts counts;
  // The stave records are made once, before the timing, as each recognition thread makes them.
  std::vector<std::unique_ptr<CLocStave>> kept;
  while (kept.size() < static_cast<size_t>(p.ctx->staveTable->staveCount))
    kept.push_back(std::make_unique<CLocStave>(nullptr, int(kept.size())));
  double wall = 0, evaluation = 0;
  long iterations = 0;
  for (auto _ : state) {
    counts = StemPassCounts{};
    ctx.measureHeadCalls = ctx.netQueries = 0;
    const auto t0 = Clock::now();
    RunPage(p, phase, ctx, counts, kept, evaluation);
    wall += std::chrono::duration<double>(Clock::now() - t0).count();
    ++iterations;
  }
  state.counters["stems"] = counts.stems;
  state.counters["heads"] = counts.heads;
  state.counters["measureHead"] = static_cast<double>(ctx.measureHeadCalls);
  state.counters["netQueries"] = static_cast<double>(ctx.netQueries);
  state.counters["netShare%"] = wall > 0 ? 100.0 * nets.seconds / wall : 0.0;
  // The stem evaluation (candidates, heads, dots, direction, flags) of every stem, per page.
  if (phase == kAll && iterations > 0) state.counters["evaluationMs"] = 1000.0 * evaluation / double(iterations);
}

BENCHMARK(BM_StemPass)
    ->ArgsProduct({{0, 1}, {kScan, kSetup, kAll}})
    ->ArgNames({"page", "phase"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
