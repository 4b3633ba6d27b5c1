/*
 * Turns page formats from built-in rows, pixel scans and stored records into lengths of 1/360 mm,
 * and picks the format of a page by its index. CPartPageTemplates holds four slots and a list of
 * recognised pages, and its mode decides which of them GetTemplate reads. Mode 5 takes a
 * recognised page, refits it to the part's chosen paper and then applies the page's offsets.
 * Storage goes through the record structs, and a failed read leaves the object as it was.
 */
#include "render/PageTemplate.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "base/RuzStream.h"
#include "score/tree/PartTemplatesRecord.h"

using cant::LoadString;

using namespace page_paper;

namespace {

constexpr int32_t kBig = 22860;    // 2.5 in
constexpr int32_t kSmall = 6858;   // 0.75 in
constexpr int32_t kWide = 13716;   // 1.5 in
constexpr uint16_t kVersionLongMargins = 518;
constexpr uint16_t kVersionSideOffsets = 578;
constexpr uint32_t kKindNameIds[4] = {46028, 46029, 46030, 46031};

struct BuiltInRow {
  int32_t width, height, top, bottom, left, right, paper, orientation;
};

// Kind 0 front page, 1 centred, 2 left-hand, 3 right-hand. Legal puts the wide margin of
// the left/right pages on the other side than A4 and Letter.
BuiltInRow MakeRow(int32_t row) {
  // Rows run in fours: A4, Letter and Legal in portrait, then the same three in landscape. Row 14
  // is group 3, kind 2: A4 landscape, 106920 by 75600, with the 13716 margin on the right.
  const int32_t group = row / 4, kind = row % 4;
  const int32_t paper = group % 3 == 0 ? kA4 : group % 3 == 1 ? kLetter : kLegal;
  const int32_t orientation = group < 3 ? kPortrait : kLandscape;
  // The sizes are exact in these units: 210 by 297 mm is 75600 by 106920, 8.5 in is 77724, 11 in
  // is 100584 and 14 in is 128016.
  int32_t w = paper == kA4 ? 75600 : 77724;
  int32_t h = paper == kA4 ? 106920 : paper == kLegal ? 128016 : 100584;
  // Only the size is swapped; the wide margins are set afterwards by side, so a front page keeps
  // its wide top in landscape.
  if (orientation == kLandscape) std::swap(w, h);
  BuiltInRow r{w, h, kSmall, kSmall, kSmall, kSmall, paper, orientation};
  const bool legal = paper == kLegal;
  if (kind == 0) r.top = kBig;
  if (kind == 2) (legal ? r.left : r.right) = kWide;
  if (kind == 3) (legal ? r.right : r.left) = kWide;
  return r;
}

// One decimal, always with a point (the C locale), whatever locale the process runs in.
std::string Fixed1(double v) {
  char buffer[48];
  // to_chars writes no terminating zero, so the string is built from the returned end pointer. An
  // int32 length divided by a unit has at most seven digits before the point, which fits the
  // buffer.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 1);
  return std::string(buffer, result.ptr);
}

// "%.1lf x %.1lf <unit>"
std::string Format2(double a, double b, const char* unit) { return Fixed1(a) + " x " + Fixed1(b) + unit; }

}  // namespace

void CPageTemplate::Reset() {
  // These literals repeat the member initialisers of the class (Letter with half-inch margins), so
  // a change to one set must be made in the other.
  width = 77724;
  height = 100584;
  topMargin = bottomMargin = leftMargin = rightMargin = 4572;
  paperType = kNotSet;
  orientation = kOrientationNotSet;
  slotCode = 5;
}

bool CPageTemplate::Equals(const CPageTemplate& o) const {
  return width == o.width && height == o.height && topMargin == o.topMargin && bottomMargin == o.bottomMargin &&
         leftMargin == o.leftMargin && rightMargin == o.rightMargin && topOffset == o.topOffset &&
         bottomOffset == o.bottomOffset && leftOffset == o.leftOffset && rightOffset == o.rightOffset &&
         paperType == o.paperType && orientation == o.orientation;
}

