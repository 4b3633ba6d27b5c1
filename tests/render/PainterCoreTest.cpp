// Painter core: page and staff registration, conversions, the colour rule, the object
// stacks, dashed lines, clipping and drag frames.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "render/QtDrawSurface.h"
#include "render/RecordingSurface.h"
#include "render/RenderTestSupport.h"
#include "render/ScorePainter.h"

namespace cant::render {
namespace {

using test::CTestStore;

struct Keys {
  int page[4];
  int staff[8];
};

// One page at zoom 100 with three five-line staves of the given spaces (layout units).
class PainterLayout : public ::testing::Test {
 protected:
  void Register(std::vector<int> spaces, double zoom = 100.0) {
    p.SetZoom(zoom);
    p.Reset(0);
    p.AddPage(&keys.page[0], 77724, 100584, 4572, 4572, 4572, 4572, 0, 0, false);
    for (size_t i = 0; i < spaces.size(); ++i)
      p.AddLineMetrics(static_cast<int>(i), &keys.staff[i], 0, 1000, spaces[i], 1000, static_cast<int>(spaces.size()),
                       false, false, i == 0, i + 1 == spaces.size(), false, {}, 0x8008, 0x8000);
  }
  CScorePainter p;
  Keys keys{};
};

TEST_F(PainterLayout, PageRegistrationAndLookups) {
  p.Reset(0);
  p.AddPage(&keys.page[0], 77724, 100584, 4572, 4572, 4572, 4572, 0, 0, false);
  EXPECT_EQ(p.GetPageRect(0), CRect(3600, 3600, 81324, 104184));
  p.AddPage(&keys.page[1], 77724, 100584, 4572, 4572, 4572, 4572, 0, 0, false);
  EXPECT_EQ(p.GetPageRect(1).left, 82695);  // right edge + three page gaps
  EXPECT_EQ(p.GetPageRect(2), CRect());
  EXPECT_EQ(p.GetPageRect(-1), CRect());
  EXPECT_EQ(p.GetPageOrigin(7), CPoint());
  EXPECT_EQ(p.GetPageRectWithGap(5), CRect());
  EXPECT_EQ(p.PageIndexAt({82695, 4000}), 1);
  EXPECT_EQ(p.PageIndexAt({82000, 4000}), -1);
  EXPECT_EQ(p.GetExtentX(), 82695 + 77724);
}

TEST_F(PainterLayout, ArrangementModes) {
  // Two pages a row: a page that ends its row starts a new row even as the row's first.
  p.Reset(2);
  p.AddPage(&keys.page[0], 1000, 2000, 0, 0, 0, 0, 0, 0, true);
  p.AddPage(&keys.page[1], 1000, 2000, 0, 0, 0, 0, 0, 0, false);
  p.AddPage(&keys.page[2], 1000, 2000, 0, 0, 0, 0, 0, 0, false);
  p.AddPage(&keys.page[3], 1000, 2000, 0, 0, 0, 0, 0, 0, false);
  EXPECT_EQ(p.GetPageOriginRaw(1), CPoint(3600, 3600 + 3 * 457 + 2000));
  EXPECT_EQ(p.GetPageOriginRaw(2), CPoint(3600 + 1000 + 3 * 457, 3600 + 3 * 457 + 2000));
  EXPECT_EQ(p.GetPageOriginRaw(3).x, 3600);
  // Single page: every page at the origin.
  p.Reset(4);
  p.AddPage(&keys.page[0], 1000, 2000, 0, 0, 0, 0, 0, 0, false);
  p.AddPage(&keys.page[1], 1000, 2000, 0, 0, 0, 0, 0, 0, false);
  EXPECT_EQ(p.GetPageOriginRaw(1), CPoint(0, 0));
  // Stacked.
  p.Reset(1);
  p.AddPage(&keys.page[0], 1000, 2000, 0, 0, 0, 0, 0, 0, false);
  p.AddPage(&keys.page[1], 1000, 2000, 0, 0, 0, 0, 0, 0, false);
  EXPECT_EQ(p.GetPageOriginRaw(1), CPoint(3600, 3600 + 3 * 457 + 2000));
}

TEST_F(PainterLayout, AverageStaffSpace) {
  const std::vector<std::pair<std::vector<int>, int>> cases = {
      {{6, 6, 6}, 6}, {{4, 6, 8, 6}, 6}, {{4, 8}, 4}, {{4, 5, 7, 8}, 6}};
  for (const auto& [spaces, expected] : cases) {
    Register(spaces);
    EXPECT_EQ(p.ComputeAverageStaffSpace(), expected) << spaces.size();
  }
}

TEST_F(PainterLayout, StepsAndPlacementWords) {
  Register({183, 183, 183});
  p.SelectStaff(&keys.staff[0]);
  // Staff 0: y cursor 3600 + 4572 + 1000 gap above.
  const int top = 3600 + 4572 + 1000;
  EXPECT_EQ(p.StepToY(0x88008), top);
  EXPECT_EQ(p.StepToY(0x88004), top + 2 * 183);
  EXPECT_EQ(p.StepToY(0x88000), top + 4 * 183);
  // The staff-above bit on the first staff measures on it and moves up by its gap above.
  EXPECT_EQ(p.StepToY(0x208008), top - 1000);
  EXPECT_EQ(p.PitchExToY(0x20800800), top - 1000);
  // Default placement word: four spaces above the top line, fraction 0.
  EXPECT_EQ(p.PitchExToY(0x8801000), top - 4 * 183);
  EXPECT_EQ(p.PitchExToY(0x8801000 + 255), top - 4 * 183 - 91);
  // Staff below.
  const int top1 = top + 4 * 183 + 1000 + 1000;
  EXPECT_EQ(p.StepToY(0x18008), top1);
  EXPECT_NEAR(p.StepToYd(0x88004), top + 2 * 183, 1e-9);

  // Reverse conversions: one unit above the top line is top + 1, on it the top step.
  EXPECT_EQ(p.YToStep(top - 1, 0, 0), 0x8009);
  EXPECT_EQ(p.YToStep(top, 0, 0), 0x8008);
  EXPECT_EQ(p.YToLine(top + 183 * 2, 0, 0), 0x8004);
  EXPECT_EQ(p.YToPitchEx(top + 183 * 2), 0x88004);
  EXPECT_EQ(p.YToStep(top, 5, 0), 0);  // unknown page
  // Neighbours off: never a neighbour staff.
  EXPECT_EQ(p.FindStepAtY(top1, 0, 0x10000) & 0xFF0000, 0x80000);
  p.SelectStaff(&keys.staff[1]);
  EXPECT_EQ(p.FindStepAtY(top - 10, 1, 0) & 0xFF0000, 0x200000);
  EXPECT_EQ(p.FindStepAtY(top1 + 2 * 183, 1, 0), 0x88004);
  const int w = p.YToFixedStep(top1 + 2 * 183, 1, 0);
  EXPECT_EQ(w, 0x88004 << 8);
  EXPECT_EQ(p.PitchExToY(w), top1 + 2 * 183);
}

TEST_F(PainterLayout, UnknownStaffAndEmptyLayoutAreHarmless) {
  int other = 0;
  p.Reset(0);
  p.SelectStaff(&other);  // enters page 0, staff 0 that does not exist
  EXPECT_EQ(p.StepToY(0x88004), 0);
  EXPECT_EQ(p.PitchExToY(0x8801000), 0);
  EXPECT_EQ(p.GetStaffSpace(), 0);
  EXPECT_EQ(p.FindStepAtY(10, 1, 0) & 0xFF0000, 0x80000);
  p.AddLineMetrics(0, &other, 0, 0, 183, 0, 1, false, false, true, true, false, {}, 0x8008, 0x8000);  // no page
  EXPECT_EQ(p.GetPageCount(), 0);
  p.PopOrigin();  // nothing pushed
  EXPECT_EQ(p.GetOrigin(), 0);
}

TEST(PainterColours, RuleWithDefaultColours) {
  CScorePainter p;
  CRecordingSurface rec;
  p.AttachDC(&rec, false, false);
  EXPECT_EQ(p.ResolveColour(-1, 0, 0), RGB(170, 170, 170));
  EXPECT_EQ(p.ResolveColour(-1, 0x08, 0), RGB(0, 0, 0));
  EXPECT_EQ(p.ResolveColour(1, 0x18, 0), RGB(255, 153, 153));
  EXPECT_EQ(p.ResolveColour(1, 0x08, 0), RGB(204, 0, 0));
  EXPECT_EQ(p.ResolveColour(2, 0xFF, RGB(1, 2, 3)), RGB(0, 0, 0));
  EXPECT_EQ(p.ResolveColour(-1, 0x48, RGB(1, 2, 3)), RGB(1, 2, 3));
  EXPECT_EQ(p.ResolveColour(7, 0x18, 0), RGB(153, 153, 153));  // no such voice: plain hidden
  p.SetVoiceColouring(false);
  EXPECT_EQ(p.ResolveColour(1, 0x18, 0), RGB(153, 153, 153));
  EXPECT_EQ(p.GetFadedColour(), RGB(223, 223, 223));
}

TEST(PainterColours, ApplicationSettingsOverrideDefaults) {
  CTestStore app;
  app.Dword(1566, RGB(0, 0, 60));  // page background
  cant::SetAppProperties(&app);
  CScorePainter p;
  CRecordingSurface rec;
  p.AttachDC(&rec, false, false);
  cant::SetAppProperties(nullptr);
  EXPECT_EQ(p.ResolveColour(-1, 0, 0), RGB(0, 0, 40));
  EXPECT_EQ(p.ResolveColour(1, 0x08, 0), RGB(204, 0, 0));  // not defined there: default
}

TEST(PainterStacks, BeginEndRestoresAndPopsStayInside) {
  CScorePainter p;
  CRecordingSurface rec;
  p.AttachDC(&rec, false, false);
  p.PushPen(RGB(1, 1, 1), 3, kPenDash);
  p.PushBrush(RGB(2, 2, 2));
  p.PushTextColour(RGB(3, 3, 3));
  const PenSpec pen = p.CurrentPen();
  const BrushSpec brush = p.CurrentBrush();
  const COLORREF text = p.CurrentTextColour();

  p.BeginObject(0x08, -1, 0);
  EXPECT_EQ(rec.CurrentPen().colour, RGB(0, 0, 0));
  p.PushPen(RGB(9, 9, 9), 1, 0);  // left pushed by the object
  p.PopPens(10);                   // more than the object pushed
  p.PopBrushes(10);
  p.PopTextColours(10);
  EXPECT_EQ(p.PenDepth(), 1u);     // the caller's pen survives
  p.PushPen(RGB(8, 8, 8), 1, 0);
  p.PushRop2(kRop2XorPen);
  p.EndObject(1);
  EXPECT_EQ(p.CurrentPen(), pen);
  EXPECT_EQ(p.CurrentBrush(), brush);
  EXPECT_EQ(p.CurrentTextColour(), text);
  EXPECT_EQ(p.CurrentRop2(), kRop2CopyPen);
  EXPECT_EQ(rec.CurrentPen(), pen);
  EXPECT_EQ(rec.CurrentTextColour(), text);

  // Unbalanced pops at the top level never underflow.
  p.PopPens(5);
  p.PopBrushes(5);
  p.PopTextColours(5);
  p.PopRop2(5);
  p.EndObject(3);
  EXPECT_EQ(p.PenDepth(), 0u);
  EXPECT_EQ(p.Rop2Depth(), 0u);

  // Without a context nothing is pushed and ending an object is harmless.
  p.DetachDC();
  EXPECT_EQ(p.PushPen(RGB(1, 1, 1), 0, 0), 0);
  p.BeginObject(0, 0, 0);
  p.EndObject(1);
  EXPECT_EQ(p.PenDepth(), 0u);
}

TEST(PainterShared, DashedLines) {
  CScorePainter p;
  CRecordingSurface rec;
  p.AttachDC(&rec, false, false);
  p.DrawDashedLine(0, 0, 100, 0, 10);
  auto lines = rec.CallsOf(RecordedCall::Op::Line);
  std::vector<int> starts;
  for (const auto& l : lines) starts.push_back(l.points[0].x);
  EXPECT_EQ(starts, (std::vector<int>{0, 20, 40, 60, 80, 100}));
  EXPECT_EQ(lines[1].points[1], CPoint(30, 0));

  rec.Clear();
  p.DrawDashedLine(0, 0, 10, -40, 5);  // steep, upward: y is the major axis
  lines = rec.CallsOf(RecordedCall::Op::Line);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1].points[0], CPoint(2, -10));

