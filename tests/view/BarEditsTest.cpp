// Bars, barlines and one-note marks through the edit engine: barlines inserted and changed,
// alternative endings, jumps, repeated bars, multi-measure rests, fermatas and tremolos.
#include "view/NoteEntryFixture.h"

#include <QCheckBox>

#include "render/LayoutPools.h"
#include "render/PageLayout.h"
#include "render/SystemLayout.h"
#include "score/model/HitPool.h"
#include "score/spanning/TremoloChunk.h"
#include "ui/dialogs/SmallScoreDialogs.h"
#include "view/ModalAnswerer.h"

using namespace note_entry_test;

namespace {

class BarEdits : public NoteEntry {
 protected:
  size_t UndoTexts() { return History()->GetListTexts(CUndoHistory::kCommandUndo).size(); }
  CBarlineChunk* LeftBarline(int32_t column) const { return Grid()->GetSystem(column)->GetLeftBarline(); }
  void Focus(CMeasure* bar) { engine_->SelectStaffAt(EditPoint::FromPixels(XOf(bar, 0.5), YOf(bar, kMiddleLine), 1.0)); }
};

TEST_F(BarEdits, ABarlineToolSplitsTheBarAndOnABarlineChangesIt) {
  CMeasure* bar = Bar(3);
  const int32_t columns = Grid()->GetSystemCount();
  ChooseTool(16457);  // Double barline
  Click(XOf(bar, 0.5), YOf(bar, kMiddleLine));
  ASSERT_EQ(Grid()->GetSystemCount(), columns + 1);
  EXPECT_EQ(LastStep(), "Insert barline");
  EXPECT_EQ(LeftBarline(4)->GetKind(), 2);
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(Grid()->GetSystemCount(), columns);

  struct Case {
    int32_t current, kind;
    bool keep;
    int32_t expected;
  } cases[] = {{4, 1, true, 4}, {4, 2, true, 7}, {8, 3, true, 8}, {4, 2, false, 2}, {1, 3, true, 3}, {5, 1, true, 1}};
  CBarlineChunk* barline = LeftBarline(2);
  for (const Case& c : cases) {
    barline->SetParam(0, c.current);
    ASSERT_TRUE(engine_->ChangeBarline(barline, c.kind, c.keep));
    EXPECT_EQ(barline->GetKind(), c.expected) << c.current << " " << c.kind;
  }
  EXPECT_EQ(LastStep(), "Change barline");
}

TEST_F(BarEdits, EndingNumbersComeFromTheDialogAndTheEndMarkIsSetAndRemoved) {
  CBarlineChunk* start = LeftBarline(2);
  CBarlineChunk* end = LeftBarline(3);
  view_test::ModalAnswerer answerer;
  answerer.Answer<CAltEndRepDlg>(true, [](CAltEndRepDlg* d) {
    if (auto* box = d->findChild<QCheckBox*>("1041")) box->setChecked(true);
  });
  ASSERT_TRUE(engine_->AltRepeatProperties(start));
  EXPECT_EQ(answerer.Answered(), 1);
  EXPECT_EQ(start->GetEndingNumbers(), 0x2u);
  EXPECT_EQ(LastStep(), "Insert alt repeat");
  ASSERT_TRUE(engine_->InsertAltRepeat(end));
  EXPECT_TRUE(end->GetEndingEnd());
  view_test::ModalAnswerer cancel;
  cancel.Answer<CAltEndRepDlg>(false);
  const size_t steps = UndoTexts();
  EXPECT_FALSE(engine_->AltRepeatProperties(start));
  EXPECT_EQ(UndoTexts(), steps) << "Cancel keeps no step";
  ASSERT_TRUE(engine_->RemoveAltRepeat(end, true));
  EXPECT_FALSE(end->GetEndingEnd());
  EXPECT_EQ(start->GetEndingNumbers(), 0x2u);
  ASSERT_TRUE(engine_->RemoveAltRepeat(start, false));
  EXPECT_EQ(start->GetEndingNumbers(), 0u);
  EXPECT_EQ(LastStep(), "Remove alt repeat");
}

// Deleting the barline that closes a line. After a last bar that holds only a key or a time
// signature, the signatures stay in force from the merged bar, which keeps the width of the
// bar after it (the signature bar vanishes from the line's end); after a bar with notes the
// two widths add up as for any barline. Undo gives back every width and signature.
TEST_F(BarEdits, TheBarlineClosingALineAfterABarOfSignaturesOnlyLeavesThemToTheNextBar) {
  cant::fw::SetMessageBoxHook([](const cant::fw::MessageBoxRequest&) { return cant::fw::MessageBoxAnswer{cant::fw::IDOK}; });
  std::atomic<uint32_t>& ids = *doc_.GetObjectIdCounter();
  // A note in the last bar, which the last case merges into the bar before it.
  {
    auto* event = new CVerticalEventChunk(++ids);
    event->SetPositionRaw(4000);
    Bar(5)->AddChunk(event);
    int32_t voice = -1;
    auto* stem = new CStemChunk(++ids, 4);
    event->AddVoice(stem, voice);
    stem->AddNote(new CNoteChunk(++ids, CNoteChunk::kOwnStaff | (32768u + 4u)));
  }
  struct Case {
    int32_t left;  // the last bar of the first line
    bool key, time, merges;
  } cases[] = {{1, true, false, false}, {2, true, false, true}, {3, false, true, true}, {4, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    CSystem* left = Grid()->GetSystem(c.left);
    CSystem* right = Grid()->GetSystem(c.left + 1);
    if (c.key) {
      CKeySignatureChunk* key = score_tree::InsertKeySignatureUndoable(nullptr, Bar(c.left), ++ids);
      ASSERT_NE(key, nullptr);
      score_tree::ChangeKeySignatureUndoable(nullptr, key, 2, 128, false);
    }
    if (c.time) ASSERT_NE(score_tree::InsertTimeSignatureUndoable(nullptr, left, ++ids, 3, 4, false), nullptr);
    ASSERT_EQ(Bar(c.left)->IsKeySignatureOwner(), c.key);
    ASSERT_EQ(left->BeginsTimeSignature(), c.time);
    left->GetRightBarline()->SetParam(CBarlineChunk::kParamBreak, CBarlineChunk::kBreakNewLine);
    doc_.LayoutAll();
    Paint();
    Focus(Bar(c.left));
    ASSERT_NE(engine_->GetLine(), nullptr);
    ASSERT_EQ(engine_->GetLine()->GetLastSystem(), left) << "the bar closes its line";
    const int32_t leftWidth = left->GetWidth(), rightWidth = right->GetWidth();
    const int32_t leftShown = left->GetDisplayWidth();
    const int32_t events = left->CountVerticalEvents() + right->CountVerticalEvents();
    const bool rightOfRightBegins = c.left + 2 < Grid()->GetSystemCount() && Grid()->GetSystem(c.left + 2)->BeginsTimeSignature();

    CHitRect closing;
    closing.owner = left->GetRightBarline();
    closing.flags = 0x28;
    closing.row = engine_->GetStaffRow();
    ASSERT_TRUE(engine_->DeleteBarline(&closing));
    EXPECT_EQ(LastStep(), "Delete barline");
    ASSERT_EQ(Grid()->GetSystemCount(), 5);
    CSystem* merged = Grid()->GetSystem(c.left);
    EXPECT_EQ(merged->GetWidth(), c.merges ? rightWidth : leftShown + rightWidth);
    EXPECT_EQ(merged->CountVerticalEvents(), events);
    EXPECT_EQ(Bar(c.left)->IsKeySignatureOwner(), c.key);
    if (c.key) EXPECT_EQ(Bar(c.left)->GetKeySignature()->GetCount(), 2);
    EXPECT_EQ(merged->BeginsTimeSignature(), c.time);
    if (c.time) EXPECT_EQ(merged->GetTimeSignature()->GetNumerator(), 3);
    if (c.left + 1 < Grid()->GetSystemCount()) {
      EXPECT_FALSE(Bar(c.left + 1)->IsKeySignatureOwner()) << "the signatures do not go on past the merged bar";
      EXPECT_EQ(Grid()->GetSystem(c.left + 1)->BeginsTimeSignature(), rightOfRightBegins);
    }

    ASSERT_TRUE(engine_->UndoStep(false));
    ASSERT_EQ(Grid()->GetSystemCount(), 6);
    EXPECT_EQ(Grid()->GetSystem(c.left)->GetWidth(), leftWidth);
    EXPECT_EQ(Grid()->GetSystem(c.left + 1)->GetWidth(), rightWidth);
    EXPECT_EQ(Bar(c.left)->IsKeySignatureOwner(), c.key);
    EXPECT_EQ(Grid()->GetSystem(c.left)->BeginsTimeSignature(), c.time);
    EXPECT_EQ(Grid()->GetSystem(c.left)->CountVerticalEvents() + Grid()->GetSystem(c.left + 1)->CountVerticalEvents(),
              events);
    Grid()->GetSystem(c.left)->GetRightBarline()->SetParam(CBarlineChunk::kParamBreak, 0);
  }
  cant::fw::SetMessageBoxHook({});
}

TEST_F(BarEdits, JumpsTakeTheKindOfTheirTool) {
  struct Case {
    UINT tool;
    int32_t kind;
  } cases[] = {{16462, 1}, {16464, 2}, {16463, 3}, {16465, 4}, {16466, 5}, {16467, 6},
               {16470, 7}, {16471, 8}, {16472, 9}, {16559, 11}, {16560, 12}};
  for (const Case& c : cases) EXPECT_EQ(CScoreEditEngine::JumpKindOfTool(c.tool), c.kind) << c.tool;
  CBarlineChunk* barline = LeftBarline(2);
  ASSERT_TRUE(engine_->InsertJump(barline, 16467, true));
  EXPECT_EQ(LastStep(), "Insert jump symbol");
  ASSERT_EQ(barline->GetJumps().size(), 1u);
  EXPECT_EQ(barline->GetJumps().front()->GetKind(), 6);
  EXPECT_TRUE(barline->GetJumps().front()->IsHidden());
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_TRUE(LeftBarline(2)->GetJumps().empty());
}

TEST_F(BarEdits, RepeatedBarsAndMultiMeasureRestsByClickAndDeleteClick) {
  // Not the first bar; a click off the staff lines does nothing.
  Focus(Bar(0));
  EXPECT_FALSE(engine_->MakeRepeatLastAt(XOf(Bar(0), 0.5) * 100));
  ChooseTool(16473);
  const size_t steps = UndoTexts();
  Click(XOf(Bar(1), 0.5), YOf(Bar(1), kBottomLine - 6));
  EXPECT_EQ(UndoTexts(), steps);
  Click(XOf(Bar(1), 0.5), YOf(Bar(1), kMiddleLine));
  EXPECT_TRUE(Bar(1)->IsRepeatLast());
  EXPECT_TRUE(Events(Bar(1)).empty()) << "the bar's notes go";
  EXPECT_EQ(LastStep(), "Insert 'Repeat last measure' symbol");

  // The count comes from the palette's stored value (its dialog stays shut).
  g_paletteManager.Values()[0] = 4;
  g_paletteManager.SetModeFlags(palette_mode::kToolRestore, palette_mode::kToolRestore);
  ChooseTool(CPaletteManager::kMeasureRest);
  g_paletteManager.SetModeFlags(palette_mode::kToolRestore, 0);
  Click(XOf(Bar(3), 0.5), YOf(Bar(3), kMiddleLine));
  EXPECT_EQ(Grid()->GetSystem(3)->GetMultiRestCount(), 4);

  // A Delete click with no tool takes both away, each in its own step.
  g_paletteManager.SelectTool(CPaletteManager::kMeasureRest);
  ASSERT_EQ(g_paletteManager.GetCheckedTool(), 0u);
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kDeleteByGroup);
  Click(XOf(Bar(3), 0.5), YOf(Bar(3), kMiddleLine));
  EXPECT_EQ(Grid()->GetSystem(3)->GetMultiRestCount(), 0);
  EXPECT_EQ(LastStep(), "Delete multi-measure rest symbol");
  Click(XOf(Bar(1), 0.5), YOf(Bar(1), kMiddleLine));
  EXPECT_FALSE(Bar(1)->IsRepeatLast());
  EXPECT_EQ(LastStep(), "Delete 'Repeat last measure' symbol");
  EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
}

TEST_F(BarEdits, FermatasAndTwoNoteTremolos) {
  CStemChunk* first = FirstStem(Bar(0));
  auto* second = dynamic_cast<CStemChunk*>(Events(Bar(0)).back()->GetVoiceChunk(0));
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(engine_->InsertFermata(first, true));
  EXPECT_EQ(first->GetFermata(), -1);
  EXPECT_EQ(LastStep(), "Insert fermata");
  ASSERT_TRUE(engine_->DeleteFermata(first));
  EXPECT_EQ(first->GetFermata(), 0);
  EXPECT_EQ(LastStep(), "Delete fermata");
  const size_t steps = UndoTexts();
  EXPECT_FALSE(engine_->DeleteFermata(first)) << "nothing to delete";
  // The bar's last note has no partner after it.
  EXPECT_FALSE(engine_->InsertTremolo(second, 2));
  EXPECT_EQ(UndoTexts(), steps);

  ASSERT_TRUE(engine_->InsertTremolo(first, 2));
  EXPECT_EQ(LastStep(), "Insert tremolo");
  CLongTremoloChunkData* tremolo = first->GetTremoloData();
  ASSERT_NE(tremolo, nullptr);
  EXPECT_EQ(tremolo->GetSecondStem(), second);
  EXPECT_EQ(tremolo->GetStrokes(), 2);
  ASSERT_TRUE(engine_->InsertTremolo(second, 3));
  EXPECT_EQ(first->GetTremoloData(), tremolo) << "a tremolo only takes the new count";
  EXPECT_EQ(tremolo->GetStrokes(), 3);
  ASSERT_TRUE(engine_->DeleteTremolo(first));
  EXPECT_EQ(first->GetTremoloData(), nullptr);
  EXPECT_EQ(second->GetTremoloData(), nullptr);
  EXPECT_EQ(LastStep(), "Delete tremolo");
}

}  // namespace


