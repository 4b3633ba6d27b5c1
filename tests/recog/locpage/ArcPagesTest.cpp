// Ties and endings of engraved corpus pages through the recognition job into the page score.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "recog/locpage/RecogJob.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StemStavePasses.h"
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

}  // namespace
}  // namespace cant::recog
