// The engine's score jobs (Format Score, automatic spacing, staff properties), the graphical
// controllers' commands, its timers and the tempo words' defaults.
#include <gtest/gtest.h>

#include "base/AppSettings.h"
#include "base/ProgressJob.h"
#include "base/StringTable.h"
#include "base/PropertiesOwner.h"
#include <QImage>
#include <QPainter>

#include "render/LayoutPools.h"
#include "render/PageLayout.h"
#include "render/StaffLayout.h"
#include "score/model/HitPool.h"
#include "render/SystemLayout.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "support/TestEnv.h"
#include "undo/UndoOperations.h"
#include "view/Cantorelle4Doc.h"
#include "view/EngineFakes.h"
#include "view/PaletteModes.h"
#include "view/ScoreEditEngine.h"
#include "view/ViewTestSupport.h"
#include "view/commands/PropertyDialogs.h"
#include "view/palettes/PaletteManager.h"

namespace {

using JobHost = view_test::FakeScrollHost;

// Runs the score edit engine on a small in-memory document of two staves and 24 bars, with a fake
// host standing in for the window. SetUp builds the part, lays the document out and only then
// creates the engine; each test calls an engine command and reads the result back from the score,
// the undo history or the host's records of scrolling, timers, messages and busy runs. The palette
// manager, the selection job, the dialogs and the progress host are shared by the whole process,
// so they are reset in SetUp or TearDown, or put back by the test that changes them.
class ScoreJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    host_.client = {400, 300};
    host_.scroll = {100, 100};
    // The first argument is the mask of bits to change and the second their new values, so this
    // clears all the mode flags an earlier test may have left.
    g_paletteManager.SetModeFlags(0xFFFFFFFF, 0);
    part_ = view_test::AddPart(doc_, 2, 24);
    stems_ = view_test::AddNotes(*part_, *doc_.GetObjectIdCounter(), 24);
    // A CSystem here is one bar's column through the staves, not a printed line of music; the
    // lines belong to the page layouts and count how many such columns they hold.
    for (CSystem* column : part_->GetSystemManager()->GetSystems()) {
      column->GetLeftBarline()->SetPart(part_);
      column->GetRightBarline()->SetPart(part_);
      for (CMeasure* m : column->GetMeasures()) m->SetVisibleRaw(true);
    }
    for (CStaff* staff : part_->GetSystemManager()->GetStaves()) staff->EnableClefChain();
    doc_.LayoutAll();
    engine_ = std::make_unique<CScoreEditEngine>(doc_.GetScore(), doc_.GetTransaction(), &host_);
    engine_->SetZoom(1.0);
    ASSERT_TRUE(engine_->EnsurePosition());
  }
  void TearDown() override {
    // The engine was given pointers to the document's score and transaction and to host_, so it
    // goes first, while they still exist.
    engine_.reset();
    // The job is static and would otherwise still be installed when the next test runs.
    CScoreEditEngine::SetSelectionJob(nullptr);
    // app_ is destroyed with the fixture, so the global pointer must not outlive it.
    cant::SetAppProperties(nullptr);
  }
  // Tests read this before acting and check the difference, so they do not depend on how many
  // steps the history already held.
  int Steps() { return doc_.GetUndoHistory().GetUndoCount(); }
  // The newest step is the last in the history; 0 stands for an empty history.
  UINT LastStepId() {
    CUndoHistory& h = doc_.GetUndoHistory();
    return h.GetUndoCount() > 0 ? h.GetStep(static_cast<size_t>(h.GetUndoCount() - 1))->GetDescriptionId() : 0;
  }
  CSystemManager* Grid() { return part_->GetSystemManager(); }

  IPropertiesOwner app_;
  CCantorelle4Doc doc_;
  JobHost host_;
  CPart* part_ = nullptr;
  std::vector<CStemChunk*> stems_;
  std::unique_ptr<CScoreEditEngine> engine_;
};

