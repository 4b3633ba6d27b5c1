/*
 * Does the time arithmetic for one run of bars and keeps its meter, key and tempo events in step
 * with the neighbouring systems. A system's start is derived from its predecessor's start and
 * length, so changes of bar count, meter or length source end in UpdateStartTicks, which walks
 * forward to the last system. Lengths come from the meter or from the attached score column. The
 * undoable changes go to the score side when there is one, otherwise to operations added to the
 * transaction.
 */
#include "midi/model/MidiSystem.h"

#include <algorithm>

#include "midi/events/MidiTrackEvent.h"
#include "midi/model/EventAccess.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "undo/UndoTransaction.h"

CMidiSystem::CMidiSystem(int32_t id, CMidiPart* part) : m_part(part) {
  m_objectId = id;
  // The slots match the tracks the part has now and start out null. SetTimeSignature therefore
  // finds no first measure and stores the meter without adding an event.
  if (part) m_measures.assign(static_cast<size_t>(part->GetTrackCount(false)), nullptr);
  SetTimeSignature(4, 4, 120, 8);
}

CMidi* CMidiSystem::GetSong() const { return m_part ? m_part->GetSong() : nullptr; }
CMidiSystem* CMidiSystem::GetNext() const { return CMidiLinkedList<CMidiSystem>::Next(this); }
CMidiSystem* CMidiSystem::GetPrevious() const { return CMidiLinkedList<CMidiSystem>::Prev(this); }

IScoreSystemPartner* CMidiSystem::GetScoreSystem() const {
  return dynamic_cast<IScoreSystemPartner*>(GetSyncPartner());
}

void CMidiSystem::InsertMeasureSlot(size_t slot) {
  // A slot past the end is clamped, so the new empty slot is appended.
  m_measures.insert(m_measures.begin() + static_cast<std::ptrdiff_t>(std::min(slot, m_measures.size())), nullptr);
}

void CMidiSystem::RemoveMeasureSlot(size_t slot) {
  if (slot < m_measures.size()) m_measures.erase(m_measures.begin() + static_cast<std::ptrdiff_t>(slot));
}

CMidiMeasure* CMidiSystem::GetMeasureOfTrack(const CMidiTrack* track) const {
  if (!m_part || !track) return nullptr;
  int32_t slot = m_part->GetTrackIndex(m_part, track);
  // The index comes from the part's track list, so it is checked against this system's own slots
  // before use.
  if (slot < 0 || static_cast<size_t>(slot) >= m_measures.size()) return nullptr;
  return m_measures[static_cast<size_t>(slot)];
}

CMidiMeasure* CMidiSystem::GetMeasureById(int32_t id) const {
  for (CMidiMeasure* m : m_measures)
    if (m && m->GetObjectId() == id) return m;
  return nullptr;
}

// Null is compared like any other pointer, so it finds the first empty slot; -1 means no slot
// matched.
int32_t CMidiSystem::IndexOfMeasure(const CMidiMeasure* measure) const {
  for (size_t i = 0; i < m_measures.size(); ++i)
    if (m_measures[i] == measure) return static_cast<int32_t>(i);
  return -1;
}

CMidiMeasure* CMidiSystem::GetMeasureAbove(const CMidiMeasure* measure) const {
  int32_t i = IndexOfMeasure(measure);
  // The test covers both the top slot (0) and a measure that is not in this system (-1).
  return i > 0 ? m_measures[static_cast<size_t>(i - 1)] : nullptr;
}

CMidiMeasure* CMidiSystem::GetMeasureBelow(const CMidiMeasure* measure) const {
  int32_t i = IndexOfMeasure(measure);
  if (i < 0 || static_cast<size_t>(i) + 1 >= m_measures.size()) return nullptr;
  return m_measures[static_cast<size_t>(i) + 1];
}

