// The smaller services of the application object: PDF printers, word dictionaries, the
// first-run step, the About box and shortened recent-file labels.
#include <QDialogButtonBox>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTextBrowser>
#include <filesystem>
#include <tuple>
#include <vector>

#include "app/framework/RecentFileList.h"
#include "app/shell/AboutDlg.h"
#include "app/framework/MessageBox.h"
#include "app/shell/HelpCommands.h"
#include "base/StringTable.h"
#include "shell/ShellFixture.h"

namespace fs = std::filesystem;
using namespace cant::test;

TEST(PdfPrinters, BytesFollowThePrinterNamesExactly) {
  struct Case {
    std::vector<std::string> names;
    std::array<uint8_t, 4> bytes;
  };
  const Case cases[] = {
      {{}, {0, 0, 0, 0}},
      {{"PDFCreator"}, {0, 0, 0, 1}},
      {{"CutePDF Writer", "Office laser", "PDF995"}, {0, 1, 1, 0}},
      {{"pdfcreator", "CutePDF"}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectPdfPrinters(c.names), c.bytes);
  EXPECT_EQ(WantedPdfPrinterName(1, "x"), "CutePDF Writer");
  EXPECT_EQ(WantedPdfPrinterName(4, "Office laser"), "Office laser");
  EXPECT_EQ(WantedPdfPrinterName(0, "x"), "");
  EXPECT_EQ(WantedPdfPrinterName(7, "x"), "");
}

TEST_F(ShellTest, SaveAsPdfUsesTheBuiltInWriterOrThePrinterOfThatName) {
  ASSERT_TRUE(Start());
  // Only "PDFCreator" installed would make 3 the default; none is installed here.
  EXPECT_EQ(m_app->GetPrefInt(8336), 0);
  std::unique_ptr<QPrinter> p = CreatePdfPrinter();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->outputFormat(), QPrinter::PdfFormat);
  m_app->SetPrefInt(8336, 4);
  m_app->GetPreferenceSet()->SetString(8337, "No such printer here");
  EXPECT_EQ(CreatePdfPrinter(), nullptr);
}

TEST(FirstRun, StartsTheRegistrationProgramOnlyWhenAsked) {
  const fs::path folder = MakeTempDir("program");
  const fs::path mark = folder / "ran";
  WriteFileBytes(folder / "RegisterDlls", "#!/bin/sh\necho \"$1\" > '" + mark.string() + "'\n");
  fs::permissions(folder / "RegisterDlls", fs::perms::owner_all);
  EXPECT_FALSE(RunFirstRunRegistration(folder.string()));  // no "firstrun"
  WriteFileBytes(folder / "firstrun", "0\n");
  EXPECT_FALSE(RunFirstRunRegistration(folder.string()));
  WriteFileBytes(folder / "firstrun", "junk");
  EXPECT_FALSE(RunFirstRunRegistration(folder.string()));
  WriteFileBytes(folder / "firstrun", "1\n");
  EXPECT_TRUE(RunFirstRunRegistration(folder.string()));
  // The program runs on its own: its line may come a while after the file.
  EXPECT_EQ(WaitForWholeLines(mark), "/rs\n");
  EXPECT_EQ(ReadFileBytes(folder / "firstrun"), "1\n");  // left as it was
}

TEST_F(ShellTest, AboutBoxNamesVersionAndLicences) {
  ASSERT_TRUE(Start());
  CAboutDlg dlg(nullptr);
  auto* text = dlg.findChild<QTextBrowser*>("AboutText");
  ASSERT_NE(text, nullptr);
  const QString t = text->toPlainText();
  for (const char* needed : {"Cantorelle 0.", "Bravura", "SIL Open Font License", "Liberation", "SoundFont",
                             "MIT", "Recognition tables", "Qt"})
    EXPECT_TRUE(t.contains(needed)) << needed;
  EXPECT_NE(dlg.findChild<QDialogButtonBox*>(), nullptr);
}

TEST(RecentFileLabels, LongPathsAreShortenedInTheMiddle) {
  struct Case {
    std::string path;
    int max;
    std::string expected;
  };
  const std::string e = "\u2026";
  const Case cases[] = {
      {"/short/a.ruz", 60, "/short/a.ruz"},
      {"/home/user/Music/Scores/2024/Spring concert/Sonata.ruz", 30, "/home/user/Mus" + e + "cert/Sonata.ruz"},
      {"/x/" + std::string(80, 'n') + ".ruz", 20, "/x/nnn" + e + std::string(9, 'n') + ".ruz"},
  };
  for (const Case& c : cases) EXPECT_EQ(CRecentFileList::ElidePath(c.path, c.max), c.expected) << c.path;
}

TEST(ScoreFileType, TheTypeIsNamedCantorelleScore) {
  // The file-type name is the last part of the score template's document string.
  const std::string doc = cant::LoadString(129);
  EXPECT_EQ(doc.substr(doc.rfind('\n') + 1), "Cantorelle score");
  EXPECT_NE(doc.find("\nruzfile\n"), std::string::npos);
}

