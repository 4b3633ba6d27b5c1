/*
 * Connects the attached player to the timer engine behind the Dll calls: it starts, stops and
 * repositions runs, passes engine messages on to the player, and sounds single preview notes. A
 * run sets m_playing, lets the player fill its buffer, and hands that buffer to the engine with
 * the start tick and port masks. Engine messages return through the Qt event queue and are dropped
 * unless m_playing is set. Stops go through StopAllPlayback, which also tells the run listeners.
 */
#include "playback/MidiPlayback.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>

#include "base/PropertiesOwner.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "platform/midi/EngineTypes.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayer.h"
#include "playback/MidiSequencer.h"
#include "playback/TimerBinding.h"
#include "playback/record/MidiRecorder.h"

namespace {
// Set by the constructor, whoever creates the object. g_ownWindow holds only the one that Get
// makes itself.
CMidiPlayback* g_window = nullptr;
constexpr const char* kNoSoundDeviceText =
    "No sound device could be opened, so the built-in synthesizer cannot be heard. Connect or enable a sound "
    "device and start Cantorelle again, or choose another output under MIDI > Midi Devices.";
std::unique_ptr<CMidiPlayback> g_ownWindow;

// The default also applies while the application properties are absent or not yet set up, so these
// can be called early.
bool SettingBool(uint32_t id, bool def) {
  IPropertiesOwner* p = cant::GetAppProperties();
  return p && p->GetInternalSet() ? p->GetBool(id) : def;
}
int32_t SettingInt(uint32_t id, int32_t def) {
  IPropertiesOwner* p = cant::GetAppProperties();
  return p && p->GetInternalSet() ? p->GetInt(id) : def;
}
}  // namespace

bool IsThruOn() { return SettingBool(1429, true); }
bool IsExternalTimerOn() { return SettingBool(1430, false); }
bool IsMetronomeOn() { return SettingBool(1431, true); }
int32_t GetLeadInMeasures(int32_t recordType) {
  // Setting 1440 is the one StartPlayer passes on as synchro, so a synchro start has no lead-in.
  if (recordType == 2 || SettingBool(1440, false)) return 0;
  return SettingInt(1441, 2);
}
uint32_t GetInputPortMask() {
  const CMidiDeviceManager* devices = CMidiDeviceManager::Get();
  return devices ? devices->GetInputMask() : 0;
}
// Bit 0 is the external timer; bits 1 and 2 need the metronome on as well as their own setting.
// With the defaults the result is 2 | 4 = 6.
uint8_t GetMetronomeModeFlags() {
  uint8_t flags = IsExternalTimerOn() ? 1 : 0;
  if (IsMetronomeOn()) {
    if (SettingBool(1432, true)) flags |= 2;
    if (SettingBool(1433, true)) flags |= 4;
  }
  return flags;
}

CMidiPlayback::CMidiPlayback(bool bind) {
  setObjectName(QStringLiteral("MidiPlaybackWnd"));
  g_window = this;
  SetMidiPlaybackServices(this, GetMidiDeviceManagerService(), &CreateMidiPlayer);
  m_previewTimer = new QTimer(this);
  m_previewTimer->setSingleShot(true);
  connect(m_previewTimer, &QTimer::timeout, this, [this] { OnPreviewTimer(); });
  // Without bind the engine is not initialised here, and m_bound keeps the destructor from freeing
  // it.
  if (bind) {
    InitTimerDll(this);
    m_bound = true;
  }
}

CMidiPlayback::~CMidiPlayback() {
  // The preview and the run are ended first because both still send to the engine, which is freed
  // further down.
  SilencePreview();
  if (m_playing) StopAllPlayback();
  CMidiPlayer* player = m_player;
  m_player = nullptr;
  // A player that has a song is not owned here; one without a song is deleted. m_player is cleared
  // beforehand, so a ForgetPlayer call during the delete would find no match.
  if (player && !player->GetMidi()) delete player;
  if (m_bound) FreeTimerDll();
  if (g_window == this) {
    g_window = nullptr;
    SetMidiPlaybackServices(nullptr, GetMidiDeviceManagerService(), &CreateMidiPlayer);
  }
}

CMidiPlayback* CMidiPlayback::Get(bool create) {
  // The constructor sets g_window, so the return below already sees the new object. Without create
  // the result may be null.
  if (!g_window && create) g_ownWindow = std::make_unique<CMidiPlayback>();
  return g_window;
}

uint32_t CMidiPlayback::OutputMask() const {
  CMidiDeviceManager* devices = CMidiDeviceManager::Get();
  // Without a device manager the mask falls back to bit 0, the first port.
  return devices ? devices->GetOutputMask() : 1;
}

