/*
 * Turns a chosen system type into the spec and layout from which a score or part is built. Open
 * fills the list and the first values, SelectType and SetField change them, and Accept checks them
 * and completes the result. Two numberings run side by side: the index in the list shown and the
 * index in the full type table, joined by MapTypeIndex. The last type is the custom one, whose
 * values come from the settings and go back there on OK.
 */
#include "ui/newdoc/NewEmfDlgModel.h"

#include <algorithm>

#include "base/PropertiesOwner.h"

namespace {

// The position is the type number passed to the template table and, in New Document mode, the
// number saved in the settings, so reordering changes what a saved number selects. The custom type
// must stay last because CustomIndex takes the last position.
constexpr const char* kTypes[] = {
    "+01--Solo / Part", "+02--Piano",         "-03--Vocal, Piano",   "-03--Solo, Piano", "-01T-TAB only",
    "-02T-Guitar and TAB", "-02--SA, TB",     "-04--SA, TB, Piano",  "-04--S, A, T, B",  "-06--S, A, T, B, Piano",
    "+02--Duet",        "+03--Organ",         "-04--Quartet",        "-05--Quintet",     "-11--Small Orchestra",
    "-16--Orchestra",   "+01-PDrum",          "-01--Custom",
};

// Reads characters 1 and 2 as a decimal number: "-11--Small Orchestra" gives 11. A short text or a
// non-digit gives 0, and Open leaves such an entry out.
int StaffCountOf(const std::string& coded) {
  if (coded.size() < 3) return 0;
  const int tens = coded[1] - '0', ones = coded[2] - '0';
  return tens >= 0 && tens <= 9 && ones >= 0 && ones <= 9 ? tens * 10 + ones : 0;
}

}  // namespace

const std::vector<std::string>& CNewEmfDlgModel::CodedTypes() {
  static const std::vector<std::string> types(std::begin(kTypes), std::end(kTypes));
  return types;
}

// Show and ReadControls loop over this table as well, so a new row needs a control and a case in
// both GetField and SetField. The order decides which message comes first when several fields are
// wrong.
const std::vector<CNewEmfDlgModel::Range>& CNewEmfDlgModel::Ranges() {
  static const std::vector<Range> ranges = {
      {kIdStaves, 1, kStaffLimit},   {kIdSystems, 1, 32},         {kIdMeasures, 1, 16},
      {kIdStaffSpacing, 72, 720},    {kIdSystemSpacing, 120, 1200}, {kIdLineSpacing, 18, 180},
  };
  return ranges;
}

CNewEmfDlgModel::CNewEmfDlgModel(IPropertiesOwner* settings, const CSystemTemplateTable& table)
    : m_settings(settings), m_table(table) {}

std::string CNewEmfDlgModel::GetCaption() const {
  return m_newDocument ? "New Cantorelle Document" : "New Part Settings";
}

std::string CNewEmfDlgModel::GetTypeLabel() const { return m_newDocument ? "System &Type" : "System Type in Part"; }

// Without settings the spec keeps its present values. Nothing is checked against the ranges here;
// Accept does that.
void CNewEmfDlgModel::LoadCustomValues() {
  if (!m_settings) return;
  spec.stavesPerSystem = m_settings->GetInt(kSetStaves);
  spec.systemsPerPage = m_settings->GetInt(kSetSystems);
  spec.measuresPerSystem = m_settings->GetInt(kSetMeasures);
  spec.staffSpacing = m_settings->GetInt(kSetStaffSpacing);
  spec.systemSpacing = m_settings->GetInt(kSetSystemSpacing);
  spec.lineSpacing = m_settings->GetInt(kSetLineSpacing);
}

