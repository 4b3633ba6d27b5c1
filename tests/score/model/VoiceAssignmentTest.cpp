/*
 * Checks how the chunks of an event are given their voice slots so that musical lines stay in one
 * voice from event to event. An order is first computed as an array in which entry i names the
 * present slot of the chunk that should go to slot i; AssignVoicesUndoable then carries it out.
 * The first event of a bar is ordered by height and stem direction, and later ones by the voices
 * sounding before them. The last tests cover the order keys and the moving of voices between
 * events.
 */
#include <gtest/gtest.h>

#include "EventFakes.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/VoiceAssignment.h"
#include "undo/UndoTransaction.h"

using namespace fakes;

namespace {

constexpr uint32_t kStem = ruz::MakeTag("stem");

struct Bar {
  ContextMeasure measure{1};

  CVerticalEventChunk* Event(uint32_t id, int32_t position, int32_t time) {
    auto* event = new CVerticalEventChunk(id);
    event->SetPositionRaw(position);
    event->SetTime(time);
    event->AttachToMeasure(&measure);
    return event;
  }
  // The voice number is set before the chunk joins the event, because it decides the slot. The
  // event then owns the voice, and the returned pointer serves for later comparison.
  static TestVoice* Put(CVerticalEventChunk* event, int32_t slot, uint32_t id, int32_t high, bool down,
                        int32_t code = 4) {
    auto* voice = new TestVoice(id, code, kStem, high, high, down);
    voice->SetVoiceRaw(slot);
    EXPECT_TRUE(voice->SetVerticalEvent(event));
    EXPECT_EQ(event->GetVoiceChunk(slot), voice);
    return voice;
  }
};

// An array parameter is just a pointer, so the four entries are copied into a vector to be
// compared by value.
std::vector<int32_t> Order(const int32_t o[4]) { return {o[0], o[1], o[2], o[3]}; }

}  // namespace

TEST(VoiceAssignmentDefault, LoneChunkMovesToTheFirstSlot) {
  Bar bar;
  CVerticalEventChunk* event = bar.Event(10, 100, 0);
  Bar::Put(event, 2, 20, 0x88004, false);
  int32_t order[4];
  ComputeDefaultVoiceOrder(*event, order);
  // The chunk in slot 2 comes to slot 0, and the empty slots 0, 1 and 3 follow in their old order.
  EXPECT_EQ(Order(order), (std::vector<int32_t>{2, 0, 1, 3}));
  // As the first event of the bar it takes the default order.
  ComputeVoiceOrder(*event, order);
  EXPECT_EQ(Order(order), (std::vector<int32_t>{2, 0, 1, 3}));
  event->AssignVoicesUndoable(nullptr, false);
  EXPECT_EQ(event->GetVoiceChunk(0)->GetObjectId(), 20u);
  EXPECT_EQ(event->GetVoiceChunk(0)->GetVoice(), 0);
}

TEST(VoiceAssignmentDefault, HigherFirstAndUpStemsFirstOnEqualSteps) {
  Bar bar;
  CVerticalEventChunk* event = bar.Event(10, 100, 0);
  Bar::Put(event, 0, 20, 0x88004, true);
  Bar::Put(event, 1, 21, 0x88004, false);
  Bar::Put(event, 2, 22, 0x88009, true);
  int32_t order[4];
  ComputeDefaultVoiceOrder(*event, order);
  // The chunk in slot 2 is highest and goes first. The other two share a step, so the one in slot
  // 1 with its stem up comes before the one in slot 0 with its stem down.
  EXPECT_EQ(Order(order), (std::vector<int32_t>{2, 1, 0, 3}));
}

TEST(VoiceAssignmentDefault, PermanentVoicesKeepTheirSlot) {
  Bar bar;
  CVerticalEventChunk* first = bar.Event(10, 100, 0);
  Bar::Put(first, 0, 20, 0x88002, false);
  CVerticalEventChunk* event = bar.Event(11, 200, 43008);
  // The step equals that of voice 0 in the first event, so without the permanent voice the chunk
  // would be drawn away from slot 3.
  TestVoice* fixed = Bar::Put(event, 3, 21, 0x88002, false);  // would fit voice 0 best
  fixed->SetPermanentVoiceRaw(3);
  int32_t order[4];
  ComputeVoiceOrder(*event, order);
  EXPECT_EQ(order[3], 3);
  event->AssignVoicesUndoable(nullptr, false);
  EXPECT_EQ(event->GetVoiceChunk(3), fixed);
}

