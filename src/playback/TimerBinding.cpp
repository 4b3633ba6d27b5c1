/*
 * Gives the rest of the program plain functions in front of one MIDI engine. LoadTimerDll creates
 * the engine through the installed factory or by default, binds it with the custom output
 * callbacks and takes ownership; the wrappers then forward to it through g_binding. The factory
 * and the callbacks must be set before loading, because they are read at that moment. With no
 * engine bound, the wrappers return a fixed answer instead of failing.
 */
#include "playback/TimerBinding.h"

#include <cstdio>

#include "base/StringTable.h"
#include "platform/midi/CaptureOutput.h"
#include "platform/midi/MidiEngine.h"

using cant::midi::MidiEngine;

namespace {

constexpr uint32_t kStrEngineMissing = 44178;
constexpr const char* kEngineName = "Cantorelle MIDI engine";

// The settings live in function-local statics, created on first use, so they can be set during the
// start-up of other static objects.
TimerEngineFactory& Factory() {
  static TimerEngineFactory f;
  return f;
}
std::function<void(const std::string&)>& MessageHandler() {
  static std::function<void(const std::string&)> h;
  return h;
}
CustomMidiOutCallbacks& Custom() {
  static CustomMidiOutCallbacks c;
  return c;
}
// Holds a plain pointer that does not own the engine; a null engine means not loaded.
CTimerDllBinding g_binding;

// The loaded engine. Objects with static lifetime (the application's playback) may still free
// the engine during exit after this holder is gone (an X connection lost ends the program
// through exit()): the holder unbinds the engine when it goes, so their FreeTimerDll finds
// nothing to free.
struct OwnedEngine {
  std::unique_ptr<MidiEngine> engine;
  ~OwnedEngine() {
    // The binding is cleared only if it still points to this engine, which is told to shut down
    // before the member destroys it.
    if (engine && g_binding.engine == engine.get()) {
      engine->BeforeFreeDll();
      g_binding.engine = nullptr;
    }
  }
};
std::unique_ptr<MidiEngine>& Owned() {
  static OwnedEngine owned;
  return owned.engine;
}

void ShowEngineMissing() {
  std::string text = cant::LoadString(kStrEngineMissing);
  // The name goes in at the first %s; a text without one is shown unchanged.
  if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, kEngineName);
  ShowTimerMessage(text);
}

}  // namespace

void ShowTimerMessage(const std::string& text) {
  if (MessageHandler()) MessageHandler()(text);
  else std::fprintf(stderr, "%s\n", text.c_str());
}

void SetTimerEngineFactory(TimerEngineFactory factory) { Factory() = std::move(factory); }

void UseOfflineTimerEngine(cant::midi::IEngineClock* clock, std::shared_ptr<cant::midi::CaptureOutput> capture,
                           bool sound) {
  // Nothing is built here: the lambda runs at the next load. The clock is kept as a plain pointer
  // and must live until then and as long as the engine uses it, while the capture is shared.
  SetTimerEngineFactory([clock, capture = std::move(capture), sound] {
    cant::midi::EngineOptions o;
    o.clock = clock;
    o.synthMode = sound ? cant::midi::EngineOptions::SynthMode::Offline : cant::midi::EngineOptions::SynthMode::None;
    auto engine = std::make_unique<cant::midi::MidiEngine>(o);
    engine->AddMonitor(capture);
    return engine;
  });
}
void SetTimerMessageHandler(std::function<void(const std::string&)> handler) { MessageHandler() = std::move(handler); }
void SetCustomMidiOutCallbacks(const CustomMidiOutCallbacks& callbacks) { Custom() = callbacks; }

void InitTimerDll(cant::midi::IEngineNotifier* window) { LoadTimerDll(window); }

