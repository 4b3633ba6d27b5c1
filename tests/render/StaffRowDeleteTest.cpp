// Deleting a staff row of a line: its texts and tempo marks go to the neighbouring row, a
// key signature begun in its bars to the bar after them, and its bars are emptied and hidden.
#include <gtest/gtest.h>

#include "render/PageLayout.h"
#include "render/RecordingSurface.h"
#include "render/ScorePage.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/TempoChunks.h"
#include "score/model/TextChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"

namespace cant::render {
namespace {

class StaffRowDelete : public ::testing::Test {
 protected:
  void SetUp() override { test::DrawPianoPage(piano, painter, &rec, 1.0); }
  CSystemLayout* Line(int32_t i) const { return piano.part->GetPage(0)->GetLine(i); }
  test::PianoScore piano;
  CScorePainter painter{&piano.score.GetTextStyles()};
  CRecordingSurface rec;
};

TEST_F(StaffRowDelete, TextsGoToTheOtherRowKeysToTheNextBarAndTheBarsAreHidden) {
  struct Case {
    int32_t row;       // the row deleted
    int32_t receiver;  // where its texts go
  };
  // The top row hands its texts down; the line's last row up.
  for (const Case& c : {Case{0, 1}, Case{1, 0}}) {
    SCOPED_TRACE(c.row);
    test::PianoScore fresh;
    CScorePainter freshPainter{&fresh.score.GetTextStyles()};
    CRecordingSurface surface;
    test::DrawPianoPage(fresh, freshPainter, &surface, 1.0);
    CSystemLayout* line = fresh.part->GetPage(0)->GetLine(0);
    CStaffLayout* row = line->GetRow(c.row);
    CStaffLayout* receiver = line->GetRow(c.receiver);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->GetMeasures().size(), receiver->GetMeasures().size());
    CMeasure* bar = row->GetMeasures()[1];
    auto* text = new CTextChunk(++fresh.document.counter);
    text->SetLines(CTextLines("dolce", 0));
    text->SetPositionRaw(6000);
    bar->AddChunk(text);
    auto* tempo = new CTempoSymbolChunk(++fresh.document.counter, 1);
    tempo->SetPositionRaw(9000);
    bar->AddChunk(tempo);
    // A key signature begun in the row's last bar of the line moves on to the next line.
    CMeasure* last = row->GetMeasures().back();
    CKeySignatureChunk* key = DoInsertKeySignature(last, ++fresh.document.counter);
    DoChangeKeySignature(key, 2, CKeySignatureChunk::kFlats, false);
    CMeasure* after = last->GetNextInStaff();
    ASSERT_NE(after, nullptr);

    ASSERT_TRUE(row->DeleteStaffUndoable(nullptr));
    CMeasure* target = receiver->GetMeasures()[1];
    EXPECT_EQ(text->GetMeasure(), target);
    EXPECT_EQ(text->GetPosition(), 6000);
    EXPECT_EQ(tempo->GetMeasure(), target);
    for (CMeasure* m : row->GetMeasures()) {
      EXPECT_FALSE(m->IsVisible());
      EXPECT_TRUE(m->GetChunks().empty());
    }
    ASSERT_TRUE(after->IsKeySignatureOwner());
    EXPECT_EQ(after->GetKeySignature()->GetCount(), 2);
    EXPECT_EQ(after->GetKeySignature()->GetAccidentalKind(), CKeySignatureChunk::kFlats);
    // The receiving row keeps its own bars.
    for (CMeasure* m : receiver->GetMeasures()) EXPECT_TRUE(m->IsVisible());
  }
}

TEST_F(StaffRowDelete, RowsOfDifferentBarCountsKeepTheirTexts) {
  CStaffLayout* top = Line(0)->GetRow(0);
  CStaffLayout* other = Line(2)->GetRow(0);  // three bars against four
  ASSERT_NE(top->GetMeasures().size(), other->GetMeasures().size());
  auto* text = new CTextChunk(++piano.document.counter);
  text->SetLines(CTextLines("p", 0));
  CMeasure* bar = top->GetMeasures()[0];
  bar->AddChunk(text);
  EXPECT_FALSE(top->MoveTextsToUndoable(nullptr, other));
  EXPECT_EQ(text->GetMeasure(), bar);
}

}  // namespace
}  // namespace cant::render
