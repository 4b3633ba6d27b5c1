// The drags on the graphical controllers: velocities drawn over the notes, tempo marks drawn
// along a line's first row, each drag one undo step.
#include "view/NoteEntryFixture.h"

#include "score/model/TempoChunks.h"

using namespace note_entry_test;

namespace {

class ControllerDrags : public NoteEntry {
 protected:
  // The y of a fixed step of the controller band on the bar's row.
  int32_t YOfFixed(CMeasure* bar, int32_t fixed) {
    YOf(bar, kMiddleLine);
    auto& painter = engine_->GetPainter();
    for (int32_t y = 0; y < 1400; ++y)
      if ((static_cast<uint32_t>(painter.YToFixedStep(y, 0, 0x8000000)) & 0xD0FFFFFF) <= static_cast<uint32_t>(fixed))
        return y;
    return -1;
  }
  std::vector<CTempoMarkChunk*> TempoMarks(CMeasure* bar) {
    std::vector<CTempoMarkChunk*> out;
    for (CMeasureChunk* chunk : bar->GetChunks())
      if (auto* mark = dynamic_cast<CTempoMarkChunk*>(chunk)) out.push_back(mark);
    return out;
  }
};

TEST_F(ControllerDrags, AVelocityDragSetsTheNotesItPassesInOneStep) {
  engine_->ChooseGraph(CScoreEditEngine::kGraphVelocity);
  CMeasure* bar = Bar(0);
  const int32_t y = YOfFixed(bar, 0x7FF900 + 44 * 100);
  ASSERT_GE(y, 0);
  engine_->OnLButtonDown(XOf(bar, 0.0) + 1, y, CScoreEditEngine::kFlagLeft);
  EXPECT_EQ(engine_->GetDragKind(), CScoreEditEngine::kDragVelocity);
  EXPECT_TRUE(engine_->OnMouseMove(XOf(bar, 1.0) - 1, y, CScoreEditEngine::kFlagLeft));
  engine_->OnLButtonUp(XOf(bar, 1.0) - 1, y);
  EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
  EXPECT_EQ(LastStep(), "Change velocity");
  for (CVerticalEventChunk* e : Events(bar)) {
    auto* stem = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(0));
    ASSERT_NE(stem, nullptr);
    EXPECT_NEAR(stem->GetNotes().front()->GetVelocity(), 100, 2);
  }
  // The notes of the next bar were not passed over.
  EXPECT_EQ(FirstStem(Bar(1))->GetNotes().front()->GetVelocity(), CNoteChunk::kDefaultVelocity);
  // One undo gives every velocity back.
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(FirstStem(Bar(0))->GetNotes().front()->GetVelocity(), CNoteChunk::kDefaultVelocity);
  // Neither the right button nor the tools act while a graph shows.
  ChooseTool(kQuarter);
  engine_->ChooseGraph(CScoreEditEngine::kGraphVelocity);
  engine_->ChooseGraph(CScoreEditEngine::kGraphVelocity);
  ASSERT_TRUE(engine_->IsVelocityGraphShown());
  Click(XOf(Bar(4), 0.5), YOf(Bar(4), kMiddleLine), false);
  EXPECT_TRUE(Events(Bar(4)).empty());
}

TEST_F(ControllerDrags, ATempoClickSetsAHiddenMarkFromItsHeightAndADragCarriesIt) {
  struct Case {
    int32_t offset;
    int32_t tempo;
  } cases[] = {{0, 30}, {5632, 200}, {33 * 60, 90}};
  CMeasure* bar = Bar(0);
  engine_->SelectStaffAt(EditPoint::FromPixels(XOf(bar, 0.5), YOf(bar, kMiddleLine), 1.0));
  for (const Case& c : cases) {
    doc_.GetTransaction()->Begin(edit_steps::kEditTempo);
    ASSERT_TRUE(engine_->InsertTempoMarkAt(XOf(bar, 0.5) * 100, 0x8000000 | (0x7FF900 + c.offset)));
    doc_.GetTransaction()->End();
    ASSERT_EQ(TempoMarks(bar).size(), 1u);
    EXPECT_EQ(TempoMarks(bar).front()->GetTempo(), c.tempo) << c.offset;
    EXPECT_TRUE(TempoMarks(bar).front()->IsHidden());
    ASSERT_TRUE(engine_->UndoStep(false));
    engine_->SelectStaffAt(EditPoint::FromPixels(XOf(bar, 0.5), YOf(bar, kMiddleLine), 1.0));
  }
  // Outside the band: nothing.
  EXPECT_FALSE(engine_->InsertTempoMarkAt(XOf(bar, 0.5) * 100, 0x7FF900 - 1));
  EXPECT_FALSE(engine_->InsertTempoMarkAt(XOf(bar, 0.5) * 100, 0x7FF900 + 5633));

  // A mark further on; then a click on the tempo row and a drag right over that mark and back.
  doc_.GetTransaction()->Begin(edit_steps::kEditTempo);
  ASSERT_TRUE(engine_->InsertTempoMarkAt(XOf(bar, 0.6) * 100, 0x7FF900 + 5632));
  doc_.GetTransaction()->End();
  engine_->ChooseGraph(CScoreEditEngine::kGraphTempo);
  const int32_t y = YOfFixed(bar, 0x7FF900 + 33 * 60);
  ASSERT_GE(y, 0);
  engine_->OnLButtonDown(XOf(bar, 0.3), y, CScoreEditEngine::kFlagLeft);
  EXPECT_EQ(engine_->GetDragKind(), CScoreEditEngine::kDragTempo);
  ASSERT_EQ(TempoMarks(bar).size(), 2u);
  engine_->OnMouseMove(XOf(bar, 0.8), y, CScoreEditEngine::kFlagLeft);
  ASSERT_EQ(TempoMarks(bar).size(), 1u) << "the mark passed over goes";
  const int32_t clicked = TempoMarks(bar).front()->GetTempo();
  EXPECT_NEAR(clicked, 90, 2);
  engine_->OnMouseMove(XOf(bar, 0.5), y - 40, CScoreEditEngine::kFlagLeft);
  ASSERT_EQ(TempoMarks(bar).size(), 2u);
  for (CTempoMarkChunk* mark : TempoMarks(bar)) EXPECT_EQ(mark->GetTempo(), clicked) << "the click's tempo, whatever the y";
  engine_->OnLButtonUp(XOf(bar, 0.5), y);
  EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
  EXPECT_EQ(LastStep(), "Edit tempo");
  ASSERT_TRUE(engine_->UndoStep(false));
  ASSERT_EQ(TempoMarks(Bar(0)).size(), 1u) << "the whole drag is one step";
  EXPECT_EQ(TempoMarks(Bar(0)).front()->GetTempo(), 200) << "the deleted mark's tempo comes back";
  EXPECT_TRUE(TempoMarks(Bar(0)).front()->IsHidden());
}

}  // namespace
