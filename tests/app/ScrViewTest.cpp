/*
 * Exercises a scrolling view and its zooming subclass: ranges and scaling, margins, zoom steps,
 * and the commands and wheel events that drive them. Positions are in pixels while a scroll bar
 * counts in units of a whole-number scale, and the tests compare both sides. DocView supplies a
 * fixed document size and turns it into scroll sizes in OnUpdate; the ZoomPrefs fixture registers
 * the calibration values before a view is made. Tests that scroll a DocView set the zoom first,
 * then call OnUpdate, then scroll.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

#include "base/PropertiesOwner.h"
#include "app/ScrView.h"
#include "app/framework/CmdTarget.h"
#include "support/TestEnv.h"

namespace {

// A view over a document of a fixed size in zoom-100 units.
class DocView : public CScrollZoomView {
 public:
  explicit DocView(CSize doc) : m_doc(doc) {}
  CSize GetTotalSize() const override { return m_doc; }
  void OnUpdate(CView*, intptr_t, void*) override {
    // At zoom 100 one document unit is one pixel, so 100000 units at zoom 1 make 1000 pixels;
    // fractions are cut off.
    SetScrollSizes(static_cast<int>(m_doc.cx * GetZoom() / 100), static_cast<int>(m_doc.cy * GetZoom() / 100), 10, 10);
  }

 private:
  CSize m_doc;
};

// The application's calibration preferences for the zoom percentages.
class ZoomPrefs : public ::testing::Test {
 protected:
  void SetUp() override {
    cant::test::UseFreshProfile();
    m_app.CreatePreferenceSet(false);
    m_app.AddInt(48, false, 0);
    m_app.AddDouble(49, false, 4.3);
    cant::SetAppProperties(&m_app);
  }
  // The registered pointer refers to a fixture member, so it is withdrawn before the fixture is
  // destroyed.
  void TearDown() override { cant::SetAppProperties(nullptr); }
  IPropertiesOwner m_app;
};

TEST(ScrView, LargeDocumentsAreScaledIntoSixteenBitRanges) {
  CScrView v;
  v.resize(1000, 600);
  v.SetScrollSizes(100000, 100, 10, 10);
  EXPECT_EQ(v.GetRange(CScrView::SB_HORZ), 99000);
  // The range is 100000 - 1000 = 99000. A scale of 3 would leave 33000, still above the signed
  // sixteen-bit limit of 32767; 4 brings it down to 24750.
  EXPECT_EQ(v.GetScale(CScrView::SB_HORZ), 4);
  EXPECT_EQ(v.GetScaledRange(CScrView::SB_HORZ), 24750);
  EXPECT_TRUE(v.IsBarShown(CScrView::SB_HORZ));
  EXPECT_FALSE(v.IsBarShown(CScrView::SB_VERT));
  EXPECT_EQ(v.GetScale(CScrView::SB_VERT), 1);

  // The low byte of a scroll code is the horizontal action and the high byte the vertical one, so
  // SB_NONE up there leaves the vertical axis alone.
  const UINT h = CScrView::SB_NONE << 8;
  EXPECT_TRUE(v.OnScroll(CScrView::SB_BOTTOM | h, 0, true));
  EXPECT_EQ(v.GetScrollPosition().x, 99000);
  EXPECT_FALSE(v.OnScroll(CScrView::SB_LINEDOWN | h, 0, true));  // at the end already
  // Bar steps are multiplied by the scale: a line of 10 moves 40 pixels, a page of 1000 moves
  // 4000, and thumb position 100 means pixel 400.
  EXPECT_TRUE(v.OnScroll(CScrView::SB_LINEUP | h, 0, true));
  EXPECT_EQ(v.GetScrollPosition().x, 99000 - 40);
  EXPECT_TRUE(v.OnScroll(CScrView::SB_PAGEUP | h, 0, true));
  EXPECT_EQ(v.GetScrollPosition().x, 99000 - 40 - 4000);
  v.OnScroll(CScrView::SB_THUMBTRACK | h, 100, true);
  EXPECT_EQ(v.GetScrollPosition().x, 400);
  // The vertical axis has no bar: it never moves.
  EXPECT_FALSE(v.OnScroll(CScrView::SB_NONE | (CScrView::SB_BOTTOM << 8), 0, true));
  EXPECT_EQ(v.GetScrollPosition().y, 0);
  // A new size keeps the position, converted to the new scale.
  v.SetScrollSizes(50000, 100, 10, 10);
  // A range of 49000 needs only scale 2, so pixel 400 goes from bar value 100 to 200. At 500 the
  // content fits, the bar disappears and the position returns to 0.
  EXPECT_EQ(v.GetScale(CScrView::SB_HORZ), 2);
  EXPECT_EQ(v.GetScrollPosition().x, 400);
  v.SetScrollSizes(500, 100, 10, 10);
  EXPECT_FALSE(v.IsBarShown(CScrView::SB_HORZ));
  EXPECT_EQ(v.GetScrollPosition().x, 0);
}

TEST(ScrView, ScrollBarActionsGoThroughOnScroll) {
  CScrView v;
  v.resize(1000, 600);
  v.SetScrollSizes(100000, 100, 10, 10);
  QScrollBar* bar = v.GetScrollBar(CScrView::SB_HORZ);
  EXPECT_EQ(bar->maximum(), 24750);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(v.GetScrollPosition().x, 40);
  EXPECT_EQ(bar->value(), 10);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(v.GetScrollPosition().x, 99000);
  EXPECT_EQ(bar->value(), 24750);
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(v.GetScrollPosition().x, 99000 - 4 * v.GetPageSize(CScrView::SB_HORZ));
}

TEST(ScrView, MarginsAndOrigin) {
  CScrView v;
  v.resize(400, 300);
  v.SetMargins(30, 20);
  v.SetScrollSizes(1000, 1000, 5, 5);
  const CRect c = v.GetClientRect();
  EXPECT_EQ(v.GetPageSize(CScrView::SB_HORZ), c.Width() - 30);
  EXPECT_EQ(v.GetRange(CScrView::SB_VERT), 1000 - (c.Height() - 20));
  v.ScrollToPosition(100, 50);
  EXPECT_EQ(v.GetScrollPosition(), CPoint(100, 50));
  // The origin is the margin less the scroll position, here (-70, -30); passing true leaves the
  // scroll position out.
  EXPECT_EQ(v.GetViewportOrigin(), CPoint(30 - 100, 20 - 50));
  EXPECT_EQ(v.GetViewportOrigin(true), CPoint(30, 20));
  // Positions never pass the ends.
  v.ScrollToPosition(-5, 100000);
  EXPECT_EQ(v.GetScrollPosition(), CPoint(0, v.GetScrollMax(CScrView::SB_VERT)));
}

TEST_F(ZoomPrefs, ZoomStepsStopAtTheLimits) {
  DocView v(CSize(100000, 100000));
  v.resize(800, 600);
  v.SetZoom(14);
  // A step is a factor of the fourth root of 2, about 1.189. From 14 it would reach 16.6, and from
  // 0.25 down to 0.210, so both are held at the limits.
  v.ZoomIn();
  EXPECT_DOUBLE_EQ(v.GetZoom(), 14.11111111111111);
  v.SetZoom(0.25);
  v.ZoomOut();
  EXPECT_DOUBLE_EQ(v.GetZoom(), 0.2160763888888889);
  v.SetZoom(1.0);
  v.ZoomIn();
  EXPECT_DOUBLE_EQ(v.GetZoom(), 1.189207115002721);
}

TEST_F(ZoomPrefs, ZoomCommandsEnabledByTheCalibration) {
  EXPECT_NEAR(GetZoomPointScale(), 90.0936, 1e-9);
  DocView v(CSize(100000, 100000));
  v.SetZoom(1.0);
  for (UINT id = 40270; id <= 40286; ++id) {
    CCmdUI ui(id);
    v.OnUpdateZoom(ui);
    const bool expected = (id >= 40275 && id <= 40282) || id > 40283;
    EXPECT_EQ(ui.IsEnabled(), expected) << id;
    EXPECT_FALSE(ui.HasCheck()) << id;  // ceil(90.09) = 91 is no size: checks unchanged
  }
  // 99.5 percent is rounded up to 100, the size of command 40279, so that command alone in this
  // range is checked.
  v.SetZoom(99.5 / GetZoomPointScale());
  for (UINT id = 40270; id <= 40283; ++id) {
    CCmdUI ui(id);
    v.OnUpdateZoom(ui);
    ASSERT_TRUE(ui.HasCheck());
    EXPECT_EQ(ui.IsChecked(), id == 40279) << id;
  }
  // A size command zooms to that percentage.
  ASSERT_TRUE(v.OnCmdMsg(40280));
  EXPECT_NEAR(v.GetZoomInPoints(), 200.0, 1e-9);
}

TEST_F(ZoomPrefs, ClickZoomsAroundThePoint) {
  DocView v(CSize(200000, 200000));
  v.resize(800, 600);
  v.SetZoom(1.0);
  v.OnUpdate(nullptr, 0, nullptr);
  v.ScrollToPosition(500, 400);
  const CPoint p(80000, 60000);  // a document point inside the visible area
  auto screen = [&](CPoint d) {
    const CPoint s = v.GetScrollPosition();
    return CPoint(static_cast<int>(d.x * v.GetZoom() / 100) - s.x, static_cast<int>(d.y * v.GetZoom() / 100) - s.y);
  };
  const CPoint before = screen(p);
  // The 10-unit rectangle is a tenth of a pixel at zoom 1, so it counts as a click and zooms by
  // two quarter steps, the square root of 2. Its centre must stay put on screen; 3 pixels allow
  // for rounding.
  v.ZoomToSelection({p, CPoint(p.x + 10, p.y + 10)}, 0);  // not dragged: a click
  EXPECT_NEAR(v.GetZoom(), std::sqrt(2.0), 1e-12);
  const CPoint after = screen(CPoint(p.x + 5, p.y + 5));
  EXPECT_NEAR(after.x, before.x, 3);
  EXPECT_NEAR(after.y, before.y, 3);
}

TEST_F(ZoomPrefs, FitPageWidthPutsTheWidthInTheView) {
  DocView v(CSize(100000, 150000));
  v.resize(800, 600);
  v.SetZoom(1.0);
  v.OnUpdate(nullptr, 0, nullptr);
  ASSERT_TRUE(v.OnCmdMsg(CScrollZoomView::kFitWidthCommand));
  EXPECT_NEAR(v.GetZoom(), v.GetClientRect().Width() / 100000.0 * 100, 1e-9);
}

TEST_F(ZoomPrefs, WheelScrollsAndCtrlWheelZooms) {
  DocView v(CSize(300000, 300000));
  v.resize(800, 600);
  v.SetZoom(1.0);
  v.OnUpdate(nullptr, 0, nullptr);
  QWheelEvent down(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&v, &down);
  // One wheel notch (120) down moves one line of 10 pixels, the scale being 1 here. With Ctrl
  // held, one notch up is a single zoom step instead.
  EXPECT_EQ(v.GetScrollPosition().y, 10);
  EXPECT_DOUBLE_EQ(v.GetZoom(), 1.0);
  QWheelEvent zoom(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                   Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&v, &zoom);
  EXPECT_DOUBLE_EQ(v.GetZoom(), 1.189207115002721);
  QCoreApplication::processEvents();  // the posted mouse move
}

}  // namespace