TEST(Menus, FindMenuContainingSearchesSubMenusWhereTheyStand) {
  QMenu top;
  QAction* a = top.addAction("A");
  a->setData(100u);
  QMenu* sub = top.addMenu("Sub");
  QAction* b = sub->addAction("B");
  b->setData(200u);
  QMenu* deeper = sub->addMenu("Deeper");
  deeper->addAction("C")->setData(300u);
  // The same id after the sub-menu: the sub-menu stands first.
  top.addAction("B again")->setData(200u);
  EXPECT_EQ(FindMenuContaining(&top, 100), &top);
  EXPECT_EQ(FindMenuContaining(&top, 200), sub);
  EXPECT_EQ(FindMenuContaining(&top, 300), deeper);
  EXPECT_EQ(FindMenuContaining(&top, 400), nullptr);
  EXPECT_EQ(FindMenuContaining(nullptr, 100), nullptr);
}

namespace {

// The environment variables the desktop's opener reads, set for one test and given back.
class DesktopEnvironment {
 public:
  explicit DesktopEnvironment(const fs::path& root) {
    for (const char* name : kNames) saved.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
    fs::create_directories(root / "data" / "applications");
    fs::create_directories(root / "config");
    fs::create_directories(root / "bin");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((root / "data").string()));
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString((root / "data").string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((root / "config").string()));
    qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString((root / "config").string()));
    qputenv("PATH", QByteArray::fromStdString((root / "bin").string()));
    qunsetenv("BROWSER");
  }
  ~DesktopEnvironment() {
    for (const auto& [name, value, set] : saved)
      if (set) qputenv(name, value);
      else qunsetenv(name);
  }

 private:
  static constexpr const char* kNames[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                           "PATH", "BROWSER"};
  std::vector<std::tuple<const char*, QByteArray, bool>> saved;
};

// The Quick Reference Guide (a PDF) on a desktop without a program for PDF files: the user is
// told at once which program is missing, and the desktop's opener is not left searching.
// With a program for the kind (declared, associated, or a browser), the opener is started.
TEST(DesktopOpener, AFileNoProgramShowsIsToldAtOnce) {
  struct Case {
    const char* name;
    const char* file;  // under the temporary root
    const char* text;
    bool viewer;
  } cases[] = {
      {"nothing", nullptr, nullptr, false},
      {"a viewer of images only", "data/applications/images.desktop", "[Desktop Entry]\nMimeType=image/png;\n", false},
      {"an association taken away", "config/mimeapps.list",
       "[Removed Associations]\napplication/pdf=viewer.desktop;\n", false},
      {"a viewer's desktop file", "data/applications/viewer.desktop",
       "[Desktop Entry]\nName=Viewer\nMimeType=application/postscript;application/pdf;\n", true},
      {"a default application", "config/mimeapps.list", "[Default Applications]\napplication/pdf=viewer.desktop\n",
       true},
      {"the desktop's cache", "data/applications/mimeinfo.cache", "[MIME Cache]\napplication/pdf=viewer.desktop;\n",
       true},
      {"a browser", "bin/firefox", "#!/bin/sh\nexit 0\n", true},
  };
  std::vector<std::string> boxes;
  auto previousHook = cant::fw::SetMessageBoxHook([&](const cant::fw::MessageBoxRequest& request) {
    boxes.push_back(request.text);
    return cant::fw::MessageBoxAnswer{};
  });
  auto previousOpener = SetDesktopOpener(nullptr);
  for (const Case& c : cases) {
    const fs::path root = MakeTempDir("desktop");
    DesktopEnvironment environment(root);
    // The desktop's opener leaves a mark of each file it is asked to open.
    const fs::path mark = root / "opened";
    WriteFileBytes(root / "bin" / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + mark.string() + "'\nexit 0\n");
    fs::permissions(root / "bin" / "xdg-open", fs::perms::owner_all);
    if (c.file) {
      WriteFileBytes(root / c.file, c.text);
      fs::permissions(root / c.file, fs::perms::owner_all);
    }
    const fs::path guide = root / "Cantorelle_Quick_Reference_Guide.pdf";
    WriteFileBytes(guide, "%PDF-1.4\n%%EOF\n");
    boxes.clear();
    EXPECT_EQ(HasDesktopProgramFor(guide.string()), c.viewer) << c.name;
    EXPECT_EQ(OpenWithDesktop(guide.string()), c.viewer) << c.name;
    if (!c.viewer) {
      ASSERT_EQ(boxes.size(), 1u) << c.name;
      EXPECT_NE(boxes[0].find("Install a PDF viewer"), std::string::npos) << boxes[0];
      EXPECT_FALSE(fs::exists(mark)) << c.name;
      continue;
    }
    EXPECT_TRUE(boxes.empty()) << c.name;
    QElapsedTimer clock;
    clock.start();
    while (!fs::exists(mark) && clock.elapsed() < 60000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      QThread::msleep(10);
    }
    EXPECT_TRUE(fs::exists(mark)) << c.name;
    // The opener ends; its watcher goes.
    for (QProcess* process : QCoreApplication::instance()->findChildren<QProcess*>()) process->waitForFinished(30000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  // The finished opener's watcher reports nothing.
  QCoreApplication::processEvents();
  EXPECT_TRUE(boxes.empty());
  SetDesktopOpener(previousOpener);
  cant::fw::SetMessageBoxHook(previousHook);
}

}  // namespace
