#pragma once
// Tempo changes: accelerando ("accel."), decel. ("decel.") and ritenuto ("rit."). The mark
// covers the vertical events from its start anchor to its end anchor (to the staff's end
// without an end anchor) and moves the tempo from the begin to the end percentage of the
// tempo in force where it begins.
#include <string>
#include <vector>

#include "score/model/VerticalEventChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/MarkMidiGroup.h"

class CTempoChunkData : public CLongChunkData, public IEventTempoMark {
 public:
  CTempoChunkData(uint32_t tag, uint32_t id);
  // Covered events forget the mark; the group goes.
  ~CTempoChunkData() override;

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  bool HasBasePitch() const override { return true; }
  uint32_t GetBasePitchEx() const override { return m_basePitch; }
  void SetBasePitchEx(uint32_t word) override { m_basePitch = word; }
  // IEventTempoMark: the event is going.
  void RemoveCoveredEvent(CVerticalEventChunk* event) override;
  // An anchor stays where it is only while the mark covers fewer than two events and the
  // anchor already lies on its side of the event.
  void PullAnchorsUndoable(CUndoTransaction* transaction, const CVerticalEventChunk* event, int32_t position) override;

  // From the start anchor along the staff to the end anchor (or the staff's end); nothing
  // without a start anchor.
  void CollectCoveredEvents();
  void ClearCovered();
  const std::vector<CVerticalEventChunk*>& GetCovered() const { return m_covered; }
  CVerticalEventChunk* GetFirstCovered() const { return m_covered.empty() ? nullptr : m_covered.front(); }
  CVerticalEventChunk* GetLastCovered() const { return m_covered.empty() ? nullptr : m_covered.back(); }
  void SetCoveredHighlighted(bool on);

  // Percentages are kept within 1..65535.
  int32_t GetBeginValue() const { return m_begin; }
  int32_t GetEndValue() const { return m_end; }
  void SetBeginValue(int32_t value);
  void SetEndValue(int32_t value);

  IChunkNoteGroup* GetMidiGroup() const { return m_midi.Get(); }
  void SetMidiGroup(std::unique_ptr<IChunkNoteGroup> group) { m_midi.Set(std::move(group)); }
  void UpdateMidiGroup() override { m_midi.Update(); }

  static int32_t ClampPercent(int64_t value);

 protected:
  uint32_t m_basePitch = kDefaultPlacement;
  int32_t m_begin = 100;
  int32_t m_end = 150;

 private:
  CMarkMidiGroup m_midi;
  std::vector<CVerticalEventChunk*> m_covered;
};

class CAccelerandoChunkData : public CTempoChunkData {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("acc-");
  static constexpr uint32_t kPieceTag = ruz::MakeTag("acc~");
  static constexpr int32_t kAccelerando = 3;
  static constexpr int32_t kDecel = 4;
  static constexpr int32_t kRitenuto = 9;

  // Any kind but 4 and 9 makes an accelerando.
  CAccelerandoChunkData(uint32_t id, int32_t kind);

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void RebuildChunks() override;
  bool IsComplete() const override { return true; }
  int32_t GetKind() const override { return m_kind; }
  int32_t GetEndMargin(int32_t unit) const override { return unit * 9 / 8; }
  CLongChunk* CreatePiece(uint32_t id) override;
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t flag) override;
  void SetUncommonName(const std::string& text) override { m_name = text; }
  std::string GetUncommonName() const override { return m_name; }
  void CollectCoveredStems() override { CollectCoveredEvents(); }
  CLongChunkData* PasteCopy(CStaff* target, CUndoTransaction* transaction, const CPasteAssociationsMap& map,
                            int32_t offset) override {
    return PasteAnchored(target, transaction, map, offset);
  }
  void CopyProperties(CUndoTransaction* transaction, const CLongChunkData& source) override;

  // Step "Accelerando/descelerando properties": recorded when the transaction can, else set
  // at once.
  bool ChangeBeginEndValues(CUndoTransaction* transaction, int32_t begin, int32_t end);

 private:
  int32_t m_kind;
  std::string m_name;
};

class CAccelerandoChunk : public CLongChunk {
 public:
  CAccelerandoChunk(uint32_t id, CAccelerandoChunkData* data) : CLongChunk(id, CAccelerandoChunkData::kPieceTag, data) {}
  int32_t GetToolId() const override;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t unit, std::vector<int32_t>& list,
                   int32_t extra) override;
  bool MatchesToolFilter(uint32_t toolWord, int32_t command, uint32_t flags) const;
};
