/*
 * Tests what track events have in common: status names, column titles, times inside and outside a
 * bar, moving between bars, and the memory of events. An event's time counts from its bar, and the
 * absolute time adds the start of the bar's system. Notes also maintain an end event, which exists
 * only while the note is attached and has a duration. The last test works without the fixture and
 * moves events between threads.
 */
#include "EventFixture.h"
#include <set>
#include <thread>


namespace cant::test {
namespace {

TEST(MidiTrackEventNames, StatusNames) {
  // The status must match exactly: 0x91 is a Note On with a channel in its low bits and gets no
  // name, so a caller has to clear the channel first.
  const std::pair<int32_t, const char*> cases[] = {
      {0x80, "Note Off"},          {0x90, "Note On"},        {0xA0, "Poly. key press."},
      {0xB0, "Control Change"},    {0xC0, "Program Change"}, {0xD0, "Channel Presure"},
      {0xE0, "Pitch Bend Change"}, {0xF0, "System Exclusive"}, {0xF7, "System Exclusive"},
      {0xFF, "Meta Event"},        {0xF8, ""},               {0x91, ""},
  };
  for (const auto& [status, name] : cases) EXPECT_EQ(CMidiTrackEvent::GetStatusName(status), name) << status;
}

TEST_F(EventTest, LayoutOfTheSong) {
  // Other tests rely on this layout: with bars of 1920 ticks, bar 1 starts at 1920, so absolute
  // time 2000 is time 80 in bar 1.
  ASSERT_EQ(part->GetSystemCount(), 3);
  EXPECT_EQ(Bar(1)->GetSystem()->GetStartTicks(), 1920);
  EXPECT_EQ(Bar(1)->GetLengthTicks(), 1920);
}

TEST_F(EventTest, DurationEventKeepsItsEndEventInStep) {
  // A duration of 0 still creates an end event, at the same time as the note.
  CMidiNote* note = AddNote(0, 100, 0);
  ASSERT_NE(note->GetEndEvent(), nullptr);
  EXPECT_EQ(note->GetEndEvent()->GetTime(), 100);
  EXPECT_EQ(note->GetEndEvent()->GetMeasure(), Bar(0));

  CMidiNote* later = AddNote(0, 200, 50, 62);
  // The end moves to 100 + 240 = 340, past the later note at 200, so it must be sorted into its
  // bar again. The played duration moves only the played time, to 100 + 30 = 130.
  note->SetDuration(240);
  EXPECT_EQ(note->GetEndEvent()->GetTime(), 340);
  // Re-sorted after its owner: the end event now follows the later note's start.
  auto events = Events(0);
  auto pos = [&](CMidiTrackEvent* e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
  EXPECT_LT(pos(note), pos(note->GetEndEvent()));
  EXPECT_LT(pos(later), pos(note->GetEndEvent()));

  note->SetPlayedDuration(30);
  EXPECT_EQ(note->GetEndEvent()->GetPlayedTime(), 130);

  // A negative duration means no end event at all, unlike 0.
  note->SetDuration(-1);
  EXPECT_EQ(note->GetEndEvent(), nullptr);
  EXPECT_EQ(Events(0).size(), 3u);  // two notes and the later one's end
}

TEST_F(EventTest, DetachingDestroysTheEndEventAttachingMakesANewOne) {
  CMidiNote* note = AddNote(0, 10, 20);
  const int32_t firstEnd = note->GetEndEvent()->GetObjectId();
  // Detaching destroys the end event, so its id is saved beforehand. A second attempt returns
  // false because the note is no longer in the bar.
  ASSERT_TRUE(note->DetachFromMeasure(Bar(0), false));
  EXPECT_EQ(note->GetEndEvent(), nullptr);
  EXPECT_TRUE(Events(0).empty());
  EXPECT_FALSE(note->DetachFromMeasure(Bar(0), false));
  Bar(1)->AddEvent(note);
  ASSERT_NE(note->GetEndEvent(), nullptr);
  EXPECT_NE(note->GetEndEvent()->GetObjectId(), firstEnd);
  // The note keeps time 10 and duration 20 while detached, so the new end is at 30, and bar 1 adds
  // its start of 1920 to the absolute time.
  EXPECT_EQ(note->GetEndEvent()->GetTime(), 30);
  EXPECT_EQ(note->GetAbsoluteTime(), 1930);
}

TEST_F(EventTest, DetachedEventReportsItsNotatedTime) {
  CMidiNote note(1, 60, 100, 77, 10);
  // Without a bar there is no start to add, so the absolute time is the event's own time. The end
  // event is missing until the note is attached.
  EXPECT_EQ(note.GetAbsoluteTime(), 77);
  EXPECT_EQ(note.GetAbsolutePlayedTime(), 0);
  EXPECT_FALSE(note.CanEdit(false));
  EXPECT_FALSE(note.CanEdit(true));
  EXPECT_EQ(note.GetEndEvent(), nullptr);
}

TEST_F(EventTest, ChannelColumnTitle) {
  auto* event = Add(0, new CMidiPitchBend(song->NextObjectId()));
  event->SetInstrument(instrument);
  EXPECT_EQ(event->GetParamName(1), "Channel");
  // The instrument's channel is 2 counted from zero, and the column shows it counted from one.
  EXPECT_EQ(event->FormatParam(1, 0), "3");
  EXPECT_EQ(event->GetParamName(0), "Status");
  EXPECT_EQ(event->GetParamName(3), "Duration");
  EXPECT_EQ(event->GetParamName(9), "P5");
  EXPECT_EQ(event->GetParamName(10), "");
  EXPECT_EQ(event->FormatParam(0, 0), "Pitch Bend Change");
}

TEST_F(EventTest, ChangeTimeMovesUndoablyAndNotToTheSameTime) {
  CMidiPitchBend* event = InsertPitchBendEvent(transaction.get(), Bar(0), instrument, 100, 50);
  ASSERT_NE(event, nullptr);
  const size_t steps = history.GetStepCount();
  transaction->Begin(kStrChangeNoteStartTime);
  // Moving to the present time records nothing, and the empty step is dropped on End.
  event->ChangeTime(transaction.get(), 100);
  EXPECT_EQ(transaction->GetCurrentStep()->GetCount(), 0u);
  transaction->End();
  EXPECT_EQ(history.GetStepCount(), steps);

  CMidiTimeParam param(event, 2, "Time");
  // The value is an absolute time: 2000 lies in bar 1, where 2000 - 1920 leaves 80. The move keeps
  // the object id, so the event can be found by it in either bar after Undo and Redo.
  param.SetValue(2000);
  ASSERT_TRUE(event->ApplyParam(transaction.get(), &param));
  EXPECT_EQ(StepIds().back(), kStrChangeNoteStartTime);
  EXPECT_EQ(event->GetMeasure(), Bar(1));
  EXPECT_EQ(event->GetTime(), 80);
  ASSERT_EQ(history.Undo(), 1);
  CMidiTrackEvent* back = Bar(0)->FindEventById(event->GetObjectId());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetTime(), 100);
  EXPECT_EQ(history.Redo(), 1);
  EXPECT_NE(Bar(1)->FindEventById(event->GetObjectId()), nullptr);
}

}  // namespace
}  // namespace cant::test