// With either pointer null this is a plain yes or no that stops at the first marked slot. Without
// a marked slot both outputs are 0, which is also a valid slot, so the return value must be
// checked first.
bool CMidiSystem::FindOperationMarkedTrackRange(int32_t* first, int32_t* last) const {
  const bool both = first && last;
  if (both) *first = *last = 0;
  auto marked = [this](size_t slot) {
    return m_measures[slot] && m_measures[slot]->HasOperationMarkedEvent();
  };
  bool result = !m_measures.empty() && marked(0);
  if (result && !both) return true;
  size_t hit = 0;
  for (size_t i = 1; i < m_measures.size(); ++i) {
    if (marked(i)) {
      if (!both) return true;
      *first = *last = static_cast<int32_t>(i);
      hit = i;
      result = true;
      break;
    }
  }
  if (hit > 0) {
    for (size_t i = m_measures.size() - 1; i > hit; --i) {
      if (marked(i)) {
        *last = static_cast<int32_t>(i);
        break;
      }
    }
  }
  return result;
}

void CMidiSystem::MoveConductorEvents(CMidiSystem* other) {
  if (!other) return;
  CMidiMeasure* from = GetFirstMeasure();
  CMidiMeasure* to = other->GetFirstMeasure();
  // If both systems gave the same measure, each event taken out would go straight back in and the
  // loop below would not end.
  if (!from || from == to) return;
  while (!from->GetEvents().empty()) {
    CMidiTrackEvent* e = from->GetEvents().front();
    // False unlinks the event without deleting it, as it is about to be handed on. The loop relies
    // on this to empty the list.
    from->RemoveEvent(e, false);
    if (to) {
      to->AddEvent(e);
    } else {
      delete e;  // nothing takes it: free it rather than lose it silently
    }
  }
}

int32_t CMidiSystem::GetDivision() const {
  CMidi* song = GetSong();
  return song ? song->GetDivision() : 0;
}

int32_t CMidiSystem::GetBeatTicks() const {
  if (!GetSong() || m_denominator == 0) return 0;
  // With a division of 480 and a denominator of 8 this gives 480 * 4 / 8 = 240. The product is
  // formed in 64 bits before narrowing.
  return NarrowTicks(int64_t{GetDivision()} * 4 / m_denominator);
}

int32_t CMidiSystem::GetMeterBarTicks() const {
  if (m_denominator == 0) return 0;
  // Dividing last loses at most one fraction: 6/8 at 480 gives 480 * 6 * 4 / 8 = 1440.
  return NarrowTicks(int64_t{GetDivision()} * m_numerator * 4 / m_denominator);
}

int32_t CMidiSystem::GetMeterLengthTicks(int32_t division) const {
  if (m_denominator == 0) return 0;
  // The division comes before the bar count, so the fraction is dropped per bar: 3/8 at division 5
  // gives 7 ticks a bar and 14 for two bars, not 15. GetLengthTicks rounds the same way.
  return NarrowTicks(int64_t{division} * m_numerator * 4 / m_denominator * m_barCount);
}

// Without an own length the score column's duration decides; the meter is the fallback when no
// column is attached.
int32_t CMidiSystem::GetBarTicks() const {
  if (!HasOwnLength()) {
    if (IScoreSystemPartner* column = GetScoreSystem()) return DurationToTicks(column->GetColumnDuration());
  }
  return GetMeterBarTicks();
}

int32_t CMidiSystem::GetLengthTicks() const {
  // A system with no score column (every system of a file being read) has the meter's
  // length, worked out here without the calls GetBarTicks makes: it is asked per note.
  if (HasOwnLength() || !GetSyncPartner()) {
    if (m_denominator == 0) return 0;
    const CMidi* song = m_part ? m_part->GetSong() : nullptr;
    const int64_t division = song ? song->GetDivision() : 0;
    return NarrowTicks(int64_t{NarrowTicks(division * m_numerator * 4 / m_denominator)} * m_barCount);
  }
  return NarrowTicks(int64_t{GetBarTicks()} * m_barCount);
}

