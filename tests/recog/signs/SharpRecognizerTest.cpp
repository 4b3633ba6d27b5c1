// The key-signature recognisers' base and the sharp recognisers on a drawn stave.
#include <gtest/gtest.h>

#include <vector>

#include "SignPage.h"

namespace cant::recog::test {
namespace {

using KeyPage = SignPage;

// Staff positions count down from the top line in half spacings, so sharps at 0 and 3 centre on y
// 200 and 230, the first two places of a treble sharp signature.
TEST(SharpRecognizers, TwoTrebleSharpsMakeOneRow) {
  KeyPage k;
  k.Sharp(120, 0);
  k.Sharp(144, 3);
  k.Stave();
  // RecognizeAll gets a bare pointer and no capacity, so the vector must already be large enough
  // for whatever it writes.
  std::vector<KeySignatureCandidate> c(128);
  TrebleSharpSignatureRecognizer r(k.kpage);
  ASSERT_EQ(r.RecognizeAll(&k.stave, 1, c.data()), 1);
  EXPECT_EQ(c[0].stave, 0);
  EXPECT_EQ(c[0].clefTable, 0);
  EXPECT_EQ(c[0].kind, KeySignatureCandidate::kSharps);
  ASSERT_EQ(c[0].count, 2);
  // A sign's x lies 7 columns left of its left stroke, and its y three positions above its centre,
  // here 200 - 30 = 170, the top of the drawn strokes.
  EXPECT_EQ(c[0].signs[0].x, 120 - 7);
  EXPECT_EQ(c[0].signs[0].y, PosY(-3));
  EXPECT_EQ(c[0].signs[1].x, 144 - 7);

  // Without the classifier's word nothing is taken.
  k.oracle.signs.clear();
  EXPECT_EQ(r.RecognizeAll(&k.stave, 1, c.data()), 0);
}

TEST(SharpRecognizers, ThirdSharpExtendsTheRowAndAFarOneDoesNot) {
  // From the second sharp at 144 the third lies 24 columns away or 76; only the near one may raise
  // the count from 2 to 3.
  for (const int third : {168, 220}) {
    KeyPage k;
    k.Sharp(120, 0);
    k.Sharp(144, 3);
    k.Sharp(third, -1);
    k.page.Encode();
    std::vector<KeySignatureCandidate> c(128);
    TrebleSharpSignatureRecognizer r(k.kpage);
    ASSERT_GE(r.RecognizeAll(&k.stave, 1, c.data()), 1) << third;
    EXPECT_EQ(c[0].count, third == 168 ? 3 : 2) << third;
  }
}

TEST(SharpRecognizers, SecondSharpAtMostOneAndAHalfSpacingsAway) {
  // With a spacing of 20 the limit is 30 columns and is inclusive; at 31 the first sharp is left
  // alone, and one sharp yields no row.
  for (const int step : {30, 31}) {
    KeyPage k;
    k.Sharp(120, 0);
    k.Sharp(120 + step, 3);
    k.page.Encode();
    std::vector<KeySignatureCandidate> c(128);
    TrebleSharpSignatureRecognizer r(k.kpage);
    EXPECT_EQ(r.RecognizeAll(&k.stave, 1, c.data()), step == 30 ? 1 : 0) << step;
  }
}

TEST(SharpRecognizers, DegenerateStaveGivesUpEveryColumn) {
  KeyPage k;
  k.Sharp(120, 0);
  k.Sharp(144, 3);
  k.page.Encode();
  RecogStaveRecord flat = k.page.Record(0);
  for (int i = 0; i < flat.sampleCount; ++i)
    for (int j = 0; j < 5; ++j) flat.samples[i].lineY[j] = kSignTop;
  // The view keeps a pointer to this local copy, so the copy must outlive the RecognizeAll call.
  k.stave.record = &flat;
  std::vector<KeySignatureCandidate> c(128);
  TrebleSharpSignatureRecognizer r(k.kpage);
  EXPECT_EQ(r.RecognizeAll(&k.stave, 1, c.data()), 0);
  // With all five lines on one row the spacing is zero, and columns must be dropped before the
  // classifier is consulted.
  EXPECT_EQ(k.oracle.asked, 0);
}

TEST(SharpRecognizers, RefineXTakesTheMiddleOfTheDarkestRun) {
  KeyPage k;
  k.page.Fill(300, PosY(-3), 306, PosY(3) + 1);  // six black columns: five equal 2-column strips
  k.page.Fill(400, PosY(-3), 403, PosY(3) + 1);  // three columns: strips at 400 and 401 equal
  k.page.Encode();
  KeySignatureRecognizer r(k.kpage);
  // The equal strips start at 300 to 304, so the middle one is 302, whichever black column the
  // search began from.
  EXPECT_EQ(r.RefineX(k.stave, 303, 0), 302);
  EXPECT_EQ(r.RefineX(k.stave, 400, 0), 401);  // a run at offsets 7 and 8: x + 1
}

TEST(SharpRecognizers, StemsAlikeAtThreeQuarters) {
  KeyPage k;
  k.page.Fill(300, 400, 302, 450);  // 100 black
  k.page.Fill(310, 400, 311, 438);  // 38 + 37 = 75
  k.page.Fill(311, 400, 312, 437);
  k.page.Fill(320, 400, 322, 437);  // 74
  k.page.Encode();
  SharpSignatureRecognizer r(k.kpage);
  const CRecogBox a{300, 400, 2, 50}, b{310, 400, 2, 50}, c{320, 400, 2, 50}, white{340, 400, 2, 50};
  EXPECT_TRUE(r.StemsAlike(a, b));
  EXPECT_FALSE(r.StemsAlike(a, c));
  // Two empty boxes have equal counts, yet they must not pass as a pair of stems.
  EXPECT_FALSE(r.StemsAlike(white, white));
}

TEST(SharpRecognizers, CClefTablesWithOtherFirstPositionsNeverYield) {
  KeyPage k;
  k.page.Encode();
  CClefSharpSignatureRecognizer r(k.kpage);
  const StrokePair any{{100, 200, 2, 40}, {110, 200, 2, 40}};
  const int other[7] = {4, 1, 5, 2, 6, 3, 7};
  r.SetTable(other);
  // Page and strokes are the same in both calls, so only the table's first entry, 4 against 6, can
  // change the answer.
  EXPECT_FALSE(r.AcceptCandidate(k.stave, any, any));
  const int tenor[7] = {6, 2, 5, 1, 4, 0, 3};
  r.SetTable(tenor);
  EXPECT_TRUE(r.AcceptCandidate(k.stave, any, any));  // nothing drawn: light everywhere
  // The nines are markers that show whether the call wrote to the array.
  int positions[7] = {9, 9, 9, 9, 9, 9, 9};
  GetKeySignaturePositions(false, 0, positions);  // no treble sharps in the table
  EXPECT_EQ(positions[0], 9);
  GetKeySignaturePositions(true, 1, positions);
  EXPECT_EQ(positions[6], -1);
}

TEST(SharpRecognizers, CClefStrokeProfiles) {
  ColumnProfile line, space;
  CClefSharpSignatureRecognizer::BuildStrokeProfile(2, line);
  CClefSharpSignatureRecognizer::BuildStrokeProfile(3, space);
  EXPECT_EQ(line.centre, 2);
  ASSERT_EQ(line.count, 4);  // black at 1 and 3; white only more than 4 away: 7 and 9
  // Black rules come before white ones, so index 2 is the first white rule: 7 is 5 away from
  // centre 2, while -1 is only 3 away and gets none.
  EXPECT_EQ(line.rules[2].position, 7);
  ASSERT_EQ(space.count, 4);  // black at 3; white 400 at -1 and 7, 350 at 9
  EXPECT_EQ(space.rules[1].threshold, 400);
  EXPECT_EQ(space.rules[2].position, 7);
}

}  // namespace
}  // namespace cant::recog::test
