/*
 * Applies edits to measures, columns, staves and barlines, either at once or through recorded
 * operations. The Do functions forward to the object's own setter and know nothing of undo. The
 * Undoable functions first offer the edit to Record, which asks the installed factory for an
 * operation and passes it to AddTreeOperation. If that fails, they make the direct change only
 * when the transaction is not recording. Registration of the tree's record creators for score
 * files also lives here.
 */
#include "score/tree/TreeOperations.h"

#include "files/RuzChunkFactory.h"
#include "midi/model/MidiInstrument.h"
#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/tree/SystemManager.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "undo/UndoTransaction.h"

namespace {
// Not owned: nothing here deletes the factory, so whoever installs it must keep it alive until it
// is replaced or set to null.
ITreeOperationFactory* g_factory = nullptr;
}

ITreeOperationFactory* GetTreeOperationFactory() { return g_factory; }
void SetTreeOperationFactory(ITreeOperationFactory* factory) { g_factory = factory; }

// Accepts null, which counts as not recording. An open transaction without a history does not
// record either, so edits under it take the direct path.
bool score_tree::Records(CUndoTransaction* transaction) {
  return transaction && transaction->IsOpen() && transaction->GetHistory() != nullptr;
}

// A null operation is how a factory entry says it cannot build the change; the false returned here
// lets the caller choose its fallback. Otherwise ownership moves to the transaction.
bool AddTreeOperation(CUndoTransaction* transaction, std::unique_ptr<COperation> operation) {
  if (!transaction || !operation) return false;
  return transaction->Add(std::move(operation));
}

// As in the setters below, true means that the object existed, not that its value differed or was
// in range; index and value are passed on unchecked.
bool DoSetMeasureParam(CMeasure* measure, int32_t index, int32_t value) {
  if (!measure) return false;
  measure->SetParamRaw(index, value);
  return true;
}

bool DoSetMeasureVisible(CMeasure* measure, bool visible) {
  if (!measure) return false;
  measure->SetVisibleRaw(visible);
  return true;
}

bool DoSetMeasureRepeatLast(CMeasure* measure, bool on) {
  if (!measure) return false;
  measure->SetRepeatLast(on);
  return true;
}

bool DoSetSystemParam(CSystem* column, int32_t index, int32_t value) {
  if (!column) return false;
  column->SetParam(index, value);
  return true;
}

bool DoSetSystemWidth(CSystem* column, int32_t width) {
  if (!column) return false;
  column->SetWidth(width);
  return true;
}

bool DoSetSystemMultiRest(CSystem* column, int32_t count) {
  if (!column) return false;
  column->SetMultiRestCount(count);
  return true;
}

bool DoSetStaffBracketing(CStaff* staff, uint32_t word) {
  if (!staff) return false;
  staff->SetBracketingRaw(word);
  return true;
}

bool DoSetStaffNames(CStaff* staff, const std::string& name, const std::string& abbreviation) {
  if (!staff) return false;
  staff->SetNamesRaw(name, abbreviation);
  return true;
}

bool DoSetStaffTemplate(CStaff* staff, int32_t index) {
  if (!staff) return false;
  staff->SetInstrumentIndex(index);
  return true;
}

bool DoSetStaffVoiceProgram(CStaff* staff, int32_t voice, int32_t program) {
  // The voice is checked before the lookup: with four voices, 0 to 3 reach GetVoiceInstrument and
  // 4 or -1 does not. A null staff, a bad voice and a voice without an instrument all end in the
  // same false.
  CMidiInstrument* instrument = staff && voice >= 0 && voice < CStaff::kVoices ? staff->GetVoiceInstrument(voice) : nullptr;
  if (!instrument) return false;
  instrument->SetProgram(program);
  return true;
}

