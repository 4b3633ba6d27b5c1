#pragma once
// Spanning marks: the saved data object of a mark, the anchors that fix its ends in bars,
// and the visible pieces (one per bar the mark crosses, rebuilt from the ends, never saved).
//
// Tags: 'xxx-' data object, 'xxx[' start anchor, 'xxx]' end anchor, 'xxx~' piece.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "score/model/MeasureChunk.h"
#include "score/model/ScoreObject.h"

class CNoteChunk;
class CLongChunk;
class CLongChunkEnd;
class CLongChunkData;
class COperation;
class CUndoTransaction;
class IChunkMeasure;
class CPasteAssociationsMap;
class IStaffRow;

// ---- Undo operations on spanning marks ----------------------------------------------------
// Filled by the score operation catalogue (undo). Each returns the operation, ready for
// CUndoTransaction::Add, or null when it cannot be built. Without a factory a deletion that
// should be recorded is refused (nothing changes).
class ILongChunkOperationFactory {
 public:
  virtual ~ILongChunkOperationFactory() = default;
  virtual std::unique_ptr<COperation> LongChunkDel(CLongChunkData& mark) = 0;
  virtual std::unique_ptr<COperation> LongChunkEndDel(CLongChunkEnd& anchor) = 0;
  // The note (or stem) leaves the mark.
  virtual std::unique_ptr<COperation> LongChunkDeassociate(CLongChunkData& mark, CScoreObject& end) = 0;
  virtual std::unique_ptr<COperation> LongChunkProperty(CLongChunkData& mark, int32_t index, int32_t value) = 0;
  virtual std::unique_ptr<COperation> HideLongChunk(CLongChunkData& mark, bool hidden) = 0;
  virtual std::unique_ptr<COperation> LongChunkBasePitchEx(CLongChunkData& mark, uint32_t word) = 0;
  virtual std::unique_ptr<COperation> ArcChangePoint(CLongChunkData& arc, int32_t index, int32_t x, int32_t y) = 0;
};
ILongChunkOperationFactory* GetLongChunkOperationFactory();
void SetLongChunkOperationFactory(ILongChunkOperationFactory* factory);

class CStemChunk;

namespace spanning {
// True when the transaction has an open step and keeps an undo history.
bool RecordsUndo(const CUndoTransaction* transaction);
// Adds the operation to the transaction; false when it is null, no step is open or it
// fails.
bool AddOperation(CUndoTransaction* transaction, std::unique_ptr<COperation> operation);
// The tag with its last character replaced ('slu-' -> 'slu[').
constexpr uint32_t WithSuffix(uint32_t tag, char suffix) {
  return (tag & 0xFFFFFF00u) | static_cast<uint8_t>(suffix);
}
// The stems of a voice (-1: every voice) standing after `start` up to `end` (exclusive; a
// null end runs to the staff's end), in order and each once.
std::vector<CStemChunk*> StemsBetween(const CMeasureChunk* start, const CMeasureChunk* end, int32_t voice);
}  // namespace spanning

// ---- The data object ------------------------------------------------------------------------
class CLongChunkData : public CScoreObject {
 public:
  static constexpr uint32_t kDefaultPlacement = 0x8801000;

  CLongChunkData(uint32_t tag, uint32_t id);
  // Releases the pieces (deleted from their bars) and the anchors (they stay in their bars,
  // unlinked).
  ~CLongChunkData() override;

  // CScoreObject
  void SetSavedSelection(bool value) override;
  bool SaveSelection() override;
  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;
  void ResetLinkIds() override;

