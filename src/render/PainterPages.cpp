// The frame of the score: page sheets with shadow, margin guides, header, footer and page
// number, the page's bitmap, line bands, staff separators, braces, brackets, part names and
// the overlays of the graphical controllers and edit handles.
#include <QImage>
#include <algorithm>
#include <cmath>
#include <exception>

#include "render/MusicFont.h"
#include "render/ScorePainter.h"
#include "render/TextDataDrawer.h"

namespace cant::render {
namespace {

constexpr COLORREF kShadowGrey = RGB(136, 136, 136);
// SMuFL puts the brace at this code point; it must name the same glyph as the "brace" key whose
// box DrawBraceGlyph measures.
constexpr uint32_t kBraceCodePoint = 0xE000;

}  // namespace

// Makes the keyed page current for the calls that follow, such as CurrentPageRect. An unknown key
// answers false and leaves the earlier selection in place, so callers return at once instead of
// drawing on the wrong sheet.
bool CScorePainter::SelectPage(const void* pageKey) {
  auto it = m_pageMap.find(pageKey);
  if (it == m_pageMap.end()) return false;
  m_currentPage = it->second;
  return true;
}

// Width and height are scaled as lengths of their own rather than as differences of scaled edges,
// so sheets of equal size get equal pixel sizes wherever they stand. With no valid current page
// the rectangle is empty.
CRect CScorePainter::CurrentPageRect() const {
  if (m_currentPage < 0 || m_currentPage >= GetPageCount()) return {};
  const PageRecord& p = m_pages[static_cast<size_t>(m_currentPage)];
  const int left = Scale(p.left), top = Scale(p.top);
  return {left, top, left + Scale(p.right - p.left), top + Scale(p.bottom - p.top)};
}

// Writes `page` and `index` only when the key is found; callers that read them later must first
// check the result or preset them.
const CScorePainter::StaffRecord* CScorePainter::StaffByKey(const void* key, int* page, int* index) const {
  auto it = m_staffMap.find(key);
  if (it == m_staffMap.end()) return nullptr;
  if (page) *page = it->second.first;
  if (index) *index = it->second.second;
  return StaffAt(it->second.first, it->second.second);
}

void CScorePainter::DrawPageFrame(const void* pageKey, bool imagePage) {
  if (!m_dc || !SelectPage(pageKey)) return;
  const CRect page = CurrentPageRect();
  PushPen(RGB(0, 0, 0), 0, kPenSolid);
  PushBrush(imagePage ? GetColour(ColourSlot::ImagePageBackground) : ResolveColour(-1, 0x20, 0));
  m_dc->Rectangle(page);
  PopBrushes(1);
  PopPens(1);
  // The added 1 keeps a shadow visible when the scaled gap rounds to 0. The strips are shifted by
  // g: with g = 5 and a sheet from (100, 50) to (300, 400), they cover (105, 400)-(305, 405) and
  // (300, 55)-(305, 405), sharing the corner.
  const int g = 1 + Scale(kPageGap);
  PushColour(kShadowGrey);
  m_dc->FillRect(CRect(page.left + g, page.bottom, page.right + g, page.bottom + g));
  m_dc->FillRect(CRect(page.right, page.top + g, page.right + g, page.bottom + g));
  PopColour();
}

// The four distances are insets from the sheet's edges in unscaled units, so they are combined
// with the page record before scaling. The fifth point repeats the first to close the outline.
void CScorePainter::DrawPageGuides(const void* pageKey, int top, int bottom, int left, int right) {
  if (!m_dc || !SelectPage(pageKey)) return;
  const PageRecord& p = m_pages[static_cast<size_t>(m_currentPage)];
  const int x0 = Scale(p.left + left);
  const int x1 = x0 + Scale(p.right - p.left - left - right);
  const int y0 = Scale(p.top + top);
  const int y1 = y0 + Scale(p.bottom - p.top - top - bottom);
  PushColour(GetColour(ColourSlot::Margins));
  m_dc->Polyline({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}});
  PopColour();
}

// `distance` runs inward from the top or bottom edge. The sign of `alignment` picks the side:
// negative starts at the left margin, positive ends at the right margin, and 0 centres between the
// two.
void CScorePainter::DrawPageNumber(const void* pageKey, bool atTop, int distance, int leftMargin, int rightMargin,
                                   int alignment, int number) {
  if (!m_dc || !SelectPage(pageKey)) return;
  const PageRecord& p = m_pages[static_cast<size_t>(m_currentPage)];
  const int x0 = Scale(p.left + leftMargin);
  const int x1 = x0 + Scale(p.right - leftMargin - rightMargin - p.left);
  const int y = atTop ? Scale(p.top + distance) : Scale(p.bottom - distance);
  PushColour(m_monochrome ? RGB(0, 0, 0) : GetColour(ColourSlot::Default));
  // The size comes from the zoom alone, not from the staff last selected, and stays at least one
  // pixel.
  const int unit = std::max(1, Scale(1000));
  SetDC(m_dc, unit, unit, m_zoomPct);
  const std::string text = std::to_string(number);
  if (alignment < 0) DrawTextLeft(x0, y, 12, text);
  else if (alignment > 0) DrawTextRight(x1, y, 12, text);
  else DrawNumberGlyphs((x0 + x1) / 2, y, 12, text);
  PopColour();
}

