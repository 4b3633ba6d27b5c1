/*
 * Turns queued MIDI input into events in the armed tracks of the player's song. DrainInput takes
 * records from the engine buffer and passes them to RecordMessage, which picks a track by key
 * limit, finds the measure and instrument, and inserts the event. A note-on waits in m_pending
 * until its note-off supplies the length. Step entry uses the player's cursor in place of played
 * time, and OnStepCommand moves that cursor. Start resets the shared state and chooses the undo
 * transaction; Finish closes it and empties the state again.
 */
#include "playback/record/MidiRecorder.h"

#include <algorithm>
#include <tuple>

#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/model/ModelSeams.h"
#include "platform/midi/EngineTypes.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPlayer.h"
#include "playback/TimerBinding.h"
#include "playback/record/DrumKitKeyMap.h"
#include "undo/UndoTransaction.h"

namespace {

constexpr int32_t kBufferSize = 4096;
// Key numbers are cut to 127 in RecordMessage, so a limit of 128 accepts every key.
constexpr int32_t kNoLimit = 128;
constexpr int32_t kControllerEntries = 96;  // 0-31 and 64-127; 32-63 share 0-31

// The static is built on the first call, so hooks can be installed at any point of program start
// without depending on initialization order between source files.
RecorderHooks& Hooks() {
  static RecorderHooks hooks;
  return hooks;
}

// Expects 0 to 127. Controllers 7 and 39 both give entry 7, 64 gives 32 and 127 gives 95, the last
// of the 96 entries.
int32_t ControllerIndex(int32_t controller) { return controller < 32 ? controller : controller - 32; }

}  // namespace

void SetRecorderHooks(RecorderHooks hooks) { Hooks() = std::move(hooks); }

// Both tables get their full size here, and ClearState empties the entries without shrinking the
// tables. RecordMessage relies on that: channel 15 with key 127 gives index 2047, the last of the
// 2048 lists.
CMidiRecorder::CMidiRecorder(CMidiPlayer* player)
    : m_player(player), m_pending(16 * 128), m_controllers(16 * kControllerEntries) {
  m_buffer = DllAllocCircularBuffer(kBufferSize);
}

CMidiRecorder::~CMidiRecorder() {
  // A transaction borrowed from the song is left to the song; the recorder ends an open one here
  // just when it made it itself.
  if (m_transaction && m_transaction->IsOpen() && m_ownTransaction.get() == m_transaction) m_transaction->End();
  if (m_buffer) DllFreeCircularBuffer(m_buffer);
}

CMidi* CMidiRecorder::Song() const { return m_player ? m_player->GetMidi() : nullptr; }

// ---- Armed tracks --------------------------------------------------------------------------

int32_t CMidiRecorder::FindFreeVoice(CMidiTrack* track) const {
  // The track must have a staff, which OptionFor checks first. A voice is free when it has no
  // instrument or its instrument has neither events nor notes; with all four in use the recording
  // shares voice 0.
  IScoreStaffPartner* staff = track->GetScoreStaff();
  for (int32_t slot = 0; slot < 4; ++slot) {
    const CMidiInstrument* i = staff->PeekVoiceInstrument(slot);
    if (!i || (i->GetEventUseCount() < 1 && i->GetNoteUseCount() < 1)) return slot;
  }
  return 0;
}

int32_t CMidiRecorder::FindFreeChannel() const {
  CMidi* song = Song();
  // A song with a score gets 0 without a search. Otherwise the lowest channel that no instrument
  // uses is taken: with 0, 1 and 2 in use the answer is 3. Channel 9 is passed over because it is
  // the percussion channel, and 0 is the fallback when the other fifteen are taken.
  if (!song || song->GetScore()) return 0;
  const CMidiInstrumentList* list = song->GetInstrumentList();
  for (int32_t channel = 0; channel < 16; ++channel) {
    if (channel == 9) continue;
    bool used = false;
    if (list)
      for (const CMidiInstrument* i : list->GetInstruments()) used = used || i->GetChannel() == channel;
    if (!used) return channel;
  }
  return 0;
}

int32_t CMidiRecorder::OptionFor(CMidiTrack* track) const {
  // The same number means a voice for a track with a staff and a channel for one without.
  // FindInstrument makes the same distinction when it reads the option back.
  return track && track->GetScoreStaff() ? FindFreeVoice(track) : FindFreeChannel();
}

