#pragma once
// The drawing surface on a QPainter: screen widgets, printers, the PDF writer and, in
// tests, QImage. Raster operations (XOR) are honoured on raster devices only; on
// printers and PDF writers XOR-drawn items (ghosts, carets, drag frames) are left out.
#include <QPainter>

#include "render/DrawSurface.h"

namespace cant::render {

class CQtDrawSurface : public IDrawSurface {
 public:
  // raster: the device is a QImage or a widget (XOR possible). The painter must outlive
  // the surface; its state is saved here and restored on destruction.
  CQtDrawSurface(QPainter* painter, bool raster);
  // The raster flag taken from the painter's device: images, pixmaps and widgets are
  // raster devices; printers (QPrinter), the PDF writer and pictures are not.
  explicit CQtDrawSurface(QPainter* painter) : CQtDrawSurface(painter, DeviceIsRaster(painter)) {}
  static bool DeviceIsRaster(const QPainter* painter);
  ~CQtDrawSurface() override;
  CQtDrawSurface(const CQtDrawSurface&) = delete;
  CQtDrawSurface& operator=(const CQtDrawSurface&) = delete;

  bool IsRasterDevice() const override { return m_raster; }
  void SetPen(const PenSpec& pen) override { m_pen = pen; }
  void SetBrush(const BrushSpec& brush) override { m_brush = brush; }
  void SetTextColour(COLORREF colour) override { m_text = colour; }
  void SetRop2(int mode) override { m_rop = mode; }
  void SetClip(const std::vector<CRect>& rects, bool enabled) override;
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
  void TransparentBitmap(const QImage& bitmap, const CRect& dest, CPoint source) override;

 private:
  // Applies the raster mode; false when the item must not be drawn on this device.
  bool ApplyRop();
  QPen MakePen() const;
  QBrush MakeBrush() const;
  // A thin bar drawn as a line of its thickness on non-raster devices; false otherwise.
  bool StrokeThinRect(const CRect& r, const QColor& colour);

  QPainter* m_p;
  bool m_raster;
  PenSpec m_pen;
  BrushSpec m_brush;
  COLORREF m_text = 0;
  int m_rop = kRop2CopyPen;
};

}  // namespace cant::render
