// Every operation the score objects and the MIDI model record through their factories,
// reached through the object's own undoable edit inside an open step: the step holds the
// operation, the edit changed the saved score (or the song), undo gives back the very bytes
// (or dump) of before and redo those of after.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

#include "UndoFixture.h"
#include "MidiDump.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiModelOperations.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "score/model/MarkChunks.h"
#include "score/model/MidiEventChunks.h"
#include "score/model/TempoChunks.h"
#include "undo/MeasureChunkOperations.h"
#include "undo/MidiChunkOperations.h"
#include "undo/NoteOperations.h"

namespace {

using undo_test::ScoreUndoFixture;

// One row of the table below. Holding the type_info by reference is sound because typeid results
// live until the program ends. The edit takes the fixture as an argument because the static table
// exists before any test object does.
struct ChunkCase {
  const char* name;
  const std::type_info& recorded;
  // Builds what the edit needs in the score and makes the edit with the transaction.
  std::function<void(ScoreUndoFixture&, CPart*, CUndoTransaction*)> edit;
};

// The test parameter is an index into kCases, not a row itself. The pointers stay null until Build
// runs, so an edit may only be called after it.
class ChunkSeam : public ScoreUndoFixture, public ::testing::WithParamInterface<int> {
 public:
  static const ChunkCase kCases[];
  CPart* part = nullptr;
  CStemChunk* stem = nullptr;
  CVerticalEventChunk* event = nullptr;
  CControlEvChunk* control = nullptr;
  CTempoSymbolChunk* tempo = nullptr;

