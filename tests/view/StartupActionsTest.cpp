// What a score window does once its document is ready (recovery offer or recognition
// summary, the playback console), the magnifier's colours while the view holds the mouse,
// and the voice menu's owner-drawn items.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <filesystem>
#include <set>

#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "image/ImageFile.h"
#include "image/ImageLib.h"
#include "score/tree/Part.h"
#include "support/TestEnv.h"
#include "view/Cantorelle4Doc.h"
#include "view/EngineFakes.h"
#include "view/ScanViewOwner.h"
#include "view/ViewTestSupport.h"
#include "view/ZoomWnd.h"
#include "view/commands/StartupActions.h"

namespace {

namespace fs = std::filesystem;
using cant::view::CStartupActions;

// The callbacks installed in SetUp capture nothing, so this one global carries both directions:
// summaryResult and dontShowAgain are answers a test sets before Run, and the other fields record
// what Run asked for.
struct Calls {
  int offers = 0;
  int summaries = 0;
  int summaryResult = 0;
  bool dontShowAgain = false;
  std::vector<std::string> opened;
  std::vector<unsigned> commands;
};
Calls g_calls;

// Reduces the MIDI windows to one pointer: ReopenConsoleFor sets consoleFor and DestroyConsole
// clears it, so a test reads from it both whether the console is open and for which document.
class FakeCompanions : public CCantorelle4Doc::IMidiCompanions {
 public:
  CMidi* GetConsoleMidi() const override { return nullptr; }
  CView* GetConsoleProxyView() const override { return nullptr; }
  void DestroyConsole() override { consoleFor = nullptr; }
  bool ConsoleFollowsActiveDocument() const override { return false; }
  void ReopenConsoleFor(CCantorelle4Doc& doc) override { consoleFor = &doc; }
  bool HasPlayRangeDialog() const override { return false; }
  void ClosePlayRangeDialog() override {}
  void RetargetPlayRangeDialog(CMidi*) override {}
  // Gives a window only while the console is open. Tests that leave window null therefore get null
  // here even with the console open, and nothing is there to be placed.
  QWidget* GetConsoleWindow() const override { return consoleFor ? window : nullptr; }
  CCantorelle4Doc* consoleFor = nullptr;
  // Not owned. The placement test points it at a widget on its own stack and sets it back to null
  // at its end.
  QWidget* window = nullptr;
};

class StartupActionsTest : public ::testing::Test {
 protected:
  // The dialog, the file opener and the companions are static settings that outlive the fixture,
  // so TearDown has to undo them. hooks_ belongs to the fixture and is handed to Run call by call.
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    g_calls = {};
    CStartupActions::SetSummaryDialog([](const RecognitionSummary&, bool& dontShowAgain) {
      ++g_calls.summaries;
      // Overwrites whatever the caller passed in, so the box counts as ticked exactly when the
      // test said so beforehand.
      dontShowAgain = g_calls.dontShowAgain;
      return g_calls.summaryResult;
    });
    CStartupActions::SetImageFileOpener([](const std::string& path) { g_calls.opened.push_back(path); });
    hooks_.offerRecovery = [] { ++g_calls.offers; };
    hooks_.sendCommand = [](void*, unsigned id) { g_calls.commands.push_back(id); };
    CCantorelle4Doc::SetMidiCompanions(&companions_);
  }
  // companions_ dies with the fixture, and a static pointer left to it would dangle in the next
  // test. The player window, the player query and the presets hint are not cleared here; a test
  // that sets one clears it itself.
  void TearDown() override {
    CStartupActions::SetSummaryDialog(nullptr);
    CStartupActions::SetImageFileOpener(nullptr);
    CCantorelle4Doc::SetMidiCompanions(nullptr);
    cant::SetAppProperties(nullptr);
  }
  // A score made by recognition whose pages came from these files (slot by slot).
  void RecognisedScore(CCantorelle4Doc& doc, const std::vector<std::string>& files) {
    CPart* part = view_test::AddPart(doc, 1, 4);
    // Slot i takes files[i], so order, repeats and empty names reach the summary as given. An
    // empty list adds no page image, yet the document still counts as made by recognition.
    for (size_t i = 0; i < files.size(); ++i) part->GetPageImages().Set(int32_t(i), files[i], int32_t(i), {});
    doc.SetCreatedByRecognition(true);
  }

  IPropertiesOwner app_;
  FakeCompanions companions_;
  CStartupActions::Hooks hooks_;
};

