#include "Recognisers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#ifdef CANT_EVAL_STAFF
#include "recog/driver/PageContext.h"
#include "recog/driver/PagePreparation.h"
#include "recog/staff/StaffDetection.h"
#endif
#ifdef CANT_EVAL_BARLINES
#include "recog/barlines/BarlineStage.h"
#endif

namespace cant::eval {

const char* StaveAlgorithmName(StaveAlgorithm algorithm) {
  return algorithm == StaveAlgorithm::Tracking ? "tracking" : "projection";
}

#ifdef CANT_EVAL_STAFF
namespace {

using namespace cant::recog;

// The page as recognition reads it: packed, rows bottom-up, each row padded to four bytes,
// the leftmost pixel in the top bit, a clear bit for ink. Padding bits are paper, so that
// the run tables see nothing beyond the page's right edge.
struct RecogPage {
  std::vector<uint8_t> bits;
  RecogBitmapView view;
};

RecogPage ToRecogPage(const pages::PageBitmap& page, double dpi) {
  RecogPage out;
  const int w = page.Width(), h = page.Height();
  const int stride = PackedStride(w);
  out.bits.assign(size_t(stride) * size_t(std::max(h, 0)), 0xFF);
  const std::vector<uint8_t>& px = page.Pixels();
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = px.data() + size_t(y) * size_t(w);
    uint8_t* row = out.bits.data() + size_t(h - 1 - y) * size_t(stride);
    for (int x = 0; x < w; ++x)
      if (src[x]) row[x >> 3] &= uint8_t(~(0x80u >> (x & 7)));
  }
  out.view.bits = out.bits.data();
  out.view.width = w;
  out.view.height = h;
  out.view.stride = stride;
  const auto pels = int32_t(std::lround(dpi * kStoredResolutionFactor));
  out.view.xPelsPerMeter = out.view.yPelsPerMeter = pels;
  return out;
}

FoundStave ToFoundStave(const RecogStaveRecord& r) {
  FoundStave f;
  f.left = r.left;
  f.right = r.right;
  f.spacing = r.lineSpacing;
  const int samples = std::clamp<int>(r.sampleCount, 0, kMaxStaveSamples);
  for (int k = 0; k < samples; ++k) {
    const CStaveLineSet& set = r.samples[k];
    FoundStave::Sample s;
    s.x = set.x;
    for (int i = 0; i < std::clamp<int>(set.lineCount, 0, kMaxStaveLines); ++i) s.line_y.push_back(set.lineY[i]);
    f.samples.push_back(std::move(s));
  }
  return f;
}

std::vector<FoundStave> ToFoundStaves(const RecogStaveTable& table) {
  std::vector<FoundStave> out;
  const int count = std::clamp<int>(table.staveCount, 0, kMaxStaves);
  for (int i = 0; i < count; ++i) out.push_back(ToFoundStave(table.staves[i]));
  return out;
}

// Copies the page's tables after the last stage wanted and stops the page there: the page
// driver releases every table when the page ends.
class TableCopy : public IRecogPageObserver {
 public:
  explicit TableCopy(RecogStage last) : last_(last) {}
  bool AfterStage(RecogStage stage, RecogStageStatus status, const CRecogPageContext& context) override {
    if (stage != last_) return status == RecogStageStatus::Succeeded;
    succeeded = status == RecogStageStatus::Succeeded;
    if (succeeded && context.staveTable) {
      staves = ToFoundStaves(*context.staveTable);
      if (context.barlineTable) {
        for (int j = 0; j < int(staves.size()); ++j) {
          const RecogBarlineRecord& r = (*context.barlineTable)[size_t(j)];
          for (int k = 1; k <= r.EntryCount(); ++k) {
            const RecogBarlineEntry& e = r.Entry(k);
            barlines.push_back({j, e.left, e.top, e.right, e.bottom, (e.kind & 4) != 0});
          }
        }
      }
    }
    return false;
  }
  bool succeeded = false;
  std::vector<FoundStave> staves;
  std::vector<FoundBarline> barlines;

