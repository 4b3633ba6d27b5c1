/*
 * Plays timed records from circular buffers to MIDI ports, and records and echoes input. Callers
 * fill a buffer with PutEvent and start a run; the scheduler thread, or a caller of Process under
 * a simulated clock, pops the records that are due. Command words change engine state in
 * ApplyCommand, while short messages pass through SendShort to DeliverToPort, which feeds the
 * monitors and the port's device. Input travels from InputLoop through InjectInput to the record
 * buffer and the echo. m_lock guards the shared state, and helpers ending in Locked expect it
 * held.
 */
#include "platform/midi/MidiEngine.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <deque>

#include "platform/midi/AlsaSequencer.h"
#include "platform/midi/SynthOutput.h"

namespace cant::midi {

namespace {
// Below this many records the play buffer counts as running low; PutEvent allows a new notice once
// the count is back at this level.
constexpr int32_t kLowWater = 1024;
// The least time between two position notices.
constexpr int64_t kPeriodUs = 20000;
// Port masks are 32-bit words with one bit a port, so a larger value would need wider masks as
// well.
constexpr uint32_t kMaxPorts = 32;
// At most this many refused messages wait for a custom device; beyond, the oldest go.
constexpr size_t kMaxRefused = 4096;
// How long a metronome click sounds.
constexpr int64_t kClickUs = 50000;
// The longest release a note-off starts: the built-in synthesiser's General MIDI sounds
// fade out within it, so the all-notes-off that ends a song comes after every tail.
constexpr int64_t kLongestReleaseUs = 3000000;

// Lets a callback be replaced while the engine's threads run, because its readers here take it
// under the same lock.
template <class T>
void StoreLocked(std::mutex& lock, T& slot, T value) {
  std::lock_guard<std::mutex> g(lock);
  slot = value;
}

// Rounds towards minus infinity where C++ rounds towards zero: -7 / 4 is -1 with a remainder, and
// the signs differ, so the result is -2.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Bit 11 is the sign: 0xFFF becomes 4095 - 4096 = -1, while 0x7FF stays 2047.
int32_t SignExtend12(uint32_t v) { return (v & 0x800) ? static_cast<int32_t>(v) - 0x1000 : static_cast<int32_t>(v); }
// A click's key or volume: the command's 16-bit value read as a signed number, kept within
// the data byte range (a negative value is 0, not 127).
uint32_t ClickDataByte(uint32_t word) {
  // The value sits in bits 8 to 23. 0xFFFF reads as -1 and gives 0; 200 gives 127.
  const auto value = static_cast<int16_t>((word >> 8) & 0xFFFF);
  return static_cast<uint32_t>(std::clamp<int32_t>(value, 0, 127));
}

}  // namespace

// The loop tests the first byte left out: if it continues a character, that character began
// earlier and is dropped whole. With 30 ASCII bytes and then a two-byte character, n goes from 31
// back to 30. The field is zeroed first, so the text is terminated and no old bytes follow it.
void CopyCapsName(char (&field)[32], std::string_view name) {
  size_t n = std::min<size_t>(name.size(), 31);
  // Step back over continuation bytes so that no character is cut.
  if (n < name.size())
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  std::memset(field, 0, sizeof field);
  std::memcpy(field, name.data(), n);
}

// The steady clock is used so that a change to the system's date does not move the engine's time.
RealClock::RealClock()
    : m_originNs(std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count()) {}

int64_t RealClock::NowUs() const {
  const int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  return (ns - m_originNs) / 1000;
}

// A ring kept as a head and a count, so that full and empty differ without giving up a slot. The
// size must be above zero, as it is the divisor for the indexes; AllocCircularBuffer sees to that.
struct MidiEngine::Buffer {
  explicit Buffer(int32_t size) : records(static_cast<size_t>(size)) {}
  std::vector<TimerRecord> records;
  size_t head = 0;
  size_t count = 0;
  int32_t direction = 1;
  // Clear leaves this alone, so GetLastPutTime still answers after the buffer is emptied.
  int32_t lastPutTick = 0;
  bool Full() const { return count >= records.size(); }
  const TimerRecord& Front() const { return records[head]; }
  // The caller must know that a record is there; on an empty ring the unsigned count would wrap.
  void Pop() {
    head = (head + 1) % records.size();
    --count;
  }
  // A full ring refuses the record instead of overwriting the oldest. With 4 slots, head 3 and
  // count 2, the record goes to slot (3 + 2) % 4 = 1.
  bool Push(const TimerRecord& r) {
    if (Full()) return false;
    records[(head + count) % records.size()] = r;
    ++count;
    return true;
  }
  void Clear() {
    head = 0;
    count = 0;
  }
};

// One entry for each port: its place in m_devices is the port number. The open flag, the handle
// and the refused queue are used for the custom kind alone.
struct MidiEngine::Device {
  enum class Kind { Synth, Sequencer, Custom };
  Kind kind = Kind::Synth;
  MidiOutCaps caps;
  // Index into the sequencer's output list as it stood when the devices were built.
  size_t sequencerIndex = 0;
  bool open = false;
  uintptr_t handle = 0;
  // Messages the custom device refused as not ready (67), sent again first.
  std::deque<uint32_t> refused;
  bool busy = false;    // being opened or closed (the engine unlocked meanwhile)
  bool failed = false;  // its opening failed since the ports were last enabled
};

// A clock given in the options is used by pointer and not owned, so it must outlive the engine.
MidiEngine::MidiEngine(EngineOptions options) : m_options(std::move(options)) {
  if (m_options.clock) {
    m_clock = m_options.clock;
  } else {
    m_ownClock = std::make_unique<RealClock>();
    m_clock = m_ownClock.get();
  }
  // One byte for each port, channel and key as written in the song: 0 means silent, otherwise it
  // is the key actually sent plus one.
  m_sounding.assign(kMaxPorts * 16 * 128, 0);
  ResetChannelState();
  SilenceAlsaErrors();
  // Started last, because the thread uses the members set above. With a simulated clock there is
  // no thread, and playing advances through Process.
  if (!m_clock->IsSimulated()) m_thread = std::thread([this] { ScheduleLoop(); });
}

// The flag is set under the lock so that the scheduler cannot miss the wake between testing it and
// going to sleep. Both threads are joined before the devices are silenced and closed, and the
// synthesiser goes last because the silencing still uses it.
MidiEngine::~MidiEngine() {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_quit = true;
    m_running = false;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
  if (m_inputThread.joinable()) m_inputThread.join();
  BeforeFreeDll();
  m_synth.reset();
}

// Makes the scheduler work out its next deadline again instead of sleeping on with the old one.
void MidiEngine::Wake() { m_wake.notify_all(); }

// ---- Devices ---------------------------------------------------------------------------

void MidiEngine::BuildDevices() {
  // Port 0, the mapper, and port 1, the built-in synthesiser, play through one synthesiser.
  std::vector<std::unique_ptr<Device>> devices;
  // The new list is built beside the old one, which is still needed below to carry over an open
  // custom device. The order fixes the port numbers: mapper, synthesiser, sequencer outputs, then
  // the custom device.
  auto mapper = std::make_unique<Device>();
  CopyCapsName(mapper->caps.name, "MIDI Mapper");
  mapper->caps.technology = 5;
  mapper->caps.voices = 16;
  mapper->caps.notes = 1;
  mapper->caps.channelMask = 0xFFFF;
  mapper->caps.support = 2;
  devices.push_back(std::move(mapper));
  auto synth = std::make_unique<Device>();
  CopyCapsName(synth->caps.name, "Built-in Synthesizer");
  synth->caps.technology = 7;
  synth->caps.voices = 256;
  synth->caps.notes = 256;
  synth->caps.channelMask = 0xFFFF;
  synth->caps.support = 3;
  devices.push_back(std::move(synth));
  // Opened once and then kept; if opening fails, the next rebuild tries again.
  if (m_options.useSequencer && !m_sequencer) m_sequencer = AlsaSequencer::Open();
  if (m_sequencer) {
    m_sequencer->Rescan();
    const auto& outs = m_sequencer->Outputs();
    for (size_t i = 0; i < outs.size() && devices.size() < kMaxPorts; ++i) {
      auto d = std::make_unique<Device>();
      d->kind = Device::Kind::Sequencer;
      d->sequencerIndex = i;
      CopyCapsName(d->caps.name, outs[i].name);
      d->caps.technology = 1;
      d->caps.channelMask = 0xFFFF;
      devices.push_back(std::move(d));
    }
  }
  // However many devices the provider reports, just its device 0 gets a port, and none if the
  // ports are used up.
  if (m_customNumDevs && m_customNumDevs() > 0 && devices.size() < kMaxPorts) {
    auto d = std::make_unique<Device>();
    d->kind = Device::Kind::Custom;
    // A failed query may have written part of the record, so it is set back to defaults. The port
    // is listed all the same.
    if (!m_customCaps || m_customCaps(0, &d->caps, sizeof(MidiOutCaps)) != 0) d->caps = MidiOutCaps{};
    // Keep an open custom device across a rebuild.
    for (auto& old : m_devices)
      if (old->kind == Device::Kind::Custom && old->open) {
        d->open = true;
        d->handle = old->handle;
        d->refused = std::move(old->refused);
      }
    devices.push_back(std::move(d));
  } else {
    // The device is gone: it is closed once the engine is unlocked.
    for (auto& old : m_devices)
      if (old->kind == Device::Kind::Custom && old->open) m_customToClose.push_back(old->handle);
  }
  // This destroys the old Device objects, so a Device pointer taken before a rebuild must not be
  // followed afterwards.
  m_devices = std::move(devices);
}

// Makes the synthesiser at most once. With wait set, the call blocks until a background load is
// finished, still holding the engine's lock; without it, the call returns and a later one picks up
// the result.
void MidiEngine::EnsureSynth(bool wait) {
  if (m_synth || m_options.synthMode == EngineOptions::SynthMode::None) return;
  // The future is valid from the start of a load until get() takes the result. If the load gave
  // null, later calls stop at m_synthTried.
  if (m_synthLoading.valid()) {
    if (wait || m_synthLoading.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
      m_synth = m_synthLoading.get();
    return;
  }
  if (m_synthTried) return;
  m_synthTried = true;
  const bool realtime = m_options.synthMode == EngineOptions::SynthMode::Realtime;
  // Captures copies of the settings, so that the loading thread does not touch the engine's
  // members.
  auto make = [font = m_options.soundFont, rate = m_options.sampleRate, clock = m_clock, realtime,
               device = m_options.audioDevice] {
    std::string error;
    return SynthOutput::Create(font, rate, clock, realtime ? SynthOutput::Mode::Realtime : SynthOutput::Mode::Offline,
                               &error, device);
  };
  // Loading in the background is for real-time mode; an offline synthesiser is made on the spot
  // even when wait is false.
  if (realtime && !wait) m_synthLoading = std::async(std::launch::async, make);
  else m_synth = make();
}

// Waits for a load in progress. The result may be null, and the engine keeps ownership.
SynthOutput* MidiEngine::Synth() {
  std::lock_guard<std::mutex> g(m_lock);
  EnsureSynth();
  return m_synth.get();
}

// True when the mask includes a synthesiser port and the real-time synthesiser has no audio
// device. A mask without such a port answers at once and does not start a load; a synthesiser that
// could not be made gives false.
bool MidiEngine::PlaysUnheard(uint32_t outputMask) {
  std::lock_guard<std::mutex> g(m_lock);
  bool synthPort = false;
  for (size_t port = 0; port < m_devices.size(); ++port)
    if (((outputMask >> port) & 1) && m_devices[port]->kind == Device::Kind::Synth) synthPort = true;
  if (!synthPort) return false;
  EnsureSynth();
  return m_synth && m_synth->IsRealtime() && !m_synth->HasAudioDevice();
}

// The shared pointer is copied under the lock and used after it, so a long render does not block
// the engine and the synthesiser stays alive meanwhile.
void MidiEngine::RenderSynthUntil(int64_t us) {
  std::shared_ptr<SynthOutput> synth;
  {
    std::lock_guard<std::mutex> g(m_lock);
    EnsureSynth();
    synth = m_synth;
  }
  if (synth) synth->RenderUntil(us);
}

// Starts loading the synthesiser for an enabled port without waiting for it. Custom devices are
// left to SyncCustomDevices, which callers run next.
void MidiEngine::UpdateOpenDevices() {
  for (size_t port = 0; port < m_devices.size(); ++port) {
    Device& d = *m_devices[port];
    const bool wanted = (m_enabledMask >> port) & 1;
    if (d.kind == Device::Kind::Synth && wanted) EnsureSynth(false);
  }
}

// The lock must be held on entry and is held again on return, but it is released in between, so
// callers must not rely on state they read before. Each round handles one change and then looks at
// everything afresh, until the devices match the enabled mask.
void MidiEngine::SyncCustomDevices(std::unique_lock<std::mutex>& lock) {
  // The custom device's player starts and stops plug-ins and owns windows: its open and
  // close run on the caller's thread (the program's windows' thread) with the engine
  // unlocked, so that the scheduler keeps playing and nothing it calls can wait on us.
  while (true) {
    const CustomOpenProc open = m_customOpen;
    const CustomCloseProc close = m_customClose;
    if (!m_customToClose.empty()) {
      // The handles are moved out before unlocking, so that a rebuild on another thread can queue
      // more without disturbing this loop.
      const std::vector<uintptr_t> handles = std::move(m_customToClose);
      m_customToClose.clear();
      if (close) {
        lock.unlock();
        for (uintptr_t h : handles) close(h);
        lock.lock();
      }
      continue;
    }
    Device* target = nullptr;
    bool opening = false;
    for (size_t port = 0; port < m_devices.size() && !target; ++port) {
      Device& d = *m_devices[port];
      // A busy device belongs to another caller that is opening or closing it right now; passing
      // it over prevents a second open.
      if (d.kind != Device::Kind::Custom || d.busy) continue;
      const bool wanted = (m_enabledMask >> port) & 1;
      if (wanted && !d.open && open && !d.failed) {
        target = &d;
        opening = true;
      } else if (!wanted && d.open && close) {
        target = &d;
      }
    }
    if (!target) return;
    target->busy = true;
    const uintptr_t handle = target->handle;
    uintptr_t made = 0;
    lock.unlock();
    const uint32_t result = opening ? open(&made, 0) : close(handle);
    lock.lock();
    // The device list may have been rebuilt meanwhile: the device is looked up again.
    Device* d = nullptr;
    // The old pointer is compared and not followed, since a rebuild may have destroyed what it
    // pointed to.
    for (auto& candidate : m_devices)
      if (candidate.get() == target) d = candidate.get();
    if (!d) {
      // The device was opened but its entry is gone, so the new handle is queued for closing in
      // the next round.
      if (opening && result == 0 && close) m_customToClose.push_back(made);
      continue;
    }
    d->busy = false;
    if (opening) {
      if (result == 0) {
        d->open = true;
        d->handle = made;
      } else {
        d->failed = true;  // not tried again until the ports are enabled anew
      }
    } else if (result == 0) {
      d->open = false;
      d->handle = 0;
      d->refused.clear();
    } else {
      // Looping again would pick the same open device without end.
      return;  // still playing: it stays open
    }
  }
}

uint32_t MidiEngine::MidiOutGetNumDevs() {
  std::unique_lock<std::mutex> lock(m_lock);
  if (!m_initialised) return 0;
  BuildDevices();
  // The mapper on port 0 is not counted, so device n here is port n + 1. The count is taken before
  // SyncCustomDevices, which may release the lock and let the list change.
  const auto count = static_cast<uint32_t>(m_devices.size() - 1);
  SyncCustomDevices(lock);
  return count;
}

uint32_t MidiEngine::MidiOutGetDevCapsA(uint32_t device, MidiOutCaps* caps, uint32_t size) {
  std::lock_guard<std::mutex> g(m_lock);
  // Returns 11 for a null pointer or a wrong size, and 2 for an unknown device or before
  // initialisation.
  if (!caps || size != sizeof(MidiOutCaps)) return 11;
  // The unsigned sum wraps: device 0xFFFFFFFF becomes 0 and so names the mapper.
  if (!m_initialised || device + 1 >= m_devices.size()) return 2;
  *caps = m_devices[device + 1]->caps;
  return 0;
}

uint32_t MidiEngine::MidiInGetNumDevs() {
  std::lock_guard<std::mutex> g(m_lock);
  // Does not rescan: the inputs are those found when the devices were last built.
  return m_sequencer ? static_cast<uint32_t>(m_sequencer->Inputs().size()) : 0;
}

std::string MidiEngine::MidiInGetName(uint32_t device) {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_sequencer || device >= m_sequencer->Inputs().size()) return {};
  return m_sequencer->Inputs()[device].name;
}

// Registering a provider does not add its port yet. The count and capabilities callbacks are asked
// at the next BuildDevices, which InitializeDll and MidiOutGetNumDevs run.
void MidiEngine::RegisterCustomMidiOutGetNumDevsProc(CustomGetNumDevsProc proc) { StoreLocked(m_lock, m_customNumDevs, proc); }
void MidiEngine::RegisterCustomMidiOutGetDevCapsAProc(CustomGetDevCapsProc proc) { StoreLocked(m_lock, m_customCaps, proc); }
void MidiEngine::RegisterCustomMidiOutOpenProc(CustomOpenProc proc) { StoreLocked(m_lock, m_customOpen, proc); }
void MidiEngine::RegisterCustomMidiOutCloseProc(CustomCloseProc proc) { StoreLocked(m_lock, m_customClose, proc); }
void MidiEngine::RegisterCustomMidiOutResetProc(CustomResetProc proc) { StoreLocked(m_lock, m_customReset, proc); }
void MidiEngine::RegisterCustomMidiOutShortMsgProc(CustomShortMsgProc proc) { StoreLocked(m_lock, m_customShortMsg, proc); }
void MidiEngine::RegisterCustomMidiOutGetVolumeProc(CustomVolumeProc proc) { StoreLocked(m_lock, m_customGetVolume, proc); }
void MidiEngine::RegisterCustomMidiOutSetVolumeProc(CustomVolumeProc proc) { StoreLocked(m_lock, m_customSetVolume, proc); }

// ---- Life cycle ------------------------------------------------------------------------

int32_t MidiEngine::InitializeDll(IEngineNotifier* window) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (m_options.failInitialisation) return 0;
  m_window = window;
  // Calls such as StartTimer, EnableSound and MidiMessage return 0 until this is set.
  m_initialised = true;
  BuildDevices();
  SyncCustomDevices(lock);
  return 1;
}

