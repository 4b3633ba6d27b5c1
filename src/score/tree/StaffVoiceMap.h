#pragma once
// The percussion map of a staff: which drum key sounds for a note head at each of 25
// vertical positions, one 25-slot table per staff line count (1 to 5 lines).
//
// Slot s of a table stands for the vertical position code 557048 + s; slot 12 (557060) is
// the middle of the staff. Each byte is a General MIDI percussion key, 0 for no sound.
#include <array>
#include <cstdint>

class RuzStreamReader;
class RuzStreamWriter;

class CStaffVoiceMap {
 public:
  static constexpr int kTables = 5;
  static constexpr int kSlots = 25;
  static constexpr int kMiddleSlot = 12;
  static constexpr int32_t kFirstCode = 557048;                    // slot 0
  static constexpr int32_t kLastCode = kFirstCode + kSlots - 1;    // slot 24
  using Bytes = std::array<uint8_t, kTables * kSlots>;

  CStaffVoiceMap();

  // Clears table `kind` and fills in that kind's default (kinds 1..5; others change
  // nothing).
  void InitTable(int32_t kind);
  // Every table back to its default.
  void Reset();

  // The table (1..5) used for a staff of `lines` lines: ((lines - 1) mod 5) + 1; a line
  // count of 0 or less uses table 5.
  static int32_t TableForLines(int32_t lines);

  // The key at a position code in the line count's table; 0 outside 557048..557072.
  uint8_t GetValue(int32_t lines, int32_t code) const;
  // The position code of the first slot of the line count's table holding the key, or -1.
  int32_t FindValue(int32_t lines, int32_t key) const;
  // Stores the key at the position code; codes outside the table are ignored.
  void SetValue(int32_t code, int32_t lines, int32_t key);
  // Stores the key in the slot of table `kind`; the slot that held the key before (first
  // from slot 0) takes the slot's old value, so the two swap.
  void MoveValue(int32_t kind, int32_t slot, int32_t key);
  // Arranges the keys flagged in `used` (256 entries) and answers the line count chosen.
  int32_t AssignVoices(const bool* used);
  // The position code of the key in the line count's table; a key the table does not hold
  // takes the free slot nearest the middle (one whose key is not flagged in `used`, 256
  // entries), recorded in the table. -1 when every slot is taken.
  int32_t PlaceKey(int32_t lines, int32_t key, const bool* used);

  bool Compare(const CStaffVoiceMap& other) const { return m_bytes == other.m_bytes; }
  bool operator==(const CStaffVoiceMap& other) const { return Compare(other); }

  // Version 576 and later: the five tables (125 bytes); older: one table into table 5.
  void Read(RuzStreamReader& reader);
  void Write(RuzStreamWriter& writer) const;

  // Slot access: table 1..5, slot 0..24 (out-of-range reads answer 0, writes are ignored).
  uint8_t At(int32_t kind, int32_t slot) const;
  void SetAt(int32_t kind, int32_t slot, uint8_t key);
  const Bytes& GetBytes() const { return m_bytes; }
  void SetBytes(const Bytes& bytes) { m_bytes = bytes; }

  // The five-line default, slot 0 to 24.
  static const std::array<uint8_t, kSlots>& DefaultFiveLineTable();

 private:
  uint8_t* Table(int32_t kind) { return m_bytes.data() + (kind - 1) * kSlots; }
  const uint8_t* Table(int32_t kind) const { return m_bytes.data() + (kind - 1) * kSlots; }

  Bytes m_bytes{};
};
