/*
 * Keeps a key signature attached to a run of measures, draws it with the naturals that cancel the
 * key before it, and inserts, changes or deletes it. AddMeasure and RemoveMeasure keep three
 * things in step: the measure's link, the key's sorted list and the key given to the MIDI bridge.
 * The front of that list fixes the clef used for drawing, tells which measure starts the key, and
 * receives the MIDI key in SetKey. The Do functions edit directly; DeleteUndoable first offers an
 * operation to the transaction and falls back to the direct path if none is taken.
 */
#include "score/model/KeySignatureChunk.h"

#include <algorithm>

#include "render/ScorePainter.h"
#include "score/model/ChunkOperations.h"
#include "score/model/ClefChunk.h"
#include "score/model/HitPool.h"
#include "score/model/ScoreModelSeams.h"
#include "undo/UndoTransaction.h"

const int32_t kSharpLetterOrder[7] = {3, 0, 4, 1, 5, 2, 6};
const int32_t kFlatLetterOrder[7] = {6, 2, 5, 1, 4, 0, 3};

namespace {
constexpr uint32_t kStepChangeKey = 44069;
int32_t ClampCount(int32_t count) { return std::clamp(count, 0, CKeySignatureChunk::kMaxCount); }
}  // namespace

CKeySignatureChunk::~CKeySignatureChunk() {
  // Joins the two neighbours to each other, but only where they still point here, so a chain
  // already relinked is left alone.
  if (m_previous && m_previous->m_next == this) m_previous->m_next = m_next;
  if (m_next && m_next->m_previous == this) m_next->m_previous = m_previous;
  // Walks a copy, so the loop stays valid even if a link call changes m_measures.
  const std::vector<IChunkMeasure*> measures = m_measures;
  for (IChunkMeasure* measure : measures)
    if (measure->GetKeySignature() == this) measure->SetKeySignatureLink(nullptr);
  m_measures.clear();
}

void CKeySignatureChunk::ReadBody(RuzStreamReader& reader) {
  ResetLinkIds();
  m_kind = reader.ReadU8();
  // The byte can hold up to 255; the clamp keeps later walks over the seven-entry letter tables in
  // range.
  m_count = ClampCount(reader.ReadU8());
  m_courtesy = reader.ReadU8() != 0;
  SetHidden(reader.ReadU8() != 0);
}

void CKeySignatureChunk::WriteBody(RuzStreamWriter& writer, bool) {
  writer.WriteU8(static_cast<uint8_t>(m_kind));
  writer.WriteU8(static_cast<uint8_t>(m_count));
  writer.WriteU8(m_courtesy ? 1 : 0);
  writer.WriteU8(IsHidden() ? 1 : 0);
}

// The front-measure tests and the binary searches in AddMeasure rely on column order, so the list
// is sorted once loading ends.
void CKeySignatureChunk::FinishLoad() { SortMeasures(); }

void CKeySignatureChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  if (!rect) return;
  // The clef in force where the signature stands (kind 1 without one).
  int32_t clef = 1;
  if (!m_measures.empty())
    if (const CClefChunk* c = m_measures.front()->GetClefAt(0)) clef = CClefChunk::NormalizeKind(c->GetKind());
  if (!IsDrawnUnderClef(clef)) return;
  const int32_t count = std::clamp(m_count, 0, kMaxCount);
  const int32_t* positions = KeyAccidentalPositions(clef, m_kind == kFlats);
  int32_t first = 0, cancel = 0;
  const int32_t* cancelPositions = nullptr;
  if (!(rect->flags & 1) && m_previous) {
    GetCancelRange(&first, &cancel);
    first = std::clamp(first, 0, kMaxCount);
    // Keeps first + cancel within seven, so neither the previous key's row nor naturals is
    // overrun.
    cancel = std::clamp(cancel, 0, kMaxCount - first);
    cancelPositions = KeyAccidentalPositions(clef, m_previous->GetKind() == kFlats) + first;
  }
  int32_t naturals[kMaxCount] = {};
  // With nothing to cancel the loop does not run, so a null cancelPositions is never read.
  for (int32_t i = 0; i < cancel; ++i) naturals[i] = cancelPositions[i];
  painter.BeginObject(IsHidden() ? (flags | 0x10) : flags, -1, 0);
  painter.DrawKeySignature(rect->left, m_kind, cancel, naturals, count, positions);
  painter.EndObject(1);
}

