// Bar justification: shared positions per time, widening, brackets, clefs and grace events.
#include <gtest/gtest.h>

#include "render/Justify.h"

namespace {
constexpr uint32_t kWhole = 172032;
constexpr int32_t kNo = CMeasureJustifier::kNoPosition;
}  // namespace

TEST(MeasureJustifier, QuartersOfAFourFourBar) {
  CMeasureJustifier j(1);
  for (uint32_t t : {0u, 43008u, 86016u, 129024u}) j.AddEntry(t, 500, 500, 0, int32_t(t / 6));
  ASSERT_TRUE(j.Distribute(kWhole));
  std::vector<int32_t> got;
  for (const auto& e : j.GetEntries()) got.push_back(e.newPosition);
  EXPECT_EQ(got, (std::vector<int32_t>{500, 8692, 16884, 25076}));
}

TEST(MeasureJustifier, SimultaneousEventsShareOneEntryWithTheLargerSpaces) {
  CMeasureJustifier j(2);
  j.AddEntry(86016, 300, 900, 1, 20000);
  j.AddEntry(0, 100, 100, 0, 0);
  j.AddEntry(86016, 700, 200, 0, 16000);
  j.AddEntry(86016, 1000, 1000, 0, 17000);  // a second event of row 0 at that time: position kept
  ASSERT_EQ(j.GetEntries().size(), 2u);
  const auto* e = j.FindEntry(86016);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(j.GetEntries()[0].time, 0u);
  EXPECT_EQ(e->left, 1000);
  EXPECT_EQ(e->right, 1000);
  EXPECT_EQ(e->oldPositions, (std::vector<int32_t>{16000, 20000}));
  EXPECT_EQ(j.GetEntries()[0].oldPositions, (std::vector<int32_t>{0, kNo}));
}

TEST(MeasureJustifier, CrowdedBarsWidenOnceAndTheSecondPassDropsTheQuarterRule) {
  struct Case {
    int32_t spaces;
    int32_t widened;
    bool secondPass;
  };
  const Case cases[] = {{26000, 13335, true}, {40000, 16279, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spaces);
    CMeasureJustifier j(1);
    j.AddEntry(0, c.spaces / 2, c.spaces / 2, 0, 0);
    EXPECT_FALSE(j.Distribute(kWhole));
    EXPECT_EQ(j.GetRequiredWidth(), c.spaces);
    EXPECT_EQ(j.WidenedWidth(10668), c.widened);
    EXPECT_EQ(j.Distribute(kWhole), c.secondPass);
  }
  CMeasureJustifier fixed(1, false);
  fixed.AddEntry(0, 13000, 13000, 0, 0);
  EXPECT_FALSE(fixed.Distribute(kWhole));
  EXPECT_EQ(fixed.WidenedWidth(10668), 0);
}

TEST(MeasureJustifier, EmptyColumnDurationFailsWithoutRequiringWidth) {
  CMeasureJustifier j(1);
  j.AddEntry(0, 500, 500, 0, 0);
  EXPECT_FALSE(j.Distribute(0));
  EXPECT_EQ(j.GetRequiredWidth(), 0);
  EXPECT_EQ(j.WidenedWidth(10668), 0);
}

TEST(MeasureJustifier, ClefsGraceEventsAndOtherChunksFollowTheEvents) {
  CMeasureJustifier j(2);
  j.AddEntry(0, 0, 0, 0, 4000);
  j.AddEntry(86016, 0, 0, 0, 20000);
  j.AddEntry(86016, 0, 0, 1, 20000);
  // New positions as if distributed: 10000 and 12000.
  auto& entries = const_cast<std::vector<CMeasureJustifier::Entry>&>(j.GetEntries());
  entries[0].newPosition = 10000;
  entries[1].newPosition = 12000;

  EXPECT_EQ(j.ClefPosition(0, 15000, 500), 11000);
  EXPECT_EQ(j.ClefPosition(0, 15000, 1000), 10001);
  EXPECT_EQ(j.ClefPosition(0, 0, 500), 0);

  // Halfway between the old positions lands halfway between the new ones; past the last
  // event the bar end brackets it.
  EXPECT_EQ(j.Interpolate(0, 12000), 11000);
  EXPECT_EQ(j.Interpolate(0, 26384), 12000 + int32_t(6384.0 / 12768 * 20768));
  // Row 1 has no event at time 0: the bar start brackets from below.
  EXPECT_EQ(j.Interpolate(1, 10000), 6000);
  // A chunk at the very position of its row's first event stays with that event.
  CMeasureJustifier z(1);
  z.AddEntry(0, 0, 0, 0, 0);
  const_cast<std::vector<CMeasureJustifier::Entry>&>(z.GetEntries())[0].newPosition = 700;
  EXPECT_EQ(z.Interpolate(0, 0), 700);

  int32_t target = 0;
  EXPECT_TRUE(CMeasureJustifier::GracePosition(15000, kNo, target));
  EXPECT_EQ(target, 14999);
  EXPECT_TRUE(CMeasureJustifier::GracePosition(target, kNo, target));
  EXPECT_EQ(target, 14998);
  EXPECT_TRUE(CMeasureJustifier::GracePosition(kNo, 3000, target));
  EXPECT_EQ(target, 3001);
  EXPECT_FALSE(CMeasureJustifier::GracePosition(kNo, kNo, target));
}
