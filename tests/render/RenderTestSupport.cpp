/*
 * Turns score drawing into results a test can assert on, in two ways. One records drawing calls,
 * to write them as text for comparison with a stored golden or to read symbol extents from them.
 * The other paints into images and looks for dark pixels. The page checks share one course:
 * register every page's metrics at a fixed zoom, draw staff rows in isolation, and compare what
 * two drawings cover. They return a string of places, empty when nothing meets. A row must be
 * selected and its origin loaded before its line positions are read from the painter.
 */
#include "render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "render/MusicFont.h"
#include "render/QtDrawSurface.h"
#include "render/RecordingSurface.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/HitPool.h"
#include "score/model/TextChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"

namespace cant::render::test {

namespace {
// The mask drops the top byte, so the result is exactly six digits: 0x0100AA00 gives 00AA00.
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

// Goldens are compared as exact text, so changing a separator, a word or the order of fields here
// makes the stored lists differ even when the drawing is the same.
std::string Serialise(const CRecordingSurface& rec) {
  using Op = RecordedCall::Op;
  std::ostringstream o;
  // Floating-point values get one decimal, so 12.34 is written as 12.3 and smaller shifts mostly
  // stay out of the golden. Integers are not affected.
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
    // The raster operation is written only when it differs from plain pen copying, which keeps
    // ordinary entries short.
    if (c.rop != kRop2CopyPen) o << " rop " << c.rop;
    o << '\n';
  }
  return o.str();
}



// The staff pointer registered with the line metrics must be the one selected afterwards, so the
// metrics come first. The surface is still attached on return and must outlive the drawing done
// through the painter.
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

// Grey values equal to the threshold count as background. A single dark pixel at (3,5) gives the
// box 3,5,4,6, because right and bottom lie one past the last ink.
InkBox FindInk(const QImage& img, int threshold) {
  InkBox b;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      if (qGray(img.pixel(x, y)) >= threshold) continue;
      if (b.empty) {
        // The first dark pixel sets the box outright. Taking minima against the initial zeros
        // would pin left and top to 0.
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

// The page and group are opened here, before a test can add a value through the methods below.
CTestStore::CTestStore() {
  CreatePreferenceSet(false);
  BeginPage(1);
  BeginGroup(1, 0, 0, 10, 10);
}
void CTestStore::Int(unsigned id, int v) { AddInt(id, false, v); }
void CTestStore::Bool(unsigned id, bool v) { AddBool(id, false, v); }
void CTestStore::String(unsigned id, const std::string& v) { AddString(id, false, v, false); }
void CTestStore::Dword(unsigned id, DWORD v) { AddDword(id, false, v); }

// The assertion, skip and failure macros return from this function only, so statements after the
// call in the test still run.
void ExpectCallsMatchGolden(const std::string& calls, const std::string& goldenPath, const std::string& artefactName,
                            const std::string& what) {
  // Checked before the update branch, so a drawing that recorded nothing cannot overwrite a golden
  // with an empty file.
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

// The pages are all registered with the painter, although only page n is drawn, and the average
// staff space is computed after the last of them. A row without symbols keeps highest at 1e9 and
// lowest at -1e9, values that fail both comparisons in TouchingStaves.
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
      // Clearing before the row draws leaves only its own calls in the recording; otherwise the
      // extents of earlier rows would be added to it.
      surface.Clear();
      row->Draw(painter, nullptr, nullptr);
      painter.SelectStaff(row);
      painter.LoadStaffOrigin();
      RowInk ink;
      // Device y grows downwards, so the smaller value is the upper line.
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
            // The font's boxes are in staff spaces with y pointing up, and four spaces make one
            // em, hence the subtraction and the division by 4. With g.y 100, pixelSize 40, neY 1.5
            // and swY -0.5 the glyph reaches from 85 to 105.
            const SmuflBox b = font.BBox(g.name);
            add(g.y - b.neY * g.pixelSize / 4, g.y - b.swY * g.pixelSize / 4);
          }
        } else if (call.op == Op::Polygon || call.op == Op::Line || call.op == Op::Polyline) {
          // Limits start reversed so that the first point replaces both. Of the other operations,
          // cubics and texts are passed over and do not widen the row's extent.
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
        // Both comparisons are strict: with the lower staff's top line at 200, ink down to 200
        // passes and 201 is reported. The length is tested before appending, so the text can run
        // somewhat past 400 characters.
        if ((upper.lowest > lower.topLine || lower.highest < upper.bottomLine) && touching.size() < 400)
          touching += " page " + std::to_string(n + 1) + " line " + std::to_string(l + 1) + " staves " +
                      std::to_string(r) + "/" + std::to_string(r + 1);
      }
  }
  return touching;
}

