/*
 * Implements the note event of the MIDI model: its values, the tie and ornament chains it can
 * stand in, and the edits made on it. Plain setters write the fields at once, while the Change
 * functions pack new values for an undo operation or pass pitch and velocity on to the score
 * partner. Relinking a tie ends in UpdateEndEvent, which keeps the end event on the last piece of
 * the chain, so links must be complete before it runs. The instrument pointer and the use counts
 * on the instrument and track must change together, which is why teardown and SetInstrument go
 * through the same counting.
 */
#include "midi/events/MidiNote.h"

#include <algorithm>
#include <typeinfo>

#include "midi/events/EventSeams.h"
#include "midi/events/MidiByteStream.h"
#include "midi/events/MidiEventOperations.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiParams.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "undo/UndoTransaction.h"

namespace {

// Holds a value in the seven-bit range of a MIDI data byte: 200 becomes 127 and -5 becomes 0.
int32_t ClampByte(int32_t v) { return std::clamp(v, 0, 127); }

// The neighbour towards the start (tie, else ornament) and towards the end.
CMidiNote* Back(const CMidiNote* n) { return n->GetTiePrevious() ? n->GetTiePrevious() : n->GetOrnamentPrevious(); }
// The tie wins: a note with both a tie and an ornament link on this side is followed along the tie
// only.
CMidiNote* Forward(const CMidiNote* n) { return n->GetTieNext() ? n->GetTieNext() : n->GetOrnamentNext(); }

// Keeps Begin and End paired on every return path. A null transaction makes it do nothing, and
// steps may nest, as when one undoable function calls another.
class CStep {
 public:
  CStep(CUndoTransaction* transaction, uint32_t name) : m_transaction(transaction) {
    if (m_transaction) m_transaction->Begin(name);
  }
  ~CStep() {
    if (m_transaction) m_transaction->End();
  }

 private:
  CUndoTransaction* m_transaction;
};

}  // namespace

CMidiNote::CMidiNote(int32_t id, int32_t status) : CMidiDurationEvent(id, status, kMidiNoteOff) {}

// One velocity fills all four velocity fields, and start and duration fill both the notated and
// the played ones. Pitch and velocity are clamped; start and duration are taken as given.
CMidiNote::CMidiNote(int32_t id, int32_t pitch, int32_t velocity, int32_t start, int32_t duration)
    : CMidiDurationEvent(id, kMidiNoteOn, kMidiNoteOff) {
  m_pitch = ClampByte(pitch);
  m_velocity = m_playedVelocity = m_releaseVelocity = m_playedReleaseVelocity = ClampByte(velocity);
  m_time = m_playedTime = start;
  m_duration = m_playedDuration = duration;
}

// The instrument is not taken over, so no use is counted here; the piece needs SetInstrument or a
// tie-wide change for that.
CMidiNote::CMidiNote(int32_t id, const CMidiNote& other)
    : CMidiDurationEvent(id, other.m_status, other.m_closingStatus) {
  m_pitch = other.m_pitch;
  m_velocity = other.m_velocity;
  m_playedVelocity = other.m_playedVelocity;
  m_releaseVelocity = other.m_releaseVelocity;
  m_playedReleaseVelocity = other.m_playedReleaseVelocity;
  m_time = other.m_time;
  m_playedTime = other.m_playedTime;
  m_duration = other.m_duration;
  // GetTiedDuration(1) adds up the pieces, so a new piece with a played duration of 0 leaves the
  // played length of the chain as it was.
  m_playedDuration = 0;
  m_voice = other.m_voice;
}

// Leaves the groups first, while the note still has its measure and links. RemoveFromGroup erases
// the entry, so the loop moves on to the next one.
CMidiNote::~CMidiNote() {
  while (!m_groups.empty()) RemoveFromGroup(m_groups.back());
  if (m_group) {
    IMidiEventGroup* group = m_group;
    // Cleared before the call, so whatever the group does in answer finds the note already outside
    // it.
    m_group = nullptr;
    group->OnEventDeleted(this);
  }
  // The neighbours close the gap: each takes or gives up the end event as the chain asks.
  CMidiNote* previous = m_tiePrevious;
  CMidiNote* next = m_tieNext;
  // Both sides are cut before any end event is updated, because UpdateEndEvent walks the chain and
  // must not reach the dying note. With A-B-C and B destroyed, A becomes a last piece and gets an
  // end event if it is in a measure, while C stays on as its own chain.
  m_tiePrevious = m_tieNext = nullptr;
  if (previous) previous->m_tieNext = nullptr;
  if (next) next->m_tiePrevious = nullptr;
  if (previous) previous->UpdateEndEvent();
  if (next) next->UpdateEndEvent();
  if (m_ornamentPrevious) m_ornamentPrevious->m_ornamentNext = nullptr;
  if (m_ornamentNext) m_ornamentNext->m_ornamentPrevious = nullptr;
  m_ornamentPrevious = m_ornamentNext = nullptr;
  if (CMidiInstrument* instrument = m_instrument) {
    if (!m_measure) {
      // Out of every measure (the usual end): no track to count off and no song to revalidate.
      instrument->AddEventUse(-1);
      instrument->AddNoteUse(-1);
      m_instrument = nullptr;
      return;
    }
    // Still in a measure: the track's instrument listing has to be released as well, and the
    // channels are revalidated once the pointer is gone.
    CountNoteInstrument(instrument, -1);
    m_instrument = nullptr;
    RevalidateChannels();
  }
}

