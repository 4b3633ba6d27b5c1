// What a new user meets in the first minutes: files on the command line, the help commands,
// the bars, the recent-file menu, the Open dialog, the start counter and hand-overs that
// arrive while a box is open.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <climits>
#include <filesystem>

#include "app/framework/CommandIds.h"
#include "app/shell/CommandLine.h"
#include "app/shell/HelpCommands.h"
#include "app/shell/OpenCommand.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "shell/ShellFixture.h"

namespace fs = std::filesystem;
using namespace cant::test;

namespace {

bool Same(const std::string& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

QAction* MenuAction(QMainWindow* w, const QString& menuTitle, UINT id) {
  for (QAction* m : w->menuBar()->actions())
    if (m->menu() && m->text() == menuTitle)
      for (QAction* a : m->menu()->actions())
        if (a->data().toUInt() == id) return a;
  return nullptr;
}

}  // namespace

TEST(CommandLine, OptionsFilesAndSwitches) {
  struct Case {
    std::vector<const char*> args;
    bool help, version;
    std::vector<std::string> items;
    std::string unknown;
  };
  const Case cases[] = {
      {{"cantorelle"}, false, false, {}, ""},
      {{"cantorelle", "--help"}, true, false, {}, ""},
      {{"cantorelle", "-h"}, true, false, {}, ""},
      {{"cantorelle", "--version"}, false, true, {}, ""},
      {{"cantorelle", "a.ruz", "b c.mid"}, false, false, {"a.ruz", "b c.mid"}, ""},
      {{"cantorelle", "-r"}, false, false, {"-r"}, ""},
      {{"cantorelle", "--", "--help"}, false, false, {"--help"}, ""},
      {{"cantorelle", "--frob", "x.tif"}, false, false, {"x.tif"}, "--frob"},
  };
  for (const Case& c : cases) {
    CommandLine cl = ParseCommandLine(static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(cl.help, c.help);
    EXPECT_EQ(cl.version, c.version);
    EXPECT_EQ(cl.items, c.items);
    EXPECT_EQ(cl.unknownOption, c.unknown);
  }
  EXPECT_EQ(VersionText(), std::string("Cantorelle ") + ProgramVersion() + "\n");
  EXPECT_NE(UsageText().find("--version"), std::string::npos);
}

TEST_F(ShellTest, TwoFilesOnTheCommandLineOpenTwoDocumentsAfterTheWindowIsUp) {
  fs::path a = TempFile("first song.ruz"), b = TempFile("second.ruz");
  ASSERT_TRUE(StartWith({a.string(), b.string()}));
  // Nothing is opened before the window is up.
  EXPECT_TRUE(TestDoc::s_opened.empty());
  EXPECT_TRUE(Frame()->isVisible());
  Pump();
  EXPECT_EQ(TestDoc::s_opened, (std::vector<std::string>{a.string(), b.string()}));
  EXPECT_EQ(CountOpenDocuments(0x1), 2);
  // The documents take the task window's place; the guide is still offered.
  Pump();
  EXPECT_FALSE(Routed(ID_SHOW_TASK_WINDOW));
  EXPECT_TRUE(Routed(ID_QUICK_REFERENCE_OFFER));
}

TEST_F(ShellTest, YesOnTheQuickReferenceOfferOpensTheGuideFromTheDataFolder) {
  std::vector<std::string> opened;
  SetDesktopOpener([&](const std::string& t) {
    opened.push_back(t);
    return true;
  });
  // The offer's box: Yes.
  cant::fw::SetMessageBoxHook([&](const cant::fw::MessageBoxRequest& req) {
    m_boxes.push_back(req);
    return cant::fw::MessageBoxAnswer{cant::fw::IDYES, false};
  });
  ASSERT_TRUE(Start());
  Pump();
  SetDesktopOpener(nullptr);
  ASSERT_TRUE(Routed(ID_HELP_QUICK_REFERENCE));
  const fs::path guide = cant::ProgramDataDir() / "Cantorelle_Quick_Reference_Guide.pdf";
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(fs::path(opened[0]).lexically_normal(), guide.lexically_normal());
  // The guide is made by the build: a real PDF of a few pages.
  EXPECT_EQ(ReadFileBytes(guide).substr(0, 5), "%PDF-");
}

TEST_F(ShellTest, HelpMenuCommandsAreEnabled) {
  ASSERT_TRUE(Start());
  Frame()->UpdateAllActions();
  for (UINT id : {ID_HELP_QUICK_REFERENCE, ID_APP_ABOUT, ID_PROGRAM_PREFERENCES}) {
    QAction* a = Frame()->FindAction(id);
    ASSERT_NE(a, nullptr) << id;
    EXPECT_TRUE(a->isEnabled()) << id;
  }
  EXPECT_NE(MenuAction(Frame(), "&Help", ID_HELP_QUICK_REFERENCE), nullptr);
  EXPECT_NE(MenuAction(Frame(), "&Help", ID_APP_ABOUT), nullptr);
}

TEST_F(ShellTest, MissingGuideOrViewerIsToldNotSilent) {
  // No guide in the data folder.
  const fs::path empty = MakeTempDir("data");
  const std::string old = std::getenv("CANTORELLE_DATA_DIR") ? std::getenv("CANTORELLE_DATA_DIR") : "";
  setenv("CANTORELLE_DATA_DIR", empty.c_str(), 1);
  ASSERT_TRUE(Start());
  setenv("CANTORELLE_DATA_DIR", old.c_str(), 1);
  Pump();
  m_boxes.clear();
  Frame()->RouteCommand(ID_HELP_QUICK_REFERENCE);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].text.find("Cantorelle_Quick_Reference_Guide.pdf"), std::string::npos);

