// The notation view's paint of a long score: opening a 100-page score file and painting its
// first page, and the repaint after a scroll of one page.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <memory>

#include "../files/LongScore.h"
#include "base/ProgressJob.h"
#include "base/RuzStream.h"
#include "view/Cantorelle4Doc.h"
#include "view/RuzFrame.h"
#include "view/ScoreEditEngine.h"
#include "BenchEngineHost.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "score/tree/Measure.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "view/ViewTestSupport.h"
#include "view/palettes/PaletteManager.h"

namespace {

// 4 staves of default bars: 100 A4 pages.
constexpr int32_t kColumns = 1500;
constexpr int kWidth = 1280;
constexpr int kHeight = 800;

using bench_view::EnsureApp;
using bench_view::Host;

std::string HundredPageFile() {
  static std::string path;
  if (!path.empty()) return path;
  path = (std::filesystem::temp_directory_path() / "cantorelle_bench_100_pages.ruz").string();
  CCantorelle4Doc doc;
  view_test::AddPart(doc, 4, kColumns);
  doc.GetScore()->SetTitle("Long Song");
  doc.OnSaveDocument(path);
  return path;
}

// The long score of the file benchmarks (96,000 notes, about 100 pages), saved once.
std::string HundredPagesOfNotesFile() {
  static std::string path;
  if (!path.empty()) return path;
  path = (std::filesystem::temp_directory_path() / "cantorelle_bench_100_pages_of_notes.ruz").string();
  CCantorelle4Doc doc;
  bench_long_score::Build(*doc.EnsureScore(), *doc.GetObjectIdCounter());
  doc.OnSaveDocument(path);
  return path;
}

void Paint(CScoreEditEngine& engine, QImage& image, CPoint scroll) {
  image.fill(QColor(204, 204, 204));
  QPainter p(&image);
  p.translate(-scroll.x, -scroll.y);
  engine.DrawScore(p, CRect{scroll.x, scroll.y, scroll.x + kWidth, scroll.y + kHeight});
}

// Opening the file and painting the first page (the layout of the whole score included).
void BM_OpenHundredPagesAndPaintTheFirst(benchmark::State& state) {
  EnsureApp();
  const std::string path = HundredPageFile();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  Host host;
  size_t pages = 0;
  for (auto _ : state) {
    CCantorelle4Doc doc;
    if (!doc.OnOpenDocument(path)) {
      state.SkipWithError("score files do not load yet");
      return;
    }
    CScoreEditEngine engine(doc.GetScore(), doc.GetTransaction(), &host);
    engine.SetZoom(1.0);
    Paint(engine, image, {0, 0});
    pages = doc.GetScore()->GetPages().size();
  }
  state.counters["pages"] = double(pages);
}
BENCHMARK(BM_OpenHundredPagesAndPaintTheFirst)->Unit(benchmark::kMillisecond);

// The same with every bar full of notes: the file is read, the song built from the score and
// every page laid out before page 1 is painted.
void BM_OpenHundredPagesOfNotesAndPaintTheFirst(benchmark::State& state) {
  EnsureApp();
  const std::string path = HundredPagesOfNotesFile();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  Host host;
  size_t pages = 0;
  for (auto _ : state) {
    auto doc = std::make_unique<CCantorelle4Doc>();
    if (!doc->OnOpenDocument(path)) {
      state.SkipWithError("the file did not open");
      return;
    }
    auto engine = std::make_unique<CScoreEditEngine>(doc->GetScore(), doc->GetTransaction(), &host);
    engine->SetZoom(1.0);
    Paint(*engine, image, {0, 0});
    pages = doc->GetScore()->GetPages().size();
    // Closing the document is not part of opening it.
    state.PauseTiming();
    engine.reset();
    doc.reset();
    state.ResumeTiming();
  }
  state.counters["pages"] = double(pages);
}
BENCHMARK(BM_OpenHundredPagesOfNotesAndPaintTheFirst)->Unit(benchmark::kMillisecond);

// The same from a score built in memory: layout of 100 pages and the first paint.
void BM_LayOutHundredPagesAndPaintTheFirst(benchmark::State& state) {
  EnsureApp();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  Host host;
  CCantorelle4Doc doc;
  view_test::AddPart(doc, 4, kColumns);
  size_t pages = 0;
  for (auto _ : state) {
    doc.LayoutAll();
    CScoreEditEngine engine(doc.GetScore(), doc.GetTransaction(), &host);
    engine.SetZoom(1.0);
    Paint(engine, image, {0, 0});
    pages = doc.GetScore()->GetPages().size();
  }
  state.counters["pages"] = double(pages);
}
BENCHMARK(BM_LayOutHundredPagesAndPaintTheFirst)->Unit(benchmark::kMillisecond);

// A repaint after Page Down: the next page's place.
void BM_RepaintAfterAOnePageScroll(benchmark::State& state) {
  EnsureApp();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  Host host;
  CCantorelle4Doc doc;
  view_test::AddPart(doc, 4, kColumns);
  doc.LayoutAll();
  CScoreEditEngine engine(doc.GetScore(), doc.GetTransaction(), &host);
  engine.SetZoom(1.0);
  Paint(engine, image, {0, 0});
  int page = 0;
  for (auto _ : state) {
    engine.NextPage();
    if (engine.IsLastPage()) {
      state.PauseTiming();
      while (engine.GetPageIndex() > 0) engine.PrevPage();
      state.ResumeTiming();
    }
    engine.EnsurePosition();
    Paint(engine, image, engine.GetPageScrollOrigin());
    ++page;
  }
  state.counters["pages"] = double(doc.GetScore()->GetPages().size());
}
BENCHMARK(BM_RepaintAfterAOnePageScroll)->Unit(benchmark::kMillisecond);

// A quarter-note click into the first bar of a 100-page two-staff score: the insertion, the
// automatic beaming and spacing, the re-pagination and the repaint of the page.
// Two staves of two quarter notes a bar: 100 A4 pages.
constexpr int32_t kClickColumns = 3600;

struct ClickScore {
  CCantorelle4Doc doc;
  Host host;
  std::unique_ptr<CScoreEditEngine> engine;
  QImage image{kWidth, kHeight, QImage::Format_RGB32};
  int32_t x = 0, y = 0;

