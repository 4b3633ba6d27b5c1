// The stem end tracer: bands leaving a stem end found by their black density.
#include <gtest/gtest.h>

#include "StemPageFixture.h"
#include "recog/stem/StemTracer.h"

namespace cant::recog::test {
namespace {

struct TracerPage {
  TracerPage() : page(StavesPage(20, 1), {}) {
    page.Params(0).medianLineInk = 10;
    page.Params(0).ResetBeamThickness(8);
  }
  std::unique_ptr<CLocStem> Stem() {
    auto s = std::make_unique<CLocStem>();
    s->Reset(nullptr, true);
    s->stemRect = CRect(600, 500, 604, 700);
    return s;
  }
  StemPage page;
};

TEST(StemTracer, BeamLengthAgainstTwoSpacings) {
  // Spacing 20: a band must trace at least 40 columns (1.9 spacings are refused).
  for (const int length : {30, 38, 40, 44, 60, 120}) {
    TracerPage f;
    f.page.page.Fill(600, 500, 604, 700);
    f.page.page.Fill(600, 500, 600 + length, 508);
    f.page.page.Encode();
    auto stem = f.Stem();
    CLocStemTracer tracer(f.page.ctx, f.page.Params(0));
    const TracedBand r = tracer.TraceEnd(*stem, 0);
    EXPECT_EQ(r.Found(), length >= 40) << length;
    if (r.Found()) {
      EXPECT_GE(r.Length(), 40) << length;
      EXPECT_NEAR(r.seg.x1, 600 + length - 1, 6) << length;
      EXPECT_NEAR(r.seg.y0, 500, 2);
    }
  }
}

TEST(StemTracer, NoLineInkNoTrace) {
  TracerPage f;
  f.page.Params(0).medianLineInk = 0;
  f.page.page.Fill(600, 500, 604, 700);
  f.page.page.Fill(600, 500, 700, 508);
  f.page.page.Encode();
  auto stem = f.Stem();
  CLocStemTracer tracer(f.page.ctx, f.page.Params(0));
  EXPECT_FALSE(tracer.TraceEnd(*stem, 0).Found());
}

TEST(StemTracer, LongerEndKeptAndInkBeyondRefused) {
  TracerPage f;
  f.page.page.Fill(600, 500, 604, 700);
  f.page.page.Fill(600, 500, 700, 508);  // upper: 100 columns
  f.page.page.Fill(540, 692, 604, 700);  // lower: 64 columns to the left
  f.page.page.Encode();
  auto stem = f.Stem();
  CLocStemTracer tracer(f.page.ctx, f.page.Params(0));
  CLocSegment upper, lower;
  tracer.TraceEnds(*stem, upper, lower);
  EXPECT_EQ(upper.valid, 1);
  EXPECT_EQ(lower.valid, 0);

  // A solid mass right above the band: the band is part of something larger.
  TracerPage g;
  g.page.page.Fill(600, 500, 604, 700);
  g.page.page.Fill(600, 470, 700, 508);
  g.page.page.Encode();
  CLocStemTracer t2(g.page.ctx, g.page.Params(0));
  auto s2 = g.Stem();
  const TracedBand r = t2.TraceEnd(*s2, 0);
  EXPECT_FALSE(r.Found() && r.seg.y0 >= 498);
}

TEST(StemTracer, ChoosingAmongThicknesses) {
  auto band = [](int len, int t, int d) {
    TracedBand b;
    b.seg.x0 = 0;
    b.seg.x1 = len;
    b.seg.thickness = t;
    b.density = d;
    return b;
  };
  // Densities within 100 and lengths within s: the thicker one.
  std::vector<TracedBand> c = {band(100, 6, 900), band(110, 8, 850)};
  EXPECT_EQ(ChooseTracedSegment(c, 20).seg.thickness, 8);
  // Much denser wins.
  c = {band(100, 6, 960), band(110, 8, 850)};
  EXPECT_EQ(ChooseTracedSegment(c, 20).seg.thickness, 6);
  // Much longer wins.
  c = {band(100, 8, 900), band(121, 6, 900)};
  EXPECT_EQ(ChooseTracedSegment(c, 20).seg.thickness, 6);
  EXPECT_EQ(SegmentYAt(CThickSegment{0, 0, 10, 5, 3}, 3), 2);   // 1.5 rounds away from zero
  EXPECT_EQ(SegmentYAt(CThickSegment{0, 0, 10, -5, 3}, 3), -2);
}

}  // namespace
}  // namespace cant::recog::test
