// Run-length encoding of a 300-dpi A4 page (2480 x 3508): rows, columns, both.
#include <benchmark/benchmark.h>
#include "BuildPaths.h"

#include <cstdlib>
#include <filesystem>

#include "TiffPage.h"
#include "recog/driver/RunLengths.h"

namespace {

using namespace cant::recog;

// Both pages are built on the first call and kept, so later calls only choose between them. A
// missing or unreadable corpus file is not retried and yields the synthetic page instead.
const tools::LoadedPage& Page(bool real) {
  static tools::LoadedPage synthetic, corpus;
  static bool made = false;
  static bool haveCorpus = false;
  if (!made) {
    made = true;
    tools::MakeSyntheticPage(2480, 3508, 300, synthetic);
    // The environment variable, when set, overrides the directory compiled in.
    const char* dir = std::getenv("CANTORELLE_CORPUS_PAGES_DIR");
    const std::filesystem::path p =
        std::filesystem::path(dir ? dir : CANTORELLE_CORPUS_PAGES_DIR) / "pages/lp-01b-Pitches-Intervals-p1.tif";
    std::string error;
    haveCorpus = std::filesystem::exists(p) && tools::LoadBilevelTiff(p.string(), corpus, error);
  }
  return real && haveCorpus ? corpus : synthetic;
}

RecogPageFormat FormatOf(const RecogBitmapView& v) {
  return {v.width, v.height, v.stride, v.stride * v.height, 1};
}

void Encode(benchmark::State& state, bool rows, bool columns, bool real) {
  const auto& page = Page(real);
  // Page(false) is always the synthetic page, so equal buffers mean the corpus request fell back.
  // Skipping keeps synthetic timings from appearing under the corpus label.
  if (real && page.bits.data() == Page(false).bits.data()) {
    state.SkipWithError("corpus page not available");
    return;
  }
  const RecogPageFormat f = FormatOf(page.view);
  int16_t sixth = 50, u = 4;
  // Built before the loop, so its construction is not timed and one encoder serves all iterations.
  CRecogRunLengths rl(&f, &sixth, &u);
  for (auto _ : state) {
    size_t words = 0;
    if (rows) words += rl.EncodeRows(f, page.view.bits);
    if (columns) words += rl.EncodeColumns(f, page.view.bits);
    // Keeps the summed result alive, so the encoding cannot be optimised away.
    benchmark::DoNotOptimize(words);
  }
  state.SetLabel(real ? "corpus page" : "synthetic page");
}

// Argument 0 selects the synthetic page, 1 the corpus page.
void BM_EncodeRows(benchmark::State& s) { Encode(s, true, false, s.range(0) != 0); }
void BM_EncodeColumns(benchmark::State& s) { Encode(s, false, true, s.range(0) != 0); }
void BM_EncodeRowsAndColumns(benchmark::State& s) { Encode(s, true, true, s.range(0) != 0); }

BENCHMARK(BM_EncodeRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeColumns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeRowsAndColumns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
