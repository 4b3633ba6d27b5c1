/*
 * Exercises the vertical event, which holds up to four voices in slots 0 to 3 along with its
 * lyrics. The first tests fill, swap and empty slots and try out positions on live events in a
 * fake measure. The record tests write an event, which is followed by its voices, read the objects
 * back and then resolve the stored ids into pointers. Until that last step the objects are
 * unconnected, and ownership of a voice passes to an event only through it. Lyric syllables and
 * the index into the accidental map are checked on their own at the end.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "EventFakes.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/VerticalEventChunk.h"
#include "undo/ScoreOperationCatalogue.h"

using namespace fakes;

namespace {

constexpr uint32_t kStem = ruz::MakeTag("stem");
constexpr uint32_t kRest = ruz::MakeTag("rest");

CVerticalEventChunk* AddEvent(ContextMeasure& measure, uint32_t id, int32_t position) {
  auto* event = new CVerticalEventChunk(id);
  event->SetPositionRaw(position);
  event->AttachToMeasure(&measure);
  return event;
}

// Maps the event tag to the real class and the two voice tags to the fake TestVoice, so that
// voices written by these tests can be read back. The table is static, which keeps the returned
// reference valid after the call.
const RuzObjectTable& EventTable() {
  static RuzObjectTable table;
  table.Register(CVerticalEventChunk::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return RuzMakeAndRead<CVerticalEventChunk>(r, h.id);
  });
  table.Register(kStem, [](const RuzRecordHeader& h, RuzStreamReader& r) { return RuzMakeAndRead<TestVoice>(r, h.id); });
  table.Register(kRest, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return RuzMakeAndRead<TestVoice>(r, h.id, 4, kRest);
  });
  return table;
}

}  // namespace

TEST(VerticalEventSlots, OutOfRangeSlotsAndAFullEvent) {
  ContextMeasure measure(1);
  CVerticalEventChunk* event = AddEvent(measure, 10, 100);
  // Slots outside 0 to 3 count as not free and give a null chunk, so callers may probe them
  // without a range check.
  EXPECT_FALSE(event->IsVoiceSlotFree(4));
  EXPECT_FALSE(event->IsVoiceSlotFree(-1));
  EXPECT_EQ(event->GetVoiceChunk(4), nullptr);
  // The voices arrive without a chosen slot and end up in slots 0 to 3 in order of arrival, as the
  // id check at the end of the test shows.
  for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE((new TestVoice(20 + i))->SetVerticalEvent(event));
  EXPECT_EQ(event->CountVoices(), 4);
  EXPECT_EQ(event->GetFreeVoiceSlot(), -1);

  auto extra = std::make_unique<TestVoice>(30);
  int32_t voice = -1;
  // A refused voice is left with no event and the four others stay put. The caller still owns it,
  // which is why it sits in a unique_ptr.
  EXPECT_FALSE(event->AddVoice(extra.get(), voice));
  EXPECT_EQ(extra->GetVerticalEvent(), nullptr);
  EXPECT_EQ(event->CountVoices(), 4);
  for (int32_t slot = 0; slot < 4; ++slot) EXPECT_EQ(event->GetVoiceChunk(slot)->GetObjectId(), 20u + slot);
}

TEST(VerticalEventSlots, AddRemoveMoveAndReorder) {
  ContextMeasure measure(1);
  CVerticalEventChunk* event = AddEvent(measure, 10, 100);
  auto* a = new TestVoice(20);
  auto* b = new TestVoice(21, 3);
  int32_t voice = 2;
  ASSERT_TRUE(event->AddVoice(a, voice));  // goes through the chunk, which keeps its own voice
  EXPECT_EQ(a->GetVerticalEvent(), event);
  voice = 2;
  // The chunk's own voice number decides its slot, so it must be set before the chunk is added.
  // With a in slot 0 and b in slot 2, the walk below has to step over the empty slot 1.
  b->SetVoiceRaw(2);
  ASSERT_TRUE(event->AddVoice(b, voice));
  EXPECT_EQ(event->GetVoiceChunk(2), b);
  EXPECT_EQ(event->GetNextVoiceChunk(nullptr), a);
  EXPECT_EQ(event->GetNextVoiceChunk(a), b);
  // b has code 3 and lasts 86016, twice the 43008 of a, which has code 4.
  EXPECT_EQ(event->GetMaxDuration(true), 86016);
  EXPECT_EQ(event->GetMinDuration(true), 43008);

  event->MoveVoice(b, 0, 2);  // swaps with a
  EXPECT_EQ(event->GetVoiceChunk(0), b);
  EXPECT_EQ(event->GetVoiceChunk(2), a);
  EXPECT_EQ(a->GetVoice(), 2);

  // Entry i names the old slot whose chunk goes to slot i. Slot 0 takes a from slot 2, slot 1
  // takes b from slot 0, and the voice numbers stored in the chunks follow.
  const int32_t order[4] = {2, 0, 1, 3};
  event->ReorderVoices(order);
  EXPECT_EQ(event->GetVoiceChunk(0), a);
  EXPECT_EQ(event->GetVoiceChunk(1), b);
  EXPECT_EQ(b->GetVoice(), 1);

  const int before = measure.timingPasses;
  // Removing a voice triggers a new timing pass on the measure and hands the chunk back to the
  // caller, who must delete it.
  event->RemoveVoice(a);
  EXPECT_GT(measure.timingPasses, before);
  EXPECT_EQ(event->GetVoiceChunk(0), nullptr);
  delete a;
}

TEST(VerticalEventMoves, MinimumGapRefusesAndOffersTheNearestPosition) {
  ContextMeasure measure(1);
  measure.minGap = 8;  // g = 8 + 8 / 4 = 10
  AddEvent(measure, 10, 90);
  CVerticalEventChunk* event = AddEvent(measure, 11, 100);
  int32_t substitute = -1;
  // 95 is only 5 away from the neighbour at 90 and the gap must be 10, so the move is refused and
  // 90 + 10 = 100 is offered. An accepted position is passed back unchanged.
  EXPECT_FALSE(event->CanSetPosition(95, &substitute));
  EXPECT_EQ(substitute, 100);
  EXPECT_TRUE(event->CanSetPosition(200, &substitute));
  EXPECT_EQ(substitute, 200);

  ContextMeasure alone(2);
  CVerticalEventChunk* first = AddEvent(alone, 12, 50);
  // Even without a neighbour the lowest position is 1, so 0 is refused and 1 offered. The
  // substitute pointer may be null when the caller wants just the answer.
  EXPECT_FALSE(first->CanSetPosition(0, &substitute));
  EXPECT_EQ(substitute, 1);
  EXPECT_FALSE(first->CanSetPosition(-40, nullptr));
}

TEST(VerticalEventMoves, PasteFollowsTheStaffOrGivesUp) {
  ScoreOperationCatalogue::ClearForTests();
  RegisterEventChunkClasses();
  ContextMeasure first(1), second(2);
  first.next = &second;
  CVerticalEventChunk* event = AddEvent(first, 10, 0);
  event->SetLyric(1, CLyricSyllable("la", ' ', 1));
  // 40000 lies beyond the first measure, so the copy goes on into the next one at 40000 - 32768 =
  // 7232 and takes its lyrics along. From the second measure, which has no next, the same paste
  // returns null.
  CMeasureChunk* copy = event->CopyTo(&first, nullptr, nullptr, 0, 40000);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetMeasure(), &second);
  EXPECT_EQ(copy->GetPosition(), 7232);
  EXPECT_EQ(static_cast<CVerticalEventChunk*>(copy)->GetLyric(1).GetText(), "la");
  EXPECT_EQ(event->CopyTo(&second, nullptr, nullptr, 0, 40000), nullptr);
}

TEST(VerticalEventRecord, BodyLayoutAndRoundTrip) {
  ContextMeasure measure(77);
  CVerticalEventChunk* event = AddEvent(measure, 10, 0x4000);
  event->SetGrace(true);
  auto* stem = new TestVoice(20);
  int32_t voice = -1;
  stem->SetVoiceRaw(1);
  ASSERT_TRUE(event->AddVoice(stem, voice));
  event->SetLyric(0, CLyricSyllable());
  event->SetLyric(1, CLyricSyllable("Lie-", '-', 2));

  RuzStreamWriter writer;
  event->WriteRecord(writer, false);
  ASSERT_FALSE(writer.Failed());
  const uint8_t* d = writer.Data();
  // header (10), measure id, position, grace, voice ids 0, 20, 0, 0, arpeggio 0, verse count 2
  const uint8_t head[] = {'v', 'e', 'r', 't'};
  EXPECT_EQ(0, memcmp(d, head, 4));
  // Numbers are stored with the high byte first, so measure 77 is 0, 0, 0, 77. After the verse
  // count of 2 comes the empty syllable as the single byte 1, then the second syllable with 0 for
  // not empty, 2 as its number and its separator. The text behind it lies past the compared bytes.
  const uint8_t body[] = {0, 0, 0, 77, 0, 0, 0x40, 0, 1, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 2, 1, 0, 2, '-'};
  EXPECT_EQ(0, memcmp(d + 10, body, sizeof body));

  auto objects = ReadAll(writer, EventTable());
  // The event record is followed by the record of its voice, so one write gives two objects with
  // the event in front.
  ASSERT_EQ(objects.size(), 2u);
  auto* back = dynamic_cast<CVerticalEventChunk*>(objects.front());
  ASSERT_NE(back, nullptr);
  // The records hold ids, so the measure is passed in for the id 77 to be found. After this the
  // event owns its voice again.
  ResolveAll(objects, {&measure});
  EXPECT_TRUE(back->IsGrace());
  EXPECT_EQ(back->GetPosition(), 0x4000);
  ASSERT_EQ(back->GetVerseCount(), 2);
  EXPECT_TRUE(back->GetLyric(0).IsEmpty());
  EXPECT_EQ(back->GetLyric(1), CLyricSyllable("Lie-", '-', 2));
  ASSERT_NE(back->GetVoiceChunk(1), nullptr);
  EXPECT_EQ(back->GetVoiceChunk(1)->GetObjectId(), 20u);
  EXPECT_EQ(back->GetVoiceChunk(1)->GetVerticalEvent(), back);
  delete back;  // takes its voice with it
}

TEST(VerticalEventRecord, SelectionWriteLeavesOutUnselectedVoices) {
  ContextMeasure measure(77);
  CVerticalEventChunk* event = AddEvent(measure, 10, 0);
  auto* a = new TestVoice(20);
  auto* b = new TestVoice(21);
  a->SetVerticalEvent(event);
  b->SetVerticalEvent(event);
  b->Select();
  // The selection is saved after b is selected and before the write, which is asked to keep to the
  // selection.
  event->SaveSelection();
  RuzStreamWriter writer;
  event->WriteRecord(writer, true);
  auto objects = ReadAll(writer, EventTable());
  ASSERT_EQ(objects.size(), 2u);  // the event and the selected voice only
  EXPECT_EQ(objects.back()->GetObjectId(), 21u);
  // Row 2 of the link ids holds the voice ids by slot. The unselected voice in slot 0 is written
  // as 0, while the selected one keeps slot 1 instead of moving up.
  const auto& row = objects.front()->LinkIds()[2];
  EXPECT_EQ(row[0], 0u);
  EXPECT_EQ(row[1], 21u);
  // No links were resolved, so the event does not own the voice yet and both are deleted
  // separately.
  for (CScoreObject* o : objects) delete o;
}

TEST(VerticalEventRecord, AbsentOrForeignVoicesLeaveEmptySlotsAndEmptyEventsGo) {
  ContextMeasure measure(77);
  CVerticalEventChunk* event = AddEvent(measure, 10, 0);
  CVerticalEventChunk* other = AddEvent(measure, 11, 100);
  auto* mine = new TestVoice(20);
  mine->SetVerticalEvent(event);
  auto* foreign = new TestVoice(21);
  foreign->SetVerticalEvent(other);

  RuzStreamWriter writer;
  event->WriteRecord(writer, false);  // names voice 20 (and writes it)
  other->WriteRecord(writer, false);  // names voice 21
  auto objects = ReadAll(writer, EventTable());
  ASSERT_EQ(objects.size(), 4u);
  auto it = objects.begin();
  auto* e1 = static_cast<CVerticalEventChunk*>(*it++);
  CScoreObject* v20 = *it++;
  auto* e2 = static_cast<CVerticalEventChunk*>(*it++);
  CScoreObject* v21 = *it++;
  // The first event also claims voice 21, which names the second event: only its own takes it.
  e1->LinkIds()[2][2] = 21;
  // The second event names a voice that is not in the file.
  e2->LinkIds()[2][0] = 99;
  e2->LinkIds()[2][1] = 0;
  // Voice 21 is held back from the general pass and linked by hand below, so that the first
  // event's claim is tried after the voice has already been linked to the second event.
  objects = {e1, v20, e2};
  ResolveAll(objects, {&measure});
  static_cast<CDurationChunk*>(v21)->ResolveLink(e2);
  e1->ResolveLink(v21);
  EXPECT_EQ(e1->GetVoiceChunk(0)->GetObjectId(), 20u);
  // A slot is filled when the event lists the voice and the voice names that event. Here each side
  // has just one half of this: the first event lists voice 21, and voice 21 names the second
  // event.
  EXPECT_EQ(e1->GetVoiceChunk(2), nullptr);
  EXPECT_FALSE(e2->HasAnyVoice());
  CScoreObjectList removed;
  EXPECT_TRUE(e2->DeleteIfEmpty(&removed));
  EXPECT_EQ(removed.size(), 1u);
  EXPECT_FALSE(e1->DeleteIfEmpty(nullptr));
  // The first event takes voice 20 with it, whereas voice 21 sits in no slot and has to be deleted
  // by itself.
  delete e1;
  delete v21;
}

// A damaged file with two event records of one id that both name one voice: the voice gets
// one owner, whatever the order of the records and whichever of the two an id finds.
TEST(VerticalEventRecord, TwoEventsOfOneIdNamingOneVoiceGiveItOneOwner) {
  ContextMeasure measure(77);
  CVerticalEventChunk* event = AddEvent(measure, 10, 0);
  auto* stem = new TestVoice(20);
  stem->SetVerticalEvent(event);
  RuzStreamWriter whole;
  event->WriteRecord(whole, false);  // the event, then its voice (the measure keeps the original)
  const std::string bytes(reinterpret_cast<const char*>(whole.Data()), whole.Length());
  // Bytes 4 and 5 hold the record length, header included, high byte first. Cutting there
  // separates the event record from the voice record behind it, so the two can be put together in
  // other orders.
  const size_t eventLength = (uint8_t(bytes[4]) << 8) | uint8_t(bytes[5]);
  const std::string eventRecord = bytes.substr(0, eventLength), voiceRecord = bytes.substr(eventLength);
  struct Case {
    const char* name;
    std::string records;
    bool firstOfAnIdKept;
  };
  const Case cases[] = {
      {"voice last, first event found", eventRecord + eventRecord + voiceRecord, true},
      {"voice last, second event found", eventRecord + eventRecord + voiceRecord, false},
      {"voice first, first event found", voiceRecord + eventRecord + eventRecord, true},
      {"voice first, second event found", voiceRecord + eventRecord + eventRecord, false},
      {"voice between", eventRecord + voiceRecord + eventRecord, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuzStreamWriter writer;
    writer.WriteRaw(c.records.data(), c.records.size());
    std::list<CScoreObject*> objects = ReadAll(writer, EventTable());
    ASSERT_EQ(objects.size(), 3u);
    CScoreObjectIdMap map{{77, &measure}};
    for (CScoreObject* o : objects) {
      // emplace leaves an existing entry alone, so the first event with the id stays in the map;
      // the assignment in the other branch replaces it, so the last one does.
      if (c.firstOfAnIdKept) map.emplace(o->GetObjectId(), o);
      else map[o->GetObjectId()] = o;
    }
    for (CScoreObject* o : objects) o->ResolveLinkTable(map);
    std::vector<CVerticalEventChunk*> events;
    CDurationChunk* voice = nullptr;
    for (CScoreObject* o : objects) {
      if (auto* e = dynamic_cast<CVerticalEventChunk*>(o)) events.push_back(e);
      else voice = dynamic_cast<CDurationChunk*>(o);
    }
    ASSERT_EQ(events.size(), 2u);
    ASSERT_NE(voice, nullptr);
    // Each comparison counts as 0 or 1, so the sum is the number of events holding the voice. With
    // 2 the deletes below would free it twice, and with 0 they would leak it.
    const int owners = (events[0]->GetVoiceChunk(0) == voice) + (events[1]->GetVoiceChunk(0) == voice);
    EXPECT_EQ(owners, 1);
    ASSERT_NE(voice->GetVerticalEvent(), nullptr);
    EXPECT_EQ(voice->GetVerticalEvent()->GetVoiceChunk(0), voice);
    // Each event goes with what it owns: the voice once.
    for (CVerticalEventChunk* e : events) delete e;
  }
}

TEST(LyricSyllableRecord, EmptyIsOneByteAndAppendRules) {
  RuzStreamWriter writer;
  CLyricSyllable().Write(writer);
  ASSERT_EQ(writer.Length(), 1u);
  EXPECT_EQ(writer.Data()[0], 1);

  CLyricSyllable a("Lie", ' ', 0);
  // Appending an empty syllable keeps the text and still reports success, because there is text to
  // show. Appending a filled one joins the texts and takes over its separator. Empty added to
  // empty gives false.
  EXPECT_TRUE(a.Append(CLyricSyllable()));
  EXPECT_EQ(a.GetText(), "Lie");
  EXPECT_TRUE(a.Append(CLyricSyllable("be", '-', 1)));
  EXPECT_EQ(a.GetText(), "Liebe");
  EXPECT_EQ(a.GetSeparator(), '-');
  CLyricSyllable empty;
  EXPECT_FALSE(empty.Append(CLyricSyllable()));
}

TEST(AccidentalMap, OctavesWrapAndNegativeStepsStayInside) {
  // The map has 11 octaves of 7 steps, 77 entries in all. Step -1 is the last step of the octave
  // below 0, which wraps to octave 10: 10 * 7 + 6 = 76.
  EXPECT_EQ(AccidentalMapIndex(35), 35);
  EXPECT_EQ(AccidentalMapIndex(77 + 3), 3);  // octave 11 shares octave 0
  EXPECT_EQ(AccidentalMapIndex(-1), 10 * 7 + 6);
  EXPECT_EQ(AccidentalMapIndex(-7), 70);
  for (int32_t step = -200; step < 300; ++step) {
    const int32_t i = AccidentalMapIndex(step);
    ASSERT_GE(i, 0);
    ASSERT_LT(i, 77);
    // In C++ the remainder of a negative number is negative or zero, so 7 is added before the
    // second remainder: -1 gives 6, not -1.
    ASSERT_EQ(i % 7, ((step % 7) + 7) % 7);
  }
}
