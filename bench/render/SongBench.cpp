// A long song for voice and piano: three verses under every bar's notes, a chord symbol
// with its fret diagram over every bar, pedal marks on the braced piano. Laying all of it
// out into pages, and drawing its densest page as one repaint of the view.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>

#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "render/QtDrawSurface.h"
#include "render/RecordingSurface.h"
#include "render/ScorePainter.h"
#include "render/SongPage.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/tree/Part.h"

namespace {

void EnsureApp() {
  static QGuiApplication* app = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "bench_song";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

using cant::render::CScorePainter;
namespace test = cant::render::test;

// Twelve bars make a page of this song (three lines of four): 1200 bars, 100 pages.
constexpr int32_t kBars = 1200;
constexpr double kZoom = 96.0 * 100 / 9144.0;  // 100 % of a 96 dpi screen

test::SongScore& Song() {
  static auto* song = new test::SongScore(kBars, false);
  return *song;
}

void BM_LayOutHundredPageSong(benchmark::State& state) {
  EnsureApp();
  test::SongScore& song = Song();
  for (auto _ : state) {
    PaginatePart(*song.part, false);
    benchmark::DoNotOptimize(song.part->GetPageCount());
  }
  state.counters["pages"] = song.part->GetPageCount();
  state.counters["bars"] = kBars;
}
BENCHMARK(BM_LayOutHundredPageSong)->Unit(benchmark::kMillisecond);

// The same, then every row's first pass of hit rectangles (the chord diagrams' among them).
void BM_LayOutHundredPageSongWithHits(benchmark::State& state) {
  EnsureApp();
  test::SongScore& song = Song();
  size_t rects = 0;
  for (auto _ : state) {
    PaginatePart(*song.part, false);
    rects = 0;
    for (int32_t p = 0; p < song.part->GetPageCount(); ++p) {
      CPageLayout* page = song.part->GetPage(p);
      for (int32_t l = 0; l < page->GetLineCount(); ++l)
        for (int32_t r = 0; r < page->GetLine(l)->GetRowCount(); ++r) {
          CStaffLayout* row = page->GetLine(l)->GetRow(r);
          row->BuildHitRects(false);
          rects += row->Hits().size() + row->BarlineHits().size();
        }
    }
    benchmark::DoNotOptimize(rects);
  }
  state.counters["rects"] = double(rects);
}
BENCHMARK(BM_LayOutHundredPageSongWithHits)->Unit(benchmark::kMillisecond);

// The page the painter makes the most surface calls for.
size_t DensestPage(const test::SongScore& song, CScorePainter& painter, size_t* calls) {
  size_t densest = 0;
  *calls = 0;
  for (int32_t n = 0; n < song.part->GetPageCount(); ++n) {
    cant::render::CRecordingSurface rec;
    song.Draw(painter, &rec, kZoom, size_t(n));
    if (rec.Calls().size() > *calls) {
      *calls = rec.Calls().size();
      densest = size_t(n);
    }
  }
  return densest;
}

void BM_DensestSongPageOnImage(benchmark::State& state) {
  EnsureApp();
  test::SongScore& song = Song();
  PaginatePart(*song.part, false);
  CScorePainter painter(&song.score.GetTextStyles());
  size_t calls = 0;
  const size_t page = DensestPage(song, painter, &calls);
  painter.SetZoom(kZoom);
  painter.Reset(0);
  for (int32_t i = 0; i < song.part->GetPageCount(); ++i) song.part->GetPage(i)->AddMetrics(painter);
  const CRect rect = painter.GetPageRectWithGap(static_cast<int>(page));
  QImage img(rect.Width(), rect.Height(), QImage::Format_RGB32);
  for (auto _ : state) {
    img.fill(Qt::white);
    QPainter qp(&img);
    qp.translate(-rect.left, -rect.top);
    {
      cant::render::CQtDrawSurface surface(&qp, true);
      song.Draw(painter, &surface, kZoom, page);
    }
    qp.end();
    benchmark::DoNotOptimize(img.constBits());
  }
  state.counters["page"] = double(page + 1);
  state.counters["calls"] = double(calls);
}
BENCHMARK(BM_DensestSongPageOnImage)->Unit(benchmark::kMillisecond);

}  // namespace
