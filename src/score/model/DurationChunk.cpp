/*
 * Implements what chunks filling a voice of a vertical event have in common: their length, their
 * voice, and their ties to tuplets, a beam and MIDI note groups. Measure, time and position are
 * not stored here but asked of m_event, so a detached chunk answers 0 or null. Loading has two
 * stages: ReadBody and ReadIdRow keep object ids in m_linkIds, and the resolving methods later
 * turn them into pointers. The undoable setters hand an operation to the transaction, while the
 * direct setters change the field and refresh layout, measure times or MIDI groups themselves.
 * Several links are two-way, so a field is set or cleared before the other side is called.
 */
#include "score/model/DurationChunk.h"

#include <algorithm>

#include "base/PropertiesOwner.h"
#include "score/model/ChunkOperations.h"
#include "score/model/NoteChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/VerticalEventChunk.h"

namespace {
constexpr uint32_t kVertTag = ruz::MakeTag("vert");
constexpr uint32_t kRestTag = ruz::MakeTag("rest");
constexpr UINT kSettingFermataTempo = 1066;
constexpr UINT kSettingVelocityAsModulation = 1825;
constexpr int32_t kDefaultFermataTempo = 50;
constexpr UINT kStepChangeDots = 44085;        // "Change number of dots"
constexpr UINT kStepChangeVisibility = 44115;  // "Change chunk visibility"

// A voice read from a file: a slot 0..3, anything else is "none".
int32_t VoiceFromFile(int8_t value) { return value >= 0 && value <= 3 ? value : -1; }

// The caller's pointer is nulled first, so a call back into the chunk no longer finds the group.
// The measures are updated while the group is still linked to its chunk; only then is it unlinked
// and deleted.
void DeleteGroup(IChunkNoteGroup*& group) {
  if (!group) return;
  IChunkNoteGroup* g = group;
  group = nullptr;
  g->UpdateMeasures();
  g->SetScoreChunk(nullptr);
  delete g;
}
}  // namespace

CDurationChunk::CDurationChunk(uint32_t tag, uint32_t id, int32_t durationCode, int32_t dots)
    : CChunk(tag, id), m_rest(tag == kRestTag), m_durationCode(ClampDurationCode(durationCode)), m_dots(ClampDots(dots)) {
  IPropertiesOwner* settings = cant::GetAppProperties();
  m_fermataTempoPercent = settings ? settings->GetInt(kSettingFermataTempo) : kDefaultFermataTempo;
}

CDurationChunk::~CDurationChunk() {
  // The list is copied and emptied first: RemoveMember may call back RemoveTuplet, which then
  // finds nothing to erase and cannot disturb the loop.
  const std::vector<IDurationTuplet*> tuplets = m_tuplets;
  m_tuplets.clear();
  for (IDurationTuplet* tuplet : tuplets) tuplet->RemoveMember(this);
  if (IDurationBeam* beam = m_beam) {
    // Cleared before the beam is told, for the same reason as the tuplets.
    m_beam = nullptr;
    beam->RemoveMember(this);
  }
  DeleteGroup(m_fermataGroup);
  DeleteGroup(m_velocityGroup);
  // The chunk owns its articulation groups as it owns the fermata and velocity groups.
  std::vector<IChunkNoteGroup*> groups;
  groups.swap(m_articulationGroups);
  for (IChunkNoteGroup* group : groups) DeleteGroup(group);
}

int32_t CDurationChunk::ClampDurationCode(int32_t code) {
  return std::clamp(code, kMinDurationCode, kMaxDurationCode);
}

int32_t CDurationChunk::ClampDots(int32_t dots) { return std::clamp(dots, 0, kMaxDots); }

bool CDurationChunk::IsHighlighted() const {
  return CChunk::IsHighlighted() || (m_event && m_event->IsHighlighted());
}

// Row 0 holds the id of the vertical event, row 1 that of the beam, row 2 those of the notes. Row
// 0 starts with a single 0 so that ReadBody can store into it directly.
void CDurationChunk::ResetLinkIds() {
  m_linkIds.resize(3);
  m_linkIds[0].assign(1, 0);
}