TEST(VoiceAssignmentCost, SwappedChordVoicesAreBroughtBackToTheirLines) {
  Bar bar;
  CVerticalEventChunk* first = bar.Event(10, 100, 0);
  TestVoice* soprano1 = Bar::Put(first, 0, 20, 0x88008, false);
  TestVoice* alto1 = Bar::Put(first, 1, 21, 0x88002, true);
  CVerticalEventChunk* second = bar.Event(11, 200, 43008);
  TestVoice* alto2 = Bar::Put(second, 0, 22, 0x88003, true);
  TestVoice* soprano2 = Bar::Put(second, 1, 23, 0x88009, false);
  int32_t order[4];
  ComputeVoiceOrder(*first, order);  // first of the bar: default, already in order
  EXPECT_EQ(Order(order), (std::vector<int32_t>{0, 1, 2, 3}));
  ComputeVoiceOrder(*second, order);
  EXPECT_EQ(Order(order), (std::vector<int32_t>{1, 0, 2, 3}));
  second->AssignVoicesUndoable(nullptr, false);
  EXPECT_EQ(second->GetVoiceChunk(0), soprano2);
  EXPECT_EQ(second->GetVoiceChunk(1), alto2);
  EXPECT_EQ(soprano1->GetVoice(), soprano2->GetVoice());
  EXPECT_EQ(alto1->GetVoice(), alto2->GetVoice());
}

TEST(VoiceAssignmentCost, AVoiceStillSoundingFillsTheContext) {
  // Voice 1 holds a half note over the second event; the third event's lower chunk must go
  // on in voice 1 although the second event has no voice 1.
  Bar bar;
  CVerticalEventChunk* e1 = bar.Event(10, 100, 0);
  Bar::Put(e1, 0, 20, 0x88008, false);
  // Code 3 lasts 86016, so this voice sounds from time 0 right up to the third event.
  Bar::Put(e1, 1, 21, 0x88001, true, 3);
  CVerticalEventChunk* e2 = bar.Event(11, 200, 43008);
  Bar::Put(e2, 0, 22, 0x88007, false);
  CVerticalEventChunk* e3 = bar.Event(12, 300, 86016);
  TestVoice* low = Bar::Put(e3, 0, 23, 0x88000, true);
  TestVoice* high = Bar::Put(e3, 1, 24, 0x88008, false);
  // Voice 0 was last at 0x88007 in the second event and voice 1 at 0x88001 in the first. The high
  // chunk at 0x88008 and the low one at 0x88000 each lie 1 step from their line, so the two change
  // places.
  e3->AssignVoicesUndoable(nullptr, false);
  EXPECT_EQ(e3->GetVoiceChunk(0), high);
  EXPECT_EQ(e3->GetVoiceChunk(1), low);
}

TEST(VoiceAssignmentCost, IdentityRecordsNothing) {
  TestOperationFactory factory;
  Bar bar;
  CVerticalEventChunk* event = bar.Event(10, 100, 0);
  Bar::Put(event, 0, 20, 0x88008, false);
  Bar::Put(event, 1, 21, 0x88002, true);
  CUndoTransaction transaction(nullptr, nullptr);
  transaction.Begin(1);
  event->AssignVoicesUndoable(&transaction, true);
  transaction.End();
  // The chunks already stand in the computed order, so even with an open transaction no operation
  // may be made, and undo gets no empty step.
  EXPECT_TRUE(factory.log.empty());
}

