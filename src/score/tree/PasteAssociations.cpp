// The association map of a paste.
#include "score/tree/PasteAssociations.h"

#include <iterator>

#include "base/RuzStream.h"
#include "score/model/ScoreObject.h"

namespace {
constexpr uint32_t kMeasureTag = ruz::MakeTag("meas");
}

void CPasteAssociationsMap::AddObject(uint32_t sourceId, CScoreObject* pasted) {
  // Leaves the object's tag unread when the pointer is null.
  if (!pasted || pasted->GetTag() == kMeasureTag) return;
  m_objects.emplace(sourceId, pasted);
}

CScoreObject* CPasteAssociationsMap::FindObject(uint32_t sourceId) const {
  auto it = m_objects.find(sourceId);
  return it == m_objects.end() ? nullptr : it->second;
}

void CPasteAssociationsMap::AddMeasureAt(uint32_t sourceMeasureId, int32_t position, CMeasure* target) {
  // Returning before the lookup matters, because operator[] would create an empty entry and
  // IsEmpty would then be false.
  if (!target) return;
  m_measures[sourceMeasureId].emplace(position, target);
}

CMeasure* CPasteAssociationsMap::FindMeasureAt(uint32_t sourceMeasureId, int32_t position) const {
  auto it = m_measures.find(sourceMeasureId);
  if (it == m_measures.end()) return nullptr;
  // Finds the first position above the one asked for, so its predecessor is the answer. With 0 and
  // 480 recorded, 479 gives the target at 0 and 480 its own.
  auto at = it->second.upper_bound(position);
  if (at == it->second.begin()) return nullptr;
  return std::prev(at)->second;
}

void CPasteAssociationsMap::Clear() {
  m_objects.clear();
  m_made.clear();
  m_measures.clear();
}
