// Notes leaving a score bar take their MIDI notes out of the bar's MIDI measure, whether a
// note, a stem or a whole vertical event goes, directly or in an undo step, and undo and
// redo keep the MIDI measure in step with the bar.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../undo/ops/UndoFixture.h"
#include "NotePairing.h"
#include "midi/bridge/MidiChunkEdits.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/ScoreChannelEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "score/model/ClefChunk.h"
#include "score/model/LyricSyllable.h"

namespace {

using note_pairing::SoundingNotes;
using note_pairing::Unpaired;

constexpr int32_t kDeletionQuarter = 43008;

class NoteDeletionEventsTest : public undo_test::ScoreUndoFixture {
 protected:
  void SetUp() override {
    previousServices = GetStaffServices();
    InstallBridgeStaffServices();
    InstallScoreMidiBridge();
    CPart* part = AddPart(1, 2);
    for (int32_t c = 0; c < 2; ++c) {
      auto* clef = new CClefChunk(++document.counter, CClefChunk::kTreble);
      clef->SetPositionRaw(0);
      MeasureAt(part, c, 0)->AddChunk(clef);
    }
    bar = MeasureAt(part, 0, 0);
    // A chord of two notes with a syllable, then three single quarters.
    chord = Quarter(0, 60);
    auto* third = new CNoteChunk(++document.counter);
    chord->AddNote(third);
    third->SetPitchFromMidiKey(64, nullptr);
    chord->GetVerticalEvent()->SetLyric(0, CLyricSyllable("la", ' ', 0));
    for (int32_t q = 1; q < 4; ++q) Quarter(q, 62 + 2 * q);
    song.AttachScore(&score);
    midi = bar->GetMidiMeasure();
  }
  void TearDown() override {
    history.DiscardRedo();
    song.AttachScore(nullptr);
    SetMidiScoreBridge(nullptr);
    SetChunkMidiBridge(nullptr);
    SetScoreDataEventInserter(nullptr);
    SetScoreChannelEventInserter(nullptr);
    SetScoreMidiSync(false);
    SetStaffServices(previousServices);
  }
  CStemChunk* Quarter(int32_t quarter, int32_t key) {
    CVerticalEventChunk* event = AddEvent(bar, 100 + 100 * quarter);
    event->SetTime(quarter * kDeletionQuarter);
    CStemChunk* stem = AddStem(event, 4);
    auto* note = new CNoteChunk(++document.counter);
    stem->AddNote(note);
    note->SetPitchFromMidiKey(key, nullptr);
    return stem;
  }
  // The MIDI lyric events of the measure, and those whose event is no longer in the bar.
  size_t LyricEvents() const {
    size_t count = 0;
    for (const CMidiTrackEvent* e : midi->GetEvents())
      if (dynamic_cast<const CMidiLyricText*>(e)) ++count;
    return count;
  }
  // Pairing and sound after a flush of the queued bars (as before anything plays).
  std::string State() {
    song.FlushPendingUpdates(true);
    return Unpaired(bar, midi) + "--\n" + SoundingNotes(midi);
  }

  IStaffServices* previousServices = nullptr;
  CMidi song;
  CMeasure* bar = nullptr;
  CStemChunk* chord = nullptr;
  CMidiMeasure* midi = nullptr;
};

TEST_F(NoteDeletionEventsTest, TheMidiNotesLeaveWithTheirNotesAndComeBackWithUndo) {
  ASSERT_NE(midi, nullptr);
  ASSERT_EQ(Unpaired(bar, midi), "");
  ASSERT_EQ(LyricEvents(), 1u);
  struct Case {
    const char* what;
    std::function<void(CUndoTransaction*)> edit;
    size_t notesLeft;
    size_t lyricsLeft;
  };
  const std::vector<Case> cases = {
      {"one note of the chord", [&](CUndoTransaction* t) { chord->GetNotes().back()->DeleteUndoable(t, 0); }, 4, 1},
      {"the chord's stem", [&](CUndoTransaction* t) { chord->DeleteUndoable(t, 0); }, 3, 1},
      {"the chord's event",
       [&](CUndoTransaction* t) {
         // (Its syllable is taken off first, as the editor does, so that undo gives it back.)
         CVerticalEventChunk* event = chord->GetVerticalEvent();
         event->SetLyricUndoable(t, 0, CLyricSyllable());
         event->DeleteUndoable(t, 0);
       },
       3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = State();
    const std::string bytes = undo_test::SavedBytes(score);
    transaction->Begin(1);
    c.edit(transaction.get());
    transaction->End();
    const std::string edited = State();
    EXPECT_EQ(edited.substr(0, 3), "--\n") << edited;
    EXPECT_EQ(std::count(edited.begin(), edited.end(), '\n') - 1, long(c.notesLeft)) << edited;
    EXPECT_EQ(LyricEvents(), c.lyricsLeft);

    ASSERT_EQ(history.Undo(), 1);
    EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), bytes), "");
    EXPECT_EQ(State(), before);
    ASSERT_EQ(history.Redo(), 1);
    EXPECT_EQ(State(), edited);
    ASSERT_EQ(history.Undo(), 1);
    EXPECT_EQ(State(), before);
    EXPECT_EQ(LyricEvents(), 1u);
    // Undo may have made the chord's stem anew.
    CVerticalEventChunk* first = bar->FindVerticalEventAtTime(0, false);
    ASSERT_NE(first, nullptr);
    chord = dynamic_cast<CStemChunk*>(first->GetVoiceChunk(0));
    ASSERT_NE(chord, nullptr);
  }
}

// An event taken out of its bar directly, without a step, takes its MIDI notes and its
// lyric event with it.
TEST_F(NoteDeletionEventsTest, AnEventRemovedDirectlyTakesItsMidiNotesAndLyric) {
  ASSERT_NE(midi, nullptr);
  CVerticalEventChunk* event = chord->GetVerticalEvent();
  ASSERT_TRUE(event->DetachFromMeasure(bar, true, nullptr));
  EXPECT_EQ(Unpaired(bar, midi), "");
  EXPECT_EQ(std::count_if(midi->GetEvents().begin(), midi->GetEvents().end(),
                          [](const CMidiTrackEvent* e) { return dynamic_cast<const CMidiNote*>(e) != nullptr; }),
            3);
  EXPECT_EQ(LyricEvents(), 0u);
}

}  // namespace
