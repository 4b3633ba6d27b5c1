/*
 * Carries out the painter's drawing calls on a QPainter. The setters only store pen, brush, text
 * colour and raster mode; the shape and text methods turn them into Qt settings when they draw.
 * Those methods first call ApplyRop, which sets the composition mode or refuses the item, so one
 * call's mode does not leak into the next. FillSolidRect, PatternInvert and TransparentBitmap
 * choose their own mode and ignore the stored one.
 */
#include "render/QtDrawSurface.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainterPath>
#include <QRegion>
#include <cmath>

#include "render/MusicFont.h"
#include "render/TextFonts.h"

namespace cant::render {
namespace {

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

QRect ToQRect(const CRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

QPolygon ToPolygon(const std::vector<CPoint>& pts) {
  QPolygon poly;
  poly.reserve(static_cast<qsizetype>(pts.size()));
  for (const CPoint& p : pts) poly << QPoint(p.x, p.y);
  return poly;
}

}  // namespace

// A missing painter, or one with no device yet, counts as non-raster.
bool CQtDrawSurface::DeviceIsRaster(const QPainter* painter) {
  const QPaintDevice* device = painter ? painter->device() : nullptr;
  if (!device) return false;
  switch (device->devType()) {
    case QInternal::Image:
    case QInternal::Pixmap:
    case QInternal::Widget:
      return true;
    default:
      return false;  // printer, PDF writer, picture, OpenGL: no XOR
  }
}

// The painter must not be null here. The save comes first so that the change of background mode is
// undone too.
CQtDrawSurface::CQtDrawSurface(QPainter* painter, bool raster) : m_p(painter), m_raster(raster) {
  m_p->save();
  m_p->setBackgroundMode(Qt::TransparentMode);
}

CQtDrawSurface::~CQtDrawSurface() { m_p->restore(); }

// Modes not listed count as plain painting. A refusal leaves the painter's composition mode
// untouched.
bool CQtDrawSurface::ApplyRop() {
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
  switch (m_rop) {
    case kRop2XorPen: mode = QPainter::RasterOp_SourceXorDestination; break;
    case kRop2Not: mode = QPainter::RasterOp_NotDestination; break;
    case kRop2NotXorPen: mode = QPainter::RasterOp_NotSourceXorDestination; break;
    default: break;
  }
  if (mode != QPainter::CompositionMode_SourceOver && !m_raster) return false;
  m_p->setCompositionMode(mode);
  return true;
}

QPen CQtDrawSurface::MakePen() const {
  if (m_pen.style == kPenNull) return QPen(Qt::NoPen);
  QPen pen(ToQColor(m_pen.colour));
  pen.setWidth(m_pen.width);
  // A pen of width 0 or 1 stays one device pixel under any scaling, while wider pens scale with
  // the page.
  pen.setCosmetic(m_pen.width <= 1);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  if (m_pen.style == kPenDash) pen.setStyle(Qt::DashLine);
  else if (m_pen.style == kPenDot) pen.setStyle(Qt::DotLine);
  return pen;
}

QBrush CQtDrawSurface::MakeBrush() const {
  if (m_brush.null) return QBrush(Qt::NoBrush);
  return QBrush(ToQColor(m_brush.colour));
}

// The new region replaces the old one, so callers keep a copy to restore. Enabling with no
// rectangles sets an empty region, which differs from switching clipping off.
void CQtDrawSurface::SetClip(const std::vector<CRect>& rects, bool enabled) {
  if (!enabled) {
    m_p->setClipping(false);
    return;
  }
  QRegion region;
  for (const CRect& r : rects) region += ToQRect(r);
  m_p->setClipRegion(region);
}

void CQtDrawSurface::FillSolidRect(const CRect& r, COLORREF colour) {
  m_p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  m_p->fillRect(ToQRect(r), ToQColor(colour));
}

bool CQtDrawSurface::StrokeThinRect(const CRect& r, const QColor& colour) {
  // On paper and in pictures a thin bar (a staff line, a ledger line, a stem) is the same
  // shape drawn as a line of its thickness; a line keeps a pixel when the page is shown
  // scaled down (print preview), where a filled strip thinner than a pixel vanishes.
  if (m_raster) return false;
  const int w = r.Width(), h = r.Height();
  if (w <= 0 || h <= 0) return false;
  // A bar counts as thin from a ratio of 4 to 1: 200 by 3 becomes a line of width 3 along top +
  // 1.5, while 10 by 4 is left to the caller to fill.
  const bool across = w >= 4 * h;
  if (!across && h < 4 * w) return false;
  QPen pen(colour);
  pen.setCosmetic(false);
  pen.setWidthF(across ? h : w);
  pen.setCapStyle(Qt::FlatCap);
  m_p->setPen(pen);
  m_p->setRenderHint(QPainter::Antialiasing, false);
  if (across) {
    const double y = r.top + h / 2.0;
    m_p->drawLine(QLineF(r.left, y, r.right, y));
  } else {
    const double x = r.left + w / 2.0;
    m_p->drawLine(QLineF(x, r.top, x, r.bottom));
  }
  return true;
}

void CQtDrawSurface::FillRect(const CRect& r) {
  if (!ApplyRop() || r.IsRectEmpty() || m_brush.null) return;
  if (StrokeThinRect(r, ToQColor(m_brush.colour))) return;
  m_p->setRenderHint(QPainter::Antialiasing, false);
  m_p->fillRect(ToQRect(r), MakeBrush());
}

void CQtDrawSurface::Rectangle(const CRect& r) {
  if (!ApplyRop() || r.IsRectEmpty()) return;
  m_p->setRenderHint(QPainter::Antialiasing, false);
  if (!m_brush.null) m_p->fillRect(ToQRect(r), MakeBrush());
  if (m_pen.style != kPenNull) {
    m_p->setPen(MakePen());
    m_p->setBrush(Qt::NoBrush);
    // Qt's one-pixel outline reaches one pixel past the given width and height, so both are
    // reduced by one to keep the border on the filled area.
    m_p->drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
  }
}

void CQtDrawSurface::Line(CPoint a, CPoint b) {
  if (!ApplyRop()) return;
  m_p->setRenderHint(QPainter::Antialiasing, false);
  m_p->setPen(MakePen());
  m_p->drawLine(a.x, a.y, b.x, b.y);
}

void CQtDrawSurface::Polyline(const std::vector<CPoint>& points) {
  if (points.size() < 2 || !ApplyRop()) return;
  m_p->setRenderHint(QPainter::Antialiasing, false);
  m_p->setPen(MakePen());
  m_p->drawPolyline(ToPolygon(points));
}

void CQtDrawSurface::Polygon(const std::vector<CPoint>& points) {
  if (points.size() < 3 || !ApplyRop()) return;
  m_p->setRenderHint(QPainter::Antialiasing, false);
  m_p->setPen(MakePen());
  m_p->setBrush(MakeBrush());
  // Qt closes the shape itself, so callers need not repeat the first point. With odd-even filling,
  // an area enclosed twice stays empty.
  m_p->drawPolygon(ToPolygon(points), Qt::OddEvenFill);
}

void CQtDrawSurface::Ellipse(const CRect& r) {
  if (!ApplyRop()) return;
  // Smoothed edges blend with the background, so a second XOR pass could not restore them; only
  // plain painting is smoothed.
  m_p->setRenderHint(QPainter::Antialiasing, m_raster && m_rop == kRop2CopyPen);
  m_p->setPen(MakePen());
  m_p->setBrush(MakeBrush());
  m_p->drawEllipse(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
}

void CQtDrawSurface::Cubic(const std::vector<CPoint>& points) {
  if (points.size() < 4 || !ApplyRop()) return;
  QPainterPath path(QPointF(points[0].x, points[0].y));
  // One start point and three more per curve: 4 points give one curve, 7 give two, and left-over
  // points are ignored.
  for (size_t i = 1; i + 2 < points.size(); i += 3)
    path.cubicTo(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, points[i + 2].x, points[i + 2].y);
  m_p->setRenderHint(QPainter::Antialiasing, m_rop == kRop2CopyPen);
  m_p->setPen(MakePen());
  m_p->setBrush(Qt::NoBrush);
  m_p->drawPath(path);
}

void CQtDrawSurface::PatternInvert(const std::vector<CRect>& area) {
  // Pattern-invert with a mid-grey brush is an XOR with grey: twice restores the pixels.
  if (!m_raster || area.empty()) return;
  m_p->setRenderHint(QPainter::Antialiasing, false);
  m_p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  // XOR with 128 flips the top bit of each channel, 0 to 128 and 255 to 127. Overlapping
  // rectangles would cancel out where they meet, so they must be disjoint.
  for (const CRect& r : area)
    if (!r.IsRectEmpty()) m_p->fillRect(ToQRect(r), QColor(128, 128, 128));
  m_p->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void CQtDrawSurface::Glyphs(const GlyphRunSpec& run) {
  if (run.glyphs.empty() || !ApplyRop()) return;
  const CMusicFont& font = CMusicFont::Shared();
  if (!font.IsValid()) return;
  m_p->setRenderHint(QPainter::Antialiasing, m_rop == kRop2CopyPen);
  m_p->setRenderHint(QPainter::TextAntialiasing, m_rop == kRop2CopyPen);
  m_p->setPen(ToQColor(m_text));
  for (const PlacedGlyph& g : run.glyphs) {
    if (g.glyphIndex == 0 || g.pixelSize <= 0) continue;
    // Each glyph gets its own run because size and rotation can differ from one to the next.
    QGlyphRun gr;
    gr.setRawFont(font.RawFont(g.pixelSize));
    gr.setGlyphIndexes({static_cast<quint32>(g.glyphIndex)});
    if (g.rotation != 0) {
      m_p->save();
      // Moving the origin to the glyph before turning makes it rotate about its own point rather
      // than the page origin.
      m_p->translate(g.x, g.y);
      m_p->rotate(g.rotation);
      gr.setPositions({QPointF(0, 0)});
      m_p->drawGlyphRun(QPointF(0, 0), gr);
      m_p->restore();
    } else {
      gr.setPositions({QPointF(g.x, g.y)});
      m_p->drawGlyphRun(QPointF(0, 0), gr);
    }
  }
}

void CQtDrawSurface::Text(const TextRunSpec& run) {
  if (run.text.empty() || !ApplyRop()) return;
  const TextExtent e = MeasureText(run.font, run.text);
  double dx = 0, dy = 0;
  // drawText places the left end of the baseline, so the measured extent is needed to turn the
  // requested alignment into an offset.
  AlignTextOrigin(e, run.align, &dx, &dy);
  m_p->setRenderHint(QPainter::TextAntialiasing, m_rop == kRop2CopyPen);
  m_p->setFont(MakeQFont(run.font));
  m_p->setPen(ToQColor(m_text));
  m_p->drawText(QPointF(run.point.x + dx, run.point.y + dy),
                QString::fromUtf8(run.text.data(), static_cast<qsizetype>(run.text.size())));
}

void CQtDrawSurface::TransparentBitmap(const QImage& bitmap, const CRect& dest, CPoint source) {
  if (bitmap.isNull() || dest.IsRectEmpty()) return;
  const QRect src(source.x, source.y, dest.Width(), dest.Height());
  // Works on a copy, so the caller's bitmap keeps its white pixels. The 32-bit format gives each
  // pixel the alpha byte that clearing needs; only exact white is cleared, not near-white.
  QImage part = bitmap.copy(src).convertToFormat(QImage::Format_ARGB32);
  // White is the transparent colour.
  for (int y = 0; y < part.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(part.scanLine(y));
    for (int x = 0; x < part.width(); ++x)
      if ((line[x] & 0x00FFFFFFu) == 0x00FFFFFFu) line[x] = 0;
  }
  m_p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  m_p->drawImage(QPoint(dest.left, dest.top), part);
}

}  // namespace cant::render
