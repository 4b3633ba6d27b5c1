#pragma once
// The playback engine: MIDI outputs, the playback clock and circular event buffers.
//
// Callers fill a play buffer with timed records (ticks), start the timer, and the engine
// sends each record's message to the enabled output ports when its time comes, turning
// ticks into time with the division and tempo it was given and with the tempo records it
// meets. It reports what it did through posted notifications (EngineTypes.h); each kind is
// sent once and then waits for its SetPending_ call.
//
// Threads: every entry point may be called from any thread. With a real clock a scheduler
// thread of the engine plays the records; with a simulated clock the owner calls Process()
// after moving the clock. Outputs and notifiers are called with the engine's lock held and
// must only queue their work.
#include <array>
#include <condition_variable>
#include <future>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/EngineTypes.h"

namespace cant::midi {

class SynthOutput;
class AlsaSequencer;

// Callbacks of a custom output device, with the classic MIDI-out signatures and result
// codes (0 success, 2 bad device, 4 allocated, 5 invalid handle, 7 no memory, 8 not
// supported, 11 invalid parameter, 65 still playing, 67 not ready, 68 no device).
using CustomGetNumDevsProc = uint32_t (*)();
using CustomGetDevCapsProc = uint32_t (*)(uintptr_t device, MidiOutCaps* caps, uint32_t size);
using CustomOpenProc = uint32_t (*)(uintptr_t* handle, uint32_t device);
using CustomCloseProc = uint32_t (*)(uintptr_t handle);
using CustomResetProc = uint32_t (*)(uintptr_t handle);
using CustomShortMsgProc = uint32_t (*)(uintptr_t handle, uint32_t message);
using CustomVolumeProc = uint32_t (*)(uintptr_t handle, uint32_t volume);
constexpr uint32_t kNotReady = 67;

struct EngineOptions {
  // The clock (not owned; a real clock of the engine's own when null).
  IEngineClock* clock = nullptr;
  // How the built-in synthesiser sounds: through the machine's audio (ALSA, else a paced
  // null sink), only when its owner renders it (RenderSynthUntil), or not at all.
  enum class SynthMode { Realtime, Offline, None } synthMode = SynthMode::Realtime;
  std::string soundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
  int sampleRate = 44100;
  // The ALSA playback device of the realtime synthesiser.
  std::string audioDevice = "default";
  // Look for ALSA sequencer ports.
  bool useSequencer = true;
  // Makes InitializeDll fail (tests of the missing-engine path).
  bool failInitialisation = false;
};

class MidiEngine {
 public:
  explicit MidiEngine(EngineOptions options = {});
  ~MidiEngine();
  MidiEngine(const MidiEngine&) = delete;
  MidiEngine& operator=(const MidiEngine&) = delete;

  // ---- Entry points -------------------------------------------------------------------
  // 1 = ready.
  int32_t InitializeDll(IEngineNotifier* window);
  void BeforeFreeDll();
  int32_t SetTimerData(int32_t play, int32_t sectionMs, int32_t beatMs, int32_t reserved, int32_t startTick,
                       IEngineNotifier* window, uint32_t buffer, int32_t modeFlags, uint32_t outputMask);
  int32_t StartTimer(int32_t play, int32_t sectionMs, int32_t beatMs, int32_t reserved, int32_t startTick,
                     IEngineNotifier* window, uint32_t buffer, int32_t modeFlags, uint32_t outputMask);
  int32_t StopTimer();
  // Ends a run that reached the end of its song or range: the notes still sounding are
  // released with note-offs (their release rings on), and once the longest release is over
  // every channel of the run's ports gets all-notes-off. Nothing is cut with all-sounds-off.
  int32_t StopTimerAtEnd();
  int32_t EnableSound(uint32_t outputMask);
  int32_t DisableSound();
  int32_t AllNotesOff();
  int32_t MidiMessage(uint32_t message, int32_t parameter);
  int32_t GoToTime(int32_t tick, IEngineNotifier* window, uint32_t buffer, int32_t reserved);
  int32_t StartRecord(int32_t play, IEngineNotifier* window, uint32_t playBuffer, uint32_t recordBuffer,
                      int32_t startTick, int32_t endTick, int32_t synchro, uint32_t inputMask);
  int32_t StopRecord();
  int32_t StartEcho(uint32_t inputMask, uint32_t outputMask);
  int32_t StopEcho();

  uint32_t AllocCircularBuffer(int32_t size);
  int32_t ClearCircularBuffer(uint32_t buffer);
  int32_t FreeCircularBuffer(uint32_t buffer);
  int32_t IsBufFull(uint32_t buffer);
  int32_t IsBufEmpty(uint32_t buffer);
  int32_t PutEvent(uint32_t buffer, const TimerRecord* record);
  // Takes the oldest record; non-zero low 16 bits when one was there.
  int32_t GetEvent(uint32_t buffer, TimerRecord* record);
  int32_t GetLastPutTime(uint32_t buffer);
  int32_t CBufGetDir(uint32_t buffer);
  int32_t CBufSetDir(uint32_t buffer, int32_t direction);

