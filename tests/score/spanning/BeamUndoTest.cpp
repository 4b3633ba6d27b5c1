// Beams on a real score tree with an undo history: recorded creation, membership, line
// words and deletion, each undone and redone.
#include <gtest/gtest.h>

#include "../../undo/ops/ScoreFixture.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/SlurChunk.h"
#include "undo/SpanningBeamOperations.h"
#include "score/spanning/SpanningStaffServices.h"

namespace {

// The tests share one staff and three stems in consecutive bars, so a beam over all of them gets
// one piece in each bar. Each test records its edit between Begin and End on the transaction and
// then steps through the history. The staff and stem pointers point into the score and are not
// owned here.
class BeamUndo : public undo_test::RichScoreFixture {
 protected:
  // BuildScore has to come first, because the staff and the stems are looked up in the score it
  // makes.
  void SetUp() override {
    BuildScore();
    InstallBeamOperations();
    staff = parts[0]->GetSystemManager()->GetStaff(0);
    // One eighth stem in each of the first three bars of the first staff.
    for (int c = 0; c < 3; ++c) {
      stems[c] = FirstStem(MeasureAt(parts[0], c, 0));
      stems[c]->SetDurationCode(5);
    }
  }
  // The factory is set through a free function and not on the fixture, so it is cleared here to
  // keep it from carrying over into tests that run later in the same process.
  void TearDown() override { SetBeamOperationFactory(nullptr); }
  // Gives null both when the staff has no chunk with this id and when the chunk found is not a
  // beam, since dynamic_cast passes null through.
  CBeamChunkData* Find(uint32_t id) { return dynamic_cast<CBeamChunkData*>(staff->FindLongChunkDataById(id)); }

  CStaff* staff = nullptr;
  CStemChunk* stems[3] = {};
};

TEST_F(BeamUndo, RecordedCreationAndMembershipUndoAndRedo) {
  transaction->Begin(1);
  CBeamChunkData* beam = CBeamChunkData::Create(transaction.get(), staff);
  ASSERT_NE(beam, nullptr);
  // Kept because the beam pointer can't be relied on after an undo; from here on the beam is
  // looked up by its id.
  const uint32_t id = beam->GetObjectId();
  // Creation, the three associations and the direction update lie between one Begin and End, so a
  // single Undo has to take them all back.
  for (CStemChunk* stem : stems) EXPECT_TRUE(beam->AssociateChunk(transaction.get(), stem));
  beam->UpdateStemDirections(transaction.get());
  transaction->End();
  EXPECT_EQ(beam->GetStems().size(), 3u);
  EXPECT_EQ(beam->GetPieces().size(), 3u);
  const uint32_t start = beam->GetStartPitchEx();

  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(Find(id), nullptr);
  // The stems stay in the score when the beam goes, so both of their back links must be cleared or
  // they would point at a beam that is no longer there.
  for (CStemChunk* stem : stems) {
    EXPECT_EQ(stem->GetBeam(), nullptr);
    EXPECT_EQ(stem->GetBeamPiece(), nullptr);
  }
  ASSERT_EQ(history.Redo(), 1);
  CBeamChunkData* back = Find(id);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetStems(), (std::vector<CDurationChunk*>{stems[0], stems[1], stems[2]}));
  EXPECT_EQ(back->GetStartPitchEx(), start);
  EXPECT_EQ(stems[1]->GetBeam(), back);
}

TEST_F(BeamUndo, DeletionUndoneGivesBackStemsAndWords) {
  // The beam is built with a null transaction, so the history holds the deletion alone and the
  // first Undo reaches it.
  CBeamChunkData* beam = CBeamChunkData::Create(nullptr, staff);
  ASSERT_NE(beam, nullptr);
  for (CStemChunk* stem : stems) beam->AssociateChunk(nullptr, stem);
  // The two ends get different words, so a restore that swapped them or fell back to defaults
  // would show.
  beam->SetStartPitchEx(0x8801300);
  beam->SetEndPitchEx(0x8801900);
  beam->UpdateChunkExtents();
  const uint32_t id = beam->GetObjectId();

  transaction->Begin(1);
  EXPECT_TRUE(beam->DeleteUndoable(transaction.get(), 0));
  transaction->End();
  EXPECT_EQ(Find(id), nullptr);
  for (CStemChunk* stem : stems) EXPECT_FALSE(stem->HasBeam());

  ASSERT_EQ(history.Undo(), 1);
  CBeamChunkData* back = Find(id);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetStems(), (std::vector<CDurationChunk*>{stems[0], stems[1], stems[2]}));
  EXPECT_EQ(back->GetStartPitchEx(), 0x8801300u);
  EXPECT_EQ(back->GetEndPitchEx(), 0x8801900u);
  EXPECT_EQ(stems[2]->GetBeamPiece(), back->GetLastChunk());
  ASSERT_EQ(history.Redo(), 1);
  EXPECT_EQ(Find(id), nullptr);
}

TEST_F(BeamUndo, SplitIsOneStepThatUndoesToOneBeam) {
  CBeamChunkData* beam = CBeamChunkData::Create(nullptr, staff);
  for (CStemChunk* stem : stems) beam->AssociateChunk(nullptr, stem);
  const uint32_t id = beam->GetObjectId();
  transaction->Begin(1);
  // Splitting after the first stem leaves that stem in the old beam and gives the other two to a
  // new beam with its own id: 3 = 1 + 2.
  CBeamChunkData* tail = beam->SplitAfterStem(transaction.get(), stems[0]);
  transaction->End();
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(beam->GetStems().size(), 1u);
  EXPECT_EQ(tail->GetStems().size(), 2u);
  // Read before the undo, which removes the tail beam from the staff.
  const uint32_t tailId = tail->GetObjectId();
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(Find(tailId), nullptr);
  ASSERT_NE(Find(id), nullptr);
  EXPECT_EQ(Find(id)->GetStems().size(), 3u);
}

