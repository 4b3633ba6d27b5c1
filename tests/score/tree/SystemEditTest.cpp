// Removing, clearing, deleting and joining bar columns, and deleting single measures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "score/model/EventChunkClasses.h"
#include "score/tree/PartPageImages.h"
#include "score/tree/TreeOperations.h"
#include "undo/Operation.h"
#include "undo/UndoTransaction.h"
#include "TreeTestSupport.h"

using namespace tree_test;

namespace {
// Compares addresses and reads nothing through them, so it makes no difference whether the object
// still exists.
bool Listed(const CScoreObjectList& list, const void* object) {
  return std::find(list.begin(), list.end(), object) != list.end();
}

// The barline chain of the grid holds: each column's right barline is the next one's left.
void ExpectLinkedBarlines(const CSystemManager& grid) {
  for (int32_t c = 0; c < grid.GetSystemCount(); ++c) {
    CSystem* column = grid.GetSystem(c);
    EXPECT_EQ(column->GetIndex(), c);
    // A failed ASSERT leaves this helper but not the test that called it. It guards the lines
    // below, which follow these pointers.
    ASSERT_NE(column->GetLeftBarline(), nullptr) << c;
    ASSERT_NE(column->GetRightBarline(), nullptr) << c;
    EXPECT_EQ(column->GetLeftBarline()->GetRightSystem(), column) << c;
    EXPECT_EQ(column->GetRightBarline()->GetLeftSystem(), column) << c;
    if (c + 1 < grid.GetSystemCount()) {
      EXPECT_EQ(column->GetRightBarline(), grid.GetSystem(c + 1)->GetLeftBarline());
    }
  }
  // The outermost barlines have no column on their far side. The grid must still have at least one
  // column here.
  EXPECT_EQ(grid.GetSystem(0)->GetLeftBarline()->GetLeftSystem(), nullptr);
  EXPECT_EQ(grid.GetLastSystem()->GetRightBarline()->GetRightSystem(), nullptr);
  for (int32_t s = 0; s < grid.GetStaffCount(); ++s) {
    // Each measure is listed twice, by its staff and by its column. An edit that updates one side
    // and forgets the other fails in this loop.
    ASSERT_EQ(grid.GetStaff(s)->GetMeasureCount(), grid.GetSystemCount());
    for (int32_t c = 0; c < grid.GetSystemCount(); ++c)
      EXPECT_EQ(grid.GetStaff(s)->GetMeasure(c), grid.GetSystem(c)->GetMeasure(s));
  }
}
}  // namespace

TEST(ColumnRemoval, BarlinesCloseUpAroundTheGap) {
  struct Case {
    int32_t column;
    bool keepRight;
    // Index of the removed column's barline that stays: 0 left, 1 right.
    int32_t kept;
  };
  // First, middle and last column, each with both choices. Taking a column out leaves two barlines
  // at the gap where one is needed, and keepRight decides which of them stays.
  for (const Case& c : {Case{1, true, 1}, Case{1, false, 0}, Case{0, true, 1}, Case{0, false, 0}, Case{2, true, 1},
                        Case{2, false, 0}}) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << " keepRight " << c.keepRight);
    Grid grid(2, 3);
    // Column, barlines and measure are fetched before the removal, because afterwards the same
    // index leads to another column or past the end.
    CSystem* gone = grid.Column(c.column);
    CBarlineChunk* left = gone->GetLeftBarline();
    CBarlineChunk* right = gone->GetRightBarline();
    CMeasure* m0 = gone->GetMeasure(0);
    CScoreObjectList removed;
    // The list receives what left the grid: the column, its measures and the barline that was
    // given up. The kept barline must not be in it, as the grid still uses it.
    gone->RemoveFromGrid(c.keepRight, &removed);
    ASSERT_EQ(grid.manager.GetSystemCount(), 2);
    ExpectLinkedBarlines(grid.manager);
    EXPECT_TRUE(Listed(removed, gone));
    EXPECT_TRUE(Listed(removed, m0));
    CBarlineChunk* kept = c.kept == 1 ? right : left;
    CBarlineChunk* lost = c.kept == 1 ? left : right;
    EXPECT_TRUE(Listed(removed, lost));
    EXPECT_FALSE(Listed(removed, kept));
    // The kept barline is now one of the grid's barlines.
    bool found = false;
    for (CSystem* column : grid.manager.GetSystems())
      found = found || column->GetLeftBarline() == kept || column->GetRightBarline() == kept;
    // Removing the first column keeping its left barline (or the last keeping its right) drops
    // that outer barline: the neighbour keeps its own.
    const bool outer = (c.column == 0 && !c.keepRight) || (c.column == 2 && c.keepRight);
    if (!outer) {
      EXPECT_TRUE(found);
    }
    // The signature that ran over three columns still serves the other two.
    EXPECT_EQ(grid.time->GetSystems().size(), 2u);
  }
}

