/*
 * Hands out pooled entries for hit rectangles, edit handles, controller points and staff markers,
 * and takes them back. For rectangles and handles, taking an index initialises the entry, Set
 * registers that index with the owning chunk, and releasing makes owner and row forget it before
 * the index becomes free again. Drawing, highlighting, tool tests and drags are passed on to the
 * owner, with the row supplying clipping and x conversion. Points and markers have only the pool
 * bookkeeping.
 */
#include "score/model/HitPool.h"

#include <cstdlib>
#include <utility>

#include "score/model/Chunk.h"
#include "score/model/MeasureChunk.h"
#include "score/model/ScoreModelSeams.h"

void NormalizeRect(CPlainRect& rect) {
  if (rect.right < rect.left) std::swap(rect.left, rect.right);
  if (rect.bottom < rect.top) std::swap(rect.top, rect.bottom);
}

// ---- CHitRect ------------------------------------------------------------------------------

void CHitRect::Init(CHitPool* pool_, int32_t index_) {
  // The corners and value keep what the entry's previous use left, so Set must follow before they
  // are read.
  pool = pool_;
  index = index_;
  row = nullptr;
  owner = nullptr;
  flags = 0;
  extra[0] = extra[1] = extra[2] = 0;
}

void CHitRect::Set(CChunk* owner_, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t value_) {
  // The corners may come in either order: ax 10 and bx 4 store left 4 and right 10.
  left = ax < bx ? ax : bx;
  right = ax < bx ? bx : ax;
  low = ay < by ? ay : by;
  high = ay < by ? by : ay;
  value = value_;
  SetOwner(owner_);
}

void CHitRect::SetOwner(CChunk* owner_) {
  // A previous owner is not told, so an entry that already has one must be released first.
  owner = owner_;
  if (owner) owner->AddHitRectRef(pool, index);
}

void CHitRect::Release() {
  // The owner finds its reference by index, so this must run before the index is freed and reused.
  if (owner) owner->RemoveHitRectRef(index, false);  // clears owner
  owner = nullptr;
  if (row) row->RemoveHitRef(index, flags);
  pool = nullptr;
}

bool CHitRect::AcceptsTool(uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  return owner && owner->MatchesToolFilter(this, toolFlags, toolId, mode);
}

void CHitRect::DrawOwner(CScorePainter& painter, int32_t drawFlags, bool clip, int32_t arg) {
  if (clip && row && row->IsOutsideClip(painter, *this)) return;
  if (!owner || !owner->IsDisplayed()) return;
  if (owner->IsSelected()) drawFlags |= CChunk::kDrawSelected;
  if (owner->IsHighlighted()) drawFlags |= CChunk::kDrawHighlighted;
  // A hidden owner is still drawn, with a flag added; IsDisplayed is the test that stops drawing.
  if (owner->IsHidden()) drawFlags |= CChunk::kDrawHidden;
  owner->Draw(painter, this, drawFlags, arg);
}

void CHitRect::RedrawOwner(CScorePainter& painter, const IStaffRow* onRow, int32_t drawFlags, int32_t arg) {
  if (owner) owner->DrawHitRects(painter, onRow ? onRow->GetStaff() : nullptr, drawFlags, arg);
}

void CHitRect::Highlight() {
  if (owner) owner->Highlight();
}

void CHitRect::Unhighlight() {
  if (owner) owner->Unhighlight();
}

void CHitRect::AddOwnerHandles(CHandlePool& handlePool, std::vector<int32_t>& handleList) {
  if (!owner || !row) return;
  if (row->IsOssiaRow() && owner->GetTag() == ruz::MakeTag("brln")) return;
  owner->AddHandles(handlePool, handleList, *this);
}

int32_t CHitRect::GetUnitSize() const { return row ? row->GetLineDistance() : 0; }

bool CHitRect::Overlaps(const CHitRect& other) const {
  // Centres and half sizes in 64 bits: placement words use the full 32-bit range.
  const int64_t cx = (int64_t(left) + right) / 2, cy = (int64_t(low) + high) / 2;
  const int64_t hx = std::llabs(int64_t(right) - left) / 2, hy = std::llabs(int64_t(high) - low) / 2;
  const int64_t ocx = (int64_t(other.left) + other.right) / 2, ocy = (int64_t(other.low) + other.high) / 2;
  const int64_t ohx = std::llabs(int64_t(other.right) - other.left) / 2;
  const int64_t ohy = std::llabs(int64_t(other.high) - other.low) / 2;
  // Spans meet when their centres are no further apart than the sum of the half sizes, so touching
  // edges count: 0 to 10 and 10 to 20 have centres 5 and 15 and half sizes 5, and 15 <= 5 + 5 + 5.
  return ocx >= cx - hx - ohx && ocx <= cx + hx + ohx && ocy >= cy - hy - ohy && ocy <= cy + hy + ohy;
}

int32_t CHitPool::NewRect() {
  const int32_t index = TakeIndex();
  // The entry is looked up only after TakeIndex, which may grow the pool and move the entries.
  Get(index)->Init(this, index);
  return index;
}

void CHitPool::ReleaseRect(int32_t index) {
  // A repeated release or an index outside the pool ends here, so Get below cannot return null.
  if (!IsInUse(index)) return;
  Get(index)->Release();
  FreeIndex(index);
}

