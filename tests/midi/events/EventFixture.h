/*
 * Builds a fresh song, instrument and undo history for each test and takes them down in an order
 * their links allow. The document is the hub: it supplies the instrument list and the object id
 * counter, and resolves undo paths to the song. Tests change the song through a transaction tied
 * to the history, or through a second one that has none. The helpers put events straight into bars
 * without undo, and read back bars, written bytes and step names.
 */
#pragma once
// A song of one part with one track of three bars of 4/4 at division 480, owned by a small
// document that keeps an undo history, for the event tests.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/StringTable.h"
#include "midi/events/MidiEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "undo/UndoTransaction.h"

namespace cant::test {

// Serves both the song and the undo code. The song and transaction pointers are borrowed, and
// GetUndoTransaction returns null unless a test sets the pointer, as SetUp does not.
class EventDocument : public IMidiDocument, public IUndoDocument {
 public:
  EventDocument() : instruments(this) {}
  CMidiInstrumentList* GetInstrumentList() override { return &instruments; }
  std::atomic<uint32_t>* GetObjectIdCounter() override { return &counter; }
  CUndoTransaction* GetUndoTransaction() override { return transaction; }
  bool HasMidiView() override { return false; }
  void UpdateMidiViews(void*, int32_t, CHint*) override {}
  IScorePathResolver* GetUndoScore() override { return nullptr; }
  IMidiPathResolver* GetUndoMidi() override { return song; }
  void CountAutosaveEdit() override {}

  // Starts above the small ids, such as 1 to 6, that tests give to events they build by hand.
  std::atomic<uint32_t> counter{100};
  CMidiInstrumentList instruments;
  CMidi* song = nullptr;
  CUndoTransaction* transaction = nullptr;
};

class EventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    song = std::make_unique<CMidi>();
    document.song = song.get();
    song->SetDocument(&document);
    song->SetDivision(480);
    part = song->CreatePart(0);
    track = new CMidiTrack(song->NextObjectId(), part, false);
    part->AppendTrack(track);
    // Systems already in the part may have no bar for the new track, so one is added where it is
    // absent. The part is then extended to three systems, which Bar() relies on for indexes 0 to
    // 2.
    for (CMidiSystem* s = part->GetFirstSystem(); s; s = s->GetNext())
      if (!s->GetMeasureOfTrack(track)) track->AppendMeasure(new CMidiMeasure(song->NextObjectId()), s);
    while (part->GetSystemCount() < 3) part->AppendSystem(true);
    instrument = document.instruments.AddInstrument();
    instrument->SetChannel(2);
    transaction = std::make_unique<CUndoTransaction>(&document, &history, &document.counter);
    // Has no history, so work done through it leaves StepIds() unchanged.
    plain = std::make_unique<CUndoTransaction>(&document, nullptr, &document.counter);
  }
  void TearDown() override {
    // Both transactions go before the song, because they hold the document, whose undo path leads
    // to that song.
    transaction.reset();
    plain.reset();
    song.reset();
  }

  CMidiMeasure* Bar(int index) const { return part->GetSystem(index)->GetMeasureOfTrack(track); }

  // A note placed directly (no undo).
  CMidiNote* AddNote(int bar, int32_t time, int32_t duration, int32_t pitch = 60, int32_t velocity = 100) {
    auto* note = new CMidiNote(song->NextObjectId(), pitch, velocity, time, duration);
    Bar(bar)->AddEvent(note);
    return note;
  }

  template <class T>
  T* Add(int bar, T* event, int32_t time = 0) {
    // The time is set before the event is added, because the bar orders its list by time on
    // addition. The caller's own type is returned, so its setters can be used without a cast.
    event->SetTimes(time, time);
    Bar(bar)->AddEvent(event);
    return event;
  }

  std::vector<CMidiTrackEvent*> Events(int bar) const {
    const auto& list = Bar(bar)->GetEvents();
    // Returns a copy of the list, so a test can hold it while the bar changes.
    return {list.begin(), list.end()};
  }

  static std::vector<uint8_t> Bytes(const CMidiTrackEvent& event, int32_t mode = 0) {
    CMidiByteStream stream;
    EXPECT_TRUE(event.WriteToStream(stream, mode));
    std::vector<uint8_t> all = stream.ToVector();
    // The stream's buffer may be longer than what was written, so the result is cut at the cursor.
    all.resize(static_cast<size_t>(stream.GetPosition()));
    return all;
  }

  // The names of the history's steps, oldest first.
  std::vector<uint32_t> StepIds() const {
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < history.GetStepCount(); ++i) ids.push_back(history.GetStep(i)->GetDescriptionId());
    return ids;
  }

  // Members are destroyed in reverse order, so the document, declared first, outlives the song,
  // the history and the transactions that point to it.
  EventDocument document;
  std::unique_ptr<CMidi> song;
  CMidiPart* part = nullptr;
  CMidiTrack* track = nullptr;
  CMidiInstrument* instrument = nullptr;
  CUndoHistory history;
  std::unique_ptr<CUndoTransaction> transaction;
  std::unique_ptr<CUndoTransaction> plain;
};

}  // namespace cant::test