TEST(ColumnRemoval, OnlyEmptyColumnsGoWhenAskedAndAtTheEndsWhenTold) {
  RegisterEventChunkClasses();
  Grid grid(1, 4, false);
  // Bars 0 and 2 get an event, bars 1 and 3 stay empty, so there is an empty bar in the middle and
  // one at the end.
  grid.Event(grid.M(0, 0), 0, {{0, 4, kStem}});
  grid.Event(grid.M(0, 2), 0, {{0, 4, kStem}});
  // A column with content is refused even when its position does not matter.
  EXPECT_FALSE(grid.Column(0)->RemoveIfEmpty(nullptr, false));
  // Column 1 is empty but has content after it.
  EXPECT_FALSE(grid.Column(1)->RemoveIfEmpty(nullptr, true));
  EXPECT_EQ(grid.manager.GetSystemCount(), 4);
  // Column 3 is empty and nothing follows it, so the stricter condition lets it go.
  EXPECT_TRUE(grid.Column(3)->RemoveIfEmpty(nullptr, true));
  EXPECT_EQ(grid.manager.GetSystemCount(), 3);
  // This is the column refused above. With the flag off, the event in the bar after it no longer
  // counts.
  EXPECT_TRUE(grid.Column(1)->RemoveIfEmpty(nullptr, false));
  EXPECT_EQ(grid.manager.GetSystemCount(), 2);
  ExpectLinkedBarlines(grid.manager);
}

// Once its one column is gone this signature serves nobody, so it joins the removed list. A
// signature that spans several columns stays with those that remain.
TEST(ColumnRemoval, TimeSignatureOfOneColumnIsListedAndGoes) {
  Grid grid(1, 3, false);
  CTimeSignatureChunk* only = DoInsertTimeSignature(grid.Column(2), grid.NextId());
  CScoreObjectList removed;
  grid.Column(2)->RemoveFromGrid(true, &removed);
  EXPECT_TRUE(Listed(removed, only));
  EXPECT_EQ(grid.Column(1)->GetTimeSignature(), nullptr);
}

TEST(TimeSignatureRuns, DeletingHandsTheRunBackAndInsertingTakesIt) {
  Grid grid(1, 4);
  CTimeSignatureChunk* a = grid.time;
  // Afterwards the old signature serves columns 0 and 1, the new one columns 2 and 3.
  CTimeSignatureChunk* b = DoInsertTimeSignatureRun(grid.Column(2), grid.NextId());
  // The new signature takes column 2 and the following columns that used the old one.
  EXPECT_EQ(grid.Column(2)->GetTimeSignature(), b);
  EXPECT_EQ(grid.Column(3)->GetTimeSignature(), b);
  EXPECT_EQ(grid.Column(1)->GetTimeSignature(), a);
  EXPECT_TRUE(b->IsFirstOwner(grid.Column(2)));
  // The columns of the deleted run fall back to the signature before it, so the old one covers all
  // four again.
  DoDeleteTimeSignature(b);
  for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(grid.Column(c)->GetTimeSignature(), a) << c;
  // Deleting the first run leaves its columns without a signature.
  DoDeleteTimeSignature(a);
  for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(grid.Column(c)->GetTimeSignature(), nullptr) << c;
}

