// Direct paths of the operations that remove measures and bar columns and move time
// signatures, and the defaults of the operation factory entries that build their recorded
// forms.
#include <memory>

#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/PartPageImages.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/Operation.h"

std::unique_ptr<COperation> ITreeOperationFactory::MeasureDel(CMeasure&) { return nullptr; }
std::unique_ptr<COperation> ITreeOperationFactory::MeasureRecogRect(CMeasure&, const CPageRect&) { return nullptr; }
std::unique_ptr<COperation> ITreeOperationFactory::SystemDel(CSystem&, bool) { return nullptr; }
std::unique_ptr<COperation> ITreeOperationFactory::TimeSignatureDel(CTimeSignatureChunk&) { return nullptr; }
std::unique_ptr<COperation> ITreeOperationFactory::TimeSignatureIns(CSystem&, uint32_t) { return nullptr; }

bool DoDeleteMeasure(CMeasure* measure) {
  if (!measure) return false;
  measure->RemoveFromGridAndDestroy(nullptr);
  return true;
}

bool DoSetMeasureRecogRect(CMeasure* measure, const CPageRect& rect) {
  if (!measure) return false;
  measure->SetRecogRectRaw(rect);
  return true;
}

bool DoDeleteSystem(CSystem* column, bool keepRight) {
  if (!column) return false;
  column->RemoveFromGrid(keepRight, nullptr);
  return true;
}

namespace {
// The first column of the signature's run (its first owner), as a bar column of the tree.
CSystem* FirstColumnOf(const CTimeSignatureChunk& signature) {
  const auto& columns = signature.GetSystems();
  return columns.empty() ? nullptr : dynamic_cast<CSystem*>(columns.front());
}
}  // namespace

bool DoDeleteTimeSignature(CTimeSignatureChunk* signature) {
  if (!signature) return false;
  CSystem* column = FirstColumnOf(*signature);
  if (!column) {
    delete signature;
    return true;
  }
  CSystem* before = column->GetPrev();
  CTimeSignatureChunk* previous = before ? before->GetTimeSignature() : nullptr;
  if (previous == signature) previous = nullptr;
  // Each column of the run leaves the signature (the last one deletes it) and joins the one
  // in force before the run.
  while (column && column->GetTimeSignature() == signature) {
    CSystem* next = column->GetNext();
    const bool last = signature->GetSystems().size() == 1;
    signature->RemoveSystem(column, true);
    if (previous) previous->AddSystem(column, true);
    if (last) break;
    column = next;
  }
  return true;
}

CTimeSignatureChunk* DoInsertTimeSignatureRun(CSystem* column, uint32_t id) {
  if (!column) return nullptr;
  CTimeSignatureChunk* old = column->GetTimeSignature();
  auto* signature = new CTimeSignatureChunk(id);
  CSystem* c = column;
  while (c) {
    CSystem* next = c->GetNext();
    bool oldGone = false;
    if (old) {
      // Directly made changes are not undone: a signature left without columns goes.
      oldGone = old->GetSystems().size() == 1;
      old->RemoveSystem(c, true);
    }
    signature->AddSystem(c, true);
    if (oldGone || !next || next->GetTimeSignature() != old) break;
    c = next;
  }
  return signature;
}

void score_tree::DeleteTimeSignatureUndoable(CUndoTransaction* transaction, CTimeSignatureChunk* signature) {
  if (!signature) return;
  if (Record(transaction, [&](ITreeOperationFactory& f) { return f.TimeSignatureDel(*signature); })) return;
  DoDeleteTimeSignature(signature);
}

void score_tree::ChangeTimeSignatureUndoable(CUndoTransaction* transaction, CTimeSignatureChunk* signature,
                                             int32_t numerator, int32_t denominator, bool display) {
  if (!signature) return;
  if (Record(transaction, [&](ITreeOperationFactory& f) {
        return f.TimeSignatureChg(*signature, numerator, denominator, display);
      }))
    return;
  DoSetTimeSignature(signature, numerator, denominator, display);
}

CTimeSignatureChunk* score_tree::InsertTimeSignatureUndoable(CUndoTransaction* transaction, CSystem* column,
                                                            uint32_t id, int32_t numerator, int32_t denominator,
                                                            bool display) {
  if (!column) return nullptr;
  CTimeSignatureChunk* signature = nullptr;
  if (Record(transaction, [&](ITreeOperationFactory& f) { return f.TimeSignatureIns(*column, id); })) {
    signature = column->GetTimeSignature();
    // Its values are part of the step, so that a redo gives them back.
    if (signature && Record(transaction, [&](ITreeOperationFactory& f) {
          return f.TimeSignatureChg(*signature, numerator, denominator, display);
        }))
      return signature;
  } else {
    signature = DoInsertTimeSignatureRun(column, id);
  }
  if (!signature) return nullptr;
  DoSetTimeSignature(signature, numerator, denominator, display);
  return signature;
}
