// Parts as a grid of systems and tracks, systems' tick arithmetic, and the part's
// bar:beat:tick conversions and time texts.
#include <gtest/gtest.h>

#include "base/PropertiesOwner.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "ModelFakes.h"

using cant::test::DocumentSong;

TEST(MidiPartGrid, FreshPartHasOnlyItsConductorTrack) {
  CMidi song;
  CMidiPart* part = song.CreatePart(0);
  // The flag leaves the conductor track out of the count, so the same part gives 1 and 0. The
  // conductor always sits at index 0 and ordinary tracks start at 1.
  EXPECT_EQ(part->GetTrackCount(false), 1);
  EXPECT_EQ(part->GetTrackCount(true), 0);
  EXPECT_EQ(part->GetSystemCount(), 0);
  EXPECT_TRUE(part->GetTrack(0)->IsConductor());
  EXPECT_EQ(part->GetLengthTicks(), 0);
  EXPECT_EQ(part->GetBarCount(), 0);
}

TEST(MidiPartGrid, RemovingATrackRenumbersAndClosesEverySystemsSlot) {
  DocumentSong doc;
  CMidi& song = *doc.song;
  CMidiPart* part = song.CreatePart(0);
  CMidiPart* later = song.CreatePart(1);
  for (int i = 0; i < 3; ++i) part->AppendTrack(new CMidiTrack(song.NextObjectId(), part, false));
  part->AppendSystem(true);
  part->AppendSystem(true);
  CMidiTrack* t1 = part->GetTrack(1);
  CMidiTrack* t2 = part->GetTrack(2);
  CMidiTrack* t3 = part->GetTrack(3);
  // Track numbers run on from part to part: the conductor and three tracks take 0 to 3, so the
  // next part begins at 4, and at 3 once one track is gone.
  EXPECT_EQ(later->GetFirstTrackNumber(), 4);
  // The id is read before the removal because the second hint is checked against it afterwards,
  // when t1 is no longer touched.
  const int32_t id = t1->GetObjectId();
  // Drops whatever the setup recorded, so that the two hints counted below come from the removal
  // alone.
  doc.document.hints.clear();
  part->RemoveTrack(t1, true);
  ASSERT_EQ(part->GetTrackCount(false), 3);
  EXPECT_EQ(part->GetTrack(0)->GetTrackIndex(), 0);
  EXPECT_EQ(t2->GetTrackIndex(), 1);
  EXPECT_EQ(t3->GetTrackIndex(), 2);
  EXPECT_EQ(later->GetFirstTrackNumber(), 3);
  for (CMidiSystem* s = part->GetFirstSystem(); s; s = s->GetNext()) {
    // Slot numbers must equal track indexes in every system. After index 1 is taken out, t2 moves
    // to slot 1 and t3 to slot 2, with no empty slot left between them.
    ASSERT_EQ(s->GetSlotCount(), 3u);
    EXPECT_EQ(s->GetMeasureAt(1), s->GetMeasureOfTrack(t2));
    EXPECT_EQ(s->GetMeasureAt(1)->GetTrack(), t2);
    EXPECT_EQ(s->GetMeasureAt(2)->GetTrack(), t3);
  }
  ASSERT_EQ(doc.document.hints.size(), 2u);
  EXPECT_EQ(doc.document.hints[0].code, 4);
  EXPECT_EQ(doc.document.hints[1].code, 5);
  EXPECT_EQ(doc.document.hints[1].objectId, id);
}

