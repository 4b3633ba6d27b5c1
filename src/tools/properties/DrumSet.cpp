/*
 * Keeps a staff's percussion map editable: named maps in a file, a picture of drums and staff
 * positions, and the dialog state that joins them. Attach copies the table for one line count out
 * of a map into the picture's working table, and Link and Unlink change only that copy. The dialog
 * writes it back with StoreTable, into the staff map on a tab change or OK and into the template
 * map after a link change. Template names are found by comparing whole maps with the loaded store.
 */
#include "tools/properties/DrumSet.h"

#include <algorithm>
#include <fstream>

#include "base/StringTable.h"
#include "platform/Paths.h"

namespace properties {
namespace {

constexpr uint32_t kStrDefaultTemplate = 50069;

std::string DisplayName(std::string stored) {
  std::replace(stored.begin(), stored.end(), '_', ' ');
  return stored;
}

// The reader ends a name at the first white space, so "Rock Kit" has to be stored as "Rock_Kit".
std::string StoredName(std::string display) {
  std::replace(display.begin(), display.end(), ' ', '_');
  return display;
}

bool IsWhite(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
// 0 marks an empty slot. Neither 0 nor 35..81 is a white space code (9..13 and 32), so the reader
// can skip white space without losing a drum byte.
bool IsDrumByte(int c) { return c == 0 || (c >= kFirstDrumKey && c <= kLastDrumKey); }

// Adds the entry without clearing the store; LoadDrumSetTemplates clears it beforehand.
void DefaultOnly(DrumSetTemplateStore& store) {
  CDrumSetTemplate entry;
  entry.storedName = cant::LoadString(kStrDefaultTemplate);
  store[entry.storedName] = entry;
}

// The next number of the header: white space, then digits.
bool ReadNumber(std::istream& in, int32_t& value) {
  int c = in.get();
  while (c != EOF && IsWhite(c)) c = in.get();
  if (c == EOF || c < '0' || c > '9') return false;
  value = 0;
  // The limit stops the number from overflowing: digits are taken while the value is below 100000,
  // so it can reach 999999 at most.
  while (c != EOF && c >= '0' && c <= '9' && value < 100000) {
    value = value * 10 + (c - '0');
    c = in.get();
  }
  return true;
}

}  // namespace

void ReadDrumSetTemplateFile(DrumSetTemplateStore& store, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  int32_t first = 0, tables = 0, slots = 0;
  if (!in || !ReadNumber(in, first) || !ReadNumber(in, tables) || !ReadNumber(in, slots) || tables != 5 ||
      slots != 25) {
    DefaultOnly(store);
    return;
  }
  // The rest of the third line.
  for (int c = in.peek(); c != EOF && c != '\n'; c = in.peek()) in.get();
  while (in) {
    int c = in.get();
    while (c != EOF && IsWhite(c)) c = in.get();
    if (c == EOF) break;
    std::string name;
    while (c != EOF && !IsWhite(c) && name.size() < 1024) {
      name.push_back(static_cast<char>(c));
      c = in.get();
    }
    if (name.empty()) break;
    CStaffVoiceMap::Bytes bytes{};
    bool good = true;
    size_t n = 0;
    for (; n < bytes.size(); ++n) {
      int b = in.get();
      while (b != EOF && IsWhite(b)) b = in.get();
      if (b == EOF) break;
      // A bad byte only marks the template. Its remaining bytes are still read, so that the next
      // name is looked for in the right place.
      if (!IsDrumByte(b)) good = false;
      bytes[n] = static_cast<uint8_t>(b);
    }
    if (n < bytes.size()) break;  // the file ended inside the template
    if (!good) continue;
    CDrumSetTemplate entry;
    entry.storedName = name;
    entry.map.SetBytes(bytes);
    // The key has spaces where storedName has underscores. A later template with the same display
    // name replaces the earlier one.
    store[DisplayName(name)] = entry;
  }
}

void LoadDrumSetTemplates(DrumSetTemplateStore& store) {
  store.clear();
  ReadDrumSetTemplateFile(store, cant::UserDataDir() / kDrumSetTemplatesFile);
}

bool WriteDrumSetTemplateFile(const DrumSetTemplateStore& store, const std::filesystem::path& path) {
  std::error_code error;
  // The error is not looked at: if the folder could not be made, opening the file fails and false
  // is returned.
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << "0\n5\n25";
  for (const auto& [name, entry] : store) {
    out << '\n' << entry.storedName;
    // Key 38 is written as a space and the character "&", not as the digits 38.
    for (uint8_t byte : entry.map.GetBytes()) out << ' ' << static_cast<char>(byte);
  }
  return static_cast<bool>(out);
}

bool WriteDrumSetTemplates(const DrumSetTemplateStore& store) {
  return WriteDrumSetTemplateFile(store, cant::UserDataDir() / kDrumSetTemplatesFile);
}

std::string FindDrumSetTemplateName(const DrumSetTemplateStore& store, const CStaffVoiceMap& map) {
  for (const auto& [name, entry] : store)
    if (entry.map == map) return name;
  return {};
}

}  // namespace properties

// ---- The picture --------------------------------------------------------------------------------

void CDrumStaticModel::Attach(CStaffVoiceMap* map, int32_t lines) {
  // The map is not owned and is only read, in Relayout; it must stay alive while it is attached.
  m_map = map;
  m_lines = std::clamp(lines, 1, 5);
  Relayout();
}

// Rebuilds everything from the map, so links not yet stored back are lost and field pointers from
// HitTest or DrumOfKey become invalid. Without a map all slots are empty.
void CDrumStaticModel::Relayout() {
  m_drums.clear();
  m_positions.clear();
  for (int32_t s = 0; s < CStaffVoiceMap::kSlots; ++s) m_table[size_t(s)] = m_map ? m_map->At(m_lines, s) : 0;
  // A column of drum names from the bottom, each 15 pixels above the one before; the link
  // point on the side facing the staff.
  const auto column = [this](int32_t firstKey, int32_t lastKey, int32_t left, int32_t top, int32_t bottom, int32_t linkX) {
    for (int32_t key = firstKey; key <= lastKey; ++key) {
      CDrumField f;
      const int32_t k = key - firstKey;
      f.left = left;
      f.right = left + 100;
      // Key 38 in the column starting at 35 is three steps up: top 373 - 45 = 328, bottom 386 - 45
      // = 341.
      f.top = top - 15 * k;
      f.bottom = bottom - 15 * k;
      f.kind = 0;
      f.value = key;
      f.index = int32_t(m_drums.size());
      f.x1 = linkX;
      f.y1 = (f.top + f.bottom) / 2;
      m_drums.push_back(f);
    }
  };
  column(35, 59, 358, 373, 386, 358);
  // The staff positions, slot 0 at the bottom.
  const int32_t below = CountBelow(), on = CountOn();
  for (int32_t s = 0; s < CStaffVoiceMap::kSlots; ++s) {
    CDrumField f;
    // With five lines, 8 slots lie below and 9 on the staff, so slots 8..16 are the wider fields
    // starting at 168.
    const bool onStaff = s >= below && s < below + on;
    f.left = onStaff ? 168 : 208;
    f.right = 291;
    f.top = 373 - 15 * s;
    f.bottom = 387 - 15 * s;
    f.kind = 1;
    f.index = s;
    f.value = m_table[size_t(s)];
    // A position has a link point at each end, since drum columns stand on both sides of it.
    f.x1 = f.left;
    f.y1 = (f.top + f.bottom) / 2;
    f.x2 = 291;
    f.y2 = f.y1;
    m_positions.push_back(f);
  }
  // Must follow the column of 35..59: DrumOfKey relies on the fields lying in key order, with key
  // 60 at index 25.
  column(60, 81, 2, 351, 364, 102);
}

// Needs a layout made by Attach or Relayout, because m_drums is empty before that.
const CDrumField* CDrumStaticModel::DrumOfKey(int32_t key) const {
  if (key < 35 || key > 81) return nullptr;
  return &m_drums[size_t(key - 35)];
}

const CDrumField* CDrumStaticModel::HitTest(int32_t x, int32_t y) const {
  for (auto it = m_drums.rbegin(); it != m_drums.rend(); ++it)
    if (it->Contains(x, y)) return &*it;
  for (auto it = m_positions.rbegin(); it != m_positions.rend(); ++it)
    if (it->Contains(x, y)) return &*it;
  return nullptr;
}

// Keeps a key in one slot at most, and the table and the fields' values in step. If key 38 is in
// slot 5 and is linked to slot 9 holding 40, slot 5 becomes 0, slot 9 becomes 38 and 40 is left
// without a slot.
void CDrumStaticModel::Link(int32_t key, int32_t slot) {
  if (slot < 0 || slot >= CStaffVoiceMap::kSlots || key < properties::kFirstDrumKey || key > properties::kLastDrumKey)
    return;
  for (size_t s = 0; s < m_table.size(); ++s)
    if (m_table[s] == key) {
      m_table[s] = 0;
      m_positions[s].value = 0;
    }
  m_table[size_t(slot)] = static_cast<uint8_t>(key);
  m_positions[size_t(slot)].value = key;
}

void CDrumStaticModel::Unlink(int32_t slot) {
  if (slot < 0 || slot >= CStaffVoiceMap::kSlots) return;
  m_table[size_t(slot)] = 0;
  m_positions[size_t(slot)].value = 0;
}

bool CDrumStaticModel::Drop(const CDrumField& source, const CDrumField& target) {
  if (source.kind == target.kind) return false;
  // The kinds differ, so a drag works in either direction: the drum gives the key and the position
  // gives the slot.
  const CDrumField& drum = source.kind == 0 ? source : target;
  const CDrumField& position = source.kind == 1 ? source : target;
  Link(drum.value, position.index);
  return true;
}

// ---- The dialog ---------------------------------------------------------------------------------

std::string CDrumSetDlg::TabText(int32_t tab) {
  if (tab <= 0) return cant::LoadString(61608);
  std::string text = cant::LoadString(61609);
  // Tabs count from 0 and lines from 1, so tab 2 puts "3" in place of "%i".
  if (const size_t at = text.find("%i"); at != std::string::npos) text.replace(at, 2, std::to_string(tab + 1));
  return text;
}

void CDrumSetDlg::Open() {
  properties::LoadDrumSetTemplates(m_store);
  m_templateName = properties::FindDrumSetTemplateName(m_store, staffMap);
  lines = std::clamp(lines, 1, 5);
  picture.Attach(&staffMap, lines);
}

namespace {
// Writes the table of one line count; the map's other tables stay as they are.
void StoreTable(CStaffVoiceMap& map, int32_t lines, const std::array<uint8_t, CStaffVoiceMap::kSlots>& table) {
  for (int32_t s = 0; s < CStaffVoiceMap::kSlots; ++s) map.SetAt(lines, s, table[size_t(s)]);
}
}  // namespace

void CDrumSetDlg::ChangeTab(int32_t tab) {
  // Must come before lines changes, or the shown table would be stored under the new line count.
  // Going from tab 4 to tab 1 stores it for 5 lines, then shows the one for 2.
  StoreTable(staffMap, lines, picture.WorkingTable());
  lines = std::clamp(tab + 1, 1, 5);
  picture.Attach(&staffMap, lines);
  StoreTable(m_templateMap, lines, picture.WorkingTable());
}

void CDrumSetDlg::OnLinkChanged() {
  // The staff map is left alone here; it takes the link on a tab change or OK.
  StoreTable(m_templateMap, lines, picture.WorkingTable());
  m_templateName = properties::FindDrumSetTemplateName(m_store, m_templateMap);
}

void CDrumSetDlg::Default() {
  m_templateMap = CStaffVoiceMap();
  // The picture now reads from the template map, until ChangeTab or Open attaches the staff map
  // again.
  picture.Attach(&m_templateMap, lines);
  m_templateName = properties::FindDrumSetTemplateName(m_store, m_templateMap);
}

bool CDrumSetDlg::LoadTemplate(const std::string& displayName) {
  DrumSetTemplateStore store;
  // The file is read afresh into a local store; when the name is not found, the dialog's state is
  // unchanged.
  properties::LoadDrumSetTemplates(store);
  auto found = store.find(displayName);
  if (found == store.end()) return false;
  m_templateMap = found->second.map;
  picture.Attach(&m_templateMap, lines);
  m_templateName = found->second.storedName;
  return true;
}

bool CDrumSetDlg::SaveTemplate(const std::string& typedName) {
  std::string name = typedName;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  // A name of nothing but spaces is refused before any file is read or written.
  if (name.empty()) return false;
  // A copy takes the shown table, so saving does not alter the template map.
  CStaffVoiceMap data = m_templateMap;
  StoreTable(data, lines, picture.WorkingTable());
  DrumSetTemplateStore store;
  properties::LoadDrumSetTemplates(store);
  CDrumSetTemplate entry;
  entry.storedName = properties::StoredName(name);
  entry.map = data;
  store[name] = entry;
  const bool written = properties::WriteDrumSetTemplates(store);
  properties::LoadDrumSetTemplates(m_store);
  // Looked up by content, so another template with an equal map that sorts earlier gives its name
  // instead.
  m_templateName = properties::FindDrumSetTemplateName(m_store, data);
  return written;
}

// Only the shown line count is stored; ChangeTab has already stored the tabs left before.
void CDrumSetDlg::Ok() { StoreTable(staffMap, lines, picture.WorkingTable()); }
