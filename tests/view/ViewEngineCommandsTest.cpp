// The notation view around the engine's commands: the post-layout check after a button up
// and Format Score, the Scan View window refreshed by plain updates, Select All's page
// rectangle and the end of a drag.
#include <QEvent>
#include <QObject>

#include "app/framework/CommandIds.h"
#include "app/shell/ShellServices.h"
#include "score/model/StemChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"
#include "view/commands/MidiDocuments.h"
#include <memory>
#include <vector>
#include "view/Cantorelle4View.h"
#include "view/EditSelection.h"
#include "view/ScoreEditEngine.h"
#include "view/ScoreShellTest.h"
#include "view/ZoomWnd.h"

using cant::test::Pump;

namespace {
constexpr UINT kSelectAll = 57642;
}  // namespace

namespace {

// Stands in for the document's MIDI windows. Just the play range part carries state: open decides
// whether the dialog counts as shown, and each retarget is counted and its song remembered.
class FakePlayRange : public CCantorelle4Doc::IMidiCompanions {
 public:
  CMidi* GetConsoleMidi() const override { return nullptr; }
  CView* GetConsoleProxyView() const override { return nullptr; }
  void DestroyConsole() override {}
  bool ConsoleFollowsActiveDocument() const override { return false; }
  void ReopenConsoleFor(CCantorelle4Doc&) override {}
  bool HasPlayRangeDialog() const override { return open; }
  void ClosePlayRangeDialog() override {}
  void RetargetPlayRangeDialog(CMidi* midi) override {
    ++retargets;
    target = midi;
  }
  bool open = false;
  int retargets = 0;
  CMidi* target = nullptr;
};

class PaintCounter : public QObject {
 public:
  // Returning false lets the event go on to the widget, so counting does not stop the window from
  // painting.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

class ViewEngineCommandsTest : public view_test::ScoreShellTest {
 protected:
  ViewEngineCommandsTest() : ScoreShellTest(2, 16) {}
  // The undo operations are installed before the shell starts. The empty path opens a new score,
  // and the Pump lets its window finish before the view and engine are fetched. The Scan View
  // window is hidden so that each test starts with it closed.
  void SetUp() override {
    ScoreShellTest::SetUp();
    InstallUndoOperations();  // (the program installs them in main)
    ASSERT_TRUE(Start());
    Frame()->resize(1200, 900);
    Frame()->show();
    // The cast gives null both when no document was opened and when it is of another kind; the
    // check follows after the pump.
    doc = dynamic_cast<CCantorelle4Doc*>(Scores()->OpenDocumentFile(""));
    Pump(20);
    ASSERT_NE(doc, nullptr);
    view = dynamic_cast<CCantorelle4View*>(doc->GetFirstView());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetEngine(), nullptr);
    magnifier = cant::view::CZoomWnd::Get();
    ASSERT_NE(magnifier, nullptr);
    magnifier->hide();
  }
  // The companions pointer may still refer to a local of the test that has just ended, so it is
  // cleared before the shell shuts down. The magnifier is tested for null because a failed
  // assertion in SetUp can leave it unset.
  void TearDown() override {
    CCantorelle4Doc::SetMidiCompanions(nullptr);
    if (magnifier) magnifier->hide();
    ScoreShellTest::TearDown();
  }
  CCantorelle4Doc* doc = nullptr;
  CCantorelle4View* view = nullptr;
  cant::view::CZoomWnd* magnifier = nullptr;
};

}  // namespace

TEST_F(ViewEngineCommandsTest, FormatScoreOnAScannedLayoutOpensTheScanViewAndRetargetsThePlayRange) {
  FakePlayRange companions;
  companions.open = true;
  CCantorelle4Doc::SetMidiCompanions(&companions);
  CScore* score = doc->GetScore();
  // Parameter 0 is switched on to give the layout the state the first FormatScore must react to:
  // that call turns the parameter off and opens the Scan View window. The second call finds it off
  // already and must leave the window closed.
  score->SetParam(0, true);
  CScoreEditEngine::FormatScoreOptions options;
  options.setIndent = true;
  options.indent = 1.0;
  EXPECT_TRUE(view->FormatScore(options));
  EXPECT_FALSE(score->GetParam(0));
  EXPECT_TRUE(magnifier->isVisible());
  EXPECT_EQ(companions.retargets, 1);
  // The dialog is pointed at the document's song as it is after formatting, so the song is asked
  // for again here and not remembered from before.
  EXPECT_EQ(companions.target, doc->GetMidi());
  // A layout that did not mirror the scans before leaves the window closed.
  magnifier->hide();
  companions.open = false;
  EXPECT_TRUE(view->FormatScore(options));
  EXPECT_FALSE(magnifier->isVisible());
  // The count stays at 1 because the companions now report no open play range dialog.
  EXPECT_EQ(companions.retargets, 1);
}

