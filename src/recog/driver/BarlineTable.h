#pragma once
// Per-stave barline records of a page: the barline table and the gap (space-barline) table,
// one record per stave of the stave table. A record is 150 slots of five i16; slot 0 is the
// header (its first word `count` is one more than the number of entries).
#include <array>
#include <cstdint>

#include "recog/driver/StaveTable.h"

namespace cant::recog {

struct RecogBarlineEntry {
  int16_t left = 0;    // first column
  int16_t top = 0;
  int16_t right = 0;   // one past the last column
  int16_t bottom = 0;
  int16_t kind = 0;    // bit set: 2 thin, 4 thick, 1 reserved, 8 left end, 16 repeat dots, 32 wide
};

constexpr int kBarlineSlots = 150;

struct RecogBarlineRecord {
  RecogBarlineEntry slots[kBarlineSlots];

  int Count() const { return slots[0].left; }
  void SetCount(int n) { slots[0].left = static_cast<int16_t>(n); }
  // Number of entries (count - 1, never below 0 nor above 149).
  int EntryCount() const;
  const RecogBarlineEntry& Entry(int k) const { return slots[k]; }
};
static_assert(sizeof(RecogBarlineRecord) == 1500);

using RecogBarlineTable = std::array<RecogBarlineRecord, kMaxStaves>;
static_assert(sizeof(RecogBarlineTable) == 54000);

}  // namespace cant::recog
