#pragma once
// Dynamics ranges: the notes between the two anchors (of one voice or all) grow louder or
// softer from the begin velocity to the end velocity. Two kinds: the written word
// ("crescendo" / "decrescendo" with a dashed continuation, 'cre-') and the hairpin ('dyn-').
#include <string>
#include <vector>

#include "score/model/StemChunk.h"
#include "score/spanning/CoveredStems.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/MarkMidiGroup.h"

class CDynamicsChunkData : public CLongChunkData, public IStemSlur {
 public:
  static constexpr int32_t kCrescendo = 1;
  static constexpr int32_t kDecrescendo = 2;

  // An unknown tag or a kind other than 1 and 2 gives a crescendo of 40 to 110.
  CDynamicsChunkData(uint32_t tag, uint32_t id, int32_t kind);
  // Covered stems forget the mark; the group goes.
  ~CDynamicsChunkData() override;

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void RebuildChunks() override;
  bool IsComplete() const override { return true; }
  int32_t GetKind() const override { return m_kind; }
  bool HasBasePitch() const override { return true; }
  uint32_t GetBasePitchEx() const override { return m_basePitch; }
  void SetBasePitchEx(uint32_t word) override { m_basePitch = word; }
  int32_t GetVoice() const override { return m_voice; }
  void SetVoice(int32_t voice) override { m_voice = voice; }
  int32_t GetEndMargin(int32_t unit) const override { return unit * 9 / 8; }
  void CollectCoveredStems() override;
  // IStemSlur: the stem is going.
  void RemoveCoveredStem(CStemChunk* stem) override;

  void ClearCoveredStems() { m_stems.Release(); }
  const std::vector<CStemChunk*>& GetCoveredStems() const { return m_stems.Get(); }
  void SetCoveredHighlighted(bool on) { m_stems.SetHighlighted(on); }
  bool IsFirstCoveredEvent(const CVerticalEventChunk* event) const;
  bool IsLastCoveredEvent(const CVerticalEventChunk* event) const;

  // Velocities are kept within 0..127.
  int32_t GetBeginValue() const { return m_begin; }
  int32_t GetEndValue() const { return m_end; }
  void SetBeginVelocity(int32_t velocity);
  void SetEndVelocity(int32_t velocity);
  void SetVelocitiesRaw(int32_t begin, int32_t end);
  // Step "Dynamics properties": recorded with history, else set at once.
  bool ChangeVelocities(CUndoTransaction* transaction, int32_t begin, int32_t end);

  // The performing group (made by the score-to-MIDI bridge).
  IChunkNoteGroup* GetMidiGroup() const { return m_midi.Get(); }
  void SetMidiGroup(std::unique_ptr<IChunkNoteGroup> group) { m_midi.Set(std::move(group)); }
  void UpdateMidiGroup() override { m_midi.Update(); }

 protected:
  int32_t m_kind;

 private:
  CMarkMidiGroup m_midi;
  CCoveredStems m_stems;
  int32_t m_begin = 40;
  int32_t m_end = 110;
  int32_t m_voice = -1;
  uint32_t m_basePitch = kDefaultPlacement;
};

// ---- The written word ----------------------------------------------------------------------
class CCrescendoChunkData : public CDynamicsChunkData {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("cre-");
  static constexpr uint32_t kPieceTag = ruz::MakeTag("cre~");

  CCrescendoChunkData(uint32_t id, int32_t kind) : CDynamicsChunkData(kTag, id, kind) {}

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  CLongChunk* CreatePiece(uint32_t id) override;
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t flag) override;
  void SetUncommonName(const std::string& text) override { m_name = text; }
  std::string GetUncommonName() const override { return m_name; }
  CLongChunkData* PasteCopy(CStaff* target, CUndoTransaction* transaction, const CPasteAssociationsMap& map,
                            int32_t offset) override {
    return PasteAnchored(target, transaction, map, offset);
  }
  void CopyProperties(CUndoTransaction* transaction, const CLongChunkData& source) override;

 private:
  std::string m_name;
};

class CCrescendoChunk : public CLongChunk {
 public:
  CCrescendoChunk(uint32_t id, CCrescendoChunkData* data) : CLongChunk(id, CCrescendoChunkData::kPieceTag, data) {}
  int32_t GetVoice() const override { return GetData() ? GetData()->GetVoice() : -1; }
  int32_t GetToolId() const override;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  // From the piece's start to its end (the last piece adds the end margin), one step below
  // to two steps above the placement word.
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t unit, std::vector<int32_t>& list,
                   int32_t extra) override;
  bool MatchesToolFilter(uint32_t toolWord, int32_t command, uint32_t flags) const;
};

// ---- The hairpin ---------------------------------------------------------------------------
class CHairpinChunkData : public CDynamicsChunkData {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("dyn-");
  static constexpr uint32_t kPieceTag = ruz::MakeTag("dyn~");
  static constexpr uint32_t kDefaultWord = 0x8801300;
  static constexpr int32_t kDefaultOpening = 512;
  static constexpr int32_t kSmallestDraggedOpening = 128;

  CHairpinChunkData(uint32_t id, int32_t kind);

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  CLongChunk* CreatePiece(uint32_t id) override;
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t flag) override;
  bool HasEditableProperty() const override { return true; }
  int32_t GetProperty0() const override { return m_opening; }
  void SetProperty0(int32_t value) override { m_opening = value; }
  int32_t GetOpening() const { return m_opening; }
  void SetOpening(int32_t value) { m_opening = value; }
  CLongChunkData* PasteCopy(CStaff* target, CUndoTransaction* transaction, const CPasteAssociationsMap& map,
                            int32_t offset) override {
    return PasteAnchored(target, transaction, map, offset);
  }
  void CopyProperties(CUndoTransaction* transaction, const CLongChunkData& source) override;

  // A whole hairpin with its anchors, recorded (importers).
  static CHairpinChunkData* Create(CUndoTransaction* transaction, IChunkMeasure& startBar, int32_t startPosition,
                                   IChunkMeasure& endBar, int32_t endPosition, int32_t kind);

 private:
  int32_t m_opening = kDefaultOpening;
};

// What a hairpin piece hands the painter: the whole hairpin from xa to xb, the stretch of
// this piece from left to right, and the two line ends at the open end.
struct HairpinGeometry {
  int32_t xa, left, right, xb;
  bool crescendo;
  int32_t upper, lower;
  bool operator==(const HairpinGeometry&) const = default;
};

class CHarpinChunk : public CLongChunk {
 public:
  // Handle kind bits beyond start (1), end (2) and height (4).
  static constexpr int32_t kOpeningBit = 8;
  static constexpr int32_t kUpperLineBit = 16;
  static constexpr int32_t kLowerLineBit = 32;

  CHarpinChunk(uint32_t id, CHairpinChunkData* data) : CLongChunk(id, CHairpinChunkData::kPieceTag, data) {}
  CHairpinChunkData* GetHairpin() const { return static_cast<CHairpinChunkData*>(GetData()); }
  int32_t GetVoice() const override { return GetData() ? GetData()->GetVoice() : -1; }
  int32_t GetToolId() const override;
  HairpinGeometry GetGeometry(const CHitRect& rect) const;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  // Between the two lines' outer ends, from the piece's start to its end (the last piece adds
  // the end margin).
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t unit, std::vector<int32_t>& list,
                   int32_t extra) override;
  void AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) override;
  void DragEdit(CEditHandle& dragState, int32_t x, int32_t y, CUndoTransaction* transaction) override;
  bool MatchesToolFilter(uint32_t toolWord, int32_t command, uint32_t flags) const;
};
