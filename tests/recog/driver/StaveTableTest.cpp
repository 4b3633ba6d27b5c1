/*
 * Checks stave geometry against hand-computed rows: lines and positions inside and beyond a stave,
 * interpolation between sampled columns, and the page skew of tilted staves. Small builders make
 * the line sets, staves and tables the tests read. The last test pins the record layout, clearing
 * and the barline count limit.
 */
#include "recog/driver/StaveTable.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "recog/driver/BarlineTable.h"

namespace cant::recog {
namespace {

CStaveLineSet Lines(int x, std::initializer_list<int> ys) {
  CStaveLineSet s;
  s.x = x;
  for (int y : ys) s.lineY[s.lineCount++] = y;
  return s;
}

TEST(StaveLineSet, LinesAndPositionsBeyondTheStave) {
  const CStaveLineSet s = Lines(0, {100, 110, 120, 130, 140});
  struct Case { int index, y; };
  for (const Case c : {Case{-1, 90}, Case{5, 150}, Case{-4, 60}, Case{8, 180}, Case{2, 120}, Case{9, 190}, Case{-5, 50}})
    EXPECT_EQ(s.GetLineY(c.index), c.y) << c.index;
  for (const Case c : {Case{-1, 95}, Case{3, 115}, Case{9, 145}, Case{0, 100}, Case{-2, 90}, Case{-3, 85}})
    EXPECT_EQ(s.GetPositionY(c.index), c.y) << c.index;
  // Here index holds a row and y the expected position: row 104 is 0.8 of a position below the top
  // line and rounds to 1.
  for (const Case c : {Case{100, 0}, Case{104, 1}, Case{116, 3}, Case{96, -1}, Case{89, -2}, Case{151, 10}})
    EXPECT_EQ(s.GetNearestPosition(c.index), c.y) << c.index;
  // One line gives no spacing to step by, so any index falls back to that line.
  EXPECT_EQ(Lines(0, {77}).GetLineY(-3), 77);
  EXPECT_EQ(CStaveLineSet{}.GetLineY(4), 0);
}

RecogStaveRecord Stave(int left, int right, std::initializer_list<CStaveLineSet> samples) {
  RecogStaveRecord r;
  r.left = left;
  r.right = right;
  for (const auto& s : samples) r.samples[r.sampleCount++] = s;
  return r;
}

// Interpolate takes the wanted column from out.x and returns 1 for a blend of two samples. At or
// past an end it copies the end sample, x included, and returns 0, so out.x is set again before
// each call.
TEST(StaveLineSet, InterpolateBetweenSamplesAndAtTheEnds) {
  RecogStaveRecord st = Stave(100, 500, {Lines(100, {10, 20, 30, 40, 50}), Lines(300, {20, 30, 40, 50, 60}),
                                         Lines(500, {10, 20, 30, 40, 50})});
  st.samples[0].spacingHint = 7;
  CStaveLineSet out;
  out.x = 100;
  EXPECT_EQ(CStaveLineSet::Interpolate(out, st), 0);
  EXPECT_EQ(out.x, 100);
  EXPECT_EQ(out.spacingHint, 7);
  out.x = 600;
  EXPECT_EQ(CStaveLineSet::Interpolate(out, st), 0);
  EXPECT_EQ(out.x, 500);
  out.x = 199;
  EXPECT_EQ(CStaveLineSet::Interpolate(out, st), 1);
  EXPECT_EQ(out.x, 199);
  EXPECT_EQ(out.lineCount, 5);
  EXPECT_EQ(out.lineY[0], 14);  // 10 + 10 * 99 / 200, truncated
  out.x = 400;
  CStaveLineSet::Interpolate(out, st);
  EXPECT_EQ(out.lineY[4], 55);
  // A left end moved outward without a sample: extrapolated from the first two samples.
  st.left = 0;
  // 10 * (50 - 100) / 200 is -2.5; truncation toward zero makes it -2 and the row 8, where
  // flooring would give 7.
  out.x = 50;
  CStaveLineSet::Interpolate(out, st);
  EXPECT_EQ(out.lineY[0], 8);
  // Without samples nothing is read.
  RecogStaveRecord none;
  none.right = 10;
  // out still holds lines from the call before, so the zero count shows that it is emptied.
  out.x = 5;
  EXPECT_EQ(CStaveLineSet::Interpolate(out, none), 0);
  EXPECT_EQ(out.lineCount, 0);
}

TEST(StaveTable, CursorReadsTheCurrentStave) {
  auto table = std::make_unique<RecogStaveTable>();
  table->staveCount = 2;
  table->staves[1] = Stave(0, 100, {Lines(0, {50, 60}), Lines(100, {70, 80})});
  RecogStaveTable* ptr = table.get();
  // The cursor gets the address of ptr, so it notices when ptr becomes null below.
  CRecogStaveCursor cursor(&ptr);
  ASSERT_TRUE(table->SelectStave(1));
  EXPECT_EQ(table->currentRecord, &table->staves[1]);
  CStaveLineSet out;
  out.x = 50;
  EXPECT_EQ(cursor.GetLinesAt(out), 1);
  EXPECT_EQ(out.lineY[1], 70);
  EXPECT_FALSE(table->SelectStave(36));
  ptr = nullptr;
  EXPECT_EQ(cursor.GetLinesAt(out), 0);
}

// A table of staves of the given length whose top line rises by the given amounts.
std::unique_ptr<RecogStaveTable> Tilted(std::initializer_list<int> rises, int length) {
  auto t = std::make_unique<RecogStaveTable>();
  int y = 100;
  for (int rise : rises) {
    t->staves[t->staveCount++] = Stave(100, 100 + length, {Lines(100, {y, y + 10}), Lines(100 + length, {y + rise, y + rise + 10})});
    y += 200;
  }
  return t;
}

TEST(StaveTable, PageSkewFromLongStaves) {
  const int sixth = 50, longStave = 2000, shortStave = 700;  // 16 x sixth = 800
  struct Case { std::initializer_list<int> rises; int length; int skewSign; };
  const Case cases[] = {
      {{16, 25, 40, 30}, longStave, +1},
      {{-20, -30, -50}, longStave, -1},
      {{5, -15, 15, 0, -3}, longStave, 0},
      {{30, 30, 30}, shortStave, 0},        // short staves keep rise 0: level
      {{30, 30, 0, 0, 0}, longStave, 0},    // two rising among level ones: not enough
      {{30, 30, 30, 30, 0}, longStave, +1}, // one level stave, four rising
  };
  for (const auto& c : cases) {
    auto t = Tilted(c.rises, c.length);
    const int skew = EstimatePageSkew(*t, sixth);
    EXPECT_EQ(skew, t->skew);
    EXPECT_EQ((skew > 0) - (skew < 0), c.skewSign) << "first rise " << *c.rises.begin();
    if (c.length == shortStave) {
      EXPECT_EQ(t->staves[0].rise, 0);
    }
  }
  // Run per pixel of rise: (2000 + 10) / 20 = 100, (2000 + 20) / 40 = 50; mean 75.
  auto t = Tilted({20, 40}, longStave);
  // The mean is over the runs, not the rises: a mean rise of 30 would give 2015 / 30 = 67.
  EXPECT_EQ(EstimatePageSkew(*t, sixth), 75);
  auto f = Tilted({-20, -40}, longStave);
  // Half the rise is added by magnitude; a signed half would give 1990 / -20 = -99 and 1980 / -40
  // = -49, a mean of -74.
  EXPECT_EQ(EstimatePageSkew(*f, sixth), -75);
}

TEST(StaveTable, LayoutOfTheTables) {
  EXPECT_EQ(offsetof(RecogStaveRecord, lineSpacing), 8 * 4u);
  EXPECT_EQ(offsetof(RecogStaveRecord, sampleCount), 19 * 4u);
  EXPECT_EQ(offsetof(RecogStaveRecord, samples), 24 * 4u);
  auto t = std::make_unique<RecogStaveTable>();
  t->staveCount = 3;
  // Record 35 lies past staveCount, so Clear has to wipe unused records too.
  t->staves[35].samples[8].lineY[11] = 9;
  t->Clear();
  EXPECT_EQ(t->staveCount, 0);
  EXPECT_EQ(t->staves[35].samples[8].lineY[11], 0);
  RecogBarlineRecord rec{};
  EXPECT_EQ(rec.EntryCount(), 0);
  rec.SetCount(400);
  EXPECT_EQ(rec.EntryCount(), 149);
}

}  // namespace
}  // namespace cant::recog
