// The vertical segment scanners on generated staves with strokes drawn at known rows.
#include <gtest/gtest.h>

#include "recog/locpage/LocManagers.h"
#include "recog/stave/SearchZones.h"
#include "recog/stave/StaveTestPage.h"
#include "recog/stem/SegmentScanner.h"

namespace cant::recog::test {
namespace {

// One stave of spacing 20 (gap tolerance 6, contrast 8) and 3-pixel lines (weight 15), lines
// at rows 300..383.
struct OneStave {
  OneStave() : page(Spec()) {}
  static cant::pages::PageSpec Spec() {
    cant::pages::PageSpec p = SmallPage(1200, 900);
    p.staves.push_back(MakeStave(300, 100, 1100, 20, 3));
    return p;
  }
  CRecogZoneSet Zones() const {
    CRecogZoneSet z;
    SetShortRect(z.above, 100, 150, 1100, 299);
    SetShortRect(z.on, 100, 299, 1100, 385);
    SetShortRect(z.below, 100, 385, 1100, 550);
    return z;
  }
  int Scan(CLocSegmentScanner& sc, int maxWidth) {
    sc.SelectStave(0);
    sc.ScanStave(nullptr, &page.Record(0), nullptr, Zones(), maxWidth);
    sc.RemoveContainedSegments();
    return sc.Count();
  }
  // Segments whose columns hold x.
  std::vector<CRect> At(const CLocSegmentScanner& sc, int x) const {
    std::vector<CRect> out;
    for (int i = 0; i < sc.Count(); ++i)
      if (sc.Segment(i).left <= x && x < sc.Segment(i).right) out.push_back(sc.Segment(i));
    return out;
  }
  StavePage page;
};

TEST(SegmentScanner, LimitsFromTheLineWeight) {
  OneStave s;
  EXPECT_EQ(StaveLineWeight(s.page.Record(0)), 15);
  EXPECT_EQ(NarrowSegmentWidth(15), 6);
  EXPECT_EQ(NarrowSegmentWidth(40), 13);  // (8 + 2) * 1.3
}

TEST(SegmentScanner, NarrowAndTolerantWidths) {
  OneStave s;
  const int widths[] = {3, 5, 6, 7, 8};
  for (int i = 0; i < 5; ++i) s.page.Fill(300 + 100 * i, 260, 300 + 100 * i + widths[i], 370);
  s.page.Encode();
  CLocSegmentScanner narrow(&s.page.ctx.runLengths), tolerant(&s.page.ctx.runLengths);
  s.Scan(narrow, -1);
  EXPECT_EQ(narrow.MaxWidth(), 6);
  s.Scan(tolerant, NarrowSegmentWidth(15) + 2);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(widths[i]);
    const int x = 300 + 100 * i;
    const auto n = s.At(narrow, x), t = s.At(tolerant, x);
    ASSERT_EQ(n.size(), widths[i] < 6 ? 1u : 0u);
    ASSERT_EQ(t.size(), widths[i] < 8 ? 1u : 0u);
    if (!t.empty()) {
      EXPECT_EQ(t[0], CRect(x, 260, x + widths[i], 370));
    }
  }
}

TEST(SegmentScanner, GapsAndShortStrokes) {
  struct Case {
    int gap;
    int length;  // length of the stroke without gap
    int segments;
  } cases[] = {
      {6, 100, 1},   // trunc(0.3 s) rows of white are bridged
      {7, 100, 2},   // one row more splits the stem
      {0, 20, 0},    // exactly s rows: never added
      {0, 21, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gap " << c.gap << " length " << c.length);
    OneStave s;
    const int x = 500, top = 170;
    if (c.gap == 0) {
      s.page.Fill(x, top, x + 3, top + c.length);
    } else {
      s.page.Fill(x, top, x + 3, top + 50);
      s.page.Fill(x, top + 50 + c.gap, x + 3, top + c.length + c.gap);
    }
    s.page.Encode();
    CLocSegmentScanner sc(&s.page.ctx.runLengths);
    s.Scan(sc, -1);
    const auto found = s.At(sc, x);
    ASSERT_EQ(static_cast<int>(found.size()), c.segments);
    if (c.segments == 1) {
      EXPECT_EQ(found[0].top, top);
      EXPECT_EQ(found[0].bottom, top + c.length + c.gap);
    }
  }
}

TEST(SegmentScanner, ZoneWithTooLittleInk) {
  // The stroke is long, but only part of it falls inside the scanned zone: the zone's
  // darkest column must reach trunc(0.4 s) = 8 black pixels, and a rising edge must exceed it.
  for (int inside : {7, 9}) {
    SCOPED_TRACE(inside);
    OneStave s;
    s.page.Fill(500, 150, 503, 220);
    s.page.Encode();
    CRecogZoneSet z;
    SetShortRect(z.above, 100, 150 - 10, 1100, 150 + inside);
    SetShortRect(z.on, 100, 600, 1100, 601);
    SetShortRect(z.below, 100, 601, 1100, 602);
    CLocSegmentScanner sc(&s.page.ctx.runLengths);
    sc.ScanStave(nullptr, &s.page.Record(0), nullptr, z, -1);
    EXPECT_EQ(static_cast<int>(s.At(sc, 500).size()), inside < 8 ? 0 : 1);
  }
}

TEST(SegmentScanner, StrokeBetweenTwoStavesGoesToTheNearer) {
  cant::pages::PageSpec p = SmallPage(1200, 900);
  p.staves.push_back(MakeStave(200, 100, 1100, 20, 3));
  p.staves.push_back(MakeStave(560, 100, 1100, 20, 3));
  StavePage page(p);
  page.Fill(600, 300, 603, 360);  // 19 rows below the upper stave, 200 above the lower
  page.Encode();
  CRecogZoneSet upper, lower;
  SetShortRect(upper.above, 100, 100, 1100, 199);
  SetShortRect(upper.on, 100, 199, 1100, 285);
  SetShortRect(upper.below, 100, 285, 1100, 420);
  SetShortRect(lower.above, 100, 290, 1100, 559);
  SetShortRect(lower.on, 100, 559, 1100, 645);
  SetShortRect(lower.below, 100, 645, 1100, 800);
  CLocSegmentScanner a(&page.ctx.runLengths), b(&page.ctx.runLengths);
  a.SelectStave(0);
  a.ScanStave(nullptr, &page.Record(0), &page.Record(1), upper, -1);
  b.SelectStave(1);
  b.ScanStave(&page.Record(0), &page.Record(1), nullptr, lower, -1);
  auto has = [](const CLocSegmentScanner& sc) {
    for (int i = 0; i < sc.Count(); ++i)
      if (sc.Segment(i).left == 600) return true;
    return false;
  };
  EXPECT_TRUE(has(a));
  EXPECT_FALSE(has(b));
}

TEST(SegmentScanner, ClaimedAreas) {
  OneStave s;
  s.page.Fill(500, 200, 503, 420);  // through the stave
  s.page.Fill(800, 250, 803, 350);
  s.page.Encode();
  CLocMgrClef clefs(nullptr);
  CLocMgrGuitar frames(nullptr);
  clefs.AddBoxItem(0, CRect(480, 320, 530, 380));   // 120 rows of stem above, 40 below
  frames.AddBoxItem(0, CRect(780, 230, 830, 400));  // holds the whole second stroke
  CLocSegmentScanner sc(&s.page.ctx.runLengths);
  sc.SetManagers(&frames, &clefs);
  s.Scan(sc, -1);
  const auto a = s.At(sc, 500);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].top, 200);
  EXPECT_EQ(a[0].bottom, 320);
  EXPECT_TRUE(s.At(sc, 800).empty());
}

