// Removing, clearing, deleting and joining bar columns.
#include <algorithm>
#include <vector>

#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "score/model/ChunkOperations.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MeasureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/UndoTransaction.h"

// ---- The grid's side ---------------------------------------------------------------------------

void CSystemManager::RemoveSystem(CSystem* column, bool keepRight, CScoreObjectList* removed) {
  // The index is looked up before anything is unlinked, because it finds both neighbours here and
  // later the entry to erase from the column list and from the staves.
  const int32_t index = IndexOfSystem(column);
  if (!column || index < 0 || index >= GetSystemCount()) return;
  CSystem* prev = GetSystem(index - 1);
  CSystem* next = GetSystem(index + 1);
  CBarlineChunk* left = column->GetLeftBarline();
  CBarlineChunk* right = column->GetRightBarline();
  // Exactly one of the column's two barlines survives. With columns A, B, C and B removed,
  // keepRight drops the barline between A and B and makes the one between B and C the right
  // barline of A; otherwise the one between B and C goes and the other becomes the left barline of
  // C.
  if (keepRight) {
    // The left barline goes with the column; the right one now closes the previous column.
    if (left) {
      // Neighbouring columns can share one barline object, so the previous column is unlinked only
      // if it holds this very barline; a different one of its own stays.
      if (prev && prev->GetRightBarline() == left) prev->UnlinkBarline(left, removed);
      column->UnlinkBarline(left, removed);
    }
    if (right) {
      column->ForgetBarline(right);
      if (prev) {
        // The flag names the side: false attaches as the right barline, true, in the other branch,
        // as the left. A column without that neighbour has nobody to pass the barline to, so it is
        // detached instead.
        right->AttachSystem(prev, false);
      } else {
        right->DetachSystem(column, removed);
      }
    }
  } else {
    // The right barline goes with the column; the left one now opens the next column.
    if (right) {
      if (next && next->GetLeftBarline() == right) next->UnlinkBarline(right, removed);
      column->UnlinkBarline(right, removed);
    }
    if (left) {
      column->ForgetBarline(left);
      if (next) {
        left->AttachSystem(next, true);
      } else {
        left->DetachSystem(column, removed);
      }
    }
  }
  // The column list and the staves lose the same index, so that rows and columns stay aligned, and
  // bars are renumbered only once both are done.
  m_systems.erase(m_systems.begin() + index);
  for (CStaff* staff : m_staves)
    if (staff) staff->RemoveMeasureAt(index, false);
  RenumberBars();
  // The MIDI column goes too. The link to it is cut before the delete, and the delete happens even
  // when there is no MIDI part to take it out of.
  if (CMidiSystem* midi = column->GetMidiSystem()) {
    column->DetachSyncPartner();
    if (CMidiPart* midiPart = m_part ? m_part->GetMidiPart() : nullptr) midiPart->RemoveSystem(midi, true);
    delete midi;
  }
}

// ---- The column's side -------------------------------------------------------------------------

void CSystem::RemoveFromGrid(bool keepRight, CScoreObjectList* removed) {
  // Kept in a local because the clef chains are updated after this object has been deleted, when
  // m_manager can no longer be read.
  CSystemManager* grid = m_manager;
  if (grid) grid->RemoveSystem(this, keepRight, removed);
  // The list is filled while the members can still be read: the column, then the chunks of its
  // measures, then the measures themselves.
  if (removed) {
    removed->push_back(this);
    for (CMeasure* measure : m_measures)
      if (measure)
        for (CMeasureChunk* chunk : measure->GetChunks()) removed->push_back(chunk);
    for (CMeasure* measure : m_measures)
      if (measure) removed->push_back(measure);
    // A signature that only this column uses dies with it.
    if (m_timeSignature && m_timeSignature->GetSystems().size() == 1) removed->push_back(m_timeSignature);
  }
  delete this;
  // Clefs that stood in the column no longer govern the bars after it.
  if (grid) grid->UpdateAllClefChains();
}