namespace {

TEST_F(BarEdits, ACtrlClickTakesTheToolsOfWhatLiesUnderTheMouse) {
  // A note: its value's tool.
  CMeasure* bar = Bar(0);
  CStemChunk* stem = FirstStem(bar);
  ASSERT_NE(stem, nullptr);
  ChooseTool(kHalf);
  const int32_t y = YOf(bar, Head(stem) & 0xFFFF);
  int32_t hx = -1;
  for (int32_t x = XOf(bar, 0.0); x < XOf(bar, 0.5) && hx < 0; ++x) {
    engine_->OnMouseMove(x, y, 0);
    if (engine_->GetTouched() && engine_->GetTouched()->owner == stem) hx = x;
  }
  ASSERT_GE(hx, 0);
  const size_t steps = UndoTexts();
  engine_->OnLButtonDown(hx, y, CScoreEditEngine::kFlagLeft | CScoreEditEngine::kFlagCtrl);
  engine_->OnLButtonUp(hx, y);
  EXPECT_EQ(g_paletteManager.GetCheckedTool(), kQuarter);
  EXPECT_EQ(UndoTexts(), steps) << "a pick never edits";
  EXPECT_EQ(engine_->GetDragKind(), 0);

  // Nothing touched: a repeated bar and a multi-measure rest give their tools.
  Focus(Bar(2));
  ASSERT_TRUE(engine_->MakeRepeatLastAt(XOf(Bar(2), 0.5) * 100));
  ASSERT_TRUE(engine_->SetMultiRestAt(XOf(Bar(4), 0.5) * 100, 6));
  Paint();
  struct Case {
    CMeasure* bar;
    UINT tool;
  } cases[] = {{Bar(2), 16473}, {Bar(4), CPaletteManager::kMeasureRest}};
  for (const Case& c : cases) {
    ChooseTool(16425);
    engine_->OnLButtonDown(XOf(c.bar, 0.5), YOf(c.bar, kBottomLine + 1), CScoreEditEngine::kFlagLeft | CScoreEditEngine::kFlagCtrl);
    engine_->OnLButtonUp(XOf(c.bar, 0.5), YOf(c.bar, kBottomLine + 1));
    EXPECT_EQ(g_paletteManager.GetCheckedTool(), c.tool);
  }
  EXPECT_EQ(g_paletteManager.Values()[0], 6) << "the rest's count";
  EXPECT_EQ(g_paletteManager.GetModeFlags() & palette_mode::kToolRestore, 0u);
}

}  // namespace

