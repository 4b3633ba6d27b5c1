// The symbol stage's clef, key and time passes together on two engraved 300-dpi pages, after
// staff and barline detection, as one recognition thread runs them on a page: every stave's
// start clef and the key after it, the system vote on the time, the bars of every stave
// (clef changes between what the bar holds, key and time after each barline) and the time
// localiser with the engine's nets (BM_SignPasses). Without a stem pass before them the bars'
// change search covers every stretch not taken by a key or time item: more than on a page.
// BM_SymbolStage runs the whole symbol stage of the page (the thread's stem passes with the
// engine's nets, the sign passes, the mask and the commit into a page score) and reports the
// CPU time of the sign passes inside it apart (counter signs_ms, a page; blob_ms the blob
// passes): there the bars' change search only looks between the notes the stem passes found.
// Argument 0 lp-own-orchestra-p1 (18 staves), 1 lp-own-dense-p1 (8 staves).
#include <benchmark/benchmark.h>

#include <time.h>

#include <boost/make_shared.hpp>
#include <algorithm>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "EngravedPage.h"
#include "EngravedScore.h"
#include "TiffPage.h"
#include "recog/driver/PageContext.h"
#include "recog/driver/StaveTable.h"
#include "recog/driver/PageRequest.h"
#include "recog/locpage/ForwardingStavePasses.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StaveSignPasses.h"
#include "recog/locpage/StemStavePasses.h"
#include "recog/locpage/SymbolStage.h"
#include "recog/locpage/SystemBarlines.h"
#include "recog/nets/Duzirir.h"
#include "recog/times/TimeSignLocaliser.h"

