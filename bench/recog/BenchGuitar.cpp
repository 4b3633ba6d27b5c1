// The guitar passes of the symbol stage on two engraved 300-dpi pages detected with stave
// tracking: the fret numbers of the tablature staves (found, joined and grouped into chords;
// the digits' readings taken once beforehand, so the text recogniser's reading is not timed)
// and the chord diagrams above every stave. Staff and barline detection run once per page.
#include <benchmark/benchmark.h>
#include "BuildPaths.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "EngravedPage.h"
#include "TiffPage.h"
#include "recog/barlines/BarlineStage.h"
#include "recog/driver/PageContext.h"
#include "recog/locpage/ChordDiagrams.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/LocTabulature.h"
#include "recog/staff/StaffDetection.h"
#include "recog/text/TextRecognizer.h"

namespace {

using namespace cant::recog;

class NoBuilder : public IRecogPageBuilder {
 public:
  void BeginPage(const RecogPageRequest&, unsigned, const RecogPageSize&, int) override {}
  void EndPage() override {}
  void BuildMeasures(const RecogStaveTable&) override {}
};

using Key = std::tuple<int, int, int, int>;

struct Page {
  tools::LoadedPage image;
  tools::EngravedTables tables;
  std::unique_ptr<CRecogPageContext> ctx;
  std::map<Key, int> readings;
  std::string error;
};

std::unique_ptr<Page> Load(const std::string& name) {
  auto p = std::make_unique<Page>();
  const std::string path = CANTORELLE_SOURCE_DIR "/tests/data/pages/engraved/" + name + ".tif";
  if (!tools::LoadBilevelTiff(path, p->image, p->error)) return p;
  NoBuilder builder;
  const auto barlines = CreateBarlineDetection();
  const auto staff = MakeTrackingStaffDetection(&BarlineStrokeTest());
  RecogPageServices services;
  services.observer = &p->tables;
  services.pageBuilder = &builder;
  services.barlines = barlines.get();
  services.staffByTracking = staff.get();
  CRecogPageContext detect(services);
  RecogSettings settings;
  settings.trackStaves = true;
  detect.SetSettings(settings);
  RecogPageRequest request;
  request.dibHeader = p->image.view;
  detect.RecognizePage(request, nullptr);
  if (!p->tables.kept) {
    p->error = "no staves";
    return p;
  }
  p->ctx = tools::MakeEngravedContext(p->image, p->tables.staves, p->error);
  if (!p->ctx) return p;
  // The digits' readings, once.
  CLocPage loc(&p->ctx->runLengths, p->ctx->staveTable, p->image.view.width, p->image.view.height);
  CTextRecognizer reader(nullptr, nullptr);
  loc.tablature.Run(reinterpret_cast<const int16_t*>(p->tables.bars.data()), kMaxStaves,
                    [&](const CRect& r) {
                      const int n = reader.ReadDigit(p->image.view, CTextBox{r.left, r.top, r.right, r.bottom});
                      p->readings[{r.left, r.top, r.right, r.bottom}] = n;
                      return n;
                    },
                    nullptr);
  return p;
}

Page& Get(int which) {
  static std::unique_ptr<Page> pages[2] = {Load("lp-own-tablature-p1"), Load("lp-71d-ChordsFrets-Multistaff-p1")};
  return *pages[which];
}

// Fret numbers found on every line of every bar of the tablature staves, read (from the
// readings taken beforehand), joined and grouped into chords.
void BM_TablatureNumbers(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.ctx) return state.SkipWithError(p.error.c_str());
  CLocPage loc(&p.ctx->runLengths, p.ctx->staveTable, p.image.view.width, p.image.view.height);
  const auto read = [&p](const CRect& r) {
    const auto it = p.readings.find({r.left, r.top, r.right, r.bottom});
    return it == p.readings.end() ? -1 : it->second;
  };
  size_t chords = 0;
  for (auto _ : state) {
    loc.tablature.Clear();
    loc.tablature.Run(reinterpret_cast<const int16_t*>(p.tables.bars.data()), kMaxStaves, read, nullptr);
    chords = loc.tablature.Chords().size();
  }
  state.counters["chords"] = static_cast<double>(chords);
}

// The zone above every stave searched for chord diagrams and each grid read.
void BM_ChordDiagrams(benchmark::State& state) {
  Page& p = Get(int(state.range(0)));
  if (!p.ctx) return state.SkipWithError(p.error.c_str());
  CRecogPageContext& c = *p.ctx;
  const int count = c.staveTable->staveCount;
  int diagrams = 0;
  for (auto _ : state) {
    CLocPage loc(&c.runLengths, c.staveTable, p.image.view.width, p.image.view.height);
    FindPageChordDiagrams(c, loc, count, {});
    diagrams = loc.guitarChords.GetCount();
  }
  state.counters["diagrams"] = diagrams;
}

}  // namespace

BENCHMARK(BM_TablatureNumbers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChordDiagrams)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
