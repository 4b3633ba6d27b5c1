/*
 * Stores, deletes, hit-tests and copies bar marks that carry a kind number, and makes new chunks
 * for a measure. Copying takes the same route as inserting: the catalogue creates an object for
 * the tag, DoCreateMeasureChunk gives it its position and attaches it, and
 * DoCreateSimpleMeasureChunk then fills in kind and width. The width is not stored, so it is
 * worked out again after loading.
 */
#include "score/model/SimpleMeasureChunk.h"

#include "base/ClassCast.h"
#include "score/model/ChunkOperations.h"
#include "score/model/HitPool.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/VerticalEventChunk.h"
#include "undo/ScoreOperationCatalogue.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr uint32_t kStepDeleteSymbol = 44040;
}

void CSimpleMeasureChunk::ReadBody(RuzStreamReader& reader) {
  CMeasureSimplePosChunk::ReadBody(reader);
  m_kind = reader.ReadI16();
}

void CSimpleMeasureChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CMeasureSimplePosChunk::WriteBody(writer, selectionOnly);
  // The kind is held in 32 bits but stored in 16, so values from -32768 to 32767 come back
  // unchanged.
  writer.WriteI16(static_cast<int16_t>(m_kind));
}

bool CSimpleMeasureChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t extra) {
  if (transaction) transaction->Begin(kStepDeleteSymbol);
  const bool result = CMeasureSimplePosChunk::DeleteUndoable(transaction, extra);
  if (transaction) transaction->End();
  return result;
}

void CSimpleMeasureChunk::AddHitRects(CHitPool& pool, int32_t xOffset, int32_t space, std::vector<int32_t>& list,
                                      int32_t) {
  const int32_t x = GetX() + xOffset;
  const auto placement = static_cast<int32_t>(GetPlacement());
  const int32_t index = pool.NewRect();
  // With x 100, space 8 and width 2 the rectangle runs from 96 to 116; the default extents reach
  // 256 units, one step, either way.
  pool.Get(index)->Set(this, x - space / 2, placement - GetExtentBelow() * 256, x + m_width * space,
                       placement + GetExtentAbove() * 256, x);
  list.push_back(index);
}

CMeasureChunk* CSimpleMeasureChunk::CopyTo(IChunkMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap*,
                                           int32_t, int32_t positionShift) {
  if (!target) return nullptr;
  const uint32_t id = score_model::NewChunkId(transaction, target);
  CMeasureChunk* copy = DoCreateSimpleMeasureChunk(target, GetTag(), m_kind, id, GetPosition() + positionShift);
  if (auto* simple = dynamic_cast<CMeasureSimplePosChunk*>(copy)) simple->SetPlacementRaw(GetPlacement());
  return copy;
}

CMeasureChunk* DoCreateMeasureChunk(IChunkMeasure* measure, uint32_t tag, int32_t position, uint32_t id,
                                    int32_t argument) {
  if (!measure) return nullptr;
  CScoreObject* object = ScoreOperationCatalogue::CreateChunk(tag, id, argument);
  auto* chunk = ClassCast<CMeasureChunk, CVerticalEventChunk>(object);
  if (!chunk) {
    // An object of an unsuitable class has no owner yet, so it is deleted here.
    delete object;
    return nullptr;
  }
  chunk->SetPositionRaw(position);
  chunk->AttachToMeasure(measure);
  return chunk;
}

CMeasureChunk* DoCreateSimpleMeasureChunk(IChunkMeasure* measure, uint32_t tag, int32_t kind, uint32_t id,
                                          int32_t position) {
  CMeasureChunk* chunk = DoCreateMeasureChunk(measure, tag, position, id, kind);
  if (auto* simple = dynamic_cast<CSimpleMeasureChunk*>(chunk)) {
    // A kind the creator already chose is kept. The width comes last, so that an override of
    // RecomputeWidth sees the final kind.
    if (simple->GetKind() == 0) simple->SetKind(kind);
    simple->RecomputeWidth();
  }
  return chunk;
}