void CDurationChunk::ReadBody(RuzStreamReader& reader) {
  CChunk::ReadBody(reader);  // ResetLinkIds
  m_linkIds[0][0] = reader.ReadU32();
  // Values that index tables (voice slots, the duration shift, dot terms) are kept inside
  // their ranges whatever the file says.
  m_voice = VoiceFromFile(reader.ReadI8());
  m_permanentVoice = VoiceFromFile(reader.ReadI8());
  m_durationCode = ClampDurationCode(reader.ReadU16());
  m_dots = ClampDots(reader.ReadU8());
  m_orderKey = reader.ReadU8();
  m_fermata = reader.ReadI8();
  m_fermataTempoPercent = reader.ReadI8();
  SetHidden(reader.ReadU8() != 0);
  m_pageIndex = reader.ReadI16();
  // The rectangle is in the stream only when there is a page index; WriteBody leaves it out under
  // the same condition, and the two must stay in step or all later fields shift.
  if (m_pageIndex != -1) {
    m_pageLeft = reader.ReadI32();
    m_pageRight = reader.ReadI32();
    m_pageTop = reader.ReadI32();
    m_pageBottom = reader.ReadI32();
  }
}

// Order and widths mirror ReadBody. An absent voice, -1, is written as the byte 255 and comes back
// as -1 through the signed read; a missing event is written as id 0.
void CDurationChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  writer.WriteU32(m_event ? m_event->GetObjectId() : 0);
  writer.WriteU8(static_cast<uint8_t>(static_cast<int8_t>(m_voice)));
  writer.WriteU8(static_cast<uint8_t>(static_cast<int8_t>(m_permanentVoice)));
  writer.WriteU16(static_cast<uint16_t>(m_durationCode));
  writer.WriteU8(static_cast<uint8_t>(m_dots));
  writer.WriteU8(static_cast<uint8_t>(m_orderKey));
  writer.WriteU8(static_cast<uint8_t>(static_cast<int8_t>(m_fermata)));
  writer.WriteU8(static_cast<uint8_t>(static_cast<int8_t>(m_fermataTempoPercent)));
  writer.WriteU8(IsHidden() ? 1 : 0);
  writer.WriteI16(static_cast<int16_t>(m_pageIndex));
  if (m_pageIndex != -1) {
    writer.WriteI32(m_pageLeft);
    writer.WriteI32(m_pageRight);
    writer.WriteI32(m_pageTop);
    writer.WriteI32(m_pageBottom);
  }
}

void CDurationChunk::ResolveLink(CScoreObject* object) {
  if (!object || object->GetTag() != kVertTag || object->GetObjectId() != GetFirstLinkId()) return;
  // An event that already took the chunk keeps it: another record of the same id may not
  // become its owner.
  if (m_event) return;
  // Only this side of the link is set; unlike SetVerticalEvent, nothing is added to the event's
  // voices here.
  if (auto* event = dynamic_cast<CVerticalEventChunk*>(object)) m_event = event;
}

void CDurationChunk::SetPageRect(int32_t page, int32_t left, int32_t right, int32_t top, int32_t bottom) {
  m_pageIndex = page;
  m_pageLeft = left;
  m_pageRight = right;
  m_pageTop = top;
  m_pageBottom = bottom;
}

// ---- Voices ----------------------------------------------------------------------------------

void CDurationChunk::SetVoiceRaw(int32_t voice) {
  m_voice = voice;
  // A key of 0 counts as not yet set and takes its first value from the voice: voice 2 gives key
  // 3. Later voice changes leave it alone.
  if (m_orderKey == 0) m_orderKey = voice + 1;
}

