// Opening the page images of a recognised score: 100 slots naming the 100 pages of one
// G4-compressed TIFF file (A4 at 300 dpi), as a score recognised from one scanned book holds.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "base/RuzStream.h"
#include "score/tree/PartPageImages.h"
#include "../../tests/score/tree/PartPageImagesTestFiles.h"

namespace {

constexpr int kPages = 100;

const std::string& BookPath() {
  static QTemporaryDir dir;
  static const std::string path = [] {
    const std::string p = dir.path().toStdString() + "/Book.tif";
    if (!tree_test::WriteBilevelTiff(p, kPages, 2480, 3508, 300)) return std::string();
    return p;
  }();
  return path;
}

void BM_OpenPageImagesOfOneBook(benchmark::State& state) {
  const std::string& path = BookPath();
  if (path.empty()) {
    state.SkipWithError("cannot write the TIFF file");
    return;
  }
  // The list as the part record holds it: slot i names page i of the book.
  RuzStreamWriter writer;
  writer.WriteU16(kPages);
  for (int slot = 0; slot < kPages; ++slot) {
    writer.WriteStdString(path);
    writer.WriteU16(static_cast<uint16_t>(slot));
  }
  for (auto _ : state) {
    RuzStreamReader reader(writer.Data(), writer.Length());
    CPartPageImageList list;
    list.Read(reader);
    if (!list.AllLoaded()) state.SkipWithError("a page did not load");
    benchmark::DoNotOptimize(list.GetImage(kPages - 1));
  }
}
BENCHMARK(BM_OpenPageImagesOfOneBook)->Unit(benchmark::kMillisecond);

}  // namespace
