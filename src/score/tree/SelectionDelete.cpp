// Deleting what is selected (measures, chunks, voices and notes) with undo, and tidying
// ossia staves down to the bars their ossia marks cover.
#include <algorithm>
#include <vector>

#include "score/model/ClefChunk.h"
#include "score/model/DurationChunk.h"
#include "score/model/MeasureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/OssiaChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace {

// Compares addresses only and never looks into the chunk, so it can be asked about one that an
// earlier deletion has already taken out.
bool StillIn(const CMeasure& measure, const CMeasureChunk* chunk) {
  const auto& chunks = measure.GetChunks();
  return std::find(chunks.begin(), chunks.end(), chunk) != chunks.end();
}

// Through the chunk's undoable delete; a chunk without one leaves the measure at once.
void DeleteChunk(CMeasure& measure, CMeasureChunk* chunk, CUndoTransaction* transaction) {
  if (chunk->DeleteUndoable(transaction, 0)) return;
  if (StillIn(measure, chunk)) measure.RemoveChunk(chunk, true, nullptr);
}

// The event's selected voices go; of a voice that stays, its selected notes.
void DeleteSelectedOfEvent(CVerticalEventChunk& event, CUndoTransaction* transaction) {
  // The voices are gathered into a local list first, so deleting one does not disturb the walk.
  std::vector<CDurationChunk*> voices;
  event.CollectVoices(voices);
  for (CDurationChunk* voice : voices) {
    // A selected voice goes as a whole, so its notes need no look of their own.
    if (voice->IsSelected()) {
      voice->DeleteUndoable(transaction, 0);
      continue;
    }
    auto* stem = dynamic_cast<CStemChunk*>(voice);
    if (!stem) continue;
    // A copy, because deleting a note can change the stem's own list during the loop.
    const std::vector<CNoteChunk*> notes = stem->GetNotes();
    for (CNoteChunk* note : notes) {
      // A deletion may take the stem with its last note.
      if (event.GetVoiceChunk(voice->GetVoice()) != voice) break;
      if (note->IsSelected()) note->DeleteUndoable(transaction, 0);
    }
  }
}

}  // namespace

// A marked measure is cleared whole and nothing further is done. Otherwise the column's selected
// time signature goes first, then the selected chunks, and for vertical events the selected voices
// and notes inside them.
void CMeasure::DeleteSelectedContentUndoable(CUndoTransaction* transaction) {
  if (IsMarked()) {
    ClearUndoable(transaction, true);
    return;
  }
  if (CSystem* column = GetSystem())
    if (CTimeSignatureChunk* signature = column->GetTimeSignature(); signature && signature->IsSelected())
      signature->DeleteUndoable(transaction, 0);
  // Works on a copy since deletions change m_chunks. One deletion may take other chunks with it,
  // hence the StillIn test before a chunk is touched.
  const ChunkList chunks = m_chunks;
  for (CMeasureChunk* chunk : chunks) {
    if (!StillIn(*this, chunk)) continue;
    // The event's own selection flag is not asked; its voices and notes decide what goes.
    if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk)) {
      DeleteSelectedOfEvent(*event, transaction);
      continue;
    }
    if (chunk->IsSelected()) DeleteChunk(*this, chunk, transaction);
  }
}

// A hidden piece does not count, so a bar with only hidden pieces is treated as uncovered when
// ossia staves are tidied.
bool CMeasure::HasVisibleOssiaPiece() const {
  return std::any_of(m_chunks.begin(), m_chunks.end(), [](const CMeasureChunk* chunk) {
    return chunk->GetTag() == COssiaChunkData::kPieceTag && !chunk->IsHidden();
  });
}

void CSystem::DeleteSelectedUndoable(CUndoTransaction* transaction) {
  const std::vector<CMeasure*> measures = m_measures;
  for (CMeasure* measure : measures)
    if (measure) measure->DeleteSelectedContentUndoable(transaction);
}

// The result says whether some bar is still covered; on false TidyOssiaStavesUndoable deletes the
// staff. A staff that is no ossia answers true and stays untouched. With four visible bars and a
// visible piece only in the second, the other three are stripped to their clefs and hidden, and
// the result is true.
bool CStaff::UpdateOssiaVisibilityUndoable(CUndoTransaction* transaction) {
  if (!IsOssia()) return true;
  bool any = false;
  for (CMeasure* measure : std::vector<CMeasure*>(m_measures)) {
    if (!measure) continue;
    if (measure->HasVisibleOssiaPiece()) {
      any = true;
      if (!measure->IsVisible()) measure->SetVisibleUndoable(transaction, true);
      continue;
    }
    // A bar that is already hidden is skipped, so tidying again records nothing new for it.
    if (!measure->IsVisible()) continue;
    const CMeasure::ChunkList chunks = measure->GetChunks();
    for (CMeasureChunk* chunk : chunks)
      if (chunk->GetTag() != CClefChunk::kTag && StillIn(*measure, chunk)) DeleteChunk(*measure, chunk, transaction);
    measure->SetVisibleUndoable(transaction, false);
  }
  return any;
}

void CSystemManager::DeleteSelectionUndoable(CUndoTransaction* transaction) {
  const std::vector<CSystem*> columns = m_systems;
  for (CSystem* column : columns) {
    // Deleting a column changes m_systems, so a column from the copy is used only while the grid
    // still lists it.
    if (!column || std::find(m_systems.begin(), m_systems.end(), column) == m_systems.end()) continue;
    column->DeleteSelectedUndoable(transaction);
    if (!column->IsAllHidden()) continue;
    // The last column is not deleted; the grid is cleared instead, and the relayout below is
    // skipped.
    if (GetSystemCount() < 2) {
      ClearGridUndoable(transaction);
      return;
    }
    // Whether the deletion worked is judged by the column count, as the call's result is not used.
    const int32_t before = GetSystemCount();
    column->DeleteUndoable(transaction);
    if (GetSystemCount() >= before) break;  // the column could not go: leave the rest as is
  }
  // The first column holds a measure per staff, so walking it reaches the rows once each.
  if (CSystem* first = GetFirstSystem())
    for (CMeasure* measure : first->GetMeasures())
      if (measure) measure->RelayoutVerticals(transaction, false, false);
}

// Deleting a staff changes m_staves, so the loop runs over a copy and checks that the staff is
// still listed.
void CSystemManager::TidyOssiaStavesUndoable(CUndoTransaction* transaction) {
  const std::vector<CStaff*> staves = m_staves;
  for (CStaff* staff : staves) {
    if (!staff || !staff->IsOssia()) continue;
    if (std::find(m_staves.begin(), m_staves.end(), staff) == m_staves.end()) continue;
    if (!staff->UpdateOssiaVisibilityUndoable(transaction)) staff->DeleteUndoable(transaction);
  }
}

// The selection is dropped even when the part has no grid to delete from.
void CPart::DeleteSelectionUndoable(CUndoTransaction* transaction) {
  if (CSystemManager* grid = GetSystemManager()) grid->DeleteSelectionUndoable(transaction);
  DeselectAll();
}

void CScore::DeleteSelectionUndoable(CUndoTransaction* transaction) {
  for (CPart* part : std::vector<CPart*>(m_parts))
    if (part) part->DeleteSelectionUndoable(transaction);
}

void CScore::TidyOssiaStaves(CUndoTransaction* transaction) {
  for (CPart* part : std::vector<CPart*>(m_parts))
    if (part && part->GetSystemManager()) part->GetSystemManager()->TidyOssiaStavesUndoable(transaction);
}