// Moves the chunk to another voice and takes along what must stay in the same voice: the event's
// permanent voice, the beam, the tuplets it starts and the chunks tied to it. With an open step
// the move is an operation; without one the event moves the chunk directly, provided the voice is
// a real slot.
void CDurationChunk::ChangeVoice(CUndoTransaction* transaction, int32_t voice) {
  if (voice == m_voice && voice == m_permanentVoice) return;
  // Without an open step the permanent voice cannot follow, so the walk over beam, tuplets
  // and ties would come back here: each chunk changes once per walk.
  if (m_changingVoice) return;
  m_changingVoice = true;
  if (score_model::HasOpenStep(transaction)) {
    score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.DurationChunkVoice(*this, voice); });
  } else if (m_event && voice >= 0 && voice < CVerticalEventChunk::kVoiceSlots) {
    m_event->MoveVoice(this, voice, m_voice);
  }
  if (m_event) m_event->FollowPermanentVoice(transaction, voice);
  if (m_beam) m_beam->ChangeVoice(transaction, voice);
  // Copied because a tuplet's voice change may reach back into this chunk's list.
  const std::vector<IDurationTuplet*> tuplets = m_tuplets;
  // Only the first member passes the change on, so a tuplet is not changed again for each of its
  // other members.
  for (IDurationTuplet* tuplet : tuplets)
    if (tuplet->GetFirstMember() == this && tuplet->GetVoice() != voice) tuplet->ChangeVoiceUndoable(transaction, voice);
  // Both sides of the chunk are asked for a tied partner, which carries the change further along
  // the chain of ties.
  for (int32_t direction = 0; direction < 2; ++direction)
    if (CDurationChunk* tied = GetTiedChunk(direction)) tied->ChangeVoice(transaction, voice);
  m_changingVoice = false;
}

void CDurationChunk::SetPermanentVoiceUndoable(CUndoTransaction* transaction, int32_t voice) {
  if (voice == m_permanentVoice) return;
  // The permanent voice changes only through an open step.
  if (!score_model::HasOpenStep(transaction)) return;
  score_model::AddChunkOperation(transaction,
                                 [&](IChunkOperationFactory& f) { return f.DurationChunkPermanentVoice(*this, voice); });
  // The beam may hand the voice on to its members, this one included. Borrowing m_changingVoice
  // stops that round from starting again here, and also makes ChangeVoice on this chunk return at
  // once meanwhile.
  if (m_beam && !m_changingVoice) {
    m_changingVoice = true;
    m_beam->SetPermanentVoiceUndoable(transaction, voice);
    m_changingVoice = false;
  }
}

// Clears this chunk alone; unlike the setter it does not pass the change to the beam.
void CDurationChunk::ClearPermanentVoiceUndoable(CUndoTransaction* transaction) {
  if (m_permanentVoice == -1) return;
  score_model::AddChunkOperation(transaction,
                                 [&](IChunkOperationFactory& f) { return f.DurationChunkPermanentVoice(*this, -1); });
}

// ---- Event membership --------------------------------------------------------------------------

int32_t CDurationChunk::GetEventPosition() const { return m_event ? m_event->GetPosition() : 0; }

int32_t CDurationChunk::GetHeadX() const { return m_event ? m_event->GetX() : 0; }

IChunkMeasure* CDurationChunk::GetMeasure() const { return m_event ? m_event->GetMeasure() : nullptr; }

int32_t CDurationChunk::GetTimeOffset() const { return m_event ? m_event->GetTime() : 0; }

int32_t CDurationChunk::GetPlayedTimeOffset() const {
  return m_event ? m_event->GetTime() - m_event->GetGraceReduction() : 0;
}

CMeasureChunk* CDurationChunk::GetGoverningDynamics() const {
  return m_event ? m_event->GetGoverningDynamics() : nullptr;
}

bool CDurationChunk::SetVerticalEvent(CVerticalEventChunk* event) {
  if (event && event == m_event) return true;
  if (!event) return false;
  // Set before AddVoice, so that a call back with the same event returns true at once instead of
  // adding the chunk twice. If the event refuses the voice, the chunk is left without an event.
  // Null is refused too: leaving an event is the job of DetachFromVerticalEvent.
  m_event = event;
  int32_t voice = m_voice;
  if (!event->AddVoice(this, voice)) {
    m_event = nullptr;
    return false;
  }
  RefreshVelocityGroup();
  return true;
}

// With deleteChunk set the object is gone on return, so the caller may not touch it again. The
// voice is reset only after the event has removed the chunk.
void CDurationChunk::DetachFromVerticalEvent(bool deleteChunk) {
  if (m_event) m_event->RemoveVoice(this);
  m_event = nullptr;
  m_voice = -1;
  if (deleteChunk) delete this;
}

