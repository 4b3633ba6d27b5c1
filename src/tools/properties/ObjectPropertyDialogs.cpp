/*
 * Holds the rules of the small property dialogs apart from their windows: the list entries, the
 * conversions between list positions and musical values, and the checks on typed text. Positions
 * in the entry lists carry meaning, so reordering a list means changing the conversion that goes
 * with it. The arpeggio and trill dialogs also read and write a default in the settings, and both
 * work without settings by falling back on the factory value.
 */
#include "tools/properties/ObjectPropertyDialogs.h"

#include <cstdlib>

#include "base/PropertiesOwner.h"

using namespace properties;

// ---- Arpeggio ---------------------------------------------------------------------------------

void CArpeggioPropDlg::SetPlayValue(int32_t value) {
  // The middle position stands for 64 and for each value off the steps, so 50 comes back from
  // GetPlayValue as 64.
  switch (value) {
    case 0: playIndex = 0; break;
    case 32: playIndex = 1; break;
    case 96: playIndex = 3; break;
    case 128: playIndex = 4; break;
    default: playIndex = 2; break;
  }
}

int32_t CArpeggioPropDlg::GetPlayValue() const {
  switch (playIndex) {
    case 0: return 0;
    case 1: return 32;
    case 2: return 64;
    case 3: return 96;
    default: return 128;
  }
}

void CArpeggioPropDlg::BackToDefault() {
  // A negative number stands for "nothing stored", whether it comes from missing settings or from
  // the settings themselves; 32 is used then.
  const int32_t stored = m_settings ? m_settings->GetInt(kSettingArpeggio) : -1;
  SetPlayValue(stored < 0 ? 32 : stored);
}

// Only the stored default changes; the slider index stays until BackToDefault reads the setting
// again.
void CArpeggioPropDlg::ResetDefaults() {
  if (m_settings) m_settings->SetInt(kSettingArpeggio, 32);
}

// ---- Barline ----------------------------------------------------------------------------------

const std::vector<std::string>& CBarlinePropertiesDlg::PlaybackEntries() {
  static const std::vector<std::string> entries = {"Current Time Signature", "As written"};
  return entries;
}

const std::vector<std::string>& CBarlinePropertiesDlg::LayoutEntries() {
  static const std::vector<std::string> entries = {"Default", "Break page at this barline",
                                                   "Never break system at this barline"};
  return entries;
}

// An entry's position is its count minus 2, the relation used when the barline is read and
// written.
const std::vector<std::string>& CBarlinePropertiesDlg::RepeatEntries() {
  static const std::vector<std::string> entries = {"2 (Default)", "3", "4", "5", "6", "7", "8"};
  return entries;
}

// The labels 2091 and 2092 follow the combo box beside them. Ids not listed count as enabled.
bool CBarlinePropertiesDlg::IsEnabled(int32_t control) const {
  switch (control) {
    case kCheck1182: return enableSplit;
    case kCombo2047:
    case 2091:
      return enableRepeat;
    case kCombo2036:
    case 2092:
      return enablePlayback;
    default: return true;
  }
}

// ---- Key signature ----------------------------------------------------------------------------

const std::vector<std::string>& CKeySignaturePropertiesDlg::Entries() {
  static const std::vector<std::string> entries = {"7b", "6b", "5b", "4b", "3b", "2b", "1b", "-",
                                                   "1#", "2#", "3#", "4#", "5#", "6#", "7#"};
  return entries;
}

// The count is held within 0 to 7 first, so the result stays in the list. Three flats give 7 - 3 =
// 4, "3b"; two sharps give 7 + 2 = 9, "2#".
int32_t CKeySignaturePropertiesDlg::IndexOf(int32_t count, int32_t kind) {
  const int32_t n = count < 0 ? 0 : (count > 7 ? 7 : count);
  return kind == 32 ? 7 - n : 7 + n;
}

// ---- Time signature ---------------------------------------------------------------------------

const std::vector<std::string>& CTimeSignaturePropertiesDlg::Entries() {
  static const std::vector<std::string> entries = {"C",   "C|",  "2/2", "4/4",  "8/8", "2/4", "4/8",
                                                   "6/4", "3/4", "12/8", "9/8", "6/8", "3/8"};
  return entries;
}

