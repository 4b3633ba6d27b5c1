// The edge cases of the operation families: slots a new rest takes, stems moved between
// vertical events, chunks by unknown tags, marks already gone, merging drags of a curve point,
// and a tie or slur deleted and given back.
#include <gtest/gtest.h>

#include "ScoreFixture.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TieChunk.h"
#include "undo/MeasureChunkOperations.h"
#include "undo/NoteOperations.h"
#include "undo/ScorePartOperations.h"
#include "undo/SignatureOperations.h"
#include "undo/SpanningOperations.h"
#include "score/model/TimeSignatureChunk.h"

namespace {

// Runs single undo operations on a small score with two parts, either through a transaction and
// the history or directly with Execute, and checks that undo brings back the same objects and the
// same saved bytes. An operation run directly gets its context from SetContext first; one given to
// the transaction belongs to it from then on. After an undo, objects are mostly looked up again by
// id or by column, since an undo may put a new object in the old one's place. A second fixture
// adds one time signature that all columns share.
class Families : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override { BuildScore(); }
  CStaff* Staff(int p, int s) { return parts[p]->GetSystemManager()->GetStaff(s); }
  CSlurChunkData* AddSlur(CStaff* staff) {
    auto* slur = new CSlurChunkData(++document.counter);
    slur->SetStaff(staff);
    slur->SetPointRaw(1, 100, 200);
    return slur;
  }
};

TEST_F(Families, ARestPutIntoATakenSlotRecordsTheSlotItGotAndUndoDeletesItThere) {
  CMeasure* m = MeasureAt(parts[0], 0, 0);
  CVerticalEventChunk* event = nullptr;
  // A chunk of another kind sets the pointer back to null, so it is non-null after the loop only
  // if a vertical event was found.
  for (CMeasureChunk* c : m->GetChunks())
    if ((event = dynamic_cast<CVerticalEventChunk*>(c))) break;
  ASSERT_NE(event, nullptr);
  ASSERT_FALSE(event->IsVoiceSlotFree(0));
  const std::string before = undo_test::SavedBytes(score);
  transaction->Begin(1);
  // Asks for slot 0, which the chord holds, so the operation has to choose another slot and
  // remember it for its undo.
  auto op = std::make_unique<COpStemIns>(*event, 0, ruz::MakeTag("rest"), 4, transaction->NewObjectId());
  COpStemIns* raw = op.get();
  // The id of the rest to come is read now, while the operation is still in this function's hands;
  // after the move only the raw pointer reaches it.
  const uint32_t id = op->GetPathId(CScoreAtomOperation::kChild);
  ASSERT_TRUE(transaction->Add(std::move(op)));
  EXPECT_EQ(raw->GetVoice(), 1);  // slot 0 is the chord's
  transaction->End();
  auto* rest = dynamic_cast<CDurationChunk*>(event->FindChildById(id));
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->GetVoice(), 1);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(event->FindChildById(id), nullptr);
  // An undo that went by the slot asked for, 0, would have removed the chord instead of the rest.
  EXPECT_NE(event->GetVoiceChunk(0), nullptr);
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), before), "");
}

TEST_F(Families, AStemMovedToAnotherVerticalEventComesBackWithItsVoice) {
  CMeasure* m = MeasureAt(parts[1], 1, 0);
  CStemChunk* stem = FirstStem(m);
  ASSERT_NE(stem, nullptr);
  CVerticalEventChunk* from = stem->GetVerticalEvent();
  // The new event is added outside any step, so the round trip covers only the move of the stem
  // and undo leaves the event standing.
  CVerticalEventChunk* to = AddEvent(m, 9000);
  const int32_t voice = stem->GetVoice();
  RoundTrip(
      1,
      [&] {
        transaction->Begin(1);
        stem->ChangeVerticalEventUndoable(transaction.get(), to);
        transaction->End();
      },
      "move stem");
  ASSERT_EQ(history.Undo(), 1);
  // Searched in the event the stem came from, and by id, so this passes only if undo put it back
  // there.
  auto* back = dynamic_cast<CDurationChunk*>(from->FindChildById(stem->GetObjectId()));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetVoice(), voice);
}

