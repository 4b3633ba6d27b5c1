// The performing marks on a real score tree with an undo history: value changes and the
// tremolo's creation and deletion, each undone.
#include <gtest/gtest.h>

#include "../../undo/ops/ScoreFixture.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TremoloChunk.h"
#include "score/spanning/TrillChunk.h"

namespace {

// The staff takes the marks and the two stems are the ends of the tremolo. These pointers come
// from the score tree, and the fixture does not free them.
class PerformingMarksUndo : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override {
    // The score must be built first, since the staff and the stems are looked up through parts[0].
    BuildScore();
    RegisterSpanningClasses();
    staff = parts[0]->GetSystemManager()->GetStaff(0);
    for (int c = 0; c < 2; ++c) stems[c] = FirstStem(MeasureAt(parts[0], c, 0));
  }
  template <class Mark>
  Mark* Made(int32_t kind) {
    // Each mark takes a fresh id from the document counter. The cast yields null when the tag
    // gives another class, so callers check the result before use.
    return dynamic_cast<Mark*>(spanning::CreateMark(nullptr, *staff, Mark::kTag, ++document.counter, kind));
  }
  CStaff* staff = nullptr;
  CStemChunk* stems[2] = {};
};

TEST_F(PerformingMarksUndo, ValueChangesAreUndone) {
  auto* hairpin = Made<CHairpinChunkData>(1);
  auto* rit = Made<CAccelerandoChunkData>(9);
  auto* trill = Made<CTrillChunkData>(0);
  ASSERT_TRUE(hairpin && rit && trill);
  EXPECT_TRUE(hairpin->ChangeVelocities(transaction.get(), 60, 300));
  EXPECT_EQ(hairpin->GetEndValue(), 127);  // held within 0..127
  EXPECT_TRUE(rit->ChangeBeginEndValues(transaction.get(), 90, 40));
  EXPECT_TRUE(trill->ChangeTrillValue(transaction.get(), 72));
  EXPECT_TRUE(trill->ChangeAccidental(transaction.get(), CTrillChunkData::kFlat));
  EXPECT_EQ(trill->GetTrillValue(), 8);
  EXPECT_EQ(trill->GetAccidental(), 32);
  // The test opens no step itself, so the four changes are four steps, undone from last to first:
  // accidental, trill value, tempo, velocities.
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(trill->GetAccidental(), 0);
  ASSERT_EQ(history.Undo(), 1);
  // GetTrillValue read 8 even with the change to 72 in force, so the stored value is checked here
  // instead.
  EXPECT_EQ(trill->GetStoredTrillValue(), 8);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(rit->GetBeginValue(), 100);
  EXPECT_EQ(rit->GetEndValue(), 50);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(hairpin->GetBeginValue(), 40);
  EXPECT_EQ(hairpin->GetEndValue(), 110);
}

// "Delete tremolo" is a step of its own when none is open; undoing it gives back the tremolo
// with its stems and its stroke count.
TEST_F(PerformingMarksUndo, TremoloDeletionUndoneKeepsItsStrokes) {
  // Begin and End join the creation and the change from 1 to 3 strokes into one step, which the
  // last Undo takes back whole.
  transaction->Begin(44192);
  CLongTremoloChunkData* tremolo = CreateTremoloUndoable(transaction.get(), *stems[0], *stems[1]);
  ASSERT_NE(tremolo, nullptr);
  EXPECT_EQ(tremolo->GetStrokes(), 1);
  EXPECT_TRUE(tremolo->ChangeProperty(transaction.get(), CLongTremoloChunkData::kStrokesProperty, 3));
  transaction->End();
  const uint32_t id = tremolo->GetObjectId();
  EXPECT_EQ(tremolo->GetStrokes(), 3);
  EXPECT_EQ(tremolo->GetFirstStem(), stems[0]);
  EXPECT_EQ(tremolo->GetSecondStem(), stems[1]);
  EXPECT_EQ(tremolo->GetPieces().size(), 2u);

  EXPECT_TRUE(DeleteTremoloUndoable(transaction.get(), *tremolo));
  EXPECT_FALSE(transaction->IsOpen());
  EXPECT_EQ(staff->FindLongChunkDataById(id), nullptr);
  EXPECT_EQ(stems[0]->GetTremoloData(), nullptr);

  ASSERT_EQ(history.Undo(), 1);
  auto* back = dynamic_cast<CLongTremoloChunkData*>(staff->FindLongChunkDataById(id));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetStrokes(), 3);
  EXPECT_EQ(back->GetFirstStem(), stems[0]);
  EXPECT_EQ(back->GetSecondStem(), stems[1]);
  // The stem must point at the very object found by id, so the link holds from both sides.
  EXPECT_EQ(stems[1]->GetTremoloData(), back);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(staff->FindLongChunkDataById(id), nullptr);
  EXPECT_EQ(stems[0]->GetTremoloData(), nullptr);
}

}  // namespace
