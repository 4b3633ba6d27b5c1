// Measure timing: start times, grace notes, the rhythm check and conversions.
#include <gtest/gtest.h>

#include "TreeTestSupport.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/RestChunk.h"

using namespace tree_test;

namespace {

constexpr int32_t kGraceEighth = 7168;  // an eighth in a grace event lasts a third

TEST(MeasureTiming, FourQuartersFillAFourFourBar) {
  Grid grid(1, 1);
  CMeasure* m = grid.M(0, 0);
  std::vector<CVerticalEventChunk*> events;
  for (int32_t i = 0; i < 4; ++i) events.push_back(grid.Event(m, 1000 + 8000 * i, {{0, 4, kStem}}));
  EXPECT_EQ(events[0]->GetTime(), 0);
  EXPECT_EQ(events[1]->GetTime(), 0xA800);
  EXPECT_EQ(events[2]->GetTime(), 0x15000);
  EXPECT_EQ(events[3]->GetTime(), 0x1F800);
  EXPECT_EQ(m->GetContentDuration(), 0x2A000u);
  EXPECT_FALSE(m->HasRhythmError());
  EXPECT_EQ(grid.Column(0)->GetContentDuration(), 0x2A000);
}

TEST(MeasureTiming, ShortBarWithTheMetricFlagIsAnError) {
  Grid grid(1, 1);
  CMeasure* m = grid.M(0, 0);
  for (int32_t i = 0; i < 3; ++i) grid.Event(m, 1000 + 8000 * i, {{0, 4, kStem}});
  EXPECT_TRUE(m->HasRhythmError());
  bool out = true;
  EXPECT_TRUE(m->CheckRhythm(out));
  EXPECT_FALSE(out);
}

TEST(MeasureTiming, WithoutTheMetricFlagTheColumnDecides) {
  Grid grid(2, 2);
  for (int32_t c : {0, 1}) grid.Column(c)->SetParam(5, 0);
  // Column 0: staff 1 has four quarters, staff 0 three: every measure of the column is flagged.
  for (int32_t i = 0; i < 4; ++i) grid.Event(grid.M(1, 0), 1000 + 7000 * i, {{0, 4, kStem}});
  for (int32_t i = 0; i < 3; ++i) grid.Event(grid.M(0, 0), 1000 + 8000 * i, {{0, 4, kStem}});
  EXPECT_EQ(grid.Column(0)->GetContentDuration(), 0x2A000);
  EXPECT_TRUE(grid.M(0, 0)->HasRhythmError());
  EXPECT_TRUE(grid.M(1, 0)->HasRhythmError());
  // Column 1: both staves end at 0x1F800: nothing is flagged.
  for (int32_t s : {0, 1})
    for (int32_t i = 0; i < 3; ++i) grid.Event(grid.M(s, 1), 1000 + 8000 * i, {{0, 4, kStem}});
  EXPECT_FALSE(grid.M(0, 1)->HasRhythmError());
  EXPECT_FALSE(grid.M(1, 1)->HasRhythmError());
}

TEST(MeasureTiming, WholeRestAloneInThreeFourIsNoError) {
  Grid grid(1, 1);
  grid.time->SetSignature(3, 4, true);
  CMeasure* m = grid.M(0, 0);
  grid.Event(m, 16000, {{0, 2, kRest}});
  EXPECT_FALSE(m->HasRhythmError());
  EXPECT_EQ(m->GetBarDuration(), 3 * kQuarter);
}

TEST(MeasureTiming, LongRestStartsAtItsOwnVoicesEnd) {
  Grid grid(1, 1);
  CMeasure* m = grid.M(0, 0);
  grid.Event(m, 1000, {{0, 4, kStem}, {1, 4, kStem}});
  grid.Event(m, 8000, {{0, 4, kStem}});
  auto* rest = grid.Event(m, 16000, {{1, 3, kRest}});
  auto* after = grid.Event(m, 16001, {{0, 4, kStem}});
  EXPECT_EQ(rest->GetTime(), kQuarter);
  EXPECT_EQ(after->GetTime(), 2 * kQuarter);
}

TEST(MeasureTiming, GraceEventsOnTheBeat) {
  SettingsDoc doc({CMeasure::kSettingGraceBeforeBeat});
  doc.props.SetPrefInt(CMeasure::kSettingGraceBeforeBeat, 0);
  Grid grid(1, 1);
  grid.UseSettings(doc);
  CMeasure* m = grid.M(0, 0);
  auto* g1 = grid.Event(m, 100, {{0, 5, kStem}}, true);
  auto* g2 = grid.Event(m, 200, {{0, 5, kStem}}, true);
  auto* quarter = grid.Event(m, 1000, {{0, 4, kStem}});
  EXPECT_EQ(g1->GetTime(), 0);
  EXPECT_EQ(g2->GetTime(), kGraceEighth);
  EXPECT_EQ(quarter->GetTime(), 2 * kGraceEighth);
  EXPECT_EQ(quarter->GetGraceReduction(), 2 * kGraceEighth);
}

TEST(MeasureTiming, GraceEventBeforeTheBeat) {
  SettingsDoc doc({CMeasure::kSettingGraceBeforeBeat});
  doc.props.SetPrefInt(CMeasure::kSettingGraceBeforeBeat, 1);
  Grid grid(1, 1);
  grid.UseSettings(doc);
  CMeasure* m = grid.M(0, 0);
  auto* first = grid.Event(m, 1000, {{0, 4, kStem}});
  auto* grace = grid.Event(m, 7000, {{0, 5, kStem}}, true);
  auto* note = grid.Event(m, 8000, {{0, 4, kStem}});
  EXPECT_EQ(note->GetTime(), kQuarter);
  EXPECT_EQ(grace->GetTime(), 0x8C00);
  EXPECT_EQ(first->GetVoiceChunk(0)->GetGraceReduction(), kGraceEighth);
}

TEST(MeasureTiming, GraceBeforeTheBeatIsTheDefaultWithoutSettings) {
  Grid grid(1, 1);
  CMeasure* m = grid.M(0, 0);
  grid.Event(m, 1000, {{0, 4, kStem}});
  auto* grace = grid.Event(m, 7000, {{0, 5, kStem}}, true);
  grid.Event(m, 8000, {{0, 4, kStem}});
  EXPECT_EQ(grace->GetTime(), 0x8C00);
}

// Before the beat, each voice of a grace event takes its time from the last chunk of that
// voice in an event that is not a grace event: grace events in between are passed over, a
// voice nothing before uses takes nothing, and a grace with nothing before goes on the beat.
TEST(MeasureTiming, GraceEventsBeforeTheBeatLookBackPerVoice) {
  struct Case {
    const char* name;
    bool twoGraces;     // a second grace event right after the first
    int32_t graceSlot;  // the grace event's voice
    bool quarterBefore;
    int32_t graceTimes[2];
    int32_t reductionBefore;  // taken from the quarter before (when there is one)
    int32_t mainTime;
  };
  const Case cases[] = {
      {"two graces share the quarter before", true, 0, true, {0x7000, 0x8C00}, 2 * kGraceEighth, kQuarter},
      {"a voice unused before takes nothing", false, 1, true, {0x8C00, 0}, 0, kQuarter},
      {"nothing before: on the beat", false, 0, false, {0, 0}, 0, kGraceEighth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Grid grid(1, 1);
    CMeasure* m = grid.M(0, 0);
    CVerticalEventChunk* before = c.quarterBefore ? grid.Event(m, 1000, {{0, 4, kStem}}) : nullptr;
    CVerticalEventChunk* graces[2] = {grid.Event(m, 7000, {{c.graceSlot, 5, kStem}}, true), nullptr};
    if (c.twoGraces) graces[1] = grid.Event(m, 7500, {{c.graceSlot, 5, kStem}}, true);
    auto* main = grid.Event(m, 8000, {{0, 4, kStem}});
    EXPECT_EQ(main->GetTime(), c.mainTime);
    for (int32_t g = 0; g < 2; ++g)
      if (graces[g]) EXPECT_EQ(graces[g]->GetTime(), c.graceTimes[g]) << g;
    if (before) EXPECT_EQ(before->GetVoiceChunk(0)->GetGraceReduction(), c.reductionBefore);
  }
}

TEST(MeasureTiming, Conversions) {
  Grid grid(1, 1);
  CMeasure* m = grid.M(0, 0);
  EXPECT_EQ(m->PositionToDuration(0x8000), 0x2A000);
  EXPECT_EQ(m->DurationToPosition(0x15000), 0x4000);
  auto* a = grid.Event(m, 0, {{0, 4, kStem}});
  grid.Event(m, 0x4000, {{0, 4, kStem}});
  // Beyond the last event: between it and (bar duration, bar end).
  EXPECT_EQ(m->TimeToPosition(0x1F800), 0x4000 + 0x4000 * 2 / 3);
  EXPECT_EQ(m->TimeToPosition(0xA800 / 2), 0x2000);
  EXPECT_EQ(a->GetTime(), 0);
  EXPECT_EQ(m->TimeToPositionInterpolated(0xA800), 0x4000);
  CMeasure alone(1);
  EXPECT_EQ(alone.GetBarDuration(), 0x2A000);
  EXPECT_EQ(alone.GetLeadSpacePosition(), 0);  // no column: no width to divide by
  EXPECT_EQ(alone.GetLeadSpacePositionInContent(), 0);
}

TEST(MeasureTiming, LeadSpaceAsAPosition) {
  Grid grid(1, 1);
  CMeasure* m = grid.M(0, 0);
  grid.Column(0)->SetWidth(10000);
  EXPECT_EQ(m->GetLeadSpacePosition(), static_cast<int32_t>(double(609 * 9 / 8) * 32768 / 10000));
}

TEST(MeasureTiming, RelayoutOnATablatureStaffChangesNothing) {
  Grid grid(1, 1);
  CMeasure* m = grid.M(0, 0);
  grid.Clef(m, 0, CClefChunk::kTablature);
  grid.Staff(0)->UpdateClefChain();
  ASSERT_TRUE(m->IsOnTablatureStaff());
  auto* event = grid.Event(m, 1000, {{0, 4, kStem}});
  event->SetTime(12345);
  m->RelayoutVerticals(nullptr, false, false);
  EXPECT_EQ(event->GetTime(), 12345);
}

TEST(MeasureTiming, RepeatedBarAndMultiRestAreNeverChecked) {
  Grid grid(1, 2);
  grid.Event(grid.M(0, 0), 1000, {{0, 4, kStem}});
  grid.M(0, 0)->MakeRepeatLastUndoable(nullptr, true);
  grid.M(0, 0)->ComputeVerticalTimes(0);
  EXPECT_FALSE(grid.M(0, 0)->HasRhythmError());
  grid.Column(1)->SetMultiRestCount(3);
  grid.Event(grid.M(0, 1), 1000, {{0, 4, kStem}});
  EXPECT_FALSE(grid.M(0, 1)->HasRhythmError());
}

}  // namespace

namespace {

TEST(MeasureTiming, RestAddedInVoiceZeroMovesTheNextEventOfThatVoice) {
  RegisterEventChunkClasses();
  Grid grid(1, 1);
  CMeasure* m = grid.M(0, 0);
  // A half rest alone does not hold the next event back; a quarter beside it does.
  auto* a = grid.Event(m, 1000, {{1, 3, kRest}});
  auto* b = grid.Event(m, 9000, {{0, 4, kStem}});
  EXPECT_EQ(b->GetTime(), 0);
  ASSERT_NE(CreateRestUndoable(nullptr, a, 0, 4), nullptr);
  EXPECT_EQ(b->GetTime(), 43008);
}

}  // namespace
