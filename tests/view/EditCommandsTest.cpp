// The notation view's keys and tool commands in a running shell: the key table, the tool
// cycles of the letter keys, Escape, Play as written, typing into the text tool, Select All
// with Flip Stem and the nudge of the selection.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolBar>

#include "app/framework/CmdTarget.h"
#include "app/framework/CommandIds.h"
#include "app/framework/MessageBox.h"
#include "app/shell/MainFrame.h"
#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/tree/Score.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/RuzFrame.h"
#include "view/TextEditor.h"
#include "view/EditShellTest.h"
#include "view/ViewTestSupport.h"
#include "view/palettes/PaletteManager.h"

namespace {

using namespace cant::test;

// Filled by MakeScore with the stems in the order AddNotes returns them. These are bare pointers
// into the current test's score, so they are good only while that document lives. The next test's
// MakeScore replaces the whole vector.
std::vector<CStemChunk*> g_stems;

class EditCommands : public view_test::EditShellTest {
 protected:
  // The notes take their ids from the document's own counter, so ids handed out later in a test
  // carry on from theirs.
  bool MakeScore(CCantorelle4Doc& d) override {
    CPart* part = view_test::AddPart(d, 1, 8);
    g_stems = view_test::AddNotes(*part, *d.GetObjectIdCounter(), 4);
    return true;
  }
  // The base set-up has to run before OpenScore, because the tests reach the score through the
  // inherited doc_ and view_.
  void SetUp() override {
    EditShellTest::SetUp();
    OpenScore();
  }
  // Read afresh from the global palette manager on each call, so a test can compare the flags
  // before and after a key without holding a copy.
  uint32_t Mode() const { return g_paletteManager.GetModeFlags(); }
  CUndoHistory* History() { return doc_->GetTransaction()->GetHistory(); }
};

TEST_F(EditCommands, DigitKeysChooseNoteRestAndAccidentalTools) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    UINT tool;
  } cases[] = {{Qt::Key_5, Qt::NoModifier, 16405},
               {Qt::Key_4, Qt::ShiftModifier, 16426},
               {Qt::Key_1, Qt::ControlModifier, 16420},
               {Qt::Key_R, Qt::NoModifier, 16425}};
  for (const Case& c : cases) {
    // Unchecking before each key keeps a tool left by the previous case from satisfying the checks
    // of this one.
    g_paletteManager.UncheckTools(true);
    Key(c.key, c.modifiers);
    EXPECT_TRUE(g_paletteManager.IsChecked(c.tool)) << c.tool;
    EXPECT_TRUE(Mode() & palette_mode::kInsert) << c.tool;
  }
}

TEST_F(EditCommands, VCyclesMultipleTieBetweenInsertAndDeleteAndACyclesTheBeams) {
  const uint32_t insert = palette_mode::kInsert, del = palette_mode::kDeleteByGroup;
  // V leaves tool 16415 checked on all three presses; only the mode beside it alternates.
  for (const uint32_t expected : {insert, del, insert}) {
    Key(Qt::Key_V);
    EXPECT_EQ(g_paletteManager.GetCheckedTool(), 16415u);
    // Masking with both bits and comparing for equality also proves that the other mode is off,
    // which a plain bit test would miss.
    EXPECT_EQ(Mode() & (insert | del), expected);
  }
  g_paletteManager.UncheckTools(true);
  // The beam key depends on the note value already chosen: after 5 (tool 16405) A works, while
  // after 3 (tool 16403) it leaves the beam range empty.
  Key(Qt::Key_5);
  // Three beam tools and four presses: the last one wraps from 16412 back to 16410.
  for (const UINT beam : {16410u, 16411u, 16412u, 16410u}) {
    Key(Qt::Key_A);
    // The search covers 16410 to 16412 only, so the note tool 16405, checked at the same time,
    // does not get in the way. A result of 0 means none in the range is checked.
    EXPECT_EQ(g_paletteManager.FindCheckedCommand(16410, 16412), beam);
  }
  // Without a short note value the key does nothing.
  g_paletteManager.UncheckTools(true);
  Key(Qt::Key_3);
  Key(Qt::Key_A);
  EXPECT_EQ(g_paletteManager.FindCheckedCommand(16410, 16412), 0u);
}

TEST_F(EditCommands, EscapeLeavesPropertiesWithNoToolAndTheLastRangeIdIsNoTool) {
  Key(Qt::Key_3);
  Key(Qt::Key_Escape);
  EXPECT_EQ(Mode() & palette_mode::kExclusiveMask, palette_mode::kProperties);
  EXPECT_EQ(g_paletteManager.GetCheckedTool(), 0u);
  Key(Qt::Key_3);
  // The command must leave the tool of key 3 alone, so 16403 is still the checked one afterwards.
  Frame()->RouteCommand(16574);
  EXPECT_EQ(g_paletteManager.GetCheckedTool(), 16403u);
}

