/*
 * Keeps several tables of one-byte keys, one per staff line count, and converts between position
 * codes and keys. The tables lie together in m_bytes, which is also the form written to the
 * stream. Callers name a table either by its kind, counted from 1, or by a line count that
 * TableForLines turns into a kind. Codes are slot numbers shifted by kFirstCode. AssignVoices and
 * PlaceKey rearrange a table so that the keys in use get a slot, working outwards from the middle.
 */
#include "score/tree/StaffVoiceMap.h"

#include <algorithm>
#include <vector>

#include "base/RuzStream.h"

namespace {
constexpr uint16_t kFirstVersionWithFiveTables = 576;
}

const std::array<uint8_t, CStaffVoiceMap::kSlots>& CStaffVoiceMap::DefaultFiveLineTable() {
  static constexpr std::array<uint8_t, kSlots> kTable = {36, 61, 60, 63, 35, 37, 38, 42, 46,
                                                         44, 45, 69, 49, 51, 53, 74, 54, 55,
                                                         56, 76, 57, 75, 59, 79, 81};
  return kTable;
}

CStaffVoiceMap::CStaffVoiceMap() { Reset(); }

// Fills a symmetric window around the middle slot and zeroes the rest. Kind 1 reaches 4 slots each
// way and kind 2 reaches 6, so more lines give a wider window.
void CStaffVoiceMap::InitTable(int32_t kind) {
  if (kind < 1 || kind > kTables) return;
  uint8_t* table = Table(kind);
  std::fill(table, table + kSlots, uint8_t{0});
  const auto& defaults = DefaultFiveLineTable();
  const int32_t half = 2 * kind + 2;
  for (int32_t s = kMiddleSlot - half; s <= kMiddleSlot + half; ++s)
    if (s >= 0 && s < kSlots) table[s] = defaults[s];
}

void CStaffVoiceMap::Reset() {
  m_bytes.fill(0);
  for (int32_t kind = 1; kind <= kTables; ++kind) InitTable(kind);
}

// Line counts beyond the last table start again at kind 1: kTables + 1 lines use table 1. Zero or
// fewer lines use the last table.
int32_t CStaffVoiceMap::TableForLines(int32_t lines) {
  if (lines <= 0) return kTables;
  return (lines - 1) % kTables + 1;
}

uint8_t CStaffVoiceMap::At(int32_t kind, int32_t slot) const {
  if (kind < 1 || kind > kTables || slot < 0 || slot >= kSlots) return 0;
  return Table(kind)[slot];
}

void CStaffVoiceMap::SetAt(int32_t kind, int32_t slot, uint8_t key) {
  if (kind < 1 || kind > kTables || slot < 0 || slot >= kSlots) return;
  Table(kind)[slot] = key;
}

uint8_t CStaffVoiceMap::GetValue(int32_t lines, int32_t code) const {
  if (code < kFirstCode || code > kLastCode) return 0;
  return Table(TableForLines(lines))[code - kFirstCode];
}

// Returns the code of the lowest slot holding the key, or -1. Slots outside a table's window hold
// 0, so key 0 can match one of them.
int32_t CStaffVoiceMap::FindValue(int32_t lines, int32_t key) const {
  const uint8_t* table = Table(TableForLines(lines));
  for (int32_t s = 0; s < kSlots; ++s)
    if (table[s] == key) return kFirstCode + s;
  return -1;
}

// The key is cut to one byte, so 300 would be stored as 44.
void CStaffVoiceMap::SetValue(int32_t code, int32_t lines, int32_t key) {
  if (code < kFirstCode || code > kLastCode) return;
  Table(TableForLines(lines))[code - kFirstCode] = static_cast<uint8_t>(key);
}