namespace {
// One staff of `columns` bars: treble clef in the first, a two-sharp key signature begun in
// bar 1 and running to the end, a bass clef change at 8000 in bar 1, a 3/4 signature begun in
// bar 1.
struct SignsGrid {
  // The grid is complete before this body runs, since members are built first. Each sign is
  // inserted, given its value and then spread along the staff or the columns; the deletion tests
  // rely on that finished state.
  explicit SignsGrid(int32_t columns) : grid(1, columns) {
    RegisterEventChunkClasses();
    grid.Clef(grid.M(0, 0), 0, CClefChunk::kTreble);
    bass = grid.Clef(grid.M(0, 1), 8000, CClefChunk::kBass);
    // The chain is brought up to date once both clefs are in place, so that later bars know which
    // clef they open with.
    grid.Staff(0)->UpdateClefChain();
    key = DoInsertKeySignature(grid.M(0, 1), grid.NextId());
    DoChangeKeySignature(key, 2, CKeySignatureChunk::kSharps, true);
    // Makes the key begun in bar 1 hold for the bars after it too. Bar 0 lies before it and stays
    // without a key.
    grid.Staff(0)->RebuildKeySignatureChain();
    // The run takes column 1 and those after it away from the grid's first signature, which keeps
    // column 0 as 4/4.
    threeFour = DoInsertTimeSignatureRun(grid.Column(1), grid.NextId());
    DoSetTimeSignature(threeFour, 3, 4, true);
    // With an event in it, bar 1 holds more than signs when a test deletes or clears it.
    grid.Event(grid.M(0, 1), 0, {{0, 4, kStem}});
  }
  Grid grid;
  // These pointers lead to objects in bar 1 of the grid, which the tests delete or clear. The
  // tests therefore look the signs up again through the grid instead of following these.
  CClefChunk* bass = nullptr;
  CKeySignatureChunk* key = nullptr;
  CTimeSignatureChunk* threeFour = nullptr;
};
}  // namespace

TEST(ColumnDeletion, SignsBegunInTheColumnStartAtTheNextOne) {
  SignsGrid s(3);
  Grid& grid = s.grid;
  CSystem* doomed = grid.Column(1);
  // Fetched now, because the deletion moves this column from index 2 to index 1.
  CSystem* next = grid.Column(2);
  // Without a transaction the change is made at once, and the result can be checked right after
  // the call.
  doomed->DeleteUndoable(nullptr);
  ASSERT_EQ(grid.manager.GetSystemCount(), 2);
  EXPECT_EQ(grid.Column(1), next);
  ExpectLinkedBarlines(grid.manager);
  // Time: the 3/4 now begins at the old third column; the first keeps 4/4.
  ASSERT_NE(next->GetTimeSignature(), nullptr);
  // Using the 3/4 is not enough: the column has to be the one where it begins, now that the former
  // first column is gone.
  EXPECT_TRUE(next->BeginsTimeSignature());
  EXPECT_EQ(next->GetTimeSignature()->GetNumerator(), 3);
  EXPECT_EQ(grid.Column(0)->GetTimeSignature()->GetNumerator(), 4);
  // Key: two sharps begin in the old third bar.
  CMeasure* m = next->GetMeasure(0);
  ASSERT_NE(m->GetKeySignature(), nullptr);
  EXPECT_TRUE(m->IsKeySignatureOwner());
  EXPECT_EQ(m->GetKeySignature()->GetCount(), 2);
  // The key moves forward only. The bar before the deleted one does not get it.
  EXPECT_EQ(grid.M(0, 0)->GetKeySignature(), nullptr);
  // Clef: the bass clef change survives at the start of the old third bar.
  ASSERT_NE(m->FindClefAtStart(), nullptr);
  // The clef stood at 8000, inside the deleted bar, and was in force at that bar's end. It
  // therefore has to stand at the very start of the next bar, or the music there would be read in
  // treble.
  EXPECT_EQ(m->FindClefAtStart()->GetKind(), CClefChunk::kBass);
  EXPECT_EQ(m->GetOpeningClef()->GetKind(), CClefChunk::kBass);
}

TEST(ColumnDeletion, LastColumnHandsNothingOn) {
  SignsGrid s(2);
  Grid& grid = s.grid;
  // No column follows, so key, 3/4 and bass clef go with the deleted bar. They must not move back
  // either: the first bar keeps treble, 4/4 and no key.
  grid.Column(1)->DeleteUndoable(nullptr);
  ASSERT_EQ(grid.manager.GetSystemCount(), 1);
  ExpectLinkedBarlines(grid.manager);
  EXPECT_EQ(grid.M(0, 0)->GetKeySignature(), nullptr);
  EXPECT_EQ(grid.Column(0)->GetTimeSignature()->GetNumerator(), 4);
  EXPECT_EQ(grid.M(0, 0)->GetOpeningClef()->GetKind(), CClefChunk::kTreble);
}

