// The grid's shape changes and their operations: bar columns inserted next to a barline on
// either side, staves inserted and deleted with what they carried, measures created at
// crossings and exchanged, jumps given back at their place; each undone and redone to the
// same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ScoreFixture.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "midi/events/MidiTrackEvent.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/TreeOperations.h"
#include "undo/GridShapeOperations.h"
#include "undo/JumpOperations.h"
#include "undo/NoteOperations.h"

namespace {

// Grid edits run here against a ready-made score, and the grid is then inspected. An edit goes
// through Step or RoundTrip, which do it, undo it and redo it while comparing saved bytes, so the
// checks that follow see the redone state. Objects that the edit took out and put back are
// therefore looked up again by index or id. Has and LastStep look into the history to tell which
// operations the edit recorded.
class GridShape : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override { BuildScore(); }
  CSystemManager* Grid(int p) { return parts[p]->GetSystemManager(); }
  // Runs the edit in a step of its own (named 1) and checks undo and redo give back the bytes.
  template <class Edit>
  void Step(Edit edit, const std::string& what) {
    // The number given to RoundTrip has to match the one the step is begun with. Edits that open a
    // step of their own, such as deleting a jump, are passed to RoundTrip directly and not through
    // here.
    RoundTrip(
        1,
        [&] {
          transaction->Begin(1);
          edit();
          transaction->End();
        },
        what);
  }
  // The pointer is dereferenced inside typeid, so the dynamic type of the operation is compared.
  // The match is exact: an operation derived from the wanted type does not count.
  bool Has(const CMultiOperation& step, const std::type_info& type) {
    for (size_t i = 0; i < step.GetCount(); ++i)
      if (typeid(*step.GetAt(i)) == type) return true;
    return false;
  }
  // Needs a history with at least one step, since the index is the count minus one. The reference
  // is to the history's own object, so take it afresh after another edit.
  const CMultiOperation& LastStep() { return *history.GetStep(history.GetStepCount() - 1); }
};

TEST_F(GridShape, AColumnInsertedAfterABarlineTakesItAsItsLeftAndANewOneToTheRight) {
  // Three staves: the new column's id, its barline and three measures come from the counter.
  CPart* part = AddPart(3, 4);
  CSystemManager* grid = part->GetSystemManager();
  // Neighbouring columns share one barline object: it is the right one of column 1 and the left
  // one of column 2. The insertion at index 2 has to split this pair.
  CBarlineChunk* between = grid->GetSystem(1)->GetRightBarline();
  CSystem* oldSecond = grid->GetSystem(2);
  // Read before the edit and compared after the round trip, so the difference of 5 (one column,
  // one barline, three measures) also covers the redo: drawing fresh ids a second time would give
  // more.
  const uint32_t counter = document.counter;
  CSystem* added = nullptr;
  Step([&] { added = grid->InsertSystem(transaction.get(), 2, false); }, "insert after");
  EXPECT_EQ(document.counter - counter, 5u);
  // Undo took the column out and redo put one back, so the pointer stored by the edit is replaced
  // by a lookup.
  added = grid->GetSystem(2);
  ASSERT_NE(added, nullptr);
  ASSERT_EQ(grid->GetSystemCount(), 5);
  EXPECT_EQ(grid->GetSystem(1)->GetRightBarline(), between);
  EXPECT_EQ(added->GetLeftBarline(), between);
  EXPECT_NE(added->GetRightBarline(), between);
  EXPECT_EQ(added->GetRightBarline(), grid->GetSystem(3)->GetLeftBarline());
  EXPECT_EQ(grid->GetSystem(3), oldSecond);
  // A measure is reachable through its column by row and through its staff by column. Both tables
  // must name the same measure, or later edits would work on a grid that disagrees with itself.
  for (int32_t row = 0; row < 3; ++row) {
    ASSERT_NE(added->GetMeasure(row), nullptr);
    EXPECT_EQ(grid->GetStaff(row)->GetMeasureAt(2), added->GetMeasure(row));
  }
  EXPECT_TRUE(Has(LastStep(), typeid(COpSystemIns)));
  EXPECT_TRUE(Has(LastStep(), typeid(COpMeasureCreate)));
}

