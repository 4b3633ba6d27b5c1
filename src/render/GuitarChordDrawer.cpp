/*
 * Turns a packed chord shape into lines, rectangles, ellipses, curves and text on a drawing
 * surface. DrawFromLeft works out a centre and passes it to DrawCentred, which works out the
 * lowest fret line and calls Draw. Draw stores the surface, colours, metrics and top-left corner
 * in members that the private helpers read, so the helpers work only while Draw is running and one
 * drawer cannot serve two drawings at once. CScorePainter::DrawGuitarChord converts score
 * positions and passes the painter itself along, so that the name is drawn through it.
 */
#include "render/GuitarChordDrawer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "render/ScorePainter.h"

namespace cant::render {
namespace {

constexpr double kPointsPerCentimetre = 28.346456692913385;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

}  // namespace

GuitarChordMetrics GuitarChordMetrics::Compute(int unitMode, double sizePercent, double zoom) {
  GuitarChordMetrics m;
  double q = 0;
  // Any other unit mode returns the metrics with all sizes zero.
  if (unitMode == 1) q = zoom * kPointsPerCentimetre;
  else if (unitMode == 0) q = zoom;
  else return m;
  const double s = sizePercent;
  // Size and zoom are both percentages, hence the two divisions by 100. At 100 and 100 the string
  // spacing is 18 in mode 0 and 510 in mode 1 (18 * 28.346, cut down).
  m.stringSpacing = static_cast<int>(18.0 * s / 100.0 * q / 100.0);
  m.fretSpacing = static_cast<int>(20.0 * s / 100.0 * q / 100.0);
  // Rounding up keeps strokes and marks at one unit or more for any positive size, while the
  // truncated spacings above can shrink to 0. In mode 0 at 100 and 100 the line width is 0.5,
  // which becomes 1.
  m.lineWidth = static_cast<int>(std::ceil(0.005 * s * q / 100.0));
  m.nutThickness = static_cast<int>(std::ceil(0.03 * s * q / 100.0));
  m.dotRadius = static_cast<int>(std::ceil(0.05 * s * q / 100.0));
  m.markDistance = static_cast<int>(std::ceil(0.12 * s * q / 100.0));
  m.offset = static_cast<int>(std::ceil(0.01 * s * q / 100.0));
  return m;
}

CGuitarChordChunkDrawer::CGuitarChordChunkDrawer(const GuitarChordShape& shape, std::string name,
                                                 TextFontSpec nameFont, COLORREF nameColour, int unitMode)
    : m_shape(shape), m_name(std::move(name)), m_nameFont(std::move(nameFont)), m_ownNameColour(nameColour),
      m_unitMode(unitMode) {
  // A record without a grid size draws with the default six strings and five fret lines.
  if ((m_shape.grid >> 4) == 0) m_shape.grid = static_cast<uint8_t>(0x60 | (m_shape.grid & 0x0F));
  // The two nibbles default separately, so 0x70 becomes 0x75 and keeps its seven strings.
  if ((m_shape.grid & 0x0F) == 0) m_shape.grid = static_cast<uint8_t>((m_shape.grid & 0xF0) | 0x05);
}

void CGuitarChordChunkDrawer::Draw(IDrawSurface* dc, CScorePainter* painter, int x, int y, double sizePercent,
                                   double zoom, std::vector<int>* stringXs, std::vector<int>* fretYs,
                                   COLORREF gridColour, COLORREF markColour, int flags, int kind) {
  if (!dc) return;
  m_dc = dc;
  m_gridColour = gridColour;
  m_markColour = markColour;
  m_nameColour = (flags & 0x08) ? m_ownNameColour : gridColour;
  // Bit 0x80 is tested last and so overrides the choice made by bit 0x08.
  if (flags & 0x80) m_nameColour = kBlack;
  m_m = GuitarChordMetrics::Compute(m_unitMode, sizePercent, zoom);
  m_lineRaised = m_m.lineWidth < 1;
  m_m.lineWidth = std::max(1, m_m.lineWidth);

  const int strings = Strings();
  const int frets = Frets();
  const int g = m_m.stringSpacing;
  const int f = m_m.fretSpacing;
  // With six strings 18 apart and x = 100, half the width is 45, so the strings run from 55 to
  // 145.
  m_x0 = x - static_cast<int>((strings - 1) * 0.5 * g);
  m_y0 = y - (frets - 1) * f;
  // The position lists are replaced, not appended to, and are filled even when the name alone is
  // drawn.
  if (stringXs) {
    stringXs->clear();
    for (int i = 0; i < strings; ++i) stringXs->push_back(m_x0 + i * g);
  }
  if (fretYs) {
    fretYs->clear();
    for (int k = 0; k < frets; ++k) fretYs->push_back(m_y0 + k * f);
  }

  if (kind == kFrameAndName || kind == kFrameOnly) {
    DrawGrid();
    for (int i = 0; i < strings; ++i) {
      // The string count comes from a nibble, so it is at most 15 and stays inside the 16 words.
      // As an example, 0x5191 is a string fretted at 1 where a barre on fret 1 starts and runs to
      // string 5.
      const uint16_t word = m_shape.strings[static_cast<size_t>(i)];
      const int fret = word & 0x0F;
      // Fret n lies between lines n - 1 and n, so five lines show frets 1 to 4 and a higher one is
      // not drawn. Bit 0x10 wins when 0x20 is set too.
      if (fret < frets) {
        if (word & 0x10) {
          if (fret > 0) DrawFingerDot(i, fret);
          else DrawOpenMark(i);
        } else if (word & 0x20) {
          DrawMutedMark(i);
        }
      }
      // The barre has its own fret and range check, so it can appear even when the string's own
      // mark is skipped.
      if (word & 0x80) {
        const int barreFret = (word >> 8) & 0x0F;
        if (barreFret < frets) DrawBarre(i, (word >> 12) & 0x0F, barreFret);
      }
    }
    DrawFretLabel();
  }
  if (kind == kFrameAndName) DrawName(painter, false, true);
  else if (kind == kNameOnly) DrawName(painter, true, false);
  // The surface is borrowed for this call and must not be kept after it.
  m_dc = nullptr;
}

void CGuitarChordChunkDrawer::DrawCentred(IDrawSurface* dc, CScorePainter* painter, int x, int y,
                                          double sizePercent, double zoom, std::vector<int>* stringXs,
                                          std::vector<int>* fretYs, COLORREF gridColour, COLORREF markColour,
                                          int flags) {
  // m_m still holds the previous drawing's sizes here, or zeros, so the metrics are computed
  // afresh.
  const GuitarChordMetrics m = GuitarChordMetrics::Compute(m_unitMode, sizePercent, zoom);
  const int bottom = y + static_cast<int>((Frets() - 1) * 0.5 * m.fretSpacing);
  Draw(dc, painter, x, bottom, sizePercent, zoom, stringXs, fretYs, gridColour, markColour, flags, kFrameAndName);
}

void CGuitarChordChunkDrawer::DrawFromLeft(IDrawSurface* dc, CScorePainter* painter, int x, int y,
                                           double sizePercent, double zoom, std::vector<int>* stringXs,
                                           std::vector<int>* fretYs, COLORREF gridColour, COLORREF markColour,
                                           int flags) {
  const GuitarChordMetrics m = GuitarChordMetrics::Compute(m_unitMode, sizePercent, zoom);
  // Draw subtracts the same truncated half width again, so the first string lands exactly on x.
  const int centre = x + static_cast<int>((Strings() - 1) * 0.5 * m.stringSpacing);
  DrawCentred(dc, painter, centre, y, sizePercent, zoom, stringXs, fretYs, gridColour, markColour, flags);
}

// From a thickness of 2 the line is a filled rectangle that grows down or to the right of the
// given start, so callers pass its top or left edge.
void CGuitarChordChunkDrawer::DrawThickLine(int x1, int y1, int x2, int y2, int thickness, bool horizontal) {
  if (thickness < 2) {
    m_dc->Line(CPoint(x1, y1), CPoint(x2, y2));
    return;
  }
  if (horizontal) m_dc->FillRect(CRect(x1, y1, x2, y1 + thickness));
  else m_dc->FillRect(CRect(x1, y1, x1 + thickness, y2));
}

void CGuitarChordChunkDrawer::DrawGrid() {
  m_dc->SetPen(PenSpec{m_gridColour, 1, kPenSolid});
  m_dc->SetBrush(BrushSpec{m_gridColour, false});
  const int strings = Strings();
  const int frets = Frets();
  const int g = m_m.stringSpacing;
  const int f = m_m.fretSpacing;
  const int l = m_m.lineWidth;
  // One line width is added so that the fret lines also cover the thickness of the last string.
  const int right = m_x0 + (strings - 1) * g + l;
  // The nut stands on the top fret line.
  DrawThickLine(m_x0, m_y0 - m_m.nutThickness, right, m_y0 - m_m.nutThickness, m_m.nutThickness, true);
  for (int k = 1; k < frets; ++k) DrawThickLine(m_x0, m_y0 + k * f, right, m_y0 + k * f, l, true);
  for (int i = 0; i < strings; ++i)
    DrawThickLine(m_x0 + i * g, m_y0, m_x0 + i * g, m_y0 + (frets - 1) * f, l, false);
}

void CGuitarChordChunkDrawer::DrawFingerDot(int string, int fret) {
  m_dc->SetPen(PenSpec{m_markColour, 1, kPenSolid});
  m_dc->SetBrush(BrushSpec{m_markColour, false});
  const int r = m_m.dotRadius;
  const int cx = StringCentre(string);
  // Half a space above the fret's lower line: for fret 2 with spacing 20, line width 1 and offset
  // 1 this is 29 + 1, midway between the lines at 20 and 40.
  const int cy = m_y0 + static_cast<int>((fret - 0.5) * m_m.fretSpacing - m_m.lineWidth * 0.5) + m_m.offset;
  m_dc->Ellipse(CRect(cx - r, cy - r, cx + r, cy + r));
}

void CGuitarChordChunkDrawer::DrawOpenMark(int string) {
  m_dc->SetPen(PenSpec{m_markColour, m_m.lineWidth, kPenSolid});
  m_dc->SetBrush(BrushSpec{kWhite, false});
  const int r = m_m.dotRadius;
  const int cx = StringCentre(string);
  const int cy = m_y0 - m_m.markDistance + m_m.offset;
  m_dc->Ellipse(CRect(cx - r, cy - r, cx + r, cy + r));
}

void CGuitarChordChunkDrawer::DrawMutedMark(int string) {
  m_dc->SetPen(PenSpec{m_markColour, m_m.lineWidth, kPenSolid});
  const int r = m_m.dotRadius;
  const int extra = m_lineRaised ? 1 : 0;
  const int cx = StringCentre(string);
  const int cy = m_y0 - m_m.markDistance;
  m_dc->Line(CPoint(cx - r, cy - r), CPoint(cx + r + extra, cy + r + extra));
  m_dc->Line(CPoint(cx - r, cy + r), CPoint(cx + r + extra, cy - r - extra));
}

void CGuitarChordChunkDrawer::DrawBarre(int from, int to, int fret) {
  if (from >= to) return;
  // A last string beyond the grid is pulled back to the final one, which can leave no width: 5 to
  // 9 on six strings becomes 5 to 5, hence the second test.
  to = std::min(to, Strings() - 1);
  if (from >= to) return;
  const int g = m_m.stringSpacing;
  const int f = m_m.fretSpacing;
  const int left = m_x0 + from * g;
  const int right = m_x0 + to * g;
  const int y = fret * f + m_y0 - f / 2;
  const int width = right - left;
  int height = f / 2;
  // A wide barre gets a higher arc. Across 90 units on fret 1 with spacing 20 the height rises
  // from 10 to 22; on fret 0 it stays 10.
  if (fret > 0 || width > 96) height = std::max(height, width / 4);
  const int inset = width / 3;
  const int curves = height < 4 ? 3 : 5;
  m_dc->SetPen(PenSpec{m_markColour, 1, kPenSolid});
  // The curves share both ends, but their control points climb and close in by one unit a step, so
  // the arc is thickest in the middle.
  for (int k = 0; k < curves; ++k) {
    const int top = y - height - k;
    m_dc->Cubic({CPoint(left, y), CPoint(left + inset + k, top), CPoint(right - inset - k, top), CPoint(right, y)});
  }
}

void CGuitarChordChunkDrawer::DrawFretLabel() {
  const int base = m_shape.baseFret & 0x0F;
  if (base <= 1) return;
  TextRunSpec run;
  run.font = m_nameFont;
  run.font.kind = -1;
  const int height = static_cast<int>(m_m.stringSpacing * 212.8 / 100.0);
  run.font.cellHeight = height;
  run.font.pixelSize = height;
  run.text = std::to_string(base) + "fr.";
  // A digit's black box stands about seven tenths of the cell high.
  const int firstHeight = static_cast<int>(height * 0.7);
  // The label starts half a string space right of the last string, and its baseline lies half a
  // digit below the top fret line, which centres the digit on that line.
  run.point = CPoint(m_x0 + static_cast<int>((Strings() - 0.5) * m_m.stringSpacing), m_y0 + firstHeight / 2);
  run.align = TextAlign{HAlign::Left, VAlign::Baseline};
  m_dc->SetTextColour(m_nameColour);
  m_dc->Text(run);
}

void CGuitarChordChunkDrawer::DrawName(CScorePainter* painter, bool below, bool small) {
  if (m_name.empty()) return;
  const int x = m_x0 + static_cast<int>((Strings() * 0.5 - 0.5) * m_m.stringSpacing) + 1;
  // With five fret lines, four spaces below the top is the y that Draw was given, so a name drawn
  // alone stands on its anchor.
  const int y = below ? m_y0 + 4 * m_m.fretSpacing : m_y0 - static_cast<int>(1.5 * m_m.fretSpacing);
  if (painter) {
    // The push must be matched by the pop below, or the colour would stay on the painter's stack.
    painter->PushTextColour(m_nameColour);
    painter->DrawChordName(x, y, m_name, small);
    painter->PopTextColours(1);
    return;
  }
  TextRunSpec run;
  run.font = m_nameFont;
  run.point = CPoint(x, y);
  run.align = TextAlign{HAlign::Centre, VAlign::Baseline};
  run.text = m_name;
  m_dc->SetTextColour(m_nameColour);
  m_dc->Text(run);
}

}  // namespace cant::render

namespace cant::render {

void CScorePainter::DrawGuitarChord(int x, int word, double size, CGuitarChordChunkDrawer& drawer, int flags,
                                    int kind) {
  if (!m_dc) return;
  // One resolved colour serves for both grid and marks; the name may still take the drawer's own
  // colour through the flags.
  const COLORREF colour = ResolveColour(-1, flags, 0);
  drawer.Draw(m_dc, this, XToDevice(x), PitchExToY(word), size, m_zoomPct, nullptr, nullptr, colour, colour, flags,
              kind);
}

}  // namespace cant::render