TEST_F(ScoreJobsTest, FormatScoreIndentsTheFirstColumnInCentimetresAndClearsTheRecognisedLayout) {
  // Preference 48 selects the unit of the option lengths: 1 for centimetres, 0 for inches.
  app_.SetPrefInt(48, 1);
  // This flag and the columns' parameter 2 are set beforehand, so that the zeros checked later can
  // only come from the job.
  doc_.GetScore()->SetParam(0, true);
  for (CSystem* c : Grid()->GetSystems()) c->SetParam(2, 500);
  CScoreEditEngine::FormatScoreOptions o;
  o.setIndent = true;
  o.indent = 2.0;
  const int steps = Steps();
  ASSERT_TRUE(engine_->FormatScoreJob(o));
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(LastStepId(), CScoreEditEngine::kStepFormatScore);
  EXPECT_EQ(host_.busyRuns, 1);
  // A centimetre is 3600 layout units, so 2.0 gives 7200.
  EXPECT_EQ(Grid()->GetSystem(0)->GetParam(1), 7200);
  for (int32_t c = 0; c < Grid()->GetSystemCount(); ++c) {
    // The indent belongs to the first column alone; the others must hold 0.
    if (c > 0) {
      EXPECT_EQ(Grid()->GetSystem(c)->GetParam(1), 0);
    }
    EXPECT_EQ(Grid()->GetSystem(c)->GetParam(2), 0);
  }
  EXPECT_FALSE(doc_.GetScore()->GetParam(0));
  // Inches with preference 48 = 0.
  app_.SetPrefInt(48, 0);
  o.indent = 0.5;
  ASSERT_TRUE(engine_->FormatScoreJob(o));
  // An inch is 9144 units (2.54 times 3600), so 0.5 gives 4572.
  EXPECT_EQ(Grid()->GetSystem(0)->GetParam(1), 4572);
}

TEST_F(ScoreJobsTest, FormatScorePutsTheAskedBarsOnEveryLine) {
  app_.SetPrefInt(48, 1);
  CScoreEditEngine::FormatScoreOptions o;
  o.setBarsPerLine = true;
  // 24 bars divide evenly into 6 lines of 4. With a count such as 5 the last line would be shorter
  // and the check on every line would not hold.
  o.barsPerLine = 4;
  o.setSpacing = true;
  o.spaceAbove = 1.0;
  o.spaceBelow = 0.5;
  o.spaceBetween = 0.25;
  ASSERT_TRUE(engine_->FormatScoreJob(o));
  for (const CPageLayout* page : doc_.GetScore()->GetPages())
    for (int32_t l = 0; l < page->GetLineCount(); ++l) EXPECT_EQ(page->GetLine(l)->GetColumnCount(), 4);
  // The space above and below is stored in the measure, here the second staff's sixth bar: 1.0 cm
  // gives 3600 and 0.5 cm gives 1800.
  const CMeasure* m = Grid()->GetSystem(5)->GetMeasure(1);
  EXPECT_EQ(m->GetParam(CMeasure::kSpaceAbove), 3600);
  EXPECT_EQ(m->GetParam(CMeasure::kSpaceBelow), 1800);
  // The space between goes to the column instead of the measure: 0.25 cm gives 900.
  EXPECT_EQ(Grid()->GetSystem(5)->GetParam(0), 900);
}

TEST_F(ScoreJobsTest, AStaffMadeTablatureTakesTheWiderSpacingAndNormalTheNarrower) {
  CStaff* staff = Grid()->GetStaff(1);
  CScoreEditEngine::StaffPropertiesOptions o;
  o.scope = 1;
  o.setKind = true;
  o.kind = 2;
  ASSERT_TRUE(engine_->ApplyStaffPropertiesJob(staff, o));
  EXPECT_EQ(LastStepId(), CScoreEditEngine::kStepStaffProperties);
  EXPECT_EQ(staff->GetMeasureAt(3)->GetParam(CMeasure::kLineCount), 6);
  EXPECT_EQ(staff->GetMeasureAt(3)->GetParam(CMeasure::kLineSpacing), 914);
  // The job was given the second staff with scope 1, so the first staff must not take the
  // tablature spacing.
  EXPECT_NE(Grid()->GetStaff(0)->GetMeasureAt(3)->GetParam(CMeasure::kLineSpacing), 914);
  // The staff opens with its tablature clef (linked here as the clef context would).
  CMeasure* first = staff->GetMeasureAt(0);
  // Raising the document's counter first gives the chunk an id that the counter has not handed out
  // yet.
  auto* clef = new CClefChunk(++*doc_.GetObjectIdCounter(), CClefChunk::kTablature);
  clef->SetPositionRaw(0);
  first->AddChunk(clef);
  // Adding the chunk to the measure and linking it as the opening clef are separate steps; the
  // assertion that follows confirms that the staff now counts as tablature.
  first->SetOpeningClefLink(clef);
  ASSERT_TRUE(staff->IsTablatureStaff());
  o.kind = 0;
  ASSERT_TRUE(engine_->ApplyStaffPropertiesJob(staff, o));
  EXPECT_EQ(staff->GetMeasureAt(3)->GetParam(CMeasure::kLineCount), 5);
  EXPECT_EQ(staff->GetMeasureAt(3)->GetParam(CMeasure::kLineSpacing), 457);
}