bool DoSetStaffVoiceTranspose(CStaff* staff, int32_t voice, int32_t transpose) {
  // Only the voice is checked. The transpose goes through as given, so the special value
  // CStaff::kFollowTranspose reaches the instrument like any other number.
  CMidiInstrument* instrument = staff && voice >= 0 && voice < CStaff::kVoices ? staff->GetVoiceInstrument(voice) : nullptr;
  if (!instrument) return false;
  instrument->SetTranspose(transpose);
  return true;
}

bool DoSetBarlineParam(CBarlineChunk* barline, int32_t index, int32_t value) {
  if (!barline) return false;
  barline->SetParam(index, value);
  return true;
}

bool DoSetBarlineEndingNumbers(CBarlineChunk* barline, uint32_t mask) {
  if (!barline) return false;
  barline->SetEndingNumbersRaw(mask);
  return true;
}

bool DoSetBarlineEndingEnd(CBarlineChunk* barline, bool flag) {
  if (!barline) return false;
  barline->SetEndingEndRaw(flag);
  return true;
}

void score_tree::RegisterRecords() {
  RuzObjectTable& table = RuzObjectTable::Global();
  table.Register(ruz::MakeTag("meas"), RuzCreate<CMeasure>);
  // A column is built with more than its id, so it needs its own creator: the id comes from the
  // record header and the other arguments are fixed starting values.
  table.Register(ruz::MakeTag("syst"), [](const RuzRecordHeader& h, RuzStreamReader& r) -> CScoreObject* {
    return RuzMakeAndRead<CSystem>(r, h.id, 0, nullptr, -1);
  });
  table.Register(ruz::MakeTag("staf"), RuzCreate<CStaff>);
  table.Register(CBarlineChunk::kTag, RuzCreate<CBarlineChunk>);
  table.Register(CJumpChunk::kTag, RuzCreate<CJumpChunk>);
  RegisterPartRecord();
}

CClefChunk* score_tree::InsertClefUndoable(CUndoTransaction* transaction, CMeasure* measure, int32_t position,
                                           uint32_t id) {
  if (!measure) return nullptr;
  // Record reports only success, so the new clef is found again by its id. This counts on the
  // operation having run by the time it was added; the cast gives null if the id belongs to
  // another kind of chunk.
  if (Record(transaction, [&](ITreeOperationFactory& f) { return f.ClefIns(*measure, position, id); }))
    return dynamic_cast<CClefChunk*>(measure->FindChunkById(id));
  if (Records(transaction)) return nullptr;  // a recording step without its operation changes nothing
  return DoInsertClef(measure, position, id);
}

CKeySignatureChunk* score_tree::InsertKeySignatureUndoable(CUndoTransaction* transaction, CMeasure* measure,
                                                           uint32_t id) {
  if (!measure) return nullptr;
  // Unlike the clef, the result is whatever key signature the measure now holds, not one looked up
  // by id.
  if (Record(transaction, [&](ITreeOperationFactory& f) { return f.KeySignatureIns(*measure, id); }))
    return measure->GetKeySignature();
  // Reached while recording when no factory is installed, it built nothing or the transaction
  // refused the operation. Inserting directly here would leave a key signature that undo knows
  // nothing about.
  if (Records(transaction)) return nullptr;
  return DoInsertKeySignature(measure, id);
}

void score_tree::ChangeKeySignatureUndoable(CUndoTransaction* transaction, CKeySignatureChunk* key, int32_t count,
                                            int32_t kind, bool display) {
  if (!key) return;
  if (Record(transaction, [&](ITreeOperationFactory& f) { return f.KeySignatureChg(*key, count, kind, display); }))
    return;
  // The same rule as for insertion, but with no return value the caller is not told that the key
  // kept its old values.
  if (Records(transaction)) return;
  DoChangeKeySignature(key, count, kind, display);
}

uint32_t score_tree::NewObjectId(CUndoTransaction* transaction, const CMeasure& measure) {
  // The counter is used even when the transaction has no open step, since Records is not consulted
  // here.
  if (transaction && transaction->GetIdCounter()) return transaction->NewObjectId();
  if (CSystemManager* grid = measure.GetSystemManager()) return grid->NewObjectId();
  return 0;
}
