// Undoable edits of barlines and their jump marks.
#include <vector>

#include "score/tree/Barline.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/Operation.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr uint32_t kStepJumpVisibility = 44115;  // "Change chunk visibility"
constexpr uint32_t kStepInsertJump = 44083;      // "Insert jump symbol"
constexpr uint32_t kStepDeleteJump = 44084;      // "Delete jump symbol"

// The id comes from the transaction's counter if it has one, otherwise from the manager of the
// left column, or of the right column where there is no left one. With none of these the result is
// 0.
uint32_t NewId(CUndoTransaction* transaction, const CBarlineChunk& barline) {
  if (transaction && transaction->GetIdCounter()) return transaction->NewObjectId();
  CSystem* column = barline.GetLeftSystem() ? barline.GetLeftSystem() : barline.GetRightSystem();
  if (column && column->GetSystemManager()) return column->GetSystemManager()->NewObjectId();
  return 0;
}
}  // namespace

// These four build no operation. Each edit below tests what Record returns and, on false, makes
// its change directly through the matching Do function.
std::unique_ptr<COperation> ITreeOperationFactory::JumpSymbolIns(CBarlineChunk&, uint32_t, int32_t) { return nullptr; }
std::unique_ptr<COperation> ITreeOperationFactory::JumpSymbolDel(CJumpChunk&) { return nullptr; }
std::unique_ptr<COperation> ITreeOperationFactory::JumpSymbolPos(CJumpChunk&, uint32_t, int32_t) { return nullptr; }
std::unique_ptr<COperation> ITreeOperationFactory::HideJumpSymbol(CJumpChunk&, bool) { return nullptr; }

// SetBarline puts the new jump in the barline's list, and the barline deletes the jumps still
// attached when it dies, so the caller gets a pointer to use but not to free.
CJumpChunk* DoInsertJump(CBarlineChunk* barline, uint32_t id, int32_t kind) {
  if (!barline) return nullptr;
  auto* jump = new CJumpChunk(id, kind);
  jump->SetBarline(barline);
  return jump;
}

// After a true result the jump is gone and the caller's pointer must not be used again.
bool DoDeleteJump(CJumpChunk* jump) {
  if (!jump) return false;
  jump->DetachFromBarline(true);
  return true;
}

bool DoSetJumpPosition(CJumpChunk* jump, uint32_t placement, int32_t xOffset) {
  if (!jump) return false;
  jump->SetPositionRaw(placement, xOffset);
  return true;
}

bool DoSetJumpHidden(CJumpChunk* jump, bool hidden) {
  if (!jump) return false;
  jump->SetHidden(hidden);
  return true;
}

// ---- Jumps -------------------------------------------------------------------------------------

void CJumpChunk::SetHiddenUndoable(CUndoTransaction* transaction, bool hidden) {
  if (transaction) transaction->Begin(kStepJumpVisibility);
  // Exactly one path sets the flag: the recorded operation, or the direct call when nothing was
  // recorded.
  if (!score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.HideJumpSymbol(*this, hidden); }))
    DoSetJumpHidden(this, hidden);
  if (transaction) transaction->End();
}

void CJumpChunk::SetPositionUndoable(CUndoTransaction* transaction, uint32_t placement, int32_t xOffset) {
  if (score_tree::Record(transaction,
                         [&](ITreeOperationFactory& f) { return f.JumpSymbolPos(*this, placement, xOffset); }))
    return;
  DoSetJumpPosition(this, placement, xOffset);
}

bool CJumpChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t) {
  if (transaction) transaction->Begin(kStepDeleteJump);
  // Restated so that undoing brings the place and the visibility back.
  SetPositionUndoable(transaction, m_placement, m_xOffset);
  SetHiddenUndoable(transaction, false);
  const bool recorded =
      score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.JumpSymbolDel(*this); });
  if (transaction) transaction->End();
  // The direct delete destroys this object, so it waits until the step is closed, and nothing
  // after it may read a member.
  if (!recorded) DoDeleteJump(this);
  return true;
}

CJumpChunk* CJumpChunk::CopyToBarline(CBarlineChunk* target, CUndoTransaction* transaction) const {
  if (!target) return nullptr;
  if (transaction) transaction->Begin(kStepInsertJump);
  // The id is drawn before recording because the operation needs it and the new jump is then
  // looked up by it.
  const uint32_t id = NewId(transaction, *target);
  CJumpChunk* jump = nullptr;
  // Record hands back no jump, so after a recorded insertion it is found in the target's list by
  // id; the direct path returns its pointer at once.
  if (score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.JumpSymbolIns(*target, id, m_kind); }))
    jump = target->FindJumpById(id);
  else
    jump = DoInsertJump(target, id, m_kind);
  // Set inside the same Begin and End as the insertion, so that the copy and its visibility belong
  // to one step.
  if (jump) jump->SetHiddenUndoable(transaction, IsHidden());
  if (transaction) transaction->End();
  return jump;
}

// ---- Barlines ----------------------------------------------------------------------------------

void CBarlineChunk::DeleteJumpsUndoable(CUndoTransaction* transaction) {
  // Works on a copy of the list, since each deleted jump leaves m_jumps and would upset a loop
  // running over it.
  const std::vector<CJumpChunk*> jumps = m_jumps;
  for (CJumpChunk* jump : jumps) jump->DeleteUndoable(transaction, 0);
}

// The order matters: the barline's own values are reset while it still exists, then the measures
// move, and the right column goes last because its width is still needed for the sum. Widths of
// 300 and 200 at that point leave the left column 500 wide. The columns are held in locals, and no
// member is read after the right column's delete, as this barline may be gone by then.
bool CBarlineChunk::MergeColumnsUndoable(CUndoTransaction* transaction, bool merge) {
  CSystem* left = m_left;
  CSystem* right = m_right;
  if (!left || !right) return false;
  DeleteJumpsUndoable(transaction);
  SetEndingEndUndoable(transaction, false);
  SetEndingNumbersUndoable(transaction, 0);
  SetParamUndoable(transaction, kParamPasses, 2);
  left->MergeFromUndoable(right, transaction, merge);
  left->ResizeUndoable(transaction, left->GetWidth() + right->GetWidth());
  // The right column takes this barline with it.
  right->DeleteUndoable(transaction);
  return true;
}

// Copying onto itself is refused, as each copied jump would join the very list the loop runs over.
// Jumps already on the target stay and the copies are added to them. The break hint is not carried
// over. The hidden flag and pass count are set only where they differ, while the kind and both
// ending values are set every time.
void CBarlineChunk::CopyPropertiesTo(CBarlineChunk* target, CUndoTransaction* transaction) const {
  if (!target || target == this) return;
  target->SetParamUndoable(transaction, kParamKind, m_kind);
  if (target->IsHidden() != IsHidden()) target->SetParamUndoable(transaction, kParamHidden, IsHidden() ? 1 : 0);
  if (target->m_passes != m_passes) target->SetParamUndoable(transaction, kParamPasses, m_passes);
  target->SetEndingEndUndoable(transaction, m_endingEnd);
  target->SetEndingNumbersUndoable(transaction, m_endingNumbers);
  for (CJumpChunk* jump : m_jumps) jump->CopyToBarline(target, transaction);
}