TEST_F(GridShape, AColumnInsertedBeforeABarlineLeavesItToTheColumnThatFollows) {
  CSystemManager* grid = Grid(0);
  CBarlineChunk* between = grid->GetSystem(1)->GetRightBarline();
  // With the flag set the old barline goes to the right of the new column and a new one is made on
  // its left, the mirror image of the case with the flag clear.
  Step([&] { grid->InsertSystem(transaction.get(), 2, true); }, "insert before");
  CSystem* added = grid->GetSystem(2);
  EXPECT_EQ(grid->GetSystem(3)->GetLeftBarline(), between);
  EXPECT_EQ(added->GetRightBarline(), between);
  EXPECT_NE(added->GetLeftBarline(), between);
  EXPECT_EQ(grid->GetSystem(1)->GetRightBarline(), added->GetLeftBarline());
}

TEST_F(GridShape, InsertingAtTheEndWithTheBeforeFlagMovesTheFinalBarlineToTheEnd) {
  CSystemManager* grid = Grid(1);
  CBarlineChunk* final = grid->GetLastSystem()->GetRightBarline();
  final->SetParam(0, 3);
  // The index equals the column count, so nothing follows the insertion point. The four columns 0
  // to 3 become five, and the new one is column 4.
  Step([&] { grid->InsertSystem(transaction.get(), grid->GetSystemCount(), true); }, "append before");
  EXPECT_EQ(grid->GetLastSystem()->GetRightBarline(), final);
  // The last barline of the grid has no column on its right. A leftover link here would mean that
  // the barline was moved without being detached from its old neighbour.
  EXPECT_EQ(grid->GetLastSystem()->GetRightBarline()->GetRightSystem(), nullptr);
  EXPECT_EQ(grid->GetSystem(3)->GetRightBarline(), grid->GetLastSystem()->GetLeftBarline());
}

TEST_F(GridShape, AColumnInsertedIntoATimeSignatureRunJoinsIt) {
  CSystemManager* grid = Grid(1);
  // Guards the premise: column 3 must already lie inside the run, otherwise the insertion would
  // not split it.
  ASSERT_EQ(grid->GetSystem(3)->GetTimeSignature(), midTime);
  Step([&] { grid->InsertSystem(transaction.get(), 3, false); }, "insert into a run");
  EXPECT_EQ(grid->GetSystem(3)->GetTimeSignature(), midTime);
  EXPECT_EQ(grid->GetSystem(4)->GetTimeSignature(), midTime);
  // The run still starts at column 2. The inserted column and the old column 3, now column 4, are
  // later owners of the same chunk, so no second signature is made.
  EXPECT_TRUE(midTime->IsFirstOwner(grid->GetSystem(2)));
}

TEST_F(GridShape, TheFirstColumnInsertedAfterItsLeftBarlineKeepsThatBarlineOnItsLeft) {
  CSystemManager* grid = Grid(0);
  CBarlineChunk* first = grid->GetSystem(0)->GetLeftBarline();
  // At index 0 there is no column on the left to share with. The outer barline stays outermost,
  // and the new barline separates the new column from the former first one.
  Step([&] { grid->InsertSystem(transaction.get(), 0, false); }, "insert first");
  EXPECT_EQ(grid->GetSystem(0)->GetLeftBarline(), first);
  EXPECT_EQ(grid->GetSystem(0)->GetRightBarline(), grid->GetSystem(1)->GetLeftBarline());
}

