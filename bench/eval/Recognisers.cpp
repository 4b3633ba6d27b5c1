#include "Recognisers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#ifdef CANT_EVAL_STAFF
#ifdef CANT_EVAL_ROTATE
#include "image/ImageProc.h"
#endif
#include "recog/driver/PageContext.h"
#include "recog/driver/PagePreparation.h"
#include "recog/staff/StaffDetection.h"
#endif
#ifdef CANT_EVAL_BARLINES
#include "recog/barlines/BarlineStage.h"
#endif
#ifdef CANT_EVAL_SCORE
#include "recog/driver/PageRequest.h"
#include "recog/locpage/RecogJob.h"
#endif

namespace cant::eval {

const char* StaveAlgorithmName(StaveAlgorithm algorithm) {
  return algorithm == StaveAlgorithm::Tracking ? "tracking" : "projection";
}

namespace {

// The row and column shifts of the image library's three-shear rotation of a packed image
// (rows bottom-up): pass one moves DIB row i right by RowShift(i), pass two moves column j up
// by ColumnShift(j), pass three repeats pass one.
struct ShearShifts {
  double f = 0, g = 0;
  int n = 0, r = 0;
  ShearShifts(double degrees, int width, int height) : n(width), r(height) {
    const double theta = degrees / 180 * 3.14159265359;
    f = -std::tan(theta / 2);
    g = std::sin(theta);
  }
  int RowShift(int i) const { return static_cast<int>(std::clamp(f * (r / 2 - i) + 0.5, -(n + 1.0), n + 1.0)); }
  int ColumnShift(int j) const { return static_cast<int>(g * (n / 2 - j) + 0.5); }
};

// A point of the ground truth (continuous, y down, pixel row r centred at r + 0.5) after the
// rotation: the shifts of the pixel it lies in.
void TurnPoint(const ShearShifts& s, double& x, double& y) {
  double i = s.r - y;  // continuous DIB row
  x += s.RowShift(int(std::floor(i)));
  i += s.ColumnShift(int(std::floor(x)));
  x += s.RowShift(int(std::floor(i)));
  y = s.r - i;
}

}  // namespace

pages::PageGeometry TurnGeometry(const pages::PageGeometry& g, const PageTurn& turn) {
  if (!turn.Turned()) return g;
  const ShearShifts s(turn.degrees, turn.width, turn.height);
  pages::PageGeometry out = g;
  for (auto& st : out.staves) {
    if (st.lines.empty()) continue;
    // Each line's two ends move; the stave keeps one left and one right end, so the lines
    // are extended to the mean of their moved ends.
    struct End {
      double xl, yl, xr, yr;
    };
    std::vector<End> ends;
    double left = 0, right = 0;
    for (const auto& l : st.lines) {
      End e{st.left, l.y_left, st.right, l.y_right};
      TurnPoint(s, e.xl, e.yl);
      TurnPoint(s, e.xr, e.yr);
      left += e.xl;
      right += e.xr;
      ends.push_back(e);
    }
    left /= double(ends.size());
    right /= double(ends.size());
    for (size_t k = 0; k < ends.size(); ++k) {
      const End& e = ends[k];
      const double slope = e.xr != e.xl ? (e.yr - e.yl) / (e.xr - e.xl) : 0;
      st.lines[k].y_left = e.yl + slope * (left - e.xl);
      st.lines[k].y_right = e.yl + slope * (right - e.xl);
    }
    st.left = left;
    st.right = right;
  }
  for (auto& b : out.barlines) {
    double cx = b.box.CentreX(), cy = b.box.CentreY();
    TurnPoint(s, cx, cy);
    const double hw = b.box.Width() / 2, hh = b.box.Height() / 2;
    b.box = {cx - hw, cy - hh, cx + hw, cy + hh};
  }
  for (auto& sym : out.symbols) TurnPoint(s, sym.x, sym.y);
  return out;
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
  f.joinFlags = r.joinFlags;
  f.rightJoinFlags = r.rightJoinFlags;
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
    if (stage == RecogStage::Staves && context.staveTable) skew = context.staveTable->skew;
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
  RecogStage Last() const { return last_; }
  int skew = 0;  // the slope staff detection reported (horizontal run per pixel of rise)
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
// page turned back). As in the program, the page is then turned by the angle whose cotangent
// is the slope the staves reported, with the image library's rotation, and read again as the
// rotated retry.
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
    lastTurn_ = {};
    context.RecognizePage(request, nullptr);
    // The driver asks for the retry itself when it goes on past the staves; a copy that
    // stops the page at the staves stage sees the slope in the stave table.
    const int skew = copy.skew;
    if (skew == 0) return copy.succeeded;
#ifndef CANT_EVAL_ROTATE
    return copy.succeeded;  // this build cannot turn the page: the first attempt is all there is
#else

    RecogPage turned = recogPage;
    turned.view.bits = turned.bits.data();
    const double degrees = -std::atan(1.0 / double(skew)) * 57.29577950560105;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = turned.view.width;
    header.biHeight = turned.view.height;
    header.biPlanes = 1;
    header.biBitCount = 1;
    header.biXPelsPerMeter = turned.view.xPelsPerMeter;
    header.biYPelsPerMeter = turned.view.yPelsPerMeter;
    DibShearRotate(&header, turned.bits.data(), degrees);
    lastTurn_ = {degrees, turned.view.width, turned.view.height};
    copy = TableCopy(copy.Last());
    RecogPageRequest retry;
    retry.dibHeader = turned.view;
    retry.firstAttempt = 0;
    context.RecognizePage(retry, nullptr);
    return copy.succeeded;
#endif
  }