void MidiEngine::BeforeFreeDll() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_running = false;
  // Notes are ended while the devices are still open; the empty mask then makes SyncCustomDevices
  // close the custom one.
  SilenceLocked(m_clock->NowUs());
  m_enabledMask = 0;
  SyncCustomDevices(lock);
  m_window = nullptr;
}

// ---- Buffers ---------------------------------------------------------------------------

MidiEngine::Buffer* MidiEngine::FindBuffer(uint32_t handle) {
  auto it = m_buffers.find(handle);
  return it == m_buffers.end() ? nullptr : it->second.get();
}

uint32_t MidiEngine::AllocCircularBuffer(int32_t size) {
  // The limit of 1 << 20 records keeps a buffer to 20 MB at 20 bytes a record. Zero is the answer
  // for a refused size.
  if (size <= 0 || size > (1 << 20)) return 0;
  std::lock_guard<std::mutex> g(m_lock);
  const uint32_t handle = m_nextBuffer++;
  m_buffers[handle] = std::make_unique<Buffer>(size);
  return handle;
}

int32_t MidiEngine::ClearCircularBuffer(uint32_t buffer) {
  std::lock_guard<std::mutex> g(m_lock);
  Buffer* b = FindBuffer(buffer);
  if (!b) return 0;
  b->Clear();
  return 1;
}

