// The region tracer on small grey images, the grey copy of a page, the black-pixel scans,
// the row box index and the stave-line trace table on generated staves.
#include <gtest/gtest.h>

#include "StaveTestPage.h"
#include "TracedStave.h"
#include "recog/stave/GreyImage.h"
#include "recog/stave/LineTraceTable.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveSet.h"
#include "recog/stave/RegionTracer.h"

namespace cant::recog::test {
namespace {

// Paper is 255 and ink is 0, the value the FirstZero scans look for and the one the grey copy of a
// page gives its black pixels.
CRecogGreyImage White(int w, int h) { return CRecogGreyImage(unsigned(w), unsigned(h), 1, 1, 255); }
void Ink(CRecogGreyImage& im, int x, int y) { im(unsigned(x), unsigned(y)) = 0; }

TEST(RegionTracer, SinglePixelDiagonalsAndLimits) {
  CRecogGreyImage im = White(40, 30);
  Ink(im, 5, 5);
  CRegionTracer tracer(&im);
  // Boxes are x, y, width, height, so a lone pixel measures 1 by 1, not 0 by 0.
  EXPECT_EQ(tracer.Trace(5, 5, nullptr), (CRecogBox{5, 5, 1, 1}));

  // A diagonal staircase is one region.
  for (int i = 0; i < 6; ++i) Ink(im, 20 + i, 10 + i);
  // The six pixels touch only at their corners, so the 6 by 6 box comes out only if the tracer
  // also steps diagonally.
  EXPECT_EQ(tracer.Trace(20, 10, nullptr), (CRecogBox{20, 10, 6, 6}));
  EXPECT_EQ(tracer.Trace(25, 15, nullptr), (CRecogBox{20, 10, 6, 6})) << "from the other end";

  // A bar 8 wide: traced within a limit of 8, refused by a limit of 7.
  for (int x = 2; x < 10; ++x) Ink(im, x, 25);
  tracer.SetSizeLimit(8, 8);
  // The bar fills columns 2 to 9, and a width equal to the limit still passes. One column over it
  // gives an empty box, not a clipped one.
  EXPECT_EQ(tracer.Trace(4, 25, nullptr), (CRecogBox{2, 25, 8, 1}));
  tracer.SetSizeLimit(7, 8);
  EXPECT_EQ(tracer.Trace(4, 25, nullptr), (CRecogBox{}));
  tracer.SetSizeLimit(0, 0);

  // A window cuts the region.
  const CRecogBox window{0, 0, 6, 30};
  // The window holds columns 0 to 5, so of the bar's columns 2 to 9 only 2 to 5 remain: width 4.
  EXPECT_EQ(tracer.Trace(4, 25, &window), (CRecogBox{2, 25, 4, 1}));
  // White regions trace as well (equal value), here the paper around a ring.
  CRecogGreyImage ring = White(9, 9);
  // The ring's corners must be inked too: with diagonal steps, a white corner at (2, 2) would join
  // the hole's (3, 3) to the paper outside.
  for (int i = 2; i <= 6; ++i) Ink(ring, i, 2), Ink(ring, i, 6), Ink(ring, 2, i), Ink(ring, 6, i);
  CRegionTracer t2(&ring);
  EXPECT_EQ(t2.Trace(4, 4, nullptr), (CRecogBox{3, 3, 3, 3})) << "the hole inside the ring";
  EXPECT_EQ(t2.Trace(2, 2, nullptr), (CRecogBox{2, 2, 5, 5}));
}

TEST(RegionTracer, FirstBlackPixelScans) {
  CRecogGreyImage im = White(20, 20);
  // The box spans 5 to 13 both ways, which puts its centre, where the spiral starts, at 5 + 9 / 2
  // = 9. A scan that meets no ink returns (-1, -1).
  const CRecogBox box{5, 5, 9, 9};
  EXPECT_EQ(FirstZeroSpiral(im, box), (RecogPoint{-1, -1}));
  EXPECT_EQ(FirstZeroTopDown(im, box), (RecogPoint{-1, -1}));
  Ink(im, 9, 9);  // the centre
  EXPECT_EQ(FirstZeroSpiral(im, box), (RecogPoint{9, 9}));
  Ink(im, 7, 6);
  Ink(im, 12, 12);
  EXPECT_EQ(FirstZeroTopDown(im, box), (RecogPoint{7, 6}));
  EXPECT_EQ(FirstZeroBottomUp(im, box), (RecogPoint{12, 12}));
  im(9, 9) = 255;
  // With the centre white again, the remaining pixels lie at offsets (+3, +3) and (-2, -3), both
  // on the third ring out, so the spiral's turning direction decides which comes first.
  EXPECT_EQ(FirstZeroSpiral(im, box), (RecogPoint{12, 12})) << "reached on the fifth leg, before (7, 6)";
  Ink(im, 10, 9);
  EXPECT_EQ(FirstZeroSpiral(im, box), (RecogPoint{10, 9})) << "the first step goes right";
}

TEST(RowBoxIndex, RowRangeAndOverlaps) {
  CRowBoxIndex index;
  auto& rows = index.Rows();
  rows.resize(3);
  rows[0] = {{CRecogBox{0, 0, 10, 10}, CRecogBox{20, 0, 10, 10}, CRecogBox{40, 0, 10, 10}}};
  rows[1] = {{CRecogBox{0, 20, 10, 10}, CRecogBox{12, 20, 10, 10}}};
  rows[2] = {{CRecogBox{0, 40, 10, 10}}};
  // The probe covers columns 5 to 34 and rows 5 to 24. It meets the first two boxes of row 0 (the
  // third starts at 40) and both of row 1, while row 2 starts too low. Range ends are inclusive.
  const CRecogBox probe{5, 5, 30, 20};
  EXPECT_EQ(index.FindRowRange(probe), (std::pair<int, int>{0, 1}));
  std::vector<CRowBoxIndex::Range> found;
  index.CollectOverlaps(probe, found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].row, 0);
  EXPECT_EQ(found[0].first, 0);
  EXPECT_EQ(found[0].last, 1);
  EXPECT_EQ(found[1].row, 1);
  EXPECT_EQ(found[1].last, 1);
  // With inclusive ends, -1 to -2 is an empty range: a loop from first to last does not run.
  EXPECT_EQ(index.FindRowRange(CRecogBox{500, 500, 5, 5}), (std::pair<int, int>{-1, -2}));
}

TEST(GreyCopy, MatchesThePage) {
  // A width of 203 is no multiple of 8, so each packed row ends in unused bits. The page bits are
  // also stored bottom row first with black as 0, so a flipped, inverted or shifted copy shows up
  // as mismatches.
  cant::pages::PageSpec spec = SmallPage(203, 97);
  spec.staves.push_back(MakeStave(20, 10, 190, 12, 2));
  StavePage page(spec);
  CRecogGreyImage grey;
  MakeGreyCopy(page.ctx.dibHeader, grey);
  ASSERT_EQ(int(grey.width()), 203);
  ASSERT_EQ(int(grey.height()), 97);
  int mismatches = 0;
  for (int y = 0; y < 97; ++y)
    for (int x = 0; x < 203; ++x) mismatches += (grey(unsigned(x), unsigned(y)) == 0) != page.generated.bitmap.Black(x, y);
  EXPECT_EQ(mismatches, 0);
  // The tracer finds a stave line on the copy.
  CRegionTracer tracer(&grey);
  const CRecogBox line = tracer.Trace(100, 20, nullptr);
  // The stave runs from column 10 up to but not including 190, hence a width of 180.
  EXPECT_EQ(line.x, 10);
  EXPECT_EQ(line.width, 180);
}

TEST(LineTraceTable, OneBoxPerColumnExceptUnderAHead) {
  cant::pages::PageSpec spec = SmallPage(900, 400);
  spec.staves.push_back(MakeStave(150, 50, 850, 20, 2));
  spec.glyphs.push_back(StaveGlyph("noteheadBlack", 4, 400));  // on the middle line
  StavePage page(spec);
  const cant::pages::Box ink = page.generated.truth.symbols.at(0).box;

  TracedStave traced(page);
  CStaveLineTraceTable& table = traced.table;
  ASSERT_EQ(table.Staves().size(), 1u);
  const auto& lines = table.Staves()[0];
  ASSERT_EQ(lines.size(), 5u);
  const RecogStaveRecord& r = page.Record(0);
  // The range is half open: the column of the last sample used here belongs to no pair of samples
  // and gets no box.
  const int columns = r.samples[8].x - r.samples[0].x;
  for (int j = 0; j < 5; ++j) {
    std::vector<int> perColumn(static_cast<size_t>(columns), 0);
    for (const CRecogBox& b : lines[static_cast<size_t>(j)]) {
      // These two checks must stop the test on failure, because b.x indexes perColumn below.
      ASSERT_GE(b.x, r.samples[0].x);
      ASSERT_LT(b.x, r.samples[8].x);
      EXPECT_EQ(b.width, 1);
      EXPECT_LE(b.height, 10);
      ++perColumn[static_cast<size_t>(b.x - r.samples[0].x)];
    }
    for (int c = 0; c < columns; ++c) {
      const int x = r.samples[0].x + c;
      // The tolerated edge reaches from one column outside the head to five inside. With ink.left
      // at 400, columns 399 to 404 may have a box or none, and from 405 on there must be none.
      const bool underHead = x >= ink.left + 5 && x < ink.right - 5;
      const bool nearHead = x >= ink.left - 1 && x < ink.right + 1;
      // Under the head nothing, at its edges at most one box, elsewhere exactly one.
      const bool head = j == 2 && nearHead;
      const int least = head ? 0 : 1;
      const int most = j == 2 && underHead ? 0 : 1;
      EXPECT_GE(perColumn[size_t(c)], least) << "line " << j << " x " << x;
      EXPECT_LE(perColumn[size_t(c)], most) << "line " << j << " x " << x;
    }
  }

  // One sample per stave: no column pairs, empty lists.
  page.FillStaveTable(1);
  // Build runs again without Init or SetFromStave, so this relies on the stave set still reading
  // the record just refilled in place, and on Build dropping the earlier boxes.
  table.Build(page.ctx.runLengths);
  ASSERT_EQ(table.Staves()[0].size(), 5u);
  for (const auto& l : table.Staves()[0]) EXPECT_TRUE(l.empty());

  // No stave was ever requested from this set, so the table has no stave entry at all, unlike the
  // case above, which keeps five empty lists.
  CLocStaveSet none;
  table.Init(&none);
  table.Build(page.ctx.runLengths);
  EXPECT_TRUE(table.Staves().empty());
}

}  // namespace
}  // namespace cant::recog::test