void CMidiNote::CountInstrument(CMidiInstrument* instrument, int32_t delta) { CountNoteInstrument(instrument, delta); }

// Keeps the instrument's two counters and the track's listing in step. Pass +1 or -1: the counters
// take the amount, but the listing looks only at the sign and moves by one call.
void CMidiNote::CountNoteInstrument(CMidiInstrument* instrument, int32_t delta) {
  instrument->AddEventUse(delta);
  instrument->AddNoteUse(delta);
  // Without a track only the counters change, so a note counted before it has a track gets no
  // listing here.
  if (CMidiTrack* track = GetTrack()) {
    if (delta > 0) track->AddInstrumentListing(instrument);
    else track->ReleaseInstrumentListing(instrument);
  }
}

// Calls f on the notes from the start of the chain to its end, over ties and ornament links. The
// next note is read after f returns, so f must neither delete the note nor change its links.
template <class F>
void CMidiNote::ForEachChained(F&& f) {
  CMidiNote* first = this;
  // The test against this ends the walk in a ring. For A-B-C closed into a ring and started at A,
  // it goes back over C to B and stops; the loop below then visits B, C and A and breaks because B
  // comes next.
  for (CMidiNote* n = Back(first); n && n != this; n = Back(n)) first = n;
  for (CMidiNote* n = first; n; n = Forward(n)) {
    f(n);
    if (Forward(n) == first) break;
  }
}

// One selected piece makes the whole chain count as selected. The first loop covers this note and
// those before it, the second those after it.
bool CMidiNote::IsSelected() const {
  for (const CMidiNote* n = this; n; n = Back(n))
    if (n->m_selected) return true;
  for (const CMidiNote* n = Forward(this); n; n = Forward(n))
    if (n->m_selected) return true;
  return false;
}

// Works over the chain as IsSelected does, with the mark instead of the selection.
bool CMidiNote::IsMarked() const {
  for (const CMidiNote* n = this; n; n = Back(n))
    if (n->m_marked) return true;
  for (const CMidiNote* n = Forward(this); n; n = Forward(n))
    if (n->m_marked) return true;
  return false;
}

// The clone keeps the object id but starts as a note-on whatever this note's status is. It has no
// measure, ties, groups or score partner.
CMidiTrackEvent* CMidiNote::Clone() const {
  auto* copy = new CMidiNote(m_objectId, kMidiNoteOn);
  // This also sets the instrument, so the clone counts as a use of it. CopyValues leaves the
  // played duration out, hence the next line.
  copy->CopyValues(*this);
  copy->m_playedDuration = m_playedDuration;
  return copy;
}

// Outside a group the note stands for itself; inside one, the first note of its chain does.
CMidiTrackEvent* CMidiNote::GetMainEvent() {
  if (!m_group) return this;
  CMidiNote* n = this;
  while (CMidiNote* back = Back(n)) n = back;
  return n;
}

bool CMidiNote::AttachToMeasure(CMidiMeasure* measure) {
  if (!CMidiDurationEvent::AttachToMeasure(measure)) return false;
  // Runs over a copy of the list, since a rebuild may make the note join or leave groups and so
  // change m_groups during the loop.
  for (IMidiEventGroup* group : std::vector<IMidiEventGroup*>(m_groups)) group->Rebuild();
  return true;
}

bool CMidiNote::AttachToFlatMeasure(CMidiMeasure* measure) {
  // All conditions are tested before the first change, so a refusal leaves note and measure
  // untouched. A negative duration is refused because this path always makes an end event, which
  // UpdateEndEvent withholds from such a note.
  if (!measure || m_measure || m_endEvent || m_tieNext || m_tiePrevious || m_ornamentPrevious || m_ornamentNext ||
      !m_groups.empty() || m_group || GetSyncPartner() || m_duration < 0 || m_status != kMidiNoteOn ||
      !measure->CanAddFlat(this))
    return false;
  // As AttachToMeasure: the note is listed, then its end event is made (taking the next
  // object id) at the note's end and listed behind it.
  m_measure = measure;
  measure->AddFlatEvent(this, nullptr);
  CMidi* song = GetCMidi();
  auto* end = new CMidiDurationEndEvent(song ? song->NextObjectId() : 0, this);
  m_endEvent = end;
  // The end stands at the note's time plus its length, separately for notated and played: time 480
  // with duration 240 gives 720. The qualified calls set the times directly, past any override in
  // the end event.
  end->CMidiTrackEvent::SetTime(AddTicks(m_time, m_duration));
  end->CMidiTrackEvent::SetPlayedTime(AddTicks(m_playedTime, m_playedDuration));
  end->m_measure = measure;
  measure->AddFlatEndEvent(end, this);
  return true;
}