TEST_F(Families, AMeasureChunkOfAnUnknownTagIsNotCreated) {
  CMeasure* m = MeasureAt(parts[0], 0, 1);
  const size_t chunks = m->GetChunks().size();
  // Run without a transaction, so the context is set by hand. The unknown tag must fail without
  // using up the id, which the next operation takes again.
  COpMeasureChunkIns op(*m, ruz::MakeTag("zzzz"), 100, 999999, 0);
  op.SetContext(&undoDocument);
  EXPECT_FALSE(op.Execute());
  EXPECT_EQ(m->GetChunks().size(), chunks);
  // A known tag with the same id is made.
  COpMeasureChunkIns text(*m, ruz::MakeTag("ctrl"), 100, 999999, 0);
  text.SetContext(&undoDocument);
  EXPECT_TRUE(text.Execute());
  EXPECT_NE(m->FindChunkById(999999), nullptr);
}

TEST_F(Families, DeletingAMarkThatIsGoneSucceeds) {
  CSlurChunkData* slur = AddSlur(Staff(0, 0));
  COpLongChunkDel first(*slur);
  // Built while the slur still exists, since the constructor takes it by reference. When it runs,
  // the slur is already gone.
  COpLongChunkDel second(*slur);
  first.SetContext(&undoDocument);
  second.SetContext(&undoDocument);
  EXPECT_TRUE(first.Execute());
  EXPECT_EQ(Staff(0, 0)->FindLongChunkDataById(second.GetPathId(CScoreAtomOperation::kChunk)), nullptr);
  second.ResetTarget();
  // The result wanted from a deletion is that the mark is absent, so finding nothing to delete
  // counts as success and does not make the step fail.
  EXPECT_TRUE(second.Execute());
}

TEST_F(Families, DragsOfOneCurvePointMergeAndUndoToTheFirstPosition) {
  CSlurChunkData* slur = AddSlur(Staff(0, 0));
  const std::string before = undo_test::SavedBytes(score);
  transaction->Begin(1);
  // Moves point 1 to (110, 199), (120, 198) and (130, 197). The three become one operation that
  // keeps the position before the first move.
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(slur->ChangePoint(transaction.get(), 1, 100 + 10 * i, 200 - i));
  EXPECT_TRUE(slur->ChangePoint(transaction.get(), 2, 7, 8));  // another point: its own operation
  EXPECT_TRUE(slur->ChangePoint(transaction.get(), 1, 140, 190));  // joins the first again
  transaction->End();
  ASSERT_EQ(history.GetStepCount(), 1u);
  // Five changes, two operations: one for point 1 and one for point 2. The last drag joins the
  // first operation although another one stands between them.
  EXPECT_EQ(history.GetStep(0)->GetCount(), 2u);
  EXPECT_EQ(slur->GetPoint(1).x, 140);
  ASSERT_EQ(history.Undo(), 1);
  CSlurChunkData* back = dynamic_cast<CSlurChunkData*>(Staff(0, 0)->FindLongChunkDataById(slur->GetObjectId()));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetPoint(1).x, 100);
  EXPECT_EQ(back->GetPoint(1).y, 200);
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), before), "");
}

