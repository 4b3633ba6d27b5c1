// Drawing a whole page: the sample piano page (three braced two-staff lines with every
// kind of symbol) into a QImage at 100 % of a 96 dpi screen, as one repaint of the view.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "render/QtDrawSurface.h"
#include "render/RecordingSurface.h"
#include "render/SamplePage.h"
#include "render/ScorePage.h"
#include "render/ScorePainter.h"

namespace {

void EnsureApp() {
  static QGuiApplication* app = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "bench_render_page";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

using cant::render::CScorePainter;
namespace test = cant::render::test;

void BM_SamplePageOnImage(benchmark::State& state) {
  EnsureApp();
  const double zoom = test::ZoomForDpi(96, 100);
  const QSize size = test::SamplePageSize(zoom);
  QImage img(size, QImage::Format_RGB32);
  CScorePainter painter(&test::SampleTextStyles());
  // The recorded call count of one page, for the report.
  {
    cant::render::CRecordingSurface rec;
    test::DrawSamplePage(painter, &rec, zoom);
    state.counters["calls"] = static_cast<double>(rec.Calls().size());
  }
  for (auto _ : state) {
    img.fill(Qt::white);
    QPainter qp(&img);
    {
      cant::render::CQtDrawSurface surface(&qp, true);
      test::DrawSamplePage(painter, &surface, zoom);
    }
    qp.end();
    benchmark::DoNotOptimize(img.constBits());
  }
}
BENCHMARK(BM_SamplePageOnImage)->Unit(benchmark::kMillisecond);

void BM_SamplePageRecorded(benchmark::State& state) {
  EnsureApp();
  const double zoom = test::ZoomForDpi(96, 100);
  CScorePainter painter(&test::SampleTextStyles());
  for (auto _ : state) {
    cant::render::CRecordingSurface rec;
    test::DrawSamplePage(painter, &rec, zoom);
    benchmark::DoNotOptimize(rec.Calls().data());
  }
}
BENCHMARK(BM_SamplePageRecorded)->Unit(benchmark::kMillisecond);

// A real piano score's first page, laid out by the pagination and drawn through the page,
// line and staff-row layouts (the view's score pass without the view).
void BM_ScorePageOnImage(benchmark::State& state) {
  EnsureApp();
  const double zoom = test::ZoomForDpi(96, 100);
  test::PianoScore piano;
  CScorePainter painter(&piano.score.GetTextStyles());
  {
    cant::render::CRecordingSurface rec;
    test::DrawPianoPage(piano, painter, &rec, zoom);
    state.counters["calls"] = static_cast<double>(rec.Calls().size());
  }
  const QImage first = test::PianoPageImage(piano, zoom);
  QImage img(first.size(), QImage::Format_RGB32);
  for (auto _ : state) {
    img.fill(Qt::white);
    QPainter qp(&img);
    {
      cant::render::CQtDrawSurface surface(&qp, true);
      test::DrawPianoPage(piano, painter, &surface, zoom);
    }
    qp.end();
    benchmark::DoNotOptimize(img.constBits());
  }
}
BENCHMARK(BM_ScorePageOnImage)->Unit(benchmark::kMillisecond);

}  // namespace

