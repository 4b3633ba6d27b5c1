// A staff's clefs and key signatures deleted or thinned out, and the staff turned into a
// normal, percussion or tablature staff.
#include <algorithm>
#include <vector>

#include "score/model/ClefChunk.h"
#include "score/model/ChunkOperations.h"
#include "score/model/DurationChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/TreeOperations.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr uint32_t kClefTag = ruz::MakeTag("clef");

// A clef of the kind at the start of the staff's first bar.
CClefChunk* InsertOpeningClef(CUndoTransaction* transaction, CMeasure& first, int32_t kind) {
  CClefChunk* clef = score_tree::InsertClefUndoable(transaction, &first, 0, score_tree::NewObjectId(transaction, first));
  if (clef && clef->GetKind() != kind) clef->SetKindUndoable(transaction, kind);
  return clef;
}

// Opens the step of the conversions; a caller's open step takes it in.
struct InsertClefStep {
  explicit InsertClefStep(CUndoTransaction* transaction) : m_transaction(transaction) {
    if (m_transaction) m_transaction->Begin(CStaff::kStepInsertClef);
  }
  ~InsertClefStep() {
    if (m_transaction) m_transaction->End();
  }
  CUndoTransaction* m_transaction;
};
}  // namespace

// Collects the events before touching the chunk list, as removal would upset a walk over it. When
// DeleteUndoable answers false, the event is taken out directly with RemoveChunk.
void CMeasure::RemoveEmptyVerticalEventsUndoable(CUndoTransaction* transaction) {
  std::vector<CVerticalEventChunk*> events;
  CollectVerticalEvents(events);
  for (CVerticalEventChunk* event : events)
    if (!event->HasAnyVoice() && !event->DeleteUndoable(transaction, 0)) RemoveChunk(event, true, nullptr);
}

// Removes clefs from position 0 to the bar end in every measure, the opening clef included. The
// conversions therefore insert a new opening clef right afterwards.
void CStaff::DeleteClefsUndoable(CUndoTransaction* transaction) {
  for (CMeasure* measure : std::vector<CMeasure*>(m_measures))
    if (measure) measure->DeleteChunksInRangeUndoable(transaction, kClefTag, 0, CMeasure::kBarEnd, false, false);
  UpdateClefChain();
}

// Only measures that own a key signature are touched. The chain is rebuilt once at the end, after
// the last owner is gone.
void CStaff::DeleteKeySignaturesUndoable(CUndoTransaction* transaction) {
  for (CMeasure* measure : std::vector<CMeasure*>(m_measures))
    if (measure && measure->IsKeySignatureOwner()) measure->GetKeySignature()->DeleteUndoable(transaction, 0);
  RebuildKeySignatureChain();
}

// Keeps the first of each run of equal key signatures. With one accidental kind and counts 2, 2,
// 3, 2 the second is deleted, while the last stays because it is compared with the 3 before it.
void CStaff::RemoveDuplicateKeySignatures(CUndoTransaction* transaction) {
  CKeySignatureChunk* held = nullptr;
  for (CMeasure* measure : std::vector<CMeasure*>(m_measures)) {
    if (!measure || !measure->IsKeySignatureOwner()) continue;
    CKeySignatureChunk* key = measure->GetKeySignature();
    // The same object met again is not a duplicate of itself and must not be deleted.
    if (key == held) continue;
    if (held && held->GetAccidentalKind() == key->GetAccidentalKind() && held->GetCount() == key->GetCount())
      key->DeleteUndoable(transaction, 0);
    else
      held = key;
  }
  RebuildKeySignatureChain();
}

// Has to run while the old clef and line settings still stand: the conversions change both
// afterwards, and ConvertEventsUndoable then relies on the keys refreshed here.
void CStaff::StoreSoundingKeys() {
  std::vector<CVerticalEventChunk*> events;
  for (CMeasure* measure : m_measures)
    if (measure) measure->CollectVerticalEvents(events);
  for (CVerticalEventChunk* event : events)
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
      if (CDurationChunk* chunk = event->GetVoiceChunk(slot)) chunk->RefreshNotesMidi();
}

// Shared by both directions: true turns noteheads into fret numbers, false turns them back. Call
// it after the new opening clef is in place and the clef chain is updated.
void CStaff::ConvertEventsUndoable(CUndoTransaction* transaction, bool toTablature) {
  for (CMeasure* measure : std::vector<CMeasure*>(m_measures)) {
    if (!measure) continue;
    std::vector<CVerticalEventChunk*> events;
    measure->CollectVerticalEvents(events);
    for (CVerticalEventChunk* event : events) event->ConvertStemsUndoable(transaction, toTablature);
  }
}

