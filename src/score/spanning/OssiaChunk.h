#pragma once
// Ossias: the stretch of an ossia staff that is in use. The pieces draw nothing; their hit
// rectangles are the ranges in which the ossia staff's row shows and accepts symbols.
#include "score/spanning/LongChunk.h"

class COssiaChunkData : public CLongChunkData {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("oss-");
  static constexpr uint32_t kPieceTag = ruz::MakeTag("oss~");
  static constexpr uint32_t kPlacement = 0x8800400;

  explicit COssiaChunkData(uint32_t id) : CLongChunkData(kTag, id) {}

  bool IsComplete() const override { return true; }
  // Whole bar columns unless an anchor stands inside its bar.
  void UpdateChunkExtents() override;
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t flag) override;
  // Ends within 5 % of a bar edge snap to it; ends in one bar keep their order.
  void NormalizeEnds(CUndoTransaction* transaction) override;
  bool HasBasePitch() const override { return true; }
  uint32_t GetBasePitchEx() const override { return kPlacement; }
  CLongChunk* CreatePiece(uint32_t id) override;
  CLongChunkData* PasteCopy(CStaff* target, CUndoTransaction* transaction, const CPasteAssociationsMap& map,
                            int32_t offset) override {
    return PasteAnchored(target, transaction, map, offset);
  }
};

class CMeasure;

// A new ossia on the staff of the first bar, anchored at the two places (positions in 1/32768
// of the bar), recorded in the open step; null when it could not be made.
COssiaChunkData* CreateOssiaUndoable(CUndoTransaction* transaction, CMeasure& startBar, int32_t startPosition,
                                     CMeasure& endBar, int32_t endPosition);

class COssiaChunk : public CLongChunk {
 public:
  COssiaChunk(uint32_t id, COssiaChunkData* data) : CLongChunk(id, COssiaChunkData::kPieceTag, data) {}
  uint32_t GetBasePitchEx() const override { return COssiaChunkData::kPlacement; }
  // One rectangle over the piece's x range, a step either side of the placement word: the
  // ossia staff's row shows and accepts symbols inside it.
  void AddHitRects(CHitPool& pool, int32_t left, int32_t unit, std::vector<int32_t>& list, int32_t extra) override;
};