bool CMidiNote::DetachFromMeasure(CMidiMeasure* measure, bool destroy) {
  if (!measure || m_measure != measure) return false;
  // Memberships are given up only when the note is to be destroyed, and while m_measure is still
  // set. A note that merely moves keeps them, and AttachToMeasure rebuilds the groups afterwards.
  if (destroy)
    while (!m_groups.empty()) RemoveFromGroup(m_groups.back());
  return CMidiDurationEvent::DetachFromMeasure(measure, destroy);
}

bool CMidiNote::DropFromMeasure(CMidiMeasure* measure) {
  // Leaving its groups may look at the measure: such a note leaves the usual way.
  if (!m_groups.empty()) return false;
  return CMidiDurationEvent::DropFromMeasure(measure);
}

// Returns 0 with nothing changed when the note cannot be dropped this way, 1 when it is out of the
// measure but still needs its destructor, and the object's size when its instrument uses are
// already counted off and nothing is left for the destructor to do.
std::size_t CMidiNote::DropWithTrack(CMidiMeasure* measure) {
  // (DropFromMeasure's steps, without its calls.)
  if (!m_groups.empty() || !measure || m_measure != measure) return 0;
  // An end event standing in this measure is dropped there in its turn; one elsewhere goes
  // with the note's destructor.
  if (CMidiDurationEndEvent* end = m_endEvent; end && end->GetOwner() == this && end->GetMeasure() == measure) {
    // Both pointers are cut, so neither object reaches the other when it goes.
    m_endEvent = nullptr;
    end->SetOwner(nullptr);
  }
  m_measure = nullptr;
  // Capacity is tested rather than size, because an emptied vector can still own memory that only
  // its destructor frees. The type test keeps out derived classes, whose size and cleanup differ.
  if (m_endEvent || m_tiePrevious || m_tieNext || m_ornamentPrevious || m_ornamentNext || m_groups.capacity() ||
      !HasNoLinks() || typeid(*this) != typeid(CMidiNote))
    return 1;
  // What the destructors would do for a note out of every measure.
  if (CMidiInstrument* instrument = m_instrument) {
    instrument->AddEventUse(-1);
    instrument->AddNoteUse(-1);
    m_instrument = nullptr;
  }
  return sizeof(CMidiNote);
}

// An index above 0 asks for the note-on word; otherwise the word is turned into its note-off by
// clearing bit 0x10 and setting 0x80. So 0x93 becomes 0x83, with the low four bits kept.
uint32_t CMidiNote::GetStatusWord(int32_t index) const {
  const uint32_t word = CMidiEvent::GetStatusWord(index);
  if (index > 0) return word;
  return (word & ~0x10u) | 0x80u;
}

// Packs status, pitch and velocity from the lowest byte up: status 0x90, pitch 60 and velocity 100
// give 0x643C90. The pitch is the stored one, without the transposition that the stream functions
// apply.
uint32_t CMidiNote::GetShortMessage(int32_t index) const {
  const int32_t v = index < 0 ? m_releaseVelocity : m_velocity;
  return GetStatusWord(index) | static_cast<uint32_t>(m_pitch & 0x7F) << 8 | static_cast<uint32_t>(v & 0x7F) << 16;
}

std::string CMidiNote::GetValueName() const { return FormatNoteName(m_pitch); }

// A transposed pitch stops at the ends of the range instead of wrapping: 120 up by 12 gives 127.
int32_t CMidiNote::ClampedPitch(int32_t transpose) const { return ClampByte(AddTicks(m_pitch, transpose)); }

// Writes stop at the first byte that fails, and bytes written before it stay in the stream. Mode 1
// takes the played velocity.
bool CMidiNote::WriteToStream(CMidiByteStream& stream, int32_t mode) const {
  const int32_t velocity = mode == 1 ? m_playedVelocity : m_velocity;
  return stream.WriteByte(static_cast<uint8_t>(GetStatusWord(1))) &&
         stream.WriteByte(static_cast<uint8_t>(ClampedPitch(GetTranspose()))) &&
         stream.WriteByte(static_cast<uint8_t>(velocity & 0x7F));
}

// The pitch must be transposed and clamped exactly as in WriteToStream, or the note-off would not
// match the sounding note.
bool CMidiNote::WriteEndToStream(CMidiByteStream& stream, int32_t mode) const {
  const int32_t velocity = mode == 1 ? m_playedVelocity : m_velocity;
  return stream.WriteByte(static_cast<uint8_t>(GetStatusWord(-1))) &&
         stream.WriteByte(static_cast<uint8_t>(ClampedPitch(GetTranspose()))) &&
         stream.WriteByte(static_cast<uint8_t>(velocity & 0x7F));
}

