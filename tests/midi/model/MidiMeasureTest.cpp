// Measures and tracks with real events: the event order, placing and moving events across
// systems, notes cut at bar lines, division changes, and events that lose their place.
#include <gtest/gtest.h>

#include <climits>

#include "midi/events/MidiEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "ModelFakes.h"

namespace {

// A MIDI-only song: one part with its conductor track and one free track, `systems`
// systems of 4/4 at the division.
class MidiSongFixture : public ::testing::Test {
 protected:
  // The track joins the part before the systems are appended, so AppendSystem(true) gives it a
  // measure in each of them. A 4/4 bar is four times the division: 480 ticks at 120, 1920 at 480.
  void Build(int32_t division, int32_t systems) {
    m_song.SetDivision(division);
    m_part = m_song.CreatePart(0);
    m_track = new CMidiTrack(0, m_part, false);
    m_part->AppendTrack(m_track);
    for (int i = 0; i < systems; ++i) m_part->AppendSystem(true);
  }
  CMidiMeasure* Measure(int index) const { return m_track->GetMeasureAt(index); }

  // The time counts from the start of the measure that takes the event: 480 added to a second
  // measure of 1920-tick bars reads as absolute 2400.
  static CMidiControlEvent* Control(int32_t controller, int32_t value, int32_t time) {
    auto* e = new CMidiControlEvent(0);
    e->SetController(controller);
    e->SetValue(value);
    e->SetTimes(time, time);
    return e;
  }
  static CMidiProgramChange* Program(int32_t time) {
    auto* e = new CMidiProgramChange(0);
    e->SetTimes(time, time);
    return e;
  }
  static std::vector<CMidiTrackEvent*> Events(const CMidiMeasure* m) { return {m->GetEvents().begin(), m->GetEvents().end()}; }

