// Clearing and deleting a measure with undo, and its recognition rectangle.
#include <algorithm>
#include <vector>

#include "midi/model/MidiMeasure.h"
#include "score/model/ClefChunk.h"
#include "score/model/DurationChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MeasureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/PartPageImages.h"
#include "score/tree/TreeOperations.h"
#include "undo/UndoTransaction.h"

namespace {
bool HasOpenStep(CUndoTransaction* transaction) { return transaction && transaction->IsOpen(); }

// Deletes the chunk through its undoable delete; a chunk that has no recorded deletion
// leaves the measure at once.
void DeleteChunk(CMeasure& measure, CMeasureChunk* chunk, CUndoTransaction* transaction) {
  if (chunk->DeleteUndoable(transaction, 0)) return;
  if (chunk->GetMeasure() == static_cast<IChunkMeasure*>(&measure)) measure.RemoveChunk(chunk, true, nullptr);
}

bool StillIn(const CMeasure& measure, const CMeasureChunk* chunk) {
  const auto& chunks = measure.GetChunks();
  return std::find(chunks.begin(), chunks.end(), chunk) != chunks.end();
}
}  // namespace

void CMeasure::SetRecogRectUndoable(CUndoTransaction* transaction, const CPageRect& rect) {
  if (score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.MeasureRecogRect(*this, rect); }))
    return;
  DoSetMeasureRecogRect(this, rect);
}

void CMeasure::ClearUndoable(CUndoTransaction* transaction, bool hide) {
  // Walk a copy: a deletion may take other chunks along (the far anchor of a spanning mark).
  const ChunkList chunks = m_chunks;
  for (CMeasureChunk* chunk : chunks)
    if (StillIn(*this, chunk)) DeleteChunk(*this, chunk, transaction);
  if (m_repeatLast) MakeRepeatLastUndoable(transaction, false);
  if (CMidiMeasure* midi = GetMidiMeasure()) midi->ClearEventsUndoable(transaction);
  if (hide) SetVisibleUndoable(transaction, false);
}

void CMeasure::DeleteVerticalEventsUndoable(CUndoTransaction* transaction) {
  std::vector<CVerticalEventChunk*> events;
  CollectVerticalEvents(events);
  for (CVerticalEventChunk* event : events)
    if (StillIn(*this, event)) DeleteChunk(*this, event, transaction);
}

void CMeasure::PassKeySignatureOnUndoable(CUndoTransaction* transaction) {
  CMeasure* next = GetNextInStaff();
  if (IsKeySignatureOwner()) {
    CKeySignatureChunk* key = m_keySignature;
    const int32_t count = key->GetCount(), kind = key->GetAccidentalKind();
    const bool display = key->GetCourtesy();
    key->DeleteUndoable(transaction, 0);
    if (next && !next->IsKeySignatureOwner()) {
      CKeySignatureChunk* moved =
          score_tree::InsertKeySignatureUndoable(transaction, next, score_tree::NewObjectId(transaction, *this));
      score_tree::ChangeKeySignatureUndoable(transaction, moved, count, kind, display);
    }
  }
}

void CMeasure::DeleteMeasureUndoable(CUndoTransaction* transaction) {
  CMeasure* next = GetNextInStaff();
  // A key signature begun here starts at the next measure instead.
  PassKeySignatureOnUndoable(transaction);
  // A clef change that ends here survives at the start of the next measure.
  if (next && m_closingClef && m_openingClef != m_closingClef && next->GetOpeningClef() == m_closingClef) {
    const int32_t kind = m_closingClef->GetKind();
    if (CClefChunk* clef =
            score_tree::InsertClefUndoable(transaction, next, 0, score_tree::NewObjectId(transaction, *this)))
      clef->SetKindUndoable(transaction, kind);
  }
  const bool open = HasOpenStep(transaction);
  if (open) SetRecogRectUndoable(transaction, m_recogRect);
  ClearUndoable(transaction, true);
  if (open) {
    // Restated so that undoing brings them back.
    for (int32_t index : {0, 1, 2, 3, 5, 4}) SetParamUndoable(transaction, index, GetParam(index));
    if (score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.MeasureDel(*this); })) return;
  }
  DoDeleteMeasure(this);
}

void CMeasure::DeleteVoiceUndoable(CUndoTransaction* transaction, int32_t voice) {
  if (voice < 0 || voice >= 4) return;
  std::vector<CVerticalEventChunk*> events;
  CollectVerticalEvents(events);
  for (CVerticalEventChunk* event : events) {
    if (!StillIn(*this, event)) continue;
    if (CDurationChunk* chunk = event->GetVoiceChunk(voice)) {
      // A chunk without a recorded deletion leaves its event at once.
      if (!chunk->DeleteUndoable(transaction, 0) && event->GetVoiceChunk(voice) == chunk)
        chunk->DetachFromVerticalEvent(true);
    }
    if (StillIn(*this, event) && !event->HasAnyVoice()) DeleteChunk(*this, event, transaction);
  }
}