 private:
  RecogStage last_;
};

#ifdef CANT_EVAL_BARLINES
// The barline stage runs only on a begun score page. The evaluator builds no score: this
// records nothing and is there so that the driver reaches the barline stage.
class NoScorePage : public IRecogPageBuilder {
 public:
  void BeginPage(const RecogPageRequest&, unsigned, const RecogPageSize&, int) override {}
  void EndPage() override {}
  void BuildMeasures(const RecogStaveTable&) override {}
};
#endif

// Runs the page driver on a page up to `last` (the staves or the barlines stage) with the
// program's stages, as far as this build has them. A page whose staves lie at a slope ends
// after staff detection on its first attempt in the program too (the driver asks for the
// page turned back); what is reported then is that first attempt.
class ProgramPipeline {
 public:
  explicit ProgramPipeline(StaveAlgorithm algorithm) : algorithm_(algorithm) {
    IRecogBarStrokeTest* bars = nullptr;
#ifdef CANT_EVAL_BARLINES
    bars = &BarlineStrokeTest();
    barlines_ = CreateBarlineDetection();
#endif
    staves_ =
        algorithm == StaveAlgorithm::Tracking ? MakeTrackingStaffDetection(bars) : MakeProjectionStaffDetection(bars);
  }

  bool Run(const PageInput& page, RecogStage last, TableCopy& copy) {
    if (!page.bitmap || page.bitmap->Empty()) return false;
    const RecogPage recogPage = ToRecogPage(*page.bitmap, page.dpi);
    RecogPageServices services;
    services.observer = &copy;
    (algorithm_ == StaveAlgorithm::Tracking ? services.staffByTracking : services.staffByProjection) = staves_.get();
#ifdef CANT_EVAL_BARLINES
    services.pageBuilder = &noScore_;
    services.barlines = barlines_.get();
#endif
    CRecogPageContext context(services);
    RecogSettings settings;
    settings.trackStaves = algorithm_ == StaveAlgorithm::Tracking;
    context.SetSettings(settings);
    RecogPageRequest request;
    request.dibHeader = recogPage.view;
    context.RecognizePage(request, nullptr);
    return copy.succeeded;
  }

  StaveAlgorithm Algorithm() const { return algorithm_; }

 private:
  StaveAlgorithm algorithm_;
  std::unique_ptr<IRecogStaffDetection> staves_;
#ifdef CANT_EVAL_BARLINES
  NoScorePage noScore_;
  std::unique_ptr<IRecogBarlineDetection> barlines_;
#endif
};

class ProgramStaves : public IStaveRecogniser {
 public:
  explicit ProgramStaves(StaveAlgorithm algorithm) : pipeline_(algorithm) {}
  std::string Name() const override {
    return std::string("staff detection by ") + StaveAlgorithmName(pipeline_.Algorithm());
  }
  bool FindStaves(const PageInput& page, std::vector<FoundStave>* out) override {
    TableCopy copy(RecogStage::Staves);
    if (!pipeline_.Run(page, RecogStage::Staves, copy)) return false;
    *out = std::move(copy.staves);
    return true;
  }

 private:
  ProgramPipeline pipeline_;
};

#ifdef CANT_EVAL_BARLINES
class ProgramBarlines : public IBarlineRecogniser {
 public:
  explicit ProgramBarlines(StaveAlgorithm algorithm) : pipeline_(algorithm) {}
  std::string Name() const override {
    return std::string("barline stage after staff detection by ") + StaveAlgorithmName(pipeline_.Algorithm());
  }
  bool FindBarlines(const PageInput& page, std::vector<FoundStave>* staves, std::vector<FoundBarline>* out) override {
    TableCopy copy(RecogStage::Barlines);
    if (!pipeline_.Run(page, RecogStage::Barlines, copy)) return false;
    *staves = std::move(copy.staves);
    *out = std::move(copy.barlines);
    return true;
  }

 private:
  ProgramPipeline pipeline_;
};
#endif

}  // namespace

std::unique_ptr<IStaveRecogniser> MakeStaveRecogniser(StaveAlgorithm algorithm) {
  return std::make_unique<ProgramStaves>(algorithm);
}
#else
// This build leaves staff detection out (CANT_ONLY without recog/staff).
std::unique_ptr<IStaveRecogniser> MakeStaveRecogniser(StaveAlgorithm) { return nullptr; }
#endif

#ifdef CANT_EVAL_BARLINES
std::unique_ptr<IBarlineRecogniser> MakeBarlineRecogniser(StaveAlgorithm algorithm) {
  return std::make_unique<ProgramBarlines>(algorithm);
}
#else
// This build leaves the barline stage (or staff detection before it) out.
std::unique_ptr<IBarlineRecogniser> MakeBarlineRecogniser(StaveAlgorithm) { return nullptr; }
#endif

}  // namespace cant::eval
