#pragma once
// The binding to the playback engine (platform/midi): the engine is made once at start-up,
// right after the playback window; every call goes through one wrapper per entry, which
// does nothing and answers 0 while no engine is bound (IsBufFull answers 1, so every
// filling loop stops at once). Also the packers of the engine's command words.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace cant::midi {
class MidiEngine;
class IEngineNotifier;
class IEngineClock;
class CaptureOutput;
struct TimerRecord;
struct MidiOutCaps;
}  // namespace cant::midi

// ---- Command words -----------------------------------------------------------------------
inline uint32_t PackPortChannel(int32_t port, int32_t channel) {
  return (static_cast<uint32_t>(port) & 0x7F) << 4 | (static_cast<uint32_t>(channel) & 0xF);
}
inline uint32_t PackDllChannelCommand(uint32_t code, int32_t port, int32_t channel, int32_t value) {
  return code << 24 | (static_cast<uint32_t>(port) & 0x7F) << 16 | (static_cast<uint32_t>(channel) & 0xF) << 12 |
         (static_cast<uint32_t>(value) & 0xFFF);
}
inline uint32_t PackDllCommand12x12(uint32_t code, int32_t a, int32_t b) {
  return code << 24 | (static_cast<uint32_t>(a) & 0xFFF) << 12 | (static_cast<uint32_t>(b) & 0xFFF);
}
inline uint32_t PackDllPortCommand(uint32_t code, int32_t port, uint32_t value) {
  return code << 24 | (static_cast<uint32_t>(port) & 0x7F) << 16 | (value & 0xFFFF);
}
inline uint32_t PackDllMessage(uint32_t code, uint32_t value) { return code << 24 | (value & 0xFFFFFF); }
inline uint32_t PackDllValueCommand(uint32_t code, uint32_t value) { return code << 24 | (value & 0xFFFF) << 8; }

// ---- The binding -------------------------------------------------------------------------
// Makes the engine; the default makes one on the real clock playing through the machine's
// audio. Tests install their own (simulated clock, offline synthesiser); a factory that
// returns null stands for an engine that cannot be had.
using TimerEngineFactory = std::function<std::unique_ptr<cant::midi::MidiEngine>()>;
void SetTimerEngineFactory(TimerEngineFactory factory);
// Makes later engines run offline on `clock` (not owned) with `capture` recording every
// message they send, and the built-in synthesiser rendering only when asked (`sound`) or not
// at all: the offline harness and the tests play this way.
void UseOfflineTimerEngine(cant::midi::IEngineClock* clock, std::shared_ptr<cant::midi::CaptureOutput> capture,
                           bool sound);
// Where the binding's messages go (string 44178); the default writes them to stderr. The
// application installs its message box.
void SetTimerMessageHandler(std::function<void(const std::string&)> handler);
// Shows a message of playback through that handler.
void ShowTimerMessage(const std::string& text);

class CTimerDllBinding {
 public:
  cant::midi::MidiEngine* engine = nullptr;
};

// Start-up: binds the engine with the playback window as the target of its notifications.
void InitTimerDll(cant::midi::IEngineNotifier* window);
bool LoadTimerDll(cant::midi::IEngineNotifier* window);
bool BindTimerDllEntries(cant::midi::MidiEngine* engine, cant::midi::IEngineNotifier* window);
// Program exit: lets the engine shut down and frees it.
void FreeTimerDll();
bool IsTimerDllLoaded();
cant::midi::MidiEngine* GetTimerEngine();

// The custom output device's eight callbacks, registered with the engine when it is bound:
// those of the VST instrument player (CNativeSoundsPlayer).
struct CustomMidiOutCallbacks {
  uint32_t (*getNumDevs)() = nullptr;
  uint32_t (*getDevCaps)(uintptr_t, cant::midi::MidiOutCaps*, uint32_t) = nullptr;
  uint32_t (*open)(uintptr_t*, uint32_t) = nullptr;
  uint32_t (*close)(uintptr_t) = nullptr;
  uint32_t (*reset)(uintptr_t) = nullptr;
  uint32_t (*shortMsg)(uintptr_t, uint32_t) = nullptr;
  uint32_t (*volume)(uintptr_t, uint32_t) = nullptr;  // both get and set volume
};
void SetCustomMidiOutCallbacks(const CustomMidiOutCallbacks& callbacks);

// ---- Wrappers ------------------------------------------------------------------------------
int32_t DllSetTimerData(int32_t play, int32_t sectionMs, int32_t beatMs, int32_t reserved, int32_t startTick,
                        cant::midi::IEngineNotifier* window, uint32_t buffer, int32_t flags, uint32_t mask);
int32_t DllStartTimer(int32_t play, int32_t sectionMs, int32_t beatMs, int32_t reserved, int32_t startTick,
                      cant::midi::IEngineNotifier* window, uint32_t buffer, int32_t flags, uint32_t mask);
int32_t DllStopTimer();
// The tick the running engine has reached now; -1 when it does not run.
int32_t DllGetPlayedTick();
int32_t DllStopTimerAtEnd();
int32_t DllEnableSound(uint32_t mask);
// True when a port of the mask plays through the built-in synthesiser while no sound device
// could be opened for it (false when unbound).
bool DllPlaysUnheard(uint32_t mask);
int32_t DllAllNotesOff();
int32_t DllMidiMessage(uint32_t message, int32_t parameter);
// Sees every message and command given to DllMidiMessage before the engine does (the tests
// watch the commands' order with it); an empty function stops watching.
using DllMessageWatcher = std::function<void(uint32_t message, int32_t parameter)>;
void SetDllMessageWatcher(DllMessageWatcher watcher);
int32_t DllGoToTime(int32_t tick, cant::midi::IEngineNotifier* window, uint32_t buffer, int32_t reserved);
int32_t DllStopRecord();
int32_t DllStartRecord(int32_t play, cant::midi::IEngineNotifier* window, uint32_t playBuffer, uint32_t recordBuffer,
                       int32_t startTick, int32_t endTick, int32_t synchro, uint32_t inputMask);
bool DllStartEcho(uint32_t inputMask, uint32_t outputMask);
bool DllStopEcho();
uint32_t DllAllocCircularBuffer(int32_t size);
int32_t DllClearCircularBuffer(uint32_t buffer);
int32_t DllFreeCircularBuffer(uint32_t buffer);
int32_t DllIsBufFull(uint32_t buffer);
int32_t DllPutEvent(uint32_t buffer, const cant::midi::TimerRecord* record);
int32_t DllGetEvent(uint32_t buffer, cant::midi::TimerRecord* record);
int32_t DllGetLastPutTime(uint32_t buffer);
int32_t DllCBufSetDir(uint32_t buffer, int32_t direction);
int32_t DllSetPendingPeriod(uint32_t buffer);
int32_t DllSetPendingTakenEvent(uint32_t buffer);
int32_t DllSetPendingInputEvent(uint32_t buffer);
uint32_t DllMidiOutGetNumDevs();
uint32_t DllMidiOutGetDevCaps(uint32_t device, cant::midi::MidiOutCaps* caps, uint32_t size);
uint32_t DllMidiInGetNumDevs();
std::string DllMidiInGetName(uint32_t device);
