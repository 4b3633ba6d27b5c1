// The page localiser's per-page work on two engraved 300-dpi pages, after staff and barline
// detection (run once per page beforehand; their tables are kept): the system barline pass
// with the score builder's systems and measures and the barline commit, the page mask with
// its run-table rebuilds, the builder's commit of 500 stems with two notes each, and the
// page-wide marks: octave lines, the jump-sign search, stems shared between staves; and, on
// our page of marks too, the letter glyphs' blob pass with the mark recognisers and the
// stave refinement's search for ossias.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../../tests/recog/locpage/FakeScoreTarget.h"
#include "EngravedPage.h"
#include "TiffPage.h"
#include "recog/barlines/BarlineStage.h"
#include "recog/driver/PageContext.h"
#include "recog/locpage/BlobClassifier.h"
#include "recog/locpage/LocArchesReaders.h"
#include "recog/locpage/LocOctaveLines.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/locpage/SystemBarlines.h"
#include "recog/marks/MarkRecognizers.h"
#include "recog/staff/StaffDetection.h"

namespace {

using namespace cant::recog;

class Keeper : public IRecogPageObserver {
 public:
  bool AfterStage(RecogStage stage, RecogStageStatus, const CRecogPageContext& c) override {
    if (stage == RecogStage::Barlines && c.staveTable && c.barlineTable) {
      staves = *c.staveTable;
      bars = std::make_unique<RecogBarlineTable>(*c.barlineTable);
    }
    return true;
  }
  RecogStaveTable staves;
  std::unique_ptr<RecogBarlineTable> bars;
};

struct Page {
  tools::LoadedPage image;
  RecogStaveTable staves;
  std::unique_ptr<RecogBarlineTable> bars;
  std::string error;
};

std::unique_ptr<Page> Load(const std::string& name) {
  auto p = std::make_unique<Page>();
  Keeper keeper;
  if (!tools::DetectEngravedPage(name, p->image, keeper, p->error)) return p;
  if (!keeper.bars) {
    p->error = "no staves";
    return p;
  }
  p->staves = keeper.staves;
  p->bars = std::move(keeper.bars);
  return p;
}

Page& Get(int which) {
  static std::unique_ptr<Page> pages[3] = {Load("lp-own-orchestra-p1"), Load("lp-own-dense-p1"),
                                            Load("lp-own-marks-p1")};
  return *pages[which];
}

// Systems and measures, the system barline pass and the barline commit.
void BM_SystemBarlinesAndBars(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.bars) return state.SkipWithError(p.error.c_str());
  RecogBarlineTable bars{};
  int columns = 0;
  for (auto _ : state) {
    bars = *p.bars;
    test::FakeScoreTarget score;
    RecogObjectIdCounter ids{0};
    CRecogScoreBuilder builder(score, ids);
    builder.CreatePart();
    builder.BeginPage("", 1, {75600, 106920}, 300);
    builder.BuildMeasures(p.staves);
    CLocMgrBarline items(nullptr);
    CRecogSystemBarlines(300).GroupSystems(p.staves, bars, builder, items);
    items.CommitAll(builder, 0);
    columns = score.ColumnCount();
  }
  state.counters["bars"] = columns;
}

// Mask build, 500 erased boxes, lines drawn back, rebuild; then the two exchanges of the
// saved page with their rebuilds.
void BM_MaskWithRebuilds(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.bars) return state.SkipWithError(p.error.c_str());
  const RecogBitmapView& v = p.image.view;
  std::vector<uint8_t> bits(p.image.bits);
  RecogPageFormat format{v.width, v.height, v.stride, v.stride * v.height, 1};
  int16_t sixth = 50, sixtyFourth = 4;
  CRecogRunLengths runs(&format, &sixth, &sixtyFourth);
  CLocPage page(&runs, &p.staves, v.width, v.height);
  for (int k = 0; k < 500; ++k) {
    const int x = 200 + (k * 37) % (v.width - 400), y = 200 + (k * 53) % (v.height - 400);
    page.trash.AddBoxItem(0, CRect(x, y, x + 12, y + 60));
  }
  for (auto _ : state) {
    std::copy(p.image.bits.begin(), p.image.bits.end(), bits.begin());
    LocPageImage image{bits.data(), v.width, v.height, v.stride};
    page.BuildMask(&image, p.staves);
    page.SwapSavedImage();
    page.Mask().Rebuild();
    page.SwapSavedImage();
    page.Mask().Rebuild();
  }
}

// 500 stems with two notes each on the page's staves, after the systems are built.
void BM_BuilderCommit500Stems(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.bars) return state.SkipWithError(p.error.c_str());
  const int staves = p.staves.staveCount;
  for (auto _ : state) {
    test::FakeScoreTarget score;
    RecogObjectIdCounter ids{0};
    CRecogScoreBuilder builder(score, ids);
    builder.CreatePart();
    builder.BeginPage("", 1, {75600, 106920}, 300);
    builder.BuildMeasures(p.staves);
    for (int k = 0; k < 500; ++k) {
      const int s = k % staves;
      const RecogStaveRecord& r = p.staves.staves[s];
      builder.SelectPageStave(0, s);
      const int x = r.samples[0].x + 40 + (k / staves) * 30;
      builder.AddStem(0, x, 4, 0, false);
      builder.AddNote(132, 0, 0, CRect(x - 10, r.samples[0].lineY[2] - 5, x, r.samples[0].lineY[2] + 5));
      builder.AddNote(134, 0, 0, CRect(x - 10, r.samples[0].lineY[1] - 5, x, r.samples[0].lineY[1] + 5));
    }
    benchmark::DoNotOptimize(score.chunks.size());
  }
}

