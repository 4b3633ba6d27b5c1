// What a stem's articulations and ornaments sound like in figures: velocities, lengths, the
// pieces of ornaments and the tempo of a fermata, read from the MIDI form built from the score
// (division 480 unless a case says otherwise); bad values still give a playable form.
#include <gtest/gtest.h>

#include <vector>

#include "BridgeTestFixture.h"
#include "midi/bridge/ScoreToMidi.h"
#include "score/model/MarkChunks.h"
#include "score/tree/Staff.h"

using namespace bridge_test;

namespace {

class PerformedFiguresTest : public NoteEventsTest {
 protected:
  void Play(int32_t division = 480, int32_t bpm = 120) {
    score.SetDefaultTempo(4, 0, bpm);
    Measure(0)->GetStaff()->RebuildDynamicsChain();
    NoteEventsTest::Attach();
    song.SetDivision(division);
    ASSERT_TRUE(BuildMidiFromScore(&score, &song));
    for (int32_t c = 0; c < 3; ++c)
      if (CMidiMeasure* m = Measure(c)->GetMidiMeasure()) m->FlushPendingUpdates(true);
  }
  struct Piece {
    int32_t key, start, length;
    bool operator==(const Piece&) const = default;
  };
  static std::vector<Piece> Ornament(CNoteChunk* note) {
    std::vector<Piece> pieces;
    for (CMidiNote* n = MidiOf(note); n; n = n->GetOrnamentNext())
      pieces.push_back({n->GetPitch(), n->GetAbsoluteTime(), n->GetDuration()});
    return pieces;
  }
  // The tempo events the groups wrote into the conductor track: (tick, microseconds).
  std::vector<std::pair<int32_t, int32_t>> GroupTempos() {
    std::vector<std::pair<int32_t, int32_t>> found;
    for (CMidiMeasure* m = song.GetPart(0)->GetTrack(0)->GetFirstMeasure(); m; m = m->GetNext())
      for (CMidiTrackEvent* e : m->GetEvents())
        if (auto* t = dynamic_cast<CMidiTempo*>(e); t && t->GetGroup())
          found.push_back({t->GetAbsoluteTime(), t->GetMicroseconds()});
    return found;
  }
};

// Accents add their percent to the velocity the note is heard with (after a dynamics mark's
// volume); staccato and tenuto change the length by their percents, a tenuto on a bar's last
// quarter going on in a piece of the next bar that its group owns.
TEST_F(PerformedFiguresTest, ArticulationsChangeVelocityAndLength) {
  using A = CStemArticulations;
  struct Case {
    const char* name;
    int32_t bar, quarter, code, written;
    CStemArticulations marks;
    int32_t velocity, length;
  } cases[] = {
      {"accent 40 %", 0, 0, 4, 70, Marks({{A::kAccent, 1}, {A::kAccentPercent, 40}}), 98, 480},
      {"sfz", 0, 1, 4, 90, Marks({{A::kSforzato, 2}}), 117, 480},
      {"staccato 25 % on a half", 0, 2, 3, 85, Marks({{A::kStaccato, 1}, {A::kStaccatoPercent, 25}}), 85, 240},
      {"tenuto 20 % on the last quarter", 1, 3, 4, 85, Marks({{A::kTenuto, 1}, {A::kTenutoPercent, 20}}), 85, 480},
      {"accent 40 % under volume 60", 2, 1, 4, 100, Marks({{A::kAccent, 1}, {A::kAccentPercent, 40}}), 84, 480},
  };
  std::vector<CNoteChunk*> notes;
  for (const Case& c : cases) {
    notes.push_back(Note(c.bar, c.quarter, 72, c.code));
    notes.back()->SetVelocityRaw(c.written);
    notes.back()->GetStem()->SetArticulations(c.marks);
  }
  auto* volume = new CDynaSymbolChunk(++document.counter, 8);
  volume->SetVolume(60);
  volume->SetPositionRaw(150);
  Measure(2)->AddChunk(volume);
  Play();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(MidiOf(notes[i])->GetVelocity(), cases[i].velocity) << cases[i].name;
    EXPECT_EQ(MidiOf(notes[i])->GetDuration(), cases[i].length) << cases[i].name;
  }
  // The tenuto's 576 ticks: 480 to the bar line, 96 in a tied piece of bar 3.
  CMidiNote* held = MidiOf(notes[3]);
  CMidiNote* piece = held->GetTieNext();
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(piece->GetAbsoluteTime(), 2 * 1920);
  EXPECT_EQ(piece->GetDuration(), 96);
  EXPECT_EQ(piece->GetMeasure()->GetSyncPartner(), Measure(2));
  auto* tenuto = dynamic_cast<CMidiNoteGroup*>(notes[3]->GetStem()->GetArticulationGroups().at(0));
  ASSERT_NE(tenuto, nullptr);
  EXPECT_EQ(piece->GetGroup(), static_cast<IMidiEventGroup*>(tenuto));
}

