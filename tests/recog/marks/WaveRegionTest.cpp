// Wave-ornament regions: the growth limits on drawn objects, the shape score of a profile and
// the flattening of a crossing stroke.
#include <gtest/gtest.h>

#include "MarkPage.h"
#include "recog/marks/WaveRegion.h"

namespace cant::recog::test {
namespace {

TEST(WaveRegion, ObjectsTooWideOrTooNarrowAreNeverGrown) {
  // Spacing 20: a traced object must be at least 20 and at most 50 columns wide.
  for (const auto& [width, grown] : {std::pair{60, false}, {16, false}, {30, true}, {50, true}}) {
    MarkPage p;
    p.Fill(400, 100, 400 + width, 106);
    p.Encode();
    CLocRegion region(p.Runs(), &p.page.Record(0));
    EXPECT_EQ(region.GrowFromSeed(410, 102), grown) << width;
    if (grown) {
      EXPECT_EQ(region.Rect(), CRect(400, 100, 400 + width, 106));
      EXPECT_EQ(int(region.Profile().size()), width);
    }
  }
}

// A triangle wave of period 8 on the top edge, the bottom edge one column ahead of it.
std::vector<CLocRegion::Column> Wave(int n) {
  const auto t = [](int x) {
    const int k = ((x % 8) + 8) % 8;
    return k <= 4 ? 10 - 2 * k : 2 + 2 * (k - 4);
  };
  std::vector<CLocRegion::Column> p;
  for (int x = 0; x < n; ++x) p.push_back({100 + t(x), 100 + t(x + 1) + 6});
  return p;
}

TEST(WaveRegion, AWaveWithThreeOfEveryExtremumInOrderScoresOne) {
  MarkPage page;
  page.Encode();
  CLocRegion region(page.Runs(), &page.page.Record(0));
  region.SetProfile(Wave(20), CRect(300, 102, 320, 118));
  EXPECT_DOUBLE_EQ(region.ShapeScore(), 1.0);
  // Two periods only: two of each, regularity 0.5, and the third-wave order terms lost.
  region.SetProfile(Wave(12), CRect(300, 102, 312, 118));
  EXPECT_LT(region.ShapeScore(), 0.89);
  // A flat band is no wave.
  region.SetProfile(std::vector<CLocRegion::Column>(20, {100, 106}), CRect(300, 100, 320, 106));
  EXPECT_EQ(region.ShapeScore(), 0.0);
}

TEST(WaveRegion, OnlyAStrokeNearTheMiddleIsFlattened) {
  MarkPage page;
  page.Encode();
  CLocRegion region(page.Runs(), &page.page.Record(0));
  for (const auto& [at, flattened] : {std::pair{6, false}, {9, true}, {11, true}, {12, false}}) {
    std::vector<CLocRegion::Column> p(20, {110, 114});
    p[size_t(at)] = {100, 124};  // a vertical stroke over the whole height
    region.SetProfile(p, CRect(300, 100, 320, 124));
    EXPECT_EQ(region.FlattenStroke(), flattened) << at;
    if (flattened) {
      EXPECT_EQ(region.Profile()[size_t(at)].top, 110) << at;
    }
  }
}

}  // namespace
}  // namespace cant::recog::test
