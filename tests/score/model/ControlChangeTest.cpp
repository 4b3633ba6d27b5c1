/*
 * Checks the two-way link between a control change and its events. Adding an event lists it and
 * sets its owner and index; removing it, or destroying the owner, resets them to null and -1. The
 * event's setter calls AddControlEvent again, so the owner must list an event before it calls the
 * setter, or the two would call each other without end.
 */
#include <gtest/gtest.h>

#include <memory>

#include "score/model/ControlChange.h"

namespace {

struct Event : IControlEventLink {
  void SetControlOwner(IControlChange* o, int32_t i) override {
    owner = o;
    index = i;
    if (o) o->AddControlEvent(this, i);  // the event's setter calls back; the list has it
  }
  IControlChange* owner = nullptr;
  int32_t index = -1;
};

struct Pedal : IControlChange {
  int32_t GetControlCount() const override { return 1; }
  int32_t GetControlVoice(int32_t) const override { return 0; }
  int32_t GetController(int32_t) const override { return 64; }
  int32_t GetControlValue(int32_t) const override { return 127; }
  void SetControlValueUndoable(CUndoTransaction*, int32_t, int32_t) override {}
  int32_t GetControlTime(int32_t) const override { return 0; }
  void MoveToMidiPosition(CUndoTransaction*, CMidiSystem*, int32_t, int32_t) override {}
};

TEST(ControlChange, EventsKnowTheirOwnerUntilItGoes) {
  // The events are declared outside the inner block so that they outlive the pedal and can show
  // what its destructor did to them.
  Event e1, e2;
  {
    Pedal pedal;
    pedal.AddControlEvent(&e1, 0);
    pedal.AddControlEvent(&e1, 0);
    pedal.AddControlEvent(&e2, 1);
    EXPECT_EQ(pedal.GetControlEvents().size(), 2u);
    EXPECT_EQ(e2.owner, &pedal);
    EXPECT_EQ(e2.index, 1);
    pedal.RemoveControlEvent(&e2);
    EXPECT_EQ(e2.owner, nullptr);
    EXPECT_EQ(e2.index, -1);
    pedal.RemoveControlEvent(&e2);  // not listed: nothing
  }
  EXPECT_EQ(e1.owner, nullptr);
  EXPECT_EQ(e1.index, -1);
}

}  // namespace
