#pragma once
// Marks of a bar that are a symbol at a position with a vertical placement word and a small
// kind number (breath marks, dynamics, expression texts, rehearsal marks, tempo words, pedal
// marks).
#include <cstdint>

#include "score/model/MeasureChunk.h"

class CSimpleMeasureChunk : public CMeasureSimplePosChunk {
 public:
  CSimpleMeasureChunk(uint32_t id, uint32_t tag, uint32_t placement) : CMeasureSimplePosChunk(id, tag, placement) {}

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void FinishLoad() override { RecomputeWidth(); }
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  bool IsSimpleMeasureChunk() const override { return true; }
  // One rectangle from half a space left of the x to width spaces right of it, and the
  // extents above and below the placement.
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t space, std::vector<int32_t>& list,
                   int32_t extra) override;
  CMeasureChunk* CopyTo(IChunkMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap* pasteMap,
                        int32_t flags, int32_t positionShift) override;

  // Staff steps the hit rectangle reaches above / below the placement.
  virtual int32_t GetExtentAbove() const { return 1; }
  virtual int32_t GetExtentBelow() const { return 1; }
  virtual void RecomputeWidth() {}

  int32_t GetWidth() const { return m_width; }
  void SetWidth(int32_t width) { m_width = width; }
  int32_t GetKind() const { return m_kind; }
  void SetKind(int32_t kind) { m_kind = kind; }
  int32_t GetSubtype() const override { return m_kind; }

 private:
  int32_t m_width = 2;
  int32_t m_kind = 0;
};

// Direct paths of the insert operations: a new chunk of the tag made by the registered
// creator (with `argument` as its kind or subtype), placed at the position and attached to
// the measure. Null when no class is registered for the tag.
CMeasureChunk* DoCreateMeasureChunk(IChunkMeasure* measure, uint32_t tag, int32_t position, uint32_t id,
                                    int32_t argument);
CMeasureChunk* DoCreateSimpleMeasureChunk(IChunkMeasure* measure, uint32_t tag, int32_t kind, uint32_t id,
                                          int32_t position);