  // A desktop that lists a program for PDF files but whose opener then finds none
  // (xdg-open ends with 3). The list is the test's own: the machine may have no viewer.
  const fs::path config = MakeTempDir("config");
  WriteFileBytes(config / "mimeapps.list", "[Default Applications]\napplication/pdf=viewer.desktop\n");
  const std::string oldConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const fs::path bin = MakeTempDir("bin");
  WriteFileBytes(bin / "xdg-open", "#!/bin/sh\nexit 3\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", bin.c_str(), 1);
  m_boxes.clear();
  EXPECT_TRUE(OpenWithDesktop("/tmp/guide.pdf"));
  PumpUntil([&] { return !m_boxes.empty(); });
  ASSERT_EQ(m_boxes.size(), 1u);
  // No opener at all.
  setenv("PATH", MakeTempDir("nobin").c_str(), 1);
  OpenWithDesktop("/tmp/guide.pdf");
  setenv("PATH", oldPath.c_str(), 1);
  if (oldConfig.empty())
    unsetenv("XDG_CONFIG_HOME");
  else
    setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
  EXPECT_NE(m_boxes[0].text.find("no program on this computer opens it"), std::string::npos) << m_boxes[0].text;
  EXPECT_NE(m_boxes[0].text.find("PDF viewer"), std::string::npos);
  EXPECT_EQ(m_boxes.size(), 2u);
}