void CDurationChunk::ChangeVerticalEventUndoable(CUndoTransaction* transaction, CVerticalEventChunk* event) {
  if (!event) return;
  const int32_t slot = event->GetFirstFreeSlot();
  score_model::AddChunkOperation(transaction,
                                 [&](IChunkOperationFactory& f) { return f.DurationChunkChangeVe(*this, *event, slot); });
}

// ---- Duration -----------------------------------------------------------------------------------

int32_t CDurationChunk::GetDuration(bool written) const {
  const int32_t code = std::clamp(m_durationCode, kMinDurationCode, kMaxDurationCode);
  // Each code halves the one before. With kDoubleWhole as D, code 4 gives D/8, and one dot adds
  // D/16 for 3D/16. A tuplet of 3 in the time of 2 then brings it back to D/8.
  int64_t term = kDoubleWhole >> (code - 1);
  int64_t value = term;
  for (int32_t dot = 0; dot < m_dots && dot < kMaxDots; ++dot) {
    term /= 2;
    value += term;
  }
  for (const IDurationTuplet* tuplet : m_tuplets) {
    const int32_t actual = tuplet->GetActualCount();
    if (actual <= 0) continue;  // a tuplet without an actual count cannot scale anything
    // Multiplied before dividing, so that only the end result is rounded down; nested tuplets
    // scale one after another.
    value = value * tuplet->GetNormalCount() / actual;
  }
  // In a grace event the chunk lasts a third of its value. This comes before the test of written,
  // so both lengths are the same there and no grace reduction is taken off.
  if (IsInGraceEvent()) return static_cast<int32_t>(value / 3);
  if (!written) value -= (m_event ? m_event->GetGraceReduction() : 0) + m_graceReduction;
  return static_cast<int32_t>(value);
}

void CDurationChunk::SetDurationCode(int32_t code) {
  code = ClampDurationCode(code);
  m_durationCode = code;
  if (m_event) m_event->Relayout();
  CDurationChunk* linked = GetLinkedChunk();
  // The own field is already set, so when the partner calls back it finds equal codes and the
  // exchange stops.
  if (linked && linked != this && linked->m_durationCode != code) linked->SetDurationCode(code);
}

void CDurationChunk::SetDots(int32_t count) {
  count = ClampDots(count);
  m_dots = count;
  CDurationChunk* linked = GetLinkedChunk();
  if (linked && linked != this && linked->m_dots != count) linked->SetDots(count);
  // Comes last, so that the measure's times are worked out after the linked chunk has its new dots
  // as well.
  if (IChunkMeasure* measure = GetMeasure()) measure->ComputeVerticalTimes(0);
}

void CDurationChunk::SetDotsUndoable(CUndoTransaction* transaction, int32_t count, bool relative) {
  // Clamping follows the addition, so a relative -1 on a chunk without dots stays at 0.
  if (relative) count += m_dots;
  count = ClampDots(count);
  if (score_model::HasOpenStep(transaction)) {
    transaction->Begin(kStepChangeDots);
    score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.StemParamChg(*this, kDots, count); });
    transaction->End();
    return;
  }
  SetDots(count);
}

void CDurationChunk::SetDurationCodeUndoable(CUndoTransaction* transaction, int32_t code) {
  SetParamUndoable(transaction, kDurationCode, code);
}

void CDurationChunk::SetFermataUndoable(CUndoTransaction* transaction, int32_t value) {
  SetParamUndoable(transaction, kFermata, value);
}

void CDurationChunk::SetParamUndoable(CUndoTransaction* transaction, int32_t index, int32_t value) {
  // The index is one of those GetProperty and SetProperty switch on.
  score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.StemParamChg(*this, index, value); });
}

void CDurationChunk::SetParam1Undoable(CUndoTransaction* transaction, int32_t key) {
  if (score_model::HasOpenStep(transaction)) {
    SetParamUndoable(transaction, kOrderKey, key);
    return;
  }
  SetProperty(kOrderKey, key);
}

int32_t CDurationChunk::GetProperty(int32_t index) const {
  switch (index) {
    case kDots: return m_dots;
    case kOrderKey: return m_orderKey;
    case kDurationCode: return m_durationCode;
    case kFermata: return m_fermata;
    case kFermataTempo: return m_fermataTempoPercent;
    default: return 0;
  }
}

