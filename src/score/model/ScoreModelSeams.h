#pragma once
// Implemented by (each stays: the chunk bases lie below the classes that implement them and
// reach them only through these):
//   IChunkMeasure           CMeasure (score/tree)
//   IChunkBarColumn         CSystem (score/tree)
//   IStaffRow               CStaffLayout (render, line layout)
//   IChunkOperationFactory  the score operation catalogue (undo)
//   IChunkNoteGroup         CNoteGroup, the note-group base (midi)
//   IChunkMidiBridge        the score-to-MIDI bridge (midi)
//   IDurationTuplet         CTuplet (score/spanning)
//   IDurationBeam           CBeam (score/spanning)
//   ILongChunkPiece         CLongChunkPiece (score/spanning)
//   IMidiPositionResolver   the score-to-MIDI bridge over the score tree (midi/bridge,
//                           TempoEvents.cpp); stays: the chunks cannot reach the tree
// What the chunk bases need of the subsystems built on them: the measure of the score
// tree, the staff rows of the layout, the undo operations that change chunks, the MIDI
// side (bridge, note groups) and the spanning marks (beams, tuplets, mark pieces).
//
// Each is declared here with the least the chunk bases call. The owning subsystem derives
// its class from the interface (CMeasure from IChunkMeasure, CStaffLayout from IStaffRow,
// ...) or installs its implementation (the operation factory, the MIDI bridge). Where none
// is installed, the chunks do what can be done without it and report the rest as not done
// (an undoable change without operation factory records nothing and changes nothing).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "score/model/ScoreObject.h"

class COperation;
class CUndoTransaction;
namespace cant::render {
class CScorePainter;  // render/ScorePainter.h
}
using cant::render::CScorePainter;
class CStaff;
class CMidiMeasure;
class CMidiSystem;
class IPropertiesOwner;
class CChunk;
class CMeasureChunk;
class CMeasureSimplePosChunk;
class CDurationChunk;
class CVerticalEventChunk;
class CArpeggioChunk;
class CHitRect;
class CEditHandle;
class CClefChunk;
class CNoteBaseChunk;
class CKeySignatureChunk;
class CStemChunk;
struct CStemArticulations;
class CRestChunk;
class CTimeSignatureChunk;
class CMidiChunk;
class CTempoMarkChunk;
class CTempoSymbolChunk;
struct MidiChunkRecord;

// ---- The measure (score tree, CMeasure) ---------------------------------------------------
class IChunkMeasure {
 public:
  virtual ~IChunkMeasure() = default;
  // The measure's object id (written into its chunks' records).
  virtual uint32_t GetMeasureId() const = 0;
  virtual CStaff* GetStaff() const = 0;
  virtual CMidiMeasure* GetMidiMeasure() const = 0;
  // numerator x 172032 / denominator of the bar column's time signature; 172032 without one.
  virtual int32_t GetBarDuration() const = 0;
  virtual int32_t GetSystemLeadWidth() const = 0;
  virtual int32_t GetSystemContentWidth() const = 0;
  // The bar column's current display width (lead, content and trailing space); the spanning
  // marks' pieces span it. Without layout: lead plus content.
  virtual int32_t GetSystemDisplayWidth() const { return GetSystemLeadWidth() + GetSystemContentWidth(); }
  // The line distance the layout gave the bar (layout units); 0 before any layout.
  virtual int32_t GetBarLineDistance() const { return 0; }
  // The bar column's stored index in its part.
  virtual int32_t GetSystemIndex() const = 0;
  virtual IChunkMeasure* GetNextInStaff() const = 0;
  virtual IChunkMeasure* GetPrevInStaff() const = 0;
  // The measure side of attaching and detaching (each side calls the other once).
  virtual bool AddChunk(CMeasureChunk* chunk) = 0;
  virtual bool RemoveChunk(CMeasureChunk* chunk, bool deleteChunk, CScoreObjectList* removed) = 0;
  virtual void SortChunks() = 0;
  virtual void ApplyClefAndKeyContext() = 0;
  // Every vertical event takes the dynamics mark in force at its place (and plays so).
  virtual void ApplyDynamicsContext() {}
  virtual void ComputeVerticalTimes(int32_t flag) = 0;
  // The chunk with the tag (any when 0) before / after the given chunk in list order (from
  // the end / start when the chunk is null), or null.
  virtual CMeasureChunk* FindPrevChunk(const CMeasureChunk* before, uint32_t tag) const = 0;
  virtual CMeasureChunk* FindNextChunk(const CMeasureChunk* after, uint32_t tag) const = 0;
  virtual void SetParamUndoable(CUndoTransaction* transaction, int32_t index, int32_t value) = 0;
  // The document's settings store (through bar column, part and score), or null.
  virtual IPropertiesOwner* GetProperties() const = 0;
  // A fresh object id from the score's counter; 0 for a measure outside any score.
  virtual uint32_t NewObjectId() { return 0; }