TEST_F(ShellTest, BarsShownOrHiddenWithTheViewMenuStaySoAfterARestart) {
  ASSERT_TRUE(Start());
  EXPECT_FALSE(Frame()->GetNavigatorBar()->isHidden());
  Frame()->RouteCommand(ID_VIEW_NAVIGATOR);
  Frame()->RouteCommand(ID_VIEW_STATUS_BAR);
  Frame()->RouteCommand(ID_VIEW_MAIN_TOOLBAR);
  Stop();

  ASSERT_TRUE(Start());
  EXPECT_TRUE(Frame()->GetNavigatorBar()->isHidden());
  EXPECT_TRUE(Frame()->statusBar()->isHidden());
  EXPECT_TRUE(Frame()->GetMainBar()->isHidden());
  EXPECT_FALSE(Frame()->GetScoreBar()->isHidden());
  // A document's layout keeps the user's choice too.
  fs::path f = TempFile("a.ruz");
  ASSERT_NE(m_app->OpenDocumentFile(f.string()), nullptr);
  Pump();
  EXPECT_EQ(Frame()->GetLayoutMode(), kLayoutScore);
  EXPECT_TRUE(Frame()->GetNavigatorBar()->isHidden());
  EXPECT_FALSE(Frame()->GetMiniConsole()->isHidden());
  // Shown again, and so after the next start.
  Frame()->RouteCommand(ID_VIEW_NAVIGATOR);
  Frame()->RouteCommand(ID_VIEW_STATUS_BAR);
  Stop();
  ASSERT_TRUE(Start());
  EXPECT_FALSE(Frame()->GetNavigatorBar()->isHidden());
  EXPECT_FALSE(Frame()->statusBar()->isHidden());
  EXPECT_TRUE(Frame()->GetMainBar()->isHidden());
}

TEST_F(ShellTest, ToolBarsShowImagesWithTheTextAsToolTip) {
  ASSERT_TRUE(Start());
  int buttons = 0, withImage = 0;
  for (QToolBar* bar : {Frame()->GetNavigatorBar(), Frame()->GetMainBar(), Frame()->GetScoreBar()}) {
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    for (QAction* a : bar->actions()) {
      if (a->isSeparator()) continue;
      ++buttons;
      if (!a->icon().isNull()) ++withImage;
      EXPECT_FALSE(a->toolTip().isEmpty());
      EXPECT_FALSE(a->toolTip().contains('&')) << a->toolTip().toStdString();
    }
  }
  EXPECT_EQ(withImage, buttons);
  // Generic actions come from the icon theme; music symbols are drawn from the music font.
  QAction* open = Frame()->FindAction(ID_FILE_OPEN);
  EXPECT_FALSE(open->icon().name().isEmpty());
  QAction* tempo = Frame()->FindAction(ID_TEMPO);
  EXPECT_TRUE(tempo->icon().name().isEmpty());
  QImage img = tempo->icon().pixmap(22, 22).toImage();
  int ink = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) ink += qAlpha(img.pixel(x, y)) > 128;
  EXPECT_GT(ink, 15);
  EXPECT_EQ(Frame()->FindAction(ID_VOICE_COLOR)->toolTip(), "Voice 1");
  // Only the text tools of the score bar show a text picture (Insert showed one like Text's).
  for (QAction* a : Frame()->GetScoreBar()->actions()) {
    if (a->isSeparator()) continue;
    const QString text = a->toolTip();
    const bool textTool = text.contains("Text") || text.contains("Lyric") || text.contains("chord");
    if (!textTool) EXPECT_FALSE(a->icon().name().contains("text")) << text.toStdString() << ": " << a->icon().name().toStdString();
  }
}