void CNewEmfDlgModel::Open(bool newDocument, const std::string& title, const std::string& composer) {
  m_newDocument = newDocument;
  const int custom = CustomIndex();
  spec.systemType = m_settings ? m_settings->GetInt(kSetType) : 0;
  if (spec.systemType == custom) LoadCustomValues();
  // The list from its last entry to its first; entries of no staves go.
  m_entries.clear();
  m_partMarks.assign(CodedTypes().size(), false);
  m_fullIndex.clear();
  for (size_t i = 0; i < CodedTypes().size(); ++i) {
    const std::string& coded = CodedTypes()[i];
    m_partMarks[i] = !coded.empty() && coded[0] == '+';
    if (StaffCountOf(coded) == 0) continue;
    // The first five characters are the code, so "+01-PDrum" is shown as "Drum".
    m_entries.push_back(coded.size() > 5 ? coded.substr(5) : std::string());
    m_fullIndex.push_back(static_cast<int>(i));
  }
  // A new page: Letter unless the paper is A4 or Legal.
  paperType = pageTemplates.paperType == 3 ? 0 : pageTemplates.paperType;
  // Runs after the custom values are loaded, so a stored count of 40 staves becomes 32.
  spec.stavesPerSystem = std::min(spec.stavesPerSystem, kStaffLimit);
  if (m_newDocument) {
    // A stored type that no longer fits the list falls back to the first entry.
    if (spec.systemType < 0 || spec.systemType >= static_cast<int>(m_entries.size())) spec.systemType = 0;
    m_selection = spec.systemType;
  } else {
    spec.systemType = 0;
    std::vector<std::string> kept;
    std::vector<int> full;
    // Both vectors grow in step, so a row and its full index stay paired: the third row kept is
    // "Duet", with full index 10. The custom type has no plus mark and is not offered for parts.
    for (size_t i = 0; i < m_entries.size(); ++i)
      if (m_partMarks[size_t(m_fullIndex[i])]) {
        kept.push_back(m_entries[i]);
        full.push_back(m_fullIndex[i]);
      }
    m_entries = kept;
    m_fullIndex = full;
    m_selection = 0;
    spec.title = title;
    spec.composer = composer;
  }
  const int t = MapTypeIndex(m_selection);
  if (t == custom) {
    // Only the layout is taken from the template here. ApplySystemType with refill would also
    // overwrite the custom values just loaded into spec.
    layout.FillFromTemplate(m_table, t, paperType);
    m_customEnabled = true;
  } else {
    ApplySystemType(t, true);
  }
}

// An index outside the list shown comes back unchanged.
int CNewEmfDlgModel::MapTypeIndex(int listIndex) const {
  if (listIndex >= 0 && listIndex < static_cast<int>(m_fullIndex.size())) return m_fullIndex[size_t(listIndex)];
  return listIndex;
}

// Picking the custom type without refill leaves layout and spec as the previous type set them and
// only enables the fields.
void CNewEmfDlgModel::ApplySystemType(int type, bool refill) {
  const int custom = CustomIndex();
  if (type != custom || refill) {
    layout.FillFromTemplate(m_table, type, paperType);
    spec.stavesPerSystem = layout.staves;
    spec.systemsPerPage = layout.systemsPerPage;
    spec.measuresPerSystem = layout.measures;
    spec.staffSpacing = layout.records[0].spacingBelow;
    // The last staff's spacing is the distance to the next system: 4 staves read record 3. The
    // clamp turns the -1 of a layout with no staves into record 0.
    spec.systemSpacing = layout.records[size_t(std::clamp<int>(layout.staves - 1, 0, 99))].spacingBelow;
    spec.lineSpacing = layout.records[0].lineSpacing;
    // The size of staffTable1 sets the bound, so staffTable2 and the layout's records must be at
    // least as long.
    for (size_t i = 0; i < spec.staffTable1.size(); ++i) {
      spec.staffTable1[i] = layout.records[i].first;
      spec.staffTable2[i] = layout.records[i].second;
    }
  }
  m_customEnabled = type == custom;
}

void CNewEmfDlgModel::SelectType(int listIndex) {
  if (listIndex < 0 || listIndex >= static_cast<int>(m_entries.size())) return;
  m_selection = listIndex;
  // Until Accept replaces it, systemType holds the index of the list shown, not the full one.
  spec.systemType = listIndex;
  // New Part mode's list is a shortened one: its index is no index of the full list.
  if (m_newDocument && m_settings) m_settings->SetInt(kSetType, listIndex);
  ApplySystemType(MapTypeIndex(listIndex), false);
  if (MapTypeIndex(listIndex) == CustomIndex()) LoadCustomValues();
}

