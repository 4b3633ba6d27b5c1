// The palettes with score documents: each score brings its own tools and palette places back
// when its window is activated, and its file keeps them.
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "app/framework/CommandIds.h"
#include "app/shell/KVStatusBar.h"
#include "app/shell/ShellServices.h"
#include "shell/ShellFixture.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/RuzFrame.h"
#include "view/ScoreShellTest.h"
#include "view/ViewTestSupport.h"
#include "view/palettes/KVToolBox.h"
#include "view/palettes/PaletteBars.h"
#include "view/palettes/PaletteHost.h"
#include "view/palettes/PaletteManager.h"

namespace {

using namespace cant::test;
namespace fs = std::filesystem;
using M = CPaletteManager;

class PaletteDocumentTest : public view_test::ScoreShellTest {
 protected:
  PaletteDocumentTest() : ScoreShellTest(2, 40) {}
  void SetUp() override {
    ScoreShellTest::SetUp();
    cant::view::InstallPalettes();
    ASSERT_TRUE(Start());
    Frame()->resize(1200, 900);
    Frame()->show();
    ASSERT_NE(g_paletteManager.GetPalette(0), nullptr);
  }
  void TearDown() override {
    ShellServices& s = GetShellServices();
    s.createPalettes = nullptr;
    s.closePalettes = nullptr;
    s.paletteCommand = nullptr;
    s.paletteUpdate = nullptr;
    s.palettesLeaveScore = nullptr;
    s.createMiniConsole = nullptr;
    s.enableMiniConsole = nullptr;
    s.miniConsoleUpdate = nullptr;
    ScoreShellTest::TearDown();
    g_paletteManager.Reset();
  }
  CCantorelle4Doc* NewScore() {
    CDocument* d = Scores()->OpenDocumentFile("");
    Pump(20);
    return dynamic_cast<CCantorelle4Doc*>(d);
  }
  static CRuzFrame* FrameOf(CDocument* doc) {
    return doc && doc->GetFirstView() ? dynamic_cast<CRuzFrame*>(doc->GetFirstView()->GetParentFrame()) : nullptr;
  }
  void Activate(CDocument* doc) {
    FrameOf(doc)->ActivateFrame();
    Pump(10);
  }
  static QPoint Place(int palette) { return M::BarPlace(g_paletteManager.GetPalette(palette)); }
};

TEST_F(PaletteDocumentTest, EachScoreKeepsItsToolsValuesAndPlaces) {
  CCantorelle4Doc* first = NewScore();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(g_paletteManager.ArePalettesOpen());
  EXPECT_TRUE(g_paletteManager.GetPalette(0)->isVisible());
  Frame()->RouteCommand(16405);
  Frame()->RouteCommand(M::kDot);
  g_paletteManager.Values()[0] = 9;
  g_paletteManager.ShowPalette(0x4004, 0);
  M::FloatBarAt(g_paletteManager.GetPalette(4), QPoint(300, 200));
  CCantorelle4Doc* second = NewScore();
  ASSERT_NE(second, nullptr);
  Frame()->RouteCommand(16425);
  EXPECT_FALSE(g_paletteManager.IsChecked(16405));
  Activate(first);
  EXPECT_TRUE(g_paletteManager.IsChecked(16405));
  EXPECT_TRUE(g_paletteManager.IsChecked(M::kDot));
  EXPECT_EQ(g_paletteManager.Values()[0], 9);
  EXPECT_TRUE(g_paletteManager.GetPalette(4)->isVisible());
  EXPECT_EQ(Place(4), QPoint(300, 200));
  Activate(second);
  EXPECT_TRUE(g_paletteManager.IsChecked(16425));
  EXPECT_FALSE(g_paletteManager.IsChecked(16405));
}

TEST_F(PaletteDocumentTest, AScoreFileBringsItsToolsAndPlacesBack) {
  CCantorelle4Doc* doc = NewScore();
  ASSERT_NE(doc, nullptr);
  view_test::AddPart(*doc, 1, 8);
  Frame()->RouteCommand(16405);
  Frame()->RouteCommand(M::kDot);
  g_paletteManager.ShowPalette(0x4004, 0);
  M::FloatBarAt(g_paletteManager.GetPalette(4), QPoint(300, 200));
  const fs::path path = MakeTempDir("palettes") / "tools.ruz";
  ASSERT_TRUE(doc->OnSaveDocument(path.string()));
  doc->OnCloseDocument();
  Pump(20);
  EXPECT_FALSE(g_paletteManager.ArePalettesOpen());
  g_paletteManager.UncheckTools(true);
  M::FloatBarAt(g_paletteManager.GetPalette(4), QPoint(500, 500));
  auto* reopened = dynamic_cast<CCantorelle4Doc*>(m_app->OpenDocumentFile(path.string()));
  Pump(20);
  ASSERT_NE(reopened, nullptr);
  EXPECT_TRUE(reopened->GetPaletteState()->valid);
  EXPECT_EQ(reopened->GetPaletteState()->flags[5], 1);
  EXPECT_TRUE(reopened->GetPaletteState()->small[4].set);
  EXPECT_EQ(g_paletteManager.GetCurrentState(), reopened->GetPaletteState());
  EXPECT_TRUE(g_paletteManager.IsChecked(16405));
  EXPECT_TRUE(g_paletteManager.IsChecked(M::kDot));
  EXPECT_TRUE(g_paletteManager.GetPalette(4)->isVisible());
  EXPECT_EQ(Place(4), QPoint(300, 200));
}

// Shift held in the score takes Nudge for as long as it is down. A Save As started with
// Ctrl+Shift+S opens a file dialog that takes the focus and Shift's key-up: the held tool ends
// with the score's focus, and a file never keeps it (one that does, written before, opens in the
// insert mode without it) - else every staff but one is drawn faded, with the nudge marks on the
// barlines and no tool chosen.
TEST_F(PaletteDocumentTest, AToolHeldWithShiftIsNoChoiceOfTheScoreOrItsFile) {
  CCantorelle4Doc* doc = NewScore();
  ASSERT_NE(doc, nullptr);
  Frame()->RouteCommand(16405);
  auto* view = dynamic_cast<CCantorelle4View*>(doc->GetFirstView());
  ASSERT_NE(view, nullptr);
  const auto pressShift = [&] {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QApplication::sendEvent(view, &down);
    ASSERT_TRUE(g_paletteManager.GetModeFlags() & palette_mode::kTemporaryTool);
    ASSERT_FALSE(g_paletteManager.IsChecked(16405));
  };
  // Saved while Shift is down: the file keeps the tool chosen before it.
  pressShift();
  const fs::path path = MakeTempDir("palettes") / "shift.ruz";
  ASSERT_TRUE(doc->OnSaveDocument(path.string()));
  EXPECT_EQ(doc->GetPaletteState()->value & palette_mode::kTemporaryTool, 0u);
  EXPECT_EQ(doc->GetPaletteState()->flags[5], 1);
  // The focus goes to another window with Shift still down: the tool comes back.
  QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(view, &out);
  EXPECT_EQ(g_paletteManager.GetModeFlags() & palette_mode::kTemporaryTool, 0u);
  EXPECT_TRUE(g_paletteManager.IsChecked(16405));
  doc->OnCloseDocument();
  Pump(20);
  auto* reopened = dynamic_cast<CCantorelle4Doc*>(m_app->OpenDocumentFile(path.string()));
  Pump(20);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(g_paletteManager.GetModeFlags() & palette_mode::kTemporaryTool, 0u);
  EXPECT_TRUE(g_paletteManager.IsChecked(16405));
  // A state written with the held tool in it opens without it, in the insert mode.
  CPaletteState held = *reopened->GetPaletteState();
  held.value = (held.value & ~palette_mode::kExclusiveMask) | palette_mode::kTemporaryTool | palette_mode::kNudge;
  g_paletteManager.ApplyViewState(&held);
  EXPECT_EQ(g_paletteManager.GetModeFlags() & palette_mode::kExclusiveMask, palette_mode::kInsert);
}

TEST_F(PaletteDocumentTest, TheWindowsPaletteCommands) {
  ASSERT_NE(NewScore(), nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(g_paletteManager.GetPalette(i)->isVisible()) << i;
  EXPECT_FALSE(g_paletteManager.GetPalette(5)->isVisible());
  // A palette command toggles its palette and shows it checked while it is up.
  ASSERT_TRUE(Frame()->RouteCommand(ID_PALETTE_FIRST + 5));
  EXPECT_TRUE(g_paletteManager.GetPalette(5)->isVisible());
  CCmdUI ui(ID_PALETTE_FIRST + 5);
  Frame()->RouteUpdate(ui);
  EXPECT_TRUE(ui.IsEnabled());
  EXPECT_TRUE(ui.IsChecked());
  ASSERT_TRUE(Frame()->RouteCommand(ID_PALETTE_FIRST + 5));
  EXPECT_FALSE(g_paletteManager.GetPalette(5)->isVisible());
  // Show All is offered while a palette is hidden, Hide All while one shows.
  const auto offered = [this](UINT id) {
    CCmdUI state(id);
    Frame()->RouteUpdate(state);
    return state.IsEnabled();
  };
  EXPECT_TRUE(offered(ID_PALETTES_SHOW_ALL));
  EXPECT_TRUE(offered(ID_PALETTES_HIDE_ALL));
  ASSERT_TRUE(Frame()->RouteCommand(ID_PALETTES_SHOW_ALL));
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(g_paletteManager.GetPalette(i)->isVisible()) << i;
  EXPECT_FALSE(offered(ID_PALETTES_SHOW_ALL));
  EXPECT_TRUE(offered(ID_PALETTES_HIDE_ALL));
  ASSERT_TRUE(Frame()->RouteCommand(ID_PALETTES_HIDE_ALL));
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(g_paletteManager.GetPalette(i)->isVisible()) << i;
  EXPECT_TRUE(offered(ID_PALETTES_SHOW_ALL));
  EXPECT_FALSE(offered(ID_PALETTES_HIDE_ALL));
  // Reset brings the default places back.
  M::FloatBarAt(g_paletteManager.GetPalette(0), QPoint(700, 500));
  g_paletteManager.SetLastShownPalette(0x4003);
  ASSERT_TRUE(Frame()->RouteCommand(ID_WINDOW_RESET));
  EXPECT_EQ(g_paletteManager.GetLastShownPalette(), 0u);
  M defaults;
  defaults.LoadDefaultPositions();
  EXPECT_TRUE(g_paletteManager.GetPalette(0)->isVisible());
  EXPECT_EQ(Place(0).y(), static_cast<int>((defaults.Positions()[0] >> 12) & 0xFFF));
  // A palette tool nobody else takes still sets the tool state.
  ASSERT_TRUE(Frame()->RouteCommand(16504));
  EXPECT_EQ(g_paletteManager.GetCheckedTool(), 16504u);
}

// A score file whose palette state record is damaged: a wrong count leaves the state unused
// and the score whole; a count that runs past the end of the file is a damaged file.
TEST_F(PaletteDocumentTest, ADamagedPaletteStateRecord) {
  CCantorelle4Doc* doc = NewScore();
  ASSERT_NE(doc, nullptr);
  view_test::AddPart(*doc, 1, 8);
  Frame()->RouteCommand(16405);
  const fs::path path = MakeTempDir("palettes") / "state.ruz";
  ASSERT_TRUE(doc->OnSaveDocument(path.string()));
  const size_t parts = doc->GetScore()->GetParts().size();
  doc->OnCloseDocument();
  Pump(20);
  const std::string bytes = ReadFileBytes(path);
  // The record: valid byte, mode word, the count 174 and the checks, 5 values, the palettes,
  // then the flyout count.
  const std::string flagCount("\0\0\0\xAE", 4);
  const size_t checks = bytes.find(flagCount);
  ASSERT_NE(checks, std::string::npos);
  ASSERT_EQ(bytes[checks - 5], 1);
  size_t at = checks + 4 + 174 + 4 + 10;
  ASSERT_EQ(bytes.substr(at, 4), std::string("\0\0\0\x07", 4));
  at += 4;
  for (int i = 0; i < 7; ++i) at += bytes[at] ? 9 : 1;
  ASSERT_EQ(bytes.substr(at, 4), std::string("\0\0\0\x12", 4));
  // Seventeen flyouts (the last entry left over for the record after): state not valid.
  std::string seventeen = bytes;
  seventeen[at + 3] = 17;
  const size_t lastFlyout = [&] {
    size_t e = at + 4;
    for (int i = 0; i < 17; ++i) e += seventeen[e] ? 9 : 1;
    return e;
  }();
  seventeen.erase(lastFlyout, seventeen[lastFlyout] ? 9 : 1);
  const fs::path odd = path.parent_path() / "seventeen.ruz";
  WriteFileBytes(odd, seventeen);
  m_boxes.clear();
  auto* opened = dynamic_cast<CCantorelle4Doc*>(m_app->OpenDocumentFile(odd.string()));
  Pump(20);
  ASSERT_NE(opened, nullptr);
  EXPECT_FALSE(opened->GetPaletteState()->valid);
  EXPECT_EQ(opened->GetScore()->GetParts().size(), parts);
  opened->OnCloseDocument();
  Pump(20);
  // A count past the end.
  std::string past = bytes;
  past[at] = 0x7F;
  const fs::path cut = path.parent_path() / "past.ruz";
  WriteFileBytes(cut, past);
  m_boxes.clear();
  EXPECT_EQ(m_app->OpenDocumentFile(cut.string()), nullptr);
  Pump(20);
  bool reported = false;
  for (const auto& b : m_boxes) reported |= b.text.find(cut.string()) != std::string::npos;
  EXPECT_TRUE(reported);
  EXPECT_EQ(Scores()->GetDocumentCount(), 0u);
}

// A value key of the value already chosen takes it off, as its button does: the status line
// says so and how to choose it again, and the next key of that value chooses it once more.
TEST_F(PaletteDocumentTest, AValueKeyPressedAgainTakesTheValueOffAndTheStatusLineSaysSo) {
  CCantorelle4Doc* doc = NewScore();
  ASSERT_NE(doc, nullptr);
  CCantorelle4View* view = FrameOf(doc)->GetSplitter()->ScorePane();
  ASSERT_NE(view, nullptr);
  CKVStatusBar* status = GetMainStatusBar();
  ASSERT_NE(status, nullptr);
  const auto key = [&](QWidget* to) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
    QApplication::sendEvent(to, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
    QApplication::sendEvent(to, &up);
    Pump(10);
  };
  key(view);
  ASSERT_TRUE(g_paletteManager.IsChecked(M::kNoteQuarter));
  key(view);
  EXPECT_FALSE(g_paletteManager.IsChecked(M::kNoteQuarter));
  EXPECT_EQ(g_paletteManager.GetCheckedTool(), 0u);
  const QString said = status->currentMessage();
  EXPECT_TRUE(said.contains(QStringLiteral("Note 1/4 is off"))) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("Press 3 again"))) << said.toStdString();
  key(view);
  EXPECT_TRUE(g_paletteManager.IsChecked(M::kNoteQuarter));
  EXPECT_TRUE(status->currentMessage().isEmpty()) << status->currentMessage().toStdString();
}

