#pragma once
// A chunk: an object kept inside a measure or a vertical event, as the editor and the
// painter see it. It keeps the indices of the hit rectangles and edit handles the painter
// registered for it, so that it can redraw them and, when it goes, give them back.
#include <cstdint>
#include <vector>

#include "score/model/ScoreObject.h"

namespace cant::render {
class CScorePainter;  // render/ScorePainter.h
}
using cant::render::CScorePainter;
class CStaff;
class CUndoTransaction;
class CHitPool;
class CHitRect;
class CHandlePool;
class CEditHandle;

class CChunk : public CScoreObject {
 public:
  // Drawing flags handed to Draw.
  static constexpr int32_t kDrawSelected = 0x1;
  static constexpr int32_t kDrawHighlighted = 0x2;
  static constexpr int32_t kDrawCurrentStaff = 0x8;
  static constexpr int32_t kDrawHidden = 0x10;

  CChunk(uint32_t tag, uint32_t id) : CScoreObject(tag, id) {}
  // Releases every hit rectangle and handle still listed, so no pool entry points here.
  ~CChunk() override;

  void ReadBody(RuzStreamReader& reader) override { ResetLinkIds(); }

  virtual bool IsHidden() const { return m_hidden; }
  virtual void SetHidden(bool hidden) { m_hidden = hidden; }
  virtual void AddHandleRef(CHandlePool* pool, int32_t index);
  // Removes the index from the handle list; with release the handle is released and its
  // index freed.
  virtual void RemoveHandleRef(int32_t index, bool release);
  virtual void DragEdit(CEditHandle& dragState, int32_t x, int32_t y, CUndoTransaction* transaction) {}
  virtual void AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) {}
  virtual void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) = 0;
  virtual bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) { return false; }
  // Nothing when the chunk does not hold the index; otherwise every occurrence leaves the
  // list and the entry forgets the chunk; with release the entry also leaves its row and
  // its index is freed.
  virtual void RemoveHitRectRef(int32_t index, bool release);
  // Empties the hit-rectangle list without touching the pool.
  virtual void ClearHitRectRefs() { m_hitRects.clear(); }
  virtual void AddHitRectRef(CHitPool* pool, int32_t index);
  virtual void ChangeVoice(CUndoTransaction* transaction, int32_t voice) {}
  virtual bool HasContent() const { return true; }
  virtual int32_t GetVoice() const { return -1; }
  virtual CChunk* FindChildById(uint32_t id) { return nullptr; }
  virtual bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
    return false;
  }
  virtual int32_t GetToolId() const = 0;
  virtual int32_t GetAttributeToolId1(const CHitRect* rect) const { return 0; }
  virtual int32_t GetAttributeToolId2(const CHitRect* rect) const { return 0; }
  virtual int32_t GetAttributeToolId3(const CHitRect* rect) const { return 0; }
  virtual int32_t GetAttributeToolId4(const CHitRect* rect) const { return 0; }
  virtual bool IsSimpleMeasureChunk() const { return false; }
  virtual bool IsMeasureChunk() const { return false; }
  // Header, body, end of record, then the sub-records of owned children.
  virtual void WriteRecord(RuzStreamWriter& writer, bool selectionOnly);
  virtual void WriteSubRecords(RuzStreamWriter& writer, bool selectionOnly) {}
  virtual bool MovesWithSelection() const { return IsSelected(); }
  virtual bool IsLongChunkEnd() const { return false; }
  virtual void WriteBody(RuzStreamWriter& writer, bool selectionOnly) {}
  // False for a chunk that is not drawn at all (a tempo mark whose display kind is 0).
  virtual bool IsDisplayed() const { return true; }

  // The entry of the first listed hit rectangle, or null.
  CHitRect* GetFirstHitRect() const;
  // The first listed piece on the staff (any staff when null), or null.
  CHitRect* FindHitRectOnStaff(const CStaff* staff) const;
  // Draws every listed piece, flag 8 set for the pieces on `staff` (all when null).
  void DrawHitRects(CScorePainter& painter, const CStaff* staff, int32_t flags, int32_t extra);
  // Draws the pieces on `staff` only, flag 8 set when it is the current staff.
  void DrawHitRectsOnStaff(const CStaff* staff, CScorePainter& painter, const CStaff* currentStaff,
                           int32_t flags, int32_t extra);

  const std::vector<int32_t>& GetHitRectRefs() const { return m_hitRects; }
  const std::vector<int32_t>& GetHandleRefs() const { return m_handles; }
  CHitPool* GetHitPool() const { return m_hitPool; }
  CHandlePool* GetHandlePool() const { return m_handlePool; }

 private:
  void DrawPiece(CScorePainter& painter, CHitRect& rect, int32_t flags, int32_t extra);

  std::vector<int32_t> m_hitRects;
  std::vector<int32_t> m_handles;
  bool m_hidden = false;
  CHitPool* m_hitPool = nullptr;
  CHandlePool* m_handlePool = nullptr;
};