// The order matters: refresh the sounding keys, change the lines, replace the clefs, then convert
// the events. A staff without a first measure is left alone and no step is opened.
void CStaff::ConvertToNormalStaffUndoable(CUndoTransaction* transaction) {
  CMeasure* first = GetMeasureAt(0);
  if (!first) return;
  // Both values are read before the loop below, which sets the line count to 5 and would hide what
  // the staff was.
  const bool tablature = IsTablatureStaff();
  const int32_t lines = first->GetLineCount();
  InsertClefStep step(transaction);
  StoreSoundingKeys();
  for (CMeasure* measure : m_measures) {
    if (!measure) continue;
    const int32_t count = measure->GetLineCount();
    // Keeps the staff's total height while going to five lines, which have four gaps. Six lines at
    // spacing 12 span 60, so the new spacing is 5 * 12 / 4 = 15. With one or two lines the spacing
    // stays as it is.
    if (count > 2)
      measure->SetParamUndoable(transaction, CMeasure::kLineSpacing,
                                (count - 1) * measure->GetParam(CMeasure::kLineSpacing) / 4);
    measure->SetParamUndoable(transaction, CMeasure::kLineCount, 5);
    measure->SetParamUndoable(transaction, CMeasure::kPitchOffset, 0x8000);
  }
  DeleteClefsUndoable(transaction);
  // A tablature staff of fewer than six lines gets a bass clef; every other staff gets a treble
  // clef.
  InsertOpeningClef(transaction, *first, tablature && lines < 6 ? CClefChunk::kBass : CClefChunk::kTreble);
  UpdateClefChain();
  // Fret numbers become noteheads of the keys they sounded, under the new clef.
  ConvertEventsUndoable(transaction, false);
}

// An existing percussion staff returns before a step is opened, so it adds nothing to the history.
void CStaff::ConvertToPercussionUndoable(CUndoTransaction* transaction) {
  CMeasure* first = GetMeasureAt(0);
  if (!first || IsPercussionStaff()) return;
  InsertClefStep step(transaction);
  // Tablature goes through the normal staff first, so that fret numbers are noteheads again before
  // the percussion clef arrives. The clef set on the way is deleted just below.
  if (IsTablatureStaff()) ConvertToNormalStaffUndoable(transaction);
  DeleteClefsUndoable(transaction);
  DeleteKeySignaturesUndoable(transaction);
  InsertOpeningClef(transaction, *first, CClefChunk::kPercussion);
  UpdateClefChain();
}

// Returns false without recording anything when the string count is outside 2 to 32 or there is no
// first measure.
bool CStaff::ConvertToTablatureUndoable(CUndoTransaction* transaction, int32_t strings, bool reconvert,
                                        const std::vector<int32_t>* tuning) {
  // Fewer than two strings have no line distance: refused before anything is recorded.
  CMeasure* first = GetMeasureAt(0);
  if (strings < 2 || strings > 32 || !first) return false;
  InsertClefStep step(transaction);
  // Percussion is brought back to a normal staff first. An existing tablature staff takes that
  // detour only when reconvert is set; otherwise its events go on as they are.
  if (IsPercussionStaff() || (reconvert && IsTablatureStaff())) ConvertToNormalStaffUndoable(transaction);
  StoreSoundingKeys();
  for (CMeasure* measure : m_measures) {
    if (!measure) continue;
    // Keeps the height over the new number of gaps: five lines at spacing 15 become six strings at
    // 15 * 4 / 5 = 12. This must come before the line count is set, because the formula reads the
    // old count.
    measure->SetParamUndoable(transaction, CMeasure::kLineSpacing,
                              measure->GetParam(CMeasure::kLineSpacing) * (measure->GetLineCount() - 1) / (strings - 1));
    measure->SetParamUndoable(transaction, CMeasure::kLineCount, strings);
    // Five strings give 32768, the same 0x8000 a normal staff uses; six give 32767 and four give
    // 32769.
    measure->SetParamUndoable(transaction, CMeasure::kPitchOffset, 32773 - strings);
  }
  DeleteClefsUndoable(transaction);
  DeleteKeySignaturesUndoable(transaction);
  CClefChunk* clef = InsertOpeningClef(transaction, *first, CClefChunk::kTablature);
  // The tuning lists the strings from the top; the clef counts them from the bottom.
  if (clef && tuning)
    for (int32_t i = 0; i < strings && size_t(i) < tuning->size(); ++i) {
      // With six strings, tuning entry 0 goes to string 5 and entry 5 to string 0. Entries beyond
      // the string count are ignored, a short tuning leaves the remaining strings at the clef's
      // own pitches, and pitches are held within 0 to 127.
      const int32_t string = strings - 1 - i, pitch = std::clamp((*tuning)[size_t(i)], 0, 127);
      // The pitch is set directly only when no operation was added for it.
      if (!score_model::AddChunkOperation(
              transaction, [&](IChunkOperationFactory& f) { return f.ClefTabStringPitch(*clef, string, pitch); }))
        clef->SetStringPitch(string, pitch);
    }
  UpdateClefChain();
  // Noteheads become fret numbers on strings, each sounding the key it sounded.
  ConvertEventsUndoable(transaction, true);
  // Events left without a voice are dropped before the vertical times are computed at the end.
  for (CMeasure* measure : m_measures)
    if (measure) measure->RemoveEmptyVerticalEventsUndoable(transaction);
  SetNamesUndoable(transaction, std::string(), std::string());
  ApplyTemplateUndoable(transaction, strings == 6 ? 9 : 13);
  UpdateClefChain();
  for (CMeasure* measure : m_measures)
    if (measure) measure->ComputeVerticalTimes(0);
  return true;
}