// True means the column has been deleted and the caller must not use it again. With onlyAtEnds, an
// empty column between filled ones stays: in empty, filled, empty, filled, the third is kept.
bool CSystem::RemoveIfEmpty(CScoreObjectList* removed, bool onlyAtEnds) {
  if (!IsEmpty()) return false;
  if (onlyAtEnds && !AreAllFollowingEmpty() && !AreAllPrecedingEmpty()) return false;
  RemoveFromGrid(false, removed);
  return true;
}

void CSystem::ReapplyTimeSignatureUndoable(CUndoTransaction* transaction) {
  if (!BeginsTimeSignature()) return;
  DoSetTimeSignature(m_timeSignature, m_timeSignature->GetNumerator(), m_timeSignature->GetDenominator(), true);
  (void)transaction;
}

void CSystem::ClearUndoable(CUndoTransaction* transaction) {
  // Restated so that undoing brings them back.
  ResizeUndoable(transaction, m_width);
  if (m_leftBarline) m_leftBarline->SetParamUndoable(transaction, 0, m_leftBarline->GetParam(0));
  if (m_rightBarline) m_rightBarline->SetParamUndoable(transaction, 0, m_rightBarline->GetParam(0));
  // A signature that merely continues from an earlier column is left alone, since other bars
  // depend on it.
  if (BeginsTimeSignature()) score_tree::DeleteTimeSignatureUndoable(transaction, m_timeSignature);
  const std::vector<CMeasure*> measures = m_measures;
  for (CMeasure* measure : measures)
    if (measure) measure->ClearUndoable(transaction, false);
}

// A signature moves only if the receiver does not begin one itself. The receiver need not be the
// following column: MergeFromUndoable passes the column it merges into.
void CSystem::HandOverToNextUndoable(CUndoTransaction* transaction, CSystem* next) {
  if (!next || next == this) return;
  if (BeginsTimeSignature() && !next->BeginsTimeSignature()) {
    // The values are copied out first, because the signature is deleted before its replacement is
    // inserted.
    CTimeSignatureChunk* signature = m_timeSignature;
    const int32_t numerator = signature->GetNumerator(), denominator = signature->GetDenominator();
    const bool display = signature->GetCourtesy();
    score_tree::DeleteTimeSignatureUndoable(transaction, signature);
    uint32_t id = 0;
    if (transaction && transaction->GetIdCounter())
      id = transaction->NewObjectId();
    else if (m_manager)
      id = m_manager->NewObjectId();
    score_tree::InsertTimeSignatureUndoable(transaction, next, id, numerator, denominator, display);
  }
  // Rows are paired by index and surplus ones are skipped: with 3 rows here and 2 there, only rows
  // 0 and 1 hand over signs.
  const size_t rows = std::min(m_measures.size(), next->m_measures.size());
  for (size_t row = 0; row < rows; ++row) {
    CMeasure* from = m_measures[row];
    CMeasure* to = next->m_measures[row];
    if (from && to) from->MoveStartSignsToUndoable(transaction, to);
  }
}

// The hand-over must come first, since the steps after it delete the signs it moves.
void CSystem::DeleteUndoable(CUndoTransaction* transaction) {
  if (CSystem* next = GetNext()) HandOverToNextUndoable(transaction, next);
  const bool history = transaction && transaction->GetHistory();
  if (history) {
    for (int32_t index = 0; index <= 4; ++index) SetFavouriteParamUndoable(transaction, index, 0);
    // The multi-bar count is part of the column's record: undo gives it back.
    if (m_multiRest != 0) SetMultiRestUndoable(transaction, 0);
  }
  const std::vector<CMeasure*> measures = m_measures;
  for (CMeasure* measure : measures)
    if (measure) measure->DeleteMeasureUndoable(transaction);
  ClearUndoable(transaction);
  // Once the deletion is recorded, the column is left to that operation; otherwise it is removed
  // and freed here, so nothing may follow.
  if (history && score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.SystemDel(*this, true); }))
    return;
  RemoveFromGrid(true, nullptr);
}