IMidiPlayer* CMidiPlayback::GetAttachedPlayer() const { return m_player; }

// Drops the player without calling back into it, unlike AttachPlayer, which also reports
// OnStopped. A player that is not the attached one changes nothing.
void CMidiPlayback::ForgetPlayer(CMidiPlayer* player) {
  if (m_player != player) return;
  if (m_playing) {
    DllStopRecord();
    m_recording = false;
    StopAllPlayback();
  }
  m_player = nullptr;
}

void CMidiPlayback::AttachPlayer(IMidiPlayer* player) {
  if (m_playing) {
    DllStopRecord();
    m_recording = false;
    StopAllPlayback();
    // The old player hears of the stop while it is still attached, before it is replaced and
    // perhaps deleted.
    if (m_player) m_player->OnStopped();
  }
  CMidiPlayer* old = m_player;
  // Null, or a player of another class, leaves nothing attached. Attaching the same player again
  // keeps it, as the delete below tests for that.
  m_player = dynamic_cast<CMidiPlayer*>(player);
  if (old && old != m_player && !old->GetMidi()) delete old;
  if (m_player) m_player->PrepareOutput();
}

void CMidiPlayback::Play() {
  if (!m_player || !m_player->GetSequencer()) return;
  SilencePreview();
  // Set before Prepare, so that a stop during the first fill can clear it and be noticed below.
  m_playing = true;
  m_player->Prepare();
  if (!m_playing) return;  // the song ended during the first fill
  // The engine starts one tick early, but not below 0: played tick 960 with offset 0 starts at
  // 959, and tick 0 stays 0.
  const int32_t start = std::max(m_player->GetPlayedTick() - m_player->GetOffset() - 1, 0);
  const bool ok = m_player->IsScrubMode() ? StartScrubbing(start) : StartPlaying(start);
  // The player is tested again because a failed start tells the run listeners, and one of them may
  // have detached it.
  if (!ok && m_player) {
    m_player->OnStopped();
    m_player->Reset();
  }
}

namespace {
// The length of the player's current system and its beat, in ms at the song tempo.
void MetronomeLengths(CMidiPlayer* player, int32_t& sectionMs, int32_t& beatMs) {
  // Both stay 0 when there is no song or no current system.
  sectionMs = beatMs = 0;
  CMidi* midi = player ? player->GetMidi() : nullptr;
  CMidiSystem* system = player ? player->GetCurrentSystem() : nullptr;
  if (!midi || !system) return;
  sectionMs = static_cast<int32_t>(midi->TicksToMs(system->GetBarTicks()));
  beatMs = static_cast<int32_t>(midi->TicksToMs(system->GetBeatTicks()));
}
}  // namespace

bool CMidiPlayback::StartPlaying(int32_t startTick) {
  const uint32_t mask = OutputMask();
  DllEnableSound(mask);
  WarnIfUnheard(mask);
  if (CMidiDeviceManager* devices = CMidiDeviceManager::Get()) devices->SendOutputVolumes();
  int32_t sectionMs, beatMs;
  MetronomeLengths(m_player, sectionMs, beatMs);
  const uint32_t buffer = m_player && m_player->GetSequencer() ? m_player->GetSequencer()->GetBuffer() : 0;
  // 0xF9 clears bits 1 and 2, the metronome flags, so plain playing keeps just the external timer
  // bit: 7 becomes 1.
  m_playing = DllStartTimer(1, sectionMs, beatMs, -1, startTick, this, buffer, GetMetronomeModeFlags() & 0xF9, mask) != 0;
  // Listeners hear of failed starts too: first started with ok false, then the stop from
  // StopAllPlayback.
  NotifyRunListeners(true, m_playing);
  if (!m_playing) StopAllPlayback();
  return m_playing;
}

bool CMidiPlayback::StartScrubbing(int32_t startTick) {
  const uint32_t mask = OutputMask();
  DllEnableSound(mask);
  WarnIfUnheard(mask);
  int32_t sectionMs, beatMs;
  MetronomeLengths(m_player, sectionMs, beatMs);
  const uint32_t buffer = m_player && m_player->GetSequencer() ? m_player->GetSequencer()->GetBuffer() : 0;
  // Scrubbing hands over the same data but does not start the timer. Run listeners are not told of
  // this start, though they do hear of the stop.
  m_playing = DllSetTimerData(1, sectionMs, beatMs, -1, startTick, this, buffer, GetMetronomeModeFlags() & 0xF9, mask) != 0;
  if (!m_playing) StopAllPlayback();
  return m_playing;
}