// Goes through the setters, so a value set by index has the same effects on layout, times and MIDI
// groups as a direct call. An unknown index is ignored, as GetProperty answers it with 0.
void CDurationChunk::SetProperty(int32_t index, int32_t value) {
  switch (index) {
    case kDots: SetDots(value); break;
    case kOrderKey:
      // Cut to one byte, the width the file format gives the key. Order affects the placement in
      // the event, hence the relayout.
      m_orderKey = static_cast<uint8_t>(value);
      if (m_event) m_event->Relayout();
      break;
    case kDurationCode: SetDurationCode(value); break;
    case kFermata: SetFermata(value); break;
    case kFermataTempo: SetFermataTempoPercent(value); break;
    default: break;
  }
}

void CDurationChunk::SetHiddenUndoable(CUndoTransaction* transaction, bool hidden) {
  if (!transaction) {
    SetHidden(hidden);
    return;
  }
  transaction->Begin(kStepChangeVisibility);
  score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.HideDurationChunk(*this, hidden); });
  transaction->End();
}

// ---- MIDI groups ------------------------------------------------------------------------------------

void CDurationChunk::SetFermata(int32_t value) {
  m_fermata = static_cast<int8_t>(value);
  if (m_fermata == 0) {
    DeleteGroup(m_fermataGroup);
    return;
  }
  // Going from one nonzero value to another keeps the present group; a new one is made only when
  // there is none.
  if (m_fermataGroup) return;
  IChunkMeasure* measure = GetMeasure();
  CMidiMeasure* midi = measure ? measure->GetMidiMeasure() : nullptr;
  IChunkMidiBridge* bridge = GetChunkMidiBridge();
  if (!midi || !bridge) return;  // the group comes with the next rebuild of the measure
  m_fermataGroup = bridge->CreateFermataGroup(*this, *midi);
  if (m_fermataGroup) {
    m_fermataGroup->SetScoreChunk(this);
    m_fermataGroup->UpdateMeasures();
  }
}

void CDurationChunk::SetFermataTempoPercent(int32_t percent) {
  m_fermataTempoPercent = static_cast<int8_t>(percent);
  // Without a group nothing plays the percentage yet, so storing it is enough.
  if (m_fermataGroup) {
    m_fermataGroup->UpdateMeasures();
    QueueMidiUpdate();
  }
}

void CDurationChunk::RemoveVelocityGroup() { DeleteGroup(m_velocityGroup); }

// Brings the velocity group in line with the setting: on, it is created if needed and rebuilt;
// off, or without any settings, it is deleted. Chunks that cannot hold notes never get one here.
void CDurationChunk::RefreshVelocityGroup() {
  if (!CanHoldNotes()) return;
  IPropertiesOwner* settings = cant::GetAppProperties();
  if (!settings || !settings->GetBool(kSettingVelocityAsModulation)) {
    RemoveVelocityGroup();
    return;
  }
  if (!m_velocityGroup) {
    IChunkMidiBridge* bridge = GetChunkMidiBridge();
    if (!bridge) return;
    m_velocityGroup = bridge->CreateVelocityGroup(*this);
    if (!m_velocityGroup) return;
    m_velocityGroup->SetScoreChunk(this);
  }
  // Rebuilt first, so the measures are updated from the new contents.
  m_velocityGroup->Rebuild();
  m_velocityGroup->UpdateMeasures();
}

void CDurationChunk::RefreshArticulationGroups() {
  // Walked as a copy, since SetScoreChunk may call back into the methods that add or remove
  // groups.
  const std::vector<IChunkNoteGroup*> groups = m_articulationGroups;
  for (IChunkNoteGroup* group : groups) group->SetScoreChunk(this);
  if (m_fermataGroup) m_fermataGroup->Rebuild();
}

