// Glyph boxes tightened on a generated stave, the shape measures of a glyph and the square
// box a classifier is shown.
#include <gtest/gtest.h>

#include <vector>

#include "StaveTestPage.h"
#include "recog/stave/GlyphBox.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog::test {
namespace {

// Draws rectangles of ink on a page with one generated stave and checks how glyph boxes are
// tightened or refused, measured and squared. Ink reaches the code under test through the page
// context's run tables, so Encode has to follow the last Fill before anything is read. Fill takes
// exclusive right and bottom edges while the boxes include theirs, which is why a fill to 330 is
// expected back as 329. Each test gets its own page from SetUp.
class GlyphBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    cant::pages::PageSpec spec = SmallPage(800, 600);
    spec.staves.push_back(MakeStave(200, 50, 750, 20, 2));  // lines at rows 200 .. 280
    page = std::make_unique<StavePage>(spec);
  }
  // The box is both input and result: on true it holds the tightened edges.
  bool Tighten(CRect& box) { return TightenGlyphBox(page->ctx.runLengths, *page->ctx.staveTable, rows.data(), box, 0); }

  std::unique_ptr<StavePage> page;
  // Handed over as a bare pointer without its length; 1000 entries exceed both the 800 columns and
  // the 600 rows of the page.
  std::vector<int16_t> rows = std::vector<int16_t>(1000);
};

TEST_F(GlyphBoxes, TightensAroundTheGlyph) {
  page->Fill(300, 350, 330, 380);
  page->Encode();
  CRect box(290, 345, 340, 390);  // edges included
  ASSERT_TRUE(Tighten(box));
  EXPECT_EQ(box, CRect(300, 350, 329, 379));
}

// Rows 336 to 349 are blank between dot and glyph, so the box must start at 350 although it was
// passed in from 328.
TEST_F(GlyphBoxes, CutsOffADotAboveAcrossEmptyRows) {
  page->Fill(310, 330, 316, 336);
  page->Fill(300, 350, 330, 380);
  page->Encode();
  CRect box(295, 328, 335, 385);
  ASSERT_TRUE(Tighten(box));
  EXPECT_EQ(box.top, 350);
  EXPECT_EQ(box.bottom, 379);
}

TEST_F(GlyphBoxes, RefusesWhatIsNoGlyph) {
  page->Fill(300, 270, 330, 300);  // joined to the bottom line
  page->Fill(500, 320, 510, 330);  // shorter than a line spacing
  page->Encode();
  // The ink spans rows 270 to 299 and the bottom line starts at row 280, so the two are one
  // connected piece.
  CRect joined(300, 270, 329, 299);
  EXPECT_FALSE(Tighten(joined));
  CRect empty(600, 450, 650, 500);
  EXPECT_FALSE(Tighten(empty)) << "empty in every column";
  // Four spacings of 20 above the top line at 200 is row 120; this box ends at row 30.
  CRect farAbove(100, 10, 120, 30);
  EXPECT_FALSE(Tighten(farAbove)) << "more than four spacings above the first stave";
  CRect small(495, 315, 515, 335);
  EXPECT_FALSE(Tighten(small));
  CRect wide(100, 400, 130, 420);
  page->Fill(100, 405, 300, 412);  // a long line: wider than four spacings
  page->Encode();
  EXPECT_FALSE(Tighten(wide));
}

TEST_F(GlyphBoxes, MeasuresAreRotationInvariantAndCountTheInk) {
  page->Fill(100, 400, 140, 410);  // 40 x 10
  page->Fill(200, 400, 210, 440);  // 10 x 40
  page->Fill(300, 400, 330, 410);  // an L: 30 x 10 and 10 x 30
  // Overlaps the first bar in a 10 x 10 corner that counts once: 300 + 300 - 100 = 500.
  page->Fill(300, 400, 310, 430);
  page->Encode();
  const CGlyphMeasures h = MeasureGlyph(page->ctx.runLengths, 100, 400, 139, 409);
  const CGlyphMeasures v = MeasureGlyph(page->ctx.runLengths, 200, 400, 209, 439);
  const CGlyphMeasures l = MeasureGlyph(page->ctx.runLengths, 300, 400, 329, 429);
  EXPECT_EQ(h.blackCount, 400);
  EXPECT_EQ(v.blackCount, 400);
  EXPECT_EQ(l.blackCount, 500);
  EXPECT_GT(h.values[0], 0);
  EXPECT_NEAR(h.values[0], v.values[0], 1);
  EXPECT_NEAR(h.values[1], v.values[1], 1);
  for (int i = 2; i < 6; ++i) EXPECT_LE(h.values[i], 1) << "a centred bar has no odd moments " << i;
  EXPECT_GT(l.values[2], 10) << "the L is lopsided";
  const CGlyphMeasures none = MeasureGlyph(page->ctx.runLengths, 500, 500, 520, 520);
  EXPECT_EQ(none.blackCount, 0);
  EXPECT_EQ(none.values[0], 0);
  // A box one column wide is refused, even with ink in it.
  CShapeMoments thin;
  EXPECT_FALSE(thin.Measure(page->ctx.runLengths, CRecogBox{100, 400, 1, 10}));
}

TEST_F(GlyphBoxes, VerticalRunsBesideTheStave) {
  page->Fill(400, 300, 403, 309);  // 9 rows: counted as 10
  page->Fill(420, 300, 423, 308);  // 8 rows: counted as 9, below half a spacing
  page->Fill(440, 300, 443, 501);  // 201 rows: longer than ten spacings
  page->Encode();
  auto stave = std::make_unique<CLocStave>(nullptr, 0);
  // The run limits depend on the stave's spacing of 20, so the parameters are set first: half a
  // spacing is 10, ten spacings are 200.
  stave->params.SetFromStave(&page->Record(0), page->pageSize, 23, 25, 0);
  EXPECT_TRUE(stave->IsVerticalRunAt(page->ctx.runLengths, 401, 305));
  EXPECT_FALSE(stave->IsVerticalRunAt(page->ctx.runLengths, 421, 305));
  EXPECT_FALSE(stave->IsVerticalRunAt(page->ctx.runLengths, 441, 305));
  EXPECT_FALSE(stave->IsVerticalRunAt(page->ctx.runLengths, 410, 305)) << "white";
}

// The longer side gains a tenth at each end: 20 becomes 24, and about the middle (10, 5) the
// corner falls at (-2, -7), not clipped at zero. A side of 7 gains nothing.
TEST(SquareGlyphBox, SquaresAboutTheMiddleAndGrows) {
  EXPECT_EQ(SquareGlyphBox(0, 0, 20, 10), (CRecogBox{-2, -7, 24, 24}));
  EXPECT_EQ(SquareGlyphBox(0, 0, 10, 20), (CRecogBox{-7, -2, 24, 24}));
  EXPECT_EQ(SquareGlyphBox(5, 5, 7, 7), (CRecogBox{5, 5, 7, 7}));
}

}  // namespace
}  // namespace cant::recog::test
