/*
 * Carries out the undoable edits inside a vertical event: value changes, moves between events or
 * stems, voice reordering, creation and deletion. Constructors take ids and old values from live
 * objects, and execution works on what those ids resolve to, so an object recreated under its old
 * id is found again. Value changes supply only Apply; the other operations define Execute and
 * build their own inverse. Insertions and deletions create each other as inverses and pass the
 * kept state along. An insertion's path depth stops at the parent, while the matching deletion's
 * reaches the object itself.
 */
#include "undo/NoteOperations.h"

#include "midi/events/MidiTrackEvent.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiTrack.h"
#include "score/model/DurationChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/ScoreSyncObject.h"
#include "score/model/StemChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/model/VoiceAssignment.h"
#include "undo/ScoreOperationCatalogue.h"
#include "undo/ScoreOperationPaths.h"

namespace {

// Gives null both for an empty path level and for an object of another class, so the callers need
// just one test before they report failure.
template <class T>
T* At(const CScoreAtomOperation& op, int level) {
  return dynamic_cast<T*>(op.GetPathObject(level));
}

// A negative id stands for "no instrument recorded", the -1 that the lock and unlock fields start
// with. A missing song or instrument list also gives null instead of failing.
CMidiInstrument* FindInstrument(CMidi* song, int32_t id) {
  CMidi* midi = song;
  if (!midi || id < 0) return nullptr;
  CMidiInstrumentList* list = midi->GetInstrumentList();
  return list ? list->FindById(id) : nullptr;
}

}  // namespace

// ---- Value changes -------------------------------------------------------------------------

COpStemParamChg::COpStemParamChg(CDurationChunk& chunk, int32_t index, int32_t value)
    : CScoreValueOperation(ScoreMergeKind::kNone, index, chunk.GetProperty(index), value) {
  undo_paths::FillDurationChunk(*this, chunk);
  // Depth 2 reaches the duration chunk at kChild, the level Apply reads; depth 1 would stop at the
  // vertical event.
  SetChunkDepth(2);
}
bool COpStemParamChg::Apply(const int32_t& value) {
  auto* chunk = At<CDurationChunk>(*this, kChild);
  if (!chunk) return false;
  DoSetStemParam(chunk, GetIndex(), value);
  return true;
}

// The old voice is read from the chunk here, so the operation has to be constructed before the
// voice is changed; otherwise undo would set the new voice again.
COpDurationChunkVoice::COpDurationChunkVoice(CDurationChunk& chunk, int32_t voice)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, chunk.GetVoice(), voice) {
  undo_paths::FillDurationChunk(*this, chunk);
  SetChunkDepth(2);
}
bool COpDurationChunkVoice::Apply(const int32_t& voice) {
  auto* chunk = At<CDurationChunk>(*this, kChild);
  if (!chunk) return false;
  DoSetDurationChunkVoice(chunk, voice);
  return true;
}

COpDurationChunkPermanentVoice::COpDurationChunkPermanentVoice(CDurationChunk& chunk, int32_t voice)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, chunk.GetPermanentVoice(), voice) {
  undo_paths::FillDurationChunk(*this, chunk);
  SetChunkDepth(2);
}
bool COpDurationChunkPermanentVoice::Apply(const int32_t& voice) {
  auto* chunk = At<CDurationChunk>(*this, kChild);
  if (!chunk) return false;
  chunk->SetPermanentVoiceRaw(voice);
  return true;
}

// The flag is recorded as a byte of 0 or 1, the value type of this operation, and Apply turns it
// back into a bool.
COpHideDurationChunk::COpHideDurationChunk(CDurationChunk& chunk, bool hidden)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, chunk.IsHidden() ? 1 : 0, hidden ? 1 : 0) {
  undo_paths::FillDurationChunk(*this, chunk);
  SetChunkDepth(2);
}
bool COpHideDurationChunk::Apply(const uint8_t& hidden) {
  auto* chunk = At<CDurationChunk>(*this, kChild);
  if (!chunk) return false;
  chunk->SetHidden(hidden != 0);
  return true;
}

COpRestBasePitch::COpRestBasePitch(CRestChunk& rest, uint32_t word)
    : CScoreValueOperation(ScoreMergeKind::kVerticalPosition, 0, rest.GetPositionWord(), word) {
  undo_paths::FillDurationChunk(*this, rest);
  SetChunkDepth(2);
}
bool COpRestBasePitch::Apply(const uint32_t& word) {
  auto* rest = At<CRestChunk>(*this, kChild);
  if (!rest) return false;
  rest->SetPositionWord(word);
  return true;
}

