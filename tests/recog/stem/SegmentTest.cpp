// Thick segments fitted to the bands leaving a stem end, the two sides combined, the fitted
// segment against a traced one, and beams handed over to a stem.
#include <gtest/gtest.h>

#include <cmath>

#include "StemPageFixture.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stem/BeamSegment.h"

namespace cant::recog::test {
namespace {

struct Page {
  Page() : page(StavesPage(20, 1), {}) {}  // H = 80, h / 3 = 26
  // A band `thick` rows high from (x0, y0) over `length` columns with the slope.
  void Band(int x0, int y0, int length, int thick, double slope) {
    for (int i = 0; i < length; ++i) {
      const int y = y0 + int(std::lround(i * slope));
      page.page.Fill(x0 + i, y, x0 + i + 1, y + thick);
    }
  }
  StemPage page;
};

TEST(BeamSegmentFit, BandLeavingTheStem) {
  Page f;
  f.page.page.Fill(600, 500, 604, 700);
  f.Band(604, 500, 120, 8, 0.1);
  f.page.page.Encode();
  CLocStaveParams& params = f.page.Params(0);
  params.ResetBeamThickness(8);
  CLocSegmentFitter fitter(f.page.ctx, params);
  CLocSegment seg;
  ASSERT_TRUE(fitter.FitSide(seg, 604, 500, 640, 560));
  EXPECT_EQ(seg.beamCount, 1);
  EXPECT_NEAR(seg.thickness, 8, 1);
  EXPECT_NEAR(seg.slope, 0.1, 0.05);
  EXPECT_GT(seg.x1 - seg.x0, 100);
  EXPECT_NEAR(seg.y1, 500 + 0.1 * (seg.x1 - seg.x0), 2);
}

TEST(BeamSegmentFit, ShortBandIsNoSegment) {
  for (const int length : {24, 40}) {
    Page f;
    f.page.page.Fill(600, 500, 604, 700);
    f.Band(604, 500, length, 8, 0.0);
    f.page.page.Encode();
    CLocStaveParams& params = f.page.Params(0);
    params.ResetBeamThickness(8);
    CLocSegmentFitter fitter(f.page.ctx, params);
    CLocSegment seg;
    EXPECT_EQ(fitter.FitSide(seg, 604, 500, 640, 560), length > 26) << length;
  }
}

TEST(BeamSegmentFit, NoBeamThicknessYet) {
  Page f;
  f.page.page.Fill(600, 500, 604, 700);
  f.Band(604, 500, 80, 8, 0.0);
  f.page.page.Encode();
  CLocStaveParams& params = f.page.Params(0);
  params.beamThicknessMean = 0;
  CLocSegmentFitter fitter(f.page.ctx, params);
  CLocSegment seg;
  EXPECT_TRUE(fitter.FitSide(seg, 604, 500, 640, 560));
  EXPECT_EQ(seg.beamCount, 1);
}

CLocSegment Fit(int x0, int y0, int x1, int y1, int t, double slope) {
  CLocSegment s;
  s.valid = 1;
  s.x0 = x0;
  s.y0 = y0;
  s.x1 = x1;
  s.y1 = y1;
  s.thickness = t;
  s.beamCount = 1;
  s.slope = slope;
  return s;
}

TEST(BeamSegmentFit, CombiningTheSides) {
  struct Case {
    double leftSlope, rightSlope;
    int leftT, rightT;
    bool valid;
  };
  const Case cases[] = {
      {0.0, 0.89, 8, 8, true},
      {0.0, 0.9, 8, 8, false},
      {0.1, 0.1, -8, 8, false},  // one band above its line, one below
      {0.1, 0.1, -8, -6, true},
  };
  for (const Case& c : cases) {
    CLocSegment left = Fit(600, 500, 560, 496, c.leftT, c.leftSlope);
    const CLocSegment right = Fit(604, 500, 700, 510, c.rightT, c.rightSlope);
    CLocSegment out;
    EXPECT_EQ(CombineSegments(out, left, right), c.valid) << c.rightSlope << " " << c.leftT;
    EXPECT_EQ(out.valid, c.valid ? 1 : 0);
    if (c.valid) {
      EXPECT_EQ(out.x0, 560);
      EXPECT_EQ(out.x1, 700);
      EXPECT_EQ(out.thickness, (c.leftT + c.rightT + 1) / 2);
    }
  }
  // Only one side: a copy of it.
  CLocSegment left, out;
  const CLocSegment right = Fit(604, 500, 700, 510, 8, 0.1);
  EXPECT_TRUE(CombineSegments(out, left, right));
  EXPECT_EQ(out.x1, 700);
  // Finalised: left end first, the band below its line.
  CLocSegment up = Fit(700, 520, 600, 510, -8, 0.1);
  EXPECT_EQ(FinaliseSegment(up), 8);
  EXPECT_EQ(up.x0, 600);
  EXPECT_EQ(up.y0, 502);
  EXPECT_EQ(up.y1, 512);
}

TEST(BeamSegmentFit, FittedAgainstTraced) {
  Page f;
  auto stem = std::make_unique<CLocStem>();
  stem->Reset(nullptr, true);
  stem->stemRect = CRect(600, 500, 604, 700);
  const CLocStaveParams& params = f.page.Params(0);  // L = 20
  const CLocSegment current = Fit(604, 500, 680, 500, 8, 0.0);
  struct Case {
    int tracedRight;
    bool traced;
  };
  for (const Case& c : {Case{683, false}, Case{699, false}, Case{700, true}}) {
    const CLocSegment traced = Fit(604, 500, c.tracedRight, 500, 8, 0.0);
    const CLocSegment& chosen = ChooseEndSegment(f.page.ctx, *stem, current, traced, 0, params);
    EXPECT_EQ(&chosen == &traced, c.traced) << c.tracedRight;
  }
  // Ink beyond the fitted band: 40 % keeps the fit, more takes the traced one.
  for (const int rows : {4, 5}) {
    Page g;
    // The fit is 10 rows thick over 77 columns at rows 500..510; the band above it is
    // rows 490..500: `rows` of its 10 rows black.
    g.page.page.Fill(604, 500 - rows, 681, 500);
    g.page.page.Encode();
    const CLocSegment fit = Fit(604, 500, 680, 500, 10, 0.0);
    const CLocSegment traced = Fit(604, 500, 690, 500, 10, 0.0);
    const CLocSegment& chosen = ChooseEndSegment(g.page.ctx, *stem, fit, traced, 0, params);
    EXPECT_EQ(&chosen == &traced, rows == 5) << rows;
  }
  CLocSegment invalid;
  EXPECT_EQ(&ChooseEndSegment(f.page.ctx, *stem, invalid, current, 0, params), &current);
  EXPECT_THROW(GetValidSegmentFit(*stem, 1), CLocExc_NotRecognizedBeam);
}

TEST(BeamSegmentFit, AttachedBeams) {
  auto stem = std::make_unique<CLocStem>();
  stem->Reset(nullptr, true);
  stem->stemRect = CRect(600, 500, 604, 700);
  // Thickness 8: the beam must reach (3 * 8 + 1) / 2 = 12 columns past the stem's edge.
  EXPECT_EQ(AttachBeam(*stem, 3000, 496, 605, 615, 8, 0.0, 0), 0);
  EXPECT_EQ(AttachBeam(*stem, 3000, 496, 605, 616, 8, 0.0, 0), 1);
  EXPECT_EQ(stem->topStub.rightCount, 1);
  EXPECT_EQ(stem->topStub.leftCount, 0);
  EXPECT_EQ(stem->topStub.firstLineY, 498);  // within (2t + 2) / 3 of the top: the middle
  EXPECT_EQ(stem->topStub.step, 8);
  EXPECT_EQ(stem->stemRect.top, 496);
  EXPECT_EQ(AttachBeam(*stem, 3000, 496, 500, 616, 8, 0.0, 0), 0);  // the end has a line
  EXPECT_EQ(AttachBeam(*stem, 3000, 710, 560, 604, 8, 0.0, 1), 1);
  EXPECT_EQ(stem->bottomStub.firstLineY, 718);  // 18 rows from the bottom: as handed
  EXPECT_EQ(stem->bottomStub.leftCount, 1);
  EXPECT_EQ(stem->bottomStub.step, -8);
  EXPECT_EQ(stem->stemRect.bottom, 718);
}

// A stroke whose ink above a white gap is something else (a mark touching the stem's
// segment): when the upper end fits nothing, the end is looked for again below the gap, and
// the stem's top moves to the gap's last row when that lies more than 3 rows below the top
// and less than a third of the stem's length.
TEST(BeamSegmentFit, TopMovesBelowAGapOfMoreThanThreeRows) {
  struct Case {
    int markRows, gapRows;
    bool moves;
    int bottom = 700;
  };
  // A stem of 12 rows: 4 rows is a third of it, too far.
  for (const Case& c : {Case{1, 3, false}, Case{2, 2, false}, Case{1, 4, true}, Case{2, 3, true}, Case{3, 2, true},
                        Case{2, 3, false, 512}, Case{2, 3, true, 515}}) {
    Page f;
    const int top = 500, gapEnd = top + c.markRows + c.gapRows - 1;
    // The mark: rows top.. over the stroke's top, running on steeply up to the left.
    f.page.page.Fill(598, top, 604, top + c.markRows);
    for (int i = 1; i < 60; ++i) f.page.page.Fill(598 - i, top - i, 599 - i, top - i + 6);
    f.page.page.Fill(600, gapEnd + 1, 604, c.bottom);  // the stroke below the gap
    f.Band(604, gapEnd + 1, 120, 8, 0.0);              // a beam leaving it right
    f.page.page.Encode();
    CLocStaveParams& params = f.page.Params(0);
    params.ResetBeamThickness(8);
    auto stem = NewStem(CRect(600, top, 604, c.bottom), 0);
    FitEndSegments(f.page.ctx, *stem, params, nullptr);
    EXPECT_EQ(stem->stemRect.top, c.moves ? gapEnd : top) << c.markRows << " + " << c.gapRows << " to " << c.bottom;
    if (c.bottom == 700) EXPECT_EQ(stem->segmentFits[0].valid != 0, c.moves) << c.markRows << " + " << c.gapRows;
  }
}

}  // namespace
}  // namespace cant::recog::test
