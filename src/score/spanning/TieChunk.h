#pragma once
// Ties: an arc between two notes of the same pitch. Its ends are the notes themselves; its
// shape follows from the notes and its length at every extent update.
#include "score/model/NoteChunk.h"
#include "score/spanning/ArcChunk.h"

class CTieChunk;

class CTieChunkData : public CArcChunkData, public INoteLink {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("tie-");
  static constexpr uint32_t kPieceTag = ruz::MakeTag("tie~");
  enum : int32_t { kPropertyBelow = 1 };

  explicit CTieChunkData(uint32_t id);
  // Both notes drop their links (the end note first), then the pieces go.
  ~CTieChunkData() override;

  // CScoreObject
  bool GetSavedSelection() const override;
  bool SaveSelection() override;
  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;
  // A loaded tie that lost a note removes itself.
  bool DeleteIfEmpty(CScoreObjectList* removed) override;
  void ResetLinkIds() override;

  // CLongChunkData
  bool IsHidden() const override;
  void RebuildChunks() override;
  void UpdateChunkExtents() override;
  bool IsComplete() const override { return m_startNote && m_endNote; }
  void AttachEnd(CLongChunkEnd*) override {}
  void DetachEnd(CLongChunkEnd*) override {}
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t flag) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  int32_t GetProperty(int32_t index) const override;
  int32_t SetProperty(int32_t index, int32_t value) override;
  int32_t GetVoice() const override;
  CLongChunk* CreatePiece(uint32_t id) override;
  // A new tie on the target staff joining the pasted copies of its notes (a note that was
  // not pasted leaves that end empty); nothing on a tablature staff.
  CLongChunkData* PasteCopy(CStaff* target, CUndoTransaction* transaction, const CPasteAssociationsMap& map,
                            int32_t offset) override;
  // Follows its notes to their staff; deleted when they stand on two staves.
  bool MoveToEndsStaff(CUndoTransaction* transaction) override;

  // INoteLink
  CNoteChunk* GetStartNote() const override { return m_startNote; }
  CNoteChunk* GetEndNote() const override { return m_endNote; }
  void RemoveNote(CNoteChunk* note) override;
  bool DeleteUndoable(CUndoTransaction* transaction) override { return DeleteUndoable(transaction, 0); }
  bool JoinNoteUndoable(CUndoTransaction* transaction, CNoteChunk& note) override;

  // The note becomes the start when there is none, else the end. Refused (false, nothing
  // changes) when the tie already has both notes.
  bool AddNote(CNoteChunk* note);
  // Stores the note at an end (0 start, 1 end) and tells the note.
  void SetNote(int32_t index, CNoteChunk* note);
  bool HasSamePitch() const;
  // The note is one of the tie's, or lies in the chain before (-1), after (1) or either (0).
  bool ChainContainsNote(const CNoteChunk* note, int32_t direction) const;
  // The curve height for a length at line unit u (negative when the tie lies below).
  int32_t HeightForLength(int32_t unit, int32_t length) const { return HeightFor(unit, length, m_below); }
  static int32_t HeightFor(int32_t unit, int32_t length, bool below);
  void ComputeDefaultShape();
  bool IsBelow() const { return m_below; }
  double GetStartInset() const { return m_startInset; }
  double GetEndInset() const { return m_endInset; }
  // For the reader of older files: a note id into row 2.
  void SetNoteLinkId(bool start, uint32_t id);

 private:
  CNoteChunk* m_startNote = nullptr;
  CNoteChunk* m_endNote = nullptr;
  bool m_below = true;
  double m_startInset = 0.2;
  double m_endInset = 1.2;
};

class CTieChunk : public CArcChunk {
 public:
  CTieChunk(uint32_t id, CTieChunkData* data) : CArcChunk(id, CTieChunkData::kPieceTag, data) {}
  int32_t GetVoice() const override { return GetData() ? GetData()->GetVoice() : -1; }
  uint32_t GetBasePitchEx() const override { return 0; }
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  // The rectangle's spare values (the tie's width on the line before and after the piece)
  // start as -1: drawing fills them.
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t unit, std::vector<int32_t>& list,
                   int32_t extra) override;
  // The tie's drawn width before (after) this piece on the same line: the pieces whose first
  // hit rectangle lies on the same row.
  int32_t LineLengthBefore() const;
  int32_t LineLengthAfter() const;
};

// The curve of one line of a tie, in page x and placement-word y: the four Bézier points.
struct TieCurve {
  int32_t x[4] = {};
  int32_t y[4] = {};
};
// frameLeft/frameRight: the piece's drawn range on its line; before/after: the tie's width
// on the same line before and after the piece; cutStart/cutEnd: the curve opens or closes
// the line (no inset there).
TieCurve ComputeTieCurve(const CTieChunkData& tie, int32_t frameLeft, int32_t frameRight, int32_t before,
                         int32_t after, int32_t unit, bool cutStart, bool cutEnd);

// Makes a tie between two notes (installed as the notes' tie maker).
INoteLink* MakeNoteTie(CUndoTransaction* transaction, CNoteChunk& from, CNoteChunk& to, bool hidden, bool below);
