// Multi-bar rests expanded into single bars, time signatures carried over the columns that
// have none, and time-signature changes removed.
#include <vector>

#include "score/model/RestChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr int32_t kWholeNote = 2;
constexpr uint32_t kStepMultiRest = 44088;
}  // namespace

void CSystem::AddBarRestsUndoable(CUndoTransaction* transaction) {
  const int32_t middle = CMeasure::kBarEnd / 2;
  for (CMeasure* measure : std::vector<CMeasure*>(m_measures)) {
    if (!measure) continue;
    // The first voice already holds an event in the middle: nothing to add.
    CVerticalEventChunk* there = measure->FindVerticalEventAtPosition(middle, true, false);
    if (there && there->GetVoiceChunk(0)) continue;
    CVerticalEventChunk* event = there ? there : CreateVerticalEventUndoable(transaction, measure, middle);
    if (!event) continue;
    if (score_tree::Records(transaction)) {
      // Recorded as a copy of a whole rest, so that redo brings the rest back too.
      const CRestChunk model(0, kWholeNote);
      const uint32_t id = score_tree::NewObjectId(transaction, *measure);
      score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.DurationChunkCopyIns(*event, 0, model, id); });
    } else {
      CreateRestUndoable(transaction, event, 0, kWholeNote);
    }
  }
}

void CSystemManager::ExpandMultiRestsUndoable(CUndoTransaction* transaction) {
  for (int32_t i = 0; i < GetSystemCount(); ++i) {
    CSystem* column = GetSystem(i);
    const int32_t bars = column ? column->GetMultiRestCount() : 0;
    if (bars < 2) continue;
    for (int32_t k = 1; k < bars; ++k)
      if (CSystem* inserted = InsertSystem(transaction, i + 1, true)) {
        inserted->AddBarRestsUndoable(transaction);
        inserted->ShowAllMeasures(transaction);
      }
    if (transaction) transaction->Begin(kStepMultiRest);
    column->SetMultiRestUndoable(transaction, 0);
    if (transaction) transaction->End();
    column->AddBarRestsUndoable(transaction);
    column->ShowAllMeasures(transaction);
    i += bars - 1;
  }
  RenumberBars();
}

void CSystemManager::PropagateTimeSignatures() {
  CTimeSignatureChunk* carried = nullptr;
  for (CSystem* column : m_systems) {
    if (!column) continue;
    if (CTimeSignatureChunk* own = column->GetTimeSignature())
      carried = own;
    else if (carried)
      carried->AddSystem(column, true);
  }
}

void CSystemManager::RemoveTimeSignatureChangesUndoable(CUndoTransaction* transaction) {
  if (GetSystemCount() < 2) return;
  for (int32_t i = 1; i < GetSystemCount(); ++i) {
    CSystem* column = GetSystem(i);
    if (!column) continue;
    if (column->BeginsTimeSignature()) {
      score_tree::DeleteTimeSignatureUndoable(transaction, column->GetTimeSignature());
    } else if (!column->GetTimeSignature()) {
      // A run without a signature behind the first column: one 4/4 signature for all.
      const uint32_t id = transaction && transaction->GetIdCounter() ? transaction->NewObjectId() : NewObjectId();
      score_tree::InsertTimeSignatureUndoable(transaction, GetSystem(0), id, 4, 0, true);
    }
  }
}
