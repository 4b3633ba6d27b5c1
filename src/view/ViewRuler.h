#pragma once
// One of the notation view's two rulers: a 20-pixel band along the top (horizontal) or the
// left edge (vertical) with a numbered scale in centimetres or inches, a white strip where
// the current page lies and markers the view places and the user drags.
#include <QColor>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

class QPainter;

// What the ruler reads of its view, all along the ruler's direction.
struct CRulerGeometry {
  int clientLength = 0;     // the view's client width (horizontal) or height (vertical)
  int scrollPosition = 0;   // document pixels
  int pageOrigin = 0;       // the current page's start, document pixels
  int pageLength = 0;       // score units (1/360 mm)
  double zoom = 1.0;        // document pixels per 100 score units
  double unit = 1.0;        // document pixels per ruler unit (centimetre or inch)
};

struct CRulerMarker {
  int position = 0;  // score units from the page's start, never negative
  int id = 0;
  int side = 0;      // 1: the outer half of the band, 0: the inner half
  int barKind = 0;   // 1: a bar (vertical ruler only), 0: a pentagon
  QColor fill, shadow, highlight;
};

class CViewRuler {
 public:
  static constexpr int kBand = 20;

  explicit CViewRuler(bool vertical) : m_vertical(vertical) {}

  void RemoveAllMarkers() { m_markers.clear(); }
  void AddMarker(int position, int id, int side, int barKind, QColor fill, QColor shadow, QColor highlight);
  void AddGreenMarker(int position, int id, int side, int barKind);
  const std::vector<CRulerMarker>& Markers() const { return m_markers; }

  // Paints the whole band and the corner box; the painter stands at the view's client origin.
  void Draw(QPainter& painter, const CRulerGeometry& g) const;
  // A press at (x, y), client pixels: starts a drag of the marker under it; false when none.
  bool HitTest(int x, int y, const CRulerGeometry& g);
  // Moves the dragged marker to a client coordinate along the ruler.
  void DragTo(int coordinate, const CRulerGeometry& g);
  // Ends the drag; the dragged marker's id and position, or false without one.
  bool EndDrag(int& id, int& position);
  bool IsDragging() const { return m_dragged != 0; }

 private:
  // Ticks into the band; the labels and where they stand along it.
  std::vector<std::pair<int, QString>> DrawScale(QPainter& p, const CRulerGeometry& g, int length) const;
  void DrawMarker(QPainter& p, const CRulerMarker& m, int at) const;

  bool m_vertical;
  std::vector<CRulerMarker> m_markers;
  int m_dragged = 0;
};
