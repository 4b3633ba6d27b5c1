#pragma once
// The instrument player: one more MIDI output of the engine ("VST plugins"), which plays
// through the plug-in chain of setting 1824. The engine opens it, sends it short messages
// and closes it through the custom output callbacks.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback/TimerBinding.h"
#include "playback/vst/PlayerRender.h"
#include "playback/vst/VstHost.h"

namespace cant::midi {
struct MidiOutCaps;
}

namespace cant::vst {

constexpr uint32_t kPluginChainSetting = 1824;

// The chain's library paths, one per line ended by a line feed (text after the last line
// feed does not count).
std::vector<std::string> SplitPluginChain(const std::string& text);
// The plug-in found on this machine: the first loadable ".so" file (by name) in the folders
// of $VST_PATH (absolute folders separated by colons, in order); empty when none.
std::string GetDefaultPluginPaths();
// A note-on's velocity as the player sends it: above 90 unchanged, else scaled by 70 / 90.
int32_t PlayerVelocity(int32_t velocity);

// Where the player's sound goes and what clock it follows. By default the machine's sound
// output, the real clock and a render thread of its own. Offline (the offline harness and
// the tests), the player follows the engine's clock, has no thread (RenderNativeSoundsUntil
// renders its blocks) and writes its sound into a WAV file (nowhere without a path).
struct PlayerOutputOptions {
  bool offline = false;
  std::string wavPath;
};
void SetPlayerOutputOptions(PlayerOutputOptions options);
// In real time without a sound device the player does not start (the user is told), except
// in a run without a screen, where it plays into a silent output at a sound card's pace.
// Tests set what the machine has: the device's sink (null: no device) and whether a silent
// output is allowed. Unset: the machine's device and the screen decide.
struct PlayerDeviceOverrides {
  std::function<std::unique_ptr<IWaveSink>(CVstOutWaveDevice*)> deviceSink;
  std::optional<bool> silentAllowed;
};
void SetPlayerDeviceOverrides(PlayerDeviceOverrides overrides);
// Offline: the open player renders every block due up to `us` on the engine's clock.
void RenderNativeSoundsUntil(int64_t us);

// Told when the user closes an editor or parameter window (it is only hidden).
class CVstWndListener {
 public:
  virtual ~CVstWndListener() = default;
  virtual void OnWindowClosed() = 0;
};

// A window of the player: a plug-in's own editor, or its parameter list. The windows are
// made by the program's window layer (SetVstWindowFactory) and live until the player stops.
class IVstWindow {
 public:
  virtual ~IVstWindow() = default;
  // Shows the window; with a top, first moved to that top at the right of the work area.
  virtual void Show(std::optional<int> top) = 0;
  virtual void Hide() = 0;
  virtual bool IsVisible() const = 0;
  // A parameter window shows a value the plug-in's editor set.
  virtual void SetParameterValue(int32_t index, float value) {}
  // An editor window takes the client size its plug-in asks for; false when it cannot.
  virtual bool Resize(int32_t width, int32_t height) { return false; }
};
struct VstWindowFactory {
  // The window of the plug-in's editor (null when it cannot be made: no editor, or no
  // native window to embed it in).
  std::function<std::unique_ptr<IVstWindow>(CVstPlugin& plugin, CVstWndListener* listener)> editor;
  // The parameter window (plugin null: a window without parameters).
  std::function<std::unique_ptr<IVstWindow>(CVstPlugin* plugin, CVstWndListener* listener)> parameters;
  // Whether editors can be embedded at all (a native window system that has window ids).
  std::function<bool()> editorsAvailable;
};
void SetVstWindowFactory(VstWindowFactory factory);
// Called when a player's window was closed by the user (the setup dialog refreshes its
// buttons); empty: nothing.
void SetVstWindowClosedHook(std::function<void()> hook);

class CNativeSoundsPlayer : public CVstInstrumentHost, public CVstWndListener {
 public:
  CNativeSoundsPlayer();
  ~CNativeSoundsPlayer() override;

  // Deletes the editor and parameter windows, then stops the host.
  bool Stop() override;
  // The windows of the plug-in at `index` of the chain. Show makes the window on first use;
  // false when it cannot be made.
  bool CanShowEditor(size_t index) const;
  bool ShowEditor(size_t index, std::optional<int> top = std::nullopt);
  bool HideEditor(size_t index);
  bool IsEditorVisible(size_t index) const;
  bool ShowParameters(size_t index);
  bool HideParameters(size_t index);
  bool AreParametersVisible(size_t index) const;
  void OnWindowClosed() override;

  // The renderer on its timer thread (20 ms blocks at the real clock).
  bool StartTimer();
  bool StopTimer();
  bool IsTimerRunning() const { return m_thread.joinable() || (m_offline && m_timer.IsRunning()); }
  // Offline: renders the blocks due up to `nowMs` of the engine's clock.
  void RenderUntil(uint32_t nowMs);
  // Offline: the blocks rendered so far.
  uint64_t GetBlocksRendered() const { return m_blocks; }
  // The clock time (ms) at which the renderer started: offline, that of the first sample of
  // its sound.
  uint32_t GetStartMs() const { return m_startMs; }
  // A short message from the engine: 0, or 67 when the queue is full.
  uint32_t ShortMessage(uint32_t message);
  CPlayerRender& Render() { return m_render; }

  // Where refused chain entries are reported (the default writes to stderr).
  static void SetMessageHandler(std::function<void(const std::string&)> handler);

 protected:
  bool LoadPlugins() override;
  bool StartEngine() override;
  bool StopEngine() override;
  intptr_t Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

 private:
  void Run();
  uint32_t Now() const;
  // The chain position of the plug-in whose editor window is open, or -1.
  int32_t EditorIndexOf(const CVstEffect* effect) const;

  CPlayerRender m_render;
  CPlayerEngineTimer m_timer;
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stop = false;
  bool m_exited = false;
  bool m_hung = false;
  bool m_offline = false;
  std::string m_wavPath;
  uint32_t m_startMs = 0;
  uint32_t m_nextTickMs = 0;  // offline: the stamp of the next block
  uint64_t m_blocks = 0;
  std::map<size_t, std::unique_ptr<IVstWindow>> m_editors;
  std::map<size_t, std::unique_ptr<IVstWindow>> m_parameters;
};

// The eight custom output callbacks; installing registers them with the engine binding.
CustomMidiOutCallbacks GetNativeSoundsPlayerCallbacks();
void InstallNativeSoundsPlayer();
bool IsNativeSoundsPlayerActive();
// The open player (the current host when it is one), else null.
CNativeSoundsPlayer* GetNativeSoundsPlayer();

}  // namespace cant::vst