TEST_F(StartupActionsTest, ARecoveredDocumentGetsTheOfferAndNoSummary) {
  // With the preference on and a recognised score a summary would be due, so its absence below
  // comes from the recovery flag.
  app_.SetPrefBool(CStartupActions::kPrefShowSummary, true);
  CCantorelle4Doc doc;
  RecognisedScore(doc, {"a.tif"});
  doc.SetFromRecoveryFile(true);
  CStartupActions::Run(doc, hooks_);
  EXPECT_EQ(g_calls.offers, 1);
  EXPECT_EQ(g_calls.summaries, 0);
  // Run takes the flag back, so the document no longer counts as recovered afterwards.
  EXPECT_FALSE(doc.IsFromRecoveryFile());
}

// A recovered recognised score under preference 83 without a plug-in player: the offer, no
// summary, and the console alone.
TEST_F(StartupActionsTest, ARecoveredScoreWithoutAPlayerOpensOnlyTheConsole) {
  // Static so that the lambda without captures can reach it. The assignment that follows resets it
  // when the test is repeated in one process.
  static int playerShows = 0;
  playerShows = 0;
  CStartupActions::PluginPlayerWindow player;
  player.isShown = [] { return false; };
  player.show = [](std::optional<int>) { ++playerShows; };
  CStartupActions::SetPluginPlayerWindow(player);
  // A player window is registered but the query says there is no player, so the zero count of
  // shows below proves that the query's answer decides.
  CStartupActions::SetPluginPlayerQuery([] { return false; });
  app_.SetPrefBool(CStartupActions::kPrefShowSummary, true);
  app_.SetPrefBool(CStartupActions::kPrefKeepConsoleOpen, true);
  CCantorelle4Doc doc;
  RecognisedScore(doc, {"a.tif"});
  doc.SetFromRecoveryFile(true);
  CStartupActions::Run(doc, hooks_);
  EXPECT_EQ(g_calls.offers, 1);
  EXPECT_EQ(g_calls.summaries, 0);
  EXPECT_EQ(companions_.consoleFor, &doc);
  EXPECT_EQ(playerShows, 0);
  // TearDown leaves these two static settings alone; without this they would reach the tests that
  // run later.
  CStartupActions::SetPluginPlayerWindow({});
  CStartupActions::SetPluginPlayerQuery(nullptr);
}

TEST_F(StartupActionsTest, TheSummaryOpensEachSourceFileOnceAndRunsOncePerDocument) {
  app_.SetPrefBool(CStartupActions::kPrefShowSummary, true);
  CCantorelle4Doc doc;
  // A name equal to the one just before it is dropped, and so is the empty one, but p1 after p2
  // and the gap is opened again. Five slots thus give three openings: p1, p2, p1.
  RecognisedScore(doc, {"p1.tif", "p1.tif", "p2.tif", "", "p1.tif"});
  g_calls.summaryResult = CStartupActions::kSummaryOpenImageEditor;
  CStartupActions::Run(doc, hooks_);
  EXPECT_EQ(g_calls.summaries, 1);
  EXPECT_EQ(g_calls.opened, (std::vector<std::string>{"p1.tif", "p2.tif", "p1.tif"}));
  EXPECT_TRUE(doc.IsSummaryShown());
  // The preference is still on, as the box was not ticked; the mark left on the document is what
  // stops a second summary.
  CStartupActions::Run(doc, hooks_);
  EXPECT_EQ(g_calls.summaries, 1);
}

TEST_F(StartupActionsTest, TheSummaryCanOpenTheSystemManagerAndBeSwitchedOff) {
  app_.SetPrefBool(CStartupActions::kPrefShowSummary, true);
  CCantorelle4Doc doc;
  // No source files are needed here: the recognition flag alone makes the summary due.
  RecognisedScore(doc, {});
  g_calls.summaryResult = CStartupActions::kSummaryOpenSystemManager;
  g_calls.dontShowAgain = true;
  CStartupActions::Run(doc, hooks_);
  // The dialog's answer turns into one command id sent through the hook, which the fake records
  // instead of carrying out.
  EXPECT_EQ(g_calls.commands, (std::vector<unsigned>{CStartupActions::kCmdSystemManager}));
  EXPECT_FALSE(app_.GetPrefBool(CStartupActions::kPrefShowSummary));
  // A document not made by recognition never shows it.
  CCantorelle4Doc plain;
  view_test::AddPart(plain, 1, 2);
  // The ticked box has just switched the preference off. It goes on again, or the unchanged count
  // would say nothing about the plain document.
  app_.SetPrefBool(CStartupActions::kPrefShowSummary, true);
  CStartupActions::Run(plain, hooks_);
  EXPECT_EQ(g_calls.summaries, 1);
}

