// The small value dialogs a click opens: "Tempo" on a metronome mark and "Multiple-measure
// Rest" on a bar in Properties mode, "Repeats" with the alternative-ending tools; each OK is
// one step, each Cancel none.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <functional>

#include "base/PropertiesOwner.h"
#include "render/ScorePainter.h"
#include "score/model/HitPool.h"
#include "score/model/TempoChunks.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/EngineFakes.h"
#include "view/PaletteModes.h"
#include "view/ScoreEditEngine.h"
#include "view/ViewTestSupport.h"
#include "view/commands/PropertyDialogs.h"
#include "view/palettes/PaletteManager.h"

namespace {

// These two tool ids hand over to one another: the alternative-ending test expects an accepted
// start to leave kAltEndingEnd on, and a placed end to bring kAltEndingStart back.
constexpr UINT kAltEndingStart = 16468;
constexpr UINT kAltEndingEnd = 16469;

class ValueDialogsTest : public ::testing::Test {
 protected:
  // The palette manager and the dialog hooks are globals, so the first is reset and the second
  // copied before a test can change them. The engine is built on doc_'s score and transaction, so
  // the part is added first, and the closing Paint gives the engine one drawn page before any
  // pointer input.
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    g_paletteManager.Reset();
    saved_ = cant::view::GetPropertyValueDialogs();
    part_ = view_test::AddShownPart(doc_, 6, 2);
    engine_ = std::make_unique<CScoreEditEngine>(doc_.GetScore(), doc_.GetTransaction(), &host_);
    engine_->SetZoom(1.0);
    Paint();
  }
  void TearDown() override {
    // The tests install lambdas that capture their own locals by reference. Left in place they
    // would refer to dead variables once the test body has returned, so the saved hooks go back
    // first.
    cant::view::GetPropertyValueDialogs() = saved_;
    // The engine was given pointers into doc_ and to host_, so it is dropped here while both still
    // exist. The global properties pointer is cleared as well, because app_ goes away with the
    // fixture.
    engine_.reset();
    g_paletteManager.Reset();
    cant::SetAppProperties(nullptr);
  }
  CSystemManager* Grid() const { return part_->GetSystemManager(); }
  // Columns count from 0 and the staff is fixed to the first one, so Bar(3) is the fourth bar of
  // the top staff.
  CMeasure* Bar(int32_t column) const { return Grid()->GetSystem(column)->GetMeasure(0); }
  CUndoHistory* History() { return doc_.GetTransaction()->GetHistory(); }
  // The front of the list is the newest step. An empty history gives an empty string, so a
  // comparison with a step name fails cleanly instead of reading the front of an empty list.
  std::string LastStep() {
    const auto texts = History()->GetListTexts(CUndoHistory::kCommandUndo);
    return texts.empty() ? std::string() : texts.front();
  }
  // The image is thrown away: the drawing is done for what it leaves in the engine, not for its
  // pixels. Its size matches the rectangle passed to DrawScore.
  void Paint() {
    QImage image(1000, 1400, QImage::Format_RGB32);
    QPainter p(&image);
    engine_->DrawScore(p, CRect{0, 0, 1000, 1400}, false);
  }
  // Press and release fall on the same point, so no drag takes place. The repaint afterwards lets
  // the next search or click work on the score as the click left it.
  void Click(int32_t x, int32_t y) {
    engine_->OnLButtonDown(x, y, CScoreEditEngine::kFlagLeft);
    engine_->OnLButtonUp(x, y);
    Paint();
  }
  // A point over the bar (and a little around it) where the hover touches the wanted object.
  bool FindHit(CMeasure* bar, const std::function<bool(CChunk*)>& wanted, CPoint& at) {
    // The search runs in steps of 2 pixels, row by row from 80 pixels above the bar to 20 below
    // it, because marks may stand above the staff. A bar with its top at 200 is searched from y =
    // 120, and the first match is the topmost one on that grid.
    const CRect r = engine_->GetMeasureRect(bar);
    for (int32_t y = r.top - 80; y < r.bottom + 20; y += 2)
      for (int32_t x = r.left - 4; x < r.right + 4; x += 2) {
        // The flags are 0, so this is a hover without a button. GetTouched may be null over empty
        // paper, hence the test of hit before its owner is read.
        engine_->OnMouseMove(x, y, 0);
        if (CHitRect* hit = engine_->GetTouched(); hit && wanted(hit->owner)) {
          // On success the pointer has just been moved to this very point, so a Click at the
          // result follows a hover there. When nothing matches, at keeps its old value and the
          // caller must check the result.
          at = {x, y};
          return true;
        }
      }
    return false;
  }
  void PropertiesMode() {
    // Checked tools are let go first. SetModeFlags takes the bits to clear and then the bits to
    // set, so the whole exclusive group is replaced by kProperties and no earlier mode remains
    // beside it.
    g_paletteManager.UncheckTools(true);
    g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kProperties);
  }

  IPropertiesOwner app_;
  CCantorelle4Doc doc_;
  CPart* part_ = nullptr;
  view_test::FakeEngineHost host_;
  std::unique_ptr<CScoreEditEngine> engine_;
  cant::view::PropertyValueDialogs saved_;
};