TEST(MidiPartGrid, InsertingATrackWithMoreMeasuresAppendsSystems) {
  CMidi song;
  CMidiPart* part = song.CreatePart(0);
  part->AppendSystem(true);
  // The track is built outside any part and gets three measures while the part has one system, so
  // the insertion has to add the two systems that are lacking.
  auto* track = new CMidiTrack(0, nullptr, false);
  for (int i = 0; i < 3; ++i) track->AppendMeasure(new CMidiMeasure(0), nullptr);
  part->InsertTrack(1, track);
  EXPECT_EQ(part->GetSystemCount(), 3);
  int i = 0;
  for (CMidiSystem* s = part->GetFirstSystem(); s; s = s->GetNext(), ++i) {
    EXPECT_EQ(s->GetIndex(), i);
    // Measure i of the track must be the one system i holds, and the link back must agree;
    // otherwise walking by track and walking by system would reach different measures.
    EXPECT_EQ(s->GetMeasureOfTrack(track), track->GetMeasureAt(i));
    EXPECT_EQ(track->GetMeasureAt(i)->GetSystem(), s);
  }
}

TEST(MidiSystemArithmetic, DivisionAndMeterGiveBarAndBeat) {
  CMidi song;
  song.SetDivision(480);
  CMidiPart* part = song.CreatePart(0);
  CMidiSystem* s = part->AppendSystem(true);
  // The division is ticks per quarter note, so a new one-bar system in 4/4 has 4 * 480 = 1920
  // ticks.
  EXPECT_EQ(s->GetBarTicks(), 1920);
  EXPECT_EQ(s->GetBeatTicks(), 480);
  EXPECT_EQ(s->GetLengthTicks(), 1920);
  // An eighth is half a quarter: beats of 480 * 4 / 8 = 240 ticks and bars of 3 * 240 = 720.
  s->SetTimeSignature(3, 8, 36, 8);
  EXPECT_EQ(s->GetBeatTicks(), 240);
  EXPECT_EQ(s->GetBarTicks(), 720);
  // A system holds at least one bar, so a count of 0 is raised to 1.
  s->SetBarCount(0);
  EXPECT_EQ(s->GetBarCount(), 1);
  CMidiSystem* next = part->AppendSystem(true);
  // Lengthening a system must move the start of those behind it, here from 720 to 2880.
  s->SetBarCount(4);
  EXPECT_EQ(next->GetStartTicks(), 4 * 720);
  int32_t rest = -1;
  // 500 ticks are two beats of 240 with 20 left over; the remainder comes back through the
  // pointer.
  EXPECT_EQ(s->SplitBeats(500, &rest), 2);
  EXPECT_EQ(rest, 20);
}

TEST(MidiSystemArithmetic, TimeSignatureEventIsAddedOnlyWhereTheMeterChanges) {
  CMidi song;
  CMidiPart* part = song.CreatePart(0);
  CMidiSystem* first = part->AppendSystem(true);
  CMidiSystem* second = part->AppendSystem(true);
  CMidiSystem* third = part->AppendSystem(true);
  // The first system gets an event, while the later ones take over the values without events of
  // their own.
  first->SetTimeSignature(4, 4, 24, 8);
  ASSERT_NE(first->FindTimeSignatureEvent(), nullptr);
  EXPECT_EQ(third->GetClocksPerClick(), 24);
  EXPECT_EQ(second->FindTimeSignatureEvent(), nullptr);
  // This event is what shields the third system from the later change on the first one.
  third->SetTimeSignature(3, 4, 24, 8);
  ASSERT_NE(third->FindTimeSignatureEvent(), nullptr);
  // A change on the first system stops at the third, which has an event of its own.
  first->SetTimeSignature(2, 4, 24, 8);
  EXPECT_EQ(second->GetNumerator(), 2);
  EXPECT_EQ(third->GetNumerator(), 3);
  // The start still moves although the meter does not: two 2/4 bars of 2 * 120 ticks at the
  // default division lie ahead of it.
  EXPECT_EQ(third->GetStartTicks(), 2 * 240);
}