int CNewEmfDlgModel::GetField(int id) const {
  switch (id) {
    case kIdStaves: return spec.stavesPerSystem;
    case kIdSystems: return spec.systemsPerPage;
    case kIdMeasures: return spec.measuresPerSystem;
    case kIdStaffSpacing: return spec.staffSpacing;
    case kIdSystemSpacing: return spec.systemSpacing;
    case kIdLineSpacing: return spec.lineSpacing;
    default: return 0;
  }
}

// Values are stored unchecked and an unknown id is ignored.
void CNewEmfDlgModel::SetField(int id, int value) {
  switch (id) {
    case kIdStaves: spec.stavesPerSystem = value; break;
    case kIdSystems: spec.systemsPerPage = value; break;
    case kIdMeasures: spec.measuresPerSystem = value; break;
    case kIdStaffSpacing: spec.staffSpacing = value; break;
    case kIdSystemSpacing: spec.systemSpacing = value; break;
    case kIdLineSpacing: spec.lineSpacing = value; break;
    default: break;
  }
}

void CNewEmfDlgModel::SetTempo(int unit, int dots, int rate) {
  spec.tempo[0] = unit;
  spec.tempo[1] = dots;
  spec.tempo[2] = rate;
}

// The checks come first, so a refusal changes neither spec nor layout nor settings, and the user
// can correct the value and try again.
bool CNewEmfDlgModel::Accept(std::string& message) {
  message.clear();
  // A type whose template the table lacks (a short or damaged "SysTempl.dat") builds nothing.
  const int type = MapTypeIndex(m_selection);
  // A custom system of 1 to 3 staves can do without its own template if the named one exists. With
  // 17 templates the custom index 17 is past the end, yet 2 staves pass when the piano template is
  // found.
  const bool byStaves = type == CustomIndex() && spec.stavesPerSystem >= 1 && spec.stavesPerSystem <= 3 &&
                        m_table.FindByName(spec.stavesPerSystem == 1   ? "IDR_ST_SYSTEM_SOLO_PART"
                                           : spec.stavesPerSystem == 2 ? "IDR_ST_SYSTEM_PIANO"
                                                                       : "IDR_ST_SYSTEM_VOCAL_PIANO") >= 0;
  if (type >= m_table.GetCount() && !byStaves) {
    message = kNoTemplateMessage;
    return false;
  }
  for (const Range& r : Ranges()) {
    const int v = GetField(r.id);
    if (v < r.low || v > r.high) {
      message = "Please enter an integer between " + std::to_string(r.low) + " and " + std::to_string(r.high) + ".";
      return false;
    }
  }
  // A system spacing of 200 with a staff spacing of 300 becomes 300. The result stays within its
  // range, as staff spacing ends at 720 and system spacing at 1200.
  spec.systemSpacing = std::max(spec.systemSpacing, spec.staffSpacing);
  if (MapTypeIndex(m_selection) == CustomIndex()) {
    const int staves = spec.stavesPerSystem;
    layout.staves = static_cast<uint16_t>(staves);
    layout.systemsPerPage = static_cast<uint16_t>(spec.systemsPerPage);
    // With 3 staves, staff spacing 200 and system spacing 400 the records get 200, 200 and 400.
    // The range check above keeps the indexes below 32 and lets the values fit the narrower types.
    for (int i = 0; i < staves; ++i) {
      layout.records[size_t(i)].spacingBelow =
          static_cast<int16_t>(i + 1 < staves ? spec.staffSpacing : spec.systemSpacing);
      layout.records[size_t(i)].number = static_cast<uint8_t>(i);
    }
    if (m_settings) {
      m_settings->SetInt(kSetStaves, spec.stavesPerSystem);
      m_settings->SetInt(kSetSystems, spec.systemsPerPage);
      m_settings->SetInt(kSetMeasures, spec.measuresPerSystem);
      m_settings->SetInt(kSetStaffSpacing, spec.staffSpacing);
      m_settings->SetInt(kSetSystemSpacing, spec.systemSpacing);
      m_settings->SetInt(kSetLineSpacing, spec.lineSpacing);
    }
  }
  // Callers get the full index: row 2 in New Part mode becomes 10. It is derived from m_selection,
  // so accepting again gives the same number.
  spec.systemType = MapTypeIndex(m_selection);
  return true;
}
