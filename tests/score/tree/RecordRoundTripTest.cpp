// Records written and read back, links resolved against a whole grid, and the guards of
// reading (a measure claimed twice, a clef delete that does not happen).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "TreeTestSupport.h"
#include "score/model/EventChunkClasses.h"
#include "score/tree/TreeOperations.h"

using namespace tree_test;

namespace {

// Registers the chunk classes and the tree's records before anything is read back. SetUp runs for
// each test, so both registrations are repeated within one process.
class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEventChunkClasses();
    score_tree::RegisterRecords();
  }
};

TEST_F(RoundTrip, MeasureFieldsAtEveryVersionThatHoldsThem) {
  CMeasure m(21);
  // The negative value shows that the sign survives, and the anchor's high bits would be lost if
  // it were stored in 16 bits.
  m.SetParamRaw(CMeasure::kSpaceAbove, -300);
  m.SetParamRaw(CMeasure::kSpaceBelow, 4000);
  m.SetParamRaw(CMeasure::kLineSpacing, 700);
  m.SetParamRaw(CMeasure::kAnchorY, 0x08801234);
  m.SetLineCount(2);
  m.SetVisibleRaw(false);
  m.SetRepeatLast(true);
  CPageRect rect;
  rect.Set(3, -5, 6, 700, 800);
  m.SetRecogRectRaw(rect);
  RuzStreamWriter w;
  m.WriteRecord(w, false);
  std::list<CScoreObject*> objects = ReadAll(w, 585);
  ASSERT_EQ(objects.size(), 1u);
  // The objects come back as raw pointers, so the test takes ownership. The cast relies on the
  // single record written being a measure, which is why the count is asserted first.
  std::unique_ptr<CMeasure> read(static_cast<CMeasure*>(objects.front()));
  EXPECT_EQ(read->GetObjectId(), 21u);
  // Compares every parameter, also those not set above, so a default that changes on the way is
  // noticed too.
  for (int32_t i = 0; i < CMeasure::kParamCount; ++i) EXPECT_EQ(read->GetParam(i), m.GetParam(i)) << i;
  EXPECT_EQ(read->IsVisible(), m.IsVisible());
  EXPECT_EQ(read->IsRepeatLast(), m.IsRepeatLast());
  EXPECT_EQ(read->GetRecogRect(), m.GetRecogRect());
}

TEST_F(RoundTrip, ColumnFields) {
  CSystem column(31, 0, nullptr, 0);
  // Parameters 0 to 4 get 100 to 500, all different, so two fields swapped in the record cannot
  // pass.
  for (int32_t i = 0; i < 5; ++i) column.SetParam(i, 100 * (i + 1));
  column.SetParam(5, 0);
  column.SetWidth(9999);
  column.SetMultiRestCount(4);
  RuzStreamWriter w;
  column.WriteRecord(w, false);
  std::list<CScoreObject*> objects = ReadAll(w, 585);
  ASSERT_EQ(objects.size(), 1u);
  std::unique_ptr<CSystem> read(static_cast<CSystem*>(objects.front()));
  for (int32_t i = 0; i < CSystem::kParamCount; ++i) EXPECT_EQ(read->GetParam(i), column.GetParam(i)) << i;
  EXPECT_EQ(read->GetWidth(), 9999);
  EXPECT_EQ(read->GetMultiRestCount(), 4);
}