// A second call returns true without looking at its window, so changing that needs FreeTimerDll
// first.
bool LoadTimerDll(cant::midi::IEngineNotifier* window) {
  if (g_binding.engine) return true;
  std::unique_ptr<MidiEngine> engine = Factory() ? Factory()() : std::make_unique<MidiEngine>();
  // On failure the local pointer destroys the engine and nothing stays bound, so a later call
  // tries again.
  if (!engine || !BindTimerDllEntries(engine.get(), window)) {
    // The engine cannot be had: say so once; every wrapper then answers 0.
    ShowEngineMissing();
    return false;
  }
  Owned() = std::move(engine);
  g_binding.engine = Owned().get();
  return true;
}

// The callbacks are registered before InitializeDll, so they are in place when it runs. The one
// volume callback serves both reading and setting, and 1 is the engine's answer for success.
bool BindTimerDllEntries(MidiEngine* engine, cant::midi::IEngineNotifier* window) {
  const CustomMidiOutCallbacks& c = Custom();
  engine->RegisterCustomMidiOutGetNumDevsProc(c.getNumDevs);
  engine->RegisterCustomMidiOutGetDevCapsAProc(c.getDevCaps);
  engine->RegisterCustomMidiOutOpenProc(c.open);
  engine->RegisterCustomMidiOutCloseProc(c.close);
  engine->RegisterCustomMidiOutResetProc(c.reset);
  engine->RegisterCustomMidiOutShortMsgProc(c.shortMsg);
  engine->RegisterCustomMidiOutGetVolumeProc(c.volume);
  engine->RegisterCustomMidiOutSetVolumeProc(c.volume);
  return engine->InitializeDll(window) == 1;
}

// The order matters: the engine is told first, then unbound so that wrappers stop reaching it, and
// destroyed last. A second call finds nothing bound and returns.
void FreeTimerDll() {
  if (!g_binding.engine) return;
  g_binding.engine->BeforeFreeDll();
  g_binding.engine = nullptr;
  Owned().reset();
}

bool IsTimerDllLoaded() { return g_binding.engine != nullptr; }
MidiEngine* GetTimerEngine() { return g_binding.engine; }

