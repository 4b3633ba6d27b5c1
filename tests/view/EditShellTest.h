#pragma once
// The running application with a new score's window for the tests of note entry through the
// notation view: each test builds its score, gets the score pane with the keyboard focus and
// sends it keys and mouse events as the window system would.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "undo/UndoOperations.h"
#include "view/Cantorelle4View.h"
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

  CCantorelle4Doc* doc_ = nullptr;
  CCantorelle4View* view_ = nullptr;
};

}  // namespace view_test
