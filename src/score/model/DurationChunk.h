#pragma once
// Base of the chunks that take time in a voice: stems (which carry notes), rests and
// tablature stems. Each sits in one voice slot of a vertical event and answers for its
// written duration, its voice, its place in beams, tuplets and two-note tremolos, and the
// MIDI note groups that perform its fermata, its articulations and velocity as modulation.
//
// Duration units: a whole note is 172032 (0x2A000); code 1 is a double whole note of
// 0x54000 and every further code halves it.
#include <cstdint>
#include <vector>

#include "score/model/Chunk.h"
#include "score/model/DeferredLayout.h"

class CVerticalEventChunk;
class CMeasureChunk;
class IChunkMeasure;
class IChunkNoteGroup;
class IDurationTuplet;
class IDurationBeam;
class CNoteBaseChunk;
class CStemChunk;
class CLongTremoloChunkData;
class CPasteAssociationsMap;

class CDurationChunk : public CChunk {
 public:
  static constexpr int32_t kMinDurationCode = 1;   // double whole note
  static constexpr int32_t kMaxDurationCode = 9;   // hundred-twenty-eighth
  static constexpr int32_t kMaxDots = 6;
  static constexpr int32_t kDoubleWhole = 0x54000;

  // Properties reached through GetProperty / SetProperty (and COpStemParamChg).
  enum Property : int32_t { kDots = 0, kOrderKey = 1, kDurationCode = 2, kFermata = 3, kFermataTempo = 4 };

  CDurationChunk(uint32_t tag, uint32_t id, int32_t durationCode, int32_t dots);
  // Leaves every tuplet, deletes the fermata and velocity groups.
  ~CDurationChunk() override;

  static int32_t ClampDurationCode(int32_t code);
  static int32_t ClampDots(int32_t dots);

  // CScoreObject / CChunk
  bool IsHighlighted() const override;
  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;
  void ChangeVoice(CUndoTransaction* transaction, int32_t voice) override;
  int32_t GetVoice() const override { return m_voice; }
  void ResetLinkIds() override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;