  int32_t SetPending_WM_PERIOD(uint32_t buffer, int32_t reserved);
  int32_t SetPending_WM_TAKENEVENT(uint32_t buffer, int32_t reserved);
  int32_t SetPending_WM_INPUTEVENT(uint32_t buffer, int32_t reserved);

  uint32_t MidiOutGetNumDevs();
  uint32_t MidiOutGetDevCapsA(uint32_t device, MidiOutCaps* caps, uint32_t size);
  uint32_t MidiInGetNumDevs();
  std::string MidiInGetName(uint32_t device);

  void RegisterCustomMidiOutGetNumDevsProc(CustomGetNumDevsProc proc);
  void RegisterCustomMidiOutGetDevCapsAProc(CustomGetDevCapsProc proc);
  void RegisterCustomMidiOutOpenProc(CustomOpenProc proc);
  void RegisterCustomMidiOutCloseProc(CustomCloseProc proc);
  void RegisterCustomMidiOutResetProc(CustomResetProc proc);
  void RegisterCustomMidiOutShortMsgProc(CustomShortMsgProc proc);
  void RegisterCustomMidiOutGetVolumeProc(CustomVolumeProc proc);
  void RegisterCustomMidiOutSetVolumeProc(CustomVolumeProc proc);

  // ---- Owner's controls -----------------------------------------------------------------
  IEngineClock& Clock() const { return *m_clock; }
  // Plays what is due at the clock's time (simulated clock; the real clock has a thread).
  void Process();
  // Every message sent to an enabled port also goes to the monitors (capture, WAV tap).
  void AddMonitor(std::shared_ptr<IMidiOutput> monitor);
  void RemoveMonitor(const IMidiOutput* monitor);
  // The built-in synthesiser, null when it is not used or could not start.
  SynthOutput* Synth();
  // True when a port of `outputMask` plays through the built-in synthesiser and nobody can
  // hear it: it renders in real time but no sound device opened.
  bool PlaysUnheard(uint32_t outputMask);
  // Offline synthesiser: renders up to the clock time into its sink.
  void RenderSynthUntil(int64_t us);
  // A short message that arrived at input device `device` (from the sequencer's reader
  // thread, or from tests): recorded while a recording takes that device, echoed while
  // thru takes it.
  void InjectInput(uint32_t device, uint32_t message);
  // The current tick of the running timer.
  int32_t CurrentTick() const;
  bool IsRunning() const;

 private:
  struct Buffer;
  struct Device;
  struct PortState;

  Buffer* FindBuffer(uint32_t handle);
  void ScheduleLoop();
  void ProcessLocked(int64_t now);
  int64_t DueUs(int32_t tick) const;
  int32_t TickAt(int64_t us) const;
  void Reanchor(int64_t us, int32_t tick);
  void ApplyCommand(uint32_t word, int32_t parameter, int64_t atUs, int32_t tick);
  void SendShort(uint32_t message, uint32_t mask, int64_t atUs, int32_t tick);
  void DeliverToPort(int32_t port, uint32_t message, int64_t atUs, int32_t tick);
  void SilenceLocked(int64_t atUs);
  // Note-offs for every sounding key, sent at `atUs`.
  void NotesOffLocked(int64_t atUs);
  // Sends the all-notes-off that StopTimerAtEnd put off, once its time has come, or at
  // once when `early` (a new run starts: the old run's all-notes-off would cut its notes).
  void ReleaseTailLocked(int64_t now, bool early = false);
  void ResetChannelState();
  void Post(uint32_t message, int64_t wParam, int64_t lParam);
  void BuildDevices();
  // Makes the synthesiser; on the real clock the SoundFont loads in the background unless
  // `wait` asks for it now.
  void EnsureSynth(bool wait = true);
  // The synthesiser, when the run's output ports or its metronome play through it.
  void EnsureRunSynth();
  void UpdateOpenDevices();
  // Opens and closes the custom devices as the enabled ports ask, with the lock released
  // around each call; returns with it held.
  void SyncCustomDevices(std::unique_lock<std::mutex>& lock);
  // Sends the device's refused messages in order; false when it is still not ready.
  bool FlushRefused(Device& d);
  void Wake();
  // Metronome: the beat grid of the run and the clicks due at `now`.
  void SetBeatGrid(int32_t sectionMs, int32_t beatMs);
  void AlignNextBeat(int32_t fromTick);
  bool ClicksOn() const;
  int64_t NextClickUs() const;
  void ClickLocked(int64_t now);
  void ClickOffLocked(int64_t atUs);
  void StartTimerLocked(int32_t startTick, int32_t modeFlags, uint32_t outputMask);
  void EchoLocked(uint32_t device, uint32_t message, int64_t now);
  // Puts a message into the record buffer of the running recording at the current tick.
  void RecordInputLocked(uint32_t device, uint32_t message, int64_t now);
  void EnsureInputReader();
  void InputLoop();

