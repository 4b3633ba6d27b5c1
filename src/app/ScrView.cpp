/*
 * Keeps one scaled position per axis and scrolls by shifting the pixels already painted. Bar
 * actions, the wheel and programmed jumps go through OnScroll, which turns a request into a pixel
 * delta, and then OnScrollBy, which clamps it and moves bars and content. SetScrollSizes derives
 * page, range and scale, and must run again whenever the client area or margins change. The
 * zooming view converts between zoom-100 units and pixels: ZoomTo sets the zoom, calls OnUpdate,
 * and only then reads the client area and scroll limits.
 */
#include "app/ScrView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/PropertiesOwner.h"
#include "app/framework/CmdTarget.h"

// ---------------------------------------------------------------------------------------
// CScrView

CScrView::CScrView(QWidget* parent) : CView(parent) {
  // The bars are children of the view, so Qt deletes them with it. actionTriggered fires before
  // the slider takes its new value, which lets OnBarAction put the view's own position in its
  // place.
  for (int b = 0; b < 2; ++b) {
    m_bars[b] = new QScrollBar(b == SB_HORZ ? Qt::Horizontal : Qt::Vertical, this);
    m_bars[b]->hide();
    m_bars[b]->setRange(0, 0);
    connect(m_bars[b], &QScrollBar::actionTriggered, this, [this, b](int action) { OnBarAction(b, action); });
  }
  // Without tracking, moves would arrive only while a button is down and m_lastMouse would go
  // stale.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

CScrView::~CScrView() = default;

// Goes by m_barShown and not by widget visibility, because SetScrollSizes flips the flags before
// PlaceBars shows or hides the widgets.
CRect CScrView::GetClientRect() const {
  int w = width(), h = height();
  if (m_barShown[SB_VERT]) w -= m_bars[SB_VERT]->sizeHint().width();
  if (m_barShown[SB_HORZ]) h -= m_bars[SB_HORZ]->sizeHint().height();
  return CRect(0, 0, std::max(0, w), std::max(0, h));
}

// Both bars stop at the edge of the client area, so the corner where they would meet stays free.
void CScrView::PlaceBars() {
  const CRect c = GetClientRect();
  if (m_barShown[SB_HORZ]) m_bars[SB_HORZ]->setGeometry(0, c.bottom, c.right, height() - c.bottom);
  if (m_barShown[SB_VERT]) m_bars[SB_VERT]->setGeometry(c.right, 0, width() - c.right, c.bottom);
  m_bars[SB_HORZ]->setVisible(m_barShown[SB_HORZ]);
  m_bars[SB_VERT]->setVisible(m_barShown[SB_VERT]);
}

void CScrView::SetMargins(int left, int top) {
  m_leftMargin = std::max(0, left);
  m_topMargin = std::max(0, top);
  SetScrollSizes(m_total[0], m_total[1], m_line[0], m_line[1]);
}

// Takes a scaled position. m_barPos is the value the view trusts; the bar only mirrors it, with
// its signals blocked so that a move from code is not announced as a change.
void CScrView::SetBarPos(int bar, int pos) {
  m_barPos[bar] = pos;
  QSignalBlocker block(m_bars[bar]);
  m_bars[bar]->setValue(pos);
}

void CScrView::SetScrollSizes(int totalCx, int totalCy, int lineX, int lineY) {
  // A nested call while the sizes are being settled is dropped, together with the sizes it brings.
  if (m_inSetSizes) return;
  m_inSetSizes = true;
  // Position and scale are saved as a pair: the rounds below overwrite the scale and may clamp the
  // position to a range that is still provisional.
  const int oldPos[2] = {m_barPos[0], m_barPos[1]};
  const int oldScale[2] = {m_scale[0], m_scale[1]};
  m_total[0] = totalCx;
  m_total[1] = totalCy;
  m_line[0] = lineX;
  m_line[1] = lineY;
  // Showing or hiding a bar changes the client area, which changes the ranges: settle it
  // in a few rounds, as a resize of the window would.
  for (int round = 0; round < 3; ++round) {
    const CRect client = GetClientRect();
    const int visible[2] = {client.Width() - m_leftMargin, client.Height() - m_topMargin};
    bool changed = false;
    for (int b = 0; b < 2; ++b) {
      m_page[b] = std::max(0, visible[b]);
      m_range[b] = std::max(0, m_total[b] - m_page[b]);
      // With a total of 100000 and a page of 500 the range is 99500, the scale 99500 / 32760 + 1 =
      // 4 and the bar runs to 24875. Adding 1 keeps the scaled range within kMaxBarRange.
      m_scale[b] = m_range[b] > kMaxBarRange ? m_range[b] / kMaxBarRange + 1 : 1;
      const int scaled = m_range[b] / m_scale[b];
      QScrollBar* bar = m_bars[b];
      const bool show = scaled > 0;
      if (show) {
        QSignalBlocker block(bar);
        bar->setEnabled(true);
        bar->setRange(0, scaled);
        bar->setPageStep(std::max(1, m_page[b] / m_scale[b]));
        bar->setSingleStep(std::max(1, m_line[b] / m_scale[b]));
        m_barPos[b] = std::min(m_barPos[b], scaled);
        bar->setValue(m_barPos[b]);
      } else {
        // An axis that fits the window goes back to its start, since OnScrollBy ignores axes
        // without a bar.
        m_barPos[b] = 0;
      }
      if (show != m_barShown[b]) {
        m_barShown[b] = show;
        changed = true;
      }
    }
    PlaceBars();
    if (!changed) break;
  }
  m_inSetSizes = false;
  // Back to where the view was, converted to the new scales.
  const int x = oldPos[0] * oldScale[0] / m_scale[0];
  // Old position times old scale is pixels; dividing by the new scale gives the thumb value. Thumb
  // 6000 at scale 1 becomes 1500 at scale 4.
  const int y = oldPos[1] * oldScale[1] / m_scale[1];
  // One call per axis, because OnScroll has a single position argument for both; SB_NONE holds the
  // other axis still.
  OnScroll(SB_THUMBTRACK | (SB_NONE << 8), x, true);
  OnScroll(SB_NONE | (SB_THUMBTRACK << 8), y, true);
  update();
}

CPoint CScrView::GetScrollPosition() const {
  return {m_barPos[0] * m_scale[0], m_barPos[1] * m_scale[1]};
}

int CScrView::GetScrollPosScaled(int bar) const { return m_barPos[bar] * m_scale[bar]; }

void CScrView::GetScrollRangeScaled(int bar, int* minOut, int* maxOut) const {
  if (minOut) *minOut = 0;
  if (maxOut) *maxOut = (m_range[bar] / m_scale[bar]) * m_scale[bar];
}

// Dividing and multiplying rounds the range down to a position the bar can hold: a range of 99501
// at scale 4 gives 99500.
int CScrView::GetScrollMax(int bar) const { return (m_range[bar] / m_scale[bar]) * m_scale[bar]; }

// The position is in pixels and becomes a thumb value here; only SB_THUMBTRACK uses it.
void CScrView::HScrollTo(UINT code, int position) {
  OnScroll((code & 0xFF) | (SB_NONE << 8), position / m_scale[0], true);
}

void CScrView::VScrollTo(UINT code, int position) {
  OnScroll(SB_NONE | ((code & 0xFF) << 8), position / m_scale[1], true);
}

// Each coordinate is rounded down to a multiple of its scale: 1003 at scale 4 becomes thumb 250,
// which is pixel 1000.
void CScrView::ScrollToPosition(int x, int y) {
  OnScroll(SB_THUMBTRACK | (SB_NONE << 8), x / m_scale[0], true);
  OnScroll(SB_NONE | (SB_THUMBTRACK << 8), y / m_scale[1], true);
}

namespace {
// Works in 64 bits so that scale times line, page or position cannot overflow. The result is not
// limited yet: SB_BOTTOM returns INT_MAX and counts on OnScrollBy to clamp it. SB_THUMBPOSITION
// and SB_NONE reach the default and leave the position as it is.
long long NewPosition(UINT request, long long cur, int scale, int line, int page, int position) {
  switch (request) {
    case CScrView::SB_LINEUP: return cur - static_cast<long long>(scale) * line;
    case CScrView::SB_LINEDOWN: return cur + static_cast<long long>(scale) * line;
    case CScrView::SB_PAGEUP: return cur - static_cast<long long>(scale) * page;
    case CScrView::SB_PAGEDOWN: return cur + static_cast<long long>(scale) * page;
    case CScrView::SB_THUMBTRACK: return static_cast<long long>(scale) * position;
    case CScrView::SB_TOP: return 0;
    case CScrView::SB_BOTTOM: return INT_MAX;
    default: return cur;
  }
}
int ClampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }
}  // namespace