TEST(ColumnClear, EmptiesMeasuresKeepsThemShownAndDropsTheSignatureBegunThere) {
  SignsGrid s(3);
  Grid& grid = s.grid;
  CSystem* column = grid.Column(1);
  // Set beforehand so that the clearing has a flag to take back.
  column->GetMeasure(0)->SetRepeatLast(true);
  // Clearing differs from deleting: the column stays, and the signature begun in it is not handed
  // to the next one.
  column->ClearUndoable(nullptr);
  EXPECT_TRUE(column->GetMeasure(0)->GetChunks().empty());
  EXPECT_TRUE(column->GetMeasure(0)->IsVisible());
  EXPECT_FALSE(column->GetMeasure(0)->IsRepeatLast());
  // The columns of the 3/4 run went back to the 4/4 before them.
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(grid.Column(c)->GetTimeSignature(), grid.time) << c;
  EXPECT_EQ(grid.manager.GetSystemCount(), 3);
}

TEST(ColumnHandOver, SignatureKeyAndOpeningClefMoveOn) {
  Grid grid(1, 3);
  RegisterEventChunkClasses();
  grid.Clef(grid.M(0, 0), 0, CClefChunk::kAlto);
  grid.Staff(0)->UpdateClefChain();
  CKeySignatureChunk* key = DoInsertKeySignature(grid.M(0, 0), grid.NextId());
  DoChangeKeySignature(key, 3, CKeySignatureChunk::kFlats, true);
  grid.Staff(0)->RebuildKeySignatureChain();
  // The grid's signature covers all three columns. Changing it to 6/8 makes it different from the
  // 4/4 it starts with, so the value seen later must have been handed over.
  DoSetTimeSignature(grid.time, 6, 8, true);
  // The column itself is not removed here; its signs alone move to the column passed in, and its
  // first bar stays in the grid without them.
  grid.Column(0)->HandOverToNextUndoable(nullptr, grid.Column(1));
  EXPECT_FALSE(grid.Column(0)->BeginsTimeSignature());
  ASSERT_TRUE(grid.Column(1)->BeginsTimeSignature());
  EXPECT_EQ(grid.Column(1)->GetTimeSignature()->GetNumerator(), 6);
  // The last column has to follow to the same signature object, otherwise the run would break in
  // two after column 1.
  EXPECT_EQ(grid.Column(2)->GetTimeSignature(), grid.Column(1)->GetTimeSignature());
  EXPECT_TRUE(grid.M(0, 1)->IsKeySignatureOwner());
  EXPECT_EQ(grid.M(0, 1)->GetKeySignature()->GetCount(), 3);
  ASSERT_NE(grid.M(0, 1)->FindClefAtStart(), nullptr);
  EXPECT_EQ(grid.M(0, 1)->FindClefAtStart()->GetKind(), CClefChunk::kAlto);
  // The clef is moved and not copied, so the first bar no longer opens with one.
  EXPECT_EQ(grid.M(0, 0)->FindClefAtStart(), nullptr);
}

TEST(ColumnMerge, ChunksJoinTheLeftColumnAndTheBarCountFollows) {
  RegisterEventChunkClasses();
  Grid grid(2, 2, false);
  // Staff 1 is used so that a merge which ignores the staff, or handles the first one alone, is
  // noticed.
  CVerticalEventChunk* e = grid.Event(grid.M(1, 1), 4000, {{0, 4, kStem}});
  grid.Column(1)->SetMultiRestCount(3);
  grid.Column(0)->MergeFromUndoable(grid.Column(1), nullptr, false);
  // The same event object has changed its measure and stays on its staff. The cast gives both
  // sides the interface type that GetMeasure returns.
  EXPECT_EQ(e->GetMeasure(), static_cast<IChunkMeasure*>(grid.M(1, 0)));
  // The right column is emptied but still in the grid; taking it out is a separate step.
  EXPECT_TRUE(grid.M(1, 1)->GetChunks().empty());
  // The left column now holds an event: no multi-bar count.
  EXPECT_EQ(grid.Column(0)->GetMultiRestCount(), 0);

  Grid rests(1, 2, false);
  rests.Column(1)->SetMultiRestCount(3);
  rests.Column(0)->MergeFromUndoable(rests.Column(1), nullptr, false);
  // Here neither column has content, so the count of 3 passes to the left one. In the first grid
  // the event that moved over rules out such a count.
  EXPECT_EQ(rests.Column(0)->GetMultiRestCount(), 3);
}

