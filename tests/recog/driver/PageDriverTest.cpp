/*
 * Exercises page preparation and the page driver through fakes that script what each collaborator
 * returns and record what it was asked to do. Preparation tests hand a FakeItem to a request and
 * read back its header, grey pixels and rotations. Driver tests put fake stages into
 * RecogPageServices, build a CRecogPageContext on them and call RecognizePage, which goes from run
 * lengths through staves and barlines to symbols. The fakes write their results into the context's
 * shared tables, where later stages find them. Several tests also check that the context holds no
 * page memory once a page ends, whether it succeeded, failed or was stopped.
 */
#include "recog/driver/PageContext.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <tuple>
#include <vector>

#include "recog/driver/PagePreparation.h"
#include "recog/driver/TestPage.h"

namespace cant::recog {
namespace {

using test::TestPage;

// A queue entry over a test page and a grey image, counting what the preparation does.
class FakeItem : public IRecogPageItem {
 public:
  // The header counts pixels per metre, so dpi is multiplied by 39, roughly the inches in a metre:
  // 300 dpi becomes 11700. A dpi of 0 leaves both axes at 0, which stands for an image without a
  // resolution.
  FakeItem(int width, int height, int dpi) : page(width, height, dpi), grey(static_cast<size_t>(width) * height, 10) {
    x = y = dpi * 39;
  }
  bool HasImages() const override { return loaded; }
  bool PrepareImages() override {
    ++loads;
    // A failed load leaves HasImages false as well as returning false, so the item never claims
    // images it could not make.
    loaded = loadable;
    if (loadsInverted) greyInverted = true;  // the grey image made in recognition's polarity
    return loadable;
  }
  // The stored resolution replaces the one the test page was made with, so a view taken after
  // SetStoredResolution carries the new values.
  RecogBitmapView Bilevel() const override {
    RecogBitmapView v = page.View();
    v.xPelsPerMeter = x;
    v.yPelsPerMeter = y;
    return v;
  }
  RecogGreyView Grey() const override {
    // The view takes a writable pointer, hence the cast. Preparation inverts the pixels through
    // it, and the tests see the result directly in the grey vector.
    return {const_cast<uint8_t*>(grey.data()), page.Width(), page.Height(), page.Width()};
  }
  void SetStoredResolution(int32_t nx, int32_t ny) override {
    x = greyX = nx;
    y = greyY = ny;
  }
  // Records the angle and leaves the pixels alone, so a changed grey value after a rotated
  // preparation can only come from an inversion.
  bool Rotate(double degrees) override {
    rotations.push_back(degrees);
    return true;
  }
  void ReleaseImages() override { loaded = false; }
  unsigned PageNumber() const override { return 3; }