// The menus' update timer may ask the view while a worker job re-lays the score out: the
// view's commands are then off without a look at the pages.
TEST_F(ViewEngineCommandsTest, TheViewsCommandsAreOffWhileAWorkerJobEditsTheScore) {
  // First the idle case: the view answers for the command, so the answers under SetBusy below
  // differ because of the busy state alone.
  CCmdUI before(ID_PREV_PAGE);
  ASSERT_TRUE(view->OnUpdateCmdMsg(before));
  doc->SetBusy(true);
  for (const UINT id : {UINT(ID_NEXT_PAGE), UINT(ID_PREV_PAGE), UINT(ID_EDIT_UNDO), kSelectAll}) {
    CCmdUI ui(id);
    // The command is enabled beforehand, so a disabled result must come from the view. A true
    // return means that the view answered for the command, not that the command is available.
    ui.Enable(true);
    EXPECT_TRUE(view->OnUpdateCmdMsg(ui)) << id;
    EXPECT_FALSE(ui.IsEnabled()) << id;
  }
  doc->SetBusy(false);
  CCmdUI after(ID_NEXT_PAGE);
  EXPECT_TRUE(view->OnUpdateCmdMsg(after));
  // An id the view does not handle returns false, which sets it apart from a known command that is
  // merely disabled.
  CCmdUI unknown(1);
  EXPECT_FALSE(view->OnUpdateCmdMsg(unknown));
}

TEST_F(ViewEngineCommandsTest, APlainUpdateRepaintsAShownScanViewOnly) {
  PaintCounter counter;
  // The filter sees the window's paint events before the window does. The first part then checks
  // that an update of the views causes none while the window is hidden.
  magnifier->installEventFilter(&counter);
  view->UpdateAllViews();
  Pump(5);
  EXPECT_EQ(counter.paints, 0);
  magnifier->show();
  Pump(5);
  // Showing the window paints it as well, so the count starts again from 0 before the update under
  // test.
  counter.paints = 0;
  view->UpdateAllViews();
  Pump(5);
  // At least one paint is asked for and not exactly one, since Qt decides how repaints are merged
  // or repeated.
  EXPECT_GE(counter.paints, 1);
  // The window is shared and outlives this test, while the counter is a local, so the filter is
  // taken off before the counter goes.
  magnifier->removeEventFilter(&counter);
}

TEST_F(ViewEngineCommandsTest, SelectAllTakesTheWholePageAndEndDragDropsTheSelectionOnlyWhenApplied) {
  CScoreEditEngine* engine = view->GetEngine();
  ASSERT_TRUE(Frame()->RouteCommand(kSelectAll));
  ASSERT_NE(engine->GetSelection(), nullptr);
  ASSERT_FALSE(engine->GetSelection()->IsEmpty());
  EXPECT_EQ(engine->GetSelection()->GetBandRect(), engine->GetPainter().GetPageRect(engine->GetPageIndex()));
  // One selected object is remembered to check its own flag later. It is null when the selection
  // holds no chunks, and the later check is then skipped.
  CChunk* selected = engine->GetSelection()->Chunks().empty() ? nullptr : engine->GetSelection()->Chunks().front();

  // Without apply only the band goes.
  engine->StartBand(EditPoint::FromPixels(10, 10, engine->GetZoom()), CScoreEditEngine::kBandZoom);
  // The band is started directly in the engine so that EndDrag can be tested without mouse events.
  // EndDrag(false) must remove the band and reset the drag kind to 0, yet keep the selection made
  // by Select All.
  ASSERT_NE(engine->GetRubberBand(), nullptr);
  engine->EndDrag(false);
  EXPECT_EQ(engine->GetRubberBand(), nullptr);
  EXPECT_EQ(engine->GetDragKind(), 0);
  EXPECT_FALSE(engine->GetSelection()->IsEmpty());

  // With apply the selection goes too, and nothing stays selected or marked.
  engine->StartBand(EditPoint::FromPixels(10, 10, engine->GetZoom()), CScoreEditEngine::kBandZoom);
  engine->EndDrag(true);
  EXPECT_EQ(engine->GetRubberBand(), nullptr);
  // The selection object remains and is merely empty. Callers may go on using GetSelection after
  // an applied drag, as the second EndDrag below also needs.
  ASSERT_NE(engine->GetSelection(), nullptr);
  EXPECT_TRUE(engine->GetSelection()->IsEmpty());
  if (selected) {
    EXPECT_FALSE(selected->IsSelected());
  }
  // The marks are flags on the measures themselves, apart from the selection's lists, so emptying
  // the selection would not prove them gone. Every bar of the part is looked at.
  for (CSystem* column : engine->GetPart()->GetSystemManager()->GetSystems())
    for (CMeasure* m : column->GetMeasures()) EXPECT_FALSE(m->IsMarked());
  // Ending again with nothing left is harmless.
  engine->EndDrag(true);
  EXPECT_TRUE(engine->GetSelection()->IsEmpty());
}

