// Undoable edits of the model that go through the events' own undo operations: the end of
// track, key signatures, tempo, deleting a measure's events and reassigning instruments.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "midi/events/MidiEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "undo/UndoTransaction.h"
#include "ModelFakes.h"

namespace {

// Gives the undo operations a way to find their objects: the song itself resolves MIDI paths, and
// there is no score. The song is borrowed and has to outlive this object.
class UndoDocument : public IUndoDocument {
 public:
  explicit UndoDocument(CMidi* song) : m_song(song) {}
  IScorePathResolver* GetUndoScore() override { return nullptr; }
  IMidiPathResolver* GetUndoMidi() override { return m_song; }
  void CountAutosaveEdit() override {}

 private:
  CMidi* m_song;
};

class MidiUndoable : public ::testing::Test {
 protected:
  MidiUndoable() : m_undoDoc(m_doc.song.get()), m_tx(&m_undoDoc, &m_history, &m_doc.document.m_counter) {
    // The history needs the document before any Undo or Redo, as the operations find their objects
    // through it.
    m_history.SetDocument(&m_undoDoc);
    m_part = m_doc.song->CreatePart(0);
    m_track = new CMidiTrack(m_doc.song->NextObjectId(), m_part, false);
    m_part->AppendTrack(m_track);
    for (int i = 0; i < 2; ++i) m_part->AppendSystem(true);
  }
  // The redo operations are discarded in the destructor's body, while the song and the undo
  // document still exist.
  ~MidiUndoable() override { m_history.DiscardRedo(); }

  int32_t Id() { return m_doc.song->NextObjectId(); }
  // A note made without an instrument keeps none, since SetInstrument is then not called at all.
  CMidiNote* Note(int32_t key, int32_t time, int32_t duration, CMidiInstrument* instrument = nullptr) {
    auto* n = new CMidiNote(Id(), key, 100, time, duration);
    if (instrument) n->SetInstrument(instrument);
    return n;
  }
  // The track's first bar with a note at 0 and a volume controller at 10.
  CMidiMeasure* FirstMeasureWithANoteAndAVolume() {
    CMidiMeasure* m = m_track->GetFirstMeasure();
    m->AddEvent(Note(60, 0, 100));
    auto* control = new CMidiControlEvent(Id());
    control->SetController(7);
    control->SetTimes(10, 10);
    m->AddEvent(control);
    return m;
  }
  CMidiInstrument* Instrument(int port, int channel) {
    CMidiInstrument* i = m_doc.document.m_instruments.AddInstrument();
    i->SetPort(port);
    i->SetChannel(channel);
    return i;
  }

  // The order of these members matters. The undo document takes the song from m_doc, and the
  // transaction takes pointers to the undo document and the history, so each must be built after
  // what it uses and destroyed before it.
  cant::test::DocumentSong m_doc;
  UndoDocument m_undoDoc;
  CUndoHistory m_history;
  CUndoTransaction m_tx;
  CMidiPart* m_part = nullptr;
  CMidiTrack* m_track = nullptr;
};

TEST_F(MidiUndoable, EndOfTrackFollowsTheLastEventAndUndoes) {
  m_track->GetMeasureAt(1)->AddEvent(Note(60, 100, 50));
  // Begin and End enclose one step of the history, which a single Undo takes back.
  m_tx.Begin(1);
  CMidiTrackEvent* eot = m_track->UpdateEndOfTrackUndoable(&m_tx, false);
  m_tx.End();
  ASSERT_NE(eot, nullptr);
  EXPECT_EQ(m_track->GetEndOfTrack(), eot);
  // The second bar starts at 480 and the note runs from 100 to 150 in it, so the end of track lies
  // where the note ends, at 630, not where it starts.
  EXPECT_EQ(eot->GetAbsoluteTime(), 480 + 150);
  m_history.Undo();
  // The track had no end of track before, so undoing the step removes the event instead of moving
  // it.
  EXPECT_EQ(m_track->GetEndOfTrack(), nullptr);
  m_history.Redo();
  // The event is fetched from the track again, so the check doesn't rely on redo bringing back the
  // same object.
  ASSERT_NE(m_track->GetEndOfTrack(), nullptr);
  EXPECT_EQ(m_track->GetEndOfTrack()->GetAbsoluteTime(), 630);
  // To the bar end: the end of the system that holds the last event.
  m_tx.Begin(1);
  m_track->UpdateEndOfTrackUndoable(&m_tx, true);
  m_tx.End();
  // The last event ends at 630, inside the second bar, so the end of track moves out to 2 * 480 =
  // 960.
  EXPECT_EQ(m_track->GetEndOfTrack()->GetAbsoluteTime(), 960);
}

TEST_F(MidiUndoable, KeySignatureIsInsertedThenChanged) {
  CMidiMeasure* m = m_track->GetFirstMeasure();
  m_tx.Begin(1);
  // Null means that there was no event to change and one was inserted. When the measure already
  // has one, as in the second step, that event is changed and returned.
  EXPECT_EQ(m->SetKeySignatureUndoable(&m_tx, -2, 0), nullptr);
  m_tx.End();
  auto* key = dynamic_cast<CMidiMetaKeySignature*>(m->GetKeySignatureEvent(false));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetKey(), -2);
  m_tx.Begin(1);
  EXPECT_EQ(m->SetKeySignatureUndoable(&m_tx, 3, 1), key);
  m_tx.End();
  EXPECT_EQ(key->GetKey(), 3);
  EXPECT_EQ(key->GetMode(), 1);
  m_history.Undo();
  // One Undo takes back the second step alone, so the event is still there with the key it was
  // inserted with.
  EXPECT_EQ(dynamic_cast<CMidiMetaKeySignature*>(m->GetKeySignatureEvent(false))->GetKey(), -2);
}

