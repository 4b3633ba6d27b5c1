// Stave ends: final blocks and brackets (end refinement), joins at the left and right ends
// (end analysis), and systems standing side by side (split at their gap).
#include <gtest/gtest.h>

#include <cstring>

#include "StaffTestPage.h"
#include "recog/staff/StaffInternal.h"

namespace cant::recog::test {
namespace {

using cant::pages::PageBitmap;
using namespace cant::recog::staff;

constexpr int kW = 2480, kH = 3508, kDpi = 300;  // u = 4, S = 50
constexpr int kU = 4, kS = 50;

int Bottom(const StaveDraw& d) { return LineTop(d, d.lines - 1) + d.thickness; }

// A vertical stroke joining staves first..last at x (brace, bracket or barline).
void DrawStroke(PageBitmap& page, int x, int width, const StaveDraw& first, const StaveDraw& last, int overhang = 0) {
  page.FillRect(x, first.top - overhang, x + width, Bottom(last) + overhang);
}

TEST(StaveEnds, SolidBlockAtTheRightEndMovesTheEndToItsLeftEdge) {
  PageBitmap page(kW, kH);
  const StaveDraw d{1000, 250, 2000, 5, 20, 3};
  DrawStave(page, d);
  page.FillRect(2000, d.top - 60, 2060, Bottom(d) + 60);  // wider than two spacings, taller than the window
  for (const bool tracking : {false}) {
    const StaffResult r = DetectStaves(page, kDpi, tracking);
    ASSERT_EQ(r.Count(), 1) << Describe(r);
    EXPECT_NEAR(r[0].right, 2000, 2) << Describe(r);
    EXPECT_NEAR(r[0].endBlockLeft, 2000, 2);
    EXPECT_NEAR(r[0].endBlockRight, 2059, 2);
    EXPECT_EQ(r[0].samples[r[0].sampleCount - 1].x, r[0].right);
  }
}

TEST(StaveEnds, BracketFollowedByAGapMovesTheLeftEndPastTheGap) {
  PageBitmap page(kW, kH);
  const StaveDraw d{1000, 280, 2200, 5, 20, 3};
  DrawStave(page, d);
  DrawStroke(page, 250, 12, d, d, 10);  // a stroke, then 18 white columns, then the lines
  StaffFixturePage f(page, kDpi);
  ASSERT_TRUE(DetectStavesByProjection(f.Context()));
  RecogStaveTable& t = f.Table();
  ASSERT_EQ(t.staveCount, 1);
  // The end analysis moves the left end onto the stroke (a stroke taller than 2.5 spacings).
  EXPECT_TRUE(t.staves[0].joinFlags & 2) << t.staves[0].joinFlags;
  EXPECT_NEAR(t.staves[0].left, 261 - kU, 2);
  // Refining from there finds the first black column after the white gap.
  RefineStaveEnds(StaffPage(f.Context()), t);
  EXPECT_EQ(t.staves[0].left, 280);
  EXPECT_EQ(t.staves[0].samples[0].x, 280);
}

TEST(StaveEnds, PianoSystemsAreJoinedInPairs) {
  PageBitmap page(kW, kH);
  std::vector<StaveDraw> staves;
  for (int sys = 0; sys < 4; ++sys) {
    const StaveDraw upper{300 + sys * 700, 250, 2230, 5, 20, 3};
    const StaveDraw lower{upper.top + 200, 250, 2230, 5, 20, 3};
    DrawStave(page, upper);
    DrawStave(page, lower);
    DrawStroke(page, 230, 10, upper, lower);     // brace
    DrawStroke(page, 2226, 4, upper, lower);     // barline through both staves and the gap
    staves.push_back(upper);
    staves.push_back(lower);
  }
  for (const bool tracking : {false, true}) {
    const StaffResult r = DetectStaves(page, kDpi, tracking);
    ASSERT_EQ(r.Count(), 8) << Describe(r);
    for (int i = 0; i < 8; i += 2) {
      EXPECT_EQ(r[i].joinFlags & 12, 4) << tracking << " stave " << i << "\n" << Describe(r);
      EXPECT_EQ(r[i + 1].joinFlags & 12, 8) << tracking << " stave " << i + 1;
      EXPECT_EQ(r[i].rightJoinFlags & 12, 4) << tracking << " stave " << i;
      EXPECT_EQ(r[i + 1].rightJoinFlags & 12, 8) << tracking << " stave " << i + 1;
      EXPECT_NEAR(r[i].left, r[i + 1].left, 2 * kU);
    }
  }
}

// Clef tails hang into the gaps right of the staves' starts: short strokes that pass the
// link thresholds but cross little of the gap. Within a system the link stays at the initial
// barline (the starts must not move into the clefs); between two systems, whose gap holds
// only such strokes, there is no link.
TEST(StaveEnds, ClefTailsInTheGapNeitherMoveTheStartsNorJoinSystems) {
  PageBitmap page(kW, kH);
  const StaveDraw a{600, 300, 2230, 5, 20, 3}, b{a.top + 190, 300, 2230, 5, 20, 3};
  const StaveDraw c{b.top + 290, 300, 2230, 5, 20, 3}, d{c.top + 190, 300, 2230, 5, 20, 3};
  for (const StaveDraw& s : {a, b, c, d}) DrawStave(page, s);
  DrawStroke(page, 300, 3, a, b);  // initial barline of the first system
  DrawStroke(page, 300, 3, c, d);  // and of the second
  // Tails 22 px deep (more than a spacing) below every stave, 25 to 40 columns right of the
  // starts, and the matching tops reaching up from the stave below.
  for (const StaveDraw& s : {a, b, c, d}) {
    page.FillRect(325, Bottom(s), 333, Bottom(s) + 24);
    page.FillRect(335, s.top - 24, 341, s.top);
  }
  for (const bool tracking : {false, true}) {
    const StaffResult r = DetectStaves(page, kDpi, tracking);
    ASSERT_EQ(r.Count(), 4) << Describe(r);
    EXPECT_EQ(r[0].joinFlags & 12, 4) << tracking << "\n" << Describe(r);
    EXPECT_EQ(r[1].joinFlags & 12, 8) << tracking << "\n" << Describe(r);
    EXPECT_EQ(r[2].joinFlags & 12, 4) << tracking << "\n" << Describe(r);
    EXPECT_EQ(r[3].joinFlags & 12, 8) << tracking << "\n" << Describe(r);
    for (int i = 0; i < 4; ++i) EXPECT_LE(r[i].left, 303) << tracking << " stave " << i << "\n" << Describe(r);
  }
}

// A clef's tail hanging below a stave over the next stave's clef reaching up: together they
// fill the columns as much as a bracket does, but neither crosses the gap. The staves stay
// linked at the initial barline, their starts on it.
TEST(StaveEnds, ClefTailOverTheNextClefDoesNotPassForTheLink) {
  PageBitmap page(kW, kH);
  const StaveDraw a{600, 300, 2230, 5, 20, 3}, b{790, 300, 2230, 5, 20, 3}, c{980, 300, 2230, 5, 20, 3};
  for (const StaveDraw& s : {a, b, c}) DrawStave(page, s);
  DrawStroke(page, 270, 10, a, c, 10);  // bracket
  DrawStroke(page, 300, 3, a, c);       // initial barline
  for (const StaveDraw& s : {a, b, c}) {
    page.FillRect(325, Bottom(s), 333, Bottom(s) + 35);  // tail below
    page.FillRect(325, s.top - 40, 333, s.top);          // the next clef's top, same columns
  }
  for (const bool tracking : {false, true}) {
    const StaffResult r = DetectStaves(page, kDpi, tracking);
    ASSERT_EQ(r.Count(), 3) << Describe(r);
    EXPECT_EQ(r[0].joinFlags & 12, 4) << tracking << "\n" << Describe(r);
    EXPECT_EQ(r[1].joinFlags & 12, 12) << tracking << "\n" << Describe(r);
    EXPECT_EQ(r[2].joinFlags & 12, 8) << tracking << "\n" << Describe(r);
    for (int i = 0; i < 3; ++i) EXPECT_LE(r[i].left, 303) << tracking << " stave " << i << "\n" << Describe(r);
  }
}

TEST(StaveEnds, ThreeStavesUnderOneBracket) {
  PageBitmap page(kW, kH);
  const StaveDraw a{600, 250, 2230, 5, 20, 3}, b{800, 250, 2230, 5, 20, 3}, c{1000, 250, 2230, 5, 20, 3};
  for (const StaveDraw& d : {a, b, c}) DrawStave(page, d);
  DrawStroke(page, 228, 14, a, c, 10);
  const StaveDraw alone{1600, 250, 2230, 5, 20, 3};
  DrawStave(page, alone);
  for (const bool tracking : {false, true}) {
    const StaffResult r = DetectStaves(page, kDpi, tracking);
    ASSERT_EQ(r.Count(), 4) << Describe(r);
    EXPECT_EQ(r[0].joinFlags & 12, 4) << Describe(r);
    EXPECT_EQ(r[1].joinFlags & 12, 12);
    EXPECT_EQ(r[2].joinFlags & 12, 8);
    EXPECT_EQ(r[3].joinFlags & 12, 0);
    EXPECT_LE(std::abs(r[0].left - r[1].left), 2 * kU) << Describe(r);
    EXPECT_LE(std::abs(r[1].left - r[2].left), 2 * kU);
    EXPECT_NEAR(r[0].left, 228 + 14 - 1 - kU, 2 * kU);
  }
}

// Two systems of two staves side by side with a white gap of 3S between them.
struct SideBySide {
  PageBitmap joined{kW, kH}, split{kW, kH};
  SideBySide() {
    for (PageBitmap* page : {&joined, &split}) {
      const StaveDraw u{800, 200, 2300, 5, 20, 3}, l{1000, 200, 2300, 5, 20, 3};
      DrawStave(*page, u);
      DrawStave(*page, l);
      DrawStroke(*page, 180, 10, u, l);
      if (page == &split) {
        page->FillRect(1400, 0, 1400 + 3 * kS, kH, false);
        DrawStroke(*page, 1400 + 3 * kS, 10, u, l);
      }
    }
  }
};

TEST(StaveEnds, SystemsSideBySideAreSplitAtTheirGap) {
  SideBySide pages;
  StaffFixturePage whole(pages.joined, kDpi);
  ASSERT_TRUE(DetectStavesByProjection(whole.Context()));
  ASSERT_EQ(whole.Table().staveCount, 2);
  StaffFixturePage f(pages.split, kDpi);
  RecogStaveTable& t = f.Table();
  t = whole.Table();
  ASSERT_TRUE(SplitSystemsAtGaps(StaffPage(f.Context()), t));
  ASSERT_EQ(t.staveCount, 4);
  EXPECT_EQ(t.staves[0].splitFlags, 1 | 2);
  EXPECT_EQ(t.staves[1].splitFlags, 1 | 4);
  EXPECT_EQ(t.staves[2].splitFlags, 0x10 | 0x20);
  EXPECT_EQ(t.staves[3].splitFlags, 0x10 | 0x40);
  EXPECT_EQ(t.staves[0].right, 1400);
  EXPECT_NEAR(t.staves[2].left, 1400 + 3 * kS, 1);
  for (int i = 0; i < 4; ++i) {
    const RecogStaveRecord& s = t.staves[i];
    EXPECT_EQ(s.samples[0].x, s.left) << i;
    EXPECT_EQ(s.samples[s.sampleCount - 1].x, s.right) << i;
    for (int k = 1; k < s.sampleCount; ++k) EXPECT_GT(s.samples[k].x, s.samples[k - 1].x) << i;
  }

  // Tracking orders the staves column by column and flags them the same way.
  const StaffResult r = DetectStaves(pages.split, kDpi, true);
  ASSERT_EQ(r.Count(), 4) << Describe(r);
  EXPECT_EQ(r[0].splitFlags, 1 | 2);
  EXPECT_EQ(r[1].splitFlags, 1 | 4);
  EXPECT_EQ(r[2].splitFlags, 0x10 | 0x20);
  EXPECT_EQ(r[3].splitFlags, 0x10 | 0x40);
}

TEST(StaveEnds, SplitThatWouldOverflowTheTableIsRefused) {
  SideBySide pages;
  StaffFixturePage whole(pages.joined, kDpi);
  ASSERT_TRUE(DetectStavesByProjection(whole.Context()));
  StaffFixturePage f(pages.split, kDpi);
  RecogStaveTable& t = f.Table();
  t = whole.Table();
  // 35 more staves below: the group of two cannot be doubled within 36 records.
  for (int i = 2; i < kMaxStaves; ++i) t.staves[i] = whole.Table().staves[1];
  t.staveCount = kMaxStaves - 1;
  const RecogStaveTable before = t;
  EXPECT_FALSE(SplitSystemsAtGaps(StaffPage(f.Context()), t));
  EXPECT_EQ(t.staveCount, kMaxStaves - 1);
  EXPECT_EQ(std::memcmp(&before.staves, &t.staves, sizeof t.staves), 0);
}

TEST(StaveEnds, RepeatedSamplesAreDropped) {
  RecogStaveTable t;
  t.staveCount = 1;
  RecogStaveRecord& s = t.staves[0];
  s.sampleCount = 5;
  const int xs[5] = {100, 300, 300, 250, 900};
  for (int k = 0; k < 5; ++k) {
    s.samples[k].x = xs[k];
    s.samples[k].lineCount = 5;
    s.samples[k].lineY[0] = k;
  }
  DropRepeatedSamples(t);
  ASSERT_EQ(s.sampleCount, 3);
  EXPECT_EQ(s.samples[1].x, 300);
  EXPECT_EQ(s.samples[2].x, 900);
  EXPECT_EQ(s.samples[2].lineY[0], 4);
  EXPECT_EQ(s.samples[3].x, 0);
  EXPECT_EQ(s.right, 900);
}

}  // namespace
}  // namespace cant::recog::test
