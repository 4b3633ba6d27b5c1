// Edits that change the grid's shape on the way: a column split inserts a column, measures
// moving into another column may add a staff, ossia staves are added next to their staff,
// whole lines of bars are appended.
#include <gtest/gtest.h>

#include <vector>

#include "TreeTestSupport.h"
#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "render/SystemLayout.h"
#include "support/LayoutBuilder.h"

namespace {

using layout_test::ScoreBuilder;

class GridEdits : public ::testing::Test {
 protected:
  void SetUp() override { InstallPagination(); }

  // An event with one quarter stem at the position.
  CVerticalEventChunk* Quarter(ScoreBuilder& b, CMeasure* measure, int32_t position) {
    auto* event = new CVerticalEventChunk(++b.document.counter);
    event->SetPositionRaw(position);
    auto* stem = new tree_test::TestVoice(++b.document.counter, 4);
    stem->SetVoiceRaw(0);
    int32_t slot = 0;
    event->AddVoice(stem, slot);
    measure->AddChunk(event);
    return event;
  }
};

std::vector<int32_t> Positions(const CMeasure* measure) {
  std::vector<int32_t> positions;
  for (const CMeasureChunk* chunk : measure->GetChunks()) positions.push_back(chunk->GetPosition());
  return positions;
}

TEST_F(GridEdits, SplittingAColumnInsertsTheNextOne) {
  ScoreBuilder b(2, {10000, 3000});
  for (int32_t p : {0, 8192, 16384, 24576}) Quarter(b, b.Column(0)->GetMeasure(0), p);
  CSystem* next = b.Column(0)->SplitUndoable(5000, nullptr);
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(b.Grid()->GetSystemCount(), 3);
  EXPECT_EQ(b.Column(1), next);
  EXPECT_EQ(b.Column(0)->GetWidth(), 5000);
  EXPECT_EQ(next->GetWidth(), 5000);
  EXPECT_EQ(b.Column(2)->GetWidth(), 3000);
  EXPECT_EQ(Positions(b.Column(0)->GetMeasure(0)), (std::vector<int32_t>{0, 16384}));
  EXPECT_EQ(Positions(next->GetMeasure(0)), (std::vector<int32_t>{0, 16384}));
  EXPECT_NE(next->GetMeasure(1), nullptr);
}

TEST_F(GridEdits, MeasuresMoveOntoTheTargetsHiddenStaves) {
  ScoreBuilder b(2, {1000, 1000});
  b.Column(0)->GetMeasure(1)->SetVisibleRaw(false);
  b.Column(1)->GetMeasure(1)->SetVisibleRaw(false);
  CVerticalEventChunk* moved = Quarter(b, b.Column(0)->GetMeasure(0), 0);
  CMeasure* kept = b.Column(1)->GetMeasure(0);
  CSystem* target = b.Column(1);
  EXPECT_TRUE(b.Column(0)->MoveMeasuresIntoUndoable(target, nullptr));
  ASSERT_EQ(b.Grid()->GetSystemCount(), 1);
  EXPECT_EQ(b.Column(0), target);
  EXPECT_EQ(target->GetMeasure(0), kept);
  EXPECT_EQ(moved->GetMeasure(), static_cast<IChunkMeasure*>(target->GetMeasure(1)));
  EXPECT_TRUE(target->GetMeasure(1)->IsVisible());
}

TEST_F(GridEdits, AStaffIsAddedForMeasuresWhenThePartIsSmall) {
  ScoreBuilder b(1, {1000, 1000});
  b.Staff(0)->SetBracketingRaw(0x307);
  b.Staff(0)->SetInstrumentIndexRaw(0);
  CVerticalEventChunk* moved = Quarter(b, b.Column(0)->GetMeasure(0), 0);
  CSystem* target = b.Column(1);
  EXPECT_TRUE(b.Column(0)->MoveMeasuresIntoUndoable(target, nullptr));
  ASSERT_EQ(b.Grid()->GetStaffCount(), 2);
  ASSERT_EQ(b.Grid()->GetSystemCount(), 1);
  EXPECT_EQ(moved->GetMeasure(), static_cast<IChunkMeasure*>(target->GetMeasure(1)));
  EXPECT_EQ(b.Staff(1)->GetBracketing(), 0x307u);

  // Three staves, all shown: no room, nothing moves.
  ScoreBuilder full(3, {1000, 1000});
  EXPECT_FALSE(full.Column(0)->MoveMeasuresIntoUndoable(full.Column(1), nullptr));
  EXPECT_EQ(full.Grid()->GetSystemCount(), 2);
  EXPECT_EQ(full.Grid()->GetStaffCount(), 3);
}

TEST_F(GridEdits, OssiaStavesAreAddedNextToTheirStaff) {
  ScoreBuilder b(1, {1000, 1000});
  CStaff* main = b.Staff(0);
  main->GetMeasureAt(0)->SetParamUndoable(nullptr, 0, 800);
  CStaff* above = main->GetOrAddOssiaAbove(nullptr, 0, main);
  ASSERT_NE(above, nullptr);
  EXPECT_EQ(above->GetOssiaKind(), 1);
  EXPECT_EQ(above->GetIndex(), 0);
  EXPECT_EQ(main->GetIndex(), 1);
  EXPECT_EQ(above->GetMeasureAt(1)->GetParam(0), 800);
  CStaff* second = main->GetOrAddOssiaAbove(nullptr, 1, main);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetIndex(), 1);  // the nearest above
  EXPECT_EQ(main->GetOrAddOssiaAbove(nullptr, 0, main), above);
  EXPECT_EQ(main->GetOrAddOssiaAbove(nullptr, 3, main), nullptr);
  CStaff* below = main->GetOrAddOssiaBelow(nullptr, 0, main);
  CStaff* farther = main->GetOrAddOssiaBelow(nullptr, 1, main);
  ASSERT_NE(farther, nullptr);
  EXPECT_EQ(below->GetIndex(), main->GetIndex() + 1);
  EXPECT_EQ(farther->GetIndex(), main->GetIndex() + 2);
  EXPECT_EQ(above->GetOrAddOssiaAbove(nullptr, 0, main), nullptr);  // no ossia of an ossia
  EXPECT_EQ(b.Grid()->GetStaffCount(), 5);
}

TEST_F(GridEdits, AppendingLinesAddsColumnsThatShareEachLine) {
  ScoreBuilder b(1, {1000});
  b.part->AppendLinesUndoable(nullptr, 2, 0);
  EXPECT_EQ(b.Grid()->GetSystemCount(), 3);
  // A first column that fills its line: the new lines start on lines of their own.
  ScoreBuilder c(1, {429496729});
  c.part->AppendLinesUndoable(nullptr, 2, 3);
  ASSERT_EQ(c.Grid()->GetSystemCount(), 7);
  EXPECT_EQ(c.Column(1)->GetWidth(), c.Column(6)->GetWidth());
  EXPECT_EQ(c.part->FindLineOfSystem(c.Column(1)), c.part->FindLineOfSystem(c.Column(3)));
  EXPECT_EQ(c.part->FindLineOfSystem(c.Column(4)), c.part->FindLineOfSystem(c.Column(6)));
  EXPECT_NE(c.part->FindLineOfSystem(c.Column(3)), c.part->FindLineOfSystem(c.Column(4)));
}

}  // namespace
