// Dragging barlines in Nudge mode: the barline at the end of a line makes every bar of the line
// wider or narrower with it (the bars that then fit move between lines); a barline inside a
// line moves between its two bars. Each drag is one step that undo and redo take back and
// give again byte for byte.
#include "view/NoteEntryFixture.h"

#include "undo/ops/UndoFixture.h"

using namespace note_entry_test;

namespace {

class BarlineDrag : public NoteEntry {
 protected:
  // The bar columns of the first line, and its row.
  CSystemLayout* FirstLine() {
    engine_->SelectStaffAt(EditPoint::FromPixels(XOf(Bar(0), 0.5), YOf(Bar(0), kMiddleLine), 1.0));
    return engine_->GetStaffRow() ? engine_->GetStaffRow()->GetLine() : nullptr;
  }
  static std::vector<CSystem*> Columns(const CSystemLayout* line) {
    std::vector<CSystem*> out;
    for (const auto& entry : line->GetColumns()) out.push_back(entry.column);
    return out;
  }
};

TEST_F(BarlineDrag, ALineEndOrABarlineDraggedResizesBarsInOneStep) {
  struct Case {
    const char* name;
    bool lineEnd;  // else the barline after the line's first bar
    int32_t dx;    // pixels, at 100 score units each
  };
  const Case cases[] = {
      {"line end dragged shorter", true, -130},
      {"line end dragged longer", true, 60},
      {"barline dragged right", false, 30},
      {"barline dragged left", false, -30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSystemLayout* line = FirstLine();
    ASSERT_NE(line, nullptr);
    const std::vector<CSystem*> columns = Columns(line);
    ASSERT_GE(columns.size(), 3u);
    ASSERT_LT(columns.size(), static_cast<size_t>(Grid()->GetSystemCount())) << "a second line follows";
    std::vector<int32_t> shown;
    int64_t usable = 0;
    for (CSystem* column : columns) {
      shown.push_back(column->GetDisplayWidth());
      usable += column->GetDisplayWidth();
    }
    CBarlineChunk* barline = c.lineEnd ? columns.back()->GetRightBarline() : columns.front()->GetRightBarline();
    ASSERT_NE(barline, nullptr);

    g_paletteManager.UncheckTools(true);
    g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kNudge);
    FirstLine();
    Paint();
    CEditHandle* handle = HandleOf(barline);
    ASSERT_NE(handle, nullptr) << "the barline shows a handle in Nudge mode";
    const std::string before = undo_test::SavedBytes(*doc_.GetScore());
    const size_t steps = History()->GetListTexts(CUndoHistory::kCommandUndo).size();
    const int32_t x = handle->drawnX, y = handle->drawnY;
    engine_->OnLButtonDown(x, y, CScoreEditEngine::kFlagLeft);
    ASSERT_EQ(engine_->GetDragKind(), CScoreEditEngine::kDragNudge);
    engine_->OnMouseMove(x + c.dx / 2, y, CScoreEditEngine::kFlagLeft);
    engine_->OnMouseMove(x + c.dx, y, CScoreEditEngine::kFlagLeft);
    engine_->OnLButtonUp(x + c.dx, y);
    Paint();
    EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
    EXPECT_EQ(History()->GetListTexts(CUndoHistory::kCommandUndo).size(), steps + 1);
    EXPECT_EQ(LastStep(), "Edit object's shape and position");

    const int64_t d = int64_t(c.dx) * 100;
    const int64_t slack = 200;  // the handle's drawn place is rounded to a pixel
    if (c.lineEnd) {
      // Every bar of the line by one factor: (usable + d) / usable of its shown width.
      for (size_t i = 0; i < columns.size(); ++i) {
        const int64_t want = int64_t(shown[i]) * (usable + d) / usable;
        EXPECT_NEAR(columns[i]->GetWidth(), want, slack * shown[i] / usable + 1) << "bar " << i;
      }
      // The bars that fit now: a shorter line takes the next bar up, a longer one gives its
      // last bar away.
      const size_t now = Columns(FirstLine()).size();
      if (c.dx < 0) EXPECT_GT(now, columns.size());
      else EXPECT_LT(now, columns.size());
    } else {
      // The first bar takes what the second gives; the other bars keep their shown widths.
      EXPECT_NEAR(columns[0]->GetWidth(), shown[0] + d, slack);
      EXPECT_NEAR(columns[1]->GetWidth(), shown[1] - d, slack);
      EXPECT_EQ(columns[0]->GetWidth() + columns[1]->GetWidth(), shown[0] + shown[1]);
      for (size_t i = 2; i < columns.size(); ++i) EXPECT_EQ(columns[i]->GetWidth(), shown[i]) << "bar " << i;
    }
    const std::string edited = undo_test::SavedBytes(*doc_.GetScore());
    EXPECT_NE(edited, before);
    ASSERT_TRUE(engine_->UndoStep(false));
    EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(*doc_.GetScore()), before), "") << "undo";
    ASSERT_TRUE(engine_->UndoStep(true));
    EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(*doc_.GetScore()), edited), "") << "redo";
    ASSERT_TRUE(engine_->UndoStep(false));
    doc_.LayoutAll();
    Paint();
  }
}

}  // namespace