TEST_F(GridShape, DeletingTheLastColumnWithTheSideFlagClearGivesItsRightBarlineBackUnderItsId) {
  CSystemManager* grid = Grid(0);
  CSystem* last = grid->GetLastSystem();
  // Ids are kept instead of pointers because the barline is removed by the edit, and what undo
  // brings back need only carry the same id.
  const uint32_t right = last->GetRightBarline()->GetObjectId();
  const uint32_t left = last->GetLeftBarline()->GetObjectId();
  Step(
      [&] {
        // The list is copied first, because deleting a measure changes the column while the loop
        // is still running.
        std::vector<CMeasure*> measures = last->GetMeasures();
        for (CMeasure* m : measures) m->DeleteMeasureUndoable(transaction.get());
        // The measures have gone by now, and the column's own operation comes last. With the flag
        // clear the column takes its right barline with it, and its left one stays to close the
        // grid.
        ASSERT_TRUE(transaction->Add(std::make_unique<COpSystemDel>(*last, false)));
      },
      "delete last column");
  ASSERT_EQ(history.Undo(), 1);
  ASSERT_EQ(grid->GetSystemCount(), 4);
  EXPECT_EQ(grid->GetLastSystem()->GetRightBarline()->GetObjectId(), right);
  EXPECT_EQ(grid->GetLastSystem()->GetLeftBarline()->GetObjectId(), left);
  ASSERT_EQ(history.Redo(), 1);
  EXPECT_EQ(grid->GetSystemCount(), 3);
  // After the redo column 2 is the last one, and it ends with the barline that used to stand
  // between it and the deleted column.
  EXPECT_EQ(grid->GetLastSystem()->GetRightBarline()->GetObjectId(), left);
}

TEST_F(GridShape, AColumnDeletedWithItsContentComesBackByteForByte) {
  // In a grid of four columns these are the first, an inner and the last one, which differ in the
  // neighbours they share barlines with.
  for (int32_t index : {0, 1, 3}) {
    SCOPED_TRACE(index);
    CSystem* column = Grid(0)->GetSystem(index);
    Step([&] { column->DeleteUndoable(transaction.get()); }, "delete column");
    EXPECT_TRUE(Has(LastStep(), typeid(COpSystemDel)));
    EXPECT_TRUE(Has(LastStep(), typeid(COpMeasureDel)));
    // Puts the column back so that the next index again counts in a full grid of four, and drops
    // the redo so that the next round starts without a step waiting.
    ASSERT_EQ(history.Undo(), 1);
    history.DiscardRedo();
  }
}

TEST_F(GridShape, AMeasureDeletedWithItsContentComesBackByteForByte) {
  Step([&] { MeasureAt(parts[0], 1, 0)->DeleteMeasureUndoable(transaction.get()); }, "delete measure");
  EXPECT_TRUE(Has(LastStep(), typeid(COpMeasureDel)));
}

TEST_F(GridShape, AStaffInsertedPastTheEndIsAppendedWithAMeasurePerColumn) {
  CSystemManager* grid = Grid(0);
  CStaff* staff = nullptr;
  // The index lies far beyond the two staves present, and the insertion treats it as the end: the
  // new staff gets index 2.
  Step([&] { staff = grid->InsertStaffUndoable(transaction.get(), 0, 0x7fffffff); }, "insert staff");
  ASSERT_EQ(grid->GetStaffCount(), 3);
  staff = grid->GetStaff(2);
  for (int32_t c = 0; c < grid->GetSystemCount(); ++c) {
    CMeasure* m = grid->GetSystem(c)->GetMeasure(2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetStaff(), staff);
    EXPECT_EQ(staff->GetMeasureAt(c), m);
  }
  EXPECT_TRUE(Has(LastStep(), typeid(COpStaffIns)));
}

