/*
 * Paints a ruler band with its scale and markers, and turns presses on it into marker drags.
 * Marker positions are held in score units and converted to and from pixels with the geometry
 * passed to each call, so no scroll or zoom state is kept here. Draw builds a horizontal image
 * first, flips it for a vertical ruler and adds the numbers last. A drag runs through HitTest,
 * DragTo and EndDrag, linked by the id in m_dragged, where 0 means no drag.
 */
#include "view/ViewRuler.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

const QColor kFace(240, 240, 240);
const QColor kLight(255, 255, 255);
const QColor kShadow(160, 160, 160);

// Where a document position (score units from the page's start) stands along the band,
// counted from the end of the corner box.
int ScreenPosition(int position, const CRulerGeometry& g) {
  // At zoom 50, page origin 30 and scroll 10, position 400 gives 200 + 20 = 220. The cast
  // truncates towards zero.
  return static_cast<int>(position * g.zoom / 100.0) + (g.pageOrigin - g.scrollPosition);
}

// Score units of a coordinate along the band (client pixels).
int DocumentPosition(int coordinate, const CRulerGeometry& g) {
  // The inverse of ScreenPosition, with the corner box taken off as well: coordinate 240 in the
  // same example gives (10 + 240 - 20 - 30) * 100 / 50 = 400. The zoom test avoids a division by
  // zero.
  return g.zoom > 0 ? static_cast<int>((g.scrollPosition + coordinate - CViewRuler::kBand - g.pageOrigin) * 100 / g.zoom)
                    : 0;
}

}  // namespace

void CViewRuler::AddMarker(int position, int id, int side, int barKind, QColor fill, QColor shadow, QColor highlight) {
  m_markers.push_back({std::max(0, position), id, side, barKind, fill, shadow, highlight});
}

void CViewRuler::AddGreenMarker(int position, int id, int side, int barKind) {
  AddMarker(position, id, side, barKind, QColor(0, 196, 0), QColor(0, 128, 0), QColor(0, 255, 0));
}

void CViewRuler::Draw(QPainter& target, const CRulerGeometry& g) const {
  // A view shorter than the band still gets an image large enough for the corner box.
  const int length = std::max(kBand, g.clientLength);
  // Drawn as a horizontal band; the vertical ruler is the same band with x and y exchanged.
  QImage band(length, kBand, QImage::Format_RGB32);
  band.fill(kFace);
  std::vector<std::pair<int, QString>> labels;
  {
    QPainter p(&band);
    p.setPen(kLight);
    p.drawLine(0, 0, length - 1, 0);
    p.setPen(kShadow);
    p.drawLine(0, kBand - 1, length - 1, kBand - 1);
    // From here x = 0 is the end of the corner box, which is the origin ScreenPosition and
    // DrawScale count from.
    p.translate(kBand, 0);
    // The page strip.
    const int start = g.pageOrigin - g.scrollPosition;
    const int extent = static_cast<int>(g.pageLength * g.zoom / 100.0);
    if (extent > 0) {
      p.setPen(Qt::black);
      p.setBrush(Qt::white);
      p.drawRect(start, 3, extent, 14);
    }
    // The labels are only collected here, because text painted into the image would come out
    // mirrored on a vertical ruler.
    labels = DrawScale(p, g, length);
    for (const CRulerMarker& m : m_markers) DrawMarker(p, m, ScreenPosition(m.position, g));
    // The corner box is painted after the strip and the markers so that it covers whatever has
    // scrolled beneath it.
    p.resetTransform();
    // The corner box.
    p.setPen(kLight);
    p.setBrush(kFace);
    p.drawRect(0, 0, kBand - 1, kBand - 1);
    p.setPen(kShadow);
    p.drawLine(18, 0, 18, 18);
    p.drawLine(18, 18, 0, 18);
  }
  target.save();
  // This matrix swaps x and y, so image point (50, 3) lands at (3, 50); the true argument combines
  // it with the painter's existing transform.
  if (m_vertical) target.setTransform(QTransform(0, 1, 1, 0, 0, 0), true);
  target.drawImage(0, 0, band);
  target.restore();
  // The numbers, in Arial of 10 pixels centred on their baseline; upright on the vertical ruler.
  QFont font("Arial");
  font.setPixelSize(10);
  target.save();
  target.setFont(font);
  target.setPen(Qt::black);
  const QFontMetrics metrics(font);
  const int limit = length;
  target.setClipRect(m_vertical ? QRect(0, kBand, kBand, limit - kBand) : QRect(kBand, 0, limit - kBand, kBand));
  for (const auto& [at, label] : labels) {
    const int w = metrics.horizontalAdvance(label);
    if (!m_vertical) {
      target.drawText(kBand + at - w / 2, 13, label);
      continue;
    }
    target.save();
    target.translate(13, kBand + at);
    target.rotate(-90);
    target.drawText(-w / 2, 0, label);
    target.restore();
  }
  target.restore();
}

