#pragma once
// Barlines ("brln") stand between two bar columns of a part and are shared by all its
// staves; jump marks ("repe": D.C., D.S., Fine, Segno, Coda, ...) hang on them. A barline
// carries its kind, the endings it starts or closes, the number of passes of a repeat, a
// line-break hint and the bar number shown at it.
#include <cstdint>
#include <vector>

#include "score/model/Chunk.h"

class CSystem;
class CPart;
class CJumpChunk;
class CUndoTransaction;

class CBarlineChunk : public CChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("brln");
  enum Kind : int32_t {
    kSingle = 1, kDouble, kFinal, kLeftRepeat, kRightRepeat, kDoubleRepeat, kDoubleLeftRepeat, kFinalLeftRepeat
  };
  enum Param : int32_t { kParamKind = 0, kParamHidden = 1, kParamBreak = 2, kParamPasses = 3 };
  // Break hints (parameter 2).
  static constexpr int32_t kBreakNewLine = 1;
  static constexpr int32_t kBreakJoin = 2;
  static constexpr uint16_t kLastVersionWithoutPasses = 517;
  // Drag kinds of the barline's handle: the end of a line, between two bars of a line.
  static constexpr int32_t kDragLineEnd = 2;
  static constexpr int32_t kDragBetween = 4;

  explicit CBarlineChunk(uint32_t id) : CBarlineChunk(id, nullptr, kSingle) {}
  CBarlineChunk(uint32_t id, CPart* part, int32_t kind);
  // Deletes every jump still attached.
  ~CBarlineChunk() override;

  // ---- CScoreObject / CChunk ---------------------------------------------------------------
  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;
  void CollectInto(CScoreObjectList& list) override;
  // Drawn once per line through the line's last row (MeasureDraw.cpp).
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;
  // One handle on the top staff line, none on the copy at a line's start (BarlineDrag.cpp).
  void AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) override;
  // The handle dragged to x (relative to its row): at a line's end every bar of the line
  // widens or narrows with it; inside a line the bars on both sides give and take.
  void DragEdit(CEditHandle& dragState, int32_t x, int32_t y, CUndoTransaction* transaction) override;
  int32_t GetToolId() const override;
  void WriteSubRecords(RuzStreamWriter& writer, bool selectionOnly) override;
  // Row 0 two ids (left, right column), row 1 one id (part), row 2 the jump ids.
  void ResetLinkIds() override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;

  // ---- Values ------------------------------------------------------------------------------
  int32_t GetKind() const { return m_kind; }
  uint32_t GetEndingNumbers() const { return m_endingNumbers; }
  bool GetEndingEnd() const { return m_endingEnd; }
  int32_t GetPassCount() const { return m_passes; }
  int32_t GetBreakHint() const { return m_break; }
  int32_t GetBarNumber() const { return m_barNumber; }
  void SetBarNumber(int32_t number) { m_barNumber = number; }
  void SetEndingNumbersRaw(uint32_t mask) { m_endingNumbers = mask; }
  void SetEndingEndRaw(bool flag) { m_endingEnd = flag; }
  int32_t GetParam(int32_t number) const;
  void SetParam(int32_t number, int32_t value);
  void SetParamUndoable(CUndoTransaction* transaction, int32_t number, int32_t value);
  void SetEndingNumbersUndoable(CUndoTransaction* transaction, uint32_t mask);
  void SetEndingEndUndoable(CUndoTransaction* transaction, bool flag);
  void NormalizeEndingKind(CUndoTransaction* transaction);
  CBarlineChunk* FindEndingEnd() const;

  // ---- Columns and part --------------------------------------------------------------------
  CSystem* GetLeftSystem() const { return m_left; }
  CSystem* GetRightSystem() const { return m_right; }
  void SetLeftSystem(CSystem* column) { m_left = column; }
  void SetRightSystem(CSystem* column) { m_right = column; }
  CPart* GetPart() const { return m_part; }
  void SetPart(CPart* part) { m_part = part; }
  // Links the column on the right side (right true: this is the column's left barline) or
  // on the left side (this is the column's right barline).
  void AttachSystem(CSystem* column, bool rightSide);
  // Drops the column; a barline left without columns joins the list with its jumps and
  // deletes itself. True when it deleted itself.
  bool DetachSystem(CSystem* column, CScoreObjectList* removed);
  void SetLinkIds(uint32_t partId, uint32_t leftId, uint32_t rightId);
  void MergeFrom(CBarlineChunk& other);

  // ---- Jumps -------------------------------------------------------------------------------
  const std::vector<CJumpChunk*>& GetJumps() const { return m_jumps; }
  void AddJump(CJumpChunk* jump);
  void RemoveJump(CJumpChunk* jump);
  CJumpChunk* FindJumpById(uint32_t id) const;
  CJumpChunk* GetJump(int32_t index) const;
  bool HasJump(int32_t kind) const { return FindJumpOfKind(kind) != nullptr; }
  CJumpChunk* FindJumpOfKind(int32_t kind) const;
  void MarkJumpKinds(uint8_t* kinds) const;
  void UnhighlightAll();

  // ---- Undoable edits (BarlineEdit.cpp) ----------------------------------------------------
  // Every jump's undoable delete.
  void DeleteJumpsUndoable(CUndoTransaction* transaction);
  // Removes this barline by joining its two columns: jumps deleted, ending cleared, pass
  // count 2, the right column's measures into the left one's, the left column as wide as
  // both, the right column deleted. False without both columns.
  bool MergeColumnsUndoable(CUndoTransaction* transaction, bool merge);
  // Kind, hidden flag, pass count, ending end and ending numbers to the target, and a copy of
  // every jump.
  void CopyPropertiesTo(CBarlineChunk* target, CUndoTransaction* transaction) const;

 private:
  CSystem* m_left = nullptr;
  CSystem* m_right = nullptr;
  CPart* m_part = nullptr;
  int32_t m_barNumber = 0;
  int32_t m_kind;
  uint32_t m_endingNumbers = 0;
  int32_t m_passes = 2;
  bool m_endingEnd = false;
  int32_t m_break = 0;
  std::vector<CJumpChunk*> m_jumps;
  bool m_detaching = false;
};