namespace {

TEST_F(BarEdits, NoteToolsOnATablatureRowEnterTablatureNotes) {
  CClefChunk* opening = Bar(0)->GetOpeningClef();
  ASSERT_NE(opening, nullptr);
  opening->SetKind(CClefChunk::kTablature);
  doc_.LayoutAll();
  Paint();
  CMeasure* bar = Bar(4);
  Focus(bar);
  ASSERT_TRUE(engine_->GetStaffRow()->GetStaff()->IsTablatureStaff());
  ChooseTool(kQuarter);
  Click(XOf(bar, 0.5), YOf(bar, kBottomLine + 2));
  ASSERT_EQ(Events(bar).size(), 1u);
  EXPECT_EQ(LastStep(), "Insert note");
  auto* stem = dynamic_cast<CTabulatureStemChunk*>(Events(bar).front()->GetVoiceChunk(0));
  ASSERT_NE(stem, nullptr);
  EXPECT_EQ(stem->GetDurationCode(), 4);
  ASSERT_EQ(stem->GetNotes().size(), 1u);
  EXPECT_EQ(stem->GetNotes().front()->GetString(), 1);
  // Beyond the lines nothing goes in: tablature has no ledger steps.
  const size_t steps = UndoTexts();
  Click(XOf(Bar(5), 0.5), YOf(Bar(5), kBottomLine - 2));
  EXPECT_TRUE(Events(Bar(5)).empty());
  EXPECT_EQ(UndoTexts(), steps);

  // The right button's voice, a value change and a further string.
  Focus(bar);
  ASSERT_EQ(engine_->AddTabNoteToEvent(Events(bar).front(), 5, 0x8004, 0, true), 0);
  auto* second = dynamic_cast<CTabulatureStemChunk*>(Events(bar).front()->GetVoiceChunk(1));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetDurationCode(), 5);
  engine_->ChangeDurationAndDots(stem, 3, 1);
  EXPECT_EQ(LastStep(), "Change note");
  EXPECT_EQ(stem->GetDurationCode(), 3);
  EXPECT_EQ(stem->GetDots(), 1);
  ASSERT_EQ(engine_->AddTabNote(stem, 0x8006), 0);
  EXPECT_EQ(LastStep(), "Add notehead");
  EXPECT_EQ(stem->GetNotes().size(), 2u);
  EXPECT_NE(engine_->GetTabHighlight(), nullptr) << "the new note takes its fret digits";
  EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
}

}  // namespace

