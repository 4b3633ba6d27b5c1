// Score settings and single-sign settings as undo operations.
#include "undo/SettingOperations.h"

#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "undo/ScoreOperationPaths.h"
#include "undo/SignatureOperations.h"
#include "undo/SpanningOperations.h"
#include "undo/UndoTransaction.h"

namespace {

// Null entries in the part list are skipped; an id that is not found gives null.
CPart* FindPart(const CScore* score, uint32_t id) {
  if (!score) return nullptr;
  for (CPart* part : score->GetParts())
    if (part && part->GetObjectId() == id) return part;
  return nullptr;
}

// Adds the operation to the open step (which runs it); false without an open step.
bool Record(CUndoTransaction* transaction, std::unique_ptr<COperation> operation) {
  // A false from Add is passed on as well. When the operation is not handed over, it is destroyed
  // with this parameter.
  return transaction && transaction->IsOpen() && transaction->Add(std::move(operation));
}

}  // namespace

// ---- Score-wide ----------------------------------------------------------------------------------

COpScoreTitleComposer::COpScoreTitleComposer(CScore* score, std::string title, std::string composer)
    : CScoreWideOperation(score), m_newTitle(std::move(title)), m_newComposer(std::move(composer)) {
  // With a null score both old strings stay empty.
  if (score) {
    m_oldTitle = score->GetTitle();
    m_oldComposer = score->GetComposer();
  }
}

// Takes all four strings and reads nothing from the score, so an inverse built this way is right
// at whatever moment it is made.
COpScoreTitleComposer::COpScoreTitleComposer(CScore* score, std::string newTitle, std::string oldTitle,
                                             std::string newComposer, std::string oldComposer)
    : CScoreWideOperation(score),
      m_newTitle(std::move(newTitle)),
      m_oldTitle(std::move(oldTitle)),
      m_newComposer(std::move(newComposer)),
      m_oldComposer(std::move(oldComposer)) {}

bool COpScoreTitleComposer::Execute() {
  CScore* score = GetTarget();
  if (!score) return false;
  score->SetTitle(m_newTitle);
  score->SetComposer(m_newComposer);
  return true;
}

std::unique_ptr<COperation> COpScoreTitleComposer::CreateInverse() const {
  // Old and new change places in both pairs, so inverting twice gives the original change again.
  return std::unique_ptr<COperation>(
      new COpScoreTitleComposer(GetTarget(), m_oldTitle, m_newTitle, m_oldComposer, m_newComposer));
}

COpScoreDrumTrack::COpScoreDrumTrack(CScore* score, const CDrumStyleRangeList& track, const CPart* part)
    : CScoreWideOperation(score), m_new(track), m_newPart(part ? part->GetObjectId() : kNoPart) {
  // Parts are kept by id, not by pointer, so a part deleted and created again under the same id is
  // still found. kNoPart stands for a track without a part.
  if (score) {
    m_old = score->GetDrumTrack();
    m_oldPart = score->GetDrumPart() ? score->GetDrumPart()->GetObjectId() : kNoPart;
  }
}

bool COpScoreDrumTrack::Execute() {
  CScore* score = GetTarget();
  if (!score) return false;
  // An id that is no longer in the score also ends up as a null part.
  score->SetDrumTrack(&m_new, m_newPart == kNoPart ? nullptr : FindPart(score, m_newPart));
  return true;
}

std::unique_ptr<COperation> COpScoreDrumTrack::CreateInverse() const {
  // The constructor turns the part found here back into its id and reads the live score for the
  // inverse's old state. The inverse must therefore be built while the new track is in place and
  // the old part is in the score; otherwise the old part becomes kNoPart.
  return std::make_unique<COpScoreDrumTrack>(GetTarget(), m_old,
                                             m_oldPart == kNoPart ? nullptr : FindPart(GetTarget(), m_oldPart));
}