// Writes the whole grid (staves, barlines, columns with their measures and chunks) and
// reads it back into a new grid.
TEST_F(RoundTrip, GridLinksResolve) {
  Grid grid(2, 2);
  CClefChunk* clef = grid.Clef(grid.M(0, 0), 0, CClefChunk::kBass);
  CKeySignatureChunk* key = DoInsertKeySignature(grid.M(1, 0), grid.NextId());
  DoChangeKeySignature(key, 3, CKeySignatureChunk::kFlats, true);
  // Staff 1's key signature is owned by its first bar and only referred to by the second, so the
  // reader has to restore one owner and one link to it.
  key->AddMeasure(grid.M(1, 1));
  grid.Event(grid.M(0, 1), 4000, {});
  RuzStreamWriter w;
  for (int32_t s = 0; s < 2; ++s) grid.Staff(s)->WriteRecord(w, false);
  // Neighbouring columns share the barline between them. The left one is written for the first
  // column only and the loop adds each right one, so no barline gets two records.
  grid.Column(0)->GetLeftBarline()->WriteRecord(w, false);
  for (int32_t c = 0; c < 2; ++c) {
    grid.Column(c)->WriteRecord(w, false);
    grid.Column(c)->GetRightBarline()->WriteRecord(w, false);
  }
  std::list<CScoreObject*> objects = ReadAll(w, 585);
  ResolveAll(objects);

  // The read objects by kind.
  std::vector<CStaff*> staves;
  std::vector<CSystem*> columns;
  for (CScoreObject* o : objects) {
    if (auto* s = dynamic_cast<CStaff*>(o)) staves.push_back(s);
    if (auto* c = dynamic_cast<CSystem*>(o)) columns.push_back(c);
  }
  ASSERT_EQ(staves.size(), 2u);
  ASSERT_EQ(columns.size(), 2u);
  std::atomic<uint32_t> ids{90000};
  CSystemManager manager(&ids);
  manager.SetOwnerAndSize(nullptr, 2, 2);
  for (int32_t s = 0; s < 2; ++s) manager.SetStaffAt(s, staves[static_cast<size_t>(s)]);
  for (int32_t c = 0; c < 2; ++c) manager.SetSystemAt(c, columns[static_cast<size_t>(c)]);
  // Runs last, when links are resolved and every staff and column has its place in the manager, so
  // a step that looks at neighbours finds them.
  for (CScoreObject* o : objects) o->FinishLoad();

  CMeasure* m00 = columns[0]->GetMeasure(0);
  ASSERT_NE(m00, nullptr);
  EXPECT_EQ(m00->GetStaff(), staves[0]);
  EXPECT_EQ(staves[1]->GetMeasure(1), columns[1]->GetMeasure(1));
  EXPECT_EQ(columns[0]->GetNext(), columns[1]);
  ASSERT_NE(m00->GetOpeningClef(), nullptr);
  EXPECT_EQ(m00->GetOpeningClef()->GetKind(), CClefChunk::kBass);
  // The second bar has no clef of its own; it must point to the very object read for the first
  // bar, not to an equal one.
  EXPECT_EQ(columns[1]->GetMeasure(0)->GetOpeningClef(), m00->GetOpeningClef());
  CKeySignatureChunk* readKey = columns[1]->GetMeasure(1)->GetKeySignature();
  ASSERT_NE(readKey, nullptr);
  EXPECT_EQ(readKey->GetCount(), 3);
  EXPECT_EQ(columns[0]->GetMeasure(1)->GetKeySignature(), readKey);
  EXPECT_TRUE(columns[0]->GetMeasure(1)->IsKeySignatureOwner());
  EXPECT_EQ(columns[1]->GetMeasure(0)->CountVerticalEvents(), 1);
  EXPECT_EQ(columns[0]->GetTimeSignature(), columns[1]->GetTimeSignature());
  ASSERT_NE(columns[0]->GetTimeSignature(), nullptr);
  EXPECT_EQ(columns[0]->GetMeasure(0)->GetBarDuration(), kWhole);
  (void)clef;
}

TEST_F(RoundTrip, AMeasureNamedByTwoColumnsGoesToItsOwn) {
  CSystem own(1, 0, nullptr, 0), other(2, 0, nullptr, 1);
  own.AddMeasureLinkId(50);
  other.AddMeasureLinkId(50);
  CStaff staffA(3), staffB(4);
  staffA.AddMeasureLinkId(50);
  staffB.AddMeasureLinkId(50);
  auto* measure = new CMeasure(50);
  // Both columns and both staves list measure 50, but the measure itself names staff 3 and column
  // 1. A holder gets it only if the measure names that holder in return, so `other` and `staffB`
  // stay empty.
  measure->SetLinkIds(3, 1);
  for (CScoreObject* holder : std::initializer_list<CScoreObject*>{&own, &other, &staffA, &staffB})
    holder->ResolveLink(measure);
  EXPECT_EQ(own.GetMeasure(0), measure);
  EXPECT_EQ(other.GetMeasure(0), nullptr);
  EXPECT_EQ(staffA.GetMeasure(0), measure);
  EXPECT_EQ(staffB.GetMeasure(0), nullptr);
  EXPECT_EQ(measure->GetSystem(), &own);
  EXPECT_EQ(measure->GetStaff(), &staffA);
  // The measure is taken out of both holders before it is deleted, as they live to the end of the
  // test and would otherwise still point to it.
  own.TakeMeasure(0);
  staffA.RemoveMeasureAt(0, true);
  delete measure;
}