TEST_F(ShellTest, RecentFileMenuHidesUnusedSlotsAndDropsAFailedEntryAtOnce) {
  fs::path good = TempFile("good.ruz");
  const std::string longPath =
      (MakeTempDir("docs") / "a folder with a rather long name" / "and another one below it" / "Sonata in E flat.ruz").string();
  fs::create_directories(fs::path(longPath).parent_path());
  WriteFileBytes(longPath, "x");
  ASSERT_TRUE(Start());
  m_app->AddToRecentFileList(good.string());
  m_app->AddToRecentFileList(longPath);
  m_app->AddToRecentFileList("/gone/missing.ruz");
  Frame()->UpdateAllActions();
  QAction* slots[4];
  for (int i = 0; i < 4; ++i) slots[i] = Frame()->FindAction(ID_FILE_MRU_FILE1 + static_cast<UINT>(i));
  EXPECT_TRUE(slots[0]->isVisible() && slots[1]->isVisible() && slots[2]->isVisible());
  EXPECT_FALSE(slots[3]->isVisible());
  // Long paths are shortened in the middle; the file name and the full path stay readable.
  const QString label = slots[1]->text();
  EXPECT_LE(label.size(), 3 + CRecentFileList::kMenuTextChars);
  EXPECT_TRUE(label.endsWith("Sonata in E flat.ruz")) << label.toStdString();
  EXPECT_TRUE(label.contains(QChar(0x2026)));
  EXPECT_EQ(slots[1]->toolTip().toStdString(), longPath);

  // Choosing the missing file: it is reported and leaves the menu before the next look.
  m_boxes.clear();
  Frame()->RouteCommand(ID_FILE_MRU_FILE1);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].text.find("not found"), std::string::npos);
  EXPECT_EQ(m_app->GetRecentFileList()->GetCount(), 2);
  EXPECT_FALSE(slots[2]->isVisible());
  EXPECT_EQ(slots[0]->toolTip().toStdString(), longPath);
}

TEST_F(ShellTest, OpenDialogFiltersFoldersAndMessages) {
  // Each filter names its patterns once.
  const std::vector<std::string> filters = OpenDialogFilters();
  ASSERT_EQ(filters.size(), 6u);
  EXPECT_EQ(filters[1], "MIDI Files (*.mid *.midi *.rmi)");
  for (const std::string& f : filters) EXPECT_EQ(f.find('('), f.rfind('(')) << f;

  ASSERT_TRUE(Start());
  // A first start: the documents folder (made by the test's home), "All Readable Files".
  fs::create_directories(cant::DocumentsDir());
  EXPECT_TRUE(Same(OpenDialogStartFolder(*m_app, 0), cant::DocumentsDir()));
  EXPECT_EQ(OpenDialogStartFilter(*m_app), 6);
  // The folder last used for each kind.
  fs::path midi = TempFile("song.mid");
  fs::path page = TempFile("page.tif");
  RememberOpenDialogChoice(*m_app, {midi.string(), page.string()});
  EXPECT_EQ(OpenDialogStartFolder(*m_app, 0x2), midi.parent_path().string());
  EXPECT_EQ(OpenDialogStartFolder(*m_app, 0x20), page.parent_path().string());
  EXPECT_TRUE(Same(OpenDialogStartFolder(*m_app, 0x1), cant::DocumentsDir()));
  // A remembered folder that has gone: the documents folder again.
  fs::remove_all(midi.parent_path());
  EXPECT_TRUE(Same(OpenDialogStartFolder(*m_app, 0x2), cant::DocumentsDir()));

  m_boxes.clear();
  EXPECT_EQ(m_app->OpenDocumentFile("/nowhere/song.ruz"), nullptr);
  fs::path odd = TempFile("notes.txt");
  EXPECT_EQ(m_app->OpenDocumentFile(odd.string()), nullptr);
  ASSERT_EQ(m_boxes.size(), 2u);
  EXPECT_NE(m_boxes[0].text.find("not found"), std::string::npos);
  EXPECT_EQ(m_boxes[0].text.find("not available"), std::string::npos);
  EXPECT_NE(m_boxes[1].text.find("does not read files of this kind"), std::string::npos);
  EXPECT_EQ(m_boxes[1].text.find("RUZ"), std::string::npos);
  EXPECT_TRUE(TestDoc::s_opened.empty());
  // A score under another name is still a score.
  fs::path renamed = MakeTempDir("docs") / "backup.bak";
  WriteFileBytes(renamed, "RUZ \x02\x49");
  EXPECT_NE(m_app->OpenDocumentFile(renamed.string()), nullptr);
}