// Ornaments in pieces: an upper mordent on a half E5, a tremolo of three strokes on a half, and
// a turn at division 384 (five pieces of 76, the last 4 ticks of the quarter silent).
TEST_F(PerformedFiguresTest, OrnamentsPlayTheirPieces) {
  using A = CStemArticulations;
  CNoteChunk* mordent = Note(0, 0, 76, 3);
  mordent->GetStem()->SetArticulations(Marks({{A::kMordent, 1}}));
  CNoteChunk* tremolo = Note(0, 2, 67, 3);
  tremolo->GetStem()->SetArticulations(Marks({{A::kTremolo, 3}}));
  CNoteChunk* turn = Note(1, 0, 76);
  turn->GetStem()->SetArticulations(Marks({{A::kTurn, 1}}));
  Play();
  EXPECT_EQ(Ornament(mordent), (std::vector<Piece>{{76, 0, 120}, {77, 120, 120}, {76, 240, 720}}));
  std::vector<Piece> strokes;
  for (int32_t k = 0; k < 16; ++k) strokes.push_back({67, 960 + 60 * k, 40});
  EXPECT_EQ(Ornament(tremolo), strokes);

  song.SetDivision(384);
  ASSERT_TRUE(BuildMidiFromScore(&score, &song));
  const int32_t bar = 4 * 384;
  EXPECT_EQ(Ornament(turn), (std::vector<Piece>{{76, bar, 76},
                                                {74, bar + 76, 76},
                                                {76, bar + 152, 76},
                                                {77, bar + 228, 76},
                                                {76, bar + 304, 76}}));
}

// A fermata of 25 % under 100 beats per minute: 25 (2,400,000 microseconds a quarter) for its
// quarter, 600,000 again after it; with "Use Mod Wheel Controller for Velocity" on, a stem of
// velocities 120 and 100 writes 14079 for controller 1.
TEST_F(PerformedFiguresTest, FermataTempoAndVelocityAsModulation) {
  IPropertiesOwner settings;
  settings.CreateInternalSet(false);
  settings.AddBool(1825, false, true);
  cant::SetAppProperties(&settings);
  CNoteChunk* held = Note(0, 1, 67);
  held->GetStem()->SetFermata(-1);
  held->GetStem()->SetFermataTempoPercent(25);
  CNoteChunk* low = Note(1, 0, 60);
  auto* high = new CNoteChunk(++document.counter);
  ASSERT_TRUE(low->GetStem()->AddNote(high));
  high->SetPitchFromMidiKey(64, nullptr);
  low->SetVelocityRaw(120);
  high->SetVelocityRaw(100);
  Play(480, 100);
  EXPECT_EQ(GroupTempos(), (std::vector<std::pair<int32_t, int32_t>>{{480, 2400000}, {960, 600000}}));
  auto* modulation = dynamic_cast<CMidiVelocityAsMod*>(low->GetStem()->GetVelocityGroup());
  ASSERT_NE(modulation, nullptr);
  ASSERT_NE(modulation->GetControlEvent(), nullptr);
  EXPECT_EQ(modulation->GetControlEvent()->GetValue(), 14079);
  EXPECT_EQ(modulation->GetControlEvent()->GetAbsoluteTime(), 1920);
  cant::SetAppProperties(nullptr);
}

// Bad values: a default tempo of 0, a fermata of -5 % and one of 1 %, a tremolo of 40 strokes.
// The fermata of -5 % does not act, the one of 1 % slows to no less than 4 beats per minute,
// the tremolo plays eight strokes; every note is a real note inside the song.
TEST_F(PerformedFiguresTest, BadValuesStillGiveBoundedNotes) {
  using A = CStemArticulations;
  CNoteChunk* negative = Note(0, 0, 60);
  negative->GetStem()->SetFermata(-1);
  negative->GetStem()->SetFermataTempoPercent(-5);
  CNoteChunk* tiny = Note(0, 2, 62);
  tiny->GetStem()->SetFermata(-1);
  tiny->GetStem()->SetFermataTempoPercent(1);
  CNoteChunk* tremolo = Note(1, 0, 64);
  tremolo->GetStem()->SetArticulations(Marks({{A::kTremolo, 40}}));
  Play(480, 120);
  auto* none = dynamic_cast<CMidiFermata*>(negative->GetStem()->GetFermataGroup());
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->GetStartTempo(), nullptr);
  EXPECT_EQ(GroupTempos(), (std::vector<std::pair<int32_t, int32_t>>{{960, 60000000 / kMinFermataBpm}, {1440, 500000}}));
  // 480 / 2^8 = 1.875 ticks a stroke, each a tick long: 256 strokes on the quarter.
  const std::vector<Piece> strokes = Ornament(tremolo);
  ASSERT_EQ(strokes.size(), 256u);
  EXPECT_EQ(strokes[1].start - strokes[0].start, 2);
  for (const Piece& p : strokes) EXPECT_EQ(p.length, 1);

  score.SetDefaultTempo(4, 0, 0);
  ASSERT_TRUE(BuildMidiFromScore(&score, &song));
  ASSERT_NE(song.GetTempoEvent(), nullptr);
  EXPECT_GT(song.GetTempoEvent()->GetMicroseconds(), 0);
  int32_t notes = 0;
  for (int32_t c = 0; c < 3; ++c)
    for (CMidiTrackEvent* e : Measure(c)->GetMidiMeasure()->GetEvents())
      if (auto* n = dynamic_cast<CMidiNote*>(e)) {
        ++notes;
        EXPECT_GE(n->GetDuration(), 1);
        EXPECT_LE(n->GetAbsoluteTime() + n->GetDuration(), 3 * 1920);
        EXPECT_LE(n->GetVelocity(), 127);
      }
  EXPECT_EQ(notes, 2 + 256);
}

}  // namespace
