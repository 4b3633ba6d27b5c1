#pragma once
// Rests ("rest"): the duration chunk of a rest in one voice slot, with one vertical position.
#include <cstdint>

#include "score/model/DurationChunk.h"

class CRestChunk : public CDurationChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("rest");
  static constexpr uint32_t kDefaultWord = 0x88004;

  CRestChunk(uint32_t id, int32_t durationCode, int32_t dots = 0);

  // Lower and upper extent of the glyph in staff steps by duration code.
  static void GlyphExtent(int32_t code, int32_t* lower, int32_t* upper);
  // Width in quarter head widths.
  static int32_t GetGlyphWidth(int32_t code);

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  void AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) override;
  void DragEdit(CEditHandle& dragState, int32_t x, int32_t y, CUndoTransaction* transaction) override;
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;
  int32_t GetToolId() const override;
  int32_t GetAttributeToolId1(const CHitRect* rect) const override;

  void UnhighlightAll() override { Unhighlight(); }
  bool AddNote(CNoteBaseChunk*) override { return false; }
  void RemoveNote(CNoteBaseChunk*) override {}
  bool CanHoldNotes() const override { return false; }
  int32_t GetLeftOverhang() const override { return 0; }
  int32_t GetDotOffset() const override { return GetGlyphWidth(GetDurationCode()) + GetHorizontalOffset(); }
  void AddHitRects(CHitPool& pool, int32_t lineRectIndex, int32_t unit, int32_t xOffset,
                   std::vector<int32_t>& list) override;
  CLongTremoloChunkData* GetTremoloData() const override { return nullptr; }
  bool IsFirstTremoloStem() const override { return false; }
  CDurationChunk* GetTiedChunk(int32_t) const override { return nullptr; }
  CNoteBaseChunk* CreateNote(uint32_t) override { return nullptr; }
  int32_t GetUpperY(bool stemOnly) const override;
  int32_t GetLowerY(bool stemOnly) const override;
  uint32_t GetPositionWord() const override { return m_word; }
  uint32_t GetPositionWord2() const override { return m_word; }
  bool IsInGraceEvent() const override;
  // Moves by steps; the staff selector never changes.
  void MovePositionUndoable(CUndoTransaction* transaction, int32_t stepDelta) override;
  bool IsUpFlagSet() const override;
  bool IsFlag2Set() const override;
  bool IsFlag3Set() const override;
  void CopyTo(CVerticalEventChunk* target, int32_t slot, CUndoTransaction* transaction,
              CPasteAssociationsMap* pasteMap, int32_t options) override;


  void SetPositionWord(uint32_t word);
  void SetBasePitchUndoable(CUndoTransaction* transaction, uint32_t word);

 private:
  uint32_t m_word = kDefaultWord;
};

CRestChunk* CreateRestUndoable(CUndoTransaction* transaction, CVerticalEventChunk* event, int32_t slot,
                               int32_t durationCode);

// Direct paths of the duration-chunk operations.
// A new chunk of the tag ("stem" or "rest") in the slot (the first free one when outside
// 0..3); null when the slot is taken or no slot is free.
CDurationChunk* DoInsertDurationChunk(CVerticalEventChunk* event, int32_t slot, uint32_t tag, int32_t durationCode,
                                      uint32_t id);
bool DoDeleteStem(CDurationChunk* chunk);
void DoSetStemHeight(CDurationChunk* stem, int32_t length);
void DoSetStemParam(CDurationChunk* chunk, int32_t index, int32_t value);
void DoSetDurationChunkVoice(CDurationChunk* chunk, int32_t voice);