void CMidiRecorder::SetTracks(const std::vector<CMidiTrack*>& tracks, const std::vector<int32_t>& limits) {
  // m_tracks, m_limits and m_options are parallel lists and must keep equal lengths, because
  // RecordMessage uses one index for all three. Options set earlier are lost here, so
  // SetTrackOption has to be called afterwards.
  const size_t n = std::min(tracks.size(), limits.size());
  m_tracks.assign(tracks.begin(), tracks.begin() + static_cast<std::ptrdiff_t>(n));
  m_limits.assign(limits.begin(), limits.begin() + static_cast<std::ptrdiff_t>(n));
  m_options.clear();
  for (CMidiTrack* t : m_tracks) m_options.push_back(OptionFor(t));
}

void CMidiRecorder::SetSingleTrack(CMidiTrack* track) { SetTracks({track}, {kNoLimit}); }

void CMidiRecorder::SetTrackOption(CMidiTrack* track, int32_t value) {
  for (size_t i = 0; i < m_tracks.size(); ++i)
    if (m_tracks[i] == track) m_options[i] = value;
}

void CMidiRecorder::OnTrackRemoved(CMidiTrack* track) {
  // Walking backwards keeps the indices still to be visited valid after an erase. All three lists
  // lose the same position so that they stay parallel.
  for (size_t i = m_tracks.size(); i-- > 0;)
    if (m_tracks[i] == track) {
      m_tracks.erase(m_tracks.begin() + static_cast<std::ptrdiff_t>(i));
      m_limits.erase(m_limits.begin() + static_cast<std::ptrdiff_t>(i));
      m_options.erase(m_options.begin() + static_cast<std::ptrdiff_t>(i));
    }
  // The list of recorded tracks outlives the recording, so a removed track must leave it too or
  // GetRecordedTracks would return a dangling pointer.
  std::erase(m_recorded, track);
  if (m_tracks.empty() && m_player && m_player->IsRecording())
    if (CMidiPlayback* playback = CMidiPlayback::Get(false)) playback->Stop();
}

// ---- Buffer, lead-in, echo -----------------------------------------------------------------

void CMidiRecorder::ClearBuffer() {
  // A handle of 0 counts as having no buffer, so a failed allocation in the constructor is tried
  // again here.
  if (m_buffer)
    DllClearCircularBuffer(m_buffer);
  else
    m_buffer = DllAllocCircularBuffer(kBufferSize);
}

int32_t CMidiRecorder::GetLeadInOffset(int32_t type) const {
  const int32_t bars = GetLeadInMeasures(type);
  if (bars == 0 || m_tracks.empty() || !m_tracks.front()->GetPart()) return 0;
  const CMidiSystem* first = m_tracks.front()->GetPart()->GetFirstSystem();
  const CMidi* song = Song();
  if (!first || !song || first->GetDenominator() <= 0) return 0;
  // The bar length comes from the meter of the first track's first system. Two bars of 6/8 at
  // division 480 give 480 * 6 * 4 / 8 = 1440 ticks a bar and a result of -2880. Multiplying before
  // dividing keeps meters such as 3/8 exact.
  return -(bars * (song->GetDivision() * first->GetNumerator() * 4 / first->GetDenominator()));
}

int32_t CMidiRecorder::GetEchoPort() const {
  if (m_type != kRecordDrumKit) return 255;
  const CMidiDeviceManager* devices = CMidiDeviceManager::Get();
  const int32_t port = devices ? devices->GetFirstOutputPort() : -1;
  // With no device manager or no output port, drum kit recording still gets a usable index, port
  // 0.
  return port < 0 ? 0 : port;
}

int32_t CMidiRecorder::GetEchoChannel() const {
  if (m_type != kRecordDrumKit) return 255;
  const CMidiDeviceManager* devices = CMidiDeviceManager::Get();
  const int32_t port = devices ? devices->GetFirstOutputPort() : -1;
  // The port index is checked against the output list before it is used. The first channel that
  // this output marks as a drum channel wins, and 9 is the fallback.
  if (devices && port >= 0 && static_cast<size_t>(port) < devices->GetOutputs().size())
    for (int32_t channel = 0; channel < 16; ++channel)
      if (devices->GetOutputs()[static_cast<size_t>(port)].IsDrumChannel(channel)) return channel;
  return 9;
}

