// The values of a staff's spanning marks of one family changed together, in one step.
#include <gtest/gtest.h>

#include "MusicPartFixture.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/TrillChunk.h"

namespace {

// Puts marks of several families over the same two bars of one staff, so a change meant for one
// family or kind would show up if it reached another.
class MarkValues : public undo_test::MusicPartFixture {
 protected:
  // The mark over bars 1 and 2 of the staff, from 1000 to 25000.
  template <class Mark>
  Mark* Over(Mark* mark, CPart* part) {
    CStaff* staff = part->GetSystemManager()->GetStaff(0);
    mark->SetStaff(staff);
    // Staff first, then both anchors, then RebuildChunks, so the rebuild runs with both ends in
    // place. Each anchor takes a fresh id from the document counter.
    spanning::CreateAnchor(nullptr, *mark, *MeasureAt(part, 0, 0), mark->GetStartAnchorTag(), ++document.counter, 1000);
    spanning::CreateAnchor(nullptr, *mark, *MeasureAt(part, 1, 0), mark->GetEndAnchorTag(), ++document.counter, 25000);
    mark->SetVoice(0);
    mark->RebuildChunks();
    return mark;
  }
};

TEST_F(MarkValues, EachFamilyTakesItsValuesAndOtherKindsStayAsTheyWere) {
  CPart* part = MusicPart(1, 2);
  CStaff* staff = part->GetSystemManager()->GetStaff(0);
  auto* loud = Over(new CHairpinChunkData(++document.counter, 1), part);
  auto* soft = Over(new CHairpinChunkData(++document.counter, 2), part);
  // The kinds start mirrored, 60 to 90 and 90 to 60, and neither uses the 50 and 110 set below, so
  // a write that reached the wrong hairpin would show.
  loud->SetVelocitiesRaw(60, 90);
  soft->SetVelocitiesRaw(90, 60);
  auto* trill = Over(new CTrillChunkData(++document.counter), part);
  CSlurChunkData* slur = Slur(staff, MeasureAt(part, 0, 0), 1000, MeasureAt(part, 1, 0), 25000);

  RoundTrip(1, [&] {
    // All three changes lie between one Begin and End, so they form a single step.
    transaction->Begin(1);
    EXPECT_TRUE(staff->ChangeDynamicsVelocitiesUndoable(transaction.get(), 50, 110, 1));
    EXPECT_TRUE(staff->ChangeTrillValueUndoable(transaction.get(), 3));
    EXPECT_TRUE(staff->ChangeSlurExtendUndoable(transaction.get(), 5));
    transaction->End();
  }, "mark values");
  EXPECT_EQ(loud->GetBeginValue(), 50);
  EXPECT_EQ(loud->GetEndValue(), 110);
  EXPECT_EQ(soft->GetBeginValue(), 90) << "a hairpin of the other kind";
  EXPECT_EQ(soft->GetEndValue(), 60);
  EXPECT_EQ(trill->GetTrillValue(), 3);
  EXPECT_EQ(slur->GetExtendDurationValue(), 5);

  // Kinds other than 1 and 2 and families the staff does not hold change nothing.
  EXPECT_FALSE(staff->ChangeDynamicsVelocitiesUndoable(nullptr, 1, 2, 3));
  EXPECT_FALSE(staff->ChangeCrescendoVelocitiesUndoable(nullptr, 1, 2, 1));
  EXPECT_FALSE(staff->ChangeAccelerandoValuesUndoable(nullptr, 1, 2, 1));
  EXPECT_FALSE(staff->ChangeTupletDataUndoable(nullptr, 3, 2, "3"));
}

}  // namespace
