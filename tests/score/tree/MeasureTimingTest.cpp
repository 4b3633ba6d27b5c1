// Measure timing: start times, grace notes, the rhythm check and conversions.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

namespace {

// Each event's position, time and grace reduction, then the content length and rhythm flag.
std::string Timing(const CMeasure* measure) {
  std::ostringstream out;
  std::vector<CVerticalEventChunk*> events;
  measure->CollectVerticalEvents(events);
  for (CVerticalEventChunk* e : events) out << e->GetPosition() << "@" << e->GetTime() << "-" << e->GetGraceReduction() << " ";
  out << "| " << measure->GetContentDuration() << (measure->HasRhythmError() ? " error" : "");
  return out.str();
}

// Inside a batch, a timing pass starts at the first event a change reaches, from the running
// ends the event before it left. Edits in the middle of a measure (events put in before
// others, voices added and taken away, dots changed, events removed, a grace event, long
// rests, a change that declares no position) give, after each edit, the times of the same
// edits made outside a batch, and the same length and rhythm flag once the batch closes.
TEST(MeasureTiming, TimesInABatchFollowEditsAnywhereInTheMeasure) {
  enum Kind { kAddEvent, kAddGrace, kAddVoice, kDots, kRemoveVoice, kRemoveEvent };
  struct Edit {
    Kind kind;
    int32_t position;
    int32_t slot;
    int32_t value;  // duration code, or dots
    uint32_t tag;
    bool declared;  // made inside a ContextChangeScope at its position
  };
  const Edit edits[] = {
      {kAddEvent, 0, 0, 4, kStem, true},      {kAddEvent, 8000, 0, 4, kStem, true},
      {kAddEvent, 16000, 0, 5, kStem, true},  {kAddEvent, 4000, 0, 5, kStem, true},
      {kAddVoice, 0, 1, 3, kRest, true},      {kDots, 4000, 0, 1, 0, true},
      {kAddEvent, 20000, 1, 4, kStem, true},  {kRemoveVoice, 8000, 0, 0, 0, true},
      {kAddVoice, 8000, 2, 6, kStem, true},   {kAddEvent, 2000, 2, 6, kRest, true},
      {kDots, 0, 0, 1, 0, false},             {kAddGrace, 12000, 0, 5, kStem, true},
      {kDots, 16000, 0, 2, 0, true},          {kRemoveEvent, 12000, 0, 0, 0, true},
      {kRemoveEvent, 4000, 0, 0, 0, false},   {kAddEvent, 30000, 3, 2, kRest, true},
      {kAddVoice, 20000, 0, 5, kStem, true},  {kRemoveVoice, 20000, 1, 0, 0, true},
  };
  Grid grid(1, 2);
  CMeasure* single = grid.M(0, 0);
  CMeasure* batched = grid.M(0, 1);
  auto at = [](CMeasure* measure, int32_t position) {
    std::vector<CVerticalEventChunk*> events;
    measure->CollectVerticalEvents(events);
    for (CVerticalEventChunk* e : events)
      if (e->GetPosition() == position) return e;
    return static_cast<CVerticalEventChunk*>(nullptr);
  };
  auto apply = [&](CMeasure* measure, const Edit& edit) {
    std::optional<CMeasure::ContextChangeScope> declared;
    if (edit.declared) declared.emplace(*measure, edit.position);
    if (edit.kind == kAddEvent || edit.kind == kAddGrace) {
      // As a builder adds one: empty first (no timing), its own time set, then a voice.
      auto* event = new CVerticalEventChunk(grid.NextId());
      event->SetPositionRaw(edit.position);
      event->SetGrace(edit.kind == kAddGrace);
      {
        CMeasure::UntimedAddScope untimed(*measure);
        measure->AddChunk(event);
      }
      event->SetTime(12345);
    }
    CVerticalEventChunk* event = at(measure, edit.position);
    ASSERT_NE(event, nullptr);
    switch (edit.kind) {
      case kAddEvent:
      case kAddGrace:
      case kAddVoice: {
        auto* voice = new TestVoice(grid.NextId(), edit.value, edit.tag);
        voice->SetVoiceRaw(edit.slot);
        int32_t slot = edit.slot;
        ASSERT_TRUE(event->AddVoice(voice, slot));
        break;
      }
      case kDots:
        event->GetVoiceChunk(edit.slot)->SetDots(edit.value);
        break;
      case kRemoveVoice:
        event->GetVoiceChunk(edit.slot)->DetachFromVerticalEvent(true);
        break;
      case kRemoveEvent:
        ASSERT_TRUE(measure->RemoveChunk(event, true, nullptr));
        break;
    }
  };
  {
    CMeasure::BatchScope batch(*batched);
    for (size_t i = 0; i < std::size(edits); ++i) {
      apply(single, edits[i]);
      apply(batched, edits[i]);
      batched->ApplyPendingTimes();
      const std::string wanted = Timing(single);
      const std::string found = Timing(batched);
      EXPECT_EQ(found.substr(0, found.find('|')), wanted.substr(0, wanted.find('|'))) << i;
    }
  }
  EXPECT_EQ(Timing(batched), Timing(single));
  EXPECT_FALSE(batched->AreTimesPending());
}

// A score taken apart by a thread's destructors after the timing passes' per-thread lists
// went away (as a static destructor at exit does on the main thread): its measures still time
// their events as chunks leave, grace events too.
TEST(MeasureTiming, MeasuresTimedAfterTheThreadsOwnListsAreGone) {
  struct Result {
    uint32_t first = 1, second = 1;
  } result;
  struct TakenApart {
    std::unique_ptr<Grid> grid;
    std::vector<CVerticalEventChunk*> events;
    Result* result = nullptr;
    ~TakenApart() {
      if (!grid) return;
      for (CVerticalEventChunk* event : events) grid->M(0, 0)->RemoveChunk(event, true, nullptr);
      result->first = grid->M(0, 0)->GetContentDuration();
      grid->M(0, 1)->ComputeTimes(false);
      result->second = grid->M(0, 1)->GetContentDuration();
    }
  };
  std::thread([&result] {
    // Made before the first timing pass of the thread: taken apart after its lists.
    thread_local TakenApart kept;
    kept.result = &result;
    kept.grid = std::make_unique<Grid>(1, 2);
    // Column 0: a grace event before the beat; column 1: one on the beat.
    CMeasure* first = kept.grid->M(0, 0);
    kept.events.push_back(kept.grid->Event(first, 1000, {{0, 4, kStem}}));
    kept.events.push_back(kept.grid->Event(first, 2000, {{0, 5, kStem}}, true));
    kept.events.push_back(kept.grid->Event(first, 8000, {{0, 4, kStem}}));
    CMeasure* second = kept.grid->M(0, 1);
    kept.grid->Event(second, 500, {{0, 5, kStem}}, true);
    kept.grid->Event(second, 1000, {{0, 4, kStem}});
  }).join();
  EXPECT_EQ(result.first, 0u);
  EXPECT_EQ(result.second, static_cast<uint32_t>(kQuarter));
}

}  // namespace