  virtual bool IsHidden() const { return m_hidden != 0; }
  virtual void SetHidden(bool hidden) { m_hidden = hidden ? 1 : 0; }
  // Makes one piece in every bar from the start bar to the end bar (reusing the pieces of
  // bars still covered), then updates the extents.
  virtual void RebuildChunks();
  virtual void UpdateChunkExtents();
  virtual bool IsComplete() const { return m_start && m_end; }
  // Takes the anchor as start or end by its tag and points it back here.
  virtual void AttachEnd(CLongChunkEnd* anchor);
  virtual void DetachEnd(CLongChunkEnd* anchor);
  virtual int32_t GetKind() const { return 0; }
  virtual bool ShowsAccidental() const { return false; }
  // Deletes the whole mark: recorded when the transaction keeps history, else at once.
  virtual bool DeleteUndoable(CUndoTransaction* transaction, int32_t flag);
  virtual void CollectChunks(CScoreObjectList& list) const;
  virtual CLongChunk* GetFirstChunk() const { return m_pieces.empty() ? nullptr : m_pieces.front(); }
  virtual CLongChunk* GetLastChunk() const { return m_pieces.empty() ? nullptr : m_pieces.back(); }
  virtual void WriteRecord(RuzStreamWriter& writer, bool selectionOnly);
  virtual void WriteBody(RuzStreamWriter& writer, bool selectionOnly);
  virtual bool HasBasePitch() const { return false; }
  virtual uint32_t GetBasePitchEx() const { return 0; }
  virtual void SetBasePitchEx(uint32_t word) {}
  virtual int32_t GetProperty(int32_t index) const { return index == 0 ? GetProperty0() : 0; }
  virtual int32_t SetProperty(int32_t index, int32_t value) {
    if (index == 0) SetProperty0(value);
    return 0;
  }
  virtual bool HasEditableProperty() const { return false; }
  virtual int32_t GetProperty0() const { return 0; }
  virtual void SetProperty0(int32_t value) {}
  // -1: all voices.
  virtual int32_t GetVoice() const { return -1; }
  virtual void SetVoice(int32_t voice) {}
  virtual int32_t GetStartMargin(int32_t unit) const { return 0; }
  virtual int32_t GetEndMargin(int32_t unit) const { return 0; }
  virtual void SaveSelectionForVoices(const int32_t* voices, int32_t count);
  virtual void SetUncommonName(const std::string& text) {}
  virtual std::string GetUncommonName() const { return {}; }
  bool HasUncommonName() const { return !GetUncommonName().empty(); }
  virtual bool IsUsable() const { return true; }
  // The MIDI note group performing the mark takes the covered notes again (marks without one:
  // nothing).
  virtual void UpdateMidiGroup() {}
  // Runs after an anchor was moved (ossias snap their ends to the bar edges).
  virtual void NormalizeEnds(CUndoTransaction* transaction) {}
  // A new piece of the kind, attached to nothing (anchored kinds).
  virtual CLongChunk* CreatePiece(uint32_t id) { return nullptr; }
  // The stems (or other chunks) the mark covers are gathered again.
  virtual void CollectCoveredStems() {}

  // A copy of the mark on the target staff, its ends found through the paste's
  // associations and shifted by `offset` (positions in a bar). Answers the new mark, null
  // when none was made; a copy whose ends were not pasted has no anchors. Kinds that can
  // be pasted override it.
  virtual CLongChunkData* PasteCopy(CStaff* target, CUndoTransaction* transaction, const CPasteAssociationsMap& map,
                                    int32_t offset) {
    return nullptr;
  }
  // The new mark takes the source's settings (recorded with history).
  virtual void CopyProperties(CUndoTransaction* transaction, const CLongChunkData& source) {}
  // Follows the ends to their staff: nothing without both ends or when they lie on the
  // mark's staff; deleted when they lie on two staves; else made again on their staff
  // (anchored kinds) or moved there. False when this object is gone.
  virtual bool MoveToEndsStaff(CUndoTransaction* transaction);

  // The mark joins the staff's list of spanning marks (the previous staff's list is left
  // alone). Always true.
  bool SetStaff(CStaff* staff);
  CStaff* GetStaff() const { return m_staff; }
  // The staff link only (the staff moving its list of marks keeps the list itself).
  void SetStaffLink(CStaff* staff) { m_staff = staff; }
  CChunk* GetStart() const { return m_start; }
  CChunk* GetEnd() const { return m_end; }
  CLongChunkEnd* GetStartAnchor() const;
  CLongChunkEnd* GetEndAnchor() const;
  uint8_t GetHiddenByte() const { return m_hidden; }
  const std::vector<CLongChunk*>& GetPieces() const { return m_pieces; }
  // The piece is going (its destructor).
  void RemovePiece(CLongChunk* piece);