// Returns whether the position changes. The position argument is a scaled thumb value, not pixels.
bool CScrView::OnScroll(UINT code, int position, bool doScroll) {
  const CPoint cur = GetScrollPosition();
  const long long nx = NewPosition(code & 0xFF, cur.x, m_scale[0], m_line[0], m_page[0], position);
  // 2047 is SB_BOTTOM in the high byte with SB_NONE in the low one, the largest code that carries
  // a vertical request; anything above leaves y alone.
  const long long ny =
      code > 2047 ? cur.y : NewPosition((code >> 8) & 0xFF, cur.y, m_scale[1], m_line[1], m_page[1], position);
  return OnScrollBy(ClampToInt(nx - cur.x), ClampToInt(ny - cur.y), doScroll);
}

// Takes pixel deltas, where positive values move towards the end of the document. With doScroll
// false it only answers whether the position would change.
bool CScrView::OnScrollBy(int dx, int dy, bool doScroll) {
  const CPoint cur = GetScrollPosition();
  int next[2] = {cur.x, cur.y};
  const int delta[2] = {dx, dy};
  for (int b = 0; b < 2; ++b) {
    if (!m_barShown[b] || !m_bars[b]->isEnabled()) continue;
    const long long limit = static_cast<long long>(m_range[b] / m_scale[b]) * m_scale[b];
    next[b] = static_cast<int>(std::clamp<long long>(static_cast<long long>(next[b]) + delta[b], 0, limit));
  }
  if (next[0] == cur.x && next[1] == cur.y) return false;
  if (!doScroll) return true;
  const CRect client = GetClientRect();
  const int oldX = cur.x, oldY = cur.y;
  // The division drops what the scale cannot express. From 1000 at scale 4, a delta of 7 asks for
  // 1007, the bar goes to 251, and the content shifts by the 4 pixels up to 1004.
  if (next[0] != oldX) SetBarPos(SB_HORZ, next[0] / m_scale[0]);
  if (next[1] != oldY) SetBarPos(SB_VERT, next[1] / m_scale[1]);
  // The content moves by what the bars actually moved (positions are multiples of the scale).
  const CPoint now = GetScrollPosition();
  const int mx = oldX - now.x, my = oldY - now.y;
  // The content moves along both axes, the top strip only sideways and the left strip only up and
  // down, while the corner between them stays. Scrolling a rectangle leaves child widgets in
  // place, so the bars do not move along, and Qt repaints the strip that is uncovered.
  const QRect content(m_leftMargin, m_topMargin, client.Width() - m_leftMargin, client.Height() - m_topMargin);
  if (content.isValid()) scroll(mx, my, content);
  if (mx != 0 && m_topMargin > 0) scroll(mx, 0, QRect(m_leftMargin, 0, client.Width() - m_leftMargin, m_topMargin));
  if (my != 0 && m_leftMargin > 0) scroll(0, my, QRect(0, m_topMargin, m_leftMargin, client.Height() - m_topMargin));
  return true;
}