int32_t MidiEngine::FreeCircularBuffer(uint32_t buffer) {
  std::lock_guard<std::mutex> g(m_lock);
  // The run is stopped first, since it would have no records left to read.
  if (buffer == m_playBuffer) {
    m_running = false;
    m_playBuffer = 0;
  }
  return m_buffers.erase(buffer) ? 1 : 0;
}

int32_t MidiEngine::IsBufFull(uint32_t buffer) {
  std::lock_guard<std::mutex> g(m_lock);
  Buffer* b = FindBuffer(buffer);
  // An unknown handle counts as full, so a caller that tests first does not write. IsBufEmpty
  // calls it empty for the same reason.
  return !b || b->Full() ? 1 : 0;
}

int32_t MidiEngine::IsBufEmpty(uint32_t buffer) {
  std::lock_guard<std::mutex> g(m_lock);
  Buffer* b = FindBuffer(buffer);
  return !b || b->count == 0 ? 1 : 0;
}

int32_t MidiEngine::PutEvent(uint32_t buffer, const TimerRecord* record) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    Buffer* b = FindBuffer(buffer);
    if (!b || !record || !b->Push(*record)) return 0;
    b->lastPutTick = record->tick;
    if (buffer == m_playBuffer) {
      // With a new record the end has not been reached, so it may be announced again later. The
      // low notice is released only once the buffer holds kLowWater records, which prevents a
      // notice for each record near the limit.
      m_endPosted = false;
      if (b->count >= kLowWater) m_lowPosted = false;
    }
  }
  // The new record may be due before the scheduler's planned wake-up. Waking after the lock is
  // released spares the thread from running straight into it.
  Wake();
  return 1;
}

int32_t MidiEngine::GetEvent(uint32_t buffer, TimerRecord* record) {
  std::lock_guard<std::mutex> g(m_lock);
  Buffer* b = FindBuffer(buffer);
  if (!b || !record || b->count == 0) return 0;
  *record = b->Front();
  b->Pop();
  return 1;
}

int32_t MidiEngine::GetLastPutTime(uint32_t buffer) {
  std::lock_guard<std::mutex> g(m_lock);
  Buffer* b = FindBuffer(buffer);
  return b ? b->lastPutTick : 0;
}

int32_t MidiEngine::CBufGetDir(uint32_t buffer) {
  std::lock_guard<std::mutex> g(m_lock);
  Buffer* b = FindBuffer(buffer);
  return b ? b->direction : 1;
}

int32_t MidiEngine::CBufSetDir(uint32_t buffer, int32_t direction) {
  std::lock_guard<std::mutex> g(m_lock);
  Buffer* b = FindBuffer(buffer);
  if (!b) return 0;
  const int64_t now = m_clock->NowUs();
  // The position is read with the old direction and becomes the anchor, so the turn happens in
  // place: at tick 480 turned backward, tick 470 is due ten ticks later.
  const int32_t tick = TickAt(now);
  b->direction = direction < 0 ? -1 : 1;
  Reanchor(now, tick);
  return 1;
}

// ---- Notifications -----------------------------------------------------------------------

void MidiEngine::Post(uint32_t message, int64_t wParam, int64_t lParam) {
  // Runs with the lock held, so a notifier that called back into the engine from here would
  // deadlock.
  if (m_window) m_window->PostEngineMessage(message, wParam, lParam);
}