// The next system's stored start takes precedence over this one's length, so the two always meet
// without gap or overlap. After a length change the answer is current only once UpdateStartTicks
// has run.
int32_t CMidiSystem::GetEndTicks() const {
  if (CMidiSystem* next = GetNext()) return next->m_start;
  return NarrowTicks(int64_t{m_start} + GetLengthTicks());
}

int32_t CMidiSystem::GetEndTicks(int32_t lengthTicks) const {
  if (CMidiSystem* next = GetNext()) return next->m_start;
  return NarrowTicks(int64_t{m_start} + lengthTicks);
}

int32_t CMidiSystem::DurationToTicks(uint32_t duration) const {
  // A negative division is raised to 0 first, since the unsigned cast would turn it into a huge
  // factor.
  uint64_t d = static_cast<uint64_t>(std::max(GetDivision(), 0));
  // A duration of 43008 gives exactly one division: 480 * 43008 * 8 / 344064 = 480.
  return NarrowTicks(static_cast<int64_t>(d * duration * 8 / 344064));
}

int32_t CMidiSystem::TicksToDuration(int32_t ticks) const {
  int64_t div = int64_t{GetDivision()} * 8;
  if (div == 0) return 0;
  // The reverse of DurationToTicks: 240 ticks at 480 give 240 * 344064 / 3840 = 21504. Both
  // directions truncate, so a round trip can lose a little.
  return NarrowTicks(int64_t{ticks} * 344064 / div);
}

int32_t CMidiSystem::SplitBeats(int32_t ticks, int32_t* remainder) const {
  int32_t beat = GetBeatTicks();
  if (beat <= 0) {
    // Without a usable beat all ticks are handed back as the remainder, so none are lost.
    if (remainder) *remainder = ticks;
    return 0;
  }
  if (remainder) *remainder = ticks % beat;
  return ticks / beat;
}

bool CMidiSystem::SameTimeSignature(const CMidiSystem& o) const {
  return m_numerator == o.m_numerator && m_denominator == o.m_denominator && m_clocks == o.m_clocks &&
         m_thirtySeconds == o.m_thirtySeconds;
}

// Adds to the outputs instead of setting them, so the caller must initialise them; the recursion
// depends on this to sum its parts. Take two one-bar 4/4 systems and then a 3/4 one at division
// 480, with ticks 4500 from the first. E falls from 2580 to 660 at the 3/4 system, which adds 1
// beat and 180 ticks. T is then 3840 and adds 2 bars.
void CMidiSystem::TicksToBarBeatTick(int32_t ticks, int32_t* bars, int32_t* beats, int32_t* rest) const {
  int64_t L = GetLengthTicks();
  int32_t B = GetBeatTicks();
  if (L <= 0 || B <= 0) return;  // no grid to count in
  int64_t T = ticks;
  int64_t E = T - L;
  for (CMidiSystem* s = GetNext(); s && E > 0; s = s->GetNext()) {
    if (s->SameTimeSignature(*this)) {
      E -= L;
    } else {
      s->TicksToBarBeatTick(NarrowTicks(E), bars, beats, rest);
      T -= E;
      break;
    }
  }
  int64_t within = T % L;
  if (bars) *bars += NarrowTicks(T / L);
  if (beats) *beats += NarrowTicks(within / B);
  if (rest) *rest += NarrowTicks(within % B);
}

// Uses up whole systems while the meter stays the same, then lets the first system with another
// meter continue with the bars still left. For the systems in the example at TicksToBarBeatTick, 2
// bars, 1 beat and 180 ticks give 3840 + 480 + 180 = 4500.
int32_t CMidiSystem::BarBeatTickToTicks(int32_t bars, int32_t beats, int32_t ticks) const {
  int64_t sum = 0;
  const CMidiSystem* cur = this;
  const CMidiSystem* ended = this;
  int32_t n = bars;
  while (n >= 1 && cur && cur->SameTimeSignature(*this)) {
    sum += GetLengthTicks();
    --n;
    ended = cur;
    cur = cur->GetNext();
  }
  if (cur && n > 0) return NarrowTicks(sum + cur->BarBeatTickToTicks(n, beats, ticks));
  // Beats are measured in the system where the bars ran out, so after a meter change they have the
  // new length. Past the end the last system walked serves.
  if (cur) ended = cur;
  return NarrowTicks(sum + int64_t{beats} * ended->GetBeatTicks() + ticks);
}