bool CKeySignatureChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t) {
  if (transaction) transaction->Begin(kStepChangeKey);
  bool result = true;
  if (!score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.KeySignatureDel(*this); }))
    result = DoDeleteKeySignature(this);
  if (transaction) transaction->End();
  return result;
}

bool CKeySignatureChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  // The set is the range GetToolId returns: 16482 for no accidentals, 16483 to 16489 for one to
  // seven sharps, 16490 to 16496 for one to seven flats.
  const bool inSet = toolId >= 16482 && toolId <= 16496;
  if (mode & 1) return true;
  if ((toolFlags & 0x10) && inSet) return true;
  if ((toolFlags & 0x40) && (toolId == 0 || inSet)) return true;
  if (toolFlags & 0x100) return true;
  if (toolFlags & 0x100000) return true;
  return (toolFlags & 0x10) && (toolFlags & 0x10000) && toolId == 0;
}

int32_t CKeySignatureChunk::GetToolId() const {
  if (m_count < 1 || m_count > 7) return 16482;
  // Three flats give 16492, three sharps 16485; a kind other than kFlats is numbered with the
  // sharps.
  return m_kind == kFlats ? 16489 + m_count : 16482 + m_count;
}

int32_t CKeySignatureChunk::GetMidiKey() const {
  if (m_kind == kSharps) return m_count;
  if (m_kind == kFlats) return -m_count;
  return 0;
}

void CKeySignatureChunk::SetKey(int32_t count, int32_t kind, bool courtesy) {
  m_count = ClampCount(count);
  m_kind = kind;
  m_courtesy = courtesy;
  // The song keeps the key from the first bar that shows it (the Event List shows it there).
  if (!m_measures.empty()) {
    if (CMidiMeasure* midi = m_measures.front()->GetMidiMeasure())
      if (IChunkMidiBridge* bridge = GetChunkMidiBridge()) bridge->ApplyKey(*midi, GetMidiKey());
  }
}

int32_t CKeySignatureChunk::GetCancelCount() const {
  if (!m_previous) return 0;
  // Within one kind only the surplus is cancelled: five sharps to two gives 3, two to five gives
  // 0. A change of kind cancels the whole previous key.
  if (m_previous->m_kind == m_kind) return std::max(m_previous->m_count - m_count, 0);
  return m_previous->m_count;
}

// Going from four sharps to two gives count 2 and first 2: the third and fourth sharps, G and D,
// get naturals. After a change of kind the range starts at 0.
void CKeySignatureChunk::GetCancelRange(int32_t* first, int32_t* count) const {
  *count = GetCancelCount();
  *first = (*count > 0 && m_previous && m_previous->m_kind == m_kind) ? m_count : 0;
}

int32_t CKeySignatureChunk::GetWidth(int32_t accidentalWidth, bool withCancels) const {
  // A repeat of the previous key takes no room, unless the caller leaves cancels out.
  if (withCancels && m_previous && m_previous->m_kind == m_kind && m_previous->m_count == m_count) return 0;
  const int32_t cancels = withCancels ? GetCancelCount() : 0;
  // Half an accidental is added as a margin. With width 8, four sharps to two gives 8 * (2 + 2) +
  // 4 = 36.
  return accidentalWidth * (cancels + m_count) + accidentalWidth / 2;
}

// The map holds 11 octaves of 7 letters. Only the key's letters are written, so the caller must
// have set the other entries; two sharps write letters 3 and 0 of each octave.
void CKeySignatureChunk::ApplyToAccidentalMap(int32_t* map77) const {
  const bool sharps = m_kind == kSharps;
  const int32_t* letters = sharps ? kSharpLetterOrder : kFlatLetterOrder;
  for (int32_t i = 0; i < ClampCount(m_count); ++i)
    for (int32_t octave = 0; octave < 11; ++octave) map77[octave * 7 + letters[i]] = sharps ? 1 : -1;
}

