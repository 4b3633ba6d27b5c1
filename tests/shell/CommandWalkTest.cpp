// Every command of the menus and tool bars, chosen in each kind of window the program has (none,
// a score, a page image): a command that is enabled must do something the user can tell:
// change what the window shows, open a window, a dialog or a message box, or hand a file to
// the desktop. A command that cannot act yet is disabled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "app/ProgressDialog.h"
#include "app/framework/CommandIds.h"
#include "app/shell/HelpCommands.h"
#include "image/PdfDialogs.h"
#include "image/doc/ImageDoc.h"
#include "image/doc/ImageDocTestUtil.h"
#include "image/doc/ImageFrame.h"
#include "image/scan/ui/ScanDialogs.h"
#include "midi/toscore/MidiScoreCommand.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "shell/CommandWalk.h"
#include "shell/ShellFixture.h"
#include "support/scanner/FakeSaneDevice.h"
#include "ui/midiscore/Midi2ScoreDialog.h"
#include "undo/UndoOperations.h"
#include "view/Cantorelle4Doc.h"
#include "view/RuzFrame.h"

namespace cant::test {
namespace {

namespace fs = std::filesystem;

class CommandWalkTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The program's own classes and services, as the program's start installs them.
    InstallUndoOperations();
    InstallProgressWindows();
    InstallPdfConvertDialogs();
    RegisterImageDocTemplate();
    RegisterScoreDocTemplates();
    InstallPlaybackServices();
    GetShellServices().createPlayback = [] { return std::unique_ptr<IMidiPlayback>(new CMidiPlayback()); };
    GetShellServices().createDeviceManager = [] {
      return std::unique_ptr<IMidiDeviceManager>(new CMidiDeviceManager());
    };
    m_oldOpener = SetDesktopOpener([this](const std::string& target) {
      m_walker.Shown("desktop opens " + target);
      return true;
    });
    // A scripted scanner in place of the machine's scanner library.
    m_fakeScanner = std::make_unique<cant::testing::FakeSaneInstall>(std::make_shared<cant::testing::FakeSaneScript>());
    m_app = std::make_unique<CCantorelle4App>();
    CCantorelle4App::StartupOptions o;
    o.singleInstance = false;
    o.registerFileType = false;
    m_app->SetStartupOptions(o);
    InstallScanCommands(m_app.get());
    ASSERT_TRUE(m_app->InitInstance(std::vector<std::string>{}));
    Frame()->resize(1280, 900);
    Frame()->show();
    Pump(50);
    m_walker.Attach(Frame(), &m_boxes);
  }
  void TearDown() override {
    m_walker.Detach();
    SetDesktopOpener(m_oldOpener);
    ShellTest::TearDown();
    m_fakeScanner.reset();
  }

  // A song of the test data converted into a score window, as File > Open does it.
  CCantorelle4Doc* ConvertedScore() {
    const fs::path path = MakeTempDir("walk") / "moo.mid";
    fs::copy_file(TestDataDir() / "midi" / "moo_redfarn.mid", path);
    m_app->AddRequestFlags(REQ_CONVERT_OPENED_MIDI);
    m_walker.AcceptNext<CMidi2ScoreDialog>();
    m_app->OpenDocumentFile(path.string());
    const auto& docs = m_app->GetTemplate(kScoreTemplate)->GetDocuments();
    if (docs.size() != 1) return nullptr;
    auto* doc = dynamic_cast<CCantorelle4Doc*>(docs.front().get());
    PumpUntil([&] { return doc->IsReady(); });
    Pump(100);
    return doc;
  }

  // A page image of two pages in an image window.
  CImageDoc* TwoPageImage() {
    std::vector<ImageBuffer*> pages;
    for (int i = 0; i < 2; ++i)
      pages.push_back(MakeBilevel(1275, 1650, 150, [i](int x, int y) { return (y % 40 == 0) || (x % (60 + i) == 0); }));
    const fs::path tif = MakeTempDir("walk") / "pages.tif";
    if (!WritePages(tif, pages, kSaveTiffG4)) return nullptr;
    m_app->OpenDocumentFile(tif.string());
    Pump(100);
    const auto& docs = m_app->GetTemplate(kImageTemplate)->GetDocuments();
    return docs.size() == 1 ? dynamic_cast<CImageDoc*>(docs.front().get()) : nullptr;
  }

  void ExpectEveryEnabledCommandActs(const char* kind) {
    const std::vector<CommandWalker::Result> results = m_walker.Walk();
    ASSERT_FALSE(results.empty());
    int enabled = 0;
    for (const CommandWalker::Result& r : results) {
      if (!r.enabled) continue;
      ++enabled;
      EXPECT_TRUE(r.handled) << kind << ": \"" << r.text << "\" (" << r.id << ") is enabled but nothing takes it";
      EXPECT_TRUE(r.acted) << kind << ": \"" << r.text << "\" (" << r.id << ") is enabled but does nothing";
    }
    EXPECT_GT(enabled, 5) << kind;
    if (!qgetenv("CANTORELLE_WALK_LIST").isEmpty()) std::fputs(CommandWalker::Describe(results).c_str(), stdout);
  }

  CommandWalker m_walker;
  DesktopOpener m_oldOpener;
  std::unique_ptr<cant::testing::FakeSaneInstall> m_fakeScanner;
};

TEST_F(CommandWalkTest, TheEmptyMainWindowHasNoSilentCommand) {
  ExpectEveryEnabledCommandActs("main window");
}

TEST_F(CommandWalkTest, AScoreWindowHasNoSilentCommand) {
  ASSERT_NE(ConvertedScore(), nullptr);
  ExpectEveryEnabledCommandActs("score window");
}

TEST_F(CommandWalkTest, AnImageWindowHasNoSilentCommand) {
  ASSERT_NE(TwoPageImage(), nullptr);
  ExpectEveryEnabledCommandActs("image window");
}

}  // namespace
}  // namespace cant::test
