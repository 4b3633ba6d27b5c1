#pragma once
// What a paste carries through the copies of the part, grid, column, staff, measure and
// chunk classes: the options chosen for it, and the association map that lets a copied
// object find what its partners were pasted as. The score clipboard owns one of each and
// hands them to every copy; the copies below the part only read the options and fill the map.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

class CScoreObject;
class CMeasure;

struct PasteOptions {
  static constexpr int32_t kTableSize = 256;
  // 1: new bars go before the barline that was clicked, 0: after it.
  uint8_t beforeBarline = 1;
  // 1: the paste inserts new bars; 0: it goes into existing bars.
  uint8_t insertBars = 0;
  // Copy hidden measures too (cleared by both paste entries).
  uint8_t flag2 = 0;
  // 1 for a paste at a barline, 0 for a paste at a point inside a bar.
  uint8_t fromBarPaste = 0;
  // Set by owners other than the clipboard (the score-structure builder): take the
  // column's signatures and all its parameters along.
  uint8_t flag4 = 0;
  // With flag 4: existing target columns take the source column's width and parameters.
  uint8_t flag5 = 0;
  // Non-zero: the content already in the pasted range is cleared first.
  uint8_t replace = 0;
  // The target row a paste at a barline was asked for (the staff whose barline was clicked),
  // -1 for none: the staves from there down take the copy's staves first.
  int32_t firstRow = -1;
  std::map<int32_t, int32_t>* styleMap = nullptr;
  std::set<int32_t>* usedStyles = nullptr;
  // Source instrument-table index -> target index (identity until an instrument merge
  // fills it), and per target index the number of target staves a copy has taken so far.
  std::array<int32_t, kTableSize> instrumentMap{};
  std::array<int32_t, kTableSize> usedInstruments{};

  PasteOptions() {
    for (int32_t i = 0; i < kTableSize; ++i) instrumentMap[size_t(i)] = i;
  }
  // The option bytes packed one bit each, in field order, for the chunks' copies.
  int32_t PackedFlags() const {
    return (beforeBarline ? 1 : 0) | (insertBars ? 2 : 0) | (flag2 ? 4 : 0) | (fromBarPaste ? 8 : 0) |
           (flag4 ? 16 : 0) | (flag5 ? 32 : 0) | (replace ? 64 : 0);
  }
  // The target instrument index of a source index (the index itself outside the table).
  int32_t MapInstrument(int32_t source) const {
    return source >= 0 && source < kTableSize ? instrumentMap[size_t(source)] : source;
  }
};

class CPasteAssociationsMap {
 public:
  // Records what the source object was pasted as; measures are not recorded here, an id
  // already recorded keeps its first object.
  void AddObject(uint32_t sourceId, CScoreObject* pasted);
  CScoreObject* FindObject(uint32_t sourceId) const;
  // The objects this paste has made (not those of the target that a copy joined): a later
  // copy of the same paste does not join them, as copies of distinct source events stay distinct.
  void AddMade(const CScoreObject* object) { m_made.insert(object); }
  bool IsMade(const CScoreObject* object) const { return m_made.count(object) != 0; }
  // The source measure's content from the position on went into the target measure; a
  // position already recorded keeps its first target.
  void AddMeasureAt(uint32_t sourceMeasureId, int32_t position, CMeasure* target);
  // The target recorded for the largest position not above the given one; null when the
  // measure is not recorded or every recorded position lies above.
  CMeasure* FindMeasureAt(uint32_t sourceMeasureId, int32_t position) const;
  void Clear();
  // Every source id with what it was pasted as.
  const std::map<uint32_t, CScoreObject*>& Objects() const { return m_objects; }
  bool IsEmpty() const { return m_objects.empty() && m_measures.empty(); }

 private:
  std::map<uint32_t, CScoreObject*> m_objects;
  std::set<const CScoreObject*> m_made;
  std::map<uint32_t, std::map<int32_t, CMeasure*>> m_measures;
};
