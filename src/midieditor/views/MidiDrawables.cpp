/*
 * Draws and hit-tests the event shapes of the graphic MIDI views, grouped bar by bar. A shape's
 * coordinates are model units relative to its bar, and drawing and hit-testing scale the bar's
 * origin and the shape separately with the same truncation, so both start from the same pixel
 * origin. AddRect hands a shape to its bar and enters it in the event's map for the view;
 * LinkTiePieces finds the shapes of tied notes through that map. Clear takes out the entries and
 * the tie links before it deletes the shapes.
 */
#include "midieditor/views/MidiDrawables.h"

#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "midi/events/MidiNote.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "render/MusicFontSet.h"
#include "render/QtDrawSurface.h"

namespace cant::midieditor {

namespace {

QColor ToQColor(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Truncates toward zero, so a bar offset and a shape must be scaled apart wherever pixels are
// compared: at zoom 0.5, 3 and 3 give 1 + 1 = 2, while their sum 6 gives 3.
int Scale(int value, double zoom) { return static_cast<int>(value * zoom); }

}  // namespace

int EdgeHitCode(const CRect& r, int x, int y, int tolerance) {
  if (x < r.left || x > r.right || y < r.top || y > r.bottom) return 0;
  int code = 0;
  if (x <= r.left + tolerance) code |= 1;
  if (x >= r.right - tolerance) code |= 4;
  if (y <= r.top + tolerance) code |= 2;
  if (y >= r.bottom - tolerance) code |= 8;
  // In a rectangle 4 pixels wide with tolerance 3, x = 2 is near both sides, so code 5 turns into
  // 15 and the point counts as inside.
  if (code == 0 || code == 5 || code == 10) code = 15;
  return code;
}

int ScaledEdgeHitCode(const CRect& m, int x, int y, int tolerance, double hz, double vz) {
  return EdgeHitCode(CRect(Scale(m.left, hz), Scale(m.top, vz), Scale(m.right, hz), Scale(m.bottom, vz)), x, y,
                     tolerance);
}

// ---- CMidiRect ------------------------------------------------------------------------------

uint32_t InstrumentColor(const CMidiTrackEvent* event, uint32_t fallback) {
  const CMidiEvent* channel = event ? event->AsChannelEvent() : nullptr;
  const CMidiInstrument* instrument = channel ? channel->GetInstrument() : nullptr;
  return instrument ? instrument->GetColor() : fallback;
}

// Walks past tied notes that have no drawable in this view and stops at the first that has one.
// When a side has none, its link is left as it was.
void LinkTiePieces(CMidiRect* rect, CMidiNote* note, const void* view) {
  for (CMidiNote* p = note->GetTiePrevious(); p; p = p->GetTiePrevious())
    if (auto* other = dynamic_cast<CMidiRect*>(p->FindViewRect(view))) {
      rect->SetPrevious(other);
      break;
    }
  for (CMidiNote* n = note->GetTieNext(); n; n = n->GetTieNext())
    if (auto* other = dynamic_cast<CMidiRect*>(n->FindViewRect(view))) {
      rect->SetNext(other);
      break;
    }
}

CMidiRect::CMidiRect(CMidiTrackEvent* event) : m_event(event) {}

CMidiRect::~CMidiRect() { Unlink(); }

// Taking out a middle piece leaves two separate chains, as its neighbours are not joined to each
// other. The destructor needs this so that no neighbour keeps a pointer to a deleted piece.
void CMidiRect::Unlink() {
  SetPrevious(nullptr);
  SetNext(nullptr);
}

// Keeps every link mutual by releasing the old partners on both sides first. With A and B linked,
// C.SetPrevious(A) clears B's pointer to A and then joins A and C.
void CMidiRect::SetPrevious(CMidiRect* piece) {
  if (m_previous == piece) return;
  if (m_previous) m_previous->m_next = nullptr;
  m_previous = piece;
  if (piece) {
    if (piece->m_next && piece->m_next != this) piece->m_next->m_previous = nullptr;
    piece->m_next = this;
  }
}

void CMidiRect::SetNext(CMidiRect* piece) {
  if (m_next == piece) return;
  if (m_next) m_next->m_previous = nullptr;
  m_next = piece;
  if (piece) {
    if (piece->m_previous && piece->m_previous != this) piece->m_previous->m_next = nullptr;
    piece->m_previous = this;
  }
}

// Walks both ways from this piece, so the call may be made on any piece of the chain. Two raises
// need two lowerings before the highlight ends.
void CMidiRect::SetHot(bool on) {
  const auto bump = [on](CMidiRect* r) { r->m_highlight = std::max(0, r->m_highlight + (on ? 1 : -1)); };
  bump(this);
  for (CMidiRect* p = m_previous; p; p = p->m_previous) bump(p);
  for (CMidiRect* n = m_next; n; n = n->m_next) bump(n);
}

CRect CMidiRect::ScaleRect(double hz, double vz) const {
  return CRect(Scale(left, hz), Scale(top, vz), Scale(right, hz), Scale(bottom, vz));
}

CRect CMidiRect::GetRect() const {
  const auto own = [](const CMidiRect* r) {
    // Tied pieces can lie in different bars, so each one is moved by its own bar before the union.
    CRect m = *r;
    if (r->m_bar) m.OffsetRect(r->m_bar->left, r->m_bar->top);
    return m;
  };
  CRect u = own(this);
  const auto unite = [&u, &own](const CMidiRect* r) {
    const CRect m = own(r);
    u.left = std::min(u.left, m.left);
    u.top = std::min(u.top, m.top);
    u.right = std::max(u.right, m.right);
    u.bottom = std::max(u.bottom, m.bottom);
  };
  for (const CMidiRect* p = m_previous; p; p = p->m_previous) unite(p);
  for (const CMidiRect* n = m_next; n; n = n->m_next) unite(n);
  return u;
}

int CMidiRect::HitEdges(int x, int y, int tolerance, double hz, double vz) const {
  if (m_bar) {
    x -= Scale(m_bar->left, hz);
    y -= Scale(m_bar->top, vz);
  }
  const int code = EdgeHitCode(ScaleRect(hz, vz), x, y, tolerance);
  // Corners at an inner end count as inside too: left and top (3) on a piece with a previous one
  // gives 15.
  if ((m_previous && (code & 1)) || (m_next && (code & 4))) return 15;
  return code;
}

bool CMidiRect::IsEventMarked() const { return m_event && m_event->IsMarked(); }

uint32_t CMidiRect::CurrentColor() const {
  return m_highlight > 0 || (m_event && m_event->IsSelected()) ? m_highlightColor : m_fillColor;
}

void CMidiRect::Draw(QPainter& dc, double hz, double vz, bool outline) const {
  CRect r = ScaleRect(hz, vz);
  // The last piece of a chain keeps a pixel's gap to whatever follows it.
  if (!m_next) r.right -= 1;
  dc.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), ToQColor(CurrentColor()));
  const bool marked = IsEventMarked();
  if (!marked && !outline) return;
  const QPen saved = dc.pen();
  // An unmarked piece is outlined with the pen the caller has set, which is white when
  // CMidiMeasureRect::Draw calls.
  if (marked) dc.setPen(QPen(ToQColor(m_frameColor), 2));
  // One outline around the chain: no edges where pieces meet.
  dc.drawLine(r.left, r.top, r.right, r.top);
  if (!m_next) dc.drawLine(r.right, r.top, r.right, r.bottom);
  dc.drawLine(r.left, r.bottom, r.right, r.bottom);
  if (!m_previous) dc.drawLine(r.left, r.top, r.left, r.bottom);
  dc.setPen(saved);
}

