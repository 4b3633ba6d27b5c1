// The per-part update queue: order of recalculation, expansion to the conductor measures and
// to the measures note groups pull in, and the state between flushes.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "midi/bridge/MidiUpdateQueue.h"
#include "midi/events/MidiEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"

namespace {

// Records which measure each refreshed event stands in, as (system, track).
class RecordingBridge : public IMidiScoreBridge {
 public:
  // The event must already stand in a measure, because its measure is read without a null check.
  void RefreshEventFromScore(CMidiTrackEvent* e) override {
    CMidiMeasure* m = e->GetMeasure();
    order.emplace_back(m->GetSystem()->GetIndex(), m->GetTrack()->GetGlobalIndex());
  }
  void EnableScoreMidiSync() override {}
  void BuildMidiFromScoreOrClear(IScoreSongPartner*, CMidi*) override {}
  bool IsNativeSoundsPlayerActive() const override { return false; }
  // Holds one entry per refreshed event, not per measure. With the fixture's single event in each
  // measure, it reads directly as the order in which measures were recalculated.
  std::vector<std::pair<int32_t, int32_t>> order;
};

// A note group that pulls a further measure into the flush and counts its performances.
class PullingGroup : public IMidiMeasureGroup {
 public:
  int32_t GetKind() const override { return 13; }
  int32_t GetStartTime() const override { return 0; }
  // The group keeps one measure at a time. `listed` is set before the measure is told, so a
  // repeated call for the same measure returns false and registers nothing twice.
  bool AddMeasure(CMidiMeasure* m) override {
    if (listed == m) return false;
    listed = m;
    m->AddNoteGroup(this);
    return true;
  }
  bool RemoveMeasure(CMidiMeasure* m) override {
    if (listed != m) return false;
    listed = nullptr;
    m->RemoveNoteGroup(this);
    return true;
  }
  CMidiMeasure* listed = nullptr;
  void Apply(CMidiMeasure*) override { ++applied; }
  // Ignores the measure it is given and queues `pulled` instead, which is how a flush of one bar
  // grows to include another. With `pulled` null the group adds nothing.
  void QueueMeasureUpdate(CMidiMeasure*) override {
    if (pulled) pulled->QueueUpdate(false);
  }
  CMidiMeasure* pulled = nullptr;
  int32_t applied = 0;
};

// A part of three systems by four tracks. Only three tracks are appended, since the part already
// has track 0, the conductor.
class UpdateQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMidiScoreBridge(&bridge);
    part = song.CreatePart(0);
    for (int32_t t = 0; t < 3; ++t) part->AppendTrack(new CMidiTrack(song.NextObjectId(), part, false));
    for (int32_t s = 0; s < 3; ++s) part->AppendSystem(true);
    queue = static_cast<CMidiUpdateQueue*>(EnsureUpdateQueue(part));
    // One score-built event in every measure, so each recalculation shows up.
    for (int32_t t = 0; t < 4; ++t)
      for (int32_t s = 0; s < 3; ++s) {
        CMidiTrackEvent* e = CreateMidiEvent(0, kMidiMeta, kMetaMarker);
        e->SetTimes(0, 0);
        At(s, t)->AddEvent(e);
      }
  }
  // The bridge is a member of the fixture, so the global pointer to it has to be cleared before
  // the fixture goes.
  void TearDown() override { SetMidiScoreBridge(nullptr); }
  // Takes the system first and the track second, the same order as the recorded pairs.
  CMidiMeasure* At(int32_t system, int32_t track) { return part->GetTrack(size_t(track))->GetMeasureAt(system); }

  RecordingBridge bridge;
  CMidi song;
  CMidiPart* part = nullptr;
  CMidiUpdateQueue* queue = nullptr;
};

using Order = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(UpdateQueueTest, RecalculatesByColumnThenTracksDownToTheConductor) {
  ASSERT_EQ(part->GetTrack(0)->GetGlobalIndex(), 0);
  At(2, 0)->QueueUpdate(false);
  At(1, 3)->QueueUpdate(false);
  At(1, 1)->QueueUpdate(false);
  At(1, 1)->QueueUpdate(false);  // queued twice, queued once
  EXPECT_EQ(queue->GetQueued().size(), 3u);
  EXPECT_EQ(queue->GetPending().size(), 3u);
  part->FlushPendingUpdates(false);
  // Bar 1 comes before bar 2 although it was queued later, and its tracks run 3, 1, 0. Measure (1,
  // 0) was never queued: the flush adds it as the conductor measure of that bar. Measure (2, 0) is
  // itself a conductor measure and appears once.
  EXPECT_EQ(bridge.order, (Order{{1, 3}, {1, 1}, {1, 0}, {2, 0}}));
  EXPECT_TRUE(queue->GetQueued().empty());
  EXPECT_TRUE(queue->GetPending().empty());
  EXPECT_NE(song.GetTempoEvent(), nullptr);
}

TEST_F(UpdateQueueTest, EmptyFlushDoesNothingNotEvenTheTempoCheck) {
  part->FlushPendingUpdates(true);
  // This also shows that adding the events in SetUp queued nothing.
  EXPECT_TRUE(bridge.order.empty());
  EXPECT_EQ(song.GetTempoEvent(), nullptr);
}

TEST_F(UpdateQueueTest, FullFlushPullsInGroupMeasuresAndLetsGroupsPerform) {
  PullingGroup group;
  group.pulled = At(2, 2);
  ASSERT_TRUE(group.AddMeasure(At(0, 2)));
  At(0, 2)->QueueUpdate(false);
  part->FlushPendingUpdates(true);
  // Only (0, 2) was queued. Its group pulls in (2, 2), and each of the two bars brings its
  // conductor measure.
  EXPECT_EQ(bridge.order, (Order{{0, 2}, {0, 0}, {2, 2}, {2, 0}}));
  // One performance, for (0, 2): the pulled measure (2, 2) does not list the group.
  EXPECT_EQ(group.applied, 1);
  // The group is local to the test while the measure lives on in the fixture's song, so it must be
  // unlisted before it goes out of scope.
  group.RemoveMeasure(At(0, 2));
}

TEST_F(UpdateQueueTest, RemovedMeasureLeavesBothLists) {
  At(1, 2)->QueueUpdate(false);
  CMidiMeasure* m = At(1, 3);
  m->QueueUpdate(false);
  part->GetTrack(3)->RemoveMeasure(m, false, true);
  EXPECT_EQ(queue->GetQueued().size(), 1u);
  EXPECT_EQ(queue->GetPending().size(), 1u);
  part->FlushPendingUpdates(false);
  // The conductor measure of bar 1 is still recalculated, on account of the remaining (1, 2).
  EXPECT_EQ(bridge.order, (Order{{1, 2}, {1, 0}}));
}

}  // namespace
