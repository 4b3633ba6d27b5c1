#include "render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "render/RecordingSurface.h"

namespace cant::render::test {

namespace {
std::string Hex(COLORREF c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06X", static_cast<unsigned>(c & 0xFFFFFF));
  return buf;
}

std::string Rect(const CRect& r) {
  std::ostringstream o;
  o << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom;
  return o.str();
}

}  // namespace

std::string Serialise(const CRecordingSurface& rec) {
  using Op = RecordedCall::Op;
  std::ostringstream o;
  o.setf(std::ios::fixed);
  o.precision(1);
  for (const RecordedCall& c : rec.Calls()) {
    switch (c.op) {
      case Op::FillRect: o << "fill " << Rect(c.rect) << " brush " << Hex(c.brush.colour); break;
      case Op::FillSolidRect: o << "solid " << Rect(c.rect) << ' ' << Hex(c.fill); break;
      case Op::Rectangle:
        o << "rect " << Rect(c.rect) << " pen " << Hex(c.pen.colour) << " brush " << Hex(c.brush.colour);
        break;
      case Op::Ellipse: o << "ellipse " << Rect(c.rect); break;
      case Op::Line:
      case Op::Polyline:
      case Op::Polygon:
      case Op::Cubic:
        o << (c.op == Op::Line ? "line" : c.op == Op::Polyline ? "polyline" : c.op == Op::Polygon ? "polygon" : "cubic");
        for (const CPoint& pt : c.points) o << ' ' << pt.x << ',' << pt.y;
        o << " pen " << Hex(c.pen.colour) << '/' << c.pen.width;
        break;
      case Op::Glyphs:
        o << "glyphs k" << c.glyphs.fontKind << " colour " << Hex(c.textColour);
        for (const PlacedGlyph& g : c.glyphs.glyphs) o << ' ' << g.name << '@' << g.x << ',' << g.y << '/' << g.pixelSize;
        break;
      case Op::Text:
        o << "text k" << c.text.font.kind << ' ' << c.text.font.family << '/' << c.text.font.pixelSize << " at "
          << c.text.point.x << ',' << c.text.point.y << " align " << static_cast<int>(c.text.align.h)
          << static_cast<int>(c.text.align.v) << " colour " << Hex(c.textColour) << " \"" << c.text.text << '"';
        break;
      case Op::PatternInvert: o << "invert " << c.rects.size(); break;
      case Op::Bitmap: o << "bitmap " << Rect(c.rect); break;
    }
    if (c.rop != kRop2CopyPen) o << " rop " << c.rop;
    o << '\n';
  }
  return o.str();
}



void AttachToOneStaff(CScorePainter& painter, IDrawSurface* surface, const void* page, const void* staff,
                      double zoom) {
  painter.SetZoom(zoom);
  painter.Reset(0);
  painter.AddPage(page, 77724, 100584, 4572, 4572, 4572, 4572, 0, 0, false);
  painter.AddLineMetrics(0, staff, 0, 2000, 640, 2000, 1, false, false, true, true, false, {}, 0x8008, 0x8000);
  painter.AttachDC(surface, false, false);
  painter.SelectStaff(staff);
  painter.LoadStaffOrigin();
}

QImage WhiteImage(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  return img;
}

InkBox FindInk(const QImage& img, int threshold) {
  InkBox b;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      if (qGray(img.pixel(x, y)) >= threshold) continue;
      if (b.empty) {
        b = {x, y, x + 1, y + 1, false};
      } else {
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x + 1);
        b.bottom = std::max(b.bottom, y + 1);
      }
    }
  return b;
}

CTestStore::CTestStore() {
  CreatePreferenceSet(false);
  BeginPage(1);
  BeginGroup(1, 0, 0, 10, 10);
}
void CTestStore::Int(unsigned id, int v) { AddInt(id, false, v); }
void CTestStore::Bool(unsigned id, bool v) { AddBool(id, false, v); }
void CTestStore::String(unsigned id, const std::string& v) { AddString(id, false, v, false); }
void CTestStore::Dword(unsigned id, DWORD v) { AddDword(id, false, v); }

void ExpectCallsMatchGolden(const std::string& calls, const std::string& goldenPath, const std::string& artefactName,
                            const std::string& what) {
  ASSERT_FALSE(calls.empty());
  if (const char* update = std::getenv("CANT_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream(goldenPath) << calls;
    GTEST_SKIP() << "golden rewritten: review the difference before committing it";
  }
  std::ifstream in(goldenPath);
  ASSERT_TRUE(in.good()) << "no golden at " << goldenPath;
  std::stringstream golden;
  golden << in.rdbuf();
  if (golden.str() != calls) {
    const std::string written = std::string(CANT_RENDER_ARTEFACT_DIR) + "/" + artefactName;
    std::ofstream(written) << calls;
    FAIL() << "the drawing of " << what << " changed; the new call list is in " << written
           << ". Look at the PNGs, then rerun with CANT_UPDATE_GOLDEN=1 and commit the golden.";
  }
}

}  // namespace cant::render::test
