// Small staves beside the detected ones (ossias) become added records of the stave table.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "InkPage.h"
#include "StaveTableMaker.h"
#include "recog/driver/RunLengths.h"
#include "recog/locpage/LocPage.h"

namespace cant::recog {
namespace {

// A page with horizontal lines 2 rows thick from x 200 to 599 at the given rows.
struct LinesPage : test::InkPage {
  explicit LinesPage(const std::vector<int>& rows, int x0 = 200, int x1 = 599) : InkPage(1000, 500) {
    for (int y : rows) Box(x0, y, x1, y + 1);
    page = std::make_unique<CLocPage>(&Encode(), &table, w, h);
    test::AddStave(table, 100, 900, 300, 20, false);  // the reference stave, spacing 20
  }
  // Runs the detection on a region from x 250 to 550, rows 90 .. 200 (before its bottom is
  // lowered by a spacing).
  bool Detect(bool insert = false, int index = 0) {
    ShortRect region{250, 90, 550, 220};
    xEnd = -1;
    const int before = table.staveCount;
    page->DetectAddedStave(region, nullptr, table.staves[0], xEnd, table, insert, index);
    return table.staveCount == before + 1;
  }
  RecogStaveTable table;
  std::unique_ptr<CLocPage> page;
  int xEnd = -1;
};

std::vector<int> Rows(int first, const std::vector<int>& gaps) {
  std::vector<int> rows{first};
  for (int g : gaps) rows.push_back(rows.back() + g);
  return rows;
}

TEST(AddedStaveTest, FiveEvenlySpacedLinesMakeAStave) {
  struct Case {
    std::vector<int> rows;
    bool added;
  };
  const std::vector<Case> cases = {
      {Rows(100, {10, 12, 14, 16}), true},   // each gap within a fifth of the one before
      {Rows(100, {10, 10, 13, 10}), false},  // the third gap is not
      {Rows(100, {12, 12, 12}), false},      // four lines are not enough
      {Rows(100, {4, 8, 12, 12, 12}), true}, // a row 4 below a line (a quarter spacing) is that line
  };
  for (const Case& c : cases) {
    LinesPage p(c.rows);
    EXPECT_EQ(p.Detect(), c.added) << c.rows.size() << " rows, second gap " << c.rows[2] - c.rows[1];
  }
}

TEST(AddedStaveTest, TheAddedRecordAndItsFlags) {
  LinesPage p(Rows(100, {10, 12, 14, 16}));
  ASSERT_TRUE(p.Detect());
  ASSERT_EQ(p.table.staveCount, 2);
  const RecogStaveRecord& r = p.table.staves[1];
  EXPECT_EQ(r.addedStave, 1);
  EXPECT_EQ(r.joinFlags & 8, 8);
  EXPECT_EQ(r.lineThickness, 2);
  EXPECT_EQ(r.lineSpacing, 16);
  // Widened along the lines' ink.
  EXPECT_EQ(r.left, 200);
  EXPECT_EQ(r.right, 600);
  EXPECT_EQ(p.xEnd, 600);
  ASSERT_EQ(r.sampleCount, 2);
  EXPECT_EQ(r.samples[0].x, 200);
  EXPECT_EQ(r.samples[1].x, 600);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(r.samples[k].lineCount, 5);
    const std::vector<int> ys(r.samples[k].lineY, r.samples[k].lineY + 5);
    EXPECT_EQ(ys, Rows(100, {10, 12, 14, 16}));
  }
  // Inserted before the reference stave: the new one continues into it.
  LinesPage q(Rows(100, {10, 12, 14, 16}));
  ASSERT_TRUE(q.Detect(true, 0));
  EXPECT_EQ(q.table.staves[0].addedStave, 1);
  EXPECT_EQ(q.table.staves[0].joinFlags & 4, 4);
  EXPECT_EQ(q.table.staves[1].lineSpacing, 20);
  EXPECT_EQ(q.table.staves[1].joinFlags & 8, 8);
}

TEST(AddedStaveTest, NarrowRegionsAndAFullTableAddNothing) {
  // Lines only 90 wide: the region's heavy rows need 0.7 of its 300 columns.
  LinesPage narrow(Rows(100, {10, 12, 14, 16}), 300, 389);
  EXPECT_FALSE(narrow.Detect());
  LinesPage full(Rows(100, {10, 12, 14, 16}));
  full.table.staveCount = kMaxStaves;
  EXPECT_FALSE(full.Detect());
  EXPECT_FALSE(full.Detect(true, 0));
  EXPECT_EQ(full.table.staveCount, kMaxStaves);
}

}  // namespace
}  // namespace cant::recog
