// Skew and staff spacing measured on scanned pages.
#include <gtest/gtest.h>

#include <cmath>

#include "ScanPages.h"
#include "image/ImageLib.h"
#include "image/scan/ScanAnalysis.h"

namespace cant {
namespace {

using scantest::StaffLayout;

// Both results of one estimate, so that a test can check them side by side.
struct Measure {
  double angle;
  int spacing;
};

Measure Estimate(HeldSlot slot, int dpi = 300) {
  // Starts at -1 so that a result of 0 can only have been written by the estimate.
  int spacing = -1;
  double a = EstimateScanSkew(slot, true, &spacing, dpi);
  return {a, spacing};
}

TEST(EstimateScanSkew, BlankPageAndEmptySlot) {
  HeldSlot blank = scantest::MakeBlankPage(2480, 3508);
  Measure m = Estimate(blank);
  EXPECT_EQ(m.angle, 0.0);
  EXPECT_EQ(m.spacing, 0);
  scantest::FreeSlot(blank);
  // Starts at 7 to show that an empty slot also sets the spacing to 0 instead of leaving it.
  int spacing = 7;
  EXPECT_EQ(EstimateScanSkew(nullptr, true, &spacing, 300), 0.0);
  EXPECT_EQ(spacing, 0);
}

TEST(EstimateScanSkew, GeneratedStaves) {
  struct Case {
    const char* what;
    StaffLayout layout;
    double angle;     // expected, degrees
    double tolerance;
    int spacing;      // expected (-1: not checked)
  };
  StaffLayout level;
  StaffLayout falling;
  // Rows count downwards, so a positive slope falls to the right. The measured angle has the
  // opposite sign: a 1 degree fall gives -1.0, a 1.5 degree rise gives +1.5.
  falling.slope = std::tan(1.0 * M_PI / 180);
  StaffLayout rising;
  rising.slope = -std::tan(1.5 * M_PI / 180);
  StaffLayout wide;
  wide.spacing = 40;
  StaffLayout thick;  // lines thicker than dpi / 5 + 1 rows are not lines
  thick.thickness = 62;
  thick.spacing = 70;
  thick.staffGap = 400;
  thick.staves = 4;
  StaffLayout six;
  six.lines = 6;
  StaffLayout tight = level;
  tight.dpi = 150;
  const Case cases[] = {
      {"level staves", level, 0.0, 1e-9, 21},
      {"falling to the right", falling, -1.0, 0.05, 21},
      {"rising to the right", rising, 1.5, 0.05, 21},
      {"staves 40 pixels apart", wide, 0.0, 1e-9, 40},
      {"lines thicker than a fifth of an inch", thick, 0.0, 0.0, -1},
      {"six-line staves", six, 0.0, 1e-9, 21},
  };
  for (const Case& k : cases) {
    HeldSlot page = scantest::MakeStaffPage(k.layout);
    ASSERT_NE(page, nullptr);
    Measure m = Estimate(page, k.layout.dpi);
    // Level staves get a tolerance of 1e-9, so the angle must come out as practically zero, while
    // sloping ones may be off by 0.05 degrees.
    EXPECT_NEAR(m.angle, k.angle, k.tolerance) << k.what;
    if (k.spacing >= 0) EXPECT_EQ(m.spacing, k.spacing) << k.what;
    scantest::FreeSlot(page);
  }
}

TEST(EstimateScanSkew, ThickLinesGiveNoSpacingFromTheHistogram) {
  StaffLayout thick;
  // At 300 dpi the limit is 300 / 5 + 1 = 61 rows, so 62 is the first thickness that no longer
  // counts as a line.
  thick.thickness = 62;
  thick.spacing = 70;
  thick.staffGap = 400;
  thick.staves = 4;
  HeldSlot page = scantest::MakeStaffPage(thick);
  Measure m = Estimate(page);
  EXPECT_EQ(m.angle, 0.0);
  EXPECT_EQ(m.spacing, 0);
  scantest::FreeSlot(page);
}

// Staves that only cross a few strips: no angle, and the spacing is the last distance seen.
TEST(EstimateScanSkew, TooFewStripsGivesTheLastDistance) {
  StaffLayout narrow;
  narrow.xFrom = 640;
  // The staves are only 3 * 17 = 51 pixels wide.
  narrow.xTo = 640 + 3 * 17;
  narrow.spacing = 19;
  HeldSlot page = scantest::MakeStaffPage(narrow);
  Measure m = Estimate(page);
  EXPECT_EQ(m.angle, 0.0);
  EXPECT_EQ(m.spacing, 19);
  scantest::FreeSlot(page);
}

TEST(FindNearestPointByY, FirstOfTheNearest) {
  const ScanPoint pts[] = {{0, 100}, {17, 130}, {34, 90}, {51, 110}};
  // The y of p is the value searched for. Its x is only output, so 99 must be replaced by the x of
  // the point found, and the return value is the distance in y.
  ScanPoint p{99, 100};
  EXPECT_EQ(FindNearestPointByY(pts, 4, &p), 0);
  EXPECT_EQ(p.x, 0);
  p = {99, 120};  // 130 and 110 are both 10 away: the first wins
  EXPECT_EQ(FindNearestPointByY(pts, 4, &p), 10);
  EXPECT_EQ(p.x, 17);
}

TEST(CountStripClearPixels, CountsWholeBytesOfTheStrip) {
  // Rows of 4 bytes: clear bits are counted from byte left / 8 to the right edge.
  const uint8_t rows[3][4] = {{0x00, 0xFF, 0x0F, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0x00, 0x00, 0xFF}};
  int counts[3] = {};
  // Columns 8 to 23 are bytes 1 and 2 of each row. Row 0 has 0xFF and 0x0F there, which is 4 clear
  // bits; its outer bytes are 0x00 and would add 16 if they were counted.
  CountStripClearPixels(CRect(8, 0, 24, 3), counts, rows[0], 4);
  EXPECT_EQ(counts[0], 4);
  EXPECT_EQ(counts[1], 0);
  EXPECT_EQ(counts[2], 16);
}

TEST(GetHeldDpi, RoundsAndLeavesTheHeader) {
  struct Case {
    int32_t pels;
    int dpi;
  };
  // Pixels per metre times 0.0254, rounded: 11700 gives 297.18, so 297, and 11811 gives 299.9994,
  // so 300. The last value would be about 70000 dpi and is expected as a hundredth of that, 700.
  for (Case k : {Case{11700, 297}, Case{11811, 300}, Case{300 * 39, 297}, Case{2755906, 700}}) {
    ImageBuffer* img = ImageCreateBilevel(8, 8);
    // The raw setters store the number as it is, so the header can be compared with it after the
    // call.
    ImageSetXPelsRaw(img, k.pels);
    ImageSetYPelsRaw(img, k.pels);
    ImageBuffer* held[1] = {img};
    int dpi[2] = {-1, -1};
    GetHeldDpi(dpi, held);
    EXPECT_EQ(dpi[0], k.dpi) << k.pels;
    EXPECT_EQ(dpi[1], k.dpi) << k.pels;
    EXPECT_EQ(ImageGetHeader(img)->biXPelsPerMeter, k.pels);
    ImageFree(img);
  }
  int dpi[2] = {5, 5};
  // Without a held image the result is 0, not the 5 that was there before.
  GetHeldDpi(dpi, nullptr);
  EXPECT_EQ(dpi[0], 0);
}

TEST(EstimateScanSkew, EngravedPageStraightAndTurned) {
  HeldSlot page = scantest::LoadCorpusPage();
  ASSERT_NE(page, nullptr) << scantest::CorpusPagePath();
  Measure m = Estimate(page);
  EXPECT_EQ(m.spacing, 21);
  EXPECT_LT(std::fabs(m.angle), 0.05);
  struct Case {
    double turn;  // clockwise degrees
    double expected;
  };
  // Turning the page clockwise makes the staves fall to the right, so the measured angle is the
  // turn with its sign reversed and can be given to RotateHeldImage as it is.
  for (Case k : {Case{1.0, -1.0}, Case{-1.5, 1.5}}) {
    // RotatedCopy makes a slot of its own, so the engraved page stays level for the next turn and
    // both slots have to be freed.
    HeldSlot turned = scantest::RotatedCopy(page, k.turn);
    ASSERT_NE(turned, nullptr);
    Measure t = Estimate(turned);
    EXPECT_NEAR(t.angle, k.expected, 0.1) << k.turn;
    EXPECT_EQ(t.spacing, 21) << k.turn;
    // Straightened by the measured angle, the page measures level again.
    RotateHeldImage(turned, t.angle, 0);
    EXPECT_LT(std::fabs(Estimate(turned).angle), 0.15) << k.turn;
    scantest::FreeSlot(turned);
  }
  scantest::FreeSlot(page);
}

}  // namespace
}  // namespace cant
