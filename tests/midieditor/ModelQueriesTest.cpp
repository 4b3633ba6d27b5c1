// What the MIDI views ask of the song: a tick as bar and beat, the first tempo change from a
// tick on, and the bars a tied note runs through.
#include "midi/events/MidiMetaEvents.h"
#include "midieditor/MidiViewFixture.h"

namespace {

class ModelQueriesTest : public midieditor_test::MidiViewFixture {};

TEST_F(ModelQueriesTest, ATickIsCountedInBarsAndBeatsOfTheFirstPart) {
  AddNote(1900, 100, 60);  // four bars of 4/4 at 120 ticks a quarter
  struct Case {
    int32_t tick, measure, beat, extra;
  } cases[] = {{0, 0, 0, 0}, {119, 0, 0, 119}, {600, 1, 1, 0}, {1000, 2, 0, 40}, {1919, 3, 3, 119}};
  for (const Case& c : cases) {
    int32_t measure = -1, beat = -1, extra = -1;
    song_->GetMeasureBeat(c.tick, &measure, &beat, &extra);
    EXPECT_EQ(measure, c.measure) << c.tick;
    EXPECT_EQ(beat, c.beat) << c.tick;
    EXPECT_EQ(extra, c.extra) << c.tick;
  }
  CMidi empty;
  int32_t measure = -1, beat = -1;
  empty.GetMeasureBeat(500, &measure, &beat);
  EXPECT_EQ(measure, 0);
  EXPECT_EQ(beat, 0);
}

TEST_F(ModelQueriesTest, TheFirstTempoChangeAtOrAfterATick) {
  AddNote(1900, 100, 60);
  CMidiTrack* tempo = song_->GetTempoTrack();
  ASSERT_NE(tempo, nullptr);
  CUndoTransaction* t = doc_->GetTransaction();
  t->Begin(44181);
  CMidiMeasure* second = tempo->GetSystemMeasureAt(960, false);
  ASSERT_NE(second, nullptr);
  CMidiTrackEvent* later = InsertTempoEvent(t, second, 960 - second->GetSystem()->GetStartTicks(), 400000);
  t->End();
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(song_->FindFirstTempoEvent(1), later);
  EXPECT_EQ(song_->FindFirstTempoEvent(960), later);
  EXPECT_EQ(song_->FindFirstTempoEvent(961), nullptr);
}

TEST_F(ModelQueriesTest, ATiedNoteListsTheBarsItRunsThroughInOrder) {
  CMidiNote* note = AddNote(400, 700, 60);  // from bar 1 through bar 3
  ASSERT_NE(note->GetTieNext(), nullptr);
  std::vector<CMidiMeasure*> measures;
  note->GetTieNext()->CollectChainMeasures(measures);
  ASSERT_EQ(measures.size(), 3u);
  EXPECT_EQ(measures[0], track_->GetSystemMeasureAt(400, false));
  EXPECT_EQ(measures[1], track_->GetSystemMeasureAt(600, false));
  EXPECT_EQ(measures[2], track_->GetSystemMeasureAt(1000, false));
  // Collecting again adds nothing.
  note->CollectChainMeasures(measures);
  EXPECT_EQ(measures.size(), 3u);
}

}  // namespace
