// Growing leftover candidates on a page copy without its stave lines: the pieces of line a
// region crosses are put back, the window of the stave's size bounds the growth.
#include <gtest/gtest.h>

#include <cmath>

#include "StaveTestPage.h"
#include "TracedStave.h"
#include "recog/stave/GreyImage.h"
#include "recog/stave/LeftoverRegrow.h"
#include "recog/stave/LineTraceTable.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveSet.h"

namespace cant::recog::test {
namespace {

void Ink(CRecogGreyImage& image, int left, int top, int right, int bottom) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) image(unsigned(x), unsigned(y)) = 0;
}

// A 200 x 200 page with one line over rows 100 and 101, given as one piece per column; a
// stroke over columns 50..52 stands on the line from above (rows 90..99) and hangs from it
// (rows 102..111), joined only through the line; a bar 100 columns long at rows 30..33; a
// stroke over columns 170..172, rows 120..169; a natural whose strokes (columns 130..132,
// rows 80..115, and 140..142, rows 88..123) are joined only by a bar lying on the line.
class Regrow : public ::testing::Test {
 protected:
  void SetUp() override {
    page.assign(200, 200, 1, 1, 255);
    Ink(page, 0, 100, 200, 102);
    Ink(page, 50, 90, 53, 100);
    Ink(page, 50, 102, 53, 112);
    Ink(page, 20, 30, 120, 34);
    Ink(page, 170, 120, 173, 170);
    Ink(page, 130, 80, 133, 116);
    Ink(page, 140, 88, 143, 124);
    for (int x = 0; x < 200; ++x) line.push_back(CRecogBox{x, 100, 1, 2});
  }
  CRecogGreyImage page;
  std::vector<CRecogBox> line;
};

TEST_F(Regrow, CasesOnTheLineFreeCopy) {
  struct Case {
    const char* what;
    CRecogBox candidate;
    int h;
    CRecogBox expected;
  };
  const CRecogBox none{-1, -1, -1, -1};
  const Case cases[] = {
      {"the part above the line takes the part below through the line's piece, and no more of the line",
       {50, 90, 3, 5}, 40, {50, 90, 3, 22}},
      {"the part below the line takes the part above", {50, 105, 3, 5}, 40, {50, 90, 3, 22}},
      {"a bar longer than the window is cut to h columns from half h left of the seed",
       {70, 30, 10, 4}, 40, {50, 30, 40, 4}},
      {"the window starts at the page's left edge", {20, 30, 4, 4}, 40, {20, 30, 20, 4}},
      {"nothing but the line in the box: no black on the copy", {150, 99, 10, 4}, 40, none},
      {"paper only", {150, 150, 10, 10}, 40, none},
      {"no stave height", {50, 90, 3, 5}, 0, none},
      {"a stroke taller than the stave, running past the window's last row, is grown in a window twice as deep",
       {170, 120, 3, 5}, 20, {170, 120, 3, 50}},
      {"and no deeper", {170, 120, 3, 5}, 10, {170, 120, 3, 30}},
      {"a stroke no taller than the stave keeps the window's cut", {170, 120, 3, 5}, 25, {170, 120, 3, 25}},
      {"unless the candidate reaches the stroke's foot", {170, 120, 3, 50}, 25, {170, 120, 3, 50}},
      {"the line is put back within the candidate's columns: the natural's bar joins its strokes, and the natural "
       "is not cut at the window",
       {130, 80, 13, 44}, 40, {130, 80, 13, 44}},
      {"from a candidate holding one stroke the other is out of reach", {130, 80, 3, 36}, 40, {130, 80, 3, 36}},
  };
  for (const Case& c : cases) {
    CLeftoverRegrower regrower(page, line);
    EXPECT_EQ(regrower.Regrow(c.candidate, c.h), c.expected) << c.what;
  }
}

TEST_F(Regrow, LinesArePutBackOnlyWhereCrossed) {
  CLeftoverRegrower regrower(page, line);
  EXPECT_EQ(regrower.Image()(51, 100), 255) << "the line is taken out of the copy";
  EXPECT_EQ(page(51, 100), 0) << "the page itself is left as it was";
  EXPECT_FALSE(regrower.RestoreCrossingLines(CRecogBox{150, 40, 10, 10}));
  // One row above the box's top and two below its bottom still count as crossing.
  EXPECT_TRUE(regrower.RestoreCrossingLines(CRecogBox{60, 90, 4, 9}));
  for (int x = 58; x < 66; ++x) EXPECT_EQ(regrower.Image()(unsigned(x), 100), x >= 60 && x < 64 ? 0 : 255) << x;
  EXPECT_TRUE(regrower.RestoreCrossingLines(CRecogBox{70, 102, 4, 9}));
  EXPECT_EQ(regrower.Image()(70, 101), 0);
}

