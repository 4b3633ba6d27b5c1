// Beam stubs grown toward the stem's end, stacked beams counted again, the stroke box of a
// small note, head mask boxes, and two stems whose rectangles meet.
#include <gtest/gtest.h>

#include "StemPageFixture.h"
#include "recog/stem/BeamSegment.h"
#include "recog/stem/StemAnalysis.h"

namespace cant::recog::test {
namespace {

std::unique_ptr<CLocStem> BareStem(const CRect& r) {
  auto s = std::make_unique<CLocStem>();
  s->Reset(nullptr, true);
  s->stemRect = s->boundingRect = r;
  s->valid = 1;
  return s;
}

void AddHead(CLocStem& s, int key, const CRect& head, bool solid) {
  CLocNote& n = s.notes[s.noteCount++];
  n.Clear();
  n.key = static_cast<unsigned>(key);
  n.headRect = head;
  n.leftOfStem = head.right <= s.stemRect.left ? 1 : 0;
  n.solid = solid ? 1 : 0;
  n.accepted = 1;
  s.BuildNoteOrder();
  s.UpdateHeadRects();
}

TEST(BeamRecount, TotalThicknessAgainstTheMean) {
  struct Case {
    int valid, count, thickness, mean;
    int wantCount, wantThickness;
  };
  const Case cases[] = {
      {1, 2, 8, 8, 2, 8},     // as expected
      {1, 2, 5, 8, 1, 10},    // 10 + 4 < 16: one beam fewer
      {1, 2, 14, 8, 3, 9},    // 16 < 28 - 4: one more, (28 + 1) / 3
      {1, 2, -14, 8, 3, 9},   // the thickness sign goes, the total counts
      {1, 3, 6, 8, 2, 9},     // 18 + 4 < 24: (18 + 1) / 2
      {1, 3, 7, 8, 3, 7},     // 21 + 4 is not below 24
      {1, 1, 3, 8, 1, 3},     // one beam: untouched
      {0, 2, 5, 8, 2, 5},     // invalid: untouched
      {1, 2, 0, 8, 2, 0},     // no thickness: untouched
      {1, 2, 9, 0, 2, 9},     // no beam mean yet: untouched
  };
  for (const Case& c : cases) {
    CLocSegment seg;
    seg.valid = c.valid;
    seg.beamCount = c.count;
    seg.thickness = c.thickness;
    CLocStaveParams params;
    params.beamThicknessMean = c.mean;
    ReestimateBeamCount(seg, params);
    EXPECT_EQ(seg.beamCount, c.wantCount) << c.count << " " << c.thickness;
    EXPECT_EQ(seg.thickness, c.wantThickness) << c.count << " " << c.thickness;
  }
  EXPECT_TRUE(SlopesAgree(0.1, 0.99));
  EXPECT_FALSE(SlopesAgree(0.1, 1.0));
}

TEST(BeamRecount, EndSegmentOnlyWithSeveralBeams) {
  auto s = BareStem(CRect(500, 100, 503, 300));
  CLocStaveParams params;
  params.beamThicknessMean = 8;
  for (int end = 0; end < 2; ++end) {
    CLocSegment& seg = s->GetSegmentFit(end);
    seg.valid = 1;
    seg.beamCount = 2;
    seg.thickness = 5;
  }
  CLocStemAnalysis::ReestimateEndBeamCount(*s, params, 1);
  EXPECT_EQ(s->segmentFits[1].beamCount, 1);
  EXPECT_EQ(s->segmentFits[0].beamCount, 2);
}

struct Page {
  Page() : page(StavesPage(20, 1), {}) {}
  int LineY(int i) const { return page.page.Record(0).samples[0].lineY[i]; }
  StemPage page;
};

TEST(MaskBox, GrownByAQuarterAndPulledToLines) {
  Page f;
  const CLocStaveParams& params = f.page.Params(0);
  const int y1 = f.LineY(1);
  // A head in the space under line 1: grown by 4 rows, both ends land 2 rows past a line.
  CRect head(500, y1 + 2, 524, y1 + 18);
  EXPECT_EQ(CLocStemAnalysis::GetMaskBox(head, params), CRect(500, y1, 524, y1 + 20));
  // Far above the stave nothing pulls the grown box in.
  CRect high(500, 40, 524, 56);
  EXPECT_EQ(CLocStemAnalysis::GetMaskBox(high, params), CRect(500, 36, 524, 60));
  // A head on a line: the grown ends lie 12 rows from the neighbouring lines, not pulled.
  CRect on(500, y1 - 8, 524, y1 + 8);
  EXPECT_EQ(CLocStemAnalysis::GetMaskBox(on, params), CRect(500, y1 - 12, 524, y1 + 12));
}

TEST(StrokeBox, StrokeLengthsAndGrowth) {
  struct Case {
    int top, bottom;  // the drawn stroke
    bool found;
    CRect box;
  };
  // Spacing 20, hollow head width 12: the stroke must be 30 to 62 rows inside the rectangle
  // (590, 90, 620, 150), its tallest column at least 32, and after growing at most 70 rows.
  const Case cases[] = {
      {100, 144, true, CRect(594, 100, 606, 144)},
      {100, 128, false, {}},                        // 1.4 spacings
      {100, 160, true, CRect(594, 100, 606, 160)},  // grown down to 3 spacings
      {100, 180, false, {}},                        // grown to 4 spacings
      {80, 130, true, CRect(594, 80, 606, 130)},    // the top follows the run up
  };
  for (const Case& c : cases) {
    Page f;
    f.page.page.Fill(600, c.top, 604, c.bottom);
    f.page.page.Encode();
    CLocStaveParams& params = f.page.Params(0);
    params.hollowHeadMean = 12;
    CRect r(590, 90, 620, 150);
    EXPECT_EQ(CLocStemAnalysis::FindStrokeBox(f.page.ctx, r, params), c.found) << c.top << ".." << c.bottom;
    EXPECT_EQ(r, c.found ? c.box : CRect(590, 90, 620, 150)) << c.top << ".." << c.bottom;
  }
}

TEST(StrokeBox, TooLittleInkIsNoStroke) {
  Page f;
  f.page.page.Fill(600, 100, 604, 144);
  f.page.page.Encode();
  CLocStaveParams& params = f.page.Params(0);
  params.hollowHeadMean = 14;  // 196 > 4 x 44 pixels
  CRect r(590, 90, 620, 150);
  EXPECT_FALSE(CLocStemAnalysis::FindStrokeBox(f.page.ctx, r, params));
}

TEST(SymbolOverlap, AccidentalOfTheRightStemCutsTheLeftOne) {
  Page f;
  const CLocStaveParams& params = f.page.Params(0);
  const int H = params.staveHeight;  // 80
  auto left = BareStem(CRect(500, 100, 503, 300));
  auto right = BareStem(CRect(560, 200, 563, 400));
  AddHead(*left, 130, CRect(503, 280, 527, 298), true);  // below the cut: removed
  AddHead(*right, 128, CRect(536, 380, 560, 398), true);
  right->notes[0].symbolKind = kAccidentalSharp;
  right->notes[0].symbolRect = CRect(495, 250, 515, 290);
  bool leftIsThis = false;
  EXPECT_TRUE(CLocStemAnalysis::ResolveSymbolOverlap(*right, *left, leftIsThis, params));
  EXPECT_FALSE(leftIsThis);
  EXPECT_EQ(left->stemRect.bottom, 250);
  EXPECT_EQ(left->noteCount, 0);
  EXPECT_GE(left->stemRect.Height(), (3 * H + 2) / 4);

  // A head above the cut stays: false.
  auto l2 = BareStem(CRect(500, 100, 503, 300));
  AddHead(*l2, 136, CRect(503, 100, 527, 118), true);
  AddHead(*l2, 130, CRect(503, 280, 527, 298), true);
  EXPECT_FALSE(CLocStemAnalysis::ResolveSymbolOverlap(*l2, *right, leftIsThis, params));
  EXPECT_TRUE(leftIsThis);
  EXPECT_EQ(l2->noteCount, 1);
  EXPECT_EQ(l2->notes[0].key, 136u);

  // A cut leaving less than (3H + 2) / 4 rows answers at once.
  auto l3 = BareStem(CRect(500, 200, 503, 300));
  AddHead(*l3, 136, CRect(503, 200, 527, 218), true);
  EXPECT_TRUE(CLocStemAnalysis::ResolveSymbolOverlap(*l3, *right, leftIsThis, params));
  EXPECT_EQ(l3->noteCount, 1);

  // Stems overlapping in x are not this test's business.
  auto l4 = BareStem(CRect(561, 100, 564, 300));
  EXPECT_FALSE(CLocStemAnalysis::ResolveSymbolOverlap(*l4, *right, leftIsThis, params));
  EXPECT_EQ(l4->stemRect, CRect(561, 100, 564, 300));
}

TEST(SymbolOverlap, HeadUnderTheSymbolGoes) {
  Page f;
  const CLocStaveParams& params = f.page.Params(0);  // (H + 4) / 8 = 10
  auto left = BareStem(CRect(500, 100, 503, 300));
  auto right = BareStem(CRect(600, 100, 603, 300));
  AddHead(*left, 130, CRect(503, 200, 527, 218), true);
  AddHead(*right, 130, CRect(576, 200, 600, 218), true);
  right->notes[0].symbolKind = kAccidentalFlat;
  bool leftIsThis = false;
  for (int overlap : {9, 10}) {
    left->notes[0].Clear();
    left->noteCount = 0;
    AddHead(*left, 130, CRect(503, 200, 527, 218), true);
    right->notes[0].symbolRect = CRect(527 - overlap, 190, 540, 218);
    const bool gone = CLocStemAnalysis::ResolveSymbolOverlap(*left, *right, leftIsThis, params);
    EXPECT_EQ(gone, overlap >= 10) << overlap;
    EXPECT_EQ(left->noteCount, overlap >= 10 ? 0 : 1) << overlap;
  }
}

TEST(FlagOverlap, HollowHeadsUnderAFlag) {
  Page f;
  const CLocStaveParams& params = f.page.Params(0);
  auto flagged = BareStem(CRect(500, 100, 503, 260));
  AddHead(*flagged, 128, CRect(476, 242, 500, 260), true);
  flagged->flagCount = 1;
  flagged->flagRect = CRect(503, 100, 530, 160);
  auto other = BareStem(CRect(540, 100, 543, 200));
  other->stemDown = 1;
  AddHead(*other, 136, CRect(505, 120, 540, 138), false);
  other->headsRect = CRect(499, 120, 540, 138);  // reaches the flagged stem
  bool second = true;
  EXPECT_TRUE(CLocStemAnalysis::ResolveFlagOverlap(*flagged, *other, second, params));
  EXPECT_FALSE(second);
  EXPECT_EQ(other->noteCount, 0);

  // Asked the other way round the second round answers.
  auto other2 = BareStem(CRect(540, 100, 543, 200));
  other2->stemDown = 1;
  AddHead(*other2, 136, CRect(505, 120, 540, 138), false);
  other2->headsRect = CRect(499, 120, 540, 138);
  EXPECT_TRUE(CLocStemAnalysis::ResolveFlagOverlap(*other2, *flagged, second, params));
  EXPECT_TRUE(second);

  // A solid head under the flag stays, and so does the stem.
  auto other3 = BareStem(CRect(540, 100, 543, 200));
  other3->stemDown = 1;
  AddHead(*other3, 136, CRect(505, 120, 540, 138), true);
  other3->headsRect = CRect(499, 120, 540, 138);
  EXPECT_FALSE(CLocStemAnalysis::ResolveFlagOverlap(*flagged, *other3, second, params));
  EXPECT_EQ(other3->noteCount, 1);

  // Same direction, starting less than H / 3 right of the flagged stem, no right heads.
  auto near = BareStem(CRect(520, 100, 523, 260));
  AddHead(*near, 130, CRect(496, 200, 520, 218), true);
  near->headsRect = CRect(496, 200, 520, 218);
  EXPECT_TRUE(CLocStemAnalysis::ResolveFlagOverlap(*flagged, *near, second, params));
  EXPECT_EQ(near->noteCount, 1);
}

TEST(BeamStub, LinesAddedTowardTheStemEnd) {
  Page f;
  // A stem with three short beam stubs on its right at its top, 8 thick, 4 apart; the stub
  // knows only the lowest one.
  f.page.page.Fill(600, 60, 604, 300);
  for (int k = 0; k < 3; ++k) f.page.page.Fill(604, 60 + 12 * k, 622, 68 + 12 * k);
  f.page.page.Encode();
  auto s = BareStem(CRect(600, 60, 604, 300));
  CLocBeamStub& b = s->topStub;
  b.rightCount = 1;
  b.firstLineY = 84;
  b.lastRightLineY = 96;
  b.step = 12;
  CLocStemAnalysis::ExtendBeamStub(*s, f.page.ctx, 0, f.page.Params(0));
  EXPECT_EQ(b.rightCount, 3);
  EXPECT_EQ(b.leftCount, 0);
  EXPECT_NEAR(b.firstLineY, 60, 3);

  // Nothing without lines.
  auto bare = BareStem(CRect(600, 60, 604, 300));
  bare->topStub.step = 12;
  bare->topStub.firstLineY = 84;
  CLocStemAnalysis::ExtendBeamStub(*bare, f.page.ctx, 0, f.page.Params(0));
  EXPECT_EQ(bare->topStub.firstLineY, 84);
  EXPECT_EQ(bare->topStub.rightCount, 0);
}

}  // namespace
}  // namespace cant::recog::test
