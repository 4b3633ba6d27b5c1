// Marks whose values come from a dialog: guitar chords by the Guitar chord tool (inserted,
// edited, picked, dragged and deleted) and metronome marks by the Metronome Mark tool.
#include "view/NoteEntryFixture.h"

#include "render/LayoutPools.h"
#include "render/PageLayout.h"
#include "render/SystemLayout.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/HitPool.h"
#include "score/model/TempoChunks.h"
#include "tools/ChordMatching.h"

using namespace note_entry_test;

namespace {

// What the fake Guitar Chord dialog saw and answers.
struct ChordDialogScript {
  // Counts runs of the dialog since SetUp, not since the last click: a test that clicks twice with
  // the chord tool expects 2 after the second click.
  int calls = 0;
  CGuitarChunkData seen;
  int32_t seenAppearance = 0;
  // False plays Cancel. The flag stays as set until the test changes it, so it has to be turned
  // back on before a later click is to insert something.
  bool ok = true;
  CGuitarChunkData answer;
  int32_t answerAppearance = 0;
};
// The dialog runner gets no context argument, so the fake and the tests share their state through
// this one object.
ChordDialogScript g_script;

// Stands in for the modal dialog. It records the incoming chord and appearance before overwriting
// them, so `seen` holds what the tool passed in and not the answer. It returns 0 for OK and -1 for
// Cancel.
int32_t FakeChordDialog(CGuitarChunkData& chord, int32_t& appearance, CGuchLibrary&) {
  ++g_script.calls;
  g_script.seen = chord;
  g_script.seenAppearance = appearance;
  if (!g_script.ok) {
    // A cancelled dialog's edits never reach the caller.
    chord.root = 0x3F;
    return -1;
  }
  chord = g_script.answer;
  appearance = g_script.answerAppearance;
  return 0;
}

// Builds chords for both the scripted answers and the expected values. Fields not set here keep
// their defaults on both sides, so comparing two results turns on root, quality and base fret.
CGuitarChunkData Chord(uint8_t root, const char* quality, uint8_t baseFret) {
  CGuitarChunkData data;
  data.root = root;
  SetTextField(data.quality, quality);
  data.baseFret = baseFret;
  data.strings[0] = 3;
  return data;
}

// Note entry with both value dialogs replaced, so that no modal window waits for input. Chord
// tests script their answers through `g_script`; the metronome test installs its own handler,
// which TearDown removes.
class DialogMarks : public NoteEntry {
 protected:
  void SetUp() override {
    NoteEntry::SetUp();
    // The script is global, so without this reset the call count and answers of the previous test
    // would carry over.
    g_script = {};
    previous_ = SetGuitarChordDialogRunner(FakeChordDialog);
  }
  void TearDown() override {
    SetGuitarChordDialogRunner(previous_);
    // The handler holds references to locals of the test body, which are gone by now, so it must
    // not outlive the test.
    cant::view::GetPropertyValueDialogs().tempoMark = {};
    NoteEntry::TearDown();
  }
  // Compared before and after a cancelled click, the size of the undo list shows whether a step
  // was added.
  size_t UndoTexts() { return History()->GetListTexts(CUndoHistory::kCommandUndo).size(); }
  template <typename T>
  static std::vector<T*> Marks(const CMeasure* bar) {
    std::vector<T*> out;
    for (CMeasureChunk* chunk : bar->GetChunks())
      if (auto* t = dynamic_cast<T*>(chunk)) out.push_back(t);
    return out;
  }
  // A click in the bar at a height above the staff (placement steps above the top line).
  void ClickAbove(CMeasure* bar, double fraction, uint32_t flags = 0) {
    Click(XOf(bar, fraction), YOf(bar, kBottomLine + 14), true, flags);
  }

