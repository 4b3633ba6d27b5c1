#pragma once
// The instrument player: one more MIDI output of the engine ("VST plugins"), which plays
// through the plug-in chain of setting 1824. The engine opens it, sends it short messages
// and closes it through the custom output callbacks.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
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
// The plug-ins found on this machine: the existing ".so" files named by $VST_PATH (folders
// separated by colons), one per line; empty when none.
std::string GetDefaultPluginPaths();
// A note-on's velocity as the player sends it: above 90 unchanged, else scaled by 70 / 90.
int32_t PlayerVelocity(int32_t velocity);

class CNativeSoundsPlayer : public CVstInstrumentHost {
 public:
  CNativeSoundsPlayer();
  ~CNativeSoundsPlayer() override;

  // The renderer on its timer thread (20 ms blocks at the real clock).
  bool StartTimer();
  bool StopTimer();
  bool IsTimerRunning() const { return m_thread.joinable(); }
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

  CPlayerRender m_render;
  CPlayerEngineTimer m_timer;
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stop = false;
  bool m_exited = false;
  bool m_hung = false;
};

// The eight custom output callbacks; installing registers them with the engine binding.
CustomMidiOutCallbacks GetNativeSoundsPlayerCallbacks();
void InstallNativeSoundsPlayer();
bool IsNativeSoundsPlayerActive();

}  // namespace cant::vst