  // Records a property change in the open step.
  bool ChangeProperty(CUndoTransaction* transaction, int32_t index, int32_t value);
  // Step "Change chunk visibility" around the hide operation.
  bool ChangeVisibility(CUndoTransaction* transaction, bool hidden);
  bool ChangeBasePitchEx(CUndoTransaction* transaction, uint32_t word);

  // Appends the pieces and then the mark to `removed` (when given), leaves the staff's list
  // and deletes the mark.
  void DetachAndDelete(CScoreObjectList* removed);

  // The document's object-id counter (the staff's); a mark not on a scored staff may be given
  // one (recognition pages, tests).
  std::atomic<uint32_t>* GetIdCounter() const;
  void SetIdCounter(std::atomic<uint32_t>* counter) { m_idCounter = counter; }

  // True when the record read names the anchor as this mark's start (a start anchor's tag)
  // or end (an end anchor's tag); an anchor with id 0 is never named.
  bool NamesAnchor(const CLongChunkEnd& anchor) const;

  // For the reader of older file versions.
  void SetStaffLinkId(uint32_t id);
  void SetEndLinkIds(uint32_t startId, uint32_t endId);
  void AddExtraLinkId(uint32_t id);
  int32_t GetExtraLinkIdCount() const;

  uint32_t GetStartAnchorTag() const { return spanning::WithSuffix(GetTag(), '['); }
  uint32_t GetEndAnchorTag() const { return spanning::WithSuffix(GetTag(), ']'); }

 protected:
  // The shared piece walk: one piece per bar from `first` along the staff until `last` was
  // handled or the staff ends; pieces of bars still covered are kept.
  void RebuildPieces(IChunkMeasure* first, IChunkMeasure* last);
  // The piece walk of a mark between two notes: from the start note's bar to the end note's
  // (no pieces while either note or its stem is missing).
  void RebuildPiecesBetween(const CNoteChunk* start, const CNoteChunk* end);
  // Every piece spans its bar column; the first starts at xStart, the last ends at xEnd;
  // then the running lengths before and after.
  void SetPieceExtents(int32_t xStart, int32_t xEnd);
  // Removes every piece from its bar and deletes it.
  void DeletePieces();
  // The paste of the anchored kinds: a new mark of the tag and kind on the target staff,
  // its anchors in the pasted bars of the source's anchors at the shifted positions (none
  // when a bar was not pasted), then the source's settings.
  CLongChunkData* PasteAnchored(CStaff* target, CUndoTransaction* transaction, const CPasteAssociationsMap& map,
                                int32_t offset);
  // The pasted bars and positions of both anchors; false when either bar was not pasted.
  bool FindPastedEnds(const CPasteAssociationsMap& map, int32_t offset, IChunkMeasure*& startBar, int32_t& startPos,
                      IChunkMeasure*& endBar, int32_t& endPos) const;
  // Anchors of the new mark in those bars, then the source's settings.
  void FinishPaste(CLongChunkData& copy, CUndoTransaction* transaction, IChunkMeasure* startBar, int32_t startPos,
                   IChunkMeasure* endBar, int32_t endPos);
  void SetStartRaw(CChunk* start) { m_start = start; }
  void SetEndRaw(CChunk* end) { m_end = end; }

  std::vector<CLongChunk*> m_pieces;

 private:
  CStaff* m_staff = nullptr;
  CChunk* m_start = nullptr;
  CChunk* m_end = nullptr;
  uint8_t m_hidden = 0;
  std::atomic<uint32_t>* m_idCounter = nullptr;
};

// ---- An anchor ---------------------------------------------------------------------------------
class CLongChunkEnd : public CMeasureChunk {
 public:
  CLongChunkEnd(uint32_t id, uint32_t tag) : CMeasureChunk(tag, id) {}
  // The data object forgets the anchor.
  ~CLongChunkEnd() override;