// ---- CMidiPChRect ---------------------------------------------------------------------------

void CMidiPChRect::Draw(QPainter& dc, double hz, double vz, bool) const {
  const int x = Scale(left, hz);
  const int y1 = Scale(top, vz);
  const int y2 = Scale(bottom, vz);
  // Half the height is also half the width: a marker 20 pixels high is 20 wide at the top and ends
  // in a point at y2.
  const int h = (y2 - y1) / 2;
  const QPen savedPen = dc.pen();
  const QBrush savedBrush = dc.brush();
  dc.setBrush(ToQColor(CurrentColor()));
  if (IsEventMarked()) dc.setPen(QPen(ToQColor(m_frameColor), 2));
  dc.drawPolygon(QPolygon({QPoint(x - h, y1), QPoint(x, y2), QPoint(x + h, y1)}));
  dc.setPen(savedPen);
  dc.setBrush(savedBrush);
}

bool CMidiPChRect::HitTest(int x, int y, double hz, double vz) const {
  if (m_bar) {
    x -= Scale(m_bar->left, hz);
    y -= Scale(m_bar->top, vz);
  }
  const int c = Scale(left, hz);
  const int w = Scale(bottom - top, vz) / 2;
  // The sides fall two pixels for each pixel across. With top 0 and bottom 20, a point 5 pixels
  // from the centre hits down to y = 10.
  return c - w <= x && x <= c + w && y >= Scale(top, vz) && y <= Scale(bottom, vz) - 2 * std::abs(c - x);
}

