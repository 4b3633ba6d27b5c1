// The projection algorithm on drawn pages with exact geometry, pass by pass where a pass has
// its own promise, and end to end.
#include <gtest/gtest.h>

#include <cmath>

#include "StaffTestPage.h"
#include "recog/staff/StaffInternal.h"

namespace cant::recog::test {
namespace {

using cant::pages::PageBitmap;
using namespace cant::recog::staff;

constexpr int kW = 2480, kH = 3508, kDpi = 300;  // A4 at 300 dpi: u = 4, S = 50
constexpr int kS = 50;

void ExpectLines(const RecogStaveRecord& s, const StaveDraw& d, int tolerance = 2) {
  const int n = std::min(s.sampleCount, kMaxStaveSamples);
  ASSERT_GT(n, 0);
  for (int k = 0; k < n; ++k) {
    ASSERT_EQ(s.samples[k].lineCount, d.lines) << "sample " << k;
    for (int i = 0; i < d.lines; ++i)
      EXPECT_NEAR(s.samples[k].lineY[i], LineCentre(d, i), tolerance) << "sample " << k << " line " << i;
  }
}

TEST(Projection, FiveEvenlySpacedLinesGiveOneStave) {
  PageBitmap page(kW, kH);
  const StaveDraw d{400, 250, 2230, 5, 20, 3};
  DrawStave(page, d);
  const StaffResult r = DetectStaves(page, kDpi, false);
  ASSERT_EQ(r.Count(), 1) << Describe(r);
  EXPECT_NE(r.result, 0);
  ExpectLines(r[0], d);
  EXPECT_NEAR(r[0].lineSpacing, 20, 1);
  EXPECT_NEAR(r[0].left, d.left, 3) << Describe(r);
  EXPECT_NEAR(r[0].right, d.right, 3) << Describe(r);
  EXPECT_EQ(r[0].joinFlags, 0);
  EXPECT_EQ(r[0].lineThickness, 0);
  EXPECT_EQ(r.table.skew, 0);
  for (int k = 1; k < r[0].sampleCount; ++k) EXPECT_GT(r[0].samples[k].x, r[0].samples[k - 1].x);
}

// Ledger lines stacked above a stave at its own spacing chain with its lines into more lines
// than a sketch holds; the stave's lower lines must not be cut off (the shorter ledger lines
// go when the sketch is trimmed to five). Control: a stack that fits leaves the same stave.
TEST(Projection, StaveUnderATallStackOfLedgerLines) {
  for (const int ledgers : {4, 7}) {
    PageBitmap page(kW, kH);
    const StaveDraw d{1400, 250, 2230, 5, 20, 3};
    DrawStave(page, d);
    // Groups of short ledger lines across the middle of the page, gaps shorter than S.
    for (int k = 1; k <= ledgers; ++k)
      for (int x = 500; x < 2000; x += 110) page.FillRect(x, d.top - k * 20, x + 80, d.top - k * 20 + 3);
    const StaffResult r = DetectStaves(page, kDpi, false);
    ASSERT_EQ(r.Count(), 1) << ledgers << "\n" << Describe(r);
    ExpectLines(r[0], d);
  }
}

// A six-line tablature stave keeps its six lines (both algorithms); a five-line stave next
// to it keeps five.
TEST(Projection, SixLineStaveKeepsItsLines) {
  PageBitmap page(kW, kH);
  // Two systems of a stave and its tablature.
  const StaveDraw staves[] = {{400, 250, 2230, 5, 20, 3},
                              {700, 250, 2230, 6, 30, 3},
                              {1300, 250, 2230, 5, 20, 3},
                              {1600, 250, 2230, 6, 30, 3}};
  for (const StaveDraw& d : staves) DrawStave(page, d);
  for (const bool tracking : {false, true}) {
    const StaffResult r = DetectStaves(page, kDpi, tracking);
    ASSERT_EQ(r.Count(), 4) << tracking << "\n" << Describe(r);
    for (int i = 0; i < 4; ++i) ExpectLines(r[i], staves[i]);
  }
}

// Tablature whose top (or bottom) line carries fret numbers, each on a white ground: the line
// breaks into pieces no long run holds, but where it runs unbroken at the stave's start it is
// the stave's sixth line, with either algorithm. Five-line staves with ledger lines above
// (short, thin) or a beam one spacing above at the start (thick) keep five.
TEST(Projection, TablatureLineBrokenByFretNumbersIsTheSixthLine) {
  auto numbers = [](PageBitmap& page, int y, int from, int to) {
    for (int x = from; x < to; x += 90) {
      page.FillRect(x, y - 14, x + 60, y + 17, false);
      page.FillRect(x + 20, y - 11, x + 40, y + 14);
    }
  };
  PageBitmap controls(kW, kH);
  const StaveDraw ledgers{600, 250, 2230, 5, 20, 3};
  DrawStave(controls, ledgers);
  for (int x = 400; x < 2200; x += 60) controls.FillRect(x, ledgers.top - 20, x + 40, ledgers.top - 17);
  const StaveDraw beam{1200, 250, 2230, 5, 20, 3};
  DrawStave(controls, beam);
  controls.FillRect(250, beam.top - 26, 500, beam.top - 15);
  for (const bool tracking : {false, true}) {
    for (const bool top : {true, false}) {
      PageBitmap page(kW, kH);
      const StaveDraw tab{600, 250, 2230, 6, 30, 3};
      DrawStave(page, tab);
      numbers(page, LineTop(tab, top ? 0 : 5) + 1, 500, 2150);
      const StaffResult r = DetectStaves(page, kDpi, tracking);
      ASSERT_EQ(r.Count(), 1) << tracking << top << "\n" << Describe(r);
      ExpectLines(r[0], tab);
    }
    const StaffResult r = DetectStaves(controls, kDpi, tracking);
    ASSERT_EQ(r.Count(), 2) << tracking << "\n" << Describe(r);
    ExpectLines(r[0], ledgers);
    ExpectLines(r[1], beam);
  }
}

// Staves of a page in reading order, a sixth run more than two spacings below starting the
// next stave; spacings and resolutions vary.
TEST(Projection, StavesDownThePageAtSeveralResolutions) {
  struct Case {
    int dpi, spacing, thickness, count;
  };
  for (const Case c : {Case{300, 20, 3, 10}, Case{300, 16, 2, 12}, Case{200, 14, 2, 6}, Case{400, 28, 4, 8}}) {
    const int w = kW * c.dpi / 300, h = kH * c.dpi / 300;
    PageBitmap page(w, h);
    std::vector<StaveDraw> staves;
    for (int i = 0; i < c.count; ++i) {
      staves.push_back({c.dpi / 2 + i * (4 * c.spacing + 3 * c.spacing + c.dpi / 8), w / 10, w - w / 10, 5, c.spacing,
                        c.thickness});
      DrawStave(page, staves.back());
    }
    const StaffResult r = DetectStaves(page, c.dpi, false);
    ASSERT_EQ(r.Count(), c.count) << c.dpi << " dpi\n" << Describe(r);
    for (int i = 0; i < c.count; ++i) {
      ExpectLines(r[i], staves[static_cast<size_t>(i)]);
      EXPECT_NEAR(r[i].lineSpacing, c.spacing, 1) << i;
    }
  }
}

// Lines that stay left of the middle band give no candidate: projection fails, tracking
// (setting 531) finds the stave.
TEST(Projection, LinesOutsideTheMiddleBandFailButTrackingFindsThem) {
  PageBitmap page(kW, kH);
  const StaveDraw d{600, 150, kW / 2 - 4 * kS - 20, 5, 20, 3};
  DrawStave(page, d);
  {
    StaffFixturePage f(page, kDpi);
    RecogLongRunList list;
    EXPECT_LT(FindLineCandidates(StaffPage(f.Context()), list), 1);
  }
  const StaffResult projection = DetectStaves(page, kDpi, false);
  EXPECT_EQ(projection.result, 0);
  EXPECT_EQ(projection.Count(), 0);
  const StaffResult tracking = DetectStaves(page, kDpi, true);
  ASSERT_EQ(tracking.Count(), 1) << Describe(tracking);
  EXPECT_NE(tracking.result, 0);
  ExpectLines(tracking[0], d);
}

// A stave that ends (or starts) inside the middle band: the band's own extent of a line is a
// guess centred on the band, so the stave's end comes from where its runs stop. A short piece
// ending at a final barline, or lines stopping in white, keep their end; so does a stave
// starting right of the page's middle.
TEST(Projection, StaveEndingOrStartingInsideTheMiddleBandKeepsItsEnds) {
  struct Case {
    int left, right;
    bool finalBarline;
  };
  // The band runs from W / 2 - 2L to W / 2 + 2L (1040 to 1440 at 300 dpi); a line needs more
  // than L = 100 px of black in it.
  const Case cases[] = {{300, 1166, true},  {300, 1166, false}, {300, 1200, true}, {300, 1300, true},
                        {300, 1300, false}, {300, 1400, true},  {1200, 2230, false}, {1300, 2230, true}};
  for (const Case& c : cases) {
    PageBitmap page(kW, kH);
    const StaveDraw d{400, c.left, c.right, 5, 20, 3};
    DrawStave(page, d);
    if (c.finalBarline) {
      page.FillRect(c.right - 22, d.top, c.right - 18, LineTop(d, 4) + 3);
      page.FillRect(c.right - 12, d.top, c.right, LineTop(d, 4) + 3);
    }
    const StaffResult r = DetectStaves(page, kDpi, false);
    ASSERT_EQ(r.Count(), 1) << c.left << ".." << c.right << "\n" << Describe(r);
    EXPECT_NEAR(r[0].left, c.left, 3) << c.left << ".." << c.right << "\n" << Describe(r);
    EXPECT_NEAR(r[0].right, c.right, 3) << c.left << ".." << c.right << "\n" << Describe(r);
    ExpectLines(r[0], d);
  }
}

// Projection builds staves of three or more lines: a one-line stave under a five-line one is
// left out. Where the job lets tracking read such a page, the staff lines outside every stave
// found send it to tracking, whose staves are taken when they keep every projected stave.
// A short line outside the staves (a long beam, a bracket's arm) does not; neither does a
// page read without that permission. Where tracking finds no more, projection's staves stay.
TEST(Projection, OneLineStavesBesideFiveLineStavesGoToTracking) {
  PageBitmap page(kW, kH);
  const StaveDraw staves[] = {{400, 300, 2230, 5, 20, 3},
                              {600, 300, 2230, 1, 20, 3},
                              {1000, 300, 2230, 5, 20, 3},
                              {1200, 300, 2230, 1, 20, 3}};
  for (const StaveDraw& d : staves) DrawStave(page, d);
  DrawMarks(page, staves[1].top + 1, 400, 2100);
  DrawMarks(page, staves[3].top + 1, 400, 2100);
  const StaffResult second = DetectStaves(page, kDpi, false, nullptr, true);
  ASSERT_EQ(second.Count(), 4) << Describe(second);
  for (int i = 0; i < 4; ++i) ExpectLines(second[i], staves[i]);
  ASSERT_EQ(second.pageMessages.size(), 1u);
  EXPECT_NE(second.pageMessages[0].find("4 staves found by line tracking"), std::string::npos);

  const StaffResult alone = DetectStaves(page, kDpi, false, nullptr, false);
  ASSERT_EQ(alone.Count(), 2) << Describe(alone);
  ExpectLines(alone[0], staves[0]);
  ExpectLines(alone[1], staves[2]);
  EXPECT_TRUE(alone.pageMessages.empty());

  // Empty lines: tracking drops them too, finds no more staves, and projection's stand.
  PageBitmap empty(kW, kH);
  for (const StaveDraw& d : staves) DrawStave(empty, d);
  const StaffResult refused = DetectStaves(empty, kDpi, false, nullptr, true);
  const StaffResult projected = DetectStaves(empty, kDpi, false, nullptr, false);
  ASSERT_EQ(refused.Count(), 2) << Describe(refused);
  EXPECT_EQ(Describe(refused), Describe(projected));
  EXPECT_TRUE(refused.pageMessages.empty());

  PageBitmap shortLines(kW, kH);
  DrawStave(shortLines, staves[0]);
  DrawStave(shortLines, staves[2]);
  shortLines.FillRect(300, 600, 1500, 603);
  shortLines.FillRect(300, 1200, 1500, 1203);
  const StaffResult kept = DetectStaves(shortLines, kDpi, false, nullptr, true);
  ASSERT_EQ(kept.Count(), 2) << Describe(kept);
  EXPECT_TRUE(kept.pageMessages.empty());
  {
    StaffFixturePage f(shortLines, kDpi);
    ASSERT_TRUE(DetectStavesByProjection(f.Context()));
    EXPECT_EQ(CountUnclaimedStaffLines(StaffPage(f.Context()), f.Table()), 0);
  }
  {
    StaffFixturePage f(page, kDpi);
    ASSERT_TRUE(DetectStavesByProjection(f.Context()));
    EXPECT_EQ(CountUnclaimedStaffLines(StaffPage(f.Context()), f.Table()), 2);
  }
}

TEST(Projection, ThinLineIsOneCandidateThickLineTwoMergedIntoOne) {
  struct Case {
    int thickness, candidates;
  };
  // S / 8 = 6 rows: a line of 1 to 6 rows is seen in one thickness pass, 8 rows in two.
  for (const Case c : {Case{1, 1}, Case{3, 1}, Case{8, 2}, Case{11, 2}}) {
    // A stave gives the page's line distance; the line under test lies below it.
    PageBitmap page(kW, kH);
    DrawStave(page, {1000, 200, 2280, 5, 20, 3});
    page.FillRect(200, 1500, 2280, 1500 + c.thickness);
    StaffFixturePage f(page, kDpi);
    const StaffPage p(f.Context());
    RecogLongRunList list;
    FindLineCandidates(p, list);
    EXPECT_EQ(list.Candidates(), 5 + c.candidates) << "thickness " << c.thickness;
    ExtendCandidateEnds(p, list, 3);
    MergeCandidatesOfOneLine(p, list);
    ASSERT_EQ(list.Candidates(), 6) << "thickness " << c.thickness;
    const RecogLongRun& line = list.run[6];
    EXPECT_NEAR(line.left, 200, 1);
    EXPECT_NEAR(line.right, 2280, 1);
    EXPECT_NEAR(line.coreRow, 1500, c.thickness);
  }
}

TEST(Projection, LinePiecesAcrossAGapShorterThanS) {
  for (const int gap : {10, kS - 5, kS + 30}) {
    PageBitmap page(kW, kH);
    page.FillRect(1000, 1000, 1800, 1003);
    page.FillRect(1800 + gap, 1000, 2300, 1003);  // right piece after the gap
    page.FillRect(400 - gap, 1001, 1000 - gap, 1004);  // left piece a row lower
    StaffFixturePage f(page, kDpi);
    const StaffPage p(f.Context());
    RecogLongRunList list;
    ASSERT_EQ(FindLineCandidates(p, list), 2);
    for (int k = 0; k < 3; ++k) ExtendCandidateEnds(p, list, 3);
    const RecogLongRun& c = list.run[1];
    if (gap < kS) {
      EXPECT_EQ(c.right, 2300) << gap;
      EXPECT_EQ(c.left, 400 - gap) << gap;
      EXPECT_EQ(c.leftRow, 1001) << gap;
    } else {
      EXPECT_EQ(c.right, 1800) << gap;
      EXPECT_EQ(c.left, 1000 - gap + gap) << gap;
    }
  }
}

TEST(Projection, RunQueriesMergeCloseRunsOnly) {
  PageBitmap page(kW, 40);
  // Runs on row 10: [100, 400) then small pieces, then [1000, 1300) [1305, 1320) [1330, 2000).
  page.FillRect(100, 10, 400, 11);
  page.FillRect(500, 10, 510, 11);
  page.FillRect(600, 10, 610, 11);
  page.FillRect(1000, 10, 1030, 11);
  page.FillRect(1033, 10, 1040, 11);
  page.FillRect(1042, 10, 1080, 11);
  page.FillRect(2000, 10, 2100, 11);
  page.FillRect(2200, 10, 2480, 11);  // reaches the right edge
  StaffFixturePage f(page, kDpi);
  const StaffPage p(f.Context());
  const uint16_t* row = p.Row(10);
  int end = 0;
  EXPECT_EQ(BlackRunAt(p, row, 150, end), 300);
  EXPECT_EQ(end, 400);
  EXPECT_EQ(BlackRunAt(p, row, 450, end), 0);
  EXPECT_EQ(BlackRunAt(p, row, 2479, end), 280);
  EXPECT_EQ(BlackRunAt(p, row, 2480, end), 0);
  EXPECT_EQ(BlackRunAt(p, row, -1, end), 0);
  // First run alone; a white gap between the first two runs is nothing.
  EXPECT_EQ(MergedBlackRunAt(p, row, 150, end), 300);
  EXPECT_EQ(MergedBlackRunAt(p, row, 450, end), 0);
  // [1033, 1040) is short: its neighbours across gaps of 3 and 2 join.
  EXPECT_EQ(MergedBlackRunAt(p, row, 1035, end), 80);
  EXPECT_EQ(end, 1080);
  // A gap of 2 between runs of 7 and 38 is bridged from inside it.
  EXPECT_EQ(MergedBlackRunAt(p, row, 1041, end), 1080 - 1033);
  EXPECT_EQ(MergedBlackRunAt(p, row, 50, end), 0);
}

TEST(Projection, MissingMiddleLineIsProbedBack) {
  PageBitmap page(kW, kH);
  const StaveDraw d{800, 250, 2230, 5, 20, 3};
  DrawStave(page, d);
  // The middle line is only a short piece at the centre: no long run, but the probe sees it.
  page.FillRect(0, LineTop(d, 2), kW, LineTop(d, 2) + 3, false);
  page.FillRect(kW / 2 - 3 * kS, LineTop(d, 2), kW / 2 + 3 * kS, LineTop(d, 2) + 3);
  const StaffResult r = DetectStaves(page, kDpi, false);
  ASSERT_EQ(r.Count(), 1) << Describe(r);
  const CStaveLineSet& mid = r[0].samples[r[0].sampleCount / 2];
  ASSERT_EQ(mid.lineCount, 5);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(mid.lineY[i], LineCentre(d, i), 2) << i;
  EXPECT_NEAR(r[0].lineSpacing, 20, 1);
}

TEST(Projection, NarrowStaveIsRejected) {
  PageBitmap page(kW, kH);
  DrawStave(page, {800, kW / 2 - 140, kW / 2 + 140, 5, 20, 3});  // 280 < W / 8 = 310
  DrawStave(page, {1400, kW / 2 - 170, kW / 2 + 170, 5, 20, 3});  // 340: kept
  const StaffResult r = DetectStaves(page, kDpi, false);
  ASSERT_EQ(r.Count(), 1) << Describe(r);
  EXPECT_NEAR(r[0].samples[0].lineY[0], 1401, 2);
}

TEST(Projection, BlotTestRejectsANearlyBlackStave) {
  PageBitmap page(kW, kH);
  page.FillRect(200, 500, 2200, 600);  // a dense picture
  for (int x = 200; x < 2200; x += 23) page.FillRect(x, 500, x + 1, 600, false);
  StaffFixturePage f(page, kDpi);
  const StaffPage p(f.Context());
  auto sketchOver = [](int top) {
    RecogStaveSketch sk;
    sk.firstLine() = 4;
    sk.endLine() = 9;
    sk.spacing() = 20;
    sk.leftMainX() = 200, sk.leftMainCount() = 5;
    sk.rightMainX() = 2200, sk.rightMainCount() = 5;
    for (int k = 4; k < 9; ++k) {
      int16_t* l = sk.e[k];
      l[0] = kSeedPoint, l[1] = kSeedPoint + 8;
      const int16_t y = static_cast<int16_t>(top + (k - 4) * 20);
      const int16_t pts[8] = {200, y, 1140, y, 1340, y, 2200, y};
      for (int q = 0; q < 8; ++q) l[kSeedPoint + q] = pts[q];
    }
    return sk;
  };
  RecogStaveTable& t = f.Table();
  RecogStaveSketch black = sketchOver(505);
  EXPECT_FALSE(AppendStaveRecord(p, t, black));
  EXPECT_EQ(t.staveCount, 0);
  RecogStaveSketch white = sketchOver(1500);
  EXPECT_TRUE(AppendStaveRecord(p, t, white));
  EXPECT_EQ(t.staveCount, 1);
  // Lines of four points: 2 x 2 + 1 samples at the ends, a quarter in and the middle.
  EXPECT_EQ(t.staves[0].sampleCount, 5);
  EXPECT_EQ(t.staves[0].lineSpacing, 20);
  EXPECT_EQ(t.staves[0].samples[1].x, 700);
  EXPECT_EQ(t.staves[0].samples[2].x, 1200);
  EXPECT_EQ(t.staves[0].samples[4].x, 2200);
}

TEST(Projection, ThirtySeventhStaveRaisesTheWarningOnce) {
  PageBitmap page(kW, kH);
  for (int i = 0; i < 38; ++i) DrawStave(page, {60 + i * 90, 150, 2330, 5, 12, 1});
  const StaffResult r = DetectStaves(page, kDpi, false);
  EXPECT_EQ(r.Count(), kMaxStaves) << Describe(r);
  int warnings = 0;
  for (const RecogMessage& m : r.messages) {
    if (m.text == "This version recognize up to %d staves on page.") {
      ++warnings;
      EXPECT_EQ(m.caption, "WARNING");
      EXPECT_EQ(m.icon, RecogMessageIcon::Warning);
      ASSERT_EQ(m.args.size(), 1u);
      EXPECT_EQ(m.args[0], "36");
    }
  }
  EXPECT_EQ(warnings, 1);
  EXPECT_NEAR(r[35].samples[0].lineY[0], 60 + 35 * 90, 2);
}

TEST(Projection, BlankAndBlackPagesGiveNoStaves) {
  for (const bool black : {false, true}) {
    PageBitmap page(1200, 1600);
    if (black) page.FillRect(0, 0, 1200, 1600);
    for (const bool tracking : {false, true}) {
      const StaffResult r = DetectStaves(page, 150, tracking);
      EXPECT_EQ(r.Count(), 0) << black << tracking;
    }
  }
}

}  // namespace
}  // namespace cant::recog::test
