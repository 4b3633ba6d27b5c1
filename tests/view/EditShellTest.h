#pragma once
// The running application with a new score's window for the tests of note entry through the
// notation view: each test builds its score, gets the score pane with the keyboard focus and
// sends it keys and mouse events as the window system would.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoOperations.h"
#include "view/Cantorelle4View.h"
#include "view/ScoreEditEngine.h"
#include "view/ScoreShellTest.h"
#include "view/palettes/PaletteManager.h"

namespace view_test {

class EditShellTest : public ScoreShellTest {
 protected:
  EditShellTest() : ScoreShellTest(1, 8) {}
  // The new score's content.
  virtual bool MakeScore(CCantorelle4Doc& doc) = 0;
  // More of the program (document templates) before it starts.
  virtual void BeforeStart() {}

  void SetUp() override {
    ScoreShellTest::SetUp();
    InstallUndoOperations();
    ResetTools();
    CCantorelle4Doc::SetNewScoreMaker([this](CCantorelle4Doc& d) { return MakeScore(d); });
    BeforeStart();
    ASSERT_TRUE(Start());
    Frame()->resize(1200, 900);
    Frame()->show();
  }
  void TearDown() override {
    ResetTools();
    ScoreShellTest::TearDown();
  }
  static void ResetTools() {
    g_paletteManager.SetModeFlags(0xFFFFFFFF, 0);
    g_paletteManager.UncheckTools(true);
  }
  // A new score and its score pane, with the keyboard focus.
  void OpenScore() {
    doc_ = dynamic_cast<CCantorelle4Doc*>(Scores()->OpenDocumentFile(""));
    cant::test::Pump(50);
    ASSERT_NE(doc_, nullptr);
    auto* frame = dynamic_cast<CRuzFrame*>(doc_->GetFirstView()->GetParentFrame());
    view_ = frame->GetSplitter()->ScorePane();
    ASSERT_NE(view_, nullptr);
    view_->setFocus();
    view_->repaint();
    cant::test::Pump(20);
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(view_, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(view_, &up);
    cant::test::Pump(5);
  }
  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), view_->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(view_, &e);
  }
  void Click(QPoint at) {
    Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    view_->repaint();
    cant::test::Pump(5);
  }

  // The top staff's bar in the column.
  CMeasure* Bar(int32_t column) const {
    return doc_->GetScore()->GetParts().front()->GetSystemManager()->GetSystem(column)->GetMeasure(0);
  }
  // The pane's client point of a document point.
  QPoint ClientOf(int32_t x, int32_t y) const {
    const CPoint scroll = view_->GetScrollPosition();
    return {x - scroll.x + CCantorelle4View::kRulerSize, y - scroll.y + CCantorelle4View::kRulerSize};
  }
  // The document y of the staff step on the bar's row (the row becomes the engine's own).
  int32_t YOf(CMeasure* bar, uint32_t step) {
    CScoreEditEngine* engine = view_->GetEngine();
    const CRect r = engine->GetMeasureRect(bar);
    engine->SelectStaffAt(EditPoint::FromPixels(r.left + 2, (r.top + r.bottom) / 2, view_->GetZoom()));
    engine->GetPainter().SelectStaff(engine->GetStaffRow());
    return engine->GetPainter().StepToY(static_cast<int>(step | 0x80000));
  }
  // The client point at the fraction of the bar's content, on the step: a click there marks
  // the middle of a head.
  QPoint BarPoint(int32_t column, double onset, uint32_t step) {
    CScoreEditEngine* engine = view_->GetEngine();
    CMeasure* bar = Bar(column);
    const int32_t y = YOf(bar, step);
    CStaffLayout* row = engine->GetStaffRow();
    int32_t x100 = engine->GetRowStartX(row);
    for (CMeasure* m : row->GetMeasures()) {
      if (m == bar) break;
      x100 += m->GetSystemDisplayWidth();
    }
    const CSystem* c = bar->GetSystem();
    x100 += c->GetLeadingSpace() + static_cast<int32_t>(c->GetContentWidth() * onset) +
            row->GetLineDistance() * 9 / 8 + 60;
    return ClientOf(static_cast<int32_t>(x100 * view_->GetZoom() / 100), y);
  }
  // Where a click enters a note after the bar's last one (the spacing moves the notes already
  // entered), on the step.
  QPoint NextPoint(int32_t column, uint32_t step) {
    int32_t last = -1;
    for (CMeasureChunk* chunk : Bar(column)->GetChunks())
      if (dynamic_cast<CVerticalEventChunk*>(chunk)) last = std::max(last, chunk->GetPosition());
    return BarPoint(column, last < 0 ? 0.0 : (last + (32768.0 - last) / 3) / 32768.0, step);
  }

  CCantorelle4Doc* doc_ = nullptr;
  CCantorelle4View* view_ = nullptr;
};

}  // namespace view_test