TEST_F(ValueDialogsTest, AMetronomeMarkOpensTempoWithItsValuesAndOkIsOneStep) {
  // The id comes from the document's own counter, which is advanced in the same expression so that
  // the next object gets another one. The raw pointer is kept to recognise the mark under the
  // pointer and to read its values back.
  auto* mark = new CTempoMarkChunk((*doc_.GetObjectIdCounter())++);
  mark->SetTempo(4, 1, 80, true);
  ASSERT_TRUE(Bar(3)->AddChunk(mark));
  // The mark was added directly to the tree, not by an edit command, so the layout, the engine's
  // placement and the painted page are brought up to date in this order before the hover looks for
  // it.
  doc_.LayoutAll();
  engine_->RebuildPlacement();
  Paint();
  PropertiesMode();
  CPoint at;
  ASSERT_TRUE(FindHit(Bar(3), [mark](CChunk* c) { return c == mark; }, at));
  struct Seen {
    int calls = 0;
    int32_t value = 0, dots = 0, rate = 0;
    bool answer = false;
  } seen;
  // The hook plays the dialog: it notes the values it is offered, overwrites them with 6, 0 and
  // 96, and returns seen.answer. Since it writes on Cancel too, the first click also proves that
  // refused values are dropped.
  cant::view::GetPropertyValueDialogs().tempoMark = [&seen](int32_t& value, int32_t& dots, int32_t& rate) {
    ++seen.calls;
    seen.value = value, seen.dots = dots, seen.rate = rate;
    value = 6, dots = 0, rate = 96;
    return seen.answer;
  };
  const size_t steps = History()->GetStepCount();
  Click(at.x, at.y);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.value, 4);
  EXPECT_EQ(seen.dots, 1);
  EXPECT_EQ(seen.rate, 80);
  EXPECT_EQ(History()->GetStepCount(), steps) << "Cancel keeps no step";
  int32_t value = 0, dots = 0, rate = 0;
  mark->GetTempoParts(&value, &dots, &rate);
  // The hook had already written 96 into its arguments, so reading 80 here shows that the mark
  // takes nothing from a dialog that returned false.
  EXPECT_EQ(rate, 80);

  seen.answer = true;
  // The place is looked up again because Click has repainted the page since the last search.
  ASSERT_TRUE(FindHit(Bar(3), [mark](CChunk* c) { return c == mark; }, at));
  Click(at.x, at.y);
  EXPECT_EQ(seen.calls, 2);
  mark->GetTempoParts(&value, &dots, &rate);
  EXPECT_EQ(value, 6);
  EXPECT_EQ(dots, 0);
  EXPECT_EQ(rate, 96);
  EXPECT_EQ(History()->GetStepCount(), steps + 1);
  EXPECT_EQ(LastStep(), "Tempo mark properties");
  // A nesting of 0 means that neither answer has left a transaction open, which would swallow
  // later edits into the same step.
  EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
  // Without the tempo dialog the click opens nothing and changes nothing.
  cant::view::GetPropertyValueDialogs().tempoMark = nullptr;
  // With the hook empty the engine is asked directly, without a click, and must report false and
  // add no step.
  EXPECT_FALSE(engine_->TempoMarkProperties(*mark));
  EXPECT_EQ(History()->GetStepCount(), steps + 1);
}

