#pragma once
// Trill lines: the notes of the stems between the anchors (of one voice or all) alternate
// with their upper neighbour, about the trill value's notes per quarter.
#include <vector>

#include "score/model/StemChunk.h"
#include "score/spanning/CoveredStems.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/MarkMidiGroup.h"

class CTrillChunkData : public CLongChunkData, public IStemSlur {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("tri-");
  static constexpr uint32_t kPieceTag = ruz::MakeTag("tri~");
  static constexpr int32_t kNoVoice = 0x7FFFFFFF;
  // Accidental codes of the upper note.
  static constexpr int32_t kNatural = 8;
  static constexpr int32_t kFlat = 32;
  static constexpr int32_t kSharp = 128;

  explicit CTrillChunkData(uint32_t id);
  // Covered stems forget the trill; the group goes.
  ~CTrillChunkData() override;

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void RebuildChunks() override;
  bool IsComplete() const override { return true; }
  bool ShowsAccidental() const override { return m_accidental != 0; }
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t flag) override;
  bool HasBasePitch() const override { return true; }
  uint32_t GetBasePitchEx() const override { return m_basePitch; }
  void SetBasePitchEx(uint32_t word) override { m_basePitch = word; }
  int32_t GetVoice() const override { return m_voice; }
  void SetVoice(int32_t voice) override { m_voice = voice; }
  int32_t GetEndMargin(int32_t unit) const override { return unit * 9 / 8; }
  CLongChunk* CreatePiece(uint32_t id) override;
  void CollectCoveredStems() override { CollectMembers(); }
  CLongChunkData* PasteCopy(CStaff* target, CUndoTransaction* transaction, const CPasteAssociationsMap& map,
                            int32_t offset) override {
    return PasteAnchored(target, transaction, map, offset);
  }
  void CopyProperties(CUndoTransaction* transaction, const CLongChunkData& source) override;
  // IStemSlur: the stem is going.
  void RemoveCoveredStem(CStemChunk* stem) override;

  void CollectMembers();
  void ClearMembers() { m_members.Release(); }
  const std::vector<CStemChunk*>& GetMembers() const { return m_members.Get(); }
  void SetCoveredHighlighted(bool on) { m_members.SetHighlighted(on); }

  // Notes per quarter: the stored value's low 6 bits (0: the trill plays nothing).
  int32_t GetTrillValue() const { return m_value & 0x3F; }
  int32_t GetStoredTrillValue() const { return m_value; }
  void SetTrillValue(int32_t value);
  int32_t GetAccidental() const { return m_accidental; }
  void SetAccidental(int32_t accidental);
  // Steps "Trill properties" and "Change trill accidental": recorded when the transaction
  // can, else set at once.
  bool ChangeTrillValue(CUndoTransaction* transaction, int32_t value);
  bool ChangeAccidental(CUndoTransaction* transaction, int32_t accidental);

  // A recognised trill that starts close to a vertical event is squeezed around it.
  void AlignAfterRecognition();

  IChunkNoteGroup* GetMidiGroup() const { return m_midi.Get(); }
  void SetMidiGroup(std::unique_ptr<IChunkNoteGroup> group) { m_midi.Set(std::move(group)); }
  void UpdateMidiGroup() override { m_midi.Update(); }

 private:
  CMarkMidiGroup m_midi;
  CCoveredStems m_members;
  uint32_t m_basePitch = kDefaultPlacement;
  int32_t m_voice = -1;
  int32_t m_value;
  int32_t m_accidental = 0;
};

class CTrillChunk : public CLongChunk {
 public:
  CTrillChunk(uint32_t id, CTrillChunkData* data) : CLongChunk(id, CTrillChunkData::kPieceTag, data) {}
  CTrillChunkData* GetTrill() const { return static_cast<CTrillChunkData*>(GetData()); }
  int32_t GetVoice() const override { return GetData() ? GetData()->GetVoice() : -1; }
  int32_t GetToolId() const override { return 16440; }
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  // From the piece's start to its end (the last piece adds the end margin), one step above
  // and below the line.
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t unit, std::vector<int32_t>& list,
                   int32_t extra) override;
  bool MatchesToolFilter(uint32_t toolWord, int32_t command, uint32_t flags) const;
};