// The old value is the stored stem length, so undo gives back the setting the stem held.
COpStemHeight::COpStemHeight(CStemChunk& stem, int32_t length)
    : CScoreValueOperation(ScoreMergeKind::kStemLength, 0, stem.GetStoredStemLength(), length) {
  undo_paths::FillDurationChunk(*this, stem);
  SetChunkDepth(2);
}
bool COpStemHeight::Apply(const int32_t& length) {
  auto* stem = At<CStemChunk>(*this, kChild);
  if (!stem) return false;
  DoSetStemHeight(stem, length);
  return true;
}

// The record replaces all articulations of the stem at once. To change a single one, the caller
// passes a copy of the current record with that change made.
COpStemArticulationChg::COpStemArticulationChg(CStemChunk& stem, const CStemArticulations& record)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, stem.GetArticulations(), record) {
  undo_paths::FillDurationChunk(*this, stem);
  SetChunkDepth(2);
}
bool COpStemArticulationChg::Apply(const CStemArticulations& record) {
  auto* stem = At<CStemChunk>(*this, kChild);
  if (!stem) return false;
  stem->SetArticulations(record);
  return true;
}

namespace {
// The value undo sets back: for the velocity the stored one (the property reads it scaled by
// the governing dynamics mark, the setter stores it as given).
int32_t StoredNoteParam(const CNoteBaseChunk& note, int32_t index) {
  // For example, with a stored velocity of 80 that a dynamics mark makes read as 100, undo has to
  // set 80; recording 100 would make the scaled value the stored one.
  return index == CNoteBaseChunk::kVelocity ? note.GetVelocity() : note.GetProperty(index);
}
}  // namespace

COpNoteParam::COpNoteParam(CNoteBaseChunk& note, int32_t index, int32_t value)
    : CScoreValueOperation(ScoreMergeKind::kNoteParam, index, StoredNoteParam(note, index), value) {
  undo_paths::FillNote(*this, note);
  // Notes lie one level below their stem, so the path goes down to kGrandchild.
  SetChunkDepth(3);
}
bool COpNoteParam::Apply(const int32_t& value) {
  auto* note = At<CNoteBaseChunk>(*this, kGrandchild);
  if (!note) return false;
  DoSetNoteParam(note, GetIndex(), value);
  return true;
}

// ---- Moving a duration chunk to another vertical event ----------------------------------------

COpDurationChunkChangeVe::COpDurationChunkChangeVe(CDurationChunk& chunk, CVerticalEventChunk& destination,
                                                   int32_t voice)
    : m_newVoice(voice), m_oldVoice(chunk.GetVoice()) {
  undo_paths::FillDurationChunk(*this, chunk);
  SetChunkDepth(2);
  // The path helper also fills in object pointers, but these are dropped: only the ids in m_second
  // are kept, and Execute resolves them anew.
  PathObjects objects{};
  undo_paths::FillMeasureChunk(destination, m_second, objects);
}

bool COpDurationChunkChangeVe::Execute() {
  if (!ResolveTarget()) return false;
  PathObjects second{};
  if (!ResolvePath(GetScore(), m_second, second)) return false;
  auto* chunk = At<CDurationChunk>(*this, kChild);
  auto* destination = dynamic_cast<CVerticalEventChunk*>(second[kChunk]);
  if (!chunk || !destination) return false;
  // Both ends have been found by now, so a failed lookup above leaves the chunk where it was.
  chunk->DetachFromVerticalEvent(false);
  int32_t voice = m_newVoice;
  // The range is tested first, so the slot query gets only valid voices. A voice that is out of
  // range or taken gives way to the first free slot: with slots 0 and 1 filled, a request for
  // voice 1 ends up in slot 2.
  if (voice < 0 || voice >= CVerticalEventChunk::kVoiceSlots || !destination->IsVoiceSlotFree(voice))
    voice = destination->GetFirstFreeSlot();
  chunk->SetVoiceRaw(voice);
  return chunk->SetVerticalEvent(destination);
}

