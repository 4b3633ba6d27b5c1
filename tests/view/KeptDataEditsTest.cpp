// Edits whose undo and redo must give back everything they touched: a grace note comes back
// as a grace note, compared with the saved bytes.
#include "view/NoteEntryFixture.h"

#include "base/RuzStream.h"
#include "files/ScoreFileWriter.h"

using namespace note_entry_test;

namespace {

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

}  // namespace
