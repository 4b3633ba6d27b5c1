// A staff row of a line deleted from the view: its texts and tempo marks saved to a
// neighbouring row, its ossia rows emptied, its bars' key signatures handed on, its bars
// cleared and hidden.
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"

bool CStaffLayout::MoveTextsToUndoable(CUndoTransaction* transaction, CStaffLayout* other) {
  if (!other || other == this || other->m_measures.size() != m_measures.size()) return false;
  for (size_t i = 0; i < m_measures.size(); ++i)
    if (m_measures[i] && other->m_measures[i]) m_measures[i]->MoveTextsAndTemposToUndoable(transaction, other->m_measures[i]);
  return true;
}

void CStaffLayout::ClearAndHideMeasuresUndoable(CUndoTransaction* transaction) {
  for (CMeasure* measure : m_measures)
    if (measure) measure->ClearUndoable(transaction, true);
}

bool CStaffLayout::DeleteStaffUndoable(CUndoTransaction* transaction) {
  if (!m_line || !m_staff) return false;
  if (transaction) transaction->Begin(kStepDeleteStaff);
  const int32_t row = m_line->IndexOfRow(this);
  const int32_t count = m_line->GetRowCount();
  // The texts and tempo marks go up from the line's last row, else down.
  const int32_t step = row == count - 1 ? -1 : 1;
  for (int32_t r = row + step; r >= 0 && r < count; r += step) {
    CStaffLayout* other = m_line->GetRow(r);
    if (!other || other->IsOssia()) continue;
    MoveTextsToUndoable(transaction, other);
    break;
  }
  // The ossia rows right above and below show this staff's alternatives: they go too.
  for (int32_t r : {row - 1, row + 1}) {
    CStaffLayout* other = m_line->GetRow(r);
    if (!other || !other->m_staff) continue;
    const int32_t wanted = r < row ? CStaff::kOssiaAbove : CStaff::kOssiaBelow;
    if (other->m_staff->GetOssiaKind() == wanted) other->ClearAndHideMeasuresUndoable(transaction);
  }
  for (CMeasure* measure : m_measures)
    if (measure) measure->PassKeySignatureOnUndoable(transaction);
  ClearAndHideMeasuresUndoable(transaction);
  if (CSystemManager* grid = m_staff->GetSystemManager()) grid->RelayoutFromFirstColumn(transaction);
  if (transaction) transaction->End();
  return true;
}
