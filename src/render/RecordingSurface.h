#pragma once
// A drawing surface that draws nothing and logs every call with the state it was made
// in (pen, brush, text colour, raster mode, clip). Tests assert on the log.
#include <string>
#include <vector>

#include "render/DrawSurface.h"

namespace cant::render {

struct RecordedCall {
  enum class Op { FillSolidRect, FillRect, Rectangle, Line, Polyline, Polygon, Ellipse, Cubic, PatternInvert, Glyphs, Text, Bitmap };
  Op op = Op::Line;
  // State when the call was made.
  PenSpec pen;
  BrushSpec brush;
  COLORREF textColour = 0;
  int rop = kRop2CopyPen;
  bool clipped = false;
  std::vector<CRect> clip;
  // Operands.
  CRect rect;
  COLORREF fill = 0;
  std::vector<CPoint> points;
  std::vector<CRect> rects;
  GlyphRunSpec glyphs;
  TextRunSpec text;
};

class CRecordingSurface : public IDrawSurface {
 public:
  explicit CRecordingSurface(bool raster = true) : m_raster(raster) {}

  const std::vector<RecordedCall>& Calls() const { return m_calls; }
  void Clear() { m_calls.clear(); }
  // Calls of one kind, in order.
  std::vector<RecordedCall> CallsOf(RecordedCall::Op op) const;
  // Names of all glyphs drawn, in order.
  std::vector<std::string> GlyphNames() const;

  const PenSpec& CurrentPen() const { return m_pen; }
  const BrushSpec& CurrentBrush() const { return m_brush; }
  COLORREF CurrentTextColour() const { return m_text; }
  int CurrentRop2() const { return m_rop; }
  bool IsClipped() const { return m_clipped; }
  const std::vector<CRect>& CurrentClip() const { return m_clip; }

  bool IsRasterDevice() const override { return m_raster; }
  void SetPen(const PenSpec& pen) override { m_pen = pen; }
  void SetBrush(const BrushSpec& brush) override { m_brush = brush; }
  void SetTextColour(COLORREF colour) override { m_text = colour; }
  void SetRop2(int mode) override { m_rop = mode; }
  void SetClip(const std::vector<CRect>& rects, bool enabled) override {
    m_clip = rects;
    m_clipped = enabled;
  }
  void FillSolidRect(const CRect& r, COLORREF colour) override;
  void FillRect(const CRect& r) override;
  void Rectangle(const CRect& r) override;
  void Line(CPoint a, CPoint b) override;
  void Polyline(const std::vector<CPoint>& points) override;
  void Polygon(const std::vector<CPoint>& points) override;
  void Ellipse(const CRect& r) override;
  void Cubic(const std::vector<CPoint>& points) override;
  void PatternInvert(const std::vector<CRect>& area) override;
  void Glyphs(const GlyphRunSpec& run) override;
  void Text(const TextRunSpec& run) override;
  // Records the destination in rect and the source offset as the one point.
  void TransparentBitmap(const QImage& bitmap, const CRect& dest, CPoint source) override;

 private:
  RecordedCall& Add(RecordedCall::Op op);

  bool m_raster;
  PenSpec m_pen;
  BrushSpec m_brush;
  COLORREF m_text = 0;
  int m_rop = kRop2CopyPen;
  bool m_clipped = false;
  std::vector<CRect> m_clip;
  std::vector<RecordedCall> m_calls;
};

}  // namespace cant::render
