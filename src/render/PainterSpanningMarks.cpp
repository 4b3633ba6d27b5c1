/*
 * Draws the marks that run along the staff: text marks with a continuation line, hairpins, trill
 * lines, glissandos, pedal lines and tremolo beams. The four text marks share DrawSpanText and
 * differ in the word they draw and the gap left for it. The others, apart from tremolo beams, hold
 * a ClipScope while drawing, so a mark split into pieces is laid out from its full ends and shown
 * one stretch at a time. Methods that use ClipScope return first when there is no surface, because
 * ClipScope does not test for one.
 */
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "render/DrawSurface.h"
#include "render/ScorePainter.h"

namespace cant::render {

namespace {
constexpr int kMiddleLine = 0x8800400;
// One step toward the staff: down from above the middle line, up from below it.
int HookWord(int word) { return word > kMiddleLine ? word - 256 : word + 256; }

// Keeps the painter's clip region and gives it back when the drawing is done.
class ClipScope {
 public:
  // Only copies the clip; nothing changes until Set. The destructor hands the copy back on each
  // way out of the drawing method.
  ClipScope(IDrawSurface* dc, std::vector<CRect>& clip, bool& clipped) : m_dc(dc), m_saved(clip), m_was(clipped) {}
  ~ClipScope() { m_dc->SetClip(m_saved, m_was); }
  void Set(CRect rect) {
    rect.NormalizeRect();
    m_dc->SetClip({rect}, true);
  }