TEST_F(GridShape, AStaffInsertedDirectlyHasEmptySlotsThatCreatingTheMissingMeasuresFills) {
  CSystemManager* grid = Grid(0);
  // A copy, taken before the insertion, so that it can still be compared once this staff has moved
  // from row 1 to row 2.
  const std::vector<CMeasure*> lower = grid->GetStaff(1)->GetMeasures();
  // This insertion takes no transaction and makes no measures. It only opens a row, so the columns
  // hold null at row 1 until the measures are created.
  CStaff* staff = grid->InsertStaff(0, 0, 1);
  ASSERT_NE(staff, nullptr);
  EXPECT_EQ(grid->GetStaff(1), staff);
  EXPECT_EQ(grid->GetStaff(2)->GetMeasures(), lower);
  for (int32_t c = 0; c < grid->GetSystemCount(); ++c) {
    EXPECT_EQ(grid->GetSystem(c)->GetMeasure(1), nullptr);
    EXPECT_EQ(grid->GetSystem(c)->GetMeasure(2), lower[size_t(c)]);
  }
  // Runs without a transaction and draws ids from the document's counter through the pointer. Only
  // the empty crossings are filled: the measures in row 2 must be the same objects afterwards.
  grid->CreateMissingMeasures(1, nullptr, &document.counter);
  for (int32_t c = 0; c < grid->GetSystemCount(); ++c) {
    ASSERT_NE(grid->GetSystem(c)->GetMeasure(1), nullptr);
    EXPECT_EQ(grid->GetSystem(c)->GetMeasure(1)->GetStaff(), staff);
    EXPECT_EQ(grid->GetSystem(c)->GetMeasure(2), lower[size_t(c)]);
  }
}

TEST_F(GridShape, AStaffDeletedWithItsMeasuresComesBackWithEverythingItCarried) {
  CStaff* staff = Grid(0)->GetStaff(0);
  // The names, index, bracketing, voice map and instrument get values here so that the byte
  // comparison notices if undo brings back a bare staff.
  staff->SetNamesRaw("Flauto", "Fl.");
  staff->SetInstrumentIndexRaw(5);
  staff->SetBracketingRaw(0x307);
  staff->VoiceMap().SetAt(5, 3, 42);
  CMidiInstrument* voice = staff->GetVoiceInstrument(1);
  voice->SetPort(2);
  voice->SetChannel(9);
  voice->SetProgram(40);
  voice->SetVolume(90);
  RoundTrip(
      44004,
      [&] {
        transaction->Begin(44004);
        staff->DeleteSpanningMarksUndoable(transaction.get());
        staff->DeleteAllMeasuresUndoable(transaction.get());
        // Bracketing and voice map are set to the values they already have, so this leaves the
        // staff unchanged. The staff's own deletion is recorded last, after its marks and measures
        // have gone.
        staff->SetBracketingUndoable(transaction.get(), staff->GetBracketing());
        staff->SetVoiceMapUndoable(transaction.get(), staff->VoiceMap());
        ASSERT_TRUE(score_tree::Record(transaction.get(), [&](ITreeOperationFactory& f) { return f.StaffDel(*staff); }));
        transaction->End();
      },
      "delete staff");
  EXPECT_EQ(Grid(0)->GetStaffCount(), 1);
  // Undo answers 1 although this step is numbered 44004, so the value is not the step's number.
  ASSERT_EQ(history.Undo(), 1);
  // The old staff pointer must not be used after the deletion; the restored staff is found by its
  // index.
  CStaff* back = Grid(0)->GetStaff(0);
  EXPECT_EQ(back->GetOwnName(), "Flauto");
  EXPECT_EQ(back->GetVoiceInstrument(1)->GetProgram(), 40);
}