COpScoreVoicesChange::COpScoreVoicesChange(CScore* score, const CInstrumentTemplateTable& table)
    : CScoreWideOperation(score), m_new(table) {
  // The complete table is kept, so undo replaces the whole table whichever entries differ.
  if (score) m_old = score->GetInstrumentTable();
}

bool COpScoreVoicesChange::Execute() {
  CScore* score = GetTarget();
  if (!score) return false;
  score->SetInstrumentTable(m_new);
  return true;
}

std::unique_ptr<COperation> COpScoreVoicesChange::CreateInverse() const {
  // The inverse reads its own old table from the live score, so it has to be built after Execute
  // for a redo to bring the new table back.
  return std::make_unique<COpScoreVoicesChange>(GetTarget(), m_old);
}

// ---- Signs -----------------------------------------------------------------------------------------

COpHideKeySignature::COpHideKeySignature(CKeySignatureChunk& key, bool hidden)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, key.IsHidden() ? 1 : 0, hidden ? 1 : 0) {
  // The path leads to the first measure the key signature belongs to, or starts from a null
  // measure when it has none. The sign itself is recorded by id, and Apply looks it up again.
  IChunkMeasure* first = key.GetMeasures().empty() ? nullptr : key.GetMeasures().front();
  undo_paths::FillMeasure(*this, undo_paths::AsMeasure(first));
  SetPathId(kChunk, key.GetObjectId());
  SetChunkDepth(0);
}

bool COpHideKeySignature::Apply(const uint8_t& hidden) {
  CKeySignatureChunk* key = ResolveKeySignature(*this);
  if (!key) return false;
  key->SetHidden(hidden != 0);
  return true;
}

COpHideTimeSignature::COpHideTimeSignature(CTimeSignatureChunk& signature, bool hidden)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, signature.IsHidden() ? 1 : 0, hidden ? 1 : 0) {
  // The first of the signature's systems locates it; without one, a null system is passed on.
  CSystem* first = signature.GetSystems().empty() ? nullptr : dynamic_cast<CSystem*>(signature.GetSystems().front());
  undo_paths::FillSystem(*this, first);
  SetPathId(kChunk, signature.GetObjectId());
  SetChunkDepth(0);
}

bool COpHideTimeSignature::Apply(const uint8_t& hidden) {
  // The signature is taken from the column as it is now, without comparing the id recorded in the
  // path. A column without a signature makes the operation fail.
  auto* column = dynamic_cast<CSystem*>(GetPathObject(kSystem));
  CTimeSignatureChunk* signature = column ? column->GetTimeSignature() : nullptr;
  if (!signature) return false;
  signature->SetHidden(hidden != 0);
  return true;
}

namespace {
// The clef's table with the string set: strings the table did not hold yet take the pitches
// they had (the measure's defaults).
std::vector<int32_t> WithStringPitch(const CClefChunk& clef, int32_t string, int32_t pitch) {
  std::vector<int32_t> pitches = clef.GetStringPitches();
  // Fills up to and including the wanted string. With 4 pitches stored and string 5, entries 4 and
  // 5 are appended from the clef's present pitches, then entry 5 is overwritten, giving 6 entries.
  // A negative string leaves the table unchanged.
  for (int32_t i = int32_t(pitches.size()); i <= string; ++i) pitches.push_back(clef.GetStringPitch(i));
  if (string >= 0 && size_t(string) < pitches.size()) pitches[size_t(string)] = pitch;
  return pitches;
}
}  // namespace

COpClefTabStringPitch::COpClefTabStringPitch(CClefChunk& clef, int32_t string, int32_t pitch)
    : CScoreValueOperation(ScoreMergeKind::kNone, string, clef.GetStringPitches(),
                           WithStringPitch(clef, string, pitch)) {
  // Old and new value are whole tables, so going back also restores the length: a table grown from
  // 4 to 6 entries has 4 again.
  undo_paths::FillMeasureChunk(*this, clef);
  SetChunkDepth(1);
}