// A zero denominator marks a symbol, and the numerator then picks which one: 2 gives "C|", any
// other number "C".
void CTimeSignaturePropertiesDlg::Open() {
  if (denominator != 0)
    text = std::to_string(numerator) + "/" + std::to_string(denominator);
  else
    text = numerator == 2 ? "C|" : "C";
}

namespace {
// The integer at the start of the text (an optional sign, then digits); 0 when none.
int32_t LeadingInteger(const std::string& text, size_t from) {
  size_t i = from;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Reading stops once the value reaches a million, so it stays below ten million and fits the
  // result type however many digits follow.
  int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 1000000) value = value * 10 + (text[i++] - '0');
  return static_cast<int32_t>(negative ? -value : value);
}
}  // namespace

void CTimeSignaturePropertiesDlg::Ok() {
  // Blanks are cut at both ends only. "3 / 4" is still refused, because the number after the slash
  // would have to start right behind it.
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t lead = 0;
  while (lead < text.size() && blank(text[lead])) ++lead;
  text.erase(0, lead);
  if (text == "c" || text == "C") {
    numerator = 4;
    denominator = 0;
    return;
  }
  if (text == "c|" || text == "C|") {
    numerator = 2;
    denominator = 0;
    return;
  }
  const int32_t n = LeadingInteger(text, 0);
  const size_t slash = text.find('/');
  // Without a slash the position is -1, so the second number is read from the start of the text as
  // well: "4" becomes 4/4, while "3" is refused because 3 is no power of two.
  const int64_t s = slash == std::string::npos ? -1 : static_cast<int64_t>(slash);
  const int32_t d = LeadingInteger(text, static_cast<size_t>(s + 1));
  const bool power = d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32 || d == 64 || d == 128;
  // A refused text leaves both numbers as they were. A minus sign on the numerator is dropped, so
  // "-3/4" gives 3/4.
  if (n != 0 && s != 0 && power) {
    numerator = std::abs(n);
    denominator = d;
  }
}

// ---- Trill ------------------------------------------------------------------------------------

void CTrillPropDlg::Slide(int32_t value) {
  level = value < 1 ? 1 : (value > 32 ? 32 : value);
  shownLevel = level;
  // The division rounds up, so short notes still get at least 2 sub-notes. Level 5 gives 20, 10,
  // 6, 4 and 2; level 1 gives 4 and then 2 four times.
  const auto halves = [this](int32_t d) { return 2 * ((level + d - 1) / d); };
  examples = {4 * level, 2 * level, halves(2), halves(4), halves(8)};
}

void CTrillPropDlg::BackToDefault() {
  const int32_t stored = m_settings ? m_settings->GetInt(kSettingTrillLevel) : -1;
  // The six bits kept can still lie outside the slider's range; Slide then brings 0 to 1 and 63 to
  // 32.
  Slide(stored < 0 ? 8 : (stored & 0x3F));
}

void CTrillPropDlg::ResetDefaults() {
  if (m_settings) m_settings->SetInt(kSettingTrillLevel, 8);
}

// Run after the future-files flag has been read from the window, since the flag decides whether
// the level is stored.
void CTrillPropDlg::Ok() {
  if (futureDefault && m_settings) m_settings->SetInt(kSettingTrillLevel, level & 0x3F);
}

// ---- Tuplet -----------------------------------------------------------------------------------

const std::vector<std::string>& CTupletPropertiesDlg::ValueScopeEntries() {
  static const std::vector<std::string> entries = {"Only this symbol", "All symbols"};
  return entries;
}

const std::vector<std::string>& CTupletPropertiesDlg::SymbolScopeEntries() {
  static const std::vector<std::string> entries = {"Only this symbol", "All subsequent symbols"};
  return entries;
}

void CTupletPropertiesDlg::Normalise() {
  if (division < 1) division = 1;
  if (value < 1) value = 1;
}

// The colon written here is what SetUpTupletDialog looks for when the tuplet is opened again.
std::string CTupletPropertiesDlg::Text() const {
  if (hideValueNumber) return std::to_string(division);
  return std::to_string(division) + ":" + std::to_string(value);
}
