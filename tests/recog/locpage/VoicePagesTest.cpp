// Our engraved pages of two rhythms on one staff (tests/data/pages/sources/kinds, one page by
// each engraver) through the recognition job, the merge into a score and its clean-up: a held
// note under moving eighths, two voices with their stems up and down, chords of one voice.
// Each bar's stems with their values, onsets and voices, as the pages print them.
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

// The page through the job, merged into a score and cleaned up: each bar of its one staff.
std::vector<const CMeasure*> Bars(const char* name, CScore& score) {
  std::vector<const CMeasure*> bars;
  if (!test::RecogniseIntoScore(score, name, "engraved-kinds", "engraved-kinds") || score.GetPartCount() != 1)
    return bars;
  const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
  for (int c = 0; c < grid.GetSystemCount(); ++c)
    if (const CMeasure* m = grid.GetSystem(c)->GetMeasure(0)) bars.push_back(m);
  return bars;
}

// The eight bars as both pages print them (the source is one). The upper voice is the first:
// its stems go up; the lower voice's go down. Bars 5 and 6 are chords of one voice.
const char* const kPrinted[] = {
    "n5@0 n2@0v2 n5@1/8 n5@1/4 n5@3/8 n5@1/2 n5@5/8 n5@3/4 n5@7/8",
    "n5@0 n3@0v2 n5@1/8 n5@1/4 n5@3/8 n4@1/2 n3@1/2v2 n4@3/4",
    "n5@0 n3.@0v2 n5@1/8 n5@1/4 n5@3/8 n5@1/2 n5@5/8 n5@3/4 n5@7/8",
    "n3@0 n5@0v2 n5@1/8v2 n5@1/4v2 n5@3/8v2 n3@1/2v2 n6@3/4 n6@13/16 n6@7/8 n6@15/16",
    "n4@0 n4@1/4 n4@1/2 n4@3/4",
    "n5@0 n5@1/8 n5@1/4 n5@3/8 n3@1/2",
    "n5@0 n3@0v2 n5@1/8 n5@1/4 n5@3/8 n3@1/2 n4@1/2v2",
    "n2@0 n5@0v2 n5@1/8v2 n5@1/4v2 n5@3/8v2 n3@1/2v2",
};

TEST(VoicePages, EveryStemOfTheTwoVoicePagesTakesItsOnsetAndVoice) {
  for (const char* name : {"lp-kinds-two-voices-p1", "ms-kinds-two-voices-p1"}) {
    SCOPED_TRACE(name);
    CScore score;
    std::vector<std::string> bars;
    for (const CMeasure* m : Bars(name, score)) bars.push_back(test::BarText(*m, test::BarVoices::kNotes));
    EXPECT_EQ(bars, std::vector<std::string>(std::begin(kPrinted), std::end(kPrinted)));
  }
}

// The quarter rests of the voices: in bar 3 under the upper voice's last eighth, in bar 4 set
// high over the lower voice's eighths (across the top line), in bar 7 set low under the upper
// voice's half.
TEST(VoicePages, TheVoicesRestsAreQuarterRestsInTheirVoice) {
  const std::vector<std::string> printed = {"", "", "r4@3/4v2", "r4@1/2", "", "", "r4@3/4v2", ""};
  for (const char* name : {"lp-kinds-two-voices-p1", "ms-kinds-two-voices-p1"}) {
    SCOPED_TRACE(name);
    CScore score;
    std::vector<std::string> rests;
    for (const CMeasure* m : Bars(name, score)) rests.push_back(test::BarText(*m, test::BarVoices::kRests));
    EXPECT_EQ(rests, printed);
  }
}

}  // namespace
}  // namespace cant::recog
