// The beam manager, the arcs pass (slurs, ties, hairpins, endings, tuplets) and their commit
// on two engraved 300-dpi pages. The symbol stage runs the page once up to its mask step; the
// timed work is then repeated on that page: the beam groups built again from the stems'
// segments (the stems' beam attachments put back untimed before each round), the arcs pass
// run afresh, and both committed into a fresh page score.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "EngravedPage.h"
#include "EngravedScore.h"
#include "TiffPage.h"
#include "recog/driver/PageContext.h"
#include "recog/driver/PageRequest.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocArches.h"
#include "recog/locpage/LocArchesReaders.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/locpage/StemStavePasses.h"
#include "recog/locpage/SymbolStage.h"
#include "recog/locpage/SystemBarlines.h"
#include "recog/stave/LocRecords.h"

namespace {

using namespace cant::recog;

using Page = tools::SymbolStagePage;

std::unique_ptr<Page> Load(const std::string& name) {
  auto p = std::make_unique<Page>();
  tools::LoadSymbolStagePage(name, *p);
  return p;
}

Page& Get(int which) {
  static std::unique_ptr<Page> pages[2] = {Load("lp-own-orchestra-p1"), Load("lp-own-dense-p1")};
  return *pages[which];
}

// The running benchmark and its page, for the symbol stage's hook.
benchmark::State* g_state = nullptr;
Page* g_page = nullptr;
int g_groups = 0, g_arcs = 0, g_tuplets = 0;
double g_parts[3] = {};  // seconds: beam manager, arcs pass, commit
int g_rounds = 0;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct SavedStem {
  CLocStem* stem;
  CLocBeamStub top, bottom;
  CRect rect;
};

void TimedWork(CLocPage& page) {
  benchmark::State& state = *g_state;
  const RecogStaveTable& staves = g_page->staves;
  std::vector<SavedStem> saved;
  for (int s = 0; s < page.CountStaves(); ++s) {
    CLocStave* st = page.GetExistingStave(s);
    if (!st) continue;
    for (int k = 0; k < st->StemCount(); ++k) {
      CLocStem& stem = st->stems[k];
      // Before the beam manager the stems carried no attachment.
      stem.topStub = stem.bottomStub = CLocBeamStub{};
      saved.push_back({&stem, stem.topStub, stem.bottomStub, stem.stemRect});
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (const SavedStem& s : saved) {
      s.stem->topStub = s.top;
      s.stem->bottomStub = s.bottom;
      s.stem->stemRect = s.rect;
      s.stem->committed = 0;
    }
    page.beams.RemoveAll();
    tools::EngravedPageScore score(staves);
    CRecogScoreBuilder& builder = score.builder;
    RecogBarlineTable bars = g_page->bars;
    CLocMgrBarline barItems(nullptr);
    CRecogSystemBarlines(300).GroupSystems(staves, bars, builder, barItems);
    CLocArches arches(&g_page->ctx->runLengths, &page);
    arches.SetTextReader(MakeRectTextReader(g_page->ctx->dibHeader));
    arches.SetDigitReader(MakeDigitReader(g_page->ctx->dibHeader, nullptr));
    ILocStavePasses* passes = page.StavePasses();
    arches.SetTieClassifier([passes](const CRect& r) { return passes ? passes->ClassifyShortTie(r) : -1; });
    state.ResumeTiming();
    const double t0 = Now();
    page.beams.Sort();
    const double t1 = Now();
    arches.Run(staves);
    const double t2 = Now();
    page.beams.CommitAll(builder, 0);
    arches.CommitAll(builder, 0);
    g_parts[0] += t1 - t0;
    g_parts[1] += t2 - t1;
    g_parts[2] += Now() - t2;
    ++g_rounds;
    g_groups = page.beams.GroupCount();
    g_arcs = static_cast<int>(arches.Arcs().size());
    g_tuplets = static_cast<int>(arches.Tuplets().size());
  }
}

void BM_BeamsAndArcs(benchmark::State& state) {
  Page& p = Get(static_cast<int>(state.range(0)));
  if (!p.ctx) return state.SkipWithError(p.error.c_str());
  CRecogPageContext& c = *p.ctx;
  std::unique_ptr<ILocStavePasses> passes = MakeStemStavePasses();
  CRecogSymbolStage stage(passes.get());
  std::vector<uint8_t> bits(p.image.view.bits, p.image.view.bits + size_t(p.image.view.stride) * p.image.view.height);
  c.dibHeader.bits = bits.data();
  tools::EngravedPageScore score(p.staves);
  RecogPageRequest request = tools::PrepareSymbolStage(stage, c, bits, p.staves, p.bars, score.builder);
  g_state = &state;
  g_page = &p;
  stage.SetAfterMaskHook(&TimedWork);
  stage.RecognizeSymbols(c, request, nullptr);
  c.dibHeader.bits = p.image.view.bits;
  state.counters["groups"] = g_groups;
  state.counters["arcs"] = g_arcs;
  state.counters["tuplets"] = g_tuplets;
  static const char* names[] = {"beams_ms", "arcs_ms", "commit_ms"};
  for (int i = 0; i < 3; ++i) state.counters[names[i]] = g_rounds ? 1000.0 * g_parts[i] / g_rounds : 0.0;
  g_rounds = 0;
  for (double& d : g_parts) d = 0;
  if (!stage.LastFailure().empty()) state.SetLabel(stage.LastFailure());
}

BENCHMARK(BM_BeamsAndArcs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
