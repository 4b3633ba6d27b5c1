/*
 * Playback is a loop between the song and the engine. Fill turns events into records, giving each
 * message a fresh cookie whose position waits in m_pending, and OnEventsTaken uses a returned
 * cookie to hand the positions reached to ProcessTakenEvent. Start must run before Refill, since
 * it builds the iterator and sizes m_held and m_noteEnds. A full buffer interrupts the walk, and
 * the message index kept in the iterator lets the next call carry on from there. Scrubbing goes
 * through ScrubTo and FillScrubWindow instead, whose records carry cookie 0 and so lead back to no
 * position.
 */
#include "playback/MidiSequencer.h"

#include <algorithm>
#include <climits>

#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "platform/midi/EngineTypes.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayer.h"
#include "playback/PlayHints.h"
#include "playback/TimerBinding.h"

namespace {
// Sixteen channels of 128 keys. The same number, one past the last slot, is what NoteEndIndex
// returns for a note that has no slot.
constexpr int32_t kNoteEndSize = 2048;

bool IsNoteOn(const CMidiTrackEvent* e) { return e && e->GetStatus() == kMidiNoteOn && dynamic_cast<const CMidiNote*>(e); }

// The note a note-off ends, or null when the event is not a note's end.
CMidiNote* NoteOfEnd(const CMidiTrackEvent* e) {
  auto* end = dynamic_cast<const CMidiDurationEndEvent*>(e);
  if (!end || end->GetStatus() != kMidiNoteOff) return nullptr;
  return dynamic_cast<CMidiNote*>(end->GetOwner());
}

// Channel and key select the slot: channel 2, pitch 60 gives 2 * 128 + 60 = 316. Callers must
// compare the result with kNoteEndSize before indexing with it.
int32_t NoteEndIndex(const CMidiNote* note) {
  CMidiInstrument* instrument = note ? note->GetInstrument() : nullptr;
  if (!instrument || instrument->GetChannel() >= 16) return kNoteEndSize;
  return instrument->GetChannel() * 128 + (note->GetPitch() & 0x7F);
}

int32_t PartIndexOf(const CMidiEventPos& pos) {
  CMidiPart* part = pos.GetPart();
  return part ? part->GetPartIndex() : -1;
}
}  // namespace

CMidiSequencer::CMidiSequencer(CMidiPlayer* player) : m_player(player) { Reset(); }

// Handle 0 means no buffer was obtained. If the engine has been unbound by now, the wrapper does
// nothing.
CMidiSequencer::~CMidiSequencer() {
  if (m_buffer) DllFreeCircularBuffer(m_buffer);
}

// The constructor calls this with m_buffer still 0, which allocates the buffer; later calls empty
// the existing one. m_nextCookie is kept, so a late report for a record put before the reset finds
// no position.
void CMidiSequencer::Reset() {
  if (m_buffer) DllClearCircularBuffer(m_buffer);
  else m_buffer = DllAllocCircularBuffer(kBufferSize);
  m_pending.clear();
  for (auto& list : m_held) list.clear();
  ClearHighlights();
  m_iterator.reset();
  std::fill(m_noteEnds.begin(), m_noteEnds.end(), INT32_MIN);
}

// Without an engine the wrapper answers 1, so the filling loops stop at once.
bool CMidiSequencer::IsFull() const { return DllIsBufFull(m_buffer) != 0; }

bool CMidiSequencer::Put(int32_t tick, uint32_t forward, uint32_t backward, uint64_t cookie) {
  cant::midi::TimerRecord r;
  r.tick = tick;
  r.forward = forward;
  r.backward = backward;
  // The 64-bit cookie travels as two halves, low word first; they must be joined again before the
  // value is given to OnEventsTaken.
  r.cookie = static_cast<uint32_t>(cookie);
  r.cookie2 = static_cast<uint32_t>(cookie >> 32);
  return DllPutEvent(m_buffer, &r) != 0;
}

// Positions are appended in the order their records are put. OnEventsTaken relies on this order to
// treat everything ahead of a reported cookie as played too.
uint64_t CMidiSequencer::AddPending(const CMidiEventPos& position) {
  // Cookies are handles that are never used twice, so a stale one matches nothing.
  const uint64_t cookie = ++m_nextCookie;
  m_pending.push_back({cookie, position});
  return cookie;
}

