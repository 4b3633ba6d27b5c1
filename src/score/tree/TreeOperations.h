#pragma once
// Direct changes of measures, bar columns, staves and barlines, and the recorded operations
// that make the same changes undoable.
//
// The Do... functions change the object at once; the recorded operations call them when they
// execute. ITreeOperationFactory is filled by the score operation catalogue (undo): until it
// is installed, or when the transaction has no open step, the tree's ...Undoable setters
// apply the change through these functions and record nothing.
#include <cstdint>
#include <memory>
#include <string>

#include "undo/Operation.h"

class COperation;
class CUndoTransaction;
class CMeasure;
class CControlEvChunk;
class CSystem;
class CStaff;
class CBarlineChunk;
class CClefChunk;
class CKeySignatureChunk;
class CTimeSignatureChunk;
class CPageRect;
class CJumpChunk;
class CDurationChunk;
class CVerticalEventChunk;
class CNoteChunk;
class CStemChunk;
class CPart;
class CStaffVoiceMap;
class CPasteAssociationsMap;

bool DoSetMeasureParam(CMeasure* measure, int32_t index, int32_t value);
bool DoSetMeasureVisible(CMeasure* measure, bool visible);
bool DoSetMeasureRepeatLast(CMeasure* measure, bool on);
bool DoSetSystemParam(CSystem* column, int32_t index, int32_t value);
bool DoSetSystemWidth(CSystem* column, int32_t width);
bool DoSetSystemMultiRest(CSystem* column, int32_t count);
bool DoSetStaffBracketing(CStaff* staff, uint32_t word);
bool DoSetStaffNames(CStaff* staff, const std::string& name, const std::string& abbreviation);
bool DoSetStaffTemplate(CStaff* staff, int32_t index);
// The MIDI program of one of the staff's four voices.
bool DoSetStaffVoiceProgram(CStaff* staff, int32_t voice, int32_t program);
// The transpose of the voice's instrument (CStaff::kFollowTranspose: the staff's).
bool DoSetStaffVoiceTranspose(CStaff* staff, int32_t voice, int32_t transpose);
bool DoSetBarlineParam(CBarlineChunk* barline, int32_t index, int32_t value);
bool DoSetBarlineEndingNumbers(CBarlineChunk* barline, uint32_t mask);
bool DoSetBarlineEndingEnd(CBarlineChunk* barline, bool flag);
// The measure leaves the grid and is deleted.
bool DoDeleteMeasure(CMeasure* measure);
bool DoSetMeasureRecogRect(CMeasure* measure, const CPageRect& rect);
// The column leaves the grid and is deleted (CSystem::RemoveFromGrid without a list).
bool DoDeleteSystem(CSystem* column, bool keepRight);
// The signature of the column's run leaves every column of the run; they join the signature
// of the column before the run, when it has one. The signature is deleted.
bool DoDeleteTimeSignature(CTimeSignatureChunk* signature);
// A new signature with the id (default values) for the column and every following column
// that used the column's signature. The old signature stays alive.
CTimeSignatureChunk* DoInsertTimeSignatureRun(CSystem* column, uint32_t id);
// A measure with the id at the crossing (CMeasure::LinkToGrid); null when the crossing is
// taken or outside the grid.
CMeasure* DoCreateMeasure(CStaff* staff, CSystem* column, uint32_t id);
// CSystemManager::CreateSystemAt on the part's grid.
CSystem* DoCreateSystem(CPart* part, uint32_t columnId, uint32_t barlineId, int32_t index, bool before);
CJumpChunk* DoInsertJump(CBarlineChunk* barline, uint32_t id, int32_t kind);
bool DoDeleteJump(CJumpChunk* jump);
bool DoSetJumpPosition(CJumpChunk* jump, uint32_t placement, int32_t xOffset);
bool DoSetJumpHidden(CJumpChunk* jump, bool hidden);