// Open File of the navigator and the task window's open buttons: the Open dialog at their own
// filter; a request that comes with it does not outlive a cancelled dialog.
TEST_F(ShellTest, OpenFileAndTheTaskWindowButtonsStartTheOpenDialogAtTheirFilter) {
  ASSERT_TRUE(Start());
  Pump();
  struct Case {
    UINT command;
    const char* filter;
    DWORD requestWhileOpen;
  };
  const Case cases[] = {
      {ID_FILE_OPEN_ANY, "All Readable Files", 0},
      {ID_TASK_OPEN_IMAGE, "Image Files", 0},
      {ID_TASK_CONVERT_MIDI, "MIDI Files", REQ_CONVERT_OPENED_MIDI},
  };
  for (const Case& c : cases) {
    // A filter of another kind chosen last time.
    m_app->SetInt(177, 4);
    QString shownFilter;
    DWORD flagsWhileOpen = 0;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      shownFilter = dialog->selectedNameFilter();
      flagsWhileOpen = m_app->GetRequestFlags();
      dialog->reject();
    });
    answer.start();
    EXPECT_TRUE(Frame()->RouteCommand(c.command)) << c.command;
    answer.stop();
    EXPECT_TRUE(shownFilter.startsWith(c.filter)) << c.command << ": " << shownFilter.toStdString();
    EXPECT_EQ(flagsWhileOpen & (REQ_PRESET_FILTER | REQ_CONVERT_OPENED_MIDI), c.requestWhileOpen) << c.command;
    EXPECT_EQ(m_app->GetRequestFlags() & (REQ_PRESET_FILTER | REQ_CONVERT_OPENED_MIDI), 0u) << c.command;
  }

  // The score opened last, which the task window names: opened at once; none named, nothing.
  Frame()->RouteCommand(ID_TASK_OPEN_RECENT);
  EXPECT_TRUE(TestDoc::s_opened.empty());
  const fs::path recent = TempFile("last week.ruz");
  m_app->SetString(265, recent.string());
  Frame()->RouteCommand(ID_TASK_OPEN_RECENT);
  EXPECT_EQ(TestDoc::s_opened, std::vector<std::string>{recent.string()});
}

TEST_F(ShellTest, StartCounterStopsAtItsLargestValue) {
  cant::WriteProfileInt("Settings", "92", INT_MAX);  // 146 in hexadecimal
  ASSERT_TRUE(Start());
  EXPECT_EQ(m_app->GetInt(146), INT_MAX);
  Stop();
  ASSERT_TRUE(Start());
  EXPECT_EQ(m_app->GetInt(146), INT_MAX);
  for (const auto& b : m_boxes) EXPECT_EQ(b.text.find("Congratulations"), std::string::npos);
}

TEST_F(ShellTest, HandOverDuringAMessageBoxWaitsUntilItCloses) {
  ASSERT_TRUE(Start());
  Pump();
  m_boxes.clear();
  fs::path first = TempFile("first.ruz"), second = TempFile("second.ruz");
  int depth = 0, deepest = 0;
  bool secondOpenedWhileBoxOpen = false;
  cant::fw::SetMessageBoxHook([&](const cant::fw::MessageBoxRequest& req) {
    m_boxes.push_back(req);
    deepest = std::max(deepest, ++depth);
    // Another start hands over a file while the user reads this box.
    if (m_boxes.size() == 1) {
      Frame()->OnHandOver(second.string());
      Pump(50);
      secondOpenedWhileBoxOpen = !TestDoc::s_opened.empty() && TestDoc::s_opened.back() == second.string();
    }
    --depth;
    return cant::fw::MessageBoxAnswer{};
  });
  // A box about the first hand-over (its file is not there).
  Frame()->OnHandOver("/nowhere/first.ruz");
  EXPECT_FALSE(secondOpenedWhileBoxOpen);
  EXPECT_EQ(deepest, 1);
  PumpUntil([&] { return Frame()->PendingHandOvers() == 0; });
  EXPECT_EQ(TestDoc::s_opened, std::vector<std::string>{second.string()});
  (void)first;
}
