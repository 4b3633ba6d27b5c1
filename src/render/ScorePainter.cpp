/*
 * Lays pages and staves out on one canvas, converts between layout units, staff steps and device
 * pixels, and keeps the pen, brush, text colour and raster mode stacks for the attached surface.
 * The layout is built in order: Reset(), then each page followed by its staves, then
 * ComputeAverageStaffSpace(). Staves are stored already scaled while pages stay in layout units,
 * so the zoom has to be set before staves are registered. SelectStaff() then picks the staff that
 * conversions and font sizes refer to, and LoadStaffOrigin() takes over its horizontal origin.
 */
#include "render/ScorePainter.h"

#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "base/PropertiesOwner.h"
#include "render/TextDataDrawer.h"

namespace cant::render {
namespace {

// The id is the preference looked up in ReadColours(); def stands in when that preference is
// absent.
struct ColourDef {
  unsigned id;
  COLORREF def;
};

// Setting ids and defaults of the colour table, in ColourSlot order.
constexpr ColourDef kColourDefs[] = {
    {1552, RGB(0, 0, 0)},       {1553, RGB(255, 170, 255)}, {1554, RGB(0, 0, 0)},       {1555, RGB(204, 0, 0)},
    {1556, RGB(0, 204, 0)},     {1557, RGB(0, 0, 204)},     {1558, RGB(153, 153, 153)}, {1559, RGB(153, 153, 153)},
    {1560, RGB(255, 153, 153)}, {1562, RGB(153, 255, 153)}, {1563, RGB(153, 153, 255)}, {1564, RGB(128, 128, 64)},
    {1565, RGB(255, 255, 0)},   {1566, RGB(255, 255, 255)}, {1567, RGB(57, 214, 255)},  {1568, RGB(215, 237, 249)},
    {1561, RGB(255, 255, 192)}, {1569, RGB(128, 128, 128)}, {1570, RGB(0, 64, 128)},
};
// This catches a missing or surplus row but not a wrong order: rows are matched to slots by
// position, not by id, which is why 1561 can stand after 1568.
static_assert(std::size(kColourDefs) == static_cast<size_t>(ColourSlot::Count));

CRect Normalised(CRect r) {
  r.NormalizeRect();
  return r;
}

// Builds a frame by cutting the deflated rectangle out of the full one: 100 by 50 with widths of 5
// loses an inner 90 by 40. When the widths use up the whole rectangle there is no hole and it
// stays solid. A limit crops the result.
QRegion Band(const CRect& rect, int wx, int wy, const CRect* limit) {
  const CRect outer = Normalised(rect);
  QRegion band(QRect(outer.left, outer.top, outer.Width(), outer.Height()));
  CRect inner = outer;
  inner.DeflateRect(wx, wy);
  if (!inner.IsRectEmpty()) band -= QRegion(QRect(inner.left, inner.top, inner.Width(), inner.Height()));
  if (limit) {
    const CRect l = Normalised(*limit);
    band &= QRegion(QRect(l.left, l.top, l.Width(), l.Height()));
  }
  return band;
}

}  // namespace

// Only the pointer to the style table is kept, so the table must outlive the painter. The default
// colours make ResolveColour() usable before any surface is attached.
CScorePainter::CScorePainter(const ITextStyleTable* textStyles) : m_textStyles(textStyles) {
  for (size_t i = 0; i < std::size(kColourDefs); ++i) m_colours[i] = kColourDefs[i].def;
}

CScorePainter::~CScorePainter() = default;

// ---------------------------------------------------------------------------------------
// Binding

void CScorePainter::ReadColours() {
  // Without an application property owner prefs stays null and every slot takes its default.
  IPropertiesOwner* app = cant::GetAppProperties();
  const CPropertySet* prefs = app ? app->GetPreferenceSet() : nullptr;
  for (size_t i = 0; i < std::size(kColourDefs); ++i) {
    // A colour the application does not define keeps its default (0 would be black).
    m_colours[i] = prefs && prefs->FindItem(kColourDefs[i].id) ? app->GetPrefDword(kColourDefs[i].id) : kColourDefs[i].def;
  }
}

void CScorePainter::AttachDC(IDrawSurface* dc, bool monochrome, bool printing) {
  m_monochrome = monochrome;
  m_printing = printing;
  ReadColours();
  // The stem width follows the zoom but never drops below one pixel, so stems do not vanish at
  // small zooms.
  m_stemWidthPx = std::max(1, Scale(60));
  SetStemWidth(m_stemWidthPx);
  DropFonts();
  SetDC(dc, m_u, m_v, m_zoomPct);
  // A new surface knows nothing of the painter's state. Sending all of it here keeps the surface
  // in step with the members, which the pops later restore from.
  if (dc) {
    dc->SetPen(m_pen);
    dc->SetBrush(m_brush);
    dc->SetTextColour(m_text);
    dc->SetRop2(m_rop);
    dc->SetClip(m_clip, m_clipped);
  }
  UpdateFontUnits();
}

void CScorePainter::DetachDC() {
  // Only the surface loses its clip. m_clip and m_clipped keep their values, so the next
  // AttachDC() applies the same clip again.
  if (m_dc && m_clipped) m_dc->SetClip({}, false);
  SetDC(nullptr, m_u, m_v, m_zoomPct);
}

void CScorePainter::UpdateFontUnits() {
  const StaffRecord* st = CurrentStaffRecord();
  // The current staff's space comes first, then the unit already in use, then a scaled 183 of at
  // least 2. The second unit is the layout's average space, or the same value while no average has
  // been computed.
  const int u = st ? st->space : (m_u > 0 ? m_u : std::max(2, Scale(183)));
  SetDC(m_dc, u, m_avgSpace > 0 ? m_avgSpace : u, m_zoomPct);
}

// ---------------------------------------------------------------------------------------
// Layout registration

void CScorePainter::Reset(int mode) {
  // The maps hold indices into m_pages, so they have to be cleared together with it.
  m_pages.clear();
  m_pageMap.clear();
  m_staffMap.clear();
  m_currentPage = -1;
  m_currentStaff = -1;
  m_currentKey = nullptr;
  m_extentX = m_extentY = 0;
  m_mode = mode;
  // Mode 4 places pages at the canvas origin; the other modes leave a border of 3600 layout units.
  m_cursorX = m_cursorY = mode == 4 ? 0 : 3600;
  m_rowHeight = 0;
  m_rowCount = 0;
}

// Places a page at the layout cursor and makes it the current one with no staff selected. All
// measures are unscaled layout units. The staff cursor starts below the top margin and both
// headers, ready for AddLineMetrics().
void CScorePainter::AddPage(const void* key, int width, int height, int leftMargin, int topMargin, int rightMargin,
                            int bottomMargin, int header1, int header2, bool endsRow) {
  PageRecord page;
  page.staffXOrigin = m_cursorX + leftMargin;
  page.staffYCursor = m_cursorY + topMargin + header1 + header2;
  page.left = m_cursorX;
  page.top = m_cursorY;
  page.right = m_cursorX + width;
  page.bottom = m_cursorY + height;
  page.topMargin = topMargin;
  page.leftMargin = leftMargin;
  page.bottomMargin = bottomMargin;
  page.rightMargin = rightMargin;
  // The size before push_back is the index the new page will get.
  m_pageMap[key] = static_cast<int>(m_pages.size());
  m_currentPage = static_cast<int>(m_pages.size());
  m_currentStaff = -1;
  m_pages.push_back(std::move(page));
  // The local page has been moved from, so its values are read back from the vector.
  const PageRecord& p = m_pages.back();

  m_extentX = std::max(m_extentX, p.right);
  m_extentY = std::max(m_extentY, p.bottom);
  m_rowHeight = std::max(m_rowHeight, height);
  ++m_rowCount;

  // Moves the cursor for the next page. Mode 2 sets pages in pairs: the second goes right of the
  // first, then the cursor returns to 3600 and drops by the taller page's height plus three gaps;
  // endsRow closes a row early. Mode 4 puts every page on the same spot, modes 1 and 3 stack them
  // downward, and other modes run them in one row to the right.
  switch (m_mode) {
    case 2:
      if (endsRow || m_rowCount >= 2) {
        m_cursorX = 3600;
        m_cursorY = m_cursorY + 3 * kPageGap + m_rowHeight;
        m_rowCount = 0;
        m_rowHeight = 0;
      } else {
        m_cursorX = p.right + 3 * kPageGap;
      }
      break;
    case 4:
      m_cursorX = m_cursorY = 0;
      m_rowCount = 0;
      m_rowHeight = 0;
      break;
    case 1:
    case 3:
      m_cursorY = m_cursorY + 3 * kPageGap + m_rowHeight;
      m_rowHeight = 0;
      break;
    default:
      m_cursorX = p.right + 3 * kPageGap;
      break;
  }
}

void CScorePainter::AddLineMetrics(int staffNumber, const void* key, int lineIndent, int gapAbove, int space,
                                   int gapBelow, int stavesInLine, bool notGroupStart, bool notGroupEnd,
                                   bool isFirst, bool isLast, bool isOssia, const std::vector<OssiaRange>& ossiaRanges,
                                   int topStep, int bottomStep) {
  if (m_pages.empty()) return;  // a staff needs a page to stand on
  PageRecord& page = m_pages.back();
  const int pageIndex = static_cast<int>(m_pages.size()) - 1;
  // Both indices are taken before the staff is appended, so they name the record pushed below.
  // Registering a key again points it at the newer record.
  m_staffMap[key] = {pageIndex, static_cast<int>(page.staves.size())};
  page.staffYCursor += gapAbove;
  StaffRecord st;
  st.xOrigin = page.staffXOrigin + lineIndent;
  // Scaled from the running layout position rather than summed from scaled parts, so rounding does
  // not build up down the page.
  st.topY = Scale(page.staffYCursor);
  // At least 2 pixels, so that half a space, one step, is never zero in the integer conversions.
  st.space = std::max(2, Scale(space));
  // Keeps the fraction that space loses, for StepToYd() and PitchExToYd().
  st.spaceExact = space * m_zoomPct / 100.0;
  st.gapAbove = Scale(gapAbove);
  st.gapBelow = Scale(gapBelow);
  st.stavesInLine = stavesInLine;
  st.staffNumber = staffNumber;
  st.topStep = topStep;
  st.bottomStep = bottomStep;
  st.ossia = isOssia;
  st.ranges = ossiaRanges;
  // FindStepAtY() reads 0x01 and 0x02 to keep from looking above the first staff or below the
  // last.
  st.flags = (notGroupStart ? 0x04 : 0) | (notGroupEnd ? 0x08 : 0) | (isFirst ? 0x01 : 0) | (isLast ? 0x02 : 0);
  page.staves.push_back(std::move(st));
  // Two steps make one space: a staff spanning 8 steps with a space of 183 moves the cursor by 8 *
  // 183 / 2 = 732, and then by the gap below.
  page.staffYCursor += (topStep - bottomStep) * space / 2 + gapBelow;
}

// Shifts only the staves registered after this call, and only on the last page.
void CScorePainter::AdvanceStaffCursor(int dy) {
  if (!m_pages.empty()) m_pages.back().staffYCursor += dy;
}

// Averages the spaces that are neither the smallest nor the largest, so extremes do not sway the
// result: 10, 12, 14 and 20 give (12 + 14) / 2 = 13. When nothing lies between them, as with 10,
// 10 and 20, the smallest is used.
int CScorePainter::ComputeAverageStaffSpace() {
  // Ossia staves are drawn small on purpose: they do not set the layout's typical space (and
  // so the size of its texts) unless the layout has no other staff.
  bool normal = false;
  for (const PageRecord& p : m_pages)
    for (const StaffRecord& s : p.staves) normal = normal || !s.ossia;
  const auto counts = [normal](const StaffRecord& s) { return !normal || !s.ossia; };
  int lo = 0, hi = 0;
  bool any = false;
  for (const PageRecord& p : m_pages)
    for (const StaffRecord& s : p.staves) {
      if (!counts(s)) continue;
      lo = any ? std::min(lo, s.space) : s.space;
      hi = any ? std::max(hi, s.space) : s.space;
      any = true;
    }
  // With no staves registered the earlier average is left as it was.
  if (!any) return m_avgSpace;
  long long sum = 0;
  int count = 0;
  for (const PageRecord& p : m_pages)
    for (const StaffRecord& s : p.staves)
      if (counts(s) && s.space != lo && s.space != hi) {
        sum += s.space;
        ++count;
      }
  m_avgSpace = count ? static_cast<int>(sum / count) : lo;
  return m_avgSpace;
}

// ---------------------------------------------------------------------------------------
// Selection and lookup

const CScorePainter::StaffRecord* CScorePainter::StaffAt(int page, int staff) const {
  // Answers null for any index out of range, including the -1 that means no selection, so callers
  // need only test the pointer.
  if (page < 0 || page >= static_cast<int>(m_pages.size())) return nullptr;
  const auto& staves = m_pages[static_cast<size_t>(page)].staves;
  if (staff < 0 || staff >= static_cast<int>(staves.size())) return nullptr;
  return &staves[static_cast<size_t>(staff)];
}

const CScorePainter::StaffRecord* CScorePainter::CurrentStaffRecord() const {
  return StaffAt(m_currentPage, m_currentStaff);
}

const void* CScorePainter::SelectStaff(const void* key) {
  auto it = m_staffMap.find(key);
  // A key that was never registered is entered as the first staff of the first page, and later
  // lookups of that key find it there.
  if (it == m_staffMap.end()) it = m_staffMap.emplace(key, std::make_pair(0, 0)).first;
  m_currentPage = it->second.first;
  m_currentStaff = it->second.second;
  m_currentKey = key;
  // Font units depend on the staff's space, so they must follow each change of staff. The
  // horizontal origin does not; that takes LoadStaffOrigin().
  if (m_dc) UpdateFontUnits();
  return key;
}

void CScorePainter::LoadStaffOrigin() {
  if (const StaffRecord* st = CurrentStaffRecord()) m_origin = st->xOrigin;
}

int CScorePainter::GetStaffSpace() const {
  const StaffRecord* st = CurrentStaffRecord();
  return st ? st->space : 0;
}

void CScorePainter::PushOrigin(int dx) {
  m_originStack.push_back(m_origin);
  m_origin += dx;
}

void CScorePainter::PopOrigin() {
  // An unmatched pop leaves the origin alone.
  if (m_originStack.empty()) return;
  m_origin = m_originStack.back();
  m_originStack.pop_back();
}

int CScorePainter::PageIndexAt(CPoint point) const {
  // The point is in device pixels. Where pages overlap, as in mode 4, the lowest index wins.
  for (int i = 0; i < GetPageCount(); ++i)
    if (GetPageRect(i).PtInRect(point)) return i;
  return -1;
}

CRect CScorePainter::GetPageRect(int index) const {
  if (index < 0 || index >= GetPageCount()) return {};
  const PageRecord& p = m_pages[static_cast<size_t>(index)];
  return {Scale(p.left), Scale(p.top), Scale(p.right), Scale(p.bottom)};
}

CRect CScorePainter::GetPageRectWithGap(int index) const {
  if (index < 0 || index >= GetPageCount()) return {};
  const PageRecord& p = m_pages[static_cast<size_t>(index)];
  return {Scale(p.left), Scale(p.top), Scale(kPageGap) + Scale(p.right) + 1, Scale(kPageGap) + Scale(p.bottom) + 1};
}

CPoint CScorePainter::GetPageOrigin(int index) const {
  if (index < 0 || index >= GetPageCount()) return {};
  return GetPageOriginScaled(index);
}

CPoint CScorePainter::GetPageOriginScaled(int index) const {
  if (index < 0 || index >= GetPageCount()) return {};  // never throws while drawing
  const PageRecord& p = m_pages[static_cast<size_t>(index)];
  return {Scale(p.left), Scale(p.top)};
}

CPoint CScorePainter::GetPageOriginRaw(int index) const {
  if (index < 0 || index >= GetPageCount()) return {};
  const PageRecord& p = m_pages[static_cast<size_t>(index)];
  return {p.left, p.top};
}

CPoint CScorePainter::GetLineBandOrigin(const void* staffKey) const {
  auto it = m_staffMap.find(staffKey);
  if (it == m_staffMap.end()) return {};
  const StaffRecord* st = StaffAt(it->second.first, it->second.second);
  if (!st) return {};
  // The top of the band is the start of the gap above the staff, not its top line. The 10 is in
  // device pixels and does not grow with the zoom.
  return {Scale(m_pages[static_cast<size_t>(it->second.first)].left) + 10, st->topY - st->gapAbove};
}

int CScorePainter::GetStaffHeight(const void* staffKey) const {
  auto it = m_staffMap.find(staffKey);
  if (it == m_staffMap.end()) return 0;
  const StaffRecord* st = StaffAt(it->second.first, it->second.second);
  // Steps become spaces first: 8 steps at 12 pixels a space give 4 * 12 = 48.
  return st ? (st->topStep - st->bottomStep) / 2 * st->space : 0;
}

// ---------------------------------------------------------------------------------------
// Conversions

const CScorePainter::StaffRecord* CScorePainter::ResolveStaff(int bits, int* offset) const {
  *offset = 0;
  // Picks the staff that the selector bits name relative to the current one: 0x10000 is the next,
  // 0x200000 the previous, and other bits mean the current staff itself.
  if (m_currentPage < 0 || m_currentPage >= GetPageCount()) return nullptr;
  const auto& staves = m_pages[static_cast<size_t>(m_currentPage)].staves;
  if (staves.empty()) return nullptr;
  int i = m_currentStaff;
  if (bits == 0x10000) ++i;
  else if (bits == 0x200000) --i;
  const int last = static_cast<int>(staves.size()) - 1;
  // Past either end of the page the nearest staff stands in, and the offset moves the result into
  // the gap beyond it, so a note meant for an absent neighbour still gets a position.
  if (i < 0) {
    i = 0;
    *offset = -staves[0].gapAbove;
  } else if (i > last) {
    i = last;
    *offset = staves[static_cast<size_t>(last)].gapBelow;
  }
  return &staves[static_cast<size_t>(i)];
}

// The low 16 bits of w are the step, counted upward, and the higher bits select the staff. With a
// top step of 0x8008 and a space of 12, step 0x8004 lies 4 * 12 / 2 = 24 pixels under the top
// line. Multiplying before halving keeps odd spaces accurate: at 13, two steps make 13 pixels, not
// 12.
int CScorePainter::StepToY(int w) const {
  int offset = 0;
  const StaffRecord* st = ResolveStaff(w & 0x2F0000, &offset);
  if (!st) return 0;
  return (st->topStep - (w & 0xFFFF)) * st->space / 2 + st->topY + offset;
}

double CScorePainter::StepToYd(int w) const {
  int offset = 0;
  const StaffRecord* st = ResolveStaff(w & 0x2F0000, &offset);
  if (!st) return 0;
  // Uses the unrounded space, though topY and the offset are still whole pixels.
  return (st->topStep - (w & 0xFFFF)) * st->spaceExact * 0.5 + st->topY + offset;
}

int CScorePainter::PitchExToY(int p) const {
  // The upper 24 bits are a StepToY() word and the low 8 a fraction of a step upward. Working
  // unsigned keeps the shifts from dragging a sign bit into the step.
  const uint32_t word = static_cast<uint32_t>(p);
  int offset = 0;
  const StaffRecord* st = ResolveStaff(static_cast<int>((word & 0x2F000000u) >> 8), &offset);
  if (!st) return 0;
  // Dividing by 255 makes 0xFF a full step: at a space of 12 it raises the result by 6 pixels, and
  // 128 raises it by 6 * 128 / 255 = 3.
  return StepToY(static_cast<int>(word >> 8)) - (st->space / 2) * static_cast<int>(word & 0xFF) / 255;
}

double CScorePainter::PitchExToYd(int p) const {
  const uint32_t word = static_cast<uint32_t>(p);
  int offset = 0;
  const StaffRecord* st = ResolveStaff(static_cast<int>((word & 0x2F000000u) >> 8), &offset);
  if (!st) return 0;
  // Half a space is cut to whole pixels before the fraction is applied, so only the fraction's
  // share can fall between pixels.
  return StepToYd(static_cast<int>(word >> 8)) - std::trunc(st->spaceExact * 0.5) * static_cast<int>(word & 0xFF) / 255.0;
}

int CScorePainter::YToStep(int y, int page, int staff) const {
  const StaffRecord* st = StaffAt(page, staff);
  if (!st) return 0;
  const double half = std::max(1.0, st->space * 0.5);
  const int t = st->topY;
  // Below the top line, adding 0.5 rounds to the nearest step. Above it the cast cuts toward zero,
  // and the extra 1 makes up for that: at 6 pixels a step, 12 pixels above gives -2 + 0.5 = -1.5,
  // cut to -1, so the result is topStep + 2.
  const int step = st->topStep - static_cast<int>((y - t) / half + 0.5) + (y < t ? 1 : 0);
  return step & 0xFFFF;
}

int CScorePainter::YToLine(int y, int page, int staff) const {
  const StaffRecord* st = StaffAt(page, staff);
  if (!st) return 0;
  const double space = std::max(1, st->space);
  const int t = st->topY;
  // Counts whole spaces, two steps each, so positions within the staff snap to lines: 13 pixels
  // down at a space of 12 is one space, topStep - 2.
  const int step = st->topStep - 2 * static_cast<int>((y - t) / space + 0.5) + (y < t ? 1 : 0);
  return step & 0xFFFF;
}

// The result is laid out as StepToY() expects; ResolveStaff() takes 0x80000 to mean the current
// staff.
int CScorePainter::YToPitchEx(int y) const { return YToLine(y, m_currentPage, m_currentStaff) | 0x80000; }

// Returns a step word for y with a selector saying which staff it counts on. A neighbour is
// considered only if the low byte of neighbours is set, the current staff is not the first or last
// on that side, and the staff numbers are consecutive.
int CScorePainter::FindStepAtY(int y, int neighbours, int preferred) const {
  const int d = YToStep(y, m_currentPage, m_currentStaff);
  if ((neighbours & 0xFF) == 0) return d | 0x80000;
  const StaffRecord* cur = CurrentStaffRecord();
  if (!cur) return d | 0x80000;
  const StaffRecord* above = StaffAt(m_currentPage, m_currentStaff - 1);
  if (above && !(cur->flags & 0x01) && above->staffNumber == cur->staffNumber - 1) {
    const int g = YToStep(y, m_currentPage, m_currentStaff - 1);
    // The staff above wins when y lies higher than its step 0x8000, or, if it is the preferred
    // one, as soon as y passes step 0x8008 of the current staff. The test for the staff below
    // mirrors this and runs second.
    if ((preferred == 0x200000 && d > 0x8008) || g > 0x8000) return g | 0x200000;
  }
  const StaffRecord* below = StaffAt(m_currentPage, m_currentStaff + 1);
  if (below && !(cur->flags & 0x02) && below->staffNumber == cur->staffNumber + 1) {
    const int h = YToStep(y, m_currentPage, m_currentStaff + 1);
    if ((preferred == 0x10000 && d < 0x8000) || h < 0x8008) return h | 0x10000;
  }
  return d | 0x80000;
}

int CScorePainter::YToFixedStep(int y, int neighbours, int preferred) const {
  // The preferred selector comes in this method's own format, eight bits higher than FindStepAtY()
  // compares it.
  const int s = FindStepAtY(y, neighbours, preferred >> 8);
  const int e = StepToY(s);
  // The pixel height of one step, measured downward. It is 0 when no staff can be resolved, and
  // the test below then avoids dividing by it.
  const int below = StepToY(s - 1) - e;
  if (below == 0) return s * 256;
  // Adds the distance above the found step in 256ths: 2 pixels up at 6 pixels a step is 2 * 256 /
  // 6 = 85. Below the step the part is negative.
  return ((e - y) * 256) / below + s * 256;
}

// ---------------------------------------------------------------------------------------
// Colours and stacks

COLORREF CScorePainter::ResolveColour(int voice, int flags, COLORREF given) const {
  // A monochrome pass draws every object black; only the paper keeps its colour.
  if ((flags & 0x80) || (m_monochrome && !(flags & 0x20))) return 0;
  // The voice is added to the first slot of its group, so the four voice slots, and the four
  // hidden ones, must stay consecutive in ColourSlot.
  const bool voiced = voice >= 0 && voice <= 3 && m_voiceColouring;
  COLORREF c;
  // The order of the tests is the precedence: an object both selected and hidden gets the
  // selection colour.
  if (flags & 0x20) c = GetColour(ColourSlot::PageBackground);
  else if (flags & 0x04) c = GetColour(ColourSlot::HighlightedVerticalEvent);
  else if (flags & 0x02) c = GetColour(ColourSlot::Highlighted);
  else if (flags & 0x01) c = GetColour(ColourSlot::Selected);
  else if (flags & 0x100) c = GetColour(ColourSlot::Slurs);
  else if (flags & 0x10)
    c = voiced ? m_colours[static_cast<int>(ColourSlot::HiddenVoice1) + voice] : GetColour(ColourSlot::Hidden);
  else if (flags & 0x40) c = given;
  else c = voiced ? m_colours[static_cast<int>(ColourSlot::Voice1) + voice] : GetColour(ColourSlot::Default);
  // Unless it is paper, highlighted by 0x02, selected or flagged 0x08, the colour is faded byte by
  // byte, one part colour to two parts paper: black on white gives (0 + 2 * 255) / 3 = 170.
  if (!(flags & 0x2B)) {
    const COLORREF bg = GetColour(ColourSlot::PageBackground);
    COLORREF out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const uint32_t b = (c >> shift) & 0xFF;
      const uint32_t g = (bg >> shift) & 0xFF;
      out |= ((b + 2 * g) / 3) << shift;
    }
    c = out;
  }
  return c;
}