// ---- Start and finish ------------------------------------------------------------------------

void CMidiRecorder::ClearState() {
  // Clearing also drops the size, so Start has to size these caches again after calling
  // ClearState. FindInstrument gives an empty cache a single slot.
  for (auto& cache : m_instruments) cache.clear();
  for (auto& list : m_pending) list.clear();
  std::fill(m_controllers.begin(), m_controllers.end(), ControllerEntry{});
}

void CMidiRecorder::Start(int32_t type) {
  DllSetPendingInputEvent(m_buffer);
  m_type = type;
  if (type == kRecordDrumKit)
    if (CVDrumKitKeyMap* map = GetDrumKitKeyMap()) map->Enable(true);
  if (type == kRecordStep) {
    // Step values are fractions of the song's division, so 1/1 is one division long: 480 ticks at
    // division 480.
    m_stepNumerator = m_stepDenominator = 1;
    // While this flag is set, a released key gets the chosen step value as its length; see the
    // length calculation in RecordMessage.
    m_noteStarted = true;
    m_stepOpen = false;
    m_player->SetRangeEnd(-1);
    if (Hooks().open) Hooks().open();
  }
  m_stepCount = 0;
  m_recorded.clear();
  ClearState();
  const CMidiDeviceManager* devices = CMidiDeviceManager::Get();
  // At least one slot is kept even without input devices, because FindInstrument falls back to
  // slot 0.
  const size_t inputs = devices ? std::max<size_t>(devices->GetInputs().size(), 1) : 1;
  for (auto& cache : m_instruments) cache.assign(inputs, nullptr);

  CMidi* song = Song();
  CUndoTransaction* own = song ? song->GetUndoTransaction() : nullptr;
  // The transaction was built with a pointer to the history, so it is released before the history.
  // Finish keeps the same order.
  m_ownTransaction.reset();
  m_ownHistory.reset();
  m_stepHistory = nullptr;
  if (song && song->GetScore()) {
    // The score's own step comes after the recording (the document's stop handling): the
    // recording itself goes into a transaction of its own.
    if (type == kRecordStep) m_ownHistory = std::make_unique<CUndoHistory>();
    // In step entry the private history collects the single steps so that command 323 can undo
    // them one at a time. For the other types the history pointer passed here is null.
    m_ownTransaction = std::make_unique<CUndoTransaction>(own ? own->GetDocument() : nullptr, m_ownHistory.get(),
                                                          song->GetObjectIdCounter());
    m_transaction = m_ownTransaction.get();
    m_stepHistory = m_ownHistory.get();
  } else {
    m_transaction = own;
    m_stepHistory = own ? own->GetHistory() : nullptr;
  }
  // Step entry begins nothing here: OpenStep begins a transaction per entered note, while the
  // other types put the whole recording into one.
  if (type != kRecordStep && m_transaction)
    m_transaction->Begin(type == kRecordDrumKit ? kStrRecordDrumKit : kStrRecordMidi);
}

void CMidiRecorder::Finish() {
  CMidi* song = Song();
  if (CMidiInstrumentList* list = song ? song->GetInstrumentList() : nullptr) {
    const CMidiInstrument* percussion = list->PeekPercussionInstrument();
    // The unused instruments are collected first so that deleting them cannot disturb the loop
    // over the list. The percussion instrument stays even when unused. Outside step entry this
    // happens before End, so the deletions belong to the same undo step as the recorded events.
    std::vector<CMidiInstrument*> idle;
    for (CMidiInstrument* i : list->GetInstruments())
      if (i != percussion && i->GetEventUseCount() < 1 && i->GetNoteUseCount() < 1) idle.push_back(i);
    for (CMidiInstrument* i : idle) i->Delete(m_transaction);
  }
  if (m_transaction) {
    if (m_type != kRecordStep) {
      m_transaction->End();
    } else if (m_stepOpen) {
      m_transaction->End();
      ++m_stepCount;
    }
  }
  m_stepOpen = false;
  if (m_type == kRecordDrumKit)
    if (CVDrumKitKeyMap* map = GetDrumKitKeyMap()) map->Disable();
  if (m_type == kRecordStep && Hooks().close) Hooks().close();
  ClearState();
  // The raw pointer may refer to m_ownTransaction, so it is cleared before that object is
  // destroyed.
  m_transaction = nullptr;
  m_ownTransaction.reset();
  m_ownHistory.reset();
  m_stepHistory = nullptr;
  ClearBuffer();
  // Runs last, when the recorder's transaction is closed and its state and buffer are empty, so
  // the hook can begin an undo step of its own.
  if (song && Hooks().finished) Hooks().finished(song);
}

