#pragma once
// Ottava lines: the stems between the anchors (of one voice or all) sound an octave higher
// (kind 5) or lower (any other kind).
#include "score/model/ScoreModelSeams.h"
#include "score/model/StemChunk.h"
#include "score/spanning/LongChunk.h"

class CAll8ChunkData : public CLongChunkData, public IStemOttava {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("al8-");
  static constexpr uint32_t kPieceTag = ruz::MakeTag("al8~");
  static constexpr int32_t kAlta = 5;
  static constexpr int32_t kBassa = 6;
  static constexpr int32_t kNoVoice = 0x7FFFFFFF;

  CAll8ChunkData(uint32_t id, int32_t kind);
  // Covered stems forget the line.
  ~CAll8ChunkData() override;

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void RebuildChunks() override;
  bool IsComplete() const override { return true; }
  int32_t GetKind() const override { return m_kind; }
  void SetKind(int32_t kind) { m_kind = kind; }
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t flag) override;
  bool HasBasePitch() const override { return true; }
  uint32_t GetBasePitchEx() const override { return m_basePitch; }
  void SetBasePitchEx(uint32_t word) override { m_basePitch = word; }
  int32_t GetVoice() const override { return m_voice; }
  void SetVoice(int32_t voice) override { m_voice = voice; }
  int32_t GetEndMargin(int32_t unit) const override { return unit * 9 / 8; }
  CLongChunk* CreatePiece(uint32_t id) override;

  // IStemOttava
  void RemoveStem(CStemChunk* stem) override;

  static uint32_t DefaultPlacement(int32_t kind) { return kind == kBassa ? 0x87FFA00u : 0x8801000u; }
  void CollectCoveredStems() override { CollectMembers(); }
  // Paste: the anchored paste with the same kind, then the voice; the height keeps the
  // default of the kind.
  CLongChunkData* PasteCopy(CStaff* target, CUndoTransaction* transaction, const CPasteAssociationsMap& map,
                            int32_t offset) override {
    return PasteAnchored(target, transaction, map, offset);
  }
  void CopyProperties(CUndoTransaction* transaction, const CLongChunkData& source) override;

  const std::vector<CStemChunk*>& GetMembers() const { return m_members; }
  // Every member forgets the line, then the stems of the covered voice between the anchors
  // take it.
  void CollectMembers();
  void ClearMembers();
  void SetCoveredHighlighted(bool on);

 private:
  std::vector<CStemChunk*> m_members;
  int32_t m_voice = -1;
  int32_t m_kind;
  uint32_t m_basePitch;
};

class CAll8Chunk : public CLongChunk, public ILongChunkPiece {
 public:
  CAll8Chunk(uint32_t id, CAll8ChunkData* data) : CLongChunk(id, CAll8ChunkData::kPieceTag, data) {}
  int32_t GetVoice() const override { return GetData() ? GetData()->GetVoice() : -1; }
  int32_t GetToolId() const override;
  void SetCoveredStemsHighlighted(bool on) override;
  uint32_t GetBasePitchEx() const override { return GetData() ? GetData()->GetBasePitchEx() : 0; }
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  // From the piece's start to its end (the last piece adds the end margin), one step above
  // and below the line.
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t unit, std::vector<int32_t>& list,
                   int32_t extra) override;
};