// Each returns the operation, ready for CUndoTransaction::Add, or null when it cannot be
// built.
class ITreeOperationFactory {
 public:
  virtual ~ITreeOperationFactory() = default;
  virtual std::unique_ptr<COperation> MeasureParam(CMeasure& measure, int32_t index, int32_t value) = 0;
  virtual std::unique_ptr<COperation> HideMeasure(CMeasure& measure, bool hide) = 0;
  virtual std::unique_ptr<COperation> MeasureMakeRepeatLast(CMeasure& measure, bool on) = 0;
  virtual std::unique_ptr<COperation> SystemFavSysParam(CSystem& column, int32_t index, int32_t value) = 0;
  virtual std::unique_ptr<COperation> SystemResize(CSystem& column, int32_t width) = 0;
  virtual std::unique_ptr<COperation> SystemSetMultiRest(CSystem& column, int32_t count) = 0;
  virtual std::unique_ptr<COperation> StaffBracketing(CStaff& staff, uint32_t word) = 0;
  virtual std::unique_ptr<COperation> StaffNameAbbr(CStaff& staff, const std::string& name,
                                                    const std::string& abbreviation) = 0;
  virtual std::unique_ptr<COperation> StaffTemplate(CStaff& staff, int32_t index) = 0;
  virtual std::unique_ptr<COperation> StaffVoiceProgram(CStaff& staff, int32_t voice, int32_t program) = 0;
  // Null where no catalogue builds it: callers then make the change directly.
  virtual std::unique_ptr<COperation> StaffVoiceTranspose(CStaff&, int32_t, int32_t) { return nullptr; }
  virtual std::unique_ptr<COperation> BarlineParam(CBarlineChunk& barline, int32_t index, int32_t value) = 0;
  virtual std::unique_ptr<COperation> BarlineAltRepeatNum(CBarlineChunk& barline, uint32_t mask) = 0;
  virtual std::unique_ptr<COperation> BarlineAltRepeatEnd(CBarlineChunk& barline, bool flag) = 0;
  // COpMeasureChunkIns of a clef, COpKeySignatureIns and COpKeySignatureChg.
  virtual std::unique_ptr<COperation> ClefIns(CMeasure& measure, int32_t position, uint32_t id) = 0;
  virtual std::unique_ptr<COperation> KeySignatureIns(CMeasure& measure, uint32_t id) = 0;
  virtual std::unique_ptr<COperation> KeySignatureChg(CKeySignatureChunk& key, int32_t count, int32_t kind,
                                                      bool display) = 0;
  // COpMeasureChunkIns: a chunk created by tag (a MIDI event chunk and the like) in the
  // measure. Null until the catalogue builds it: callers then create the chunk directly.
  virtual std::unique_ptr<COperation> MeasureChunkIns(CMeasure& measure, uint32_t tag, int32_t position, uint32_t id,
                                                      int32_t subtype);
  // COpMeasureDel, COpMeasureRecogRect, COpSystemDel (keepRight as CSystem::RemoveFromGrid),
  // COpTimeSignatureDel, COpTimeSignatureIns. Null until the catalogue builds them: callers
  // then make the change directly.
  virtual std::unique_ptr<COperation> MeasureDel(CMeasure& measure);
  virtual std::unique_ptr<COperation> MeasureRecogRect(CMeasure& measure, const CPageRect& rect);
  virtual std::unique_ptr<COperation> SystemDel(CSystem& column, bool keepRight);
  virtual std::unique_ptr<COperation> TimeSignatureDel(CTimeSignatureChunk& signature);
  virtual std::unique_ptr<COperation> TimeSignatureIns(CSystem& column, uint32_t id);
  // COpJumpSymbolIns, COpJumpSymbolDel, COpJumpSymbolPos, COpHideJumpSymbol.
  virtual std::unique_ptr<COperation> JumpSymbolIns(CBarlineChunk& barline, uint32_t id, int32_t kind);
  virtual std::unique_ptr<COperation> JumpSymbolDel(CJumpChunk& jump);
  virtual std::unique_ptr<COperation> JumpSymbolPos(CJumpChunk& jump, uint32_t placement, int32_t xOffset);
  virtual std::unique_ptr<COperation> HideJumpSymbol(CJumpChunk& jump, bool hidden);
  // COpSwapMeasures: the measures at the two crossings change places (CSystemManager::SwapMeasures).
  virtual std::unique_ptr<COperation> SwapMeasures(CStaff& a, int32_t columnA, CStaff& b, int32_t columnB);
  // The grid's shape (TreeShape.cpp): COpMeasureCreate (a measure with the id at the
  // crossing), COpSystemIns (CSystemManager::CreateSystemAt), COpStaffIns (CPart::InsertStaff),
  // COpStaffDel (CSystemManager::RemoveStaff) and COpStaffDrumSet (the percussion map).
  virtual std::unique_ptr<COperation> MeasureCreate(CStaff& staff, CSystem& column, uint32_t id);
  virtual std::unique_ptr<COperation> SystemIns(CPart& part, uint32_t columnId, uint32_t barlineId, int32_t index,
                                                bool before);
  virtual std::unique_ptr<COperation> StaffIns(CPart& part, int32_t index, uint32_t id, int32_t ossiaKind);
  virtual std::unique_ptr<COperation> StaffDel(CStaff& staff);
  virtual std::unique_ptr<COperation> StaffDrumSet(CStaff& staff, const CStaffVoiceMap& map);
  // COpTimeSignatureChg: numerator, denominator (0 kept) and courtesy flag of a signature.
  virtual std::unique_ptr<COperation> TimeSignatureChg(CTimeSignatureChunk& signature, int32_t numerator,
                                                       int32_t denominator, bool display);
  // A paste's copy of a stem or rest: a new chunk with the id in the event's slot, holding
  // what a paste carries over from the model (dots, order key, fermata, stem length and
  // articulations, rest position). And a vertical event's grace flag. Null until the
  // catalogue builds them: the paste then copies through the chunks' own copies.
  virtual std::unique_ptr<COperation> DurationChunkCopyIns(CVerticalEventChunk& event, int32_t slot,
                                                           const CDurationChunk& model, uint32_t id);
  virtual std::unique_ptr<COperation> VerticalEventGrace(CVerticalEventChunk& event, bool grace);
  // A chord split: a bare stem or rest (tag, duration code) with the id in the event's slot
  // (COpStemIns), and a note moving to another stem with its id (COpNoteChangeStem). Null
  // until the catalogue builds them: the split then runs directly.
  virtual std::unique_ptr<COperation> StemIns(CVerticalEventChunk& event, int32_t slot, uint32_t tag,
                                              int32_t durationCode, uint32_t id);
  virtual std::unique_ptr<COperation> NoteChangeStem(CNoteChunk& note, CStemChunk& to);
};
ITreeOperationFactory* GetTreeOperationFactory();
void SetTreeOperationFactory(ITreeOperationFactory* factory);