// A fainter mix than in ResolveColour(), one part in eight: black on white gives 7 * 255 / 8 =
// 223.
COLORREF CScorePainter::GetFadedColour() const {
  const COLORREF c = GetColour(ColourSlot::Default);
  const COLORREF bg = GetColour(ColourSlot::PageBackground);
  COLORREF out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= ((((c >> shift) & 0xFF) + 7 * ((bg >> shift) & 0xFF)) / 8) << shift;
  return out;
}

// Saves the pen in force, then sets the new one on both the member and the surface. Without a
// surface nothing is pushed and the result is 0; the other pushes work the same way.
int CScorePainter::PushPen(COLORREF colour, int width, int style) {
  if (!m_dc) return 0;
  m_pens.push_back(m_pen);
  m_pen = {colour, width, style};
  m_dc->SetPen(m_pen);
  return 1;
}

int CScorePainter::PushBrush(COLORREF colour) {
  if (!m_dc) return 0;
  m_brushes.push_back(m_brush);
  m_brush = {colour, false};
  m_dc->SetBrush(m_brush);
  return 1;
}

int CScorePainter::PushTextColour(COLORREF colour) {
  if (!m_dc) return 0;
  m_texts.push_back(m_text);
  m_text = colour;
  m_dc->SetTextColour(m_text);
  return 1;
}