  virtual void SetVoiceRaw(int32_t voice);
  virtual int32_t GetPermanentVoice() const { return m_permanentVoice; }
  virtual void SetPermanentVoiceUndoable(CUndoTransaction* transaction, int32_t voice);
  virtual void SetPermanentVoiceRaw(int32_t voice) { m_permanentVoice = voice; }
  virtual void UnhighlightAll() = 0;
  virtual bool AddNote(CNoteBaseChunk* note) = 0;
  virtual void RemoveNote(CNoteBaseChunk* note) = 0;
  virtual bool CanHoldNotes() const = 0;
  // The chunk as a stem of staff notation, or null.
  virtual CStemChunk* AsStaffStem() { return nullptr; }
  virtual CVerticalEventChunk* GetVerticalEvent() const { return m_event; }
  virtual CVerticalEventChunk* GetOwnerEvent() const { return m_event; }
  virtual int32_t GetEventPosition() const;
  virtual int32_t GetLeft() const { return m_pageLeft; }
  virtual int32_t GetRight() const { return m_pageRight; }
  virtual int32_t GetTop() const { return m_pageTop; }
  virtual int32_t GetBottom() const { return m_pageBottom; }
  virtual void CollectMidiKeys(std::vector<int32_t>& keys) const {}
  virtual void RefreshArticulationGroups();
  virtual int32_t GetLeftOverhang() const = 0;
  virtual int32_t GetDotOffset() const = 0;
  virtual CNoteBaseChunk* GetFirstNote() const { return nullptr; }
  virtual CNoteBaseChunk* GetLastNote() const { return nullptr; }
  virtual CNoteBaseChunk* GetNextNote(const CNoteBaseChunk* note) const { return nullptr; }
  // staffOffset: 0 own staff, -1 the staff above, +1 the staff below.
  virtual void DrawStem(CScorePainter& painter, int32_t staffOffset) {}
  // Registers the chunk's rectangles; `lineRectIndex` is the event's rectangle, which the
  // chunk's rectangles are united into; u is the head unit.
  virtual void AddHitRects(CHitPool& pool, int32_t lineRectIndex, int32_t unit, int32_t xOffset,
                           std::vector<int32_t>& list) = 0;
  virtual CLongTremoloChunkData* GetTremoloData() const = 0;
  virtual bool IsFirstTremoloStem() const = 0;
  virtual int32_t GetHeadX() const;
  // The chunk all tied notes lead to in that direction (0 or 1); null when none or mixed.
  virtual CDurationChunk* GetTiedChunk(int32_t direction) const = 0;
  // A new note with the id, attached to this chunk (rests: null).
  virtual CNoteBaseChunk* CreateNote(uint32_t id) = 0;
  virtual void OnMoved() {}
  virtual int32_t GetProperty(int32_t index) const;
  virtual void SetProperty(int32_t index, int32_t value);
  virtual void CopyTo(CVerticalEventChunk* target, int32_t slot, CUndoTransaction* transaction,
                      CPasteAssociationsMap* pasteMap, int32_t options) {}
  // Placement words (1/256 step) of the upper and lower edge.
  virtual int32_t GetUpperY(bool stemOnly) const = 0;
  virtual int32_t GetLowerY(bool stemOnly) const = 0;
  virtual uint32_t GetPositionWord() const = 0;
  virtual uint32_t GetPositionWord2() const = 0;
  virtual bool IsInGraceEvent() const { return false; }
  virtual void ClearPermanentVoiceUndoable(CUndoTransaction* transaction);
  virtual void MovePositionUndoable(CUndoTransaction* transaction, int32_t stepDelta) = 0;
  // Opens the step "Change chunk visibility" around COpHideDurationChunk; without a
  // transaction the flag is set directly.
  virtual void SetHiddenUndoable(CUndoTransaction* transaction, bool hidden);
  virtual void RecalcExtents() {}
  virtual bool HasTremoloPartner() const { return false; }
  virtual CDurationChunk* GetLinkedChunk() const { return nullptr; }
  virtual void PullTupletEndsUndoable(CUndoTransaction* transaction, int32_t position, bool anyMeasure, bool keepLater);
  virtual void PullTupletStartsUndoable(CUndoTransaction* transaction, int32_t position, bool anyMeasure,
                                        bool keepEarlier);
  virtual void RefreshNotesMidi() {}
  virtual void CollectNotes(std::vector<CNoteBaseChunk*>& notes) const {}
  virtual bool IsUpFlagSet() const = 0;
  virtual bool IsFlag2Set() const = 0;
  virtual bool IsFlag3Set() const = 0;
  virtual uint32_t GetStemEndY() const { return 0; }
  virtual bool IsStemDown() const { return false; }
  virtual int32_t GetStoredStemLength() const { return 0; }
  virtual void FlipStemUndoable(CUndoTransaction* transaction, bool alone) {}
  virtual uint32_t GetStoredWord1() const { return 0; }
  virtual uint32_t GetStoredWord2() const { return 0; }
  virtual void SetStemEndY(uint32_t y) {}
  // False when unchanged; otherwise stores it and lets the beam add the chunk.
  virtual bool SetBeam(IDurationBeam* beam);
  virtual bool HasBeam() const { return m_beam != nullptr; }
  virtual IDurationBeam* GetBeam() const { return m_beam; }
  virtual bool IsBeamStart() const;

  // The chunk is a rest (its tag is "rest").
  bool IsRest() const { return m_rest; }
  // The note-value tool of a duration code (16400 breve .. 16408; 16403 the quarter).
  static int32_t NoteToolIdOf(int32_t code);
  // The beam tool the chunk's place in its beam answers: "Right Beam" (16410) for the first
  // stem, "Left Beam" (16412) for the last, "Middle Beam" (16411) between; 0 without a beam.
  int32_t GetBeamToolId() const;
  IChunkMeasure* GetMeasure() const;
  int32_t GetTimeOffset() const;
  int32_t GetPlayedTimeOffset() const;
  // Written (or, with written false, played) duration in duration units.
  int32_t GetDuration(bool written) const;
  bool SetVerticalEvent(CVerticalEventChunk* event);
  // Loading: the event that took the chunk as one of its voices becomes its owner; the
  // chunk's own link to an event then no longer changes it (two records of one id cannot
  // both own it).
  void SetVerticalEventRaw(CVerticalEventChunk* event) { m_event = event; }
  // With deleteChunk the chunk is gone on return.
  void DetachFromVerticalEvent(bool deleteChunk);
  void ChangeVerticalEventUndoable(CUndoTransaction* transaction, CVerticalEventChunk* event);
  void SetDurationCode(int32_t code);
  void SetDurationCodeUndoable(CUndoTransaction* transaction, int32_t code);
  void SetDots(int32_t count);
  void SetDotsUndoable(CUndoTransaction* transaction, int32_t count, bool relative);
  void SetParamUndoable(CUndoTransaction* transaction, int32_t index, int32_t value);
  void SetParam1Undoable(CUndoTransaction* transaction, int32_t key);
  void SetFermata(int32_t value);
  void SetFermataUndoable(CUndoTransaction* transaction, int32_t value);
  void SetFermataTempoPercent(int32_t percent);
  IChunkNoteGroup* GetFermataGroup() const { return m_fermataGroup; }
  void SetFermataGroup(IChunkNoteGroup* group) { m_fermataGroup = group; }
  IChunkNoteGroup* GetVelocityGroup() const { return m_velocityGroup; }
  void SetVelocityGroup(IChunkNoteGroup* group) { m_velocityGroup = group; }
  void RemoveVelocityGroup();
  void RefreshVelocityGroup();
  void AddArticulationGroup(IChunkNoteGroup* group);
  void RemoveArticulationGroup(IChunkNoteGroup* group);
  void RemoveAllArticulationGroups();
  const std::vector<IChunkNoteGroup*>& GetArticulationGroups() const { return m_articulationGroups; }
  void AddTuplet(IDurationTuplet* tuplet);
  void RemoveTuplet(IDurationTuplet* tuplet);
  IDurationTuplet* GetTupletAt(size_t index) const;
  void QueueMidiUpdate();
  CMeasureChunk* GetGoverningDynamics() const;

