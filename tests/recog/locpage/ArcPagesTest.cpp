// Ties and endings of engraved corpus pages through the recognition job into the page score.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "recog/locpage/RecogJob.h"
#include "recog/locpage/RecogMerge.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StemStavePasses.h"
#include "score/tree/Barline.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/TestEnv.h"
#include "view/RecogItem.h"

namespace cant::recog {
namespace {

RecogJobPageResult RecognizeCorpusPage(const std::string& name) {
  view::CRecogItem item((cant::test::TestDataDir() / "pages" / "corpus" / "pages" / name).string(), 1);
  RecogJobOptions options;
  options.makeStavePasses = MakeStemStavePasses;
  RecogObjectIdCounter ids{0};
  std::vector<RecogJobPageResult> r = RunRecognitionJob({&item}, options, ids);
  if (r.size() != 1) return {};
  return std::move(r[0]);
}

// Two whole notes on F, tied across the barline below the stave.
TEST(ArcPages, AWholeNoteTiedOverTheBarlineKeepsItsTie) {
  const RecogJobPageResult r = RecognizeCorpusPage("lp-33b-Spanners-Tie-p1.tif");
  ASSERT_TRUE(r.score);
  std::vector<const RecogSpan*> ties;
  for (const RecogSpan& s : r.score->spans)
    if (s.kind == RecogSpanKind::Tie) ties.push_back(&s);
  ASSERT_EQ(ties.size(), 1u);
  EXPECT_GE(ties[0]->startNote, 0);
  EXPECT_GE(ties[0]->endNote, 0);
  EXPECT_NE(ties[0]->startNote, ties[0]->endNote);
  EXPECT_EQ(ties[0]->value, 1);  // below the notes
}

// A first ending over the bar before the repeat, a second (open) ending after it.
TEST(ArcPages, BothEndingsOfARepeatKeepTheirNumbers) {
  const RecogJobPageResult r = RecognizeCorpusPage("lp-45b-RepeatWithAlternatives-p1.tif");
  ASSERT_TRUE(r.score);
  std::vector<int> numbers;
  for (const auto& [at, number] : r.score->endings) numbers.push_back(number);
  EXPECT_EQ(numbers, (std::vector<int>{1, 2}));

  // In the score: the first ending starts at bar 2 and ends at the repeat, where the second
  // starts and runs open into bar 4.
  CScore score;
  std::atomic<uint32_t> ids{1};
  std::vector<RecogJobPageResult> pages;
  pages.push_back(RecognizeCorpusPage("lp-45b-RepeatWithAlternatives-p1.tif"));
  ASSERT_TRUE(MergePages(score, pages, ids, true));
  FinishScore(score, nullptr);
  ASSERT_EQ(score.GetPartCount(), 1);
  const CSystemManager* grid = score.GetPart(0)->GetSystemManager();
  std::vector<std::pair<uint32_t, bool>> left;  // each bar's left barline: numbers, ending end
  for (int i = 0; i < grid->GetSystemCount(); ++i) {
    const CBarlineChunk* b = grid->GetSystem(i)->GetLeftBarline();
    left.emplace_back(b ? b->GetEndingNumbers() : 0u, b && b->GetEndingEnd());
  }
  EXPECT_EQ(left, (std::vector<std::pair<uint32_t, bool>>{{0, false}, {1, false}, {2, true}, {0, false}}));
}

}  // namespace
}  // namespace cant::recog