bool CMidiSequencer::IsForward() const { return !m_iterator || m_iterator->IsForward(); }

void CMidiSequencer::RebuildIterator(bool scrub, int32_t tick) {
  ClearHighlights();
  CMidi* midi = m_player->GetMidi();
  // Play orders are followed in plain playback but not while recording or scrubbing. An iterator
  // of the other kind is discarded; a fitting one is kept and only moved.
  const bool wantOrders = !m_player->IsRecording() && !scrub;
  if (m_iterator && m_iterator->UsesPlayOrders() != wantOrders) m_iterator.reset();
  if (!m_iterator && midi) m_iterator = std::make_unique<CMidiFlatIterator>(true, midi, wantOrders);
  if (!m_iterator) return;
  if (scrub) m_iterator->SeekBar(0, tick);
  else m_iterator->Seek(0, tick);
  // This lands on the first event without putting it. Fill therefore tests the index before it
  // calls Next itself, or that event would be lost.
  m_iterator->Next();
}

void CMidiSequencer::Start() {
  CMidi* midi = m_player->GetMidi();
  m_noteEnds.assign(kNoteEndSize, INT32_MIN);
  RebuildIterator(m_player->IsScrubMode(), m_player->GetPlayedTick());
  m_held.assign(midi ? static_cast<size_t>(midi->GetPartCount()) : 0, {});
  if (m_player->IsScrubMode()) {
    m_scrubPosition = m_player->GetPlayedTick();
    // The window is open on both sides until the first ScrubTo sets its limits.
    m_scrubLow = INT32_MIN;
    m_scrubHigh = INT32_MAX;
    DllSetPendingTakenEvent(m_buffer);
    return;
  }
  // The first record holds no message and cookie 0; it only carries the start tick.
  Put(m_player->GetPlayedTick() - m_player->GetOffset(), 0, 0, 0);
  // Fill returns false when it reaches the end, even if it put records on the way, so a short song
  // is reported to the player right here.
  if (!Fill()) m_player->OnBufferEvent();
  DllSetPendingTakenEvent(m_buffer);
}

// In normal play the answer stays true after the last event has been put, for as long as positions
// are still waiting to be reported.
bool CMidiSequencer::Refill() {
  if (m_player->IsScrubMode()) return FillScrubWindow();
  return Fill() || !m_pending.empty();
}

bool CMidiSequencer::ShouldSkip(CMidiTrackEvent* e, int32_t tick, int32_t rangeEnd) const {
  CMidi* midi = m_player->GetMidi();
  // The range end is exclusive for note starts only. With the end at 1920, a note starting at 1920
  // is left out, while a note-off at 1920 still goes through.
  if (rangeEnd >= 0 && tick == rangeEnd && e->GetStatus() == kMidiNoteOn) return true;
  if (e->GetStatus() == kMidiMeta && e->GetSubType() == kMetaTempo && e->GetTrack() != midi->GetTempoTrack())
    return true;
  if (!e->CanEdit(false)) return true;
  if (IsNoteOn(e)) {
    auto* note = static_cast<CMidiNote*>(e);
    // A tied continuation is not struck again if its predecessor is in the same measure or in the
    // adjacent system of the current track iterator. When play arrives from elsewhere, neither
    // holds and the note sounds.
    if (CMidiNote* previous = note->GetTiePrevious()) {
      if (previous->GetMeasure() == note->GetMeasure()) return true;
      CMidiTrackIterator* head = m_iterator->GetCurrent();
      CMidiSystem* adjacent = head ? head->GetAdjacentSystem() : nullptr;
      if (previous->GetMeasure() && adjacent && previous->GetMeasure()->GetSystem() == adjacent) return true;
    }
  }
  return false;
}

int32_t CMidiSequencer::SongEnd() const {
  CMidi* midi = m_player->GetMidi();
  int32_t end = 0;
  for (int32_t p = 0; midi && p < midi->GetPartCount(); ++p) end = std::max(end, m_player->GetPlayedLength(p));
  return end;
}

