// The layer-1 library stays free of widgets and of everything above it. The link graph is
// checked when the build is configured (src/CMakeLists.txt); this checks the sources.
#include <gtest/gtest.h>
#include "BuildPaths.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> OffendingIncludes(const fs::path& dir, const std::regex& bad) {
  std::vector<std::string> hits;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const auto ext = e.path().extension().string();
    if (ext != ".h" && ext != ".cpp" && ext != ".inc") continue;
    std::ifstream in(e.path());
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      ++n;
      if (line.rfind("#include", 0) == 0 && std::regex_search(line, bad))
        hits.push_back(e.path().string() + ":" + std::to_string(n) + ": " + line);
    }
  }
  return hits;
}

}  // namespace

TEST(Layers, BaseIncludesNoWidgetsAndNothingAbove) {
  const fs::path src = fs::path(CANTORELLE_SOURCE_DIR) / "src";
  const std::regex bad(R"(QtWidgets|<Q(Widget|Dialog|Application|MainWindow|MessageBox)>|"(app|framework|shell|view|ui|tools|midieditor|files|score|midi|render|undo|image|recog|playback)/)");
  const auto hits = OffendingIncludes(src / "base", bad);
  EXPECT_TRUE(hits.empty()) << hits.front();
}

TEST(Layers, LowerLayersIncludeNothingOfTheApplication) {
  const fs::path src = fs::path(CANTORELLE_SOURCE_DIR) / "src";
  // (The chord library of the music tools has no widgets and lies below the user interface:
  // recognition names chords with it.)
  const std::regex bad(R"("(app|framework|shell|view|ui|midieditor)/|"tools/(?!GuchLibrary\.h"))");
  for (const char* dir : {"score", "midi", "files", "undo", "recog", "render", "playback"}) {
    if (!fs::exists(src / dir)) continue;
    const auto hits = OffendingIncludes(src / dir, bad);
    EXPECT_TRUE(hits.empty()) << dir << ": " << hits.front();
  }
}
