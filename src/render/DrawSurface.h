#pragma once
// The small drawing interface the score painter draws on. Two implementations: a
// QPainter backend (screen, printer, PDF, QImage) and a recorder that logs every call
// for tests. All coordinates are device units of the surface.
#include <cstdint>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "base/WinTypes.h"

class QImage;

namespace cant::render {

// Raster modes as the painter's stack keeps them (the values stored by callers).
enum Rop2Mode : int {
  kRop2Black = 1,
  kRop2Not = 6,        // inverts the destination
  kRop2XorPen = 7,     // source xor destination
  kRop2NotXorPen = 10,
  kRop2CopyPen = 13,
};

// Pen styles (dash patterns) as stored.
enum PenStyle : int { kPenSolid = 0, kPenDash = 1, kPenDot = 2, kPenNull = 5 };

enum class HAlign : uint8_t { Left, Centre, Right };
enum class VAlign : uint8_t { Baseline, Top, Bottom };

struct TextAlign {
  HAlign h = HAlign::Left;
  VAlign v = VAlign::Baseline;
  bool operator==(const TextAlign&) const = default;
};

struct PenSpec {
  COLORREF colour = 0;
  int width = 0;  // 0: one device pixel
  int style = kPenSolid;
  bool operator==(const PenSpec&) const = default;
};

struct BrushSpec {
  COLORREF colour = 0;
  bool null = false;  // hollow: nothing is filled
  bool operator==(const BrushSpec&) const = default;
};

// A text font as the font set made it: family, pixel size and style. kind is the
// font-set kind it was made for (-1 for fonts outside the font set).
struct TextFontSpec {
  int kind = -1;
  std::string family;
  double pixelSize = 0;
  int cellHeight = 0;  // the character-cell height it stands for (device units)
  int weight = 400;    // 400 normal, 700 bold
  bool italic = false;
  bool underline = false;
  bool operator==(const TextFontSpec&) const = default;
};

// One music-font glyph placed by its origin (baseline point) in device coordinates.
struct PlacedGlyph {
  const char* name = "";  // SMuFL glyph name
  uint32_t codePoint = 0;
  uint32_t glyphIndex = 0;
  double x = 0;           // origin
  double y = 0;           // baseline
  double pixelSize = 0;   // em in device units (already scaled)
  double rotation = 0;    // degrees clockwise around the origin
};

// A run of music glyphs written by one primitive. point and align are the point and
// alignment the primitive wrote at; the glyphs carry their real positions.
struct GlyphRunSpec {
  int fontKind = 0;
  double emPixels = 0;  // em of the font kind (before per-glyph scale)
  CPoint point;
  TextAlign align;
  std::vector<PlacedGlyph> glyphs;
};

struct TextRunSpec {
  TextFontSpec font;
  CPoint point;
  TextAlign align;
  std::string text;  // UTF-8
};

class IDrawSurface {
 public:
  virtual ~IDrawSurface() = default;

  // Raster devices (images, screen) can XOR; printers and PDF writers cannot.
  virtual bool IsRasterDevice() const = 0;

  virtual void SetPen(const PenSpec& pen) = 0;
  virtual void SetBrush(const BrushSpec& brush) = 0;
  virtual void SetTextColour(COLORREF colour) = 0;
  virtual void SetRop2(int mode) = 0;
  // Union of rectangles; empty vector with enabled = false removes the clip.
  virtual void SetClip(const std::vector<CRect>& rects, bool enabled) = 0;

  // Fills with a colour, ignoring pen, brush and raster mode.
  virtual void FillSolidRect(const CRect& r, COLORREF colour) = 0;
  // Fills with the current brush, no outline.
  virtual void FillRect(const CRect& r) = 0;
  // Pen outline and brush fill.
  virtual void Rectangle(const CRect& r) = 0;
  virtual void Line(CPoint a, CPoint b) = 0;
  virtual void Polyline(const std::vector<CPoint>& points) = 0;
  virtual void Polygon(const std::vector<CPoint>& points) = 0;
  virtual void Ellipse(const CRect& r) = 0;
  // Cubic Bezier: start point and groups of three (control, control, end).
  virtual void Cubic(const std::vector<CPoint>& points) = 0;
  // Inverts the area with a grey pattern brush (drawing it twice restores the picture).
  virtual void PatternInvert(const std::vector<CRect>& area) = 0;

  virtual void Glyphs(const GlyphRunSpec& run) = 0;
  virtual void Text(const TextRunSpec& run) = 0;
  // Copies the part of a bitmap that starts at source into dest (same size, no scaling);
  // white pixels of the bitmap are transparent. Surfaces that show no bitmaps ignore it.
  virtual void TransparentBitmap(const QImage& bitmap, const CRect& dest, CPoint source) {}
};

}  // namespace cant::render