bool CMidiSequencer::Fill() {
  CMidi* midi = m_player->GetMidi();
  if (!midi || !m_iterator) return false;
  const int32_t rangeEnd = m_player->GetPlayedRangeEnd();
  // Without a range end, the loop closes at the length of the longest part, so shorter parts do
  // not cut it off.
  const int32_t loopTick = rangeEnd >= 0 ? rangeEnd : SongEnd();
  if (m_iterator->IsAtEnd() && !RestartLoop(loopTick)) return false;
  if (IsFull()) return true;
  const int32_t offset = m_player->GetOffset();
  // A position whose index is above 0 is not (fully) put yet; 0 marks a finished one.
  bool resume = m_iterator->IsValid() && m_iterator->GetPosition().index > 0;
  for (;;) {
    // With resume set, the iterator already stands on an event that still has messages to put, and
    // calling Next would drop them.
    if (!resume && !m_iterator->Next()) {
      // Played out: with the loop on, the song goes on from the range start.
      if (!RestartLoop(loopTick)) return false;
      if (IsFull()) return true;
      resume = m_iterator->IsValid() && m_iterator->GetPosition().index > 0;
      // A restart that finds no event ends the fill; going on would restart without end.
      if (!resume) return false;
    }
    resume = false;
    CMidiEventPos& pos = m_iterator->Position();
    CMidiTrackIterator* head = m_iterator->GetCurrent();
    // The index exists in the flat iterator's position and in the track iterator's own, so both
    // are written together here and when the buffer fills up.
    auto finish = [&] {
      pos.index = 0;
      head->Position().index = 0;
    };
    const int32_t tick = m_iterator->GetNotatedTime();
    // Records carry ticks relative to the player's offset: with offset 480, tick 1920 is put as
    // 1440.
    const int32_t relative = tick - offset;
    // The first event beyond the range ends this pass. With looping on, the iterator is then back
    // at the range start and the next Fill goes on from there.
    if (rangeEnd >= 0 && tick > rangeEnd) return RestartLoop(rangeEnd);
    if (!pos.event) {
      // A jump in the play order: what still sounds in the part is released first.
      std::fill(m_noteEnds.begin(), m_noteEnds.end(), INT32_MIN);
      const int32_t part = PartIndexOf(pos);
      if (part >= 0 && !ReleaseHeldNotes(relative, part, pos.holder)) return true;
      CMidiEventPos marker = pos;
      marker.index = 1;
      // The record has no message; its cookie marks the jump among the pending positions.
      // OnEventsTaken removes it without processing, as it has no event.
      Put(relative, 0, 0, AddPending(marker));
      finish();
      if (IsFull()) return true;
      continue;
    }
    CMidiTrackEvent* e = pos.event;
    if (ShouldSkip(e, tick, rangeEnd)) {
      finish();
      continue;
    }
    const int32_t part = PartIndexOf(pos);
    // The bookkeeping belongs to the first message. If the buffer is full at that message it runs
    // again on resuming, which changes nothing: the held list takes no duplicates and the end tick
    // is a maximum.
    if (pos.index == 1) {
      if (IsNoteOn(e)) {
        OnNoteOnQueued(static_cast<CMidiNote*>(e), part);
      } else if (NoteOfEnd(e) && !OnNoteOffQueued(e, part)) {
        finish();
        continue;
      }
    }
    const int32_t count = e->GetMessageCount();
    for (int32_t i = pos.index; i <= count; ++i) {
      // Message i has not been put yet, so its number is stored. If an event of three messages is
      // stopped after the first, the index is 2 and the next Fill starts there.
      if (IsFull()) {
        pos.index = i;
        head->Position().index = i;
        return true;
      }
      CMidiEventPos put = pos;
      put.index = i;
      Put(relative, e->GetShortMessage(i), 0, AddPending(put));
    }
    finish();
  }
}