// A read staff record whose row names one measure twice: the measure goes to the first of
// the two columns only, whether the records resolve in the row's order or not.
TEST_F(RoundTrip, AStaffRowNamingAMeasureTwiceGivesItTheFirstColumnOnly) {
  struct Case {
    const char* name;
    // Ids must lie between 50 and 53, because the measures are found in `byId` at id - 50: 52 is
    // at index 2.
    std::vector<uint32_t> row;        // the measure ids the staff record lists
    std::vector<uint32_t> order;      // the order the measures resolve in
    std::vector<uint32_t> expected;   // the measure ids the staff ends up with (0: none)
  };
  const Case cases[] = {
      {"distinct, in order", {50, 51, 52, 53}, {50, 51, 52, 53}, {50, 51, 52, 53}},
      {"distinct, reversed", {50, 51, 52, 53}, {53, 52, 51, 50}, {50, 51, 52, 53}},
      {"distinct, each twice", {50, 51, 52}, {50, 51, 51, 52, 50}, {50, 51, 52}},
      {"a repeat after the next", {50, 51, 50, 53}, {50, 51, 50, 53}, {50, 51, 0, 53}},
      {"a repeat right after", {50, 50, 51}, {50, 50, 51}, {50, 0, 51}},
      {"a repeat, reversed", {50, 51, 50, 53}, {53, 50, 51, 50}, {50, 51, 0, 53}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStaff source(3);
    for (size_t i = 0; i < c.row.size(); ++i) source.AddMeasureLinkId(c.row[i]);
    std::vector<std::unique_ptr<CMeasure>> measures;
    for (uint32_t id = 50; id <= 53; ++id) {
      measures.push_back(std::make_unique<CMeasure>(id));
      measures.back()->SetLinkIds(3, 0);
    }
    CMeasure* byId[4] = {measures[0].get(), measures[1].get(), measures[2].get(), measures[3].get()};
    for (size_t i = 0; i < c.row.size(); ++i) source.SetMeasure(int32_t(i), byId[c.row[i] - 50]);
    RuzStreamWriter w;
    source.WriteRecord(w, false);
    // The source staff lets go of the measures once its record is written, so that only the staff
    // read back holds them from here on.
    for (size_t i = 0; i < c.row.size(); ++i) source.SetMeasure(int32_t(i), nullptr);
    std::list<CScoreObject*> objects = ReadAll(w, 585);
    ASSERT_EQ(objects.size(), 1u);
    // Declared after `measures`, so the staff goes first at the end of a pass and never holds
    // pointers to deleted measures.
    std::unique_ptr<CStaff> read(static_cast<CStaff*>(objects.front()));
    for (uint32_t id : c.order) read->ResolveLink(byId[id - 50]);
    // The row keeps its length: for 50, 51, 50, 53 column 2 stays empty and 53 remains in column
    // 3, since closing the gap would shift later bars against the other staves.
    ASSERT_EQ(read->GetMeasureCount(), int32_t(c.expected.size()));
    for (size_t i = 0; i < c.expected.size(); ++i) {
      CMeasure* at = read->GetMeasure(int32_t(i));
      EXPECT_EQ(at ? at->GetObjectId() : 0u, c.expected[i]) << "column " << i;
    }
  }
}

// A clef whose delete does not happen (refused, or left to a later step).
class StubbornClef : public CClefChunk {
 public:
  using CClefChunk::CClefChunk;
  // Refuses every time and counts the requests, so a walk that starts over after each redundant
  // clef would show up as more than one attempt, or never end.
  bool DeleteUndoable(CUndoTransaction*, int32_t) override {
    ++attempts;
    return false;
  }
  int attempts = 0;
};

TEST_F(RoundTrip, RedundantClefThatStaysDoesNotRestartTheWalk) {
  Grid grid(1, 2);
  grid.Clef(grid.M(0, 0), 0, CClefChunk::kTreble);
  auto* stubborn = new StubbornClef(grid.NextId(), CClefChunk::kTreble);
  stubborn->SetPositionRaw(0);
  grid.M(0, 1)->AddChunk(stubborn);
  // The second bar's treble clef repeats the one already in force and is therefore redundant. The
  // walk asks once for its removal, is refused and must move on, leaving the clef in the bar.
  grid.Staff(0)->RemoveRedundantClefs(nullptr);
  EXPECT_EQ(stubborn->attempts, 1);
  EXPECT_EQ(grid.M(0, 1)->GetChunks().size(), 1u);
}

}  // namespace