// With a left margin of 20 and a scroll position of 300 the origin is -280, so document pixel 300
// lands just right of the margin.
CPoint CScrView::GetViewportOrigin(bool printing) const {
  if (printing) return {m_leftMargin, m_topMargin};
  const CPoint p = GetScrollPosition();
  return {m_leftMargin - p.x, m_topMargin - p.y};
}

void CScrView::OnBarAction(int bar, int action) {
  // An action without a case keeps SB_THUMBPOSITION, for which NewPosition returns the current
  // position.
  UINT request = SB_THUMBPOSITION;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: request = SB_LINEUP; break;
    case QAbstractSlider::SliderSingleStepAdd: request = SB_LINEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: request = SB_PAGEUP; break;
    case QAbstractSlider::SliderPageStepAdd: request = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderMove: request = SB_THUMBTRACK; break;
    case QAbstractSlider::SliderToMinimum: request = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: request = SB_BOTTOM; break;
    default: break;
  }
  // During a drag sliderPosition already holds the new thumb place while value still holds the old
  // one.
  const int thumb = m_bars[bar]->sliderPosition();
  const UINT code = bar == SB_HORZ ? (request | (SB_NONE << 8)) : (SB_NONE | (request << 8));
  OnScroll(code, thumb, true);
  // The slider applies its own proposal after this signal; make it ours.
  m_bars[bar]->setSliderPosition(m_barPos[bar]);
}

