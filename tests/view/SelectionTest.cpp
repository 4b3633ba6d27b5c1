/*
 * Checks the dragged selection band and the set of selected chunks and bars directly, without a
 * window or mouse. The band cases feed start and move points and read back the drag state, the
 * shapes to draw and the direction. The selection cases add chunks or bars, then query the result,
 * including what an empty selection answers.
 */
#include <gtest/gtest.h>

#include <memory>

#include "score/model/RestChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "support/LayoutBuilder.h"
#include "view/EditSelection.h"

namespace {

TEST(SelectionRect, ABandIsDraggedOnlyBeyondFortyPixels) {
  const struct {
    // The limit is exclusive and tested per axis: 40 both ways is no drag, while 41 on one axis is
    // enough.
    int dx, dy;
    bool dragged;
  } cases[] = {{40, 40, false}, {-40, -40, false}, {41, 0, true}, {0, 41, true}, {-41, 3, true}, {0, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    CSelectionRect band;
    band.Start(100, 100, 1000, 1000);
    band.MoveTo(100 + c.dx, 100 + c.dy, 0, 0);
    EXPECT_EQ(band.IsDragged(), c.dragged);
  }
}

TEST(SelectionRect, TheFirstDrawHasNoPreviousBandAndDirectionIsKept) {
  CSelectionRect band;
  band.Start(10, 50, 0, 0);
  band.MoveTo(60, 20, 0, 0);
  auto first = band.GetDrawShapes({0, 0}, CRect{0, 0, 100, 100});
  EXPECT_FALSE(first.hasPrevious);
  // The drag runs right and up from (10,50) to (60,20), so top and bottom are swapped to keep the
  // rectangle ordered.
  EXPECT_EQ(first.current, (CRect{10, 20, 60, 50}));
  band.MoveTo(70, 90, 0, 0);
  auto second = band.GetDrawShapes({0, 5}, CRect{0, 0, 100, 100});
  ASSERT_TRUE(second.hasPrevious);
  EXPECT_EQ(second.previous, (CRect{10, 20, 60, 50}));
  // The vertical offset of 5 is subtracted from the clip: 0 to 100 becomes -5 to 95.
  EXPECT_EQ(second.clip, (CRect{0, -5, 100, 95}));
  band.UpdateDirection();
  EXPECT_FALSE(band.IsUpward());
  band.MoveTo(10, 0, 0, 0);
  band.UpdateDirection();
  EXPECT_TRUE(band.IsUpward());
}

TEST(EditSelection, CommonVoiceOfItsChunks) {
  auto a = std::make_unique<CRestChunk>(1, 4);
  auto b = std::make_unique<CRestChunk>(2, 4);
  auto c = std::make_unique<CRestChunk>(3, 4);
  a->SetVoiceRaw(1);
  b->SetVoiceRaw(1);
  c->SetVoiceRaw(2);
  CEditSelection none;
  EXPECT_EQ(none.GetCommonVoice(), -2);
  CEditSelection same;
  // The chunks stay owned by the test's pointers; a is put in two selections.
  same.AddChunk(a.get());
  same.AddChunk(b.get());
  EXPECT_EQ(same.GetCommonVoice(), 1);
  CEditSelection mixed;
  mixed.AddChunk(a.get());
  mixed.AddChunk(c.get());
  EXPECT_EQ(mixed.GetCommonVoice(), -1);
}

TEST(EditSelection, MeasureRectanglesAndDifferences) {
  layout_test::ScoreBuilder b(3, std::vector<int32_t>(5, 10668));
  CSystemManager* grid = b.Grid();
  CEditSelection s;
  s.FillMeasureRectangle(*grid);  // nothing selected: nothing happens
  EXPECT_TRUE(s.IsEmpty());
  s.AddMeasure(grid->GetStaff(0)->GetMeasure(3));
  s.AddMeasure(grid->GetStaff(2)->GetMeasure(1));
  // The two bars are opposite corners: staves 0 to 2 by columns 1 to 3 give nine.
  s.FillMeasureRectangle(*grid);
  ASSERT_EQ(s.Measures().size(), 9u);
  for (int staff = 0; staff <= 2; ++staff)
    for (int column = 1; column <= 3; ++column) EXPECT_TRUE(s.ContainsMeasure(grid->GetStaff(staff)->GetMeasure(column)));
  EXPECT_FALSE(s.ContainsMeasure(grid->GetStaff(0)->GetMeasure(0)));
  EXPECT_EQ(s.GetFirstMeasure(-1), grid->GetStaff(0)->GetMeasure(1));
  EXPECT_EQ(s.GetFirstMeasure(2), grid->GetStaff(2)->GetMeasure(1));
  EXPECT_TRUE(s.Difference(s).IsEmpty());
  CEditSelection part;
  part.AddMeasure(grid->GetStaff(1)->GetMeasure(2));
  // Difference is one-way: nine less one leaves eight, the reverse leaves none.
  EXPECT_EQ(s.Difference(part).Measures().size(), 8u);
  EXPECT_TRUE(part.Difference(s).IsEmpty());
  EXPECT_LE(s.GetLowestBarNumber(), s.GetHighestBarNumber());
  CEditSelection empty;
  EXPECT_EQ(empty.GetLowestBarNumber(), 0x7FFFFFFF);
  EXPECT_EQ(empty.GetHighestBarNumber(), -1);
}

}  // namespace