namespace cant::test {
namespace {

// Events made on one thread and freed on another (a song loaded on a worker and closed on
// the main thread), with the making thread gone in between: every live event keeps its own
// memory, and the freed blocks serve the events made afterwards.
TEST(MidiEventBlocks, EventsCrossThreadsAndOutliveTheThreadThatMadeThem) {
  constexpr int kCount = 5000;
  std::vector<CMidiTrackEvent*> made;
  std::thread maker([&made] {
    for (int i = 0; i < kCount; ++i) {
      // Three classes are mixed so that blocks for different kinds of events are handed out side
      // by side.
      if (i % 3 == 0) made.push_back(new CMidiNote(i, 0x90));
      else if (i % 3 == 1) made.push_back(new CMidiControlEvent(i));
      else made.push_back(new CMidiDurationEndEvent(i, nullptr));
    }
  });
  // The join ends the making thread and also makes it valid to read the vector here, since nothing
  // else guards it.
  maker.join();
  // A set drops duplicates, so equal sizes mean that no two live events share an address. The ids
  // are compared as well, because overlapping blocks would overwrite each other's fields.
  std::set<const void*> addresses(made.begin(), made.end());
  EXPECT_EQ(addresses.size(), made.size());
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(made[static_cast<size_t>(i)]->GetObjectId(), i);
  // Half freed here, half on a second thread; then as many made again, all alive together.
  std::thread freer([&made] {
    for (size_t i = 0; i < made.size(); i += 2) delete made[i];
  });
  // The joins keep the deletions one after the other: even indices go on the second thread, odd
  // ones here.
  freer.join();
  for (size_t i = 1; i < made.size(); i += 2) delete made[i];
  std::vector<CMidiTrackEvent*> again;
  // 10000 events are made, twice the number freed, so the freed blocks alone cannot serve them
  // all. The checks cover distinct addresses and intact ids, not whether a particular block was
  // reused.
  for (int i = 0; i < 2 * kCount; ++i) again.push_back(i % 2 ? static_cast<CMidiTrackEvent*>(new CMidiNote(i, 0x90)) : new CMidiProgramChange(i));
  std::set<const void*> reused(again.begin(), again.end());
  EXPECT_EQ(reused.size(), again.size());
  for (int i = 0; i < 2 * kCount; ++i) EXPECT_EQ(again[static_cast<size_t>(i)]->GetObjectId(), i);
  for (CMidiTrackEvent* e : again) delete e;
}

}  // namespace
}  // namespace cant::test
