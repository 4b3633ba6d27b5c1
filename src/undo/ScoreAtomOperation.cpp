/*
 * Finds an operation's target by walking its id path down from the part, and keeps the pointers
 * once the whole path is resolved. The same ids decide whether two operations share a target.
 */
#include "undo/ScoreAtomOperation.h"

void CScoreAtomOperation::SetContext(IUndoDocument* document) {
  m_score = document ? document->GetUndoScore() : nullptr;
}

bool CScoreAtomOperation::IsSameTarget(const CAtomOperation& other) const {
  if (GetMergeKind() == 0 || GetMergeKind() != other.GetMergeKind()) return false;
  const auto* score = dynamic_cast<const CScoreAtomOperation*>(&other);
  return score && score->m_ids == m_ids;
}

void CScoreAtomOperation::SetPathLevel(int level, CScoreObject* object, uint32_t id, PathIds& ids,
                                       PathObjects& objects) {
  if (level < 0 || level >= kLevels) return;
  // A null object stores id 0, which marks the level as unused.
  ids[level] = object ? id : 0;
  objects[level] = object;
}

void CScoreAtomOperation::SetPathLevel(int level, CScoreObject* object, uint32_t id) {
  SetPathLevel(level, object, id, m_ids, m_objects);
  if (level == kPart) MarkResolvedIfPart();
}

bool CScoreAtomOperation::ResolvePath(IScorePathResolver* score, const PathIds& ids,
                                      PathObjects& objects) const {
  if (!score) return false;
  // Without a part id there is nothing to look up: this succeeds and leaves the objects untouched.
  if (ids[kPart] == 0) return true;
  objects.fill(nullptr);
  CScoreObject* part = score->FindPartById(ids[kPart]);
  if (!part) return false;
  objects[kPart] = part;

  if (ids[kStaff] != 0) {
    objects[kStaff] = score->FindStaffById(part, ids[kStaff]);
    if (!objects[kStaff]) return false;
  }
  if (ids[kSystem] != 0) {
    objects[kSystem] = score->FindSystemById(part, ids[kSystem]);
    if (!objects[kSystem]) return false;
  }

  if (ids[kMeasure] == 0) return true;
  // The column is preferred when the path has both; with neither, the measure stays null and the
  // path fails.
  if (objects[kSystem])
    objects[kMeasure] = score->FindMeasureInSystem(objects[kSystem], ids[kMeasure]);
  else if (objects[kStaff])
    objects[kMeasure] = score->FindMeasureInStaff(objects[kStaff], ids[kMeasure]);
  if (!objects[kMeasure]) return false;

  if (ids[kChunk] == 0 || m_chunkDepth == 0) return true;
  objects[kChunk] = score->FindChunkById(objects[kMeasure], ids[kChunk]);
  if (!objects[kChunk]) return false;

  // Each level is searched inside the one above. Depth 3 covers two levels below the chunk; an id
  // of 0 ends the path early, as a success.
  for (int level = kChild; level < kChunk + m_chunkDepth; ++level) {
    if (ids[level] == 0) return true;
    objects[level] = score->FindChildById(objects[level - 1], ids[level]);
    if (!objects[level]) return false;
  }
  return true;
}

bool CScoreAtomOperation::ResolveTarget() {
  // Only success is remembered, so a failed lookup is tried again on the next call.
  if (!m_resolved) m_resolved = ResolvePath(m_score, m_ids, m_objects);
  return m_resolved;
}
