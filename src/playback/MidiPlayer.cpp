/*
 * Keeps the playing position of one song and steers its runs. Two tick scales meet here: played
 * ticks count along the play order of a part, notated ticks name a place in the written song, and
 * PlayedToNotated and NotatedToPlayed convert between them. Reset rewinds to the play range,
 * Prepare or PrepareRecording sets up the engine and starts the sequencer, and the engine's
 * reports then move the position through OnPeriod, OnEventsTaken and OnBufferEvent until OnStopped
 * closes the run. Whether a run is on is known to the playback window, so methods that stop or
 * restart one go through it.
 */
#include "playback/MidiPlayer.h"

#include <algorithm>

#include "midi/events/MidiMetaEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "platform/midi/EngineTypes.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiIterators.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiSequencer.h"
#include "playback/PlayHints.h"
#include "playback/TimerBinding.h"
#include "playback/record/MidiRecorder.h"

IMidiPlayer* CreateMidiPlayer(CMidi* midi) { return midi ? new CMidiPlayer(midi) : nullptr; }

// Reset runs here while there is no sequencer or recorder yet, so it only builds the play orders
// and positions, and it already sends a hint to the song's document.
CMidiPlayer::CMidiPlayer(CMidi* midi) : m_midi(midi) {
  if (m_midi && m_midi->GetTempoEvent()) m_tempo = m_midi->GetTempoEvent()->GetMicroseconds();
  Reset();
  if (CMidiInstrumentList* list = m_midi ? m_midi->GetInstrumentList() : nullptr) list->ValidateChannels();
}

// Asks for the window without creating one, so deleting a player never brings a playback window
// into being.
CMidiPlayer::~CMidiPlayer() {
  if (CMidiPlayback* playback = CMidiPlayback::Get(false)) playback->ForgetPlayer(this);
}

// The window's flag covers whichever player is attached, so a player must first check that it is
// that one.
bool CMidiPlayer::IsPlaying() const {
  CMidiPlayback* playback = CMidiPlayback::Get(false);
  return playback && playback->GetPlayer() == this && playback->IsPlaying();
}

bool CMidiPlayer::IsRecording() const {
  CMidiPlayback* playback = CMidiPlayback::Get(false);
  return playback && playback->GetPlayer() == this && playback->IsRecording();
}

void CMidiPlayer::EnsureSequencer() {
  if (!m_sequencer) m_sequencer = std::make_unique<CMidiSequencer>(this);
}

void CMidiPlayer::EnsureRecorder() {
  if (!m_recorder) m_recorder = std::make_unique<CMidiRecorder>(this);
}

void CMidiPlayer::OnInputEvent() {
  if (m_recorder) m_recorder->DrainInput();
}

void CMidiPlayer::SendHint(int32_t code, CHint* hint) {
  if (IMidiDocument* document = m_midi ? m_midi->GetDocument() : nullptr) document->UpdateMidiViews(nullptr, code, hint);
}

// Entries are added in part order, so the index in m_orders is the part number. Pointers got from
// GetPartPlayOrder before this call are dead after it.
void CMidiPlayer::RebuildPlayOrders() {
  m_orders.clear();
  for (int32_t p = 0; m_midi && p < m_midi->GetPartCount(); ++p)
    m_orders.emplace_back(CreatePartPlayOrder(m_midi->GetPart(p)));
}

IPlayOrder* CMidiPlayer::GetPartPlayOrder(int32_t part) const {
  return part >= 0 && static_cast<size_t>(part) < m_orders.size() ? m_orders[static_cast<size_t>(part)].get() : nullptr;
}

// Recording and scrubbing ignore the play order, so there both scales are the same. Otherwise the
// distance into the entry is kept: if an entry starts at played tick 3840 and shows the system at
// notated tick 0, played tick 4000 gives 160. A tick that belongs to no entry gives 0.
int32_t CMidiPlayer::PlayedToNotated(int32_t part, int32_t tick) const {
  IPlayOrder* order = GetPartPlayOrder(part);
  if (m_recording || m_scrub || !order) return tick;
  const int32_t i = FindPlayOrderEntry(order, tick);
  if (i < 0) return 0;
  CMidiSystem* system = order->GetEntrySystem(i);
  return tick - order->GetEntryStart(i) + (system ? system->GetStartTicks() : 0);
}

