/*
 * Keeps one page template in fine integer units and translates it to and from the texts, spin
 * values and selections a dialog shows. Choosing a paper or orientation changes the page and then
 * rebuilds the shown state through RefreshFields. Typed text and spin steps meet in OnEditText,
 * which writes the page field. For the mouse, a move without the button picks the margin lines in
 * reach and stores them in dragMode, and later moves with the button change those margins. Open
 * has to run first, since the spin limits are zero until then.
 */
#include "ui/pagesetup/PageTemplateSettingsLogic.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/StringTable.h"

namespace {

// Portrait width and height in the order of the first three PaperItems, at 9144 units per inch or
// 3600 per centimetre: 8.5 in. is 77724 and 21 cm is 75600.
constexpr int32_t kSizes[3][2] = {{77724, 100584}, {75600, 106920}, {77724, 128016}};

}  // namespace

PagePreviewGeometry::Rect PagePreviewGeometry::GetPageRect(int32_t cw, int32_t ch, double* scale) const {
  // The tighter direction sets the scale, and 5 percent of it stays free. For a Letter page in 180
  // by 200 pixels the height decides: 0.95 * 200 / 100584 is about 0.00189, which makes the page
  // 146 pixels wide with left at 17.
  const double s = 0.95 * std::min(double(ch) / std::max(1, pageHeight), double(cw) / std::max(1, pageWidth));
  Rect r;
  r.width = static_cast<int32_t>(pageWidth * s);
  r.height = static_cast<int32_t>(pageHeight * s);
  r.left = (cw - r.width) / 2;
  r.top = (ch - r.height) / 2;
  if (scale) *scale = s;
  return r;
}

void PagePreviewGeometry::ClientToPage(int32_t cw, int32_t ch, int32_t x, int32_t y, int32_t* px, int32_t* py) const {
  double s = 1;
  const Rect r = GetPageRect(cw, ch, &s);
  // An empty client area gives scale 0, which would divide by zero below.
  if (s <= 0) s = 1;
  *px = static_cast<int32_t>((x - r.left) / s);
  *py = static_cast<int32_t>((y - r.top) / s);
}

int32_t CPageTemplateSettingsLogic::Unit() const { return lengthUnit == 0 ? 9144 : 3600; }

std::string CPageTemplateSettingsLogic::UnitText() const { return cant::LoadString(lengthUnit == 0 ? 52000 : 52001); }

const std::array<std::string, 4>& CPageTemplateSettingsLogic::PaperItems() {
  static const std::array<std::string, 4> items = {"Letter (8.5 × 11 in.)", "A4 (210 × 297 mm)", "Legal (8.5 × 14 in.)",
                                                   "Custom"};
  return items;
}

const std::array<std::string, 2>& CPageTemplateSettingsLogic::OrientationItems() {
  static const std::array<std::string, 2> items = {"Portrait", "Landscape"};
  return items;
}

int32_t& CPageTemplateSettingsLogic::Value(Field f) {
  switch (f) {
    case kWidth: return page.width;
    case kHeight: return page.height;
    case kLeft: return page.leftMargin;
    case kRight: return page.rightMargin;
    case kTop: return page.topMargin;
    default: return page.bottomMargin;
  }
}

void CPageTemplateSettingsLogic::Show(Field f) {
  // Only the text is rounded; the page keeps its exact value. A width of 75600 in inches is 8.268,
  // shown as "8.3" with spin 83.
  const double v = double(Value(f)) / Unit();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", v);
  m_writing = true;
  texts[size_t(f)] = buffer;
  m_writing = false;
  spin[size_t(f)] = static_cast<int32_t>(v * 10 + 0.5);
}

void CPageTemplateSettingsLogic::RefreshFields() {
  const bool inches = lengthUnit == 0;
  for (int f = 0; f < kFieldCount; ++f) {
    // Limits are in tenths of the shown unit: sizes from 4 to 16 inches or 10 to 40 centimetres,
    // margins from 0. They bind spin steps, not typed text.
    spinMin[size_t(f)] = f < 2 ? (inches ? 40 : 100) : 0;
    spinMax[size_t(f)] = inches ? 160 : 400;
    Show(Field(f));
  }
  paperSelection = page.paperType >= 0 && page.paperType <= 3 ? page.paperType : -1;
  orientationSelection = page.orientation == 0 || page.orientation == 1 ? page.orientation : -1;
  const size_t first = page.name.find_first_not_of(" \t\r\n");
  const size_t last = page.name.find_last_not_of(" \t\r\n");
  name = first == std::string::npos ? std::string() : page.name.substr(first, last - first + 1);
  sizeEnabled = page.paperType == 3;
}