TEST_F(ScoreJobsTest, APercussionMapGoesToEveryDrumStaffWithTheTemplatesLinesInOneStepEach) {
  CStaffVoiceMap map;
  map.InitTable(1);
  map.SetAt(1, 3, 77);
  // Without a percussion staff nothing happens.
  const int before = Steps();
  // The staff passed second is only the template for the line count. Neither staff has a
  // percussion clef yet, so the job finds no target, returns false and leaves no undo step.
  EXPECT_FALSE(engine_->ApplyPercussionMapJob(map, Grid()->GetStaff(0)));
  EXPECT_EQ(Steps(), before);
  // Staff 1 becomes a one-line drum staff.
  CStaff* drums = Grid()->GetStaff(1);
  CMeasure* first = drums->GetMeasureAt(0);
  auto* clef = new CClefChunk(++*doc_.GetObjectIdCounter(), CClefChunk::kPercussion);
  clef->SetPositionRaw(0);
  first->AddChunk(clef);
  first->SetOpeningClefLink(clef);
  ASSERT_TRUE(drums->IsPercussionStaff());
  // One line differs from the template's five, so a change in the line count can be seen.
  for (int32_t c = 0; c < drums->GetMeasureCount(); ++c) drums->GetMeasureAt(c)->SetParamRaw(CMeasure::kLineCount, 1);
  // Both maps are copied by value, because the comparisons after the job need the state from
  // before it.
  const CStaffVoiceMap otherMap = Grid()->GetStaff(0)->VoiceMap();
  const CStaffVoiceMap original = drums->VoiceMap();
  // If the staff already had this map, finding it there after the job would prove nothing.
  ASSERT_FALSE(original == map);
  const int steps = Steps();
  ASSERT_TRUE(engine_->ApplyPercussionMapJob(map, Grid()->GetStaff(0)));
  // One step, because only one staff has a percussion clef; the job keeps a step for each drum
  // staff it changes.
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(LastStepId(), CScoreEditEngine::kStepStaffProperties);
  EXPECT_TRUE(drums->VoiceMap() == map);
  EXPECT_TRUE(Grid()->GetStaff(0)->VoiceMap() == otherMap);
  // The first, a middle and the last bar stand for the whole staff.
  for (const int32_t c : {0, 11, 23}) EXPECT_EQ(drums->GetMeasureAt(c)->GetParam(CMeasure::kLineCount), 5) << c;
  EXPECT_FALSE(doc_.IsBusy());
  // One undo gives the old lines back.
  ASSERT_TRUE(engine_->UndoStep(false));
  // The map and the line counts were changed in the same step, so a single undo restores both.
  EXPECT_EQ(drums->GetMeasureAt(11)->GetParam(CMeasure::kLineCount), 1);
  EXPECT_TRUE(drums->VoiceMap() == original);
  // A template with the same lines leaves them; a missing template too.
  ASSERT_TRUE(engine_->ApplyPercussionMapJob(map, nullptr));
  EXPECT_EQ(drums->GetMeasureAt(11)->GetParam(CMeasure::kLineCount), 1);
  EXPECT_TRUE(drums->VoiceMap() == map);
}

