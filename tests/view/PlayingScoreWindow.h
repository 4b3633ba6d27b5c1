#pragma once
// A score window whose playback runs on a simulated clock into a capture output, with the
// playback and device managers the program makes at start.
#include <memory>

#include "platform/midi/CaptureOutput.h"
#include "platform/midi/EngineTypes.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "playback/TimerBinding.h"
#include "view/ConvertedMidi.h"

namespace view_test {

class PlayingScoreWindowTest : public ScoreWindowTest {
 protected:
  void SetUp() override {
    capture = std::make_shared<cant::midi::CaptureOutput>();
    UseOfflineTimerEngine(&clock, capture, false);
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
  cant::midi::SimulatedClock clock;
  std::shared_ptr<cant::midi::CaptureOutput> capture;
  std::unique_ptr<CMidiPlayback> playback;
  std::unique_ptr<CMidiDeviceManager> devices;
};

}  // namespace view_test
