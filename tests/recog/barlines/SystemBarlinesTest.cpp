// System barlines traced through the staves of a system, and the links at the stave starts,
// on drawn pages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recog/barlines/BarlineStage.h"
#include "recog/barlines/BarlineTestPage.h"

namespace cant::recog {
namespace {

using test::BarlinePage;
using test::DrawnStave;
using test::Entries;

std::vector<int> SystemLefts(const RecogBarlineRecord& r) {
  std::vector<int> v;
  for (const auto& e : Entries(r)) v.push_back(e.left);
  return v;
}

// `n` staves of one system, 300 rows apart, joined at both ends; on a page tilted by
// `tilt` (columns per row) the staves rise to the right and their ends move right going down.
BarlinePage System(int n, double tilt = 0) {
  BarlinePage p(2000, 300 * n + 300);
  for (int i = 0; i < n; ++i) {
    DrawnStave s;
    const int shift = static_cast<int>(std::lround(300 * i * tilt));
    s.left = 200 + shift;
    s.right = 1800 + shift;
    s.top = 200 + 300 * i;
    s.slope = -tilt;
    s.joinFlags = (i > 0 ? 8 : 0) | (i + 1 < n ? 4 : 0);
    s.rightJoinFlags = s.joinFlags;
    p.AddStave(s);
  }
  return p;
}

// A barline through every stave of the system from column x of the top stave, leaning with the tilt.
void SystemBar(BarlinePage& p, int x, int width, double tilt = 0) {
  const DrawnStave& a = p.staves.front();
  const DrawnStave& b = p.staves.back();
  const int top = a.LineTop(0, x);
  const int bottom = b.LineTop(b.lines - 1, x + static_cast<int>(std::lround((b.top - a.top) * tilt))) + b.thickness;
  p.Stroke(x, top, bottom, width, tilt);
}

TEST(SystemBarlines, BarlinesThroughASystemAreFoundOnceForAllStaves) {
  BarlinePage p = System(3);
  for (int x : {600, 1000, 1400}) SystemBar(p, x, 3);
  SystemBar(p, 1790, 10);  // a thick final line at the right end
  ASSERT_TRUE(p.Prepare());
  CRecogBarlineDetection stage;
  ASSERT_EQ(stage.DetectBarlines(*p.context), 1);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(SystemLefts(p.Bars(i)), std::vector<int>({600, 1000, 1400, 1790}));
    std::vector<int> kinds;
    for (const auto& e : Entries(p.Bars(i))) kinds.push_back(e.kind & 0x3F);
    EXPECT_EQ(kinds, std::vector<int>({2, 2, 2, 4}));
    EXPECT_TRUE(p.Record(i).barlineFlags & 2) << "settled by the system pass";
  }
  EXPECT_EQ(p.Record(0).barlineFlags & 4, 4);
  EXPECT_EQ(p.Record(1).barlineFlags & 12, 12);
  EXPECT_EQ(p.Record(2).barlineFlags & 8, 8);
}

TEST(SystemBarlines, AMarkApartBesideAPieceInTheGapLeavesItABarline) {
  // A dynamic beside the middle barline in the gap, four white columns from it, one spacing
  // above the lower stave or in the gap's middle.
  for (const int top : {350, 440}) {
    SCOPED_TRACE(top);
    BarlinePage p = System(2);
    for (int x : {600, 1000, 1400}) SystemBar(p, x, 3);
    p.page.Fill(1007, top, 1040, top + 40);
    ASSERT_TRUE(p.Prepare());
    CRecogBarlineDetection stage;
    ASSERT_EQ(stage.DetectBarlines(*p.context), 1);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(SystemLefts(p.Bars(i)), std::vector<int>({600, 1000, 1400})) << i;
  }
}

TEST(SystemBarlines, SlantedSystemIsTracedAlongItsSlant) {
  const double tilt = 1.0 / 36;  // the staves' ends move 8 columns (2U) per stave
  BarlinePage p = System(3, tilt);
  for (int x : {600, 1000, 1400}) SystemBar(p, x, 4, tilt);
  ASSERT_TRUE(p.Prepare());
  CRecogBarlineStage& stage = p.Stage();
  for (int i = 0; i < 3; ++i) stage.ComputePlainColumnCount(i);
  for (int i = 1; i < 3; ++i) stage.FindGapPieces(i);
  stage.MergeGapBarlines();
  EXPECT_EQ(p.Record(0).systemMode, 1);
  stage.DetectSystemBarlines();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto e = Entries(p.Bars(i));
    ASSERT_EQ(e.size(), 3u);
    const int drift = static_cast<int>(std::lround(300 * i * tilt));
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(e[k].left, 600 + 400 * static_cast<int>(k) + drift, 4);
      EXPECT_NE(e[k].kind, 0);
    }
  }
}

