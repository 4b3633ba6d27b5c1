// Barlines and jumps: ending kinds, columns, records.
#include <gtest/gtest.h>

#include <algorithm>

#include "TreeTestSupport.h"
#include "score/model/EventChunkClasses.h"
#include "score/tree/TreeOperations.h"

using namespace tree_test;

namespace {

TEST(Barline, EndingKinds) {
  struct Case {
    int32_t kind;
    uint32_t numbers;
    bool end;
    int32_t expected;
  };
  // Each case starts from a fresh barline of the kind and sets the numbers, then the end.
  const Case cases[] = {{1, 0b11, true, 5}, {1, 0, true, 3}, {2, 0, true, 3}, {4, 0, true, 4},
                        {5, 0b1, false, 1}, {6, 0, false, 6}};
  // Ending the bracket turns kinds 1 and 2 into 3, or kind 1 into 5 when ending numbers are set
  // too. Taking the end away brings 5 back to 1, while 4 and 6 keep their kind in these cases.
  for (const Case& c : cases) {
    CBarlineChunk barline(1, nullptr, c.kind);
    barline.SetEndingNumbersUndoable(nullptr, c.numbers);
    barline.SetEndingEndUndoable(nullptr, c.end);
    EXPECT_EQ(barline.GetKind(), c.expected) << c.kind << " " << c.numbers << " " << c.end;
  }
}

TEST(Barline, ParametersByNumber) {
  CBarlineChunk barline(1);
  barline.SetParamUndoable(nullptr, CBarlineChunk::kParamPasses, 3);
  barline.SetParamUndoable(nullptr, CBarlineChunk::kParamHidden, 1);
  barline.SetParamUndoable(nullptr, CBarlineChunk::kParamBreak, CBarlineChunk::kBreakNewLine);
  EXPECT_EQ(barline.GetParam(CBarlineChunk::kParamPasses), 3);
  EXPECT_TRUE(barline.IsHidden());
  EXPECT_EQ(barline.GetParam(CBarlineChunk::kParamBreak), 1);
  // A number that names no parameter reads as 0.
  EXPECT_EQ(barline.GetParam(9), 0);
  EXPECT_EQ(barline.GetToolId(), 16456);
}

TEST(Barline, LosingTheLastColumnDeletesTheBarlineAndItsJumps) {
  auto* left = new CSystem(1, 0, nullptr, 0);
  auto* right = new CSystem(2, 0, nullptr, 1);
  auto* barline = new CBarlineChunk(3);
  // The flag tells on which side of the column the barline stands: false makes it the right
  // barline of `left`, true the left barline of `right`.
  barline->AttachSystem(left, false);
  barline->AttachSystem(right, true);
  EXPECT_EQ(left->GetRightBarline(), barline);
  EXPECT_EQ(right->GetLeftBarline(), barline);
  auto* jump = new CJumpChunk(4, 6);
  jump->SetBarline(barline);
  CScoreObjectList removed;
  // False means the barline lives on, because the other column still holds it.
  EXPECT_FALSE(barline->DetachSystem(left, &removed));
  EXPECT_TRUE(removed.empty());
  EXPECT_EQ(left->GetRightBarline(), nullptr);
  EXPECT_EQ(barline->GetLeftSystem(), nullptr);
  // The last column lets go, so the barline is deleted and its jump with it. `removed` lists the
  // barline first; from here on both pointers may be compared but not followed.
  right->ClearBarline(CSystem::kLeftSide, &removed);
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(removed.front(), static_cast<CScoreObject*>(barline));
  EXPECT_EQ(removed.back(), static_cast<CScoreObject*>(jump));
  EXPECT_EQ(right->GetLeftBarline(), nullptr);
  delete left;
  delete right;
}

TEST(Barline, DeletingAColumnLeavesTheSharedBarline) {
  auto* first = new CSystem(1, 0, nullptr, 0);
  auto* second = new CSystem(2, 0, nullptr, 1);
  auto* shared = new CBarlineChunk(3);
  shared->AttachSystem(first, false);
  shared->AttachSystem(second, true);
  auto* end = new CBarlineChunk(4);
  end->AttachSystem(second, false);
  // Columns have no direct link set here: they find their neighbours through the barline they
  // share.
  EXPECT_EQ(first->GetNext(), second);
  EXPECT_EQ(second->GetPrev(), first);
  // `end` is held by this column alone and dies with it, whereas `shared` still has `first` and
  // merely loses its right side. That is also why `first` has no next column afterwards.
  delete second;  // its own right barline goes with it
  EXPECT_EQ(first->GetRightBarline(), shared);
  EXPECT_EQ(shared->GetRightSystem(), nullptr);
  EXPECT_EQ(first->GetNext(), nullptr);
  delete first;  // and now the shared one
}

TEST(Barline, FindEndingEnd) {
  Grid grid(1, 4);
  CBarlineChunk* start = grid.Column(0)->GetRightBarline();
  start->SetEndingNumbersRaw(1);
  // An ending that is never closed has no end to find.
  EXPECT_EQ(start->FindEndingEnd(), nullptr);
  CBarlineChunk* end = grid.Column(2)->GetRightBarline();
  end->SetEndingEndRaw(true);
  EXPECT_EQ(start->FindEndingEnd(), end);
  // A barline in between that starts another ending stops the search, so the end two columns on no
  // longer belongs to `start`.
  grid.Column(1)->GetRightBarline()->SetEndingNumbersRaw(2);
  EXPECT_EQ(start->FindEndingEnd(), nullptr);
}

TEST(Barline, JumpsAndMerging) {
  CBarlineChunk a(1), b(2);
  auto* segno = new CJumpChunk(3, 6);
  auto* fine = new CJumpChunk(4, 5);
  segno->SetBarline(&a);
  fine->SetBarline(&b);
  b.SetEndingNumbersRaw(2);
  b.SetParam(CBarlineChunk::kParamPasses, 3);
  // Merging moves the jumps instead of copying them, so each jump keeps one owner, and it takes
  // over the ending numbers and the pass count.
  a.MergeFrom(b);
  EXPECT_EQ(a.GetJumps().size(), 2u);
  EXPECT_TRUE(b.GetJumps().empty());
  EXPECT_EQ(a.GetEndingNumbers(), 2u);
  EXPECT_EQ(a.GetPassCount(), 3);
  // HasJump asks for a kind, FindJumpById for an object id. GetJump(5) is null although a jump of
  // kind 5 is attached, so its argument is not a kind.
  EXPECT_TRUE(a.HasJump(5));
  EXPECT_EQ(a.FindJumpById(4), fine);
  EXPECT_EQ(a.GetJump(5), nullptr);
  // Indexed by jump kind: the two attached kinds, 5 and 6, are set to 1 and the other entries keep
  // their value.
  uint8_t kinds[16] = {};
  a.MarkJumpKinds(kinds);
  EXPECT_EQ(kinds[5], 1);
  EXPECT_EQ(kinds[6], 1);
  EXPECT_EQ(kinds[1], 0);
  EXPECT_EQ(segno->GetToolId(), 16467);
  fine->DetachFromBarline(true);
  EXPECT_EQ(a.GetJumps().size(), 1u);
}

class BarlineRecord : public ::testing::Test {
 protected:
  // The reader can only create objects of registered classes, so this has to run before a record
  // is read.
  void SetUp() override {
    RegisterEventChunkClasses();
    score_tree::RegisterRecords();
  }
};

// A "brln" record of a version.
void WriteOldBarline(RuzStreamWriter& w, uint16_t version) {
  // The fields must follow in the order the reader expects. The values checked later are kind 4,
  // ending numbers 0b101, the end flag 1, the pass count and the break hint 2.
  w.BeginRecord(CBarlineChunk::kTag, 8);
  w.WriteU32(4);
  w.WriteU32(0);
  w.WriteU32(0);
  w.WriteU32(0);
  w.WriteIdList({});
  w.WriteU32(0b101);
  w.WriteU8(1);
  // Version 518 is the first with this byte. Writing it for 517 would shift the fields after it.
  if (version > 517) w.WriteU8(5);
  w.WriteU8(2);
  w.WriteU8(0);
  w.EndRecord();
}

TEST_F(BarlineRecord, PassCountByVersion) {
  for (uint16_t version : {517, 518}) {
    RuzStreamWriter w;
    WriteOldBarline(w, version);
    std::list<CScoreObject*> objects = ReadAll(w, version);
    ASSERT_EQ(objects.size(), 1u);
    auto* barline = static_cast<CBarlineChunk*>(objects.front());
    // Without the byte the count falls back to 2.
    EXPECT_EQ(barline->GetPassCount(), version == 517 ? 2 : 5);
    EXPECT_EQ(barline->GetKind(), 4);
    EXPECT_EQ(barline->GetEndingNumbers(), 0b101u);
    EXPECT_TRUE(barline->GetEndingEnd());
    EXPECT_EQ(barline->GetBreakHint(), 2);
    delete barline;
  }
}

TEST_F(BarlineRecord, BarlineWithJumpsRoundTrip) {
  Grid grid(1, 2);
  CBarlineChunk* barline = grid.Column(0)->GetRightBarline();
  barline->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kDoubleRepeat);
  barline->SetEndingNumbersRaw(0b10);
  auto* coda = new CJumpChunk(grid.NextId(), 8);
  coda->SetPositionRaw(0x8801000, -120);
  coda->SetHidden(true);
  coda->SetBarline(barline);
  RuzStreamWriter w;
  // The barline writes its jumps along with itself, which is why one call yields two objects, the
  // barline first.
  barline->WriteRecord(w, false);
  std::list<CScoreObject*> objects = ReadAll(w, 585);
  ASSERT_EQ(objects.size(), 2u);
  // Until this call the objects know each other only by id; it turns the ids into pointers between
  // barline and jump.
  ResolveAll(objects);
  auto* read = static_cast<CBarlineChunk*>(objects.front());
  auto* jump = static_cast<CJumpChunk*>(objects.back());
  EXPECT_EQ(read->GetKind(), CBarlineChunk::kDoubleRepeat);
  EXPECT_EQ(read->GetEndingNumbers(), 0b10u);
  // The first link list holds the left column's id and then the right one's. The columns
  // themselves were not written, so only their ids can be compared.
  EXPECT_EQ(read->LinkIds()[0][0], grid.Column(0)->GetObjectId());
  EXPECT_EQ(read->LinkIds()[0][1], grid.Column(1)->GetObjectId());
  ASSERT_EQ(read->GetJumps().size(), 1u);
  EXPECT_EQ(read->GetJumps()[0], jump);
  EXPECT_EQ(jump->GetBarline(), read);
  EXPECT_EQ(jump->GetKind(), 8);
  EXPECT_EQ(jump->GetPlacement(), 0x8801000u);
  EXPECT_EQ(jump->GetXOffset(), -120);
  EXPECT_TRUE(jump->IsHidden());
  delete read;  // deletes its jump
}

}  // namespace