bool CMidiNote::ReadData(CMidiByteStream& stream) {
  uint8_t pitch = 0, velocity = 0;
  // The length is checked first, so a message cut short consumes nothing, and the fields are set
  // only once both bytes are read.
  if (stream.GetRemaining() < 2 || !stream.ReadByte(pitch) || !stream.ReadByte(velocity)) return false;
  SetDataBytes(pitch, velocity);
  return true;
}

void CMidiNote::SetDataBytes(uint8_t pitch, uint8_t velocity) {
  m_pitch = std::min<int32_t>(pitch, 127);
  const int32_t v = std::min<int32_t>(velocity, 127);
  // In MIDI a note-on with velocity 0 means note-off, so the status is changed and the velocity
  // set to 64, the standard's default when none is given.
  if (v == 0) {
    m_status = kMidiNoteOff;
    m_velocity = m_playedVelocity = 64;
  } else {
    m_velocity = m_playedVelocity = v;
  }
}

// Ties and ornament links count because SetInstrument spreads over them, and the end event because
// it has to follow the note's times.
bool CMidiNote::IsLoose() const {
  return !m_measure && !m_endEvent && !m_tiePrevious && !m_tieNext && !m_ornamentPrevious && !m_ornamentNext;
}

void CMidiNote::SetInstrumentLoose(CMidiInstrument* instrument) {
  // A note that already has an instrument goes the general way too, since the old one must be
  // counted off first.
  if (!IsLoose() || m_instrument) {
    SetInstrument(instrument);
    return;
  }
  // Out of any measure the note belongs to no track and no song: only the instrument counts
  // it.
  if (instrument) {
    m_instrument = instrument;
    instrument->AddEventUse(+1);
    instrument->AddNoteUse(+1);
  }
}

void CMidiNote::SetTimesLoose(int32_t time) {
  if (!IsLoose()) {
    SetTimes(time, time);
    return;
  }
  // No end event follows the times of a note out of any measure.
  m_time = m_playedTime = time;
}

bool CMidiNote::CanEdit(bool editing) const {
  // A piece that is not in a measure has no place to play from.
  if (!m_measure) return false;
  // Only a note of length 0 standing exactly at the measure's end fails: in a measure of 1920
  // ticks, time 1920 with duration 0 is refused, while time 480 with duration 0 passes.
  const bool r = m_duration != 0 || m_time != m_measure->GetLengthTicks();
  if (!editing) return r;
  return r && !m_group && !IsScoreGraceNote();
}

// ---- Values --------------------------------------------------------------------------------

void CMidiNote::SetPitch(int32_t pitch) { m_pitch = ClampByte(pitch); }

namespace {
// Follows ties only, from the first piece on; ornament notes are left alone. f must not change the
// tie links, as the next piece is read after it.
template <class F>
void OnTieChain(CMidiNote* note, bool chain, F&& f) {
  if (!chain) {
    f(note);
    return;
  }
  for (CMidiNote* n = note->GetFirstTied(); n; n = n->GetTieNext()) f(n);
}
}  // namespace

// The value is clamped once, when the lambda is made, so all pieces get the same one. The three
// setters below work alike.
void CMidiNote::SetVelocity(int32_t velocity, bool chain) {
  OnTieChain(this, chain, [v = ClampByte(velocity)](CMidiNote* n) { n->m_velocity = v; });
}
void CMidiNote::SetPlayedVelocity(int32_t velocity, bool chain) {
  OnTieChain(this, chain, [v = ClampByte(velocity)](CMidiNote* n) { n->m_playedVelocity = v; });
}
void CMidiNote::SetReleaseVelocity(int32_t velocity, bool chain) {
  OnTieChain(this, chain, [v = ClampByte(velocity)](CMidiNote* n) { n->m_releaseVelocity = v; });
}
void CMidiNote::SetPlayedReleaseVelocity(int32_t velocity, bool chain) {
  OnTieChain(this, chain, [v = ClampByte(velocity)](CMidiNote* n) { n->m_playedReleaseVelocity = v; });
}
void CMidiNote::SetVelocities(int32_t velocity, int32_t played, bool chain) {
  SetVelocity(velocity, chain);
  SetPlayedVelocity(played, chain);
}
void CMidiNote::SetReleaseVelocities(int32_t velocity, int32_t played, bool chain) {
  SetReleaseVelocity(velocity, chain);
  SetPlayedReleaseVelocity(played, chain);
}

int32_t CMidiNote::GetVoice() const {
  // A score partner's voice goes before the stored one, which serves only while there is no such
  // partner.
  if (IMidiNoteOwner* owner = GetScoreNote()) return owner->GetVoice();
  return m_voice;
}