void CMidiSystem::SetBarCount(int32_t count) {
  m_barCount = count > 0 ? count : 1;
  UpdateStartTicks();
}

void CMidiSystem::SetOwnLength(bool flag) {
  if (HasOwnLength() == flag) return;
  // The flag is stored first because GetBarTicks and GetLengthTicks choose their source by it. The
  // starts are then renewed before the measures are recalculated.
  m_ownLength = flag ? 1 : 0;
  if (IScoreSystemPartner* column = GetScoreSystem()) column->ComputeVerticalTimes();
  UpdateStartTicks();
  RecalculateAll();
}

// Call this after anything that alters a length. It trusts the start of the system before this one
// and must run forward, since each start is built on the one just written.
void CMidiSystem::UpdateStartTicks() {
  if (m_part) m_part->RestartSongIfPlaying();
  for (CMidiSystem* s = this; s; s = s->GetNext()) {
    CMidiSystem* prev = s->GetPrevious();
    s->m_start = prev ? NarrowTicks(int64_t{prev->m_start} + prev->GetLengthTicks()) : 0;
  }
  // An index of -1 means SetIndex has not placed the system yet, as during construction, so the
  // drum track is left alone.
  if (m_index != -1 && m_part && m_part->GetAutoDrumTrack()) m_part->GetAutoDrumTrack()->RegenerateAutoDrums(this);
}

bool CMidiSystem::IsMultiRest() const {
  IScoreSystemPartner* column = GetScoreSystem();
  return column && column->GetMultiRestCount() > 0;
}

void CMidiSystem::RecalculateAll() {
  // The measures are all queued before the single flush.
  for (CMidiMeasure* m : m_measures)
    if (m) m->QueueUpdate(false);
  if (m_part) m_part->FlushPendingUpdates(true);
}

void CMidiSystem::StoreTimeSignature(int32_t n, int32_t d, int32_t c, int32_t t) {
  m_numerator = n;
  m_denominator = d;
  m_clocks = c;
  m_thirtySeconds = t;
}

// The meter carries on through the following systems until one has its own time signature event.
// Setting 3/4 on the second of four systems, where the fourth has an event, changes the second and
// third. An event is added here if there is none and the meter differs from the previous system's;
// an existing event stays even when the two are equal.
void CMidiSystem::SetTimeSignature(int32_t n, int32_t d, int32_t c, int32_t t) {
  for (CMidiSystem* s = this; s; s = s->GetNext()) {
    if (s != this && s->FindTimeSignatureEvent()) break;
    s->StoreTimeSignature(n, d, c, t);
  }
  // The starts depend on the new meters, so this has to follow the loop.
  UpdateStartTicks();
  CMidiMeasure* first = GetFirstMeasure();
  if (first && !FindTimeSignatureEvent()) {
    CMidiSystem* prev = GetPrevious();
    if (!prev || !prev->SameTimeSignature(*this)) {
      CMidi* song = GetSong();
      first->AddEvent(new CMidiTimeSignature(song ? song->NextObjectId() : 0));
    }
  }
}

CMidiTrackEvent* CMidiSystem::FindTimeSignatureEvent() const {
  CMidiMeasure* first = GetFirstMeasure();
  return first ? first->FindNextMatching(nullptr, midi_status::kMeta, kMetaTimeSignature) : nullptr;
}