// Arms a single notice. The receiver asks again after handling one, so that notices do not pile up
// in its queue; the arguments are not used.
int32_t MidiEngine::SetPending_WM_PERIOD(uint32_t, int32_t) {
  std::lock_guard<std::mutex> g(m_lock);
  m_periodArmed = true;
  return 1;
}

int32_t MidiEngine::SetPending_WM_TAKENEVENT(uint32_t, int32_t) {
  std::lock_guard<std::mutex> g(m_lock);
  m_takenArmed = true;
  // A cookie taken while no notice was armed has been kept, and is reported now.
  if (m_running && m_takenWaiting) {
    m_takenWaiting = false;
    m_takenArmed = false;
    Post(kMsgTakenEvent, m_takenTick, static_cast<int64_t>(m_takenCookie));
  }
  // The end was held back behind that cookie and can now follow it.
  if (m_running && m_endWaiting && !m_takenWaiting) {
    m_endWaiting = false;
    m_endPosted = true;
    Post(kMsgBufferEvent, 0, 0);
  }
  return 1;
}

int32_t MidiEngine::SetPending_WM_INPUTEVENT(uint32_t, int32_t) {
  std::lock_guard<std::mutex> g(m_lock);
  m_inputArmed = true;
  // Records that came while the notice was out are announced at once.
  if (const Buffer* rb = FindBuffer(m_recordBuffer); rb && rb->count > 0) {
    m_inputArmed = false;
    Post(kMsgInputEvent, 0, 0);
  }
  return 1;
}

// ---- Time ----------------------------------------------------------------------------

int64_t MidiEngine::DueUs(int32_t tick) const {
  const Buffer* b = const_cast<MidiEngine*>(this)->FindBuffer(m_playBuffer);
  const int64_t direction = b ? b->direction : 1;
  const int64_t delta = (int64_t{tick} - m_anchorTick) * direction;
  // The tempo is in microseconds a quarter note; 400 is four quarters a whole note times 100 per
  // cent. With 1920 ticks a whole note, tempo 500000 and 100 per cent, 480 ticks take 480 * 500000
  // * 400 / 192000 = 500000 us. In backward play the direction makes lower ticks due later.
  return m_anchorUs + delta * m_tempo * 400 / (int64_t{m_ticksPerWhole} * m_tempoPercent);
}

int32_t MidiEngine::TickAt(int64_t us) const {
  const Buffer* b = const_cast<MidiEngine*>(this)->FindBuffer(m_playBuffer);
  const int64_t direction = b ? b->direction : 1;
  // The inverse of DueUs: with the same settings 250000 us are 240 ticks. The result is clamped
  // because a long time at a high speed could leave the 32-bit range.
  const int64_t ticks = (us - m_anchorUs) * m_ticksPerWhole * m_tempoPercent / (int64_t{m_tempo} * 400);
  return static_cast<int32_t>(std::clamp<int64_t>(m_anchorTick + ticks * direction, INT32_MIN, INT32_MAX));
}

// Positions are counted from this pair. Anchor at the current position before changing tempo,
// division, speed or direction, or the time already played would be counted at the new rate and
// the position would jump.
void MidiEngine::Reanchor(int64_t us, int32_t tick) {
  m_anchorUs = us;
  m_anchorTick = tick;
}

int32_t MidiEngine::CurrentTick() const {
  std::lock_guard<std::mutex> g(m_lock);
  // While scrubbing, the position is the one given by GoToTime and does not follow the clock.
  return m_scrubbing ? m_scrubTick : TickAt(m_clock->NowUs());
}

bool MidiEngine::IsRunning() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_running;
}

// ---- Runs ----------------------------------------------------------------------------

int32_t MidiEngine::SetTimerData(int32_t play, int32_t sectionMs, int32_t beatMs, int32_t, int32_t startTick,
                                 IEngineNotifier* window, uint32_t buffer, int32_t modeFlags, uint32_t outputMask) {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_initialised || !FindBuffer(buffer)) return 0;
  if (window) m_window = window;
  // A recording started next runs with these flags and this beat grid.
  m_timerDataFlags = modeFlags;
  SetBeatGrid(sectionMs, beatMs);
  // No click flags while scrubbing; the flags given here wait in m_timerDataFlags for StartRecord.
  m_runFlags = 0;
  m_runStartTick = startTick;
  m_playBuffer = buffer;
  m_outputMask = outputMask;
  EnsureRunSynth();
  ReleaseTailLocked(m_clock->NowUs(), true);
  Reanchor(m_clock->NowUs(), startTick);
  m_running = play != 0;
  // The run stands at the start tick, and records play as GoToTime moves the scrub position over
  // them.
  m_scrubbing = true;
  m_scrubTick = startTick;
  m_periodArmed = true;
  // Set back by one period so that the first position notice goes out without delay.
  m_lastPeriodUs = m_clock->NowUs() - kPeriodUs;
  m_takenWaiting = m_endWaiting = m_lowPosted = m_endPosted = m_playedSinceEnd = false;
  return 1;
}

int32_t MidiEngine::StartTimer(int32_t play, int32_t sectionMs, int32_t beatMs, int32_t reserved, int32_t startTick,
                               IEngineNotifier* window, uint32_t buffer, int32_t modeFlags, uint32_t outputMask) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_initialised || !FindBuffer(buffer)) return 0;
    if (window) m_window = window;
    m_playBuffer = buffer;
    // The grid must be set before the run starts, because StartTimerLocked aligns the next beat to
    // it.
    SetBeatGrid(sectionMs, beatMs);
    StartTimerLocked(startTick, modeFlags, outputMask);
  }
  Wake();
  return 1;
}

void MidiEngine::StartTimerLocked(int32_t startTick, int32_t modeFlags, uint32_t outputMask) {
  m_outputMask = outputMask;
  m_runFlags = modeFlags;
  // The synthesiser first: the first run after start-up may wait here for the SoundFont, and
  // the run's time starts once it can sound (else its first notes would all be overdue).
  EnsureRunSynth();
  ReleaseTailLocked(m_clock->NowUs(), true);
  m_runStartTick = startTick;
  const int64_t now = m_clock->NowUs();
  Reanchor(now, startTick);
  m_running = true;
  m_scrubbing = false;
  m_waitingForSynchro = false;
  m_periodArmed = true;
  m_lastPeriodUs = now - kPeriodUs;
  m_takenWaiting = false;
  m_lowPosted = false;
  m_endPosted = false;
  m_endWaiting = false;
  m_playedSinceEnd = false;
  // Beats count from tick 0, so a run that starts inside a bar still clicks on that bar's beats.
  m_meterOrigin = 0;
  AlignNextBeat(startTick);
}

void MidiEngine::EnsureRunSynth() {
  bool wanted = false;
  for (size_t port = 0; port < m_devices.size(); ++port)
    if (((m_outputMask >> port) & 1) && m_devices[port]->kind == Device::Kind::Synth) wanted = true;
  // The metronome may click on the synthesiser while the song plays elsewhere.
  if ((m_runFlags & 6) && m_metronomePort < m_devices.size() && m_devices[m_metronomePort]->kind == Device::Kind::Synth)
    wanted = true;
  if (wanted) EnsureSynth();
}

// ---- Metronome -------------------------------------------------------------------------

void MidiEngine::SetBeatGrid(int32_t sectionMs, int32_t beatMs) {
  // The caller gives the current bar and beat in milliseconds at the song's tempo; the
  // grid is kept in ticks so that tempo changes move the clicks with the music.
  if (beatMs > 0 && m_tempo > 0) {
    // Half the divisor is added to round to the nearest tick. A beat of 500 ms at tempo 500000 and
    // 1920 ticks a whole note gives 961000000 / 2000000, which is 480.
    const int64_t ticks = (int64_t{beatMs} * 1000 * m_ticksPerWhole + int64_t{m_tempo} * 2) / (int64_t{m_tempo} * 4);
    m_beatTicks = static_cast<int32_t>(std::clamp<int64_t>(ticks, 1, INT32_MAX));
    // Rounded as well: a bar of 1999 ms with beats of 500 ms gives 2249 / 500 = 4 beats.
    m_beatsPerBar = sectionMs > 0 ? std::max(1, (sectionMs + beatMs / 2) / beatMs) : 4;
  } else {
    m_beatTicks = std::max(1, m_ticksPerWhole / 4);
    m_beatsPerBar = 4;
  }
}

