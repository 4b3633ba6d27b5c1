#pragma once
// Draws a guitar chord: the fretboard frame (strings, fret lines, finger dots, open and
// muted marks, barres, the base-fret label) and the chord's name.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/WinTypes.h"
#include "render/DrawSurface.h"

namespace cant::render {

class CScorePainter;

// The diagram part of a chord record: grid (high nibble strings, low nibble fret lines,
// 0 for the default 6 and 5), base fret (low nibble) and one word per string: bits 0-3
// fret, 0x10 fretted or open, 0x20 muted, 0x80 a barre starts here, bits 8-11 the barre's
// fret, bits 12-15 its last string.
struct GuitarChordShape {
  uint8_t grid = 0x65;
  uint8_t baseFret = 0;
  std::array<uint16_t, 16> strings{};
};

// Frame sizes in device units for a size percentage and a unit mode (1: points per
// centimetre, used in the score; 0: plain zoom, used by dialogs).
struct GuitarChordMetrics {
  int stringSpacing = 0;  // G
  int fretSpacing = 0;    // F
  int lineWidth = 0;      // L
  int nutThickness = 0;   // N
  int dotRadius = 0;      // R
  int markDistance = 0;   // M, open and muted marks above the nut
  int offset = 0;         // Z
  static GuitarChordMetrics Compute(int unitMode, double sizePercent, double zoom);
};

class CGuitarChordChunkDrawer {
 public:
  // kind for Draw: 0 frame with a small name above, 1 frame alone, 2 name alone.
  enum Kind { kFrameAndName = 0, kFrameOnly = 1, kNameOnly = 2 };

  CGuitarChordChunkDrawer(const GuitarChordShape& shape, std::string name, TextFontSpec nameFont,
                          COLORREF nameColour, int unitMode = 1);
  virtual ~CGuitarChordChunkDrawer() = default;

  // (x, y): the frame's horizontal centre and its lowest fret line. stringXs and fretYs,
  // when given, receive the strings' x and the fret lines' y. With a painter the name is
  // drawn in its chord-name font; without one in the drawer's own font on dc.
  void Draw(IDrawSurface* dc, CScorePainter* painter, int x, int y, double sizePercent, double zoom,
            std::vector<int>* stringXs, std::vector<int>* fretYs, COLORREF gridColour, COLORREF markColour,
            int flags, int kind);
  // Kind 0 with the frame centred on (x, y).
  void DrawCentred(IDrawSurface* dc, CScorePainter* painter, int x, int y, double sizePercent, double zoom,
                   std::vector<int>* stringXs, std::vector<int>* fretYs, COLORREF gridColour,
                   COLORREF markColour, int flags);
  // Kind 0 with the frame's left edge at x and its middle at y.
  void DrawFromLeft(IDrawSurface* dc, CScorePainter* painter, int x, int y, double sizePercent, double zoom,
                    std::vector<int>* stringXs, std::vector<int>* fretYs, COLORREF gridColour,
                    COLORREF markColour, int flags);

  const GuitarChordShape& Shape() const { return m_shape; }

 private:
  int Strings() const { return m_shape.grid >> 4; }
  int Frets() const { return m_shape.grid & 0x0F; }
  void DrawGrid();
  void DrawThickLine(int x1, int y1, int x2, int y2, int thickness, bool horizontal);
  void DrawFingerDot(int string, int fret);
  void DrawOpenMark(int string);
  void DrawMutedMark(int string);
  void DrawBarre(int from, int to, int fret);
  void DrawFretLabel();
  void DrawName(CScorePainter* painter, bool below, bool small);
  int StringCentre(int string) const { return m_x0 + m_m.lineWidth / 2 + string * m_m.stringSpacing; }

  GuitarChordShape m_shape;
  std::string m_name;
  TextFontSpec m_nameFont;
  COLORREF m_ownNameColour = 0;
  int m_unitMode = 1;

  // Per drawing.
  IDrawSurface* m_dc = nullptr;
  GuitarChordMetrics m_m;
  bool m_lineRaised = false;  // L came out below one and was raised
  COLORREF m_gridColour = 0;
  COLORREF m_markColour = 0;
  COLORREF m_nameColour = 0;
  int m_x0 = 0;
  int m_y0 = 0;
};

}  // namespace cant::render
