// A MIDI file converted into a score window, then laid out by hand on the rulers: the first
// line's indent dragged two centimetres right, the first staff's bottom marker dragged down,
// Format Score with four bars a line; three Undo steps give back the page as it was.
// With CANTORELLE_E2E_SHOT set the window is saved there after the three changes (and held
// open for CANTORELLE_E2E_HOLD_MS milliseconds, for a screenshot of the whole screen).
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QApplication>
#include <QMouseEvent>
#include <filesystem>

#include "app/framework/CommandIds.h"
#include "render/PageLayout.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/tree/Measure.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "shell/ShellFixture.h"
#include "ui/midiscore/Midi2ScoreDialog.h"
#include "undo/UndoOperations.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/ConvertedMidi.h"
#include "view/ModalAnswerer.h"
#include "view/RuzFrame.h"
#include "view/ViewRuler.h"

namespace {

using namespace cant::test;
using view_test::ModalAnswerer;
namespace fs = std::filesystem;

class RulerEndToEndTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    RegisterScoreDocTemplates();  // with the program's own pagination
    InstallUndoOperations();
    ASSERT_TRUE(Start());
    Frame()->resize(1400, 1000);
    Frame()->show();
  }

  // The first page as the engine draws it.
  static QImage PageImage(CScoreEditEngine& engine) {
    const CRect page = engine.GetPainter().GetPageRect(0);
    QImage image(page.Width(), page.Height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.translate(-page.left, -page.top);
    engine.DrawScore(p, page);
    return image;
  }
  static int MarkerAt(const CViewRuler& ruler, int id) {
    for (const CRulerMarker& m : ruler.Markers())
      if (m.id == id) return m.position;
    return -1;
  }
  static void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  // A press on the marker, a move by `delta` pixels along the ruler, the release.
  void DragMarker(CCantorelle4View* view, bool vertical, int id, int delta) {
    CViewRuler* ruler = view->GetRuler(vertical);
    ASSERT_NE(ruler, nullptr);
    const int position = MarkerAt(*ruler, id);
    ASSERT_GE(position, 0) << "no marker " << id;
    const CRulerGeometry g = view->GetRulerGeometry(vertical);
    const int at = CViewRuler::kBand + static_cast<int>(position * g.zoom / 100.0) + g.pageOrigin - g.scrollPosition;
    const QPoint press = vertical ? QPoint(15, at) : QPoint(at, 15);
    const QPoint to = vertical ? QPoint(15, at + delta) : QPoint(at + delta, 15);
    Send(view, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(ruler->IsDragging()) << "the press missed marker " << id;
    for (int step = 1; step <= 4; ++step)
      Send(view, QEvent::MouseMove, press + (to - press) * step / 4, Qt::NoButton, Qt::LeftButton);
    Send(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    Pump(20);
  }
};

TEST_F(RulerEndToEndTest, IndentStaffSizeAndFourBarsALineUndoneInThreeSteps) {
  CCantorelle4Doc* doc = view_test::OpenConvertedMidi(*m_app, "ruler-e2e", "abc-araber.mid");
  ASSERT_NE(doc, nullptr);
  auto* frame = dynamic_cast<CRuzFrame*>(doc->GetFirstView()->GetParentFrame());
  ASSERT_NE(frame, nullptr);
  CCantorelle4View* view = frame->GetSplitter()->ScorePane();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return view->GetEngine() && view->GetEngine()->GetPageCount() > 0; }));
  frame->showMaximized();
  Pump(50);
  view->OnUpdate(nullptr, 0, nullptr);
  view->repaint();
  CScoreEditEngine* engine = view->GetEngine();
  const QImage before = PageImage(*engine);
  const int steps = doc->GetUndoHistory().GetUndoCount();

  // 256: the first line's indent, two centimetres to the right.
  CSystem* first = engine->GetLine()->GetFirstSystem();
  const int32_t indentBefore = first->GetParam(1);
  const int twoCm = static_cast<int>(7200 * view->GetZoom() / 100.0);
  DragMarker(view, false, CScoreEditEngine::kMarkLeftIndent, twoCm);
  EXPECT_NEAR(first->GetParam(1), indentBefore + 7200, 100 * 100 / view->GetZoom() + 1);
  // 1536: the first staff's bottom, down by a third of its height: a larger staff.
  const int32_t sizeBefore = engine->GetLine()->GetRow(0)->GetFirstRowMeasure()->GetParam(CMeasure::kLineSpacing);
  const int grow = static_cast<int>(engine->GetLine()->GetRow(0)->GetStaffHeight() / 3 * view->GetZoom() / 100.0);
  DragMarker(view, true, CScoreEditEngine::kMarkStaffBottom, grow);
  EXPECT_GT(engine->GetLine()->GetRow(0)->GetFirstRowMeasure()->GetParam(CMeasure::kLineSpacing), sizeBefore);
  // Format Score: four bars a line.
  CScoreEditEngine::FormatScoreOptions o;
  o.setBarsPerLine = true;
  o.barsPerLine = 4;
  ASSERT_TRUE(engine->FormatScoreJob(o));
  Pump(50);
  EXPECT_EQ(doc->GetUndoHistory().GetUndoCount(), steps + 3);
  const CPageLayout* page = doc->GetScore()->GetPages().front();
  for (int32_t l = 0; l + 1 < page->GetLineCount(); ++l) EXPECT_EQ(page->GetLine(l)->GetColumnCount(), 4) << l;
  EXPECT_GT(page->GetLine(0)->GetLeftIndent(), page->GetLine(1)->GetLeftIndent());
  view->repaint();
  if (const char* shot = std::getenv("CANTORELLE_E2E_SHOT")) {
    frame->grab().save(QString::fromLocal8Bit(shot));
    if (const char* hold = std::getenv("CANTORELLE_E2E_HOLD_MS")) Pump(std::atoi(hold));
  }

  // Three Undo steps: the page as it was, pixel for pixel.
  for (int i = 0; i < 3; ++i) view->OnCmdMsg(ID_EDIT_UNDO);
  Pump(20);
  EXPECT_EQ(doc->GetUndoHistory().GetUndoCount(), steps);
  const QImage after = PageImage(*view->GetEngine());
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(after == before) << "the page differs after the three Undo steps";
}

}  // namespace
