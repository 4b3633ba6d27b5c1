// Dividing a bar column: where the measures' chunks go and how both halves are stretched,
// the widths, the multi-bar count and the recognised areas; and the spare staff a column
// offers for measures moving into it.
#include <gtest/gtest.h>

#include <vector>

#include "TreeTestSupport.h"

namespace {

using tree_test::Grid;
using tree_test::kQuarter;
using tree_test::kRest;
using tree_test::kStem;

// Keeps the order of the chunk list, so the tests also notice chunks that end up in the wrong
// order.
std::vector<int32_t> Positions(const CMeasure* measure) {
  std::vector<int32_t> positions;
  for (const CMeasureChunk* chunk : measure->GetChunks()) positions.push_back(chunk->GetPosition());
  return positions;
}

// Four quarters in the bar at 0, 8192, 16384, 24576.
void FourQuarters(Grid& grid, CMeasure* measure) {
  // A whole bar spans 32768 units, so each quarter takes 8192.
  for (int32_t p : {0, 8192, 16384, 24576}) grid.Event(measure, p, {{0, 4, kStem}});
}

TEST(MeasureSplit, TheSplitPointIsTakenOnTheContentWidth) {
  Grid grid(1, 1);
  CSystem* column = grid.Column(0);
  column->SetWidth(10000);
  // The point is the share of the content width scaled to 32768: 5000 / 10000 gives 16384.
  EXPECT_EQ(grid.M(0, 0)->SplitPointOf(5000), 16384);
  column->SetLeadingSpace(1000);
  column->SetTrailingSpace(1000);
  // The spaces are taken off first: (5000 - 1000) / (10000 - 2000) is again one half.
  EXPECT_EQ(grid.M(0, 0)->SplitPointOf(5000), 16384);
  EXPECT_EQ(grid.M(0, 0)->SplitPointOf(1000), 0);
  EXPECT_EQ(grid.M(0, 0)->SplitPointOf(500), 0);       // left of the content
  EXPECT_EQ(grid.M(0, 0)->SplitPointOf(12000), 32768);  // past it
  // No content width: nothing lies right of the split.
  column->SetLeadingSpace(5000);
  column->SetTrailingSpace(5000);
  // The content width is 10000 - 5000 - 5000 = 0, so no share can be worked out and the answer is
  // the end of the bar.
  EXPECT_EQ(grid.M(0, 0)->SplitPointOf(5000), 32768);
}

TEST(MeasureSplit, BothHalvesBecomeWholeBars) {
  // One split: the x inside a column 10000 wide and the chunk positions expected in each half.
  struct Case {
    int32_t x;
    std::vector<int32_t> left, right;
    bool eighths = false;  // eight eighths at 0, 4096 ... 28672 instead of four quarters
  };
  // For x = 2500 the cut is s = 8192. The left part is stretched by 32768 / 8192 = 4, the right by
  // 32768 / 24576 = 4/3, with fractions dropped: 16384 becomes 8192 x 4/3 = 10922. A chunk exactly
  // at the cut goes to the right half and starts it at 0.
  const Case cases[] = {
      {5000, {0, 16384}, {0, 16384}},
      {2500, {0}, {0, 10922, 21845}},
      {7500, {0, 10922, 21845}, {0}},
      {2500, {0, 16384}, {0, 5461, 10922, 16384, 21845, 27306}, true},  // s = 8192
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    Grid grid(1, 2);
    grid.Column(0)->SetWidth(10000);
    if (c.eighths)
      for (int32_t p = 0; p < 32768; p += 4096) grid.Event(grid.M(0, 0), p, {{0, 5, kStem}});
    else
      FourQuarters(grid, grid.M(0, 0));
    grid.M(0, 0)->SplitAtUndoable(c.x, grid.M(0, 1), nullptr);
    EXPECT_EQ(Positions(grid.M(0, 0)), c.left);
    EXPECT_EQ(Positions(grid.M(0, 1)), c.right);
    // Chunks that moved must name the new measure as their owner, not the one they came from.
    for (const CMeasureChunk* chunk : grid.M(0, 1)->GetChunks())
      EXPECT_EQ(chunk->GetMeasure(), static_cast<IChunkMeasure*>(grid.M(0, 1)));
  }
}

// The split at 500 of 1000 cuts the area at the same share of its width: 100 + (300 - 100) / 2 =
// 200. That is the right edge of one half and the left edge of the other, while page, top and
// bottom are the same in both.
TEST(MeasureSplit, TheRecognisedAreaIsCutAtTheSplit) {
  Grid grid(1, 2);
  grid.Column(0)->SetWidth(1000);
  CPageRect rect;
  rect.Set(3, 100, 40, 300, 90);
  grid.M(0, 0)->SetRecogRectRaw(rect);
  grid.M(0, 0)->SplitAtUndoable(500, grid.M(0, 1), nullptr);
  const CPageRect& left = grid.M(0, 0)->GetRecogRect();
  const CPageRect& right = grid.M(0, 1)->GetRecogRect();
  EXPECT_EQ((std::vector<int32_t>{left.GetPage(), left.Left(), left.Top(), left.Right(), left.Bottom()}),
            (std::vector<int32_t>{3, 100, 40, 200, 90}));
  EXPECT_EQ((std::vector<int32_t>{right.GetPage(), right.Left(), right.Top(), right.Right(), right.Bottom()}),
            (std::vector<int32_t>{3, 200, 40, 300, 90}));

  // Without a page the areas are left alone.
  Grid other(1, 2);
  other.Column(0)->SetWidth(1000);
  other.M(0, 0)->SplitAtUndoable(500, other.M(0, 1), nullptr);
  EXPECT_FALSE(other.M(0, 0)->GetRecogRect().HasPage());
  EXPECT_FALSE(other.M(0, 1)->GetRecogRect().HasPage());
}

TEST(SystemSplit, WidthsMultiRestAndParameters) {
  // A split position and the multi-bar count expected on each side; one side gets the whole count
  // and the other 0.
  struct Case {
    int32_t position;
    int32_t leftRest, rightRest;
  };
  // 10000 wide with a 4-bar rest: the count goes with the larger part.
  const Case cases[] = {{4000, 0, 4}, {5000, 4, 0}, {7000, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    Grid grid(2, 2);
    CSystem* column = grid.Column(0);
    CSystem* next = grid.Column(1);
    column->SetWidth(10000);
    column->SetMultiRestCount(4);
    column->SetParam(0, 77);
    column->SetParam(3, -12);
    // Hidden beforehand, so that the check at the end can tell a copied visibility from one that
    // was visible all along.
    grid.M(1, 1)->SetVisibleRaw(false);
    EXPECT_EQ(column->SplitIntoUndoable(next, c.position, nullptr), next);
    EXPECT_EQ(column->GetWidth(), c.position);
    EXPECT_EQ(next->GetWidth(), 10000 - c.position);
    EXPECT_EQ(column->GetMultiRestCount(), c.leftRest);
    EXPECT_EQ(next->GetMultiRestCount(), c.rightRest);
    EXPECT_EQ(next->GetParam(0), 77);
    EXPECT_EQ(next->GetParam(3), -12);
    EXPECT_TRUE(grid.M(1, 1)->IsVisible());  // the measures' visibility travels
  }
}

TEST(SystemSplit, EveryRowIsDivided) {
  Grid grid(2, 2);
  grid.Column(0)->SetWidth(10000);
  FourQuarters(grid, grid.M(0, 0));
  // A single rest at 0 lies left of the cut, so the second staff's right half ends up with no
  // chunks at all.
  grid.Event(grid.M(1, 0), 0, {{0, 2, kRest}});
  EXPECT_EQ(grid.Column(0)->SplitIntoUndoable(grid.Column(1), 5000, nullptr), grid.Column(1));
  EXPECT_EQ(Positions(grid.M(0, 0)), (std::vector<int32_t>{0, 16384}));
  EXPECT_EQ(Positions(grid.M(0, 1)), (std::vector<int32_t>{0, 16384}));
  EXPECT_EQ(Positions(grid.M(1, 0)), (std::vector<int32_t>{0}));
  EXPECT_TRUE(grid.M(1, 1)->GetChunks().empty());
  // With no column to split into, or with the column itself as the target, the call answers null.
  EXPECT_EQ(grid.Column(0)->SplitIntoUndoable(nullptr, 5000, nullptr), nullptr);
  EXPECT_EQ(grid.Column(0)->SplitIntoUndoable(grid.Column(0), 5000, nullptr), nullptr);
}

TEST(SystemSplit, TheSpareStaffIsTheTopOfTheTrailingHiddenRun) {
  // One column, given as the visibility of its measures from top to bottom, and the row of the
  // staff it should offer.
  struct Case {
    const char* name;
    std::vector<bool> visible;
    int32_t spare;  // row, -1 none
  };
  // The run is counted from the bottom up: in the first case rows 3 and 2 are hidden and row 1 is
  // shown, so row 2 is offered. A hidden row with a shown one below it, as in the second case,
  // does not count.
  const Case cases[] = {
      {"two hidden at the bottom", {true, true, false, false}, 2},
      {"the last visible", {true, false, true}, -1},
      {"all hidden", {false, false}, 0},
      {"all visible", {true, true, true}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Grid grid(static_cast<int32_t>(c.visible.size()), 1);
    for (size_t row = 0; row < c.visible.size(); ++row) grid.M(int32_t(row), 0)->SetVisibleRaw(c.visible[row]);
    EXPECT_EQ(grid.Column(0)->FindSpareStaff(), c.spare < 0 ? nullptr : grid.Staff(c.spare));
  }
}

}  // namespace
