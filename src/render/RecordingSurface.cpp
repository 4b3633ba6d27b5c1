/*
 * Appends one log entry for each drawing call. Add() stamps the entry with the pen, brush, text
 * colour, raster mode and clip in force, and the drawing method then fills in the operands its
 * kind has, leaving the others at their defaults. Setting state logs nothing by itself; it shows
 * up in the entries that follow.
 */
#include "render/RecordingSurface.h"

namespace cant::render {

// The reference points into m_calls, so it holds only until the next Add() or Clear(); callers
// fill in their operands at once and do not keep it.
RecordedCall& CRecordingSurface::Add(RecordedCall::Op op) {
  RecordedCall& c = m_calls.emplace_back();
  c.op = op;
  c.pen = m_pen;
  c.brush = m_brush;
  c.textColour = m_text;
  c.rop = m_rop;
  c.clipped = m_clipped;
  c.clip = m_clip;
  return c;
}

// Returns copies, which stay valid after Clear().
std::vector<RecordedCall> CRecordingSurface::CallsOf(RecordedCall::Op op) const {
  std::vector<RecordedCall> out;
  for (const RecordedCall& c : m_calls)
    if (c.op == op) out.push_back(c);
  return out;
}

std::vector<std::string> CRecordingSurface::GlyphNames() const {
  std::vector<std::string> out;
  for (const RecordedCall& c : m_calls)
    if (c.op == RecordedCall::Op::Glyphs)
      for (const PlacedGlyph& g : c.glyphs.glyphs) out.emplace_back(g.name);
  return out;
}

// The colour goes into fill; the entry's brush is still the one last set.
void CRecordingSurface::FillSolidRect(const CRect& r, COLORREF colour) {
  RecordedCall& c = Add(RecordedCall::Op::FillSolidRect);
  c.rect = r;
  c.fill = colour;
}
void CRecordingSurface::FillRect(const CRect& r) { Add(RecordedCall::Op::FillRect).rect = r; }
void CRecordingSurface::Rectangle(const CRect& r) { Add(RecordedCall::Op::Rectangle).rect = r; }
void CRecordingSurface::Line(CPoint a, CPoint b) { Add(RecordedCall::Op::Line).points = {a, b}; }
void CRecordingSurface::Polyline(const std::vector<CPoint>& p) { Add(RecordedCall::Op::Polyline).points = p; }
void CRecordingSurface::Polygon(const std::vector<CPoint>& p) { Add(RecordedCall::Op::Polygon).points = p; }
void CRecordingSurface::Ellipse(const CRect& r) { Add(RecordedCall::Op::Ellipse).rect = r; }
void CRecordingSurface::Cubic(const std::vector<CPoint>& p) { Add(RecordedCall::Op::Cubic).points = p; }
void CRecordingSurface::PatternInvert(const std::vector<CRect>& area) { Add(RecordedCall::Op::PatternInvert).rects = area; }
void CRecordingSurface::Glyphs(const GlyphRunSpec& run) { Add(RecordedCall::Op::Glyphs).glyphs = run; }
void CRecordingSurface::Text(const TextRunSpec& run) { Add(RecordedCall::Op::Text).text = run; }

// The image itself is not kept.
void CRecordingSurface::TransparentBitmap(const QImage&, const CRect& dest, CPoint source) {
  RecordedCall& c = Add(RecordedCall::Op::Bitmap);
  c.rect = dest;
  c.points = {source};
}

}  // namespace cant::render
