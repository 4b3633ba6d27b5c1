#pragma once
// A song read from a test MIDI file into a stand-in document whose edits record undo steps,
// for the MIDI editor's tests.
#include <atomic>
#include <memory>
#include <string>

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

class EditorDocument : public IMidiDocument, public IUndoDocument {
 public:
  EditorDocument() : instruments(this) {}
  CMidiInstrumentList* GetInstrumentList() override { return &instruments; }
  std::atomic<uint32_t>* GetObjectIdCounter() override { return &counter; }
  CUndoTransaction* GetUndoTransaction() override { return transaction.get(); }
  bool HasMidiView() override { return false; }
  void UpdateMidiViews(void*, int32_t, CHint*) override {}
  IScorePathResolver* GetUndoScore() override { return nullptr; }
  IMidiPathResolver* GetUndoMidi() override { return song; }
  void CountAutosaveEdit() override {}

  std::atomic<uint32_t> counter{100};
  CMidiInstrumentList instruments;
  CMidi* song = nullptr;
  CUndoHistory history;
  std::unique_ptr<CUndoTransaction> transaction;
};

struct EditorSong {
  explicit EditorSong(const std::string& file = "abc-araber.mid") {
    InstallUndoOperations();
    song = std::make_unique<CMidi>();
    song->SetDocument(&document);
    document.instruments.SetCMidi(song.get());
    document.song = song.get();
    document.history.SetDocument(&document);
    document.transaction = std::make_unique<CUndoTransaction>(&document, &document.history, &document.counter);
    CMidiFileReader reader((TestDataDir() / "midi" / file).string());
    loaded = reader.ReadFile(song.get());
  }
  ~EditorSong() {
    document.history.DiscardRedo();
    document.transaction.reset();
    song.reset();
    document.instruments.DeleteAll();
  }
  CMidiTrack* Track(int index) { return song->GetPart(0)->GetTrack(static_cast<size_t>(index)); }
  size_t Steps() const { return document.history.GetStepCount(); }
  UINT LastStep() const {
    return Steps() ? document.history.GetStep(Steps() - 1)->GetDescriptionId() : 0;
  }

  EditorDocument document;
  std::unique_ptr<CMidi> song;
  bool loaded = false;
};

}  // namespace cant::test