TEST_F(Families, ATieDeletedAndUndoneIsGivenBackWithItsNotes) {
  CNoteChunk* a = FirstStem(MeasureAt(parts[0], 0, 0))->GetNotes()[0];
  CNoteChunk* b = FirstStem(MeasureAt(parts[0], 1, 0))->GetNotes()[0];
  auto* tie = new CTieChunkData(++document.counter);
  tie->SetStaff(Staff(0, 0));
  tie->SetNote(0, a);
  tie->SetNote(1, b);
  // Read before the deletion, since afterwards the tie is to be found only by its id.
  const uint32_t id = tie->GetObjectId();
  transaction->Begin(1);
  EXPECT_TRUE(tie->DeleteUndoable(transaction.get(), 0));
  transaction->End();
  EXPECT_EQ(Staff(0, 0)->FindLongChunkDataById(id), nullptr);
  ASSERT_EQ(history.Undo(), 1);
  auto* back = dynamic_cast<CTieChunkData*>(Staff(0, 0)->FindLongChunkDataById(id));
  ASSERT_NE(back, nullptr);
  // The notes were never removed, so the tie that comes back must point to the very same note
  // objects and not to copies.
  EXPECT_EQ(back->GetStartNote(), a);
  EXPECT_EQ(back->GetEndNote(), b);
}

// The tie given back by Undo keeps the deleted tie's curve, so the file is the same.
TEST_F(Families, ATieDeletedAndUndoneSavesAsBefore) {
  CNoteChunk* a = FirstStem(MeasureAt(parts[0], 0, 0))->GetNotes()[0];
  CNoteChunk* b = FirstStem(MeasureAt(parts[0], 1, 0))->GetNotes()[0];
  auto* tie = new CTieChunkData(++document.counter);
  tie->SetStaff(Staff(0, 0));
  tie->SetNote(0, a);
  tie->SetNote(1, b);
  // As every tie of a score is: its pieces made and its curve taken from its notes.
  tie->RebuildChunks();
  RoundTrip(
      1,
      [&] {
        transaction->Begin(1);
        EXPECT_TRUE(tie->DeleteUndoable(transaction.get(), 0));
        transaction->End();
      },
      "delete tie");
}

}  // namespace

namespace {

// Every column points to the same 3/4 signature, so the tests can tell by comparing pointers which
// columns an operation took away and which it gave back.
class TimeSignatures : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override {
    BuildScore();
    grid = parts[0]->GetSystemManager();
    run = new CTimeSignatureChunk(++document.counter);
    run->SetSignature(3, 4, false);
    for (int32_t c = 0; c < grid->GetSystemCount(); ++c) run->AddSystem(grid->GetSystem(c), true);
  }
  // Adds the operation as one step; false when it failed.
  bool Step(std::unique_ptr<COperation> op) {
    transaction->Begin(44068);
    const bool ok = transaction->Add(std::move(op));
    // The step is closed even when the operation was refused, so a failure does not leave the
    // transaction open for the next call.
    transaction->End();
    return ok;
  }
  CSystemManager* grid = nullptr;
  CTimeSignatureChunk* run = nullptr;
};

TEST_F(TimeSignatures, OneInsertedMidRunTakesTheLaterColumnsAndUndoHandsThemBack) {
  const std::string before = undo_test::SavedBytes(score);
  ASSERT_TRUE(Step(std::make_unique<COpTimeSignatureIns>(*grid->GetSystem(2), transaction->NewObjectId())));
  CTimeSignatureChunk* inserted = grid->GetSystem(2)->GetTimeSignature();
  ASSERT_NE(inserted, run);
  // The new signature takes column 2 and all later ones of the run, here 3, while columns 0 and 1
  // keep the former.
  EXPECT_EQ(grid->GetSystem(3)->GetTimeSignature(), inserted);
  EXPECT_EQ(grid->GetSystem(1)->GetTimeSignature(), run);
  ASSERT_EQ(history.Undo(), 1);
  for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(grid->GetSystem(c)->GetTimeSignature(), run) << c;
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), before), "");
  ASSERT_EQ(history.Redo(), 1);
  EXPECT_NE(grid->GetSystem(2)->GetTimeSignature(), run);
}

