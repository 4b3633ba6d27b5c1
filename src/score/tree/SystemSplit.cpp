// Dividing a bar column in two, and the spare staves that take the measures of a column
// moving into another one.
#include <algorithm>
#include <cstdint>

#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

CSystem* CSystem::SplitIntoUndoable(CSystem* next, int32_t position, CUndoTransaction* transaction) {
  if (!next || next == this) return nullptr;
  const int32_t width = m_displayWidth;
  // The measures divide while this column still has its old widths (they place the split).
  const size_t rows = std::min(m_measures.size(), next->m_measures.size());
  for (size_t row = 0; row < rows; ++row)
    if (m_measures[row] && next->m_measures[row]) m_measures[row]->SplitAtUndoable(position, next->m_measures[row], transaction);
  ResizeUndoable(transaction, position);
  next->ResizeUndoable(transaction, static_cast<int32_t>(int64_t(width) - position));
  // A multi-bar rest goes with the larger part.
  if (m_multiRest != 0 && position < width / 2) {
    next->SetMultiRestUndoable(transaction, m_multiRest);
    SetMultiRestUndoable(transaction, 0);
  }
  CopyParamsTo(next, transaction, true, false);
  return next;
}

CStaff* CSystem::FindSpareStaff() const {
  // The run of hidden measures at the bottom of the column; its topmost measure's staff.
  size_t top = m_measures.size();
  while (top > 0 && !(m_measures[top - 1] && m_measures[top - 1]->IsVisible())) --top;
  for (size_t row = top; row < m_measures.size(); ++row)
    if (m_measures[row]) return GetStaffOfMeasure(static_cast<int32_t>(row));
  return nullptr;
}
