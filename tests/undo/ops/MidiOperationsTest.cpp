// The MIDI model's undoable edits that record through the installed operation factory, on a
// song read from a MIDI file: each step is named, recorded with its operation, and undo and
// redo give back the canonical dump of the song before and after.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "MidiDump.h"
#include "midi/events/MidiEventOperations.h"
#include "midi/events/MidiModelOperations.h"
#include "midi/events/MidiNote.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/ModelFakes.h"
#include "support/TestEnv.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"
#include "UndoFixture.h"

namespace {

using undo_test::DumpSong;

// Runs edits on a MIDI song read from disk and compares text dumps of the whole song to show that
// each can be taken back and made again. The constructor ties the song, undo document, history and
// transaction together, SetUp fills the song, and Check takes an edit through run, undo and redo.
// Check ends with the edit redone, so a later Check in the same test starts from the result of the
// one before. A few tests execute operations directly, outside the history, and give them their
// document first.
class MidiOps : public ::testing::Test {
 protected:
  MidiOps() {
    InstallUndoOperations();
    undoDocument.midi = song.song.get();
    history.SetDocument(&undoDocument);
    transaction = std::make_unique<CUndoTransaction>(&undoDocument, &history, &song.document.m_counter);
  }
  // This body runs before the members are destroyed, so the redo side is dropped while the song
  // and the undo document still exist.
  ~MidiOps() override { history.DiscardRedo(); }

  // A failed assertion here keeps the test body from running, so the tests can take part 0 and a
  // division of 480 as given.
  void SetUp() override {
    // "Araber" (abc2midi test material): three tracks at 480 ticks per quarter.
    CMidiFileReader reader((cant::test::TestDataDir() / "midi" / "abc-araber.mid").string());
    ASSERT_TRUE(reader.ReadFile(song.song.get()));
    ASSERT_EQ(song.song->GetDivision(), 480);
    ASSERT_GT(song.song->GetPartCount(), 0);
  }

  CMidi& Song() { return *song.song; }
  CMidiPart* Part() { return Song().GetPart(0); }
  // Looked up on each call, so after a track is added or removed it gives the one that is last
  // then. The part must have a track: a count of 0 would wrap to a huge index.
  CMidiTrack* LastTrack() { return Part()->GetTrack(size_t(Part()->GetTrackCount(false) - 1)); }

  // The edit as one step: recorded with an operation of the class, named, and reversible.
  template <class Edit>
  void Check(UINT stepId, const std::type_info& recorded, Edit edit, const char* what) {
    const std::string before = DumpSong(Song());
    const size_t steps = history.GetStepCount();
    edit();
    const std::string after = DumpSong(Song());
    // An edit that records nothing, or falls into two steps, stops here. ASSERT leaves Check only;
    // the calling test goes on with its next lines.
    ASSERT_EQ(history.GetStepCount(), steps + 1) << what;
    const CMultiOperation* step = history.GetStep(history.GetStepCount() - 1);
    EXPECT_EQ(step->GetDescriptionId(), stepId) << what;
    bool found = false;
    // A step may hold other operations too, so one match is enough; typeid on the object compares
    // its exact class, not a base.
    for (size_t i = 0; i < step->GetCount(); ++i)
      if (typeid(*step->GetAt(i)) == recorded) found = true;
    EXPECT_TRUE(found) << what << ": " << recorded.name() << " not recorded";
    // Without this an edit that changed nothing would pass the undo and redo comparisons.
    EXPECT_NE(before, after) << what;
    ASSERT_EQ(history.Undo(), 1);
    EXPECT_EQ(undo_test::FirstDifference(DumpSong(Song()), before), "") << what << ": undo";
    ASSERT_EQ(history.Redo(), 1);
    EXPECT_EQ(undo_test::FirstDifference(DumpSong(Song()), after), "") << what << ": redo";
  }