TEST(MeasureDeletion, KeyBegunMidStaffMovesOnTheLastMeasureMovesNothing) {
  RegisterEventChunkClasses();
  Grid grid(1, 3, false);
  CKeySignatureChunk* key = DoInsertKeySignature(grid.M(0, 1), grid.NextId());
  DoChangeKeySignature(key, 4, CKeySignatureChunk::kSharps, true);
  // From here on the four sharps hold for bars 1 and 2, with bar 1 as their owner.
  grid.Staff(0)->RebuildKeySignatureChain();
  CPageRect rect;
  // After the first argument come the four sides, so Right() is the 3.
  rect.Set(0, 1, 2, 3, 4);
  grid.M(0, 1)->SetRecogRectUndoable(nullptr, rect);
  EXPECT_EQ(grid.M(0, 1)->GetRecogRect().Right(), 3);
  // Both lists lose the measure, but the column and its slot stay, so bar 2 keeps its index. The
  // key has to move on before its owner disappears.
  grid.M(0, 1)->DeleteMeasureUndoable(nullptr);
  // The crossing is left empty for the caller.
  EXPECT_EQ(grid.Column(1)->GetMeasure(0), nullptr);
  EXPECT_EQ(grid.Staff(0)->GetMeasure(1), nullptr);
  ASSERT_NE(grid.M(0, 2)->GetKeySignature(), nullptr);
  EXPECT_TRUE(grid.M(0, 2)->IsKeySignatureOwner());
  EXPECT_EQ(grid.M(0, 2)->GetKeySignature()->GetCount(), 4);

  // A different key in the first bar makes a wrong hand-over visible: if deleting the last measure
  // passed its four sharps backwards, the count there would no longer be 1.
  CKeySignatureChunk* last = DoInsertKeySignature(grid.M(0, 0), grid.NextId());
  DoChangeKeySignature(last, 1, CKeySignatureChunk::kFlats, true);
  grid.M(0, 2)->DeleteMeasureUndoable(nullptr);
  EXPECT_EQ(grid.Staff(0)->GetMeasure(2), nullptr);
  EXPECT_EQ(grid.M(0, 0)->GetKeySignature()->GetCount(), 1);
}

TEST(BarlineEdits, DeletingABarlineJoinsItsColumns) {
  RegisterEventChunkClasses();
  Grid grid(2, 3, false);
  CBarlineChunk* between = grid.Column(0)->GetRightBarline();
  // Jump and endings are put on the barline that is about to go. If it survived by mistake as the
  // right barline of the joined column, its jump would be found at the end of the test.
  DoInsertJump(between, grid.NextId(), 3);
  between->SetEndingNumbersRaw(0b11);
  CVerticalEventChunk* e = grid.Event(grid.M(1, 1), 2000, {{0, 4, kStem}});
  CSystem* third = grid.Column(2);
  // The leftmost barline has no column before it, so there is nothing to join. The call reports
  // false and the grid stays at three columns.
  EXPECT_FALSE(grid.Column(0)->GetLeftBarline()->MergeColumnsUndoable(nullptr, false));
  EXPECT_TRUE(between->MergeColumnsUndoable(nullptr, false));
  ASSERT_EQ(grid.manager.GetSystemCount(), 2);
  ExpectLinkedBarlines(grid.manager);
  // The third column itself is untouched and moves from index 2 to 1.
  EXPECT_EQ(grid.Column(1), third);
  // The widths of the two joined columns add up, so the later columns keep their place.
  EXPECT_EQ(grid.Column(0)->GetWidth(), 2 * CSystem::kDefaultWidth);
  EXPECT_EQ(e->GetMeasure(), static_cast<IChunkMeasure*>(grid.M(1, 0)));
  // The barline that closed the second column now closes the joined one.
  EXPECT_TRUE(grid.Column(0)->GetRightBarline()->GetJumps().empty());
}

