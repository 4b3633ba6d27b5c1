// Edits that go through a line or a page: a staff (or ossia staff) inserted beside a row,
// the line parameters of a line's later columns made like the column after the line, a staff
// deleted from the lines of a page.
#include "render/PageLayout.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/StaffBracketing.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"

namespace {

// The row of the staff on the line holds an ossia range at x.
bool HasOssiaAt(const CSystemLayout& line, const CStaff* staff, int32_t x) {
  const CStaffLayout* row = line.FindRowOfStaff(staff);
  return row && row->FindOssiaAtX(x) != 0;
}

constexpr uint32_t kStepCreateStaff = 44112;

// Step "Create staff": a staff of the ossia kind at the grid row, its measures spaced as the
// template staff's and all hidden, fitted into the bracketing beside the template staff.
CStaff* InsertPartStaffUndoable(CPart& part, CUndoTransaction* transaction, int32_t index, int32_t ossiaKind,
                                CStaff* templateStaff) {
  CSystemManager* grid = part.GetSystemManager();
  if (!grid) return nullptr;
  if (transaction) transaction->Begin(kStepCreateStaff);
  CStaffBracketing bracketing(&part);
  CStaff* staff = grid->InsertStaffUndoable(transaction, ossiaKind, index);
  if (staff) {
    for (int32_t c = 0; c < staff->GetMeasureCount(); ++c) {
      CMeasure* measure = staff->GetMeasureAt(c);
      if (!measure) continue;
      if (const CMeasure* model = templateStaff ? templateStaff->GetMeasureAt(c) : nullptr)
        model->CopyParamsTo(measure, transaction, false, true);
      if (measure->IsVisible()) measure->SetVisibleUndoable(transaction, false);
    }
    bracketing.InsertStaff(staff->GetIndex(), staff, templateStaff);
    bracketing.ApplyUndoable(transaction);
  }
  if (transaction) transaction->End();
  return staff;
}

}  // namespace

CStaff* CSystemLayout::InsertStaffUndoable(CUndoTransaction* undo, CStaffLayout* row, bool below, int32_t kind,
                                           int32_t x) {
  CStaff* rowStaff = row && IndexOfRow(row) >= 0 ? row->GetStaff() : nullptr;
  CSystemManager* grid = rowStaff ? rowStaff->GetSystemManager() : nullptr;
  CPart* part = grid ? grid->GetPart() : nullptr;
  if (!part) return nullptr;
  const int32_t s = grid->IndexOfStaff(rowStaff);
  const int32_t n = grid->GetStaffCount();
  CStaff* answer = nullptr;
  int32_t at = -1;  // where a staff is inserted; -1: none
  if (kind == 0 && !below) {
    if (s == 0) {
      at = 0;
    } else {
      int32_t set = -1;
      int32_t i = s - 1;
      for (; i >= 0; --i) {
        CStaff* staff = grid->GetStaff(i);
        if (!staff) continue;
        if (staff->IsOssia()) {
          if (staff->GetOssiaKind() == CStaff::kOssiaBelow) set = i + 1;
          continue;
        }
        if (!ShowsStaff(i)) answer = staff;
        else at = set >= 0 ? set : i + 1;
        break;
      }
      if (i < 0) at = set >= 0 ? set : 0;
    }
  } else if (kind == 0) {
    int32_t set = -1;
    int32_t i = s + 1;
    for (; i < n; ++i) {
      CStaff* staff = grid->GetStaff(i);
      if (!staff) continue;
      if (staff->IsOssia()) {
        if (staff->GetOssiaKind() == CStaff::kOssiaAbove) set = i;
        continue;
      }
      if (!ShowsStaff(i)) answer = staff;
      else at = set >= 0 ? set : i;
      break;
    }
    if (i >= n) at = set >= 0 ? set : n;
  } else if (kind == CStaff::kOssiaAbove && !below) {
    CStaff* above = s > 0 ? grid->GetStaff(s - 1) : nullptr;
    if (s == 0 || !above || above->GetOssiaKind() != CStaff::kOssiaAbove) at = s;
    else if (ShowsStaff(s - 1) && HasOssiaAt(*this, above, x)) at = s;
    else answer = above;
  } else if (kind == CStaff::kOssiaBelow && below) {
    CStaff* next = s + 1 < n ? grid->GetStaff(s + 1) : nullptr;
    if (s == n - 1 || !next || next->GetOssiaKind() != CStaff::kOssiaBelow) at = s == n - 1 ? n : s + 1;
    else if (ShowsStaff(s + 1) && HasOssiaAt(*this, next, x)) at = s + 1;
    else answer = next;
  } else {
    at = below ? s + 1 : s;
  }
  if (at >= 0) answer = InsertPartStaffUndoable(*part, undo, at, kind, rowStaff);
  if (!answer) return nullptr;
  if (kind == 0)
    for (const ColumnEntry& entry : m_columns)
      if (CMeasure* measure = entry.column ? answer->GetMeasureAt(entry.column->GetIndex()) : nullptr)
        if (!measure->IsVisible()) measure->SetVisibleUndoable(undo, true);
  if (IStaffServices* services = GetStaffServices()) services->UpdateSpanningMarks(*answer);
  return answer;
}

void CSystemLayout::CopyParamsFromNextUndoable(CUndoTransaction* undo) {
  CSystem* last = GetLastSystem();
  if (!last) return;
  const CSystem* source = last->GetNext();
  if (!source) source = GetFirstSystem();
  for (size_t i = 1; i < m_columns.size(); ++i)
    if (m_columns[i].column && m_columns[i].column != source) source->CopyParamsTo(m_columns[i].column, undo, false, false);
}

void CPageLayout::PropagateColumnParams(CUndoTransaction* undo) {
  for (int32_t i = 0; i < GetLineCount(); ++i)
    if (CSystemLayout* line = GetLine(i)) line->CopyParamsFromNextUndoable(undo);
}