void CMidiNote::CopyValues(const CMidiNote& other) {
  m_pitch = ClampByte(other.m_pitch);
  m_velocity = ClampByte(other.m_velocity);
  m_playedVelocity = ClampByte(other.m_playedVelocity);
  m_releaseVelocity = ClampByte(other.m_releaseVelocity);
  m_playedReleaseVelocity = ClampByte(other.m_playedReleaseVelocity);
  m_time = other.m_time;
  m_playedTime = other.m_playedTime;
  m_duration = other.m_duration;
  m_voice = other.m_voice;
  // The ornament links are dropped before the instrument is set, because SetInstrument runs over
  // the chain and would change the former ornament neighbours too. Tie links stay, so tied pieces
  // do receive the instrument.
  SetOrnamentPrevious(nullptr);
  SetOrnamentNext(nullptr);
  SetInstrument(other.m_instrument);
}

// ---- Chains --------------------------------------------------------------------------------

void CMidiNote::SetTiePrevious(CMidiNote* note) {
  if (note == m_tiePrevious || note == this) return;
  // A note later in this chain cannot come before it: the chain would close into a ring.
  for (CMidiNote* n = m_tieNext; n && note; n = n->m_tieNext)
    if (n == note) return;
  // Collects the notes whose neighbours change, at most four. With chains A-B and C-D, making A
  // the previous of D cuts both ties: D, C, B and A are listed, leaving A-D and B and C alone.
  std::vector<CMidiNote*> changed{this};
  if (m_tiePrevious) {
    m_tiePrevious->m_tieNext = nullptr;
    changed.push_back(m_tiePrevious);
  }
  if (note && note->m_tieNext) {
    note->m_tieNext->m_tiePrevious = nullptr;
    changed.push_back(note->m_tieNext);
  }
  m_tiePrevious = note;
  if (note) {
    note->m_tieNext = this;
    changed.push_back(note);
  }
  // Runs only after all links are in place: UpdateEndEvent looks for the last piece, and
  // half-changed links would lead it to the wrong one.
  for (CMidiNote* n : changed) n->UpdateEndEvent();
}

void CMidiNote::SetTieNext(CMidiNote* note) {
  if (note == m_tieNext || note == this) return;
  if (note) {
    note->SetTiePrevious(this);
    return;
  }
  // Not null here: clearing a link that is already null has returned at the first test.
  CMidiNote* next = m_tieNext;
  next->SetTiePrevious(nullptr);
}

// Splices as SetTiePrevious does and refuses a later note of the chain likewise, but updates no
// end events, because only ties decide which note carries one.
void CMidiNote::SetOrnamentPrevious(CMidiNote* note) {
  if (note == m_ornamentPrevious || note == this) return;
  for (CMidiNote* n = m_ornamentNext; n && note; n = n->m_ornamentNext)
    if (n == note) return;
  if (m_ornamentPrevious) m_ornamentPrevious->m_ornamentNext = nullptr;
  if (note && note->m_ornamentNext) note->m_ornamentNext->m_ornamentPrevious = nullptr;
  m_ornamentPrevious = note;
  if (note) note->m_ornamentNext = this;
}

void CMidiNote::SetOrnamentNext(CMidiNote* note) {
  if (note == m_ornamentNext || note == this) return;
  if (note) {
    note->SetOrnamentPrevious(this);
    return;
  }
  // The link is set here, since null against null has returned above.
  m_ornamentNext->SetOrnamentPrevious(nullptr);
}

// The comparison with this ends the walk should the links form a ring.
CMidiNote* CMidiNote::GetFirstTied() {
  CMidiNote* n = this;
  while (n->m_tiePrevious && n->m_tiePrevious != this) n = n->m_tiePrevious;
  return n;
}
CMidiNote* CMidiNote::GetLastTied() {
  CMidiNote* n = this;
  while (n->m_tieNext && n->m_tieNext != this) n = n->m_tieNext;
  return n;
}
const CMidiNote* CMidiNote::GetFirstTied() const { return const_cast<CMidiNote*>(this)->GetFirstTied(); }
const CMidiNote* CMidiNote::GetLastTied() const { return const_cast<CMidiNote*>(this)->GetLastTied(); }

// Null when the last piece has no end event, as when it is outside every measure.
CMidiDurationEndEvent* CMidiNote::GetLastTiedEnd() { return GetLastTied()->GetEndEvent(); }

void CMidiNote::CollectChainMeasures(std::vector<CMidiMeasure*>& measures) const {
  for (const CMidiNote* n = GetFirstTied(); n; n = n->GetTieNext())
    if (CMidiMeasure* m = n->GetMeasure(); m && std::find(measures.begin(), measures.end(), m) == measures.end())
      measures.push_back(m);
}