// ---- CEditHandle ------------------------------------------------------------------------------

void CEditHandle::Init(CHandlePool* pool_, int32_t index_) {
  pool = pool_;
  index = index_;
  row = nullptr;
  // A reused entry must not point at the owner of its previous life.
  owner = nullptr;
  margin = 0;
  flags = 0;
  partner = -1;
}

void CEditHandle::Set(int32_t x_, int32_t y_, int32_t yMode_, CChunk* owner_, int32_t kind_) {
  x = x_;
  y = y_;
  yMode = yMode_;
  owner = owner_;
  kind = kind_;
  if (owner) owner->AddHandleRef(pool, index);
}

void CEditHandle::Release() {
  if (owner) owner->RemoveHandleRef(index, false);
  owner = nullptr;
  if (row) row->RemoveHandleRef(index);
  if (CEditHandle* other = GetPartner()) {
    // The other side is unlinked only while it still points back here, which spares a newer
    // pairing.
    if (other->partner == index) other->partner = -1;
  }
  partner = -1;
}

CEditHandle* CEditHandle::GetPartner() const {
  if (partner < 0 || !pool) return nullptr;
  return pool->Get(partner);
}

void CEditHandle::SetNext(CEditHandle& other) {
  if (&other == this) return;
  // Both old partners are unlinked first: with A-B and C-D paired, A.SetNext(C) leaves B and D at
  // -1. Partners are stored as indices, so both handles must come from the same pool.
  if (CEditHandle* old = GetPartner()) {
    if (old->partner == index) old->partner = -1;
  }
  if (CEditHandle* old = other.GetPartner()) {
    if (old->partner == other.index) old->partner = -1;
  }
  partner = other.index;
  other.partner = index;
}

CEditHandle::Key CEditHandle::GetKey() const {
  return Key{owner ? owner->GetObjectId() : 0, yMode, kind};
}

bool CEditHandle::MovesWithSelection() const { return owner && owner->MovesWithSelection(); }

void CEditHandle::SetCoveredStemsHighlighted(bool on) {
  if (auto* piece = dynamic_cast<ILongChunkPiece*>(owner)) piece->SetCoveredStemsHighlighted(on);
}

void CEditHandle::Drag(int32_t newX, int32_t newY, CUndoTransaction* undo) {
  if (!owner) return;
  CChunk* target = owner;
  SetCoveredStemsHighlighted(false);
  const int32_t leftX = row ? row->GetLeftX() : 0;
  // Row-relative handles get x from the row's left edge: newX 150 with leftX 100 passes 50.
  if (flags & kRowRelative) {
    target->DragEdit(*this, newX - leftX, newY, undo);
  } else if (row) {
    int32_t inBar = 0;
    auto* measureChunk = dynamic_cast<CMeasureChunk*>(target);
    if (measureChunk && measureChunk->IsMeasureChunk()) {
      // A measure chunk is dragged in the coordinates of its own measure, other owners in those of
      // the measure found at x; when the row cannot convert x, the owner is not called.
      if (row->GetXInMeasure(measureChunk->GetMeasure(), newX, inBar)) target->DragEdit(*this, inBar, newY, undo);
    } else if (row->FindMeasureAtX(newX, inBar)) {
      target->DragEdit(*this, inBar, newY, undo);
    }
  }
  SetCoveredStemsHighlighted(true);
}

void CEditHandle::MoveTo(int32_t newX, int32_t newY, CUndoTransaction* undo) {
  // The group move takes the offset from the stored x and y, whereas Drag takes the new position
  // itself.
  if (MovesWithSelection() && row) {
    row->MoveHandleGroup(*this, newX - x, newY - y, undo);
    return;
  }
  Drag(newX, newY, undo);
}

void CEditHandle::EndDrag() { SetCoveredStemsHighlighted(true); }

int32_t CHandlePool::NewHandle() {
  const int32_t index = TakeIndex();
  Get(index)->Init(this, index);
  return index;
}

void CHandlePool::ReleaseHandle(int32_t index) {
  if (!IsInUse(index)) return;
  Get(index)->Release();
  FreeIndex(index);
}

// ---- Controller points and staff markers --------------------------------------------------------

int32_t CControllerPointPool::NewPoint() {
  const int32_t index = TakeIndex();
  CControllerPoint* point = Get(index);
  point->pool = this;
  point->index = index;
  point->row = nullptr;
  point->owner = nullptr;
  point->flags = 0;
  return index;
}

void CControllerPointPool::ReleasePoint(int32_t index) {
  if (!IsInUse(index)) return;
  // Only the pool link is cleared; neither row nor owner is told.
  Get(index)->pool = nullptr;
  FreeIndex(index);
}

int32_t CStaffMarkerPool::NewMarker() {
  const int32_t index = TakeIndex();
  CStaffMarker* marker = Get(index);
  *marker = CStaffMarker{};
  // The reset above also wipes pool and index, so they are filled in after it.
  marker->pool = this;
  marker->index = index;
  return index;
}

void CStaffMarkerPool::ReleaseMarker(int32_t index) {
  if (!IsInUse(index)) return;
  Get(index)->pool = nullptr;
  FreeIndex(index);
}
