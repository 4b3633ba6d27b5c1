// Opening the page images of a recognised score: 100 slots naming the 100 pages of one
// G4-compressed TIFF file (A4 at 300 dpi), as a score recognised from one scanned book holds.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>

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

// The peak resident memory of the process so far, in MB (VmHWM).
double PeakResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// A damaged or hostile list: every slot names the one page of a small file that holds a blank
// 20000 x 20000 page (50 MB decoded). The peak memory counter is the process's: run one size
// per process (--benchmark_filter=.../100) to read it.
void BM_OnePageNamedInEverySlot(benchmark::State& state) {
  static QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/Blank.tif";
  if (!std::ifstream(path) && !tree_test::WriteBilevelTiff(path, 1, 20000, 20000, 300)) {
    state.SkipWithError("cannot write the TIFF file");
    return;
  }
  const int slots = static_cast<int>(state.range(0));
  RuzStreamWriter writer;
  writer.WriteU16(static_cast<uint16_t>(slots));
  for (int slot = 0; slot < slots; ++slot) {
    writer.WriteStdString(path);
    writer.WriteU16(0);
  }
  const double before = PeakResidentMb();
  for (auto _ : state) {
    RuzStreamReader reader(writer.Data(), writer.Length());
    CPartPageImageList list;
    list.Read(reader);
    if (!list.AllLoaded()) state.SkipWithError("a page did not load");
    benchmark::DoNotOptimize(list.GetImage(slots - 1));
  }
  state.counters["peak_MB"] = PeakResidentMb();
  state.counters["peak_rise_MB"] = PeakResidentMb() - before;
}
BENCHMARK(BM_OnePageNamedInEverySlot)->Arg(10)->Arg(100)->Arg(6000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