  // Each test gets its own song; the two pointers below stay null until Build runs, so a test has
  // to call Build first.
  CMidi m_song;
  CMidiPart* m_part = nullptr;
  CMidiTrack* m_track = nullptr;
};

using MidiEventOrder = MidiSongFixture;
using MidiTrackPlacement = MidiSongFixture;

// Both arrival orders are tried: at tick 10 the note is added before the program change, at tick
// 50 after it. The program change has to sort ahead both times, so that the note sounds with the
// new program.
TEST_F(MidiEventOrder, ProgramChangeGoesFirstWhicheverCameFirst) {
  Build(120, 1);
  CMidiMeasure* m = Measure(0);
  auto* note = new CMidiNote(0, 60, 100, 10, 30);
  m->AddEvent(note);
  CMidiProgramChange* program = Program(10);
  m->AddEvent(program);
  EXPECT_EQ(m->GetEvents().front(), program);

  CMidiProgramChange* second = Program(50);
  m->AddEvent(second);
  auto* later = new CMidiNote(0, 62, 100, 50, 30);
  m->AddEvent(later);
  std::vector<CMidiTrackEvent*> events = Events(m);
  auto at = [&](CMidiTrackEvent* e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
  EXPECT_LT(at(second), at(later));
  // The note-off of the first note (tick 40) sits between.
  EXPECT_LT(at(note), at(second));
}

// At one tick the sustain value 0 sorts ahead of 127 although it was added second. The other way
// round, the release would cancel a pedal press at the same tick.
TEST_F(MidiEventOrder, SustainValuesAscendAndEqualEventsStayInArrivalOrder) {
  Build(120, 1);
  CMidiMeasure* m = Measure(0);
  CMidiControlEvent* down = Control(64, 127, 0);
  CMidiControlEvent* up = Control(64, 0, 0);
  m->AddEvent(down);
  m->AddEvent(up);
  EXPECT_EQ(Events(m), (std::vector<CMidiTrackEvent*>{up, down}));

  // Values play no part in the order of controller 7: below, c with value 3 lands ahead of a with
  // value 1 once it is repositioned.
  CMidiControlEvent* a = Control(7, 1, 100);
  CMidiControlEvent* b = Control(7, 2, 100);
  CMidiControlEvent* c = Control(7, 3, 100);
  m->AddEvent(a);
  m->AddEvent(b);
  m->AddEvent(c);
  EXPECT_EQ(Events(m), (std::vector<CMidiTrackEvent*>{up, down, a, b, c}));
  m->RepositionEvent(c, nullptr);  // re-sorting lands before its equals
  EXPECT_EQ(Events(m), (std::vector<CMidiTrackEvent*>{up, down, c, a, b}));
  CMidiControlEvent stranger(0);
  m->RepositionEvent(a, &stranger);  // a hint that is not in the measure: to the end
  EXPECT_EQ(m->GetEvents().back(), a);
}

TEST_F(MidiEventOrder, EndOfTrackStaysLastAtItsTick) {
  Build(120, 1);
  // One 4/4 bar at 120 covers ticks 0 to 479, so 480 is where a second bar would start. The end
  // event still belongs to the first measure, and an event added later at 480 has to sort before
  // it.
  m_track->SetEndOfTrack(480);
  CMidiMeasure* m = Measure(0);
  m->AddEvent(Control(7, 1, 480));
  EXPECT_EQ(m->GetEvents().back(), m_track->GetEndOfTrack());
  EXPECT_EQ(m_track->GetEndOfTrack()->GetAbsoluteTime(), 480);
  EXPECT_EQ(m_part->GetSystemCount(), 1);  // the end may stand on the very end of the part
}

TEST_F(MidiEventOrder, MarkRangeMarksTheSpanOnTheMaskedChannels) {
  Build(120, 1);
  // The list is a local and is destroyed before the song, which belongs to the fixture. Events
  // that refer to its instruments therefore have to be deleted while the list exists.
  CMidiInstrumentList list(nullptr);
  CMidiInstrument* two = list.AddInstrument();
  two->SetChannel(2);
  CMidiInstrument* five = list.AddInstrument();
  five->SetChannel(5);
  CMidiMeasure* m = Measure(0);
  CMidiControlEvent* early = Control(7, 1, 5);
  CMidiControlEvent* inside = Control(7, 1, 10);
  CMidiControlEvent* masked = Control(7, 1, 15);
  CMidiControlEvent* last = Control(7, 1, 20);
  CMidiControlEvent* late = Control(7, 1, 21);
  for (CMidiControlEvent* e : {early, inside, last, late}) e->SetInstrument(two);
  masked->SetInstrument(five);
  for (CMidiTrackEvent* e : {early, inside, masked, last, late}) m->AddEvent(e);
  CMidiTrackEvent* marker = CreateMidiEvent(0, kMidiMeta, kMetaMarker);  // the mask does not apply
  marker->SetTimes(12, 12);
  m->AddEvent(marker);
  // Both ends of the range count: 10 and 20 are marked, 5 and 21 are not. Bit n of the mask stands
  // for channel n, so 1u << 2 admits channel 2 and leaves out the event at 15 on channel 5.
  m->MarkRange(10, 20, 1u << 2);
  EXPECT_FALSE(early->IsMarked());
  EXPECT_TRUE(inside->IsMarked());
  EXPECT_FALSE(masked->IsMarked());
  EXPECT_TRUE(marker->IsMarked());
  EXPECT_TRUE(last->IsMarked());
  EXPECT_FALSE(late->IsMarked());
  EXPECT_TRUE(m->IsMarked());
  m_song.UnmarkAll(false);
  EXPECT_FALSE(inside->IsMarked());
  EXPECT_TRUE(m->IsMarked());  // containers keep their own flags with false
  m_song.SelectAll(false);
  EXPECT_TRUE(inside->IsSelected());
  EXPECT_FALSE(m->IsSelected());
  EXPECT_FALSE(m_part->IsSelected());
  EXPECT_FALSE(m_song.IsSelected());
  m->DeleteAllEvents(true);  // before the instruments go
}

TEST_F(MidiTrackPlacement, LongNoteIsCutAtTheBarLineAndShortenedAgain) {
  Build(480, 2);
  auto* note = new CMidiNote(0, 60, 100, 1920 - 240, 480);
  Measure(0)->AddEvent(note);
  // The note starts at 1680 and would end at 2160, past the bar line at 1920. It keeps 240 ticks,
  // and a tied piece in the next measure carries the other 240.
  ASSERT_TRUE(m_track->SetNoteDuration(note, 480));
  EXPECT_EQ(note->GetDuration(), 240);
  CMidiNote* piece = note->GetTieNext();
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(piece->GetMeasure(), Measure(1));
  EXPECT_EQ(piece->GetTime(), 0);
  EXPECT_EQ(piece->GetDuration(), 240);
  EXPECT_EQ(note->GetTiedDuration(0), 480);
  // The end event belongs to the last piece of the tied chain, so the first piece has none while
  // it is tied onward.
  ASSERT_NE(piece->GetEndEvent(), nullptr);
  EXPECT_EQ(piece->GetEndEvent()->GetMeasure(), Measure(1));
  EXPECT_EQ(note->GetEndEvent(), nullptr);

  // 1680 + 200 = 1880 fits in the bar, so the tied piece and its end event leave the second
  // measure and the first note has an end event again.
  ASSERT_TRUE(m_track->SetNoteDuration(note, 200));
  EXPECT_EQ(note->GetTieNext(), nullptr);
  EXPECT_EQ(note->GetDuration(), 200);
  EXPECT_EQ(Measure(1)->GetEventCount(), 0);
  ASSERT_NE(note->GetEndEvent(), nullptr);
  EXPECT_EQ(note->GetEndEvent()->GetAbsoluteTime(), 1880);
}

TEST_F(MidiTrackPlacement, NoteRunningPastTheEndAppendsBars) {
  Build(480, 1);
  auto* note = new CMidiNote(0, 60, 100, 0, 10);
  Measure(0)->AddEvent(note);
  // 3940 ticks fill two bars and reach 100 ticks into a third, so two systems are added to the
  // existing one.
  m_track->SetNoteDuration(note, 1920 * 2 + 100);
  EXPECT_EQ(m_part->GetSystemCount(), 3);
  EXPECT_EQ(note->GetTiedDuration(0), 1920 * 2 + 100);
  EXPECT_EQ(note->GetLastTied()->GetMeasure(), Measure(2));
}

TEST_F(MidiTrackPlacement, MovingBeyondTheLastSystemAppendsMeasuresOnEveryTrack) {
  Build(120, 1);
  CMidiControlEvent* e = Control(7, 1, 0);
  Measure(0)->AddEvent(e);
  // 2000 / 480 gives system index 4, so four systems are added, each with a measure for the
  // conductor track as well as for this one.
  EXPECT_TRUE(m_track->MoveEvent(e, 2000, false));
  EXPECT_EQ(e->GetAbsoluteTime(), 2000);
  EXPECT_EQ(m_part->GetSystemCount(), 5);
  for (CMidiSystem* s = m_part->GetFirstSystem(); s; s = s->GetNext()) {
    EXPECT_NE(s->GetMeasureAt(0), nullptr);
    EXPECT_NE(s->GetMeasureAt(1), nullptr);
  }
  EXPECT_EQ(e->GetMeasure(), Measure(4));
  EXPECT_EQ(Measure(0)->GetEventCount(), 0);
  // Within its own system the event only moves.
  EXPECT_TRUE(m_track->MoveEvent(e, 1930, false));
  EXPECT_EQ(e->GetMeasure(), Measure(4));
  EXPECT_EQ(e->GetTime(), 10);
}

TEST_F(MidiTrackPlacement, EventWithNowhereToGoStaysWhereItWas) {
  Build(120, 1);
  // A system in which the track takes no part.
  m_part->CreateSystem(0, 1, false);
  ASSERT_EQ(m_part->GetSystem(1)->GetMeasureOfTrack(m_track), nullptr);
  CMidiControlEvent* e = Control(7, 1, 5);
  Measure(0)->AddEvent(e);
  // Tick 500 falls in the second system, where the track has no measure. A failed move must leave
  // the event with its old measure and time.
  EXPECT_FALSE(m_track->MoveEvent(e, 500, false));
  EXPECT_EQ(e->GetMeasure(), Measure(0));
  EXPECT_EQ(e->GetTime(), 5);
}

TEST_F(MidiTrackPlacement, RemovingAnotherMeasuresEventLeavesItAlone) {
  Build(120, 2);
  CMidiControlEvent* e = Control(7, 1, 5);
  Measure(0)->AddEvent(e);
  Measure(1)->RemoveEvent(e, true);
  EXPECT_EQ(e->GetMeasure(), Measure(0));
  EXPECT_EQ(Measure(0)->GetEventCount(), 1);
}

TEST_F(MidiTrackPlacement, ConductorEventsWithoutATargetAreFreed) {
  Build(120, 2);
  CMidiSystem* first = m_part->GetFirstSystem();
  first->GetFirstMeasure()->AddEvent(Control(7, 1, 0));
  CMidiSystem bare(0, nullptr);  // no measure slots at all
  // The target has no slot to take the event, yet the source measure must still end up empty.
  first->MoveConductorEvents(&bare);
  EXPECT_EQ(first->GetFirstMeasure()->GetEventCount(), 0);
}

TEST_F(MidiTrackPlacement, DivisionChangeKeepsAbsoluteTicksOfFreeTracks) {
  Build(480, 3);
  CMidiControlEvent* e = Control(7, 1, 480);
  Measure(1)->AddEvent(e);
  auto* note = new CMidiNote(0, 64, 90, 0, 240);
  Measure(2)->AddEvent(note);
  ASSERT_EQ(e->GetAbsoluteTime(), 2400);
  ASSERT_EQ(note->GetAbsoluteTime(), 3840);
  // Bars grow from 1920 to 3840 ticks while the events keep their ticks, so they change measure:
  // 2400 now lies in the first bar, and 3840 is the start of the second.
  m_song.SetDivision(960);
  EXPECT_EQ(e->GetAbsoluteTime(), 2400);
  EXPECT_EQ(e->GetMeasure(), Measure(0));
  EXPECT_EQ(e->GetTime(), 2400);
  EXPECT_EQ(note->GetAbsoluteTime(), 3840);
  EXPECT_EQ(note->GetMeasure(), Measure(1));
  EXPECT_EQ(note->GetTiedDuration(0), 240);
}

TEST_F(MidiTrackPlacement, SearchesWalkAcrossMeasures) {
  Build(120, 3);
  CMidiControlEvent* a = Control(7, 1, 100);
  CMidiControlEvent* b = Control(7, 2, 10);
  CMidiControlEvent* other = Control(10, 5, 20);
  Measure(0)->AddEvent(a);
  Measure(2)->AddEvent(b);
  Measure(2)->AddEvent(other);
  // With 480-tick bars, a stands at 100, b at 970 and other at 980. 0xB0 is the control change
  // status and the last argument is the controller number, so other is passed over when 7 is asked
  // for.
  EXPECT_EQ(m_track->FindLastEventBefore(970, 0xB0, 7), a);  // strictly before
  EXPECT_EQ(m_track->FindLastEventBefore(971, 0xB0, 7), b);
  EXPECT_EQ(m_track->FindLastEventBefore(970, 0xB0, 10), nullptr);
  EXPECT_EQ(m_track->FindLastEventBefore(600, 0xB0, 7), a);
  EXPECT_EQ(m_track->FindLastEventBefore(100, 0xB0, 7), nullptr);
  EXPECT_EQ(m_track->FindEventAt(970, 0xB0, 7), b);
  EXPECT_EQ(m_track->FindEventAt(971, 0xB0, 7), nullptr);
  EXPECT_EQ(m_track->FindNextEvent(a, 0xB0, 7), b);
  // A null start means the search begins outside the song: backwards from its end, forwards from
  // its beginning.
  EXPECT_EQ(m_track->FindPreviousEvent(nullptr, 0xB0, 7), b);
  EXPECT_EQ(m_track->GetNextEvent(nullptr), a);
  EXPECT_EQ(m_track->GetLastEventTime(), 980);
}

TEST(MidiSystemTicks, ConversionsDoNotOverflow) {
  CMidi song;
  song.SetDivision(120);
  CMidiPart* part = song.CreatePart(0);
  CMidiSystem* s = part->AppendSystem(true);
  // The result is ticks * 344064 / (8 * division). For 100000 ticks the product is about 34
  // billion, so it has to be formed in 64 bits although the quotient fits in 32.
  EXPECT_EQ(s->TicksToDuration(100000), 35840000);
  EXPECT_EQ(s->TicksToDuration(-480), -172032);
  song.SetDivision(480);
  EXPECT_EQ(s->DurationToTicks(0xFFFFFFFFu), static_cast<int32_t>(uint64_t{480} * 0xFFFFFFFFu * 8 / 344064));
  EXPECT_EQ(s->DurationToTicks(172032), 1920);
  s->SetBarCount(INT32_MAX);
  EXPECT_EQ(s->GetLengthTicks(), INT32_MAX);  // saturates instead of wrapping negative
}

}  // namespace