namespace {

TEST_F(BarEdits, VerticalAlignmentGivesTheSelectedSymbolsOfAKindOnePlace) {
  struct Mark {
    int32_t column;
    uint32_t placement;
    bool selected;
  } marks[] = {{2, 0x8801400, true}, {3, 0x8800c00, true}, {4, 0x8801000, false}};
  std::vector<CMeasureSimplePosChunk*> made;
  for (const Mark& m : marks) {
    Focus(Bar(m.column));
    ASSERT_TRUE(engine_->InsertSymbol(16511, XOf(Bar(m.column), 0.5) * 100, m.placement, false, nullptr));
    CMeasureSimplePosChunk* symbol = nullptr;
    for (CMeasureChunk* chunk : Bar(m.column)->GetChunks())
      if (auto* s = dynamic_cast<CMeasureSimplePosChunk*>(chunk)) symbol = s;
    ASSERT_NE(symbol, nullptr);
    if (m.selected) symbol->Select();
    made.push_back(symbol);
  }
  ASSERT_TRUE(engine_->AlignVertically());
  EXPECT_EQ(LastStep(), "Vertical alignment");
  EXPECT_EQ(made[0]->GetPlacement(), 0x8800c00u);
  EXPECT_EQ(made[1]->GetPlacement(), 0x8800c00u);
  EXPECT_EQ(made[2]->GetPlacement(), 0x8801000u) << "an unselected one stays";
  EXPECT_FALSE(made[0]->IsSelected()) << "the selection is dropped";
}

}  // namespace