void CDurationChunk::AddArticulationGroup(IChunkNoteGroup* group) {
  if (!group) return;
  if (std::find(m_articulationGroups.begin(), m_articulationGroups.end(), group) == m_articulationGroups.end()) {
    m_articulationGroups.push_back(group);
    // Sorted by ordering number, then start time: groups (2, 0), (1, 480), (1, 0) end up as (1,
    // 0), (1, 480), (2, 0). Full ties keep the order in which they were added.
    std::stable_sort(m_articulationGroups.begin(), m_articulationGroups.end(),
                     [](const IChunkNoteGroup* a, const IChunkNoteGroup* b) {
                       if (a->GetOrderingNumber() != b->GetOrderingNumber())
                         return a->GetOrderingNumber() < b->GetOrderingNumber();
                       return a->GetStartTime() < b->GetStartTime();
                     });
  }
  // Runs for a group already listed too. The group is in the list by now, so a call back from it
  // does not add it twice.
  group->SetScoreChunk(this);
}

// Unlinks without deleting: the group then belongs to the caller. A group that is not listed is
// left untouched.
void CDurationChunk::RemoveArticulationGroup(IChunkNoteGroup* group) {
  const auto it = std::find(m_articulationGroups.begin(), m_articulationGroups.end(), group);
  if (it == m_articulationGroups.end()) return;
  m_articulationGroups.erase(it);
  group->SetScoreChunk(nullptr);
}

void CDurationChunk::RemoveAllArticulationGroups() {
  std::vector<IChunkNoteGroup*> groups;
  // The member list is empty before any group is told, so a call back to RemoveArticulationGroup
  // finds nothing. Unlike DeleteGroup, this asks for no update of the measures.
  groups.swap(m_articulationGroups);
  for (IChunkNoteGroup* group : groups) {
    group->SetScoreChunk(nullptr);
    delete group;
  }
}

// Reads a 16-bit count and that many ids, replacing what the row held. The loop stops as soon as
// the reader fails, so a large count in a truncated file does not fill the row.
void CDurationChunk::ReadIdRow(RuzStreamReader& reader, size_t row) {
  if (m_linkIds.size() <= row) m_linkIds.resize(row + 1);
  m_linkIds[row].clear();
  const int32_t count = reader.ReadU16();
  for (int32_t i = 0; i < count && !reader.Failed(); ++i) m_linkIds[row].push_back(reader.ReadU32());
}

// Writes the layout ReadIdRow expects: count 1 and the beam's id, or just count 0.
void CDurationChunk::WriteBeamLink(RuzStreamWriter& writer) const {
  auto* beam = dynamic_cast<CScoreObject*>(GetBeam());
  writer.WriteU16(beam ? 1 : 0);
  if (beam) writer.WriteU32(beam->GetObjectId());
}

// True means the object was a beam and needs no further handling, even when row 1 does not name
// it; false leaves it to the caller. The object may not be null.
bool CDurationChunk::ResolveBeamLink(CScoreObject* object) {
  if (object->GetTag() != ruz::MakeTag("bea-")) return false;
  if (m_linkIds.size() > 1) {
    const auto& row = m_linkIds[1];
    if (std::find(row.begin(), row.end(), object->GetObjectId()) != row.end())
      if (auto* beam = dynamic_cast<IDurationBeam*>(object)) SetBeam(beam);
  }
  return true;
}

// A note belongs here only if both sides agree: row 2 names the note, and the note's first link
// names this chunk. A note already held by another stem is turned down.
bool CDurationChunk::ListsNote(const CNoteBaseChunk& note) const {
  if (m_linkIds.size() < 3) return false;
  const auto& row = m_linkIds[2];
  if (std::find(row.begin(), row.end(), note.GetObjectId()) == row.end()) return false;
  if (note.GetFirstLinkId() != GetObjectId()) return false;
  return !note.GetStemChunk() || note.GetStemChunk() == this;
}

int32_t CDurationChunk::NoteToolIdOf(int32_t code) {
  // Code 1 gives 16400 and code 9 gives 16408; other codes fall back to 16403, the id of code 4.
  return code >= 1 && code <= 9 ? 16399 + code : 16403;
}

int32_t CDurationChunk::GetBeamToolId() const {
  IDurationBeam* beam = GetBeam();
  if (!beam) return 0;
  if (beam->GetFirstMember() == this) return 16410;
  // The beam's last stem is the one without a beamed stem of the same beam after it.
  CVerticalEventChunk* event = GetVerticalEvent();
  // Events without a chunk in this voice are skipped; the first one that has a chunk decides. For
  // a beam over A, B and C this gives 16410, 16411 and 16412.
  for (CVerticalEventChunk* e = event ? event->GetNextEvent(false, false) : nullptr; e; e = e->GetNextEvent(false, false)) {
    CDurationChunk* next = e->GetVoiceChunk(GetVoice());
    if (!next) continue;
    return next->GetBeam() == beam ? 16411 : 16412;
  }
  return 16412;
}