  int32_t GetDurationCode() const { return m_durationCode; }
  int32_t GetDots() const { return m_dots; }
  int32_t GetOrderKey() const { return m_orderKey; }
  int32_t GetFermata() const { return m_fermata; }
  int32_t GetFermataTempoPercent() const { return m_fermataTempoPercent; }
  int32_t GetGraceReduction() const { return m_graceReduction; }
  void SetGraceReduction(int32_t value) { m_graceReduction = value; }
  int32_t GetHorizontalOffset() const {
    score_model::SettleLayout();
    return m_horizontalOffset;
  }
  void SetHorizontalOffset(int32_t value) { m_horizontalOffset = value; }
  int32_t GetStemProperty5() const { return m_stemProperty5; }
  void SetStemProperty5(int32_t value) { m_stemProperty5 = value; }
  int32_t GetPageIndex() const { return m_pageIndex; }
  void SetPageRect(int32_t page, int32_t left, int32_t right, int32_t top, int32_t bottom);
  // The visible beam piece that lists the chunk; set and cleared by the piece.
  CMeasureChunk* GetBeamPiece() const { return m_beamPiece; }
  void SetBeamPiece(CMeasureChunk* piece) { m_beamPiece = piece; }

 protected:
  // The records of chunks that hold notes: a u16 count and that many ids into a link row;
  // the beam as a list of at most one id (link row 1), taken back when it is linked.
  void ReadIdRow(RuzStreamReader& reader, size_t row);
  void WriteBeamLink(RuzStreamWriter& writer) const;
  // True when the object is a beam: then it became the chunk's beam when row 1 names it.
  bool ResolveBeamLink(CScoreObject* object);
  // A note may join the chunk while linking when row 2 lists it, its own record names this
  // chunk and it has no other stem (each note is taken once, by the stem it names).
  bool ListsNote(const CNoteBaseChunk& note) const;

 private:
  IDurationBeam* m_beam = nullptr;
  CMeasureChunk* m_beamPiece = nullptr;
  int32_t m_stemProperty5 = 1;
  int32_t m_permanentVoice = -1;
  int32_t m_horizontalOffset = 0;
  int32_t m_orderKey = 0;
  IChunkNoteGroup* m_fermataGroup = nullptr;
  int32_t m_fermata = 0;
  int32_t m_fermataTempoPercent = 50;
  IChunkNoteGroup* m_velocityGroup = nullptr;
  std::vector<IChunkNoteGroup*> m_articulationGroups;
  int32_t m_pageIndex = -1;
  int32_t m_pageLeft = 0, m_pageRight = 0, m_pageTop = 0, m_pageBottom = 0;
  bool m_changingVoice = false;  // ends the walk over beam, tuplets and ties
  const bool m_rest;
  // What the timing passes read of every voice lies together at the end, and the owner event
  // last, beside the first fields of a stem (its notes), which the context pass reads with it.
  std::vector<IDurationTuplet*> m_tuplets;
  int32_t m_durationCode;
  int32_t m_dots;
  int32_t m_graceReduction = 0;
  int32_t m_voice = -1;
  CVerticalEventChunk* m_event = nullptr;
};
