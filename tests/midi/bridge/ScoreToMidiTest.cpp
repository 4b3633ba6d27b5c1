// Attaching a score to its song builds the MIDI form: parts, systems, tracks, measures.
#include <gtest/gtest.h>

#include "../../score/tree/SystemManagerFixture.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/bridge/ScoreToMidi.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "score/tree/Measure.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/TreeOperations.h"

namespace {

using tree_test::AddPartWithGrid;
using tree_test::FakeDocument;

// The score must hold its parts before a test attaches it, since the tests check what the build
// makes of a finished tree. Members are destroyed in reverse order, so the song goes first and the
// document, to which the score was given a pointer, goes last.
class AttachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallScoreMidiBridge();
    score.SetDocument(&document);
    score.SetDefaultTempo(4, 0, 96);
  }
  // The song lets go of the score while both still exist and the bridges are still installed. The
  // bridges and the sync switch are set through free functions, outside the fixture's objects, so
  // they are reset here to keep one test's state from reaching the next.
  void TearDown() override {
    song.AttachScore(nullptr);
    SetMidiScoreBridge(nullptr);
    SetChunkMidiBridge(nullptr);
    SetScoreMidiSync(false);
  }
  FakeDocument document;
  CScore score;
  CMidi song;
};

TEST_F(AttachTest, PartsSystemsTracksAndMeasuresFollowTheScore) {
  CPart* first = AddPartWithGrid(score, 3, {0, 0, 0, 0}, document.counter);
  CSystemManager* grid = first->GetSystemManager();
  grid->GetStaff(2)->SetOssiaKind(1);  // treble, bass and an ossia staff
  CPart* second = AddPartWithGrid(score, 1, {0, 0, 0, 0}, document.counter);
  song.AttachScore(&score);
  EXPECT_TRUE(IsScoreMidiSyncEnabled());
  ASSERT_EQ(song.GetPartCount(), 2);
  const CPart* parts[2] = {first, second};
  // Tracks expected from staves: three staves less the ossia give 2, the single staff gives 1.
  // Track 0 is the conductor, so the parts have 3 and 2 tracks in all and staff t is found at
  // track t + 1.
  const int32_t staffTracks[2] = {2, 1};
  for (int32_t p = 0; p < 2; ++p) {
    CMidiPart* midiPart = song.GetPart(p);
    EXPECT_EQ(midiPart->GetSyncPartner(), parts[p]);
    EXPECT_EQ(midiPart->GetSystemCount(), 4);
    ASSERT_EQ(midiPart->GetTrackCount(), staffTracks[p] + 1);
    EXPECT_TRUE(midiPart->GetTrack(0)->IsConductor());
    CSystemManager* g = parts[p]->GetSystemManager();
    for (int32_t t = 0; t < staffTracks[p]; ++t) {
      CMidiTrack* track = midiPart->GetTrack(size_t(t + 1));
      CStaff* staff = g->GetStaff(t);
      EXPECT_EQ(track->GetSyncPartner(), staff);
      ASSERT_EQ(track->GetMeasureCount(), 4);
      for (int32_t c = 0; c < 4; ++c) {
        CMidiMeasure* m = track->GetMeasureAt(c);
        EXPECT_EQ(m->GetSyncPartner(), staff->GetMeasureAt(c));
        EXPECT_EQ(m->GetSystem()->GetSyncPartner(), g->GetSystem(c));
        // No time signature was inserted, so each bar lasts four quarters.
        EXPECT_EQ(m->GetLengthTicks(), 4 * song.GetDivision());
      }
    }
    // The index is 2 for the first part, its ossia, where no partner is expected, and 0 for the
    // second part, whose only staff must have one.
    EXPECT_EQ(g->GetStaff(2 - p * 2)->GetSyncPartner() != nullptr, p == 1);  // ossia: none
  }
  ASSERT_NE(song.GetTempoEvent(), nullptr);
  EXPECT_EQ(song.GetTempoEvent()->GetTime(), 0);
  EXPECT_EQ(song.GetTempoEvent()->GetMeasure(), song.GetTempoTrack()->GetFirstMeasure());
  EXPECT_EQ(song.GetTempoEvent()->GetBpm(), 96);
}

TEST_F(AttachTest, PartWithoutGridFailsAndTheSongKeepsNoPart) {
  AddPartWithGrid(score, 1, {0, 0}, document.counter);
  CPart* broken = AddPartWithGrid(score, 1, {0}, document.counter);
  // The first part stays intact and only the second loses its grid, so a count of 0 below shows
  // that one failing part empties the whole song.
  broken->SetSystemManager(nullptr);
  EnableScoreMidiSync();
  EXPECT_FALSE(BuildMidiFromScoreOrClear(&score, &song));
  EXPECT_EQ(song.GetPartCount(), 0);
  EXPECT_FALSE(BuildMidiFromScoreOrClear(&score, nullptr));
}

// A bar column's time signature as its MIDI system takes it: a denominator of 0 as n/n, a
// numerator of 0 (which the MIDI model refuses) as 4/4, none as 4/4.
TEST_F(AttachTest, TimeSignaturesOutsideTheModelsRangeAreMended) {
  CPart* part = AddPartWithGrid(score, 1, {0, 0, 0, 0}, document.counter);
  CSystemManager* grid = part->GetSystemManager();
  const struct {
    int32_t numerator, denominator, midiNumerator, midiDenominator;
  } cases[] = {{3, 0, 3, 3}, {0, 8, 4, 4}, {6, 8, 6, 8}};
  // Column 0 is left without a signature to cover the 4/4 default; case c goes to column c + 1.
  for (int32_t c = 0; c < 3; ++c) {
    CTimeSignatureChunk* signature = DoInsertTimeSignatureRun(grid->GetSystem(c + 1), ++document.counter);
    ASSERT_NE(signature, nullptr);
    DoSetTimeSignature(signature, cases[c].numerator, cases[c].denominator, false);
  }
  song.AttachScore(&score);
  CMidiPart* midiPart = song.GetPart(0);
  EXPECT_EQ(midiPart->GetSystem(0)->GetNumerator(), 4);
  EXPECT_EQ(midiPart->GetSystem(0)->GetDenominator(), 4);
  for (int32_t c = 0; c < 3; ++c) {
    CMidiSystem* system = midiPart->GetSystem(c + 1);
    // For 0/8 both numbers are replaced, giving 4/4 and not 4/8, while 3/0 keeps its numerator and
    // becomes 3/3.
    EXPECT_EQ(system->GetNumerator(), cases[c].midiNumerator) << c;
    EXPECT_EQ(system->GetDenominator(), cases[c].midiDenominator) << c;
  }
}

}  // namespace