TEST(VoiceAssignmentCost, GraceEventsFollowTheNextEvent) {
  Bar bar;
  CVerticalEventChunk* grace = bar.Event(10, 100, 0);
  grace->SetGrace(true);
  TestVoice* graceLow = Bar::Put(grace, 0, 20, 0x88001, false);
  TestVoice* graceHigh = Bar::Put(grace, 1, 21, 0x88009, false);
  CVerticalEventChunk* main = bar.Event(11, 200, 0);
  Bar::Put(main, 0, 22, 0x88002, true);
  Bar::Put(main, 1, 23, 0x88008, false);
  int32_t order[4];
  ComputeVoiceOrder(*grace, order);
  // The main event has its lower chunk in voice 0, and the grace event follows it by keeping its
  // own lower chunk there. The default order would put the higher chunk first and give 1, 0, 2, 3,
  // so this result shows that the next event was used.
  EXPECT_EQ(Order(order), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(grace->GetVoiceChunk(0), graceLow);
  EXPECT_EQ(grace->GetVoiceChunk(1), graceHigh);
}

TEST(VoiceAssignmentOrderKeys, LeftEdgesRankTheVoices) {
  Bar bar;
  CVerticalEventChunk* event = bar.Event(10, 100, 0);
  TestVoice* a = Bar::Put(event, 0, 20, 0x88008, false);
  TestVoice* b = Bar::Put(event, 1, 21, 0x88002, false);
  TestVoice* c = Bar::Put(event, 2, 22, 0x88002, false);
  a->SetPageRect(0, 50, 60, 0, 10);
  b->SetPageRect(0, 20, 30, 0, 10);
  c->SetPageRect(0, 20, 30, 0, 10);
  // Keys rise by one from left to right, starting at 10 here. b and c share the left edge 20, so
  // the lower slot goes first, and a at 50 comes last.
  event->SetVoiceOrderKeysByLeftEdge();
  EXPECT_EQ(b->GetOrderKey(), 10);
  EXPECT_EQ(c->GetOrderKey(), 11);
  EXPECT_EQ(a->GetOrderKey(), 12);
  int32_t slots[4];
  // The return value is the number of voices, and just that many entries of the array are to be
  // read.
  ASSERT_EQ(event->GetVoicesInKeyOrder(slots), 3);
  EXPECT_EQ(slots[0], 1);
  EXPECT_EQ(slots[2], 0);
}

TEST(VoiceMoves, SelectedVoicesMoveMergeAndSpread) {
  RegisterEventChunkClasses();  // the spread makes new events
  Bar bar;
  CVerticalEventChunk* from = bar.Event(10, 1000, 0);
  CVerticalEventChunk* to = bar.Event(11, 2000, 0);
  TestVoice* a = Bar::Put(from, 0, 20, 0x88008, false);
  TestVoice* b = Bar::Put(from, 1, 21, 0x88002, true);
  Bar::Put(to, 0, 22, 0x88004, false);
  b->Select();
  // The key is read before the move because the move raises it by 4. The moved voice also loses
  // its selection.
  const int32_t key = b->GetOrderKey();
  from->MoveSelectedVoicesToUndoable(nullptr, to);
  EXPECT_EQ(b->GetVerticalEvent(), to);
  EXPECT_EQ(b->GetOrderKey(), key + 4);
  EXPECT_FALSE(b->IsSelected());
  EXPECT_EQ(to->CountVoices(), 2);
  EXPECT_EQ(from->CountVoices(), 1);

  // The merge takes over what is left, selected or not, and returns the number of voices moved.
  // Slot 0 of the target is occupied, so a has to find another slot there.
  EXPECT_EQ(from->MergeIntoUndoable(nullptr, to), 1);
  EXPECT_EQ(a->GetVerticalEvent(), to);
  EXPECT_EQ(to->CountVoices(), 3);
  EXPECT_FALSE(from->HasAnyVoice());

  CVerticalEventChunk* chord = bar.Event(12, 9000, 86016);
  TestVoice* x = Bar::Put(chord, 0, 30, 0x88008, false);
  TestVoice* y = Bar::Put(chord, 1, 31, 0x88002, true);
  x->Select();
  y->Select();
  // The selected voices part into separate events, with the one from slot 0 leaving the chord and
  // standing to the left of the one from slot 1.
  chord->SpreadSelectedVoicesUndoable(nullptr);
  EXPECT_NE(x->GetVerticalEvent(), y->GetVerticalEvent());
  EXPECT_NE(x->GetVerticalEvent(), chord);
  EXPECT_LT(x->GetVerticalEvent()->GetPosition(), y->GetVerticalEvent()->GetPosition());
}
