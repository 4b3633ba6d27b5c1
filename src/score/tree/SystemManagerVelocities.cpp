// The score-wide velocity edits of the grid: every bar of every staff.
#include <algorithm>
#include <cmath>
#include <vector>

#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"

namespace {

// The vertical events of a measure, in chunk order.
std::vector<CVerticalEventChunk*> VerticalEventsOf(const CMeasure& measure) {
  std::vector<CVerticalEventChunk*> events;
  for (CMeasureChunk* chunk : measure.GetChunks())
    if (chunk->GetTag() == ruz::MakeTag("vert")) events.push_back(static_cast<CVerticalEventChunk*>(chunk));
  return events;
}

}  // namespace

// Pulls each event's average velocity toward the midpoint between the lowest and highest averages
// in the bar. With averages 40 and 100 the midpoint is 70, so a factor of 0.5 lifts 40 by 15 to
// 55.
bool CMeasure::CompressVelocitiesUndoable(CUndoTransaction* transaction, double factor) {
  // Written as a negated test so that a NaN factor is refused along with 0, 1 and anything outside
  // them.
  if (!(factor > 0.0 && factor < 1.0)) return false;
  const auto events = VerticalEventsOf(*this);
  int32_t lo = 127, hi = 0;
  for (const CVerticalEventChunk* event : events) {
    lo = std::min(lo, event->GetAverageNoteVelocity());
    hi = std::max(hi, event->GetAverageNoteVelocity());
  }
  // Equal velocities leave nothing to compress. A bar without events also stops here, because lo
  // is still 127 and hi still 0.
  if (lo >= hi) return false;
  const int32_t mid = (lo + hi) / 2;
  bool any = false;
  for (CVerticalEventChunk* event : events) {
    const int32_t v = event->GetAverageNoteVelocity();
    int32_t changed = v + static_cast<int32_t>(std::trunc(factor * (mid - v) + 0.5));
    changed = std::clamp(changed, 0, 127);
    // An event counts as changed only if its value differs and the setter reports success.
    if (changed != v && event->SetNoteVelocitiesUndoable(transaction, changed)) any = true;
  }
  return any;
}

bool CMeasure::ResetVelocitiesUndoable(CUndoTransaction* transaction) {
  constexpr int32_t kDefaultVelocity = 85;
  bool any = false;
  // An event whose average is already 85 is skipped and does not count as a change.
  for (CVerticalEventChunk* event : VerticalEventsOf(*this))
    if (event->GetAverageNoteVelocity() != kDefaultVelocity && event->SetNoteVelocitiesUndoable(transaction, kDefaultVelocity))
      any = true;
  return any;
}

bool CStaff::CompressVelocitiesUndoable(CUndoTransaction* transaction, double factor) {
  return EditEveryMeasure([&](CMeasure& m) { return m.CompressVelocitiesUndoable(transaction, factor); });
}

bool CStaff::ResetVelocitiesUndoable(CUndoTransaction* transaction) {
  return EditEveryMeasure([&](CMeasure& m) { return m.ResetVelocitiesUndoable(transaction); });
}

bool CSystemManager::CompressVelocities(CUndoTransaction* transaction, double factor) {
  if (!(factor > 0.0 && factor < 1.0)) return false;
  bool any = false;
  // The staff call stands to the left of the "or", so an earlier success cannot short-circuit it
  // and leave later staves unedited.
  for (CStaff* staff : m_staves)
    if (staff) any = staff->CompressVelocitiesUndoable(transaction, factor) || any;
  return any;
}

bool CSystemManager::ResetVelocities(CUndoTransaction* transaction) {
  bool any = false;
  for (CStaff* staff : m_staves)
    if (staff) any = staff->ResetVelocitiesUndoable(transaction) || any;
  return any;
}