TEST_F(ViewEngineCommandsTest, TheStartupTimerClosesTheTaskWindowOnEveryTickAndStopsOnceTheDocumentIsReady) {
  int closes = 0;
  // The shell's services are shared by the process and the replacement captures a local, so the
  // old function is kept and put back at the end.
  const auto saved = GetShellServices().closeTaskDialogIfOpen;
  GetShellServices().closeTaskDialogIfOpen = [&closes] { ++closes; };
  ASSERT_EQ(view->TimerPeriod(CCantorelle4View::kStartupTimer), 1000);
  ASSERT_TRUE(doc->IsReady());
  view->OnStartupTimer();
  EXPECT_EQ(closes, 1);
  // The period falls from 1000 to 0 because the document is ready. The tick is called directly, so
  // the test need not wait a second for it.
  EXPECT_EQ(view->TimerPeriod(CCantorelle4View::kStartupTimer), 0);
  // An empty function stands for a shell without a task window; the next tick must check for it
  // before calling.
  GetShellServices().closeTaskDialogIfOpen = nullptr;
  // Without a task window service the tick still does its work.
  view->OnStartupTimer();
  GetShellServices().closeTaskDialogIfOpen = saved;
}

namespace {

// The MIDI editor's side of the score's recording commands: a roll opened per request.
class RecordingServices : public cant::view::IMidiViewServices {
 public:
  // The track is noted for the test, and the new view is owned by views. Because the vector holds
  // pointers to the views, the address returned stays good when a later request makes the vector
  // grow.
  CView* OpenMidiView(CCantorelle4Doc&, int, CMidiPart*, CMidiTrack* track) override {
    opened.push_back(track);
    views.push_back(std::make_unique<CView>());
    return views.back().get();
  }
  // The remaining answers are fixed: both choosers decline, and playback is reported as ready and
  // not busy, so the recording commands meet no dialog and no wait.
  bool ChooseTrack(CCantorelle4Doc&, bool, TrackChoice&) override { return false; }
  bool ChooseMidiView(CCantorelle4Doc&, int, int&, CMidiTrack*&) override { return false; }
  bool IsMidiPlaybackReady() const override { return true; }
  bool IsPlaybackBusy() const override { return false; }
  std::vector<CMidiTrack*> opened;
  std::vector<std::unique_ptr<CView>> views;
};

}  // namespace

TEST_F(ViewEngineCommandsTest, RecordNewTrackOnAScoreAddsAStaffWhoseTrackFollowsTheLastInOneStep) {
  RecordingServices services;
  cant::view::SetMidiViewServices(&services);
  CPart* scorePart = doc->GetScore()->GetPart(0);
  CMidi* song = doc->GetMidi();
  ASSERT_NE(song, nullptr);
  CMidiPart* part = song->GetPart(0);
  ASSERT_NE(part, nullptr);
  // The counts taken before the command double as indexes of what it adds: with 2 staves before,
  // the new one is GetStaff(2), and the new track is found in the same way.
  const int32_t staves = scorePart->GetSystemManager()->GetStaffCount();
  const int32_t tracks = part->GetTrackCount();
  CUndoHistory* history = doc->GetTransaction()->GetHistory();
  const size_t steps = history->GetStepCount();
  cant::view::OnRecordNewTrack(*doc);
  ASSERT_EQ(scorePart->GetSystemManager()->GetStaffCount(), staves + 1);
  ASSERT_EQ(part->GetTrackCount(), tracks + 1);
  CMidiTrack* added = part->GetTrack(static_cast<size_t>(tracks));
  // The staff must point to the very track that was added to the song, not to one of the same
  // name.
  EXPECT_EQ(added, scorePart->GetSystemManager()->GetStaff(staves)->GetMidiTrack());
  EXPECT_EQ(added->GetName(), "new track");
  ASSERT_EQ(services.opened.size(), 1u);
  EXPECT_EQ(services.opened[0], added);
  EXPECT_TRUE(doc->IsRecordingArmed());
  // The staff and its track are made by one command and must form a single step, so that one undo
  // removes both.
  EXPECT_EQ(history->GetStepCount(), steps + 1);
  EXPECT_EQ(history->GetListTexts(CUndoHistory::kCommandUndo).front(), "Create staff");
  // Disarmed, then undone: the staff and its track go again.
  cant::view::OnRecordNewTrack(*doc);
  EXPECT_FALSE(doc->IsRecordingArmed());
  // One undo must bring both counts back to their first values. That also shows that the second
  // call, which disarmed recording, added no further staff.
  ASSERT_TRUE(view->GetEngine()->UndoStep(false));
  EXPECT_EQ(scorePart->GetSystemManager()->GetStaffCount(), staves);
  EXPECT_EQ(part->GetTrackCount(), tracks);
  // The services object is a local of this test, so the global pointer is cleared before it goes
  // out of scope.
  cant::view::SetMidiViewServices(nullptr);
  // A song part linked to no score part gets no staff this way.
  CCantorelle4Doc plain;
  // This document has a song but no score part for it, so the function has no system to put a
  // staff into and returns null.
  plain.NewEmptyMidi(false);
  EXPECT_EQ(cant::view::CreateTrackWithStaff(plain.GetTransaction(), plain.GetMidi()->GetPart(0), "x"), nullptr);
}