TEST_F(ValueDialogsTest, AClickOnABarWithAMultiRestEditsItsCountOnTheStaffOnly) {
  // Every column is zeroed first, so column 4 is the one bar with a multi-measure rest, and Bar(2)
  // can serve later as the bar without one.
  for (CSystem* other : Grid()->GetSystems()) other->SetMultiRestCount(0);
  CSystem* column = Grid()->GetSystem(4);
  column->SetMultiRestCount(3);
  doc_.LayoutAll();
  engine_->RebuildPlacement();
  Paint();
  std::vector<int32_t> shown;
  int32_t answer = 7;
  bool ok = true;
  // Both answer and ok are captured by reference, so the test can change the reply between clicks
  // without installing a new hook. The count is set to 7 even when ok is false.
  cant::view::GetPropertyValueDialogs().multiRest = [&](int32_t& count) {
    shown.push_back(count);
    count = answer;
    return ok;
  };
  PropertiesMode();
  const CRect r = engine_->GetMeasureRect(Bar(4));
  const size_t steps = History()->GetStepCount();
  // Far below the staff: nothing.
  Click((r.left + r.right) / 2, r.bottom + 200);
  EXPECT_TRUE(shown.empty());
  // On the staff: the count, Cancel first.
  ok = false;
  Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  // The hook was shown 3 and wrote 7, yet the column must still hold 3 and the history must not
  // have grown.
  ASSERT_EQ(shown, (std::vector<int32_t>{3}));
  EXPECT_EQ(column->GetMultiRestCount(), 3);
  EXPECT_EQ(History()->GetStepCount(), steps);
  ok = true;
  Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  // The second click offers the stored count again, so shown is now {3, 3}. This time the 7 is
  // taken over and makes exactly one step.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(column->GetMultiRestCount(), 7);
  EXPECT_EQ(History()->GetStepCount(), steps + 1);
  EXPECT_EQ(LastStep(), "Properties");
  // A bar without a multi-measure rest opens nothing.
  const CRect plain = engine_->GetMeasureRect(Bar(2));
  Click((plain.left + plain.right) / 2, (plain.top + plain.bottom) / 2);
  // The size is still 2, so the hook was not called for this bar.
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(ValueDialogsTest, TheAlternativeEndingToolsTakeTurnsOnABarline) {
  std::vector<uint32_t> shown;
  bool ok = true;
  // The hook records the set of endings it is offered and then writes bits 0 and 1. The size of
  // shown therefore counts how often the dialog was opened.
  cant::view::GetPropertyValueDialogs().endings = [&](uint32_t& endings) {
    shown.push_back(endings);
    endings = 0x3;  // endings 1 and 2
    return ok;
  };
  CBarlineChunk* barline = Grid()->GetSystem(2)->GetRightBarline();
  ASSERT_NE(barline, nullptr);
  g_paletteManager.SelectTool(kAltEndingStart);
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kInsert);
  CPoint at;
  ASSERT_TRUE(FindHit(Bar(2), [barline](CChunk* c) { return c == barline; }, at));
  const size_t steps = History()->GetStepCount();
  ok = false;
  Click(at.x, at.y);
  ASSERT_EQ(shown.size(), 1u);
  // The hook wrote 0x3 before refusing, so equality with the value it was shown proves that the
  // barline kept its old endings.
  EXPECT_EQ(barline->GetEndingNumbers(), shown[0]);
  EXPECT_EQ(History()->GetStepCount(), steps);
  EXPECT_TRUE(g_paletteManager.IsOn(kAltEndingStart)) << "Cancel keeps the tool";

  ok = true;
  ASSERT_TRUE(FindHit(Bar(2), [barline](CChunk* c) { return c == barline; }, at));
  Click(at.x, at.y);
  // The comparison is limited to the low byte, where the two bits chosen in the hook must arrive.
  EXPECT_EQ(barline->GetEndingNumbers() & 0xFF, 0x3u);
  EXPECT_EQ(History()->GetStepCount(), steps + 1);
  EXPECT_EQ(LastStep(), "Insert alt repeat");
  EXPECT_TRUE(g_paletteManager.IsOn(kAltEndingEnd));

  CBarlineChunk* end = Grid()->GetSystem(3)->GetRightBarline();
  ASSERT_TRUE(FindHit(Bar(3), [end](CChunk* c) { return c == end; }, at));
  // The end tool asks nothing: shown stays at the two calls from the Cancel and the OK of the
  // start tool, while the history still grows by one step.
  Click(at.x, at.y);
  EXPECT_TRUE(end->GetEndingEnd());
  EXPECT_EQ(History()->GetStepCount(), steps + 2);
  EXPECT_TRUE(g_paletteManager.IsOn(kAltEndingStart));
  EXPECT_EQ(shown.size(), 2u);
}

}  // namespace