TEST_F(GridShape, SwappingTwoMeasuresTwiceRestoresBoth) {
  CSystemManager* grid = Grid(0);
  CMeasure* a = MeasureAt(parts[0], 1, 0);
  CMeasure* b = MeasureAt(parts[0], 3, 1);
  // Taken before the first swap, as the reference for the state after the second one.
  const std::string before = undo_test::SavedBytes(score);
  Step([&] { ASSERT_TRUE(AddSwapMeasures(transaction.get(), grid->GetStaff(0), 1, grid->GetStaff(1), 3)); }, "swap");
  // Compared by pointer: a swap moves the two measures and does not rebuild them, so both stay
  // valid through undo and redo. Their links to staff and column have to follow the move.
  EXPECT_EQ(MeasureAt(parts[0], 1, 0), b);
  EXPECT_EQ(MeasureAt(parts[0], 3, 1), a);
  EXPECT_EQ(a->GetStaff(), grid->GetStaff(1));
  EXPECT_EQ(a->GetSystem(), grid->GetSystem(3));
  // The same crossings are named again, now holding each other's measures, so the second swap must
  // cancel the first down to the saved bytes.
  transaction->Begin(1);
  ASSERT_TRUE(AddSwapMeasures(transaction.get(), grid->GetStaff(0), 1, grid->GetStaff(1), 3));
  transaction->End();
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), before), "");
  EXPECT_EQ(MeasureAt(parts[0], 1, 0), a);
}

TEST_F(GridShape, AJumpDeletedFromTheMiddleOfABarlinesListComesBackThere) {
  CBarlineChunk* barline = Grid(0)->GetSystem(1)->GetRightBarline();
  CJumpChunk* jumps[3];
  // The jumps get the kinds 1, 2 and 3 in list order, so a kind tells which place a jump came
  // from.
  for (int i = 0; i < 3; ++i) jumps[i] = DoInsertJump(barline, ++document.counter, i + 1);
  // A placement and an offset of its own, so that bringing the jump back without them would show
  // in the bytes.
  jumps[1]->SetPositionRaw(0x8801000, 300);
  RoundTrip(44084, [&] { jumps[1]->DeleteUndoable(transaction.get(), 0); }, "delete jump");
  EXPECT_TRUE(Has(LastStep(), typeid(COpJumpSymbolDel)));
  ASSERT_EQ(history.Undo(), 1);
  ASSERT_EQ(barline->GetJumps().size(), 3u);
  // Kind 2 at index 1 shows that the jump returned between its neighbours. Appending it would have
  // given the order 1, 3, 2.
  EXPECT_EQ(barline->GetJump(1)->GetKind(), 2);
}

TEST_F(GridShape, AJumpDraggedTwiceInOneStepIsOneMoveBackToWhereItStood) {
  CBarlineChunk* barline = Grid(1)->GetSystem(0)->GetRightBarline();
  CJumpChunk* jump = DoInsertJump(barline, ++document.counter, 4);
  const uint32_t placement = jump->GetPlacement();
  transaction->Begin(1);
  // Two moves of one jump within one step merge into a single operation that keeps the first
  // starting point. The placement goes to +0x100 and then +0x300, and undo leads straight back to
  // the start, not to +0x100.
  jump->SetPositionUndoable(transaction.get(), placement + 0x100, 50);
  jump->SetPositionUndoable(transaction.get(), placement + 0x300, 80);
  transaction->End();
  EXPECT_EQ(LastStep().GetCount(), 1u);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(jump->GetPlacement(), placement);
  EXPECT_EQ(jump->GetXOffset(), 0);
}

TEST_F(GridShape, ChangingTheDrumSetAndTheRecognitionRectangleUndo) {
  CStaff* staff = Grid(1)->GetStaff(0);
  // The change is made on a copy, and the staff's own map stays as it was until the undoable
  // setter runs, which still needs the old map for undo.
  CStaffVoiceMap map = staff->VoiceMap();
  map.SetAt(5, 12, 38);
  RoundTrip(44160, [&] { staff->SetVoiceMapUndoable(transaction.get(), map); }, "Change Drum Set");
  EXPECT_TRUE(Has(LastStep(), typeid(COpStaffDrumSet)));
  CPageRect rect;
  rect.Set(2, 10, 20, 300, 400);
  Step([&] { MeasureAt(parts[1], 2, 0)->SetRecogRectUndoable(transaction.get(), rect); }, "recognition rectangle");
  EXPECT_TRUE(Has(LastStep(), typeid(COpMeasureRecogRect)));
}