TEST_F(StartupActionsTest, KeepingTheConsoleOpenOpensItForTheDocument) {
  CCantorelle4Doc doc;
  view_test::AddPart(doc, 1, 2);
  app_.SetPrefBool(CStartupActions::kPrefKeepConsoleOpen, false);
  CStartupActions::Run(doc, hooks_);
  EXPECT_EQ(companions_.consoleFor, nullptr);
  app_.SetPrefBool(CStartupActions::kPrefKeepConsoleOpen, true);
  // The same document runs a second time and the console opens now: unlike the summary, this step
  // is not used up by the first Run.
  CStartupActions::Run(doc, hooks_);
  EXPECT_EQ(companions_.consoleFor, &doc);
}

namespace player_window {
// Kept outside the tests so that callbacks without captures can reach it. The values survive from
// one test to the next, so a test first resets those it relies on.
bool shown = false;
int shows = 0, hides = 0;
std::optional<int> top;
}  // namespace player_window

TEST_F(StartupActionsTest, ThePlayerFlagShowsOrHidesThePluginPlayersWindowOnce) {
  namespace pw = player_window;
  pw::shown = false;
  pw::shows = pw::hides = 0;
  // The fake keeps shown in step with show and hide. That lets isShown answer as a real window
  // would, which is what ShowPlaybackWindows needs to leave out a repeated call.
  CStartupActions::PluginPlayerWindow window;
  window.isShown = [] { return pw::shown; };
  window.show = [](std::optional<int> top) {
    ++pw::shows;
    pw::shown = true;
    pw::top = top;
  };
  window.hide = [] {
    ++pw::hides;
    pw::shown = false;
  };
  CStartupActions::SetPluginPlayerWindow(window);
  CCantorelle4Doc doc;
  view_test::AddPart(doc, 1, 2);
  // The last argument is the player flag. The first call shows the window; the second finds it
  // shown and leaves it, so the count stays at 1.
  CStartupActions::ShowPlaybackWindows(doc, true, true);
  CStartupActions::ShowPlaybackWindows(doc, true, true);
  EXPECT_EQ(pw::shows, 1);
  EXPECT_EQ(companions_.consoleFor, &doc);
  // The same the other way round: the first call with the flag off hides the window, the second
  // finds it hidden already. The console flag differs between the two and makes no difference to
  // the player.
  CStartupActions::ShowPlaybackWindows(doc, true, false);
  CStartupActions::ShowPlaybackWindows(doc, false, false);
  EXPECT_EQ(pw::hides, 1);
  EXPECT_FALSE(pw::shown);
  // Without a player window nothing is asked of it.
  CStartupActions::SetPluginPlayerWindow({});
  CStartupActions::ShowPlaybackWindows(doc, true, true);
  EXPECT_EQ(pw::shows, 1);
}

TEST_F(StartupActionsTest, TheConsoleStandsAtTheWorkAreasRightEdgeWithThePlayerUnderIt) {
  // The frame's right edge two pixels in from the work area's, its top at the client top; the
  // player's window starts two pixels under it.
  int below = 0;
  // The console's own corner (5, 5) does not enter into the result, its size does: x = 1600 - 2 -
  // 400 = 1198, and below = 80 + 300 + 2 = 382.
  const QPoint at = CStartupActions::ConsolePlace(QRect(0, 30, 1600, 970), QRect(5, 5, 400, 300), 80, below);
  EXPECT_EQ(at, QPoint(1600 - 2 - 400, 80));
  EXPECT_EQ(below, 80 + 300 + 2);

  namespace pw = player_window;
  pw::shown = false;
  // Emptied first, so that a value found later can only come from a show call in this test.
  pw::top.reset();
  CStartupActions::PluginPlayerWindow player;
  player.isShown = [] { return pw::shown; };
  player.show = [](std::optional<int> top) {
    pw::shown = true;
    pw::top = top;
  };
  CStartupActions::SetPluginPlayerWindow(player);
  QWidget console;
  console.resize(320, 240);
  console.move(10, 10);
  console.show();
  // The fake hands this widget out once the console is open, which the first call below, with the
  // console flag off, does not bring about.
  companions_.window = &console;
  CCantorelle4Doc doc;
  view_test::AddPart(doc, 1, 2);
  // Without the console flag the window stays where it is.
  CStartupActions::ShowPlaybackWindows(doc, false, false);
  EXPECT_EQ(console.frameGeometry().topLeft(), QPoint(10, 10));
  CStartupActions::ShowPlaybackWindows(doc, true, true);
  const QRect work = console.screen()->availableGeometry();
  const QRect frame = console.frameGeometry();
  // QRect::right() is the last column inside a rectangle, so both sides count the same way and the
  // gap comes out as exactly kSystemEdge.
  EXPECT_EQ(frame.right(), work.right() - CStartupActions::kSystemEdge);
  EXPECT_EQ(frame.top(), work.top());  // no main window: the work area's top
  // The frame is the 320 by 240 client plus the window's margins, so placing has moved the window
  // without resizing it.
  EXPECT_EQ(frame.size(), QSize(320, 240).grownBy(console.windowHandle()->frameMargins()));
  ASSERT_TRUE(pw::top.has_value());
  // QRect::bottom() is the last row of the frame; adding 1 gives the first row under it, the same
  // reckoning as 80 + 300 + 2 above.
  EXPECT_EQ(*pw::top, frame.bottom() + 1 + CStartupActions::kSystemEdge);
  // Under preference 83 with no plug-in player the start-up places the console too.
  console.move(10, 10);
  app_.SetPrefBool(CStartupActions::kPrefKeepConsoleOpen, true);
  CStartupActions::Run(doc, hooks_);
  EXPECT_EQ(console.frameGeometry().right(), work.right() - CStartupActions::kSystemEdge);
  // The widget is destroyed at the end of this body, before TearDown and before companions_, so
  // the pointer is dropped first.
  companions_.window = nullptr;
  CStartupActions::SetPluginPlayerWindow({});
}