namespace {

TEST_F(BarEdits, ANudgeDragMovesTheObjectOfAHandleInOneStep) {
  CMeasure* bar = Bar(0);
  CStemChunk* stem = FirstStem(bar);
  ASSERT_NE(stem, nullptr);
  const int32_t before = stem->GetStoredStemLength();
  g_paletteManager.UncheckTools(true);
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kNudge);
  Focus(bar);
  Paint();
  CEditHandle* handle = HandleOf(stem);
  ASSERT_NE(handle, nullptr) << "the stem shows a handle in Nudge mode";
  const int32_t x = handle->drawnX, y = handle->drawnY;
  engine_->OnLButtonDown(x, y, CScoreEditEngine::kFlagLeft);
  ASSERT_EQ(engine_->GetDragKind(), CScoreEditEngine::kDragNudge);
  engine_->OnMouseMove(x, y - 6, CScoreEditEngine::kFlagLeft);
  engine_->OnMouseMove(x, y - 12, CScoreEditEngine::kFlagLeft);
  engine_->OnLButtonUp(x, y - 12);
  EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
  EXPECT_EQ(LastStep(), "Edit object's shape and position");
  EXPECT_NE(stem->GetStoredStemLength(), before) << "the drag changed the stem";
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(stem->GetStoredStemLength(), before) << "the whole drag is one step";
  // A click away from every handle starts nothing.
  engine_->OnLButtonDown(XOf(Bar(4), 0.5), YOf(Bar(4), kMiddleLine), CScoreEditEngine::kFlagLeft);
  EXPECT_EQ(engine_->GetDragKind(), 0);
  engine_->OnLButtonUp(XOf(Bar(4), 0.5), YOf(Bar(4), kMiddleLine));
}

