/*
 * Drives the score window inside a running shell with synthetic input: opening, splitting, paging,
 * typing text, selecting, zooming, recovery and closing. The fixture installs its own new-score
 * maker; NewScore opens a document through the score template, and FrameOf and ScoreView lead from
 * it to the frame, splitter and view that the input helpers send events to. The maker, the mode
 * flags and the checked tool are shared by the process, so they are reset before and after a test.
 * ViewSelectionTest builds on this with a score that has notes and a conversion from document
 * pixels to window points.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <QApplication>
#include <QImage>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>
#include <QStatusBar>
#include <QMdiArea>
#include <QScrollBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QPointer>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>
#include "app/framework/CommandIds.h"

#include "app/framework/CmdTarget.h"
#include "app/shell/ChildFrame.h"
#include "files/AutosaveManager.h"
#include "files/Recovery.h"
#include "render/LayoutPools.h"
#include "render/PageLayout.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/TextChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"
#include "shell/ShellFixture.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/EditSelection.h"
#include "view/palettes/PaletteManager.h"
#include "view/RuzFrame.h"
#include "view/TextEditor.h"
#include "view/ViewTestSupport.h"
#include "view/ModalAnswerer.h"
#include "tools/setup/TextStylesDlg.h"
#include <QListWidget>
#include <QMenu>

namespace {

using namespace cant::test;

// Input as the window system delivers it.
void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  // Qt expects a move to name no button as its cause. The held buttons travel separately in
  // buttons, which describes the state after the event: left for a press, none for a release.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
  // sendEvent delivers at once and returns when the widget has handled the event, so a test can
  // check the result on its next line without pumping.
  QApplication::sendEvent(w, &e);
}
void Press(QWidget* w, QPoint at) { Mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton); }
void Release(QWidget* w, QPoint at) { Mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton); }
// Sends a press, two moves and a release with one button. From (200, 200) to (400, 350) the moves
// go to (300, 275) and then to the end point. With equal points it is a click by any button, which
// the text style test uses for its right click.
void Drag(QWidget* w, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton) {
  QMouseEvent down(QEvent::MouseButtonPress, QPointF(from), w->mapToGlobal(QPointF(from)), button, button,
                   Qt::NoModifier);
  QApplication::sendEvent(w, &down);
  const QPoint mid = (from + to) / 2;
  for (const QPoint at : {mid, to}) {
    // The button is still held during the moves, so it is passed as state and not as the cause;
    // the release below does the reverse.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, button,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
  }
  QMouseEvent up(QEvent::MouseButtonRelease, QPointF(to), w->mapToGlobal(QPointF(to)), button, Qt::NoButton,
                 Qt::NoModifier);
  QApplication::sendEvent(w, &up);
}
void Click(QWidget* w, QPoint at) {
  Press(w, at);
  Release(w, at);
}
// The key goes straight to the widget, past Qt's shortcut handling. Tests that need a shortcut to
// fire use QTest::keyClick instead.
void Key(QWidget* w, int key, const QString& text = {}) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &up);
}
void Type(QWidget* w, const QString& text) {
  // Each character is sent as the text of a key event with key code 0, so the receiver has to take
  // the text. The loop goes by UTF-16 units, so a character that needs two units would arrive as
  // two keys.
  for (const QChar c : text) Key(w, 0, QString(c));
}

// The lines of every text of the score, part by part and bar by bar.
std::vector<std::vector<std::string>> TextsOf(const CScore* score) {
  // A null score gives an empty list, the same as a score without texts. The order follows the
  // tree from part to column to measure to chunk, so results can be compared with a literal.
  std::vector<std::vector<std::string>> texts;
  if (!score) return texts;
  for (CPart* part : score->GetParts())
    for (CSystem* column : part->GetSystemManager()->GetSystems())
      for (CMeasure* measure : column->GetMeasures())
        for (CMeasureChunk* chunk : measure->GetChunks())
          if (auto* text = dynamic_cast<CTextChunk*>(chunk)) texts.push_back(text->GetTextData().GetLines());
  return texts;
}

class ViewFrameTest : public ShellTest {
 protected:
  // The document templates, the test layout and the maker are set before Start, so the shell has
  // them from its first document on. The two palette calls clear every mode flag and checked tool
  // that an earlier test may have left.
  void SetUp() override {
    ShellTest::SetUp();
    RegisterScoreDocTemplates();
    view_test::InstallTestLayout();
    g_paletteManager.SetModeFlags(0xFFFFFFFF, 0);
    g_paletteManager.UncheckTools(true);
    // The score is long enough to fill the three or more pages on which the page tests rely, and
    // its title is fixed. ViewSelectionTest and the page image test replace this maker before they
    // open their score.
    CCantorelle4Doc::SetNewScoreMaker([](CCantorelle4Doc& d) {
      view_test::AddPart(d, 2, 120);
      d.GetScore()->SetTitle("Builder Song");
      return true;
    });
    ASSERT_TRUE(Start());
    Frame()->resize(1200, 900);
    Frame()->show();
  }
  void TearDown() override {
    // A maker set by a test may capture its fixture, as the one in ViewSelectionTest does, so it
    // is removed while the fixture is still there.
    CCantorelle4Doc::SetNewScoreMaker({});
    g_paletteManager.SetModeFlags(0xFFFFFFFF, 0);
    g_paletteManager.UncheckTools(true);
    ShellTest::TearDown();
  }

  // The empty path asks the template for a new document, which the installed maker fills. The Pump
  // lets the window settle, and the result is null when no score document came out.
  CCantorelle4Doc* NewScore() {
    CDocument* d = m_app->GetTemplate(kScoreTemplate)->OpenDocumentFile("");
    Pump(50);
    return dynamic_cast<CCantorelle4Doc*>(d);
  }
  // Gives null for a null document, for one without a view, and for a first view whose parent is
  // another kind of frame, so tests can use it to ask whether a score window exists.
  static CRuzFrame* FrameOf(CCantorelle4Doc* doc) {
    return doc && doc->GetFirstView() ? dynamic_cast<CRuzFrame*>(doc->GetFirstView()->GetParentFrame()) : nullptr;
  }
  // Goes through FrameOf without a check, so the document must have a score window. The splitter's
  // score pane is asked for because the first view may be the image pane.
  static CCantorelle4View* ScoreView(CCantorelle4Doc* doc) { return FrameOf(doc)->GetSplitter()->ScorePane(); }
  // The update of a command as the main window's bars ask for it.
  CCmdUI Routed(UINT id) {
    CCmdUI ui(id);
    Frame()->RouteUpdate(ui);
    return ui;
  }
  // Asks the given score window directly, whereas Routed goes through the main window and its
  // routing. The arrangement commands are tested this way.
  static CCmdUI Update(CRuzFrame* frame, UINT id) {
    CCmdUI ui(id);
    frame->OnUpdateCmdMsg(ui);
    return ui;
  }
};

TEST_F(ViewFrameTest, TheFirstScoreWindowOpensMaximisedWithItsStatusPanes) {
  CCantorelle4Doc* doc = NewScore();
  ASSERT_NE(doc, nullptr);
  CRuzFrame* frame = FrameOf(doc);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isMaximized());
  CCantorelle4View* view = ScoreView(doc);
  ASSERT_NE(view->GetEngine(), nullptr);
  EXPECT_EQ(view->GetPaneCount(), 1);
  const int pages = view->GetEngine()->GetPageCount();
  ASSERT_GE(pages, 3);
  // The texts start with a blank, which belongs to the pane's format and is part of the
  // comparison.
  EXPECT_EQ(view->GetStatusText(1), " Part 1 / 1");
  EXPECT_EQ(view->GetStatusText(2), " Page 1 / " + std::to_string(pages));
  EXPECT_EQ(view->GetStatusText(4), " " + view->GetEngine()->GetPageName());
  // The zoom depends on the window, so its number is left open: four characters are expected, the
  // last of them the percent sign.
  EXPECT_EQ(view->GetStatusText(10).size(), 4u);
  EXPECT_EQ(view->GetStatusText(10).back(), '%');
  EXPECT_EQ(view->TimerPeriod(CCantorelle4View::kStartupTimer), 1000);
  // A second window on another document opens normal when the first is not maximised.
  frame->showNormal();
  CCantorelle4Doc* second = NewScore();
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(FrameOf(second)->isMaximized());
}

// The position pane's string only sizes it: the pane is empty until the pointer moves over
// the score, then shows the distance from the page's origin in the unit of preference 48.
TEST_F(ViewFrameTest, ThePositionPaneIsEmptyUntilThePointerMovesOverTheScore) {
  auto* pane = Frame()->findChild<QLabel*>("Pane40000");
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->text().isEmpty());
  // The pane is as wide as this longest text in its own font, although the text itself is never
  // shown.
  EXPECT_GE(pane->minimumWidth(), pane->fontMetrics().horizontalAdvance("0000,0000 inches"));
  CCantorelle4Doc* doc = NewScore();
  ASSERT_NE(doc, nullptr);
  CCantorelle4View* view = ScoreView(doc);
  EXPECT_TRUE(pane->text().isEmpty());
  // The preference is shared with other tests, so its value is remembered and written back after
  // the loop.
  const int unitBefore = cant::GetAppProperties()->GetPrefInt(48);
  // Each unit has its own format: 1 gives one decimal in centimetres, as in \" 3.5,4.2 cm\", 0
  // gives two decimals in inches, as in \" 1.25,2.50 inches\", and 2 leaves the pane empty.
  for (const auto& [unit, pattern] : {std::pair{1, "^ \\d+\\.\\d,\\d+\\.\\d cm$"},
                                      std::pair{0, "^ \\d+\\.\\d\\d,\\d+\\.\\d\\d inches$"},
                                      std::pair{2, "^$"}}) {
    cant::GetAppProperties()->SetPrefInt(48, unit);
    // The pointer is sent to the same place for each unit, so the text must be worked out anew on
    // a move even when the position has not changed.
    Mouse(view, QEvent::MouseMove, QPoint(300, 260), Qt::NoButton);
    EXPECT_TRUE(QRegularExpression(pattern).match(pane->text()).hasMatch()) << unit << " " << pane->text().toStdString();
    EXPECT_EQ(pane->text().toStdString(), view->GetStatusText(3));
  }
  cant::GetAppProperties()->SetPrefInt(48, unitBefore);
}

TEST_F(ViewFrameTest, WhileBusyOneHalfSecondTimerWaitsAndTheNextPaintShowsTheScore) {
  CCantorelle4Doc* doc = NewScore();
  CCantorelle4View* view = ScoreView(doc);
  doc->SetBusy(true);
  // repaint paints at once, so the view meets the busy document three times in a row. There must
  // still be one running timer, not one for each paint.
  for (int i = 0; i < 3; ++i) view->repaint();
  EXPECT_TRUE(view->LastPaintShowedBusy());
  EXPECT_EQ(view->TimerPeriod(CCantorelle4View::kBusyTimer), 500);
  EXPECT_EQ(view->CountRunningTimers(CCantorelle4View::kBusyTimer), 1);
  doc->SetBusy(false);
  // The timer has to notice by itself that the document is free and stop. The test waits for that
  // before it asks for the paint that shows the score.
  ASSERT_TRUE(PumpUntil([&] { return view->TimerPeriod(CCantorelle4View::kBusyTimer) == 0; }));
  view->repaint();
  EXPECT_FALSE(view->LastPaintShowedBusy());
}

TEST_F(ViewFrameTest, PressesInTheRulerBandsNeverReachTheEngine) {
  CCantorelle4View* view = ScoreView(NewScore());
  // Select mode is on so that a press reaching the engine would start a rubber band. Without it, a
  // null band would prove nothing.
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kSelect);
  Press(view, QPoint(5, 200));
  Release(view, QPoint(5, 200));
  // Row 19 still belongs to the top ruler and row 20 is the first one below it, so these presses
  // test both sides of the edge. The count goes up by presses and not by releases, hence 2 after
  // two pairs.
  Press(view, QPoint(300, 19));
  Release(view, QPoint(300, 19));
  EXPECT_EQ(view->GetRulerPressCount(), 2);
  EXPECT_EQ(view->GetEngine()->GetRubberBand(), nullptr);
  Press(view, QPoint(300, 20));
  EXPECT_NE(view->GetEngine()->GetRubberBand(), nullptr);
  Release(view, QPoint(300, 20));
  EXPECT_EQ(view->GetRulerPressCount(), 2);
}

TEST_F(ViewFrameTest, PageKeysMoveOnePageAndNextPageStopsAtTheLast) {
  CCantorelle4View* view = ScoreView(NewScore());
  CScoreEditEngine* engine = view->GetEngine();
  const int pages = engine->GetPageCount();
  Key(view, Qt::Key_PageDown);
  EXPECT_EQ(engine->GetPageIndex(), 1);
  EXPECT_EQ(view->GetStatusText(2), " Page 2 / " + std::to_string(pages));
  Key(view, Qt::Key_PageUp);
  EXPECT_EQ(engine->GetPageIndex(), 0);
  // Page Up on the first page must stay there and not wrap round to the last one.
  Key(view, Qt::Key_PageUp);
  EXPECT_EQ(engine->GetPageIndex(), 0);
  CCmdUI prev(ID_PREV_PAGE);
  view->OnUpdateCmdMsg(prev);
  EXPECT_FALSE(prev.IsEnabled());
  // Sends more keys than there are pages to turn. With 3 pages, five presses are sent and two of
  // them move; the others must leave the last page in place.
  for (int i = 0; i < pages + 2; ++i) Key(view, Qt::Key_PageDown);
  EXPECT_EQ(engine->GetPageIndex(), pages - 1);
  EXPECT_TRUE(engine->IsLastPage());
  CCmdUI next(ID_NEXT_PAGE);
  view->OnUpdateCmdMsg(next);
  EXPECT_FALSE(next.IsEnabled());
  // The same object was disabled on the first page, so finding it enabled now shows that the
  // update sets the state both ways.
  view->OnUpdateCmdMsg(prev);
  EXPECT_TRUE(prev.IsEnabled());
}

// The status bar shows the active window's score: another score window laid out again
// leaves the page pane alone, and activating it brings its own page back.
TEST_F(ViewFrameTest, TheStatusBarShowsTheActiveWindowsPage) {
  CCantorelle4Doc* first = NewScore();
  ASSERT_NE(first, nullptr);
  // Both scores come from the same maker, so this page count holds for the second one too. The
  // first is put on page 2 so that the pane's text tells the two windows apart.
  const int pages = ScoreView(first)->GetEngine()->GetPageCount();
  Key(ScoreView(first), Qt::Key_PageDown);
  CCantorelle4Doc* second = NewScore();
  ASSERT_NE(second, nullptr);
  auto* pane = Frame()->findChild<QLabel*>("Pane22");
  ASSERT_NE(pane, nullptr);
  const QString own = QString::fromStdString(" Page 1 / " + std::to_string(pages));
  EXPECT_EQ(pane->text(), own);
  // The update goes to the window behind, whose views refresh their own status; the pane must keep
  // the text of the active window.
  first->UpdateAllViews(nullptr, 0, nullptr);
  Pump(20);
  EXPECT_EQ(pane->text(), own) << "the page of a window behind";
  FrameOf(first)->ActivateFrame();
  Pump(20);
  EXPECT_EQ(pane->text(), QString::fromStdString(" Page 2 / " + std::to_string(pages)));
}

TEST_F(ViewFrameTest, ArrangementsKeepTheImagePaneAndItsShare) {
  CCantorelle4Doc* doc = NewScore();
  CRuzFrame* frame = FrameOf(doc);
  CRuzSplitter* s = frame->GetSplitter();
  // With a single pane the score-only arrangement is the one that shows as checked.
  EXPECT_TRUE(Update(frame, CRuzFrame::kCmdViewRuzOnly).IsChecked());
  ASSERT_TRUE(s->SplitAt(s->height() / 2));
  Pump(20);
  ASSERT_EQ(s->PaneCount(), 2);
  CCantorelle4View* image = s->ImagePane();
  CCantorelle4View* score = s->ScorePane();
  EXPECT_EQ(s->widget(0), image);
  EXPECT_TRUE(image->IsImagePane());
  // The image pane has index 0 and the score pane index 1. These indexes name the role of a pane
  // and not its place, as the vertical arrangement below shows.
  EXPECT_EQ(score->GetPaneIndex(), 1);
  EXPECT_TRUE(Update(frame, CRuzFrame::kCmdViewBoth).IsChecked());
  EXPECT_TRUE(Update(frame, CRuzFrame::kCmdHorizontal).IsChecked());

  ASSERT_TRUE(frame->OnCmdMsg(CRuzFrame::kCmdVertical));
  EXPECT_TRUE(Update(frame, CRuzFrame::kCmdVertical).IsChecked());
  // Side by side the image moves to the second place in the splitter, yet its pane index stays 0.
  // Code that looks for the image must not go by widget order.
  EXPECT_EQ(s->widget(1), image);
  EXPECT_EQ(image->GetPaneIndex(), 0);
  ASSERT_TRUE(frame->OnCmdMsg(CRuzFrame::kCmdHorizontal));
  Pump(20);
  EXPECT_EQ(s->widget(0), image);
  EXPECT_EQ(image->GetPaneIndex(), 0);
  // A tolerance of 2 pixels leaves room for a height that does not divide evenly.
  EXPECT_NEAR(s->sizes()[0], s->sizes()[1], 2);

  ASSERT_TRUE(frame->OnCmdMsg(CRuzFrame::kCmdViewTiffOnly));
  Pump(20);
  ASSERT_EQ(s->PaneCount(), 2);
  // The image-only arrangement does not close the score pane: it shrinks it to a strip, so both
  // views remain and the way back to both panes needs no new view.
  EXPECT_EQ(s->sizes()[1], CRuzSplitter::kScoreStrip);
  EXPECT_TRUE(Update(frame, CRuzFrame::kCmdViewTiffOnly).IsChecked());
  EXPECT_FALSE(Update(frame, CRuzFrame::kCmdViewBoth).IsChecked());
  ASSERT_TRUE(frame->OnCmdMsg(CRuzFrame::kCmdViewBoth));
  Pump(20);
  EXPECT_FALSE(Update(frame, CRuzFrame::kCmdViewTiffOnly).IsChecked());

  // Closing the image pane leaves the score.
  ASSERT_TRUE(frame->OnCmdMsg(CRuzFrame::kCmdViewRuzOnly));
  ASSERT_EQ(s->PaneCount(), 1);
  // The pane that remains becomes the first and only one, so the score's index drops from 1 to 0.
  CCantorelle4View* left = s->Pane(0);
  EXPECT_FALSE(left->IsImagePane());
  EXPECT_EQ(left->GetPaneIndex(), 0);
  EXPECT_EQ(left->GetPaneCount(), 1);
  // The view of the closed pane must be taken off the document too, or later updates would still
  // go to it.
  EXPECT_EQ(doc->GetViews().size(), 1u);
}

TEST_F(ViewFrameTest, WithTwoPanesAScrollOrPageMoveMovesTheOtherPaneOnce) {
  CCantorelle4Doc* doc = NewScore();
  CRuzSplitter* s = FrameOf(doc)->GetSplitter();
  ASSERT_TRUE(s->SplitAt(s->height() / 2));
  Pump(20);
  CCantorelle4View* image = s->ImagePane();
  CCantorelle4View* score = s->ScorePane();
  const int before = image->GetScrollCount();
  // The scroll code packs two directions: the low byte is the horizontal one, here none, and the
  // high byte the vertical one, here a line down.
  score->OnScroll(CScrView::SB_NONE | (CScrView::SB_LINEDOWN << 8), 0, true);
  // The count is compared as well as the position. Two panes that kept answering each other would
  // end at the same place but with a higher count.
  EXPECT_EQ(image->GetScrollCount(), before + 1);
  EXPECT_EQ(image->GetScrollPosition().y, score->GetScrollPosition().y);
  Key(score, Qt::Key_PageDown);
  EXPECT_EQ(image->GetEngine()->GetPageIndex(), 1);
  EXPECT_EQ(score->GetEngine()->GetPageIndex(), 1);
  const int wheelBefore = image->GetScrollCount();
  // An angle of -120 is one notch of a wheel turned towards the user, so the page scrolls down by
  // one wheel step.
  QWheelEvent wheel(QPointF(200, 200), score->mapToGlobal(QPointF(200, 200)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(score, &wheel);
  EXPECT_EQ(image->GetScrollCount(), wheelBefore + 1);
  EXPECT_EQ(image->GetScrollPosition().y, score->GetScrollPosition().y);
  score->ZoomTo(2.0, 100, 100, 0, true);
  EXPECT_DOUBLE_EQ(image->GetZoom(), score->GetZoom());
}

TEST_F(ViewFrameTest, ADraggedAndReleasedBandLeavesNoTrace) {
  CCantorelle4View* view = ScoreView(NewScore());
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kSelect);
  // A click without a drag first: what a press changes besides the band is in both pictures.
  Click(view, QPoint(200, 200));
  Pump(20);
  // The picture is taken after a plain click at the same point, so the comparison later shows what
  // the drag alone leaves behind.
  const QImage before = view->grab().toImage();
  Press(view, QPoint(200, 200));
  QMouseEvent move(QEvent::MouseMove, QPointF(290, 280), view->mapToGlobal(QPointF(290, 280)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &move);
  EXPECT_TRUE(view->GetEngine()->GetRubberBand()->IsDragged());
  // The band must be visible during the drag, or the equal pictures at the end would pass even if
  // it were never drawn.
  EXPECT_NE(view->grab().toImage(), before);
  Release(view, QPoint(290, 280));
  EXPECT_EQ(view->GetEngine()->GetRubberBand(), nullptr);
  EXPECT_FALSE(view->GetEngine()->IsBandShown());
  const QImage after = view->grab().toImage();
  int diff = 0;
  QRect box;
  // Both pictures are compared up to their smaller common size, so no pixel outside either is
  // read. The box around the differences goes into the failure message.
  for (int y = 0; y < std::min(after.height(), before.height()); ++y)
    for (int x = 0; x < std::min(after.width(), before.width()); ++x)
      if (after.pixel(x, y) != before.pixel(x, y)) {
        ++diff;
        box = box.united(QRect(x, y, 1, 1));
      }
  EXPECT_EQ(diff, 0) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height() << " sizes "
                     << before.width() << "x" << before.height() << " " << after.width() << "x" << after.height();
}

TEST_F(ViewFrameTest, TheTextToolIsAScoreBarToolAndANewWindowWaitsForInsert) {
  CCantorelle4Doc* doc = NewScore();
  CCantorelle4View* view = ScoreView(doc);
  // The Text tool of the score bar: checked, with Insert mode.
  ASSERT_TRUE(Frame()->RouteCommand(ID_TOOL_TEXT));
  EXPECT_EQ(g_paletteManager.GetCheckedTool(), ID_TOOL_TEXT);
  EXPECT_TRUE(g_paletteManager.GetModeFlags() & palette_mode::kInsert);
  EXPECT_TRUE(Routed(ID_TOOL_TEXT).IsChecked());
  EXPECT_TRUE(Routed(ID_TOOL_TEXT).IsEnabled());
  Click(view, QPoint(300, 300));
  ASSERT_NE(view->GetEngine()->GetTextEditor(), nullptr);
  // The last letter takes two bytes in UTF-8, and one Backspace must remove it whole: the result
  // is \"Caf\", without half a character at the end.
  Type(view, QString::fromUtf8("Caf\u00E9"));
  Key(view, Qt::Key_Backspace);
  EXPECT_EQ(view->GetEngine()->GetTextEditor()->GetLines(), (std::vector<std::string>{"Caf"}));

  // A new document starts without an edit mode; the Text tool stays chosen (the tool state is
  // shared) and pressing it again lets it go, so Insert is what brings the editor back.
  CCantorelle4Doc* second = NewScore();
  CCantorelle4View* v2 = ScoreView(second);
  // Opening a document takes Insert mode away but keeps the checked tool, so a click in the new
  // window opens no editor although Text still shows as chosen.
  EXPECT_FALSE(g_paletteManager.GetModeFlags() & palette_mode::kInsert);
  Click(v2, QPoint(300, 300));
  EXPECT_EQ(v2->GetEngine()->GetTextEditor(), nullptr);
  EXPECT_EQ(g_paletteManager.GetCheckedTool(), ID_TOOL_TEXT);
  // The command toggles: the first call lets the checked tool go, and the second chooses it again
  // and brings Insert mode with it, after which the click opens the editor.
  ASSERT_TRUE(Frame()->RouteCommand(ID_TOOL_TEXT));
  EXPECT_EQ(g_paletteManager.GetCheckedTool(), 0u);
  ASSERT_TRUE(Frame()->RouteCommand(ID_TOOL_TEXT));
  EXPECT_EQ(g_paletteManager.GetCheckedTool(), ID_TOOL_TEXT);
  Click(v2, QPoint(300, 300));
  EXPECT_NE(v2->GetEngine()->GetTextEditor(), nullptr);
}

// However the editor is left, what was typed is in the score: in the saved file when the way
// out asks whether to save, in the open score otherwise. An editor left empty changes nothing.
TEST_F(ViewFrameTest, TypedTextIsWrittenBackOnEveryWayOut) {
  InstallUndoOperations();
  // Answers Yes to the save question, so the ways out that close the document write it to its
  // file.
  m_answer = cant::fw::IDYES;
  // One way to leave the editor: the action, the text typed before it, and whether the document is
  // gone afterwards. That last flag decides whether the result is read from the file or from the
  // open score.
  struct WayOut {
    const char* name;
    std::function<void(CCantorelle4Doc*)> leave;
    std::string typed;
    bool documentGoes;  // the text must then be in the saved file
  };
  const std::string cafe = "Caf\u00E9";
  const std::vector<WayOut> ways = {
      {"window closed", [](CCantorelle4Doc* d) { FrameOf(d)->close(); }, cafe, true},
      {"focus to another window", [this](CCantorelle4Doc*) { NewScore(); }, "Fine", false},
      {"click beside the editor", [](CCantorelle4Doc* d) { Click(ScoreView(d), QPoint(700, 150)); }, "Coda", false},
      {"Escape", [](CCantorelle4Doc* d) { Key(ScoreView(d), Qt::Key_Escape); }, "Segno", false},
      {"Escape on nothing typed", [](CCantorelle4Doc* d) { Key(ScoreView(d), Qt::Key_Escape); }, "", false},
      {"another tool", [this](CCantorelle4Doc*) { Frame()->RouteCommand(ID_TOOL_GUITAR_CHORD); }, "Tutti", false},
      {"empty window closed", [](CCantorelle4Doc* d) { FrameOf(d)->close(); }, "", true},
      // Last: nothing runs after the program.
      {"program closed", [this](CCantorelle4Doc*) { Stop(); }, "End", true},
  };
  int n = 0;
  for (const WayOut& way : ways) {
    SCOPED_TRACE(way.name);
    CCantorelle4Doc* doc = NewScore();
    ASSERT_NE(doc, nullptr);
    // The running number gives each case a file name of its own, which also lets the save question
    // be matched to the right document.
    const std::string name = "song" + std::to_string(++n) + ".ruz";
    const std::filesystem::path file = MakeTempDir("text") / name;
    // Saving first gives the document a path and clears its modified state, so a later save
    // question can come only from the typed text.
    ASSERT_TRUE(doc->DoSave(file.string()));
    ASSERT_FALSE(doc->IsModified());
    CCantorelle4View* view = ScoreView(doc);
    // Both commands toggle, and the state carries over from one case to the next. Each is
    // therefore sent only when its tool or mode is off, or it would be switched off here.
    if (g_paletteManager.GetCheckedTool() != ID_TOOL_TEXT) ASSERT_TRUE(Frame()->RouteCommand(ID_TOOL_TEXT));
    if (!(g_paletteManager.GetModeFlags() & palette_mode::kInsert)) ASSERT_TRUE(Frame()->RouteCommand(ID_INSERT));
    Click(view, QPoint(300, 300));
    ASSERT_NE(view->GetEngine()->GetTextEditor(), nullptr);
    Type(view, QString::fromStdString(way.typed));
    // Boxes from opening and saving are dropped, so that asked reflects the way out alone.
    m_boxes.clear();
    way.leave(doc);
    Pump(20);
    const bool kept = !way.typed.empty();
    // Typed text must come back as exactly one text of one line. An editor left empty must add no
    // text at all, not an empty one.
    const auto expected = kept ? std::vector<std::vector<std::string>>{{way.typed}}
                               : std::vector<std::vector<std::string>>{};
    const bool asked = std::any_of(m_boxes.begin(), m_boxes.end(), [&](const cant::fw::MessageBoxRequest& r) {
      return r.text.find("Save changes") != std::string::npos && r.text.find(name) != std::string::npos;
    });
    if (way.documentGoes) {
      // Typing must modify the document and so raise the question; with nothing typed the window
      // closes without a word.
      EXPECT_EQ(asked, kept);
      // The document and its view no longer exist here, so the result is read back from the file
      // into a fresh one.
      CCantorelle4Doc saved;
      ASSERT_TRUE(saved.OnOpenDocument(file.string()));
      EXPECT_EQ(TextsOf(saved.GetScore()), expected);
    } else {
      EXPECT_FALSE(asked);
      EXPECT_EQ(view->GetEngine()->GetTextEditor(), nullptr);
      EXPECT_EQ(TextsOf(doc->GetScore()), expected);
      // In the ways that keep the document open, it counts as modified exactly when something was
      // typed.
      EXPECT_EQ(doc->IsModified(), kept);
    }
  }
}

TEST_F(ViewFrameTest, ARightClickInTheTextEditorGivesTheTextAStyle) {
  CCantorelle4Doc* doc = NewScore();
  CCantorelle4View* view = ScoreView(doc);
  ASSERT_TRUE(Frame()->RouteCommand(ID_TOOL_TEXT));
  Click(view, QPoint(300, 300));
  CTextEditor* editor = view->GetEngine()->GetTextEditor();
  ASSERT_NE(editor, nullptr);
  Type(view, QStringLiteral("Coda"));
  const CRect& r = editor->GetRect();
  const CPoint scroll = view->GetScrollPos();
  // The editor's rectangle is in document pixels; the view's client area starts after its rulers.
  const QPoint inside((r.left + r.right) / 2 - scroll.x + CCantorelle4View::kRulerSize,
                      (r.top + r.bottom) / 2 - scroll.y + CCantorelle4View::kRulerSize);
  // Starts as true so that the check below also fails when the dialog never opened and the flag
  // was never written.
  bool restricted = true;
  view_test::ModalAnswerer answer;
  answer.Answer<CTextStylesDlg>(true, [&](CTextStylesDlg* d) {
    auto* list = d->findChild<QListWidget*>("1120");
    restricted = !list->isEnabled();
    // The row is found by its text, which includes the leading blank the list shows, so the test
    // does not depend on its position.
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->text() == " Title") list->setCurrentRow(i);
  });
  // A drag from a point to itself with the right button is a right click.
  Drag(view, inside, inside, Qt::RightButton);
  EXPECT_EQ(answer.Answered(), 1);
  EXPECT_FALSE(restricted);
  ASSERT_EQ(view->GetEngine()->GetTextEditor(), editor) << "the editor stays open";
  EXPECT_EQ(editor->GetStyle(), 2);
  // Closing with true writes the text to the score. The tree is then searched, to show that the
  // style went along and that exactly one text was made.
  view->GetEngine()->CloseTextEditor(true);
  std::vector<int> styles;
  for (CSystem* column : view->GetEngine()->GetPart()->GetSystemManager()->GetSystems())
    for (CMeasure* m : column->GetMeasures())
      for (CMeasureChunk* chunk : m->GetChunks())
        if (auto* text = dynamic_cast<CTextChunk*>(chunk)) styles.push_back(text->GetTextData().GetStyle());
  EXPECT_EQ(styles, std::vector<int>{2});
}

TEST_F(ViewFrameTest, ARecognitionDocumentStartsWithAutoBeamingAndSpacingOff) {
  // Both flags are switched on first; otherwise finding them off later would not show that opening
  // the document cleared them.
  g_paletteManager.SetModeFlags(0, palette_mode::kAutoBeaming | palette_mode::kAutoSpacing);
  CCantorelle4Doc::SetRecognitionMaker([](CCantorelle4Doc& d) {
    view_test::AddPart(d, 1, 8);
    return true;
  });
  // The request flag tells the next new document to use the recognition maker. It must be used up
  // by that one document, which is checked below.
  m_app->AddRequestFlags(REQ_RECOGNIZE);
  CCantorelle4Doc* doc = NewScore();
  // The maker is removed directly after its use and before the first assertion, so a failure does
  // not leave it to later tests.
  CCantorelle4Doc::SetRecognitionMaker({});
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(doc->IsCreatedByRecognition());
  EXPECT_EQ(g_paletteManager.GetModeFlags() & (palette_mode::kAutoBeaming | palette_mode::kAutoSpacing), 0u);
  EXPECT_EQ(m_app->GetRequestFlags() & REQ_RECOGNIZE, 0u);
  EXPECT_TRUE(doc->IsReady());
}

// Crash copies through the real application: the question is asked once, each copy opens in
// its own score window, untitled (no path: saving asks for a name), modified and marked as
// recovered; the window's start-up actions clear the mark and offer the next copy.
TEST_F(ViewFrameTest, ACrashCopyOpensUntitledAndModifiedAndItsWindowOffersTheNext) {
  CCantorelle4Doc* source = NewScore();
  ASSERT_NE(source, nullptr);
  // File names are appended to this string as it is, so it has to end with a path separator.
  const std::string folder = GetAutosaveFolder();
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(source->SaveToPath(folder + "recover0101.ruz"));
  ASSERT_TRUE(source->SaveToPath(folder + "recover0102.ruz"));
  // The label a score's auto-save writes beside its copy: a score never saved, with a title of
  // its own. The second copy has lost its label.
  ASSERT_TRUE(WriteRecoveryLabel(folder + "recover0101.ruz", {"", "", "Sonata in C"}));
  // The labelled copy is the latest work: it is offered first.
  std::filesystem::last_write_time(folder + "recover0102.ruz",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
  source->OnCloseDocument();
  Pump(50);
  CDocTemplate* scores = m_app->GetTemplate(kScoreTemplate);
  // With no score open, the document counts below stand for recovered copies alone.
  ASSERT_TRUE(scores->GetDocuments().empty());

  m_answer = cant::fw::IDYES;
  m_boxes.clear();
  ResetRecoveryAnswer();
  OfferRecovery();
  ASSERT_EQ(scores->GetDocuments().size(), 1u);
  auto* first = dynamic_cast<CCantorelle4Doc*>(scores->GetDocuments()[0].get());
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].text,
            "Cantorelle ended abnormally.\nWould you like to retrieve your latest job?\n\n"
            "Score: \"Sonata in C\"\nFile: not saved before the crash\n\n"
            "Yes also retrieves 1 more score:\nunknown (its crash copy recover0102.ruz does not say)");
  EXPECT_TRUE(first->GetPathName().empty());
  // rfind with position 0 tests for a prefix, since the number after the word depends on how many
  // documents were opened before.
  EXPECT_EQ(first->GetTitle().rfind("Untitled ", 0), 0u) << first->GetTitle();
  EXPECT_TRUE(first->IsModified());
  EXPECT_TRUE(first->IsFromRecoveryFile());
  EXPECT_NE(first->GetScore(), nullptr);
  ASSERT_NE(FrameOf(first), nullptr);
  EXPECT_EQ(FrameOf(first)->windowTitle().toStdString(), first->GetTitle());
  // The second copy waits for the first window's start-up actions (timer 5, one second).
  EXPECT_EQ(scores->GetDocuments().size(), 1u);
  // The wait of up to ten seconds leaves ample room for the one-second start-up timer of the first
  // window, which triggers the second copy.
  ASSERT_TRUE(PumpUntil([&] { return scores->GetDocuments().size() == 2u; }, 10000));
  EXPECT_FALSE(first->IsFromRecoveryFile());
  auto* second = dynamic_cast<CCantorelle4Doc*>(scores->GetDocuments()[1].get());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetTitle().rfind("Untitled ", 0), 0u) << second->GetTitle();
  // Both copies are untitled, and the number in the title has to keep them apart.
  EXPECT_NE(second->GetTitle(), first->GetTitle());
  EXPECT_TRUE(second->IsModified());
  EXPECT_TRUE(second->GetPathName().empty());
  ASSERT_TRUE(PumpUntil([&] { return !second->IsFromRecoveryFile(); }, 10000));
  Pump(50);
  // There is still one box after both windows have started: the Yes covered the second copy too,
  // which opened without a question of its own.
  EXPECT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(scores->GetDocuments().size(), 2u);
  EXPECT_TRUE(FindRecoveryFiles().empty());
  // Nothing asks about the copies again: they are modified documents like any other.
  for (auto* d : {first, second}) d->SetModifiedFlag(false);
}

namespace {
// A view of a score's song in a window of its own, as the MIDI editor's views are.
class SongView : public CView {
 public:
  UINT GetViewKindMask() const override { return 0x02; }
};
}  // namespace

// Ctrl+F4 closes the active score window as its close button does: a modified score asks
// first, and Cancel keeps it. A score whose window was closed while a MIDI view of it stays
// open gets its score window back when its file is opened again (not only the MIDI view).
TEST_F(ViewFrameTest, CtrlF4ClosesTheScoreWindowAndOpeningItsFileAgainBringsItBack) {
  CCantorelle4Doc* doc = NewScore();
  ASSERT_NE(doc, nullptr);
  const std::string path = (MakeTempDir("reopen") / "song.ruz").string();
  ASSERT_TRUE(doc->DoSave(path));
  CRuzFrame* scoreFrame = FrameOf(doc);
  ASSERT_NE(scoreFrame, nullptr);
  Frame()->activateWindow();
  // Qt gives shortcuts to the active window, so the test waits until the main window really is
  // active before it sends one.
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == Frame(); }, 10000));
  ASSERT_EQ(Frame()->MDIGetActive(), scoreFrame);

  // The score's only window: a modified score asks, and Cancel keeps the window.
  doc->SetModifiedFlag(true);
  m_answer = cant::fw::IDCANCEL;
  m_boxes.clear();
  // QTest::keyClick passes through Qt's shortcut handling, which the Key helper does not, so the
  // key can reach the window's close command.
  QTest::keyClick(ScoreView(doc), Qt::Key_F4, Qt::ControlModifier);
  Pump(20);
  ASSERT_EQ(m_boxes.size(), 1u) << "the save question";
  EXPECT_EQ(FrameOf(doc), scoreFrame);
  // Cleared so that the second close below cannot be held up by a question.
  doc->SetModifiedFlag(false);

  // With a window of the score's song open beside it, the score window closes alone.
  auto* songFrame = new CChildFrame;
  // The song's window gets its view from the same document, which then has two views. That second
  // view is what keeps the document open when the score window closes.
  ASSERT_TRUE(songFrame->OnCreateClient(doc, [] { return new SongView; }));
  Frame()->AddChildFrame(songFrame);
  songFrame->show();
  scoreFrame->ActivateFrame();
  ASSERT_EQ(Frame()->MDIGetActive(), scoreFrame);
  // The QPointer turns null when the frame is destroyed. That happens later, from the event loop,
  // so the test pumps until it does.
  QPointer<CRuzFrame> closing(scoreFrame);
  QTest::keyClick(ScoreView(doc), Qt::Key_F4, Qt::ControlModifier);
  ASSERT_TRUE(PumpUntil([&] { return !closing; }, 10000));
  ASSERT_EQ(doc->GetViews().size(), 1u) << "the song's window keeps the document";
  EXPECT_EQ(doc->GetOwnView(), nullptr);

  // The document is still open because of the song's view, so opening its path must return the
  // same object and add the score window to it, not load the file a second time.
  EXPECT_EQ(m_app->OpenDocumentFile(path), doc);
  Pump(20);
  CView* own = doc->GetOwnView();
  ASSERT_NE(own, nullptr);
  EXPECT_NE(dynamic_cast<CCantorelle4View*>(own), nullptr);
  EXPECT_EQ(Frame()->MDIGetActive(), own->GetParentFrame());
  EXPECT_EQ(doc->GetViews().size(), 2u);
  // Opened again with the score window there: that window comes to the front, no other.
  songFrame->ActivateFrame();
  EXPECT_EQ(m_app->OpenDocumentFile(path), doc);
  EXPECT_EQ(Frame()->MDIGetActive(), own->GetParentFrame());
  EXPECT_EQ(doc->GetViews().size(), 2u);
  doc->OnCloseDocument();
}

// A view of the document without a window of its own (the playback console's link to its
// document) does not keep the score open: closing the score window of a modified score asks
// to save it, and Cancel keeps the window.
TEST_F(ViewFrameTest, AWindowlessViewOfTheScoreDoesNotSkipTheSaveQuestion) {
  CCantorelle4Doc* doc = NewScore();
  ASSERT_NE(doc, nullptr);
  // The link has no window. It makes the document's view count two, so a close that merely counted
  // views would not take the score window for the last one.
  SongView link;
  doc->AddView(&link);
  doc->SetModifiedFlag(true);
  CRuzFrame* frame = FrameOf(doc);
  ASSERT_NE(frame, nullptr);
  m_answer = cant::fw::IDCANCEL;
  m_boxes.clear();
  frame->close();
  Pump(20);
  ASSERT_EQ(m_boxes.size(), 1u) << "the save question";
  EXPECT_EQ(FrameOf(doc), frame);
  // The link is a local object, so it is taken off the document before it goes away; the flag is
  // cleared so that closing asks nothing.
  doc->RemoveView(&link);
  doc->SetModifiedFlag(false);
  doc->OnCloseDocument();
}

// Ctrl+W shows the Task Window from every window: a score window and the windows of its song
// alike. No window's own menu claims the key, whatever keys the desktop gives its Close.
TEST_F(ViewFrameTest, CtrlWShowsTheTaskWindowFromEveryWindow) {
  CCantorelle4Doc* doc = NewScore();
  ASSERT_NE(doc, nullptr);
  auto* songFrame = new CChildFrame;
  ASSERT_TRUE(songFrame->OnCreateClient(doc, [] { return new SongView; }));
  // The window menu's Close with the key an X11 desktop gives it (this platform may give
  // another).
  for (QAction* a : songFrame->systemMenu()->actions())
    if (a->text() == QMdiSubWindow::tr("&Close")) a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  Frame()->AddChildFrame(songFrame);
  songFrame->show();
  Frame()->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == Frame(); }, 10000));
  int shown = 0;
  QAction* task = Frame()->GetAction(ID_SHOW_TASK_WINDOW);
  const QList<QKeySequence> keys = task->shortcuts();
  ASSERT_TRUE(keys.contains(QKeySequence(Qt::CTRL | Qt::Key_W)));
  // Stands in for the dialog: the key reaches the command.
  const auto dialog = GetShellServices().runTaskDialog;
  GetShellServices().runTaskDialog = [&shown] { ++shown; };
  for (QMdiSubWindow* frame : {static_cast<QMdiSubWindow*>(FrameOf(doc)), static_cast<QMdiSubWindow*>(songFrame)}) {
    for (QAction* a : frame->systemMenu()->actions()) {
      // The close keys depend on the platform, so all of the platform's bindings are checked, and
      // Ctrl+W is checked separately for platforms that do not list it.
      for (const QKeySequence& close : QKeySequence::keyBindings(QKeySequence::Close))
        EXPECT_FALSE(a->shortcuts().contains(close)) << a->text().toStdString();
      EXPECT_FALSE(a->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_W))) << a->text().toStdString();
    }
    static_cast<CMDIChildWnd*>(frame)->ActivateFrame();
    ASSERT_EQ(Frame()->MDIGetActive(), frame);
    // Refreshes the state of the actions for the window just activated, since a disabled action
    // would not take its key.
    Frame()->UpdateAllActions();
    // The count is compared with its value before this key press, so a key that fired twice would
    // fail as well as one that did nothing.
    const int before = shown;
    QTest::keyClick(frame->widget(), Qt::Key_W, Qt::ControlModifier);
    Pump(5);
    EXPECT_EQ(shown, before + 1) << frame->windowTitle().toStdString();
  }
  GetShellServices().runTaskDialog = dialog;
  doc->OnCloseDocument();
}

// File > Open lists the files with their sizes, kinds and dates whole: no column is cut.
TEST_F(ViewFrameTest, TheOpenDialogShowsItsColumnsWhole) {
  view_test::ModalAnswerer files;
  int columns = 0;
  // The lambda runs while the dialog is open and returns nothing, so the ASSERT macros can leave
  // it early.
  files.Answer<QFileDialog>(false, [&](QFileDialog* d) {
    d->setDirectory(QString::fromStdString((TestDataDir() / "midi").string()));
    auto* list = d->findChild<QTreeView*>("treeView");
    ASSERT_NE(list, nullptr);
    // The file dialog reads its folder in the background. The widths mean something only when the
    // rows are there, so the test waits for more than five and then lets the header settle.
    ASSERT_TRUE(PumpUntil([&] { return list->model()->rowCount(list->rootIndex()) > 5; }, 10000));
    Pump(50);
    QHeaderView* header = list->header();
    for (int column = 0; column < header->count(); ++column) {
      if (header->isSectionHidden(column)) continue;
      ++columns;
      const QAbstractItemView* view = list;  // the content width is asked of the base
      EXPECT_GE(header->sectionSize(column), view->sizeHintForColumn(column)) << "column " << column << " is cut";
    }
  });
  m_app->OnFileOpen();
  Pump(20);
  EXPECT_EQ(files.Answered(), 1);
  // The number of columns checked is tested too, since a loop that found every section hidden
  // would otherwise pass without comparing anything.
  EXPECT_EQ(columns, 4);
}

TEST_F(ViewFrameTest, AMidiFileChosenInFileOpenReachesTheMidiTemplates) {
  // The copy gets an upper-case extension, so the lookup by path has to match extensions without
  // regard to case.
  const auto path = MakeTempDir("mid") / "SONG.MID";
  std::filesystem::copy_file(TestDataDir() / "midi" / "lilypond-61a-Lyrics.mid", path);
  CDocTemplate* t = m_app->FindTemplateForPath(path.string());
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t, m_app->GetTemplate(kScoreTemplate));
  EXPECT_EQ(t, m_app->GetTemplate(kMidiOverviewTemplate));
}

}  // namespace

namespace {

// Saves a picture of the widget when CANTORELLE_VIEW_SHOTS names a folder (for looking at
// the window by eye; the tests do not depend on it).
void Shot(QWidget* w, const char* name) {
  const QByteArray folder = qgetenv("CANTORELLE_VIEW_SHOTS");
  if (folder.isEmpty()) return;
  w->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
}

TEST_F(ViewFrameTest, AScoreWithPageImagesOpensSplitWithTheImageOnTop) {
  const auto tif = TestDataDir() / "pages" / "engraved" / "lp-01e-Pitches-ParenthesizedAccidentals-p1.tif";
  // Replaces the fixture's maker before the score is opened. The result of SetPageImage becomes
  // the maker's result, so a page image that cannot be set is not passed over.
  CCantorelle4Doc::SetNewScoreMaker([tif](CCantorelle4Doc& d) {
    CPart* part = view_test::AddPart(d, 2, 120);
    d.GetScore()->SetTitle("Builder Song");
    return part->SetPageImage(0, tif.string(), 1, 1);
  });
  CCantorelle4Doc* doc = NewScore();
  ASSERT_NE(doc, nullptr);
  CRuzSplitter* s = FrameOf(doc)->GetSplitter();
  // The window does not split at the moment it opens, so the test waits for the second pane before
  // it asks for the panes.
  ASSERT_TRUE(PumpUntil([&] { return s->PaneCount() == 2; }));
  Pump(50);
  CCantorelle4View* image = s->ImagePane();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(s->widget(0), image);
  EXPECT_EQ(s->GetOrientation(), 0);
  EXPECT_NEAR(s->sizes()[0], s->sizes()[1], 12);
  // The repaint makes sure the image pane has drawn its page, after which exactly one image must
  // be in the cache.
  image->repaint();
  EXPECT_EQ(image->GetEngine()->GetCachedImageCount(), 1u);
  Shot(FrameOf(doc), "split");
}

TEST_F(ViewFrameTest, ScreenshotsAtOneAndTwoHundredPercent) {
  // Without a folder there is nowhere to put the pictures, so the test is skipped instead of
  // passing with nothing done.
  if (qgetenv("CANTORELLE_VIEW_SHOTS").isEmpty()) GTEST_SKIP() << "set CANTORELLE_VIEW_SHOTS to a folder";
  CCantorelle4Doc* doc = NewScore();
  CCantorelle4View* view = ScoreView(doc);
  Pump(50);
  Shot(Frame(), "score100");
  view->ZoomTo(view->GetZoom() * 2, 20000, 20000, 0, true);
  Pump(50);
  Shot(Frame(), "score200");
  Press(view, QPoint(200, 200));
  Mouse(view, QEvent::MouseMove, QPoint(400, 350), Qt::LeftButton);
  Pump(20);
  Shot(Frame(), "band");
  Release(view, QPoint(400, 350));
  Pump(20);
  Shot(Frame(), "afterband");
}

}  // namespace

namespace {

TEST_F(ViewFrameTest, EnsureVisibleScrollsToAPlaceFarDown) {
  CCantorelle4Doc* doc = NewScore();
  CCantorelle4View* view = ScoreView(doc);
  CScore* score = doc->GetScore();
  // Takes the first bar on the first line of the last page, a place that no window of this size
  // shows at the start.
  CMeasure* m = score->GetPages().back()->GetLine(0)->GetRow(0)->GetMeasures()[0];
  const CRect r = view->GetEngine()->GetMeasureRect(m);
  ASSERT_FALSE(r.IsRectEmpty());
  // The bar has to begin below the visible part, or the test would pass without any scrolling.
  ASSERT_GT(r.top, view->height());
  view->EnsureVisible(r);
  const CPoint pos = view->GetScrollPosition();
  // Both edges of the bar must be inside the window. For a bar from 5000 to 5080 and a window 800
  // high, the scroll position has to lie between 4280 and 5000.
  EXPECT_LE(pos.y, r.top);
  EXPECT_GE(pos.y + view->height(), r.bottom);
}

}  // namespace

// ---- Selection through the view ------------------------------------------------------------------

class ViewSelectionTest : public ViewFrameTest {
 protected:
  void SetUp() override {
    ViewFrameTest::SetUp();
    // The base SetUp has installed its own maker, so this one is set after it and before NewScore.
    // The lambda runs inside NewScore, and from then on m_stems points to notes owned by the
    // score.
    CCantorelle4Doc::SetNewScoreMaker([this](CCantorelle4Doc& d) {
      CPart* part = view_test::AddPart(d, 2, 120);
      m_stems = view_test::AddNotes(*part, *d.GetObjectIdCounter(), 4);
      return true;
    });
    m_doc = NewScore();
    ASSERT_NE(m_doc, nullptr);
    m_doc->SetBusy(false);
    m_view = ScoreView(m_doc);
    m_engine = m_view->GetEngine();
    ASSERT_NE(m_engine, nullptr);
    // Select toggles between Select and Insert, so Insert is chosen first. From that known state
    // one more command is certain to end in Select mode.
    ASSERT_TRUE(Frame()->RouteCommand(ID_INSERT));
    ASSERT_TRUE(Frame()->RouteCommand(ID_SELECT));
    EXPECT_TRUE(Routed(ID_SELECT).IsChecked());
    m_view->repaint();
  }
  // The column comes first and the staff second, the reverse of Stem, which takes the staff first.
  CMeasure* MeasureAt(int32_t column, int32_t staff) const {
    return m_doc->GetScore()->GetParts()[0]->GetSystemManager()->GetSystem(column)->GetMeasure(staff);
  }
  // A document pixel as a point of the window.
  QPoint ToClient(int x, int y) const {
    // The view scrolls under fixed rulers, so the scroll position is taken off and the ruler's
    // width added. Document x = 500 at a scroll of 200 with a ruler of 20 is window x = 320.
    const CPoint pos = m_view->GetScrollPosition();
    return {x - pos.x + CCantorelle4View::kRulerSize, y - pos.y + CCantorelle4View::kRulerSize};
  }
  // The stems of staff s, bar c (two each, staff by staff).
  CStemChunk* Stem(int32_t staff, int32_t column, int32_t k) const {
    // Four bars of two stems make eight for each staff. Staff 1, bar 2, second stem is 1 * 8 + 2 *
    // 2 + 1 = 13.
    return m_stems[static_cast<size_t>(staff * 8 + column * 2 + k)];
  }
  std::vector<CStemChunk*> m_stems;
  CCantorelle4Doc* m_doc = nullptr;
  CCantorelle4View* m_view = nullptr;
  CScoreEditEngine* m_engine = nullptr;
};

TEST_F(ViewSelectionTest, ABandSelectsTheSymbolsItCoversAndDrawsThemSelected) {
  const CRect bar = m_engine->GetMeasureRect(MeasureAt(0, 0));
  ASSERT_FALSE(bar.IsRectEmpty());
  const QImage before = m_view->grab().toImage();
  // The band stays 2 pixels inside the bar on the left and right, so the next bar is not touched,
  // and reaches past the staff above and below to take in notes outside its lines.
  const QPoint from = ToClient(bar.left + 2, bar.top - 12), to = ToClient(bar.right - 2, bar.bottom + 6);
  // While dragged, what the band covers is highlighted.
  QMouseEvent down(QEvent::MouseButtonPress, QPointF(from), m_view->mapToGlobal(QPointF(from)), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(m_view, &down);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), m_view->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(m_view, &move);
  EXPECT_TRUE(Stem(0, 0, 0)->IsHighlighted());
  EXPECT_TRUE(Stem(0, 0, 1)->IsHighlighted());
  EXPECT_FALSE(Stem(0, 1, 0)->IsHighlighted());
  m_view->repaint();
  Release(m_view, to);

  // Released: the bar's two notes are selected, nothing else; no highlight stays.
  for (int32_t s = 0; s < 2; ++s)
    for (int32_t c = 0; c < 4; ++c)
      for (int32_t k = 0; k < 2; ++k) {
        // All sixteen stems are checked, so a band that reached one bar or one staff too far is
        // found as well.
        const bool inside = s == 0 && c == 0;
        EXPECT_EQ(Stem(s, c, k)->IsSelected(), inside) << s << " " << c << " " << k;
        EXPECT_FALSE(Stem(s, c, k)->IsHighlighted()) << s << " " << c << " " << k;
      }
  // The line-start clefs: the first staff's is in the band, the second staff's is not.
  const auto clefOf = [](CMeasure* m) -> CChunk* {
    for (CMeasureChunk* c : m->GetChunks())
      if (c->GetTag() == CClefChunk::kTag) return c;
    return nullptr;
  };
  ASSERT_NE(clefOf(MeasureAt(0, 1)), nullptr);
  EXPECT_TRUE(clefOf(MeasureAt(0, 0))->IsSelected());
  EXPECT_FALSE(clefOf(MeasureAt(0, 1))->IsSelected());
  EXPECT_FALSE(clefOf(MeasureAt(0, 1))->IsHighlighted());
  CEditSelection* selection = m_engine->GetSelection();
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(selection->GetState(), 1);
  const auto& chunks = selection->Chunks();
  EXPECT_NE(std::find(chunks.begin(), chunks.end(), Stem(0, 0, 0)), chunks.end());
  EXPECT_NE(std::find(chunks.begin(), chunks.end(), Stem(0, 0, 1)), chunks.end());
  EXPECT_TRUE(selection->Hits().empty());

  // Drawn in the selection colour: the picture changed, and only inside the bar.
  Pump(20);
  const QImage after = m_view->grab().toImage();
  QRect changed;
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x)
      if (after.pixel(x, y) != before.pixel(x, y)) changed = changed.united(QRect(x, y, 1, 1));
  ASSERT_FALSE(changed.isEmpty());
  // The area allowed for changes goes 40 pixels beyond the bar above and below, for the parts of
  // stems and notes that stand outside the staff.
  const QRect barOnScreen(ToClient(bar.left, bar.top - 40), ToClient(bar.right, bar.bottom + 40));
  EXPECT_TRUE(barOnScreen.contains(changed)) << changed.x() << "," << changed.y() << " " << changed.width() << "x"
                                             << changed.height();

  // A click on one note selects that note alone; a click on empty paper selects nothing.
  CStaffLayout* row = nullptr;
  CHitRect* hit = nullptr;
  for (CPageLayout* page : m_doc->GetScore()->GetPages())
    for (int32_t l = 0; l < page->GetLineCount() && !hit; ++l)
      for (int32_t r = 0; r < page->GetLine(l)->GetRowCount() && !hit; ++r) {
        CStaffLayout* candidate = page->GetLine(l)->GetRow(r);
        // A row holds indexes into its page's pool, not the hit rectangles themselves. An index
        // may give no rectangle, so it is tested before its owner is compared.
        for (int32_t index : candidate->Hits()) {
          CHitRect* h = page->GetPools()->hits.Get(index);
          if (h && h->owner == Stem(0, 2, 1)) {
            row = candidate;
            hit = h;
            break;
          }
        }
      }
  ASSERT_NE(hit, nullptr);
  cant::render::CScorePainter& painter = m_engine->GetPainter();
  // The row is selected in the painter before its coordinates are converted, as PitchExToY is
  // given a pitch and no staff.
  painter.SelectStaff(row);
  // The hit lies relative to the left edge of its row. With the row at 100 and the hit from 40 to
  // 60, the middle is 150 in layout units, which Scale turns into pixels.
  const int x = painter.Scale(row->GetLeftX() + (hit->left + hit->right) / 2);
  const int y = painter.PitchExToY(hit->low + (hit->high - hit->low) / 2);
  Click(m_view, ToClient(x, y));
  EXPECT_FALSE(Stem(0, 0, 0)->IsSelected());
  EXPECT_TRUE(Stem(0, 2, 1)->IsSelected());
  EXPECT_FALSE(Stem(0, 2, 0)->IsSelected());
  const CRect page = m_engine->GetPainter().GetPageRect(0);
  // A spot 30 pixels inside the lower right corner of the page is empty paper, so the click there
  // must clear the selection.
  Click(m_view, ToClient(page.right - 30, page.bottom - 30));
  for (CStemChunk* stem : m_stems) EXPECT_FALSE(stem->IsSelected());
}

TEST_F(ViewSelectionTest, TheRightButtonBandsWholeMeasuresAndOtherModesBandNothing) {
  const CRect a = m_engine->GetMeasureRect(MeasureAt(0, 0));
  const CRect b = m_engine->GetMeasureRect(MeasureAt(1, 1));
  ASSERT_FALSE(a.IsRectEmpty());
  ASSERT_FALSE(b.IsRectEmpty());
  // The drag ends just 4 pixels inside the second bar of the second staff, yet whole bars are
  // taken: two bars on two staves make four measures.
  Drag(m_view, ToClient(a.left + 4, a.top + 2), ToClient(b.left + 4, b.bottom - 2), Qt::RightButton);
  CEditSelection* selection = m_engine->GetSelection();
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(selection->Measures().size(), 4u);
  // Column 2 is included as a bar that the band did not reach, so it must stay unmarked.
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t s = 0; s < 2; ++s) EXPECT_EQ(MeasureAt(c, s)->IsMarked(), c < 2) << c << " " << s;
  // A new band drops the marks.
  Click(m_view, ToClient(a.left + 4, a.top + 2));
  EXPECT_FALSE(MeasureAt(0, 0)->IsMarked());

  // Select toggles off to Insert: a drag there starts no band.
  ASSERT_TRUE(Frame()->RouteCommand(ID_SELECT));
  EXPECT_FALSE(g_paletteManager.GetModeFlags() & palette_mode::kSelect);
  EXPECT_TRUE(g_paletteManager.GetModeFlags() & palette_mode::kInsert);
  EXPECT_FALSE(Routed(ID_SELECT).IsChecked());
  EXPECT_TRUE(Routed(ID_INSERT).IsChecked());
  // This is a point where a press started a band in Select mode, so the null band here is due to
  // the mode and not to the place.
  Press(m_view, ToClient(a.left + 2, a.top - 12));
  EXPECT_EQ(m_engine->GetRubberBand(), nullptr);
  Release(m_view, ToClient(a.left + 2, a.top - 12));
  for (CStemChunk* stem : m_stems) EXPECT_FALSE(stem->IsSelected());
}

namespace {

TEST_F(ViewFrameTest, ANewWindowShowsTheFirstPageWithTheDeskAroundIt) {
  CCantorelle4View* view = ScoreView(NewScore());
  ASSERT_NE(view->GetEngine(), nullptr);
  EXPECT_EQ(view->GetScrollPosition().x, 0);
  EXPECT_EQ(view->GetScrollPosition().y, 0);
  const CRect page = view->GetEngine()->GetPainter().GetPageRect(0);
  EXPECT_GT(page.left, 20);
  EXPECT_GT(page.top, 20);
  // The rulers' page strip starts where the page does: white one pixel inside its edge,
  // the band's face just before it.
  view->repaint();
  const QImage shot = view->grab().toImage();
  // The page's left edge in window pixels. No scroll offset is needed because the scroll position
  // was just checked to be 0.
  const int x = CCantorelle4View::kRulerSize + page.left;
  EXPECT_EQ(shot.pixelColor(x + 2, 4), QColor(Qt::white));
  EXPECT_EQ(shot.pixelColor(x - 3, 4), QColor(240, 240, 240));
  // The desk left of the page is grey.
  EXPECT_EQ(shot.pixelColor(x - 10, CCantorelle4View::kRulerSize + page.top + 50), QColor(204, 204, 204));
}

}  // namespace

namespace {

TEST_F(ViewFrameTest, TheTextToolPlacesItsTextInTheBarUnderIt) {
  InstallUndoOperations();
  CCantorelle4Doc* doc = NewScore();
  CCantorelle4View* view = ScoreView(doc);
  EXPECT_TRUE(Routed(ID_TOOL_TEXT).IsEnabled());
  Frame()->RouteCommand(ID_TOOL_TEXT);
  EXPECT_EQ(g_paletteManager.GetCheckedTool(), ID_TOOL_TEXT);
  Click(view, QPoint(300, 300));
  ASSERT_NE(view->GetEngine()->GetTextEditor(), nullptr);
  Type(view, QStringLiteral("Coda"));
  // Commits through the view without leaving the editor by key or mouse; the text must then sit in
  // exactly one measure of the score.
  view->CommitTextEdit();
  std::vector<std::vector<std::string>> texts;
  for (CPart* part : doc->GetScore()->GetParts())
    for (CSystem* column : part->GetSystemManager()->GetSystems())
      for (CMeasure* measure : column->GetMeasures())
        for (CMeasureChunk* chunk : measure->GetChunks())
          if (auto* text = dynamic_cast<CTextChunk*>(chunk)) texts.push_back(text->GetTextData().GetLines());
  EXPECT_EQ(texts, (std::vector<std::vector<std::string>>{{"Coda"}}));
  const auto steps = doc->GetTransaction()->GetHistory()->GetListTexts(CUndoHistory::kCommandUndo);
  ASSERT_FALSE(steps.empty());
  // The front entry is the newest step, so the insertion is the last thing recorded.
  EXPECT_EQ(steps.front(), "Insert text");
}

TEST_F(ViewFrameTest, TypedTextIsDrawnWhereTheClickWasAtTheScoresSize) {
  CCantorelle4Doc* doc = NewScore();
  doc->SetBusy(false);
  CCantorelle4View* view = ScoreView(doc);
  ASSERT_TRUE(Frame()->RouteCommand(ID_TOOL_TEXT));
  const QPoint at(300, 420);
  Click(view, at);
  ASSERT_NE(view->GetEngine()->GetTextEditor(), nullptr);
  // Without the caret, the empty editor draws nothing.
  view->GetEngine()->OnTimer(3);
  ASSERT_FALSE(view->GetEngine()->IsCaretShown());
  view->repaint();
  const QImage before = view->grab().toImage();
  Type(view, QStringLiteral("Allegro"));
  view->repaint();
  const QImage typing = view->grab().toImage();
  // The union of all changed pixels gives the box that the typed word covers on the screen.
  QRect changed;
  for (int y = 0; y < typing.height(); ++y)
    for (int x = 0; x < typing.width(); ++x)
      if (typing.pixel(x, y) != before.pixel(x, y)) changed = changed.united(QRect(x, y, 1, 1));
  ASSERT_FALSE(changed.isEmpty());
  // Seven letters of a text style: some tens of pixels wide, not a page.
  EXPECT_TRUE(QRect(at.x() - 20, at.y() - 40, 260, 100).contains(changed))
      << changed.x() << "," << changed.y() << " " << changed.width() << "x" << changed.height();
  // The lower bound rules out a text drawn far too small, which the area check above would let
  // through.
  EXPECT_GT(changed.width(), 20);
}

}  // namespace

namespace {

TEST_F(ViewFrameTest, TheZoomToolFillsTheWindowWithItsBandAndAClickZoomsIn) {
  CCantorelle4View* view = ScoreView(NewScore());
  ASSERT_TRUE(Frame()->RouteCommand(ID_ZOOM));
  EXPECT_TRUE(Routed(ID_ZOOM).IsChecked());
  const double before = view->GetZoom();
  const CRect c = view->GetClientRect();
  Drag(view, QPoint(200, 200), QPoint(400, 350));
  EXPECT_EQ(view->GetEngine()->GetRubberBand(), nullptr);
  // The band of 200 by 150 pixels is to fill the window less 20 pixels each way, and the tighter
  // direction decides. For a window of 1020 by 620 the factors are 5 and 4, so the zoom grows by
  // 4.
  const double fill = std::min((c.Width() - 20) / 200.0, (c.Height() - 20) / 150.0);
  // The allowance of 5 percent is relative, so it holds at any window size.
  EXPECT_NEAR(view->GetZoom() / before, fill, 0.05 * fill);
  const double dragged = view->GetZoom();
  Click(view, QPoint(300, 300));
  // A click without a drag zooms by the square root of 2, so two clicks would double the scale.
  EXPECT_NEAR(view->GetZoom() / dragged, std::sqrt(2.0), 0.01);
  // Zoom toggles off again; nothing was selected on the way.
  ASSERT_TRUE(Frame()->RouteCommand(ID_ZOOM));
  EXPECT_FALSE(g_paletteManager.GetModeFlags() & palette_mode::kZoom);
}

}  // namespace

namespace {

TEST_F(ViewFrameTest, ShiftHeldTakesNudgeForAWhileAndGivesTheToolBackWhenLetGo) {
  CCantorelle4View* view = ScoreView(NewScore());
  // A checked tool and Insert mode are set up, so that there is something to put aside while Shift
  // is held and to bring back afterwards.
  g_paletteManager.SelectTool(16403);
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kInsert);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
  QApplication::sendEvent(view, &down);
  // Only the exclusive bits are compared: Nudge must have replaced Insert, with the temporary flag
  // beside it to show that an earlier state is waiting to return.
  EXPECT_EQ(g_paletteManager.GetModeFlags() & palette_mode::kExclusiveMask,
            palette_mode::kTemporaryTool | palette_mode::kNudge);
  EXPECT_EQ(g_paletteManager.GetCheckedTool(), 0u);
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
  QApplication::sendEvent(view, &up);
  // Letting go must restore both halves of that state: the mode without the temporary flag, and
  // the checked tool.
  EXPECT_EQ(g_paletteManager.GetModeFlags() & palette_mode::kExclusiveMask, palette_mode::kInsert);
  EXPECT_EQ(g_paletteManager.GetCheckedTool(), 16403u);
  // Not while a controller graph shows.
  view->GetEngine()->ChooseGraph(CScoreEditEngine::kGraphVelocity);
  // The same key event is sent once more. With a graph chosen it must not start the temporary
  // tool, so the flag stays clear.
  QApplication::sendEvent(view, &down);
  EXPECT_EQ(g_paletteManager.GetModeFlags() & palette_mode::kTemporaryTool, 0u);
}

}  // namespace
