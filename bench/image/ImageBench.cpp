// Page-sized operations of the image library, per A4 page at 300 dpi (2480 x 3508):
//   BM_LoadG4Page/1      read a CCITT Group 4 TIFF page (an engraved corpus page) into memory
//   BM_LoadG4Page/0      the same for a synthetic page with twelve full staves
//   BM_ThresholdGreyPage automatic threshold and conversion of an 8-bit page to 1 bit
//   BM_RotateBilevelPage free rotation of a 1-bit page by 1 degree
#include <benchmark/benchmark.h>
#include "BuildPaths.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "image/ImageFile.h"
#include "image/ImageLib.h"
#include "image/ImageProc.h"

namespace {

using namespace cant;
namespace fs = std::filesystem;

constexpr int kWidth = 2480, kHeight = 3508;

// A synthetic score page: staves of five lines, note heads and stems (set = black).
ImageBuffer* SyntheticPage() {
  ImageBuffer* page = ImageCreateBilevel(kHeight, kWidth);
  ImageFillBits(page, 0, 0, kWidth, kHeight, 0);
  std::mt19937 rng(1);
  for (int stave = 0; stave < 12; ++stave) {
    const int top = 200 + stave * 270;
    for (int line = 0; line < 5; ++line) ImageFillBits(page, 150, top + line * 24, kWidth - 300, 3, 1);
    for (int x = 250; x < kWidth - 200; x += 60 + static_cast<int>(rng() % 40)) {
      const int y = top - 12 + static_cast<int>(rng() % 9) * 12;
      ImageFillBits(page, x, y, 28, 20, 1);
      ImageFillBits(page, x + 25, y - 70, 3, 75, 1);
    }
  }
  ImageSetXDpi(page, 300);
  ImageSetYDpi(page, 300);
  return page;
}

std::string SyntheticG4Path() {
  static const std::string made = [] {
    const fs::path path = fs::temp_directory_path() / "cantorelle-bench-g4.tif";
    ImageBuffer* page = SyntheticPage();
    ImageSaveTiff(path.string().c_str(), page, 4);
    ImageFree(page);
    return path.string();
  }();
  return made;
}

// A real engraved page when the corpus is there, else the synthetic one (denser).
std::string G4PagePath(bool real) {
  const fs::path corpus = fs::path(CANTORELLE_CORPUS_PAGES_DIR) / "pages" / "lp-45b-RepeatWithAlternatives-p1.tif";
  if (real && fs::exists(corpus)) return corpus.string();
  return SyntheticG4Path();
}

void BM_LoadG4Page(benchmark::State& state) {
  const std::string path = G4PagePath(state.range(0) != 0);
  for (auto _ : state) {
    ImageSet* set = ImageSetLoad(path.c_str(), nullptr);
    if (!set) {
      state.SkipWithError("cannot load the G4 page");
      return;
    }
    benchmark::DoNotOptimize(set->pages[0]->bits);
    ImageSetFree(set);
  }
}
BENCHMARK(BM_LoadG4Page)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ThresholdGreyPage(benchmark::State& state) {
  ImageBuffer* bw = SyntheticPage();
  ImageBuffer grey{};
  ImageBilevelToGrey(&grey, bw);
  ImageFree(bw);
  std::mt19937 rng(2);
  for (int y = 0; y < kHeight; ++y) {  // scanner noise
    uint8_t* row = ImageGetRow(&grey, y);
    for (int x = 0; x < kWidth; ++x) row[x] = static_cast<uint8_t>(row[x] ? 200 + rng() % 50 : 20 + rng() % 60);
  }
  for (auto _ : state) {
    ImageBuffer out{};
    const int t = ComputeAutoThreshold(&grey);
    ImageGreyToBilevel(&out, &grey, t);
    benchmark::DoNotOptimize(out.bits);
    ImageFreeData(&out);
  }
  ImageFreeData(&grey);
}
BENCHMARK(BM_ThresholdGreyPage)->Unit(benchmark::kMillisecond);

void BM_RotateBilevelPage(benchmark::State& state) {
  ImageBuffer* page = SyntheticPage();
  for (auto _ : state) {
    ImageBuffer out{};
    RotateImage(&out, page, 1.0, 1);
    benchmark::DoNotOptimize(out.bits);
    ImageFreeData(&out);
  }
  ImageFree(page);
}
BENCHMARK(BM_RotateBilevelPage)->Unit(benchmark::kMillisecond);

}  // namespace
