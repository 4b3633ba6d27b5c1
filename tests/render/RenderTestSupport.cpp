#include "render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "render/MusicFont.h"
#include "render/RecordingSurface.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"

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

std::vector<std::vector<RowInk>> RowsOfPage(const CPart& part, const CScore& score, int32_t n) {
  using Op = RecordedCall::Op;
  CScorePainter painter(&score.GetTextStyles());
  painter.SetZoom(2.0);
  painter.Reset(0);
  for (int32_t i = 0; i < part.GetPageCount(); ++i) part.GetPage(i)->AddMetrics(painter);
  painter.ComputeAverageStaffSpace();
  CRecordingSurface surface;
  painter.AttachDC(&surface, false, true);
  CPageLayout* page = part.GetPage(n);
  painter.SelectPage(page);
  const CMusicFont& font = CMusicFont::Shared();
  std::vector<std::vector<RowInk>> lines;
  for (int32_t l = 0; l < page->GetLineCount(); ++l) {
    CSystemLayout* line = page->GetLine(l);
    std::vector<RowInk>& rows = lines.emplace_back();
    for (int32_t r = 0; r < line->GetRowCount(); ++r) {
      CStaffLayout* row = line->GetRow(r);
      surface.Clear();
      row->Draw(painter, nullptr, nullptr);
      painter.SelectStaff(row);
      painter.LoadStaffOrigin();
      RowInk ink;
      ink.topLine = std::min(painter.TopLineY(), painter.BottomLineY());
      ink.bottomLine = std::max(painter.TopLineY(), painter.BottomLineY());
      row->DrawHitItems(painter, nullptr, nullptr);
      const auto add = [&ink](double top, double bottom) {
        ink.highest = std::min(ink.highest, top);
        ink.lowest = std::max(ink.lowest, bottom);
      };
      for (const RecordedCall& call : surface.Calls())
        if (call.op == Op::Glyphs) {
          for (const PlacedGlyph& g : call.glyphs.glyphs) {
            const SmuflBox b = font.BBox(g.name);
            add(g.y - b.neY * g.pixelSize / 4, g.y - b.swY * g.pixelSize / 4);
          }
        } else if (call.op == Op::Polygon || call.op == Op::Line || call.op == Op::Polyline) {
          double top = 1e9, bottom = -1e9;
          for (const CPoint& p : call.points) top = std::min(top, double(p.y)), bottom = std::max(bottom, double(p.y));
          // The staff's own lines are level and lie within its five lines.
          if (call.op != Op::Polygon && top == bottom && top >= ink.topLine - 1 && top <= ink.bottomLine + 1) continue;
          if (!call.points.empty()) add(top, bottom);
        }
      rows.push_back(ink);
    }
  }
  painter.DetachDC();
  return lines;
}

std::string TouchingStaves(const CPart& part, const CScore& score) {
  std::string touching;
  for (int32_t n = 0; n < part.GetPageCount(); ++n) {
    const std::vector<std::vector<RowInk>> lines = RowsOfPage(part, score, n);
    for (size_t l = 0; l < lines.size(); ++l)
      for (size_t r = 1; r < lines[l].size(); ++r) {
        const RowInk& upper = lines[l][r - 1];
        const RowInk& lower = lines[l][r];
        if ((upper.lowest > lower.topLine || lower.highest < upper.bottomLine) && touching.size() < 400)
          touching += " page " + std::to_string(n + 1) + " line " + std::to_string(l + 1) + " staves " +
                      std::to_string(r) + "/" + std::to_string(r + 1);
      }
  }
  return touching;
}

}  // namespace cant::render::test
