#pragma once
// One row of key-signature signs found by a recogniser, and the page-wide resolution of rows
// that claim the same place.
#include <array>

#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CLocMgrKeySign;

struct KeySignatureCandidate {
  static constexpr int kMaxSigns = 7;
  enum Kind { kSharps = 0, kFlats = 1, kNaturals = 2 };
  int stave = 0;
  int clefTable = 0;  // 0 treble, 1 bass, 2 tenor, 3 alto, 5 soprano
  int kind = kSharps;
  std::array<CRecogBox, kMaxSigns> signs{};
  int count = 0;

  void Clear() { signs.fill(CRecogBox{}); }
  void Init(int staveIndex, int table, int k) {
    stave = staveIndex;
    clefTable = table;
    kind = k;
    count = 0;
    Clear();
  }
  // Union of the signs in use; empty when there are none.
  CRecogBox BoundingBox() const;
};

// Of two rows of one stave whose bounding boxes overlap by at least 15 % of the narrower
// width, the one with fewer signs goes; on equal counts the one further right (of two at the
// same x, the one met first). Removing shifts the rest of its group down.
void RemoveOverlappingCandidates(KeySignatureCandidate* const* groups, int* counts, int groupCount);

// A surviving row into the manager: naturals attach to the item they precede, sharps and
// flats become items of their own.
void AddCandidate(CLocMgrKeySign& manager, const KeySignatureCandidate& c);

}  // namespace cant::recog
