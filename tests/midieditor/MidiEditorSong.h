/*
 * Ties a song, its document, an undo history and a transaction together by raw pointers, then
 * reads a file from the test data's midi folder into the song. The reader's result is only kept in
 * `loaded`, so a test has to check that before it relies on the song.
 */
#pragma once
// A song read from a test MIDI file into the event tests' document, whose edits record undo
// steps, for the MIDI editor's tests.
#include <atomic>
#include <memory>
#include <string>

#include "EventFixture.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiPart.h"
#include "midi/model/ModelSeams.h"
#include "support/TestEnv.h"
#include "undo/Operation.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"

namespace cant::test {

struct EditorSong {
  explicit EditorSong(const std::string& file = "abc-araber.mid") {
    InstallUndoOperations();
    song = std::make_unique<CMidi>();
    song->SetDocument(&document);
    document.instruments.SetCMidi(song.get());
    document.song = song.get();
    history.SetDocument(&document);
    transaction = std::make_unique<CUndoTransaction>(&document, &history, &document.counter);
    document.transaction = transaction.get();
    CMidiFileReader reader((TestDataDir() / "midi" / file).string());
    loaded = reader.ReadFile(song.get());
  }
  ~EditorSong() {
    // Redo steps are dropped while the song still exists, and the document lets go of the
    // transaction before that is freed.
    history.DiscardRedo();
    document.transaction = nullptr;
    transaction.reset();
    song.reset();
    document.instruments.DeleteAll();
  }
  CMidiTrack* Track(int index) { return song->GetPart(0)->GetTrack(static_cast<size_t>(index)); }
  size_t Steps() const { return history.GetStepCount(); }
  // With three steps this reads index 2; an empty history gives 0.
  UINT LastStep() const { return Steps() ? history.GetStep(Steps() - 1)->GetDescriptionId() : 0; }

  // Declared first, so destroyed last: the history and transaction hold its address.
  EventDocument document;
  CUndoHistory history;
  std::unique_ptr<CUndoTransaction> transaction;
  std::unique_ptr<CMidi> song;
  bool loaded = false;
};

}  // namespace cant::test