// ---- Input ---------------------------------------------------------------------------------

void CMidiRecorder::DrainInput() {
  if (!m_player || !m_player->IsRecordingRun()) return;
  cant::midi::TimerRecord record;
  while (DllGetEvent(m_buffer, &record)) {
    // 0xFC is the MIDI Stop message. It ends playback, and records behind it in the buffer are not
    // recorded by this loop.
    if ((record.forward & 0xFF) == 0xFC) {
      if (CMidiPlayback* playback = CMidiPlayback::Get(false)) playback->Stop();
      break;
    }
    // The player's offset shifts the engine's tick into song time. With an offset of -2880, a
    // record at tick 100 lands at -2780 and is dropped, while one at 2880 becomes tick 0.
    const int32_t tick = record.tick + m_player->GetOffset();
    if (tick >= 0) RecordMessage(tick, record.forward);
  }
  m_player->SendHint(0, nullptr);
  DllSetPendingInputEvent(m_buffer);
}

void CMidiRecorder::OpenStep() {
  // Does nothing when a step is already open. An instrument created at note-on opens the step
  // early, and the note inserted at its release then joins it, so both are undone together.
  if (m_type != kRecordStep || m_stepOpen || !m_transaction) return;
  m_transaction->Begin(kStrRecordStep);
  m_stepOpen = true;
}

void CMidiRecorder::CloseStep() {
  if (!m_stepOpen) return;
  m_transaction->End();
  m_stepOpen = false;
  ++m_stepCount;
}

CMidiInstrument* CMidiRecorder::FindInstrument(CMidiTrack* track, int32_t option, int32_t channel, int32_t device,
                                               int32_t tick) {
  CMidi* song = Song();
  CMidiInstrumentList* list = song->GetInstrumentList();
  // Drum kit recording bypasses the cache and the track's option: its notes go to the song's
  // percussion instrument.
  if (m_type == kRecordDrumKit) return list ? list->GetPercussionInstrument() : nullptr;
  std::vector<CMidiInstrument*>& cache = m_instruments[static_cast<size_t>(channel)];
  if (cache.empty()) cache.resize(1, nullptr);
  // Devices the cache was not sized for count as the first one.
  const size_t slot = static_cast<size_t>(device) < cache.size() ? static_cast<size_t>(device) : 0;
  // A found instrument is reused for later input from the same channel and device until ClearState
  // empties the cache.
  if (cache[slot]) return cache[slot];
  CMidiInstrument* found = nullptr;
  if (IScoreStaffPartner* staff = track->GetScoreStaff()) {
    found = staff->IsEntryPercussion() && list ? list->GetPercussionInstrument()
                                               : staff->GetVoiceInstrument(std::clamp(option, 0, 3));
  } else {
    const CMidiDeviceManager* devices = CMidiDeviceManager::Get();
    const int32_t port = std::max(devices ? devices->GetFirstOutputPort() : 0, 0);
    const int32_t entryChannel = std::clamp(option, 0, 15);
    // A track without a staff first reuses an instrument it already has at this tick on the same
    // port and channel. Creating one changes the song, so OpenStep must come first to make it
    // undoable in step entry.
    found = track->FindInstrumentAt(tick, port, entryChannel);
    if (!found) {
      OpenStep();
      found = CMidi::CreateInstrument(m_transaction, song, 0, port, entryChannel, entryChannel == 9, true);
      if (found) found->SetTranspose(0);
    }
  }
  // A null result is stored too, but it reads as an empty slot, so the next message searches
  // again.
  cache[slot] = found;
  return found;
}