  void SetSavedSelection(bool value) override;
  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;
  void ResetLinkIds() override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) override {}
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override {}
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  int32_t GetVoice() const override { return m_data ? m_data->GetVoice() : -1; }
  int32_t GetToolId() const override { return 0; }
  bool IsLongChunkEnd() const override { return true; }
  bool IsLongChunk() const override { return false; }
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t headWidth, std::vector<int32_t>& list,
                   int32_t extra) override {}
  virtual void SaveSelectionForVoices(const int32_t* voices, int32_t count);

  CLongChunkData* GetData() const { return m_data; }
  void SetDataRaw(CLongChunkData* data) { m_data = data; }
  bool IsStart() const { return GetTag() == spanning::WithSuffix(GetTag(), '['); }
  bool IsEnd() const { return GetTag() == spanning::WithSuffix(GetTag(), ']'); }
  void SetDataLinkId(uint32_t id);
  uint32_t GetDataLinkId() const;
  // True when the record read names the data object as this anchor's mark (id 0 names none).
  bool NamesData(const CLongChunkData& data) const;

  // Moves the anchor to the row x a drag gives (through the row's bar when there is a row;
  // nothing when the bar is not on the row).
  void DragTo(int32_t x, const IStaffRow* row, CUndoTransaction* transaction);
  // Moves the anchor to a position of its bar as a drag asks: left of a line's first bar
  // and right of its last the position stays outside 0..0x8000, elsewhere the anchor moves
  // to the neighbouring bar; the ends keep their order within one bar. `firstOfRow` and
  // `lastOfRow` say whether the anchor's bar opens or closes its line.
  void MoveTo(int32_t position, bool firstOfRow, bool lastOfRow, CUndoTransaction* transaction);

 private:
  CLongChunkData* m_data = nullptr;
};

// ---- A visible piece ------------------------------------------------------------------------
class CLongChunk : public CMeasureChunk {
 public:
  static constexpr int32_t kStartHandle = 5;
  static constexpr int32_t kEndHandle = 6;

  CLongChunk(uint32_t id, uint32_t tag, CLongChunkData* data);
  // Leaves the data object's list.
  ~CLongChunk() override;

  bool IsSelected() const override;
  void Select() override;
  void Deselect() override;
  bool IsHidden() const override { return m_data && m_data->IsHidden(); }
  void SetHidden(bool hidden) override {
    if (m_data) m_data->SetHidden(hidden);
  }
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override {
    return m_data && m_data->DeleteUndoable(transaction, extra);
  }
  int32_t GetVoice() const override { return -1; }
  int32_t GetToolId() const override { return 0; }
  bool MovesWithSelection() const override { return IsSelected(); }
  bool IsLongChunk() const override { return true; }
  bool CanSetPosition(int32_t position, int32_t* substitute) const override { return true; }
  // Anchored kinds: a handle at the first piece's left (kind 5) and the last piece's right
  // (kind 6), each carrying the piece's margin; a drag sets the placement word (bit 4) and
  // moves the start (bit 1) or end anchor (bit 2).
  void AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) override;
  void DragEdit(CEditHandle& dragState, int32_t x, int32_t y, CUndoTransaction* transaction) override;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override {}
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t headWidth, std::vector<int32_t>& list,
                   int32_t extra) override {}

  CLongChunkData* GetData() const { return m_data; }
  bool IsFirstChunk() const { return m_data && m_data->GetFirstChunk() == this; }
  bool IsLastChunk() const { return m_data && m_data->GetLastChunk() == this; }
  virtual uint32_t GetBasePitchEx() const { return m_data ? m_data->GetBasePitchEx() : 0; }
  // Handle kinds this piece carries: kStartHandle on the first piece, kEndHandle on the last.
  std::vector<int32_t> GetHandleKinds() const;

  int32_t GetStartMargin(int32_t unit) const;
  int32_t GetEndMargin(int32_t unit) const;
  int32_t GetLengthBefore(int32_t unit) const;
  int32_t GetLengthAfter(int32_t unit) const;

  int32_t xStart = 0;
  int32_t xEnd = 0;
  int32_t lengthBefore = 0;
  int32_t lengthAfter = 0;
  // xEnd - xStart, wide: ends far outside their bars (a damaged file's positions) must not
  // overflow.
  int64_t GetWidth() const { return int64_t(xEnd) - xStart; }

  // The data object lets go of the piece (the data object is being destroyed).
  void ForgetData() { m_data = nullptr; }

 protected:
  // Arc pieces keep their own selection flags.
  bool m_ownSelection = false;

 private:
  CLongChunkData* m_data;
};

// ---- Registration -----------------------------------------------------------------------
// Enters every spanning-mark tag built so far into RuzObjectTable::Global() and installs
// the note tie maker. Safe to call more than once.
void RegisterSpanningClasses();