  // What the clefs, signatures and vertical events ask of their measure. The defaults
  // answer for a measure without layout or context (test stand-ins).
  // The smallest gap two events keep, as a position (0..32768).
  virtual int32_t GetMinGapPosition() const { return 0; }
  // The clef in force at a position of the bar (a clef standing there counts), or null.
  virtual CClefChunk* GetClefAt(int32_t position) const { return nullptr; }
  virtual int32_t GetLineCount() const { return 5; }
  virtual CKeySignatureChunk* GetKeySignature() const { return nullptr; }
  // Store the link only; the signature and the clef keep their own lists.
  virtual void SetKeySignatureLink(CKeySignatureChunk* key) {}
  virtual void SetOpeningClefLink(CClefChunk* clef) {}
  virtual void SetClosingClefLink(CClefChunk* clef) {}
  // A dynamics mark is going: the measure's opening and closing links to it are cleared.
  virtual void ForgetDynamic(const CMeasureChunk* mark) {}
  // The bracketing word of the measure's staff (0x100 in a joined group, 0x200 its first
  // staff, 0x400 its last), and whether the other measure's staff is joined with it.
  virtual uint32_t GetStaffBracketing() const { return 0; }
  virtual bool IsStaffJoinedWith(const IChunkMeasure* other) const { return false; }
  // The measure of the same bar column on the staff above / below, or null.
  virtual IChunkMeasure* GetMeasureAbove() const { return nullptr; }
  virtual IChunkMeasure* GetMeasureBelow() const { return nullptr; }
  virtual bool IsOnOssiaStaff() const { return false; }
  // The percussion key of a note position code (own staff, 557048..557072) in the staff's
  // map for the measure's visible line count; 0 without a map entry.
  virtual int32_t GetPercussionKey(int32_t code) const { return 0; }
  // The first position code whose percussion key is the key, or -1.
  virtual int32_t FindPercussionPosition(int32_t key) const { return -1; }
  // The document setting that lets two voices share a note head (8225); true without one.
  virtual bool GetShareHeadsSetting() const { return true; }
  // The score's default tempo mark (beat note value, dots, beats per minute).
  virtual void GetDefaultTempoMark(int32_t& value, int32_t& dots, int32_t& tempo) const {
    value = 4;
    dots = 0;
    tempo = 100;
  }
};

// ---- A bar column (score tree, CSystem) as its time signature sees it ---------------------
class IChunkBarColumn {
 public:
  virtual ~IChunkBarColumn() = default;
  virtual int32_t GetSystemIndex() const = 0;
  virtual CTimeSignatureChunk* GetTimeSignature() const = 0;
  // Stores the link only; the signature keeps its list of columns.
  virtual void SetTimeSignatureLink(CTimeSignatureChunk* signature) = 0;
  // The column's MIDI system takes the new signature and recalculates.
  virtual void UpdateMidiSystem() {}
  // Each measure of the column whose saved value is set takes it back as its current one.
  virtual void RestoreSavedMeasureValues() {}
};

// ---- A staff row of a laid-out line (layout, CStaffLayout) --------------------------------
class IStaffRow {
 public:
  virtual ~IStaffRow() = default;
  virtual CStaff* GetStaff() const = 0;
  // Takes the index off the list that the entry's flags choose (0x10 lyric, 0x20 barline,
  // else ordinary).
  virtual void RemoveHitRef(int32_t index, int32_t flags) = 0;
  virtual void RemoveHandleRef(int32_t index) = 0;
  virtual int32_t GetLineDistance() const = 0;
  virtual bool IsOssiaRow() const = 0;
  virtual int32_t GetLeftX() const = 0;
  // x relative to the measure's bar; false when that bar is not on this row.
  virtual bool GetXInMeasure(const IChunkMeasure* measure, int32_t x, int32_t& xInBar) const = 0;
  // The bar under x (not clamped) and x inside it; null outside every bar.
  virtual IChunkMeasure* FindMeasureAtX(int32_t x, int32_t& xInBar) const = 0;
  // The first and last measure of the row (the measure list a drag works in).
  virtual IChunkMeasure* GetFirstMeasure() const = 0;
  virtual IChunkMeasure* GetLastMeasure() const = 0;
  // Drags every handle of the row with the handle's kind by (dx, dy).
  virtual void MoveHandleGroup(const CEditHandle& handle, int32_t dx, int32_t dy, CUndoTransaction* undo) = 0;
  // Makes this row's staff current on the painter and loads its top; returns the staff key
  // that was current before, for RestorePainterStaff.
  virtual const void* SelectOnPainter(CScorePainter& painter) const = 0;
  virtual void RestorePainterStaff(CScorePainter& painter, const void* previous) const = 0;
  // True when the painter's clip excludes the entry.
  virtual bool IsOutsideClip(CScorePainter& painter, const CHitRect& rect) const = 0;
};