CRect CMidiPChRect::GetPixelRect(double hz, double vz) const {
  const int c = Scale(left, hz);
  const int w = Scale(bottom - top, vz) / 2;
  CRect r(c - w, Scale(top, vz), c + w, Scale(bottom, vz));
  // Unlike ScaleRect, the result includes the bar's position.
  if (m_bar) r.OffsetRect(Scale(m_bar->left, hz), Scale(m_bar->top, vz));
  return r;
}

// ---- CMidiMeasureRect -----------------------------------------------------------------------

CMidiMeasureRect::CMidiMeasureRect(CMidiMeasure* measure, const void* view) : m_measure(measure), m_view(view) {}

CMidiMeasureRect::~CMidiMeasureRect() { Clear(); }

// The bar owns the drawable from here on and deletes it in Clear, so it must come from new and
// belong to one bar only.
void CMidiMeasureRect::AddRect(CMidiRect* rect) {
  rect->SetBar(this);
  if (CMidiTrackEvent* e = rect->GetEvent()) e->SetViewRect(m_view, rect);
  m_rects.push_back(rect);
}

void CMidiMeasureRect::Clear() {
  for (CMidiRect* r : m_rects) {
    // The event may have been given another drawable for this view since; that entry has to stay.
    if (CMidiTrackEvent* e = r->GetEvent(); e && e->FindViewRect(m_view) == r) e->RemoveViewRect(m_view);
    r->Unlink();
    delete r;
  }
  m_rects.clear();
}

CMidiRect* CMidiMeasureRect::FindRectAt(int x, int y, double hz, double vz) const {
  x -= Scale(left, hz);
  y -= Scale(top, vz);
  for (CMidiRect* r : m_rects) {
    const CRect p = r->ScaleRect(hz, vz);
    if (x >= p.left && x <= p.right && y >= p.top && y <= p.bottom) return r;
  }
  return nullptr;
}

bool CMidiMeasureRect::ShowsRepeatSign() const { return m_measure && m_measure->GetRepeatFlag(); }

void CMidiMeasureRect::Draw(QPainter& dc, double hz, double vz) const {
  const QPen saved = dc.pen();
  dc.setPen(QPen(Qt::white, 0));
  if (ShowsRepeatSign()) {
    const CRect r(Scale(left, hz), Scale(top, vz), Scale(right, hz), Scale(bottom, vz));
    // A sixteenth of the bar's pixel height, so 128 pixels give 8; the minimum of 1 keeps the unit
    // above zero at small zooms.
    const int u = std::max(1, r.Height() / 16);
    cant::render::CQtDrawSurface surface(&dc);
    cant::render::CMusicFontSet fonts;
    fonts.SetDC(&surface, u, u, 100);
    fonts.DrawMeasureRepeatGlyph((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    // The surface is a local, so the font set lets go of it before both go out of scope.
    fonts.SetDC(nullptr, u, u, 100);
  } else {
    // Shapes draw relative to their bar, so the painter's origin is moved there and put back
    // afterwards.
    const QTransform t = dc.transform();
    dc.translate(Scale(left, hz), Scale(top, vz));
    for (const CMidiRect* r : m_rects) r->Draw(dc, hz, vz, m_outline);
    dc.setTransform(t);
  }
  dc.setPen(saved);
}

}  // namespace cant::midieditor