void MidiEngine::AlignNextBeat(int32_t fromTick) {
  if (m_beatTicks <= 0) return;
  // From tick 500 with 480-tick beats this gives beat 2, at tick 960. From tick 480 it gives beat
  // 1, so a beat exactly at the start still clicks.
  m_nextBeat = -FloorDiv(-(int64_t{fromTick} - m_meterOrigin), m_beatTicks);  // ceiling
}

bool MidiEngine::ClicksOn() const {
  if (!m_running || m_scrubbing || m_waitingForSynchro || m_beatTicks <= 0 || !(m_runFlags & 6)) return false;
  const Buffer* b = const_cast<MidiEngine*>(this)->FindBuffer(m_playBuffer);
  // Backward play has no clicks; a missing buffer counts as forward.
  return !b || b->direction > 0;
}

int64_t MidiEngine::NextClickUs() const {
  const int64_t tick = m_meterOrigin + m_nextBeat * m_beatTicks;
  return DueUs(static_cast<int32_t>(std::clamp<int64_t>(tick, INT32_MIN, INT32_MAX)));
}

void MidiEngine::ClickOffLocked(int64_t atUs) {
  // A negative time means that no click is sounding.
  if (m_clickOffUs < 0) return;
  m_clickOffUs = -1;
  DeliverToPort(m_clickPort, m_clickOffMessage, atUs, -1);
}

void MidiEngine::ClickLocked(int64_t now) {
  // Done before the ClicksOn test, so that a click already sounding ends even when no more are to
  // follow.
  if (m_clickOffUs >= 0 && m_clickOffUs <= now) ClickOffLocked(m_clickOffUs);
  if (!ClicksOn()) return;
  // The metronome port when it names an output, else the run's first port.
  int32_t port = static_cast<int32_t>(m_metronomePort);
  if (m_metronomePort >= m_devices.size()) {
    const uint32_t mask = m_outputMask ? m_outputMask : 1;
    port = 0;
    while (port < 31 && !((mask >> port) & 1)) ++port;
  }
  // Catches up on the clicks due by now, each stamped with its own due time and not the time of
  // this call.
  for (;;) {
    const int64_t tick = m_meterOrigin + m_nextBeat * m_beatTicks;
    const int64_t due = NextClickUs();
    if (due > now) break;
    // The second modulo keeps the result positive for beats before the origin: with 4 beats a bar,
    // beat -1 gives 3, the last beat of its bar.
    const bool first = (m_nextBeat % m_beatsPerBar + m_beatsPerBar) % m_beatsPerBar == 0;
    ++m_nextBeat;
    // Flag 2 asks for the first beat of a bar and flag 4 for the others. The beat has already been
    // counted, so a silent one is passed over.
    if (!(m_runFlags & (first ? 2 : 4))) continue;
    // Beats may come closer together than a click is long, so the old click ends before the new
    // one starts.
    ClickOffLocked(due);
    const uint32_t key = std::min<uint32_t>(m_clickKey[first ? 0 : 1], 127);
    // At least 1, because a note-on with velocity 0 means note-off.
    const uint32_t velocity = std::clamp<uint32_t>(m_clickVolume[first ? 0 : 1], 1, 127);
    DeliverToPort(port, 0x90 | m_metronomeChannel | key << 8 | velocity << 16, due, static_cast<int32_t>(tick));
    m_clickPort = port;
    m_clickOffMessage = 0x80 | m_metronomeChannel | key << 8;
    m_clickOffUs = due + kClickUs;
  }
}

int32_t MidiEngine::StopTimer() {
  std::lock_guard<std::mutex> g(m_lock);
  // Clicks go straight to DeliverToPort and are not in m_sounding, so the note-offs sent by
  // SilenceLocked would miss them.
  ClickOffLocked(m_clock->NowUs());
  m_running = false;
  m_waitingForSynchro = false;
  m_scrubbing = false;
  m_takenWaiting = false;
  m_endWaiting = false;
  SilenceLocked(m_clock->NowUs());
  return 1;
}

int32_t MidiEngine::StopTimerAtEnd() {
  std::lock_guard<std::mutex> g(m_lock);
  const int64_t now = m_clock->NowUs();
  ClickOffLocked(now);
  const uint32_t ports = m_outputMask | m_enabledMask;
  m_running = false;
  m_waitingForSynchro = false;
  m_scrubbing = false;
  m_takenWaiting = false;
  m_endWaiting = false;
  // Sends note-offs without cutting the sound, so that the last notes fade naturally.
  // All-notes-off follows after kLongestReleaseUs.
  NotesOffLocked(now);
  m_releaseOffUs = now + kLongestReleaseUs;
  m_releaseMask |= ports;
  // With the run stopped the scheduler might sleep with no time limit; it has to see the new
  // release time.
  Wake();
  return 1;
}

void MidiEngine::ReleaseTailLocked(int64_t now, bool early) {
  if (m_releaseOffUs < 0 || (now < m_releaseOffUs && !early)) return;
  // The messages carry the planned time, or the present when a new run ends the tail early.
  const int64_t at = std::min(now, m_releaseOffUs);
  const uint32_t mask = m_releaseMask;
  m_releaseOffUs = -1;
  m_releaseMask = 0;
  for (uint32_t port = 0; port < kMaxPorts; ++port)
    if ((mask >> port) & 1)
      for (uint32_t channel = 0; channel < 16; ++channel) DeliverToPort(static_cast<int32_t>(port), 0xB0 | channel | 123 << 8, at, -1);
}

int32_t MidiEngine::EnableSound(uint32_t outputMask) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (!m_initialised) return 0;
  // The mask replaces the former one, so custom devices on ports no longer in it are closed below.
  m_enabledMask = outputMask;
  // A device that failed to open is tried again when the ports are enabled anew.
  for (auto& d : m_devices) d->failed = false;
  UpdateOpenDevices();
  SyncCustomDevices(lock);
  return 1;
}

int32_t MidiEngine::DisableSound() {
  std::unique_lock<std::mutex> lock(m_lock);
  // The note-offs must go out before SyncCustomDevices closes the device they are for.
  SilenceLocked(m_clock->NowUs());
  m_enabledMask = 0;
  UpdateOpenDevices();
  SyncCustomDevices(lock);
  return 1;
}

int32_t MidiEngine::AllNotesOff() {
  std::lock_guard<std::mutex> g(m_lock);
  SilenceLocked(m_clock->NowUs());
  return 1;
}

int32_t MidiEngine::GoToTime(int32_t tick, IEngineNotifier*, uint32_t, int32_t) {
  std::lock_guard<std::mutex> g(m_lock);
  const int64_t now = m_clock->NowUs();
  if (m_scrubbing) {
    // Nothing is sent here: the next ProcessLocked plays the buffered records up to the new
    // position.
    m_scrubTick = tick;
  } else {
    SilenceLocked(now);
    Reanchor(now, tick);
  }
  Wake();
  return 1;
}