  ClickScore() {
    CPart* part = view_test::AddPart(doc, 2, kClickColumns);
    view_test::AddNotes(*part, *doc.GetObjectIdCounter(), kClickColumns);
    doc.LayoutAll();
    engine = std::make_unique<CScoreEditEngine>(doc.GetScore(), doc.GetTransaction(), &host);
    engine->SetZoom(1.0);
    Paint(*engine, image, {0, 0});
    // The middle line of the first bar, three quarters into it.
    CMeasure* bar = part->GetSystemManager()->GetSystem(0)->GetMeasure(0);
    const CRect r = engine->GetMeasureRect(bar);
    engine->SelectStaffAt(EditPoint::FromPixels(r.left + 2, (r.top + r.bottom) / 2, 1.0));
    engine->GetPainter().SelectStaff(engine->GetStaffRow());
    y = engine->GetPainter().StepToY(0x88004);
    x = r.left + (r.right - r.left) * 3 / 4;
    g_paletteManager.UncheckTools(true);
    g_paletteManager.SelectTool(16403);
    g_paletteManager.SetModeFlags(0xFFFFFFFF, palette_mode::kInsert | palette_mode::kAutoBeaming |
                                                  palette_mode::kAutoSpacing);
  }
  void Click() {
    engine->OnLButtonDown(x, y, CScoreEditEngine::kFlagLeft);
    engine->OnLButtonUp(x, y);
    Paint(*engine, image, {0, 0});
  }
  void Undo() {
    engine->UndoStep(false);
    Paint(*engine, image, {0, 0});
  }
};

void BM_QuarterNoteClick(benchmark::State& state) {
  EnsureApp();
  ClickScore score;
  for (auto _ : state) {
    score.Click();
    state.PauseTiming();
    score.Undo();
    state.ResumeTiming();
  }
  state.counters["pages"] = double(score.doc.GetScore()->GetPages().size());
}
BENCHMARK(BM_QuarterNoteClick)->Unit(benchmark::kMillisecond);

void BM_QuarterNoteClickUndo(benchmark::State& state) {
  EnsureApp();
  ClickScore score;
  for (auto _ : state) {
    state.PauseTiming();
    score.Click();
    state.ResumeTiming();
    score.Undo();
  }
  state.counters["pages"] = double(score.doc.GetScore()->GetPages().size());
}
BENCHMARK(BM_QuarterNoteClickUndo)->Unit(benchmark::kMillisecond);

}  // namespace