int32_t CMidiNote::GetTiedDuration(int32_t mode) const {
  // Summed in 64 bits so that long pieces cannot overflow on the way; AddTicks brings the sum back
  // to 32 bits. Pieces of 480 and 1920 give 2400.
  int64_t sum = 0;
  for (const CMidiNote* n = GetFirstTied(); n; n = n->m_tieNext) sum += n->GetDurationOfMode(mode);
  return AddTicks(sum, 0);
}

// Brings the chain's end event in line with its links, and may be called on any piece: it removes
// this note's end event, hands it to the last piece or has the last piece create one. A note
// outside every measure keeps none.
void CMidiNote::UpdateEndEvent() {
  if (!m_measure) {
    RemoveEndEvent();
    return;
  }
  bool isLast = m_tieNext == nullptr;
  bool wantsEnd = true;
  // A score note whose chain has no length gets no end event. Clearing isLast as well sends it
  // past the next removal to the branch below, where the missing wish for an end removes an
  // existing one.
  if (GetScoreNote() && GetTiedDuration(0) < 1) isLast = wantsEnd = false;
  CMidiNote* last = GetLastTied();
  // As for every duration event, a negative length ends nowhere: no note-off before the note.
  if (last->m_duration < 0) wantsEnd = false;
  if (isLast && !wantsEnd) {
    RemoveEndEvent();
    return;
  }
  if (m_endEvent && !isLast) {
    CMidiDurationEndEvent* end = m_endEvent;
    // The end event is dropped instead of handed on when this note is itself the last piece, when
    // the last piece already has one or has no measure, or when no end is wanted.
    if (last == this || last->GetEndEvent() || !wantsEnd || !last->m_measure) {
      RemoveEndEvent();
    } else {
      // The same end object moves to the last piece. If a note in one measure gets tied to a piece
      // in the next, its end leaves the old measure undestroyed and is attached anew.
      m_endEvent = nullptr;
      if (end->GetMeasure() && end->GetMeasure() != last->m_measure) end->DetachFromMeasure(end->GetMeasure(), false);
      last->AttachEndEvent(end);
      // The end is told the first piece of the chain, or null when the last piece is also the
      // first.
      end->SetMainNote(last == GetFirstTied() ? nullptr : GetFirstTied());
    }
    return;
  }
  // The last piece is served even when this call came from another piece of the chain.
  if (wantsEnd && !last->GetEndEvent() && last->m_measure) {
    last->AttachEndEvent(last->CreateEndEvent());
    if (CMidiDurationEndEvent* end = last->GetEndEvent())
      end->SetMainNote(last == GetFirstTied() ? nullptr : GetFirstTied());
  }
}

// ---- Score partner and groups ----------------------------------------------------------------

IMidiNoteOwner* CMidiNote::GetScoreNote() const { return dynamic_cast<IMidiNoteOwner*>(GetSyncPartner()); }

// The partner's voice is stored too, so GetVoice still has it after the partner is taken away.
void CMidiNote::SetScoreNote(CScoreSyncObject* chunk) {
  SetSyncPartner(chunk);
  if (IMidiNoteOwner* owner = GetScoreNote()) m_voice = owner->GetVoice();
}

bool CMidiNote::IsScoreGraceNote() const {
  IMidiNoteOwner* owner = GetScoreNote();
  return owner && owner->IsGraceNote();
}

bool CMidiNote::AddToGroup(IMidiEventGroup* group) {
  if (!group || std::find(m_groups.begin(), m_groups.end(), group) != m_groups.end()) return false;
  // Entered in the list before the group is told, so the group already finds the membership in
  // place.
  m_groups.push_back(group);
  group->AddNote(this);
  return true;
}

bool CMidiNote::RemoveFromGroup(IMidiEventGroup* group) {
  auto it = std::find(m_groups.begin(), m_groups.end(), group);
  if (it == m_groups.end()) return false;
  // Erased before the group is told, so a call back into this function finds nothing and returns
  // false.
  m_groups.erase(it);
  group->RemoveNote(this);
  return true;
}

void CMidiNote::QueueGroupMeasures() {
  for (IMidiEventGroup* group : std::vector<IMidiEventGroup*>(m_groups)) group->QueueMemberMeasures();
}

void CMidiNote::FlushPendingUpdates() {
  CMidiTrack* track = GetTrack();
  if (CMidiPart* part = track ? track->GetPart() : nullptr) part->FlushPendingUpdates(true);
}

void CMidiNote::SetInstrument(CMidiInstrument* instrument) {
  // Tied and ornament notes share one instrument, so all are changed. Each note counts off its old
  // instrument and counts the new one on its own track; the channels are revalidated once, at the
  // end.
  ForEachChained([instrument](CMidiNote* n) {
    if (n->m_instrument == instrument) return;
    if (n->m_instrument) n->CountNoteInstrument(n->m_instrument, -1);
    n->m_instrument = instrument;
    if (instrument) n->CountNoteInstrument(instrument, +1);
  });
  RevalidateChannels();
}

