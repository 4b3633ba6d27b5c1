/*
 * Holds the state and rules of the stem properties dialog: its choice lists, its articulation
 * tabs, and which controls are shown or enabled. AddTab unpacks a stored byte into a percentage
 * and a "don't use" flag, the slider and edit methods work on the current tab, and Ok packs every
 * tab into a result byte again. Tabs have to be added before Open, which picks the one to show.
 * The current tab may be missing, so methods that need one check for null first.
 */
#include "tools/properties/StemPropDlg.h"

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"

namespace {
// These kinds show percentages above 100 but store just the part over 100: 130 is kept as 30,
// since 150 or 200 would not fit in seven bits. AddTab, BackToDefault and Ok must agree on this
// offset.
bool Raised(int32_t kind) { return kind == CStemPropDlg::kTenuto || kind == CStemPropDlg::kAccents; }

struct KindInfo {
  uint32_t setting;
  // In stored form, without the offset of 100, whereas minimum and maximum are in displayed
  // percent: accents store 25 and show 125.
  int32_t factory;
  int32_t minimum;
  int32_t maximum;
  uint32_t caption;
  // First of three consecutive string ids: the description, then the "don't use" text, then the
  // "apply to all" text.
  uint32_t description;
};
const KindInfo& Info(int32_t kind) {
  static const KindInfo kinds[4] = {
      {1068, 50, 25, 90, 63010, 63014},   // staccato
      {1064, 30, 105, 150, 63011, 63017}, // tenuto
      {1066, 50, 25, 90, 63012, 63020},   // fermata
      {1065, 25, 110, 200, 63013, 63023}, // accents
  };
  // The kind is the row index, so the rows must keep their order. An unknown kind gets the first
  // row.
  return kinds[kind >= 0 && kind < 4 ? kind : 0];
}
}  // namespace

