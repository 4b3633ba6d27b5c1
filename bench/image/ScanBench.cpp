// Work done on a freshly scanned page, per A4 page (2480 x 3508 at 300 dpi, 4960 x 7016 at 600):
//   BM_ScanPostProcess/300, /600  what the scan dialog does to a grey page it keeps: automatic
//                                 threshold and conversion to 1 bit, skew and spacing measure,
//                                 a 1-degree deskew (three shears) and the held normalisation
//   BM_EstimateScanSkew/600       the skew and spacing measure alone on a 1-bit page
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <new>

#include "image/Gear.h"
#include "image/ImageLib.h"
#include "image/ImageProc.h"
#include "image/scan/ScanAnalysis.h"

namespace {

using namespace cant;

// A 1-bit page (set = black) of twelve staves tilted by half a degree.
ImageBuffer* StavePage(int dpi) {
  const int w = 2480 * dpi / 300, h = 3508 * dpi / 300;
  ImageBuffer* page = ImageCreateBilevel(h, w);
  ImageFillBits(page, 0, 0, w, h, 0);
  const double slope = std::tan(0.5 * M_PI / 180);
  const int spacing = 21 * dpi / 300, thick = std::max(1, 3 * dpi / 300);
  for (int s = 0; s < 12; ++s)
    for (int l = 0; l < 5; ++l)
      for (int x = w / 16; x < w - w / 16; x += 8) {
        const int y = h / 16 + s * (h / 14) + l * spacing + int((x - w / 2) * slope);
        ImageFillBits(page, x, y, 8, thick, 1);
      }
  ImageSetXDpi(page, dpi);
  ImageSetYDpi(page, dpi);
  return page;
}

void BM_ScanPostProcess(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  ImageBuffer* bilevel = StavePage(dpi);
  ImageBuffer* grey = ImageNew();
  ImageBilevelToGrey(grey, bilevel);
  ImageFree(bilevel);
  for (auto _ : state) {
    state.PauseTiming();
    ImageBuffer* page = ImageNew();
    ImageCopy(page, grey);
    auto* slot = new ImageBuffer*(page);
    state.ResumeTiming();
    ImageConvertToBilevel(page, ComputeAutoThreshold(page));
    InvertHeldImage(slot);
    int spacing = 0;
    benchmark::DoNotOptimize(EstimateScanSkew(slot, true, &spacing, dpi));
    RotateHeldImage(slot, 1.0, 0);
    NormalizeHeldBilevel(slot, nullptr);
    state.PauseTiming();
    HeldFree(&slot);
    state.ResumeTiming();
  }
  ImageFree(grey);
}
BENCHMARK(BM_ScanPostProcess)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

void BM_EstimateScanSkew(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  auto* slot = new ImageBuffer*(StavePage(dpi));
  NormalizeHeldBilevel(slot, nullptr);
  for (auto _ : state) {
    int spacing = 0;
    benchmark::DoNotOptimize(EstimateScanSkew(slot, true, &spacing, dpi));
  }
  HeldFree(&slot);
}
BENCHMARK(BM_EstimateScanSkew)->Arg(600)->Unit(benchmark::kMicrosecond);

}  // namespace