TEST_F(BarEdits, ADynamicsMarkShowsAHandleInNudgeModeAndMovesWithIt) {
  CMeasure* bar = Bar(3);
  Focus(bar);
  ChooseTool(16511);  // Mezzopiano
  Click(XOf(bar, 0.5), YOf(bar, kBottomLine - 6));
  CMeasureSimplePosChunk* mark = nullptr;
  for (CMeasureChunk* chunk : bar->GetChunks())
    if (auto* s = dynamic_cast<CMeasureSimplePosChunk*>(chunk)) mark = s;
  ASSERT_NE(mark, nullptr);
  g_paletteManager.UncheckTools(true);
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kNudge);
  Focus(bar);
  Paint();
  CEditHandle* handle = HandleOf(mark);
  ASSERT_NE(handle, nullptr) << "the dynamics mark shows a handle in Nudge mode";
  const uint32_t placement = mark->GetPlacement();
  const int32_t x = handle->drawnX, y = handle->drawnY;
  engine_->OnLButtonDown(x, y, CScoreEditEngine::kFlagLeft);
  ASSERT_EQ(engine_->GetDragKind(), CScoreEditEngine::kDragNudge);
  engine_->OnMouseMove(x, y + 12, CScoreEditEngine::kFlagLeft);
  engine_->OnLButtonUp(x, y + 12);
  EXPECT_LT(mark->GetPlacement(), placement) << "dragged downwards";
  EXPECT_EQ(LastStep(), "Edit object's shape and position");
}

}  // namespace

namespace {

// The grey note under the pointer with a note value chosen: free over an empty stretch, where
// the click puts the head; over a note the pointer touches it stands at that note's event (the
// new note joins its chord), wherever on the note the pointer is. With Cluster chosen it shows
// only over a stem it would add a head to. It is off outside the row and in other modes.
TEST_F(BarEdits, TheInsertionPreviewSnapsToTheTouchedNoteAndClusterShowsOnlyOnStems) {
  CMeasure* bar = Bar(1);
  CStemChunk* stem = FirstStem(bar);
  ASSERT_NE(stem, nullptr);
  const uint32_t head = Head(stem) & 0xFFFF;
  // Moves to the point twice: the object the first move touches is the one the preview of
  // the second snaps to.
  auto hover = [this](int32_t x, int32_t y) {
    engine_->OnMouseMove(x, y, 0);
    engine_->OnMouseMove(x, y, 0);
  };
  // Pixels of the bar where the pointer touches the stem.
  std::vector<int32_t> onStem;
  ChooseTool(kQuarter);
  for (int32_t x = XOf(bar, 0.0); x < XOf(bar, 0.6); ++x) {
    hover(x, YOf(bar, head));
    if (engine_->GetTouched() && engine_->GetTouched()->owner == stem) onStem.push_back(x);
  }
  ASSERT_GE(onStem.size(), 3u);

  struct Case {
    UINT tool;
    bool freeShown;  // over an empty stretch of bar 4
  } cases[] = {{kHalf, true}, {kQuarter, true}, {CPaletteManager::kCluster, false}};  // (a chosen tool chosen again goes off)
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    ChooseTool(c.tool);
    // The pointer comes into the window over an empty stretch (a cluster keeps the stem it
    // touched while the pointer stays on the row).
    engine_->OnMouseLeave();
    const int32_t freeX = XOf(Bar(4), 0.5);
    hover(freeX, YOf(Bar(4), kMiddleLine));
    ASSERT_EQ(engine_->IsPreviewShown(), c.freeShown);
    if (c.freeShown) {
      EXPECT_FALSE(engine_->IsPreviewSnapped());
      EXPECT_EQ(engine_->GetPreviewPoint().x, freeX);
    }
    // Over the stem, at its first, middle and last pixel: one place, 4 units before the
    // touched object's left edge, at the pointer's height.
    std::vector<int32_t> places;
    for (int32_t x : {onStem.front(), onStem[onStem.size() / 2], onStem.back()}) {
      hover(x, YOf(bar, head + 2));
      ASSERT_TRUE(engine_->IsPreviewShown()) << x;
      EXPECT_TRUE(engine_->IsPreviewSnapped());
      ASSERT_NE(engine_->GetTouched(), nullptr);
      EXPECT_EQ(engine_->GetPreviewPoint().x100, engine_->GetStaffRow()->GetLeftX() + engine_->GetTouched()->left - 4);
      EXPECT_EQ(engine_->GetPreviewPoint().y, YOf(bar, head + 2));
      places.push_back(engine_->GetPreviewPoint().x);
    }
    EXPECT_EQ(places, std::vector<int32_t>(3, places.front()));
  }
  // A click with the quarter on the snapped preview adds the head to that chord.
  ChooseTool(kQuarter);
  hover(onStem.back(), YOf(bar, head + 2));
  Click(onStem.back(), YOf(bar, head + 2));
  EXPECT_EQ(LastStep(), "Add notehead");
  EXPECT_EQ(stem->GetNotes().size(), 2u);
  // Outside the row's width and in Select mode: no preview.
  hover(engine_->GetMeasureRect(Bar(5)).right + 40, YOf(Bar(5), kMiddleLine));
  EXPECT_FALSE(engine_->IsPreviewShown());
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kSelect);
  hover(XOf(Bar(4), 0.5), YOf(Bar(4), kMiddleLine));
  EXPECT_FALSE(engine_->IsPreviewShown());
}