bool CPageTemplate::SetFromPixels(int32_t w, int32_t h, int32_t dpi) {
  if (dpi <= 0) return false;
  // The product is formed in 64 bits because it passes the int32 range from 234852 pixels on. 2550
  // pixels at 300 dpi give 77724, which is 8.5 in; fractions are cut off.
  width = static_cast<int32_t>(int64_t(w) * kUnitsPerInch / dpi);
  height = static_cast<int32_t>(int64_t(h) * kUnitsPerInch / dpi);
  return true;
}

int32_t CPageTemplate::BuiltInRowCount() { return 24; }

void CPageTemplate::SetFromBuiltIn(int32_t row) {
  // A row outside 0 to 23 leaves the template unchanged.
  if (row < 0 || row >= BuiltInRowCount()) return;
  const BuiltInRow r = MakeRow(row);
  width = r.width;
  height = r.height;
  topMargin = r.top;
  bottomMargin = r.bottom;
  leftMargin = r.left;
  rightMargin = r.right;
  paperType = r.paper;
  orientation = r.orientation;
  name = LoadString(kKindNameIds[row % 4]);
}

void CPageTemplate::SetWidth(int32_t w) {
  // The margins take up the whole change of width and share it equally, so the content width
  // stays. Going from 77724 with margins of 4572 to 75600 gives (75600 + 9144 - 77724) / 2 = 3510
  // a side, and the content stays 68580. Unequal margins become equal. The old width is needed
  // here, so it is replaced afterwards.
  leftMargin = rightMargin = (w + leftMargin + rightMargin - width) / 2;
  width = w;
}

void CPageTemplate::SetHeight(int32_t h) {
  // Same rule as SetWidth, so the old height must still be in place here.
  topMargin = bottomMargin = (h + topMargin + bottomMargin - height) / 2;
  height = h;
}

void CPageTemplate::SetPaper(int32_t type, int32_t orient) {
  paperType = type;
  orientation = orient;
  // Without a known orientation the two codes are recorded but the size stays.
  if (orient != kPortrait && orient != kLandscape) return;
  int32_t w = type == kA4 ? 75600 : 77724;
  int32_t h = type == kA4 ? 106920 : type == kLegal ? 128016 : 100584;
  if (orient == kLandscape) std::swap(w, h);
  width = w;
  height = h;
}

void CPageTemplate::ApplyOffsets() {
  // The offsets are kept after they are added, so a second call would shift the margins again.
  // GetTemplate therefore applies them to a copy.
  topMargin += topOffset;
  bottomMargin += bottomOffset;
  leftMargin += leftOffset;
  rightMargin += rightOffset;
}

void CPageTemplate::Scale(int32_t percent) {
  for (int32_t* v : {&width, &height, &topMargin, &bottomMargin, &leftMargin, &rightMargin, &topOffset,
                     &bottomOffset, &leftOffset, &rightOffset})
    *v = static_cast<int32_t>(int64_t(*v) * percent / 100);
  // Set for any percentage, even 100, so a scaled page is described by its measured size and not
  // by a paper name.
  paperType = kCustom;
}

std::string CPageTemplate::Describe(int32_t lengthUnit) const {
  std::string text = name;
  switch (paperType) {
    case kA4: text += " (A4"; break;
    case kLetter: text += " (Letter"; break;
    case kLegal: text += " (Legal"; break;
    case kCustom:
      text += " (";
      if (lengthUnit != 0) {
        char buffer[64];
        // Whole millimetres, cut off and not rounded, unlike the one decimal of DescribeSize.
        std::snprintf(buffer, sizeof buffer, "%d x %d mm", width / kUnitsPerMm, height / kUnitsPerMm);
        text += buffer;
      } else {
        text += Format2(double(width) / kUnitsPerInch, double(height) / kUnitsPerInch, " in.");
      }
      break;
    default:
      // No paper part (recognised pages): the orientation alone in parentheses, if known.
      if (orientation == kLandscape) text += " (" + LoadString(46006) + ")";
      else if (orientation == kPortrait) text += " (" + LoadString(46005) + ")";
      // Returns here because the code below closes a parenthesis that this case has not left open.
      return text;
  }
  // The cases that reach this point have left a parenthesis open, so each branch closes it.
  if (orientation == kLandscape) text += ", " + LoadString(46006) + ")";
  else if (orientation == kPortrait) text += ", " + LoadString(46005) + ")";
  else text += ")";
  return text;
}