// After a click on a palette button the keys are the score's: a key the window system still
// hands to the palette reaches the score, and the score view has the focus back.
TEST_F(PaletteDocumentTest, KeysAfterAClickOnAPaletteReachTheScore) {
  CCantorelle4Doc* doc = NewScore();
  ASSERT_NE(doc, nullptr);
  CCantorelle4View* view = FrameOf(doc)->GetSplitter()->ScorePane();
  ASSERT_NE(view, nullptr);
  CPaletteBar* notes = g_paletteManager.GetPalette(0);
  ASSERT_TRUE(notes && notes->isVisible());
  EXPECT_TRUE(notes->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  QWidget* rest = notes->FindControl(16425);
  ASSERT_NE(rest, nullptr);
  QTest::mouseClick(rest, Qt::LeftButton, Qt::NoModifier, rest->rect().center());
  ASSERT_TRUE(PumpUntil([] { return g_paletteManager.IsChecked(16425); }));
  EXPECT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == view; }));

  QKeyEvent down(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
  QApplication::sendEvent(notes, &down);
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
  QApplication::sendEvent(notes, &up);
  EXPECT_TRUE(PumpUntil([] { return g_paletteManager.IsChecked(M::kNoteQuarter); }));
  EXPECT_FALSE(g_paletteManager.IsChecked(16425));
}

}  // namespace