void CMidiPlayback::StartPlayer(int32_t kind) {
  CMidiRecorder* recorder = m_player ? m_player->GetRecorder() : nullptr;
  if (!recorder) return;
  SilencePreview();
  // Both flags are set before the player prepares; StartPlayback then replaces them with the
  // engine's answer.
  m_playing = m_recording = true;
  m_player->PrepareRecording(kind);
  SendMetronomeSettings();
  // Mask 1 covers the external timer bit; SendMetronomeSettings has just sent mask 6 for the two
  // metronome bits.
  DllMidiMessage(PackDllValueCommand(cant::midi::kCmdModeMask, 1), 0);
  DllMidiMessage(PackDllValueCommand(cant::midi::kCmdModeValues, GetMetronomeModeFlags()), 0);
  DllMidiMessage(PackDllChannelCommand(cant::midi::kCmdRecordEcho, recorder->GetEchoPort(), recorder->GetEchoChannel(), 0),
                 0);
  const int32_t start = std::max(m_player->GetCurrentTick() - 1, 0);
  if (!StartPlayback(start, m_player->GetRangeEnd(), SettingBool(1440, false), kind) && m_player) {
    m_player->OnStopped();
    m_player->Reset();
  }
}

bool CMidiPlayback::StartPlayback(int32_t startTick, int32_t endTick, bool synchro, int32_t type) {
  const uint32_t mask = OutputMask();
  DllEnableSound(mask);
  WarnIfUnheard(mask);
  CMidiDeviceManager* devices = CMidiDeviceManager::Get();
  if (devices) devices->SendOutputVolumes();
  int32_t sectionMs, beatMs;
  MetronomeLengths(m_player, sectionMs, beatMs);
  const uint32_t buffer = m_player && m_player->GetSequencer() ? m_player->GetSequencer()->GetBuffer() : 0;
  const uint8_t flags = GetMetronomeModeFlags();
  // Step entry passes false as the first argument and drops the metronome flags; the other types
  // keep them.
  DllSetTimerData(type != kRecordStep, sectionMs, beatMs, -1, startTick, this, buffer,
                  type == kRecordStep ? flags & 0xF9 : flags, mask);
  uint32_t inputMask = 0;
  if (type != kRecordDrumKit) {
    // MIDI input and step entry need an input device (bit 0 never names one).
    const uint32_t enabled = GetInputPortMask();
    if (enabled < 2) {
      m_playing = m_recording = false;
      return false;
    }
    // Moves the mask down one place, as bit 0 names no device: an enabled mask of 6 (bits 1 and 2)
    // becomes 3. Drum kit recording keeps 0.
    inputMask = enabled >> 1;
  }
  const uint32_t recordBuffer = m_player && m_player->GetRecorder() ? m_player->GetRecorder()->GetBuffer() : 0;
  m_recording = DllStartRecord(type != kRecordStep, this, buffer, recordBuffer, startTick, endTick, synchro ? 1 : 0,
                               inputMask) != 0;
  m_playing = m_recording;
  if (!m_recording) {
    DllStopRecord();
    StopAllPlayback();
  }
  return m_recording;
}

void CMidiPlayback::Stop() {
  if (!m_playing) return;
  // The player keeps the tick the engine has reached, not the last period's (up to a period
  // earlier): playing on after a pause goes on from exactly there.
  if (m_player && !m_recording) m_player->TakeStopTick(DllGetPlayedTick());
  DllStopRecord();
  m_recording = false;
  StopAllPlayback();
  if (m_player) m_player->OnStopped();
}

void CMidiPlayback::StopAtEnd() {
  if (!m_playing) return;
  // Stopping a recording stops the timer with silence: only a recording does it.
  if (m_recording) DllStopRecord();
  m_recording = false;
  StopAllPlayback(true);
  if (m_player) m_player->OnStopped();
}

// With release the engine ends the run its own way and no all-notes-off is sent; otherwise
// sounding notes are cut at once. m_recording is left to the callers.
void CMidiPlayback::StopAllPlayback(bool release) {
  if (release) {
    DllStopTimerAtEnd();
  } else {
    DllStopTimer();
    DllAllNotesOff();
  }
  // Cleared before the listeners are told, so one that calls Stop in turn returns at once.
  m_playing = false;
  NotifyRunListeners(false, true);
}

void CMidiPlayback::GoToTime(int32_t tick) {
  if (!m_playing) return;
  const uint32_t buffer = m_player && m_player->GetSequencer() ? m_player->GetSequencer()->GetBuffer() : 0;
  DllGoToTime(tick, this, buffer, 0);
}