// Finds a zoom at which the widest line fits `room`, starting from the current zoom and never
// enlarging. `*width` receives the width of the first line only, which the callers use to place
// the block. m_textStyles must not be null, and callers catch what a missing style throws.
double CScorePainter::FitTextZoom(const std::vector<std::string>& lines, int styleIndex, int room, int* width) {
  // Text grows with the zoom all but a pixel or two of rounding: a few smaller tries end it.
  double zoom = m_zoomPct;
  for (int tries = 0; tries < 6; ++tries) {
    CTextDataDrawer drawer(m_dc, lines, styleIndex, *m_textStyles, zoom, false);
    *width = drawer.GetLineWidth(0);
    const int widest = drawer.GetMaxLineWidth();
    // Empty text or a room of zero or less also ends the search, which keeps the division below
    // from a zero width and the zoom from falling to zero or under.
    if (widest <= room || room <= 0 || widest <= 0) break;
    // The factor aims half a percent under the room, so that rounding seldom costs another try: at
    // zoom 100, a width of 1000 in a room of 500 gives 49.75.
    zoom *= 0.995 * room / widest;
  }
  return zoom;
}

// Draws on the page that is already current, so a page must have been selected before. `y` counts
// from the top margin.
void CScorePainter::DrawPageHeaderText(int y, const std::vector<std::string>& lines) {
  if (!m_dc || !m_textStyles || m_currentPage < 0 || m_currentPage >= GetPageCount()) return;
  const PageRecord& p = m_pages[static_cast<size_t>(m_currentPage)];
  try {
    // A title wider than the room between the margins is drawn smaller, so that the page (and
    // the paper it is printed on) shows it whole.
    int width = 0;
    const double zoom = FitTextZoom(lines, 2, Scale(p.right - p.left - p.leftMargin - p.rightMargin), &width);
    // Centred on the sheet itself, not between the margins; the two differ when the margins are
    // unequal.
    const int x = Scale((p.left + p.right) / 2) - width / 2;
    const int bottom = Scale(p.top + p.topMargin + y);
    DrawStyledText(lines, 2, zoom, x, bottom, -1, true);
  } catch (const std::exception&) {
    // No title style in the document: no header.
  }
}

// Works like the header, with style 3 and the first line ending at the right margin. Here too `y`
// counts down from the top margin, not up from the foot of the page.
void CScorePainter::DrawPageFooterText(int y, const std::vector<std::string>& lines) {
  if (!m_dc || !m_textStyles || m_currentPage < 0 || m_currentPage >= GetPageCount()) return;
  const PageRecord& p = m_pages[static_cast<size_t>(m_currentPage)];
  try {
    int width = 0;
    const double zoom = FitTextZoom(lines, 3, Scale(p.right - p.left - p.leftMargin - p.rightMargin), &width);
    const int x = Scale(p.right - p.rightMargin) - width;
    const int bottom = Scale(p.top + p.topMargin + y);
    DrawStyledText(lines, 3, zoom, x, bottom, -1, true);
  } catch (const std::exception&) {
    // No composer style in the document: no footer.
  }
}

void CScorePainter::DrawPageImage(const void* pageKey, const QImage& bitmap, const CRect& clip) {
  if (!m_dc || !SelectPage(pageKey)) return;
  const CRect page = CurrentPageRect();
  const int left = std::max(page.left, clip.left);
  const int top = std::max(page.top, clip.top);
  const int width = std::min(page.right - left, clip.Width());
  const int height = std::min(page.bottom - top, clip.Height());
  if (width < 1 || height < 1) return;
  // The bitmap's origin belongs to the page corner, so the source starts at the clip's offset into
  // the page: page.left 100 and clip.left 130 give 30. A clip that begins before the page starts
  // at 0.
  const CPoint source(std::max(0, clip.left - page.left), std::max(0, clip.top - page.top));
  m_dc->TransparentBitmap(bitmap, CRect(left, top, left + width, top + height), source);
}