TEST_F(BeamUndo, AStemDeletedUnderABeamAndASlurLeavesNoDanglingPointer) {
  CBeamChunkData* beam = CBeamChunkData::Create(nullptr, staff);
  for (CStemChunk* stem : stems) beam->AssociateChunk(nullptr, stem);
  auto* slur = new CSlurChunkData(++document.counter);
  slur->SetStaff(staff);
  transaction->Begin(1);
  // The middle stem goes, so the beam has to close up over a gap, with a stem left on either side.
  EXPECT_TRUE(stems[1]->DeleteUndoable(transaction.get(), 0));
  transaction->End();
  EXPECT_EQ(beam->GetStems(), (std::vector<CDurationChunk*>{stems[0], stems[2]}));
  for (CLongChunk* piece : beam->GetPieces())
    for (CDurationChunk* stem : static_cast<CBeamChunk*>(piece)->GetStems()) EXPECT_NE(stem, nullptr);
  // Rebuilding here makes the undo work on a beam whose pieces have been worked out again without
  // the deleted stem.
  beam->RebuildChunks();
  beam->UpdateChunkExtents();
  ASSERT_EQ(history.Undo(), 1);
  // The stem comes back into its beam.
  EXPECT_EQ(beam->GetStems().size(), 3u);
  // Looked up afresh in the second bar, since the pointer in stems[1] may not be valid after the
  // deletion.
  CStemChunk* back = FirstStem(MeasureAt(parts[0], 1, 0));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetBeam(), beam);
  EXPECT_EQ(back->GetBeamPiece(), beam->GetPieces().at(1));
}

}  // namespace

namespace {
// SetStaffServices gets the address of a member, so TearDown must withdraw it before the fixture
// and its services object are destroyed.
class StaffMarks : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override {
    BuildScore();
    SetStaffServices(&services);
  }
  void TearDown() override { SetStaffServices(nullptr); }
  CSpanningStaffServices services;
};

TEST_F(StaffMarks, LoadingRebuildsMovesFollowAndDeletionEmptiesTheList) {
  CStaff* staff = parts[0]->GetSystemManager()->GetStaff(0);
  CStaff* other = parts[0]->GetSystemManager()->GetStaff(1);
  auto* slur = new CSlurChunkData(++document.counter);
  slur->SetStaff(staff);
  // An anchor is tied in twice: AddChunk puts it in its bar and AttachEnd makes it known to the
  // slur. Its tag comes from the slur and tells the start from the end.
  auto* start = new CLongChunkEnd(++document.counter, slur->GetStartAnchorTag());
  start->SetPositionRaw(1000);
  MeasureAt(parts[0], 0, 0)->AddChunk(start);
  slur->AttachEnd(start);
  auto* end = new CLongChunkEnd(++document.counter, slur->GetEndAnchorTag());
  end->SetPositionRaw(30000);
  MeasureAt(parts[0], 1, 0)->AddChunk(end);
  slur->AttachEnd(end);
  // Attaching both ends makes no pieces yet; FinishLoad makes them, one for each of the two bars.
  EXPECT_TRUE(slur->GetPieces().empty());
  staff->FinishLoad();
  EXPECT_EQ(slur->GetPieces().size(), 2u);

  staff->MoveContentTo(other);
  EXPECT_EQ(slur->GetStaff(), other);
  EXPECT_EQ(other->GetSpanningMarks().size(), 1u);

  other->DeleteSpanningMarksUndoable(nullptr);
  EXPECT_TRUE(other->GetSpanningMarks().empty());
}
}  // namespace

namespace {
TEST_F(StaffMarks, ASlurDeletedAndUndoneComesBackWithItsAnchorsAndShape) {
  CStaff* staff = parts[0]->GetSystemManager()->GetStaff(0);
  auto* slur = new CSlurChunkData(++document.counter);
  slur->SetStaff(staff);
  slur->SetPointRaw(1, 900, 500);
  // The first pass puts the start anchor at 1000 in bar 0, the second the end anchor at 30000 in
  // bar 1.
  for (bool start : {true, false}) {
    auto* anchor = new CLongChunkEnd(++document.counter, start ? slur->GetStartAnchorTag() : slur->GetEndAnchorTag());
    anchor->SetPositionRaw(start ? 1000 : 30000);
    MeasureAt(parts[0], start ? 0 : 1, 0)->AddChunk(anchor);
    slur->AttachEnd(anchor);
  }
  const uint32_t id = slur->GetObjectId();
  transaction->Begin(1);
  EXPECT_TRUE(slur->DeleteUndoable(transaction.get(), 0));
  transaction->End();
  EXPECT_EQ(staff->FindLongChunkDataById(id), nullptr);
  ASSERT_EQ(history.Undo(), 1);
  auto* back = dynamic_cast<CSlurChunkData*>(staff->FindLongChunkDataById(id));
  ASSERT_NE(back, nullptr);
  // The slur and its anchors are reached through the object found by id, so this holds whether
  // undo brings back the old objects or makes new ones.
  EXPECT_EQ(back->GetPoint(1), (ArcPoint{900, 500}));
  ASSERT_NE(back->GetStartAnchor(), nullptr);
  ASSERT_NE(back->GetEndAnchor(), nullptr);
  EXPECT_EQ(back->GetEndAnchor()->GetPosition(), 30000);
}
}  // namespace
