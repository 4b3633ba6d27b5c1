// Swing and the randomizer on the notes of a score's MIDI form (division 480, bars of 1920):
// which eighths swing and by how much, the randomizer's bounds and its seeded stream, the
// order of the styles and the tracks that take them.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "BridgeTestFixture.h"
#include "midi/bridge/PerformanceStyles.h"
#include "midi/bridge/ScoreToMidi.h"
#include "score/spanning/BeamChunk.h"

using namespace bridge_test;

namespace {

constexpr int32_t kBar = 1920;

class PerformanceStylesTest : public NoteEventsTest {
 protected:
  void Play() {
    score.SetDefaultTempo(4, 0, 120);
    NoteEventsTest::Attach();
    song.SetDivision(480);
    ASSERT_TRUE(BuildMidiFromScore(&score, &song));
  }
  // An eighth on the `index`th eighth of the bar.
  CNoteChunk* Eighth(int32_t bar, int32_t index, int32_t key) {
    CNoteChunk* note = Note(bar, index, key, 5);
    times.back().second = index * kQuarterUnits / 2;
    return note;
  }
  void Beam(std::initializer_list<CNoteChunk*> notes) {
    CBeamChunkData* beam = CBeamChunkData::Create(nullptr, Measure(0)->GetStaff(), &document.counter);
    ASSERT_NE(beam, nullptr);
    for (CNoteChunk* n : notes) ASSERT_TRUE(beam->AssociateChunk(nullptr, n->GetStem()));
  }
  struct Heard {
    int32_t start, length;
    bool operator==(const Heard&) const = default;
  };
  static Heard Of(CNoteChunk* note) { return {MidiOf(note)->GetAbsoluteTime(), MidiOf(note)->GetDuration()}; }
  CMidiTrack* NoteTrack() { return MidiOf(score_notes.front())->GetMeasure()->GetTrack(); }
  std::vector<CNoteChunk*> score_notes;
};

// Two beamed eighths swing 2:1; an eighth beamed to a quarter, a tied pair, and eighths in
// different beams stay; the last eighth of a bar beamed to the next bar's first swings across
// the bar line through a tied piece the swing owns. Taking swing away plays them as written.
TEST_F(PerformanceStylesTest, SwingPlaysBeamedEighthPairsLongShort) {
  CNoteChunk* a = Eighth(0, 0, 60);
  CNoteChunk* b = Eighth(0, 1, 62);
  CNoteChunk* c = Eighth(0, 2, 64);
  CNoteChunk* quarter = Note(0, 3, 65);
  times.back().second = 3 * kQuarterUnits / 2;
  CNoteChunk* d = Eighth(0, 5, 67);
  CNoteChunk* e = Eighth(0, 6, 69);
  CNoteChunk* tiedA = Eighth(1, 0, 60);
  CNoteChunk* tiedB = Eighth(1, 1, 60);
  ties.push_back(std::make_unique<TestTie>(tiedA, tiedB));
  CNoteChunk* across = Eighth(1, 7, 64);
  CNoteChunk* over = Eighth(2, 0, 65);
  Beam({a, b});
  Beam({c, quarter});
  Beam({d});
  Beam({e});
  Beam({tiedA, tiedB});
  Beam({across, over});
  score_notes = {a};
  Play();
  const std::vector<CNoteChunk*> all{a, b, c, quarter, d, e, tiedA, tiedB, across, over};
  std::vector<Heard> written;
  for (CNoteChunk* n : all) written.push_back(Of(n));

  auto* swing = new CStyleSwing();
  song.AddStyle(swing);
  EXPECT_EQ(Of(a), (Heard{0, 320}));
  EXPECT_EQ(Of(b), (Heard{320, 160}));
  EXPECT_EQ(MidiOf(b)->GetPlayedTime(), 240);  // the played values stay
  for (size_t i = 2; i < 8; ++i) EXPECT_EQ(Of(all[i]), written[i]) << i;
  EXPECT_EQ(Of(across), (Heard{kBar + 1680, 240}));
  CMidiNote* piece = MidiOf(across)->GetTieNext();
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(piece->GetAbsoluteTime(), 2 * kBar);
  EXPECT_EQ(piece->GetDuration(), 80);
  EXPECT_EQ(piece->GetGroup(), static_cast<IMidiEventGroup*>(swing));
  EXPECT_EQ(Of(over), (Heard{2 * kBar + 80, 160}));

  // An edit of the second bar alone keeps the pair across its end swung.
  MidiOf(across)->GetMeasure()->QueueUpdate(true);
  NoteTrack()->FlushPendingUpdates(true);
  EXPECT_EQ(Of(over), (Heard{2 * kBar + 80, 160}));
  ASSERT_NE(MidiOf(across)->GetTieNext(), nullptr);
  EXPECT_EQ(MidiOf(across)->GetTieNext()->GetDuration(), 80);
  EXPECT_EQ(swing->GetGeneratedNotes().size(), 1u);

  song.RemoveStyle(CMidiStyle::kSwing);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(Of(all[i]), written[i]) << i;
  EXPECT_EQ(MidiOf(across)->GetTieNext(), nullptr);
}

// Swing goes before the randomizer whichever is switched on first; the conductor track takes
// no style, every note track does.
TEST_F(PerformanceStylesTest, SwingRunsFirstAndTheConductorTakesNoStyle) {
  score_notes = {Note(0, 0, 60)};
  Play();
  song.AddStyle(new CMidiRandomStyle(5, 15, 1));
  song.AddStyle(new CStyleSwing());
  std::vector<int32_t> kinds;
  for (CMidiStyle* s : NoteTrack()->GetStyles().GetStyles()) kinds.push_back(s->GetKind());
  EXPECT_EQ(kinds, (std::vector<int32_t>{CMidiStyle::kSwing, CMidiStyle::kRandom}));
  CMidiTrack* conductor = song.GetPart(0)->GetTrack(0);
  ASSERT_NE(conductor, NoteTrack());
  EXPECT_TRUE(conductor->GetStyles().GetStyles().empty());
  EXPECT_EQ(song.GetStyles().FindStyle(CMidiStyle::kSwing)->GetReferenceCount(), 3);  // song, part, note track
}

// Ranges 10 and 30: starts move by -10..9 ticks and velocities by -38..38, small moves the most
// frequent; one seed gives one stream, another seed another. A range above 50 is taken as 50.
TEST_F(PerformanceStylesTest, RandomizerStaysInItsRangesAndFollowsItsSeed) {
  EXPECT_EQ(CMidiRandomStyle::TimeOffset(0, 10), -10);
  EXPECT_EQ(CMidiRandomStyle::TimeOffset(32767, 10), 9);
  EXPECT_EQ(CMidiRandomStyle::TimeOffset(16384, 10), 0);
  EXPECT_EQ(CMidiRandomStyle::VelocityOffset(0, 30), -38);
  EXPECT_EQ(CMidiRandomStyle::VelocityOffset(32767, 30), 38);
  EXPECT_EQ(CMidiRandomStyle(80, 80, 1).GetTimeRange(), CMidiRandomStyle::kMaxRange);

  for (int32_t bar = 0; bar < 3; ++bar)
    for (int32_t q = 1; q < 4; ++q) score_notes.push_back(Note(bar, q, 60 + q));
  Play();
  struct Move {
    int32_t dt, dv;
    bool operator==(const Move&) const = default;
  };
  auto run = [&](uint32_t seed) {
    song.AddStyle(new CMidiRandomStyle(10, 30, seed));
    std::vector<Move> moves;
    for (size_t i = 0; i < score_notes.size(); ++i) {
      const int32_t written = int32_t(i / 3) * kBar + int32_t(i % 3 + 1) * 480;
      moves.push_back({MidiOf(score_notes[i])->GetAbsoluteTime() - written, MidiOf(score_notes[i])->GetVelocity() - 85});
      EXPECT_EQ(MidiOf(score_notes[i])->GetTiedDuration(0), 480);  // moved past the bar line: a tied piece
      EXPECT_EQ(MidiOf(score_notes[i])->GetPlayedVelocity(), 85);
    }
    song.RemoveStyle(CMidiStyle::kRandom);
    return moves;
  };
  const std::vector<Move> first = run(42);
  std::set<int32_t> distinct;
  for (const Move& m : first) {
    EXPECT_GE(m.dt, -10);
    EXPECT_LE(m.dt, 9);
    EXPECT_GE(m.dv, -38);
    EXPECT_LE(m.dv, 38);
    distinct.insert(m.dt * 100 + m.dv);
  }
  EXPECT_GT(distinct.size(), 1u);
  EXPECT_EQ(run(42), first);
  EXPECT_NE(run(43), first);
  EXPECT_EQ(MidiOf(score_notes[0])->GetAbsoluteTime(), 480);  // gone with the style, pieces and all
  int32_t sounding = 0;
  for (int32_t bar = 0; bar < 3; ++bar)
    for (const CMidiTrackEvent* e : Measure(bar)->GetMidiMeasure()->GetEvents()) sounding += e->GetStatus() == kMidiNoteOn;
  EXPECT_EQ(sounding, 9);
}

// A note tied over the bar line moves with its continuation: the piece starts where the note
// now ends and sounds at the note's new velocity.
TEST_F(PerformanceStylesTest, RandomizedTiedNoteTakesItsContinuationAlong) {
  CNoteChunk* held = Note(0, 3, 67);
  CNoteChunk* tied = Note(1, 0, 67);
  ties.push_back(std::make_unique<TestTie>(held, tied));
  score_notes = {held};
  Play();
  ASSERT_EQ(MidiOf(held)->GetTieNext(), MidiOf(tied));
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    song.AddStyle(new CMidiRandomStyle(50, 50, seed));
    CMidiNote* first = MidiOf(held);
    int32_t end = first->GetAbsoluteTime() + first->GetDuration();
    int32_t total = first->GetDuration();
    for (CMidiNote* piece = first->GetTieNext(); piece; piece = piece->GetTieNext()) {
      EXPECT_EQ(piece->GetAbsoluteTime(), end) << seed;
      EXPECT_EQ(piece->GetVelocity(), first->GetVelocity()) << seed;
      end += piece->GetDuration();
      total += piece->GetDuration();
    }
    EXPECT_EQ(total, 960) << seed;
    song.RemoveStyle(CMidiStyle::kRandom);
  }
  EXPECT_EQ(MidiOf(held)->GetAbsoluteTime(), 1440);
  EXPECT_EQ(MidiOf(held)->GetTieNext(), MidiOf(tied));
}

}  // namespace
