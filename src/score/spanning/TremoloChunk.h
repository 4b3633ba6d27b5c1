#pragma once
// Two-note tremolos: two stems of one voice joined by beam strokes and played as a rapid
// alternation of their notes. Its ends are the stems themselves (no anchors).
#include "score/model/StemChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/MarkMidiGroup.h"

class CLongTremoloChunkData : public CLongChunkData, public IStemSlur {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("tre-");
  static constexpr uint32_t kPieceTag = ruz::MakeTag("tre~");
  static constexpr int32_t kStrokesProperty = 2;
  static constexpr int32_t kMostStrokes = 8;

  explicit CLongTremoloChunkData(uint32_t id);
  // Both stems leave; the group goes.
  ~CLongTremoloChunkData() override;

  // CScoreObject
  bool GetSavedSelection() const override;
  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;
  void ResetLinkIds() override;

  // CLongChunkData
  bool IsHidden() const override;
  void RebuildChunks() override;
  void UpdateChunkExtents() override;
  bool IsComplete() const override { return m_first && m_second; }
  void AttachEnd(CLongChunkEnd*) override {}
  void DetachEnd(CLongChunkEnd*) override {}
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t flag) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  int32_t GetProperty(int32_t index) const override {
    return index == kStrokesProperty ? m_strokes : CLongChunkData::GetProperty(index);
  }
  int32_t SetProperty(int32_t index, int32_t value) override;
  int32_t GetVoice() const override;
  CLongChunk* CreatePiece(uint32_t id) override;
  // IStemSlur: the stem is going.
  void RemoveCoveredStem(CStemChunk* stem) override { RemoveStem(stem); }
  // The strokes follow a stem that changes direction or length.
  void OnStemLaidOut(CStemChunk*) override { UpdateChunkExtents(); }
  CStemChunk* GetPartnerStem(const CStemChunk* stem) const override {
    return stem == m_first || stem == m_second ? GetOtherStem(stem) : nullptr;
  }

  // The stem becomes the first when there is none, else the second; refused (false, nothing
  // changes) when both are taken or the stem is already one of them.
  bool AddStem(CStemChunk* stem);
  // Nothing changes for a stem that is neither end.
  void RemoveStem(CStemChunk* stem);
  CStemChunk* GetFirstStem() const { return m_first; }
  CStemChunk* GetSecondStem() const { return m_second; }
  CStemChunk* GetOtherStem(const CStemChunk* stem) const { return stem == m_first ? m_second : m_first; }
  // Strokes are kept within 1..8.
  int32_t GetStrokes() const { return m_strokes; }
  void SetStrokes(int32_t strokes);
  // The vertical ends of the two stems (placement words), from the last extent update.
  int32_t GetFirstEnd() const { return m_firstEnd; }
  int32_t GetSecondEnd() const { return m_secondEnd; }
  int32_t GetTotalLength() const { return m_total; }

  IChunkNoteGroup* GetMidiGroup() const { return m_midi.Get(); }
  void SetMidiGroup(std::unique_ptr<IChunkNoteGroup> group) { m_midi.Set(std::move(group)); }
  void UpdateMidiGroup() override { m_midi.Update(); }

 private:
  CMarkMidiGroup m_midi;
  CStemChunk* m_first = nullptr;
  CStemChunk* m_second = nullptr;
  int32_t m_strokes = 1;
  int32_t m_total = 1;
  int32_t m_firstEnd = 0;
  int32_t m_secondEnd = 0;
};

class CLongTremoloChunk : public CLongChunk {
 public:
  CLongTremoloChunk(uint32_t id, CLongTremoloChunkData* data) : CLongChunk(id, CLongTremoloChunkData::kPieceTag, data) {}
  CLongTremoloChunkData* GetTremolo() const { return static_cast<CLongTremoloChunkData*>(GetData()); }
  uint32_t GetBasePitchEx() const override { return 0; }
  int32_t GetVoice() const override { return GetData() ? GetData()->GetVoice() : -1; }
  void AddHandles(CHandlePool&, std::vector<int32_t>&, CHitRect&) override {}
  void DragEdit(CEditHandle&, int32_t, int32_t, CUndoTransaction*) override {}
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override {
    if (GetData()) GetData()->DeleteUndoable(transaction, extra);
    return true;
  }
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t unit, std::vector<int32_t>& list,
                   int32_t extra) override;
};

// A tremolo between the two stems, recorded when the transaction keeps history, else made at
// once on the first stem's staff. Null when it could not be made.
CLongTremoloChunkData* CreateTremoloUndoable(CUndoTransaction* transaction, CStemChunk& first, CStemChunk& second);
// "Delete tremolo": its own step when none is open; answers whether the deletion succeeded.
bool DeleteTremoloUndoable(CUndoTransaction* transaction, CLongTremoloChunkData& tremolo);
// The stem a tremolo on `stem` joins: the next stem of its voice in the bar, with the same
// duration code and dots; null when that is not so, when either stem stands in a grace event
// or already has a tremolo, or (eighths and shorter) when either is beamed.
CStemChunk* FindTremoloPartner(const CStemChunk& stem);
// "Insert tremolo" with a stroke count on a stem: a stem with a tremolo only takes the count;
// otherwise a tremolo with its partner is made (nothing without one) and the bar re-timed.
CLongTremoloChunkData* InsertTremoloUndoable(CUndoTransaction* transaction, CStemChunk& stem, int32_t strokes);
