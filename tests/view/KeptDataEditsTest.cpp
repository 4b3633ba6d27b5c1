// Edits whose undo and redo must give back everything they touched: a grace note comes back
// as a grace note, compared with the saved bytes.
#include "view/NoteEntryFixture.h"

#include "base/RuzStream.h"
#include "files/ScoreFileWriter.h"

using namespace note_entry_test;

namespace {

// Compared with EXPECT_TRUE so that a mismatch names its first differing byte, not the whole file.
::testing::AssertionResult SameBytes(const std::string& a, const std::string& b) {
  if (a == b) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return ::testing::AssertionFailure() << "files differ from byte " << i << " (sizes " << a.size() << ", " << b.size() << ")";
}

std::string Saved(const CScore& score) {
  RuzStreamWriter writer;
  if (!WriteScoreFile(score, writer)) return {};
  return std::string(reinterpret_cast<const char*>(writer.Data()), writer.Length());
}

TEST_F(NoteEntry, AGraceNoteInsertedComesBackAsAGraceNoteOnRedo) {
  CMeasure* bar = Bar(4);
  engine_->SelectStaffAt(EditPoint::FromPixels(XOf(bar, 0.5), YOf(bar, kMiddleLine), 1.0));
  const std::string before = Saved(*doc_.GetScore());
  ASSERT_EQ(engine_->InsertNoteAt(XOf(bar, 0.5) * 100, 5, 0x88004, 0, false, true, false), 0);
  ASSERT_EQ(Events(bar).size(), 1u);
  EXPECT_TRUE(Events(bar).front()->IsGrace());
  const std::string edited = Saved(*doc_.GetScore());
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_TRUE(Events(bar).empty());
  EXPECT_EQ(Saved(*doc_.GetScore()), before);
  ASSERT_TRUE(engine_->UndoStep(true));
  ASSERT_EQ(Events(bar).size(), 1u);
  EXPECT_TRUE(Events(bar).front()->IsGrace()) << "redo gives back a grace note, not a plain one";
  EXPECT_EQ(Saved(*doc_.GetScore()), edited);
}

// Moving the first event of a triplet takes the triplet's start anchor along to just before
// it; the saved file is that of the same two moves made by hand, and undo gives the bytes back.
TEST_F(TupletEntry, MovingATupletsFirstEventTakesItsStartAnchorAlong) {
  CMeasure* bar = Bar(3);
  Group(bar, 3, 6, 6000);
  FocusRow(bar);
  ASSERT_TRUE(engine_->InsertTupletOverSelection(16499, 0, 0, false));
  Deselect();
  // The group was put in by hand: let the bar work out its notes' context once.
  bar->ApplyClefAndKeyContext();
  Paint();
  CTupletChunkData* tuplet = LastTuplet(bar);
  ASSERT_NE(tuplet, nullptr);
  tuplet->RebuildChunks();
  ASSERT_EQ(tuplet->GetMemberCount(), 3);
  CMeasureChunk* start = tuplet->GetStartAnchor();
  CMeasureChunk* end = tuplet->GetEndAnchor();
  ASSERT_TRUE(start && end);
  ASSERT_LT(start->GetPosition(), 6000);
  const int32_t endAt = end->GetPosition();
  CVerticalEventChunk* first = Events(bar).front();
  ASSERT_EQ(first->GetPosition(), 6000);
  const std::string before = Saved(*doc_.GetScore());

  // Moved left, past the anchor: the anchor follows to one before the event.
  CUndoTransaction* transaction = doc_.GetTransaction();
  ASSERT_TRUE(first->CanSetPosition(2000, nullptr));
  transaction->Begin(44093);
  first->SetPositionUndoable(transaction, 2000);
  transaction->End();
  EXPECT_EQ(first->GetPosition(), 2000);
  EXPECT_EQ(start->GetPosition(), 1999);
  EXPECT_EQ(end->GetPosition(), endAt) << "the end anchor belongs to the last event";
  const std::string moved = Saved(*doc_.GetScore());

  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(first->GetPosition(), 6000);
  EXPECT_TRUE(SameBytes(Saved(*doc_.GetScore()), before));

  // The same two positions set by hand give the same file.
  const int32_t startAt = start->GetPosition();
  first->SetPositionRaw(2000);
  start->SetPositionRaw(1999);
  bar->SortChunks();
  EXPECT_TRUE(SameBytes(Saved(*doc_.GetScore()), moved));
  first->SetPositionRaw(6000);
  start->SetPositionRaw(startAt);
  bar->SortChunks();
  EXPECT_TRUE(SameBytes(Saved(*doc_.GetScore()), before));

  ASSERT_TRUE(engine_->UndoStep(true));
  EXPECT_EQ(start->GetPosition(), 1999);
  EXPECT_TRUE(SameBytes(Saved(*doc_.GetScore()), moved));
}

}  // namespace