TEST_F(StartupActionsTest, AOneBitPageShowsBlackOnLightYellowAndIsNotRepaintedWhileTheMouseIsHeld) {
  const fs::path dir = cant::test::MakeTempDir("magnifier");
  cant::ImageBuffer* page = cant::ImageCreateBilevel(80, 80);
  for (int y = 0; y < 80; ++y) {
    uint8_t* row = cant::ImageGetRow(page, y);
    // One bit per pixel makes 80 / 8 = 10 bytes a row. A set bit is ink, so rows 0 to 39 are black
    // and rows 40 to 79 are paper.
    for (int b = 0; b < 10; ++b) row[b] = y < 40 ? 0xFF : 0x00;  // ink in the top half
  }
  const std::string path = (dir / "page.tif").string();
  ASSERT_EQ(cant::ImageSaveArray(path.c_str(), &page, 1, 40), 0);
  cant::ImageFree(page);
  cant::view::CZoomWnd* window = cant::view::CZoomWnd::Get();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(window->SetImageFile(&path, 1), 1);
  window->SetFlags(0x10000 | 0x100);  // following, 100 percent
  // Row 40 is where the ink ends, so a picture around this point holds both halves and both
  // colours can be checked in one paint.
  window->Update(QPoint(40, 40), 0, false);
  // The owner's query reads this local by reference, so changing it plays the mouse being held or
  // released without real mouse events.
  bool held = false;
  cant::view::CScanViewOwner owner(nullptr);
  owner.SetCaptureQuery([&held] { return held; });
  const QSize client(40, 40);
  auto paint = [&] {
    QImage out(client, QImage::Format_RGB32);
    // Red occurs nowhere in the expected picture: a pixel that PaintScanView left untouched would
    // stay in the colour set and fail the check.
    out.fill(Qt::red);
    QPainter p(&out);
    owner.PaintScanView(p, client, 0);
    return out;
  };
  const QImage first = paint();
  EXPECT_EQ(owner.GetPaintCount(), 1);
  // The page's two halves: ink black, paper light yellow, nothing else of the page.
  std::set<QRgb> colours;
  for (int y = 0; y < first.height(); ++y)
    for (int x = 0; x < first.width(); ++x) colours.insert(first.pixel(x, y) | 0xFF000000u);
  EXPECT_TRUE(colours.count(qRgb(0, 0, 0)));
  EXPECT_TRUE(colours.count(qRgb(255, 255, 192)));
  colours.erase(qRgb(0, 0, 0));
  colours.erase(qRgb(255, 255, 192));
  colours.erase(qRgb(255, 255, 255));  // the window around the page
  EXPECT_TRUE(colours.empty());
  // Held: the same picture, not painted again, wherever the point went.
  held = true;
  // The point moves 30 rows up into the ink. A fresh picture from there would not match the first,
  // which gives the comparison below its force.
  window->Update(QPoint(40, 10), 0, false);
  // The image starts out red again, so being equal to the first means the owner did draw, from the
  // picture it kept; the paint count shows that the page was not rendered anew.
  const QImage during = paint();
  EXPECT_EQ(owner.GetPaintCount(), 1);
  EXPECT_EQ(during, first);
  held = false;
  paint();
  EXPECT_EQ(owner.GetPaintCount(), 2);
  // The window gives the page up before the directory holding its file is deleted.
  window->SetImageFile(nullptr, 0);
  // With an error_code a failed clean-up is reported there instead of thrown, so it cannot fail
  // the test.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST_F(StartupActionsTest, VoiceMenuItemsReadVoiceNumbersAndAllWithTheirColours) {
  // Items count from 0 and their texts from 1, so item 2 reads "Voice 3"; item 5 stands for all
  // voices together.
  EXPECT_EQ(cant::view::VoiceMenuText(2), "Voice 3");
  EXPECT_EQ(cant::view::VoiceMenuText(5), "All");
  EXPECT_EQ(cant::view::VoiceMenuColour(1), QColor(204, 0, 0));  // voice 2: preference colour 1555
  EXPECT_EQ(cant::view::VoiceMenuColour(5), QColor(0, 0, 0));    // all voices: 1552
  QImage item(160, 20, QImage::Format_RGB32);
  item.fill(Qt::white);
  {
    // The block ends the painter before the image's pixels are read.
    QPainter p(&item);
    cant::view::DrawVoiceMenuItem(p, item.rect(), 2, false, true);
  }
  // The colour square at the right end, as high as the item.
  EXPECT_EQ(QColor(item.pixel(150, 10)), QColor(0, 204, 0));
}

}  // namespace

