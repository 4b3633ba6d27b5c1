/*
 * Creates ossias and keeps their ends tidy; an ossia draws nothing, and its pieces contribute hit
 * rectangles only. Creation makes the mark first and then its two anchors, as each anchor is built
 * for an existing mark. The anchor positions then drive the rest: normalizing snaps and orders
 * them, and the extent update turns them into the x range that the hit rectangles cover.
 */
#include "score/spanning/OssiaChunk.h"

#include "score/model/HitPool.h"
#include "score/model/ScoreModelSeams.h"
#include "score/spanning/SpanningEdits.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr int32_t kSnapStart = 1638;  // 5 % of the bar
constexpr int32_t kSnapEnd = 31130;   // 95 %

// With an open step the move goes through the transaction; without one the position is written
// directly and leaves no undo entry.
void MoveAnchor(CLongChunkEnd* anchor, int32_t position, CUndoTransaction* transaction) {
  if (transaction && transaction->IsOpen()) anchor->SetPositionUndoable(transaction, position);
  else anchor->SetPositionRaw(position);
}
}  // namespace

COssiaChunkData* CreateOssiaUndoable(CUndoTransaction* transaction, CMeasure& startBar, int32_t startPosition,
                                     CMeasure& endBar, int32_t endPosition) {
  CStaff* staff = startBar.GetStaff();
  if (!transaction || !staff) return nullptr;
  const uint32_t id = transaction->NewObjectId();
  const uint32_t startId = transaction->NewObjectId();
  const uint32_t endId = transaction->NewObjectId();
  auto* ossia = dynamic_cast<COssiaChunkData*>(
      spanning::CreateMark(transaction, *staff, COssiaChunkData::kTag, id, 0));
  if (!ossia) return nullptr;
  spanning::CreateAnchor(transaction, *ossia, startBar, ossia->GetStartAnchorTag(), startId, startPosition);
  spanning::CreateAnchor(transaction, *ossia, endBar, ossia->GetEndAnchorTag(), endId, endPosition);
  return ossia;
}

CLongChunk* COssiaChunkData::CreatePiece(uint32_t id) { return new COssiaChunk(id, this); }

void COssiaChunk::AddHitRects(CHitPool& pool, int32_t left, int32_t, std::vector<int32_t>& list, int32_t extra) {
  constexpr auto kWord = static_cast<int32_t>(COssiaChunkData::kPlacement);
  const int32_t index = pool.NewRect();
  CHitRect* rect = pool.Get(index);
  rect->Set(this, left + xStart, kWord + 256, left + xEnd, kWord - 256, left + xStart);
  rect->flags = extra;
  list.push_back(index);
}

// Positions 0 and 0x7fff stand for the bar edges, so they give x 0 and the full width of the last
// piece's bar instead of the anchor's own x. A missing anchor counts as standing at the edge.
void COssiaChunkData::UpdateChunkExtents() {
  if (m_pieces.empty()) return;
  CLongChunkEnd* start = GetStartAnchor();
  CLongChunkEnd* end = GetEndAnchor();
  const CLongChunk* last = m_pieces.back();
  const int32_t lastWidth = last->GetMeasure() ? last->GetMeasure()->GetSystemDisplayWidth() : 0;
  const int32_t xStart = start && start->GetPosition() != 0 ? start->GetX() : 0;
  const int32_t xEnd = end && end->GetPosition() != 0x7fff ? end->GetX() : lastWidth;
  SetPieceExtents(xStart, xEnd);
}

void COssiaChunkData::NormalizeEnds(CUndoTransaction* transaction) {
  CLongChunkEnd* start = GetStartAnchor();
  CLongChunkEnd* end = GetEndAnchor();
  for (CLongChunkEnd* anchor : {start, end}) {
    if (!anchor) continue;
    if (anchor->GetPosition() < kSnapStart) MoveAnchor(anchor, 0, transaction);
    else if (anchor->GetPosition() > kSnapEnd) MoveAnchor(anchor, 0x7fff, transaction);
  }
  // Runs after snapping, on the positions just written. Start 20000 and end 12000 in one bar
  // become 11999 and 20001; the extra unit each way keeps equal ends from staying equal. The old
  // start must be saved first because the first move overwrites it.
  if (start && end && start->GetMeasure() == end->GetMeasure() && start->GetPosition() >= end->GetPosition()) {
    const int32_t former = start->GetPosition();
    MoveAnchor(start, end->GetPosition() - 1, transaction);
    MoveAnchor(end, former + 1, transaction);
  }
}

bool COssiaChunkData::DeleteUndoable(CUndoTransaction* transaction, int32_t flag) {
  if (spanning::RecordsUndo(transaction)) {
    // Refusing before Begin leaves no empty step behind when no operation can be built.
    if (!GetLongChunkOperationFactory()) return false;
    transaction->Begin(0);
    const bool ok = CLongChunkData::DeleteUndoable(transaction, flag);
    transaction->End();
    return ok;
  }
  return CLongChunkData::DeleteUndoable(transaction, flag);
}
