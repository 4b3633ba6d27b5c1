#pragma once
// Arcs: the shared layer of slurs and ties. The curve is one cubic Bézier laid out along
// the mark's unrolled axis (its pieces end to end): point 0 and point 3 hold the placement
// words of the ends (point 3's x is the total length), points 1 and 2 hold the inner
// control points as a distance from their end and an offset to their end's word.
#include "score/spanning/LongChunk.h"

struct ArcPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const ArcPoint& o) const { return x == o.x && y == o.y; }
};

class CArcChunkData : public CLongChunkData {
 public:
  CArcChunkData(uint32_t tag, uint32_t id);

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  // Records the four points (so an undone deletion gets its shape back) when the
  // transaction keeps history; always true.
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t flag) override;
  // The anchored extents, then point 3's x := the total width (at least 1).
  void UpdateChunkExtents() override;

  const ArcPoint& GetPoint(int32_t index) const { return m_points[index & 3]; }
  void SetPointRaw(int32_t index, int32_t x, int32_t y) { m_points[index & 3] = {x, y}; }
  uint32_t GetEndPlacement(bool start) const { return static_cast<uint32_t>(start ? m_points[0].y : m_points[3].y); }

  // Each records COpArcChangePoint (or, without operation factory or open step, sets the
  // point directly).
  bool ChangePoint(CUndoTransaction* transaction, int32_t index, int32_t x, int32_t y);
  bool ChangeEndPlacement(CUndoTransaction* transaction, bool start, uint32_t word);
  void ChangeHeightSigns(CUndoTransaction* transaction, bool upward);
  void NormalizeHeights(CUndoTransaction* transaction);
  // The inner offsets NormalizeHeights gives for end words s and e and current offsets.
  static void NormalizedOffsets(int32_t s, int32_t e, int32_t& offset1, int32_t& offset2);

 protected:
  // Point 3's x from the pieces' widths.
  void UpdateTotalLength();

 private:
  ArcPoint m_points[4];
};

class CArcChunk : public CLongChunk {
 public:
  CArcChunk(uint32_t id, uint32_t tag, CLongChunkData* data) : CLongChunk(id, tag, data) { m_ownSelection = true; }
};