void CMidiRecorder::RecordMessage(int32_t t, uint32_t m) {
  CMidi* song = Song();
  if (!song || m_tracks.empty()) return;
  // Clamping both data bytes to 127 keeps the controller and pending-note indices inside their
  // tables. As an example, 0x00643C90 is channel 0, status 0x90, key 60, velocity 100.
  const int32_t data1 = std::min<int32_t>((m >> 8) & 0xFF, 127);
  const int32_t data2 = std::min<int32_t>((m >> 16) & 0xFF, 127);
  const int32_t device = static_cast<int32_t>((m >> 24) & 0xFF);
  const int32_t channel = static_cast<int32_t>(m & 0x0F);
  const int32_t status = static_cast<int32_t>(m & 0xF0);
  // MIDI allows a note-on with velocity 0 to stand for a note-off, so both forms must end a
  // pending note.
  const bool noteOn = status == 0x90 && data2 > 0;
  const bool noteOff = status == 0x80 || (status == 0x90 && data2 == 0);
  // Drum kit and step recording accept notes alone; controllers, pressure, program and bend
  // messages are dropped before they can create a measure or an instrument.
  if (m_type != kRecordInput && status != 0x90 && status != 0x80) return;

  // The first track whose limit reaches the key wins, so the limits work as a keyboard split when
  // they ascend: with limits 59 and 128, key 48 goes to the first track and key 60 to the second.
  // If no limit is high enough, the last track is used.
  size_t index = m_tracks.size() - 1;
  for (size_t i = 0; i < m_tracks.size(); ++i)
    if (m_limits[i] >= data1) {
      index = i;
      break;
    }
  CMidiTrack* track = m_tracks[index];
  const int32_t option = m_options[index];
  CMidiPart* part = track->GetPart();
  if (!part) return;
  // Step entry places input at the cursor and ignores the time it was played. The other types
  // convert played time to the notated position for the track's part; a negative result has no
  // place in the score and is dropped.
  const int32_t h =
      m_type == kRecordStep ? m_player->GetCurrentTick() : m_player->PlayedToNotated(part->GetPartIndex(), t);
  if (h < 0) return;
  CMidiMeasure* measure = track->CreateSystemMeasureAt(song->GetUndoTransaction(), h, false);
  if (!measure || !measure->GetSystem()) return;
  CMidiInstrument* instrument = FindInstrument(track, option, channel, device, h);
  if (!instrument) return;
  // Events are stored relative to the start of their system, while h stays absolute for comparing
  // messages with each other.
  const int32_t d = h - measure->GetSystem()->GetStartTicks();
  ControllerEntry* controllers = &m_controllers[static_cast<size_t>(channel * kControllerEntries)];
  bool recorded = true;

  switch (status) {
    case 0xA0:
      InsertKeyPressureEvent(m_transaction, measure, instrument, d, data2, data1);
      break;
    case 0xB0: {
      ControllerEntry& entry = controllers[ControllerIndex(data1)];
      const bool fine = data1 >= 32 && data1 < 64;
      // A fine value joins a coarse event of the same controller inserted at the same tick.
      // Controller 7 with value 100 is stored as 12800, and controller 39 with value 5 then
      // changes it to 12805. The controller comparison is needed because a fine event inserted on
      // its own occupies the same entry. Clearing the entry afterwards makes a second fine value
      // an event of its own.
      if (fine && entry.event && entry.tick == h && entry.event->GetController() == data1 - 32) {
        entry.event->ChangeValue(m_transaction, data1 - 32, (entry.event->GetValue() & ~0x7F) | data2);
        entry = {};
      } else {
        // Coarse controllers 0-31 keep 14 bits (the fine partner fills the low 7); the others
        // hold 7.
        const int32_t value = data1 < 32 ? data2 * 128 : data2;
        entry = {InsertControlEvent(m_transaction, measure, instrument, d, data1, value), h};
      }
      break;
    }
    case 0xC0:
      // The program is changed on the instrument itself; a track without a staff also gets an
      // event at this position.
      instrument->ChangeProgram(m_transaction, data1);
      if (!track->GetScoreStaff()) InsertProgramChangeEvent(m_transaction, measure, instrument, d, false, data1);
      break;
    case 0xD0:
      InsertChannelPressureEvent(m_transaction, measure, instrument, d, data1);
      break;
    case 0xE0:
      // Joins the two 7-bit halves, high part in data2: 64 and 0 give 8192, the middle of the
      // range.
      InsertPitchBendEvent(m_transaction, measure, instrument, d, data2 * 128 + data1);
      break;
    default:
      // Notes arrive here. A note-on alone does not mark the track as recorded; the flag turns
      // true again once the note is inserted at its release.
      recorded = false;
      break;
  }
  std::vector<Pending>& pending = m_pending[static_cast<size_t>(channel * 128 + data1)];
  if (noteOn) {
    pending.push_back({h, data2});
    m_noteStarted = true;
  } else if (noteOff && !pending.empty()) {
    // The latest note-on of this key and channel is matched first, so a key struck twice before a
    // release closes the newer note.
    const Pending on = pending.back();
    pending.pop_back();
    int32_t w = h - on.tick;
    // In step entry the cursor usually has not moved, so h equals on.tick and the step value gives
    // the length: 1/2 at division 480 is 240 ticks. If a command moved the cursor from 960 to 1440
    // while the key was held, m_noteStarted is false and the note lasts those 480 ticks. A cursor
    // moved backwards falls back to the step value, reduced by the distance moved.
    if (m_type == kRecordStep && (m_noteStarted || h == on.tick || w <= 0))
      w = h - on.tick + m_stepNumerator * song->GetDivision() / std::max(m_stepDenominator, 1);
    // Outside step entry, a key pressed and released on the same tick leaves no note.
    if (w > 0) {
      // The measure found above belongs to the release; the note may have begun in an earlier one,
      // so its start is looked up separately.
      CMidiMeasure* start = track->CreateSystemMeasureAt(song->GetUndoTransaction(), on.tick, false);
      if (start && start->GetSystem()) {
        OpenStep();
        const int32_t time = on.tick - start->GetSystem()->GetStartTicks();
        CMidiNote* note = InsertNoteEvent(m_transaction, start, instrument, time, w, data1, on.velocity);
        // The inserted note can be a chain of tied notes, and each piece needs the voice.
        if (note && track->GetScoreStaff())
          for (CMidiNote* piece = note->GetFirstTied(); piece; piece = piece->GetTieNext()) piece->SetVoice(option);
        CloseStep();
        recorded = true;
      }
    }
    if (m_type == kRecordStep) {
      // The cursor waits until no key is held on any channel, so the notes of a chord share one
      // start. The last release then moves it to the end of that note, for example from 960 to
      // 1440 for 480 ticks.
      size_t stillHeld = 0;
      for (const auto& list : m_pending) stillHeld += list.size();
      if (stillHeld == 0 && w > 0) MoveCursor(on.tick + w);
    }
  }
  // Just the last entry is compared, so input for A, A, B, A is listed as A, B, A.
  if (recorded && (m_recorded.empty() || m_recorded.back() != track)) m_recorded.push_back(track);
  song->ValidateInstrumentChannels();
}