// Swaps rather than overwrites: with 49 in slot 12 and 38 in slot 6, moving 38 to slot 12 leaves
// 49 in slot 6. If the key was nowhere in the table, the slot's previous key is lost.
void CStaffVoiceMap::MoveValue(int32_t kind, int32_t slot, int32_t key) {
  if (kind < 1 || kind > kTables || slot < 0 || slot >= kSlots) return;
  uint8_t* table = Table(kind);
  const uint8_t previous = table[slot];
  for (int32_t s = 0; s < kSlots; ++s) {
    if (table[s] == key) {
      table[s] = previous;
      break;
    }
  }
  table[slot] = static_cast<uint8_t>(key);
}

// Returns the kind of the table it arranged. `used` must have 256 entries, since it is indexed by
// any byte value. One to six keys get fixed slots in ascending order; none, or more than six, go
// to the last table.
int32_t CStaffVoiceMap::AssignVoices(const bool* used) {
  std::vector<int32_t> keys;
  for (int32_t k = 0; k < 256; ++k)
    if (used[k]) keys.push_back(k);
  auto place = [&](int32_t kind, std::initializer_list<int32_t> slots) {
    size_t i = 0;
    for (int32_t slot : slots) MoveValue(kind, slot, keys[i++]);
  };
  switch (keys.size()) {
    case 1:
      place(1, {12});
      return 1;
    case 2:
      place(2, {10, 14});
      return 2;
    case 3:
      place(3, {10, 12, 14});
      return 3;
    case 4:
      place(3, {10, 11, 12, 14});
      return 3;
    case 5:
      place(3, {10, 11, 12, 13, 14});
      return 3;
    case 6:
      // Slot 12 keeps its key; the six keys sit three below and three above it.
      place(2, {9, 10, 11, 13, 14, 15});
      return 2;
    default:
      break;
  }
  // Keys already in the table stay where they are. Each other key replaces the nearest key not in
  // use, trying above the middle before below at equal distance.
  uint8_t* table = Table(kTables);
  for (int32_t key : keys) {
    if (std::find(table, table + kSlots, key) != table + kSlots) continue;
    for (int32_t d = 0; d <= 11; ++d) {
      int32_t chosen = -1;
      for (int32_t slot : {kMiddleSlot + d, kMiddleSlot - d}) {
        if (!used[table[slot]]) {
          chosen = slot;
          break;
        }
      }
      if (chosen >= 0) {
        table[chosen] = static_cast<uint8_t>(key);
        break;
      }
    }
  }
  return kTables;
}

// Returns the code of the key's slot, leaving the table unchanged if the key is already there.
// Otherwise it overwrites the nearest slot whose key is not in use, and gives -1 when there is
// none.
int32_t CStaffVoiceMap::PlaceKey(int32_t lines, int32_t key, const bool* used) {
  if (key < 0 || key > 255) return -1;
  if (const int32_t code = FindValue(lines, key); code >= 0) return code;
  uint8_t* table = Table(TableForLines(lines));
  for (int32_t d = 0; d <= kMiddleSlot; ++d)
    for (int32_t slot : {kMiddleSlot + d, kMiddleSlot - d}) {
      if (slot < 0 || slot >= kSlots || used[table[slot]]) continue;
      table[slot] = static_cast<uint8_t>(key);
      return kFirstCode + slot;
    }
  return -1;
}

void CStaffVoiceMap::Read(RuzStreamReader& reader) {
  if (reader.Version() >= kFirstVersionWithFiveTables) {
    // Read into a local first, so a failed read leaves the map as it was.
    Bytes bytes;
    if (reader.ReadRaw(bytes.data(), bytes.size())) m_bytes = bytes;
  } else {
    // Older streams hold a single table, which goes into the last one; the other tables keep their
    // present values.
    std::array<uint8_t, kSlots> table;
    if (reader.ReadRaw(table.data(), table.size()))
      std::copy(table.begin(), table.end(), Table(kTables));
  }
}

void CStaffVoiceMap::Write(RuzStreamWriter& writer) const { writer.WriteRaw(m_bytes.data(), m_bytes.size()); }
