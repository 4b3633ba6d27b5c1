// The Voice-mode click (the touched note or rest goes to the current voice) and the
// Hidden-symbols mode (the rows' hits made again with their handles, a click with no tool
// hides or shows what it touches).
#include "view/NoteEntryFixture.h"

#include "render/LayoutPools.h"
#include "render/PageLayout.h"
#include "render/SystemLayout.h"
#include "score/model/HitPool.h"
#include "score/model/MarkChunks.h"

using namespace note_entry_test;

namespace {

class VoiceAndHidden : public NoteEntry {
 protected:
  // A point on the stem's head where the hover touches the stem.
  std::pair<int32_t, int32_t> StemPoint(CStemChunk* stem, CMeasure* bar) {
    const int32_t y = YOf(bar, Head(stem) & 0xFFFF);
    for (int32_t x = XOf(bar, 0.0); x < XOf(bar, 1.0); ++x) {
      engine_->OnMouseMove(x, y, 0);
      if (engine_->GetTouched() && engine_->GetTouched()->owner == stem) return {x, y};
    }
    ADD_FAILURE() << "no point touches the stem";
    return {0, 0};
  }
  void Mode(uint32_t exclusive, bool hidden = false) {
    g_paletteManager.UncheckTools(true);
    g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask | palette_mode::kHiddenSymbols,
                                  exclusive | (hidden ? palette_mode::kHiddenSymbols : 0));
  }
};

TEST_F(VoiceAndHidden, AVoiceModeClickMovesTheTouchedStemToTheCurrentVoice) {
  CMeasure* bar = Bar(0);
  CStemChunk* stem = FirstStem(bar);
  ASSERT_NE(stem, nullptr);
  const int32_t before = stem->GetVoice();
  engine_->SetVoice(3);
  Mode(palette_mode::kVoice);
  const auto [x, y] = StemPoint(stem, bar);
  Click(x, y);
  EXPECT_EQ(stem->GetVoice(), 2);
  EXPECT_EQ(LastStep(), "Change voice");
  EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(stem->GetVoice(), before);
  // Nothing touched: no step.
  const size_t steps = History()->GetListTexts(CUndoHistory::kCommandUndo).size();
  Click(XOf(Bar(4), 0.5), YOf(Bar(4), kBottomLine - 12));
  EXPECT_EQ(History()->GetListTexts(CUndoHistory::kCommandUndo).size(), steps);
}

// With all voices chosen (the voice menu's "All") there is no one voice to give: a click
// leaves the stem in its voice, with its permanent voice, and opens no step.
TEST_F(VoiceAndHidden, AVoiceModeClickWithAllVoicesLeavesTheStemAlone) {
  CMeasure* bar = Bar(0);
  CStemChunk* stem = FirstStem(bar);
  ASSERT_NE(stem, nullptr);
  const int32_t voice = stem->GetVoice();
  const int32_t permanent = stem->GetPermanentVoice();
  engine_->SetVoice(5);
  Mode(palette_mode::kVoice);
  const size_t steps = History()->GetListTexts(CUndoHistory::kCommandUndo).size();
  const auto [x, y] = StemPoint(stem, bar);
  Click(x, y);
  EXPECT_EQ(stem->GetVoice(), voice);
  EXPECT_EQ(stem->GetPermanentVoice(), permanent);
  EXPECT_EQ(History()->GetListTexts(CUndoHistory::kCommandUndo).size(), steps);
  EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
}

TEST_F(VoiceAndHidden, HiddenSymbolsShowHiddenMarksWithHandlesAndAClickHidesOrShows) {
  CMeasure* bar = Bar(3);
  // A dynamics mark entered in Hidden-symbols mode is hidden: no hit outside the mode.
  g_paletteManager.SetModeFlags(palette_mode::kHiddenSymbols, palette_mode::kHiddenSymbols);
  ChooseTool(16511);
  Click(XOf(bar, 0.5), YOf(bar, kBottomLine - 6));
  CDynaSymbolChunk* mark = nullptr;
  for (CMeasureChunk* chunk : bar->GetChunks())
    if (auto* d = dynamic_cast<CDynaSymbolChunk*>(chunk)) mark = d;
  ASSERT_NE(mark, nullptr);
  EXPECT_TRUE(mark->IsHidden());

  // Nudge mode with and without hidden symbols: the row's hits are made again for the mode and
  // the mark keeps its handle.
  int32_t mx = 0, my = 0;
  for (const bool hidden : {false, true, false}) {
    Mode(palette_mode::kNudge, hidden);
    YOf(bar, kMiddleLine);  // the bar's row is the current one
    Paint();
    CEditHandle* handle = HandleOf(mark);
    ASSERT_NE(handle, nullptr) << hidden;
    mx = handle->drawnX;
    my = handle->drawnY;
  }
  // A click on the mark with no tool shows it.
  Mode(palette_mode::kInsert, true);
  Paint();
  engine_->OnMouseMove(mx, my, 0);
  Click(mx, my);
  EXPECT_FALSE(mark->IsHidden());

  // Insert mode, Hidden symbols, no tool: a click on the note shows or hides its stem, a click
  // on the mark shows it; each its own step.
  CStemChunk* stem = FirstStem(Bar(0));
  ASSERT_NE(stem, nullptr);
  Mode(palette_mode::kInsert, true);
  Paint();
  const auto [x, y] = StemPoint(stem, Bar(0));
  Click(x, y);
  EXPECT_TRUE(stem->IsHidden());
  const auto [x2, y2] = StemPoint(stem, Bar(0));
  Click(x2, y2);
  EXPECT_FALSE(stem->IsHidden());
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_TRUE(stem->IsHidden());
}

}  // namespace