// The expression is evaluated only with an engine bound, so it may dereference the pointer freely.
#define CANT_BOUND(expr) (g_binding.engine ? (expr) : 0)
int32_t DllSetTimerData(int32_t play, int32_t s, int32_t b, int32_t r, int32_t t, cant::midi::IEngineNotifier* w,
                        uint32_t buf, int32_t f, uint32_t m) {
  return CANT_BOUND(g_binding.engine->SetTimerData(play, s, b, r, t, w, buf, f, m));
}
int32_t DllStartTimer(int32_t play, int32_t s, int32_t b, int32_t r, int32_t t, cant::midi::IEngineNotifier* w,
                      uint32_t buf, int32_t f, uint32_t m) {
  return CANT_BOUND(g_binding.engine->StartTimer(play, s, b, r, t, w, buf, f, m));
}
int32_t DllStopTimer() { return CANT_BOUND(g_binding.engine->StopTimer()); }
// Uses -1 rather than 0 for no engine or a stopped one, since 0 is a real tick.
int32_t DllGetPlayedTick() {
  if (!g_binding.engine || !g_binding.engine->IsRunning()) return -1;
  return g_binding.engine->CurrentTick();
}
int32_t DllStopTimerAtEnd() { return CANT_BOUND(g_binding.engine->StopTimerAtEnd()); }
int32_t DllEnableSound(uint32_t mask) { return CANT_BOUND(g_binding.engine->EnableSound(mask)); }
bool DllPlaysUnheard(uint32_t mask) { return g_binding.engine && g_binding.engine->PlaysUnheard(mask); }
int32_t DllAllNotesOff() { return CANT_BOUND(g_binding.engine->AllNotesOff()); }
namespace {
// This static is separate from the engine, so a watcher can be installed before loading and
// outlasts a reload.
DllMessageWatcher& MessageWatcher() {
  static DllMessageWatcher watcher;
  return watcher;
}
}  // namespace
void SetDllMessageWatcher(DllMessageWatcher watcher) { MessageWatcher() = std::move(watcher); }
int32_t DllMidiMessage(uint32_t message, int32_t parameter) {
  // The watcher sees the message before the engine does, and also when no engine is bound.
  if (const DllMessageWatcher& watcher = MessageWatcher()) watcher(message, parameter);
  return CANT_BOUND(g_binding.engine->MidiMessage(message, parameter));
}
int32_t DllGoToTime(int32_t tick, cant::midi::IEngineNotifier* w, uint32_t buffer, int32_t r) {
  return CANT_BOUND(g_binding.engine->GoToTime(tick, w, buffer, r));
}
int32_t DllStopRecord() { return CANT_BOUND(g_binding.engine->StopRecord()); }
int32_t DllStartRecord(int32_t play, cant::midi::IEngineNotifier* w, uint32_t pb, uint32_t rb, int32_t st, int32_t et,
                       int32_t sy, uint32_t im) {
  return CANT_BOUND(g_binding.engine->StartRecord(play, w, pb, rb, st, et, sy, im));
}
// The echo calls turn the engine's result into a bool, with 1 alone counting as success.
bool DllStartEcho(uint32_t in, uint32_t out) { return g_binding.engine && g_binding.engine->StartEcho(in, out) == 1; }
bool DllStopEcho() { return g_binding.engine && g_binding.engine->StopEcho() == 1; }
uint32_t DllAllocCircularBuffer(int32_t size) { return CANT_BOUND(g_binding.engine->AllocCircularBuffer(size)); }
int32_t DllClearCircularBuffer(uint32_t b) { return CANT_BOUND(g_binding.engine->ClearCircularBuffer(b)); }
int32_t DllFreeCircularBuffer(uint32_t b) { return CANT_BOUND(g_binding.engine->FreeCircularBuffer(b)); }
// Answers full when there is no engine, unlike the wrappers around it: a 0 would invite callers
// that put until full to go on.
int32_t DllIsBufFull(uint32_t b) { return g_binding.engine ? g_binding.engine->IsBufFull(b) : 1; }
int32_t DllPutEvent(uint32_t b, const cant::midi::TimerRecord* r) {
  return CANT_BOUND(g_binding.engine->PutEvent(b, r));
}
int32_t DllGetEvent(uint32_t b, cant::midi::TimerRecord* r) { return CANT_BOUND(g_binding.engine->GetEvent(b, r)); }
int32_t DllGetLastPutTime(uint32_t b) { return CANT_BOUND(g_binding.engine->GetLastPutTime(b)); }
int32_t DllCBufSetDir(uint32_t b, int32_t d) { return CANT_BOUND(g_binding.engine->CBufSetDir(b, d)); }
int32_t DllSetPendingPeriod(uint32_t b) { return CANT_BOUND(g_binding.engine->SetPending_WM_PERIOD(b, 0)); }
int32_t DllSetPendingTakenEvent(uint32_t b) { return CANT_BOUND(g_binding.engine->SetPending_WM_TAKENEVENT(b, 0)); }
int32_t DllSetPendingInputEvent(uint32_t b) { return CANT_BOUND(g_binding.engine->SetPending_WM_INPUTEVENT(b, 0)); }
uint32_t DllMidiOutGetNumDevs() { return CANT_BOUND(g_binding.engine->MidiOutGetNumDevs()); }
uint32_t DllMidiOutGetDevCaps(uint32_t d, cant::midi::MidiOutCaps* c, uint32_t s) {
  return CANT_BOUND(g_binding.engine->MidiOutGetDevCapsA(d, c, s));
}
uint32_t DllMidiInGetNumDevs() { return CANT_BOUND(g_binding.engine->MidiInGetNumDevs()); }
std::string DllMidiInGetName(uint32_t d) { return g_binding.engine ? g_binding.engine->MidiInGetName(d) : std::string(); }
#undef CANT_BOUND
