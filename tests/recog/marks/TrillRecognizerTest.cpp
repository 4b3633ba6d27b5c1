// The trill sign recogniser on a generated page: the music font's sign above the first of two
// staves (top lines 200 and 450, spacing 20), a net that answers from a fixed code.
#include <gtest/gtest.h>

#include "MarkPage.h"
#include "recog/marks/TrillRecognizer.h"

namespace cant::recog::test {
namespace {

class FixedTrillNet : public ITrillClassifier {
 public:
  explicit FixedTrillNet(int code) : code_(code) {}
  int ClassifyTrill(const CRecogBox& square, float& score) override {
    ++asked;
    last = square;
    score = 0.9f;
    return code_;
  }
  int asked = 0;
  CRecogBox last;

 private:
  int code_;
};

struct TrillPage {
  // The sign at x with its origin at staff step `step` of the first stave.
  explicit TrillPage(double step = 12, double x = 400) : page(Spec(step, x)), trills(page.ctx.runLengths, *page.ctx.staveTable) {
    trills.SetClassifier(&net);
  }
  static cant::pages::PageSpec Spec(double step, double x) {
    auto spec = SmallPage(1000, 700);
    spec.staves.push_back(MakeStave(kMarkTop, 50, 950, kMarkSpacing, 2));
    spec.staves.push_back(MakeStave(450, 50, 950, kMarkSpacing, 2));
    spec.glyphs.push_back({"ornamentTrill", 0, step, x});
    return spec;
  }
  CRecogBox Sign() const {
    const auto& b = page.generated.truth.symbols[0].box;
    return {int(b.left), int(b.top), int(b.right - b.left) + 1, int(b.bottom - b.top) + 1};
  }
  // The blob pass's piece of the sign: its left part.
  CRecogBox Blob() const {
    const CRecogBox s = Sign();
    return {s.x, s.y, s.width / 2, s.height};
  }
  StavePage page;
  FixedTrillNet net{kTrillCode};
  CTrillRecognizer trills;
};

TEST(TrillRecognizer, TheSignAboveAStaveIsGrownWholeAndAskedOfTheNet) {
  TrillPage p;
  CRecogBox out;
  ASSERT_EQ(p.trills.Recognize(p.Blob(), out), kTrillCode);
  const CRecogBox sign = p.Sign();
  EXPECT_LE(std::abs(out.x - sign.x), 1);
  EXPECT_LE(std::abs(out.x + out.width - sign.x - sign.width), 2);
  EXPECT_EQ(p.net.asked, 1);
  // The square asked is twice the sign's longer side, around it.
  EXPECT_EQ(p.net.last.width, 2 * std::max(out.width, out.height));
  // The net's no is no trill.
  TrillPage no;
  FixedTrillNet reject(0);
  no.trills.SetClassifier(&reject);
  EXPECT_EQ(no.trills.Recognize(no.Blob(), out), 0);
}

TEST(TrillRecognizer, BlobsOnAStaveBelowTheLastOrTooShortAreRejectedBeforeTheNet) {
  struct Case {
    const char* what;
    CRecogBox blob;
  };
  TrillPage p;
  for (const Case& c : {Case{"touching the first stave's band", {400, 195, 10, 10}},
                        Case{"below the last stave", {400, 560, 20, 20}},
                        Case{"no ink: nothing grows", {700, 100, 20, 20}}}) {
    CRecogBox out;
    EXPECT_EQ(p.trills.Recognize(c.blob, out), 0) << c.what;
  }
  // A stroke shorter than a line spacing.
  TrillPage low;
  low.page.Fill(700, 120, 715, 135);
  low.page.Encode();
  CRecogBox out;
  EXPECT_EQ(low.trills.Recognize({700, 120, 15, 15}, out), 0);
  EXPECT_EQ(p.net.asked + low.net.asked, 0);
  EXPECT_TRUE(p.trills.MeetsAnyStave({400, 195, 10, 10}));
  EXPECT_TRUE(p.trills.IsBelowLastStave({400, 560, 20, 20}));
  EXPECT_EQ(p.trills.FindOwnStave({400, 100, 20, 20}), 0);
  EXPECT_EQ(p.trills.FindOwnStave({400, 300, 20, 20}), 1);
}

TEST(TrillRecognizer, ASignWhoseWaveRunsOnFromItsRIsCutFromTheWave) {
  // The wave drawn on from the sign's right edge as one stroke, eight spacings long: the sign's
  // ink outgrows the tracing limit; it is cut from the wave where the wave's thin stroke starts.
  TrillPage p;
  const CRecogBox sign = p.Sign();
  const int y = sign.y + sign.height / 2;
  for (int x = sign.x + sign.width - 3; x < sign.x + sign.width + 160; ++x) {
    const int dy = std::abs((x % 16) - 8) / 2;  // a zigzag 4 high
    p.page.Fill(x, y + dy - 2, x + 1, y + dy + 2);
  }
  p.page.Encode();
  const int limit = (5 * kMarkSpacing + 1) / 2;
  ASSERT_EQ(p.trills.TraceRegion(sign.x + 2, y, limit, limit).width, 0) << "the wave belongs to the sign's ink";
  CRecogBox out;
  ASSERT_EQ(p.trills.Recognize(p.Blob(), out), kTrillCode);
  EXPECT_LE(std::abs(out.x - sign.x), 1);
  EXPECT_LE(std::abs(out.x + out.width - sign.x - sign.width), 3);
  EXPECT_LE(std::abs(out.y - sign.y), 1);
  EXPECT_LE(std::abs(out.height - sign.height), 2);
  // Ink that runs on upwards or downwards as well is no sign: nothing is cut from it.
  TrillPage tall;
  const CRecogBox t = tall.Sign();
  tall.page.Fill(t.x + t.width - 3, t.y - 60, t.x + t.width + 200, t.y - 56);
  tall.page.Fill(t.x + t.width - 3, t.y - 60, t.x + t.width, t.y + t.height / 2);
  tall.page.Encode();
  EXPECT_EQ(tall.trills.Recognize(tall.Blob(), out), 0);
}

TEST(TrillRecognizer, ASignAtThePageEdgeAsksNothing) {
  // Its square would leave the page: no trill, the net is not asked.
  TrillPage p(12, 3);
  CRecogBox out;
  EXPECT_EQ(p.trills.Recognize(p.Blob(), out), 0);
  EXPECT_EQ(p.net.asked, 0);
}

TEST(TrillRecognizer, ASignInsideAWordIsNoTrill) {
  TrillPage p;
  const CRecogBox sign = p.Sign();
  // Letters of the word's ink on both sides, as heavy as the sign.
  p.page.Fill(sign.x - sign.width, sign.y, sign.x - 2, sign.y + sign.height);
  p.page.Fill(sign.x + sign.width + 2, sign.y, sign.x + 2 * sign.width, sign.y + sign.height);
  p.page.Encode();
  CRecogBox out;
  ASSERT_EQ(p.trills.Recognize(p.Blob(), out), kTrillCode);  // not read as text yet
  p.trills.SetTextBoxes({CRect(sign.x - sign.width, sign.y - 5, sign.x + 2 * sign.width, sign.y + sign.height + 5)});
  EXPECT_EQ(p.trills.Recognize(p.Blob(), out), 0);
}

TEST(TrillRecognizer, ShapeTestsOnBoxes) {
  TrillPage p;
  // Proportions: at least three quarters of a spacing wide, 0.8 to 1.5 times as wide as high.
  EXPECT_TRUE(CTrillRecognizer::CheckProportions({0, 0, 20, 20}, 20));
  EXPECT_FALSE(CTrillRecognizer::CheckProportions({0, 0, 14, 14}, 20));
  EXPECT_FALSE(CTrillRecognizer::CheckProportions({0, 0, 31, 20}, 20));
  EXPECT_FALSE(CTrillRecognizer::CheckProportions({0, 0, 15, 20}, 20));
  // A corner without area is not empty; a white one is.
  EXPECT_FALSE(p.trills.IsTopLeftEmpty({700, 100, 1, 3}));
  EXPECT_TRUE(p.trills.IsTopLeftEmpty({700, 100, 20, 20}));
}

}  // namespace
}  // namespace cant::recog::test