namespace {

// The percussion map dialog answering OK with a chosen map; every other dialog is cancelled.
class PercussionMapAnswer : public cant::view::IObjectPropertyDialogs {
 public:
  bool EditStartEndValues(CScoreObject&, CScore&, CUndoTransaction*) override { return false; }
  bool EditTrill(CTrillChunkData&, CScore&, CUndoTransaction*) override { return false; }
  bool EditArpeggio(CArpeggioChunk&, CScore&, CUndoTransaction*) override { return false; }
  bool EditKeySignature(CKeySignatureChunk&, CUndoTransaction*) override { return false; }
  bool EditTimeSignature(CTimeSignatureChunk&, CUndoTransaction*) override { return false; }
  bool EditTuplet(CTupletChunkData&, CScore&, CUndoTransaction*) override { return false; }
  bool EditBarline(CBarlineChunk&, uint32_t, const IPropertiesOwner*, CUndoTransaction*, bool&) override {
    return false;
  }
  bool EditNoteOrRest(CScoreObject&, CScore&, CUndoTransaction*, bool, bool) override { return false; }
  // Records which staff the engine offered and answers OK with the map the test prepared.
  bool ChoosePercussionMap(CStaff& staff, CStaffVoiceMap& chosen) override {
    shown = &staff;
    chosen = map;
    return true;
  }
  CStaffVoiceMap map;
  CStaff* shown = nullptr;
};

// The progress window as the job leaves it: its text, and whether the document was busy
// while it was up.
class ProgressWatcher : public IProgressDialogHost {
 public:
  explicit ProgressWatcher(const JobHost& host) : m_host(host) {}
  // Stands in for the modal window: the job is run to its end without one and its result is passed
  // on. The busy flag has to be read before the wait, since the job is over when the wait returns,
  // while the text is read afterwards.
  int RunModal(CProgressDlg& dlg) override {
    busyWhileShown = m_host.busy;
    const int result = dlg.WaitWithoutWindow();
    text = dlg.GetStatusText();
    ++runs;
    return result;
  }
  bool busyWhileShown = false;
  std::string text;
  int runs = 0;

 private:
  // Only a reference, so the host must outlive the watcher; the test passes the fixture's host.
  const JobHost& m_host;
};

}  // namespace

// OK in the percussion map dialog applies the map to every percussion staff of the part, with
// the dialog staff's lines, as a progress job ("Processing...") while the document is busy.
TEST_F(ScoreJobsTest, ThePercussionMapDialogsOkAppliesTheMapToEveryDrumStaffInABusyJob) {
  for (CStaff* staff : Grid()->GetStaves()) {
    CMeasure* first = staff->GetMeasureAt(0);
    auto* clef = new CClefChunk(++*doc_.GetObjectIdCounter(), CClefChunk::kPercussion);
    clef->SetPositionRaw(0);
    first->AddChunk(clef);
    first->SetOpeningClefLink(clef);
    ASSERT_TRUE(staff->IsPercussionStaff());
  }
  // The second drum staff has one line; the dialog's staff (the first) five.
  CStaff* second = Grid()->GetStaff(1);
  for (int32_t c = 0; c < second->GetMeasureCount(); ++c) second->GetMeasureAt(c)->SetParamRaw(CMeasure::kLineCount, 1);
  PercussionMapAnswer dialogs;
  dialogs.map.InitTable(1);
  dialogs.map.SetAt(1, 3, 77);
  ASSERT_FALSE(Grid()->GetStaff(0)->VoiceMap() == dialogs.map);
  ASSERT_FALSE(second->VoiceMap() == dialogs.map);
  // From here the global pointers refer to objects local to this test, so no assertion that can
  // leave the function may stand between this line and the two resets.
  cant::view::SetObjectPropertyDialogs(&dialogs);
  ProgressWatcher progress(host_);
  IProgressDialogHost* oldHost = GetProgressDialogHost();
  SetProgressDialogHost(&progress);
  const int steps = Steps();

  // The result is kept and asserted only after the resets, because a failed ASSERT returns at once
  // and would leave the globals pointing at destroyed objects.
  const bool applied = engine_->EditPercussionMap();

  SetProgressDialogHost(oldHost);
  cant::view::SetObjectPropertyDialogs(nullptr);
  ASSERT_TRUE(applied);
  EXPECT_EQ(dialogs.shown, Grid()->GetStaff(0));
  EXPECT_TRUE(Grid()->GetStaff(0)->VoiceMap() == dialogs.map);
  EXPECT_TRUE(second->VoiceMap() == dialogs.map);
  // The one-line staff takes its five lines from the staff the dialog was opened for.
  EXPECT_EQ(second->GetMeasureAt(11)->GetParam(CMeasure::kLineCount), 5);
  // Two drum staves give two undo steps, yet the progress window and the busy state are each
  // entered just once for the whole job.
  EXPECT_EQ(Steps(), steps + 2);
  EXPECT_EQ(LastStepId(), CScoreEditEngine::kStepStaffProperties);
  EXPECT_EQ(progress.runs, 1);
  // The first check ties the text to its string table entry, the second to the exact wording.
  EXPECT_EQ(progress.text, cant::LoadString(268));
  EXPECT_EQ(progress.text, "Processing.\nPlease wait...");
  EXPECT_TRUE(progress.busyWhileShown);
  EXPECT_EQ(host_.busyRuns, 1);
  EXPECT_FALSE(host_.busy);
}

