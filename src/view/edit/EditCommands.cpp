// The edit engine's commands on the selection: Select All, Flip Stem, the nudge of the
// selected objects by a step, beams, voices, half-beams and articulations.
#include <algorithm>
#include <vector>

#include "score/model/MeasureChunk.h"
#include "score/model/DurationChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"
#include "view/EditSelection.h"
#include "view/ScoreEditEngine.h"
#include "view/edit/EditSteps.h"

namespace {

// Visits the voices of the events column by column, then measure by measure, skipping empty voice
// slots. The visitor runs inside loops over the chunk lists, so it must not insert or remove
// chunks.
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

// Replaces the old selection rather than adding to it: that one is dropped first, then the
// measures and durations of the whole part are added before SelectAll is called on the collection.
// No undo step is opened.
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

// Returns whether a stem was really flipped, and the part is laid out again only in that case.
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

// Moves the selected durations by the given steps in one undo step; dx is ignored. Zero steps is
// refused before the step opens, and the result is false when nothing was selected.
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
    // The notes' MIDI values are refreshed after the move, so that they follow the new position.
    chunk.RefreshNotesMidi();
    moved = true;
  });
  m_transaction->End();
  if (moved) RepaginatePart();
  return moved;
}

namespace {

// The part's selection edited in one step by the grid's operation.
template <class Edit>
bool EditSelectionInStep(CScoreEditEngine& engine, CUndoTransaction* transaction, uint32_t step, Edit edit) {
  // Runs the edit between Begin and End, so whatever it records on the transaction forms a single
  // undo step. The result says only that the edit ran: it is true even if nothing was selected.
  // Without a part, grid or transaction, the edit is not called.
  CPart* part = engine.GetPart();
  CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
  if (!grid || !transaction) return false;
  transaction->Begin(step);
  edit(*part, *grid);
  transaction->End();
  return true;
}

}  // namespace

// The selection is dropped only after the edit, which needs it to know which stems to beam.
bool CScoreEditEngine::BeamNotes() {
  const bool done = EditSelectionInStep(*this, m_transaction, edit_steps::kBeamNotes, [this](CPart& part, CSystemManager&) {
    part.BeamSelectedStemsUndoable(m_transaction);
  });
  if (!done) return false;
  DropSelection();
  RepaginatePart();
  RepaginatePart();
  return true;
}

// Returns true whenever the edit could run, not only when an event was split. Unlike BeamNotes it
// keeps the selection and does not repaginate; the next three commands behave the same way.
bool CScoreEditEngine::SplitVoices() {
  return EditSelectionInStep(*this, m_transaction, edit_steps::kSplitVoices, [this](CPart&, CSystemManager& grid) {
    grid.SplitSelectedVerticalEventsUndoable(m_transaction);
  });
}

bool CScoreEditEngine::SwapStems() {
  return EditSelectionInStep(*this, m_transaction, edit_steps::kSwapStems, [this](CPart&, CSystemManager& grid) {
    grid.SwapSelectedVoicesUndoable(m_transaction);
  });
}

bool CScoreEditEngine::FlipHalfBeams() {
  return EditSelectionInStep(*this, m_transaction, edit_steps::kHalfBeamDirection,
                             [this](CPart&, CSystemManager& grid) { grid.ToggleSelectedStemFlagUndoable(m_transaction); });
}

bool CScoreEditEngine::DeleteSelectedArticulations() {
  return EditSelectionInStep(*this, m_transaction, edit_steps::kDeleteSelectedArticulations,
                             [this](CPart&, CSystemManager& grid) { grid.ResetSelectedArticulationsUndoable(m_transaction); });
}

// Works in two passes: first it collects the distinct tags of the selected symbols, then it aligns
// once per tag. The selection must last until both are done, so it is dropped afterwards.
bool CScoreEditEngine::AlignVertically() {
  const bool done = EditSelectionInStep(*this, m_transaction, edit_steps::kAlignVertically, [this](CPart&, CSystemManager& grid) {
    // Each family of selected symbols takes the smallest placement among its selected ones.
    std::vector<uint32_t> tags;
    // The tags are gathered over all staves of the part, so a family selected on two staves is
    // listed once.
    for (CStaff* staff : grid.GetStaves()) {
      if (!staff) continue;
      for (CMeasure* measure : staff->GetMeasures())
        for (CMeasureChunk* chunk : measure->GetChunks())
          if (dynamic_cast<CMeasureSimplePosChunk*>(chunk) && chunk->IsSelected() &&
              std::find(tags.begin(), tags.end(), chunk->GetTag()) == tags.end())
            tags.push_back(chunk->GetTag());
    }
    // Three selected symbols with tags A, B and A give two calls, one for A and one for B, and the
    // families do not affect each other's placement.
    for (const uint32_t tag : tags) grid.AlignPlacements(m_transaction, tag, true);
  });
  if (!done) return false;
  DropSelection();
  RepaginatePart();
  return true;
}
