#pragma once
// Bounds-checked access to the barline records for the passes of the stage.
#include <algorithm>
#include <cstdlib>

#include "recog/driver/BarlineTable.h"

namespace cant::recog::barlines {

// Header words of a record (slot 0): count, then openAbove / cursor, openBelow, pendingAbove,
// pendingBelow.
inline int16_t& HeaderWord(RecogBarlineRecord& r, int word) {
  RecogBarlineEntry& h = r.slots[0];
  switch (word) {
    case 1:
      return h.top;
    case 2:
      return h.right;
    case 3:
      return h.bottom;
    case 4:
      return h.kind;
    default:
      return h.left;
  }
}

// `count` limited to what the record can hold.
inline int CountOf(const RecogBarlineRecord& r) { return std::clamp(r.Count(), 0, kBarlineSlots); }

// Entry k (1 .. 149), or `scratch` for an index the record cannot hold: a pass that would
// write a 150th entry writes into the scratch entry and the record stays intact.
inline RecogBarlineEntry& SlotOr(RecogBarlineRecord& r, int k, RecogBarlineEntry& scratch) {
  if (k >= 1 && k < kBarlineSlots) return r.slots[k];
  scratch = RecogBarlineEntry{};
  return scratch;
}

inline bool ValidEntry(int k) { return k >= 1 && k < kBarlineSlots; }

inline void SetEntry(RecogBarlineEntry& e, int left, int top, int right, int bottom) {
  auto c = [](int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); };
  e.left = c(left);
  e.top = c(top);
  e.right = c(right);
  e.bottom = c(bottom);
}

// Next entry index after a kept entry; stops at the record's capacity.
inline int NextIndex(int j) { return std::min(j + 1, kBarlineSlots); }

// A half that rounds towards minus infinity (an arithmetic shift), then its magnitude.
inline int AbsHalf(int v) { return std::abs(v >> 1); }

}  // namespace cant::recog::barlines