TEST(BarlineEdits, PropertiesAndJumpsAreCopied) {
  Grid grid(1, 2, false);
  CBarlineChunk* source = grid.Column(0)->GetRightBarline();
  CBarlineChunk* target = grid.Column(1)->GetRightBarline();
  source->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kRightRepeat);
  source->SetEndingNumbersRaw(0b101);
  source->SetEndingEndRaw(true);
  // The copy must get an id of its own, since two objects with the same id could not be told apart
  // when links are stored as ids.
  CJumpChunk* jump = DoInsertJump(source, grid.NextId(), 7);
  jump->SetHidden(true);
  // Values unlike the defaults, so that a copy which took them over by mistake would be noticed.
  jump->SetPositionRaw(0x1234, 55);
  source->CopyPropertiesTo(target, nullptr);
  EXPECT_EQ(target->GetKind(), CBarlineChunk::kRightRepeat);
  EXPECT_EQ(target->GetEndingNumbers(), 0b101u);
  EXPECT_TRUE(target->GetEndingEnd());
  ASSERT_EQ(target->GetJumps().size(), 1u);
  CJumpChunk* copy = target->GetJumps()[0];
  EXPECT_NE(copy->GetObjectId(), jump->GetObjectId());
  EXPECT_EQ(copy->GetKind(), 7);
  EXPECT_TRUE(copy->IsHidden());
  // Placement and offset stay the defaults.
  EXPECT_EQ(copy->GetPlacement(), CJumpChunk::kDefaultPlacement);
  EXPECT_EQ(copy->GetXOffset(), 0);

  // The offset may be negative. Placement and offset can be set on the copy later, although
  // copying leaves them out.
  copy->SetPositionUndoable(nullptr, 0x4321, -3);
  EXPECT_EQ(copy->GetPlacement(), 0x4321u);
  EXPECT_EQ(copy->GetXOffset(), -3);
  // The copy is gone after this call, so its pointer is not used again; the target's own list is
  // checked instead.
  EXPECT_TRUE(copy->DeleteUndoable(nullptr, 0));
  EXPECT_TRUE(target->GetJumps().empty());
  source->DeleteJumpsUndoable(nullptr);
  EXPECT_TRUE(source->GetJumps().empty());
}

TEST(MeasureClefLookUp, FollowsClefsAddedMovedAwayAndRemoved) {
  RegisterEventChunkClasses();
  Grid grid(1, 2, false);
  CClefChunk* treble = grid.Clef(grid.M(0, 0), 0, CClefChunk::kTreble);
  grid.Staff(0)->UpdateClefChain();
  CMeasure* m = grid.M(0, 1);
  // Bar 1 has no clef of its own, so the look-up goes back to the one in the bar before.
  EXPECT_EQ(m->GetClefAt(5000), treble);
  CClefChunk* bass = grid.Clef(m, 4000, CClefChunk::kBass);
  // The look-ups in other bars depend on the staff's clef chain, so it is brought up to date after
  // each clef that is added, moved or removed.
  grid.Staff(0)->UpdateClefChain();
  // A clef counts from its own position on: at 4000 the bass clef already holds, one unit earlier
  // the treble still does.
  EXPECT_EQ(m->GetClefAt(3999), treble);
  EXPECT_EQ(m->GetClefAt(4000), bass);
  // Moved to the first bar with the rest of the content, then removed there.
  m->MoveAllChunksTo(grid.M(0, 0));
  grid.Staff(0)->UpdateClefChain();
  // Bar 1 has lost its clef and inherits again, now from the bass clef, which is the last one in
  // the bar before.
  EXPECT_EQ(m->GetClefAt(5000), bass);
  EXPECT_EQ(grid.M(0, 0)->GetClefAt(4000), bass);
  grid.M(0, 0)->RemoveChunk(bass, true, nullptr);
  grid.Staff(0)->UpdateClefChain();
  // With the bass clef gone, the treble at 0 holds for the rest of its bar and for the next one.
  EXPECT_EQ(grid.M(0, 0)->GetClefAt(5000), treble);
  EXPECT_EQ(m->GetClefAt(5000), treble);
  grid.M(0, 0)->DeleteAllChunks();
  EXPECT_EQ(grid.M(0, 0)->FindClefAtStart(), nullptr);
}

