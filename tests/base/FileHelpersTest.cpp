/*
 * Checks the helpers for paths, folders, text conversion, units and running programs, mostly by
 * comparing results for fixed inputs. The tests that create files do so in folders from
 * MakeTempDir. Script writes small shell programs for the two process tests, which check that the
 * call waits for a program's children, reports a failing exit code and gives up at its time limit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/FileHelpers.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

TEST(FileHelpers, PathSplitting) {
  EXPECT_EQ(ExtractFolder("/a/b.txt", false), "/a");
  EXPECT_EQ(ExtractFolder("/a/b.txt", true), "/a/");
  EXPECT_EQ(ExtractFolder("b.txt", true), "");
  // The only slash is the first character, so dropping it leaves nothing.
  EXPECT_EQ(ExtractFolder("/b.txt", false), "");
  EXPECT_EQ(ExtractFileName("x/y/song.ruz"), "song.ruz");
  EXPECT_EQ(ExtractFileName("song.ruz"), "song.ruz");
  // The title stops at the first dot while the extension starts at the last, so song.mix.ruz
  // yields song and .ruz, and .mix is in neither.
  EXPECT_EQ(ExtractFileTitle("x/song.mix.ruz"), "song");
  EXPECT_EQ(ExtractFileTitle("x/README"), "README");
  EXPECT_EQ(ExtractExtension("song.mix.ruz"), ".ruz");
  EXPECT_EQ(ExtractExtension(".."), "");
  EXPECT_EQ(ExtractExtension("."), "");
  EXPECT_EQ(ExtractExtension("Makefile"), "");
}

TEST(FileHelpers, FoldersOfTheProgramAndTheUser) {
  // The environment variables read in this test must be set beforehand, because a std::string
  // cannot be built from the null pointer getenv returns for a missing one.
  EXPECT_EQ(MakeUserDataPath("pages.kvp"), std::string(std::getenv("XDG_DATA_HOME")) + "/Cantorelle/pages.kvp");
  EXPECT_EQ(GetProgramFolder(), std::string(std::getenv("CANTORELLE_DATA_DIR")) + "/");
  EXPECT_EQ(MakeProgramFilePath("SysTempl.dat"), GetProgramFolder() + "SysTempl.dat");
  const std::string docs = GetDocumentsFolder();
  ASSERT_FALSE(docs.empty());
  EXPECT_EQ(docs.back(), '/');
  EXPECT_TRUE(fs::is_directory(docs));
}

TEST(FileHelpers, CreateAndCollect) {
  const fs::path root = cant::test::MakeTempDir("collect");
  EXPECT_TRUE(CreateFolderPath((root / "a/b/c").string()));
  EXPECT_TRUE(CreateFolderPath((root / "a/b/c").string()));  // already there
  std::ofstream(root / "top.txt") << "x";
  std::ofstream(root / "a/b/deep.txt") << "y";
  std::vector<std::string> flat, deep;
  CollectFiles(root.c_str(), flat, false);
  CollectFiles(root.c_str(), deep, true);
  EXPECT_EQ(flat, std::vector<std::string>{(root / "top.txt").string()});
  // The order in which a directory is listed is not fixed, so the result is sorted before
  // comparing.
  std::sort(deep.begin(), deep.end());
  EXPECT_EQ(deep, (std::vector<std::string>{(root / "a/b/deep.txt").string(), (root / "top.txt").string()}));
  std::vector<std::string> none;
  CollectFiles((root / "missing").c_str(), none, true);
  EXPECT_TRUE(none.empty());
  // A path through a file cannot be created.
  EXPECT_FALSE(CreateFolderPath((root / "top.txt/sub").string()));
}

TEST(FileHelpers, Cp1252) {
  EXPECT_EQ(Utf8ToCp1252("\xC3\xA9"), "\xE9");
  EXPECT_EQ(Utf8ToCp1252("\xE2\x82\xAC 5"), "\x80 5");     // euro sign
  EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");            // not in the code page
  // A lead byte with nothing after it becomes one question mark, just as the whole three-byte
  // character above does.
  EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?");                  // cut sequence
  EXPECT_EQ(Utf8ToCp1252("plain"), "plain");
}

TEST(FileHelpers, UnitsAndPaper) {
  // The arguments are value, source unit, target unit and dots per inch, with unit 0 for dots, 1
  // for inches and 2 for metres. 300 dots at 300 per inch make 1 inch; an unknown unit such as 3
  // or -1 gives 0.
  EXPECT_DOUBLE_EQ(ConvertUnits(1, 1, 2, 0), 0.0254);
  EXPECT_DOUBLE_EQ(ConvertUnits(300, 0, 1, 300), 1.0);
  EXPECT_DOUBLE_EQ(ConvertUnits(1, 1, 0, 300), 300.0);
  EXPECT_DOUBLE_EQ(ConvertUnits(0.0254, 2, 1, 0), 1.0);
  EXPECT_DOUBLE_EQ(ConvertUnits(5, 3, 0, 96), 0.0);
  EXPECT_DOUBLE_EQ(ConvertUnits(5, 0, -1, 96), 0.0);
  EXPECT_DOUBLE_EQ(GetPaperWidthInches(1), 8.284);
  EXPECT_DOUBLE_EQ(GetPaperHeightInches(2), 14.0);
  EXPECT_DOUBLE_EQ(GetPaperHeightInches(4), 0.0);
  EXPECT_DOUBLE_EQ(GetPaperWidthInches(-1), 0.0);
}

fs::path Script(const std::string& name, const std::string& body) {
  const fs::path p = cant::test::MakeTempDir("proc") / name;
  // The stream is a temporary that closes at the end of the statement, so the script is complete
  // before it is made executable and run.
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  ::chmod(p.c_str(), 0755);
  return p;
}

TEST(FileHelpers, ShellExecuteWaitsForTheProgramAndItsChildren) {
  const fs::path mark = cant::test::MakeTempDir("mark") / "done";
  // The program starts a child that outlives it by a little and leaves a mark when done.
  const fs::path p = Script("run.sh", "(sleep 0.3; touch '" + mark.string() + "') &\nexit 0");
  // The script itself exits at once with 0, but the mark appears about 0.3 seconds later, so
  // finding it shows that the call waited for the child.
  EXPECT_TRUE(ShellExecuteAndWait(p.string(), 5000));
  EXPECT_TRUE(fs::exists(mark));
}

TEST(FileHelpers, ShellExecuteFailures) {
  EXPECT_FALSE(ShellExecuteAndWait(Script("fail.sh", "exit 3").string(), 5000));
  const auto start = std::chrono::steady_clock::now();
  // The script detaches its three standard streams and sleeps 5 seconds, so the 200 ms limit has
  // to end the wait. The 3-second bound leaves room for a slow machine yet stays below the sleep.
  EXPECT_FALSE(ShellExecuteAndWait(Script("hang.sh", "exec >/dev/null 2>&1 </dev/null; sleep 5").string(), 200));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
