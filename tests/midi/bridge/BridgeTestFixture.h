/*
 * Builds a small score and a MIDI song for the bridge tests and connects them on request. A test
 * places notes with Note, which builds the chain of event, stem and note in a bar and remembers
 * the event's time. Attach then writes those times and attaches the score to the song, so it has
 * to come after the notes are placed. From there MidiOf leads from a score note to its MIDI
 * partner, and Flush pushes through pending updates of that note's bar.
 */
#pragma once
// A score of one staff and three bars with treble clefs, attached to a song, for the tests of
// the note events and the note groups; notes are placed by bar, quarter and key.
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>
#include "../../score/tree/SystemManagerFixture.h"
#include "midi/bridge/ArticulationGroups.h"
#include "midi/bridge/MidiUpdateQueue.h"
#include "midi/bridge/NoteEvents.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiNote.h"
#include "base/PropertiesOwner.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/events/MidiMetaEvents.h"
#include "score/model/ClefChunk.h"
#include "score/model/LyricSyllable.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"

namespace bridge_test {

// Score time of one quarter; a note at quarter 2 gets 86016.
inline constexpr int32_t kQuarterUnits = 43008;

// A minimal tie that registers itself with both notes when built. It drops its pointer to a note
// on RemoveNote but never deletes itself; the fixture's ties list can own it.
class TestTie : public INoteLink {
 public:
  TestTie(CNoteChunk* a, CNoteChunk* b) : m_a(a), m_b(b) {
    a->SetTie(this, false);
    b->SetTie(this, true);
  }
  CNoteChunk* GetStartNote() const override { return m_a; }
  CNoteChunk* GetEndNote() const override { return m_b; }
  void RemoveNote(CNoteChunk* note) override {
    if (note == m_a) m_a = nullptr;
    if (note == m_b) m_b = nullptr;
  }
  bool DeleteUndoable(CUndoTransaction*) override { return false; }

 private:
  CNoteChunk* m_a;
  CNoteChunk* m_b;
};

class NoteEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallScoreMidiBridge();
    score.SetDocument(&document);
    // Three columns of one bar each, which is why Measure picks a system by column and then its
    // bar 0.
    grid = tree_test::AddPartWithGrid(score, 1, {0, 0, 0}, document.counter)->GetSystemManager();
    for (int32_t c = 0; c < 3; ++c) {  // a treble clef at the start of every bar
      auto* clef = new CClefChunk(++document.counter, CClefChunk::kTreble);
      clef->SetPositionRaw(0);
      Measure(c)->AddChunk(clef);
    }
  }
  void TearDown() override {
    // The song lets go of the score while both still exist and the bridges are installed. The
    // bridges and the sync switch are global, so they are reset for the next test.
    song.AttachScore(nullptr);
    SetMidiScoreBridge(nullptr);
    SetChunkMidiBridge(nullptr);
    SetScoreMidiSync(false);
  }
  CMeasure* Measure(int32_t column) { return grid->GetSystem(column)->GetMeasure(0); }
  // A note of `key` on a stem of duration code `code` (4 quarter, 3 half) at `quarters`.
  CNoteChunk* Note(int32_t column, int32_t quarters, int32_t key, int32_t code = 4) {
    auto* event = new CVerticalEventChunk(++document.counter);
    // Quarter 0 sits at 100 and quarter 3 at 400, to the right of the clef at 0. This is only the
    // position; the time is kept apart.
    event->SetPositionRaw(100 + 100 * quarters);
    Measure(column)->AddChunk(event);
    auto* stem = new CStemChunk(++document.counter, code);
    int32_t voice = -1;
    EXPECT_TRUE(event->AddVoice(stem, voice));
    auto* note = new CNoteChunk(++document.counter);
    EXPECT_TRUE(stem->AddNote(note));
    note->SetPitchFromMidiKey(key, nullptr);
    EXPECT_EQ(note->GetMidiKey(false), key);
    // Only Attach applies this time, so a note added later has none until Attach runs again.
    times.push_back({event, quarters * kQuarterUnits});
    return note;
  }
  void Attach() {
    for (auto& [event, time] : times) event->SetTime(time);
    song.AttachScore(&score);
  }
  // Null when the note has no partner or the partner is not a MIDI note.
  static CMidiNote* MidiOf(CNoteChunk* note) { return dynamic_cast<CMidiNote*>(note->GetSyncPartner()); }

  tree_test::FakeDocument document;
  std::vector<std::unique_ptr<TestTie>> ties;  // outlive the notes that point at them
  CScore score;
  CSystemManager* grid = nullptr;
  CMidi song;
  std::vector<std::pair<CVerticalEventChunk*, int32_t>> times;
};

// Bytes not named keep their reset value, and a repeated index keeps the last one given.
inline CStemArticulations Marks(std::initializer_list<std::pair<int32_t, uint8_t>> bytes) {
  CStemArticulations r;
  r.Reset();
  for (auto [index, value] : bytes) r.bytes[size_t(index)] = value;
  return r;
}

// The bar is queued first so that the flush has it to work on. The note must already be in a bar.
inline void Flush(CMidiNote* note) {
  note->GetMeasure()->QueueUpdate(false);
  note->GetMeasure()->FlushPendingUpdates(true);
}

}  // namespace bridge_test
