/*
 * Checks the comparison functions that put MIDI events, measures and instruments in order, above
 * all where times are equal. The fixture's helpers create events that m_owned keeps alive while
 * the lists under test pass plain pointers around. Sorted runs a stable sort with either the
 * stored or the played comparison, so two events that neither function puts first must come out in
 * the order they went in. The later tests call the comparisons for measures and across measures
 * directly, and sort instruments by their staff links, ports and channels.
 */
#include "score/tree/EventOrder.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "SystemManagerFixture.h"

namespace {

using Events = std::vector<CMidiTrackEvent*>;

// A note placed in a measure without the measure's list (only its measure link is read).
struct PlacedNote : CMidiNote {
  PlacedNote(int32_t time, CMidiMeasure* measure) : CMidiNote(0, 60, 80, time, 100) { SetMeasureLink(measure); }
  // The link is cleared before the base destructor runs, so the base part never sees a measure
  // whose list does not hold this note.
  ~PlacedNote() override { SetMeasureLink(nullptr); }
};

class EventOrder : public ::testing::Test {
 protected:
  CMidiTrackEvent* Note(int32_t time, int32_t pitch = 60) {
    m_owned.push_back(std::make_unique<CMidiNote>(0, pitch, 80, time, 100));
    return m_owned.back().get();
  }
  CMidiTrackEvent* Off(int32_t time) {
    // The end event is made with a null second argument, so it has no note to take a time from and
    // gets it from SetTimes.
    m_owned.push_back(std::make_unique<CMidiDurationEndEvent>(0, nullptr));
    m_owned.back()->SetTimes(time, time);
    return m_owned.back().get();
  }
  CMidiTrackEvent* Control(int32_t time, int32_t controller, int32_t value) {
    auto event = std::make_unique<CMidiControlEvent>(0);
    event->SetController(controller);
    event->SetValue(value);
    event->SetTimes(time, time);
    m_owned.push_back(std::move(event));
    return m_owned.back().get();
  }
  CMidiTrackEvent* EndOfTrack(int32_t time) {
    m_owned.push_back(std::make_unique<CMidiMetaEOT>(0));
    m_owned.back()->SetTimes(time, time);
    return m_owned.back().get();
  }
  // The list is taken by value, so the caller's order stays as it was. The chosen function must be
  // a strict ordering: an event may not come before itself or its equal.
  static Events Sorted(Events events, bool played = false) {
    std::stable_sort(events.begin(), events.end(), played ? MidiEventBeforePlayed : MidiEventBefore);
    return events;
  }