  // Puts two events, a stem on the first of them, a controller and a tempo word into the first bar
  // of staff 0, each at its own position. The event at 9000 is there only so the stem has
  // somewhere to move in the DurationChunkChangeVe row.
  void Build() {
    part = AddPart(2, 3);
    CMeasure* m = MeasureAt(part, 0, 0);
    event = AddEvent(m, 1000);
    stem = AddStem(event);
    AddEvent(m, 9000);
    control = new CControlEvChunk(++document.counter);
    control->SetPositionRaw(4000);
    m->AddChunk(control);
    tempo = new CTempoSymbolChunk(++document.counter, 2);
    tempo->SetPositionRaw(6000);
    m->AddChunk(tempo);
  }
  // Picks the first vertical event in the bar that is not the one Build stored, comparing by
  // pointer; after Build that is the event at 9000. The dynamic_cast passes over the controller
  // and tempo chunks in the same list. Returns null when the bar holds no other event.
  CVerticalEventChunk* SecondEvent() {
    for (CMeasureChunk* c : MeasureAt(part, 0, 0)->GetChunks())
      if (c != event && dynamic_cast<CVerticalEventChunk*>(c)) return static_cast<CVerticalEventChunk*>(c);
    return nullptr;
  }
};

// A row's place here is its test parameter, and its name becomes the suffix of the test name, so
// names must be unique and made of letters, digits or underscores. Three rows expect the same
// class, COpMidiChunkChg, and only their names tell them apart. The rows static_cast the fixture
// to ChunkSeam, so they cannot be run from another fixture.
const ChunkCase ChunkSeam::kCases[] = {
    {"MeasureChunkMove", typeid(COpMeasureChunkMove),
     [](ScoreUndoFixture& f, CPart*, CUndoTransaction* t) { static_cast<ChunkSeam&>(f).control->SetPositionUndoable(t, 12000); }},
    {"MeasureChunkChangeMeasure", typeid(COpMeasureChunkChangeMeasure),
     // Made by the test body: the destination is another bar of the part.
     [](ScoreUndoFixture&, CPart*, CUndoTransaction*) {}},
    {"MeasureChunkDel", typeid(COpMeasureChunkDel),
     [](ScoreUndoFixture& f, CPart*, CUndoTransaction* t) { static_cast<ChunkSeam&>(f).control->DeleteUndoable(t, 0); }},
    {"HideChunk", typeid(COpHideChunk),
     [](ScoreUndoFixture& f, CPart*, CUndoTransaction* t) { static_cast<ChunkSeam&>(f).tempo->SetHiddenUndoable(t, true); }},
    {"MeasureChunkSimplePosPitch", typeid(COpMeasureChunkSimplePosPitch),
     [](ScoreUndoFixture& f, CPart*, CUndoTransaction* t) {
       static_cast<ChunkSeam&>(f).tempo->ChangePlacementUndoable(t, 0x8804000);
     }},
    {"MeasureChunkSetUncommonName", typeid(COpMeasureChunkSetUncommonName),
     [](ScoreUndoFixture& f, CPart*, CUndoTransaction* t) {
       static_cast<ChunkSeam&>(f).tempo->ChangeUncommonNameUndoable(t, "Presto assai");
     }},
    {"StemParamChg", typeid(COpStemParamChg),
     [](ScoreUndoFixture& f, CPart*, CUndoTransaction* t) { static_cast<ChunkSeam&>(f).stem->SetDotsUndoable(t, 1, false); }},
    {"DurationChunkVoice", typeid(COpDurationChunkVoice),
     [](ScoreUndoFixture& f, CPart*, CUndoTransaction* t) { static_cast<ChunkSeam&>(f).stem->ChangeVoice(t, 2); }},
    {"DurationChunkPermanentVoice", typeid(COpDurationChunkPermanentVoice),
     [](ScoreUndoFixture& f, CPart*, CUndoTransaction* t) {
       static_cast<ChunkSeam&>(f).stem->SetPermanentVoiceUndoable(t, 1);
     }},
    {"DurationChunkChangeVe", typeid(COpDurationChunkChangeVe),
     [](ScoreUndoFixture& f, CPart*, CUndoTransaction* t) {
       auto& s = static_cast<ChunkSeam&>(f);
       // The second event is looked up when the edit runs, since it does not exist until Build has
       // filled the bar.
       s.stem->ChangeVerticalEventUndoable(t, s.SecondEvent());
     }},
    {"HideDurationChunk", typeid(COpHideDurationChunk),
     [](ScoreUndoFixture& f, CPart*, CUndoTransaction* t) { static_cast<ChunkSeam&>(f).stem->SetHiddenUndoable(t, true); }},
    {"MidiChunkChgValue", typeid(COpMidiChunkChg),
     [](ScoreUndoFixture& f, CPart*, CUndoTransaction* t) {
       static_cast<ChunkSeam&>(f).control->SetControlValueUndoable(t, 0, 93);
     }},
    {"MidiChunkChgVoice", typeid(COpMidiChunkChg),
     [](ScoreUndoFixture& f, CPart*, CUndoTransaction* t) { static_cast<ChunkSeam&>(f).control->ChangeVoice(t, 2); }},
    {"MidiChunkChgTime", typeid(COpMidiChunkChg),
     [](ScoreUndoFixture& f, CPart*, CUndoTransaction* t) {
       // A time change made this way must record COpMidiChunkChg, whereas SetPositionUndoable on
       // the same controller, in the first row, must record COpMeasureChunkMove.
       static_cast<ChunkSeam&>(f).control->MoveToMidiPosition(t, nullptr, 0, 7232);
     }},
};

TEST_P(ChunkSeam, IsRecordedAndUndone) {
  const ChunkCase& c = kCases[GetParam()];
  Build();
  // This row is recognised by its name, and its own edit is empty. If the name changes in the
  // table it must change here too, or the empty edit runs instead of the move.
  if (std::string(c.name) == "MeasureChunkChangeMeasure") {
    // The destination is another bar of the part.
    CMeasure* to = MeasureAt(part, 1, 1);
    RoundTrip(
        1,
        [&] {
          transaction->Begin(1);
          control->ChangeMeasureUndoable(transaction.get(), to);
          transaction->End();
        },
        c.name);
    // RoundTrip finishes with the edit redone, so the controller is expected in the destination
    // bar here, not back in its first one.
    EXPECT_EQ(control->GetMeasure(), static_cast<IChunkMeasure*>(to));
  } else {
    RoundTrip(
        1,
        [&] {
          transaction->Begin(1);
          c.edit(*this, part, transaction.get());
          transaction->End();
        },
        c.name);
  }
  // The step to inspect is the newest one, the step RoundTrip has just left applied.
  const CMultiOperation* step = history.GetStep(history.GetStepCount() - 1);
  bool found = false;
  // Looks through the whole step because an edit may record further operations beside the expected
  // one. typeid on the dereferenced pointer gives the dynamic class and compares exactly, so an
  // operation of a derived class would not count.
  for (size_t i = 0; i < step->GetCount(); ++i)
    if (typeid(*step->GetAt(i)) == c.recorded) found = true;
  EXPECT_TRUE(found) << c.name;
}

// Range leaves out its upper bound, so the 14 rows give the parameters 0 to 13, and a new row is
// picked up without a change here. std::size needs the complete array, so this must stay below the
// definition of kCases.
INSTANTIATE_TEST_SUITE_P(Operations, ChunkSeam, ::testing::Range(0, int(std::size(ChunkSeam::kCases))),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Gives readable names such as
                           // Operations/ChunkSeam.IsRecordedAndUndone/HideChunk in place of bare
                           // indices.
                           return std::string(ChunkSeam::kCases[info.param].name);
                         });