// The three pushes depend on the same surface test, so either all of them take effect or none
// does.
int CScorePainter::PushColour(COLORREF colour) {
  const int a = PushPen(colour, 0, kPenSolid);
  const int b = PushBrush(colour);
  const int c = PushTextColour(colour);
  return a && b && c ? 1 : 0;
}

int CScorePainter::PushRop2(int mode) {
  if (!m_dc) return 0;
  m_rops.push_back(m_rop);
  m_rop = mode;
  m_dc->SetRop2(m_rop);
  return 1;
}

// The height a stack had when the innermost object began. Pops stop there, so an object cannot
// unwind state that belongs to its caller.
size_t CScorePainter::FloorOf(size_t Frame::*member) const {
  return m_frames.empty() ? 0 : m_frames.back().*member;
}

// Asking for more than is there just stops at the floor. The stack unwinds even with no surface
// attached, and an attached one is always sent the resulting pen.
void CScorePainter::PopPens(int n) {
  const size_t floor = FloorOf(&Frame::pens);
  for (; n > 0 && m_pens.size() > floor; --n) {
    m_pen = m_pens.back();
    m_pens.pop_back();
  }
  if (m_dc) m_dc->SetPen(m_pen);
}

void CScorePainter::PopBrushes(int n) {
  const size_t floor = FloorOf(&Frame::brushes);
  for (; n > 0 && m_brushes.size() > floor; --n) {
    m_brush = m_brushes.back();
    m_brushes.pop_back();
  }
  if (m_dc) m_dc->SetBrush(m_brush);
}

