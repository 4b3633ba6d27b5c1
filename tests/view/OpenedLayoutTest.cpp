// File > Open and the measuring tools lay a file out the one way: a file opened by the score
// document and the same file opened by the tools (bench/files/ProgramScore.h) come out with
// the same pages, lines, staff sizes and staff places.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/framework/MessageBox.h"
#include "base/PropertiesOwner.h"
#include "bench/files/ProgramScore.h"
#include "render/Paginate.h"
#include "score/tree/Measure.h"
#include "support/TestEnv.h"
#include "view/Cantorelle4Doc.h"
#include "view/EngineFakes.h"
#include "view/RuzFrame.h"

namespace {

namespace fs = std::filesystem;

class OpenedLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    // The program's document services and its own pagination, as the program starts them.
    RegisterScoreDocTemplates();
    InstallPagination();
    cant::fw::SetMessageBoxHook([](const cant::fw::MessageBoxRequest&) { return cant::fw::MessageBoxAnswer{}; });
  }
  void TearDown() override {
    cant::fw::SetMessageBoxHook(nullptr);
    cant::SetAppProperties(nullptr);
  }

  // What the document shows of the file, and what the tools measure of it.
  static std::string DocumentFigures(const fs::path& file) {
    CCantorelle4Doc doc;
    if (!doc.OnOpenDocument(file.string()) || !doc.GetScore()) return "not opened";
    return bench_files::LayoutFigures(*doc.GetScore());
  }
  static std::string ToolFigures(const fs::path& file) {
    bench_files::ProgramScore opened;
    if (!bench_files::OpenAsTheProgram(file.string(), opened)) return "not opened: " + opened.error;
    return bench_files::LayoutFigures(*opened.score);
  }

  IPropertiesOwner app_;
};

TEST_F(OpenedLayoutTest, ToolsLayOutAFileAsTheDocumentOpensIt) {
  const fs::path data = cant::test::TestDataDir();
  // A score file the program wrote of a MusicXML import (its staff sizes and distances kept).
  const fs::path saved = cant::test::MakeTempDir("openedlayout") / "song.ruz";
  {
    CCantorelle4Doc doc;
    ASSERT_TRUE(doc.OnOpenDocument((data / "musicxml" / "layout" / "song-voice-piano.xml").string()));
    ASSERT_TRUE(doc.OnSaveDocument(saved.string()));
  }
  const std::vector<fs::path> files = {
      data / "musicxml" / "layout" / "orchestra-28-staves.xml",  // a line too tall for a page
      data / "musicxml" / "fixtures" / "directions.xml",
      data / "niff" / "grid-names.nif",
      saved,
  };
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string shown = DocumentFigures(file);
    EXPECT_NE(shown.find("page 1:"), std::string::npos) << shown;
    EXPECT_EQ(ToolFigures(file), shown);
  }
}

// The full score of 28 staves, measured by the tools: one page, its staves smaller than the
// usual size so that the line fits the page.
TEST_F(OpenedLayoutTest, ToolsSeeTheTallLineOnOnePageWithSmallerStaves) {
  bench_files::ProgramScore opened;
  ASSERT_TRUE(bench_files::OpenAsTheProgram(
      (cant::test::TestDataDir() / "musicxml" / "layout" / "orchestra-28-staves.xml").string(), opened));
  const CPart& part = *opened.score->GetPart(0);
  ASSERT_EQ(part.GetPageCount(), 1);
  const CSystemLayout& line = *part.GetPage(0)->GetLine(0);
  ASSERT_EQ(line.GetRowCount(), 28);
  for (int32_t r = 0; r < line.GetRowCount(); ++r)
    EXPECT_LT(line.GetRow(r)->GetLineDistance(), CMeasure::kDefaultLineSpacing) << "staff " << r + 1;
}

}  // namespace