TEST_F(ScoreJobsTest, AutoSpacingWithNothingSelectedAsksForSelectAllAndKeepsNoStep) {
  const int steps = Steps();
  // No selection job is installed at this point, so the command ends with the message and its undo
  // step is not kept.
  engine_->ApplyAutoSpacing();
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_EQ(host_.messages[0], CScoreEditEngine::kMessageSelectAll);
  EXPECT_EQ(Steps(), steps);
  // With a selection the score's job runs inside the step and no message comes.
  CScoreEditEngine::SetSelectionJob([](CScore&, CUndoTransaction* t, bool spacing) {
    // The job is called with the step already open and named, so its changes fall into that step.
    // The last argument tells the two commands apart: true for spacing, false for beams.
    EXPECT_TRUE(t->IsOpen());
    EXPECT_EQ(t->GetCurrentStep()->GetDescriptionId(),
              spacing ? CScoreEditEngine::kStepAutoSpace : CScoreEditEngine::kStepAutoBeams);
    return true;
  });
  engine_->ApplyAutoBeams();
  engine_->ApplyAutoSpacing();
  // Still the one message from the first call, so neither command complained this time.
  EXPECT_EQ(host_.messages.size(), 1u);
}

TEST_F(ScoreJobsTest, VelocityNormalisationIsOneStepAndAnEmptyOneKeepsNone) {
  // Two events of the first bar at 40 and 120.
  stems_[0]->GetNotes().front()->SetVelocityRaw(40);
  stems_[1]->GetNotes().front()->SetVelocityRaw(120);
  const int steps = Steps();
  EXPECT_TRUE(engine_->NormalizeVelocities(0.6));
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(LastStepId(), 44130u);
  // The value moves by the given fraction towards 80, midway between 40 and 120: 0.6 times the
  // distance of 40 is 24, giving 64.
  EXPECT_EQ(stems_[0]->GetNotes().front()->GetVelocity(), 40 + 24);
  // No tempo marks: nothing to normalise, no step.
  EXPECT_FALSE(engine_->NormalizeTempi(0.4));
  EXPECT_EQ(Steps(), steps + 1);
}

TEST_F(ScoreJobsTest, ChoosingTheShownQuantityTogglesTheControllers) {
  struct Case {
    int quantity;
    bool velocity, tempo;
  };
  // The cases build on each other: choosing the quantity already shown hides it, choosing the
  // other one replaces it. Reordering them would change the expected values.
  for (const Case c : {Case{CScoreEditEngine::kGraphVelocity, true, false},
                       Case{CScoreEditEngine::kGraphVelocity, false, false},
                       Case{CScoreEditEngine::kGraphVelocity, true, false},
                       Case{CScoreEditEngine::kGraphTempo, false, true},
                       Case{CScoreEditEngine::kGraphTempo, false, false},
                       Case{CScoreEditEngine::kGraphVelocity, true, false}}) {
    engine_->ChooseGraph(c.quantity);
    EXPECT_EQ(engine_->IsVelocityGraphShown(), c.velocity);
    EXPECT_EQ(engine_->IsTempoGraphShown(), c.tempo);
  }
}