// Fills from the room above the first staff to the room below the last, and changes the selection:
// the first staff's page becomes current, and the last staff is selected at the end.
void CScorePainter::DrawLineBand(const void* firstStaffKey, const void* lastStaffKey) {
  int page = -1;
  const StaffRecord* first = StaffByKey(firstStaffKey, &page);
  const StaffRecord* last = StaffByKey(lastStaffKey);
  if (!m_dc || !first || !last) return;
  m_currentPage = page;
  const CRect p = CurrentPageRect();
  const int bottom = last->topY + (last->topStep - last->bottomStep) / 2 * last->space + last->gapBelow;
  PushColour(GetFadedColour());
  m_dc->FillRect(CRect(p.left + 10, first->topY - first->gapAbove, p.right - 10, bottom));
  PopColour();
  SelectStaff(lastStaffKey);
}

void CScorePainter::DrawStaffSeparators(const void* firstStaffKey, const void* lastStaffKey) {
  int page = -1, from = 0, to = 0, lastPage = -1;
  // Staff indices count within one page, so the loop from `from` to `to` has a meaning only when
  // both staves share it.
  if (!m_dc || !StaffByKey(firstStaffKey, &page, &from) || !StaffByKey(lastStaffKey, &lastPage, &to) ||
      page != lastPage)
    return;
  m_currentPage = page;
  const CRect p = CurrentPageRect();
  PushColour(ResolveColour(0, 0x02, 0));
  for (int i = from; i <= to; ++i) {
    const StaffRecord* st = StaffAt(page, i);
    if (!st) break;
    const int below = st->topY + (st->topStep - st->bottomStep) / 2 * st->space + st->gapBelow;
    const int above = st->topY - st->gapAbove;
    // Each bar is two pixels thick, centred on the limit. Where one staff's lower limit equals the
    // next one's upper limit, the two bars coincide.
    m_dc->FillRect(CRect(p.left + 10, below - 1, p.right - 10, below + 1));
    m_dc->FillRect(CRect(p.left + 10, above - 1, p.right - 10, above + 1));
  }
  PopColour();
}

void CScorePainter::DrawBrace(const void* firstStaffKey, const void* lastStaffKey, bool withBracket) {
  const StaffRecord* first = StaffByKey(firstStaffKey);
  const StaffRecord* last = StaffByKey(lastStaffKey);
  if (!m_dc || !first || !last) return;
  int x = Scale(first->xOrigin);
  // Makes room for the bar of DrawBracketBar, which uses the same unit and reaches 3 units left of
  // x. With a unit of 2 the bar spans x - 6 to x - 4 and the brace ends at x - 8. Change both
  // together.
  if (withBracket) x -= 4 * std::max(1, Scale(274));
  DrawBraceGlyph(x, first->topY, last->topY + (last->topStep - last->bottomStep) / 2 * last->space);
}

void CScorePainter::DrawBraceGlyph(int x, int top, int bottom) {
  if (!m_dc || bottom <= top) return;
  const CMusicFont& font = CMusicFont::Shared();
  if (!font.IsValid()) return;
  const SmuflBox box = font.BBox("brace");
  if (box.Height() <= 0) return;
  // The brace is scaled as a whole so that its ink spans the staves exactly; its right
  // edge stands at x.
  const double space = (bottom - top) / box.Height();
  PlacedGlyph g;
  g.name = "brace";
  g.codePoint = kBraceCodePoint;
  g.glyphIndex = font.GlyphIndex(kBraceCodePoint);
  // The em of a SMuFL font is four staff spaces.
  g.pixelSize = 4 * space;
  // The glyph is placed by its origin, not its ink. Font y grows upward and device y downward, so
  // the box's right edge is subtracted from x while its top is added to `top`.
  g.x = x - box.neX * space;
  g.y = top + box.neY * space;
  GlyphRunSpec run;
  run.fontKind = -1;
  run.emPixels = g.pixelSize;
  run.point = {x, top};
  run.align = {HAlign::Right, VAlign::Top};
  run.glyphs.push_back(g);
  m_dc->Glyphs(run);
}

void CScorePainter::DrawBracket(const void* firstStaffKey, const void* lastStaffKey) {
  const StaffRecord* first = StaffByKey(firstStaffKey);
  const StaffRecord* last = StaffByKey(lastStaffKey);
  if (!m_dc || !first || !last) return;
  DrawBracketBar(Scale(first->xOrigin), first->topY,
                 last->topY + (last->topStep - last->bottomStep) / 2 * last->space);
}