CMidiTrackEvent* CMidiSystem::ChangeTimeSignatureUndoable(CUndoTransaction* transaction, int32_t n, int32_t d,
                                                          int32_t c, int32_t t) {
  CMidiTrackEvent* existing = FindTimeSignatureEvent();
  // Equal values return early only if an event exists; without one the change goes on.
  if (existing && n == m_numerator && d == m_denominator && c == m_clocks && t == m_thirtySeconds) return existing;
  if (IScoreSystemPartner* column = GetScoreSystem()) {
    // The column receives just the numerator and denominator; c and t are not passed on.
    column->SetTimeSignatureUndoable(transaction, n, d);
    return FindTimeSignatureEvent();
  }
  IMidiOperationFactory* ops = GetMidiOperationFactory();
  if (transaction && ops) transaction->Add(ops->TimeSignatureChg(this, n, d, c, t));
  // The event is looked up after the operation was added. Without a transaction or factory nothing
  // has changed, and the result is the event already there or null.
  return FindTimeSignatureEvent();
}

CMidiTrackEvent* CMidiSystem::SetMeterUndoable(CUndoTransaction* transaction, int32_t n, int32_t d) {
  // A missing event also leads to a change, even when the numbers match, while clocks and
  // thirty-seconds keep their current values.
  if (n != m_numerator || d != m_denominator || !FindTimeSignatureEvent())
    return ChangeTimeSignatureUndoable(transaction, n, d, m_clocks, m_thirtySeconds);
  return FindTimeSignatureEvent();
}

CMidiSystem* CMidiSystem::InsertSystemUndoable(CUndoTransaction* transaction, CMidiPart* part, int32_t index) {
  if (!part || !transaction) return nullptr;
  // With a score part the insertion is left entirely to the score side.
  if (IScorePartPartner* score = part->GetScorePart()) return score->InsertSystemUndoable(transaction, index);
  IMidiOperationFactory* ops = GetMidiOperationFactory();
  if (!ops) return nullptr;  // needs the MIDI undo operations
  // No path returns between here and End, which keeps the two paired.
  transaction->Begin(44174);
  transaction->Add(ops->SystemIns(part, transaction->NewObjectId(), index));
  // Fetching the system by its index relies on Add having carried out the insertion already.
  CMidiSystem* system = part->GetSystem(index);
  if (system) {
    if (CMidiSystem* prev = system->GetPrevious())
      system->ChangeTimeSignatureUndoable(transaction, prev->m_numerator, prev->m_denominator, prev->m_clocks,
                                          prev->m_thirtySeconds);
    for (int32_t i = 0; i < part->GetTrackCount(false); ++i) {
      CMidiTrack* track = part->GetTrack(static_cast<size_t>(i));
      // Tracks that already have a measure in the new system are skipped, so none gets a second
      // one.
      if (track && !system->GetMeasureOfTrack(track)) InsertMidiMeasureUndoable(transaction, track, system);
    }
  }
  transaction->End();
  return system;
}

// Finds the key in force at the system's end. The event may lie in an earlier system, so callers
// that change or delete it first compare its measure with their own.
CMidiTrackEvent* CMidiSystem::GetKeySignatureEvent(size_t slot) const {
  if (!m_part || slot >= static_cast<size_t>(m_part->GetTrackCount(false))) return nullptr;
  CMidiTrack* track = m_part->GetTrack(slot);
  if (!track) return nullptr;
  if (CMidiTrackEvent* e = track->FindLastEventBefore(GetEndTicks(), midi_status::kMeta, kMetaKeySignature))
    return e;
  if (slot < m_measures.size() && m_measures[slot])
    return m_measures[slot]->FindNextMatching(nullptr, midi_status::kMeta, kMetaKeySignature);
  return nullptr;
}

CMidiTrackEvent* CMidiSystem::GetFirstKeySignatureEvent() const {
  for (size_t i = 0; i < m_measures.size(); ++i)
    if (CMidiTrackEvent* e = GetKeySignatureEvent(i)) return e;
  return nullptr;
}