void CScorePainter::PopTextColours(int n) {
  const size_t floor = FloorOf(&Frame::texts);
  for (; n > 0 && m_texts.size() > floor; --n) {
    m_text = m_texts.back();
    m_texts.pop_back();
  }
  if (m_dc) m_dc->SetTextColour(m_text);
}

void CScorePainter::PopRop2(int n) {
  const size_t floor = FloorOf(&Frame::rops);
  for (; n > 0 && m_rops.size() > floor; --n) {
    m_rop = m_rops.back();
    m_rops.pop_back();
  }
  if (m_dc) m_dc->SetRop2(m_rop);
}

void CScorePainter::BeginObject(int flags, int voice, COLORREF given) {
  // The heights are recorded before the colour is pushed, so EndObject() removes that colour as
  // well. The frame is added even without a surface, so each BeginObject() needs its EndObject().
  m_frames.push_back({m_pens.size(), m_brushes.size(), m_texts.size(), m_rops.size()});
  PushColour(ResolveColour(voice, flags, given));
}

void CScorePainter::EndObject(int n) {
  // The count matters only when no object is open; otherwise the frame decides how far to unwind.
  if (m_frames.empty()) {
    PopTextColours(n);
    PopBrushes(n);
    PopPens(n);
    return;
  }
  // Whatever the object left pushed is unwound too: the caller finds its objects as they were.
  PopTextColours(static_cast<int>(m_texts.size()));
  PopBrushes(static_cast<int>(m_brushes.size()));
  PopPens(static_cast<int>(m_pens.size()));
  PopRop2(static_cast<int>(m_rops.size()));
  // The frame goes last, because the pops above read their floors from it.
  m_frames.pop_back();
}