// ---- The undo operations that change chunks (undo subsystem) ------------------------------
// Each returns the operation, ready for CUndoTransaction::Add, or null when it cannot be
// built.
class IChunkOperationFactory {
 public:
  virtual ~IChunkOperationFactory() = default;
  virtual std::unique_ptr<COperation> MeasureChunkMove(CMeasureChunk& chunk, int32_t position) = 0;
  virtual std::unique_ptr<COperation> MeasureChunkChangeMeasure(CMeasureChunk& chunk, IChunkMeasure& to) = 0;
  virtual std::unique_ptr<COperation> MeasureChunkDel(CMeasureChunk& chunk) = 0;
  virtual std::unique_ptr<COperation> HideChunk(CChunk& chunk, bool hidden) = 0;
  // The event's grace flag (null where no operation is made).
  virtual std::unique_ptr<COperation> VerticalEventGrace(CVerticalEventChunk& event, bool grace);
  virtual std::unique_ptr<COperation> MeasureChunkSimplePosPitch(CMeasureSimplePosChunk& chunk, uint32_t placement) = 0;
  virtual std::unique_ptr<COperation> MeasureChunkSetUncommonName(CMeasureChunk& chunk, const std::string& text) = 0;
  virtual std::unique_ptr<COperation> StemParamChg(CDurationChunk& chunk, int32_t index, int32_t value) = 0;
  virtual std::unique_ptr<COperation> DurationChunkVoice(CDurationChunk& chunk, int32_t voice) = 0;
  virtual std::unique_ptr<COperation> DurationChunkPermanentVoice(CDurationChunk& chunk, int32_t voice) = 0;
  virtual std::unique_ptr<COperation> DurationChunkChangeVe(CDurationChunk& chunk, CVerticalEventChunk& event,
                                                            int32_t slot) = 0;
  virtual std::unique_ptr<COperation> HideDurationChunk(CDurationChunk& chunk, bool hidden) = 0;
  // New slot i of the event receives the chunk of old slot order[i]. Null until the
  // operation exists: callers then apply the order directly.
  virtual std::unique_ptr<COperation> VeReorderVoices(CVerticalEventChunk& event, const int32_t order[4]);
  // A clef's type, the deletion of a note from its stem and of a stem or rest from its
  // vertical event. Null until the operations exist: callers then change the object directly.
  virtual std::unique_ptr<COperation> ClefChg(CClefChunk& clef, int32_t kind);
  // The open-string pitch of a tablature clef's string (from the bottom).
  virtual std::unique_ptr<COperation> ClefTabStringPitch(CClefChunk& clef, int32_t string, int32_t pitch);
  virtual std::unique_ptr<COperation> NoteDel(CNoteBaseChunk& note);
  virtual std::unique_ptr<COperation> StemDel(CDurationChunk& chunk);
  // A key signature's deletion, a note parameter, a stem's stored length, a rest's position
  // word and a new chunk of a measure by tag (COpKeySignatureDel, COpNoteParam, COpStemHeight,
  // COpRestBasePitch, COpMeasureChunkIns). Null until the operations exist: callers then
  // change the object directly.
  virtual std::unique_ptr<COperation> KeySignatureDel(CKeySignatureChunk& key);
  // COpTimeSignatureDel: the signature's columns join the signature before them.
  virtual std::unique_ptr<COperation> TimeSignatureDel(CTimeSignatureChunk& signature);
  virtual std::unique_ptr<COperation> NoteParam(CNoteBaseChunk& note, int32_t index, int32_t value);
  virtual std::unique_ptr<COperation> StemHeight(CStemChunk& stem, int32_t length);
  virtual std::unique_ptr<COperation> RestBasePitch(CRestChunk& rest, uint32_t word);
  virtual std::unique_ptr<COperation> MeasureChunkIns(IChunkMeasure& measure, uint32_t tag, int32_t position,
                                                      uint32_t id, int32_t subtype);
  // COpMidiChunkChg: a MIDI event chunk's whole event record. Null until the operation
  // exists: callers then set the record directly.
  virtual std::unique_ptr<COperation> MidiChunkChg(CMidiChunk& chunk, const MidiChunkRecord& record);
  // COpTempoMarkData (a metronome mark's four values) and COpChangeTempo (a tempo word's
  // tempo). Null until the operations exist: callers then set the values directly.
  virtual std::unique_ptr<COperation> TempoMarkData(CTempoMarkChunk& mark, int32_t value, int32_t dots,
                                                    int32_t tempo, bool shown);
  virtual std::unique_ptr<COperation> ChangeTempo(CTempoSymbolChunk& symbol, int32_t tempo);
  // COpNoteIns: a new note with the id on the stem. Null until the operation exists:
  // callers then insert the note directly.
  virtual std::unique_ptr<COperation> NoteIns(CDurationChunk& stem, uint32_t id);
  // COpNoteChangeStem for a tablature note moving to another tablature stem. Null until the
  // operation exists: callers then move the note directly.
  virtual std::unique_ptr<COperation> TabNoteChangeStem(CNoteBaseChunk& note, CDurationChunk& to);
  // COpStemIns of a tablature stem in the event's slot. Null until the operation exists:
  // callers then insert the stem directly.
  virtual std::unique_ptr<COperation> TabStemIns(CVerticalEventChunk& event, int32_t slot, int32_t durationCode,
                                                 uint32_t id);
  // COpStemIns of a new stem or rest (by tag) in the event's slot. Null until the operation
  // exists: callers then insert the chunk directly.
  virtual std::unique_ptr<COperation> StemIns(CVerticalEventChunk& event, int32_t slot, uint32_t tag,
                                              int32_t durationCode, uint32_t id);
  // COpStemArticulationChg: the stem's whole articulation record. Null until the operation
  // exists: callers then set the record directly.
  virtual std::unique_ptr<COperation> StemArticulationChg(CStemChunk& stem, const CStemArticulations& record);
};
// The installed factory (null until the undo operations register theirs).
IChunkOperationFactory* GetChunkOperationFactory();
void SetChunkOperationFactory(IChunkOperationFactory* factory);