namespace {

// The pixels one staff row draws alone on its page, and where its staff lines stand.
struct RowPixels {
  // One byte per pixel, row after row without padding, in coordinates relative to the page
  // rectangle's corner.
  std::vector<uint8_t> ink;
  int width = 0, height = 0;
  int top = 0, bottom = 0, left = 0, right = 0;  // the staff's outer lines and ends
  // These edges are inclusive, unlike those of InkBox. The starting values describe an empty box,
  // which makes the search range in Meet empty too.
  int inkLeft = INT_MAX, inkTop = INT_MAX, inkRight = -1, inkBottom = -1;  // the box of its ink
  // Positions outside the image count as blank, which lets Meet probe the neighbours of an edge
  // pixel.
  bool Ink(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && ink[size_t(y) * width + x]; }
  bool InStaff(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// Which of a row's symbols are drawn: all, its text blocks alone, or all but them.
enum class Part { All, Texts, Music };

// Images made with the same rect share one coordinate system, so two rows of a page can be
// compared pixel by pixel. The painter must already hold the page's metrics.
RowPixels DrawRowAlone(CScorePainter& painter, CPageLayout* page, CStaffLayout* row, const CRect& rect,
                       Part part = Part::All) {
  QImage image(std::max(1, rect.Width()), std::max(1, rect.Height()), QImage::Format_Grayscale8);
  image.fill(255);
  {
    // This scope ends the painting before the pixels are read, and the painter is detached before
    // the surface it points to is destroyed.
    QPainter qp(&image);
    qp.translate(-rect.left, -rect.top);
    CQtDrawSurface surface(&qp);
    painter.AttachDC(&surface, false, true);
    painter.SelectPage(page);
    if (part != Part::Texts) row->Draw(painter, nullptr, nullptr);
    if (part == Part::All) {
      row->DrawHitItems(painter, nullptr, nullptr);
    } else if (CHitPool* pool = row->GetHitPool()) {
      painter.SelectStaff(row);
      painter.LoadStaffOrigin();
      // The loop walks a copy of the list, so changes to the row's hits during drawing cannot
      // upset it. The tag test keeps text chunks for Texts and everything else for Music.
      for (int32_t i : std::vector<int32_t>(row->Hits()))
        if (CHitRect* hit = pool->Get(i); hit && pool->IsInUse(i) && hit->owner)
          if ((hit->owner->GetTag() == CTextChunk::kTag) == (part == Part::Texts)) hit->DrawOwner(painter, 0x80, false, 1);
    }
    if (part != Part::Texts) row->DrawLyricLinks(painter);
    painter.DetachDC();
  }
  RowPixels pixels;
  pixels.width = image.width();
  pixels.height = image.height();
  pixels.ink.assign(size_t(pixels.width) * size_t(pixels.height), 0);
  for (int y = 0; y < pixels.height; ++y) {
    // Image lines are padded to four bytes, so each is fetched by its own pointer: a width of 102
    // takes 104 bytes per line in the image but 102 in ink.
    const uchar* line = image.constScanLine(y);
    for (int x = 0; x < pixels.width; ++x)
      if (line[x] < 128) {
        pixels.ink[size_t(y) * pixels.width + x] = 1;
        pixels.inkLeft = std::min(pixels.inkLeft, x), pixels.inkRight = std::max(pixels.inkRight, x);
        pixels.inkTop = std::min(pixels.inkTop, y), pixels.inkBottom = std::max(pixels.inkBottom, y);
      }
  }
  painter.SelectStaff(row);
  painter.LoadStaffOrigin();
  int32_t width = 0;
  // The staff's right end is the sum of its measures' widths; a null measure adds nothing.
  for (const CMeasure* m : row->GetMeasures()) width += m ? m->GetSystemDisplayWidth() : 0;
  // Subtracting the rectangle's corner matches the translation used for drawing: a line at device
  // y 620 on a page starting at 500 stands at 120.
  pixels.top = std::min(painter.TopLineY(), painter.BottomLineY()) - rect.top;
  pixels.bottom = std::max(painter.TopLineY(), painter.BottomLineY()) - rect.top;
  pixels.left = painter.XToDevice(0) - rect.left;
  pixels.right = painter.XToDevice(width) - rect.left;
  return pixels;
}

// Whether anything of one row stands on the other's ink (a pixel apart or nearer) or between
// the other's outer lines (and, with `both`, the other way round).
bool Meet(const RowPixels& a, const RowPixels& b, bool both = true) {
  // Only where both have ink (with the pixel around it) can they meet.
  const int left = std::max(a.inkLeft, b.inkLeft) - 1, right = std::min(a.inkRight, b.inkRight) + 1;
  // The one-pixel margin matters for neighbours: ink ending at row 40 and ink starting at row 41
  // give the range 40 to 41, so the touching pair is still visited.
  const int top = std::max(a.inkTop, b.inkTop) - 1, bottom = std::min(a.inkBottom, b.inkBottom) + 1;
  for (int y = std::max(0, top); y <= bottom && y < a.height; ++y)
    for (int x = std::max(0, left); x <= right && x < a.width; ++x) {
      if (a.Ink(x, y)) {
        if (b.InStaff(x, y)) return true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (b.Ink(x + dx, y + dy)) return true;
      }
      if (both && b.Ink(x, y) && a.InStaff(x, y)) return true;
    }
  return false;
}

}  // namespace

std::string TextsOnMusic(const CPart& part, const CScore& score) {
  CScorePainter painter(&score.GetTextStyles());
  painter.SetZoom(1.2);
  painter.Reset(0);
  for (int32_t i = 0; i < part.GetPageCount(); ++i) part.GetPage(i)->AddMetrics(painter);
  painter.ComputeAverageStaffSpace();
  std::string meeting;
  for (int32_t n = 0; n < part.GetPageCount(); ++n) {
    CPageLayout* page = part.GetPage(n);
    const CRect rect = painter.GetPageRect(n);
    for (int32_t l = 0; l < page->GetLineCount(); ++l) {
      CSystemLayout* line = page->GetLine(l);
      for (int32_t r = 0; r < line->GetRowCount(); ++r) {
        const RowPixels texts = DrawRowAlone(painter, page, line->GetRow(r), rect, Part::Texts);
        // A row that drew no text needs no second drawing.
        if (std::find(texts.ink.begin(), texts.ink.end(), 1) == texts.ink.end()) continue;
        const RowPixels music = DrawRowAlone(painter, page, line->GetRow(r), rect, Part::Music);
        // Both drawings are of the same staff, so the reverse test is switched off: the music's
        // own ink between its staff lines would otherwise count as a meeting.
        if (Meet(texts, music, false) && meeting.size() < 400)
          meeting += " page " + std::to_string(n + 1) + " line " + std::to_string(l + 1) + " staff " + std::to_string(r + 1);
      }
    }
  }
  return meeting;
}

std::string CollidingStaves(const CPart& part, const CScore& score) {
  CScorePainter painter(&score.GetTextStyles());
  painter.SetZoom(1.2);
  painter.Reset(0);
  for (int32_t i = 0; i < part.GetPageCount(); ++i) part.GetPage(i)->AddMetrics(painter);
  painter.ComputeAverageStaffSpace();
  std::string meeting;
  for (int32_t n = 0; n < part.GetPageCount(); ++n) {
    CPageLayout* page = part.GetPage(n);
    const CRect rect = painter.GetPageRect(n);
    // Declared per page, so the last staff of one page is not compared with the first of the next.
    RowPixels previous;
    bool any = false;
    for (int32_t l = 0; l < page->GetLineCount(); ++l) {
      CSystemLayout* line = page->GetLine(l);
      for (int32_t r = 0; r < line->GetRowCount(); ++r) {
        RowPixels pixels = DrawRowAlone(painter, page, line->GetRow(r), rect);
        if (any && Meet(previous, pixels) && meeting.size() < 400)
          meeting += " page " + std::to_string(n + 1) +
                     (r > 0 ? " line " + std::to_string(l + 1) + " staves " + std::to_string(r) + "/" + std::to_string(r + 1)
                            : " lines " + std::to_string(l) + "/" + std::to_string(l + 1));
        previous = std::move(pixels);
        any = true;
      }
    }
  }
  return meeting;
}

}  // namespace cant::render::test