namespace {
// Records every exchange of two crossings and makes it at once (the grid's swap without its
// MIDI side).
class SwapRecorder : public ITreeOperationFactory {
 public:
  // Keeps rows and columns rather than measures, so it exchanges whatever stands at the two
  // crossings when it runs.
  class Swap : public COperation {
   public:
    Swap(CStaff& a, int32_t ca, CStaff& b, int32_t cb) : m_a(a), m_b(b), m_ca(ca), m_cb(cb) {}
    // An exchange undoes itself, so the inverse is the same operation with the same arguments.
    std::unique_ptr<COperation> CreateInverse() const override { return std::make_unique<Swap>(m_a, m_ca, m_b, m_cb); }
    bool Execute() override {
      CSystemManager* grid = m_a.GetSystemManager();
      CSystem* columnA = grid->GetSystem(m_ca);
      CSystem* columnB = grid->GetSystem(m_cb);
      // Each measure stands in two places, its staff and its column. All four places are emptied
      // before any is filled, so no measure is listed twice along the way, and then both lists get
      // the other measure. Both staves must belong to the same grid, as the columns are looked up
      // through the first one.
      CMeasure* ma = m_a.RemoveMeasureAt(m_ca, true);
      CMeasure* mb = m_b.RemoveMeasureAt(m_cb, true);
      columnA->TakeMeasure(m_a.GetIndex());
      columnB->TakeMeasure(m_b.GetIndex());
      m_a.SetMeasure(m_ca, mb);
      m_b.SetMeasure(m_cb, ma);
      columnA->SetMeasure(m_a.GetIndex(), mb);
      columnB->SetMeasure(m_b.GetIndex(), ma);
      return true;
    }

   private:
    // References, not copies: the staves must outlive the operation, including the time it may
    // spend in an undo history.
    CStaff& m_a;
    CStaff& m_b;
    int32_t m_ca, m_cb;
  };
  std::unique_ptr<COperation> SwapMeasures(CStaff& a, int32_t ca, CStaff& b, int32_t cb) override {
    // Noted when the operation is created, not when it runs, as row and column of the first
    // crossing and then of the second.
    swaps.push_back({a.GetIndex(), ca, b.GetIndex(), cb});
    return std::make_unique<Swap>(a, ca, b, cb);
  }
// Gives the remaining operations of the interface a body that returns null, so that the class can
// be instantiated. The permutation test needs none of them.
#define CANT_NULL_OP(...) \
  { return nullptr; }
  std::unique_ptr<COperation> MeasureParam(CMeasure&, int32_t, int32_t) override CANT_NULL_OP()
  std::unique_ptr<COperation> HideMeasure(CMeasure&, bool) override CANT_NULL_OP()
  std::unique_ptr<COperation> MeasureMakeRepeatLast(CMeasure&, bool) override CANT_NULL_OP()
  std::unique_ptr<COperation> SystemFavSysParam(CSystem&, int32_t, int32_t) override CANT_NULL_OP()
  std::unique_ptr<COperation> SystemResize(CSystem&, int32_t) override CANT_NULL_OP()
  std::unique_ptr<COperation> SystemSetMultiRest(CSystem&, int32_t) override CANT_NULL_OP()
  std::unique_ptr<COperation> StaffBracketing(CStaff&, uint32_t) override CANT_NULL_OP()
  std::unique_ptr<COperation> StaffNameAbbr(CStaff&, const std::string&, const std::string&) override CANT_NULL_OP()
  std::unique_ptr<COperation> StaffVoiceProgram(CStaff&, int32_t, int32_t) override CANT_NULL_OP()
  std::unique_ptr<COperation> StaffTemplate(CStaff&, int32_t) override CANT_NULL_OP()
  std::unique_ptr<COperation> BarlineParam(CBarlineChunk&, int32_t, int32_t) override CANT_NULL_OP()
  std::unique_ptr<COperation> BarlineAltRepeatNum(CBarlineChunk&, uint32_t) override CANT_NULL_OP()
  std::unique_ptr<COperation> BarlineAltRepeatEnd(CBarlineChunk&, bool) override CANT_NULL_OP()
  std::unique_ptr<COperation> ClefIns(CMeasure&, int32_t, uint32_t) override CANT_NULL_OP()
  std::unique_ptr<COperation> KeySignatureIns(CMeasure&, uint32_t) override CANT_NULL_OP()
  std::unique_ptr<COperation> KeySignatureChg(CKeySignatureChunk&, int32_t, int32_t, bool) override CANT_NULL_OP()
#undef CANT_NULL_OP
  std::vector<std::array<int32_t, 4>> swaps;
};
}  // namespace