void CMidiRecorder::MoveCursor(int32_t tick) {
  if (tick != m_player->GetCurrentTick()) m_player->SetPosition(tick);
}

// ---- Step entry ----------------------------------------------------------------------------

void CMidiRecorder::OnStepCommand(int32_t command) {
  if (m_type != kRecordStep || !m_player || !m_player->IsRecording()) return;
  // Commands 310 to 322 index this table, so its thirteen entries must match that range. The pairs
  // are fractions of the division: at 480, 2/3 gives 320 ticks, 4/1 gives 1920 and 1/16 gives 30.
  static constexpr std::pair<int32_t, int32_t> kValues[] = {{2, 3}, {2, 6}, {2, 12}, {3, 1}, {3, 2}, {3, 4}, {4, 1},
                                                            {2, 1}, {1, 1}, {1, 2}, {1, 4}, {1, 8}, {1, 16}};
  if (command >= 310 && command <= 322) {
    std::tie(m_stepNumerator, m_stepDenominator) = kValues[command - 310];
    return;
  }
  CMidi* song = Song();
  const int32_t b = m_player->GetCurrentTick();
  if (command == 323) {
    // An open step is not in the history yet, so it is rolled back and the cursor stays. A
    // finished step is undone through the history, and the cursor goes back by the step value
    // chosen now, but not below 0.
    if (m_stepOpen) {
      m_transaction->Rollback();
      m_stepOpen = false;
    } else if (m_stepCount > 0) {
      MoveCursor(std::max(b - m_stepNumerator * song->GetDivision() / m_stepDenominator, 0));
      if (m_stepHistory) m_stepHistory->Undo();
      --m_stepCount;
    }
    m_player->SendHint(0, nullptr);
    m_noteStarted = false;
    return;
  }
  const CMidiSystem* s = m_player->GetCurrentSystem();
  if (!s || command < 324 || command > 327) return;
  const int32_t a = m_player->GetOverrunCount();
  const int32_t c = std::max(s->GetLengthTicks(), 1);
  const int32_t d = s->GetBeatTicks() > 0 ? s->GetBeatTicks() : c;
  const int32_t e = s->GetStartTicks();
  // The index of the beat under the cursor, after removing the system start and the a whole
  // lengths by which the cursor has run past it. With b = 2900, e = 1920, d = 480 and a = 0, f is
  // 2.
  const int32_t f = (b - a * c - e) / d;
  const int32_t lengthStart = e + a * c;
  int32_t target = b;
  switch (command) {
    case 324:
      // One beat back: the example above goes to 1920 + 480 = 2400. From the first beat it goes to
      // the last beat of the length before, or of the previous system.
      if (f > 0) {
        target = lengthStart + (f - 1) * d;
      } else if (a > 0) {
        target = lengthStart - d;
      } else if (const CMidiSystem* p = s->GetPrevious()) {
        const int32_t beat = p->GetBeatTicks() > 0 ? p->GetBeatTicks() : p->GetBarTicks();
        target = p->GetStartTicks() + p->GetBarTicks() - beat;
      } else {
        target = 0;
      }
      break;
    case 325:
      // One beat forward: f = 2 goes to 3360 in a length of 1920, while f = 3 would reach the end,
      // so the next system's start is taken, or one more length where no system follows.
      if ((f + 1) * d < c)
        target = lengthStart + (f + 1) * d;
      else
        target = s->GetNext() ? s->GetNext()->GetStartTicks() : lengthStart + c;
      break;
    case 326:
      if (a > 0)
        target = lengthStart - c;
      else
        target = s->GetPrevious() ? s->GetPrevious()->GetStartTicks() : 0;
      break;
    case 327:
      target = s->GetNext() ? s->GetNext()->GetStartTicks() : lengthStart + c;
      break;
    default:
      break;
  }
  MoveCursor(std::max(target, 0));
  // The cursor has been moved by hand, so a key still held now gets its length from the distance
  // to the cursor.
  m_noteStarted = false;
}