  PageTurn LastTurn() const { return lastTurn_; }

  StaveAlgorithm Algorithm() const { return algorithm_; }

 private:
  StaveAlgorithm algorithm_;
  PageTurn lastTurn_;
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
  PageTurn LastTurn() const override { return pipeline_.LastTurn(); }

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
  PageTurn LastTurn() const override { return pipeline_.LastTurn(); }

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

#ifdef CANT_EVAL_SCORE
namespace {

// The page as the job's queue entry: images made on PrepareImages from the page, turned with
// the image library's rotation when the job asks (as the program's page item does).
class EvalPageItem : public IRecogPageItem {
 public:
  explicit EvalPageItem(const PageInput& page) : page_(page) {}
  bool HasImages() const override { return loaded_; }
  bool PrepareImages() override {
    page_copy_ = ToRecogPage(*page_.bitmap, page_.dpi);
    page_copy_.view.bits = page_copy_.bits.data();
    const int w = page_copy_.view.width, h = page_copy_.view.height;
    grey_.assign(size_t((w + 3) & ~3) * size_t(h), 0);  // the nets do not run yet: any grey will do
    loaded_ = true;
    return true;
  }
  RecogBitmapView Bilevel() const override {
    RecogBitmapView v = page_copy_.view;
    v.xPelsPerMeter = v.yPelsPerMeter = pels_ ? pels_ : v.xPelsPerMeter;
    return v;
  }
  RecogGreyView Grey() const override {
    const int w = page_copy_.view.width;
    return {const_cast<uint8_t*>(grey_.data()), w, page_copy_.view.height, (w + 3) & ~3};
  }
  void SetStoredResolution(int32_t x, int32_t) override { pels_ = x; }
  bool Rotate(double degrees) override {
#ifdef CANT_EVAL_ROTATE
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = page_copy_.view.width;
    header.biHeight = page_copy_.view.height;
    header.biPlanes = 1;
    header.biBitCount = 1;
    header.biXPelsPerMeter = header.biYPelsPerMeter = Bilevel().xPelsPerMeter;
    DibShearRotate(&header, page_copy_.bits.data(), degrees);
    turned = true;
    return true;
#else
    (void)degrees;
    return false;
#endif
  }
  void ReleaseImages() override {
    page_copy_ = {};
    grey_.clear();
    loaded_ = false;
  }
  unsigned PageNumber() const override { return 1; }
  bool turned = false;

 private:
  PageInput page_;
  RecogPage page_copy_;
  std::vector<uint8_t> grey_;
  int32_t pels_ = 0;
  bool loaded_ = false;
};

class ProgramSystems : public ISystemRecogniser {
 public:
  explicit ProgramSystems(StaveAlgorithm algorithm) : algorithm_(algorithm) {}
  std::string Name() const override {
    return std::string("recognition job, staff detection by ") + StaveAlgorithmName(algorithm_);
  }
  bool FindSystems(const PageInput& page, FoundSystems* out) override {
    if (!page.bitmap || page.bitmap->Empty()) return false;
    EvalPageItem item(page);
    RecogJobOptions options;
    options.settings.trackStaves = algorithm_ == StaveAlgorithm::Tracking;
    options.maxPageWidth = page.bitmap->Width() / page.dpi;
    options.maxPageHeight = page.bitmap->Height() / page.dpi;
    RecogObjectIdCounter ids{0};
    std::vector<RecogJobPageResult> r = RunRecognitionJob({&item}, options, ids);
    if (r.empty()) return false;
    out->stavesPerSystem = r[0].stavesPerSystem;
    out->barsPerSystem = r[0].barsPerSystem;
    out->stavesByTracking = r[0].stavesByTracking;
    out->turned = r[0].turned;
    return r[0].score != nullptr;
  }

 private:
  StaveAlgorithm algorithm_;
};

}  // namespace

std::unique_ptr<ISystemRecogniser> MakeSystemRecogniser(StaveAlgorithm algorithm) {
  return std::make_unique<ProgramSystems>(algorithm);
}
#else
// This build leaves the recognition job out.
std::unique_ptr<ISystemRecogniser> MakeSystemRecogniser(StaveAlgorithm) { return nullptr; }
#endif

}  // namespace cant::eval
