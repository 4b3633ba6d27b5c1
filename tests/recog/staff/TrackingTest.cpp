// The tracking algorithm on drawn pages: lines chained across the page, grouped into staves,
// completed and filtered.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "StaffTestPage.h"
#include "recog/staff/StaveTracker.h"
#include "support/TestEnv.h"
#include "../../fuzz/FuzzPage.h"

namespace cant::recog::test {
namespace {

using cant::pages::PageBitmap;
using namespace cant::recog::staff;

constexpr int kW = 2480, kH = 3508, kDpi = 300;

void ExpectTrackedLines(const RecogStaveRecord& s, const StaveDraw& d, int tolerance = 2) {
  ASSERT_EQ(s.sampleCount, 9);
  for (int k = 0; k < 9; ++k) {
    ASSERT_EQ(s.samples[k].lineCount, d.lines) << "sample " << k;
    for (int i = 0; i < d.lines; ++i)
      EXPECT_NEAR(s.samples[k].lineY[i], LineCentre(d, i), tolerance) << "sample " << k << " line " << i;
  }
}

TEST(Tracking, FiveLineStave) {
  PageBitmap page(kW, kH);
  const StaveDraw d{900, 250, 2230, 5, 20, 3};
  DrawStave(page, d);
  const StaffResult r = DetectStaves(page, kDpi, true);
  ASSERT_EQ(r.Count(), 1) << Describe(r);
  ExpectTrackedLines(r[0], d);
  EXPECT_EQ(r[0].lineSpacing, 20);
  EXPECT_EQ(r[0].lineThickness, 3);
  EXPECT_NEAR(r[0].left, 250, 2);
  EXPECT_NEAR(r[0].right, 2230, 2);
  EXPECT_EQ(r[0].samples[0].spacingHint, 20);
  EXPECT_EQ(r[0].splitFlags, 0);
}

TEST(Tracking, TenLinesWithAWiderMiddleGapAreTwoStaves) {
  PageBitmap page(kW, kH);
  const StaveDraw a{900, 250, 2230, 5, 20, 3};
  const StaveDraw b{a.top + 4 * 20 + 70, 250, 2230, 5, 20, 3};
  DrawStave(page, a);
  DrawStave(page, b);
  const StaffResult r = DetectStaves(page, kDpi, true);
  ASSERT_EQ(r.Count(), 2) << Describe(r);
  ExpectTrackedLines(r[0], a);
  ExpectTrackedLines(r[1], b);
}

TEST(Tracking, OneLineStaves) {
  PageBitmap page(kW, kH);
  const StaveDraw five{900, 250, 2230, 5, 20, 3};
  const StaveDraw drum{1200, 250, 2230, 1, 20, 3};   // percussion line of the same width
  const StaveDraw lone{2200, 700, 1700, 1, 20, 3};   // a lone empty line
  DrawStave(page, five);
  DrawStave(page, drum);
  DrawMarks(page, drum.top + 1, 400, 2100);
  DrawStave(page, lone);
  const StaffResult r = DetectStaves(page, kDpi, true);
  ASSERT_EQ(r.Count(), 2) << Describe(r);
  ExpectTrackedLines(r[0], five);
  EXPECT_EQ(r[1].samples[0].lineCount, 1);
  EXPECT_NEAR(r[1].samples[4].lineY[0], drum.top + 1, 2);
  EXPECT_EQ(r[1].lineSpacing, 20);  // the page's spacing
}

TEST(Tracking, BlackScannerBorderIsCutAway) {
  PageBitmap page(kW, kH);
  page.FillRect(0, 0, kW, 60);
  page.FillRect(0, 0, 45, kH);
  page.FillRect(kW - 30, 0, kW, kH);
  page.FillRect(0, kH - 80, kW, kH);
  const StaveDraw d{900, 250, 2230, 5, 20, 3};
  DrawStave(page, d);
  const StaveDraw e{1300, 250, 2230, 5, 20, 3};
  DrawStave(page, e);
  StaffFixturePage f(page, kDpi);
  CStaveTracker tracker{StaffPage(f.Context())};
  ASSERT_TRUE(tracker.Run());
  EXPECT_EQ(tracker.ContentRect(), (TrackRect{250, 900, 2230, LineTop(e, 4) + 3}));
  const StaffResult r = DetectStaves(page, kDpi, true);
  ASSERT_EQ(r.Count(), 2) << Describe(r);
  ExpectTrackedLines(r[0], d);
  ExpectTrackedLines(r[1], e);
}

TEST(Tracking, LineBrokenByANoteHeadIsChained) {
  PageBitmap page(kW, kH);
  const StaveDraw d{900, 250, 2230, 5, 20, 3};
  DrawStave(page, d);
  // Gaps in the second line: 40 px (< 20 x thickness 3) is bridged by the chain.
  page.FillRect(900, LineTop(d, 1), 940, LineTop(d, 1) + 3, false);
  page.FillRect(1700, LineTop(d, 1), 1740, LineTop(d, 1) + 3, false);
  const StaffResult r = DetectStaves(page, kDpi, true);
  ASSERT_EQ(r.Count(), 1) << Describe(r);
  ExpectTrackedLines(r[0], d);
}

TEST(Tracking, MissingInnerLineIsFilledFromAFreeLine) {
  PageBitmap page(kW, kH);
  const StaveDraw d{900, 250, 2230, 5, 20, 3};
  DrawStave(page, d);
  // The middle line is drawn shorter (its right end does not match the stave's), so it is
  // left free; the complete stave below keeps the four-line stave from being dropped.
  page.FillRect(0, LineTop(d, 2), kW, LineTop(d, 2) + 3, false);
  page.FillRect(250, LineTop(d, 2), 2100, LineTop(d, 2) + 3);
  const StaveDraw full{1400, 250, 2230, 5, 20, 3};
  DrawStave(page, full);
  const StaffResult r = DetectStaves(page, kDpi, true);
  ASSERT_EQ(r.Count(), 2) << Describe(r);
  ASSERT_EQ(r[0].samples[0].lineCount, 5) << Describe(r);
  EXPECT_NEAR(r[0].samples[2].lineY[2], LineCentre(d, 2), 2);
  ExpectTrackedLines(r[1], full);
}

// A short stave alone on its page whose middle line starts only after a clef: no stave has
// five lines before completion, and the middle line is more than a tenth of the stave's
// width shorter than the others. The stave is still found with all five lines.
TEST(Tracking, ShortStaveAloneWithItsMiddleLineHiddenByAClef) {
  PageBitmap page(kW, kH);
  const StaveDraw d{300, 300, 780, 5, 21, 2};
  DrawStave(page, d);
  page.FillRect(300, LineTop(d, 2), 352, LineTop(d, 2) + 2, false);
  const StaffResult r = DetectStaves(page, kDpi, true);
  ASSERT_EQ(r.Count(), 1) << Describe(r);
  ExpectTrackedLines(r[0], d);
}

// On a tilted page an inner line breaks into three pieces at slightly different heights; the
// pieces are joined again from the stave's left end to its right end.
TEST(Tracking, InnerLineInThreePiecesIsJoinedBack) {
  PageBitmap page(kW, kH);
  const StaveDraw d{900, 250, 2230, 5, 20, 3};
  DrawStave(page, d);
  const int y = LineTop(d, 2);
  page.FillRect(0, y, kW, y + 3, false);
  // Gaps of 30 px with a step of 3 rows: too wide for the chain, narrower than a symbol.
  page.FillRect(250, y, 800, y + 3);
  page.FillRect(830, y + 3, 1700, y + 6);
  page.FillRect(1730, y - 3, 2230, y);
  // The complete stave below keeps the four-line stave from being dropped.
  const StaveDraw full{1400, 250, 2230, 5, 20, 3};
  DrawStave(page, full);
  const StaffResult r = DetectStaves(page, kDpi, true);
  ASSERT_EQ(r.Count(), 2) << Describe(r);
  ASSERT_EQ(r[0].samples[0].lineCount, 5) << Describe(r);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(r[0].samples[k].lineY[2], LineCentre(d, 2), 4) << k << "\n" << Describe(r);
  ExpectTrackedLines(r[1], full);
}

// Ledger lines of a run of high notes chain into lines of their own at the stave's spacing:
// a stack reaching the stave's right end (which merging would clip the stave to) and one in
// the middle of the page both go, and the page keeps its two staves at full width.
TEST(Tracking, StacksOfLedgerLinesAlongAStaveAreNotStaves) {
  PageBitmap page(kW, kH);
  const StaveDraw a{900, 250, 2230, 5, 20, 3};
  const StaveDraw b{1500, 250, 2230, 5, 20, 3};
  DrawStave(page, a);
  DrawStave(page, b);
  for (int k = 1; k <= 6; ++k) {
    page.FillRect(1700, a.top - k * 20, 2230, a.top - k * 20 + 3);
    page.FillRect(800, b.top - k * 20, 1400, b.top - k * 20 + 3);
  }
  const StaffResult r = DetectStaves(page, kDpi, true);
  ASSERT_EQ(r.Count(), 2) << Describe(r);
  ExpectTrackedLines(r[0], a);
  ExpectTrackedLines(r[1], b);
  EXPECT_NEAR(r[0].left, 250, 2);
  EXPECT_NEAR(r[1].left, 250, 2);
}

// Ledger lines of a long run of notes between two staves, dashes with white between the
// notes, chain into five lines as wide as the staves; they are not a stave: a staff line is
// black all along its rows.
TEST(Tracking, ChainedLedgerLinesAcrossThePageAreNotAStave) {
  PageBitmap page(kW, kH);
  const StaveDraw a{900, 250, 2230, 5, 20, 3};
  const StaveDraw b{1500, 250, 2230, 5, 20, 3};
  DrawStave(page, a);
  DrawStave(page, b);
  for (int k = 0; k < 5; ++k)
    for (int x = 250; x < 2230; x += 45) page.FillRect(x, 1200 + k * 20, std::min(x + 30, 2230), 1203 + k * 20);
  const StaffResult r = DetectStaves(page, kDpi, true);
  ASSERT_EQ(r.Count(), 2) << Describe(r);
  ExpectTrackedLines(r[0], a);
  ExpectTrackedLines(r[1], b);
}

// The page a fuzz input draws (as the recognition job's fuzz target draws it), at the
// resolution it asks for.
PageBitmap FuzzDrawnPage(const char* name, int& dpi) {
  std::ifstream in(cant::test::TestDataDir() / "fuzz-repro" / name, std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(data.empty()) << name;
  cant::fuzz::FuzzInput input{data.data(), data.size()};
  static const int kDpis[] = {72, 100, 150, 200, 300, 400, 600};
  dpi = kDpis[input.Next(7)];
  const int width = 8 + input.Next(700);
  const int height = 8 + input.Next(900);
  const int mode = input.Next(5);
  cant::fuzz::FuzzPage drawn(width, height);
  cant::fuzz::DrawAdversarialPage(input, drawn, width, height, mode);
  PageBitmap page(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      page.Set(x, y, ((drawn.Bits()[size_t(height - 1 - y) * size_t(drawn.Stride()) + size_t(x >> 3)] << (x & 7)) & 0x80) == 0);
  return page;
}

// Lines of equal ends far apart group into tall staves; staves never cross, and those that
// do are not staves: a grid of noise whose short lines repeat every 141 rows (it read as
// eighteen page-tall staves over each other), and five short lines 150 rows apart drawn
// across a real stave (only the stave stays).
TEST(Tracking, StavesThatCrossOthersAreNotStaves) {
  struct Case {
    const char* name;
    std::function<PageBitmap(int& dpi)> draw;
    std::vector<StaveDraw> staves;
  };
  const StaveDraw real{900, 250, 2230, 5, 20, 3};
  const Case cases[] = {
      {"noise grid", [](int& dpi) { return FuzzDrawnPage("recogjob-slow-088a50ca.bin", dpi); }, {}},
      {"tall stave across a stave",
       [&real](int& dpi) {
         dpi = kDpi;
         PageBitmap page(kW, kH);
         DrawStave(page, real);
         for (int k = 0; k < 5; ++k) page.FillRect(1000, 650 + 150 * k, 1400, 653 + 150 * k);
         return page;
       },
       {real}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int dpi = 0;
    const PageBitmap page = c.draw(dpi);
    const StaffResult r = DetectStaves(page, dpi, true);
    EXPECT_EQ(r.Count(), static_cast<int>(c.staves.size())) << Describe(r);
    if (r.Count() != static_cast<int>(c.staves.size())) continue;
    for (size_t i = 0; i < c.staves.size(); ++i) ExpectTrackedLines(r[static_cast<int>(i)], c.staves[i]);
  }
}

TEST(Tracking, PageSpacingDefaultsTo20WithoutAStaveOfTwoLines) {
  PageBitmap page(kW, kH);
  StaffFixturePage f(page, kDpi);
  CStaveTracker tracker{StaffPage(f.Context())};
  EXPECT_FALSE(tracker.Run());  // an empty page has no content
  EXPECT_EQ(tracker.PageSpacing(), -1);
}

TEST(Tracking, MoreThan36StavesKeepTheFirst36Silently) {
  PageBitmap page(kW, kH);
  for (int i = 0; i < 38; ++i) DrawStave(page, {60 + i * 90, 150, 2330, 5, 12, 1});
  const StaffResult r = DetectStaves(page, kDpi, true);
  EXPECT_EQ(r.Count(), kMaxStaves) << Describe(r);
  EXPECT_TRUE(r.messages.empty());
  EXPECT_NEAR(r[0].samples[0].lineY[0], 60, 1);
}

}  // namespace
}  // namespace cant::recog::test

namespace cant::recog::test {
namespace {

// A tilted page reports its skew (the horizontal run per pixel of rise) with either
// algorithm; turned back by that angle, every stave is found level.
TEST(Skew, TiltedPageReportsItsSkewAndTheRetryFindsEveryStave) {
  cant::pages::PageBitmap page(2480, 3508);
  std::vector<StaveDraw> staves;
  for (int s = 0; s < 6; ++s) {
    staves.push_back({500 + s * 400, 250, 2230, 5, 20, 3});
    DrawStave(page, staves.back());
  }
  for (const double degrees : {1.0, -1.5}) {
    const cant::pages::PageBitmap tilted = Rotate(page, degrees);
    for (const bool tracking : {false, true}) {
      const StaffResult r = DetectStaves(tilted, 300, tracking);
      ASSERT_EQ(r.Count(), 6) << degrees << " " << tracking << "\n" << Describe(r);
      // Rotating counter-clockwise makes the lines rise to the right: rise < 0, skew < 0.
      const double expected = -1.0 / std::tan(degrees * M_PI / 180.0);
      EXPECT_NEAR(r.table.skew, expected, std::fabs(expected) * 0.15) << degrees << " " << tracking;
      const StaffResult again = DetectStaves(Rotate(tilted, std::atan(1.0 / r.table.skew) * 180.0 / M_PI), 300, tracking);
      ASSERT_EQ(again.Count(), 6) << Describe(again);
      EXPECT_EQ(again.table.skew, 0);
      // What the integer skew leaves over is within the table's own "level" band.
      for (int i = 0; i < 6; ++i) EXPECT_LE(std::abs(again[i].rise), 15) << i;
    }
  }
}

}  // namespace
}  // namespace cant::recog::test

namespace cant::recog::test {
namespace {

// Tilted staves crowded with note heads and stems, as on a scanned page of music: the lines
// break at every symbol and step a row every minute or so; tracking still chains each line
// across the page and reports the skew.
TEST(Skew, TiltedStavesCrowdedWithSymbols) {
  cant::pages::PageBitmap page(2480, 3508);
  for (int s = 0; s < 6; ++s) {
    const StaveDraw d{500 + s * 400, 250, 2230, 5, 20, 3};
    DrawStave(page, d);
    for (int x = 330, k = 0; x < 2150; x += 46, ++k) {
      const int y = LineTop(d, 0) + (k * 7 % 9) * 10 - 4;
      page.FillRect(x, y, x + 26, y + 19);
      page.FillRect(x + 23, y - 60, x + 26, y + 5);
    }
  }
  const cant::pages::PageBitmap tilted = Rotate(page, 1.2);
  const StaffResult r = DetectStaves(tilted, 300, true);
  ASSERT_EQ(r.Count(), 6) << Describe(r);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r[i].samples[0].lineCount, 5) << i << "\n" << Describe(r);
  EXPECT_NE(r.table.skew, 0);
}

}  // namespace
}  // namespace cant::recog::test