TEST(MidiSystemArithmetic, SystemTicksToBarBeatTickCrossesMeterChanges) {
  CMidi song;
  song.SetDivision(480);
  CMidiPart* part = song.CreatePart(0);
  CMidiSystem* a = part->AppendSystem(true);
  part->AppendSystem(true);
  part->AppendSystem(true);
  int32_t bars = 0, beats = 0, ticks = 0;
  // The first system is one bar of 1920 ticks, so 2000 lies 80 ticks into the second system; bars
  // and beats count from zero.
  a->TicksToBarBeatTick(2000, &bars, &beats, &ticks);
  EXPECT_EQ(bars, 1);
  EXPECT_EQ(beats, 0);
  EXPECT_EQ(ticks, 80);
  // The new meter applies from tick 1920 on, and 80 ticks are less than a beat in either meter, so
  // the answer must stay the same.
  part->GetSystem(1)->SetTimeSignature(3, 4, 24, 8);
  // Cleared so that the second call cannot pass on values left by the first.
  bars = beats = ticks = 0;
  a->TicksToBarBeatTick(2000, &bars, &beats, &ticks);
  EXPECT_EQ(bars, 1);
  EXPECT_EQ(beats, 0);
  EXPECT_EQ(ticks, 80);
  EXPECT_EQ(a->BarBeatTickToTicks(1, 1, 5), 1920 + 480 + 5);
}

// A part with one system of eight bars, 3840 ticks in all, and settings that the time texts read
// through the application-wide properties pointer.
class MidiTimeGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    m_settings.CreateInternalSet(false);
    m_settings.AddInt(1282, false, 0);
    cant::SetAppProperties(&m_settings);
    m_part = m_song.CreatePart(0);
    m_system = m_part->AppendSystem(true);
    m_system->SetBarCount(8);
  }
  // The pointer is global while the settings die with the fixture, so it must be cleared before
  // the next test.
  void TearDown() override { cant::SetAppProperties(nullptr); }
  // With the setting on, time texts are plain tick numbers; with it off they are bar:beat:tick.
  void TickDisplay(bool on) { m_settings.SetInt(1282, on ? 1 : 0); }

  IPropertiesOwner m_settings;
  CMidi m_song;  // division 120: bars of 480 ticks, beats of 120
  CMidiPart* m_part = nullptr;
  CMidiSystem* m_system = nullptr;
};

TEST_F(MidiTimeGrid, TickToBarBeatTickAndBack) {
  int32_t bar = -1, beat = -1, tick = -1;
  m_part->TicksToBarBeatTick(1000, &bar, &beat, &tick);
  EXPECT_EQ(bar, 2);
  EXPECT_EQ(beat, 0);
  EXPECT_EQ(tick, 40);
  // 1000 is 2 * 480 + 40. The text counts bars and beats from one and pads the ticks to four
  // digits, while the numeric calls count from zero.
  EXPECT_EQ(m_part->FormatTime(1000), "3:1:0040");
  EXPECT_EQ(m_part->BarBeatTickToTicks(2, 0, 40), 1000);
  // Beyond the last system bars keep the last system's length.
  m_part->TicksToBarBeatTick(8 * 480 + 2 * 480 + 130, &bar, &beat, &tick);
  EXPECT_EQ(bar, 10);
  EXPECT_EQ(beat, 1);
  EXPECT_EQ(tick, 10);
  // Beats beyond the bar are not cut off but run on into later bars: five beats are 600 ticks, and
  // from bar 1 they reach 480 + 600 = 1080.
  EXPECT_EQ(m_part->BarBeatTickToTicks(0, 5, 0), 600);
  EXPECT_EQ(m_part->BarBeatTickToTicks(1, 5, 0), 960 + 120);
  // A negative bar is held at the start of the part.
  EXPECT_EQ(m_part->BarBeatTickToTicks(-1, 0, 0), 0);
  EXPECT_EQ(m_part->BarBeatTickToTicks(12, 0, 0), 12 * 480);
}