// The four displays of the graphical controllers: each shows the controllers of the quantity
// chosen unless invisible; the two that take the clicks put the palette's tool and mode aside,
// and the way back brings them again, once.
TEST_F(ScoreJobsTest, TheControllersDisplaysPutThePaletteToolsAsideAndBack) {
  constexpr UINT kQuarter = 16403;
  // A tool and a mode are chosen first, so that there is something to put aside and bring back.
  ASSERT_TRUE(g_paletteManager.SelectTool(kQuarter));
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kInsert);
  engine_->ChooseGraph(CScoreEditEngine::kGraphTempo);  // tempo, in line view
  ASSERT_TRUE(engine_->ShowsTempo());
  ASSERT_EQ(engine_->GetGraphDisplay(), CScoreEditEngine::kGraphLineView);
  struct Case {
    int display;
    bool shown;  // the tempo graph shows
    bool toolsAside;
  };
  // Displays 2 and 3 take the clicks, 1 only shows the graph and 0 hides it. The order leaves the
  // clicking displays both to 1 and to 0, and moves between 0 and 1 in the middle to show that the
  // restored tool stays.
  for (const Case c : {Case{2, true, true}, Case{1, true, false}, Case{0, false, false}, Case{1, true, false},
                       Case{3, true, true}, Case{0, false, false}}) {
    SCOPED_TRACE(c.display);
    engine_->SetGraphDisplay(c.display);
    EXPECT_EQ(engine_->GetGraphDisplay(), c.display);
    EXPECT_EQ(engine_->IsTempoGraphShown(), c.shown);
    EXPECT_FALSE(engine_->IsVelocityGraphShown());
    // 0 means that no tool is checked.
    EXPECT_EQ(g_paletteManager.GetCheckedTool(), c.toolsAside ? 0u : kQuarter);
    EXPECT_EQ(g_paletteManager.GetModeFlags() & palette_mode::kExclusiveMask,
              c.toolsAside ? 0u : palette_mode::kInsert);
  }
  // The quantity chosen again from invisible shows in line view.
  engine_->ChooseGraph(CScoreEditEngine::kGraphTempo);
  EXPECT_TRUE(engine_->IsGraphLineView());
  EXPECT_EQ(g_paletteManager.GetCheckedTool(), 0u);
  // Hiding the graph ends the display that took the clicks, so the shared palette manager is not
  // left with its tool put aside.
  engine_->SetGraphDisplay(0);
}

TEST_F(ScoreJobsTest, ADragPastTheWindowScrollsByHalfTheOvershootEachTick) {
  struct Case {
    CPoint client;  // the pointer, client pixels
    CPoint step;
  };
  // The window is 400 by 300 pixels. A pointer at x 460 is 60 past the right edge and scrolls 30,
  // one at -100 scrolls -50, one at y 340 is 40 past the bottom and scrolls 20, and one inside
  // scrolls nothing.
  for (const Case c : {Case{{460, 150}, {30, 0}}, Case{{-100, 150}, {-50, 0}}, Case{{200, 340}, {0, 20}},
                       Case{{200, 150}, {0, 0}}}) {
    // The previous case has moved the window, so each starts again from the same place.
    host_.scroll = {100, 100};
    // The engine takes document pixels, so the scroll offset is added to the client position: 460
    // becomes 560.
    engine_->StartDragAutoScroll(EditPoint::FromPixels(100 + c.client.x, 100 + c.client.y, 1.0));
    EXPECT_EQ(host_.timers[CScoreEditEngine::kAutoScrollTimer], 16);
    engine_->OnTimer(CScoreEditEngine::kAutoScrollTimer);
    EXPECT_EQ(host_.scroll.x, 100 + c.step.x);
    EXPECT_EQ(host_.scroll.y, 100 + c.step.y);
    // The drag point moves with the window.
    EXPECT_EQ(engine_->GetDragPoint().x, 100 + c.client.x + c.step.x);
    engine_->StopDragAutoScroll();
  }
  // At the top-left limit nothing moves.
  host_.scroll = {0, 0};
  // Half the overshoot would be -40 each way, but the scroll position is already 0, so the step
  // reports that nothing moved.
  engine_->StartDragAutoScroll(EditPoint::FromPixels(-80, -80, 1.0));
  EXPECT_FALSE(engine_->AutoScrollStep());
}

