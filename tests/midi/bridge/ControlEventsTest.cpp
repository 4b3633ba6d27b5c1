// Controller events of a control source: kept, updated, deleted or created to match its
// controls.
#include <gtest/gtest.h>

#include <vector>

#include "midi/bridge/ControlEvents.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "score/model/ControlChange.h"

namespace {

// Derives each control from its index, so the expected events can be computed: index 2 has
// controller 66, value 30 and time 86016. Only count varies, which lets a test shrink the source
// between two builds; the setters do nothing.
class TestControls : public IControlChange {
 public:
  int32_t GetControlCount() const override { return count; }
  int32_t GetControlVoice(int32_t) const override { return -1; }
  int32_t GetController(int32_t i) const override { return 64 + i; }
  int32_t GetControlValue(int32_t i) const override { return 10 * (i + 1); }
  void SetControlValueUndoable(CUndoTransaction*, int32_t, int32_t) override {}
  int32_t GetControlTime(int32_t i) const override { return 43008 * i; }
  void MoveToMidiPosition(CUndoTransaction*, CMidiSystem*, int32_t, int32_t) override {}
  int32_t count = 0;
};

class ControlEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMidiPart* part = song.CreatePart(0);
    auto* track = new CMidiTrack(0, part, false);
    part->AppendTrack(track);
    // The system is appended once the track is in the part, and the track then has a bar at index
    // 0.
    part->AppendSystem(true);
    measure = track->GetMeasureAt(0);
  }
  CMidi song;
  CMidiMeasure* measure = nullptr;
};

TEST_F(ControlEventsTest, SurplusOwnedEventsAreDeletedTheRestUpdated) {
  TestControls controls;
  controls.count = 5;
  BuildControlEvents(&controls, measure, nullptr);
  ASSERT_EQ(controls.GetControlEvents().size(), 5u);
  // A copy of the pointers, because the second build changes the source's own list. Only the first
  // three are compared later, to prove that those events were reused and not made anew.
  const std::vector<IControlEventLink*> before = controls.GetControlEvents();
  controls.count = 3;
  CMidiControlEvent* last = BuildControlEvents(&controls, measure, nullptr);
  ASSERT_EQ(controls.GetControlEvents().size(), 3u);
  EXPECT_EQ(measure->GetEventCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    auto* e = dynamic_cast<CMidiControlEvent*>(controls.GetControlEvents()[size_t(i)]);
    EXPECT_EQ(e, before[size_t(i)]);
    EXPECT_EQ(e->GetController(), 64 + i);
    EXPECT_EQ(e->GetValue(), 10 * (i + 1));
    // Score time becomes MIDI ticks at 43008 to 120, so index 2 moves from 86016 to 240.
    EXPECT_EQ(e->GetTime(), 120 * i);
    EXPECT_EQ(e->GetControlIndex(), i);
  }
  // The build returns the event of the last remaining control, here index 2.
  EXPECT_EQ(last, controls.GetControlEvents()[2]);
}

TEST_F(ControlEventsTest, NoControlsAndNoneOwnedMakesNothing) {
  TestControls controls;
  // With no control there is no last event to return, so the result is null and the bar stays
  // empty.
  EXPECT_EQ(BuildControlEvents(&controls, measure, nullptr), nullptr);
  EXPECT_EQ(measure->GetEventCount(), 0);
}

}  // namespace