int32_t MidiEngine::StartRecord(int32_t play, IEngineNotifier* window, uint32_t playBuffer, uint32_t recordBuffer,
                                int32_t startTick, int32_t endTick, int32_t synchro, uint32_t inputMask) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_initialised) return 0;
    // Zero is accepted as no record buffer; any other handle must exist.
    if (recordBuffer && !FindBuffer(recordBuffer)) return 0;
    if (play && !FindBuffer(playBuffer)) return 0;
    if (window) m_window = window;
    m_recordBuffer = recordBuffer;
    m_recordInputMask = inputMask;
    m_recordEndTick = endTick;
    m_recording = true;
    m_inputArmed = true;
    if (play) {
      // A run set up by SetTimerData starts now, with its flags and beat grid.
      m_playBuffer = playBuffer;
      StartTimerLocked(startTick, m_timerDataFlags, m_outputMask ? m_outputMask : m_enabledMask);
      if (synchro) {
        // The clock waits for the first note played in.
        m_running = false;
        m_waitingForSynchro = true;
      } else if (ClicksOn() && m_leadInBars > 0) {
        // Lead-in: whole bars of clicks before the start tick.
        const int64_t lead = int64_t{m_leadInBars} * m_beatsPerBar * m_beatTicks;
        const int32_t from = static_cast<int32_t>(std::max<int64_t>(INT32_MIN, startTick - lead));
        // Counting from the start of the lead-in makes its first click the first beat of a bar.
        // The beat is aligned again because StartTimerLocked had aligned it to the start tick.
        m_meterOrigin = from;
        Reanchor(m_clock->NowUs(), from);
        AlignNextBeat(from);
      }
    } else {
      // With no run, input is stamped with this tick.
      m_runStartTick = startTick;
    }
    EnsureInputReader();
  }
  Wake();
  return 1;
}

int32_t MidiEngine::StopRecord() {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_recording = false;
    m_recordBuffer = 0;
  }
  // StopTimer takes m_lock itself, so the block above must have released it.
  return StopTimer();
}

int32_t MidiEngine::StartEcho(uint32_t inputMask, uint32_t outputMask) {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_initialised) return 0;
  m_echo = true;
  m_echoInputMask = inputMask;
  m_echoOutputMask = outputMask;
  EnsureInputReader();
  return 1;
}

int32_t MidiEngine::StopEcho() {
  std::lock_guard<std::mutex> g(m_lock);
  m_echo = false;
  return 1;
}

// ---- Input -----------------------------------------------------------------------------

void MidiEngine::InjectInput(uint32_t device, uint32_t message) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (device >= kMaxPorts) return;
    // Clears the top byte, where the recorder puts the device and the echo the port.
    message &= 0xFFFFFF;
    if ((message & 0x80) == 0) return;  // not a status byte
    const int64_t now = m_clock->NowUs();
    const bool noteOn = (message & 0xF0) == 0x90 && ((message >> 16) & 0x7F) > 0;
    const bool recorded = m_recording && ((m_recordInputMask >> device) & 1);
    // The first real note starts the waiting run. This comes before recording, so that the note
    // itself lands on the start tick.
    if (recorded && m_waitingForSynchro && noteOn) {
      m_waitingForSynchro = false;
      m_running = true;
      Reanchor(now, m_runStartTick);
      AlignNextBeat(m_runStartTick);
    }
    if (recorded) RecordInputLocked(device, message, now);
    // Echo masks count inputs from bit 1, while the recording mask counts from bit 0: input 0 is
    // value 2 here and value 1 there.
    if (m_echo && ((m_echoInputMask >> (device + 1)) & 1)) EchoLocked(device, message, now);
  }
  Wake();
}

void MidiEngine::RecordInputLocked(uint32_t device, uint32_t message, int64_t now) {
  int32_t tick = m_scrubbing ? m_scrubTick : m_running ? TickAt(now) : m_runStartTick;
  if (!m_scrubbing) tick = std::max(tick, m_runStartTick);  // played during the lead-in
  Buffer* rb = FindBuffer(m_recordBuffer);
  // A negative end tick sets no limit.
  if (rb && (m_recordEndTick < 0 || tick <= m_recordEndTick)) {
    TimerRecord r;
    r.tick = tick;
    r.forward = message | device << 24;
    // A full buffer drops the input without a notice. One notice stands for whatever arrives until
    // SetPending_WM_INPUTEVENT arms the next.
    if (rb->Push(r) && m_inputArmed) {
      m_inputArmed = false;
      Post(kMsgInputEvent, 0, 0);
    }
  }
}

void MidiEngine::EchoLocked(uint32_t, uint32_t message, int64_t now) {
  if ((message & 0xF0) == 0xF0) return;  // system messages stay at the input
  // 0x7FF means no echo track is set. Otherwise the low four bits are the channel and the rest the
  // port: 0x12 is port 1, channel 2. That port is used even if the echo's output mask leaves it
  // out.
  if (m_echoKey != 0x7FF) {
    // Recording echoes to the recorded track's port and channel.
    const uint32_t port = m_echoKey >> 4;
    if (port >= kMaxPorts) return;
    SendShort((message & ~0xFu) | (m_echoKey & 0xF) | port << 24, 1u << port, now, -1);
    return;
  }
  for (uint32_t port = 0; port < kMaxPorts; ++port)
    if ((m_echoOutputMask >> port) & 1) SendShort(message | port << 24, m_echoOutputMask, now, -1);
}

void MidiEngine::EnsureInputReader() {
  // The reader is started at most once and runs until the engine is destroyed, so StopRecord and
  // StopEcho leave it going.
  if (m_inputThreadStarted || !m_sequencer || m_sequencer->Inputs().empty() || m_clock->IsSimulated()) return;
  m_inputThreadStarted = true;
  m_sequencer->ConnectInputs();
  m_inputThread = std::thread([this] { InputLoop(); });
}

void MidiEngine::InputLoop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (m_quit) return;
    }
    size_t input = 0;
    uint32_t message = 0;
    // Waits without the engine's lock, and for no more than 50 ms at a time so that m_quit is
    // noticed soon. InjectInput takes the lock itself.
    if (m_sequencer->ReadInput(50, &input, &message)) InjectInput(static_cast<uint32_t>(input), message);
  }
}

// ---- Messages --------------------------------------------------------------------------

void MidiEngine::ResetChannelState() {
  for (auto& p : m_channelFlags) p.fill(0);
  for (auto& p : m_channelTranspose) p.fill(0);
  m_portPercent.fill(100);
  m_globalTranspose = 0;
}

int32_t MidiEngine::MidiMessage(uint32_t message, int32_t parameter) {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_initialised) return 0;
  const int64_t now = m_clock->NowUs();
  // Takes effect at once and does not pass through a buffer. For a short message the parameter is
  // the mask of ports allowed to receive it.
  if (IsCommandWord(message)) ApplyCommand(message, parameter, now, m_running ? TickAt(now) : -1);
  else SendShort(message, static_cast<uint32_t>(parameter), now, -1);
  return 1;
}