  // Members are destroyed in reverse order: the transaction first, then the history and the undo
  // document, and last the song they work on.
  cant::test::DocumentSong song;
  undo_test::UndoDocument undoDocument;
  CUndoHistory history;
  std::unique_ptr<CUndoTransaction> transaction;
};

TEST_F(MidiOps, TracksSystemsAndMeasures) {
  Check(44170, typeid(COpMidiTrackIns),
        [&] { ASSERT_NE(CMidiPart::CreateTrackUndoable(transaction.get(), Part(), 1, "Flute"), nullptr); },
        "Add midi track");
  Check(44171, typeid(COpMidiTrackDel),
        [&] {
          EXPECT_TRUE(RemoveMidiTrackUndoable(transaction.get(), LastTrack()));
        },
        "Remove midi track");
  Check(44174, typeid(COpMidiSystemIns),
        [&] { ASSERT_NE(CMidiSystem::InsertSystemUndoable(transaction.get(), Part(), 2), nullptr); },
        "Add midi system");
  // Takes the last track's bar out of system 3; the next Check puts a new bar into that same
  // place, so these two must keep their order.
  Check(44177, typeid(COpMidiMeasureDel),
        [&] { Part()->GetSystem(3)->GetMeasureOfTrack(LastTrack())->DeleteUndoable(transaction.get()); },
        "Remove midi measure");
  Check(44176, typeid(COpMidiMeasureIns),
        [&] {
          ASSERT_NE(InsertMidiMeasureUndoable(transaction.get(), LastTrack(), Part()->GetSystem(3)), nullptr);
        },
        "Add midi measure");
}

TEST_F(MidiOps, Instruments) {
  // The test keeps the id and not the pointer, since the object may be replaced by any undo or
  // redo.
  int32_t id = -1;
  Check(44179, typeid(COpMidiInstrumentIns),
        [&] {
          CMidiInstrument* created = CMidi::CreateInstrument(transaction.get(), &Song(), 41, 0, 5, false, true);
          ASSERT_NE(created, nullptr);
          id = created->GetObjectId();
        },
        "Insert instrument");
  auto find = [&] { return Song().GetInstrumentList()->FindById(id); };  // re-created by redo
  ASSERT_NE(find(), nullptr);
  EXPECT_EQ(find()->GetProgram(), 41);
  EXPECT_EQ(find()->GetChannel(), 5);
  EXPECT_TRUE(find()->IsLocked());
  Check(44144, typeid(COpMidiInstrumentChg), [&] { find()->ChangeProgram(transaction.get(), 73); }, "Change instrument");
  ASSERT_NE(find(), nullptr);
  EXPECT_EQ(find()->GetProgram(), 73);
  // Deleting it and undoing: the same id, program, port, channel and flags.
  find()->SetPercussion(true);
  // These setters take no transaction and record no step, so the deletion itself has to preserve
  // both values for its undo.
  find()->SetPort(2);
  const std::string before = DumpSong(Song());
  Check(44180, typeid(COpMidiInstrumentDel), [&] { find()->Delete(transaction.get()); }, "Delete instrument");
  EXPECT_EQ(find(), nullptr);
  // Check left the deletion redone, so this takes it back once more for the direct look at the
  // instrument.
  history.Undo();
  EXPECT_EQ(undo_test::FirstDifference(DumpSong(Song()), before), "");
  ASSERT_NE(find(), nullptr);
  EXPECT_TRUE(find()->IsPercussion());
  EXPECT_EQ(find()->GetPort(), 2);
}

TEST_F(MidiOps, AnInstrumentThatEventsUseIsNotDeleted) {
  CMidiInstrument* used = nullptr;
  for (CMidiInstrument* i : Song().GetInstrumentList()->GetInstruments())
    if (i->GetNoteUseCount() > 0) used = i;
  ASSERT_NE(used, nullptr);
  // Built outside the transaction, so the context is set by hand. A refused deletion must leave
  // the very same object in the list.
  COpMidiInstrumentDel remove(used);
  remove.SetContext(&undoDocument);
  EXPECT_FALSE(remove.Execute());
  EXPECT_EQ(Song().GetInstrumentList()->FindById(used->GetObjectId()), used);
}

TEST_F(MidiOps, DivisionChangeRescalesAndUndoes) {
  Check(0, typeid(COpMidiDivisionChg),
        [&] {
          transaction->Begin(0);
          Song().ChangeDivisionUndoable(transaction.get(), 120);
          transaction->End();
        },
        "division");
  // The redo in Check leaves 120 in force; one more undo gives back the 480 of the file.
  EXPECT_EQ(Song().GetDivision(), 120);
  history.Undo();
  EXPECT_EQ(Song().GetDivision(), 480);
}

TEST_F(MidiOps, ASystemsTimeSignatureIsRecordedOnASongWithoutScore) {
  CMidiSystem* system = Part()->GetSystem(1);
  Check(1, typeid(COpMidiSystemTimeSignatureChg),
        [&] {
          transaction->Begin(1);
          system->ChangeTimeSignatureUndoable(transaction.get(), 3, 8, 12, 8);
          transaction->End();
        },
        "time signature");
}

TEST_F(MidiOps, ANoteMovedAcrossABarLineReturnsToItsTime) {
  CMidiNote* note = nullptr;
  // The search ends at the first note: the break leaves the inner loop and the outer condition
  // then sees a note.
  for (CMidiMeasure* m = LastTrack()->GetFirstMeasure(); m && !note; m = LastTrack()->GetNextMeasure(m))
    for (CMidiTrackEvent* e : m->GetEvents())
      if ((note = dynamic_cast<CMidiNote*>(e))) break;
  ASSERT_NE(note, nullptr);
  const int32_t id = note->GetObjectId();
  const int32_t time = note->GetAbsoluteTime();
  CMidiSystem* from = note->GetSystem();
  const std::string before = DumpSong(Song());
  transaction->Begin(1);
  // 4 * 480 + 240 = 2160 ticks, or four and a half quarters, which carries the note out of any bar
  // of up to four quarters.
  ASSERT_TRUE(transaction->Add(std::make_unique<COpMidiEventTimeChg>(note, time + 4 * 480 + 240)));
  transaction->End();
  EXPECT_NE(note->GetSystem(), from);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(undo_test::FirstDifference(DumpSong(Song()), before), "");
  CMidiTrackEvent* back = nullptr;
  // Searched by id in the bar it came from, which holds whether undo moves the note or makes a new
  // one.
  for (CMidiTrackEvent* e : from->GetMeasureOfTrack(LastTrack())->GetEvents())
    if (e->GetObjectId() == id) back = e;
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetAbsoluteTime(), time);
}

TEST_F(MidiOps, InstrumentOperationsFailWithoutTheirInstrument) {
  CMidiInstrument* spare = CMidi::CreateInstrument(transaction.get(), &Song(), 10, 0, 7, false, false);
  ASSERT_NE(spare, nullptr);
  // Both operations are made while the instrument exists; the deletion below then takes it from
  // under the change.
  COpMidiInstrumentChg change(spare, 3);
  change.SetContext(&undoDocument);
  COpMidiInstrumentDel remove(spare);
  remove.SetContext(&undoDocument);
  ASSERT_TRUE(remove.Execute());
  EXPECT_FALSE(change.Execute());
  EXPECT_FALSE(remove.Execute());
  // The inverse is taken after the deletion has run. Once it has put the instrument back, the same
  // change that failed before succeeds, so an operation must find its instrument at the time it
  // executes.
  auto reinsert = remove.CreateInverse();
  EXPECT_TRUE(reinsert->Execute());
  EXPECT_TRUE(change.Execute());
}

}  // namespace