// Returns false, with nothing changed, when looping is off. Otherwise the note-offs and the
// restart record are put at the old end tick, and the iterator moves to the range start.
bool CMidiSequencer::RestartLoop(int32_t tick) {
  if (!m_player->IsLooping()) return false;
  // The notes still held would hang: their note-offs go before the restart.
  for (size_t part = 0; part < m_held.size(); ++part)
    ReleaseHeldNotes(tick - m_player->GetOffset(), static_cast<int32_t>(part), nullptr);
  // The seek must come first, because the restart message carries the played tick of the new
  // start.
  m_player->SeekNotated(m_player->GetRangeStart(), false);
  const uint32_t word = PackDllMessage(cant::midi::kCmdLoopRestart, static_cast<uint32_t>(m_player->GetPlayedTick()));
  Put(tick - m_player->GetOffset(), word, word, 0);
  for (auto& list : m_held) list.clear();
  RebuildIterator(false, m_player->GetPlayedTick());
  std::fill(m_noteEnds.begin(), m_noteEnds.end(), INT32_MIN);
  return true;
}

// Puts the final note-off of each held note, oldest first, and takes the note off the list before
// its record goes in. False means the buffer is full, which can also be the case when the last
// note has just been released; an unknown part counts as done.
bool CMidiSequencer::ReleaseHeldNotes(int32_t tick, int32_t part, CMidiMeasure* holder) {
  if (part < 0 || static_cast<size_t>(part) >= m_held.size()) return true;
  auto& list = m_held[static_cast<size_t>(part)];
  while (!list.empty()) {
    if (IsFull()) return false;
    CMidiNote* first = list.front();
    CMidiDurationEndEvent* end = first->GetLastTiedEnd();
    list.erase(list.begin());
    if (!end) continue;
    CMidiEventPos pos;
    pos.holder = holder;
    pos.event = end;
    pos.index = 1;
    const uint64_t cookie = AddPending(pos);
    Put(tick, end->GetShortMessage(1), end->GetShortMessage(-1), cookie);
  }
  return !IsFull();
}

// A tied chain is held once, under its first note. The key's slot keeps the latest end among
// overlapping notes: ends at 960 and 480 leave 960.
void CMidiSequencer::OnNoteOnQueued(CMidiNote* note, int32_t part) {
  CMidiNote* first = note->GetFirstTied();
  if (part >= 0 && static_cast<size_t>(part) < m_held.size()) {
    auto& list = m_held[static_cast<size_t>(part)];
    if (std::find(list.begin(), list.end(), first) == list.end()) list.push_back(first);
  }
  const int32_t index = NoteEndIndex(note);
  CMidiDurationEndEvent* end = note->GetLastTiedEnd();
  if (index < kNoteEndSize && end && !m_noteEnds.empty())
    m_noteEnds[static_cast<size_t>(index)] = std::max(m_noteEnds[static_cast<size_t>(index)], end->GetAbsoluteTime());
}

// False tells Fill to drop this note-off because the key must sound longer. With 960 in the slot,
// the end at 480 is dropped and the one at 960 is put.
bool CMidiSequencer::OnNoteOffQueued(CMidiTrackEvent* end, int32_t part) {
  CMidiNote* note = NoteOfEnd(end);
  if (!note) return true;
  if (part >= 0 && static_cast<size_t>(part) < m_held.size()) {
    auto& list = m_held[static_cast<size_t>(part)];
    list.erase(std::remove(list.begin(), list.end(), note->GetFirstTied()), list.end());
  }
  const int32_t index = NoteEndIndex(note);
  if (m_noteEnds.empty() || index >= kNoteEndSize) return true;
  return end->GetAbsoluteTime() >= m_noteEnds[static_cast<size_t>(index)];
}

// One report covers all records up to its cookie: with 5, 6, 7 and 8 pending, cookie 7 processes
// the first three and leaves 8. Cookie 0 or an unknown one processes nothing, but the next
// notification is requested all the same.
void CMidiSequencer::OnEventsTaken(uint64_t cookie) {
  auto found = std::find_if(m_pending.begin(), m_pending.end(), [cookie](const Pending& p) { return p.cookie == cookie; });
  if (cookie != 0 && found != m_pending.end()) {
    const auto end = std::next(found);
    std::vector<CMidiEventPos> taken;
    // Positions are copied out and removed first, so a change to m_pending during processing
    // cannot upset this loop.
    for (auto it = m_pending.begin(); it != end; ++it) taken.push_back(it->position);
    m_pending.erase(m_pending.begin(), end);
    for (const CMidiEventPos& pos : taken)
      if (pos.event) ProcessTakenEvent(pos);
  }
  DllSetPendingTakenEvent(m_buffer);
}