void CScrView::OnMouseMove(UINT, CPoint point) { m_lastMouse = point; }

void CScrView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const CPoint o = GetViewportOrigin();
  p.translate(o.x, o.y);
  OnDraw(p);
}

// The totals are unchanged, but a new client size changes pages, ranges and possibly which bars
// are needed.
void CScrView::resizeEvent(QResizeEvent* e) {
  CView::resizeEvent(e);
  SetScrollSizes(m_total[0], m_total[1], m_line[0], m_line[1]);
}

// Each wheel event counts as one line or one zoom step, whatever the size of its delta.
void CScrView::wheelEvent(QWheelEvent* e) {
  const int delta = e->angleDelta().y();
  if (e->modifiers() & Qt::ControlModifier) {
    if (delta > 0) ZoomIn(); else ZoomOut();
  } else {
    OnScroll(SB_NONE | ((delta > 0 ? SB_LINEUP : SB_LINEDOWN) << 8), 0, true);
  }
  e->accept();
  // Hover feedback follows the content that moved under the mouse.
  const QPointF at(m_lastMouse.x, m_lastMouse.y);
  // Posted rather than sent, so it is handled after this event is done; the event queue owns and
  // deletes the object.
  QCoreApplication::postEvent(this, new QMouseEvent(QEvent::MouseMove, at, mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier));
}

void CScrView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  OnMouseMove(static_cast<UINT>(e->buttons()), CPoint(p.x(), p.y()));
  CView::mouseMoveEvent(e);
}

// ---------------------------------------------------------------------------------------
// CScrollZoomView

bool CZoomSelection::IsDragged() const { return std::abs(current.x - start.x) > 40 || std::abs(current.y - start.y) > 40; }

// Returns 0 without an application object or for an unknown unit, which OnZoomCommand takes as no
// calibration. A length of 5 in unit 0 and one of 12.7 in unit 1 both give about 104.76.
double GetZoomPointScale() {
  const IPropertiesOwner* app = cant::GetAppProperties();
  const int unit = app ? app->GetPrefInt(48) : 0;
  const double length = app ? app->GetPrefDouble(49) : 0.0;
  double pointsPerUnit;
  if (unit == 1) pointsPerUnit = 28.346456692913385;
  else if (unit == 0) pointsPerUnit = 72.0;
  else return 0.0;
  return length * 0.291 * pointsPerUnit;
}

namespace {
// The index is the command id less kFirstZoomCommand, so order and count must match the ids.
// OnUpdateZoom also needs the sizes ascending, with nine below 100 and four above it.
constexpr int kSizes[14] = {8, 10, 12, 14, 16, 20, 25, 33, 50, 100, 200, 400, 800, 1600};
}

