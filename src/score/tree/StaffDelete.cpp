// Deleting a whole staff undoably.
#include <string>
#include <vector>

#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/ScoreOperations.h"
#include "score/tree/Staff.h"
#include "score/tree/StaffVoiceMap.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/UndoTransaction.h"

void CStaff::DeleteUndoable(CUndoTransaction* transaction) {
  if (!IsOssia()) {
    // Each deletion changes the neighbours, so look again after every one.
    while (CStaff* above = GetPrev()) {
      if (above->GetOssiaKind() != kOssiaAbove) break;
      above->DeleteUndoable(transaction);
      if (GetPrev() == above) break;  // could not go: do not loop for ever
    }
    while (CStaff* below = GetNext()) {
      if (below->GetOssiaKind() != kOssiaBelow) break;
      below->DeleteUndoable(transaction);
      if (GetNext() == below) break;
    }
  }
  DeleteSpanningMarksUndoable(transaction);
  DeleteAllMeasuresUndoable(transaction);
  CPart* part = GetPart();
  // Recorded with their present values: the staff insertion that undoes the deletion comes
  // back with defaults, and these operations then set the real values again.
  SetBracketingUndoable(transaction, GetBracketing());
  SetVoiceMapUndoable(transaction, VoiceMap());
  if (!score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.StaffDel(*this); })) {
    if (score_tree::Records(transaction)) return;
    if (CSystemManager* grid = GetSystemManager()) grid->RemoveStaff(this);
  }
  if (part) part->NormalizeBracketingUndoable(transaction);
}

// ---- Emptying a grid and deleting a part -------------------------------------------------

void CSystemManager::ClearGridUndoable(CUndoTransaction* transaction) {
  const std::vector<CStaff*> staves = m_staves;
  for (CStaff* staff : staves)
    if (staff) staff->DeleteSpanningMarksUndoable(transaction);
  const std::vector<CSystem*> columns = m_systems;
  for (CSystem* column : columns)
    if (column) column->ClearUndoable(transaction);
  while (GetStaffCount() >= 2) {
    CStaff* last = m_staves.back();
    const int32_t before = GetStaffCount();
    if (last) last->DeleteUndoable(transaction);
    if (GetStaffCount() >= before) break;  // nothing went: stop rather than spin
  }
  while (GetSystemCount() >= 2) {
    CSystem* last = m_systems.back();
    const int32_t before = GetSystemCount();
    if (last) last->DeleteUndoable(transaction);
    if (GetSystemCount() >= before) break;
  }
  if (CSystem* first = GetFirstSystem()) {
    // The column that stays is recorded as a new part's first column would be made.
    if (first->GetMultiRestCount() != 0 && transaction && transaction->GetHistory())
      first->SetMultiRestUndoable(transaction, 0);
    for (CMeasure* measure : first->GetMeasures())
      if (measure) measure->Unmark();
  }
}

bool CPart::DeleteUndoable(CUndoTransaction* transaction) {
  if (m_grid) m_grid->ClearGridUndoable(transaction);
  CScore* score = GetScore();
  const bool open = transaction && transaction->IsOpen();
  if (open) {
    SetPageTemplatesUndoable(transaction, m_templates);
    SetNameUndoable(transaction, std::string());
    SetParamUndoable(transaction, 1, 0);
    SetParamUndoable(transaction, 0, 0);
  }
  bool removed = false;
  if (score) {
    const int32_t index = score->IndexOfPart(this);
    if (score_ops::Record(transaction, [&](IScoreOperationFactory& f) { return f.PartDel(*this); })) {
      removed = score->IndexOfPart(this) < 0;  // compares the address only: the part may be gone
    } else if (!score_ops::IsRecording(transaction) && index >= 0) {
      score->RemovePartAt(index);  // deletes this part
      removed = true;
    }
  }
  if (transaction) transaction->End();
  return removed;
}

bool CScore::DeletePartUndoable(CPart* part, CUndoTransaction* transaction) {
  if (!part || IndexOfPart(part) < 0) return false;
  if (transaction) transaction->Begin(kStepDeletePart);
  const bool removed = part->DeleteUndoable(transaction);  // ends the step
  RenumberParts();
  Repaginate(nullptr);
  return removed;
}
