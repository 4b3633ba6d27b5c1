// Bar numbers on a drawn page: which barlines show their bar's number under the document's
// "Number first measure" and "Appearance" settings, and where the numbers stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render/PageLayout.h"
#include "render/RecordingSurface.h"
#include "render/ScorePage.h"
#include "render/ScorePainter.h"
#include "render/SystemLayout.h"
#include "score/tree/Barline.h"
#include "score/tree/Part.h"
#include "score/tree/System.h"

namespace cant::render {
namespace {

constexpr unsigned kNumberFirstBar = 8241;
constexpr unsigned kAppearance = 8243;

// The texts drawn on the piano page at zoom 1.
std::vector<TextRunSpec> PageTexts(const test::PianoScore& piano) {
  CScorePainter painter(&piano.score.GetTextStyles());
  CRecordingSurface rec;
  test::DrawPianoPage(piano, painter, &rec, 1.0);
  std::vector<TextRunSpec> texts;
  for (const RecordedCall& c : rec.CallsOf(RecordedCall::Op::Text)) texts.push_back(c.text);
  return texts;
}

// The texts of `with` that `without` lacks, in drawing order.
std::vector<TextRunSpec> Added(std::vector<TextRunSpec> without, const std::vector<TextRunSpec>& with) {
  std::vector<TextRunSpec> added;
  for (const TextRunSpec& t : with) {
    auto same = [&](const TextRunSpec& o) { return o.text == t.text && o.point == t.point; };
    if (auto it = std::find_if(without.begin(), without.end(), same); it != without.end())
      without.erase(it);
    else
      added.push_back(t);
  }
  return added;
}

struct Case {
  int appearance;
  bool numberFirst;
};

class BarNumbers : public ::testing::TestWithParam<Case> {};

TEST_P(BarNumbers, ShownAtTheBarlinesTheSettingsChoose) {
  const Case c = GetParam();
  test::PianoScore piano;
  IPropertiesOwner* settings = piano.document.GetProperties();
  const std::vector<TextRunSpec> plain = PageTexts(piano);
  settings->SetPrefInt(kAppearance, c.appearance);
  settings->SetPrefBool(kNumberFirstBar, c.numberFirst);
  const std::vector<TextRunSpec> added = Added(plain, PageTexts(piano));

  // Expected from the tree: every bar's opening barline within a line (line starts only with
  // appearance 1), but not one that starts an ending; the very first bar only when asked.
  std::vector<std::string> expected;
  std::vector<int32_t> lineOf;
  CPageLayout* page = piano.part->GetPage(0);
  for (int32_t l = 0; l < page->GetLineCount(); ++l) {
    CSystemLayout* line = page->GetLine(l);
    for (int32_t i = 0; i < line->GetColumnCount(); ++i) {
      if (c.appearance == 0 || (c.appearance == 1 && i > 0)) continue;
      const CBarlineChunk* bar = line->GetBarColumn(i)->GetLeftBarline();
      ASSERT_NE(bar, nullptr);
      if (bar->GetEndingNumbers() != 0) continue;
      if (!bar->GetLeftSystem() && !c.numberFirst) continue;
      expected.push_back(std::to_string(bar->GetBarNumber()));
      lineOf.push_back(l);
    }
  }
  EXPECT_EQ(expected.empty(), c.appearance == 0);
  std::vector<std::string> drawn;
  for (const TextRunSpec& t : added) drawn.push_back(t.text);
  EXPECT_EQ(drawn, expected);
  if (drawn != expected) return;

  for (size_t i = 0; i < added.size(); ++i) {
    EXPECT_EQ(added[i].font.kind, 4);
    EXPECT_EQ(added[i].align, (TextAlign{HAlign::Left, VAlign::Baseline}));
    // One height and left to right along a line.
    if (i > 0 && lineOf[i] == lineOf[i - 1]) {
      EXPECT_EQ(added[i].point.y, added[i - 1].point.y);
      EXPECT_GT(added[i].point.x, added[i - 1].point.x);
    }
    if (i > 0 && lineOf[i] > lineOf[i - 1]) EXPECT_GT(added[i].point.y, added[i - 1].point.y);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, BarNumbers,
                         ::testing::Values(Case{0, true}, Case{1, true}, Case{1, false}, Case{2, true},
                                           Case{2, false}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return "Appearance" + std::to_string(info.param.appearance) +
                                  (info.param.numberFirst ? "First" : "NotFirst");
                         });

// Sanity of the fixture: the page has endings and several lines, so the cases above cover the
// skipped ending barline and the line starts.
TEST(BarNumbersFixture, PageHasEndingsAndSeveralLines) {
  test::PianoScore piano;
  CPageLayout* page = piano.part->GetPage(0);
  ASSERT_GE(page->GetLineCount(), 2);
  bool ending = false;
  for (int32_t l = 0; l < page->GetLineCount(); ++l)
    for (int32_t i = 0; i < page->GetLine(l)->GetColumnCount(); ++i)
      if (const CBarlineChunk* bar = page->GetLine(l)->GetBarColumn(i)->GetLeftBarline())
        ending = ending || bar->GetEndingNumbers() != 0;
  EXPECT_TRUE(ending);
  EXPECT_EQ(page->GetLine(0)->GetBarColumn(0)->GetLeftBarline()->GetLeftSystem(), nullptr);
}

}  // namespace
}  // namespace cant::render