void CDurationChunk::QueueMidiUpdate() {
  IChunkMeasure* measure = GetMeasure();
  CMidiMeasure* midi = measure ? measure->GetMidiMeasure() : nullptr;
  IChunkMidiBridge* bridge = GetChunkMidiBridge();
  // A detached chunk, a measure without MIDI data or a missing bridge means nothing to update, so
  // the call quietly does nothing.
  if (midi && bridge) bridge->QueueUpdate(*midi);
}

// ---- Tuplets and beams ------------------------------------------------------------------------------

void CDurationChunk::AddTuplet(IDurationTuplet* tuplet) {
  // Duplicates are kept out because GetDuration scales once for each entry: a 3 in 2 tuplet listed
  // twice would give 4/9 of the length instead of 2/3.
  if (tuplet && std::find(m_tuplets.begin(), m_tuplets.end(), tuplet) == m_tuplets.end()) m_tuplets.push_back(tuplet);
}

void CDurationChunk::RemoveTuplet(IDurationTuplet* tuplet) {
  const auto it = std::find(m_tuplets.begin(), m_tuplets.end(), tuplet);
  if (it != m_tuplets.end()) m_tuplets.erase(it);
}

IDurationTuplet* CDurationChunk::GetTupletAt(size_t index) const {
  return index < m_tuplets.size() ? m_tuplets[index] : nullptr;
}

// Moves the end anchor of each tuplet whose last member stands in this chunk's event to the given
// position in this measure. Anchors in other measures are moved only with anyMeasure.
void CDurationChunk::PullTupletEndsUndoable(CUndoTransaction* transaction, int32_t position, bool anyMeasure,
                                            bool keepLater) {
  IChunkMeasure* measure = GetMeasure();
  const std::vector<IDurationTuplet*> tuplets = m_tuplets;
  for (IDurationTuplet* tuplet : tuplets) {
    CDurationChunk* last = tuplet->GetLastMember();
    CMeasureChunk* anchor = tuplet->GetEndAnchor();
    if (!last || !anchor || !m_event || last->m_event != m_event) continue;
    if (!anyMeasure && anchor->GetMeasure() != measure) continue;
    // With keepLater and position 100, an anchor at 120 in this measure stays, while one at 80 is
    // pulled to 100.
    if (anchor->GetMeasure() == measure && anchor->GetPosition() >= position && keepLater) continue;
    anchor->MoveToMeasureUndoable(transaction, measure, position);
  }
}

void CDurationChunk::PullTupletStartsUndoable(CUndoTransaction* transaction, int32_t position, bool anyMeasure,
                                              bool keepEarlier) {
  IChunkMeasure* measure = GetMeasure();
  const std::vector<IDurationTuplet*> tuplets = m_tuplets;
  for (IDurationTuplet* tuplet : tuplets) {
    CDurationChunk* first = tuplet->GetFirstMember();
    CMeasureChunk* anchor = tuplet->GetStartAnchor();
    if (!first || !anchor || !m_event || first->m_event != m_event) continue;
    if (!anyMeasure && anchor->GetMeasure() != measure) continue;
    // The mirror image of the end anchors, save that a tuplet with at most one member keeps an
    // earlier start even without keepEarlier.
    const bool keep = keepEarlier || tuplet->GetMemberCount() <= 1;
    if (anchor->GetMeasure() == measure && anchor->GetPosition() <= position && keep) continue;
    anchor->MoveToMeasureUndoable(transaction, measure, position);
  }
}

bool CDurationChunk::SetBeam(IDurationBeam* beam) {
  if (beam == m_beam) return false;
  // Set before AddMember, so that a call back with the same beam returns false at the top and the
  // exchange ends.
  m_beam = beam;
  if (beam) beam->AddMember(this);
  return true;
}

bool CDurationChunk::IsBeamStart() const { return m_beam && m_beam->GetFirstMember() == this; }
