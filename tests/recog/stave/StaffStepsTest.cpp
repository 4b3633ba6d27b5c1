// Staff steps of rows against generated staves of several spacings, thicknesses and tilts,
// and the cross-stave pass of a stem reaching into the neighbouring stave.
#include <gtest/gtest.h>

#include "StaveTestPage.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/StaffSteps.h"

namespace cant::recog::test {
namespace {

CStaveLineSet LinesAt(const RecogStaveRecord& r, int x) {
  CStaveLineSet l;
  l.x = x;
  CStaveLineSet::Interpolate(l, r);
  return l;
}

TEST(StaffSteps, RowsAgainstGeneratedFiveLineStaves) {
  for (const int s : {12, 16, 20, 25}) {
    for (int thickness = 1; thickness <= 4; ++thickness) {
      for (const double rise : {0.0, 10.0}) {
        cant::pages::PageSpec spec = SmallPage(1000, 500);
        spec.staves.push_back(MakeStave(200, 60, 940, s, thickness, 5, rise));
        StavePage page(spec);
        CLocStaveParams params;
        params.Init();
        params.SetFromStave(&page.Record(0), page.pageSize, 20, 22, 0);
        const int half = s / 2;
        for (const int x : {60, 333, 500, 939}) {
          const CStaveLineSet l = LinesAt(page.Record(0), x);
          const int top = l.lineY[0], bottom = l.lineY[4];
          // The generated rows: the lines are where the page has them (a tilted line's rows
          // are rounded per column, the record's between samples).
          ASSERT_TRUE(page.generated.bitmap.Black(x, bottom) || page.generated.bitmap.Black(x, bottom - 1) ||
                      page.generated.bitmap.Black(x, bottom + 1))
              << s << " " << thickness << " " << x;
          const struct {
            int y, step;
          } cases[] = {{bottom, 128}, {bottom - half, 129}, {top, 136},       {top - half, 137},
                       {top - s, 138}, {bottom + half, 127}, {bottom + s, 126}, {l.lineY[2], 132},
                       {l.lineY[3] + half, 129}};
          for (const auto& c : cases)
            EXPECT_EQ(StaffStepOfY(params, l, c.y), c.step)
                << "s " << s << " thickness " << thickness << " rise " << rise << " x " << x << " y " << c.y;
          EXPECT_EQ(StaffStepOfBox(params, CRect(x - 6, bottom - 4, x + 6, bottom + 5)), 128);
          EXPECT_EQ(StaffStepOfBox(params, CRect(x - 6, top - s - 3, x + 6, top - s + 4)), 138);
        }
      }
    }
  }
}

TEST(StaffSteps, OneLineStaveAndMissingSpacing) {
  cant::pages::PageSpec spec = SmallPage(800, 400);
  spec.staves.push_back(MakeStave(200, 50, 750, 20, 2, 1));
  StavePage page(spec);
  CLocStaveParams params;
  params.Init();
  params.SetFromStave(&page.Record(0), page.pageSize, 30, 25, 0);
  const CStaveLineSet l = LinesAt(page.Record(0), 400);
  EXPECT_EQ(StaffStepOfY(params, l, l.lineY[0]), 132);
  EXPECT_EQ(StaffStepOfY(params, l, l.lineY[0] - 10), 133);
  EXPECT_EQ(StaffStepOfY(params, l, l.lineY[0] + 10), 131);

  RecogStaveRecord flat = page.Record(0);
  flat.lineSpacing = 1;
  params.stave = &flat;
  EXPECT_EQ(StaffStepOfY(params, l, l.lineY[0] - 300), 132) << "no spacing to divide by";
}

class CrossStave : public ::testing::Test {
 protected:
  void SetUp() override {
    cant::pages::PageSpec spec = SmallPage(1000, 700);
    spec.staves.push_back(MakeStave(100, 50, 950, 20, 2));
    spec.staves.push_back(MakeStave(400, 50, 950, 20, 2));
    page = std::make_unique<StavePage>(spec);
    upperParams.Init();
    upperParams.SetFromStave(&page->Record(0), page->pageSize, 23, 25, 0);
    top = upperParams.TopLineAt(500);
    lower.Reset(nullptr, true);
    other.Reset(nullptr, true);
    lower.stemRect = CRect(500, top, 502, 480);
    lower.copyMark = 1;
  }
  CRect Head(int centre) { return CRect(478, centre - 8, 500, centre + 9); }

  std::unique_ptr<StavePage> page;
  CLocStaveParams upperParams;
  int top = 0;
  CLocStem lower, other;
};

TEST_F(CrossStave, OneNoteStemIsLeftAlone) {
  lower.AddNote(140, Head(top + 40));
  EXPECT_EQ(lower.AssignCrossStaveSteps(other, upperParams, 1), 0);
  EXPECT_EQ(lower.copyMark, 0);
  EXPECT_EQ(lower.notes[0].key, 140u);
  EXPECT_EQ(lower.notes[0].staveOffset, 0);
}

TEST_F(CrossStave, NotesInTheStaveAboveTakeItsSteps) {
  // Three heads, all in the upper stave's band; the lowest keeps its own stave.
  lower.AddNote(150, Head(top + 10));  // matched by the other stem's head
  lower.AddNote(146, Head(top + 40));  // the middle line of the upper stave
  lower.AddNote(144, Head(top + 70));
  other.AddNote(135, Head(top + 12));
  other.AddNote(120, Head(top + 200));  // the last slot never gives its step
  EXPECT_EQ(lower.AssignCrossStaveSteps(other, upperParams, 1), 2);
  EXPECT_EQ(lower.notes[0].key, 135u);
  EXPECT_EQ(lower.notes[0].staveOffset, -1);
  EXPECT_EQ(lower.notes[1].key, 132u);
  EXPECT_EQ(lower.notes[1].staveOffset, -1);
  EXPECT_EQ(lower.notes[2].key, 144u);
  EXPECT_EQ(lower.notes[2].staveOffset, 0);
}

TEST_F(CrossStave, TheStaveBelowMapsItsLinesFrom128To136) {
  // A stem of the upper stave reaching down: this time the upper stave is "other".
  CLocStaveParams lowerParams;
  lowerParams.Init();
  lowerParams.SetFromStave(&page->Record(1), page->pageSize, 23, 25, 0);
  const int t = lowerParams.TopLineAt(500);
  CLocStem upper;
  upper.Reset(nullptr, true);
  upper.stemRect = CRect(500, 100, 502, t + 80);
  // Slots by decreasing key, as the note passes leave them.
  upper.AddNote(160, Head(120));     // the highest note stays in its own stave
  upper.AddNote(150, Head(t));       // top line of the stave below
  upper.AddNote(149, Head(t + 80));  // its bottom line
  upper.AssignCrossStaveSteps(other, lowerParams, 0);
  EXPECT_EQ(upper.notes[1].key, 136u);
  EXPECT_EQ(upper.notes[2].key, 128u);
  EXPECT_EQ(upper.notes[1].staveOffset, 1);
  EXPECT_EQ(upper.notes[2].staveOffset, 1);
  EXPECT_EQ(upper.notes[0].key, 160u);
  EXPECT_EQ(upper.notes[0].staveOffset, 0);
}

}  // namespace
}  // namespace cant::recog::test