bool StartSongRecording(CMidi& song, const std::vector<CMidiTrack*>& tracks, const std::vector<int32_t>& limits,
                        const std::vector<int32_t>& options, int32_t type) {
  auto* player = dynamic_cast<CMidiPlayer*>(song.GetPlayer(true));
  CMidiPlayback* playback = CMidiPlayback::Get(true);
  CMidiRecorder* recorder = player ? player->GetRecorder() : nullptr;
  if (!recorder || !playback) return false;
  // The playback must hold this song's player before StartPlayer is called, since that call names
  // just the recording type.
  if (playback->GetPlayer() != player) playback->AttachPlayer(player);
  // SetTracks fills in default voices and channels, so the caller's options have to follow it.
  // Tracks beyond the end of the options list keep their defaults.
  recorder->SetTracks(tracks, limits);
  for (size_t i = 0; i < options.size() && i < tracks.size(); ++i) recorder->SetTrackOption(tracks[i], options[i]);
  playback->StartPlayer(type);
  return playback->IsRecording();
}

std::vector<CMidiTrack*> GetSongRecordedTracks(CMidi& song) {
  auto* player = dynamic_cast<CMidiPlayer*>(song.GetPlayer(false));
  // A song without a player gives an empty list.
  CMidiRecorder* recorder = player ? player->GetRecorder() : nullptr;
  return recorder ? recorder->GetRecordedTracks() : std::vector<CMidiTrack*>{};
}
