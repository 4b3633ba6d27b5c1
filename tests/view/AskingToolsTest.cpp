// Tools that ask before they edit, through the edit engine's clicks: the ending start asks
// for the ending numbers, the ending end marks the barline.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <functional>

#include "base/PropertiesOwner.h"
#include "render/ScorePainter.h"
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

constexpr uint32_t kMiddleLine = 0x8004;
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
  void TearDown() override {
    engine_.reset();
    g_paletteManager.Reset();
    cant::SetAppProperties(nullptr);
  }
  CMeasure* Bar(int32_t column) const { return part_->GetSystemManager()->GetSystem(column)->GetMeasure(0); }
  std::string LastStep() {
    const auto texts = doc_.GetTransaction()->GetHistory()->GetListTexts(CUndoHistory::kCommandUndo);
    return texts.empty() ? std::string() : texts.front();
  }
  void Paint() {
    QImage image(1000, 1400, QImage::Format_RGB32);
    QPainter p(&image);
    engine_->DrawScore(p, CRect{0, 0, 1000, 1400}, false);
  }
  int32_t YOf(CMeasure* bar, uint32_t step) {
    const CRect r = engine_->GetMeasureRect(bar);
    engine_->SelectStaffAt(EditPoint::FromPixels(r.left + 2, (r.top + r.bottom) / 2, 1.0));
    auto& painter = engine_->GetPainter();
    painter.SelectStaff(engine_->GetStaffRow());
    return painter.StepToY(static_cast<int>(step | 0x80000));
  }
  int32_t XOf(CMeasure* bar, double fraction) {
    const CRect r = engine_->GetMeasureRect(bar);
    return r.left + static_cast<int32_t>((r.right - r.left) * fraction);
  }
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
    for (int32_t x = x0; x < x1; ++x) {
      engine_->OnMouseMove(x, y, 0);
      if (CHitRect* hit = engine_->GetTouched(); hit && wanted(hit->owner)) return x;
    }
    return -1;
  }

  IPropertiesOwner app_;
  CCantorelle4Doc doc_;
  CPart* part_ = nullptr;
  view_test::FakeEngineHost host_;
  std::unique_ptr<CScoreEditEngine> engine_;
};

}  // namespace

TEST_F(AskingTools, EndingStartAsksForTheNumbersAndHandsOverToTheEndTool) {
  CMeasure* bar = Bar(2);
  const int32_t y = YOf(bar, kMiddleLine);
  ChooseTool(kEndingStart);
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
  EXPECT_EQ(barline->GetEndingNumbers() & 0xFF, 0x14u);
  EXPECT_EQ(LastStep(), "Insert alt repeat");
  EXPECT_TRUE(g_paletteManager.IsOn(kEndingEnd));
  // The end tool marks the barline it touches as the ending's end.
  engine_->OnMouseMove(x, y, 0);
  Click(x, y);
  EXPECT_TRUE(barline->GetEndingEnd());
  EXPECT_TRUE(g_paletteManager.IsOn(kEndingStart));
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_FALSE(barline->GetEndingEnd());
}
