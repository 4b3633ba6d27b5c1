// Staff detection on a 300-dpi A4 page of 10 staves (2480 x 3508): milliseconds per page for
// each algorithm, the run tables encoded once outside the timing. With the recognition tools
// in the build, also on the corpus page lp-01b and on the committed orchestral test page,
// straight and rotated.
#include <benchmark/benchmark.h>
#include "BuildPaths.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "recog/driver/PageContext.h"
#include "recog/staff/StaffDetection.h"
#ifdef CANT_BENCH_STAFF_CORPUS
#include "TiffPage.h"
#endif

namespace {

using namespace cant::recog;

// Times staff detection on bilevel pages held as packed bitmaps, where a cleared bit is ink. A
// page is either drawn in memory or loaded from a TIFF file, and a function-local static keeps it,
// so the benchmarks that share it pay for it once and outside their loops. The common runner
// encodes the page's run tables first and then repeats only the detection over them, by projection
// or by tracking. The stave count of the last pass goes out as a counter, which shows whether a
// fast result is also a plausible one.
struct Page {
  int width = 0, height = 0, dpi = 300;
  std::vector<uint8_t> bits;  // packed, bottom-up, set bit = paper
};

// Clears the bits of a rectangle given from the top left, with right and bottom exclusive. The
// loops clamp to the page, so shapes may overhang its edges, and an empty rectangle draws nothing.
// Rows are stored bottom-up, so y = 0 lands in row height - 1. Within a row the highest bit is the
// leftmost pixel: x = 10 is byte 1, mask 0x80 >> 2 = 0x20.
void Ink(Page& p, int l, int t, int r, int b) {
  const int stride = PackedStride(p.width);
  for (int y = std::max(t, 0); y < std::min(b, p.height); ++y)
    for (int x = std::max(l, 0); x < std::min(r, p.width); ++x)
      p.bits[static_cast<size_t>(p.height - 1 - y) * stride + (x >> 3)] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
}

// Ten staves with a clef-like block, note heads with stems, barlines and light noise.
const Page& TenStavePage() {
  static Page page;
  // Non-empty bits mark the page as drawn; later calls return the same object.
  if (!page.bits.empty()) return page;
  page.width = 2480;
  page.height = 3508;
  page.bits.assign(static_cast<size_t>(PackedStride(page.width)) * page.height, 0xFF);
  // The fixed seed makes each run draw the same page, so timings stay comparable.
  uint32_t seed = 12345;
  auto rnd = [&](int mod) {
    // Unsigned arithmetic wraps at 32 bits by definition. The result is taken from the upper half,
    // because the low bits of such a generator repeat with short periods.
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<uint32_t>(mod));
  };
  for (int s = 0; s < 10; ++s) {
    // The last staff starts at 250 + 9 * 320 = 3130 and its lowest line ends at 3213, inside the
    // 3508 rows.
    const int top = 250 + s * 320;
    // Lines are 3 pixels thick at a pitch of 20, so a staff spans 4 * 20 + 3 = 83 rows, the height
    // the barlines below use.
    for (int l = 0; l < 5; ++l) Ink(page, 250, top + 20 * l, 2230, top + 20 * l + 3);
    Ink(page, 270, top - 15, 300, top + 100);
    for (int x = 420; x < 2150; x += 95) {
      // rnd(9) gives 0 to 8, so head centres run from top - 10 to top + 70 in steps of half a
      // staff space, on lines and between them.
      const int y = top + 10 * rnd(9) - 10;
      Ink(page, x, y - 8, x + 24, y + 9);
      Ink(page, x + 21, y - 70, x + 24, y);
    }
    for (int x = 650; x < 2230; x += 400) Ink(page, x, top, x + 4, top + 83);
    Ink(page, 2226, top, 2230, top + 83);
  }
  for (int k = 0; k < 20000; ++k) Ink(page, rnd(page.width), rnd(page.height), 0, 0);
  return page;
}

class NoMessages : public IRecogMessageSink {
 public:
  void ShowMessage(const RecogMessage&) override {}
};