// ---------------------------------------------------------------------------------------
// Shared operations

void CScorePainter::DrawDashedLine(int xa, int ya, int xb, int yb, int dash) {
  if (!m_dc) return;
  // A dash shorter than one pixel would never advance the loops, so the line is drawn solid.
  if (dash < 1) {
    m_dc->Line({xa, ya}, {xb, yb});
    return;
  }
  const int dx = xb - xa;
  const int dy = yb - ya;
  // Walks along the longer axis and interpolates the other, with gaps as long as the dashes: from
  // 0 to 10 with a dash of 3 it draws 0 to 3 and 6 to 9. On this branch dx cannot be 0, so the
  // divisions are sound.
  if (std::abs(dx) > std::abs(dy)) {
    const int dir = dx > 0 ? 1 : -1;
    for (int x = xa; dir > 0 ? x <= xb : x >= xb; x += 2 * dash * dir) {
      const int x2 = x + dash * dir;
      m_dc->Line({x, ya + (x - xa) * dy / dx}, {x2, ya + (x2 - xa) * dy / dx});
    }
  } else {
    const int dir = dy >= 0 ? 1 : -1;
    for (int y = ya; dir > 0 ? y <= yb : y >= yb; y += 2 * dash * dir) {
      const int y2 = y + dash * dir;
      // Here dy is 0 only when both ends coincide; the test avoids dividing by it.
      const int xs = dy ? xa + (y - ya) * dx / dy : xa;
      const int xe = dy ? xa + (y2 - ya) * dx / dy : xa;
      m_dc->Line({xs, y}, {xe, y2});
    }
  }
}