const std::vector<std::string>& CStemPropDlg::DurationEntries() {
  static const std::vector<std::string> e = {"Double", "Whole", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128"};
  return e;
}
const std::vector<std::string>& CStemPropDlg::DotEntries() {
  static const std::vector<std::string> e = {"None", "1", "2", "3", "4", "5", "6"};
  return e;
}
const std::vector<std::string>& CStemPropDlg::HalfBeamEntries() {
  static const std::vector<std::string> e = {"Left beam", "Right Beam"};
  return e;
}
const std::vector<std::string>& CStemPropDlg::NoteHeadEntries() {
  static const std::vector<std::string> e = {"Default", "Full triangle", "Empty Triangle", "FullDiamond", "EmptyDiamond", "X"};
  return e;
}
// The order must match the indexes in AccidentalCode and AccidentalIndex.
const std::vector<std::string>& CStemPropDlg::AccidentalEntries() {
  static const std::vector<std::string> e = {"None", "Sharp", "Flat", "Natural"};
  return e;
}

// Inverse of AccidentalIndex: entry 2 (Flat) gives 32, and 32 gives entry 2 again. Unknown values
// become 0, "None", in both directions.
uint8_t CStemPropDlg::AccidentalCode(int32_t index) {
  switch (index) {
    case 1: return 128;
    case 2: return 32;
    case 3: return 8;
    default: return 0;
  }
}

int32_t CStemPropDlg::AccidentalIndex(int32_t code) {
  switch (code) {
    case 128: return 1;
    case 32: return 2;
    case 8: return 3;
    default: return 0;
  }
}

uint32_t CStemPropDlg::Setting(int32_t kind) { return Info(kind).setting; }
int32_t CStemPropDlg::FactoryByte(int32_t kind) { return Info(kind).factory; }
std::string CStemPropDlg::TabCaption(int32_t kind) { return cant::LoadString(Info(kind).caption); }
std::string CStemPropDlg::Description(int32_t kind) { return cant::LoadString(Info(kind).description); }
std::string CStemPropDlg::DontUseText(int32_t kind) { return cant::LoadString(Info(kind).description + 1); }
std::string CStemPropDlg::ApplyToAllText(int32_t kind) { return cant::LoadString(Info(kind).description + 2); }

void CStemPropDlg::AddTab(int32_t kind, int32_t storedByte, bool active) {
  // Info would quietly answer with the first row for such a kind, and the kind also indexes
  // m_active below, so it is refused here.
  if (kind < 0 || kind > 3) return;
  const KindInfo& info = Info(kind);
  Tab tab;
  tab.kind = kind;
  // Bits 0 to 6 hold the amount and bit 7 the "don't use" flag: a tenuto byte of 158 gives 130
  // percent with the flag set.
  tab.value = (storedByte & 0x7F) + (Raised(kind) ? 100 : 0);
  tab.dontUse = (storedByte & 0x80) != 0;
  tab.minimum = info.minimum;
  tab.maximum = info.maximum;
  m_tabs.push_back(tab);
  m_active[size_t(kind)] = active;
}

// Shows the first tab whose kind is active, or the first tab when none is. Without tabs there is
// no current one.
void CStemPropDlg::Open() {
  m_current = -1;
  if (m_tabs.empty()) return;
  int32_t first = 0;
  for (size_t i = 0; i < m_tabs.size(); ++i)
    if (IsActive(m_tabs[i].kind)) {
      first = static_cast<int32_t>(i);
      break;
    }
  ShowTab(first);
}

// The pointer leads into m_tabs, so it must not be kept across AddTab, which may move the
// elements.
CStemPropDlg::Tab* CStemPropDlg::CurrentTab() {
  return const_cast<Tab*>(static_cast<const CStemPropDlg*>(this)->CurrentTab());
}

const CStemPropDlg::Tab* CStemPropDlg::CurrentTab() const {
  return m_current >= 0 && m_current < int32_t(m_tabs.size()) ? &m_tabs[size_t(m_current)] : nullptr;
}

void CStemPropDlg::ShowTab(int32_t index) {
  // An index out of range means no tab; Ok uses -1 for that.
  m_current = index >= 0 && index < int32_t(m_tabs.size()) ? index : -1;
}

int32_t CStemPropDlg::SliderPosition() const {
  const Tab* tab = CurrentTab();
  if (!tab) return 0;
  // The fermata slider runs backwards. With limits 25 and 90, a value of 50 sits at position 65,
  // and MoveSlider turns 65 back into 50.
  return tab->kind == kFermata ? tab->minimum + tab->maximum - tab->value : tab->value;
}

void CStemPropDlg::MoveSlider(int32_t position) {
  Tab* tab = CurrentTab();
  if (!tab) return;
  // Clamped before mirroring, so the mirrored value stays within the limits too.
  position = position < tab->minimum ? tab->minimum : (position > tab->maximum ? tab->maximum : position);
  tab->value = tab->kind == kFermata ? tab->minimum + tab->maximum - position : position;
}

void CStemPropDlg::TypeValue(int32_t value) {
  Tab* tab = CurrentTab();
  if (!tab) return;
  // A typed number is the value itself, so it is not mirrored for the fermata.
  tab->value = value < tab->minimum ? tab->minimum : (value > tab->maximum ? tab->maximum : value);
}

void CStemPropDlg::SetDontUse(bool checked) {
  if (Tab* tab = CurrentTab()) tab->dontUse = checked;
}

// Loads the user's stored default into the tab, or the factory byte when there are no settings or
// the reading is negative.
void CStemPropDlg::BackToDefault() {
  Tab* tab = CurrentTab();
  if (!tab) return;
  int32_t stored = m_settings ? m_settings->GetInt(Setting(tab->kind)) : -1;
  if (stored < 0) stored = FactoryByte(tab->kind);
  tab->value = (stored & 0x7F) + (Raised(tab->kind) ? 100 : 0);
  tab->dontUse = (stored & 0x80) != 0;
}

// Changes the stored setting alone; the tab keeps its value until BackToDefault reads the setting
// again.
void CStemPropDlg::ResetDefaults() {
  if (const Tab* tab = CurrentTab(); tab && m_settings) m_settings->SetInt(Setting(tab->kind), FactoryByte(tab->kind));
}

void CStemPropDlg::Ok() {
  ShowTab(-1);
  for (const Tab& tab : m_tabs) {
    int32_t amount = tab.value - (Raised(tab.kind) ? 100 : 0);
    // Kept within seven bits so the amount can't disturb the flag in bit 7. Accents at 200 percent
    // give 100, or 228 with "don't use" set.
    amount = amount < 0 ? 0 : (amount > 0x7F ? 0x7F : amount);
    const uint8_t byte = static_cast<uint8_t>(amount | (tab.dontUse ? 0x80 : 0));
    m_results[size_t(tab.kind)] = byte;
    if (tab.futureDefault && m_settings) m_settings->SetInt(Setting(tab.kind), byte);
  }
}

// Flag 0 is "don't use", 1 is "apply to all", and any other number the future default. A kind
// without a tab answers 0.
uint8_t CStemPropDlg::GetTabFlag(int32_t kind, int32_t flag) const {
  for (const Tab& tab : m_tabs)
    if (tab.kind == kind) return flag == 0 ? tab.dontUse : (flag == 1 ? tab.applyToAll : tab.futureDefault);
  return 0;
}

bool CStemPropDlg::IsTabControl(int32_t control) {
  switch (control) {
    case kSlider:
    case kEdit:
    case kPercent:
    case kDescription:
    case kDontUse:
    case kApplyToAll:
    case kFutureDefault:
    case kBackToDefault:
    case kResetDefaults:
      return true;
    default: return false;
  }
}

bool CStemPropDlg::IsShown(int32_t control) const {
  switch (control) {
    case kNoteHead:
    case kNoteHeadLabel:
    case kApplyToSimilar:
    case kApplyToSelected:
      return hasNote;
    case kHalfBeam:
    case kHalfBeamLabel:
      return hasStem && stemDurationCode >= 5;
    case kOrnamentGroup: return hasStem && ornament != kNoOrnament;
    case kAccidentalUp:
    // A turn shows both accidental lists, a mordent just the one on its own side.
    case kAccidentalUpLabel:
      return hasStem && (ornament == kMordentUpper || ornament == kTurn);
    case kAccidentalDown:
    case kAccidentalDownLabel:
      return hasStem && (ornament == kMordentLower || ornament == kTurn);
    case kDuration:
    case kDots:
      return hasDurationObject;
    // Controls not named above are shown, except that those on a tab need a current tab.
    default: return !IsTabControl(control) || CurrentTab() != nullptr;
  }
}

bool CStemPropDlg::IsEnabled(int32_t control) const {
  if (!IsShown(control)) return false;
  const Tab* tab = CurrentTab();
  switch (control) {
    case kHalfBeam: return stemHasBeam;
    case kApplyToSelected: return noteSelected;
    case kSlider:
    case kEdit:
    case kPercent:
      // Ticking "don't use" greys out the value controls but not the tick box itself, which falls
      // under the default case and so can be cleared again.
      return tab && IsActive(tab->kind) && !tab->dontUse;
    default: return !IsTabControl(control) || (tab && IsActive(tab->kind));
  }
}

// Empty without a stem or for an ornament that takes no accidental.
std::string CStemPropDlg::OrnamentCaption() const {
  if (!hasStem) return {};
  switch (ornament) {
    case kMordentUpper:
    case kMordentLower:
      return cant::LoadString(kStrMordentAccidental);
    case kTurn: return cant::LoadString(kStrTurnAccidentals);
    default: return {};
  }
}
