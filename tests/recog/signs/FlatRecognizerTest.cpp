// Flat recognisers on a drawn stave whose flats' strokes are its vertical segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "SignPage.h"
#include "recog/signs/FlatSignatureRecognizer.h"

namespace cant::recog::test {
namespace {

using FlatPage = SignPage;

TEST(FlatRecognizers, TrebleRowOfTwoFlats) {
  // Positions count half spaces down from the top line at 0, so 4 is the middle line and 1 the top
  // space, the places of the first two treble flats.
  FlatPage f;
  f.Flat(120, 4);
  f.Flat(142, 1);
  std::vector<KeySignatureCandidate> c(128);
  TrebleFlatSignatureRecognizer r(f.kpage);
  const KeySignStave& st = f.Stave();
  ASSERT_EQ(r.RecognizeAll(&st, 1, c.data()), 1);
  EXPECT_EQ(c[0].kind, KeySignatureCandidate::kFlats);
  EXPECT_EQ(c[0].clefTable, 0);
  ASSERT_EQ(c[0].count, 2);
  // The box starts at the stroke's left edge, and its top is four positions above the flat's own
  // position 4. Its bottom stops 4 pixels short of PosY(6), two positions below.
  EXPECT_EQ(c[0].signs[0], (CRecogBox{120, PosY(0), 21, PosY(6) - 4 - PosY(0)}));
  EXPECT_EQ(c[0].signs[1].x, 142);
}

TEST(FlatRecognizers, TrebleFirstStrokeReachingAboveTheStaveIsNotAFlat) {
  FlatPage f;
  f.Flat(120, 4);
  f.Flat(142, 1);
  f.page.Fill(120, PosY(-3), 122, PosY(0));  // the first stroke now covers position -1
  f.segments.back() = {120, PosY(-3), 2, PosY(5) - PosY(-3)};
  std::vector<KeySignatureCandidate> c(128);
  TrebleFlatSignatureRecognizer r(f.kpage);
  const KeySignStave& st = f.Stave();
  EXPECT_EQ(r.RecognizeAll(&st, 1, c.data()), 0);
}

TEST(FlatRecognizers, TrebleCapacityStopsWritingNotFinding) {
  FlatPage f;
  f.Flat(120, 4);
  f.Flat(142, 1);
  // The same two flats give one row in the first test, so the 0 expected below comes from the
  // capacity alone. It is set before the recogniser is built from kpage.
  f.kpage.capacity = 0;
  std::vector<KeySignatureCandidate> c(1);
  TrebleFlatSignatureRecognizer r(f.kpage);
  const KeySignStave& st = f.Stave();
  EXPECT_EQ(r.RecognizeAll(&st, 1, c.data()), 0);
}

TEST(FlatRecognizers, BassRowFollowsItsRules) {
  FlatPage f;
  // Each sign lies two positions lower than in the treble row, 6 and 3 instead of 4 and 1, which
  // is what tells the two clefs apart here.
  f.Flat(120, 6);
  f.Flat(142, 3);
  std::vector<KeySignatureCandidate> c(128);
  FlatSignatureRecognizer bass(f.kpage, 1);
  const KeySignStave& st = f.Stave();
  ASSERT_EQ(bass.RecognizeAll(&st, 1, c.data()), 1);
  EXPECT_EQ(c[0].clefTable, 1);
  EXPECT_EQ(c[0].count, 2);
  // The treble recogniser does not take a bass row.
  TrebleFlatSignatureRecognizer treble(f.kpage);
  EXPECT_EQ(treble.RecognizeAll(&st, 1, c.data()), 0);
}

TEST(FlatRecognizers, BowlBesideAFlatOnALine) {
  FlatPage f;
  f.Flat(120, 4);
  f.page.Fill(300, PosY(0), 302, PosY(5));  // a bare stroke
  const KeySignStave& st = f.Stave();
  FlatSignatureRecognizer r(f.kpage, 1);
  const CRecogBox stroke{120, PosY(0), 2, 50}, bare{300, PosY(0), 2, PosY(5) - PosY(0)};
  // The box is 21 wide and the stroke 2, which leaves 19 columns to the right of the stroke for
  // the bowl.
  EXPECT_TRUE(r.HasBowl(st, 4, {120, PosY(0), 21, 50}, stroke));
  EXPECT_FALSE(r.HasBowl(st, 4, {300, PosY(0), 21, 50}, bare));
  EXPECT_TRUE(r.HasBowl(st, 3, {300, PosY(0), 21, 50}, bare));  // a space: no test
}

TEST(FlatRecognizers, StrictConfirmationRefusesAStemReachingBelow) {
  FlatPage f;
  f.Flat(120, 4);
  const CRecogBox stroke{120, PosY(0), 2, 50};
  FlatSignatureRecognizer r(f.kpage, 1);
  {
    const KeySignStave& st = f.Stave();
    // A refusal comes back as an empty box, so a nonzero width means the flat was accepted before
    // the stem is added.
    EXPECT_FALSE(r.ConfirmFlat(st, 4, stroke, true).width == 0);
  }
  f.Segment({128, PosY(-2), 2, 100});  // a note's stem through the box, far below it
  const KeySignStave& st = f.Stave();
  EXPECT_EQ(r.ConfirmFlat(st, 4, stroke, true), CRecogBox{});
  // Only the last argument differs from the call above, so the stem counts against the flat in
  // strict mode alone.
  EXPECT_NE(r.ConfirmFlat(st, 4, stroke, false), CRecogBox{});
}

TEST(FlatRecognizers, RuleGroupsByClef) {
  FlatPage f;
  FlatSignatureRecognizer soprano(f.kpage, 5), none(f.kpage, 4);
  // Groups are numbered from 0, so index 6 is the seventh flat.
  EXPECT_EQ(soprano.Group(6).ruleCount, 2);  // the seventh flat as the sixth
  EXPECT_EQ(soprano.Group(1).distantCount, 1);
  EXPECT_EQ(soprano.Group(1).distant[0].crossing, 1);
  EXPECT_EQ(soprano.Group(0).rules[0].position, -3);
  EXPECT_EQ(none.Group(0).ruleCount, 0);
}

}  // namespace
}  // namespace cant::recog::test
