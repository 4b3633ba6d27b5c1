// What the tool palettes add to start-up: building the seven palettes and their eighteen
// flyouts, and drawing every button's picture in its four looks the first time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <memory>

#include "view/palettes/KVToolBox.h"
#include "view/palettes/PaletteBars.h"
#include "view/palettes/PaletteLooks.h"
#include "view/palettes/PaletteManager.h"

namespace {

void EnsureApp() {
  // Never deleted: the pictures drawn stay cached to the end of the process.
  static QApplication* app = nullptr;
  if (app) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_app";
  static char* argv[] = {name, nullptr};
  app = new QApplication(argc, argv);
}

// Paints a box and its flyouts, as showing them does.
void PaintBox(CKVToolBox* box) {
  if (!box) return;
  box->CalcFixedLayout(false, true);
  (void)box->grab();
  for (CKVToolBoxCtrl* c : box->Controls()) PaintBox(c->GetFlyout());
}

// The palettes built for a frame and the four shown at start-up painted.
void StartPalettes() {
  QWidget frame;
  CPaletteManager m;
  m.CreatePalettes(&frame);
  for (int i = 0; i < 4; ++i) (void)m.GetPalette(i)->grab();
  m.DestroyPalettes();
}

// Building the palettes and painting the four shown at start-up (the looks already drawn).
void BM_CreatePalettes(benchmark::State& state) {
  EnsureApp();
  for (auto _ : state) StartPalettes();
}
BENCHMARK(BM_CreatePalettes)->Unit(benchmark::kMillisecond);

// Drawing every picture of every palette and flyout button in all four looks, from nothing.
void BM_DrawAllLooksCold(benchmark::State& state) {
  EnsureApp();
  for (auto _ : state) {
    ClearPaletteLooks();
    QWidget frame;
    CPaletteManager m;
    m.CreatePalettes(&frame);
    for (int i = 0; i < CPaletteManager::kPaletteCount; ++i) PaintBox(m.GetPalette(i));
    for (int i = 0; i < CPaletteManager::kPaletteCount; ++i)
      for (CKVToolBoxCtrl* c : m.GetPalette(i)->Controls())
        if (auto* b = dynamic_cast<CKVToolBoxBtn*>(c))
          for (int look = 0; look < 4; ++look) benchmark::DoNotOptimize(PaletteLook(b->Bitmap(look), b->size()));
    m.DestroyPalettes();
  }
}
BENCHMARK(BM_DrawAllLooksCold)->Unit(benchmark::kMillisecond);

// What start-up pays: the palettes built and the four shown painted with their pictures
// drawn for the first time.
void BM_StartUpCold(benchmark::State& state) {
  EnsureApp();
  for (auto _ : state) {
    ClearPaletteLooks();
    StartPalettes();
  }
}
BENCHMARK(BM_StartUpCold)->Unit(benchmark::kMillisecond);

}  // namespace