// The bar is one unit wide, from 3 to 2 units left of x, and the hooks start at its left edge. The
// SetDC call sizes the hooks and so has to come before them; the pushed colour covers bar and
// hooks alike.
void CScorePainter::DrawBracketBar(int x, int top, int bottom) {
  if (!m_dc) return;
  const int b = std::max(1, Scale(274));
  PushColour(ResolveColour(-1, 0x08, 0));
  m_dc->FillRect(CRect(x - 3 * b, top, x - 2 * b, bottom));
  const int unit = std::max(1, Scale(914));
  SetDC(m_dc, unit, m_avgSpace > 0 ? m_avgSpace : unit, m_zoomPct);
  DrawBracketHookGlyph(true, x - 3 * b, top);
  DrawBracketHookGlyph(false, x - 3 * b, bottom);
  PopColour();
}

// `x` is measured from the left edge of the staff's page, before scaling. The drawer here only
// measures the block; DrawStyledText draws it.
void CScorePainter::DrawPartName(const void* staffKey, const std::vector<std::string>& lines, int x, bool small) {
  int page = -1;
  const StaffRecord* st = StaffByKey(staffKey, &page);
  if (!m_dc || !st || !m_textStyles) return;
  const double zoom = small ? m_zoomPct * 0.75 : m_zoomPct;
  try {
    CTextDataDrawer drawer(m_dc, lines, 4, *m_textStyles, zoom, false);
    const int left = Scale(x + m_pages[static_cast<size_t>(page)].left);
    // Centres the block on the middle of the staff: topY 100 with a staff 40 high gives 120, and a
    // block 30 high then starts at 105. DrawStyledText is given the bottom, 135.
    const int top = ((st->topStep - st->bottomStep) / 2 * st->space + 2 * st->topY) / 2 - drawer.GetBlockHeight() / 2;
    DrawStyledText(lines, 4, zoom, left, top + drawer.GetBlockHeight(), -1, true);
  } catch (const std::exception&) {
    // No part-name style in the document: no names.
  }
}

// ---------------------------------------------------------------------------------------
// Overlays

void CScorePainter::DrawVelocityBar(int x, int word) {
  if (!m_dc) return;
  PushPen(RGB(0, 170, 0), 3, kPenSolid);
  m_dc->Line({XToDevice(x), PitchExToY(word)}, {XToDevice(x), PitchExToY(0x7FF900)});
  PopPens(1);
}

// The level part of the curve; DrawTempoCurveRise draws the upright part with the same pen, so
// both must change together to look like one line.
void CScorePainter::DrawTempoCurveStep(int xa, int xb, int word) {
  if (!m_dc) return;
  PushPen(RGB(255, 128, 0), 3, kPenSolid);
  m_dc->Line({XToDevice(xa), PitchExToY(word)}, {XToDevice(xb), PitchExToY(word)});
  PopPens(1);
}

void CScorePainter::DrawTempoCurveRise(int x, int wordA, int wordB) {
  if (!m_dc) return;
  PushPen(RGB(255, 128, 0), 3, kPenSolid);
  m_dc->Line({XToDevice(x), PitchExToY(wordA)}, {XToDevice(x), PitchExToY(wordB)});
  PopPens(1);
}

// Answers the handle's centre in device units, even without a device context. The square is five
// pixels wide at every zoom.
CPoint CScorePainter::DrawEditHandle(int x, int word) {
  const CPoint at(XToDevice(x), PitchExToY(word));
  if (!m_dc) return at;
  PushPen(RGB(85, 85, 85), 0, kPenSolid);
  PushBrush(GetColour(ColourSlot::Highlighted));
  m_dc->Rectangle(CRect(at.x - 2, at.y - 2, at.x + 3, at.y + 3));
  PopBrushes(1);
  PopPens(1);
  return at;
}

// Takes device points, unlike the other overlays, so the results of DrawEditHandle can be passed
// in unchanged.
void CScorePainter::DrawHandleLink(CPoint from, CPoint to) {
  if (!m_dc) return;
  PushPen(GetColour(ColourSlot::Highlighted), 0, kPenDot);
  m_dc->Line(from, to);
  PopPens(1);
}

// Draws a triangle pointing right, its tip 3 pixels left of x, and answers its bounding box even
// when nothing can be drawn. The height is relative to the selected staff's top line.
CRect CScorePainter::DrawStaffMarker(int x, int yOffset) {
  // The offset follows the zoom while the triangle keeps its size: at 150 percent an offset of 20
  // becomes 30 pixels.
  const int d = StepToY(StaffTopStep()) + static_cast<int>(m_zoomPct * yOffset / 100);
  const int X = XToDevice(x);
  const CRect box(X - 10, d - 7, X - 3, d + 7);
  if (!m_dc) return box;
  PushBrush(GetColour(ColourSlot::Highlighted));
  PushPen(ResolveColour(-1, 0x08, 0), 0, kPenSolid);
  m_dc->Polygon({{X - 10, d - 7}, {X - 3, d}, {X - 10, d + 7}});
  PopPens(1);
  PopBrushes(1);
  return box;
}

}  // namespace cant::render
