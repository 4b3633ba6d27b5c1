#include <gtest/gtest.h>

#include <vector>

#include "StemPageFixture.h"
#include "recog/locpage/LocManagers.h"
#include "recog/stave/StaffSteps.h"
#include "recog/stem/GraceNotes.h"
#include "recog/stem/StemlessGroups.h"
#include "recog/text/GlyphLinearClassifiers.h"
#include "recog/text/TextImage.h"

namespace cant::recog {
namespace {

using test::NewStem;
using test::StavesPage;
using test::StemPage;

// One stave of spacing 20 (lines at 200 .. 280), hollow heads 12 wide; a grace note's stroke
// at x 785 .. 787 from 205 to 250 with a small filled head at its foot, left of a stem at 800.
struct GracePage {
  GracePage() {
    page.page.Fill(785, 205, 787, 250);
    page.page.Fill(778, 243, 787, 251);
    page.page.Encode();
    Params().hollowHeadMean = 12;
  }
  CLocStaveParams& Params() { return page.Params(0); }
  int Find(int stemLeft, char answer) {
    auto stem = NewStem(CRect(stemLeft, 170, stemLeft + 3, 280), 0);
    return FindGraceNote(*stem, 0, graces, Params(), page.ctx, [this, answer](const CImage& glyph) {
      glyphs.push_back(glyph);
      return answer;
    });
  }
  StemPage page{StavesPage(20, 1), {}};
  CLocMgrGraceNotes graces{nullptr};
  std::vector<CImage> glyphs;
};

int Ink(const CImage& image) {
  int n = 0;
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) n += image.GetPixel(x, y);
  return n;
}

TEST(GraceNotes, EveryAnswerButZeroHandsANoteToTheManager) {
  for (const char answer : {'0', '1', '2', ' '}) {
    GracePage f;
    const int found = f.Find(800, answer);
    ASSERT_EQ(f.glyphs.size(), 1u) << answer;
    // The cut glyph holds the stroke and the head as ink.
    EXPECT_GT(Ink(f.glyphs[0]), 46 * 2) << answer;
    if (answer == '0') {
      EXPECT_EQ(found, 0);
      EXPECT_EQ(f.graces.GetCount(), 0);
      continue;
    }
    ASSERT_EQ(found, 1) << answer;
    ASSERT_EQ(f.graces.GetCount(), 1);
    const auto* item = f.graces.GraceItem(0);
    EXPECT_EQ(item->key, 0);
    const CRect box = item->rect;
    EXPECT_LE(box.left, 785);
    EXPECT_GE(box.right, 787);
    EXPECT_EQ(box.Width(), 12);
    EXPECT_EQ(f.glyphs[0].Width(), box.Width());
    EXPECT_EQ(f.glyphs[0].Height(), box.Height());
    ASSERT_EQ(item->stems.size(), 1u);
    const CLocStem& stem = item->stems[0];
    EXPECT_EQ(stem.noteCount, 1);
    EXPECT_EQ(stem.stemRect, box);
    EXPECT_EQ(stem.boundingRect, box);
    EXPECT_EQ(stem.notes[0].headRect, box);
    EXPECT_EQ(stem.notes[0].symbolKind, kAccidentalNone);
    const int step = StaffStepOfBox(f.Params(), CRect(box.left, box.bottom - 6, box.right, box.bottom));
    EXPECT_EQ(static_cast<int>(stem.notes[0].key), step);
  }
}

TEST(GraceNotes, NothingWithoutAStrokeOrRoomAtTheLeftEdge) {
  GracePage f;
  // No stroke left of a stem at 1000; a stem 4 pixels from the left edge leaves no box.
  EXPECT_EQ(f.Find(1000, '1'), 0);
  EXPECT_EQ(f.Find(4, '1'), 0);
  EXPECT_TRUE(f.glyphs.empty());
  EXPECT_EQ(f.graces.GetCount(), 0);
}

TEST(GraceNotes, TwoStemsSharingOneGraceNoteAddItOnce) {
  GracePage f;
  EXPECT_EQ(f.Find(800, '2'), 1);
  EXPECT_EQ(f.Find(801, '2'), 0);
  EXPECT_EQ(f.graces.GetCount(), 1);
}

// A table reading the first three features straight as the three class scores.
struct IdentityTable {
  double scale[kGlyphFeatureCount];
  double offset[kGlyphFeatureCount] = {};
  double weights[kGlyphFeatureCount * 3] = {};
  GlyphLinearTable table;
  IdentityTable() {
    for (double& s : scale) s = 1;
    for (int j = 0; j < 3; ++j) weights[j * 3 + j] = 1;
    table = {scale, offset, weights, {0, 0, 0}};
  }
};

TEST(GlyphLinearDecide, BestPositiveScoreEarlierOnTiesNeverZero) {
  struct Case {
    double a, b, c;
    int best, second;
    double score;
  };
  const Case cases[] = {
      {-1, -2, -3, -1, -1, 0},     // nothing above 0
      {0, 0, 0, -1, -1, 0},        // exactly 0 never wins
      {0, 0.5, 0, 1, -1, 0.5},
      {2, 2, 1, 0, 1, 2},          // equal best: the earlier class
      {1, 3, 2, 1, 2, 3},          // the runner-up taken after the best
      {1, 2, 3, 2, 1, 3},
  };
  const IdentityTable t;
  for (const Case& c : cases) {
    CVector features(kGlyphFeatureCount), scaled;
    features.SetAt(0, c.a);
    features.SetAt(1, c.b);
    features.SetAt(2, c.c);
    double best = -9;
    int second = -9;
    EXPECT_EQ(GlyphLinearDecide(t.table, features, scaled, best, second), c.best) << c.a << c.b << c.c;
    EXPECT_EQ(second, c.second) << c.a << c.b << c.c;
    EXPECT_DOUBLE_EQ(best, c.score);
  }
}

TEST(GlyphLinearDecide, FeaturesScaledAndBiasesSubtracted) {
  IdentityTable t;
  t.scale[0] = 0.5;
  t.offset[0] = -1;
  t.table.biases = {0.5, 0, 0};
  CVector features(kGlyphFeatureCount), scaled;
  features.SetAt(0, 6);  // scaled 2, score 1.5
  double best = 0;
  int second = 0;
  EXPECT_EQ(GlyphLinearDecide(t.table, features, scaled, best, second), 0);
  EXPECT_DOUBLE_EQ(scaled.GetAt(0), 2);
  EXPECT_DOUBLE_EQ(best, 1.5);
}

TEST(StemlessGlyphClassifier, TableAndAnswers) {
  const GlyphLinearTable& t = CStemlessGlyphClassifier::Table();
  EXPECT_DOUBLE_EQ(t.scale[0], 0.043478);
  EXPECT_DOUBLE_EQ(t.offset[0], -0.47826);
  EXPECT_DOUBLE_EQ(t.biases[0], -3.152806887);
  EXPECT_DOUBLE_EQ(t.biases[1], 0.507366622);
  EXPECT_DOUBLE_EQ(t.biases[2], 1.64544026);
  // A plain stroke with no head is no grace note; a stroke with a small filled head at its
  // foot is one (with or without a slash); an empty glyph answers one of the labels.
  CImage stroke(14, 50);
  stroke.Fill(0);
  for (int y = 0; y < 50; ++y)
    for (int x = 6; x < 8; ++x) stroke.SetPixel(x, y, 1);
  CImage grace = stroke;
  for (int y = 41; y < 50; ++y)
    for (int x = 0; x < 8; ++x) grace.SetPixel(x, y, 1);
  CStemlessGlyphClassifier classifier;
  EXPECT_EQ(classifier.Classify(stroke), '0');
  const char answer = classifier.Classify(grace);
  EXPECT_TRUE(answer == '1' || answer == '2') << answer;
  EXPECT_NE(std::string("012 ").find(CStemlessGlyphClassifier().Classify(CImage())), std::string::npos);
}

}  // namespace
}  // namespace cant::recog