// A flat across the lines of a sloped stave: the line pieces the trace table finds are taken
// out, and the flat grows from the top of its stem to its full ink, not along the lines.
TEST(RegrowOnPage, FlatOnASlopedStaveGrowsToItsInk) {
  cant::pages::PageSpec spec = SmallPage(1000, 400);
  spec.staves.push_back(MakeStave(150, 50, 950, 20, 2, 5, 30));
  spec.glyphs.push_back(StaveGlyph("accidentalFlat", 4, 500));
  StavePage page(spec);
  const cant::pages::Box ink = page.generated.truth.symbols.at(0).box;

  TracedStave traced(page);
  CStaveLineTraceTable& table = traced.table;
  CLocStaveSet& set = traced.set;
  std::vector<CRecogBox> segments;
  for (const auto& l : table.Staves().at(0)) segments.insert(segments.end(), l.begin(), l.end());
  ASSERT_GT(segments.size(), 4000u);
  CRecogGreyImage grey;
  MakeGreyCopy(page.ctx.dibHeader, grey);
  CLeftoverRegrower regrower(grey, segments);

  const int left = int(std::floor(ink.left)), top = int(std::floor(ink.top));
  const int right = int(std::ceil(ink.right)), bottom = int(std::ceil(ink.bottom));
  const int h = set.GetStave(0)->params.staveHeight / 2;
  ASSERT_GT(h, right - left);
  const CRecogBox g = regrower.Regrow(CRecogBox{left, top, right - left, (bottom - top) / 4}, h);
  EXPECT_NEAR(g.x, left, 1);
  EXPECT_NEAR(g.y, top, 1);
  // The window reaches h rows below the seed at the flat's top; columns at the bowl's right
  // edge that only a taken-out line piece joins to the rest stay out.
  EXPECT_LE(g.x + g.width, right + 1);
  EXPECT_GE(g.x + g.width, right - 3);
  EXPECT_NEAR(g.y + g.height, std::min(bottom, g.y + h), 1);
  // On the page with its lines the same seed and window run along the lines to the window's
  // width.
  const RecogPoint seed = FirstZeroTopDown(regrower.Image(), CRecogBox{left, top, right - left, bottom - top});
  CRegionTracer tracer(&grey);
  const CRecogBox window{seed.x - h / 2, seed.y - h, h, 2 * h};
  EXPECT_EQ(tracer.Trace(seed.x, seed.y, &window).width, h);
}

// The copy made band by band from the 1-bit page as candidates reach it grows the same boxes
// as the whole copy made at once, and ends as the same image: line pieces put back by one
// candidate stay put back for the next, across bands made before and after.
TEST(RegrowOnPage, BandByBandCopyGrowsAsTheWholeCopy) {
  cant::pages::PageSpec spec = SmallPage(1000, 400);
  spec.staves.push_back(MakeStave(150, 50, 950, 20, 2, 5, 30));
  spec.glyphs.push_back(StaveGlyph("accidentalFlat", 4, 500));
  spec.glyphs.push_back(StaveGlyph("accidentalSharp", 6, 300));
  StavePage page(spec);
  TracedStave traced(page);
  std::vector<CRecogBox> segments;
  for (const auto& l : traced.table.Staves().at(0)) segments.insert(segments.end(), l.begin(), l.end());
  CRecogGreyImage grey;
  MakeGreyCopy(page.ctx.dibHeader, grey);
  CLeftoverRegrower whole(grey, segments);
  CLeftoverRegrower banded(page.ctx.dibHeader, segments);
  const int h = traced.set.GetStave(0)->params.staveHeight / 2;
  std::vector<CRecogBox> candidates;
  for (const auto& symbol : page.generated.truth.symbols) {
    const int left = int(std::floor(symbol.box.left)), top = int(std::floor(symbol.box.top));
    candidates.push_back(CRecogBox{left, top, int(std::ceil(symbol.box.right)) - left, 4});
  }
  // Boxes over the lines only, at the page's edges, and across a band's first row.
  candidates.push_back(CRecogBox{600, 30, 40, 300});
  candidates.push_back(CRecogBox{0, 0, 1000, 1});
  candidates.push_back(CRecogBox{990, 390, 10, 10});
  candidates.push_back(CRecogBox{400, 60, 8, 8});
  for (const CRecogBox& c : candidates) EXPECT_EQ(banded.Regrow(c, h), whole.Regrow(c, h)) << c.x << "," << c.y;
  EXPECT_EQ(banded.RestoreCrossingLines(CRecogBox{100, 0, 900, 400}), whole.RestoreCrossingLines(CRecogBox{100, 0, 900, 400}));
  EXPECT_TRUE(banded.Image() == whole.Image());

  // Line pieces put back before any band is made stay put back once their bands are made.
  CLeftoverRegrower wholeFresh(grey, segments);
  CLeftoverRegrower bandedFresh(page.ctx.dibHeader, segments);
  const CRecogBox across{450, 0, 20, 400};
  EXPECT_TRUE(bandedFresh.RestoreCrossingLines(across));
  EXPECT_TRUE(wholeFresh.RestoreCrossingLines(across));
  EXPECT_TRUE(bandedFresh.Image() == wholeFresh.Image());
}

}  // namespace
}  // namespace cant::recog::test
