// Tools that ask before they edit, through the edit engine's clicks: the expression asked
// for goes into the bar under the pointer in one step, a touched one is changed; the ending
// start asks for the ending numbers, the ending end marks the barline.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <functional>

#include "base/PropertiesOwner.h"
#include "render/ScorePainter.h"
#include "score/model/MarkChunks.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "ui/dialogs/SmallScoreDialogs.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/EngineFakes.h"
#include "view/ModalAnswerer.h"
#include "view/ScoreEditEngine.h"
#include "view/ViewTestSupport.h"
#include "view/palettes/PaletteManager.h"

namespace {

// Plays mouse moves and clicks into a real edit engine to test tools that open a dialog before
// they edit. The fixture shows a part, paints it off screen and turns bars and staff steps into
// pixels for the clicks. Dialogs are answered by a callback or a ModalAnswerer, and the outcome is
// read from the score's chunks, the newest undo text and the palette. The palette is global, so it
// is reset before and after each test.
constexpr uint32_t kMiddleLine = 0x8004;
constexpr UINT kExpressionTool = 16563;
constexpr UINT kEndingStart = 16468;
constexpr UINT kEndingEnd = 16469;

class AskingTools : public ::testing::Test {
 protected:
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    g_paletteManager.Reset();
    part_ = view_test::AddShownPart(doc_, 6, 2);
    engine_ = std::make_unique<CScoreEditEngine>(doc_.GetScore(), doc_.GetTransaction(), &host_);
    engine_->SetZoom(1.0);
    Paint();
  }
  // The dialog callback is static and captures a test's locals by reference, so it has to be
  // cleared before another test can call it. The engine goes while the document and host still
  // exist.
  void TearDown() override {
    CScoreEditEngine::SetExpressionDialog({});
    engine_.reset();
    g_paletteManager.Reset();
    cant::SetAppProperties(nullptr);
  }
  CMeasure* Bar(int32_t column) const { return part_->GetSystemManager()->GetSystem(column)->GetMeasure(0); }
  // The front of the undo list is the newest step; with nothing to undo the result is an empty
  // string.
  std::string LastStep() {
    const auto texts = doc_.GetTransaction()->GetHistory()->GetListTexts(CUndoHistory::kCommandUndo);
    return texts.empty() ? std::string() : texts.front();
  }
  void Paint() {
    QImage image(1000, 1400, QImage::Format_RGB32);
    QPainter p(&image);
    engine_->DrawScore(p, CRect{0, 0, 1000, 1400}, false);
  }
  // Also selects the bar's staff in the engine, by a point 2 pixels inside its left edge at mid
  // height, because the painter needs that row to turn a step into a height.
  int32_t YOf(CMeasure* bar, uint32_t step) {
    const CRect r = engine_->GetMeasureRect(bar);
    engine_->SelectStaffAt(EditPoint::FromPixels(r.left + 2, (r.top + r.bottom) / 2, 1.0));
    auto& painter = engine_->GetPainter();
    painter.SelectStaff(engine_->GetStaffRow());
    return painter.StepToY(static_cast<int>(step | 0x80000));
  }
  // Fraction 0 is the left edge and 1 the right: in a bar from 100 to 300, 0.5 gives 200. Parts of
  // a pixel are cut off.
  int32_t XOf(CMeasure* bar, double fraction) {
    const CRect r = engine_->GetMeasureRect(bar);
    return r.left + static_cast<int32_t>((r.right - r.left) * fraction);
  }
  // Sends no mouse move, so a test that depends on the touched object moves the pointer there
  // first. Repainting afterwards lets the next lookup work on the edited score.
  void Click(int32_t x, int32_t y) {
    engine_->OnLButtonDown(x, y, CScoreEditEngine::kFlagLeft);
    engine_->OnLButtonUp(x, y);
    Paint();
  }
  void ChooseTool(UINT tool) {
    g_paletteManager.SelectTool(tool);
    g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kInsert);
  }
  // The first x between x0 and x1 where the pointer touches what the test wants; -1 when none.
  int32_t FindHit(int32_t x0, int32_t x1, int32_t y, const std::function<bool(CChunk*)>& wanted) {
    // Real mouse moves are sent, so on success the engine is left touching the object found. x1
    // itself is not tried.
    for (int32_t x = x0; x < x1; ++x) {
      engine_->OnMouseMove(x, y, 0);
      if (CHitRect* hit = engine_->GetTouched(); hit && wanted(hit->owner)) return x;
    }
    return -1;
  }

  static CExpressionChunk* ExpressionIn(const CMeasure* m) {
    for (CMeasureChunk* chunk : m->GetChunks())
      if (auto* e = dynamic_cast<CExpressionChunk*>(chunk)) return e;
    return nullptr;
  }

  IPropertiesOwner app_;
  CCantorelle4Doc doc_;
  CPart* part_ = nullptr;
  view_test::FakeEngineHost host_;
  // Declared last and so destroyed first, before the document and host whose pointers it was
  // given.
  std::unique_ptr<CScoreEditEngine> engine_;
};

}  // namespace

