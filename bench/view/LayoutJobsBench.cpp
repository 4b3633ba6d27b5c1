// The edit engine's layout jobs on a 100-page score: Format Score with all five choices, and
// a left-indent drop on the ruler that keeps the other lines' widths (setting 8251).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <memory>

#include "base/ProgressJob.h"
#include "render/PageLayout.h"
#include "view/Cantorelle4Doc.h"
#include "view/RuzFrame.h"
#include "view/ScoreEditEngine.h"
#include "BenchEngineHost.h"
#include "view/ViewTestSupport.h"

namespace {

// 4 staves of default bars: 100 A4 pages.
constexpr int32_t kColumns = 1500;
constexpr UINT kMinimizeReformat = 8251;

using bench_view::EnsureApp;
using bench_view::Host;

// Every pass times one job and then undoes it with the clock stopped, so that the next job does
// not format a score already changed by the one before.
void BM_FormatScoreAllOptions(benchmark::State& state) {
  EnsureApp();
  Host host;
  CCantorelle4Doc doc;
  view_test::AddPart(doc, 4, kColumns);
  // The pages are laid out before the engine is made, so the first timed job works on an existing
  // layout and does not pay for the first one.
  doc.LayoutAll();
  CScoreEditEngine engine(doc.GetScore(), doc.GetTransaction(), &host);
  engine.SetZoom(1.0);
  CScoreEditEngine::FormatScoreOptions o;
  o.setIndent = true;
  o.indent = 2.0;
  o.setBarsPerLine = true;
  o.barsPerLine = 4;
  o.setSpacing = true;
  o.spaceAbove = 1.0;
  o.spaceBelow = 1.0;
  o.spaceBetween = 0.5;
  o.scale = true;
  o.percent = 100;
  o.punctuate = true;
  for (auto _ : state) {
    engine.FormatScoreJob(o);
    state.PauseTiming();
    engine.UndoStep(false);
    state.ResumeTiming();
  }
  state.counters["pages"] = double(doc.GetScore()->GetPages().size());
}
BENCHMARK(BM_FormatScoreAllOptions)->Unit(benchmark::kMillisecond);

void BM_IndentDropKeepingLineWidths(benchmark::State& state) {
  EnsureApp();
  Host host;
  CCantorelle4Doc doc;
  view_test::AddPart(doc, 4, kColumns);
  doc.LayoutAll();
  // Set before the first drop, so that every timed drop runs with the same setting.
  doc.SetPrefInt(kMinimizeReformat, 1);
  CScoreEditEngine engine(doc.GetScore(), doc.GetTransaction(), &host);
  engine.SetZoom(1.0);
  // The mark's position includes the page's left margin, so the indent is added to it.
  const int32_t left = engine.GetPage()->GetTemplate().leftMargin;
  int32_t indent = 3600;
  for (auto _ : state) {
    engine.MoveRulerMark(CScoreEditEngine::kMarkLeftIndent, left + indent);
    // The drops alternate between 3600 and 7200, so each one moves the mark to a new place.
    // Dropping at the same indent twice would not measure a change of layout.
    indent = indent == 3600 ? 7200 : 3600;
  }
  state.counters["pages"] = double(doc.GetScore()->GetPages().size());
}
BENCHMARK(BM_IndentDropKeepingLineWidths)->Unit(benchmark::kMillisecond);

}  // namespace