std::string CPageTemplate::DescribeSize(int32_t lengthUnit) const {
  std::string size = lengthUnit != 0
                         ? Format2(double(width) / kUnitsPerMm, double(height) / kUnitsPerMm, " mm")
                         : Format2(double(width) / kUnitsPerInch, double(height) / kUnitsPerInch, " in.");
  std::string paper = paperType == kA4 ? " (A4, " : paperType == kLegal ? " (Legal, " : paperType == kLetter ? " (Letter, " : " (";
  if (orientation == kLandscape) paper += LoadString(46006) + ")";
  else if (orientation == kPortrait) paper += LoadString(46005) + ")";
  else paper += ")";
  // With neither a named paper nor a known orientation only empty parentheses remain, and they are
  // dropped.
  if (paper == " ()") paper.clear();
  return size + paper;
}

PageTemplateRecord CPageTemplate::ToRecord() const {
  PageTemplateRecord r;
  r.width = width;
  r.height = height;
  r.topMargin = topMargin;
  r.bottomMargin = bottomMargin;
  r.leftMargin = leftMargin;
  r.rightMargin = rightMargin;
  // The record holds the codes in 8 bits; the defaults 4, 2 and 5 fit.
  r.paperType = static_cast<uint8_t>(paperType);
  r.orientation = static_cast<uint8_t>(orientation);
  r.name = name;
  r.slotCode = static_cast<uint8_t>(slotCode);
  r.topOffset = topOffset;
  r.bottomOffset = bottomOffset;
  r.leftOffset = leftOffset;
  r.rightOffset = rightOffset;
  return r;
}

void CPageTemplate::FromRecord(const PageTemplateRecord& r) {
  width = r.width;
  height = r.height;
  topMargin = r.topMargin;
  bottomMargin = r.bottomMargin;
  leftMargin = r.leftMargin;
  rightMargin = r.rightMargin;
  paperType = r.paperType;
  orientation = r.orientation;
  name = r.name;
  slotCode = r.slotCode;
  topOffset = r.topOffset;
  bottomOffset = r.bottomOffset;
  leftOffset = r.leftOffset;
  rightOffset = r.rightOffset;
}

void CPageTemplate::WriteRecord(RuzStreamWriter& out) const { ToRecord().Write(out); }

bool CPageTemplate::ReadRecord(RuzStreamReader& in, bool versioned) {
  const uint16_t version = in.Version();
  // Without versioned the full form is read whatever version the stream reports.
  const bool shortForm = versioned && version < kVersionLongMargins;
  // Reading goes into a copy, so a failed read leaves this template untouched, and fields that an
  // older form lacks keep their present values.
  CPageTemplate t = *this;
  t.width = in.ReadI32();
  t.height = in.ReadI32();
  for (int32_t* m : {&t.topMargin, &t.bottomMargin, &t.leftMargin, &t.rightMargin})
    *m = shortForm ? in.ReadI16() : in.ReadI32();
  t.paperType = in.ReadU8();
  t.orientation = in.ReadU8();
  t.name = in.ReadStdString();
  t.slotCode = in.ReadU8();
  if (!shortForm) {
    t.topOffset = in.ReadI32();
    t.bottomOffset = in.ReadI32();
    if (!versioned || version >= kVersionSideOffsets) {
      t.leftOffset = in.ReadI32();
      t.rightOffset = in.ReadI32();
    }
  }
  if (in.Failed()) return false;
  *this = std::move(t);
  return true;
}

int32_t CPageTemplate::ReadPixelRecord(RuzStreamReader& in) {
  int32_t v[11];
  // All eleven values are read to move the stream past the record, though those at 0, 2 and 4 are
  // not used.
  for (int32_t& x : v) x = in.ReadI16();
  const int32_t dpi = v[3];
  // A failed read gives 0 and a bad resolution is returned as it is; both come before the first
  // assignment to a member.
  if (in.Failed() || dpi <= 0) return in.Failed() ? 0 : dpi;
  orientation = v[1];
  auto units = [dpi](int32_t px) { return static_cast<int32_t>(int64_t(px) * kUnitsPerInch / dpi); };
  width = units(v[5]);
  height = units(v[6]);
  topMargin = units(v[7]);
  bottomMargin = units(v[8]);
  leftMargin = units(v[9]);
  rightMargin = units(v[10]);
  return dpi;
}