bool COpClefTabStringPitch::Apply(const std::vector<int32_t>& pitches) {
  // Works on the live object at the path's chunk level; anything but a clef there makes it fail.
  auto* clef = dynamic_cast<CClefChunk*>(GetPathObject(kChunk));
  if (!clef) return false;
  clef->SetStringPitches(pitches);
  return true;
}

COpTupletParam::COpTupletParam(CTupletChunkData& tuplet, int32_t index, uint32_t word)
    : CScoreValueOperation(ScoreMergeKind::kNone, index, tuplet.GetParam(index), word) {
  // A tuplet is located through its staff and its id, not through a measure.
  undo_paths::FillStaff(*this, tuplet.GetStaff());
  SetPathId(kChunk, tuplet.GetObjectId());
  SetChunkDepth(0);
}

bool COpTupletParam::Apply(const uint32_t& word) {
  // The cast rejects a long chunk of another kind found under that id.
  auto* tuplet = dynamic_cast<CTupletChunkData*>(ResolveLongChunk(*this));
  if (!tuplet) return false;
  tuplet->SetParam(GetIndex(), word);
  return true;
}

// ---- The edits ---------------------------------------------------------------------------------------

namespace setting_edits {

bool SetTitleComposerUndoable(CUndoTransaction* transaction, CScore& score, const std::string& title,
                              const std::string& composer) {
  // The edits below share this pattern: with an open step that takes the operation, Add runs it
  // and the change can be undone; otherwise the value is written directly and leaves nothing to
  // undo. Both ways answer true.
  if (Record(transaction, std::make_unique<COpScoreTitleComposer>(&score, title, composer))) return true;
  score.SetTitle(title);
  score.SetComposer(composer);
  return true;
}

bool SetDrumTrackUndoable(CUndoTransaction* transaction, CScore& score, const CDrumStyleRangeList& track,
                          CPart* part) {
  if (Record(transaction, std::make_unique<COpScoreDrumTrack>(&score, track, part))) return true;
  // The direct way uses the part pointer as given, while the recorded operation looks the part up
  // by id in this score.
  score.SetDrumTrack(&track, part);
  return true;
}

bool SetInstrumentTableUndoable(CUndoTransaction* transaction, CScore& score, const CInstrumentTemplateTable& table) {
  if (Record(transaction, std::make_unique<COpScoreVoicesChange>(&score, table))) return true;
  score.SetInstrumentTable(table);
  return true;
}

bool SetKeySignatureHiddenUndoable(CUndoTransaction* transaction, CKeySignatureChunk& key, bool hidden) {
  if (Record(transaction, std::make_unique<COpHideKeySignature>(key, hidden))) return true;
  key.SetHidden(hidden);
  return true;
}

bool SetTimeSignatureHiddenUndoable(CUndoTransaction* transaction, CTimeSignatureChunk& signature, bool hidden) {
  if (Record(transaction, std::make_unique<COpHideTimeSignature>(signature, hidden))) return true;
  signature.SetHidden(hidden);
  return true;
}

bool SetTabStringPitchUndoable(CUndoTransaction* transaction, CClefChunk& clef, int32_t string, int32_t pitch) {
  // Refused before an operation is built. As the table grows up to the given string, the limit of
  // 254 keeps growth within 255 entries.
  if (string < 0 || string > 254) return false;
  if (Record(transaction, std::make_unique<COpClefTabStringPitch>(clef, string, pitch))) return true;
  // Uses the same helper as the operation, so both ways produce the same table.
  clef.SetStringPitches(WithStringPitch(clef, string, pitch));
  return true;
}

bool SetTupletParamUndoable(CUndoTransaction* transaction, CTupletChunkData& tuplet, int32_t index, uint32_t word) {
  // Parameters other than 0 and 1 are refused here, before the operation's constructor reads the
  // old value at that index.
  if (index != 0 && index != 1) return false;
  if (Record(transaction, std::make_unique<COpTupletParam>(tuplet, index, word))) return true;
  tuplet.SetParam(index, word);
  return true;
}

}  // namespace setting_edits
