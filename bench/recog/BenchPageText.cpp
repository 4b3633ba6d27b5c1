// The page text pass (CTextRecognizer::RecognizePageText: bands around the staves, one
// segmentation, the character tree, lines, corrections and words) on two engraved 300-dpi
// pages after staff and barline detection: with the engine inactive (the tree alone), and with
// the engine's character net as the symbol stage runs it. Argument 0 lp-own-text-p1, 1
// lp-own-lyrics-p1.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "EngravedPage.h"
#include "TiffPage.h"
#include "recog/driver/StaveTable.h"
#include "recog/nets/Duzirir.h"
#include "recog/text/TextRecognizer.h"

namespace {

using namespace cant::recog;

struct Page {
  tools::LoadedPage image;
  tools::EngravedTables tables;
  std::string error;
};

std::unique_ptr<Page> Load(const std::string& name) {
  auto p = std::make_unique<Page>();
  tools::DetectEngravedStaves(name, p->image, p->tables, p->error);
  return p;
}

Page& Get(int which) {
  static std::unique_ptr<Page> pages[2] = {Load("lp-own-text-p1"), Load("lp-own-lyrics-p1")};
  return *pages[which];
}

void BM_PageTextPass(benchmark::State& state) {
  Page& p = Get(static_cast<int>(state.range(0)));
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  size_t words = 0;
  for (auto _ : state) {
    CTextRecognizer rec(nullptr, nullptr);
    rec.RecognizePageText(p.image.view, &p.tables.staves);
    words = 0;
    for (const CTextLine& l : rec.GetLines()) words += l.words.size();
    benchmark::DoNotOptimize(words);
  }
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_PageTextPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PageTextPassWithNet(benchmark::State& state) {
  Page& p = Get(static_cast<int>(state.range(0)));
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  // The engine reads the same packed page (a set bit paper), its character net loaded once.
  const RecogBitmapView& v = p.image.view;
  duzirir::ImagePtr image(new duzirir::Image);
  image->width = v.width;
  image->height = v.height;
  image->channels = 1;
  image->bits = v.bits;
  image->bitsStride = v.stride;
  image->bitsBottomUp = true;
  duzirir::Duzirir engine;
  engine.SetPageImage(image);
  static constexpr int kCharacterNet[] = {1};
  engine.LoadNets(kCharacterNet);
  size_t words = 0;
  for (auto _ : state) {
    CTextRecognizer rec(&engine, nullptr);
    rec.RecognizePageText(v, &p.tables.staves);
    words = 0;
    for (const CTextLine& l : rec.GetLines()) words += l.words.size();
    benchmark::DoNotOptimize(words);
  }
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_PageTextPassWithNet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