CScrollZoomView::CScrollZoomView(QWidget* parent) : CScrView(parent) {
  MapCommandRange(kFirstZoomCommand, kLastZoomCommand, [this](UINT id) { OnZoomCommand(id); },
                  [this](CCmdUI& ui) { OnUpdateZoom(ui); });
}

int CScrollZoomView::ZoomCommandSize(UINT id) {
  if (id < kFirstZoomCommand || id > kLastSizeCommand) return 0;
  return kSizes[id - kFirstZoomCommand];
}

// The only place that writes m_zoom. The positive lower limit keeps the divisions by the zoom in
// VisibleCentre and its callers defined.
void CScrollZoomView::SetZoom(double zoom) { m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom); }

// Converts both edges of the visible part to zoom-100 units and takes their middle. At zoom 2,
// position 200 and size 600, the edges are 10000 and 40000 and the centre is 25000.
CPoint CScrollZoomView::VisibleCentre(bool wholeClient) const {
  const CRect c = GetClientRect();
  const int w = wholeClient ? c.Width() : c.Width() - GetLeftMargin();
  const int h = wholeClient ? c.Height() : c.Height() - GetTopMargin();
  const CPoint p = GetScrollPosition();
  auto centre = [this](int pos, int size) {
    return static_cast<int>((std::trunc(pos * 100.0 / m_zoom) + std::trunc((pos + size) * 100.0 / m_zoom)) / 2);
  };
  return {centre(p.x, w), centre(p.y, h)};
}

void CScrollZoomView::ZoomIn() {
  // The centre has to be read before ZoomTo changes the zoom it is computed with.
  const CPoint c = VisibleCentre(true);
  ZoomTo(m_zoom * kZoomStep, c.x, c.y, 0);
}

void CScrollZoomView::ZoomOut() {
  const CPoint c = VisibleCentre(true);
  ZoomTo(m_zoom / kZoomStep, c.x, c.y, 0);
}

// Brings the point x, y, in zoom-100 units, to the middle of the client area as far as the scroll
// limits allow.
void CScrollZoomView::ZoomTo(double zoom, int x, int y, int mode, bool) {
  SetZoom(zoom);
  // Read back because SetZoom may have clamped the request.
  const double z = GetZoom();
  long long tx = static_cast<long long>(std::trunc(z * x / 100.0));
  long long ty = static_cast<long long>(std::trunc(z * y / 100.0));
  const long long totalHeight = static_cast<long long>(std::trunc(GetTotalSize().cy * z / 100.0));
  OnUpdate(nullptr, 0, nullptr);
  const CRect c = GetClientRect();
  tx = std::max(0LL, tx - c.Width() / 2);
  // Mode 1 subtracts half the document height instead of half the window. With y at mid-height
  // this leads to the top: height 40000 at zoom 2 is 800 pixels, y 20000 is 400, and 400 - 800 / 2
  // is 0.
  ty = std::max(0LL, ty - (mode == 1 ? totalHeight : c.Height()) / 2);
  ScrollToPosition(static_cast<int>(std::min<long long>(tx, GetScrollMax(SB_HORZ))),
                   static_cast<int>(std::min<long long>(ty, GetScrollMax(SB_VERT))));
}

// Unlike ZoomTo, this takes pixels. Mode 2 uses x and y as the top left corner instead of the
// centre.
void CScrollZoomView::ScrollToCenter(int x, int y, int mode, bool) {
  const CRect c = GetClientRect();
  long long tx = x, ty = y;
  if (mode != 2) {
    tx -= c.Width() / 2;
    ty -= c.Height() / 2;
  }
  tx = std::clamp<long long>(tx, 0, GetScrollMax(SB_HORZ));
  ty = std::clamp<long long>(ty, 0, GetScrollMax(SB_VERT));
  ScrollToPosition(static_cast<int>(tx), static_cast<int>(ty));
}

