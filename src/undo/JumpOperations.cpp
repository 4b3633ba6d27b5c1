/*
 * Inserts, deletes, repositions and hides the jump marks of a barline as operations that hold ids,
 * not pointers, and look the barline and jump up again whenever they run. Insertion and deletion
 * build each other as inverses, handing over path, score, kind and place, so a deleted jump
 * returns under its old id at its old index. The other two give their base class the old and new
 * values and supply the step that applies one of them.
 */
#include "undo/JumpOperations.h"

#include <vector>

#include "score/tree/Barline.h"
#include "score/tree/Part.h"
#include "score/tree/System.h"
#include "score/tree/TreeOperations.h"
#include "undo/ScoreOperationPaths.h"

namespace {

using undo_paths::FillBarline;

void FillJump(CScoreAtomOperation& op, CJumpChunk& jump) {
  if (CBarlineChunk* barline = jump.GetBarline()) FillBarline(op, *barline);
  op.SetPathId(CScoreAtomOperation::kChild, jump.GetObjectId());
}

CBarlineChunk* BarlineOf(const CScoreAtomOperation& op) {
  auto* part = dynamic_cast<CPart*>(op.GetPathObject(CScoreAtomOperation::kPart));
  return part ? part->FindBarlineById(op.GetPathId(CScoreAtomOperation::kChunk)) : nullptr;
}

CJumpChunk* JumpOf(const CScoreAtomOperation& op) {
  CBarlineChunk* barline = BarlineOf(op);
  return barline ? barline->FindJumpById(op.GetPathId(CScoreAtomOperation::kChild)) : nullptr;
}

int32_t PlaceOf(const CJumpChunk& jump) {
  const CBarlineChunk* barline = jump.GetBarline();
  if (!barline) return -1;
  const auto& jumps = barline->GetJumps();
  for (size_t i = 0; i < jumps.size(); ++i)
    if (jumps[i] == &jump) return static_cast<int32_t>(i);
  return -1;
}

// The jump, just appended to its barline's list, moves to the place: the jumps from the place
// on go behind it again in their order.
void MoveToPlace(CBarlineChunk& barline, CJumpChunk* jump, int32_t place) {
  // The list is copied because the loop below removes and adds jumps on the barline while it
  // walks.
  const std::vector<CJumpChunk*> jumps = barline.GetJumps();
  // A place of -1 leaves the jump last, and so does a place at or past the last index. With A, B,
  // C and the new J, place 1 sends B and then C behind J, giving A, J, B, C.
  if (place < 0 || static_cast<size_t>(place) + 1 >= jumps.size()) return;
  for (size_t i = static_cast<size_t>(place); i < jumps.size(); ++i) {
    if (jumps[i] == jump) continue;
    barline.RemoveJump(jumps[i]);
    barline.AddJump(jumps[i]);
  }
}

}  // namespace

COpJumpSymbolIns::COpJumpSymbolIns(CBarlineChunk& barline, uint32_t id, int32_t kind) : m_kind(kind) {
  FillBarline(*this, barline);
  SetPathId(kChild, id);
}

bool COpJumpSymbolIns::Execute() {
  if (!ResolveTarget()) return false;
  CBarlineChunk* barline = BarlineOf(*this);
  // An id already in the barline's list is refused, since later lookups by id could not tell the
  // two jumps apart.
  if (!barline || barline->FindJumpById(GetPathId(kChild))) return false;
  CJumpChunk* jump = DoInsertJump(barline, GetPathId(kChild), m_kind);
  if (!jump) return false;
  MoveToPlace(*barline, jump, m_place);
  return true;
}

std::unique_ptr<COperation> COpJumpSymbolIns::CreateInverse() const {
  std::unique_ptr<COpJumpSymbolDel> op(new COpJumpSymbolDel());
  op->SetPathIds(GetPathIds());
  op->SetScore(GetScore());
  op->m_kind = m_kind;
  op->m_place = m_place;
  return op;
}

COpJumpSymbolDel::COpJumpSymbolDel(CJumpChunk& jump) : m_kind(jump.GetKind()), m_place(PlaceOf(jump)) {
  FillJump(*this, jump);
}

bool COpJumpSymbolDel::Execute() {
  if (!ResolveTarget()) return false;
  CJumpChunk* jump = JumpOf(*this);
  if (!jump) return false;
  // The place is measured again just before deletion, as the list may have changed since
  // construction; CreateInverse passes this value on.
  m_place = PlaceOf(*jump);
  return DoDeleteJump(jump);
}

std::unique_ptr<COperation> COpJumpSymbolDel::CreateInverse() const {
  std::unique_ptr<COpJumpSymbolIns> op(new COpJumpSymbolIns());
  op->SetPathIds(GetPathIds());
  op->SetScore(GetScore());
  op->m_kind = m_kind;
  op->m_place = m_place;
  return op;
}

COpJumpSymbolPos::COpJumpSymbolPos(CJumpChunk& jump, uint32_t placement, int32_t xOffset)
    : CScoreValueOperation(ScoreMergeKind::kPoint, 0, {jump.GetPlacement(), jump.GetXOffset()}, {placement, xOffset}) {
  FillJump(*this, jump);
}
bool COpJumpSymbolPos::Apply(const std::pair<uint32_t, int32_t>& position) {
  return DoSetJumpPosition(JumpOf(*this), position.first, position.second);
}

COpHideJumpSymbol::COpHideJumpSymbol(CJumpChunk& jump, bool hidden)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, jump.IsHidden() ? 1 : 0, hidden ? 1 : 0) {
  FillJump(*this, jump);
}
bool COpHideJumpSymbol::Apply(const uint8_t& hidden) { return DoSetJumpHidden(JumpOf(*this), hidden != 0); }