void CPageTemplateSettingsLogic::OnEditText(Field f, const std::string& text) {
  if (m_writing) return;
  // strtod reads the leading number and gives 0 for text without one, so an emptied edit sets the
  // field to 0.
  const double typed = std::strtod(text.c_str(), nullptr);
  Value(f) = static_cast<int32_t>(typed * Unit());
  // The 0.5 makes up for the truncation above: 2.6 inches is stored as 23774, which gives 25.9996
  // tenths and would otherwise become 25.
  spin[size_t(f)] = static_cast<int32_t>(double(Value(f)) / Unit() * 10 + 0.5);
}

void CPageTemplateSettingsLogic::OnSpin(Field f, int32_t step) {
  const int32_t next = spin[size_t(f)] + step;
  // A step beyond the limits is dropped whole, not shortened.
  if (next < spinMin[size_t(f)] || next > spinMax[size_t(f)]) return;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", next / 10.0);
  texts[size_t(f)] = buffer;
  OnEditText(f, buffer);
}

void CPageTemplateSettingsLogic::Orient() {
  // Sorting the sides makes repeated calls harmless and also turns a custom size. Letter in
  // landscape becomes 100584 by 77724.
  const int32_t a = std::min(page.width, page.height), b = std::max(page.width, page.height);
  page.width = page.orientation == 1 ? b : a;
  page.height = page.orientation == 1 ? a : b;
}

void CPageTemplateSettingsLogic::OnPaperChosen(int32_t index) {
  if (index < 0 || index > 3) return;
  page.paperType = index;
  if (index <= 2) {
    page.width = kSizes[index][0];
    page.height = kSizes[index][1];
  }
  Orient();
  RefreshFields();
}

void CPageTemplateSettingsLogic::OnOrientationChosen(int32_t index) {
  if (index < 0 || index > 1) return;
  page.orientation = index;
  Orient();
  RefreshFields();
}

uint32_t CPageTemplateSettingsLogic::HitTestMargins(int32_t x, int32_t y) const {
  // The reach is an eighth of the page width for both directions. On Letter with 9144 margins it
  // is 9715, so the point (9500, 9000) hits left and top: 0x20 + 0x10 = 0x30. When both opposite
  // lines are in reach, left wins over right and top over bottom.
  const int32_t t = page.width / 8;
  uint32_t mode = 0;
  const bool inY = y >= page.topMargin - t && y <= page.height - page.bottomMargin + t;
  if (std::abs(x - page.leftMargin) <= t && inY) mode |= kDragLeft;
  else if (std::abs(x - (page.width - page.rightMargin)) <= t && inY) mode |= kDragRight;
  const bool inX = x >= page.leftMargin - t && x <= page.width - page.rightMargin + t;
  if (std::abs(y - page.topMargin) <= t && inX) mode |= kDragTop;
  else if (std::abs(y - (page.height - page.bottomMargin)) <= t) mode |= kDragBottom;
  return mode;
}

CPageTemplateSettingsLogic::Cursor CPageTemplateSettingsLogic::CursorFor(uint32_t mode) {
  switch (mode) {
    case 0x01:
    case 0x10: return Cursor::NorthSouth;
    case 0x02:
    case 0x20: return Cursor::WestEast;
    // 0x03 is bottom with right and 0x30 top with left, both on the same diagonal; 0x12 and 0x21
    // are the other two corners.
    case 0x03:
    case 0x30: return Cursor::NwSe;
    case 0x12:
    case 0x21: return Cursor::NeSw;
    default: return Cursor::Default;
  }
}

bool CPageTemplateSettingsLogic::OnMouseMove(int32_t x, int32_t y, bool inside, bool leftButton) {
  if (!leftButton) {
    dragMode = inside ? HitTestMargins(x, y) : 0;
    return false;
  }
  // Leaving the control pauses the drag: the margin stays as it was and the mode is kept, so
  // coming back continues it.
  if (!inside || dragMode == 0) return false;
  if (dragMode & kDragTop) page.topMargin = y;
  else if (dragMode & kDragBottom) page.bottomMargin = page.height - y;
  // x is the left margin itself, while the right one is the distance to the far edge: x = 70000 on
  // a 77724 page gives 7724.
  if (dragMode & kDragLeft) page.leftMargin = x;
  else if (dragMode & kDragRight) page.rightMargin = page.width - x;
  for (Field f : {kLeft, kRight, kTop, kBottom}) Show(f);
  return true;
}
