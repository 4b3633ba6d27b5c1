// The smaller services of the application object: PDF printers, word dictionaries, the
// first-run step, the About box and shortened recent-file labels.
#include <QDialogButtonBox>
#include <QMenu>
#include <QPrinter>
#include <QElapsedTimer>
#include <QThread>
#include <QTextBrowser>
#include <filesystem>

#include "app/framework/RecentFileList.h"
#include "app/shell/AboutDlg.h"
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
  QElapsedTimer waited;
  waited.start();
  while (!fs::exists(mark) && waited.elapsed() < WaitCapMs()) QThread::msleep(20);
  EXPECT_EQ(ReadFileBytes(mark), "/rs\n");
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