TEST_F(EditCommands, PlayAsWrittenTurnsAnyOtherValueIntoOne) {
  IPropertiesOwner* settings = doc_->GetScore()->GetProperties();
  ASSERT_NE(settings, nullptr);
  // 7 is neither of the two values the command writes. Swapping zero and non-zero would turn it
  // into 0, but the expected path is 7 to 1, then 1 to 0.
  settings->SetPrefInt(8321, 7);
  ASSERT_TRUE(Frame()->RouteCommand(32770));
  EXPECT_EQ(settings->GetPrefInt(8321), 1);
  ASSERT_TRUE(Frame()->RouteCommand(32770));
  EXPECT_EQ(settings->GetPrefInt(8321), 0);
}

TEST_F(EditCommands, WhileTheTextToolEditsLettersAreTyped) {
  ASSERT_TRUE(Frame()->RouteCommand(ID_TOOL_TEXT));
  QMouseEvent down(QEvent::MouseButtonPress, QPointF(300, 300), view_->mapToGlobal(QPointF(300, 300)), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers before it returns, so once press and release at the same point have gone
  // through, the editor can be fetched on the next line without running an event loop.
  QApplication::sendEvent(view_, &down);
  QMouseEvent up(QEvent::MouseButtonRelease, QPointF(300, 300), view_->mapToGlobal(QPointF(300, 300)),
                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view_, &up);
  CTextEditor* editor = view_->GetEngine()->GetTextEditor();
  ASSERT_NE(editor, nullptr);
  Key(Qt::Key_B, Qt::NoModifier, "B");
  Key(Qt::Key_S, Qt::NoModifier, "S");
  // Outside the editor this key would choose tool 16405, so it shows that typing takes precedence
  // over the key table.
  Key(Qt::Key_5, Qt::NoModifier, "5");
  EXPECT_EQ(editor->GetLines(), (std::vector<std::string>{"BS5"}));
  EXPECT_EQ(g_paletteManager.GetCheckedTool(), ID_TOOL_TEXT) << "no key chose a tool";
  editor->SetSelection(0, 0, 3, 0);
  Key(Qt::Key_C, Qt::ControlModifier);
  // End drops the selection and puts the caret behind the 5. Without it the paste would replace
  // the selected text and the line would still read BS5.
  Key(Qt::Key_End);
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(editor->GetLines(), (std::vector<std::string>{"BS5BS5"}));
}

TEST_F(EditCommands, SelectAllAndFlipStemFlipInOneStepAndCtrlArrowsMoveTheSelection) {
  // Nothing selected: the stem direction of new notes is toggled.
  ASSERT_TRUE(Frame()->RouteCommand(32837));
  EXPECT_EQ(Mode() & 0x3u, 0x3u);
  ASSERT_TRUE(Frame()->RouteCommand(32837));
  EXPECT_EQ(Mode() & 0x3u, 0u);

  std::vector<int32_t> lengths;
  for (CStemChunk* stem : g_stems) lengths.push_back(stem->GetStoredStemLength());
  // Counted after the two toggles above, so the difference below belongs to the flip of the
  // selected stems alone.
  const size_t steps = History()->GetStepCount();
  ASSERT_TRUE(Frame()->RouteCommand(57642));
  ASSERT_TRUE(Frame()->RouteCommand(32837));
  EXPECT_EQ(History()->GetStepCount(), steps + 1);
  // The sign of the stored length carries the stem's direction, so a flip keeps the size and
  // negates the value.
  for (size_t i = 0; i < g_stems.size(); ++i) EXPECT_EQ(g_stems[i]->GetStoredStemLength(), -lengths[i]);
  EXPECT_EQ(Mode() & 0x3u, 0u) << "the default direction stays";

  auto* note = dynamic_cast<CNoteChunk*>(g_stems.front()->GetFirstNote());
  ASSERT_NE(note, nullptr);
  // Only the low 16 bits are compared; whatever the upper half of the word holds is left out of
  // the check.
  const uint32_t word = note->GetPitchWord() & 0xFFFF;
  Key(Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(note->GetPitchWord() & 0xFFFF, word + 1);
  // The selection made by Select All is still in force. One step up gave word + 1, so two steps
  // down end at word - 1, which also shows that the nudge goes below the starting pitch.
  Key(Qt::Key_Down, Qt::ControlModifier);
  Key(Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(note->GetPitchWord() & 0xFFFF, word - 1);
}

TEST_F(EditCommands, AWindowThatLosesTheMouseMidDragEndsTheDrag) {
  ASSERT_TRUE(Frame()->RouteCommand(ID_SELECT));
  QMouseEvent down(QEvent::MouseButtonPress, QPointF(300, 300), view_->mapToGlobal(QPointF(300, 300)), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
  // No release follows, so the selection drag is still running when the focus goes.
  QApplication::sendEvent(view_, &down);
  ASSERT_EQ(view_->GetEngine()->GetDragKind(), CScoreEditEngine::kDragSelect);
  // Opens a step by hand, so that the nesting check at the end has something to see closed.
  doc_->GetTransaction()->Begin(1);
  QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(view_, &out);
  EXPECT_EQ(view_->GetEngine()->GetDragKind(), 0);
  EXPECT_EQ(view_->GetEngine()->GetRubberBand(), nullptr);
  EXPECT_EQ(doc_->GetTransaction()->GetNesting(), 0) << "no step stays open";
}

}  // namespace

TEST_F(EditCommands, TheSelectionsEditsTurnHalfBeamsAndDeleteArticulationsEachInOneStep) {
  CScoreEditEngine* engine = view_->GetEngine();
  ASSERT_NE(engine, nullptr);
  for (CStemChunk* stem : g_stems) engine->ChangeArticulation(stem, 16434, true);  // staccato
  // Nothing selected: the commands keep no step.
  size_t steps = History()->GetStepCount();
  // With an empty selection each command still counts as handled, yet none may add a step to the
  // history.
  for (const UINT id : {32900u, 63547u, 32936u, 63502u, 32776u}) ASSERT_TRUE(Frame()->RouteCommand(id)) << id;
  EXPECT_EQ(History()->GetStepCount(), steps);
  // Proves the staccato is there to begin with; otherwise the later check for its absence would
  // pass without any deletion.
  ASSERT_NE(g_stems.front()->GetArticulations().Mark(CStemArticulations::kStaccato), 0);

  ASSERT_TRUE(Frame()->RouteCommand(57642));
  // Taken before the first command runs, since the first case compares each stem with its own
  // earlier value.
  std::vector<int32_t> halfBeams;
  for (CStemChunk* stem : g_stems) halfBeams.push_back(stem->GetStemProperty5());
  struct Case {
    UINT id;
    std::function<bool(const CStemChunk&, size_t)> done;
  };
  // The order matters: the articulation command comes last, so the single undo after the loop
  // reverts that one and not the half beams.
  const Case cases[] = {
      {63547, [&](const CStemChunk& s, size_t i) { return s.GetStemProperty5() != halfBeams[i]; }},
      {32900, [](const CStemChunk& s, size_t) { return s.GetArticulations().Mark(CStemArticulations::kStaccato) == 0; }},
  };
  for (const Case& c : cases) {
    steps = History()->GetStepCount();
    ASSERT_TRUE(Frame()->RouteCommand(c.id));
    EXPECT_EQ(History()->GetStepCount(), steps + 1) << c.id;
    for (size_t i = 0; i < g_stems.size(); ++i) EXPECT_TRUE(c.done(*g_stems[i], i)) << c.id << ' ' << i;
  }
  // One undo brings the articulations back.
  ASSERT_TRUE(engine->UndoStep(false));
  EXPECT_NE(g_stems.front()->GetArticulations().Mark(CStemArticulations::kStaccato), 0);
}

namespace {

class ViewOwnCommands : public EditCommands {
 protected:
  // The hook is global and may hold a reference to a test's local vector. It is cleared before the
  // base tear-down, so nothing there can call into a vector that is already gone.
  void TearDown() override {
    cant::fw::SetMessageBoxHook({});
    EditCommands::TearDown();
  }
  // Action states are refreshed first, as they may lag behind the settings. An id without an
  // action also gives false, so a false result alone does not prove that the action exists.
  bool Enabled(UINT id) {
    Frame()->UpdateAllActions();
    QAction* action = Frame()->FindAction(id);
    return action && action->isEnabled();
  }
  IPropertiesOwner& App() { return *cant::GetAppProperties(); }
};

TEST_F(ViewOwnCommands, VoiceVisibilityTurnsTheColoursAndVoiceColorChoosesTheVoice) {
  // 0x13 is mode 3 in the low two bits plus the bit 0x10, which has to survive each change of
  // mode.
  App().SetDword(160, 0x13);
  EXPECT_FALSE(Enabled(ID_VOICE_COLOR)) << "the voice menu only with coloured voices (mode 1)";
  // Mode 3 → black (0) → coloured (1); the other bits of the setting stay.
  for (const DWORD expected : {DWORD{0x10}, DWORD{0x11}}) {
    ASSERT_TRUE(Frame()->RouteCommand(ID_VOICE_VISIBILITY));
    EXPECT_EQ(App().GetDword(160), expected);
  }
  EXPECT_TRUE(Frame()->GetShownVoiceColoured());
  ASSERT_TRUE(Enabled(ID_VOICE_COLOR));
  ASSERT_TRUE(Frame()->RouteCommand(117));
  EXPECT_EQ(App().GetDword(160), 0x12u);
  // 117 left mode 2 (0x12), and the voice menu is offered only in mode 1, so the mode is set again
  // before the menu is opened.
  ASSERT_TRUE(Frame()->RouteCommand(116));

  // The menu lists voices 1 to 4 and all voices, the current one checked; the choice is the
  // voice.
  std::vector<std::pair<QString, bool>> items;
  // The timer is armed before the command because the open menu holds up RouteCommand in its own
  // event loop; the callback runs inside that loop and closes the menu. If no popup is up, items
  // stays empty and the comparison below fails.
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions()) items.emplace_back(a->text(), a->isChecked());
    // Index 2 is the third entry, Voice 3, hence the voice 3 expected below.
    menu->actions().at(2)->trigger();
    menu->close();
  });
  ASSERT_TRUE(Frame()->RouteCommand(ID_VOICE_COLOR));
  const std::vector<std::pair<QString, bool>> expected = {
      {"Voice 1", true}, {"Voice 2", false}, {"Voice 3", false}, {"Voice 4", false}, {"All", false}};
  EXPECT_EQ(items, expected);
  EXPECT_EQ(Mode() & palette_mode::kExclusiveMask, palette_mode::kVoice);
  EXPECT_EQ(view_->GetEngine()->GetVoice(), 3);
  EXPECT_EQ(Frame()->GetShownVoice(), 3);
  ASSERT_TRUE(Frame()->RouteCommand(304));
  EXPECT_EQ(view_->GetEngine()->GetVoice(), 5);
  EXPECT_EQ(Frame()->GetShownVoice(), 5);
}

TEST_F(ViewOwnCommands, HiddenSymbolsShowsItsNoticeUntilTheBoxIsTicked) {
  std::vector<cant::fw::MessageBoxRequest> boxes;
  // Answers in place of a real box, which would block the test, and records each request so that
  // they can be counted.
  cant::fw::SetMessageBoxHook([&boxes](const cant::fw::MessageBoxRequest& r) {
    boxes.push_back(r);
    cant::fw::MessageBoxAnswer answer;
    answer.checked = true;
    return answer;
  });
  App().SetPrefBool(1061, true);
  ASSERT_TRUE(Frame()->RouteCommand(ID_HIDDEN_SYMBOLS));
  EXPECT_TRUE(Mode() & palette_mode::kHiddenSymbols);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Cantorelle");
  EXPECT_EQ(boxes[0].checkText, "Do not display this dialog box in the future");
  // rfind with position 0 can match only at the start, so this checks how the text begins and
  // leaves the rest open.
  EXPECT_EQ(boxes[0].text.rfind("HINTS\n\n1. All RUZ objects entered in this mode become hidden.\n", 0), 0u);
  EXPECT_FALSE(App().GetPrefBool(1061)) << "the ticked box turns the notice off";
  // The mode was on, so the first pass turns it off and the second on again. That second switch-on
  // must not add a box, and the count stays at 1.
  for (const bool on : {false, true}) {
    ASSERT_TRUE(Frame()->RouteCommand(ID_HIDDEN_SYMBOLS));
    EXPECT_EQ((Mode() & palette_mode::kHiddenSymbols) != 0, on);
  }
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ViewOwnCommands, ReturnToMainViewBringsBackTheScoreBars) {
  EXPECT_FALSE(Enabled(ID_RETURN_TO_MAIN_VIEW)) << "the score's bars are up already";
  // Leaving the score layout is what makes the command available; the test starts in that layout
  // with the command disabled.
  Frame()->SetLayoutMode(kLayoutPrintPreview, true);
  ASSERT_TRUE(Enabled(ID_RETURN_TO_MAIN_VIEW));
  ASSERT_TRUE(Frame()->RouteCommand(ID_RETURN_TO_MAIN_VIEW));
  EXPECT_EQ(Frame()->GetLayoutMode(), kLayoutScore);
  // Qt reports a widget as visible only if its ancestors are shown too, so this check relies on
  // the frame itself being on screen.
  EXPECT_TRUE(Frame()->GetScoreBar()->isVisible());
}

}  // namespace
