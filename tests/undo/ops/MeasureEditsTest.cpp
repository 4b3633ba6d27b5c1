// A measure copied into another part at an offset, bars deleted with their key and clef
// changes handed on, and chunks deleted over a range of a bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MusicPartFixture.h"
#include "score/model/KeySignatureChunk.h"
#include "score/tree/PasteAssociations.h"

namespace {

class MeasureEdits : public undo_test::MusicPartFixture {
 protected:
  // Columns count from 0, while the test comments count bars from 1: Bar(part, 2) is bar 3.
  CMeasure* Bar(CPart* part, int32_t column, int32_t staff = 0) { return MeasureAt(part, column, staff); }
};

TEST_F(MeasureEdits, ACopyShiftedByWholeBarsLandsBarsOnAndRecordsWhereItContinues) {
  CPart* source = MusicPart(1, 1, 32790);
  CPart* target = MusicPart(1, 5);
  CMeasure* from = Bar(source, 0);
  struct Case {
    const char* what;
    int32_t offset;
    int32_t bar;       // the target bar the copy starts in
    int32_t position;  // where the source's chord at 2000 lands there
    int32_t continues; // where the following bar takes over (0: not recorded)
  };
  // A bar is 0x8000 wide. 0x13000 is two bars plus 0x3000, so the chord at 2000 lands at 14288 of
  // bar 2, and source positions from 0x8000 - 0x3000 = 0x5000 on belong to the following bar.
  // 0x18000 is exactly three bars, yet it counts as two bars plus a full 0x8000, so the start bar
  // is still 2 and no takeover is recorded.
  const Case cases[] = {
      {"0x13000: two bars on at 0x3000", 0x13000, 2, 0x3000 + 2000, 0x5000},
      {"0x18000: two bars on at 0x8000", 0x18000, 2, 0x8000 + 2000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The map is fresh for each case, but the target part is shared, so the second copy goes into
    // bars the first has already changed.
    CPasteAssociationsMap associations;
    from->CopyInto(Bar(target, 0), nullptr, &associations, nullptr, c.offset);
    EXPECT_EQ(Pitches(Bar(target, 1)), std::vector<uint32_t>{32770}) << "the bar passed over is untouched";
    EXPECT_EQ(associations.FindMeasureAt(from->GetObjectId(), 0), Bar(target, c.bar));
    if (c.continues) {
      // Checks both sides of the boundary: source position 0x4FFF still maps to the start bar,
      // 0x5000 to the one after it.
      EXPECT_EQ(associations.FindMeasureAt(from->GetObjectId(), c.continues - 1), Bar(target, c.bar));
      EXPECT_EQ(associations.FindMeasureAt(from->GetObjectId(), c.continues), Bar(target, c.bar + 1));
    }
    bool found = false;
    // A chord pushed past the bar's end is accepted in either of two places: held at the end,
    // 0x8000, of the start bar, or carried into the next bar. In the second case 0x8000 + 2000
    // gives 32768 here or 2000 there.
    for (CMeasureChunk* chunk : Bar(target, c.bar)->GetChunks())
      if (chunk->GetTag() == CVerticalEventChunk::kTag && chunk->GetPosition() == std::min(c.position, 0x8000))
        found = true;
    for (CMeasureChunk* chunk : Bar(target, c.bar + 1)->GetChunks())
      if (chunk->GetTag() == CVerticalEventChunk::kTag && chunk->GetPosition() == c.position - 0x8000) found = true;
    EXPECT_TRUE(found) << "the chord lands at the shifted position";
  }
}

TEST_F(MeasureEdits, DeletingABarHandsItsKeyAndClefChangeToTheNextBar) {
  struct Case {
    const char* what;
    int32_t deleted;
    bool keyMoves, clefMoves;
  };
  const Case cases[] = {
      {"the bar starting the key", 2, true, false},
      {"the bar changing the clef", 3, false, true},
      {"a plain bar", 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own part, because the deletion is left in place after the round trip.
    CPart* part = MusicPart(1, 6);
    // Two flats from bar 3 on; a bass clef inside bar 4, which bar 5 inherits.
    CKeySignatureChunk* key = DoInsertKeySignature(Bar(part, 2), ++document.counter);
    DoChangeKeySignature(key, 2, CKeySignatureChunk::kFlats, false);
    auto* bass = new CClefChunk(++document.counter, CClefChunk::kBass);
    // Position 12000 is inside the bar, so this clef does not open bar 4. Handing it on therefore
    // means turning it into a clef at the start of bar 5.
    bass->SetPositionRaw(12000);
    Bar(part, 3)->AddChunk(bass);
    // Bar 5 opens with no clef of its own.
    CMeasure* fifth = Bar(part, 4);
    // With a clef of its own, bar 5 would have nothing to inherit. The context chains are rebuilt
    // after the removal, and the assertion confirms that the bass clef now governs bar 5 before
    // anything is deleted.
    fifth->RemoveChunk(fifth->FindFirstChunk(ruz::MakeTag("clef")), true, nullptr);
    part->GetSystemManager()->RebuildContextChains();
    ASSERT_EQ(fifth->GetOpeningClef(), bass);

    // Taken before the deletion, since the columns after it shift left by one. With column 3
    // deleted, the bar at column 4 must afterwards be the same object at column 3 of the five that
    // remain.
    CMeasure* next = Bar(part, c.deleted + 1);
    const bool nextHadClef = next->FindClefAtStart() != nullptr;
    RoundTrip(1, [&] {
      transaction->Begin(1);
      part->GetSystemManager()->GetSystem(c.deleted)->DeleteUndoable(transaction.get());
      transaction->End();
    }, c.what);
    ASSERT_EQ(part->GetSystemManager()->GetSystemCount(), 5);
    CMeasure* after = Bar(part, c.deleted);
    ASSERT_EQ(after, next);
    if (c.keyMoves) {
      ASSERT_TRUE(after->IsKeySignatureOwner());
      EXPECT_EQ(after->GetKeySignature()->GetCount(), 2);
      EXPECT_EQ(after->GetKeySignature()->GetAccidentalKind(), CKeySignatureChunk::kFlats);
    }
    if (c.clefMoves) {
      ASSERT_FALSE(nextHadClef);
      CClefChunk* opening = after->FindClefAtStart();
      ASSERT_NE(opening, nullptr);
      EXPECT_EQ(opening->GetKind(), CClefChunk::kBass);
      // Counts every clef chunk in the bar, not just the opening one, so a second clef left beside
      // the handed-on one would fail.
      int32_t clefs = 0;
      for (CMeasureChunk* chunk : after->GetChunks()) clefs += chunk->GetTag() == ruz::MakeTag("clef") ? 1 : 0;
      EXPECT_EQ(clefs, 1) << "one clef opens the bar";
    }
    // With nothing to hand on, the next bar must neither gain nor lose an opening clef.
    if (!c.keyMoves && !c.clefMoves) EXPECT_EQ(after->FindClefAtStart() != nullptr, nextHadClef);
  }
}

TEST_F(MeasureEdits, DeletingTheLastBarMovesNothing) {
  CPart* part = MusicPart(1, 3);
  // The key starts in the very bar that is deleted, and no bar follows to take it. The loop at the
  // end checks that it is not handed backwards to an earlier bar either.
  CKeySignatureChunk* key = DoInsertKeySignature(Bar(part, 2), ++document.counter);
  DoChangeKeySignature(key, 2, CKeySignatureChunk::kFlats, false);
  part->GetSystemManager()->RebuildContextChains();
  RoundTrip(1, [&] {
    transaction->Begin(1);
    part->GetSystemManager()->GetSystem(2)->DeleteUndoable(transaction.get());
    transaction->End();
  }, "last bar");
  for (int32_t c = 0; c < 2; ++c) EXPECT_FALSE(Bar(part, c)->IsKeySignatureOwner()) << c;
}

TEST_F(MeasureEdits, ARangeDeleteWithoutSpansKeepsTheSlurAnchors) {
  CPart* part = MusicPart(1, 3);
  CStaff* staff = part->GetSystemManager()->GetStaff(0);
  // Both anchors lie in the bar whose whole length is deleted, so the range alone cannot spare
  // them; the result depends on the spans flag.
  Slur(staff, Bar(part, 1), 3000, Bar(part, 1), 25000);
  struct Case {
    const char* what;
    bool spans;
    int32_t events, anchors;
  };
  const Case cases[] = {{"spans excluded", false, 0, 2}, {"spans too", true, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoundTrip(1, [&] {
      transaction->Begin(1);
      Bar(part, 1)->DeleteChunksInRangeUndoable(transaction.get(), 0, 0, CMeasure::kBarEnd, c.spans, false);
      transaction->End();
    }, c.what);
    int32_t anchors = 0;
    // Start and end anchors both count as long chunk ends, so one intact slur gives 2.
    for (CMeasureChunk* chunk : Bar(part, 1)->GetChunks()) anchors += chunk->IsLongChunkEnd() ? 1 : 0;
    EXPECT_EQ(Events(Bar(part, 1)), c.events);
    EXPECT_EQ(anchors, c.anchors);
    // Brings the notes and the slur back for the next case, which works on the same bar, and then
    // drops the undone step from the redo side.
    ASSERT_EQ(history.Undo(), 1);
    history.DiscardRedo();
  }
}

TEST_F(MeasureEdits, ARepeatLastBarOnAHiddenBarWithNotesIsOneStepThatUndoes) {
  CPart* part = MusicPart(1, 3);
  CMeasure* bar = Bar(part, 1);
  // Set outside the step, so hidden is the state that undo has to return to.
  bar->SetVisibleRaw(false);
  // No Begin or End here, unlike the other edits: the call opens and closes its own step under
  // kStepRepeatLastBar. One undo must then restore the flag, the visibility and both events
  // together.
  RoundTrip(CMeasure::kStepRepeatLastBar, [&] { bar->MakeRepeatLastBarUndoable(transaction.get()); }, "repeat last");
  EXPECT_TRUE(bar->IsRepeatLast());
  EXPECT_TRUE(bar->IsVisible());
  EXPECT_EQ(Events(bar), 0);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_FALSE(bar->IsRepeatLast());
  EXPECT_FALSE(bar->IsVisible());
  EXPECT_EQ(Events(bar), 2);
}

TEST_F(MeasureEdits, ChunksDeletedByTag) {
  struct Case {
    const char* what;
    bool except;
    std::vector<uint32_t> tags;
    int32_t clefs, events;
  };
  const uint32_t clef = ruz::MakeTag("clef");
  // Each bar starts with one clef and two events. The first two cases reach the same counts by
  // opposite routes, naming what goes and naming what stays; the third keeps the events and loses
  // the clef.
  const Case cases[] = {
      {"every event", false, {CVerticalEventChunk::kTag}, 1, 0},
      {"everything but the clef", true, {clef}, 1, 0},
      {"everything but the events", true, {CVerticalEventChunk::kTag}, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPart* part = MusicPart(1, 1);
    CMeasure* bar = Bar(part, 0);
    RoundTrip(1, [&] {
      transaction->Begin(1);
      // The except form takes the whole list of tags, the other a single tag, so a case with
      // except false has just its first tag used.
      if (c.except)
        bar->DeleteChunksExceptTagsUndoable(transaction.get(), c.tags);
      else
        bar->DeleteChunksOfTagUndoable(transaction.get(), c.tags[0], false);
      transaction->End();
    }, c.what);
    int32_t clefs = 0;
    for (CMeasureChunk* chunk : bar->GetChunks()) clefs += chunk->GetTag() == clef ? 1 : 0;
    EXPECT_EQ(clefs, c.clefs);
    EXPECT_EQ(Events(bar), c.events);
  }
}

}  // namespace