namespace cant::recog {
namespace {

// Stave lines at 200 .. 280 (spacing 20): ledger lines above at 180 and 160, below at 300
// and 320, each 40 columns wide; hollow heads (outlines) on the outer ledger lines.
TEST(StemlessLedgerLines, CountedBetweenTheHeadAndTheStave) {
  StemPage page{StavesPage(20, 1), {}};
  for (const int y : {180, 160, 300, 320}) page.page.Fill(490, y - 1, 530, y + 1);
  for (const int y : {160, 320}) {
    page.page.Fill(498, y - 9, 522, y - 7);
    page.page.Fill(498, y + 7, 522, y + 9);
    page.page.Fill(498, y - 9, 500, y + 9);
    page.page.Fill(520, y - 9, 522, y + 9);
  }
  page.page.Encode();
  const CLocStaveParams& params = page.Params(0);
  struct Case {
    int step;
    CRect head;
    int lines;
  };
  const Case cases[] = {
      {140, CRect(498, 151, 523, 170), 2},
      {124, CRect(498, 311, 523, 330), 2},
      {138, CRect(498, 171, 523, 190), 1},
      {126, CRect(498, 291, 523, 310), 1},
      {130, CRect(498, 251, 523, 270), 0},  // on the stave: no search
      {136, CRect(498, 191, 523, 210), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CountStemlessLedgerLines(page.ctx, c.step, c.head, params), c.lines) << c.step;

  // A group's claim: its highest step measured at its last head.
  CLocStem group;
  group.Reset(nullptr, true);
  group.AddNote(124, cases[1].head);
  group.AddNote(140, cases[0].head);
  ClaimStemlessLedgerLines(page.ctx, group, params);
  EXPECT_EQ(group.claimCount, 2);
  EXPECT_EQ(group.claimRect, cases[0].head);
}

}  // namespace
}  // namespace cant::recog