TEST(StaffPermutation, ExchangesReachTheWantedOrder) {
  struct Case {
    std::vector<int32_t> items;
    std::vector<int32_t> order;
    int32_t positions;
    bool ok;
  };
  // Entry k of order is the position that item k moves to; in the first case item 0 goes to
  // position 2. The targets may differ from the starting positions, as with {1, 3} going to {0,
  // 1}. Refused are a target named twice, {1, 1}, and one outside the range, 3 of 3 positions. An
  // order that changes nothing is accepted.
  for (const Case& c : {Case{{0, 1, 2}, {2, 0, 1}, 3, true}, Case{{0, 2}, {2, 0}, 4, true},
                        Case{{1, 3}, {0, 1}, 4, true}, Case{{0, 1}, {1, 1}, 3, false}, Case{{0, 1}, {0, 3}, 3, false},
                        Case{{0, 1, 2, 3}, {0, 1, 2, 3}, 4, true}}) {
    std::vector<std::pair<int32_t, int32_t>> exchanges;
    ASSERT_EQ(score_tree::DerivePositionExchanges(c.items, c.order.data(), static_cast<int32_t>(c.items.size()),
                                                  c.positions, exchanges),
              c.ok);
    if (!c.ok) {
      // A refused order must leave no exchanges behind, or a caller might carry out half of a
      // permutation.
      EXPECT_TRUE(exchanges.empty());
      continue;
    }
    std::vector<int32_t> content(static_cast<size_t>(c.positions));
    // Position p starts with content p. The exchanges are then made one after another, each on
    // what the earlier ones left, so their sequence matters. For {0, 2} to {2, 0}, exchanging 0
    // and 2 gives 2, 1, 0, 3, with item 0 at position 2.
    for (int32_t p = 0; p < c.positions; ++p) content[static_cast<size_t>(p)] = p;
    for (auto [a, b] : exchanges) std::swap(content[static_cast<size_t>(a)], content[static_cast<size_t>(b)]);
    for (size_t k = 0; k < c.items.size(); ++k) EXPECT_EQ(content[static_cast<size_t>(c.order[k])], c.items[k]);
  }
}

TEST(StaffPermutation, VisibleStavesMoveWithTheirOssiaMeasuresAndModeEightGoesOn) {
  // Rows: ossia above real 0, real 0, real 1, ossia above real 2, real 2.
  Grid grid(5, 3, false);
  grid.Staff(0)->SetOssiaKind(1);
  grid.Staff(3)->SetOssiaKind(1);
  for (int32_t s = 0; s < 5; ++s) {
    // The exchange finds the grid through the staff's manager and the cell in a column through the
    // staff's index, so both have to be set before the first one runs.
    grid.Staff(s)->SetIndex(s);
    grid.Staff(s)->SetSystemManager(&grid.manager);
  }
  CMeasure* real0 = grid.M(1, 0);
  CMeasure* real2 = grid.M(4, 0);
  CMeasure* ossia0 = grid.M(0, 0);
  CMeasure* ossia2 = grid.M(3, 0);
  // Taken from the second column to see whether the permutation reaches beyond the column it is
  // called on.
  CMeasure* nextReal0 = grid.M(1, 1);
  SwapRecorder recorder;
  // Has to be in place before the permutation, which gets its exchanges from this factory.
  SetTreeOperationFactory(&recorder);
  CUndoHistory history;
  CUndoTransaction transaction(nullptr, &history, &grid.ids);
  transaction.Begin(0);
  // Three visible real measures: real 0 goes last, real 2 first.
  const int32_t order[3] = {2, 1, 0};
  // The order must name as many staves as there are visible real ones. Two for three is refused.
  // Ossia rows are not counted, because they follow their main staff.
  EXPECT_FALSE(grid.Column(0)->PermuteVisibleStaves(order, 2, &transaction, 0));
  EXPECT_TRUE(grid.Column(0)->PermuteVisibleStaves(order, 3, &transaction, 8));
  transaction.End();
  // The recorder is a local object, so it must not stay registered after the test.
  SetTreeOperationFactory(nullptr);
  // Real 0 and real 2 trade rows 1 and 4, and their ossia measures trade rows 0 and 3. Real 1
  // stays in row 2.
  EXPECT_EQ(grid.M(4, 0), real0);
  EXPECT_EQ(grid.M(1, 0), real2);
  EXPECT_EQ(grid.M(3, 0), ossia0);
  EXPECT_EQ(grid.M(0, 0), ossia2);
  EXPECT_EQ(grid.M(4, 1), nextReal0);
  // Two exchanges in each column, one for the real staves and one for the ossia staves, times
  // three columns.
  EXPECT_EQ(recorder.swaps.size(), 6u);  // staves and ossia staves, in three columns
  // After all exchanges staff and column must still name the same measure at each crossing.
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t s = 0; s < 5; ++s) EXPECT_EQ(grid.Staff(s)->GetMeasure(c), grid.M(s, c));
}
