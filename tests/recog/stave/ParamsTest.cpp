// Stave parameters: running means, beam thickness, fuzzy scores, transfer buffers, the set-up
// from a generated stave and its line weight.
#include <gtest/gtest.h>

#include "StaveTestPage.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocStaveParams.h"

namespace cant::recog::test {
namespace {

TEST(StaveParams, RunningMeansAndBeamThickness) {
  CLocStaveParams p;
  p.Init();
  p.solidHeadMean = p.solidHeadSum = 10;
  p.solidHeadCount = 1;
  EXPECT_EQ(p.AddSolidHeadWidth(11), 11);
  EXPECT_EQ(p.AddSolidHeadWidth(11), 11);
  p.hollowHeadMean = p.hollowHeadSum = 20;
  p.hollowHeadCount = 1;
  EXPECT_EQ(p.AddHollowHeadWidth(23), 22);  // (43 + 1) / 2

  p.ResetBeamThickness(6);
  EXPECT_EQ(p.AddBeamThickness(8, 0), 8);  // (6 + 32 + 2) / 5
  EXPECT_EQ(p.AddBeamThickness(30, 4), 0) << "quality 4 is refused with its weight";
  EXPECT_EQ(p.beamThicknessMean, 8);
  EXPECT_EQ(p.beamWeightSum, 5);
  EXPECT_EQ(p.AddBeamThickness(13, 3), 9);  // weight 1: (38 + 13 + 3) / 6
}

TEST(StaveParams, FuzzyScore) {
  FuzzyRecord r[3] = {{1, 0, 10, 4, 6, 2, 0}, {3, 0, 10, 2, 8, 5, 0}, {}};
  EXPECT_DOUBLE_EQ(FuzzyScore(r, 3), 0.875);
  EXPECT_DOUBLE_EQ(r[2].value, 0.875);
  EXPECT_DOUBLE_EQ(r[2].membership, 0.875);
  EXPECT_DOUBLE_EQ(r[0].membership, 0.5);

  FuzzyRecord edge[2] = {{1, 4, 10, 4, 6, 4, 0}, {}};
  EXPECT_DOUBLE_EQ(FuzzyScore(edge, 2), 1.0) << "the plateau test comes first";
  FuzzyRecord one[1] = {{1, 0, 1, 0, 1, 7, 7}};
  EXPECT_DOUBLE_EQ(FuzzyScore(one, 1), 0.0);
  EXPECT_DOUBLE_EQ(one[0].value, 0.0);
  FuzzyRecord weightless[2] = {{0, 0, 10, 2, 8, 5, 0}, {}};
  EXPECT_DOUBLE_EQ(FuzzyScore(weightless, 2), 0.0);
}

TEST(StaveParams, TransferBuffers) {
  CLocStaveParams p;
  p.Init();
  EXPECT_THROW(p.GetTransferBuffer(4), CLocExc_BadStaveParamsTrBuf);
  int16_t storage[kTransferBufferCount][4] = {};
  int16_t* table[kTransferBufferCount];
  for (int i = 0; i < kTransferBufferCount; ++i) table[i] = storage[i];
  p.SetTransferBuffers(table);
  EXPECT_EQ(p.GetTransferBuffer(5), storage[5]);
  for (int bad : {-1, 11}) {
    try {
      p.GetTransferBuffer(bad);
      FAIL() << bad;
    } catch (const CLocExc_BadStaveParamsTrBufNum& e) {
      EXPECT_EQ(e.index, bad);
    }
  }
}

TEST(StaveParams, SetUpFromAGeneratedStave) {
  cant::pages::PageSpec spec = SmallPage(1200, 600);
  spec.staves.push_back(MakeStave(200, 100, 1100, 20, 3, 5, 10));
  StavePage page(spec);
  const RecogStaveRecord& rec = page.Record(0);
  const uint16_t widths = InitialHeadWidths(rec);
  EXPECT_EQ(widths & 0xFF, 23);
  EXPECT_EQ(widths >> 8, 25);
  CLocStaveParams p;
  p.Init();
  p.SetFromStave(&rec, page.pageSize, widths & 0xFF, widths >> 8, 17);
  EXPECT_EQ(p.valid, 1);
  EXPECT_EQ(p.staveHeight, 80);
  EXPECT_EQ(p.solidHeadMean, 23);
  EXPECT_EQ(p.hollowHeadMean, 25);
  EXPECT_EQ(p.medianLineInk, 17);
  // e = 10; d = the record's summed line weight 15, above its floor of 8: (10 + 9 + 2) / 2.
  EXPECT_EQ(p.beamThicknessMean, 10);
  EXPECT_NEAR(p.slope, -10.0 / 1000, 0.002);
  const CPoint origin = p.GetStaveOrigin();
  EXPECT_EQ(origin.x, 100);
  EXPECT_EQ(p.TopLineAt(1099), rec.samples[8].lineY[0]);
  EXPECT_EQ(p.ClipRect(CRect(-5, -5, 5000, 5000)), CRect(0, 0, 1199, 599));

  // One sampled column: the estimates are set, then the cut is reported.
  page.FillStaveTable(1);
  CLocStaveParams q;
  q.Init();
  q.slope = 3.0;
  EXPECT_THROW(q.SetFromStave(&page.Record(0), page.pageSize, 23, 25, 9), CLocExc_BadStaveParamsCut);
  EXPECT_EQ(q.valid, 1);
  EXPECT_EQ(q.slope, 0.0);
  EXPECT_EQ(q.solidHeadMean, 23);
  EXPECT_EQ(q.medianLineInk, 0) << "left as it was";
  EXPECT_THROW(q.GetStaveOrigin(), CLocExc_BadStaveParamsCut);
}

TEST(StaveParams, LineWeightClasses) {
  // The record holds the summed thickness of the stave's lines (five 3-pixel lines: 15), so
  // the ratio is one line's thickness per thousand of the spacing. Counting the lines twice
  // made every engraved stave heavy.
  struct Case {
    int thickness, lines;
    int ratio;
    bool light, heavy;
  };
  for (const Case c : {Case{1, 5, 50, true, false}, Case{3, 5, 150, false, false}, Case{5, 5, 250, false, true},
                       Case{3, 4, 150, false, false}, Case{5, 6, 250, false, true}}) {
    cant::pages::PageSpec spec = SmallPage(800, 400);
    spec.staves.push_back(MakeStave(150, 50, 750, 20, c.thickness, c.lines));
    StavePage page(spec);
    ASSERT_EQ(page.Record(0).lineThickness, c.thickness * c.lines);
    CLocStaveParams p;
    p.Init();
    p.SetFromStave(&page.Record(0), page.pageSize, 23, 25, 0);
    EXPECT_EQ(p.GetLineWeightRatio(), c.ratio) << c.thickness << " x " << c.lines;
    EXPECT_EQ(p.IsLightLines(), c.light) << c.thickness << " x " << c.lines;
    EXPECT_EQ(p.IsHeavyLines(), c.heavy) << c.thickness << " x " << c.lines;
  }
  // The record of an engraved stave (2-pixel lines, some drawn 3 pixels high, spacing 21) as
  // the barline stage leaves it: a plain-column count of 12. Neither light nor heavy.
  {
    RecogStaveRecord engraved;
    engraved.lineSpacing = 21;
    engraved.lineThickness = 12;
    engraved.sampleCount = 2;
    for (int k = 0; k < 2; ++k) {
      engraved.samples[k].x = 300 + 1300 * k;
      engraved.samples[k].lineCount = 5;
      for (int j = 0; j < 5; ++j) engraved.samples[k].lineY[j] = 117 + 21 * j;
    }
    CLocStaveParams p;
    p.Init();
    p.stave = &engraved;
    EXPECT_EQ(p.GetLineWeightRatio(), 114);
    EXPECT_FALSE(p.IsLightLines());
    EXPECT_FALSE(p.IsHeavyLines());
  }
  // Nothing to measure: light, without dividing by zero.
  RecogStaveRecord empty;
  CLocStaveParams p;
  p.Init();
  EXPECT_EQ(p.GetLineWeightRatio(), 0);
  p.stave = &empty;
  empty.sampleCount = 1;
  empty.lineThickness = 3;
  EXPECT_EQ(p.GetLineWeightRatio(), 0);
}

}  // namespace
}  // namespace cant::recog::test