TEST(SystemBarlines, CandidateOutOfLineIsDroppedWithoutTouchingCounts) {
  BarlinePage p = System(3);
  SystemBar(p, 600, 3);
  SystemBar(p, 1400, 3);
  // At 1000 the head's stroke stands three quarters of a spacing left of the others'.
  const DrawnStave& a = p.staves[0];
  p.Stroke(1000 - 15, a.LineTop(0, 1000), a.LineTop(4, 1000) + 3, 3);
  p.Stroke(1000, a.LineTop(4, 1000) + 3, p.staves[2].LineTop(4, 1000) + 3, 3);
  ASSERT_TRUE(p.Prepare());
  CRecogBarlineStage& stage = p.Stage();
  for (int i = 0; i < 3; ++i) stage.ComputePlainColumnCount(i);
  for (int i = 1; i < 3; ++i) stage.FindGapPieces(i);
  stage.MergeGapBarlines();
  ASSERT_EQ(SystemLefts(p.Gaps(0)), std::vector<int>({600, 1000, 1400}));
  stage.DetectSystemBarlines();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.Bars(i).Count(), 3);
    EXPECT_EQ(p.Bars(i).Entry(1).left, 600);
    EXPECT_EQ(p.Bars(i).Entry(2).left, 1400);
    // Fewer than three barlines: the per-stave pass looks at the stave again.
    EXPECT_EQ(p.Record(i).barlineFlags & 2, 0);
  }
}

TEST(SystemBarlines, NoKindZeroReachesTheDriver) {
  BarlinePage p = System(2);
  for (int x : {600, 1000, 1400}) SystemBar(p, x, 3);
  // Strokes the passes look at and clear: a stem with a head, a stroke left of the staves.
  p.Barline(0, 800, 3);
  p.page.Fill(780, 258, 800, 274);
  p.Barline(1, 120, 3);
  ASSERT_TRUE(p.Prepare());
  CRecogBarlineDetection stage;
  ASSERT_EQ(stage.DetectBarlines(*p.context), 1);
  for (int i = 0; i < 2; ++i) {
    for (const auto& e : Entries(p.Bars(i))) EXPECT_NE(e.kind, 0);
    EXPECT_GE(p.Bars(i).Count(), 1);
  }
}

TEST(SystemBarlines, SystemWithoutGapPiecesIsNotLinked) {
  BarlinePage p = System(2);
  // Barlines stave by stave, none through the gap; a third stave alone below.
  for (int i = 0; i < 2; ++i)
    for (int x : {600, 1000, 1400}) p.Barline(i, x, 3);
  DrawnStave alone;
  alone.left = 200;
  alone.right = 1800;
  alone.top = 800;
  p.AddStave(alone);
  p.Barline(2, 900, 3);
  ASSERT_TRUE(p.Prepare());
  CRecogBarlineStage& stage = p.Stage();
  for (int i = 0; i < 3; ++i) stage.ComputePlainColumnCount(i);
  stage.FindGapPieces(1);
  EXPECT_EQ(p.Gaps(1).Count(), 1);
  stage.MergeGapBarlines();
  stage.DetectSystemBarlines();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(p.Record(i).rightJoinFlags & (4 | 8 | 0x10), 0) << i;
    EXPECT_EQ(p.Record(i).barlineFlags & (2 | 4 | 8), 0) << i;
    EXPECT_EQ(p.Bars(i).Count(), 1) << i;
  }
  // The per-stave pass then finds each stave's own barlines.
  CRecogBarlineDetection detection;
  ASSERT_TRUE(p.Prepare());
  ASSERT_EQ(detection.DetectBarlines(*p.context), 1);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(SystemLefts(p.Bars(i)), std::vector<int>({600, 1000, 1400})) << i;
  EXPECT_EQ(SystemLefts(p.Bars(2)), std::vector<int>({900}));
}

// ---- Brackets at the stave starts ---------------------------------------------------------

TEST(StaveStarts, BracketedStavesAreLinkedStraight) {
  BarlinePage p = System(3);
  for (int x : {600, 1000, 1400}) SystemBar(p, x, 3);
  SystemBar(p, 200, 3);        // the system's start line
  SystemBar(p, 200 - 22, 10);  // the bracket's thick stroke left of it
  // A fourth stave alone below, joined to nothing.
  DrawnStave alone;
  alone.left = 200;
  alone.right = 1800;
  alone.top = 1050;
  p.AddStave(alone);
  ASSERT_TRUE(p.Prepare());
  for (int i = 1; i < 3; ++i) p.Record(i).joinFlags |= 8;
  CRecogBarlineDetection stage;
  ASSERT_EQ(stage.DetectBarlines(*p.context), 1);
  EXPECT_EQ(p.Record(0).barlineWord3, 4);
  EXPECT_EQ(p.Record(1).barlineWord3, 12);
  EXPECT_EQ(p.Record(2).barlineWord3, 8);
  EXPECT_EQ(p.Record(3).barlineWord3, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p.Record(i).barlineWord5, 0) << "a bracket is no brace";
    EXPECT_EQ(p.Record(i).endAdjustFlags, 0);
    EXPECT_EQ(p.Record(i).barlineWord6, 0);
  }
}

}  // namespace
}  // namespace cant::recog