  EngineOptions m_options;
  std::unique_ptr<IEngineClock> m_ownClock;
  IEngineClock* m_clock;

  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  std::thread m_thread;
  bool m_quit = false;
  bool m_initialised = false;

  std::map<uint32_t, std::unique_ptr<Buffer>> m_buffers;
  uint32_t m_nextBuffer = 1;

  // The run.
  bool m_running = false;
  // A run set up by SetTimerData: the position moves only by GoToTime (scrubbing), and the
  // records between the old and the new position play at once.
  bool m_scrubbing = false;
  int32_t m_scrubTick = 0;
  IEngineNotifier* m_window = nullptr;
  uint32_t m_playBuffer = 0;
  uint32_t m_outputMask = 0;
  uint32_t m_enabledMask = 0;
  int32_t m_ticksPerWhole = 480;
  int32_t m_tempo = 500000;  // microseconds per quarter
  int32_t m_tempoPercent = 100;
  int64_t m_anchorUs = 0;
  int32_t m_anchorTick = 0;
  bool m_periodArmed = false;
  int64_t m_lastPeriodUs = 0;
  bool m_takenArmed = false;
  bool m_takenWaiting = false;  // a played cookie not yet reported
  int32_t m_takenTick = 0;
  uint64_t m_takenCookie = 0;
  bool m_lowPosted = false;
  bool m_endPosted = false;
  bool m_endWaiting = false;  // the buffer played out; 0x508 follows the last 0x507
  bool m_playedSinceEnd = false;
  // All-notes-off due after a run's end (StopTimerAtEnd): its time (-1 none) and ports.
  int64_t m_releaseOffUs = -1;
  uint32_t m_releaseMask = 0;

  // Channel state of the 32 ports.
  std::array<std::array<uint8_t, 16>, 32> m_channelFlags{};
  std::array<std::array<int8_t, 16>, 32> m_channelTranspose{};
  int32_t m_globalTranspose = 0;
  std::array<int32_t, 32> m_portPercent{};
  std::array<uint16_t, 32 * 16> m_moved{};  // key + 1 of the port and channel a key moved to
  // Sounding notes: the key each (port, channel, key) was sent as, + 1.
  std::vector<uint8_t> m_sounding;

  std::vector<std::unique_ptr<Device>> m_devices;  // index = port number
  std::vector<std::shared_ptr<IMidiOutput>> m_monitors;
  std::shared_ptr<SynthOutput> m_synth;
  bool m_synthTried = false;
  std::future<std::shared_ptr<SynthOutput>> m_synthLoading;
  std::unique_ptr<AlsaSequencer> m_sequencer;

  // Metronome settings (commands 0x8A-0x90) and mode flags (0x91/0x92; bit 0 external
  // timer, bit 1 primary beat, bit 2 secondary beat).
  uint32_t m_metronomePort = 9;
  uint32_t m_metronomeChannel = 9;
  std::array<uint32_t, 2> m_clickKey{42, 42};
  std::array<uint32_t, 2> m_clickVolume{120, 90};
  int32_t m_leadInBars = 0;
  int32_t m_modeFlags = 0;
  int32_t m_modeMask = 0;
  // The run's flags and beat grid: beats of m_beatTicks from m_meterOrigin, m_beatsPerBar
  // to the bar; m_nextBeat counts beats from the origin.
  int32_t m_runFlags = 0;
  int32_t m_timerDataFlags = 0;
  int32_t m_beatTicks = 0;
  int32_t m_beatsPerBar = 4;
  int32_t m_meterOrigin = 0;
  int64_t m_nextBeat = 0;
  int32_t m_runStartTick = 0;
  int64_t m_clickOffUs = -1;
  uint32_t m_clickOffMessage = 0;
  int32_t m_clickPort = -1;

  // Recording and thru.
  bool m_recording = false;
  bool m_waitingForSynchro = false;
  uint32_t m_recordBuffer = 0;
  uint32_t m_recordInputMask = 0;  // bit i = input device i
  int32_t m_recordEndTick = -1;
  bool m_inputArmed = false;
  bool m_echo = false;
  uint32_t m_echoInputMask = 0;  // bit i + 1 = input device i
  uint32_t m_echoOutputMask = 0;
  uint32_t m_echoKey = 0x7FF;  // port << 4 | channel the input is echoed to, 0x7FF = as it came
  std::thread m_inputThread;
  bool m_inputThreadStarted = false;

  CustomGetNumDevsProc m_customNumDevs = nullptr;
  CustomGetDevCapsProc m_customCaps = nullptr;
  CustomOpenProc m_customOpen = nullptr;
  CustomCloseProc m_customClose = nullptr;
  CustomResetProc m_customReset = nullptr;
  CustomShortMsgProc m_customShortMsg = nullptr;
  CustomVolumeProc m_customGetVolume = nullptr;
  CustomVolumeProc m_customSetVolume = nullptr;
  std::vector<uintptr_t> m_customToClose;  // custom devices gone from the list, still open
};

}  // namespace cant::midi