TEST_F(GridShape, OperationsWhoseTargetsAreGoneChangeNothing) {
  CSystemManager* grid = Grid(0);
  COpMeasureCreate taken(*grid->GetStaff(0), *grid->GetSystem(0), ++document.counter);
  // The operation is run by hand, outside a transaction, so it has to be given the document it
  // works on before Execute.
  taken.SetContext(&undoDocument);
  EXPECT_FALSE(taken.Execute());  // the crossing holds a measure already
  COpSystemIns twice(*parts[0], grid->GetSystem(1)->GetObjectId(), ++document.counter, 1, false);
  twice.SetContext(&undoDocument);
  EXPECT_FALSE(twice.Execute());  // a column with that id exists
  // A refused operation must leave the grid alone: still four columns.
  EXPECT_EQ(grid->GetSystemCount(), 4);
}

}  // namespace

namespace {

TEST_F(GridShape, AChunkDeletedFromAmongChunksAtItsPositionComesBackAtItsPlace) {
  CMeasure* m = MeasureAt(parts[1], 2, 0);
  CMeasureChunk* chunks[3];
  for (int i = 0; i < 3; ++i) {
    // All three share one position, so only their order in the list tells them apart, and position
    // alone cannot restore it.
    chunks[i] = DoCreateMeasureChunk(m, ruz::MakeTag("ctrl"), 5000, ++document.counter, 0);
    ASSERT_NE(chunks[i], nullptr);
  }
  // The first chunk has two equals after it, the middle one has an equal on either side. The
  // second pointer is still good in the second round, because the first round only removed and
  // restored the first chunk.
  for (CMeasureChunk* victim : {chunks[0], chunks[1]}) {
    const uint32_t id = victim->GetObjectId();
    const int32_t rank = m->RankAmongEquals(victim);
    RoundTrip(
        1,
        [&] {
          transaction->Begin(1);
          victim->DeleteUndoable(transaction.get(), 0);
          transaction->End();
        },
        "delete among equals");
    ASSERT_EQ(history.Undo(), 1);
    history.DiscardRedo();
    // Found by id, since the deleted chunk's pointer is no longer valid.
    auto* back = dynamic_cast<CMeasureChunk*>(m->FindChunkById(id));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(m->RankAmongEquals(back), rank);
  }
}

TEST_F(GridShape, AClefDeletedFromBeforeAnEventAtItsPositionComesBackBeforeIt) {
  CMeasure* m = MeasureAt(parts[0], 3, 1);
  AddEvent(m, 0);  // an event at the clef's position, after it in the list
  CClefChunk* clef = nullptr;
  for (CMeasureChunk* c : m->GetChunks())
    if ((clef = dynamic_cast<CClefChunk*>(c))) break;
  ASSERT_NE(clef, nullptr);
  // The clef must stand first among the chunks at its position, or the test would not show that
  // undo puts it before the event.
  ASSERT_EQ(m->RankAmongEquals(clef), 0);
  const uint32_t id = clef->GetObjectId();
  RoundTrip(44071, [&] { clef->DeleteUndoable(transaction.get(), 0); }, "delete clef");
  ASSERT_EQ(history.Undo(), 1);
  // An insertion behind equals would put the event first. The id at the front shows that the clef
  // came back ahead of it.
  EXPECT_EQ(m->GetChunks().front()->GetObjectId(), id);
}

}  // namespace

// ---- With the score's MIDI form --------------------------------------------------------------

