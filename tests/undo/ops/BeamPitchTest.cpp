// A beam's line words dragged in one step: the drags of one end merge into one recorded
// change, the other end keeps its own, and undo and redo give both words back.
#include <gtest/gtest.h>

#include "ScoreFixture.h"
#include "score/spanning/BeamChunk.h"
#include "undo/SpanningBeamOperations.h"

namespace {

// Lays one beam over the first stems of three bars in the first part's staff 0, then edits its
// line words through the undoable setters. The checks read both words and also compare the saved
// bytes of the whole score. SetUp installs the beam operations and TearDown sets the factory back
// to null.
class BeamPitch : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override {
    BuildScore();
    InstallBeamOperations();
    staff = parts[0]->GetSystemManager()->GetStaff(0);
    beam = CBeamChunkData::Create(nullptr, staff);
    // A fatal failure here leaves SetUp before the beam is used, and the test body is then not
    // run.
    ASSERT_NE(beam, nullptr);
    for (int c = 0; c < 3; ++c) {
      CStemChunk* stem = FirstStem(MeasureAt(parts[0], c, 0));
      stem->SetDurationCode(5);
      beam->AssociateChunk(nullptr, stem);
    }
    // Set directly, without a transaction, so these two words are the baseline that undo must
    // return to.
    beam->SetStartPitchEx(0x8801300);
    beam->SetEndPitchEx(0x8801900);
    beam->UpdateChunkExtents();
  }
  void TearDown() override { SetBeamOperationFactory(nullptr); }

  CStaff* staff = nullptr;
  CBeamChunkData* beam = nullptr;
};

TEST_F(BeamPitch, TheEndDraggedTwiceAndTheStartOnceLeaveTwoChanges) {
  const std::string before = undo_test::SavedBytes(score);
  transaction->Begin(1);
  EXPECT_TRUE(beam->SetEndPitchExUndoable(transaction.get(), 0x8801A00));
  EXPECT_TRUE(beam->SetEndPitchExUndoable(transaction.get(), 0x8801B00));
  EXPECT_TRUE(beam->SetStartPitchExUndoable(transaction.get(), 0x8801200));
  transaction->End();
  ASSERT_EQ(history.GetStepCount(), 1u);
  const CMultiOperation* step = history.GetStep(0);
  // Three setter calls leave two operations: the end's 0x8801900 to 0x8801A00 to 0x8801B00 becomes
  // one change, and the start's 0x8801300 to 0x8801200 is the other.
  ASSERT_EQ(step->GetCount(), 2u);
  for (size_t i = 0; i < step->GetCount(); ++i)
    EXPECT_NE(dynamic_cast<const COpBeamPitchEx*>(step->GetAt(i)), nullptr) << i;
  EXPECT_EQ(beam->GetStartPitchEx(), 0x8801200u);
  EXPECT_EQ(beam->GetEndPitchEx(), 0x8801B00u);
  // Taken before the undo, as the state that the redo has to reproduce byte for byte.
  const std::string edited = undo_test::SavedBytes(score);

  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(beam->GetStartPitchEx(), 0x8801300u);
  EXPECT_EQ(beam->GetEndPitchEx(), 0x8801900u);
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), before), "");
  ASSERT_EQ(history.Redo(), 1);
  EXPECT_EQ(beam->GetStartPitchEx(), 0x8801200u);
  EXPECT_EQ(beam->GetEndPitchEx(), 0x8801B00u);
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), edited), "");
}

}  // namespace
