// The program's Recognize command, started as a user starts it (the page open in the image
// editor, Recognize chosen, the Begin Recognition window's button pressed, the job under its
// progress job, the new score document saved), gives the score cant-recognize gives for the
// same page: the two saved scores read back as the same JSON (systems, bars, clefs, keys,
// times, notes, rests, lyrics).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <filesystem>
#include <string>

#include "app/framework/CommandIds.h"
#include "app/framework/View.h"
#include "app/shell/Cantorelle4App.h"
#include "image/doc/ImageFrame.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "view/Cantorelle4Doc.h"
#include "view/RecognizeCommand.h"
#include "view/ScoreShellTest.h"

namespace {

using namespace cant::test;
namespace fs = std::filesystem;

class RecognizeProgramTest : public view_test::ScoreShellTest {
 protected:
  RecognizeProgramTest() : ScoreShellTest(1, 4) {}
  void SetUp() override {
    ScoreShellTest::SetUp();
    cant::RegisterImageDocTemplate();
  }

  // Runs cant-recognize; false with its messages when it fails.
  static bool Tool(const QStringList& arguments, std::string& messages) {
    QProcess tool;
    tool.start(CANT_RECOGNIZE_TOOL, arguments);
    if (!tool.waitForFinished(WaitCapMs(600000))) {
      messages = "cant-recognize did not finish";
      return false;
    }
    messages = tool.readAllStandardError().toStdString();
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
  }
  static QByteArray Read(const fs::path& path) {
    QFile f(QString::fromStdString(path.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

#ifdef CANT_RECOGNIZE_TOOL
TEST_F(RecognizeProgramTest, TheRecognizeCommandSavesTheScoreCantRecognizeSaves) {
  ASSERT_TRUE(Start());
  Frame()->resize(1000, 800);
  Frame()->show();
  cant::view::InstallRecognizeCommand(m_app.get());
  // A rhythm page with rests after notes and stacked rests, and a page whose one-line staff
  // the clean-up turns into a percussion staff (its opening clef made by its tag).
  const std::vector<std::string> names = {"corpus/pages/lp-03c-Rhythm-DivisionChange-p1",
                                          "engraved/lp-own-percussion-p1"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const fs::path page = TestDataDir() / "pages" / (name + ".tif");
    const fs::path dir = MakeTempDir("recognized");
    // The page opened in the image editor; Recognize there opens the Begin Recognition
    // window with the page listed, and its Begin Recognition button is pressed.
    CDocument* image = m_app->OpenDocumentFile(page.string());
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return GetAppActiveView() && GetAppActiveView()->GetDocument() == image; }));
    int listed = 0;
    QTimer press;
    press.setInterval(10);
    QObject::connect(&press, &QTimer::timeout, [&] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w || w->objectName() != "BeginRecognition") return;
      press.stop();
      if (auto* list = w->findChild<QListWidget*>()) listed = list->count();
      for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == "&Begin Recognition") b->click();
    });
    press.start();
    const size_t before = Scores()->GetDocumentCount();
    QAction* recognize = Frame()->GetAction(ID_FILE_RECOGNIZE);
    ASSERT_NE(recognize, nullptr);
    // The menu's way: the command's state refreshed, then the item chosen.
    Frame()->UpdateAllActions();
    ASSERT_TRUE(recognize->isEnabled());
    recognize->trigger();
    ASSERT_TRUE(PumpUntil([&] { return Scores()->GetDocumentCount() > before; }));
    EXPECT_EQ(listed, 1);
    auto* doc = dynamic_cast<CCantorelle4Doc*>(Scores()->GetDocuments().back().get());
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->GetScore(), nullptr);
    ASSERT_EQ(doc->GetScore()->GetParts().size(), 1u);
    const fs::path programRuz = dir / "program.ruz";
    ASSERT_TRUE(doc->OnSaveDocument(programRuz.string()));
    doc->SetModifiedFlag(false);
    doc->OnCloseDocument();
    image->OnCloseDocument();
    Pump(1);

    std::string messages;
    const QString pagePath = QString::fromStdString(page.string());
    ASSERT_TRUE(Tool({pagePath, "-o", QString::fromStdString((dir / "tool.ruz").string()), "--reload-json",
                      QString::fromStdString((dir / "tool.json").string())},
                     messages))
        << messages;
    ASSERT_TRUE(Tool({pagePath, "--json-of", QString::fromStdString(programRuz.string()), "--json",
                      QString::fromStdString((dir / "program.json").string())},
                     messages))
        << messages;
    const QByteArray tool = Read(dir / "tool.json"), program = Read(dir / "program.json");
    ASSERT_FALSE(tool.isEmpty());
    EXPECT_TRUE(tool == program) << name << ": the program's score differs from cant-recognize's; see " << dir;
  }
}
#endif

}  // namespace
