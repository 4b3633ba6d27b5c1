// Moving a staff's content to another staff, and clearing and deleting it.
#include <gtest/gtest.h>

#include <algorithm>

#include "score/model/EventChunkClasses.h"
#include "TreeTestSupport.h"

using namespace tree_test;

namespace {
constexpr uint32_t kSlurData = ruz::MakeTag("slu-");

// Stands in for the spanning marks: remembers where marks went and deletes them on request.
class MarkServices : public IStaffServices {
 public:
  // Only notes the call. Taking the mark out of one staff's list and putting it into the other's
  // is left to the staff code under test.
  void MoveSpanningMark(CScoreObject& mark, CStaff& to) override { moved.emplace_back(&mark, &to); }
  // Looks for the mark in the staves the test has listed, so it returns false when refuse is set
  // or when no listed staff holds the mark.
  bool DeleteSpanningMarkUndoable(CScoreObject& mark, CUndoTransaction*) override {
    if (refuse) return false;
    for (CStaff* staff : staves) {
      const auto& marks = staff->GetSpanningMarks();
      if (std::find(marks.begin(), marks.end(), &mark) != marks.end()) {
        // The staff must let go of the mark before it is deleted, or its list would keep a
        // dangling pointer. This also changes the list being searched, so the method returns
        // without going on.
        staff->RemoveLongChunkData(&mark);
        delete &mark;
        ++deleted;
        return true;
      }
    }
    return false;
  }
  std::vector<std::pair<CScoreObject*, CStaff*>> moved;
  // Has to be filled by a test that expects deletions. While it is empty, every deletion fails.
  std::vector<CStaff*> staves;
  int deleted = 0;
  bool refuse = false;
};

class StaffEdit : public testing::Test {
 protected:
  void SetUp() override {
    RegisterEventChunkClasses();
    SetStaffServices(&services);
  }
  // The services object dies with the fixture, so the global pointer to it must be cleared first.
  void TearDown() override { SetStaffServices(nullptr); }
  MarkServices services;
};
}  // namespace

TEST_F(StaffEdit, TakingMeasuresAppendsThemAndTheMarks) {
  Grid grid(2, 2, false);
  auto* mark = new CScoreObject(kSlurData, grid.NextId());
  grid.Staff(1)->AddSpanningMark(mark);
  CMeasure* a = grid.M(1, 0);
  CMeasure* b = grid.M(1, 1);
  // Staff 0 has two measures of its own, so the taken ones land at 2 and 3 in their old order.
  grid.Staff(0)->TakeMeasuresFrom(grid.Staff(1));
  ASSERT_EQ(grid.Staff(0)->GetMeasureCount(), 4);
  EXPECT_EQ(grid.Staff(0)->GetMeasure(2), a);
  EXPECT_EQ(grid.Staff(0)->GetMeasure(3), b);
  EXPECT_EQ(a->GetStaff(), grid.Staff(0));
  // The source staff keeps its slots, now null, so that its column positions still exist.
  EXPECT_EQ(grid.Staff(1)->GetMeasure(0), nullptr);
  EXPECT_EQ(grid.Staff(1)->GetMeasure(1), nullptr);
  ASSERT_EQ(grid.Staff(0)->GetSpanningMarks().size(), 1u);
  EXPECT_TRUE(grid.Staff(1)->GetSpanningMarks().empty());
  ASSERT_EQ(services.moved.size(), 1u);
  EXPECT_EQ(services.moved[0].second, grid.Staff(0));
}

