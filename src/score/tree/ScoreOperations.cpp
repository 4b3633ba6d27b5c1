/*
 * Applies changes to parts and the score root directly, without recording them, and keeps the two
 * hooks that other code installs at run time: the operation factory and the builder of a new
 * part's grid. Both start out null and are plain globals without locking, so they should be set
 * before edits begin. The Do functions return false when their target is null and otherwise hand
 * the values on unchecked, except for the part insertion, which tests more.
 */
#include "score/tree/ScoreOperations.h"

#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "undo/Operation.h"
#include "undo/UndoTransaction.h"

namespace {
IScoreOperationFactory* g_factory = nullptr;
PartGridInitializer g_gridInitializer = nullptr;
}  // namespace

IScoreOperationFactory* GetScoreOperationFactory() { return g_factory; }
void SetScoreOperationFactory(IScoreOperationFactory* factory) { g_factory = factory; }
void SetPartGridInitializer(PartGridInitializer initializer) { g_gridInitializer = initializer; }

bool score_ops::IsRecording(CUndoTransaction* transaction) { return transaction && transaction->IsOpen(); }

// Dereferences the transaction untested, so callers must ask IsRecording first, as Record does.
bool score_ops::AddOperation(CUndoTransaction* transaction, std::unique_ptr<COperation> operation) {
  if (!operation) return false;
  return transaction->Add(std::move(operation));
}

bool DoSetPartName(CPart* part, const std::string& name) {
  if (!part) return false;
  part->SetName(name);
  return true;
}

bool DoSetPartParam(CPart* part, int32_t index, int32_t value) {
  if (!part) return false;
  part->SetParam(index, value);
  return true;
}

// An index equal to the part count is allowed and appends. The grid is built before the part joins
// the score, so when the initializer fails the unique_ptr destroys the part and nothing is
// inserted; release then gives ownership to the score.
bool DoInsertPart(CScore* score, int32_t index, uint32_t partId, const std::array<uint32_t, 5>& ids) {
  if (!score || index < 0 || index > score->GetPartCount() || !g_gridInitializer) return false;
  auto part = std::make_unique<CPart>(partId);
  if (!g_gridInitializer(*part, *score, ids)) return false;
  score->InsertPartAt(index, part.release());
  return true;
}

bool DoSetScoreDefaultTempo(CScore* score, int32_t noteValue, int32_t dots, int32_t rate) {
  if (!score) return false;
  score->SetDefaultTempo(noteValue, dots, rate);
  return true;
}

bool DoSetPartPageTemplates(CPart* part, const PartTemplatesRecord& templates) {
  if (!part) return false;
  part->SetPageTemplates(templates);
  return true;
}

bool DoSetScoreTextStyles(CScore* score, const CETextStyleMgr& styles) {
  if (!score) return false;
  score->GetTextStyles() = styles;
  return true;
}

bool DoSetScoreParam(CScore* score, int32_t index, bool value) {
  if (!score) return false;
  score->SetParam(index, value);
  return true;
}
