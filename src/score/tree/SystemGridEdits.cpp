// Bar-column edits that change the shape of the grid: a split inserts a column, moving a
// column's measures into another may add a staff.
#include <cstdint>

#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace {
constexpr int32_t kMaxStavesForSpare = 3;
}

CSystem* CSystem::SplitUndoable(int32_t position, CUndoTransaction* transaction) {
  if (!m_manager) return nullptr;
  m_manager->InsertSystem(transaction, m_index + 1, true);
  return SplitIntoUndoable(GetNext(), position, transaction);
}

bool CSystem::FindOrAddSpareStaff(CUndoTransaction* transaction, CStaff*& staff) {
  staff = FindSpareStaff();
  if (staff) return false;
  if (!m_manager || m_manager->GetStaffCount() >= kMaxStavesForSpare) return false;
  staff = m_manager->InsertStaffUndoable(transaction, 0, m_manager->GetStaffCount());
  return staff != nullptr;
}

bool CSystem::MoveMeasuresIntoUndoable(CSystem* target, CUndoTransaction* transaction) {
  if (!target || target == this || !m_manager) return false;
  for (int32_t row = 0; HasVisibleMeasureFrom(row); ++row) {
    CStaff* spare = nullptr;
    const bool added = target->FindOrAddSpareStaff(transaction, spare);
    if (!spare) return false;
    CStaff* from = GetStaffOfMeasure(row);
    if (added && from) {
      spare->SetBracketingUndoable(transaction, from->GetBracketing());
      spare->ApplyTemplateUndoable(transaction, from->GetInstrumentIndex());
    }
    // Recorded where the step records, else made at once.
    if (!AddSwapMeasures(transaction, spare, target->GetIndex(), from, GetIndex()))
      m_manager->SwapMeasures(spare, target->GetIndex(), from, GetIndex());
  }
  DeleteUndoable(transaction);
  return true;
}

bool CSystem::TakeMeasuresFromUndoable(CSystem* source, CUndoTransaction* transaction) {
  return source && source->MoveMeasuresIntoUndoable(this, transaction);
}

// ---- Ossia staves --------------------------------------------------------------------------

namespace {

// A new ossia staff of the kind at the row, its measures spaced as the model staff's first
// measure.
CStaff* AddOssiaStaff(CSystemManager* grid, CUndoTransaction* transaction, int32_t row, int32_t kind,
                      const CStaff* model) {
  CStaff* staff = grid ? grid->InsertStaffUndoable(transaction, kind, row) : nullptr;
  const CMeasure* pattern = model ? model->GetMeasureAt(0) : nullptr;
  if (!staff || !pattern) return staff;
  const int32_t above = pattern->GetParam(0), below = pattern->GetParam(1), spacing = pattern->GetParam(2);
  for (int32_t c = 0; c < staff->GetMeasureCount(); ++c)
    if (CMeasure* measure = staff->GetMeasureAt(c)) measure->SetSpacingUndoable(transaction, above, below, spacing);
  return staff;
}

}  // namespace

CStaff* CStaff::GetOrAddOssiaAbove(CUndoTransaction* transaction, int32_t i, const CStaff* model) {
  if (IsOssia()) return nullptr;
  const int32_t count = CountOssiaAbove();
  if (i < 0 || i > count) return nullptr;
  if (i < count) return GetOssiaAbove(i);
  // The new one becomes the nearest above.
  return AddOssiaStaff(m_manager, transaction, GetIndex(), kOssiaAbove, model);
}

CStaff* CStaff::GetOrAddOssiaBelow(CUndoTransaction* transaction, int32_t i, const CStaff* model) {
  if (IsOssia()) return nullptr;
  const int32_t count = CountOssiaBelow();
  if (i < 0 || i > count) return nullptr;
  if (i < count) return GetOssiaBelow(i);
  // The new one becomes the farthest below.
  return AddOssiaStaff(m_manager, transaction, GetIndex() + count + 1, kOssiaBelow, model);
}
