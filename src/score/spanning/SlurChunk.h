#pragma once
// Slurs: an arc between two anchors of one staff, binding the stems it covers.
#include <memory>
#include <utility>

#include "score/model/ScoreModelSeams.h"
#include "score/model/StemChunk.h"
#include "score/spanning/ArcChunk.h"

class CSlurChunkData : public CArcChunkData, public IStemSlur {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("slu-");
  static constexpr uint32_t kPieceTag = ruz::MakeTag("slu~");
  static constexpr uint32_t kDefaultEndWord = 0x8800A00;
  static constexpr uint8_t kDefaultExtension = 25;

  explicit CSlurChunkData(uint32_t id);
  // Covered stems forget the slur.
  ~CSlurChunkData() override;

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void RebuildChunks() override;
  // One step "Delete legato": with history the visibility and the points are recorded so
  // that undo gives them back, then the anchors and the slur go; without, all go at once.
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t flag) override;
  int32_t GetVoice() const override { return m_voice; }
  void SetVoice(int32_t voice) override { m_voice = voice; }
  int32_t GetStartMargin(int32_t unit) const override { return unit * 9 / -16; }
  int32_t GetEndMargin(int32_t unit) const override { return unit * 9 / 32; }
  CLongChunk* CreatePiece(uint32_t id) override;

  // IStemSlur
  void RemoveCoveredStem(CStemChunk* stem) override;

  void CollectCoveredStems() override;
  void ClearCoveredStems();
  // Paste: nothing on a tablature staff or when a bar was not pasted or the end bar lies
  // before the start bar; the copy's ends follow the height of its first covered note.
  CLongChunkData* PasteCopy(CStaff* target, CUndoTransaction* transaction, const CPasteAssociationsMap& map,
                            int32_t offset) override;
  // The four points and the extension.
  void CopyProperties(CUndoTransaction* transaction, const CLongChunkData& source) override;
  // Recorded with history, else set at once.
  bool ChangeExtendDuration(CUndoTransaction* transaction, uint8_t value);
  uint8_t GetExtendDurationByte() const { return m_extend; }
  const std::vector<CStemChunk*>& GetCoveredStems() const { return m_stems; }
  int32_t GetExtendDurationValue() const { return m_extend & 0x7F; }
  bool IsExtendDurationOff() const { return (m_extend & 0x80) != 0; }
  void SetExtendDuration(uint8_t value) {
    m_extend = value;
    UpdateMidiGroup();
  }
  // The MIDI group performing the slur (made by the score-to-MIDI bridge, owned here); it takes
  // the covered stems' notes again and queues its bars whenever they or the extension change.
  IChunkNoteGroup* GetMidiGroup() const { return m_midiGroup.get(); }
  void SetMidiGroup(std::unique_ptr<IChunkNoteGroup> group) { m_midiGroup = std::move(group); }
  void UpdateMidiGroup() override {
    if (m_midiGroup) {
      m_midiGroup->Rebuild();
      m_midiGroup->UpdateMeasures();
    }
  }

 private:
  std::unique_ptr<IChunkNoteGroup> m_midiGroup;
  std::vector<CStemChunk*> m_stems;
  int32_t m_voice = -1;
  uint8_t m_extend = kDefaultExtension;
  uint8_t m_kept = 0;
};

class CSlurChunk : public CArcChunk {
 public:
  // Handle kinds are the curve point they move.
  static constexpr int32_t kHandleFlags = 2;

  CSlurChunk(uint32_t id, CSlurChunkData* data) : CArcChunk(id, CSlurChunkData::kPieceTag, data) {}
  int32_t GetVoice() const override { return GetData() ? GetData()->GetVoice() : -1; }
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t unit, std::vector<int32_t>& list,
                   int32_t extra) override;
  void AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) override;
  void DragEdit(CEditHandle& dragState, int32_t x, int32_t y, CUndoTransaction* transaction) override;

  CSlurChunkData* GetSlur() const { return static_cast<CSlurChunkData*>(GetData()); }
  // The piece's stretch of the curve in the frame [left, right] (layout x, placement words).
  // With clamp the ends keep the margins and the inner points stay between the ends.
  void ComputeCurve(int32_t xs[4], int32_t words[4], int32_t left, int32_t right, int32_t unit, bool clamp) const;
};