// A deleted symbol comes back with every field it had, whatever operations its deletion
// recorded beside the deletion itself; redo deletes it again.
TEST_F(ScoreUndoFixture, DeletingASymbolAndUndoingItRestoresEveryField) {
  struct Case {
    const char* name;
    // Returns a new chunk that is not yet in any bar. Its fields are set to distinctive values so
    // that one lost in the deletion would show after undo.
    std::function<CMeasureChunk*(uint32_t id)> make;
  };
  const Case cases[] = {
      {"tempo mark",
       [](uint32_t id) {
         auto* mark = new CTempoMarkChunk(id);
         mark->SetTempo(8, 1, 72, false);
         mark->SetPlacementRaw(0x8804000);
         mark->SetHidden(true);
         return mark;
       }},
      {"tempo word",
       [](uint32_t id) {
         auto* word = new CTempoSymbolChunk(id, 3);
         word->SetTempo(96);
         word->SetUncommonName("Allegro vivace");
         return word;
       }},
      {"dynamics",
       [](uint32_t id) {
         auto* loud = new CDynaSymbolChunk(id, 6);
         loud->SetVolume(111);
         return loud;
       }},
      {"controller",
       [](uint32_t id) {
         auto* control = new CControlEvChunk(id);
         // With a null transaction the value is set directly and nothing reaches the history.
         control->SetControlValueUndoable(nullptr, 0, 93);
         return control;
       }},
  };
  // Each case works on a part of its own, which is removed at the end of the pass.
  for (const Case& c : cases) {
    CPart* part = AddPart(1, 3);
    CMeasure* measure = MeasureAt(part, 0, 0);
    CMeasureChunk* chunk = c.make(++document.counter);
    chunk->SetPositionRaw(5000);
    measure->AddChunk(chunk);
    // Brings the later bars in line with the new chunk before the deletion is recorded. The check
    // on the second system's start tempo further down depends on this having been the state
    // before.
    part->GetSystemManager()->PropagateTempo();
    // The id is kept because undo may bring the symbol back as another object. From the deletion
    // on, the test finds it by id and no longer uses the old pointer.
    const uint32_t id = chunk->GetObjectId();
    // Leaves the deletion redone, so the lookup that follows must find nothing, and one more undo
    // is needed to examine the restored symbol.
    RoundTripInStep([&](CUndoTransaction* t) { chunk->DeleteUndoable(t, 0); }, c.name);
    EXPECT_EQ(measure->FindChunkById(id), nullptr) << c.name << ": redone, the symbol is gone again";
    ASSERT_EQ(history.Undo(), 1) << c.name;
    auto* back = dynamic_cast<CMeasureChunk*>(measure->FindChunkById(id));
    ASSERT_NE(back, nullptr) << c.name;
    // Only the tempo mark has its fields compared one by one. The other kinds rely on the
    // comparison made by the round trip and on being found again under their id.
    if (auto* mark = dynamic_cast<CTempoMarkChunk*>(back)) {
      TempoMarkValues values;
      mark->GetTempoParts(&values.value, &values.dots, &values.tempo);
      // The flag is turned into an integer to fit the record: SetTempo(8, 1, 72, false) must come
      // back as {8, 1, 72, 0}.
      values.shown = mark->IsShown() ? 1 : 0;
      EXPECT_TRUE(values == (TempoMarkValues{8, 1, 72, 0}));
      EXPECT_TRUE(mark->IsHidden());
      // The bars after the mark play at its tempo again.
      EXPECT_EQ(part->GetSystemManager()->GetSystems()[1]->GetStartTempo(), mark->GetTempo());
    }
    // Returns to the deleted state, so the history has nothing left to redo when the next case
    // begins.
    ASSERT_EQ(history.Redo(), 1) << c.name;
    score.RemovePartAt(0);
  }
}