void Detect(benchmark::State& state, const Page& page, bool tracking) {
  NoMessages sink;
  RecogPageServices services;
  services.messages = &sink;
  CRecogPageContext ctx(services);
  ctx.resolution = static_cast<int16_t>(page.dpi);
  // At 300 dpi the shift gives 4 (300 / 64 rounded down) and the sixth of an inch is 50 pixels.
  ctx.sixtyFourthInch = static_cast<int16_t>(page.dpi >> 6);
  ctx.sixthInch = static_cast<int16_t>(page.dpi / 6);
  const int stride = PackedStride(page.width);
  ctx.pageFormat = RecogPageFormat{page.width, page.height, stride, stride * page.height, 1};
  // Encoding comes before the loop because both detectors work from the context; a failure ends
  // the benchmark with an error instead of timing an unprepared page.
  if (!ctx.runLengths.EncodePage(ctx.pageFormat, page.bits.data())) {
    state.SkipWithError("encoding failed");
    return;
  }
  ctx.staveTable = new RecogStaveTable();
  int staves = 0;
  for (auto _ : state) {
    // The table is reused, so it is emptied before each pass; this clearing is part of the
    // measured time.
    ctx.staveTable->Clear();
    const bool ok = tracking ? DetectStavesByTracking(ctx) : DetectStavesByProjection(ctx);
    // A failed detection reports -1, which keeps it apart from a page on which 0 staves were
    // found.
    staves = ok ? ctx.staveTable->staveCount : -1;
    benchmark::DoNotOptimize(staves);
  }
  state.counters["staves"] = staves;
}

// The page is an argument, so it is complete before Detect starts its timing loop.
void BM_Projection(benchmark::State& s) { Detect(s, TenStavePage(), false); }
void BM_Tracking(benchmark::State& s) { Detect(s, TenStavePage(), true); }
BENCHMARK(BM_Projection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tracking)->Unit(benchmark::kMillisecond);

#ifdef CANT_BENCH_STAFF_CORPUS
// Copies the pixels out of the loaded file, so the page does not depend on the loader's buffer. A
// missing or unreadable file returns false and leaves the page untouched; callers notice this by
// its empty bits.
bool LoadPage(const std::filesystem::path& p, Page& page) {
  tools::LoadedPage loaded;
  std::string error;
  if (!std::filesystem::exists(p) || !tools::LoadBilevelTiff(p.string(), loaded, error)) return false;
  page.width = loaded.view.width;
  page.height = loaded.view.height;
  page.bits.assign(loaded.view.bits, loaded.view.bits + static_cast<size_t>(loaded.view.stride) * page.height);
  return true;
}
const Page* CorpusPage() {
  static Page page;
  // Remembers the attempt, not the success, so a missing file is looked for once only.
  static bool tried = false;
  if (!tried) {
    tried = true;
    const char* dir = std::getenv("CANTORELLE_CORPUS_PAGES_DIR");
    // The environment variable takes precedence over the directory compiled in.
    LoadPage(std::filesystem::path(dir ? dir : CANTORELLE_CORPUS_PAGES_DIR) /
                 "pages/lp-01b-Pitches-Intervals-p1.tif",
             page);
  }
  return page.bits.empty() ? nullptr : &page;
}
// The committed test pages: 18 staves of an orchestral score, straight and turned by a degree.
const Page* TestPage(const char* relative, Page& page, bool& tried) {
  // The caller supplies both page and flag, so each test page has its own cache behind this shared
  // code.
  if (!tried) {
    tried = true;
    LoadPage(std::filesystem::path(CANTORELLE_SOURCE_DIR "/tests/data/pages") / relative, page);
  }
  return page.bits.empty() ? nullptr : &page;
}
void DetectOn(benchmark::State& s, const Page* p, bool tracking) {
  // A page that could not be loaded marks this benchmark as skipped with an error, and the others
  // still run.
  if (!p) {
    s.SkipWithError("page not available");
    return;
  }
  Detect(s, *p, tracking);
}
const Page* Orchestra() {
  static Page page;
  static bool tried = false;
  return TestPage("engraved/lp-own-orchestra-p1.tif", page, tried);
}
const Page* OrchestraRotated() {
  static Page page;
  static bool tried = false;
  return TestPage("degraded/lp-own-orchestra-p1-rot.tif", page, tried);
}
void BM_ProjectionCorpusPage(benchmark::State& s) { DetectOn(s, CorpusPage(), false); }
void BM_TrackingCorpusPage(benchmark::State& s) { DetectOn(s, CorpusPage(), true); }
void BM_ProjectionOrchestraPage(benchmark::State& s) { DetectOn(s, Orchestra(), false); }
void BM_TrackingOrchestraPage(benchmark::State& s) { DetectOn(s, Orchestra(), true); }
void BM_ProjectionOrchestraRotated(benchmark::State& s) { DetectOn(s, OrchestraRotated(), false); }
void BM_TrackingOrchestraRotated(benchmark::State& s) { DetectOn(s, OrchestraRotated(), true); }
BENCHMARK(BM_ProjectionCorpusPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackingCorpusPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectionOrchestraPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackingOrchestraPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectionOrchestraRotated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackingOrchestraRotated)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