void CMidiNote::NotifyScoreChunk(CUndoTransaction* transaction, int32_t voice) {
  // Moving a score note to another voice is the score owner's business.
  if (auto* owner = dynamic_cast<IMidiEventOwner*>(GetSyncPartner())) {
    // An unchanged voice is not passed on, so the owner is not asked to change for nothing.
    if (owner->GetOwnerVoice() != voice) owner->ChangeOwnerVoice(transaction, voice);
  }
}

// ---- Undoable changes ----------------------------------------------------------------------

void CMidiNote::ChangeNote(CUndoTransaction* transaction, int32_t pitch, int32_t velocity) {
  // Clamped before comparing, so a request for 130 on a note at 127 is no change and records
  // nothing.
  pitch = ClampByte(pitch);
  velocity = ClampByte(velocity);
  if (pitch == m_pitch && velocity == m_velocity) return;
  // With a score partner the fields are not touched here: the owner gets just the values that
  // differ and carries the change out.
  if (IMidiNoteOwner* owner = GetScoreNote()) {
    if (pitch != m_pitch) owner->UpdateMidiNote(pitch, transaction);
    if (velocity != m_velocity) owner->SetScaledVelocityUndoable(transaction, velocity);
    return;
  }
  CMidiEventValues values;
  values.ints[0] = pitch;
  // The slots are pitch, velocity and played velocity, in that order. With velocity and played
  // velocity both 80, a change to 100 moves both; a played velocity of 70 stays.
  values.ints[1] = velocity;
  // The played velocity follows while it is the notated one.
  values.ints[2] = m_playedVelocity == m_velocity ? velocity : m_playedVelocity;
  ApplyEventChange<COpMidiNoteChg>(transaction, this, std::move(values));
}

void CMidiNote::ChangeDuration(CUndoTransaction* transaction, int32_t duration) {
  // The duration means the whole tied length, not this piece's, so it is compared with the sum and
  // applied to the first piece.
  if (duration == GetTiedDuration(0)) return;
  CMidiNote* first = GetFirstTied();
  CMidiTrack* track = first->GetTrack();
  CMidiPart* part = track ? track->GetPart() : nullptr;
  // The end is exclusive: a note that ends on the last bar line needs no new bar.
  if (part && duration > 0) part->EnsureSystemAtUndoable(transaction, AddTicks(first->GetAbsoluteTime(), duration), true);
  CMidiEventValues values;
  values.ints[0] = duration;
  ApplyEventChange<COpMidiEventDurationChg>(transaction, first, std::move(values));
}

void CMidiNote::ChangeTimeAndDuration(CUndoTransaction* transaction, int32_t time, int32_t duration) {
  CMidiNote* first = GetFirstTied();
  // The time is absolute and belongs to the first piece, whichever piece the call came from.
  if (time == first->GetAbsoluteTime() && duration == GetTiedDuration(0)) return;
  CMidiTrack* track = first->GetTrack();
  CMidiPart* part = track ? track->GetPart() : nullptr;
  if (part) part->EnsureSystemAtUndoable(transaction, AddTicks(time, duration), true);
  CMidiEventValues values;
  values.ints[0] = time;
  values.ints[1] = duration;
  ApplyEventChange<COpMidiEventTimeDurationChg>(transaction, first, std::move(values));
}

CMidiNote* InsertNoteEvent(CUndoTransaction* transaction, CMidiMeasure* measure, CMidiInstrument* instrument,
                           int32_t time, int32_t duration, int32_t pitch, int32_t velocity) {
  // Encloses the insertion and the three changes after it, so that one undo takes back all of
  // them. It is closed on the early return as well.
  CStep step(transaction, kStrInsertMidiEvent);
  auto* note = dynamic_cast<CMidiNote*>(InsertEventOfKind(transaction, measure, time, kMidiNoteOn, 0));
  if (!note) return nullptr;
  note->ChangeInstrument(transaction, instrument);
  note->ChangeDuration(transaction, duration);
  note->ChangeNote(transaction, pitch, velocity);
  return note;
}

CMidiNote* CMidiNote::CopyToAt(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time, int32_t duration) {
  CMidiNote* copy = InsertNoteEvent(transaction, measure, m_instrument, time, duration, m_pitch, m_velocity);
  // The voice is set directly, outside the undo operations.
  if (copy) copy->SetVoice(m_voice);
  return copy;
}

CMidiTrackEvent* CMidiNote::CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) {
  // Passes this piece's own length, not the length of the whole tie chain.
  return CopyToAt(transaction, measure, ticks, m_duration);
}