// ---- CPartPageTemplates ---------------------------------------------------------------------

CPartPageTemplates::CPartPageTemplates(int32_t paperType, int32_t orientation) {
  // The codes are set before loading because SetFromBuiltIn does not touch them, and loading may
  // return without filling the slots.
  for (int i = 0; i < 4; ++i) m_slots[i].slotCode = i;
  LoadModeSettings(paperType, orientation);
}

CPartPageTemplates::CPartPageTemplates(const IPropertiesOwner* prefs) {
  for (int i = 0; i < 4; ++i) m_slots[i].slotCode = i;
  LoadModeSettings(prefs);
}

void CPartPageTemplates::LoadModeSettings(const IPropertiesOwner* prefs) {
  // Missing preferences are passed on as -1, which is stored but fills no slot.
  if (prefs) LoadModeSettings(prefs->GetPrefInt(kPrefPaperType), prefs->GetPrefInt(kPrefOrientation));
  else LoadModeSettings(-1, -1);
}

void CPartPageTemplates::LoadModeSettings(int32_t paperType, int32_t orientation) {
  // Mode, paper and orientation are stored even when the range check below fails; the slots then
  // keep their contents.
  m_mode = 1;
  m_paperType = paperType;
  m_orientation = orientation;
  if (paperType < 0 || paperType > 2 || orientation < 0 || orientation > 1) return;
  // The paper codes put Letter before A4 while the rows start with A4, hence the mapping. Legal
  // landscape gives 8 + 12 = 20, the first of rows 20 to 23.
  const int32_t paperBase = paperType == kA4 ? 0 : paperType == kLetter ? 4 : 8;
  const int32_t c = paperBase + (orientation == kLandscape ? 12 : 0);
  // Slot 0 takes the centred page and slot 1 the front page, the reverse of their row order.
  m_slots[0].SetFromBuiltIn(c + 1);
  m_slots[1].SetFromBuiltIn(c);
  m_slots[2].SetFromBuiltIn(c + 2);
  m_slots[3].SetFromBuiltIn(c + 3);
}

void CPartPageTemplates::SetTemplate(int32_t index, const CPageTemplate& t) {
  if (index < 0 || index > 3) return;
  m_slots[index] = t;
  // The copied template brings its own slot code, which must give way to that of its new place.
  m_slots[index].slotCode = index;
}

const CPageTemplate& CPartPageTemplates::Recognized(int32_t pageIndex) const {
  static const CPageTemplate kDefault;
  if (m_recognized.empty()) return kDefault;
  if (pageIndex < 0) pageIndex = 0;
  // Subtracting 1 relies on the empty list having been handled above. With three entries, page 7
  // gets entry 2. The reference is good only until the list changes.
  return m_recognized[std::min<size_t>(size_t(pageIndex), m_recognized.size() - 1)];
}

CPageTemplate CPartPageTemplates::GetTemplate(int32_t i) const {
  switch (m_mode) {
    case 0: return Recognized(i);
    case 1: return m_slots[0];
    case 2: return i == 0 ? m_slots[1] : m_slots[0];
    // Page indices count from 0, so the first page takes the left-hand slot here, while in mode 4
    // the front page comes first and index 1 is the left-hand page.
    case 3: return (i & 1) ? m_slots[3] : m_slots[2];
    case 4: return i == 0 ? m_slots[1] : (i & 1) ? m_slots[2] : m_slots[3];
    case 5: {
      // A copy, so the refitting below does not alter the recognised list.
      CPageTemplate t = Recognized(i);
      CPageTemplate paper;
      paper.SetPaper(m_paperType, m_orientation);
      if (m_orientation == kPortrait || m_orientation == kLandscape) {
        // The resize must come before SetPaper, which would overwrite the size without moving the
        // margins.
        t.SetWidth(paper.width);
        t.SetHeight(paper.height);
      }
      t.SetPaper(m_paperType, m_orientation);
      // Offsets come last, because SetWidth and SetHeight make opposite margins equal and would
      // wipe out the correction.
      t.ApplyOffsets();
      return t;
    }
    default: return CPageTemplate();
  }
}

