// The time-signature manager: items of both sources merged per system, conflicts ranked, the
// cautionary signature at a system's end left out, parts masked and the stems under them gone.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../locpage/FakeScoreTarget.h"
#include "../locpage/StaveTableMaker.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocMgrTimeSign.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog::test {
namespace {

using TSign = CLocMgrTimeSign::TTimeSignData;

// Staves of five lines, spacing 20, from x 100 to 1900, 200 px apart; `systems` gives the
// number of staves of each system.
std::unique_ptr<RecogStaveTable> MakeTable(const std::vector<int>& systems) {
  auto t = std::make_unique<RecogStaveTable>();
  int k = 0;
  for (int n : systems) {
    for (int i = 0; i < n; ++i, ++k) {
      RecogStaveRecord& r = t->staves[k];
      r.lineSpacing = 20;
      r.left = 100;
      r.right = 1900;
      r.sampleCount = 2;
      if (i + 1 < n) r.joinFlags |= 4;
      if (i > 0) r.joinFlags |= 8;
      for (int s = 0; s < 2; ++s) {
        CStaveLineSet& l = r.samples[s];
        l.x = s == 0 ? 100 : 1900;
        l.lineCount = 5;
        for (int j = 0; j < 5; ++j) l.lineY[j] = 100 + 200 * k + 20 * j;
      }
    }
  }
  t->staveCount = k;
  return t;
}

CRect MgrGlyph(int stave, int left) { return CRect(left, 100 + 200 * stave, left + 30, 181 + 200 * stave); }
CRecogBox Box(const CRect& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

struct Page {
  explicit Page(const std::vector<int>& systems) : table(MakeTable(systems)), page(nullptr, table.get(), 2000, 3000) {}
  std::unique_ptr<RecogStaveTable> table;
  CLocPage page;
  CLocMgrTimeSign& mgr() { return page.timeSignatures; }
};

TEST(LocMgrTimeSign, OneSignatureOnEveryStaveOfASystemIsOneItem) {
  Page p({3, 1});
  CLocMgrTimeSign::FoundList found;
  for (int s = 0; s < 3; ++s) p.mgr().AddFoundSignature(4, 4, Box(MgrGlyph(s, 300 + s)), s, found);
  // The same signature on the next system is its own record.
  p.mgr().AddFoundSignature(4, 4, Box(MgrGlyph(3, 300)), 3, found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].parts.size(), 3u);
  EXPECT_EQ(found[0].key, 0);
  EXPECT_EQ(found[0].rect, CRect(300, 100, 332, 581));
  p.mgr().AppendFound(found);
  ASSERT_EQ(p.mgr().GetCount(), 2);
  EXPECT_EQ(p.mgr().GetTimeItem(0)->parts.size(), 3u);
  EXPECT_TRUE(p.mgr().GetTimeItem(0)->FullyFound());
  EXPECT_EQ(p.mgr().SystemOf(2), 0);
  EXPECT_EQ(p.mgr().SystemOf(3), 1);
}

TEST(LocMgrTimeSign, StaveStartSignaturesExtendTheLastItemOnlyWhenTheyAgree) {
  Page p({3});
  p.mgr().AddStaveSignature(false, 0, MgrGlyph(0, 300), 3, 4);  // no item yet: a new one
  p.mgr().AddStaveSignature(false, 1, MgrGlyph(1, 300), 3, 4);
  p.mgr().AddStaveSignature(false, 2, MgrGlyph(2, 300), 2, 4);  // disagrees: nothing
  ASSERT_EQ(p.mgr().GetCount(), 1);
  EXPECT_EQ(p.mgr().GetTimeItem(0)->parts.size(), 2u);
  EXPECT_FALSE(p.mgr().GetTimeItem(0)->FullyFound());
  p.mgr().AddStaveSignature(true, 2, MgrGlyph(2, 300), 2, 4);
  EXPECT_EQ(p.mgr().GetCount(), 2);
}

TEST(LocMgrTimeSign, FoundSignaturesOutrankTheStaveStartReading) {
  Page p({2});
  p.mgr().AddStaveSignature(true, 0, MgrGlyph(0, 300), 3, 4);
  p.mgr().AddStaveSignature(false, 1, MgrGlyph(1, 300), 3, 4);
  CLocMgrTimeSign::FoundList found;
  p.mgr().AddFoundSignature(4, 4, Box(MgrGlyph(0, 302)), 0, found);
  p.mgr().AppendFound(found);
  ASSERT_EQ(p.mgr().GetCount(), 1);
  EXPECT_EQ(p.mgr().GetTimeItem(0)->numerator, 4);
  EXPECT_EQ(p.mgr().GetTimeItem(0)->parts.size(), 1u);
}

TEST(LocMgrTimeSign, RankingAndMerging) {
  struct Case {
    const char* what;
    int partsA, partsB;  // found parts of the two conflicting items
    int wantNumerator;
  };
  const Case cases[] = {
      {"more parts win", 1, 2, 2},
      {"equal parts: the earlier stays", 2, 2, 3},
  };
  for (const Case& c : cases) {
    Page p({3});
    CLocMgrTimeSign::FoundList found;
    for (int s = 0; s < c.partsA; ++s) p.mgr().AddFoundSignature(3, 4, Box(MgrGlyph(s, 300)), s, found);
    for (int s = 0; s < c.partsB; ++s) p.mgr().AddFoundSignature(2, 4, Box(MgrGlyph(s, 305)), s, found);
    p.mgr().AppendFound(found);
    ASSERT_EQ(p.mgr().GetCount(), 1) << c.what;
    EXPECT_EQ(p.mgr().GetTimeItem(0)->numerator, c.wantNumerator) << c.what;
  }
  // Same numbers: the parts that meet none of the first item's join it.
  Page p({3});
  p.mgr().AddStaveSignature(true, 0, MgrGlyph(0, 300), 4, 4);
  p.mgr().AddStaveSignature(true, 1, MgrGlyph(1, 300), 4, 4);
  p.mgr().AddStaveSignature(true, 0, MgrGlyph(0, 310), 4, 4);  // meets the first part
  p.mgr().MergeItems();
  ASSERT_EQ(p.mgr().GetCount(), 1);
  EXPECT_EQ(p.mgr().GetTimeItem(0)->parts.size(), 2u);
  // Items apart horizontally stay apart.
  Page q({1});
  q.mgr().AddStaveSignature(true, 0, MgrGlyph(0, 300), 4, 4);
  q.mgr().AddStaveSignature(true, 0, MgrGlyph(0, 330), 3, 4);  // touches only
  q.mgr().MergeItems();
  EXPECT_EQ(q.mgr().GetCount(), 2);
}

TEST(LocMgrTimeSign, TheRightmostSignatureAtTheStaveEndIsCautionary) {
  Page p({2, 1});
  CLocMgrTimeSign::FoundList found;
  p.mgr().AddFoundSignature(3, 4, Box(MgrGlyph(0, 300)), 0, found);
  p.mgr().AddFoundSignature(2, 4, Box(MgrGlyph(0, 1870)), 0, found);  // meets the last 80 px
  p.mgr().AddFoundSignature(2, 4, Box(MgrGlyph(2, 1700)), 2, found);  // rightmost, not at the end
  p.mgr().AppendFound(found);
  ASSERT_EQ(p.mgr().GetCount(), 3);
  EXPECT_FALSE(p.mgr().IsCautionary(0));
  EXPECT_TRUE(p.mgr().IsCautionary(1));
  EXPECT_FALSE(p.mgr().IsCautionary(2));
}

TEST(LocMgrTimeSign, PartsTakeTheStemsUnderThem) {
  Page p({2});
  CLocStave* s0 = p.page.GetStave(0);
  p.page.GetStave(1);
  for (int x : {500, 310, 200}) {  // stems kept in descending order of their left edge
    CLocStem* stem = s0->GetStem(s0->StemCount());
    stem->stemRect = CRect(x, 90, x + 3, 190);
    ++s0->stemCount;
  }
  p.mgr().AddStaveSignature(true, 0, MgrGlyph(0, 300), 4, 4);
  p.mgr().RemoveCoveredStems(p.page);
  ASSERT_EQ(s0->StemCount(), 2);
  EXPECT_EQ(s0->GetStem(0)->stemRect.left, 500);
  EXPECT_EQ(s0->GetStem(1)->stemRect.left, 200);
}

// The commit: one time signature per item (not per part), a semicircle item as the
// builder's (0, denominator), and the cautionary item at a system's end left out.
TEST(LocMgrTimeSign, EachItemIsCommittedOnceAndTheCautionaryOneNot) {
  auto table = MakeSystems({3, 1});
  FakeScoreTarget score;
  RecogObjectIdCounter ids{0};
  CRecogScoreBuilder builder{score, ids};
  builder.CreatePart();
  builder.BeginPage("", 1, {20000, 28000}, 300);
  builder.BuildMeasures(*table);
  CLocPage page(nullptr, table.get(), 2400, 3000);
  CLocMgrTimeSign& mgr = page.timeSignatures;
  CLocMgrTimeSign::FoundList found;
  for (int s = 0; s < 3; ++s) mgr.AddFoundSignature(4, 4, {300, 300 + 200 * s, 30, 80}, s, found);
  // Within the last stave height of the first system (which the builder would take).
  mgr.AddFoundSignature(3, 4, {2050, 300, 20, 80}, 0, found);
  mgr.AddFoundSignature(0, 2, {300, 1100, 40, 80}, 3, found);  // cut time on the second system
  mgr.AppendFound(found);
  ASSERT_EQ(mgr.GetCount(), 3);
  mgr.CommitAll(builder, 0);
  std::vector<std::pair<int, int>> committed;
  for (const auto& c : score.chunks)
    if (c.chunk.kind == RecogChunkKind::TimeSignature) committed.emplace_back(c.chunk.count, c.chunk.denominator);
  // Numerator 0 reaches the chunk as (count = the denominator passed, denominator 0).
  EXPECT_EQ(committed, (std::vector<std::pair<int, int>>{{4, 4}, {2, 0}}));
}

}  // namespace
}  // namespace cant::recog::test