TEST(SegmentScanner, ClipCases) {
  OneStave s;
  CLocSegmentScanner sc(&s.page.ctx.runLengths);
  sc.ScanStave(nullptr, &s.page.Record(0), nullptr, s.Zones(), -1);  // s = 20
  CLocMgrClef mgr(nullptr);
  mgr.AddBoxItem(0, CRect(90, 150, 120, 200));
  struct Case {
    CRect seg;
    bool kept;
    CRect after;
  } cases[] = {
      {{100, 100, 103, 180}, true, {100, 100, 103, 150}},   // bottom inside: cut at the area's top
      {{100, 170, 103, 260}, true, {100, 200, 103, 260}},   // top inside: moves below the area
      {{100, 160, 103, 190}, false, {100, 160, 103, 190}},  // wholly inside
      {{100, 140, 103, 220}, false, {100, 200, 103, 220}},  // the longer part below is kept, but
                                                            // its 20 rows are no longer than s
      {{130, 100, 133, 300}, true, {130, 100, 133, 300}},   // beside the area
      {{100, 205, 103, 260}, true, {100, 205, 103, 260}},   // below the area
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seg.top << ".." << c.seg.bottom);
    CRect seg = c.seg;
    EXPECT_EQ(sc.ClipToClaimedItems(&mgr, seg), c.kept);
    EXPECT_EQ(seg, c.after);
  }
}

