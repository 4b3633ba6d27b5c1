// The sharp, natural and flat scorers on glyphs drawn stroke by stroke at 300 dpi
// (stave height H = 80, stroke spacing measure n = 32), and the peak helpers they share.
#include <gtest/gtest.h>

#include <vector>

#include "recog/signs/AccidentalScorer.h"
#include "SignPage.h"

namespace cant::recog::test {
namespace {

constexpr int kH = 80, kN = 2 * kH / 5, kY = 300;

struct ScorerPage {
  ScorerPage() : page(SmallPage(400, 500)) {}
  StavePage page;
  std::vector<int16_t> buffer = std::vector<int16_t>(1024);
  AccidentalScorer Scorer() { return AccidentalScorer(page.ctx.runLengths, buffer.data()); }
};

// The sharp of the box [100, y - 32, 120, y + 32]; `whiteRow` clears one row across it.
void DrawSharp(StavePage& p, int whiteRow = -1) {
  DrawBoxSharp(p, 100, kY);
  if (whiteRow >= 0) p.generated.bitmap.FillRect(100, whiteRow, 120, whiteRow + 1, false);
  p.Encode();
}

ShortRect SharpBox() {
  ShortRect r;
  SetShortRect(r, 100, kY - kN, 120, kY + kN);
  return r;
}

TEST(AccidentalScorerTest, DrawnSharpReachesTheBestSharpConfidence) {
  ScorerPage s;
  DrawSharp(s.page);
  ShortRect out;
  EXPECT_EQ(s.Scorer().ScoreSharp(SharpBox(), out, kY, 10, kN, kH), 629);
  EXPECT_EQ(out, SharpBox());
}

// A natural in the same box: the left stroke reaches up, the right one down.
void DrawNatural(StavePage& p, int whiteRow) {
  const int L = 100, T = kY - kN, B = kY + kN;
  p.Fill(L, T, L + 2, kY + 14);
  p.Fill(L + 18, kY - 14, L + 20, B);
  for (int c = 0; c < 20; ++c) {
    p.Fill(L + c, kY - 9 - c / 5, L + c + 1, kY - 5 - c / 5);
    p.Fill(L + c, kY + 9 - c / 5, L + c + 1, kY + 13 - c / 5);
  }
  if (whiteRow >= 0) p.generated.bitmap.FillRect(L, whiteRow, L + 20, whiteRow + 1, false);
  p.Encode();
}

TEST(AccidentalScorerTest, WhiteMiddleRowRejectsTheSharpButNotTheNatural) {
  {
    ScorerPage s;
    DrawSharp(s.page, kY + 1);
    ShortRect out;
    EXPECT_EQ(s.Scorer().ScoreSharp(SharpBox(), out, kY, 10, kN, kH), 0);
    EXPECT_EQ(out, ShortRect{});
  }
  ScorerPage s;
  DrawNatural(s.page, kY + 1);
  ShortRect out;
  EXPECT_EQ(s.Scorer().ScoreSharp(SharpBox(), out, kY, 10, kN, kH), 0);
  EXPECT_GT(s.Scorer().ScoreNatural(SharpBox(), out, kY, 10, kN, kH), 0);
  EXPECT_EQ(out, SharpBox());
}

TEST(AccidentalScorerTest, ConfidenceFromPointsTopsAtTheTableValues) {
  EXPECT_EQ(ScorerConfidence(50, 33, 27), 629);
  EXPECT_EQ(ScorerConfidence(42, 28, 24), 583);
  EXPECT_EQ(ScorerConfidence(27, 18, 9), 1000);
  EXPECT_EQ(ScorerConfidence(33, 33, 27), 0);
}

TEST(AccidentalScorerTest, PeakScans) {
  const int16_t p[] = {1, 5, 7, 6, 2, 9, 9, 3};
  EXPECT_EQ(FindFirstPeak(p, 8, 9, 2), 5);   // nothing reaches above 7 before the maximum
  EXPECT_EQ(FindFirstPeak(p, 8, 9, 4), 2);   // the first stretch above 5 ends at the 2
  EXPECT_EQ(FindLastPeak(p, 7, 9, 2), 6);
  EXPECT_EQ(FindLastPeak(p, 7, 12, 2), -1);  // nothing above 10
  EXPECT_EQ(FindFirstPeak(p, 0, 9, 2), -1);
  EXPECT_EQ(FindFirstPeak(p, 5, 9, 1), -1);  // the maximum beyond the end is not read
  EXPECT_EQ(RangeMinimum(p, 1, 5), 2);
  EXPECT_EQ(RangeMinimum(p, 3, 3), 6);
  EXPECT_TRUE(IsSinglePeaked(p, 4));
  EXPECT_FALSE(IsSinglePeaked(p, 8));
  EXPECT_TRUE(IsSinglePeaked(p, 1));
  const int16_t z[] = {0, 3, 0, 0};
  ShortRect band;
  SetShortRect(band, 0, 10, 5, 13);
  EXPECT_EQ(CountZeroEntries(band, z), 2);
  SetShortRect(band, 0, 10, 5, 10);
  EXPECT_EQ(CountZeroEntries(band, z), 0);
}

TEST(AccidentalScorerTest, BridgedRunsJoinAcrossAThinGap) {
  ScorerPage s;
  s.page.Fill(50, 100, 51, 140);  // run 100 .. 139 with a white gap at 140 .. 141
  s.page.Fill(50, 142, 51, 150);
  s.page.Encode();
  int16_t prof[2] = {};
  int mx = 0, mn = 0;
  auto sc = s.Scorer();
  sc.ColumnRunHeights(50, 52, 135, prof, mx, mn);
  EXPECT_EQ(prof[0], 40);
  EXPECT_EQ(prof[1], 0);
  EXPECT_EQ(mn, 0);
  sc.ColumnRunHeightsBridged(50, 51, 135, prof, mx, mn, 3, 10);
  EXPECT_EQ(prof[0], 48);
  sc.ColumnRunHeightsBridged(50, 51, 120, prof, mx, mn, 3, 10);
  EXPECT_EQ(prof[0], 40);  // row 120 lies 20 rows from either end
}

TEST(AccidentalScorerTest, FlatGateNeedsSpreadInBothHalves) {
  ScorerPage s;
  s.page.Fill(100, 250, 120, 350);  // a solid block: every column alike
  s.page.Encode();
  ShortRect box, out;
  SetShortRect(box, 100, 280, 120, 320);
  EXPECT_EQ(s.Scorer().ScoreFlat(box, out, 300, kH), 0);
}

}  // namespace
}  // namespace cant::recog::test
