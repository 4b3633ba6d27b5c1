// Glyph runs per second on a QImage: note heads and time-signature digit runs drawn
// through the painter, as a screen repaint does.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "render/QtDrawSurface.h"
#include "render/RecordingSurface.h"
#include "render/ScorePainter.h"

namespace {

// Creates the application once and never deletes it. The platform must be chosen before
// construction, and offscreen is set only when the environment names none, so no display is
// needed. The argument variables are static because Qt refers to them for the application's whole
// life.
void EnsureApp() {
  static QGuiApplication* app = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "bench_render";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

void BM_NoteHeadsOnImage(benchmark::State& state) {
  EnsureApp();
  QImage img(1200, 800, QImage::Format_RGB32);
  img.fill(Qt::white);
  // Declared after the image so that it is destroyed first; a painter must not outlive its device.
  QPainter qp(&img);
  cant::render::CQtDrawSurface surface(&qp, true);
  cant::render::CScorePainter p;
  p.AttachDC(&surface, false, false);
  p.SetDC(&surface, static_cast<int>(state.range(0)), static_cast<int>(state.range(0)), 100);
  int i = 0;
  for (auto _ : state) {
    // The steps spread the heads over x 20 to 1119 and y 40 to 739, inside the image; at i = 65, x
    // is 20 + 1105 % 1100 = 25.
    p.DrawNoteHeadGlyph(20 + (i * 17) % 1100, 40 + (i * 7) % 700, 0, (i & 1) != 0, false, 0);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoteHeadsOnImage)->Arg(10)->Arg(20);

void BM_TimeSignatureRunsOnImage(benchmark::State& state) {
  EnsureApp();
  QImage img(1200, 800, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter qp(&img);
  cant::render::CQtDrawSurface surface(&qp, true);
  cant::render::CScorePainter p;
  p.AttachDC(&surface, false, false);
  p.SetDC(&surface, 12, 12, 100);
  int i = 0;
  for (auto _ : state) {
    p.DrawTimeSignatureGlyphs(20 + (i * 17) % 1100, 40 + (i * 7) % 700, 12, 8);
    ++i;
  }
  // Each call passes two numbers, 12 and 8, and counts as two items.
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TimeSignatureRunsOnImage);

// The placement work alone, without rasterising.
void BM_NoteHeadsRecorded(benchmark::State& state) {
  EnsureApp();
  cant::render::CRecordingSurface rec;
  cant::render::CScorePainter p;
  p.AttachDC(&rec, false, false);
  p.SetDC(&rec, 12, 12, 100);
  for (auto _ : state) {
    p.DrawNoteHeadGlyph(20, 40, 0, false, false, 0);
    // Keeps the recording from growing with the iteration count; the occasional clearing falls
    // inside the timed loop.
    if (rec.Calls().size() > 10000) rec.Clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoteHeadsRecorded);

}  // namespace