 private:
  IDrawSurface* m_dc;
  std::vector<CRect> m_saved;
  bool m_was;
};
}  // namespace

// The shared body of the four text marks: the continuation line in the hidden colour (unless
// the object stands out), then the word on the piece that holds the mark's start.
static void DrawSpanText(CScorePainter& painter, int x, int word, int gap, int flags, bool withLine, int lineX,
                         int clipFrom, int clipTo, int endX, const std::function<void(int, int)>& drawWord) {
  if (withLine) {
    const COLORREF colour = painter.ResolveColour(-1, flags | 0x10, 0);
    painter.PushPen(colour, painter.CurrentPen().width, kPenSolid);
    painter.PushBrush(colour);
    painter.PushTextColour(colour);
    painter.DrawDashedHookLine(lineX, clipFrom, clipTo, endX, word, HookWord(word), gap);
    // The pops mirror the pushes, so the word below is drawn in the colours in force before the
    // line.
    painter.PopTextColours(1);
    painter.PopBrushes(1);
    painter.PopPens(1);
  }
  // The test is exact equality, so a piece whose clipFrom differs from lineX gets at most the
  // line.
  if (lineX == clipFrom) drawWord(painter.XToDevice(x), painter.PitchExToY(word));
}

void CScorePainter::DrawCrescendoText(int x, int word, bool crescendo, int flags, bool withLine, int lineX,
                                      int clipFrom, int clipTo, int endX) {
  if (!m_dc) return;
  StaffFontUnits();
  DrawSpanText(*this, x, word, 10 * GetStaffSpace(), flags, withLine, lineX, clipFrom, clipTo, endX,
               [&](int X, int Y) { DrawCrescendoWord(X, Y, crescendo); });
}

void CScorePainter::DrawCrescendoUncommonText(int x, int word, std::string_view text, int flags, bool withLine,
                                              int lineX, int clipFrom, int clipTo, int endX) {
  if (!m_dc) return;
  StaffFontUnits();
  // The gap is estimated, not measured: one staff space per byte of text, so 6 bytes at 10 pixels
  // a space leave 60 pixels.
  const int gap = static_cast<int>(text.size()) * GetStaffSpace();
  DrawSpanText(*this, x, word, gap, flags, withLine, lineX, clipFrom, clipTo, endX,
               [&](int X, int Y) { DrawDynamicsText(X, Y, text); });
}

void CScorePainter::DrawAccelerandoText(int x, int word, int kind, int flags, bool withLine, int lineX, int clipFrom,
                                        int clipTo, int endX) {
  if (!m_dc) return;
  StaffFontUnits();
  DrawSpanText(*this, x, word, 5 * GetStaffSpace(), flags, withLine, lineX, clipFrom, clipTo, endX,
               [&](int X, int Y) { DrawTempoChangeWord(X, Y, kind); });
}

void CScorePainter::DrawAccelerandoUncommonText(int x, int word, std::string_view text, int flags, bool withLine,
                                                int lineX, int clipFrom, int clipTo, int endX) {
  if (!m_dc) return;
  StaffFontUnits();
  const int gap = static_cast<int>(text.size()) * GetStaffSpace();
  DrawSpanText(*this, x, word, gap, flags, withLine, lineX, clipFrom, clipTo, endX,
               [&](int X, int Y) { DrawTempoText(X, Y, text); });
}

void CScorePainter::DrawHairpin(int xa, int clipFrom, int clipTo, int xb, bool crescendo, int word1, int word2) {
  if (!m_dc) return;
  const int ya = PitchExToY(word1);
  const int yb = PitchExToY(word2);
  // Mirroring ya about m gives two arms of equal height even when the sum is odd: 100 and 121 give
  // m 110 and arms at 100 and 120.
  const int m = (ya + yb) / 2;
  int l = static_cast<int>(91 * m_zoomPct / 100.0);
  if (l < 2) l = 1;
  ClipScope clip(m_dc, m_clip, m_clipped);
  // The margin of one pen width plus a pixel keeps thick strokes from being cut at the top and
  // bottom.
  clip.Set(CRect(XToDevice(clipFrom), std::min(ya, yb) - l - 1, XToDevice(clipTo), std::max(ya, yb) + l + 1));
  PushPen(m_pen.colour, l, m_pen.style);
  const int Xa = XToDevice(xa);
  const int Xb = XToDevice(xb);
  if (crescendo)
    m_dc->Polyline({CPoint(Xb, 2 * m - ya), CPoint(Xa, m), CPoint(Xb, ya)});
  else
    m_dc->Polyline({CPoint(Xa, 2 * m - ya), CPoint(Xb, m), CPoint(Xa, ya)});
  PopPens(1);
}

void CScorePainter::DrawTrillLine(bool showSign, int x, int clipFrom, int clipTo, int endX, int word, int accidental) {
  if (!m_dc) return;
  StaffFontUnits();
  const int y = PitchExToY(word);
  const int s = GetStaffSpace();
  // The sign is drawn before the clip narrows, so it may reach outside the piece.
  if (showSign) DrawTrillGlyph(XToDevice(x), y, accidental);
  // The wave starts two spaces after x even on pieces without the sign, so it is laid out from the
  // same point on each piece.
  const int from = XToDevice(x) + 2 * s;
  const int length = XToDevice(endX) - from;
  if (length <= 0) return;
  ClipScope clip(m_dc, m_clip, m_clipped);
  clip.Set(CRect(XToDevice(clipFrom), y - s, XToDevice(clipTo), y + s));
  DrawTrillWave(from, y, length);
}

void CScorePainter::DrawGlissando(int xa, int word1, int xb, int word2, int clipFrom, int clipTo) {
  if (!m_dc) return;
  const int ya = PitchExToY(word1);
  const int yb = PitchExToY(word2);
  ClipScope clip(m_dc, m_clip, m_clipped);
  // Without the 10 pixel margin a level line, where ya equals yb, would get an empty clip.
  clip.Set(CRect(XToDevice(clipFrom), std::min(ya, yb) - 10, XToDevice(clipTo), std::max(ya, yb) + 10));
  PushPen(ResolveColour(-1, 0, m_pen.colour), static_cast<int>(2 * m_zoomPct / 100.0), kPenSolid);
  m_dc->Line(CPoint(XToDevice(xa), ya), CPoint(XToDevice(xb), yb));
  PopPens(1);
}

void CScorePainter::DrawPedalLine(int xa, int clipFrom, int clipTo, int xb, int word1, int word2) {
  DrawPedalSteps(xa, clipFrom, clipTo, xb, word1, word2, {});
}

void CScorePainter::DrawPedalSteps(int xa, int clipFrom, int clipTo, int xb, int word1, int word2,
                                   const std::vector<int>& steps) {
  if (!m_dc) return;
  const int ya = PitchExToY(word1);
  const int yb = PitchExToY(word2);
  const int s = GetStaffSpace();
  ClipScope clip(m_dc, m_clip, m_clipped);
  // The clip's right edge is excluded, so the extra pixel there lets a hook on clipTo show.
  clip.Set(CRect(XToDevice(clipFrom) - 1, std::min(ya, yb) - 1, XToDevice(clipTo) + 1, std::max(ya, yb) + 1));
  std::vector<CPoint> path{CPoint(XToDevice(xa), yb), CPoint(XToDevice(xa), ya)};
  for (int d : steps) {
    // Steps are distances from this piece's clipFrom, not from xa, and are taken in the order
    // given.
    const int p = XToDevice(clipFrom + d);
    path.push_back(CPoint(p - s, ya));
    path.push_back(CPoint(p, (ya + yb) / 2));
    m_dc->Polyline(path);
    path.assign({CPoint(p + s, ya)});
  }
  path.push_back(CPoint(XToDevice(xb), ya));
  path.push_back(CPoint(XToDevice(xb), yb));
  m_dc->Polyline(path);
}

// Uses the same spacing as full-size BeamBands, so three bars with down set start at word+187,
// word+562 and word+937. The first spans the full width; later ones are passed as inner, which
// makes them shorter and half as thick. A count of zero or less draws nothing.
void CScorePainter::DrawTremoloBeams(int count, int length, int rise, int x, int clipFrom, int clipTo, int word,
                                     bool down) {
  constexpr int kPitch = 375;
  int at = down ? word + 187 : word;
  for (int i = 0; i < std::min(count, 16); ++i) {
    DrawBeamPolygon(length, rise, x, clipFrom, clipTo, at, false, i > 0);
    at += down ? kPitch : -kPitch;
  }
}

}  // namespace cant::render