void CPartPageTemplates::AddRecognizedPage(const CPageTemplate& t) {
  m_recognized.push_back(t);
  // The name is replaced by the page's position, counted from 1 after the insertion.
  m_recognized.back().name = "Recognized page " + std::to_string(m_recognized.size());
}

// Growing adds default templates; a negative count empties the list.
void CPartPageTemplates::ResizeRecognized(int32_t n) { m_recognized.resize(size_t(std::max(n, 0))); }

void CPartPageTemplates::AppendRecognized(const std::vector<CPageTemplate>& list) {
  const std::vector<CPageTemplate> copy = list;  // the list may be our own
  m_recognized.insert(m_recognized.end(), copy.begin(), copy.end());
}

// Pads the list with copies of its last entry until the page exists, then returns the list's
// length, or 0 if nothing was done. With two entries and index 4, three copies are added and 5 is
// returned. An offset on the last entry also reaches later pages, since they fall back to it.
int32_t CPartPageTemplates::AddOffset(int32_t pageIndex, int32_t delta, int32_t CPageTemplate::*field) {
  if (m_recognized.empty() || pageIndex < 0) return 0;
  while (m_recognized.size() <= size_t(pageIndex)) m_recognized.push_back(m_recognized.back());
  m_recognized[size_t(pageIndex)].*field += delta;
  return static_cast<int32_t>(m_recognized.size());
}

int32_t CPartPageTemplates::AddOffsetTop(int32_t p, int32_t d) { return AddOffset(p, d, &CPageTemplate::topOffset); }
int32_t CPartPageTemplates::AddOffsetBottom(int32_t p, int32_t d) {
  return AddOffset(p, d, &CPageTemplate::bottomOffset);
}
int32_t CPartPageTemplates::AddOffsetLeft(int32_t p, int32_t d) { return AddOffset(p, d, &CPageTemplate::leftOffset); }
int32_t CPartPageTemplates::AddOffsetRight(int32_t p, int32_t d) {
  return AddOffset(p, d, &CPageTemplate::rightOffset);
}

void CPartPageTemplates::Scale(int32_t percent) {
  // m_paperType stays, so mode 5 with a known orientation still yields the unscaled paper size.
  for (auto& t : m_recognized) t.Scale(percent);
  for (auto& t : m_slots) t.Scale(percent);
}

PartTemplatesRecord CPartPageTemplates::ToRecord() const {
  PartTemplatesRecord r;
  r.mode = static_cast<uint16_t>(m_mode);
  // A paper or orientation of -1 is stored as 65535 and comes back as -1 through the int16_t casts
  // in FromRecord.
  r.paperType = static_cast<uint16_t>(m_paperType);
  r.orientation = static_cast<uint16_t>(m_orientation);
  for (int i = 0; i < 4; ++i) r.fixed[i] = m_slots[i].ToRecord();
  for (const auto& t : m_recognized) r.recognized.push_back(t.ToRecord());
  return r;
}

void CPartPageTemplates::FromRecord(const PartTemplatesRecord& r) {
  // The page counter is not part of the record, so a caller that starts over must reset it, as
  // PaginatePart does.
  m_mode = r.mode;
  m_paperType = static_cast<int16_t>(r.paperType);
  m_orientation = static_cast<int16_t>(r.orientation);
  for (int i = 0; i < 4; ++i) m_slots[i].FromRecord(r.fixed[i]);
  m_recognized.assign(r.recognized.size(), CPageTemplate());
  for (size_t i = 0; i < r.recognized.size(); ++i) m_recognized[i].FromRecord(r.recognized[i]);
}

void CPartPageTemplates::WriteRecord(RuzStreamWriter& out) const { ToRecord().Write(out); }

bool CPartPageTemplates::ReadRecord(RuzStreamReader& in) {
  PartTemplatesRecord r;
  // The record is read completely before any member changes.
  if (!r.Read(in)) return false;
  FromRecord(r);
  return true;
}
