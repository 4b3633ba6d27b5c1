#pragma once
// Glissandos: a straight line from one note to another, played as a slide through the
// semitones between them. Its ends are the notes themselves (no anchors).
#include "score/model/NoteChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/MarkMidiGroup.h"

class CGlissChunkData : public CLongChunkData, public INoteLink {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("gli-");
  static constexpr uint32_t kPieceTag = ruz::MakeTag("gli~");

  explicit CGlissChunkData(uint32_t id);
  // Both notes drop their links; the group goes.
  ~CGlissChunkData() override;

  // CScoreObject
  bool GetSavedSelection() const override;
  bool SaveSelection() override;
  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;
  void ResetLinkIds() override;

  // CLongChunkData
  void RebuildChunks() override;
  void UpdateChunkExtents() override;
  bool IsComplete() const override { return m_startNote && m_endNote; }
  void AttachEnd(CLongChunkEnd*) override {}
  void DetachEnd(CLongChunkEnd*) override {}
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t flag) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  CLongChunk* CreatePiece(uint32_t id) override;

  // INoteLink
  CNoteChunk* GetStartNote() const override { return m_startNote; }
  CNoteChunk* GetEndNote() const override { return m_endNote; }
  void RemoveNote(CNoteChunk* note) override { DetachNote(note); }
  uint32_t GetNoteLinkId(bool start) const override;
  bool DeleteUndoable(CUndoTransaction* transaction) override { return DeleteUndoable(transaction, 0); }

  // The note becomes the start when there is none, else the end; refused (false, nothing
  // changes) when both ends are taken.
  bool AttachNote(CNoteChunk* note);
  void DetachNote(CNoteChunk* note);
  // Line units from the start note's stem to the line's start, and from the line's end back
  // to the end note's stem.
  double GetStartOffset() const { return m_startOffset; }
  double GetEndOffset() const { return m_endOffset; }

  IChunkNoteGroup* GetMidiGroup() const { return m_midi.Get(); }
  void SetMidiGroup(std::unique_ptr<IChunkNoteGroup> group) { m_midi.Set(std::move(group)); }
  void UpdateMidiGroup() override { m_midi.Update(); }

 private:
  CMarkMidiGroup m_midi;
  CNoteChunk* m_startNote = nullptr;
  CNoteChunk* m_endNote = nullptr;
  double m_startOffset = 0.3;
  double m_endOffset = 1.3;
};

class CGlissChunk : public CLongChunk {
 public:
  CGlissChunk(uint32_t id, CGlissChunkData* data) : CLongChunk(id, CGlissChunkData::kPieceTag, data) {}
  CGlissChunkData* GetGlissando() const { return static_cast<CGlissChunkData*>(GetData()); }
  uint32_t GetBasePitchEx() const override { return 0; }
  void AddHandles(CHandlePool&, std::vector<int32_t>&, CHitRect&) override {}
  // The whole line in the piece's frame: from the start note's stem plus the start offset, one
  // step below the start note, to the end note's stem less the end offset, one step below it.
  void GetLine(int32_t left, int32_t right, int32_t unit, int32_t& xa, int32_t& wordA, int32_t& xb,
               int32_t& wordB) const;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t unit, std::vector<int32_t>& list,
                   int32_t extra) override;
};

// A glissando from one note to another on the start note's staff (recorded with history);
// null when it cannot be made.
INoteLink* MakeNoteGlissando(CUndoTransaction* transaction, CNoteChunk& from, CNoteChunk& to);