// An entry order[n] names the old voice that becomes voice n. With {1, 2, 3, 0}, order[3] is 0, so
// voice 0 moves to 3, and order[0] is 1, so voice 1 moves to 0.
TEST_F(ScoreUndoFixture, ReorderingVoicesIsRecordedAndItsInverseIsTheInversePermutation) {
  CPart* part = AddPart(1, 1);
  CVerticalEventChunk* event = AddEvent(MeasureAt(part, 0, 0), 2000);
  CStemChunk* a = AddStem(event);
  CStemChunk* b = AddStem(event, 3);
  // The two stems must start in different voices, 0 and 1, or the permutation could not be told
  // from a plain change of voice.
  ASSERT_EQ(a->GetVoice(), 0);
  ASSERT_EQ(b->GetVoice(), 1);
  const int32_t order[4] = {1, 2, 3, 0};
  RoundTrip(
      1,
      [&] {
        transaction->Begin(1);
        // The operation comes straight from the factory and is handed to the open step, without
        // going through an edit method of the event.
        ASSERT_TRUE(transaction->Add(GetChunkOperationFactory()->VeReorderVoices(*event, order)));
        transaction->End();
      },
      "reorder");
  EXPECT_EQ(a->GetVoice(), 3);
  EXPECT_EQ(b->GetVoice(), 0);
  const auto* op = dynamic_cast<const COpVeReorderVoices*>(history.GetStep(0)->GetAt(0));
  ASSERT_NE(op, nullptr);
  // Creating the inverse does not apply it, so the voices stay as the redo left them.
  auto inverse = op->CreateInverse();
  const auto* back = dynamic_cast<const COpVeReorderVoices*>(inverse.get());
  ASSERT_NE(back, nullptr);
  // The inverse sends each voice back: voice 0 went to 3, so entry 0 is 3; voice 1 went to 0, so
  // entry 1 is 0; likewise 2 went to 1 and 3 went to 2, which gives {3, 0, 1, 2}.
  EXPECT_EQ(back->GetOrder(), (std::array<int32_t, 4>{3, 0, 1, 2}));
}

}  // namespace

// A system-exclusive chunk's data block: the whole record travels with the operation, and
// the inverse built from it alone gives back the old bytes.
TEST_F(ScoreUndoFixture, MidiChunkDataChangeRestoresTheWholeRecord) {
  CPart* part = AddPart(1, 2);
  CMeasure* m = MeasureAt(part, 1, 0);
  auto* sysex = new CSysExEvChunk(++document.counter, 0xF0);
  sysex->SetPositionRaw(2000);
  m->AddChunk(sysex);
  // Set without a transaction, so these five bytes are the starting state and undo cannot go back
  // beyond them.
  sysex->SetDataUndoable(nullptr, std::vector<uint8_t>{0x7E, 0x7F, 0x09, 0x01, 0xF7});
  MidiChunkRecord before;
  sysex->GetEventData(before);

  // 300 bytes are more than a one-byte length could count. The mask keeps every value below 0x80,
  // as MIDI data bytes must be: index 127 gives 127, 128 gives 0 and 299 gives 43.
  std::vector<uint8_t> big(300);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i & 0x7F);
  RoundTrip(
      1,
      [&] {
        transaction->Begin(1);
        sysex->SetDataUndoable(transaction.get(), big);
        transaction->End();
      },
      "sysex data");
  EXPECT_EQ(sysex->GetData(), big);
  // The round trip ended with the large block in place, so one undo brings back the five bytes for
  // comparison with the record taken earlier.
  ASSERT_EQ(history.Undo(), 1);
  MidiChunkRecord undone;
  sysex->GetEventData(undone);
  EXPECT_EQ(undone, before);

  // The record alone makes the inverse.
  MidiChunkRecord next = before;
  next.first = 5;
  // Built but never applied. The chunk holds the old record again after the undo, so the operation
  // takes that as its old value and the altered copy as its new one; the inverse must swap the
  // two.
  COpMidiChunkChg op(*sysex, next);
  std::unique_ptr<COperation> inverse = op.CreateInverse();
  auto* typed = dynamic_cast<COpMidiChunkChg*>(inverse.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->GetOldValue(), next);
  EXPECT_EQ(typed->GetNewValue(), before);
  // An operation and its inverse must stay separate entries, although both concern the same chunk.
  EXPECT_FALSE(op.CanMergeWith(*inverse));
}

