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

// A fresh object id for a chunk made in the measure: from the transaction when there is one,
// else from the score's counter through the measure (0 only for a measure outside any score).
// Chunks made without a transaction need real ids too, or their links cannot be written.
inline uint32_t NewChunkId(CUndoTransaction* transaction, IChunkMeasure* measure) {
  if (transaction) return transaction->NewObjectId();
  return measure ? measure->NewObjectId() : 0;
}

}  // namespace score_model