namespace {

using namespace cant::recog;

struct Page : tools::SymbolStagePage {
  duzirir::Duzirir engine;
  std::unique_ptr<ITimeSignNets> nets;
};

std::unique_ptr<Page> Load(const std::string& name) {
  auto p = std::make_unique<Page>();
  if (!tools::LoadSymbolStagePage(name, *p)) return p;
  const RecogBitmapView& v = p->image.view;
  auto img = boost::make_shared<duzirir::Image>();
  img->width = v.width;
  img->height = v.height;
  img->channels = 1;
  img->bits = v.bits;
  img->bitsStride = v.stride;
  img->bitsBottomUp = true;
  p->engine.SetPageImage(img);
  p->nets = MakeEngineTimeNets(&p->engine);
  return p;
}

Page& Get(int which) {
  static std::unique_ptr<Page> pages[2] = {Load("lp-own-orchestra-p1"), Load("lp-own-dense-p1")};
  return *pages[which];
}

void BM_SignPasses(benchmark::State& state) {
  Page& p = Get(static_cast<int>(state.range(0)));
  if (!p.ctx) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  CRecogPageContext& c = *p.ctx;
  CLocPage page(&c.runLengths, c.staveTable, c.pageFormat.width, c.pageFormat.height);
  CStaveSignPasses signs;
  const int staves = c.staveTable->staveCount;
  int clefs = 0, keys = 0, times = 0;
  for (auto _ : state) {
    signs.BeginPage(c);
    std::vector<LocStaveStart> starts(static_cast<size_t>(staves));
    for (int k = 0; k < staves; ++k) {
      LocStaveStart& s = starts[static_cast<size_t>(k)];
      s.clef = signs.FindStartClef(c.staveTable->staves[k], k, s.clefBox);
      if (s.clef) page.clefs.AddValueItem(k, s.clefBox, s.clef);
      signs.FindStartKeySignature(k, s);
      if (s.key) page.keySignatures.AddItemFromCode(k, (s.key & 0x200) ? 1 : 0, s.key & 0xFF, s.keyBoxes.data());
    }
    signs.VoteStartTimeSignatures(page, starts);
    signs.ScanBars(page, starts);
    signs.LocaliseTimeSignatures(page, p.nets.get());
    clefs = page.clefs.GetCount();
    keys = page.keySignatures.GetCount();
    times = page.timeSignatures.GetCount();
    page.ClearPage();
    signs.EndPage();
  }
  state.counters["staves"] = staves;
  state.counters["clefs"] = clefs;
  state.counters["keys"] = keys;
  state.counters["times"] = times;
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The thread's stave passes, with the CPU time of the sign passes summed apart.
class TimedPasses : public CForwardingStavePasses {
 public:
  using CForwardingStavePasses::CForwardingStavePasses;
  double signSeconds = 0;
  // Per step: stave starts (clef and key), vote, bars, page-wide keys, time localiser.
  double stepSeconds[5] = {};

  int FindStartClef(const RecogStaveRecord& stave, int staveIndex, CRect& box) override {
    Timer t(*this, 0);
    return inner_->FindStartClef(stave, staveIndex, box);
  }
  void FindStartKeySignature(const RecogStaveRecord& stave, int staveIndex, LocStaveStart& start) override {
    Timer t(*this, 0);
    inner_->FindStartKeySignature(stave, staveIndex, start);
  }
  void VoteStartTimeSignatures(CLocPage& page, std::span<const LocStaveStart> starts) override {
    Timer t(*this, 1);
    inner_->VoteStartTimeSignatures(page, starts);
  }
  void ScanBars(CLocPage& page, std::span<const LocStaveStart> starts) override {
    Timer t(*this, 2);
    inner_->ScanBars(page, starts);
  }
  void RecognizeKeySignatures(CLocPage& page) override {
    Timer t(*this, 3);
    inner_->RecognizeKeySignatures(page);
  }
  void LocaliseTimeSignatures(CLocPage& page) override {
    Timer t(*this, 4);
    inner_->LocaliseTimeSignatures(page);
  }

 private:
  struct Timer {
    TimedPasses& owner;
    int step;
    double start;
    Timer(TimedPasses& o, int s) : owner(o), step(s), start(ThreadSeconds()) {}
    ~Timer() {
      const double d = ThreadSeconds() - start;
      owner.signSeconds += d;
      owner.stepSeconds[step] += d;
    }
  };
};

void BM_SymbolStage(benchmark::State& state) {
  Page& p = Get(static_cast<int>(state.range(0)));
  if (!p.ctx) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  CRecogPageContext& c = *p.ctx;
  TimedPasses passes(MakeStemStavePasses());
  passes.Prepare();
  CRecogSymbolStage stage(&passes);
  std::vector<uint8_t> bits(p.image.view.bits, p.image.view.bits + size_t(p.image.view.stride) * p.image.view.height);
  c.dibHeader.bits = bits.data();
  // One page of the stage with a fresh page score; the set-up paused when timed.
  int chunks = 0;
  const auto page = [&](bool timed) {
    if (timed) state.PauseTiming();
    tools::EngravedPageScore score(p.staves);
    RecogPageRequest request = tools::PrepareSymbolStage(stage, c, bits, p.staves, p.bars, score.builder);
    if (timed) state.ResumeTiming();
    stage.RecognizeSymbols(c, request, nullptr);
    chunks = static_cast<int>(score.grid.chunks.size());
  };
  // The thread's nets are loaded on its first page: one page first, untimed.
  page(false);
  passes.signSeconds = 0;
  const double blobBefore = stage.BlobPassSeconds();
  std::fill(std::begin(passes.stepSeconds), std::end(passes.stepSeconds), 0.0);
  int pages = 0;
  for (auto _ : state) {
    page(true);
    ++pages;
  }
  c.dibHeader.bits = p.image.view.bits;
  state.counters["signs_ms"] = pages ? 1000.0 * passes.signSeconds / pages : 0.0;
  state.counters["chunks"] = chunks;
  // Both blob passes of the page: rests, stemless heads, the leftovers kept.
  state.counters["blob_ms"] = pages ? 1000.0 * (stage.BlobPassSeconds() - blobBefore) / pages : 0.0;
  static const char* names[] = {"starts_ms", "vote_ms", "bars_ms", "keys_ms", "times_ms"};
  for (int i = 0; i < 5; ++i) state.counters[names[i]] = pages ? 1000.0 * passes.stepSeconds[i] / pages : 0.0;
  if (!stage.LastFailure().empty()) state.SetLabel(stage.LastFailure());
}

BENCHMARK(BM_SignPasses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SymbolStage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