void CKeySignatureChunk::AddMeasure(IChunkMeasure* measure) {
  if (!measure) return;
  // Must come before the new link and ApplyKey, because leaving the old key clears both the link
  // and the MIDI key.
  if (CKeySignatureChunk* old = measure->GetKeySignature(); old && old != this) old->RemoveMeasure(measure, false, nullptr);
  measure->SetKeySignatureLink(this);
  // Inserted after the measures of its column and the ones before (the list stays sorted).
  const int32_t column = measure->GetSystemIndex();
  // With columns 1, 3, 3, 5 a new column 3 goes in before the 5; the scan below then checks just
  // the two 3s for the same measure.
  auto at = std::upper_bound(m_measures.begin(), m_measures.end(), column,
                             [](int32_t c, const IChunkMeasure* m) { return c < m->GetSystemIndex(); });
  bool present = false;
  for (auto it = std::lower_bound(m_measures.begin(), at, column,
                                  [](const IChunkMeasure* m, int32_t c) { return m->GetSystemIndex() < c; });
       it != at; ++it)
    present |= *it == measure;
  if (!present) m_measures.insert(at, measure);
  if (CMidiMeasure* midi = measure->GetMidiMeasure())
    if (IChunkMidiBridge* bridge = GetChunkMidiBridge()) bridge->ApplyKey(*midi, GetMidiKey());
}

bool CKeySignatureChunk::RemoveMeasure(IChunkMeasure* measure, bool deleteWhenEmpty, CScoreObjectList* removed) {
  // A link that already names another key is left as it is.
  if (measure && measure->GetKeySignature() == this) measure->SetKeySignatureLink(nullptr);
  m_measures.erase(std::remove(m_measures.begin(), m_measures.end(), measure), m_measures.end());
  if (measure)
    if (CMidiMeasure* midi = measure->GetMidiMeasure())
      if (IChunkMidiBridge* bridge = GetChunkMidiBridge()) bridge->ClearKey(*midi);
  // After a true result the key is gone, and the caller must not touch it.
  if (deleteWhenEmpty && m_measures.empty()) {
    if (removed) removed->push_back(this);
    delete this;
    return true;
  }
  return false;
}

void CKeySignatureChunk::SortMeasures() {
  std::stable_sort(m_measures.begin(), m_measures.end(), [](const IChunkMeasure* a, const IChunkMeasure* b) {
    return a->GetSystemIndex() < b->GetSystemIndex();
  });
}

// ---- Direct paths ------------------------------------------------------------------------------

CKeySignatureChunk* DoInsertKeySignature(IChunkMeasure* measure, uint32_t id) {
  if (!measure) return nullptr;
  CKeySignatureChunk* old = measure->GetKeySignature();
  if (old && old->IsFirstOwner(measure)) return old;  // the measure already starts a key
  auto* key = new CKeySignatureChunk(id);
  // The new key starts as a copy of the old one and is linked in between it and its successor, so
  // the sound and look of the run stay the same until the values are changed.
  if (old) {
    key->SetKey(old->GetCount(), old->GetAccidentalKind(), old->GetCourtesy());
    key->SetPrevious(old);
    key->SetNext(old->GetNext());
    if (old->GetNext()) old->GetNext()->SetPrevious(key);
    old->SetNext(key);
  }
  // The measure and the following measures of the staff that used the old key take the new one.
  for (IChunkMeasure* m = measure; m && m->GetKeySignature() == old; m = m->GetNextInStaff()) {
    key->AddMeasure(m);
    // Without an old key the loop test would match any following keyless measure, so only the
    // first one is taken.
    if (!old) break;
  }
  if (key->GetMeasures().empty()) key->AddMeasure(measure);
  measure->ApplyClefAndKeyContext();
  return key;
}

void DoChangeKeySignature(CKeySignatureChunk* key, int32_t count, int32_t kind, bool courtesy) {
  if (!key) return;
  key->SetKey(count, kind, courtesy);
  for (IChunkMeasure* measure : key->GetMeasures()) measure->ApplyClefAndKeyContext();
}

bool DoDeleteKeySignature(CKeySignatureChunk* key) {
  if (!key) return false;
  CKeySignatureChunk* previous = key->GetPrevious();
  // A copy is needed: RemoveMeasure shrinks the key's own list, and the measures are used again
  // after the key is deleted.
  const std::vector<IChunkMeasure*> measures = key->GetMeasures();
  for (IChunkMeasure* measure : measures) {
    key->RemoveMeasure(measure, false, nullptr);
    if (previous) previous->AddMeasure(measure);
  }
  delete key;
  // Runs last, so the measures rebuild their context from the previous key, or from none.
  for (IChunkMeasure* measure : measures) measure->ApplyClefAndKeyContext();
  return true;
}