std::vector<std::pair<int, QString>> CViewRuler::DrawScale(QPainter& p, const CRulerGeometry& g, int length) const {
  std::vector<std::pair<int, QString>> labels;
  const double unit = std::max(1.0, g.unit);
  const int offset = -g.scrollPosition;
  const int origin = g.pageOrigin;
  const int end = g.scrollPosition + length;
  // The first unit boundary counted from the page start: with unit 40, origin 100 and scroll 10 it
  // is 100 - 80 - 10 = 10, which is labelled 2 because the page starts two units further on, at
  // 90.
  const int first = static_cast<int>(origin - unit * std::floor(origin / unit)) + offset;
  // The label step: the smallest whole number of units of at least 30 pixels.
  int units = 1;
  while (unit * units < 30) ++units;
  // A unit of 12 pixels gives units = 3 and a step of 36. The lower bound of 1 on unit guarantees
  // that the search ends.
  const double step = unit * units;
  p.setPen(Qt::black);
  for (double x = first; x < end + step / 2; x += step)
    labels.emplace_back(static_cast<int>(std::lround(x)),
                        QString::number(static_cast<int>(std::lround(std::abs((x - offset - origin) / unit)))));
  // Half and quarter ticks appear only when each unit has its own label.
  if (units != 1) return labels;
  for (double x = first - unit / 2; x < end; x += unit) p.drawLine(QPointF(x, 8), QPointF(x, 12));
  for (double x = first - 3 * unit / 4; x < end; x += unit / 2) p.drawLine(QPointF(x, 9), QPointF(x, 11));
  return labels;
}

void CViewRuler::DrawMarker(QPainter& p, const CRulerMarker& m, int at) const {
  if (m.barKind == 1 && m_vertical) {
    p.setPen(Qt::black);
    p.setBrush(kFace);
    if (m.side == 1) {
      p.drawRect(QRect(QPoint(at - 5, 2), QPoint(at + 5, 4)));
      p.drawRect(QRect(QPoint(at - 1, 2), QPoint(at + 1, 7)));
    } else {
      p.drawRect(QRect(QPoint(at - 5, 16), QPoint(at + 5, 18)));
      p.drawRect(QRect(QPoint(at - 1, 13), QPoint(at + 1, 18)));
    }
    return;
  }
  // A pentagon pointing into the band from its half.
  QPolygon shape;
  if (m.side == 0)
    shape << QPoint(at, 10) << QPoint(at - 5, 15) << QPoint(at - 5, 17) << QPoint(at + 5, 17) << QPoint(at + 5, 15);
  else
    shape << QPoint(at, 9) << QPoint(at - 5, 4) << QPoint(at - 5, 2) << QPoint(at + 5, 2) << QPoint(at + 5, 4);
  p.setPen(Qt::black);
  p.setBrush(m.fill);
  p.drawPolygon(shape);
  // The bevel one pixel inside: edges facing up or left light, the others dark.
  const int dir = m.side == 0 ? 1 : -1;
  p.setPen(m.highlight);
  p.drawLine(at, 10 + dir * 1 - (m.side == 0 ? 0 : 0), at - 4, 10 + dir * 5 - (m.side == 0 ? 0 : 1));
  p.setPen(m.shadow);
  p.drawLine(at + 1, 10 + dir * 2, at + 4, 10 + dir * 5);
}

bool CViewRuler::HitTest(int x, int y, const CRulerGeometry& g) {
  const int d = (m_vertical ? y : x) - kBand;
  const int q = DocumentPosition(d + kBand, g);
  // Five pixels expressed in score units, so the grab distance looks the same at different zooms:
  // 10 units at zoom 50.
  const int tolerance = DocumentPosition(d + kBand + 5, g) - q;
  const int side = (m_vertical ? x : y) < 10 ? 1 : 0;
  m_dragged = 0;
  // The search doesn't stop at the first match, so of overlapping markers the last one wins, which
  // is also the one drawn on top.
  for (const CRulerMarker& m : m_markers)
    if (m.side == side && std::abs(m.position - q) < tolerance) m_dragged = m.id;
  return m_dragged != 0;
}

void CViewRuler::DragTo(int coordinate, const CRulerGeometry& g) {
  for (CRulerMarker& m : m_markers)
    if (m.id == m_dragged) m.position = std::max(0, DocumentPosition(coordinate, g));
}

// Without a matching marker id and position are left untouched; the drag is over either way.
bool CViewRuler::EndDrag(int& id, int& position) {
  bool found = false;
  for (const CRulerMarker& m : m_markers)
    if (m_dragged != 0 && m.id == m_dragged) {
      id = m.id;
      position = m.position;
      found = true;
    }
  m_dragged = 0;
  return found;
}
