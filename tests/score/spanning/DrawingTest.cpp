#include <gtest/gtest.h>

#include <cmath>

#include "score/spanning/ArcChunk.h"
#include "score/spanning/ThickBezier.h"

TEST(ThickBezier, EmptyAndThin) {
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
  const BezierPoint cusp[4] = {{0, 0}, {0, 0}, {300, 0}, {300, 0}};
  const ThickBezierBand band = ComputeThickBezier(cusp, 4);
  ASSERT_EQ(band.steps.size(), 101u);
  EXPECT_EQ(band.steps.back().centre.x, 300);
}

TEST(ThickBezier, RoundWithCarry) {
  double e = 0;
  EXPECT_EQ(RoundWithCarry(1.4, e), 1);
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
  for (const Case c : {Case{0, 767, 100, -5, 768, -768}, {0, 767, 0, 0, 768, 768}, {0, 768, 10, 10, 576, 375},
                       {0, 768, -10, 10, -375, -576}, {768, 0, 10, 10, 375, 576}, {768, 0, -1, 1, -576, -375}}) {
    int32_t o1 = c.o1, o2 = c.o2;
    CArcChunkData::NormalizedOffsets(c.s, c.e, o1, o2);
    EXPECT_EQ(o1, c.want1) << c.s << " " << c.e;
    EXPECT_EQ(o2, c.want2) << c.s << " " << c.e;
  }
}