TEST(SegmentScanner, ListOrderMergesAndCapacity) {
  OneStave s;
  CLocSegmentScanner sc(&s.page.ctx.runLengths);
  ASSERT_TRUE(sc.AddSegment(CRect(100, 100, 103, 200)));
  ASSERT_TRUE(sc.AddSegment(CRect(300, 100, 303, 200)));
  ASSERT_TRUE(sc.AddSegment(CRect(200, 100, 203, 200)));
  ASSERT_TRUE(sc.AddSegment(CRect(200, 300, 203, 400)));
  ASSERT_EQ(sc.Count(), 4);
  EXPECT_EQ(sc.Segment(0).left, 300);
  EXPECT_EQ(sc.Segment(1), CRect(200, 300, 203, 400));
  EXPECT_EQ(sc.Segment(2), CRect(200, 100, 203, 200));
  EXPECT_EQ(sc.Segment(3).left, 100);
  // A second trace of one stem with ends within 20 % of the longer: one union.
  ASSERT_TRUE(sc.AddSegment(CRect(101, 110, 105, 205)));
  EXPECT_EQ(sc.Count(), 4);
  EXPECT_EQ(sc.Segment(3), CRect(100, 100, 105, 205));
  // Same columns, far ends: the extent grows.
  ASSERT_TRUE(sc.AddSegment(CRect(300, 150, 303, 400)));
  EXPECT_EQ(sc.Segment(0), CRect(300, 100, 303, 400));

  CLocSegmentScanner full(&s.page.ctx.runLengths);
  for (int i = 0; i < kMaxScannerSegments; ++i) ASSERT_TRUE(full.AddSegment(CRect(10 * i, 0, 10 * i + 3, 50)));
  EXPECT_FALSE(full.AddSegment(CRect(20000, 0, 20003, 50)));
  EXPECT_EQ(full.Count(), kMaxScannerSegments);
}

TEST(SegmentScanner, RemoveContainedAndStaveSelection) {
  OneStave s;
  CLocSegmentScanner sc(&s.page.ctx.runLengths);
  sc.AddSegment(CRect(300, 100, 306, 300));
  sc.AddSegment(CRect(300, 150, 303, 200));  // not merged: ends too far apart, columns differ
  ASSERT_EQ(sc.Count(), 2);
  sc.RemoveContainedSegments();
  ASSERT_EQ(sc.Count(), 1);
  EXPECT_EQ(sc.Segment(0), CRect(300, 100, 306, 300));
  sc.SelectStave(0);
  EXPECT_EQ(sc.Count(), 1);
  sc.SelectStave(3);
  EXPECT_EQ(sc.Count(), 0);
}

}  // namespace
}  // namespace cant::recog::test