  GuitarChordDialogRunner previous_ = nullptr;
};

TEST_F(DialogMarks, TheGuitarChordToolInsertsTheDialogsChordInOneStep) {
  // The palette's chord differs from the scripted answer in every argument and in appearance (2
  // against 3), so the checks can tell what the dialog was shown from what was inserted.
  g_paletteManager.CurrentChord() = {Chord(0x02, "m", 1), 2};
  g_script.answer = Chord(0x45, "7", 3);
  g_script.answerAppearance = 3;
  ChooseTool(CGuitarChordChunk::kToolId);
  ClickAbove(Bar(3), 0.5);
  EXPECT_EQ(g_script.calls, 1);
  EXPECT_EQ(g_script.seen, Chord(0x02, "m", 1)) << "the dialog opens on the palette's chord";
  EXPECT_EQ(g_script.seenAppearance, 2);
  ASSERT_EQ(Marks<CGuitarChordChunk>(Bar(3)).size(), 1u);
  CGuitarChordChunk* chord = Marks<CGuitarChordChunk>(Bar(3)).front();
  EXPECT_EQ(chord->GetData(), Chord(0x45, "7", 3));
  EXPECT_EQ(chord->GetAppearanceOverride(), 3);
  EXPECT_GT(chord->GetPosition(), 0);
  EXPECT_FALSE(chord->IsHidden());
  EXPECT_EQ(LastStep(), "Insert guitar chord");
  EXPECT_EQ(g_paletteManager.CurrentChord().data, Chord(0x45, "7", 3)) << "the next chord starts from this one";
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_TRUE(Marks<CGuitarChordChunk>(Bar(3)).empty());

  // Cancel: nothing in the score, no step, the palette's chord kept.
  const size_t steps = UndoTexts();
  g_script.ok = false;
  ClickAbove(Bar(4), 0.5);
  // The count shows that the dialog did open, so the empty bar below comes from the cancel and not
  // from a click that missed.
  EXPECT_EQ(g_script.calls, 2);
  EXPECT_TRUE(Marks<CGuitarChordChunk>(Bar(4)).empty());
  EXPECT_EQ(UndoTexts(), steps);
  EXPECT_EQ(g_paletteManager.CurrentChord().data, Chord(0x45, "7", 3));

  // In Hidden-symbols mode the new chord is hidden.
  g_script.ok = true;
  g_paletteManager.SetModeFlags(palette_mode::kHiddenSymbols, palette_mode::kHiddenSymbols);
  ClickAbove(Bar(4), 0.5);
  ASSERT_EQ(Marks<CGuitarChordChunk>(Bar(4)).size(), 1u);
  EXPECT_TRUE(Marks<CGuitarChordChunk>(Bar(4)).front()->IsHidden());
}

TEST_F(DialogMarks, TheToolOnAChordEditsACopyAndCtrlClickPicksIt) {
  g_script.answer = Chord(0x05, "", 1);
  ChooseTool(CGuitarChordChunk::kToolId);
  ClickAbove(Bar(2), 0.5);
  ASSERT_EQ(Marks<CGuitarChordChunk>(Bar(2)).size(), 1u);
  CGuitarChordChunk* chord = Marks<CGuitarChordChunk>(Bar(2)).front();
  // The dialog supplies chord data and appearance but no position, so an edit has to leave this
  // value as it was.
  const int32_t position = chord->GetPosition();

  // The tool on the chord: the dialog shows the chord itself, the answer changes it.
  g_paletteManager.CurrentChord() = {};
  g_script.answer = Chord(0x86, "maj", 5);
  g_script.answerAppearance = 2;
  ClickAbove(Bar(2), 0.5);
  ASSERT_EQ(Marks<CGuitarChordChunk>(Bar(2)).size(), 1u) << "no second chord";
  EXPECT_EQ(g_script.seen, Chord(0x05, "", 1));
  // `chord` was fetched before the edit: the same chunk is changed in place, and undo below
  // restores its contents without replacing it.
  EXPECT_EQ(chord->GetData(), Chord(0x86, "maj", 5));
  EXPECT_EQ(chord->GetAppearanceOverride(), 2);
  EXPECT_EQ(chord->GetPosition(), position);
  EXPECT_EQ(LastStep(), "Insert guitar chord");
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(chord->GetData(), Chord(0x05, "", 1));
  EXPECT_EQ(chord->GetAppearanceOverride(), 0);

  // Ctrl+click in Delete mode with no tool takes the Guitar chord tool with that chord.
  g_paletteManager.UncheckTools(true);
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kDeleteByGroup);
  // Emptied again so that the chord found in the palette at the end can only have come from the
  // click. It is the 0x05 chord, because the edit to 0x86 was undone.
  g_paletteManager.CurrentChord() = {};
  Paint();
  ClickAbove(Bar(2), 0.5, CScoreEditEngine::kFlagCtrl);
  EXPECT_EQ(g_paletteManager.GetCheckedTool(), static_cast<UINT>(CGuitarChordChunk::kToolId));
  EXPECT_EQ(g_paletteManager.CurrentChord().data, Chord(0x05, "", 1));
}