bool CScorePainter::IsSpanVisible(const CRect* span, const CRect* clip) const {
  if (!span || !clip) return true;
  const int b = XToDevice(span->right);
  const int c = XToDevice(span->left);
  // The span is widened by its own width on both sides and checked horizontally only: 100 to 140
  // counts as visible for a clip reaching anywhere into 60 to 180. A missing span or clip counts
  // as visible.
  const int d = std::abs(b - c);
  return clip->right >= c - d && b + d >= clip->left;
}

// Turns each range into a tall vertical strip, so only the horizontal extent restricts drawing.
// The clip is kept in the members even without a surface, for AttachDC() to apply.
void CScorePainter::SetClipToStaffRanges(const std::vector<OssiaRange>& ranges) {
  m_clip.clear();
  for (const OssiaRange& r : ranges) {
    CRect strip(XToDevice(r.from), 0, XToDevice(r.to), 32000);
    strip.NormalizeRect();
    m_clip.push_back(strip);
  }
  m_clipped = true;
  if (m_dc) m_dc->SetClip(m_clip, true);
}

// Replaces the ranges stored for the selected staff; it does not touch the active clip.
void CScorePainter::SetCurrentStaffRanges(const std::vector<OssiaRange>& ranges) {
  if (m_currentPage < 0 || m_currentPage >= GetPageCount()) return;
  auto& staves = m_pages[static_cast<size_t>(m_currentPage)].staves;
  if (m_currentStaff >= 0 && m_currentStaff < static_cast<int>(staves.size()))
    staves[static_cast<size_t>(m_currentStaff)].ranges = ranges;
}