TEST_F(TimeSignatures, OneInsertedAtTheStartOfTheRunKeepsTheFormerUntilUndoGivesItBack) {
  const std::string before = undo_test::SavedBytes(score);
  ASSERT_TRUE(Step(std::make_unique<COpTimeSignatureIns>(*grid->GetSystem(0), transaction->NewObjectId())));
  EXPECT_NE(grid->GetSystem(0)->GetTimeSignature(), run);  // the former has no column now
  ASSERT_EQ(history.Undo(), 1);
  // The same pointer is expected, so the former signature has to stay alive while no column uses
  // it: the recorded operation holds it until then.
  EXPECT_EQ(grid->GetSystem(0)->GetTimeSignature(), run);
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), before), "");
  ASSERT_EQ(history.Redo(), 1);  // orphaned again: freed with the history
}

TEST_F(TimeSignatures, AStoredDenominatorOfZeroReturnsAfterChangeAndUndo) {
  // Zero is not a usable denominator but can be stored. Undo has to give back the stored 2 and 0
  // as they were, without putting another value in place of the zero.
  run->SetSignature(2, 0, false);
  ASSERT_EQ(run->GetDenominator(), 0);
  ASSERT_TRUE(Step(std::make_unique<COpTimeSignatureChg>(*run, 6, 8, true)));
  EXPECT_EQ(run->GetDenominator(), 8);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(run->GetNumerator(), 2);
  EXPECT_EQ(run->GetDenominator(), 0);
  EXPECT_FALSE(run->GetCourtesy());
}

TEST_F(TimeSignatures, DeletingTheRunFromTheFirstColumnLeavesTheColumnsWithoutOne) {
  const std::string before = undo_test::SavedBytes(score);
  transaction->Begin(44068);
  // Changes and deletes the same signature within one step. Undo goes backwards, so the signature
  // is back in its columns before the change to it is undone.
  ASSERT_TRUE(transaction->Add(std::make_unique<COpTimeSignatureChg>(*run, 3, 4, false)));
  ASSERT_TRUE(transaction->Add(std::make_unique<COpTimeSignatureDel>(*run)));
  transaction->End();
  for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(grid->GetSystem(c)->GetTimeSignature(), nullptr) << c;
  ASSERT_EQ(history.Undo(), 1);
  CTimeSignatureChunk* back = grid->GetSystem(0)->GetTimeSignature();
  ASSERT_NE(back, nullptr);
  // One shared signature has to return, not an equal one for each column.
  for (int32_t c = 1; c < 4; ++c) EXPECT_EQ(grid->GetSystem(c)->GetTimeSignature(), back) << c;
  EXPECT_EQ(back->GetNumerator(), 3);
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), before), "");
}

TEST_F(TimeSignatures, PartInsertionAndDeletionRefuseAnIndexOutsideTheParts) {
  // The score has two parts, so an insertion may go to 0, 1 or 2, where 2 means after the last. 5
  // and -1 are refused and leave the count at 2, and their ids can be used again by the insertion
  // that succeeds.
  COpPartIns beyond(&score, 5, 777777, {777778, 777779, 777780, 777781, 777782});
  beyond.SetContext(&undoDocument);
  EXPECT_FALSE(beyond.Execute());
  COpPartIns before(&score, -1, 777777, {777778, 777779, 777780, 777781, 777782});
  before.SetContext(&undoDocument);
  EXPECT_FALSE(before.Execute());
  EXPECT_EQ(score.GetPartCount(), 2);
  COpPartIns ok(&score, 2, 777777, {777778, 777779, 777780, 777781, 777782});
  ok.SetContext(&undoDocument);
  ASSERT_TRUE(ok.Execute());
  ASSERT_EQ(score.GetPartCount(), 3);
  // The inverse is made after the insertion has run, and executing it takes the third part out
  // again.
  auto del = ok.CreateInverse();
  EXPECT_TRUE(del->Execute());
  EXPECT_EQ(score.GetPartCount(), 2);
}

}  // namespace