class CJumpChunk : public CChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("repe");
  static constexpr uint32_t kDefaultPlacement = 0x8800E00;

  CJumpChunk(uint32_t id, int32_t kind) : CChunk(kTag, id), m_kind(kind) {}
  explicit CJumpChunk(uint32_t id) : CJumpChunk(id, 0) {}
  // Leaves its barline's list.
  ~CJumpChunk() override;

  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;
  // MeasureDraw.cpp: the mark at its hit rectangle's x and its placement word.
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  int32_t GetToolId() const override;
  void ResetLinkIds() override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void SetBarlineLinkId(uint32_t id);

  int32_t GetKind() const { return m_kind; }
  void SetKind(int32_t kind) { m_kind = kind; }
  uint32_t GetPlacement() const { return m_placement; }
  int32_t GetXOffset() const { return m_xOffset; }
  void SetPositionRaw(uint32_t placement, int32_t xOffset) {
    m_placement = placement;
    m_xOffset = xOffset;
  }
  CBarlineChunk* GetBarline() const { return m_barline; }
  // Stores the barline and joins its list.
  void SetBarline(CBarlineChunk* barline);
  void DetachFromBarline(bool deleteJump);
  // The barline's side of forgetting it (no call back).
  void ForgetBarline() { m_barline = nullptr; }

  // ---- Undoable edits (BarlineEdit.cpp) ----------------------------------------------------
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  void SetHiddenUndoable(CUndoTransaction* transaction, bool hidden);
  void SetPositionUndoable(CUndoTransaction* transaction, uint32_t placement, int32_t xOffset);
  // A jump of this kind and hidden flag on the target (placement and offset are not copied).
  CJumpChunk* CopyToBarline(CBarlineChunk* target, CUndoTransaction* transaction) const;

 private:
  CBarlineChunk* m_barline = nullptr;
  int32_t m_kind;
  uint32_t m_placement = kDefaultPlacement;
  int32_t m_xOffset = 0;
};
