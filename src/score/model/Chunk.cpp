/*
 * Links a chunk to the hit rectangles and edit handles that stand for it on screen. The chunk
 * stores only pool indices, so an entry is looked up through the pool at each use and may come
 * back null. Removal takes the index off the list before it touches the pool, which lets a release
 * call back here without harm. Drawing walks a copy of the list, selects each piece's row on the
 * painter and hands the piece to Draw through DrawPiece.
 */
#include "score/model/Chunk.h"

#include <algorithm>

#include "score/model/HitPool.h"
#include "score/model/ScoreModelSeams.h"

CChunk::~CChunk() {
  // Copies: releasing an entry calls back into the lists.
  const std::vector<int32_t> rects = m_hitRects;
  for (int32_t index : rects) RemoveHitRectRef(index, true);
  const std::vector<int32_t> handles = m_handles;
  for (int32_t index : handles) RemoveHandleRef(index, true);
}

// One pool pointer serves the whole list, so all listed indices must come from the pool passed
// last.
void CChunk::AddHandleRef(CHandlePool* pool, int32_t index) {
  m_handlePool = pool;
  m_handles.push_back(index);
}

void CChunk::RemoveHandleRef(int32_t index, bool release) {
  const auto it = std::remove(m_handles.begin(), m_handles.end(), index);
  // An index that is not listed ends here; this is what stops a nested call for an index already
  // being released.
  if (it == m_handles.end()) return;
  m_handles.erase(it, m_handles.end());
  if (!release || !m_handlePool) return;
  CEditHandle* handle = m_handlePool->Get(index);
  if (handle && handle->owner == this) handle->owner = nullptr;  // no call back here
  m_handlePool->ReleaseHandle(index);
}

void CChunk::AddHitRectRef(CHitPool* pool, int32_t index) {
  m_hitPool = pool;
  m_hitRects.push_back(index);
}

void CChunk::RemoveHitRectRef(int32_t index, bool release) {
  const auto it = std::remove(m_hitRects.begin(), m_hitRects.end(), index);
  if (it == m_hitRects.end()) return;
  m_hitRects.erase(it, m_hitRects.end());
  if (!m_hitPool) return;
  CHitRect* rect = m_hitPool->Get(index);
  // Done with or without release, unlike the handle version; an entry that already has another
  // owner keeps it.
  if (rect && rect->owner == this) rect->owner = nullptr;
  if (release) m_hitPool->ReleaseRect(index);
}

void CChunk::WriteRecord(RuzStreamWriter& writer, bool selectionOnly) {
  writer.BeginRecord(GetTag(), GetObjectId());
  WriteBody(writer, selectionOnly);
  writer.EndRecord();
  // Sub-records follow the closed record, so they are not nested inside it.
  WriteSubRecords(writer, selectionOnly);
}

CHitRect* CChunk::GetFirstHitRect() const {
  if (m_hitRects.empty() || !m_hitPool) return nullptr;
  return m_hitPool->Get(m_hitRects.front());
}

CHitRect* CChunk::FindHitRectOnStaff(const CStaff* staff) const {
  if (!m_hitPool) return nullptr;
  for (int32_t index : m_hitRects) {
    CHitRect* rect = m_hitPool->Get(index);
    if (!rect) continue;
    // With no staff given, the first live entry wins, even one without a row.
    if (!staff) return rect;
    if (rect->row && rect->row->GetStaff() == staff) return rect;
  }
  return nullptr;
}

void CChunk::DrawPiece(CScorePainter& painter, CHitRect& rect, int32_t flags, int32_t extra) {
  // An index may resolve to an entry that another chunk owns, and that must not be drawn as this
  // one.
  if (rect.owner != this || !IsDisplayed()) return;
  if (IsSelected()) flags |= kDrawSelected;
  if (IsHighlighted()) flags |= kDrawHighlighted;
  if (IsHidden()) flags |= kDrawHidden;
  Draw(painter, &rect, flags, extra);
}

void CChunk::DrawHitRects(CScorePainter& painter, const CStaff* staff, int32_t flags, int32_t extra) {
  if (!m_hitPool) return;
  const void* previous = nullptr;
  const IStaffRow* selectedOn = nullptr;
  // A copy: drawing must not be disturbed by a list that changes meanwhile.
  const std::vector<int32_t> rects = m_hitRects;
  for (int32_t index : rects) {
    CHitRect* rect = m_hitPool->Get(index);
    if (!rect) continue;
    if (rect->row) {
      const void* before = rect->row->SelectOnPainter(painter);
      // Only the first selection yields the painter's state from before the loop. The test is on
      // selectedOn because previous may be null.
      if (!selectedOn) {
        previous = before;
        selectedOn = rect->row;
      }
    }
    const bool current = !staff || (rect->row && rect->row->GetStaff() == staff);
    // The bit is cleared as well as set: flags 0x9 become 0x1 for a piece on another staff.
    const int32_t pieceFlags = current ? (flags | kDrawCurrentStaff) : (flags & ~kDrawCurrentStaff);
    DrawPiece(painter, *rect, pieceFlags, extra);
  }
  if (selectedOn) selectedOn->RestorePainterStaff(painter, previous);
}

void CChunk::DrawHitRectsOnStaff(const CStaff* staff, CScorePainter& painter, const CStaff* currentStaff,
                                 int32_t flags, int32_t extra) {
  if (!m_hitPool) return;
  const void* previous = nullptr;
  const IStaffRow* selectedOn = nullptr;
  const std::vector<int32_t> rects = m_hitRects;
  for (int32_t index : rects) {
    CHitRect* rect = m_hitPool->Get(index);
    // Pieces without a row are skipped here, whereas DrawHitRects draws them.
    if (!rect || !rect->row || rect->row->GetStaff() != staff) continue;
    const void* before = rect->row->SelectOnPainter(painter);
    if (!selectedOn) {
      previous = before;
      selectedOn = rect->row;
    }
    const int32_t pieceFlags = staff == currentStaff ? (flags | kDrawCurrentStaff) : (flags & ~kDrawCurrentStaff);
    DrawPiece(painter, *rect, pieceFlags, extra);
  }
  if (selectedOn) selectedOn->RestorePainterStaff(painter, previous);
}