void MidiEngine::ApplyCommand(uint32_t word, int32_t parameter, int64_t atUs, int32_t tick) {
  const uint32_t code = word >> 24;
  // Per-channel commands hold the port in bits 16 to 22 and the channel in bits 12 to 15. Other
  // commands read the same bits in their own way.
  const uint32_t port = (word >> 16) & 0x7F;
  const uint32_t channel = (word >> 12) & 0xF;
  switch (code) {
    case kCmdChannelFlags:
      if (port < kMaxPorts) m_channelFlags[port][channel] = static_cast<uint8_t>(word & 0xFF);
      break;
    case kCmdTranspose:
      // Port and channel bits all set mean the global transposition: 0x82FFF00C raises it to 12,
      // while 0x82012FFF sets -1 for port 1, channel 2.
      if (((word >> 12) & 0xFFF) == 0xFFF) m_globalTranspose = SignExtend12(word & 0xFFF);
      else if (port < kMaxPorts) m_channelTranspose[port][channel] = static_cast<int8_t>(SignExtend12(word & 0xFFF));
      break;
    case kCmdVolumePercent:
      // Capped at 100, so this can lower note velocities but not raise them.
      if (port < kMaxPorts) m_portPercent[port] = static_cast<int32_t>(std::min<uint32_t>(word & 0xFFFF, 100));
      break;
    case kCmdDivision: {
      const int32_t value = static_cast<int32_t>((word >> 8) & 0xFFFF);
      if (value <= 0) break;  // keep the previous division
      if (m_running) Reanchor(atUs, TickAt(atUs));
      // The beat keeps its musical length: 480 ticks at 1920 a whole note become 240 at 960.
      if (m_beatTicks > 0)
        m_beatTicks = static_cast<int32_t>(std::max<int64_t>(1, int64_t{m_beatTicks} * value / m_ticksPerWhole));
      m_ticksPerWhole = value;
      break;
    }
    case kCmdTempo: {
      const int32_t value = static_cast<int32_t>(word & 0xFFFFFF);
      if (value <= 0) break;  // keep the previous tempo
      // A record's own tick is exact, where TickAt may round and shift the notes after the change.
      if (m_running) Reanchor(atUs, tick >= 0 ? tick : TickAt(atUs));
      m_tempo = value;
      break;
    }
    case kCmdTempoSlider: {
      // Faster by r, slower by l: the speed is r / l (100 / 200 plays at half speed).
      const int32_t r = static_cast<int32_t>((word >> 12) & 0xFFF);
      const int32_t l = static_cast<int32_t>(word & 0xFFF);
      if (r <= 0 || l <= 0) break;
      if (m_running) Reanchor(atUs, TickAt(atUs));
      // At least 1, because DueUs divides by it: r = 1 with l = 200 would give 0.
      m_tempoPercent = std::max(1, r * 100 / l);
      break;
    }
    case kCmdLoopRestart:
      // The loop's tick takes over at the time this record was due, so lateness in processing does
      // not add up from round to round.
      Reanchor(atUs, static_cast<int32_t>(word & 0xFFFFFF));
      break;
    case kCmdReset:
      ResetChannelState();
      break;
    case kCmdMovePortChannel: {
      // Each key is 11 bits: seven for the port, four for the channel. The settings are copied,
      // and the source keeps its own.
      const uint32_t from = (word >> 12) & 0x7FF, to = word & 0x7FF;
      const uint32_t fp = from >> 4, fc = from & 15, tp = to >> 4, tc = to & 15;
      if (fp < kMaxPorts && tp < kMaxPorts) {
        m_channelFlags[tp][tc] = m_channelFlags[fp][fc];
        m_channelTranspose[tp][tc] = m_channelTranspose[fp][fc];
      }
      break;
    }
    case kCmdDrumKit: {
      // The drum-kit map plays on the first enabled port.
      const uint32_t mask = m_enabledMask ? m_enabledMask : 1;
      uint32_t first = 0;
      while (first < 31 && !((mask >> first) & 1)) ++first;
      SendShort((word & 0xFFFFFF) | first << 24, mask, atUs, tick);
      // A recording from the keyboard takes the drum notes like input of device 0.
      if (m_recording) RecordInputLocked(0, word & 0xFFFFFF, atUs);
      break;
    }
    case kCmdMetronomePort:
      m_metronomePort = (word >> 8) & 0xFFFF;
      break;
    case kCmdMetronomeChannel:
      m_metronomeChannel = (word >> 8) & 0xF;
      break;
    case kCmdPrimaryKey:
    case kCmdSecondaryKey:
      m_clickKey[code == kCmdPrimaryKey ? 0 : 1] = ClickDataByte(word);
      break;
    case kCmdPrimaryVolume:
    case kCmdSecondaryVolume:
      m_clickVolume[code == kCmdPrimaryVolume ? 0 : 1] = ClickDataByte(word);
      break;
    case kCmdLeadIn:
      m_leadInBars = static_cast<int32_t>(std::min<uint32_t>((word >> 8) & 0xFFFF, 64));
      break;
    case kCmdModeMask:
      // Selects the bits that a later kCmdModeValues may change: flags 4 with mask 6 and values 2
      // become 2.
      m_modeMask = static_cast<int32_t>((word >> 8) & 0xFF);
      break;
    case kCmdModeValues:
      // Kept for the next run; a run keeps the flags it was started with.
      m_modeFlags = (m_modeFlags & ~m_modeMask) | (static_cast<int32_t>((word >> 8) & 0xFF) & m_modeMask);
      break;
    case kCmdTimeSignature: {
      const int32_t numerator = static_cast<int32_t>((word >> 16) & 0xFF);
      const int32_t log2 = static_cast<int32_t>((word >> 8) & 0xFF);
      if (numerator <= 0 || log2 > 8) break;
      // The shift turns the note value into ticks: with 1920 ticks a whole note, log2 = 3 gives
      // eighths of 240.
      m_beatTicks = std::max(1, m_ticksPerWhole >> log2);
      m_beatsPerBar = numerator;
      // The new bar starts at the record's own tick, and beats are counted from there.
      m_meterOrigin = tick >= 0 ? tick : (m_running ? TickAt(atUs) : 0);
      AlignNextBeat(m_meterOrigin);
      break;
    }
    case kCmdRecordEcho:
      m_echoKey = (word >> 12) & 0x7FF;
      break;
    default:
      break;
  }
  (void)parameter;
}

void MidiEngine::SendShort(uint32_t message, uint32_t mask, int64_t atUs, int32_t tick) {
  const uint32_t port = message >> 24;
  // The port is in the top byte; a message for a port outside the mask is dropped.
  if (port >= kMaxPorts || !((mask >> port) & 1)) return;
  const uint32_t status = message & 0xF0;
  const uint32_t channel = message & 0x0F;
  uint32_t key = (message >> 8) & 0x7F;
  uint32_t value = (message >> 16) & 0x7F;
  // Looked up by the key as written, before transposition, so that a note-off finds its note-on.
  uint8_t& sounding = m_sounding[(port * 16 + channel) * 128 + key];
  const bool noteOn = status == 0x90 && value > 0;
  const bool noteOff = status == 0x80 || (status == 0x90 && value == 0);
  if (noteOn || status == 0xA0) {
    // Note-offs still pass, so a note sounding when its channel is muted can end.
    if (noteOn && (m_channelFlags[port][channel] & 0x80)) return;  // muted channel
    // Channel 9 is the General MIDI drum channel, where keys choose instruments, so the global
    // transposition does not apply to it.
    const int32_t shifted = static_cast<int32_t>(key) + m_channelTranspose[port][channel] +
                            (channel == 9 ? 0 : m_globalTranspose);
    const uint32_t sent = static_cast<uint32_t>(std::clamp(shifted, 0, 127));
    if (noteOn) {
      // Velocity 100 at 50 per cent is sent as 50. It stays at 1 or more, since 0 would turn the
      // note-on into a note-off.
      if (m_portPercent[port] < 100) value = std::max<uint32_t>(1, value * static_cast<uint32_t>(m_portPercent[port]) / 100);
      sounding = static_cast<uint8_t>(sent + 1);
    }
    key = sent;
  } else if (noteOff) {
    // The key that was really sent is released, even if the transposition has changed since: key
    // 60 sent as 62 ends as 62.
    if (sounding) key = sounding - 1u;
    else key = static_cast<uint32_t>(std::clamp(static_cast<int32_t>(key) + m_channelTranspose[port][channel] +
                                                    (channel == 9 ? 0 : m_globalTranspose),
                                                0, 127));
    sounding = 0;
  }
  DeliverToPort(static_cast<int32_t>(port), status | channel | key << 8 | value << 16,
                atUs, tick);
}