void CMidiSystem::SetKeySignature(size_t slot, int32_t key, int32_t mode) {
  auto* current = static_cast<CMidiMetaKeySignature*>(GetKeySignatureEvent(slot));
  if (current && current->GetKey() == key && current->GetMode() == mode) return;
  CMidiSystem* prev = GetPrevious();
  auto* before = prev ? static_cast<CMidiMetaKeySignature*>(prev->GetKeySignatureEvent(slot)) : nullptr;
  CMidiMeasure* own = slot < m_measures.size() ? m_measures[slot] : nullptr;
  // The previous system already has the wanted key, so the later event is redundant. Deleting it
  // lets the earlier key run on instead of repeating it.
  if (current && current != before && before && before->GetKey() == key && before->GetMode() == mode) {
    if (CMidiMeasure* m = current->GetMeasure()) m->RemoveEvent(current, true);
    return;
  }
  // An event is rewritten in place only if it belongs to this system; changing an inherited one
  // would alter the earlier bars too.
  if (current && own && current->GetMeasure() == own) {
    current->SetKey(key);
    current->SetMode(mode);
    return;
  }
  if (own) {
    CMidi* song = GetSong();
    auto* e = new CMidiMetaKeySignature(song ? song->NextObjectId() : 0);
    e->SetKey(key);
    e->SetMode(mode);
    e->SetTimes(0, 0);
    own->AddEvent(e);
  }
}

void CMidiSystem::RemoveKeySignature(size_t slot) {
  CMidiTrackEvent* current = GetKeySignatureEvent(slot);
  CMidiMeasure* own = slot < m_measures.size() ? m_measures[slot] : nullptr;
  // An inherited key signature is left alone, since it belongs to an earlier system.
  if (current && own && current->GetMeasure() == own) own->RemoveEvent(current, true);
}

void CMidiSystem::SetKeySignatureUndoable(CUndoTransaction* transaction, int32_t key, int32_t mode) {
  // A copy is walked so that an operation changing the slots cannot upset the loop.
  std::vector<CMidiMeasure*> measures = m_measures;
  for (CMidiMeasure* m : measures)
    if (m) m->SetKeySignatureUndoable(transaction, key, mode);
}

CMidiTrackEvent* CMidiSystem::SetTempoUndoable(CUndoTransaction* transaction, int32_t quartersPerMinute) {
  CMidi* song = GetSong();
  if (!song) return nullptr;
  // Searching before start + 1 includes a tempo placed exactly on the system's first tick. The sum
  // is capped in 64 bits so that it cannot overflow. The event found may stand in an earlier
  // system and is then changed there.
  auto* tempo = static_cast<CMidiTempo*>(song->FindTempoEventBefore(static_cast<int32_t>(std::min<int64_t>(int64_t{m_start} + 1, INT32_MAX))));
  if (tempo) {
    if (tempo->GetBpm() != quartersPerMinute)
      tempo->ChangeTempo(transaction, quartersPerMinute > 0 ? 60000000 / quartersPerMinute : 0);
    return tempo;
  }
  if (!GetFirstMeasure()) return nullptr;
  // Tempo is passed as microseconds per quarter: 120 gives 60000000 / 120 = 500000. Zero or a
  // negative value is passed as 0 and never divides.
  return InsertTempoEvent(transaction, GetFirstMeasure(), 0, quartersPerMinute > 0 ? 60000000 / quartersPerMinute : 0);
}

void CMidiSystem::SetMultiRestUndoable(CUndoTransaction* transaction, int32_t count) {
  if (IScoreSystemPartner* column = GetScoreSystem()) column->SetMultiRestUndoable(transaction, count);
}

void CMidiSystem::ClearMultiRestUndoable(CUndoTransaction* transaction) {
  // The check keeps a system without a multi-rest from asking the column for a needless change.
  if (IsMultiRest()) SetMultiRestUndoable(transaction, 0);
}
