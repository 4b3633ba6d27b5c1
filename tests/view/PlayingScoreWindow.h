#pragma once
// A score window whose playback runs on a simulated clock into a capture output, with the
// playback and device managers the program makes at start.
#include <QCoreApplication>
#include <memory>

#include "platform/midi/CaptureOutput.h"
#include "platform/midi/EngineTypes.h"
#include "platform/midi/MidiEngine.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "playback/TimerBinding.h"
#include "view/ConvertedMidi.h"

namespace view_test {

class PlayingScoreWindowTest : public ScoreWindowTest {
 protected:
  // With `sound`, the built-in synthesiser renders what is played as RunClock goes on.
  explicit PlayingScoreWindowTest(bool sound = false) : m_sound(sound) {}
  void SetUp() override {
    capture = std::make_shared<cant::midi::CaptureOutput>();
    UseOfflineTimerEngine(&clock, capture, m_sound);
    ScoreWindowTest::SetUp();
    playback = std::make_unique<CMidiPlayback>();
    devices = std::make_unique<CMidiDeviceManager>();
  }
  void TearDown() override {
    ScoreWindowTest::TearDown();
    devices.reset();
    playback.reset();
    SetTimerEngineFactory(nullptr);
  }
  // Moves the clock in 1 ms steps; at each the engine plays, the window takes its
  // notifications and (with sound) the synthesiser renders.
  void RunClock(int64_t ms) {
    for (int64_t t = 0; t < ms; ++t) {
      clock.AdvanceUs(1000);
      cant::midi::MidiEngine* engine = GetTimerEngine();
      if (engine) engine->Process();
      QCoreApplication::processEvents();
      if (m_sound && engine) engine->RenderSynthUntil(clock.NowUs());
    }
  }
  const bool m_sound;
  cant::midi::SimulatedClock clock;
  std::shared_ptr<cant::midi::CaptureOutput> capture;
  std::unique_ptr<CMidiPlayback> playback;
  std::unique_ptr<CMidiDeviceManager> devices;
};

}  // namespace view_test