// On a tablature row the preview is a fret box on the string line the click takes, without
// the stem of the staff form; on a five-line row it is a head with its stem.
TEST_F(BarEdits, TheInsertionPreviewOnATablatureRowIsAFretBoxOnTheString) {
  auto overlay = [this] {
    QImage image(1000, 1400, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    engine_->DrawOverlays(painter);
    return image;
  };
  auto inked = [](const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
      for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
        n += qGray(image.pixel(x, y)) < 230;
    return n;
  };
  ChooseTool(kQuarter);
  CMeasure* bar = Bar(4);
  const int32_t x = XOf(bar, 0.5);
  // Between the second and third lines: the staff's head sits there, with its stem above.
  engine_->OnMouseMove(x, YOf(bar, kBottomLine + 3), 0);
  ASSERT_TRUE(engine_->IsPreviewShown());
  const int32_t space = YOf(bar, kBottomLine) - YOf(bar, kBottomLine + 2);
  ASSERT_GT(space, 4);
  QImage staff = overlay();
  const int32_t headY = YOf(bar, kBottomLine + 3);
  EXPECT_GT(inked(staff, QRect(x - space / 2, headY - 2, space, 5)), 0);
  const QRect aboveHead(x - space, headY - 3 * space, 3 * space, space);
  EXPECT_GT(inked(staff, aboveHead), 0) << "the stem";

  CClefChunk* opening = Bar(0)->GetOpeningClef();
  ASSERT_NE(opening, nullptr);
  opening->SetKind(CClefChunk::kTablature);
  doc_.LayoutAll();
  Paint();
  Focus(bar);
  ASSERT_TRUE(engine_->GetStaffRow()->GetStaff()->IsTablatureStaff());
  const int32_t tabSpace = YOf(bar, kBottomLine) - YOf(bar, kBottomLine + 2);
  engine_->OnMouseMove(x, YOf(bar, kBottomLine + 3), 0);
  ASSERT_TRUE(engine_->IsPreviewShown());
  QImage tab = overlay();
  // The box stands on the second string's line, not in the space, where the click puts the
  // fret number: 9/8 of a string space before the pointer.
  const int32_t line = YOf(bar, kBottomLine + 2);
  const int32_t cx = x - tabSpace * 9 / 8;
  EXPECT_GT(inked(tab, QRect(cx - tabSpace / 3, line - 1, 2 * tabSpace / 3, 3)), 0);
  EXPECT_EQ(inked(tab, QRect(x - tabSpace, line - 3 * tabSpace, 3 * tabSpace, tabSpace)), 0) << "no stem";
  // The click enters the note on that string.
  Click(x, YOf(bar, kBottomLine + 3));
  Focus(bar);
  ASSERT_EQ(Events(bar).size(), 1u);
  auto* stem = dynamic_cast<CTabulatureStemChunk*>(Events(bar).front()->GetVoiceChunk(0));
  ASSERT_NE(stem, nullptr);
  ASSERT_EQ(stem->GetNotes().size(), 1u);
  EXPECT_EQ(stem->GetNotes().front()->GetString(), 1);
  // Above the top string nothing goes in, and nothing is shown.
  engine_->OnMouseMove(x, YOf(bar, kBottomLine + 2 * 6 + 2), 0);
  EXPECT_EQ(inked(overlay(), QRect(0, 0, 1000, 1400)), 0);
}

}  // namespace

