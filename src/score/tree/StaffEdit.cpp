// Moving a staff's content to another staff, and clearing and deleting its content.
#include <vector>

#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"

// Appends the other staff's measures after this staff's own and takes over its spanning marks. The
// other staff keeps its slot count but each slot becomes null, so no measure is held by two
// staves.
void CStaff::TakeMeasuresFrom(CStaff* other) {
  if (!other || other == this) return;
  for (CMeasure*& measure : other->m_measures) {
    if (measure) measure->SetStaffRaw(this);
    m_measures.push_back(measure);
    measure = nullptr;
  }
  IStaffServices* services = GetStaffServices();
  for (CScoreObject* mark : other->m_marks) {
    if (services) services->MoveSpanningMark(*mark, *this);
    m_marks.push_back(mark);
  }
  other->m_marks.clear();
}

// Unlike TakeMeasuresFrom, the measures stay where they are: only their chunks move, column by
// column, into the other staff's measure of the same index.
void CStaff::MoveContentTo(CStaff* other) {
  if (!other || other == this) return;
  IStaffServices* services = GetStaffServices();
  for (CScoreObject* mark : m_marks) {
    if (services) services->MoveSpanningMark(*mark, *other);
    other->m_marks.push_back(mark);
  }
  m_marks.clear();
  for (size_t column = 0; column < m_measures.size(); ++column)
    if (CMeasure* measure = m_measures[column])
      measure->MoveAllChunksTo(other->GetMeasureAt(static_cast<int32_t>(column)));
}

// Works from the front of the live list instead of a copy, because deleting one mark shortens
// m_marks under the loop.
void CStaff::DeleteSpanningMarksUndoable(CUndoTransaction* transaction) {
  IStaffServices* services = GetStaffServices();
  while (!m_marks.empty()) {
    CScoreObject* first = m_marks.front();
    // A mark that could not be deleted would be met again for ever.
    if (!services || !services->DeleteSpanningMarkUndoable(*first, transaction)) break;
    // Success was reported but the same mark is still in front, so another round would change
    // nothing.
    if (!m_marks.empty() && m_marks.front() == first) break;
  }
  if (CPart* part = GetPart()) part->Repaginate();
}

// Goes from the last measure to the first over a copy, since each deletion may alter m_measures.
void CStaff::DeleteAllMeasuresUndoable(CUndoTransaction* transaction) {
  const std::vector<CMeasure*> measures = m_measures;
  for (auto it = measures.rbegin(); it != measures.rend(); ++it)
    if (*it) (*it)->DeleteMeasureUndoable(transaction);
}

// Empties the staff but keeps it and its measures. A main staff first clears the unbroken run of
// ossias directly above (kind 1) and below (kind 2); an ossia clears only itself, which ends the
// recursion.
void CStaff::ClearUndoable(CUndoTransaction* transaction) {
  if (!IsOssia()) {
    for (CStaff* above = GetPrev(); above && above->GetOssiaKind() == 1; above = above->GetPrev())
      above->ClearUndoable(transaction);
    for (CStaff* below = GetNext(); below && below->GetOssiaKind() == 2; below = below->GetNext())
      below->ClearUndoable(transaction);
  }
  DeleteSpanningMarksUndoable(transaction);
  const std::vector<CMeasure*> measures = m_measures;
  for (CMeasure* measure : measures)
    if (measure) measure->ClearUndoable(transaction, true);
}
