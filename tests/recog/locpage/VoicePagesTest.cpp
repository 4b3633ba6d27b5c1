// Our engraved pages of two rhythms on one staff (tests/data/pages/sources/kinds, one page by
// each engraver) through the recognition job, the merge into a score and its clean-up: a held
// note under moving eighths, two voices with their stems up and down, chords of one voice.
// Each bar's stems with their values, onsets and voices, as the pages print them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "EngravedPageJob.h"
#include "recog/locpage/RecogMerge.h"
#include "score/model/DurationChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace cant::recog {
namespace {

// An onset as a fraction of a whole note.
std::string Fraction(int64_t time) {
  int64_t den = CDurationChunk::kDoubleWhole / 2;
  const int64_t g = std::gcd(time < 0 ? -time : time, den);
  if (g > 1) time /= g, den /= g;
  return den == 1 ? std::to_string(time) : std::to_string(time) + "/" + std::to_string(den);
}

// The bar's stems, events in order and voices in slot order: the value code, a full stop per
// dot, the onset and, outside the first voice, the voice: "5@0 2@0v2 5@1/8 ...".
std::string StemsOfBar(const CMeasure& m) {
  std::string text;
  for (const CMeasureChunk* chunk : m.GetChunks()) {
    const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
    if (!event) continue;
    std::vector<CDurationChunk*> voices;
    event->CollectVoices(voices);
    for (const CDurationChunk* d : voices) {
      if (!dynamic_cast<const CStemChunk*>(d)) continue;
      if (!text.empty()) text += ' ';
      text += std::to_string(d->GetDurationCode()) + std::string(size_t(std::max(0, d->GetDots())), '.');
      text += "@" + Fraction(event->GetTime());
      if (d->GetVoice() != 0) text += "v" + std::to_string(d->GetVoice() + 1);
    }
  }
  return text;
}

// The bar's rests as the stems above: "r4@1/2 r4@3/4v2".
std::string RestsOfBar(const CMeasure& m) {
  std::string text;
  for (const CMeasureChunk* chunk : m.GetChunks()) {
    const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
    if (!event) continue;
    std::vector<CDurationChunk*> voices;
    event->CollectVoices(voices);
    for (const CDurationChunk* d : voices) {
      if (dynamic_cast<const CStemChunk*>(d)) continue;
      if (!text.empty()) text += ' ';
      text += "r" + std::to_string(d->GetDurationCode()) + "@" + Fraction(event->GetTime());
      if (d->GetVoice() != 0) text += "v" + std::to_string(d->GetVoice() + 1);
    }
  }
  return text;
}

// The page through the job, merged into a score and cleaned up: each bar of its one staff.
std::vector<const CMeasure*> Bars(const char* name, CScore& score) {
  const test::RecognisedPage page = test::RecogniseEngravedPage(name, {}, "engraved-kinds", "engraved-kinds");
  std::vector<const CMeasure*> bars;
  EXPECT_EQ(page.results.size(), 1u);
  std::atomic<uint32_t> ids{1};
  EXPECT_TRUE(MergePages(score, page.results, ids, true));
  FinishScore(score, nullptr);
  if (score.GetPartCount() != 1) return bars;
  const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
  for (int c = 0; c < grid.GetSystemCount(); ++c)
    if (const CMeasure* m = grid.GetSystem(c)->GetMeasure(0)) bars.push_back(m);
  return bars;
}

// The eight bars as both pages print them (the source is one). The upper voice is the first:
// its stems go up; the lower voice's go down. Bars 5 and 6 are chords of one voice.
const char* const kPrinted[] = {
    "5@0 2@0v2 5@1/8 5@1/4 5@3/8 5@1/2 5@5/8 5@3/4 5@7/8",
    "5@0 3@0v2 5@1/8 5@1/4 5@3/8 4@1/2 3@1/2v2 4@3/4",
    "5@0 3.@0v2 5@1/8 5@1/4 5@3/8 5@1/2 5@5/8 5@3/4 5@7/8",
    "3@0 5@0v2 5@1/8v2 5@1/4v2 5@3/8v2 3@1/2v2 6@3/4 6@13/16 6@7/8 6@15/16",
    "4@0 4@1/4 4@1/2 4@3/4",
    "5@0 5@1/8 5@1/4 5@3/8 3@1/2",
    "5@0 3@0v2 5@1/8 5@1/4 5@3/8 3@1/2 4@1/2v2",
    "2@0 5@0v2 5@1/8v2 5@1/4v2 5@3/8v2 3@1/2v2",
};

TEST(VoicePages, EveryStemOfTheTwoVoicePagesTakesItsOnsetAndVoice) {
  for (const char* name : {"lp-kinds-two-voices-p1", "ms-kinds-two-voices-p1"}) {
    SCOPED_TRACE(name);
    CScore score;
    std::vector<std::string> bars;
    for (const CMeasure* m : Bars(name, score)) bars.push_back(StemsOfBar(*m));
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
    for (const CMeasure* m : Bars(name, score)) rests.push_back(RestsOfBar(*m));
    EXPECT_EQ(rests, printed);
  }
}

}  // namespace
}  // namespace cant::recog