// After the move the chunk lives in the destination, so the inverse's main path is the
// destination's path with the chunk's own id put in at kChild. The original event becomes the
// second path and the two voices change places.
std::unique_ptr<COperation> COpDurationChunkChangeVe::CreateInverse() const {
  std::unique_ptr<COpDurationChunkChangeVe> op(new COpDurationChunkChangeVe());
  PathIds main = m_second;
  main[kChild] = GetPathId(kChild);
  PathIds second = GetPathIds();
  // The old path still names the moved chunk; clearing the lower levels leaves just the event as
  // the place to return to.
  second[kChild] = 0;
  second[kGrandchild] = 0;
  op->SetPathIds(main);
  op->SetChunkDepth(2);
  op->SetScore(GetScore());
  op->m_second = second;
  op->m_newVoice = m_oldVoice;
  op->m_oldVoice = m_newVoice;
  return op;
}

// ---- A note moving to another stem -------------------------------------------------------------

COpNoteChangeStem::COpNoteChangeStem(CNoteBaseChunk& note, CDurationChunk& to) {
  undo_paths::FillNote(*this, note);
  SetChunkDepth(3);
  PathObjects objects{};
  undo_paths::FillDurationChunk(to, m_second, objects);
}

bool COpNoteChangeStem::Execute() {
  if (!ResolveTarget()) return false;
  PathObjects second{};
  if (!ResolvePath(GetScore(), m_second, second)) return false;
  auto* note = At<CNoteBaseChunk>(*this, kGrandchild);
  auto* to = dynamic_cast<CDurationChunk*>(second[kChild]);
  if (!note || !to) return false;
  return DoMoveNoteBaseToStem(note, to);
}

// Works like the inverse of a chunk move, one level deeper: the note is addressed under the stem
// it moved to, and its former stem becomes the destination. The note's id is the same in both
// directions.
std::unique_ptr<COperation> COpNoteChangeStem::CreateInverse() const {
  std::unique_ptr<COpNoteChangeStem> op(new COpNoteChangeStem());
  PathIds main = m_second;
  main[kGrandchild] = GetPathId(kGrandchild);
  PathIds second = GetPathIds();
  second[kGrandchild] = 0;
  op->SetPathIds(main);
  op->SetChunkDepth(3);
  op->SetScore(GetScore());
  op->m_second = second;
  return op;
}

// ---- Voice order -------------------------------------------------------------------------------

COpVeReorderVoices::COpVeReorderVoices(CVerticalEventChunk& event, const int32_t order[4]) {
  // The four values are copied, so the caller's array need not outlive the constructor.
  for (int i = 0; i < 4; ++i) m_order[size_t(i)] = order[i];
  undo_paths::FillMeasureChunk(*this, event);
  SetChunkDepth(1);
}

bool COpVeReorderVoices::Execute() {
  if (!ResolveTarget()) return false;
  auto* event = At<CVerticalEventChunk>(*this, kChunk);
  if (!event) return false;
  DoReorderVoices(event, m_order.data());
  return true;
}

// Inverts the permutation. With the order {2, 0, 1, 3}, new slot 0 took old slot 2, so the inverse
// has entry 2 = 0; the other entries follow the same way and give {1, 2, 0, 3}, which puts each
// chunk back in its old slot.
std::unique_ptr<COperation> COpVeReorderVoices::CreateInverse() const {
  std::unique_ptr<COpVeReorderVoices> op(new COpVeReorderVoices());
  for (int i = 0; i < 4; ++i) {
    const int32_t from = m_order[size_t(i)];
    // An entry outside 0 to 3 would index past the array and is passed over. A slot that no entry
    // names keeps its own number from the default order.
    if (from >= 0 && from < 4) op->m_order[size_t(from)] = i;
  }
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(1);
  op->SetScore(GetScore());
  return op;
}

// ---- What deletions keep -----------------------------------------------------------------------

struct DurationChunkState {
  // Indexed by the duration chunk's property numbers 0 to 4, as CaptureState reads them.
  int32_t properties[5] = {};
  bool hidden = false;
  int32_t permanentVoice = -1;
  // Stems.
  bool isStem = false;
  int32_t length = 0;
  int32_t stemProperty5 = 1;
  CStemArticulations articulations;
  // Rests.
  bool isRest = false;
  uint32_t positionWord = 0;
};