namespace {

uint32_t NewSignId(CUndoTransaction* transaction, CSystemManager* manager) {
  if (transaction && transaction->GetIdCounter()) return transaction->NewObjectId();
  return manager ? manager->NewObjectId() : 0;
}

}  // namespace

// Unlike HandOverToNextUndoable, this overrides the next column's own signature: 3/4 here before
// 4/4 there leaves 3/4 there.
void CSystem::MoveTimeSignatures(CUndoTransaction* transaction) {
  CSystem* next = GetNext();
  if (!next || !BeginsTimeSignature()) return;
  CTimeSignatureChunk* signature = m_timeSignature;
  const int32_t numerator = signature->GetNumerator(), denominator = signature->GetDenominator();
  const bool display = signature->GetCourtesy();
  if (next->BeginsTimeSignature()) {
    score_tree::ChangeTimeSignatureUndoable(transaction, next->GetTimeSignature(), numerator, denominator, display);
    score_tree::DeleteTimeSignatureUndoable(transaction, signature);
    return;
  }
  score_tree::DeleteTimeSignatureUndoable(transaction, signature);
  score_tree::InsertTimeSignatureUndoable(transaction, next, NewSignId(transaction, m_manager), numerator, denominator,
                                          display);
}

// Works row by row, and only where a key signature starts in this column; one already starting in
// the next measure is changed to the moved values rather than joined by a second.
void CSystem::MoveKeySignatures(CUndoTransaction* transaction) {
  CSystem* next = GetNext();
  if (!next) return;
  const size_t rows = std::min(m_measures.size(), next->m_measures.size());
  for (size_t row = 0; row < rows; ++row) {
    CMeasure* from = m_measures[row];
    CMeasure* to = next->m_measures[row];
    if (!from || !to || !from->IsKeySignatureOwner()) continue;
    CKeySignatureChunk* key = from->GetKeySignature();
    const int32_t count = key->GetCount(), kind = key->GetAccidentalKind();
    const bool display = key->GetCourtesy();
    key->DeleteUndoable(transaction, 0);
    CKeySignatureChunk* target = to->IsKeySignatureOwner()
                                     ? to->GetKeySignature()
                                     : score_tree::InsertKeySignatureUndoable(transaction, to,
                                                                              NewSignId(transaction, m_manager));
    if (target) score_tree::ChangeKeySignatureUndoable(transaction, target, count, kind, display);
  }
}

// Moves the other column's chunks into this one, row by row; the other column itself stays in the
// grid.
void CSystem::MergeFromUndoable(CSystem* other, CUndoTransaction* transaction, bool takeSigns) {
  if (!other || other == this) return;
  if (takeSigns) other->HandOverToNextUndoable(transaction, this);
  const size_t rows = std::min(m_measures.size(), other->m_measures.size());
  for (size_t row = 0; row < rows; ++row) {
    CMeasure* to = m_measures[row];
    CMeasure* from = other->m_measures[row];
    if (!to || !from) continue;
    // A copy of the list is walked, because moving chunks changes the measure's own list.
    const CMeasure::ChunkList chunks = from->GetChunks();
    for (CMeasureChunk* chunk : chunks) {
      if (chunk->GetMeasure() != static_cast<IChunkMeasure*>(from)) continue;
      // A recorded operation replaces the direct move; without one, the chunk is detached from its
      // old measure before the new one takes it.
      if (score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) {
            return f.MeasureChunkChangeMeasure(*chunk, *to);
          }))
        continue;
      chunk->DetachFromMeasure(from, false, nullptr);
      to->AddChunk(chunk);
    }
  }
  // The larger count wins, so 0 and 4 give 4, but only if no events stand here after the merge, as
  // setting a count empties the column's events.
  const int32_t count = std::max(m_multiRest, other->m_multiRest);
  if (count != 0 && CountVerticalEvents() == 0) SetMultiRestUndoable(transaction, count);
}