bool CMidiNote::Delete(CUndoTransaction* transaction) {
  CStep step(transaction, kStrDeleteMidiEvent);
  // Only with a history is there anything to restore, so otherwise the note goes straight to the
  // base class's deletion.
  if (transaction && transaction->GetHistory()) {
    // A later piece of a tied note is shortened away with the whole note: the note goes
    // from its first piece (this one does not outlive the shortening).
    if (m_tiePrevious) return GetFirstTied()->Delete(transaction);
    // Recorded first so that undoing the deletion restores them.
    ChangeDuration(transaction, 0);
    ChangeNote(transaction, 0, 0);
  }
  return CMidiEvent::Delete(transaction);
}

// ---- Columns -------------------------------------------------------------------------------

std::unique_ptr<CMidiParam> CMidiNote::CreateParam(int32_t column) {
  // Columns 3 to 5 belong to the note, and the base class answers for the others. The numbers must
  // agree with ApplyParam, GetParamName and FormatParam.
  switch (column) {
    case 3: {
      auto param = std::make_unique<CMidiDurationParam>(this, 3, GetParamName(3));
      return param;
    }
    case 4: return std::make_unique<CMidiPitchParam>(m_pitch, this, 4, GetParamName(4));
    case 5: return std::make_unique<CMidiVelocityParam>(this, 5, GetParamName(5), 1283);
    default: return CMidiEvent::CreateParam(column);
  }
}

// False means a missing parameter or one of the wrong kind for its column. The undo step is opened
// only after these checks, so a refusal leaves no empty step.
bool CMidiNote::ApplyParam(CUndoTransaction* transaction, CMidiParam* param) {
  if (!param) return false;
  switch (param->GetIndex()) {
    case 3: {
      auto* duration = dynamic_cast<CMidiDurationParam*>(param);
      if (!duration) return false;
      // Counts as handled though nothing changes: a note outside every measure has no place for a
      // new length.
      if (!m_measure) return true;
      CStep step(transaction, kStrChangeNoteDuration);
      ChangeDuration(transaction, duration->GetValue());
      if (!GetScoreNote()) OnInstrumentChanged(transaction);
      return true;
    }
    case 4: {
      auto* pitch = dynamic_cast<CMidiNumericParam*>(param);
      // The second cast turns away time parameters, so a tick value cannot be taken for a pitch.
      // The velocity column does the same.
      if (!pitch || dynamic_cast<CMidiTimeParam*>(param)) return false;
      CStep step(transaction, kStrEditNotePitch);
      ChangeNote(transaction, pitch->GetValue(), m_velocity);
      return true;
    }
    case 5: {
      auto* velocity = dynamic_cast<CMidiNumericParam*>(param);
      if (!velocity || dynamic_cast<CMidiTimeParam*>(param)) return false;
      CStep step(transaction, kStrNoteVelocity);
      ChangeNote(transaction, m_pitch, velocity->GetValue());
      return true;
    }
    default: return CMidiEvent::ApplyParam(transaction, param);
  }
}

std::string CMidiNote::GetParamName(int32_t column) const {
  switch (column) {
    case 3: return "Duration";
    case 4: return "Pitch";
    case 5: return "Velocity";
    default: return CMidiEvent::GetParamName(column);
  }
}

std::string CMidiNote::FormatParam(int32_t column, int32_t mode) const {
  switch (column) {
    // Shows the length of the whole tie chain, the same quantity that ChangeDuration takes when
    // the column is edited.
    case 3: return FormatTicks(GetTiedDuration(mode));
    case 4: return FormatNoteName(m_pitch);
    case 5: return std::to_string(mode == 1 ? m_playedVelocity : m_velocity);
    default: return CMidiEvent::FormatParam(column, mode);
  }
}

// ---- Names ---------------------------------------------------------------------------------

void CMidiNote::SplitPitch(int32_t n, int32_t& octave, int32_t& step, bool& sharp) {
  n = ClampByte(n);
  octave = n / 12;
  int32_t s = n % 12;
  // Leaves a gap after E, which has no sharp, so that each letter owns two slots and an odd slot
  // is a sharp. Pitch 66 has s = 6, moved to 7: sharp, step 3, F#. Pitch 64 stays at 4: step 2, E.
  if (s > 4) ++s;
  sharp = (s % 2) != 0;
  step = s / 2;
}

std::string CMidiNote::FormatPitchClassName(int32_t n) {
  int32_t octave = 0, step = 0;
  bool sharp = false;
  SplitPitch(n, octave, step, sharp);
  // The step is 0 to 6 for any input, since SplitPitch clamps first, so the index stays inside the
  // seven letters.
  std::string text(1, "CDEFGAB"[step]);
  if (sharp) text += '#';
  return text;
}

std::string CMidiNote::FormatNoteName(int32_t n) {
  int32_t octave = 0, step = 0;
  bool sharp = false;
  SplitPitch(n, octave, step, sharp);
  // Pitch 61 gives "C#-5". Input above the range is held at 127, so 130 gives "G-10".
  return FormatPitchClassName(n) + "-" + std::to_string(octave);
}