namespace {

// A six-string tablature stands a step lower than a five-line staff. Its row reaches from the
// top string to the bottom string: a barline is drawn down to the sixth line, and the pointer
// and a click on the lowest string show and place a fret number there.
TEST_F(BarEdits, ASixStringTablatureRowReachesItsLowestString) {
  auto draw = [this](bool overlays) {
    QImage image(1000, 1400, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    if (overlays)
      engine_->DrawOverlays(painter);
    else
      engine_->DrawScore(painter, CRect{0, 0, 1000, 1400}, false);
    return image;
  };
  auto inked = [](const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
      for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
        n += qGray(image.pixel(x, y)) < 230;
    return n;
  };
  CStaff* staff = Grid()->GetStaff(0);
  ASSERT_TRUE(staff->ConvertToTablatureUndoable(nullptr, 6, false));
  staff->SetMeasureRangeParam(nullptr, 914, 0, staff->GetMeasureCount() - 1);  // as the staff properties do
  doc_.LayoutAll();
  Paint();
  CMeasure* bar = Bar(4);
  Focus(bar);
  CStaffLayout* row = engine_->GetStaffRow();
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(row->GetStaff()->IsTablatureStaff());
  const uint32_t lowest = 0x7FFF, highest = 0x8009;
  EXPECT_EQ(row->GetBottomPosition(), int32_t(lowest));
  EXPECT_EQ(row->GetTopPosition(), int32_t(highest));
  const int32_t space = YOf(bar, lowest) - YOf(bar, lowest + 2);
  ASSERT_GT(space, 4);
  // The bar's rectangle (what the view scrolls into sight) spans the six lines.
  const CRect rect = engine_->GetMeasureRect(bar);
  EXPECT_EQ(rect.top, YOf(bar, highest));
  EXPECT_NEAR(rect.bottom, YOf(bar, lowest), space / 2);

  // The bar's closing barline, between the two lowest lines, where no staff line is.
  const QImage score = draw(false);
  const int32_t between = (YOf(bar, lowest) + YOf(bar, lowest + 2)) / 2;
  EXPECT_GT(inked(score, QRect(rect.right - 3, between - space / 4, 7, space / 2)), 0) << "the barline";

  // The pointer over the lowest string: a fret box on it; the click puts the note there.
  ChooseTool(kQuarter);
  const int32_t x = XOf(bar, 0.5);
  engine_->OnMouseMove(x, YOf(bar, lowest), 0);
  ASSERT_TRUE(engine_->IsPreviewShown());
  const int32_t cx = x - space * 9 / 8;
  EXPECT_GT(inked(draw(true), QRect(cx - space / 3, YOf(bar, lowest) - 1, 2 * space / 3, 3)), 0);
  Click(x, YOf(bar, lowest));
  ASSERT_EQ(Events(bar).size(), 1u);
  auto* stem = dynamic_cast<CTabulatureStemChunk*>(Events(bar).front()->GetVoiceChunk(0));
  ASSERT_NE(stem, nullptr);
  ASSERT_EQ(stem->GetNotes().size(), 1u);
  EXPECT_EQ(stem->GetNotes().front()->GetString(), 0);
  EXPECT_EQ(stem->GetNotes().front()->GetMidiKey(false), 52) << "the open low E, as written";
  // And the top string.
  Focus(Bar(5));
  Click(XOf(Bar(5), 0.5), YOf(Bar(5), highest));
  ASSERT_EQ(Events(Bar(5)).size(), 1u);
  auto* top = dynamic_cast<CTabulatureStemChunk*>(Events(Bar(5)).front()->GetVoiceChunk(0));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->GetNotes().front()->GetString(), 5);
}

}  // namespace