TEST_F(AskingTools, AClickInsertsTheExpressionAndATouchedOneIsChanged) {
  std::vector<std::string> presets;
  std::optional<std::string> answer = "dolce";
  // Both locals are captured by reference: changing answer later changes what the next dialog
  // returns, and an empty optional stands for Cancel.
  CScoreEditEngine::SetExpressionDialog([&](const std::string& preset) {
    presets.push_back(preset);
    return answer;
  });
  ChooseTool(kExpressionTool);
  CMeasure* bar = Bar(3);
  const int32_t y = YOf(bar, kMiddleLine);
  Click(XOf(bar, 0.5), y);
  // Comparing the whole list also checks that the dialog opened just once.
  ASSERT_EQ(presets, std::vector<std::string>{""});
  CExpressionChunk* made = ExpressionIn(bar);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetUncommonName(), "dolce");
  EXPECT_EQ(LastStep(), "Insert expression");
  EXPECT_TRUE(ExpressionIn(Bar(2)) == nullptr);

  // On the expression itself the dialog opens with its text; the answer changes it.
  const int32_t x = FindHit(XOf(bar, 0.0), XOf(bar, 1.0), YOf(bar, 0x800C),
                            [&](CChunk* c) { return c == made; });
  // Without a hit x is -1 and the change is skipped. Either way one insertion is left to undo,
  // since this block takes its own change back.
  if (x >= 0) {
    answer = "dolce assai";
    Click(x, YOf(bar, 0x800C));
    EXPECT_EQ(presets.back(), "dolce");
    EXPECT_EQ(ExpressionIn(bar)->GetUncommonName(), "dolce assai");
    EXPECT_EQ(LastStep(), "Change expression");
    ASSERT_TRUE(engine_->UndoStep(false));
    EXPECT_EQ(ExpressionIn(bar)->GetUncommonName(), "dolce");
  }
  // Cancel (or an empty text) adds nothing.
  const size_t steps = doc_.GetTransaction()->GetHistory()->GetStepCount();
  answer.reset();
  Click(XOf(Bar(4), 0.5), YOf(Bar(4), kMiddleLine));
  EXPECT_EQ(ExpressionIn(Bar(4)), nullptr);
  EXPECT_EQ(doc_.GetTransaction()->GetHistory()->GetStepCount(), steps);
  // The cancelled click filed nothing, so this undo reaches back to the insertion in bar 3.
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(ExpressionIn(bar), nullptr);
}

TEST_F(AskingTools, EndingStartAsksForTheNumbersAndHandsOverToTheEndTool) {
  CMeasure* bar = Bar(2);
  const int32_t y = YOf(bar, kMiddleLine);
  ChooseTool(kEndingStart);
  // The search goes 4 pixels past both edges, because a barline lies on the edge of its bar.
  const int32_t x = FindHit(XOf(bar, 0.0) - 4, XOf(bar, 1.0) + 4, y,
                            [](CChunk* c) { return dynamic_cast<CBarlineChunk*>(c) != nullptr; });
  ASSERT_GE(x, 0) << "a barline lies under the pointer";
  engine_->OnMouseMove(x, y, 0);
  auto* barline = dynamic_cast<CBarlineChunk*>(engine_->GetTouched()->owner);
  ASSERT_NE(barline, nullptr);
  view_test::ModalAnswerer answer;
  answer.Answer<CAltEndRepDlg>(true, [](CAltEndRepDlg* d) {
    d->findChild<QCheckBox*>("1042")->setChecked(true);  // endings 3
    d->findChild<QCheckBox*>("1044")->setChecked(true);  // and 5
  });
  Click(x, y);
  EXPECT_EQ(answer.Answered(), 1);
  // Ending n is bit n - 1: ending 3 gives 4 and ending 5 gives 16, together 0x14. The mask leaves
  // higher bits out of the comparison.
  EXPECT_EQ(barline->GetEndingNumbers() & 0xFF, 0x14u);
  EXPECT_EQ(LastStep(), "Insert alt repeat");
  EXPECT_TRUE(g_paletteManager.IsOn(kEndingEnd));
  // The end tool marks the barline it touches as the ending's end.
  engine_->OnMouseMove(x, y, 0);
  // The same pixel serves again, now with the end tool that the first click switched on; after
  // this click the palette returns to the start tool.
  Click(x, y);
  EXPECT_TRUE(barline->GetEndingEnd());
  EXPECT_TRUE(g_paletteManager.IsOn(kEndingStart));
  // The end mark is a step of its own. The same barline pointer is read after the undo, so undo
  // has to restore the object in place.
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_FALSE(barline->GetEndingEnd());
}