TEST_F(DialogMarks, AChordIsDraggedByItsHandleAndDeletedByGroup) {
  g_script.answer = Chord(0x03, "", 1);
  ChooseTool(CGuitarChordChunk::kToolId);
  ClickAbove(Bar(1), 0.5);
  ASSERT_EQ(Marks<CGuitarChordChunk>(Bar(1)).size(), 1u);
  CGuitarChordChunk* chord = Marks<CGuitarChordChunk>(Bar(1)).front();
  const uint32_t placement = chord->GetPlacement();

  g_paletteManager.UncheckTools(true);
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kNudge);
  Paint();
  CEditHandle* handle = HandleOf(chord);
  ASSERT_NE(handle, nullptr) << "the chord shows a handle in Nudge mode";
  const int32_t x = handle->drawnX, y = handle->drawnY;
  engine_->OnLButtonDown(x, y, CScoreEditEngine::kFlagLeft);
  // Checked before the pointer moves, so a press that missed the handle stops the test here and
  // not at a puzzling placement later.
  ASSERT_EQ(engine_->GetDragKind(), CScoreEditEngine::kDragNudge);
  // Screen y grows downwards while placement grows upwards, so 20 pixels less in y must give a
  // larger placement.
  engine_->OnMouseMove(x + 10, y - 20, CScoreEditEngine::kFlagLeft);
  engine_->OnLButtonUp(x + 10, y - 20);
  // Releasing the button has to close the transaction of the drag; one left open would take in the
  // steps that follow.
  EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
  EXPECT_EQ(LastStep(), "Edit object's shape and position");
  EXPECT_GT(chord->GetPlacement(), placement) << "dragged upwards";
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(chord->GetPlacement(), placement);

  // Delete by group with the chord's tool takes it away in its own step.
  Paint();
  ChooseTool(CGuitarChordChunk::kToolId);
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kDeleteByGroup);
  // This clicks the spot where the chord was inserted, which works because the undo above moved it
  // back from where it was dragged.
  ClickAbove(Bar(1), 0.5);
  EXPECT_TRUE(Marks<CGuitarChordChunk>(Bar(1)).empty());
  EXPECT_EQ(LastStep(), "Delete guitar chord");
  EXPECT_EQ(g_script.calls, 1) << "deleting asks nothing";
}

}  // namespace

namespace {

TEST_F(DialogMarks, TheMetronomeMarkToolInsertsTheTempoDialogsValues) {
  int asked = 0;
  bool ok = true;
  // The handler takes the opening values by reference and overwrites them with 2, 1 and 72 even
  // when it returns false. The cancelled click therefore also checks that edited values are
  // dropped when the answer is no.
  cant::view::GetPropertyValueDialogs().tempoMark = [&](int32_t& value, int32_t& dots, int32_t& rate) {
    ++asked;
    EXPECT_EQ(value, 4);
    EXPECT_EQ(dots, 0);
    EXPECT_EQ(rate, 120);
    value = 2;
    dots = 1;
    rate = 72;
    return ok;
  };
  ChooseTool(16528);
  ClickAbove(Bar(2), 0.5);
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(Marks<CTempoMarkChunk>(Bar(2)).size(), 1u);
  CTempoMarkChunk* mark = Marks<CTempoMarkChunk>(Bar(2)).front();
  int32_t value = 0, dots = 0, rate = 0;
  mark->GetTempoParts(&value, &dots, &rate);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(dots, 1);
  EXPECT_EQ(rate, 72);
  EXPECT_TRUE(mark->IsShown());
  EXPECT_FALSE(mark->IsHidden());
  EXPECT_GT(mark->GetPosition(), 0);
  EXPECT_EQ(LastStep(), "Insert tempo mark");
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_TRUE(Marks<CTempoMarkChunk>(Bar(2)).empty());

  // Cancel keeps no step; in Hidden-symbols mode the mark is hidden.
  const size_t steps = UndoTexts();
  ok = false;
  ClickAbove(Bar(2), 0.5);
  EXPECT_TRUE(Marks<CTempoMarkChunk>(Bar(2)).empty());
  EXPECT_EQ(UndoTexts(), steps);
  ok = true;
  g_paletteManager.SetModeFlags(palette_mode::kHiddenSymbols, palette_mode::kHiddenSymbols);
  ClickAbove(Bar(2), 0.5);
  // Exactly one mark in the bar used for all three clicks: the first was undone, the second
  // cancelled, and only the third remains.
  ASSERT_EQ(Marks<CTempoMarkChunk>(Bar(2)).size(), 1u);
  EXPECT_TRUE(Marks<CTempoMarkChunk>(Bar(2)).front()->IsHidden());
}

}  // namespace