TEST_F(ScoreJobsTest, ATabHighlightEndsAfterThePreferredSeconds) {
  CVerticalEventChunk* event = stems_[0]->GetVerticalEvent();
  CTabulatureStemChunk* stem = CreateTabStemUndoable(nullptr, event, 1, 4);
  ASSERT_NE(stem, nullptr);
  CTabulatureNoteChunk* note = CreateTabNoteUndoable(nullptr, stem, 2);
  ASSERT_NE(note, nullptr);
  app_.SetPrefInt(70, 2);
  engine_->HighlightTabNote(note, CTabulatureNoteChunk::kJustSelected);
  EXPECT_EQ(engine_->GetTabHighlight(), note);
  EXPECT_EQ(note->GetEntryState(), CTabulatureNoteChunk::kJustSelected);
  // The preference is in seconds and the timer in milliseconds, so 2 becomes 2000.
  EXPECT_EQ(host_.timers[CScoreEditEngine::kTabHighlightTimer], 2000);
  engine_->OnTimer(CScoreEditEngine::kTabHighlightTimer);
  EXPECT_EQ(engine_->GetTabHighlight(), nullptr);
  // The timer has stopped itself after firing once. count() is used because operator[] would add
  // the missing entry.
  EXPECT_EQ(host_.timers.count(CScoreEditEngine::kTabHighlightTimer), 0u);
  // 0 seconds: it stays until cleared.
  app_.SetPrefInt(70, 0);
  engine_->HighlightTabNote(note, CTabulatureNoteChunk::kTyping);
  EXPECT_EQ(note->GetEntryState(), CTabulatureNoteChunk::kTyping);
  EXPECT_EQ(host_.timers.count(CScoreEditEngine::kTabHighlightTimer), 0u);
}

TEST_F(ScoreJobsTest, TempoWordsKeepTheirDefaultsInTheirSettings) {
  // The words' settings do not lie in one run: word 5 uses 1057 and word 9 uses 1067, so an index
  // cannot simply be added to a base.
  EXPECT_EQ(CScoreEditEngine::GetTempoSymbolTempo(5), app_.GetInt(1057));
  ASSERT_TRUE(CScoreEditEngine::SetTempoSymbolTempo(5, 132));
  EXPECT_EQ(app_.GetInt(1057), 132);
  EXPECT_EQ(CScoreEditEngine::GetTempoSymbolTempo(5), 132);
  ASSERT_TRUE(CScoreEditEngine::SetTempoSymbolTempo(9, 100));
  EXPECT_EQ(app_.GetInt(1067), 100);
  // Word 0 gives 120 here without having been set.
  EXPECT_EQ(CScoreEditEngine::GetTempoSymbolTempo(0), 120);
  // 12 is refused, so a caller has to look at the result.
  EXPECT_FALSE(CScoreEditEngine::SetTempoSymbolTempo(12, 100));
}

// The first object the last pass registered on the row, and a point over its middle.
bool PointOverFirstHit(CScoreEditEngine& engine, CStaffLayout* row, EditPoint& point, CHitRect*& found) {
  CHitPool& pool = row->GetLine()->GetPage()->GetPools()->hits;
  for (int32_t index : row->Hits()) {
    CHitRect* hit = pool.Get(index);
    if (!hit || !hit->owner) continue;
    engine.GetPainter().SelectStaff(row);
    // The vertical bounds hold the staff step above their low 8 bits. Halving each before adding
    // keeps the sum from overflowing: 0x800000 and 0x800800 give 0x800400, and the shift leaves
    // 0x8004.
    const int32_t word = static_cast<int32_t>(static_cast<uint32_t>((hit->low / 2 + hit->high / 2)) >> 8);
    point = EditPoint::FromPixels(0, engine.GetPainter().StepToY(word), engine.GetZoom());
    // The hit's edges count from the row's left end, so that is added to their middle. x100 is in
    // hundredths of a pixel at zoom 1.0, where 12345 becomes x 123; both fields are set so that
    // they agree.
    point.x100 = row->GetLeftX() + (hit->left + hit->right) / 2;
    point.x = static_cast<int32_t>(point.x100 * engine.GetZoom() / 100);
    found = hit;
    return true;
  }
  return false;
}