void CMidiPlayback::WarnIfUnheard(uint32_t mask) {
  if (m_toldUnheard || !DllPlaysUnheard(mask)) return;
  // Set before the message is shown, so a second start does not repeat it.
  m_toldUnheard = true;
  ShowTimerMessage(kNoSoundDeviceText);
}

// A key has one listener: registering again replaces the old one and puts it last in the calling
// order. The key is only compared.
void CMidiPlayback::RegisterRunListener(const void* key, RunListener listener) {
  UnregisterRunListener(key);
  m_listeners.emplace_back(key, std::move(listener));
}

void CMidiPlayback::UnregisterRunListener(const void* key) {
  std::erase_if(m_listeners, [key](const auto& l) { return l.first == key; });
}

void CMidiPlayback::NotifyRunListeners(bool started, bool ok) {
  // A listener may register or unregister while it is told.
  const auto listeners = m_listeners;
  for (const auto& l : listeners) l.second(started, ok);
}

void CMidiPlayback::SendToOutput(uint32_t message) { DllMidiMessage(message, static_cast<int32_t>(OutputMask())); }

// Sends a run of the event's messages by index. With step 1, first 0 and last 0, an event of two
// messages sends 1 and 2. With step -1 it sends -1 and -2, passed to GetShortMessage as they are.
void CMidiPlayback::SendEventMessages(CMidiTrackEvent* event, int32_t step, int32_t first, int32_t last) {
  if (!event) return;
  if (last < 1) last = event->GetMessageCount();
  // Has to come before step is corrected: step 0 leaves first at 0, so the run then starts with
  // message 0.
  if (first == 0) first = step;
  if (step == 0) step = 1;
  const int32_t count = last - std::abs(first) + 1;
  for (int32_t k = 0, i = first; k < count; ++k, i += step) SendToOutput(event->GetShortMessage(i));
}

void CMidiPlayback::SendShortMessage(uint8_t status, uint8_t data1, uint8_t data2) {
  // The message goes to every enabled port.
  const uint32_t mask = OutputMask();
  // Status is in the low byte, then the two data bytes, with the port on top. Status 0x90, key 60
  // and velocity 100 give 0x643C90, and port 2 makes it 0x02643C90.
  const uint32_t message = status | uint32_t{data1} << 8 | uint32_t{data2} << 16;
  for (uint32_t port = 0; port < 32; ++port)
    if ((mask >> port) & 1) DllMidiMessage(message | port << 24, static_cast<int32_t>(mask));
}

void CMidiPlayback::SendDllCommand(uint32_t command, int32_t port, int32_t channel, int32_t value) {
  DllMidiMessage(PackDllChannelCommand(command, port, channel, value), 0);
}

void CMidiPlayback::SetEcho(bool on) {
  CMidiDeviceManager* devices = CMidiDeviceManager::Get();
  if (on) DllStartEcho(devices ? devices->GetInputMask() : 0, OutputMask());
  else DllStopEcho();
}

void CMidiPlayback::SendMetronomeSettings() {
  DllMidiMessage(PackDllValueCommand(cant::midi::kCmdModeMask, 6), 0);
  DllMidiMessage(PackDllValueCommand(cant::midi::kCmdModeValues, GetMetronomeModeFlags()), 0);
  DllMidiMessage(PackDllValueCommand(cant::midi::kCmdMetronomePort, static_cast<uint32_t>(SettingInt(1438, 9))), 0);
  DllMidiMessage(PackDllValueCommand(cant::midi::kCmdMetronomeChannel, static_cast<uint32_t>(SettingInt(1439, 9))), 0);
  // Keys and volumes as stored: the engine keeps them within the data byte range.
  auto dataByte = [](int32_t v) { return static_cast<uint32_t>(v); };
  DllMidiMessage(PackDllValueCommand(cant::midi::kCmdPrimaryKey, dataByte(SettingInt(1434, 42))), 0);
  DllMidiMessage(PackDllValueCommand(cant::midi::kCmdPrimaryVolume, dataByte(SettingInt(1436, 120))), 0);
  DllMidiMessage(PackDllValueCommand(cant::midi::kCmdSecondaryKey, dataByte(SettingInt(1435, 42))), 0);
  DllMidiMessage(PackDllValueCommand(cant::midi::kCmdSecondaryVolume, dataByte(SettingInt(1437, 90))), 0);
  // Type 0 is passed here, so of the two conditions in GetLeadInMeasures only setting 1440 can
  // apply.
  DllMidiMessage(PackDllValueCommand(cant::midi::kCmdLeadIn, static_cast<uint32_t>(GetLeadInMeasures(0))), 0);
}