void MidiEngine::DeliverToPort(int32_t port, uint32_t message, int64_t atUs, int32_t tick) {
  // Monitors see the message even when the port has no device.
  for (auto& m : m_monitors) m->Send(message, atUs, tick, port);
  if (port < 0 || static_cast<size_t>(port) >= m_devices.size()) return;
  Device& d = *m_devices[static_cast<size_t>(port)];
  switch (d.kind) {
    case Device::Kind::Synth:
      EnsureSynth();
      // The due time goes along to the synthesiser; the other two kinds get the message without
      // it, when this line of work reaches them.
      if (m_synth) m_synth->Send(message, atUs, tick, port);
      break;
    case Device::Kind::Sequencer:
      if (m_sequencer) m_sequencer->Send(d.sequencerIndex, message);
      break;
    case Device::Kind::Custom:
      if (!d.open || !m_customShortMsg) break;
      // A message the device was not ready for is kept and goes before the newer ones (a
      // lost note-off would leave its note hanging).
      if (!FlushRefused(d) || m_customShortMsg(d.handle, message) == kNotReady) {
        if (d.refused.size() >= kMaxRefused) d.refused.pop_front();
        d.refused.push_back(message);
      }
      break;
  }
}

bool MidiEngine::FlushRefused(Device& d) {
  while (!d.refused.empty()) {
    // Stops at the first refusal, which keeps the order. The caller must have checked that the
    // callback is set and the device open.
    if (m_customShortMsg(d.handle, d.refused.front()) == kNotReady) return false;
    d.refused.pop_front();
  }
  return true;
}

void MidiEngine::SilenceLocked(int64_t atUs) {
  // Silence supersedes a pending release.
  m_releaseOffUs = -1;
  m_releaseMask = 0;
  // Note-offs reach the sequencer and custom ports too, which the Silence calls below do not
  // cover.
  NotesOffLocked(atUs);
  if (m_synth) m_synth->Silence();
  for (auto& m : m_monitors) m->Silence();
}

void MidiEngine::NotesOffLocked(int64_t atUs) {
  for (uint32_t port = 0; port < kMaxPorts; ++port)
    for (uint32_t channel = 0; channel < 16; ++channel)
      for (uint32_t key = 0; key < 128; ++key) {
        // The port masks are not consulted, so notes on ports disabled since they began are ended
        // as well.
        uint8_t& s = m_sounding[(port * 16 + channel) * 128 + key];
        if (!s) continue;
        const uint32_t sent = s - 1u;
        s = 0;
        DeliverToPort(static_cast<int32_t>(port), 0x80 | channel | sent << 8, atUs, -1);
      }
}

void MidiEngine::AddMonitor(std::shared_ptr<IMidiOutput> monitor) {
  std::lock_guard<std::mutex> g(m_lock);
  m_monitors.push_back(std::move(monitor));
}

void MidiEngine::RemoveMonitor(const IMidiOutput* monitor) {
  std::lock_guard<std::mutex> g(m_lock);
  // Sends happen under the same lock, so once this returns the monitor gets no further calls from
  // the engine.
  m_monitors.erase(std::remove_if(m_monitors.begin(), m_monitors.end(),
                                  [monitor](const auto& m) { return m.get() == monitor; }),
                   m_monitors.end());
}

// ---- Playing ---------------------------------------------------------------------------

void MidiEngine::Process() {
  std::lock_guard<std::mutex> g(m_lock);
  ProcessLocked(m_clock->NowUs());
}

void MidiEngine::ProcessLocked(int64_t now) {
  // Refused messages are tried again on each pass, even with no run going.
  if (m_customShortMsg)
    for (auto& d : m_devices)
      if (d->kind == Device::Kind::Custom && d->open && !d->refused.empty()) FlushRefused(*d);
  ReleaseTailLocked(now);
  if (!m_running) return;
  Buffer* b = FindBuffer(m_playBuffer);
  if (!b) return;
  while (m_running && b->count > 0) {
    const TimerRecord r = b->Front();
    int64_t due;
    if (m_scrubbing) {
      // Scrubbing plays records up to the scrub position, in the buffer's direction, all stamped
      // with the present time.
      if (b->direction > 0 ? r.tick > m_scrubTick : r.tick < m_scrubTick) break;
      due = now;
    } else {
      // Worked out afresh for each record, because a tempo or loop command just applied moves the
      // ones after it.
      due = DueUs(r.tick);
      if (due > now) break;
    }
    b->Pop();
    m_playedSinceEnd = true;
    const uint32_t message = b->direction > 0 ? r.forward : r.backward;
    // Clicks due before this record sound first; one at its very time follows it, so that
    // a time signature there starts the new grid.
    if (!m_scrubbing) ClickLocked(due - 1);
    if (message) {
      if (IsCommandWord(message)) ApplyCommand(message, 0, due, r.tick);
      else SendShort(message, m_outputMask, due, r.tick);
    }
    // One cookie is kept: a later one replaces an earlier one not yet reported.
    if (r.cookie || r.cookie2) {
      m_takenTick = r.tick;
      m_takenCookie = uint64_t{r.cookie} | uint64_t{r.cookie2} << 32;
      m_takenWaiting = true;
    }
  }
  ClickLocked(now);
  if (m_takenWaiting && m_takenArmed) {
    m_takenWaiting = false;
    m_takenArmed = false;
    Post(kMsgTakenEvent, m_takenTick, static_cast<int64_t>(m_takenCookie));
  }
  if (b->count == 0) {
    // A buffer that is empty before its first record is not an end, so something must have been
    // played first.
    if (m_playedSinceEnd && !m_endPosted && !m_endWaiting) {
      // The end follows the report of the last cookie, so the caller always sees it.
      if (m_takenWaiting) {
        m_endWaiting = true;
      } else {
        m_endPosted = true;
        Post(kMsgBufferEvent, 0, 0);
      }
    }
  } else if (b->count < kLowWater && !m_lowPosted) {
    m_lowPosted = true;
    Post(kMsgBufferEvent, 0, 0);
  }
  if (m_periodArmed && now - m_lastPeriodUs >= kPeriodUs) {
    m_periodArmed = false;
    m_lastPeriodUs = now;
    // During a lead-in the position stays at the start.
    Post(kMsgPeriod, 0, m_scrubbing ? m_scrubTick : std::max(TickAt(now), m_runStartTick));
  }
}

void MidiEngine::ScheduleLoop() {
  // A real-time priority where the system grants one (a desktop's rtkit limits, or
  // privileges); otherwise the thread runs as it is.
  sched_param param{};
  // A refusal is ignored, so the thread also works without the privilege.
  param.sched_priority = std::max(sched_get_priority_min(SCHED_FIFO), 10);
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  std::unique_lock<std::mutex> lock(m_lock);
  while (!m_quit) {
    const int64_t now = m_clock->NowUs();
    ProcessLocked(now);
    if (!m_running) {
      // With no run the thread sleeps until the pending release is due, or until Wake if there is
      // none.
      if (m_releaseOffUs >= 0) m_wake.wait_for(lock, std::chrono::microseconds(std::max<int64_t>(m_releaseOffUs - now, 1)));
      else m_wake.wait(lock);
      continue;
    }
    // Sleep until shortly before the next record is due, then yield until it is: a
    // sleeping thread wakes late by tens of microseconds or more.
    int64_t next = now + 5000;
    bool exact = false;
    if (Buffer* b = FindBuffer(m_playBuffer); b && b->count > 0 && !m_scrubbing) {
      const int64_t due = DueUs(b->Front().tick);
      if (due < next) {
        next = due;
        exact = true;
      }
    }
    if (ClicksOn() && NextClickUs() < next) {
      next = NextClickUs();
      exact = true;
    }
    // Not marked exact: a click that ends slightly late does no harm.
    if (m_clickOffUs >= 0 && m_clickOffUs < next) next = m_clickOffUs;
    // Wakes 300 us early for exact deadlines: a record due in 2000 us gives a sleep of 1700 us,
    // and the rest is spent yielding.
    const int64_t wait = next - now - (exact ? 300 : 0);
    if (wait > 0) {
      m_wake.wait_for(lock, std::chrono::microseconds(wait));
    } else if (exact && next > now) {
      // Released while yielding, so that other threads can get at the engine during the last
      // moments.
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
    }
  }
}

}  // namespace cant::midi