  std::vector<std::unique_ptr<CMidiTrackEvent>> m_owned;
};

TEST_F(EventOrder, NoteOffBeforeNoteOnAtOneTimeWhateverCameFirst) {
  CMidiTrackEvent* on = Note(480);
  CMidiTrackEvent* off = Off(480);
  // Both input orders are tried because a stable sort would hide a missing rule whenever the input
  // happened to be right already.
  EXPECT_EQ(Sorted({on, off}), (Events{off, on}));
  EXPECT_EQ(Sorted({off, on}), (Events{off, on}));
  EXPECT_EQ(Sorted({on, off}, true), (Events{off, on}));
}

TEST_F(EventOrder, EndOfTrackComesLastAtItsTime) {
  CMidiTrackEvent* end = EndOfTrack(960);
  CMidiTrackEvent* a = Note(960);
  CMidiTrackEvent* b = Control(960, 7, 100);
  CMidiTrackEvent* later = Note(961);
  // The end of track passes the note and the control change at 960 but not the note at 961, so the
  // time is still compared first. The note a and the control change b tie and keep their input
  // order.
  EXPECT_EQ(Sorted({end, later, a, b}), (Events{a, b, end, later}));
  EXPECT_EQ(Sorted({end, later, a, b}, true), (Events{a, b, end, later}));
}

TEST_F(EventOrder, SustainReleaseBeforePressAtOneTime) {
  CMidiTrackEvent* press = Control(0, 64, 127);
  CMidiTrackEvent* release = Control(0, 64, 0);
  EXPECT_EQ(Sorted({press, release}), (Events{release, press}));
  // In played order the sustain rule does not apply.
  EXPECT_EQ(Sorted({press, release}, true), (Events{press, release}));
  // The sustain value is compared with any control change at that time (the measure's own
  // event order), not only with another sustain change.
  CMidiTrackEvent* volume = Control(0, 7, 64);
  // The volume value 64 lies between the two pedal values: 0 is lower and goes first, 127 is
  // higher and does not.
  EXPECT_TRUE(MidiEventBefore(release, volume));
  EXPECT_FALSE(MidiEventBefore(press, volume));
}

TEST_F(EventOrder, NoteOnsAtOneTimeKeepTheirOrder) {
  // The pitches 64 and 60 differ, yet both input orders survive, which shows that the event order
  // does not look at the note number.
  CMidiTrackEvent* a = Note(10, 64);
  CMidiTrackEvent* b = Note(10, 60);
  EXPECT_EQ(Sorted({a, b}), (Events{a, b}));
  EXPECT_EQ(Sorted({b, a}), (Events{b, a}));
  // An arpeggio orders its notes by note number first.
  EXPECT_TRUE(ArpeggioNoteBefore(static_cast<CMidiNote*>(b), static_cast<CMidiNote*>(a)));
  EXPECT_FALSE(ArpeggioNoteBefore(static_cast<CMidiNote*>(a), static_cast<CMidiNote*>(b)));
}

TEST_F(EventOrder, AcrossMeasuresByTheIndexOfTheSystem) {
  CMidiSystem first(1, nullptr), second(2, nullptr);
  first.SetIndex(0);
  second.SetIndex(1);
  CMidiMeasure m1(3), m2(4);
  m1.SetSystem(&first);
  m2.SetSystem(&second);
  // The times run against the bars, 900 in the first and 10 in the second, so only the system
  // index can give the expected result. The notes are declared after the measures and are
  // therefore destroyed before them, while their links are still valid.
  PlacedNote earlyNote(900, &m1), lateNote(10, &m2);
  CMidiTrackEvent* early = &earlyNote;
  CMidiTrackEvent* late = &lateNote;
  EXPECT_TRUE(MidiEventBeforeAcrossMeasures(early, late));
  EXPECT_FALSE(MidiEventBeforeAcrossMeasures(late, early));
  EXPECT_FALSE(MidiEventBeforeAcrossMeasures(nullptr, late));
  EXPECT_TRUE(MidiEventBeforeAcrossMeasures(late, nullptr));
  // A null event sorts behind a real one, and two nulls are equal; answering true here would break
  // the strict ordering that sorting requires.
  EXPECT_FALSE(MidiEventBeforeAcrossMeasures(nullptr, nullptr));
}

TEST_F(EventOrder, MeasuresBySystemThenTrackDescending) {
  CMidiSystem system(1, nullptr);
  system.SetIndex(3);
  CMidiTrack track2(2, nullptr, false), track5(5, nullptr, false);
  track2.SetTrackIndex(2);
  track5.SetTrackIndex(5);
  CMidiMeasure a(10), b(11);
  a.SetSystem(&system);
  b.SetSystem(&system);
  a.SetTrack(&track2);
  b.SetTrack(&track5);
  // Both measures are in the system with index 3, so the track decides, and the higher index 5
  // goes before 2.
  EXPECT_TRUE(MidiMeasureBefore(&b, &a));
  EXPECT_FALSE(MidiMeasureBefore(&a, &b));
  CMidiSystem earlier(6, nullptr);
  earlier.SetIndex(1);
  a.SetSystem(&earlier);
  // With its system index now 1 against 3, a goes first although its track index is still the
  // lower one.
  EXPECT_TRUE(MidiMeasureBefore(&a, &b));
}

TEST(InstrumentOrder, LinkedFirstThenSlotRowAndPart) {
  // The instruments outlive the score whose staves point at them.
  CMidiInstrument slot0, slot2, row1, part1, loose1, loose2, loose3;
  tree_test::FakeDocument document;
  CScore score;
  score.SetDocument(&document);
  CPart* p0 = tree_test::AddPartWithGrid(score, 2, {0}, document.counter);
  CPart* p1 = tree_test::AddPartWithGrid(score, 1, {0}, document.counter);
  CStaff* s00 = p0->GetSystemManager()->GetStaff(0);
  CStaff* s01 = p0->GetSystemManager()->GetStaff(1);
  CStaff* s10 = p1->GetSystemManager()->GetStaff(0);
  slot0.SetStaff(s00, 0);
  slot2.SetStaff(s00, 2);
  row1.SetStaff(s01, 0);
  part1.SetStaff(s10, 0);
  loose1.SetPort(0);
  loose1.SetChannel(9);
  loose2.SetPort(1);
  loose2.SetChannel(0);
  loose3.SetPort(0);
  loose3.SetChannel(3);
  std::vector<CMidiInstrument*> list = {&loose2, &part1, &loose1, &row1, &slot2, &loose3, &slot0};
  std::stable_sort(list.begin(), list.end(), InstrumentBefore);
  // Linked instruments compare part, then row, then slot: slot2 on row 0 precedes row1, whose slot
  // is 0. The unlinked ones follow by port and then channel, giving 0/3, 0/9, 1/0.
  EXPECT_EQ(list, (std::vector<CMidiInstrument*>{&slot0, &slot2, &row1, &part1, &loose3, &loose1, &loose2}));
  // The links must go while the staves still exist, because the score is destroyed before the
  // instruments, which would otherwise keep pointers to deleted staves.
  for (CMidiInstrument* i : {&slot0, &slot2, &row1, &part1}) i->SetStaff(nullptr, 0);
}

}  // namespace