namespace {

TEST_F(StartupActionsTest, ABusyDocumentWritesNoCrashCopy) {
  const fs::path dir = cant::test::MakeTempDir("busy-copy");
  const std::string path = (dir / "recover0001.ruz").string();
  CCantorelle4Doc doc;
  view_test::AddPart(doc, 1, 4);
  doc.SetBusy(true);
  // A busy document refuses the whole save: the call returns false and not even an empty file
  // appears. The same path works once busy is off, which rules out the path as the cause.
  EXPECT_FALSE(doc.SaveToPath(path));
  EXPECT_FALSE(fs::exists(path));
  doc.SetBusy(false);
  EXPECT_TRUE(doc.SaveToPath(path));
  EXPECT_TRUE(fs::exists(path));
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

TEST_F(StartupActionsTest, ThePresetsHintFollowsTheConsoleForAPlayedScore) {
  static int hints = 0;
  // What the hint box returns: 1 for OK, 0 for Cancel. The callback reads it on each call, so the
  // test can change the answer between two Runs.
  static int answer = 1;
  static bool dontShow = false;
  hints = 0;
  CStartupActions::SetPresetsHint([](bool& dontShowAgain) {
    ++hints;
    dontShowAgain = dontShow;
    return answer;
  });
  // With the player, the console preference and the hint setting all on, the document's path is
  // the one thing missing at the first Run; SetPathName supplies it for the second.
  CStartupActions::SetPluginPlayerQuery([] { return true; });
  app_.SetPrefBool(CStartupActions::kPrefKeepConsoleOpen, true);
  app_.SetBool(CStartupActions::kSetShowPresetsHint, true);
  CCantorelle4Doc doc;
  view_test::AddPart(doc, 1, 2);
  // A score without a file of its own gets no hint.
  CStartupActions::Run(doc, hooks_);
  EXPECT_EQ(hints, 0);
  doc.SetPathName("/scores/song.ruz", false);
  // Cancelled: the console goes again; the box keeps the hint.
  answer = 0;
  CStartupActions::Run(doc, hooks_);
  EXPECT_EQ(hints, 1);
  EXPECT_EQ(companions_.consoleFor, nullptr);
  EXPECT_TRUE(app_.GetBool(CStartupActions::kSetShowPresetsHint));
  // OK with "Don't show this window again": the console stays and the hint is off.
  answer = 1;
  dontShow = true;
  CStartupActions::Run(doc, hooks_);
  EXPECT_EQ(hints, 2);
  EXPECT_EQ(companions_.consoleFor, &doc);
  EXPECT_FALSE(app_.GetBool(CStartupActions::kSetShowPresetsHint));
  // Player, preference and path are unchanged from the Run before, so it is the setting, now off,
  // that keeps the count at 2.
  CStartupActions::Run(doc, hooks_);
  EXPECT_EQ(hints, 2);
  CStartupActions::SetPresetsHint(nullptr);
  CStartupActions::SetPluginPlayerQuery(nullptr);
}