// ---- The MIDI side (score-to-MIDI bridge and note groups) ---------------------------------
// A MIDI note group that performs something of a duration chunk (fermata, velocity as
// modulation, an articulation). Owned by whoever the chunk's rules say.
class IChunkNoteGroup {
 public:
  virtual ~IChunkNoteGroup() = default;
  virtual void UpdateMeasures() = 0;
  virtual void Rebuild() = 0;
  // Hands the group its chunk (re-applying it), or tells it it has none.
  virtual void SetScoreChunk(CDurationChunk* chunk) = 0;
  virtual int32_t GetOrderingNumber() const = 0;
  virtual int32_t GetStartTime() const = 0;
};

class IChunkMidiBridge {
 public:
  virtual ~IChunkMidiBridge() = default;
  // The chunk was attached to a measure that has this MIDI measure: its partner event (when
  // it has one) joins the MIDI measure, otherwise its MIDI counterpart is created there.
  virtual void AttachChunk(CMeasureChunk& chunk, CMidiMeasure& midiMeasure) = 0;
  // The reverse: the partner event leaves the MIDI measure (deleted when asked), or the
  // events the chunk produced are removed.
  virtual void DetachChunk(CMeasureChunk& chunk, CMidiMeasure& midiMeasure, bool deleteEvents) = 0;
  // A note leaves the score for good (deleted from its stem): its MIDI note goes with it.
  virtual void ReleaseNote(CNoteBaseChunk& note) {}
  // The MIDI measure queues an update of itself.
  virtual void QueueUpdate(CMidiMeasure& midiMeasure) = 0;
  // The MIDI measure's track takes the key (sharps positive, flats negative, major) from
  // the measure's bar on; ClearKey drops the key event the MIDI measure holds itself.
  virtual void ApplyKey(CMidiMeasure& midiMeasure, int32_t key) { QueueUpdate(midiMeasure); }
  virtual void ClearKey(CMidiMeasure& midiMeasure) { QueueUpdate(midiMeasure); }
  // New groups for a chunk whose measure has this MIDI measure (linked to the chunk).
  virtual IChunkNoteGroup* CreateFermataGroup(CDurationChunk& chunk, CMidiMeasure& midiMeasure) = 0;
  virtual IChunkNoteGroup* CreateVelocityGroup(CDurationChunk& chunk) = 0;
  // A group performing one articulation of a stem (kind 1..10: accent, soft accent,
  // sforzato, sforzando, staccato, tenuto, upper mordent, lower mordent, tremolo, turn).
  // Null until the articulation groups exist.
  virtual IChunkNoteGroup* CreateArticulationGroup(CDurationChunk& chunk, int32_t kind) { return nullptr; }
  // The group performing a spanning mark (a slur ...), owned by the mark; null for marks that
  // do not perform.
  virtual IChunkNoteGroup* CreateSpanningGroup(CScoreObject& mark) { return nullptr; }
  // The event's first verse changed: its MIDI lyric event is made, updated or deleted.
  virtual void RefreshLyric(CVerticalEventChunk& event, CMidiMeasure& midiMeasure) {}
  // The arpeggio's MIDI group (made when missing) takes the MIDI notes the arpeggio covers
  // and queues their measures; the group goes with the arpeggio.
  virtual void RefreshArpeggio(CArpeggioChunk& arpeggio) {}
  virtual void ReleaseArpeggio(CArpeggioChunk& arpeggio) {}
};
IChunkMidiBridge* GetChunkMidiBridge();
void SetChunkMidiBridge(IChunkMidiBridge* bridge);