namespace score_tree {
// A clef at the position of the measure with the id (recorded when the transaction records,
// else directly); the measure's clef with that id afterwards, or null.
CClefChunk* InsertClefUndoable(CUndoTransaction* transaction, CMeasure* measure, int32_t position, uint32_t id);
// A key signature written in the measure, and new values for it (the same way).
CKeySignatureChunk* InsertKeySignatureUndoable(CUndoTransaction* transaction, CMeasure* measure, uint32_t id);
void ChangeKeySignatureUndoable(CUndoTransaction* transaction, CKeySignatureChunk* key, int32_t count, int32_t kind,
                                bool display);
// New values of a time signature (numerator, denominator, shown at the end of a system),
// recorded when the transaction records, else set at once.
void ChangeTimeSignatureUndoable(CUndoTransaction* transaction, CTimeSignatureChunk* signature, int32_t numerator,
                                 int32_t denominator, bool display);
// The time signature's deletion (recorded when the transaction records and the catalogue
// builds it, else directly: DoDeleteTimeSignature).
void DeleteTimeSignatureUndoable(CUndoTransaction* transaction, CTimeSignatureChunk* signature);
// A new time signature begun at the column with the id (the same way: DoInsertTimeSignatureRun),
// then its values; the column's signature afterwards.
CTimeSignatureChunk* InsertTimeSignatureUndoable(CUndoTransaction* transaction, CSystem* column, uint32_t id,
                                                 int32_t numerator, int32_t denominator, bool display);
// A paste of the signature's values onto the column (SystemCopy.cpp): the column's own
// signature changed when it begins one, else a new one begun there; the association recorded.
CTimeSignatureChunk* CopyTimeSignatureTo(const CTimeSignatureChunk& signature, CSystem* target,
                                         CUndoTransaction* transaction, CPasteAssociationsMap* associations);
// A controller chunk (controller, value) for the voice at the position of the measure,
// with a new id, inside its own step (recorded when the transaction records and the
// catalogue builds the insertion, else created directly); the chunk, or null.
CControlEvChunk* CreateControlChunkUndoable(CUndoTransaction* transaction, CMeasure* measure, int32_t position,
                                            int32_t voice, int32_t controller, int32_t value);
// A new object id: the transaction's counter, else the measure's grid's; 0 without either.
uint32_t NewObjectId(CUndoTransaction* transaction, const CMeasure& measure);
// The stem's chord split (an even number of heads, room in its event: the lower half of the
// heads go to a new stem of the same value, the two stems turned apart), recorded
// operation by operation when the transaction records so that undo gives the bar back byte
// for byte; else the stem's own split. True when the chord was split.
bool SplitChordUndoable(CUndoTransaction* transaction, CStemChunk& stem);
// True when the transaction records (an open step in a transaction with an undo history).
bool Records(CUndoTransaction* transaction);
// Builds the operation with the installed factory and adds it; false (nothing added) when
// the transaction does not record, no factory is installed or it built nothing.
template <class Build>
bool Record(CUndoTransaction* transaction, Build build);
// Makes the tree's record classes known to the score-file object table ("meas", "syst",
// "staf", "brln", "repe"). Safe to call more than once.
void RegisterRecords();
}  // namespace score_tree

// ---- implementation of the template ------------------------------------------------------
bool AddTreeOperation(CUndoTransaction* transaction, std::unique_ptr<COperation> operation);

template <class Build>
bool score_tree::Record(CUndoTransaction* transaction, Build build) {
  if (!Records(transaction)) return false;
  ITreeOperationFactory* factory = GetTreeOperationFactory();
  if (!factory) return false;
  return AddTreeOperation(transaction, build(*factory));
}