void CMidiSequencer::SendHighlight(const CMidiEventPos& position, bool on) {
  CPlayHighlight hint(position, on);
  m_player->SendHint(1, &hint);
}

void CMidiSequencer::ProcessTakenEvent(const CMidiEventPos& position) {
  CMidi* midi = m_player->GetMidi();
  if (!midi) return;
  const int32_t part = PartIndexOf(position);
  auto& ticks = m_player->PartTicks();
  if (part >= 0 && static_cast<size_t>(part) < ticks.size()) {
    ticks[static_cast<size_t>(part)] = position.GetTick();
    // Part 0 leads the current tick; another part sets it only while part 0 has none, shown by a
    // negative value.
    if (part == 0 || ticks[0] < 0) m_player->SetCurrentTick(ticks[static_cast<size_t>(part)]);
  }
  CMidiTrackEvent* e = position.event;
  // Later messages of the same event move the position only; highlights, channel state and tempo
  // are handled once.
  if (position.index != 1) return;
  if (IsNoteOn(e)) {
    SendHighlight(position, true);
    m_sounding.push_back(position);
  } else if (CMidiNote* note = NoteOfEnd(e)) {
    SendHighlight(position, false);
    m_sounding.erase(std::remove_if(m_sounding.begin(), m_sounding.end(),
                                    [note](const CMidiEventPos& p) {
                                      // The end may belong to the last note of a tied chain while
                                      // the list holds the first, so both are compared by their
                                      // first tied note.
                                      auto* on = dynamic_cast<CMidiNote*>(p.event);
                                      return on && (on == note || on->GetFirstTied() == note->GetFirstTied());
                                    }),
                     m_sounding.end());
  }
  CMidiDeviceManager* devices = CMidiDeviceManager::Get();
  const int32_t status = e->GetStatus();
  if (status == kMidiProgramChange && devices) {
    auto* program = static_cast<CMidiProgramChange*>(e);
    if (program->GetInstrument()) devices->SetChannelProgram(program->GetProgram(), program->GetInstrument());
  } else if (status == kMidiControlChange && devices) {
    auto* control = static_cast<CMidiControlEvent*>(e);
    CMidiInstrument* instrument = control->GetInstrument();
    // The shift drops the low seven bits, so 8192 becomes 64, and the mask keeps the result within
    // 0 to 127.
    const int32_t value = (control->GetValue() >> 7) & 0x7F;
    // Controller 10 is pan and 7 is volume. A value set at the console wins over the song's own
    // events.
    if (instrument && control->GetController() == 10 && !instrument->IsPanSetByConsole())
      devices->SetChannelPan(value, instrument);
    if (instrument && control->GetController() == 7 && !instrument->IsVolumeSetByConsole())
      devices->SetChannelVolume(value, instrument);
  } else if (status == kMidiMeta && e->GetSubType() == kMetaTempo && !m_player->IsTempoOverridden()) {
    m_player->SetTempo(static_cast<CMidiTempo*>(e)->GetMicroseconds());
    m_player->SendHint(14, nullptr);
  }
}

// The list is emptied before any hint goes out, so a receiver that leads back here finds nothing
// left to clear.
void CMidiSequencer::ClearHighlights() {
  std::vector<CMidiEventPos> sounding;
  sounding.swap(m_sounding);
  for (const CMidiEventPos& pos : sounding) SendHighlight(pos, false);
}