void CScrollZoomView::ZoomToSelection(const CZoomSelection& sel, int mode) {
  const int meanX = (sel.start.x + sel.current.x) / 2;
  const int meanY = (sel.start.y + sel.current.y) / 2;
  if (!sel.IsDragged()) {
    // Too short a drag counts as a click and zooms in by the square root of 2, which is two ZoomIn
    // steps.
    ZoomAt(meanX, meanY, 1.4142135623730951);
    return;
  }
  const double dx = std::abs(sel.current.x - sel.start.x);
  const double dy = std::abs(sel.current.y - sel.start.y);
  const CRect c = GetClientRect();
  const double width = c.Width() - GetLeftMargin();
  const double height = c.Height() - GetTopMargin();
  // A drag along one axis only fits that axis.
  double ratio;
  // IsDragged has made sure that dx or dy exceeds 40, so they cannot both be zero here.
  if (dy == 0) ratio = width / dx;
  else if (dx == 0) ratio = height / dy;
  else ratio = std::min(height / dy, width / dx);
  // For an 800 by 600 content area and a band of 20000 by 10000 units the ratios are 0.04 and
  // 0.06; the smaller gives zoom 4, where 20000 units fill 800 pixels.
  const double zoom = ratio * 100.0;
  if (mode == 1) ZoomTo(zoom, meanX, sel.start.y, 1);
  else ZoomTo(zoom, meanX, meanY, mode);
}

// Keeps the point x, y at the same place in the window, scroll limits aside. With factor 2, point
// 1000 and centre 3000 the new centre is 2000: half the distance in units at twice the zoom is the
// same number of pixels.
void CScrollZoomView::ZoomAt(int x, int y, double factor) {
  const CPoint c = VisibleCentre(true);
  const double l = 1.0 / factor;
  ZoomTo(factor * m_zoom, static_cast<int>(std::trunc((1 - l) * x + l * c.x)), static_cast<int>(std::trunc((1 - l) * y + l * c.y)), 0);
}

void CScrollZoomView::OnZoomCommand(UINT id) {
  if (const int size = ZoomCommandSize(id)) {
    const double s = GetZoomPointScale();
    if (s <= 0) return;  // no calibration to turn a percentage into a zoom
    const CPoint c = VisibleCentre(false);
    ZoomTo(size / s, c.x, c.y, 0);
    return;
  }
  const CPoint o = GetOrigin(0);
  const CSize t = GetTotalSize();
  if (id == kFitWidthCommand) {
    // A band of zero height makes ZoomToSelection fit the width alone, and mode 1 then shows the
    // top of the document.
    ZoomToSelection({{o.x, o.y + t.cy / 2}, {o.x + t.cx, o.y + t.cy / 2}}, 1);
  } else if (id == kFitHeightCommand) {
    // A band of zero width fits the height alone; mode 0 centres on its middle.
    ZoomToSelection({{o.x + t.cx / 2, o.y}, {o.x + t.cx / 2, o.y + t.cy}}, 0);
  }
}

void CScrollZoomView::OnUpdateZoom(CCmdUI& ui) const {
  const UINT id = ui.GetId();
  if (id > kLastSizeCommand) {
    ui.Enable(true);
    return;
  }
  const double s = GetZoomPointScale();
  const int shown = static_cast<int>(std::ceil(s * m_zoom));
  // A mark is set only when the current percentage is one of the listed sizes; at other zooms the
  // check state stays untouched.
  if (std::find(std::begin(kSizes), std::end(kSizes), shown) != std::end(kSizes)) ui.SetCheck(ZoomCommandSize(id) == shown ? 1 : 0);
  // Narrows the enabled ids to sizes the zoom limits can reach. At a scale of 104.76 the limits
  // are about 22.6 and 1478 percent, so the sizes 25 to 800 stay enabled.
  UINT lowest = kFirstZoomCommand, highest = kLastSizeCommand;
  for (int i = 0; i < 9; ++i)
    if (kSizes[i] < s * kMinZoom) ++lowest;
  for (int size : {1600, 800, 400, 200})
    if (size > s * kMaxZoom) --highest;
  ui.Enable(id >= lowest && id <= highest);
}