// The run tables of a page's bits.
struct PageRuns {
  explicit PageRuns(const Page& p)
      : format{p.image.view.width, p.image.view.height, p.image.view.stride, p.image.view.stride * p.image.view.height, 1},
        runs(&format, &sixth, &sixtyFourth) {
    runs.EncodePage(format, p.image.bits.data());
  }
  RecogPageFormat format;
  int16_t sixth = 50, sixtyFourth = 4;
  CRecogRunLengths runs;
};

// Octave lines over every stave's bands, texts read by the page's rectangle reader.
void BM_OctaveLines(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.bars) return state.SkipWithError(p.error.c_str());
  PageRuns r(p);
  CLocPage page(&r.runs, &p.staves, p.image.view.width, p.image.view.height);
  // Texts read by the page's rectangle reader, counted.
  const ArcTextReader read = MakeRectTextReader(p.image.view);
  int reads = 0;
  page.OctaveLines().SetTextReader([&](const CRect& box) {
    ++reads;
    return read(box);
  });
  size_t lines = 0;
  for (auto _ : state) {
    page.OctaveLines().Reset();
    page.RunOctaveLines(p.staves);
    lines = page.OctaveLines().Lines().size();
  }
  state.counters["lines"] = double(lines);
  state.counters["reads"] = double(reads) / double(state.iterations());
}

// The jump-sign search around a region above every stave each four spacings.
void BM_JumpSignSearch(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.bars) return state.SkipWithError(p.error.c_str());
  PageRuns r(p);
  CLocPage page(&r.runs, &p.staves, p.image.view.width, p.image.view.height);
  for (auto _ : state) {
    page.jumps.RemoveAll();
    for (int k = 0; k < p.staves.staveCount; ++k) {
      const RecogStaveRecord& rec = p.staves.staves[k];
      const int s = rec.lineSpacing, top = rec.samples[0].lineY[0];
      int x = 0;
      for (int left = rec.left; left < rec.right && s > 0; left += 4 * s)
        page.FindJumpSigns(rec, CRect(left, std::max(top - 4 * s, 0), left + s, top), x, k);
    }
  }
  state.counters["signs"] = page.jumps.GetCount();
}

// 40 stems a stave reaching towards the next stave, shared, resolved and settled.
void BM_StemsBetweenStaves(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.bars) return state.SkipWithError(p.error.c_str());
  CLocPage page(nullptr, &p.staves, p.image.view.width, p.image.view.height);
  const int n = std::min(p.staves.staveCount, 64);
  for (auto _ : state) {
    page.ClearPage();
    for (int k = 0; k < n; ++k) {
      const RecogStaveRecord& rec = p.staves.staves[k];
      page.SetupStaveGeometry(k, rec, 22, 25, 3);
      const int s = rec.lineSpacing, bottom = rec.samples[0].lineY[4];
      for (int j = 0; j < 40; ++j) {
        const int x = rec.right - 40 - j * (rec.right - rec.left) / 41;
        page.GetStave(k)->AddStem(CRect(x, bottom - 2 * s, x + 2, bottom + (j % 3) * 2 * s));
      }
    }
    page.ShareStemsWithNeighbours();
    page.ResolveSharedStems();
    page.ResolveStemsBetweenStaves();
  }
}

// The blob pass between the staves as the symbol stage runs it first, its chain asking the
// mark recognisers (dynamics and pedal letters, arpeggio lines and brackets); no nets.
void BM_LetterGlyphsBlobPass(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.bars) return state.SkipWithError(p.error.c_str());
  PageRuns r(p);
  CLocPage page(&r.runs, &p.staves, p.image.view.width, p.image.view.height);
  int found = 0;
  for (auto _ : state) {
    page.ClearPage();
    CMarkRecognizers marks(r.runs, p.staves, page);
    CBlobClassifier blobs(r.runs, p.staves, page, p.image.view.width, p.image.view.height);
    blobs.SetOptions(CBlobClassifier::kOptionGaps | CBlobClassifier::kArpeggios);
    blobs.SetRecognizers(&marks);
    blobs.Run();
    found = 0;
    const CLocMgr* const kinds[] = {&page.dynamicPP, &page.dynamicP, &page.dynamicMP, &page.dynamicFP, &page.dynamicMF,
                                    &page.dynamicF, &page.dynamicFF, &page.dynamicSF, &page.dynamicSFZ,
                                    &page.pedalPed, &page.pedalStar};
    for (const CLocMgr* m : kinds) found += m->GetCount();
  }
  state.counters["letters"] = found;
}

// The stave refinement: every stave's bars searched for an ossia above them.
void BM_OssiaSearch(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.bars) return state.SkipWithError(p.error.c_str());
  PageRuns r(p);
  CLocPage page(&r.runs, &p.staves, p.image.view.width, p.image.view.height);
  int added = 0;
  for (auto _ : state) {
    RecogStaveTable staves = p.staves;
    RecogBarlineTable bars = *p.bars;
    added = page.FindAddedStaves(staves, &bars, nullptr);
  }
  state.counters["ossias"] = added;
}

BENCHMARK(BM_LetterGlyphsBlobPass)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OssiaSearch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OctaveLines)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpSignSearch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StemsBetweenStaves)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemBarlinesAndBars)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskWithRebuilds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuilderCommit500Stems)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