TEST_F(StaffEdit, MovingContentHandsChunksColumnByColumn) {
  Grid grid(2, 2, false);
  CVerticalEventChunk* first = grid.Event(grid.M(0, 0), 0, {{0, 4, kStem}});
  CVerticalEventChunk* second = grid.Event(grid.M(0, 1), 100, {{1, 4, kRest}});
  grid.Staff(0)->AddSpanningMark(new CScoreObject(kSlurData, grid.NextId()));
  // Unlike TakeMeasuresFrom, this leaves the measures where they are and hands over only their
  // chunks, each to the measure of the same column.
  grid.Staff(0)->MoveContentTo(grid.Staff(1));
  EXPECT_EQ(first->GetMeasure(), static_cast<IChunkMeasure*>(grid.M(1, 0)));
  EXPECT_EQ(second->GetMeasure(), static_cast<IChunkMeasure*>(grid.M(1, 1)));
  EXPECT_TRUE(grid.M(0, 0)->GetChunks().empty());
  EXPECT_EQ(grid.Staff(1)->GetSpanningMarks().size(), 1u);
  EXPECT_TRUE(grid.Staff(0)->GetSpanningMarks().empty());
  // The emptied staff keeps its measures.
  EXPECT_EQ(grid.Staff(0)->GetMeasureCount(), 2);
}

TEST_F(StaffEdit, ClearingANormalStaffClearsItsOssiaStavesOnly) {
  // Rows: ossia above, the normal staff, ossia below, another normal staff.
  Grid grid(4, 2, false);
  grid.Staff(0)->SetOssiaKind(1);
  grid.Staff(2)->SetOssiaKind(2);
  // Every staff gets an event in column 1, so the untouched last staff can be told from the
  // cleared ones.
  for (int32_t s = 0; s < 4; ++s) {
    grid.Staff(s)->SetIndex(s);
    grid.Event(grid.M(s, 1), 0, {{0, 4, kStem}});
  }
  for (int32_t s = 0; s < 4; ++s) services.staves.push_back(grid.Staff(s));
  grid.Staff(1)->AddSpanningMark(new CScoreObject(kSlurData, grid.NextId()));
  grid.Staff(1)->AddSpanningMark(new CScoreObject(kSlurData, grid.NextId()));
  grid.Staff(1)->ClearUndoable(nullptr);
  for (int32_t s : {0, 1, 2}) {
    EXPECT_TRUE(grid.M(s, 1)->GetChunks().empty()) << s;
    // Clearing also hides the bars instead of only emptying them.
    EXPECT_FALSE(grid.M(s, 1)->IsVisible()) << s;
  }
  EXPECT_FALSE(grid.M(3, 1)->GetChunks().empty());
  EXPECT_TRUE(grid.M(3, 1)->IsVisible());
  EXPECT_TRUE(grid.Staff(1)->GetSpanningMarks().empty());
  // Each deletion shortens the list of marks while the staff works through it. With two marks, a
  // loop that skips one after a deletion would be caught.
  EXPECT_EQ(services.deleted, 2);
}

TEST_F(StaffEdit, MarksThatCannotGoDoNotHoldTheStaffUp) {
  Grid grid(1, 1, false);
  grid.Staff(0)->AddSpanningMark(new CScoreObject(kSlurData, grid.NextId()));
  // A refused mark stays in the list, so a loop that ran until the list was empty would never end.
  services.refuse = true;
  grid.Staff(0)->DeleteSpanningMarksUndoable(nullptr);
  EXPECT_EQ(grid.Staff(0)->GetSpanningMarks().size(), 1u);
  // Without any services there is nobody to delete a mark, and the call again leaves it and
  // returns.
  SetStaffServices(nullptr);
  grid.Staff(0)->DeleteSpanningMarksUndoable(nullptr);
  EXPECT_EQ(grid.Staff(0)->GetSpanningMarks().size(), 1u);
}

TEST_F(StaffEdit, DeletingAllMeasuresLeavesEmptySlots) {
  Grid grid(2, 3, false);
  grid.Event(grid.M(0, 2), 0, {{0, 4, kStem}});
  grid.Staff(0)->DeleteAllMeasuresUndoable(nullptr);
  for (int32_t c = 0; c < 3; ++c) {
    // The slot becomes null in the staff and in the column alike, since both refer to the measure.
    // The other staff's measures stay, and so do all three columns.
    EXPECT_EQ(grid.Staff(0)->GetMeasure(c), nullptr) << c;
    EXPECT_EQ(grid.Column(c)->GetMeasure(0), nullptr) << c;
    EXPECT_NE(grid.M(1, c), nullptr) << c;
  }
}