  rec.Clear();
  p.DrawDashedLine(0, 0, 100, 0, 0);  // no dash length: one solid line, no endless loop
  EXPECT_EQ(rec.CallsOf(RecordedCall::Op::Line).size(), 1u);
}

TEST(PainterShared, VisibilityAndClip) {
  CScorePainter p;
  CRecordingSurface rec;
  p.AttachDC(&rec, false, false);
  const CRect clip(100, 0, 200, 100);
  const CRect inside(120, 0, 150, 0), farLeft(0, 0, 20, 0), nearLeft(60, 0, 90, 0);
  EXPECT_TRUE(p.IsSpanVisible(&inside, &clip));
  EXPECT_FALSE(p.IsSpanVisible(&farLeft, &clip));
  EXPECT_TRUE(p.IsSpanVisible(&nearLeft, &clip));  // within its own width of the clip
  EXPECT_TRUE(p.IsSpanVisible(nullptr, &clip));
  p.SetClipToStaffRanges({{100, 200, 1}, {300, 400, 2}});
  EXPECT_TRUE(rec.IsClipped());
  EXPECT_EQ(rec.CurrentClip(), (std::vector<CRect>{{100, 0, 200, 32000}, {300, 0, 400, 32000}}));
  p.ClearClip();
  EXPECT_FALSE(rec.IsClipped());
}

