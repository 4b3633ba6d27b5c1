#pragma once
// Adding a chunk operation to a transaction through the installed operation factory.
#include <memory>
#include <utility>

#include "score/model/ScoreModelSeams.h"
#include "undo/UndoTransaction.h"

namespace score_model {

inline bool HasOpenStep(const CUndoTransaction* transaction) { return transaction && transaction->IsOpen(); }

// Builds the operation with `make(factory)` and adds it (which executes it). False, and
// nothing changed, without an open step, without factory or when no operation was built.
template <class Make>
bool AddChunkOperation(CUndoTransaction* transaction, Make make) {
  if (!HasOpenStep(transaction)) return false;
  IChunkOperationFactory* factory = GetChunkOperationFactory();
  if (!factory) return false;
  std::unique_ptr<COperation> operation = make(*factory);
  if (!operation) return false;
  return transaction->Add(std::move(operation));
}

}  // namespace score_model