TEST_F(ScoreJobsTest, HoverHighlightsTheObjectUnderThePointerUntilItMovesAway) {
  const CRect page = engine_->GetPainter().GetPageRect(0);
  QImage image(page.Width(), page.Height(), QImage::Format_RGB32);
  {
    QPainter p(&image);
    p.translate(-page.left, -page.top);
    // This drawing pass fills the rows' hit lists; without it there would be nothing to find under
    // the pointer.
    engine_->DrawScore(p, page);
  }
  CStaffLayout* row = engine_->GetPage()->GetLine(0)->GetRow(1);
  EditPoint over;
  CHitRect* hit = nullptr;
  ASSERT_TRUE(PointOverFirstHit(*engine_, row, over, hit));
  g_paletteManager.SetModeFlags(0xFFFFFFFF, palette_mode::kSelect);
  EXPECT_TRUE(engine_->HoverAt(over, false));  // the staff row changed to the second staff
  EXPECT_EQ(engine_->GetStaffRow(), row);
  ASSERT_EQ(engine_->GetTouched(), hit);
  EXPECT_TRUE(hit->owner->IsHighlighted());
  // Away from it on the same staff: the highlight goes.
  EditPoint away = over;
  // Only x100 moves, by about a thousand pixels, and the height stays, so the staff row does not
  // change and the call returns false.
  away.x100 = row->GetLeftX() + row->GetRightX() / 2 + 99999;
  EXPECT_FALSE(engine_->HoverAt(away, false));
  EXPECT_EQ(engine_->GetTouched(), nullptr);
  EXPECT_FALSE(hit->owner->IsHighlighted());
  // With the velocity controllers shown nothing is touched.
  engine_->ChooseGraph(CScoreEditEngine::kGraphVelocity);
  // The same point found an object before, so the empty result comes from the controllers being
  // shown.
  engine_->HoverAt(over, false);
  EXPECT_EQ(engine_->GetTouched(), nullptr);
}

TEST_F(ScoreJobsTest, TheStemHintFollowsThePointerAboveOrBelowTheMiddleLine) {
  CStaffLayout* row = engine_->GetStaffRow();
  ASSERT_NE(row, nullptr);
  // StepToY answers for the staff selected in the painter, so the row must be selected first.
  engine_->GetPainter().SelectStaff(row);
  // Eight steps lie between the outer lines, two for each of the four spaces, which puts the
  // middle line at 0x8004.
  const int32_t above = engine_->GetPainter().StepToY(0x8008);  // the top line
  const int32_t below = engine_->GetPainter().StepToY(0x8000);  // the bottom line
  struct Case {
    uint32_t reversed;
    int32_t y;
    bool down;
  };
  // Bit 0x1 reverses the rule: without it a pointer above the middle line asks for stems down,
  // with it for stems up.
  for (const Case& c : {Case{0, above, true}, Case{0, below, false}, Case{0x1, above, false}, Case{0x1, below, true}}) {
    // The mask covers both bits, so the 0x2 set by the previous case is cleared before the hint is
    // worked out again.
    g_paletteManager.SetModeFlags(0x3, c.reversed);
    engine_->UpdateStemHint(c.y);
    EXPECT_EQ((g_paletteManager.GetModeFlags() & 0x2) != 0, c.down) << c.reversed << " " << c.y;
  }
  // The Hand tool leaves the flag alone.
  g_paletteManager.SetModeFlags(0xFFFFFFFF, palette_mode::kHand);
  // With bit 0x1 clear this height would set 0x2 under the rule above, so the flag staying clear
  // shows that the Hand tool makes the difference.
  EXPECT_FALSE(engine_->UpdateStemHint(above));
  EXPECT_EQ(g_paletteManager.GetModeFlags() & 0x2, 0u);
}

}  // namespace
