// Small staves beside the detected ones (ossias) become added records of the stave table.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "InkPage.h"
#include "StaveTableMaker.h"
#include "recog/driver/BarlineTable.h"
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

// Two staves (top lines at 400 and 600, spacing 20, x 100 .. 900) with barlines at 400 and
// 700; over the bar between them an ossia of five lines 14 apart, the same rows in pieces 30
// wide every 36 columns (ledger lines of high notes), or nothing.
enum class Above { Nothing, Ossia, LedgerLines };
struct OssiaPage : test::InkPage {
  explicit OssiaPage(Above above) : InkPage(1000, 800) {
    test::AddStave(table, 100, 900, 400, 20, true);
    test::AddStave(table, 100, 900, 600, 20, false);
    for (int k = 0; k < 2; ++k) {
      for (int j = 0; j < 5; ++j) Box(100, 400 + 200 * k + 20 * j, 900, 401 + 200 * k + 20 * j);
      RecogBarlineRecord& r = bars[static_cast<size_t>(k)];
      r.SetCount(3);
      r.slots[1] = RecogBarlineEntry{400, int16_t(400 + 200 * k), 403, int16_t(480 + 200 * k), 2};
      r.slots[2] = RecogBarlineEntry{700, int16_t(400 + 200 * k), 703, int16_t(480 + 200 * k), 2};
      Box(400, 400 + 200 * k, 402, 480 + 200 * k);
      Box(700, 400 + 200 * k, 702, 480 + 200 * k);
    }
    for (int j = 0; j < 5; ++j) {
      if (above == Above::Ossia) Box(420, 250 + 14 * j, 680, 251 + 14 * j);
      if (above == Above::LedgerLines)
        for (int x = 410; x + 30 <= 700; x += 36) Box(x, 250 + 14 * j, x + 29, 251 + 14 * j);
    }
    page = std::make_unique<CLocPage>(&Encode(), &table, w, h);
    page->barlines.InsertItemSorted(0, CRect(400, 400, 403, 480), 1, 1);
    page->barlines.InsertItemSorted(1, CRect(700, 600, 703, 680), 1, 1);
  }
  RecogStaveTable table;
  RecogBarlineTable bars{};
  std::unique_ptr<CLocPage> page;
};

TEST(AddedStaveTest, AnOssiaOverABarComesBeforeItsStaveAndTheStavesKeysFollow) {
  OssiaPage p(Above::Ossia);
  ASSERT_EQ(p.page->FindAddedStaves(p.table, &p.bars, nullptr), 1);
  ASSERT_EQ(p.table.staveCount, 3);
  const RecogStaveRecord& ossia = p.table.staves[0];
  EXPECT_EQ(ossia.addedStave, 1);
  EXPECT_EQ(ossia.samples[0].lineY[0], 250);
  EXPECT_EQ(ossia.samples[0].lineY[4], 306);
  EXPECT_EQ(ossia.lineSpacing, 14);
  EXPECT_EQ(ossia.left, 403);
  EXPECT_EQ(ossia.right, 700);
  EXPECT_TRUE(ossia.joinFlags & 4) << "the ossia belongs with the stave after it";
  EXPECT_EQ(p.table.staves[1].samples[0].lineY[0], 400);
  EXPECT_EQ(p.table.staves[2].samples[0].lineY[0], 600);
  // The barline items and records of both staves moved one stave down.
  EXPECT_EQ(p.page->barlines.GetItem(0)->key, 1);
  EXPECT_EQ(p.page->barlines.GetItem(1)->key, 2);
  EXPECT_EQ(p.bars[0].EntryCount(), 0);
  EXPECT_EQ(p.bars[1].Entry(1).top, 400);
  EXPECT_EQ(p.bars[2].Entry(1).top, 600);
}

TEST(AddedStaveTest, WithoutAnOssiaTheStavesStayAsDetected) {
  for (const Above above : {Above::Nothing, Above::LedgerLines}) {
    OssiaPage p(above);
    EXPECT_EQ(p.page->FindAddedStaves(p.table, &p.bars, nullptr), 0);
    EXPECT_EQ(p.table.staveCount, 2);
    EXPECT_EQ(p.table.staves[0].addedStave, 0);
    EXPECT_EQ(p.page->barlines.GetItem(1)->key, 1);
    EXPECT_EQ(p.bars[0].EntryCount(), 2);
  }
}

}  // namespace
}  // namespace cant::recog