namespace {

// The result is shared and const, so an insertion and a deletion that are each other's inverse can
// hold the same state without copying it or changing it under one another.
std::shared_ptr<const DurationChunkState> CaptureState(const CDurationChunk& chunk) {
  auto state = std::make_shared<DurationChunkState>();
  for (int32_t i = 0; i < 5; ++i) state->properties[i] = chunk.GetProperty(i);
  state->hidden = chunk.IsHidden();
  state->permanentVoice = chunk.GetPermanentVoice();
  if (auto* stem = dynamic_cast<const CStemChunk*>(&chunk)) {
    state->isStem = true;
    state->length = stem->GetStoredStemLength();
    state->stemProperty5 = stem->GetStemProperty5();
    state->articulations = stem->GetArticulations();
  }
  if (auto* rest = dynamic_cast<const CRestChunk*>(&chunk)) {
    state->isRest = true;
    state->positionWord = rest->GetPositionWord();
  }
  return state;
}

void RestoreState(CDurationChunk& chunk, const DurationChunkState& state) {
  // Only these four properties are written back, and only where they differ, so no setter runs for
  // a value already in place. The duration needs no restoring here: the insertion creates the
  // chunk with its duration code.
  for (int32_t i : {CDurationChunk::kDots, CDurationChunk::kOrderKey, CDurationChunk::kFermata,
                    CDurationChunk::kFermataTempo})
    if (chunk.GetProperty(i) != state.properties[i]) chunk.SetProperty(i, state.properties[i]);
  chunk.SetHidden(state.hidden);
  chunk.SetPermanentVoiceRaw(state.permanentVoice);
  // The stem fields are used only if the chunk is a stem and the state was taken from one;
  // otherwise they hold mere defaults. The rest's position word below follows the same rule.
  if (auto* stem = dynamic_cast<CStemChunk*>(&chunk); stem && state.isStem) {
    stem->SetStoredLength(state.length);
    stem->SetStemProperty5(state.stemProperty5);
    stem->SetArticulations(state.articulations);
    // Comes after the length and articulations are set, so the extents are recalculated with the
    // restored values.
    stem->RecalcNoteExtents();
  }
  if (auto* rest = dynamic_cast<CRestChunk*>(&chunk); rest && state.isRest) rest->SetPositionWord(state.positionWord);
}

NoteState CaptureNote(CNoteBaseChunk& note) {
  NoteState state;
  // Properties are signed, the pitch word is not; the cast keeps the bits and RestoreNote casts
  // them back.
  state.word = static_cast<uint32_t>(note.GetProperty(CNoteBaseChunk::kPitchAlone));
  state.accidental = note.GetProperty(CNoteBaseChunk::kAccidental);
  state.velocity = note.GetProperty(CNoteBaseChunk::kVelocity);
  state.headKind = note.GetProperty(CNoteBaseChunk::kHeadKind);
  state.drumKey = note.GetProperty(CNoteBaseChunk::kDrumKey);
  state.page = note.GetPage();
  state.left = note.GetPageLeft();
  state.top = note.GetPageTop();
  state.right = note.GetPageRight();
  state.bottom = note.GetPageBottom();
  return state;
}

// The properties are set one after another, the pitch first and the drum key after it. A drum key
// of 0 is not written, so the note then keeps what the earlier setters left there.
void RestoreNote(CNoteBaseChunk& note, const NoteState& state) {
  note.SetProperty(CNoteBaseChunk::kPitchAlone, static_cast<int32_t>(state.word));
  note.SetProperty(CNoteBaseChunk::kAccidental, state.accidental);
  note.SetProperty(CNoteBaseChunk::kVelocity, state.velocity);
  note.SetProperty(CNoteBaseChunk::kHeadKind, state.headKind);
  // Kept at the place just given back.
  if (state.drumKey != 0) note.SetProperty(CNoteBaseChunk::kDrumKey, state.drumKey);
  note.SetPageRect(state.page, state.left, state.top, state.right, state.bottom);
}

}  // namespace

// ---- Stems and rests ---------------------------------------------------------------------------

COpStemIns::COpStemIns() = default;
COpStemIns::~COpStemIns() = default;
COpStemDel::COpStemDel() = default;
COpStemDel::~COpStemDel() = default;

COpStemIns::COpStemIns(CVerticalEventChunk& event, int32_t voice, uint32_t tag, int32_t durationCode, uint32_t id)
    : m_voice(voice), m_durationCode(durationCode), m_tag(tag) {
  undo_paths::FillMeasureChunk(*this, event);
  // The id of the chunk to be created is stored in the path although the depth stays at 1.
  // Resolving down to kChild would look for a chunk that does not exist yet, and the insertion
  // would fail.
  SetPathId(kChild, id);
  SetChunkDepth(1);
}