namespace {

// Adds a MIDI form to the score of GridShape and checks that it follows the grid. The bridge is
// installed before the score is built, and the song is attached once the parts exist.
// ExpectMidiFollowsGrid then compares tracks and measures with staves and columns after an edit,
// an undo or a redo.
class GridShapeWithMidi : public GridShape {
 protected:
  void SetUp() override {
    InstallScoreMidiBridge();
    GridShape::SetUp();
    song.AttachScore(&score);
    // The document's instrument list: every voice instrument of the staves with its id.
    song.SetInstrumentList(&instruments);
    for (CPart* part : parts)
      for (CStaff* staff : part->GetSystemManager()->GetStaves())
        for (int32_t v = 0; v < CStaff::kVoices; ++v) instruments.InsertInstrument(staff->GetVoiceInstrument(v));
  }
  void TearDown() override {
    history.DiscardRedo();
    // The order matters: the song lets go of the score before the parts are removed, and the hooks
    // are cleared last, so that removing the staves still runs with them in place. Clearing them
    // keeps the bridge out of tests that run later in the process.
    song.AttachScore(nullptr);
    // The staves go while the instruments they point at still exist.
    while (score.GetPartCount() > 0) score.RemovePartAt(0);
    SetMidiScoreBridge(nullptr);
    SetChunkMidiBridge(nullptr);
    SetScoreMidiSync(false);
  }
  // Every real staff has its track (after the conductor track) with one MIDI measure per
  // column, paired with the staff's measure there.
  void ExpectMidiFollowsGrid(int p) {
    CSystemManager* grid = Grid(p);
    CMidiPart* midiPart = song.GetPart(p);
    ASSERT_NE(midiPart, nullptr);
    EXPECT_EQ(midiPart->GetSystemCount(), grid->GetSystemCount());
    // The extra track is the conductor track at index 0.
    ASSERT_EQ(midiPart->GetTrackCount(), grid->CountRealStaves() + 1);
    for (int32_t r = 0; r < grid->GetStaffCount(); ++r) {
      CStaff* staff = grid->GetStaff(r);
      if (staff->IsOssia()) continue;
      // Ossia staves have no track, so the row cannot serve as track index. The index among real
      // staves is used, shifted by one for the conductor track: real staff 0 has track 1.
      CMidiTrack* track = midiPart->GetTrack(size_t(grid->RealIndexOfStaff(staff) + 1));
      EXPECT_EQ(track->GetSyncPartner(), staff) << r;
      ASSERT_EQ(track->GetMeasureCount(), grid->GetSystemCount()) << r;
      for (int32_t c = 0; c < grid->GetSystemCount(); ++c)
        EXPECT_EQ(track->GetMeasureAt(c)->GetSyncPartner(), staff->GetMeasureAt(c)) << r << "/" << c;
    }
  }
  // Declared before the song, so it is destroyed after it. Both go before the score, which belongs
  // to the base class; that is why TearDown removes the parts first.
  CMidiInstrumentList instruments{nullptr};
  CMidi song;
};

TEST_F(GridShapeWithMidi, ShapeChangesKeepTheMidiFormPairedThroughUndoAndRedo) {
  ExpectMidiFollowsGrid(0);
  // The edits are kept as functions that look up the grid when they run, because each one starts
  // from the shape the edit before it left behind.
  struct Edit {
    const char* name;
    std::function<void()> run;
  } edits[] = {
      {"insert column", [&] { Grid(0)->InsertSystem(transaction.get(), 1, false); }},
      {"insert staff", [&] { Grid(0)->InsertStaffUndoable(transaction.get(), 0, 1); }},
      {"swap", [&] { AddSwapMeasures(transaction.get(), Grid(0)->GetStaff(0), 0, Grid(0)->GetStaff(1), 2); }},
      {"delete column", [&] { Grid(0)->GetSystem(2)->DeleteUndoable(transaction.get()); }},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    transaction->Begin(1);
    edit.run();
    transaction->End();
    ExpectMidiFollowsGrid(0);
  }
  // The steps are taken back one at a time, and the pairing must hold at each shape in between,
  // not only at the two ends.
  for (size_t i = 0; i < std::size(edits); ++i) {
    ASSERT_EQ(history.Undo(), 1);
    ExpectMidiFollowsGrid(0);
  }
  for (size_t i = 0; i < std::size(edits); ++i) {
    ASSERT_EQ(history.Redo(), 1);
    ExpectMidiFollowsGrid(0);
  }
}

}  // namespace