// Puts the events between m_scrubLow and m_scrubHigh in the iterator's direction. Metas and tied
// continuations are left out, and the result tells whether anything was put or the buffer is full.
bool CMidiSequencer::FillScrubWindow() {
  CMidi* midi = m_player->GetMidi();
  if (!midi || !m_iterator || m_iterator->IsAtEnd()) return false;
  if (IsFull()) return true;
  bool any = false;
  const bool forward = m_iterator->IsForward();
  // An event left with an index above 0, such as one beyond the last window, is looked at first
  // instead of being stepped over.
  bool resume = m_iterator->IsValid() && m_iterator->GetPosition().index > 0;
  for (;;) {
    if (!resume && !m_iterator->Next()) break;
    resume = false;
    CMidiEventPos& pos = m_iterator->Position();
    const int32_t tick = m_iterator->GetNotatedTime();
    if (forward ? tick > m_scrubHigh : tick < m_scrubLow) break;
    CMidiTrackEvent* e = pos.event;
    if (!e || tick < m_scrubLow || tick > m_scrubHigh) continue;
    if (e->GetStatus() == kMidiMeta || !e->CanEdit(false)) continue;
    if (IsNoteOn(e) && static_cast<CMidiNote*>(e)->GetTiePrevious()) continue;
    const int32_t count = e->GetMessageCount();
    // The index can be negative or 0 here, while messages count from 1: -2 resumes at message 2,
    // and 0 starts at 1.
    for (int32_t k = std::max(1, std::abs(pos.index)); k <= count; ++k) {
      if (IsFull()) {
        pos.index = k;
        m_iterator->GetCurrent()->Position().index = k;
        return true;
      }
      // Both directions are filled in, the negative number selecting the message for backward
      // play. The tick is not reduced by the offset as it is in Fill.
      Put(tick, e->GetShortMessage(k), e->GetShortMessage(-k), 0);
      any = true;
    }
    pos.index = 0;
  }
  return any;
}

// The window spans the old and the new position: going from 960 to 480 plays backward over 480 to
// 960. If the buffer fills up, Refill continues with the same window.
void CMidiSequencer::ScrubTo(int32_t tick) {
  tick = std::max(tick, 0);
  if (!m_player->GetMidi() || !m_iterator) {
    m_scrubPosition = tick;
    return;
  }
  const bool forward = tick >= m_scrubPosition;
  // On a change of direction, the records queued for the old one are discarded, and buffer and
  // iterator are turned together.
  if (tick != m_scrubPosition && forward != m_iterator->IsForward()) {
    DllClearCircularBuffer(m_buffer);
    DllCBufSetDir(m_buffer, forward ? 1 : -1);
    m_iterator->SetForward(forward);
  }
  m_scrubLow = std::min(m_scrubPosition, tick);
  m_scrubHigh = std::max(m_scrubPosition, tick);
  m_scrubPosition = tick;
  FillScrubWindow();
}

void CMidiSequencer::OnTrackAdded(CMidiTrack* track) {
  if (m_iterator) m_iterator->AddTrack(track);
}

// Drops the stored pointers to the track's events, without sending highlight hints. A cookie whose
// position is removed here matches nothing later; earlier positions then wait for the next report
// that does match.
void CMidiSequencer::OnTrackRemoved(CMidiTrack* track) {
  auto ofTrack = [track](const CMidiEventPos& p) { return p.event && p.event->GetTrack() == track; };
  m_sounding.erase(std::remove_if(m_sounding.begin(), m_sounding.end(), ofTrack), m_sounding.end());
  if (m_iterator) m_iterator->RemoveTrack(track);
  m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                 [&](const Pending& p) { return ofTrack(p.position); }),
                  m_pending.end());
  for (auto& list : m_held)
    list.erase(std::remove_if(list.begin(), list.end(), [track](CMidiNote* n) { return n->GetTrack() == track; }),
               list.end());
}

// Must be called while the event can still be compared in all four places that may refer to it:
// sounding, iterator, pending and held.
void CMidiSequencer::OnEventRemoved(CMidiTrackEvent* event) {
  m_sounding.erase(std::remove_if(m_sounding.begin(), m_sounding.end(),
                                  [event](const CMidiEventPos& p) { return p.event == event; }),
                   m_sounding.end());
  if (m_iterator) m_iterator->OnEventRemoved(event);
  m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                 [event](const Pending& p) { return p.position.event == event; }),
                  m_pending.end());
  for (auto& list : m_held) list.erase(std::remove(list.begin(), list.end(), event), list.end());
}

// Forgets the song's events without hints; the engine buffer stays allocated. Calls about another
// song are ignored.
void CMidiSequencer::OnMidiDetached(CMidi* midi) {
  if (midi != m_player->GetMidi()) return;
  m_iterator.reset();
  m_sounding.clear();
  m_pending.clear();
  for (auto& list : m_held) list.clear();
}