COpStemIns::COpStemIns(CVerticalEventChunk& event, int32_t voice, const CDurationChunk& model, uint32_t id)
    : COpStemIns(event, voice, model.GetTag(), model.GetDurationCode(), id) {
  // A fresh chunk's own values, with what a paste takes from the model.
  std::unique_ptr<CScoreObject> fresh(ScoreOperationCatalogue::CreateChunk(m_tag, 0, m_durationCode));
  // The fresh chunk has id 0, is never attached to an event and is freed at the end of the
  // constructor; it only supplies default values. If none can be made, the model's state serves as
  // the base.
  auto* blank = dynamic_cast<CDurationChunk*>(fresh.get());
  const std::shared_ptr<const DurationChunkState> from = CaptureState(model);
  auto state = std::make_shared<DurationChunkState>(blank ? *CaptureState(*blank) : *from);
  for (int32_t i : {CDurationChunk::kDots, CDurationChunk::kOrderKey, CDurationChunk::kFermata,
                    CDurationChunk::kFermataTempo})
    state->properties[i] = from->properties[i];
  // Visibility, permanent voice and stem property 5 are not copied from the model, so they keep
  // the fresh chunk's values.
  state->isStem = from->isStem;
  state->length = from->length;
  state->articulations = from->articulations;
  state->isRest = from->isRest;
  state->positionWord = from->positionWord;
  m_state = std::move(state);
}

bool COpStemIns::Execute() {
  if (!ResolveTarget()) return false;
  auto* event = At<CVerticalEventChunk>(*this, kChunk);
  const uint32_t id = GetPathId(kChild);
  // An id already present in the event is refused, so running the insertion twice cannot create a
  // second chunk under the same id.
  if (!event || event->FindChildById(id)) return false;
  if (m_tag != ruz::MakeTag("stem") && m_tag != ruz::MakeTag("tstm") && m_tag != ruz::MakeTag("rest")) return false;
  CScoreObject* object = ScoreOperationCatalogue::CreateChunk(m_tag, id, m_durationCode);
  auto* chunk = dynamic_cast<CDurationChunk*>(object);
  // The created object may be null or not a duration chunk. Nothing else owns it yet, so it is
  // deleted here; deleting null does nothing.
  if (!chunk) {
    delete object;
    return false;
  }
  // A taken slot: the event gives the chunk its first free one.
  int32_t voice = m_voice;
  if (voice < 0 || voice >= CVerticalEventChunk::kVoiceSlots || !event->IsVoiceSlotFree(voice))
    voice = event->GetFirstFreeSlot();
  chunk->SetVoiceRaw(voice);
  // A voice still negative here means that no slot is free, and the attachment is then not tried.
  // In both failure cases the chunk still belongs to this method and must be deleted.
  if (voice < 0 || !chunk->SetVerticalEvent(event)) {
    delete chunk;
    return false;
  }
  // The chunk is looked up in the event again, and m_voice takes the slot it really has. If voice
  // 0 was asked for but taken and the chunk went to slot 1, m_voice becomes 1 and an inverse made
  // afterwards carries 1.
  if (auto* placed = dynamic_cast<CDurationChunk*>(event->FindChildById(id))) {
    m_voice = placed->GetVoice();
    if (m_state) RestoreState(*placed, *m_state);
  }
  return true;
}

std::unique_ptr<COperation> COpStemIns::CreateInverse() const {
  std::unique_ptr<COpStemDel> op(new COpStemDel());
  op->SetPathIds(GetPathIds());
  // Once inserted, the chunk can be resolved, so the deletion goes one level deeper than the
  // insertion on the same ids.
  op->SetChunkDepth(2);
  op->SetScore(GetScore());
  op->m_voice = m_voice;
  op->m_tag = m_tag;
  op->m_durationCode = m_durationCode;
  op->m_state = m_state;
  return op;
}

// Everything needed to recreate the chunk is read now, because after the deletion there is nothing
// left to read it from.
COpStemDel::COpStemDel(CDurationChunk& chunk)
    : m_state(CaptureState(chunk)), m_voice(chunk.GetVoice()), m_tag(chunk.GetTag()),
      m_durationCode(chunk.GetDurationCode()) {
  undo_paths::FillDurationChunk(*this, chunk);
  SetChunkDepth(2);
}

