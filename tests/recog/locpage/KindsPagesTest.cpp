// Pages of the kinds other sources showed misread (tests/data/pages/engraved-kinds), each as
// LilyPond and MuseScore engrave it, through the recognition job into a score.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PageScore.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace cant::recog {
namespace {

std::string Join(const std::vector<int>& v) {
  std::string s;
  for (int n : v) s += (s.empty() ? "" : " ") + std::to_string(n);
  return s;
}

// A horn part whose rests of several bars LilyPond draws, under the count, as breve, longa and
// whole rests for fewer than ten bars and as a bar for twelve, and MuseScore always as a bar:
// each is one bar column holding that many bars, and no rest of its own. LilyPond's rests had
// come as breve and whole rests in one over-full bar, its longa rest not at all; MuseScore's
// bars of 3 and 6 were not read (its thin lines' stroke ends).
TEST(KindsPages, ARestOfSeveralBarsIsOneRestOfThatManyBarsInEitherDrawing) {
  for (const char* name : {"lp-kinds-multi-rests-p1", "ms-kinds-multi-rests-p1"}) {
    CScore score;
    ASSERT_TRUE(test::RecogniseIntoScore(score, name, "engraved-kinds", "engraved-kinds")) << name;
    const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
    std::vector<int> bars;
    std::string rests;
    for (int c = 0; c < grid.GetSystemCount(); ++c) {
      const CSystem* column = grid.GetSystem(c);
      bars.push_back(std::max(1, column->GetBarCount()));
      const CMeasure* m = column->GetMeasure(0);
      if (column->GetBarCount() > 1 && m) rests += test::BarText(*m, test::BarVoices::kRests);
    }
    EXPECT_EQ(Join(bars), "1 1 3 1 1 2 1 4 1 12 1 5 1 3 1 6 1") << name;
    EXPECT_EQ(rests, "") << name << ": rests in the bars of a multi-bar rest";
  }
}

}  // namespace
}  // namespace cant::recog
