// Notehead candidates along a stem and ledger line stacks.
#include <gtest/gtest.h>

#include "StemPageFixture.h"
#include "recog/driver/StaveTable.h"
#include "recog/stem/HeadCandidates.h"
#include "recog/stem/LedgerLines.h"

namespace cant::recog::test {
namespace {

// Spacing 20, lines every 20 rows from row 201 (the middle of 3-row lines drawn from 200).
struct Fixture {
  Fixture() : page(StavesPage(20, 2), {}) {}
  int LineY(int i) const { return page.page.Record(0).samples[0].lineY[i]; }
  CLocStem& Stem(int left, int top, int bottom) {
    stem = std::make_unique<CLocStem>();
    stem->Reset(nullptr, true);
    stem->stemRect = stem->boundingRect = CRect(left, top, left + 3, bottom);
    page.page.Fill(left, top, left + 3, bottom);
    page.page.Encode();
    return *stem;
  }
  StemPage page;
  std::unique_ptr<CLocStem> stem;
};

std::vector<int> Codes(const CLocStem& s, int side) {
  std::vector<int> out;
  for (int i = 0; i < s.candidatesA.count; ++i)
    if (s.candidatesA.entries[i].side == side) out.push_back(s.candidatesA.entries[i].staffStep);
  return out;
}

TEST(HeadCandidates, StemSpanningTheStave) {
  Fixture f;
  CLocStem& s = f.Stem(600, f.LineY(0), f.LineY(4) + 1);
  const int n = CollectHeadCandidates(s, f.page.ctx, f.page.Params(0));
  const std::vector<int> expected = {136, 135, 134, 133, 132, 131, 130, 129, 128};
  EXPECT_EQ(Codes(s, 0), expected);
  EXPECT_EQ(Codes(s, 1), expected);
  EXPECT_EQ(n, 18);
  // Middles at the lines and halfway between them.
  const auto& e = s.candidatesA.entries;
  EXPECT_EQ((e[0].rect.top + e[0].rect.bottom) / 2, f.LineY(0));
  EXPECT_EQ((e[1].rect.top + e[1].rect.bottom) / 2, (f.LineY(0) + f.LineY(1)) / 2);
  EXPECT_EQ(e[0].rect.right, 600);
  EXPECT_EQ(e[9].rect.left, 603);
  EXPECT_EQ(s.claimCount, 0);
  // A second run keeps the list.
  EXPECT_EQ(CollectHeadCandidates(s, f.page.ctx, f.page.Params(0)), 18);
}

TEST(HeadCandidates, LedgerLinesAboveTheStave) {
  for (bool ink : {true, false}) {
    SCOPED_TRACE(ink);
    Fixture f;
    const int y0 = f.LineY(0);
    if (ink) {
      // Two ledger lines left of the stem, one and two spacings above the top line.
      f.page.page.Fill(575, y0 - 21, 605, y0 - 18);
      f.page.page.Fill(575, y0 - 41, 605, y0 - 38);
    }
    CLocStem& s = f.Stem(600, y0 - 40, f.LineY(4) + 1);
    CollectHeadCandidates(s, f.page.ctx, f.page.Params(0));
    const std::vector<int> left = Codes(s, 0);
    ASSERT_GE(left.size(), 3u);
    EXPECT_EQ(left[0], 140);
    EXPECT_EQ(left[1], 139);
    EXPECT_EQ(left[2], 138);
    EXPECT_EQ(s.claimCount, ink ? 2 : 0);
    const auto& e = s.candidatesA.entries;
    const int mid140 = (e[0].rect.top + e[0].rect.bottom) / 2;
    const int mid138 = (e[2].rect.top + e[2].rect.bottom) / 2;
    EXPECT_NEAR(mid140, y0 - 40, 1);
    EXPECT_NEAR(mid138, y0 - 20, 1);
  }
}

TEST(HeadCandidates, FiftySeventhCandidateEndsTheList) {
  Fixture f;
  CLocStem& s = f.Stem(600, 20, 520);  // spans 25 spacings: more than 28 candidates a side
  EXPECT_EQ(CollectHeadCandidates(s, f.page.ctx, f.page.Params(0)), kMaxNoteCandidates);
  EXPECT_EQ(s.candidatesA.count, kMaxNoteCandidates);
}

TEST(LedgerLines, StackOfThreeAboveAHead) {
  Fixture f;
  const int y0 = f.LineY(0);
  for (int k = 1; k <= 3; ++k) f.page.page.Fill(500, y0 - 20 * k - 1, 540, y0 - 20 * k + 2);
  f.page.page.Encode();
  CLedgerLineFinder finder(f.page.ctx, f.page.page.ctx.staveTable);
  std::vector<LedgerStack> stacks;
  finder.FindStacks(100, 1500, true, f.page.Params(0), 0, stacks);
  ASSERT_EQ(stacks.size(), 1u);
  ASSERT_EQ(stacks[0].size(), 3u);
  EXPECT_GT(stacks[0][0].y, stacks[0][1].y);  // nearest to the stave first
  EXPECT_GT(stacks[0][1].y, stacks[0][2].y);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(stacks[0][size_t(k)].y, y0 - 20 * (k + 1) - 1, 1);
  // Nothing below.
  std::vector<LedgerStack> below;
  finder.FindStacks(100, 1500, false, f.page.Params(0), 0, below);
  EXPECT_TRUE(below.empty());
}

TEST(LedgerLines, DenseStripsAndNeighbourTest) {
  Fixture f;
  // Probe of width 100; two rows of 70 and 71 black pixels.
  f.page.page.Fill(1000, 50, 1070, 52);
  f.page.page.Fill(1200, 50, 1271, 52);
  f.page.page.Encode();
  CLedgerLineFinder finder(f.page.ctx, f.page.page.ctx.staveTable);
  EXPECT_TRUE(finder.FindBarInBox(CRecogBox{1000, 50, 100, 2}).Empty());
  const LedgerBar bar = finder.FindBarInBox(CRecogBox{1200, 49, 100, 4});
  ASSERT_FALSE(bar.Empty());
  EXPECT_EQ(bar.meanRow, 50);  // only the strip of rows 50 and 51 is dense
  EXPECT_EQ(bar.box, (CRecogBox{1200, 50, 100, 2}));
  struct Case {
    int mean, ref, stave;
    bool clear;
  } cases[] = {
      {100, 109, 0, false},  // less than half a spacing from its reference
      {100, 110, 0, true},   // exactly half: far enough
      {-1, 19, 0, false},    // above the page
      {f.LineY(4) + 40, f.LineY(4) + 20, 0, true},
      {f.page.page.Record(1).samples[0].lineY[0], f.LineY(4) + 20, 0, false},  // at the next stave's top line
      {5, 25, 0, true},      // above the first stave: no neighbour
  };
  for (const Case& c : cases) {
    LedgerBar b;
    b.box = CRecogBox{600, c.mean, 30, 2};
    b.meanRow = c.mean;
    b.referenceRow = c.ref;
    EXPECT_EQ(finder.IsClearOfNeighbour(b, c.stave, 20), c.clear) << c.mean << " " << c.ref;
  }
}

}  // namespace
}  // namespace cant::recog::test