// A system may be played several times or not at all, so the entry whose system index lies nearest
// wins.
int32_t CMidiPlayer::NotatedToPlayed(int32_t part, int32_t tick) const {
  if (tick < 0) return 0;
  IPlayOrder* order = GetPartPlayOrder(part);
  if (m_recording || m_scrub || !order || !m_midi || part >= m_midi->GetPartCount()) return tick;
  CMidiPart* p = m_midi->GetPart(part);
  CMidiSystem* system = p->FindSystemAt(tick, false);
  if (!system) return 0;
  const int32_t column = p->GetSystemIndex(system);
  int32_t best = -1, bestDistance = INT32_MAX;
  for (int32_t i = 0; i < order->GetEntryCount(); ++i) {
    const int32_t d = std::abs(p->GetSystemIndex(order->GetEntrySystem(i)) - column);
    // Strictly less, so the earliest pass wins a tie: with systems played as 0, 1, 0, 1, 2, a tick
    // in system 1 maps to entry 1 and not to entry 3.
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  if (best < 0) return 0;
  CMidiSystem* entrySystem = order->GetEntrySystem(best);
  return order->GetEntryStart(best) + (tick - (entrySystem ? entrySystem->GetStartTicks() : 0));
}

int32_t CMidiPlayer::GetPlayedLength(int32_t part) const {
  if (IPlayOrder* order = GetPartPlayOrder(part)) return order->GetPlayedLength();
  if (!m_midi || part < 0 || part >= m_midi->GetPartCount()) return 0;
  return m_midi->GetPart(part)->GetLengthTicks();
}

void CMidiPlayer::SetPositionTicks(int32_t playedTick, bool fillLengths) {
  const size_t parts = m_midi ? static_cast<size_t>(m_midi->GetPartCount()) : 0;
  if (fillLengths) {
    m_partLengths.assign(parts, 0);
    // One tick is added and UpdatePosition compares strictly, so a part of 3840 ticks is stored as
    // 3841 and counts as finished from played tick 3842.
    for (size_t p = 0; p < parts; ++p) m_partLengths[p] = GetPlayedLength(static_cast<int32_t>(p)) + 1;
  }
  m_partTicks.assign(parts, -1);
  for (size_t p = 0; p < parts; ++p) m_partTicks[p] = PlayedToNotated(static_cast<int32_t>(p), playedTick);
  // The first part stands for the whole song wherever a single notated position is needed.
  m_currentTick = parts ? m_partTicks[0] : playedTick;
  m_playedTick = playedTick;
}

void CMidiPlayer::SeekNotated(int32_t tick, bool fillLengths) { SetPositionTicks(NotatedToPlayed(0, tick), fillLengths); }

// A place before the play range is moved up to its start. With no range start m_rangeStart is -1,
// and NotatedToPlayed turns negative ticks into 0.
void CMidiPlayer::SetPosition(int32_t notatedTick) {
  SetPlayedPosition(NotatedToPlayed(0, std::max(notatedTick, m_rangeStart)));
}

// The play orders are rebuilt first because the range end and the start position below are
// converted through them. Tempo and the recording and scrub flags are left alone.
void CMidiPlayer::Reset() {
  if (!m_midi) return;
  RebuildPlayOrders();
  const int32_t start = m_midi->GetPlayRangeStartTicks();
  // A start of 0 is the same as no start, and both are kept as -1.
  m_rangeStart = start < 1 ? -1 : start;
  m_rangeEnd = m_midi->GetPlayRangeEndTicks();
  // A negative end, or one past the longest part, means playing to the end of the song; an end
  // exactly at that length is still kept as a range end.
  const bool whole = m_rangeEnd < 0 || m_rangeEnd > m_midi->GetMaxPartLength();
  if (whole) {
    m_rangeStart = start < 1 ? -1 : start;
    m_rangeEnd = -1;
    m_playedRangeEnd = -1;
  } else {
    m_playedRangeEnd = NotatedToPlayed(0, m_rangeEnd);
  }
  // Bars marked in the notation move the start to the first of them.
  if (const int32_t marked = GetSelectionStartTick(); marked > std::max(m_rangeStart, 0)) m_rangeStart = marked;
  SeekNotated(m_rangeStart, true);
  if (m_sequencer) m_sequencer->Reset();
  if (m_recorder) m_recorder->ClearBuffer();
  // Cleared first because the loop below runs only while no system is found; the first part that
  // has a system supplies it.
  m_currentSystem = nullptr;
  for (int32_t p = 0; p < m_midi->GetPartCount() && !m_currentSystem; ++p)
    m_currentSystem = m_midi->GetPart(p)->GetFirstSystem();
  m_overruns = 0;
  m_reset = true;
  SendHint(13, nullptr);
}

// Gives the start of the earliest system with a marked bar over all tracks, or -1 when none is
// marked. It is the system's tick, not one of the bar's own.
int32_t CMidiPlayer::GetSelectionStartTick() const {
  if (!m_midi) return -1;
  int32_t first = -1;
  for (int32_t p = 0; p < m_midi->GetPartCount(); ++p) {
    const CMidiPart* part = m_midi->GetPart(p);
    for (int32_t t = 0; t < part->GetTrackCount(); ++t) {
      const CMidiTrack* track = part->GetTrack(static_cast<size_t>(t));
      // Bars run in time order: the track's first marked bar is its earliest. Only bars
      // of staff-linked tracks have a notation partner.
      for (const CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext()) {
        const IScoreMeasurePartner* score = m->GetScoreMeasure();
        if (!score || !score->IsMarked() || !m->GetSystem()) continue;
        const int32_t tick = m->GetSystem()->GetStartTicks();
        if (first < 0 || tick < first) first = tick;
        break;
      }
    }
  }
  return first;
}

void CMidiPlayer::ResetTempo() {
  if (!m_midi) return;
  int32_t tempo = m_midi->GetTempoEvent() ? m_midi->GetTempoEvent()->GetMicroseconds() : CMidi::kDefaultMicrosecondsPerQuarter;
  // The search limit lies one tick past the position, so a tempo event exactly on the position
  // takes effect.
  if (CMidiTrackEvent* e = m_midi->FindTempoEventBefore(AddTicks(m_currentTick, 1)))
    if (auto* t = dynamic_cast<CMidiTempo*>(e)) tempo = t->GetMicroseconds();
  m_tempo = tempo;
  // Looking up the song's tempo ends an override, so callers that want to keep one must not come
  // here.
  m_tempoOverride = false;
  if (IsPlaying()) SendTempo();
}

void CMidiPlayer::SetTempoOverride(int32_t bpm) {
  // Tempo is held in microseconds per quarter: 120 beats per minute give 60000000 / 120 = 500000.
  // Zero or less gives 0 instead of dividing by it.
  m_tempo = bpm > 0 ? 60000000 / bpm : 0;
  m_tempoOverride = true;
  if (IsPlaying()) SendTempo();
}

void CMidiPlayer::SendTempo() {
  DllMidiMessage(PackDllMessage(cant::midi::kCmdTempo, static_cast<uint32_t>(m_tempo)),
                 m_tempoOverride ? -1 : std::max(m_playedTick, 0));
  SendHint(14, nullptr);
}

// The position must be set before this, because ResetTempo looks up the tempo at m_currentTick.
void CMidiPlayer::PrepareOutput() {
  if (!m_midi) return;
  CMidiPlayback* playback = CMidiPlayback::Get(false);
  DllMidiMessage(PackDllMessage(cant::midi::kCmdReset, 0), 0);
  // Four times the song's division is sent, so a division of 480 goes out as 1920.
  const uint32_t division = static_cast<uint32_t>(4 * m_midi->GetDivision());
  if (playback) playback->SendToOutput(PackDllValueCommand(cant::midi::kCmdDivision, division));
  else DllMidiMessage(PackDllValueCommand(cant::midi::kCmdDivision, division), 1);
  if (!m_tempoOverride) ResetTempo();
  SendTempo();
  DllMidiMessage(PackDllCommand12x12(cant::midi::kCmdTranspose, 0xFFF, m_midi->GetGlobalTranspose()), 0);
  if (CMidiDeviceManager* devices = CMidiDeviceManager::Get()) {
    devices->ReleaseAll(m_midi);
    devices->AcquireAll(m_midi);
  }
}

// Unlike PrepareOutput, this drops a tempo override. Channel states are read from the tracks at
// the current position before SendSetupForUsed sends them.
void CMidiPlayer::ResendSetup() {
  if (!m_midi) return;
  ResetTempo();
  CMidiInstrumentList* list = m_midi->GetInstrumentList();
  if (list) list->ReadChannelStateFromTracks(std::max(m_currentTick, 0));
  DllMidiMessage(PackDllMessage(cant::midi::kCmdReset, 0), 0);
  if (CMidiPlayback* playback = CMidiPlayback::Get(false))
    playback->SendToOutput(PackDllValueCommand(cant::midi::kCmdDivision, static_cast<uint32_t>(4 * m_midi->GetDivision())));
  SendTempo();
  DllMidiMessage(PackDllCommand12x12(cant::midi::kCmdTranspose, 0xFFF, m_midi->GetGlobalTranspose()), 0);
  if (list) list->SendSetupForUsed();
  if (CMidiDeviceManager* devices = CMidiDeviceManager::Get()) devices->SendOutputVolumes();
}

// The recorder must exist beforehand (EnsureRecorder); without it the lead-in is 0 and no
// recording is started here.
void CMidiPlayer::PrepareRecording(int32_t type) {
  if (!m_midi) return;
  Reset();
  // A stored start position is where the recording begins; else it begins with the
  // lead-in bars before the song. The engine counts the lead-in itself, in song ticks
  // before the start: its ticks need no offset.
  int32_t start = NotatedToPlayed(0, m_midi->GetPlayStartPosition());
  if (start <= 0) start = m_recorder ? m_recorder->GetLeadInOffset(type) : 0;
  m_offset = 0;
  SetPositionTicks(start, false);
  m_partLengths.assign(static_cast<size_t>(m_midi->GetPartCount()), -1);
  // Set before Prepare, whose SetPositionTicks then takes ticks unchanged: a lead-in start of
  // -1920 reaches the parts as -1920 rather than going through the play order.
  m_recording = true;
  // Step entry has no running clock, so neither the output nor the sequencer is started for it.
  if (type != kRecordStep) Prepare();
  // Must follow Prepare, which copies the loop setting into m_loop; a recording does not loop.
  m_loop = false;
  if (m_recorder) m_recorder->Start(type);
}

// Starts from whatever m_playedTick holds, so the caller positions the player first. The sequencer
// starts only after the position and part lengths are in place.
void CMidiPlayer::Prepare() {
  if (!m_midi) return;
  PrepareOutput();
  m_reset = false;
  m_loop = m_loopSetting;
  if (!m_recording) m_offset = 0;
  SetPositionTicks(m_playedTick, true);
  EnsureSequencer();
  m_sequencer->Start();
  SendHint(0, nullptr);
  SendHint(13, nullptr);
}

void CMidiPlayer::OnStopped() {
  if (m_sequencer) m_sequencer->Reset();
  // Finish is called while m_recording is still true; the flag falls only afterwards.
  if (m_recording && m_recorder) m_recorder->Finish();
  m_recording = false;
  if (CMidiDeviceManager* devices = CMidiDeviceManager::Get(); devices && m_midi) devices->ReleaseAll(m_midi);
  CPlayTimeHint hint(m_midi, m_partTicks, m_playedTick, false);
  hint.m_scrub = m_scrub;
  hint.m_forward = !m_sequencer || m_sequencer->IsForward();
  SendHint(2, &hint);
  SendHint(13, nullptr);
}

// Only moves forward: at played tick 960 a stop at 950 is ignored, while one at 1000 is handled
// like an ordinary period.
void CMidiPlayer::TakeStopTick(int32_t engineTick) {
  if (engineTick < 0 || m_scrub || m_recording || engineTick + m_offset <= m_playedTick) return;
  OnPeriod(engineTick);
}

// Engine ticks become played ticks by adding m_offset. A scrub puts every part on that tick; a
// normal run moves each part by the same distance, so going from 960 to 1080 adds 120 to each
// notated tick.
void CMidiPlayer::OnPeriod(int32_t tick) {
  tick += m_offset;
  if (m_scrub) {
    for (int32_t& t : m_partTicks)
      if (t >= -1) t = tick;
    m_currentTick = tick;
  } else {
    const int32_t delta = tick - m_playedTick;
    for (int32_t& t : m_partTicks)
      if (t >= -1 || m_recording) t += delta;
    m_currentTick += delta;
  }
  m_playedTick = tick;
  UpdatePosition(m_currentTick);
  if (m_sequencer) DllSetPendingPeriod(m_sequencer->GetBuffer());
}

// With no cookie or a negative tick there is nothing to account for, and only the buffer is passed
// on.
void CMidiPlayer::OnEventsTaken(int32_t tick, uint64_t cookie) {
  if (cookie == 0 || tick < 0 || !m_sequencer) {
    if (m_sequencer) DllSetPendingTakenEvent(m_sequencer->GetBuffer());
    return;
  }
  // The next OnPeriod measures its distance from this tick.
  m_playedTick = tick + m_offset;
  m_sequencer->OnEventsTaken(cookie);
}

void CMidiPlayer::OnBufferEvent() {
  if (!m_sequencer) return;
  const bool more = m_sequencer->Refill();
  CMidiPlayback* playback = CMidiPlayback::Get(false);
  // Running out of events ends only a normal run: a recording goes on past the end of the song,
  // and a scrub waits for its next move.
  if (!more && !m_recording) {
    if (m_scrub) return;
    m_reset = true;
    if (playback && playback->GetPlayer() == this) playback->StopAtEnd();
    // Rewinds after the stop, so the next run begins at the start of the range.
    Reset();
  } else if (m_scrub && playback) {
    playback->GoToTime(m_sequencer->GetScrubPosition());
  }
}

void CMidiPlayer::UpdatePosition(int32_t tick) {
  if (!m_midi) return;
  m_currentTick = tick;
  if (m_midi->GetPartCount() > 0) {
    CMidiPart* part = m_midi->GetPart(0);
    // Lead-in ticks are negative and are looked up as 0, which keeps the first system current.
    m_currentSystem = part->FindSystemAtFrom(m_currentSystem, std::max(tick, 0), false);
    CMidiSystem* last = part->GetLastSystem();
    // Counts lengths of the last system gone by past its end, starting at 1. If it spans 3840 to
    // 5760, tick 5760 gives 1 and tick 7680 gives 2.
    m_overruns = 0;
    if (m_currentSystem && m_currentSystem == last && tick >= last->GetEndTicks() && last->GetLengthTicks() > 0)
      m_overruns = (tick - last->GetEndTicks()) / last->GetLengthTicks() + 1;
  }
  if (!m_scrub && !m_recording)
    for (size_t p = 0; p < m_partTicks.size() && p < m_partLengths.size(); ++p)
      if (m_partLengths[p] >= 0 && m_partLengths[p] < m_playedTick) m_partTicks[p] = -2;
  CPlayTimeHint hint(m_midi, m_partTicks, m_playedTick, true);
  hint.m_scrub = m_scrub;
  hint.m_forward = !m_sequencer || m_sequencer->IsForward();
  SendHint(2, &hint);
  // Strictly past: a range end of 3840 stops the run at 3841. Reset then rewinds, so on return the
  // position may be the range start instead of the tick passed in.
  if (m_rangeEnd >= 0 && m_rangeEnd < tick) {
    m_reset = true;
    CMidiPlayback* playback = CMidiPlayback::Get(false);
    if (playback && playback->GetPlayer() == this) playback->StopAtEnd();
    Reset();
  }
}

void CMidiPlayer::SetPlayedPosition(int32_t playedTick) {
  // Step entry moves its cursor while the recording stands still; any other run restarts
  // from the new place, a recording as a recording of the same kind.
  const bool recording = IsRecording();
  const bool stepping = recording && m_recorder && m_recorder->GetType() == kRecordStep;
  const bool running = IsPlaying() && !stepping;
  const int32_t type = m_recorder ? m_recorder->GetType() : 0;
  // Kept across the stop and put back before the restart, because PrepareOutput looks up the
  // song's tempo when no override is set.
  const bool override = m_tempoOverride;
  const int32_t tempo = m_tempo;
  CMidiPlayback* playback = CMidiPlayback::Get(false);
  if (running && playback) {
    playback->Stop();
    Reset();
  }
  // Comes after Reset, which would otherwise move the position back to the range start.
  SetPositionTicks(std::max(playedTick, 0), false);
  UpdatePosition(m_currentTick);
  if (running && playback) {
    m_tempoOverride = override;
    m_tempo = tempo;
    if (recording)
      playback->StartPlayer(type);
    else
      playback->Play();
  }
}

// With a play order a step is one entry, so repeats are walked as they sound. Without one it is a
// system, and steps past the last system are counted as overruns, which moving back uses up first.
void CMidiPlayer::MoveByBars(int32_t bars) {
  if (!m_midi || m_midi->GetPartCount() == 0 || bars == 0) return;
  if (IPlayOrder* order = GetPartPlayOrder(0)) {
    const int32_t n = order->GetEntryCount();
    const int32_t at = std::max(FindPlayOrderEntry(order, m_playedTick), 0);
    // Stops at either end: ten steps on from entry 2 of 5 lands on entry 4.
    const int32_t to = std::clamp(at + bars, 0, n - 1);
    if (to != at) SetPlayedPosition(order->GetEntryStart(to));
    return;
  }
  CMidiPart* part = m_midi->GetPart(0);
  CMidiSystem* system = m_currentSystem ? m_currentSystem : part->GetFirstSystem();
  if (!system) return;
  int32_t overruns = m_overruns;
  CMidiSystem* last = part->GetLastSystem();
  const int32_t before = overruns;
  CMidiSystem* start = system;
  for (int32_t i = 0; i < std::abs(bars); ++i) {
    if (bars > 0) {
      if (system->GetNext()) system = system->GetNext();
      else ++overruns;
    } else if (overruns > 0) {
      --overruns;
    } else if (system->GetPrevious()) {
      system = system->GetPrevious();
    }
  }
  // Nothing moved, so a running song is not stopped and restarted for it.
  if (system == start && overruns == before) return;
  int32_t tick = system->GetStartTicks();
  // Inverse of the count in UpdatePosition: a last system at 3840 of length 1920 with one overrun
  // gives 5760.
  if (system == last && overruns > 0) tick = last->GetStartTicks() + overruns * last->GetLengthTicks();
  SetPlayedPosition(tick);
}

void CMidiPlayer::ScrubTo(int32_t tick) {
  if (!IsPlaying() || !m_scrub || !m_sequencer) return;
  const int32_t t = std::max(tick, 0);
  // The sequencer learns the new place before the engine is sent there.
  m_sequencer->ScrubTo(t);
  if (CMidiPlayback* playback = CMidiPlayback::Get(false)) playback->GoToTime(t);
}

void CMidiPlayer::OnTrackAdded(CMidiTrack* track) {
  if (m_sequencer) m_sequencer->OnTrackAdded(track);
}
void CMidiPlayer::OnTrackRemoved(CMidiTrack* track) {
  if (m_sequencer) m_sequencer->OnTrackRemoved(track);
  if (m_recorder) m_recorder->OnTrackRemoved(track);
}
void CMidiPlayer::OnEventRemoved(CMidiTrackEvent* event) {
  if (m_sequencer) m_sequencer->OnEventRemoved(event);
}

// Ends this player's life, so the caller must not use it afterwards, and it must have been made
// with new. The sequencer is told first, while the song pointer is still known; with m_midi null,
// later hints go nowhere.
void CMidiPlayer::Detach() {
  if (m_sequencer) m_sequencer->OnMidiDetached(m_midi);
  m_midi = nullptr;
  CMidiPlayback* playback = CMidiPlayback::Get(false);
  if (playback && playback->GetPlayer() == this) {
    playback->Stop();
    playback->AttachPlayer(nullptr);  // deletes this player, which has no song any more
    return;
  }
  delete this;
}