void CScorePainter::ClearClip() {
  m_clip.clear();
  m_clipped = false;
  if (m_dc) m_dc->SetClip({}, false);
}

void CScorePainter::DrawDragFrame(const CRect& rect, int widthX, int widthY, const CRect* oldRect, int oldWidthX,
                                  int oldWidthY, const CRect* limit, const CRect* oldLimit) {
  if (!m_dc) return;
  QRegion area = Band(rect, widthX, widthY, limit);
  // Inverting twice restores the picture, so only pixels in one frame but not both are inverted:
  // that erases the old frame and draws the new one, leaving the overlap untouched. The old
  // rectangle, widths and limit must be those of the previous call.
  if (oldRect) area = area.xored(Band(*oldRect, oldWidthX, oldWidthY, oldLimit));
  std::vector<CRect> rects;
  // QRect's right() and bottom() lie one less than left plus width and top plus height, so the
  // exclusive edges are computed from the sizes.
  for (const QRect& r : area) rects.emplace_back(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
  m_dc->PatternInvert(rects);
}

void CScorePainter::DrawTextLines(int x, int y, const std::vector<std::string>& lines, int styleIndex, bool centred) {
  // A painter built without a style table draws no text here.
  if (!m_dc || !m_textStyles) return;
  try {
    CTextDataDrawer drawer(m_dc, lines, styleIndex, *m_textStyles, m_zoomPct, centred);
    drawer.Draw(x, y);
  } catch (const std::exception&) {
    // A text whose style the document no longer has is not drawn.
  }
}

}  // namespace cant::render
