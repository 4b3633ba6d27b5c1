#pragma once
// Chunks placed at a horizontal position of one measure, and those with one packed vertical
// placement word besides (texts, tempo marks, guitar chords, the simple measure chunks).
//
// Position: 0 is the start and 32768 the end of the bar's content width (the bar column's
// width less its leading and trailing space).
#include <cstdint>
#include <string>
#include <vector>

#include "score/model/Chunk.h"

class IChunkMeasure;
class IPropertiesOwner;
class CPasteAssociationsMap;

class CMeasureChunk : public CChunk {
 public:
  static constexpr int32_t kBarEnd = 0x8000;
  // Drag kinds carried by the handle.
  static constexpr int32_t kDragHorizontal = 1;
  static constexpr int32_t kDragFree = 7;
  static constexpr int32_t kDragMeasureParam = 8;

  CMeasureChunk(uint32_t tag, uint32_t id) : CChunk(tag, id) {}

  // CChunk
  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;
  void DragEdit(CEditHandle& dragState, int32_t x, int32_t y, CUndoTransaction* transaction) override;
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  bool IsMeasureChunk() const override { return true; }
  // Three rows; row 0 holds exactly one id (0).
  void ResetLinkIds() override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;

  virtual bool IsLongChunk() const { return false; }
  // False for chunks that are made again after loading and never saved (pedal visitors).
  virtual bool IsWritten() const { return true; }
  // True for the tags of the visible pieces of spanning marks drawn per bar.
  virtual bool HasSpanPieceTag() const;
  virtual void UnhighlightAll() { Unhighlight(); }
  virtual void SetUncommonName(const std::string& text) {}
  virtual std::string GetUncommonName() const { return {}; }
  // False when the chunk already belongs to that measure (or none is given). A previous
  // measure is not left: callers detach first.
  virtual bool AttachToMeasure(IChunkMeasure* measure);
  // False when the measure is not the chunk's. With deleteChunk the chunk is gone on return.
  virtual bool DetachFromMeasure(IChunkMeasure* measure, bool deleteChunk, CScoreObjectList* removed);
  virtual void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t headWidth, std::vector<int32_t>& list,
                           int32_t extra) = 0;
  virtual void MoveToMeasureUndoable(CUndoTransaction* transaction, IChunkMeasure* measure, int32_t position);
  virtual void SetPositionUndoable(CUndoTransaction* transaction, int32_t position);
  // True when the chunk can take the position; a refusal may write a substitute.
  virtual bool CanSetPosition(int32_t position, int32_t* substitute) const { return true; }
  virtual void ChangeMeasureUndoable(CUndoTransaction* transaction, IChunkMeasure* measure);
  virtual uint32_t GetPlacement() const { return 0; }
  virtual void SetPlacementUndoable(CUndoTransaction* transaction, uint32_t placement) {}
  virtual bool AlignPositionUndoable(CUndoTransaction* transaction, CMeasureChunk& other);
  virtual void SetPositionRaw(int32_t position) { m_position = position; }
  virtual void Refresh() {}
  virtual bool IsAnySelected(uint32_t tagFilter) const { return IsSelected(); }
  virtual IPropertiesOwner* GetProperties() const;
  // Pastes a copy into the target measure (the position shifted); the copy or null.
  virtual CMeasureChunk* CopyTo(IChunkMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap* pasteMap,
                                int32_t flags, int32_t positionShift) {
    return nullptr;
  }
  // Time of the position in the bar (whole note = 172032), interpolated between the
  // vertical events around the chunk.
  virtual int32_t GetTimeOffset() const;

  IChunkMeasure* GetMeasure() const { return m_measure; }
  int32_t GetPosition() const { return m_position; }
  // x inside the bar column: lead + position x content / 32768, truncated.
  int32_t GetX() const;
  // How far from its bar column's left edge a chunk's x goes at most, either way (about 745 m
  // in layout units): a position far outside the bar, as a damaged file can hold, gives an x
  // far beyond any page that the layout and drawing can still add to and subtract from.
  static constexpr int32_t kFarthestX = 1 << 28;
  CStaff* GetStaff() const;
  // Bar column index in the high 32 bits, position in the low 32 bits.
  uint64_t GetOrderKey() const;
  // Opens the step "Change chunk visibility" around COpHideChunk; without a transaction
  // the flag is set directly.
  void SetHiddenUndoable(CUndoTransaction* transaction, bool hidden);
  void ChangeUncommonNameUndoable(CUndoTransaction* transaction, const std::string& text);

  // Position of an x inside the bar (relative to the bar's start), unclamped; 0 when the
  // bar has no content width.
  int32_t PositionFromX(int32_t x) const;

 private:
  IChunkMeasure* m_measure = nullptr;
  int32_t m_position = 0;
};

class CMeasureSimplePosChunk : public CMeasureChunk {
 public:
  static constexpr uint32_t kStaffMask = 0x2F000000;
  static constexpr uint32_t kOwnStaff = 0x8000000;
  static constexpr uint16_t kLastVersionWithoutHidden = 581;

  CMeasureSimplePosChunk(uint32_t id, uint32_t tag, uint32_t placement)
      : CMeasureChunk(tag, id), m_placement(placement) {}

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void DragEdit(CEditHandle& dragState, int32_t x, int32_t y, CUndoTransaction* transaction) override;
  void AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) override;
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  uint32_t GetPlacement() const override { return m_placement; }
  void SetPlacementUndoable(CUndoTransaction* transaction, uint32_t placement) override {
    ChangePlacementUndoable(transaction, placement);
  }

  // Records COpMeasureChunkSimplePosPitch; without an open step nothing changes.
  void ChangePlacementUndoable(CUndoTransaction* transaction, uint32_t placement);
  void SetPlacementRaw(uint32_t placement) { m_placement = placement; }

 private:
  uint32_t m_placement;
};
