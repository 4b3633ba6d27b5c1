// The edit engine's commands on the selection: Select All, Flip Stem and the nudge of the
// selected objects by a step.
#include "score/model/DurationChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"
#include "view/EditSelection.h"
#include "view/ScoreEditEngine.h"
#include "view/edit/EditSteps.h"

namespace {

template <class Visit>
void ForEachDuration(CSystemManager& grid, Visit visit) {
  for (CSystem* column : grid.GetSystems())
    for (CMeasure* measure : column->GetMeasures())
      for (CMeasureChunk* chunk : measure->GetChunks())
        if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk))
          for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
            if (CDurationChunk* voice = event->GetVoiceChunk(slot)) visit(*voice);
}

}  // namespace

void CScoreEditEngine::SelectEverything() {
  CPart* part = GetPart();
  CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
  if (!grid) return;
  DropSelection();
  for (CSystem* column : grid->GetSystems())
    for (CMeasure* measure : column->GetMeasures()) m_selection->AddMeasure(measure);
  ForEachDuration(*grid, [this](CDurationChunk& chunk) { m_selection->AddChunk(&chunk); });
  m_selection->SelectAll();
  m_selection->SetState(1);
  if (m_host) m_host->InvalidateAll();
}

bool CScoreEditEngine::FlipStems() {
  CPart* part = GetPart();
  CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
  if (!grid || !m_transaction) return false;
  m_transaction->Begin(edit_steps::kFlipStems);
  const bool flipped = grid->FlipSelectedStemsUndoable(m_transaction);
  m_transaction->End();
  if (flipped) RepaginatePart();
  return flipped;
}

bool CScoreEditEngine::NudgeSelection(int32_t steps, int32_t dx) {
  (void)dx;
  CPart* part = GetPart();
  CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
  if (!grid || !m_transaction || steps == 0) return false;
  bool moved = false;
  m_transaction->Begin(edit_steps::kEditShape);
  ForEachDuration(*grid, [&](CDurationChunk& chunk) {
    if (!chunk.IsSelected()) return;
    chunk.MovePositionUndoable(m_transaction, steps);
    chunk.RefreshNotesMidi();
    moved = true;
  });
  m_transaction->End();
  if (moved) RepaginatePart();
  return moved;
}