// Where a chunk goes when its MIDI event is moved in the MIDI views: the measure of the
// chunk's staff in the bar column a MIDI system performs, and the bar position of a time
// offset there (interpolated between the measure's vertical events).
class IMidiPositionResolver {
 public:
  virtual ~IMidiPositionResolver() = default;
  // The measure itself when its MIDI measure lies in the system; the measure of its staff
  // in the system's bar column otherwise; null when there is none.
  virtual IChunkMeasure* FindMeasureInMidiSystem(IChunkMeasure& measure, CMidiSystem& system) const = 0;
  virtual int32_t TimeToPosition(const IChunkMeasure& measure, int32_t time) const = 0;
};
// Null until the bridge is linked in: the chunks then move within their own bar, the
// position in proportion to the bar's duration.
IMidiPositionResolver* GetMidiPositionResolver();
void SetMidiPositionResolver(IMidiPositionResolver* resolver);

// ---- Spanning marks ------------------------------------------------------------------------
// A tuplet (CTupletChunkData) as the duration chunks see it.
class IDurationTuplet {
 public:
  virtual ~IDurationTuplet() = default;
  virtual int32_t GetNormalCount() const = 0;
  virtual int32_t GetActualCount() const = 0;
  // The chunk leaves the tuplet's members.
  virtual void RemoveMember(CDurationChunk* chunk) = 0;
  virtual int32_t GetMemberCount() const = 0;
  virtual CDurationChunk* GetFirstMember() const = 0;
  virtual CDurationChunk* GetLastMember() const = 0;
  // The start and end anchors ("tup[" and "tup]").
  virtual CMeasureChunk* GetStartAnchor() const = 0;
  virtual CMeasureChunk* GetEndAnchor() const = 0;
  virtual int32_t GetVoice() const = 0;
  virtual void ChangeVoiceUndoable(CUndoTransaction* transaction, int32_t voice) = 0;
};

// A beam (CBeamChunkData) as the duration chunks see it.
class IDurationBeam {
 public:
  virtual ~IDurationBeam() = default;
  virtual void AddMember(CDurationChunk* chunk) = 0;
  virtual CDurationChunk* GetFirstMember() const = 0;
  // Whether the beam's stems stand on more than one staff (a beam across a piano's staves).
  virtual bool SpansStaves() const { return false; }
  // Every stem of the beam changes voice / permanent voice (each walk ends at stems that
  // already have the value).
  virtual void ChangeVoice(CUndoTransaction* transaction, int32_t voice) = 0;
  virtual void SetPermanentVoiceUndoable(CUndoTransaction* transaction, int32_t voice) = 0;
  // The chunk is going: the beam forgets it (its pieces are rebuilt later).
  virtual void RemoveMember(CDurationChunk* chunk) {}
  // Turns the beam to the other side of its notes (asked by its first stem).
  virtual void Flip(CUndoTransaction* transaction) {}
  // The chunk leaves the beam as a recorded edit (a chunk being deleted), so that undo
  // joins it again; false when nothing was done.
  virtual bool LeaveUndoable(CUndoTransaction* transaction, CDurationChunk* chunk) { return false; }
  // The outer note of a member moved by `steps` on its staff: an end of the beam at that
  // member moves along (recorded).
  virtual void FollowOuterNoteUndoable(CUndoTransaction* transaction, CDurationChunk* chunk, int32_t steps) {}
};

// A visible piece of a spanning mark whose data object highlights the stems it covers.
class ILongChunkPiece {
 public:
  virtual ~ILongChunkPiece() = default;
  virtual void SetCoveredStemsHighlighted(bool on) = 0;
};