TEST_F(MidiUndoable, SystemTempoChangesTheTempoInEffect) {
  CMidiSystem* second = m_part->GetSystem(1);
  m_tx.Begin(1);
  CMidiTrackEvent* made = second->SetTempoUndoable(&m_tx, 120);
  m_tx.End();
  auto* tempo = dynamic_cast<CMidiTempo*>(made);
  ASSERT_NE(tempo, nullptr);
  // 60,000,000 us per minute / 120 quarters = 500000 us per quarter; the later tempo of 60 gives
  // 1000000.
  EXPECT_EQ(tempo->GetMicroseconds(), 500000);
  EXPECT_EQ(tempo->GetMeasure(), second->GetFirstMeasure());
  m_tx.Begin(1);
  // The system already has a tempo event at its start, so the same one is changed and no second
  // one is added.
  EXPECT_EQ(second->SetTempoUndoable(&m_tx, 60), tempo);
  m_tx.End();
  EXPECT_EQ(tempo->GetMicroseconds(), 1000000);
  // The second system starts at tick 480, so the search begins one tick later to have that event
  // before it.
  EXPECT_EQ(m_doc.song->FindTempoEventBefore(481), tempo);
}

TEST_F(MidiUndoable, DeletingAMeasuresEventsCanBeUndone) {
  CMidiMeasure* m = FirstMeasureWithANoteAndAVolume();
  const int32_t before = m->GetEventCount();
  m_tx.Begin(1);
  m->DeleteEventsUndoable(&m_tx);
  m_tx.End();
  EXPECT_EQ(m->GetEventCount(), 0);
  m_history.Undo();
  EXPECT_EQ(m->GetEventCount(), before);
}

// A cleared bar's partner: its own note and controller go, the end of the track and a program
// change kept with the instrument stay; undo brings the events back.
TEST_F(MidiUndoable, ClearingAMeasureKeepsTheEndOfTrackAndAKeptProgramChange) {
  CMidiMeasure* m = FirstMeasureWithANoteAndAVolume();
  auto* kept = new CMidiProgramChange(Id());
  // This flag decides which of the two program changes survives the clearing.
  kept->SetFollowsInstrument(true);
  kept->SetTimes(0, 0);
  m->AddEvent(kept);
  auto* loose = new CMidiProgramChange(Id());
  loose->SetTimes(20, 20);
  m->AddEvent(loose);
  m_tx.Begin(1);
  CMidiTrackEvent* eot = m_track->UpdateEndOfTrackUndoable(&m_tx, false);
  m_tx.End();
  // All events lie in the first bar, so the end of track lands there too. The rest of the test
  // would prove nothing about it otherwise.
  ASSERT_EQ(eot ? eot->GetMeasure() : nullptr, m);
  // The count is taken after the end of track was added, because the Undo below takes back the
  // clearing and not that earlier step.
  const int32_t before = m->GetEventCount();
  m_tx.Begin(1);
  m->ClearEventsUndoable(&m_tx);
  m_tx.End();
  std::vector<CMidiTrackEvent*> left(m->GetEvents().begin(), m->GetEvents().end());
  EXPECT_EQ(left.size(), 2u);
  EXPECT_NE(std::find(left.begin(), left.end(), kept), left.end());
  EXPECT_NE(std::find(left.begin(), left.end(), eot), left.end());
  m_history.Undo();
  EXPECT_EQ(m->GetEventCount(), before);
}

TEST_F(MidiUndoable, NotesFollowTheProgramChangeInEffectOnTheirPortAndChannel) {
  CMidiInstrument* piano = Instrument(0, 1);
  // Both instruments share port 0 and channel 1, so a program change for one also governs notes
  // written for the other.
  CMidiInstrument* organ = Instrument(0, 1);
  CMidiMeasure* m = m_track->GetFirstMeasure();
  CMidiNote* early = Note(60, 0, 10, piano);
  m->AddEvent(early);
  auto* program = new CMidiProgramChange(Id());
  program->SetTimes(100, 100);
  m->AddEvent(program);
  program->SetInstrument(organ);
  CMidiNote* late = Note(62, 200, 10, piano);
  // The note lies in the next bar, which shows that a program change stays in effect across
  // measures.
  m_track->GetMeasureAt(1)->AddEvent(late);
  // The call gets the transaction without a Begin or End around it here, and one Undo still takes
  // back the whole reassignment.
  m_part->ReassignInstruments(&m_tx);
  EXPECT_EQ(early->GetInstrument(), piano);  // before any program change: unchanged
  EXPECT_EQ(late->GetInstrument(), organ);
  m_history.Undo();
  EXPECT_EQ(late->GetInstrument(), piano);
}

}  // namespace