// Without an open step, or when the value does not change, nothing is recorded.
TEST_F(ScoreUndoFixture, MidiChunkChangesOutsideAStepOrWithoutChangeRecordNothing) {
  CPart* part = AddPart(1, 1);
  auto* pressure = new CChanPressureChunk(++document.counter);
  MeasureAt(part, 0, 0)->AddChunk(pressure);
  // The transaction is a real one but Begin has not been called, which must act like having none:
  // the value changes and the history stays empty.
  pressure->SetPressureUndoable(transaction.get(), 40);  // no open step: set directly
  EXPECT_EQ(pressure->GetPressure(), 40);
  EXPECT_EQ(history.GetStepCount(), 0u);

  // Taken after the direct change to 40, so the comparison covers only the second, unchanged
  // setting.
  const std::string before = undo_test::SavedBytes(score);
  transaction->Begin(1);
  pressure->SetPressureUndoable(transaction.get(), 40);
  // Closing a step that received no operation must not leave an empty step in the history.
  transaction->End();
  EXPECT_EQ(history.GetStepCount(), 0u);
  EXPECT_EQ(undo_test::SavedBytes(score), before);
}

// With the score attached to its song, a controller chunk's value change and its undo
// reach the MIDI control event the chunk performs.
TEST_F(ScoreUndoFixture, UndoingAControllerValueRestoresTheChunkAndItsMidiEvent) {
  // The bridge has to be in place before the song is attached, because the chunk's MIDI event is
  // reached through that link.
  InstallScoreMidiBridge();
  score.SetDefaultTempo(4, 0, 96);
  CPart* part = AddPart(1, 2);
  auto* control = new CControlEvChunk(++document.counter);
  control->SetPositionRaw(0);
  MeasureAt(part, 0, 0)->AddChunk(control);
  MidiChunkRecord r;
  // Reading the record, changing two fields and writing it back keeps its other fields as the
  // chunk had them. The second field carries the controller value, so the event must show 64 once
  // the song is attached.
  control->GetEventData(r);
  r.first = 7;
  r.second = 64;
  control->SetEventData(r);
  CMidi song;
  song.AttachScore(&score);

  // Fetches the event anew on each call, so a replaced event would not leave a stale pointer
  // behind. The result -1 stands for no event and can't be mistaken for a controller value, which
  // lies between 0 and 127.
  auto midiValue = [&] {
    auto* event = dynamic_cast<CMidiControlEvent*>(control->GetFirstControlEvent());
    return event ? event->GetValue() : -1;
  };
  ASSERT_EQ(midiValue(), 64);
  transaction->Begin(1);
  control->SetControlValueUndoable(transaction.get(), 0, 100);
  transaction->End();
  EXPECT_EQ(control->GetControlValue(0), 100);
  EXPECT_EQ(midiValue(), 100);
  ASSERT_EQ(history.Undo(), 1);
  MidiChunkRecord undone;
  control->GetEventData(undone);
  EXPECT_EQ(undone, r);
  EXPECT_EQ(midiValue(), 64);
  ASSERT_EQ(history.Redo(), 1);
  EXPECT_EQ(midiValue(), 100);

  // The song is detached while both it and the score still exist, and only then are the bridges
  // cleared. They are set through free functions and would otherwise stay installed for later
  // tests in the same process.
  history.DiscardRedo();
  song.AttachScore(nullptr);
  SetMidiScoreBridge(nullptr);
  SetChunkMidiBridge(nullptr);
  SetScoreMidiSync(false);
}