bool COpStemDel::Execute() {
  if (!ResolveTarget()) return false;
  auto* chunk = At<CDurationChunk>(*this, kChild);
  if (!chunk) return false;
  return DoDeleteStem(chunk);
}

// The path keeps the chunk's id, so the recreated chunk answers to it and other operations that
// address it by path can find it. The shared state holds no notes, only the chunk's own values.
std::unique_ptr<COperation> COpStemDel::CreateInverse() const {
  std::unique_ptr<COpStemIns> op(new COpStemIns());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(1);
  op->SetScore(GetScore());
  op->m_voice = m_voice;
  op->m_tag = m_tag;
  op->m_durationCode = m_durationCode;
  op->m_state = m_state;
  return op;
}

// ---- Notes ---------------------------------------------------------------------------------------

COpNoteIns::COpNoteIns(CDurationChunk& stem, uint32_t id) {
  undo_paths::FillDurationChunk(*this, stem);
  // As with a new stem, the note's id is stored one level below the resolved depth, because only
  // the stem exists before Execute.
  SetPathId(kGrandchild, id);
  SetChunkDepth(2);
}

bool COpNoteIns::Execute() {
  if (!ResolveTarget()) return false;
  auto* stem = At<CDurationChunk>(*this, kChild);
  const uint32_t id = GetPathId(kGrandchild);
  if (!stem || stem->FindChildById(id)) return false;
  CNoteBaseChunk* note = stem->CreateNote(id);
  if (!note) return true;
  if (m_hasState) RestoreNote(*note, m_state);
  // The note's MIDI partner leads to the song and the track. If either is missing, or the song's
  // instruments are not locked, the insertion still counts as done, since locking is only a side
  // step.
  auto* event = dynamic_cast<CMidiTrackEvent*>(note->GetSyncPartner());
  CMidi* song = event ? event->GetCMidi() : nullptr;
  CMidiTrack* track = event ? event->GetTrack() : nullptr;
  if (!song || !track || !song->AreInstrumentsLocked()) return true;
  for (const auto& [instrument, uses] : track->GetInstrumentUses()) {
    (void)uses;
    // At most one instrument is locked per run. Of three that are locked, unlocked and unlocked,
    // the second gets locked and recorded, and the third stays as it is.
    if (instrument && !instrument->IsLocked()) {
      instrument->SetLocked(true);
      m_lockedInstrument = instrument->GetObjectId();
      break;
    }
  }
  return true;
}

std::unique_ptr<COperation> COpNoteIns::CreateInverse() const {
  std::unique_ptr<COpNoteDel> op(new COpNoteDel());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(3);
  op->SetScore(GetScore());
  // Hands over the instrument this insertion locked, so the inverse has to be made after Execute;
  // before the first run the id is -1 and the deletion would unlock nothing.
  op->m_unlockInstrument = m_lockedInstrument;
  op->m_hasState = m_hasState;
  op->m_state = m_state;
  return op;
}

COpNoteDel::COpNoteDel(CNoteBaseChunk& note) : m_hasState(true), m_state(CaptureNote(note)) {
  undo_paths::FillNote(*this, note);
  SetChunkDepth(3);
}

bool COpNoteDel::Execute() {
  if (!ResolveTarget()) return false;
  auto* note = At<CNoteBaseChunk>(*this, kGrandchild);
  if (!note) return false;
  // Unlocking comes before the deletion because the song is reached through the note's MIDI
  // partner. An id of 0 is accepted; only negative ids mean there is nothing to unlock.
  if (m_unlockInstrument >= 0) {
    // The song is the note's own: the instrument is looked up by id, so one removed since is
    // simply not found.
    auto* event = dynamic_cast<CMidiTrackEvent*>(note->GetSyncPartner());
    if (CMidiInstrument* instrument = FindInstrument(event ? event->GetCMidi() : nullptr, m_unlockInstrument))
      instrument->SetLocked(false);
  }
  note->DeleteFromStem();
  return true;
}

// The unlocked instrument is not passed on: when the insertion runs, it searches the track for an
// unlocked instrument itself. The note state goes along, so the recreated note gets its values
// back.
std::unique_ptr<COperation> COpNoteDel::CreateInverse() const {
  std::unique_ptr<COpNoteIns> op(new COpNoteIns());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(2);
  op->SetScore(GetScore());
  op->m_hasState = m_hasState;
  op->m_state = m_state;
  return op;
}