  TestPage page;
  std::vector<uint8_t> grey;
  // The grey pair starts at -1 and SetStoredResolution is its one writer, so a remaining -1 proves
  // that the stored resolution was not touched.
  int32_t x = 0, y = 0, greyX = -1, greyY = -1;
  bool loaded = false, loadable = true, loadsInverted = false;
  int loads = 0;
  std::vector<double> rotations;
};

// A rewritten page has both its bilevel and grey headers set to the new resolution. For the first
// case, 2550 pixels at 314 dpi make a page about 8.1 inches wide instead of 35.4.
TEST(PagePreparation, LowResolutionScansAreNormalised) {
  struct Case { int width, height, dpi, expectDpi; bool normalised; };
  const Case cases[] = {
      {2550, 3300, 72, 314, true},    // 35.4 inches wide at 72 dpi
      {1200, 1600, 150, 150, false},  // exactly 8 inches
      {2480, 3508, 300, 300, false},
      {2550, 3300, 0, 314, true},     // no resolution: unbounded width
  };
  for (const auto& c : cases) {
    FakeItem item(c.width, c.height, c.dpi);
    RecogPageRequest req;
    req.item = &item;
    ASSERT_TRUE(PreparePageImage(req, 8.5, 11.69));
    EXPECT_EQ(PageResolutionFromHeader(req.dibHeader.xPelsPerMeter, req.dibHeader.yPelsPerMeter),
              c.dpi == 0 && !c.normalised ? 300 : c.expectDpi);
    if (c.normalised) {
      EXPECT_EQ(item.x, c.expectDpi * 39);
      EXPECT_EQ(item.greyX, c.expectDpi * 39);  // both headers
      EXPECT_EQ(item.greyY, c.expectDpi * 39);
    } else {
      EXPECT_EQ(item.greyX, -1);
    }
    EXPECT_EQ(req.pageNumber, 3u);
    EXPECT_EQ(req.paperIndex, 1);  // 8.5 x 11.69: A4
    EXPECT_EQ(req.landscape, 0);
  }
}

// The classes are told apart by size and orientation together: 8.5 x 11.0 and 8.5 x 11.69 differ
// in height alone yet give indexes 0 and 1, and 14.0 x 8.5, wider than high, sets landscape.
TEST(PagePreparation, PaperClasses) {
  struct Case { double w, h; int index, landscape; };
  for (const Case c : {Case{8.5, 11.0, 0, 0}, Case{8.5, 11.69, 1, 0}, Case{14.0, 8.5, 2, 1}, Case{11.7, 16.5, 3, 0}}) {
    const RecogPaper p = ClassifyPaper(c.w, c.h);
    EXPECT_EQ(p.paperIndex, c.index) << c.w << "x" << c.h;
    EXPECT_EQ(p.landscape, c.landscape);
  }
}

TEST(PagePreparation, RetryKeepsTheGreyPolarityOfTheFirstAttempt) {
  FakeItem item(64, 16, 300);
  RecogPageRequest req;
  req.item = &item;
  ASSERT_TRUE(PreparePageImage(req, 8.5, 11));
  // Inversion turns 10 into 255 - 10 = 245. If the retry inverted once more, the value would
  // return to 10, so 245 after both calls means one inversion in total.
  EXPECT_EQ(item.grey[5], 245);
  ASSERT_TRUE(PrepareRotatedPage(req, 50.0, 8.5, 11));
  EXPECT_EQ(item.grey[5], 245);
  ASSERT_EQ(item.rotations.size(), 1u);
  // The slope is given as a run of 50 pixels for one of rise, so the correction is atan(1/50),
  // with the sign turned to rotate the page back.
  EXPECT_NEAR(item.rotations[0], -1.1457628, 1e-6);  // atan(1/50) in degrees
  // The retry works on the images already loaded; loading them again would discard the polarity
  // and count a second load.
  EXPECT_EQ(item.loads, 1);
  EXPECT_TRUE(ReleasePageImages(req));
  EXPECT_EQ(req.item, nullptr);
  // The first release cleared the item from the request, so a repeated release finds nothing to do
  // and reports false.
  EXPECT_FALSE(ReleasePageImages(req));
  // A page that cannot be loaded is not prepared.
  FakeItem broken(8, 8, 300);
  broken.loadable = false;
  req.item = &broken;
  EXPECT_FALSE(PreparePageImage(req, 8.5, 11));
}

TEST(PagePreparation, AnItemLoadingItsGreyImageInvertedIsNotInvertedAgain) {
  for (const bool inverted : {false, true}) {
    FakeItem item(64, 16, 300);
    item.loadsInverted = inverted;
    // The flag must be cleared before PrepareImages runs, not after. Left set, it would keep the
    // uninverted case at 10 instead of 245; cleared afterwards, it would lose what the item
    // reported and turn the inverted case from 10 to 245.
    item.greyInverted = true;  // left over from an earlier loading: a fresh load resets it
    RecogPageRequest req;
    req.item = &item;
    ASSERT_TRUE(PreparePageImage(req, 8.5, 11));
    EXPECT_EQ(item.grey[5], inverted ? 10 : 245) << inverted;
    EXPECT_TRUE(item.greyInverted);
    ASSERT_TRUE(PrepareRotatedPage(req, 50.0, 8.5, 11));
    EXPECT_EQ(item.grey[5], inverted ? 10 : 245) << inverted;
  }
}

// Staff detection that writes the given staves (or finds nothing).
class FakeStaves : public IRecogStaffDetection {
 public:
  // Returning 0 makes the stage count as failed. Otherwise each stave gets one sample with five
  // lines, and the skew goes into the table, from where the driver passes it to the request.
  int DetectStaves(CRecogPageContext& c) override {
    ++calls;
    if (staves == 0) return 0;
    c.staveTable->staveCount = staves;
    for (int i = 0; i < staves; ++i) {
      auto& s = c.staveTable->staves[i];
      s.left = 10;
      s.right = 30;
      s.sampleCount = 1;
      s.samples[0].x = 10;
      s.samples[0].lineCount = 5;
    }
    c.staveTable->skew = skew;
    return 1;
  }
  int staves = 0, skew = 0, calls = 0;
};

class FakeBuilder : public IRecogPageBuilder {
 public:
  void BeginPage(const RecogPageRequest&, unsigned, const RecogPageSize& size, int res) override {
    ++begun;
    pageSize = size;
    resolution = res;
  }
  void EndPage() override { ++ended; }
  void BuildMeasures(const RecogStaveTable&) override { ++measures; }
  int begun = 0, ended = 0, measures = 0, resolution = 0;
  RecogPageSize pageSize;
};

// Keeps each stage with its status, and copies the context's lengths during the callback.
// Returning false after stopAfter ends the page there; the default, Symbols, lets the earlier
// stages go on.
struct Recorder : IRecogPageObserver {
  bool AfterStage(RecogStage stage, RecogStageStatus status, const CRecogPageContext& c) override {
    seen.emplace_back(stage, status);
    u = c.sixtyFourthInch;
    s = c.sixthInch;
    res = c.resolution;
    return stage != stopAfter;
  }
  std::vector<std::pair<RecogStage, RecogStageStatus>> seen;
  int u = 0, s = 0, res = 0;
  RecogStage stopAfter = RecogStage::Symbols;
};

// Sets the header from the page and attaches no item, so driver tests bypass the preparation step.
RecogPageRequest RequestFor(const TestPage& page) {
  RecogPageRequest r;
  r.dibHeader = page.View();
  return r;
}

TEST(PageDriver, LengthsFollowTheResolution) {
  struct Case { int dpi, u, s; };
  // Both lengths are whole-number quotients, rounded down: 300 / 64 gives 4 and 300 / 6 gives 50.
  // The pair 127 and 128 pins the edge, since 127 / 64 is still 1 while 128 / 64 is 2.
  for (const Case c : {Case{100, 1, 16}, Case{300, 4, 50}, Case{600, 9, 100}, Case{127, 1, 21}, Case{128, 2, 21}}) {
    TestPage page(80, 40, c.dpi);
    Recorder rec;
    RecogPageServices svc;
    svc.observer = &rec;
    CRecogPageContext ctx(svc);
    RecogPageRequest req = RequestFor(page);
    EXPECT_EQ(ctx.RecognizePage(req, nullptr), 0);
    EXPECT_EQ(rec.res, c.dpi);
    EXPECT_EQ(rec.u, c.u) << c.dpi;
    EXPECT_EQ(rec.s, c.s) << c.dpi;
    ASSERT_EQ(rec.seen.size(), 2u);
    // No staff detector is set in the services, which is reported as NotAvailable; a detector that
    // runs and returns 0 is reported as Failed.
    EXPECT_EQ(rec.seen[1], std::make_pair(RecogStage::Staves, RecogStageStatus::NotAvailable));
    EXPECT_FALSE(ctx.HoldsPageMemory());
  }
}

TEST(PageDriver, NoStavesMeansNoBuilderPageAndNothingKept) {
  TestPage page(300, 200);
  page.Fill(10, 10, 290, 12);
  FakeStaves staves;
  FakeBuilder builder;
  RecogPageServices svc;
  svc.staffByProjection = &staves;
  svc.pageBuilder = &builder;
  CRecogPageContext ctx(svc);
  // One context is reused for all the pages, so anything a failed page left behind would show up
  // at the next check.
  for (int i = 0; i < 100; ++i) {
    RecogPageRequest req = RequestFor(page);
    ASSERT_EQ(ctx.RecognizePage(req, nullptr), 0);
    ASSERT_FALSE(ctx.HoldsPageMemory());
  }
  EXPECT_EQ(staves.calls, 100);
  EXPECT_EQ(builder.begun, 0);
  EXPECT_EQ(builder.ended, 0);
  EXPECT_EQ(ctx.LastOutcome().lastStage, RecogStage::Staves);
  EXPECT_EQ(ctx.LastOutcome().lastStatus, RecogStageStatus::Failed);
}

TEST(PageDriver, TrackingSettingSelectsTheOtherDetector) {
  TestPage page(64, 64);
  FakeStaves projection, tracking;
  RecogPageServices svc;
  svc.staffByProjection = &projection;
  svc.staffByTracking = &tracking;
  CRecogPageContext ctx(svc);
  RecogSettings settings;
  settings.trackStaves = true;
  ctx.SetSettings(settings);
  RecogPageRequest req = RequestFor(page);
  ctx.RecognizePage(req, nullptr);
  EXPECT_EQ(tracking.calls, 1);
  EXPECT_EQ(projection.calls, 0);
}

TEST(PageDriver, SlopeOnFirstAttemptAsksForARetryOnly) {
  TestPage page(64, 64);
  FakeStaves staves;
  staves.staves = 2;
  staves.skew = 40;
  FakeBuilder builder;
  RecogPageServices svc;
  svc.staffByProjection = &staves;
  svc.pageBuilder = &builder;
  CRecogPageContext ctx(svc);
  RecogPageRequest req = RequestFor(page);
  EXPECT_EQ(ctx.RecognizePage(req, nullptr), 0);
  // The driver reports the measured slope through the request and returns 0 before the builder
  // page begins, so a page about to be rotated leaves nothing to undo.
  EXPECT_EQ(req.skew, 40);
  EXPECT_TRUE(ctx.LastOutcome().retryRequested);
  EXPECT_EQ(builder.begun, 0);
  // The retry ignores the slope; without a barline stage the page then fails as not available,
  // with its builder page begun and ended once.
  req.firstAttempt = 0;
  req.skew = 0;
  EXPECT_EQ(ctx.RecognizePage(req, nullptr), 0);
  EXPECT_EQ(req.skew, 0);
  EXPECT_EQ(builder.begun, 1);
  EXPECT_EQ(builder.ended, 1);
  EXPECT_EQ(builder.measures, 0);
  EXPECT_EQ(builder.resolution, 300);
  // Whole-number arithmetic: 64 * 9144 / 300 is 1950, with the fraction dropped.
  EXPECT_EQ(builder.pageSize.width, 64 * 9144 / 300);
  EXPECT_EQ(ctx.LastOutcome().lastStage, RecogStage::Barlines);
  EXPECT_EQ(ctx.LastOutcome().lastStatus, RecogStageStatus::NotAvailable);
  EXPECT_FALSE(ctx.HoldsPageMemory());
}

// Later stages, scripted: barlines written into the tables, systems grouped, symbols found.
struct FakeLater : IRecogBarlineDetection, IRecogSystemGrouping, IRecogBarlineItems, IRecogSymbolStage {
  int DetectBarlines(CRecogPageContext& c) override {
    auto& bars = (*c.barlineTable)[0];
    // Entries start at slot 1 and the count includes the unused slot 0, so a count of 3 means two
    // barlines.
    bars.SetCount(3);
    bars.slots[1] = {100, 10, 104, 60, 2};
    bars.slots[2] = {300, 10, 304, 60, 2};
    auto& gaps = (*c.spaceBarlineTable)[0];
    gaps.SetCount(4);
    gaps.slots[1] = {97, 0, 101, 10, 1};   // within 2 u of 100
    gaps.slots[2] = {200, 0, 204, 10, 1};  // beside no barline
    gaps.slots[3] = {308, 0, 312, 10, 1};  // exactly 2 u right of 300
    return barlines;
  }
  int GroupSystems(CRecogPageContext&) override { return 1; }
  // Appends in call order without sorting, so the expected list in the test also fixes the order
  // in which the driver hands items over.
  void InsertItemSorted(int key, int left, int, int, int, int v1, int v2) override {
    items.emplace_back(key, left, v1 + v2);
  }
  void RefineStaves(CRecogPageContext&, RecogPageRequest&, IRecogProgress*) override { ++refined; }
  int RecognizeSymbols(CRecogPageContext&, RecogPageRequest&, IRecogProgress*) override { return 5; }
  void ReleaseTextRecognizer() override {}
  int barlines = 1, refined = 0;
  std::vector<std::tuple<int, int, int>> items;
};

TEST(PageDriver, FullRunHandsBarlinesAndGapPiecesToTheLocaliser) {
  TestPage page(400, 100);
  FakeStaves staves;
  staves.staves = 1;
  FakeBuilder builder;
  FakeLater later;
  RecogPageServices svc;
  svc.staffByProjection = &staves;
  svc.pageBuilder = &builder;
  svc.barlines = &later;
  svc.systems = &later;
  svc.barlineItems = &later;
  svc.symbols = &later;
  CRecogPageContext ctx(svc);
  RecogSettings settings;
  settings.refineStaves = true;
  ctx.SetSettings(settings);
  RecogPageRequest req = RequestFor(page);
  EXPECT_EQ(ctx.RecognizePage(req, nullptr), 1);
  using Item = std::tuple<int, int, int>;
  // At 300 dpi u is 4, so a gap piece belongs to a barline when its left edge lies within 8
  // pixels. 97 is 3 away from 100 and 308 is exactly 8 from 300, so both are taken; 200 is 100
  // from either and is dropped. Each barline is followed by its own pieces.
  EXPECT_EQ(later.items, (std::vector<Item>{{0, 100, 2}, {0, 97, 2}, {0, 300, 2}, {0, 308, 2}}));
  EXPECT_EQ(later.refined, 1);
  EXPECT_EQ(builder.begun, 1);
  EXPECT_EQ(builder.measures, 1);
  EXPECT_EQ(builder.ended, 1);
  EXPECT_FALSE(ctx.HoldsPageMemory());

  // A failed barline stage still builds the measures and ends the page.
  later.barlines = 0;
  later.items.clear();
  EXPECT_EQ(ctx.RecognizePage(req, nullptr), 0);
  EXPECT_EQ(builder.measures, 2);
  EXPECT_EQ(builder.ended, 2);
  EXPECT_TRUE(later.items.empty());
}

TEST(PageDriver, ObserverStopsThePageAfterAStage) {
  TestPage page(64, 64);
  FakeStaves staves;
  staves.staves = 1;
  FakeBuilder builder;
  Recorder rec;
  rec.stopAfter = RecogStage::Staves;
  RecogPageServices svc;
  svc.staffByProjection = &staves;
  svc.pageBuilder = &builder;
  svc.observer = &rec;
  CRecogPageContext ctx(svc);
  RecogPageRequest req = RequestFor(page);
  EXPECT_EQ(ctx.RecognizePage(req, nullptr), 0);
  // The observer's answer is honoured before the builder page begins, so no EndPage is owed.
  EXPECT_EQ(builder.begun, 0);
  EXPECT_FALSE(ctx.HoldsPageMemory());
}

TEST(PageDriver, UnusablePagesFailWithoutFault) {
  struct Case { int width, height; };
  for (const Case c : {Case{1, 1}, Case{32767, 2}, Case{0, 10}}) {
    // The test page needs at least one column, so width 0 is made as 1 here and set back to 0 in
    // the header below.
    TestPage page(std::max(c.width, 1), c.height);
    page.Fill(0, 0, std::max(c.width, 1), c.height);
    RecogPageRequest req = RequestFor(page);
    req.dibHeader.width = c.width;
    CRecogPageContext ctx;
    EXPECT_EQ(ctx.RecognizePage(req, nullptr), 0);
    EXPECT_FALSE(ctx.HoldsPageMemory());
  }
  CRecogPageContext ctx;
  RecogPageRequest req;  // no image at all
  EXPECT_EQ(ctx.RecognizePage(req, nullptr), 0);
  EXPECT_EQ(ctx.LastOutcome().lastStage, RecogStage::RunLengths);
  EXPECT_EQ(ctx.LastOutcome().lastStatus, RecogStageStatus::Failed);
}

TEST(PageDriver, ClipAndInflate) {
  TestPage page(100, 50);
  Recorder rec;
  rec.stopAfter = RecogStage::RunLengths;
  RecogPageServices svc;
  svc.observer = &rec;
  CRecogPageContext ctx(svc);
  RecogPageRequest req = RequestFor(page);
  ctx.RecognizePage(req, nullptr);  // sets the page format
  ShortRect out;
  EXPECT_TRUE(ctx.ClipShortRectToPage(out, ShortRect{-5, 10, 120, 60}));
  // Right and bottom are exclusive limits: -5 rises to 0, 120 drops to 100 and 60 to 50. A
  // rectangle of no width, or one starting at x = 100, has nothing left on the page and gives
  // false.
  EXPECT_EQ(out, (ShortRect{0, 10, 100, 50}));
  EXPECT_FALSE(ctx.ClipShortRectToPage(out, ShortRect{5, 5, 5, 9}));
  EXPECT_FALSE(ctx.ClipShortRectToPage(out, ShortRect{100, 5, 120, 9}));
  ShortRect r{10, 10, 20, 20};
  EXPECT_TRUE(ctx.InflateRectClipped(r, 5, 5));
  EXPECT_EQ(r, (ShortRect{5, 5, 25, 25}));
  // False here means that the rectangle was cut, not that it was left alone: 5 - 10 = -5 becomes
  // 0, while the right edge still grows from 25 to 35.
  EXPECT_FALSE(ctx.InflateRectClipped(r, 10, 0));
  EXPECT_EQ(r, (ShortRect{0, 5, 35, 25}));
}

// Staff detection that checks every table starts zeroed, then leaves data behind.
struct DirtyingStaves : IRecogStaffDetection {
  int DetectStaves(CRecogPageContext& c) override {
    const auto* t = reinterpret_cast<const unsigned char*>(c.staveTable);
    const auto* b = reinterpret_cast<const unsigned char*>(c.barlineTable.get());
    const auto* g = reinterpret_cast<const unsigned char*>(c.spaceBarlineTable.get());
    for (size_t i = 0; i < sizeof(RecogStaveRecord) * kMaxStaves; ++i) clean = clean && t[offsetof(RecogStaveTable, staves) + i] == 0;
    for (size_t i = 0; i < sizeof(RecogBarlineTable); ++i) clean = clean && b[i] == 0 && g[i] == 0;
    clean = clean && c.staveTable->staveCount == 0 && c.staveTable->skew == 0;
    c.staveTable->staveCount = 36;
    // Writes at the far end of the table, in the last of the 36 staves, so that clearing just the
    // staves in use or the first few would be noticed on the next page.
    c.staveTable->staves[35].samples[8].lineY[11] = 7;
    (*c.barlineTable)[35].slots[149].kind = 4;
    (*c.spaceBarlineTable)[0].SetCount(9);
    c.staveWork.assign(100, 3);
    c.projectionBuffer.assign(100, 3);
    return 0;
  }
  bool clean = true;
};

TEST(PageDriver, EveryPageStartsWithZeroedTables) {
  TestPage page(64, 64);
  DirtyingStaves staves;
  RecogPageServices svc;
  svc.staffByProjection = &staves;
  CRecogPageContext ctx(svc);
  // The first page checks the tables as first made; the second and third check them after the
  // detector has dirtied them.
  for (int i = 0; i < 3; ++i) {
    RecogPageRequest req = RequestFor(page);
    ctx.RecognizePage(req, nullptr);
    EXPECT_FALSE(ctx.HoldsPageMemory());
  }
  EXPECT_TRUE(staves.clean);
}

struct Messages : IRecogMessageSink {
  void ShowMessage(const RecogMessage& m) override { shown.push_back(m); }
  std::vector<RecogMessage> shown;
};

TEST(PageDriver, StaveLimitWarningGoesThroughTheMessageService) {
  Messages sink;
  RecogPageServices svc;
  svc.messages = &sink;
  CRecogPageContext ctx(svc);
  ctx.WarnStaveLimit();
  ASSERT_EQ(sink.shown.size(), 1u);
  // The text keeps its %d and the number travels separately as a string, so putting the two
  // together is left to the message sink.
  EXPECT_EQ(sink.shown[0].text, "This version recognize up to %d staves on page.");
  EXPECT_EQ(sink.shown[0].args, (std::vector<std::string>{"36"}));
  EXPECT_EQ(sink.shown[0].caption, "WARNING");
  EXPECT_EQ(sink.shown[0].icon, RecogMessageIcon::Warning);
  // A page the run tables cannot hold fails quietly: there is nothing for the user to fix there.
  TestPage page(64, 64);
  RecogPageRequest req = RequestFor(page);
  // Four bytes hold 32 pixels, but a row of 64 needs eight, so the header contradicts itself and
  // the page is refused.
  req.dibHeader.stride = 4;
  EXPECT_EQ(ctx.RecognizePage(req, nullptr), 0);
  EXPECT_EQ(sink.shown.size(), 1u);
}

}  // namespace
}  // namespace cant::recog
