/*
 * Checks the outline of thick curves, rounding with a carried error and the height offsets of arcs
 * as plain numbers, then what the painter puts out for arcs and beams. The drawing tests attach a
 * painter to a recording surface and inspect the recorded calls. Expected device coordinates come
 * from the same painter's conversions, so they follow the zoom in use.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "score/spanning/ArcChunk.h"
#include "render/ThickBezier.h"
#include "render/RecordingSurface.h"
#include "render/ScorePainter.h"

TEST(ThickBezier, EmptyAndThin) {
  // The first and last points coincide, which alone makes the band empty although the inner points
  // differ.
  const BezierPoint same[4] = {{5, 5}, {10, 0}, {20, 0}, {5, 5}};
  EXPECT_TRUE(ComputeThickBezier(same, 10).empty);
  const BezierPoint curve[4] = {{0, 0}, {100, -60}, {400, -60}, {500, 0}};
  const ThickBezierBand thin = ComputeThickBezier(curve, 1.5);
  EXPECT_TRUE(thin.thin);
  EXPECT_TRUE(thin.steps.empty());
}

TEST(ThickBezier, StepsWidthsAndEnds) {
  const BezierPoint curve[4] = {{0, 0}, {100, -60}, {400, -60}, {500, 0}};
  const ThickBezierBand band = ComputeThickBezier(curve, 10);
  ASSERT_EQ(band.steps.size(), 201u);  // the start and 200 steps
  // Step 100 of 200 is the curve's middle. Step 85 is at 0.425, inside the fifth from 0.4 to 0.6
  // that has full width; step 25, at 0.125, still has the end width, and step 50, at 0.25, lies
  // between the two.
  EXPECT_DOUBLE_EQ(band.steps[100].width, 10);
  EXPECT_DOUBLE_EQ(band.steps[85].width, 10);  // middle fifth
  EXPECT_DOUBLE_EQ(band.steps[1].width, 3.125);
  EXPECT_DOUBLE_EQ(band.steps[25].width, 3.125);
  EXPECT_LT(band.steps[50].width, 10);
  EXPECT_GT(band.steps[50].width, 3.125);
  const ThickBezierStep& first = band.steps.front();
  EXPECT_EQ(first.left.x, 0);
  EXPECT_EQ(first.right.y, 0);
  const ThickBezierStep& last = band.steps.back();
  EXPECT_EQ(last.left.x, 500);
  EXPECT_EQ(last.right.x, 500);
  EXPECT_EQ(last.left.y, 0);
  // In the middle the edges lie t apart across the curve.
  const ThickBezierStep& mid = band.steps[100];
  EXPECT_NEAR(std::hypot(mid.left.x - mid.right.x, mid.left.y - mid.right.y), 10, 0.5);
  // Small thickness: at least 100 steps.
  EXPECT_EQ(ComputeThickBezier(curve, 3).steps.size(), 101u);
}

TEST(ThickBezier, VanishingFirstDifferenceStillDrawsTheCurve) {
  // The first two points coincide, so the curve has no direction at its very start; the steps must
  // still be made and reach x 300.
  const BezierPoint cusp[4] = {{0, 0}, {0, 0}, {300, 0}, {300, 0}};
  const ThickBezierBand band = ComputeThickBezier(cusp, 4);
  ASSERT_EQ(band.steps.size(), 101u);
  EXPECT_EQ(band.steps.back().centre.x, 300);
}

TEST(ThickBezier, RoundWithCarry) {
  double e = 0;
  EXPECT_EQ(RoundWithCarry(1.4, e), 1);
  // The carry is the result less the value put in: 1 - 1.4 = -0.4 here, and 3 - 2.6 = 0.4 below.
  EXPECT_NEAR(e, -0.4, 1e-9);
  EXPECT_EQ(RoundWithCarry(1.2, e), 1);  // 1.2 - 0.4 = 0.8 -> still 1 (c = 1)
  e = 0;
  EXPECT_EQ(RoundWithCarry(2.6, e), 3);
  EXPECT_NEAR(e, 0.4, 1e-9);
}

TEST(ArcHeights, NormalizedOffsets) {
  struct Case {
    int32_t s, e, o1, o2, want1, want2;
  };
  // At a distance of 767 each offset becomes 768 with its own sign, and zero counts as positive.
  // From 768 on the first offset's sign goes to both, as -10 and 10 give -375 and -576, and the
  // sizes 576 and 375 swap places with the slope.
  for (const Case c : {Case{0, 767, 100, -5, 768, -768}, {0, 767, 0, 0, 768, 768}, {0, 768, 10, 10, 576, 375},
                       {0, 768, -10, 10, -375, -576}, {768, 0, 10, 10, 375, 576}, {768, 0, -1, 1, -576, -375}}) {
    int32_t o1 = c.o1, o2 = c.o2;
    CArcChunkData::NormalizedOffsets(c.s, c.e, o1, o2);
    EXPECT_EQ(o1, c.want1) << c.s << " " << c.e;
    EXPECT_EQ(o2, c.want2) << c.s << " " << c.e;
  }
}

namespace {
// A painter with one staff of the given space (layout units) at the zoom, recording.
struct RecordedStaff {
  explicit RecordedStaff(double zoom) {
    painter.SetZoom(zoom);
    painter.Reset(0);
    painter.AddPage(&page, 77724, 100584, 4572, 4572, 4572, 4572, 0, 0, false);
    painter.AddLineMetrics(0, &staff, 0, 2000, 640, 2000, 1, false, false, true, true, false, {}, 0x8008, 0x8000);
    painter.AttachDC(&surface, false, false);
    painter.SelectStaff(&staff);
    painter.LoadStaffOrigin();
  }
  // The surface is declared after the painter and so destroyed before it; the painter has to let
  // go of it first.
  ~RecordedStaff() { painter.DetachDC(); }
  int page = 0, staff = 0;
  cant::render::CScorePainter painter;
  cant::render::CRecordingSurface surface;
};
using Op = cant::render::RecordedCall::Op;
}  // namespace

TEST(ArcDrawing, ThinOnSmallStavesThickBandOtherwiseClippedToThePiece) {
  const int xs[4] = {1000, 3000, 7000, 9000};
  const int words[4] = {0x8800A00, 0x8801200, 0x8801200, 0x8800A00};
  {
    RecordedStaff small(1.0);  // staff space 6 device units
    // Makes sure the zoom lands on the intended side of the limit of 12, below which an arc is one
    // cubic stroke instead of a filled band.
    ASSERT_LT(small.painter.GetStaffSpace(), 12);
    small.painter.DrawArc(xs, words, 0, 10000);
    ASSERT_EQ(small.surface.CallsOf(Op::Cubic).size(), 1u);
    EXPECT_TRUE(small.surface.CallsOf(Op::Polygon).empty());
    EXPECT_TRUE(small.surface.Calls().front().clipped);
  }
  {
    RecordedStaff large(4.0);
    ASSERT_GE(large.painter.GetStaffSpace(), 12);
    // The clip from 2000 to 5000 lies inside the curve, which runs from 1000 to 9000. The polygon
    // still starts at 1000, so a piece cuts the whole curve by clipping and doesn't shorten it.
    large.painter.DrawArc(xs, words, 2000, 5000);
    const auto polygons = large.surface.CallsOf(Op::Polygon);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_TRUE(large.surface.CallsOf(Op::Cubic).empty());
    const auto& call = polygons.front();
    ASSERT_TRUE(call.clipped);
    ASSERT_EQ(call.clip.size(), 1u);
    EXPECT_EQ(call.clip[0].left, large.painter.XToDevice(2000));
    EXPECT_EQ(call.clip[0].right, large.painter.XToDevice(5000));
    // The band starts and ends at the curve's ends.
    EXPECT_EQ(call.points.front().x, large.painter.XToDevice(1000));
    EXPECT_FALSE(large.surface.IsClipped());
  }
  {
    RecordedStaff large(4.0);
    const int same[4] = {1000, 3000, 7000, 1000};
    const int flat[4] = {0x8800A00, 0x8801200, 0x8801200, 0x8800A00};
    large.painter.DrawArc(same, flat, 0, 10000);
    EXPECT_TRUE(large.surface.Calls().empty());
  }
}

TEST(BeamDrawing, StrokesAreClippedPolygonsOnTheLine) {
  RecordedStaff staff(4.0);
  // Two strokes of a down-stem group between x 1000 and 3000 of a line rising 512 over 4000.
  staff.painter.DrawBeam(2, 4000, 512, 0, 1000, 3000, 0x8801000, true, false);
  const auto polygons = staff.surface.CallsOf(Op::Polygon);
  ASSERT_EQ(polygons.size(), 2u);
  const auto& first = polygons[0].points;
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0].x, staff.painter.XToDevice(1000));
  EXPECT_EQ(first[1].x, staff.painter.XToDevice(3000));
  // The first stroke's top edge lies 187 above the line at the stroke's left end.
  EXPECT_EQ(first[0].y, staff.painter.PitchExToY(0x8801000 + 128 + 187));
  EXPECT_LT(polygons[1].points[0].y, first[0].y);  // the second stacks higher
  staff.surface.Clear();
  // The stroke starts and ends at x 3000, so it has no width and nothing is drawn.
  staff.painter.DrawBeam(1, 4000, 0, 0, 3000, 3000, 0x8801000, false, false);
  EXPECT_TRUE(staff.surface.Calls().empty());
}
