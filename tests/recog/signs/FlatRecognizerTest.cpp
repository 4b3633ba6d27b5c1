// Flat recognisers on a drawn stave (top line y 200, line spacing 20): the flats' strokes are
// handed in as the stave's vertical segments, stored by decreasing left edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "recog/signs/FlatSignatureRecognizer.h"
#include "recog/stave/StaveTestPage.h"

namespace cant::recog::test {
namespace {

constexpr int kTop = 200, kS = 20;
int PosY(int p) { return kTop + p * kS / 2; }

class DrawnFlats : public ISignClassifier {
 public:
  std::vector<CRecogBox> flats;
  int ClassifySign(const CRecogBox& b) override {
    const int cx = b.x + b.width / 2, cy = b.y + b.height / 2;
    for (const auto& f : flats)
      if (cx >= f.x && cx < f.x + f.width && cy >= f.y && cy < f.y + f.height) return kLabelFlat;
    return 171;
  }
};

struct FlatPage {
  FlatPage() : page(Spec()) {
    kpage.runs = &page.ctx.runLengths;
    kpage.buffer = buffer.data();
    kpage.classifier = &oracle;
    stave.record = &page.Record(0);
  }
  static cant::pages::PageSpec Spec() {
    auto spec = SmallPage(1100, 500);
    spec.staves.push_back(MakeStave(kTop, 50, 1000, kS, 2));
    return spec;
  }
  // A flat at position p with its stroke at x: two spacings above y(p) to half one below.
  void Flat(int x, int p) {
    const int y = PosY(p);
    page.Fill(x, y - 40, x + 2, y + 10);
    page.Fill(x + 2, y - 10, x + 12, y - 7);
    page.Fill(x + 10, y - 10, x + 13, y + 6);
    page.Fill(x + 2, y + 6, x + 13, y + 10);
    Segment({x, y - 40, 2, 50});
    oracle.flats.push_back({x - 3, y - 40, 20, 50});
  }
  void Segment(const CRecogBox& b) {
    segments.push_back(b);
    std::sort(segments.begin(), segments.end(), [](const CRecogBox& a, const CRecogBox& c) { return a.x > c.x; });
  }
  const KeySignStave& Stave() {
    page.Encode();
    stave.segments = segments.data();
    stave.segmentCount = static_cast<int>(segments.size());
    return stave;
  }
  StavePage page;
  std::vector<int16_t> buffer = std::vector<int16_t>(4096);
  DrawnFlats oracle;
  KeySignPage kpage;
  KeySignStave stave;
  std::vector<CRecogBox> segments;
};

TEST(FlatRecognizers, TrebleRowOfTwoFlats) {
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
  f.kpage.capacity = 0;
  std::vector<KeySignatureCandidate> c(1);
  TrebleFlatSignatureRecognizer r(f.kpage);
  const KeySignStave& st = f.Stave();
  EXPECT_EQ(r.RecognizeAll(&st, 1, c.data()), 0);
}

TEST(FlatRecognizers, BassRowFollowsItsRules) {
  FlatPage f;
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
    EXPECT_FALSE(r.ConfirmFlat(st, 4, stroke, true).width == 0);
  }
  f.Segment({128, PosY(-2), 2, 100});  // a note's stem through the box, far below it
  const KeySignStave& st = f.Stave();
  EXPECT_EQ(r.ConfirmFlat(st, 4, stroke, true), CRecogBox{});
  EXPECT_NE(r.ConfirmFlat(st, 4, stroke, false), CRecogBox{});
}

TEST(FlatRecognizers, RuleGroupsByClef) {
  FlatPage f;
  FlatSignatureRecognizer soprano(f.kpage, 5), none(f.kpage, 4);
  EXPECT_EQ(soprano.Group(6).ruleCount, 2);  // the seventh flat as the sixth
  EXPECT_EQ(soprano.Group(1).distantCount, 1);
  EXPECT_EQ(soprano.Group(1).distant[0].crossing, 1);
  EXPECT_EQ(soprano.Group(0).rules[0].position, -3);
  EXPECT_EQ(none.Group(0).ruleCount, 0);
}

}  // namespace
}  // namespace cant::recog::test