// ---- Notifications -------------------------------------------------------------------------

void CMidiPlayback::PostEngineMessage(uint32_t message, int64_t wParam, int64_t lParam) {
  // The queued call returns at once and runs the handler later in the thread of this object,
  // whichever thread the engine posts from. Qt drops calls still waiting when the object is
  // destroyed.
  QMetaObject::invokeMethod(
      this, [this, message, wParam, lParam] { HandleEngineMessage(message, wParam, lParam); }, Qt::QueuedConnection);
}

void CMidiPlayback::HandleEngineMessage(uint32_t message, int64_t wParam, int64_t lParam) {
  // What the engine posted before a stop arrives after it: a stopped run hears nothing.
  if (!m_playing) return;
  switch (message) {
    case cant::midi::kMsgPeriod:
      if (m_player) m_player->OnPeriod(static_cast<int32_t>(lParam));
      break;
    case cant::midi::kMsgTakenEvent:
      if (m_player) m_player->OnEventsTaken(static_cast<int32_t>(wParam), static_cast<uint64_t>(lParam));
      break;
    case cant::midi::kMsgBufferEvent:
      if (m_player) {
        m_player->OnBufferEvent();
      } else {
        // With no player left to refill the buffer, the run is ended here.
        DllStopRecord();
        m_recording = false;
        StopAllPlayback();
      }
      break;
    case cant::midi::kMsgInputEvent:
      if (m_player) m_player->OnInputEvent();
      break;
    default:
      break;
  }
}

// ---- Preview -------------------------------------------------------------------------------

void CMidiPlayback::PreviewNote(int32_t key, int32_t duration, CMidiInstrument* instrument, bool hold) {
  // Comes first, so at most one preview sounds at a time, and a call with no duration and no hold
  // simply silences the last one.
  StopPreviewNote();
  if (duration <= 0 && !hold) return;
  Preview p;
  p.active = true;
  p.key = std::clamp(key, 0, 127);
  p.instrument = instrument;
  if (instrument) {
    p.port = instrument->GetPort();
    p.channel = instrument->GetChannel() & 0x0F;
    // Paired with the Release in SilencePreview.
    if (CMidiDeviceManager* devices = CMidiDeviceManager::Get()) devices->Acquire(instrument);
  }
  m_preview = p;
  if (!hold) {
    CMidi* midi = m_player ? m_player->GetMidi() : nullptr;
    // Without a song a fixed rate is used: 120 ticks make 500 ms, 60 make 250. The product is
    // taken in 64 bits because durations above 4294 would overflow 32.
    const int64_t ms = midi ? midi->TicksToMs(duration) : int64_t{duration} * 500000 / 120 / 1000;
    m_previewTimerMs = static_cast<int32_t>(ms);
    m_previewTimer->start(m_previewTimerMs);
  }
  const uint32_t port = static_cast<uint32_t>(p.port) & 0x1F;
  DllEnableSound(OutputMask());
  // Note-on with velocity 85. A held note has no timer and sounds until something calls
  // SilencePreview.
  SendToOutput(port << 24 | static_cast<uint32_t>(0x90 | p.channel) | static_cast<uint32_t>(p.key) << 8 | 85u << 16);
}

void CMidiPlayback::SilencePreview() {
  m_previewTimer->stop();
  m_previewTimerMs = -1;
  if (!m_preview.active) return;
  // The copy lets m_preview be reset before anything is sent. It also keeps the port and channel
  // used for the note-on, so the note-off reaches the same place even if the instrument has
  // changed since.
  const Preview p = m_preview;
  m_preview = Preview{};
  const uint32_t port = static_cast<uint32_t>(p.port) & 0x1F;
  SendToOutput(port << 24 | static_cast<uint32_t>(0x80 | p.channel) | static_cast<uint32_t>(p.key) << 8);
  // Released only after the note-off has been sent through it.
  if (p.instrument)
    if (CMidiDeviceManager* devices = CMidiDeviceManager::Get()) devices->Release(p.instrument);
}

void CMidiPlayback::StopPreviewNote() { SilencePreview(); }
void CMidiPlayback::OnPreviewTimer() { SilencePreview(); }

// The preview keeps its instrument until it ends and passes it to Release, so this has to run
// while the song's instruments still exist. A preview without an instrument belongs to no song and
// goes on.
void CMidiPlayback::StopPreviewForMidi(CMidi* midi) {
  if (m_preview.active && m_preview.instrument && m_preview.instrument->GetCMidi() == midi) SilencePreview();
}