TEST(PainterShared, DragFrameTwiceRestoresImage) {
  QImage img = test::WhiteImage(120, 120);
  const QImage before = img.copy();
  const CRect r(10, 10, 90, 80), limit(0, 0, 85, 120);
  auto draw = [&] {
    QPainter qp(&img);
    CQtDrawSurface surface(&qp, true);
    CScorePainter p;
    p.AttachDC(&surface, false, false);
    p.DrawDragFrame(r, 4, 3, nullptr, 0, 0, &limit, nullptr);
  };
  draw();
  EXPECT_NE(img, before);
  EXPECT_EQ(img.pixel(12, 40), qRgb(127, 127, 127));
  EXPECT_EQ(img.pixel(87, 40), qRgb(255, 255, 255));  // outside the limit
  draw();
  EXPECT_EQ(img, before);

  // Devices that cannot XOR (printers, PDF) leave XOR-drawn items out.
  {
    QPainter qp(&img);
    CQtDrawSurface printer(&qp, false);
    CScorePainter p;
    p.AttachDC(&printer, false, true);
    p.DrawDragFrame(r, 4, 3, nullptr, 0, 0, nullptr, nullptr);
    p.PushColour(RGB(255, 255, 255));
    p.PushRop2(kRop2XorPen);
    printer.Line({0, 5}, {100, 5});
  }
  EXPECT_EQ(img, before);

  // Moving a frame paints only the difference of the two bands.
  CScorePainter p;
  CRecordingSurface rec;
  p.AttachDC(&rec, false, false);
  const CRect a(10, 10, 50, 50), b(12, 10, 52, 50);
  p.DrawDragFrame(b, 2, 2, &a, 2, 2, nullptr, nullptr);
  const auto inv = rec.CallsOf(RecordedCall::Op::PatternInvert);
  ASSERT_EQ(inv.size(), 1u);
  long area = 0;
  for (const CRect& r : inv[0].rects) area += static_cast<long>(r.Width()) * r.Height();
  EXPECT_GT(area, 0);
  EXPECT_LT(area, 2 * (40 * 40 - 36 * 36));
}

}  // namespace
}  // namespace cant::render