TEST_F(MidiTimeGrid, BeatsCountInTheTargetBarsOwnSystem) {
  m_system->SetBarCount(4);
  CMidiSystem* eighths = m_part->AppendSystem(true);
  eighths->SetTimeSignature(3, 8, 36, 8);
  EXPECT_EQ(m_part->BarBeatTickToTicks(1, 1, 0), 480 + 120);
  // Bar 4 is the first 3/8 bar (180 ticks, beats of 60).
  EXPECT_EQ(m_part->BarBeatTickToTicks(4, 1, 0), 4 * 480 + 60);
  // Beat 3 of a three-beat bar is already the start of the next bar, 180 ticks on.
  EXPECT_EQ(m_part->BarBeatTickToTicks(4, 3, 0), 4 * 480 + 180);
  int32_t bar = 0, beat = 0, tick = 0;
  m_part->TicksToBarBeatTick(4 * 480 + 60, &bar, &beat, &tick);
  EXPECT_EQ(bar, 4);
  EXPECT_EQ(beat, 1);
  // Bars 4 and 5 take 360 ticks, which leaves 70 in bar 6: one beat of 60 and 10 ticks.
  m_part->TicksToBarBeatTick(4 * 480 + 2 * 180 + 70, &bar, &beat, &tick);
  EXPECT_EQ(bar, 6);
  EXPECT_EQ(beat, 1);
  EXPECT_EQ(tick, 10);
}

TEST_F(MidiTimeGrid, ParsingTimeTexts) {
  TickDisplay(true);
  // Leading blanks are skipped and text after a number is ignored, so "12x" gives 12. A zero
  // followed by other text is refused with -1, as is text without a number.
  const std::pair<const char*, int32_t> ticks[] = {{"abc", -1}, {"0", 0}, {"12x", 12}, {"", 0}, {"0x", -1}, {" 77", 77}};
  for (auto [text, value] : ticks) EXPECT_EQ(m_part->ParseTime(text), value) << text;
  EXPECT_EQ(m_part->FormatTime(1000), "1000");
  TickDisplay(false);
  // Typed bars count from one, so bar 0 is an error and not the start of the part.
  EXPECT_EQ(m_part->ParseTime("0:1:0"), -1);
  EXPECT_EQ(m_part->ParseTime("3:1:40"), 1000);
  // A missing tick field counts as 0: two bars of 480 and one beat of 120 make 1080.
  EXPECT_EQ(m_part->ParseTime("3:2"), 1080);
  EXPECT_EQ(m_part->ParseTime("junk"), -1);
  EXPECT_EQ(m_song.ParseTime("3:1:40"), 1000);
}

TEST_F(MidiTimeGrid, SystemSearchesAndGrowth) {
  m_system->SetBarCount(2);
  CMidiSystem* second = m_part->AppendSystem(true);
  EXPECT_EQ(m_part->FindSystemAt(959, false), m_system);
  EXPECT_EQ(m_part->FindSystemAt(960, false), second);
  // Tick 960 is both the end of the first system and the start of the second. The flag decides for
  // the earlier one, as is needed for the end of a range.
  EXPECT_EQ(m_part->FindSystemAt(960, true), m_system);
  EXPECT_EQ(m_part->FindSystemAt(-5, false), m_system);
  // The search works in both directions from the given system: back from the second to tick 100,
  // forward from the first to tick 1000.
  EXPECT_EQ(m_part->FindSystemAtFrom(second, 100, false), m_system);
  EXPECT_EQ(m_part->FindSystemAtFrom(m_system, 1000, false), second);
  // The part ends at tick 1440 here, so it has to grow until 5000 lies at or after the last
  // system's start and before its end.
  CMidiSystem* grown = m_part->EnsureSystemAt(5000, false);
  EXPECT_LE(grown->GetStartTicks(), 5000);
  EXPECT_GT(grown->GetEndTicks(), 5000);
  EXPECT_EQ(m_part->GetLastSystem(), grown);
  EXPECT_EQ(m_part->GetFirstBarOfSystem(second), 2);
}
