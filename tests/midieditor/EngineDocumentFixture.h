#pragma once
// Score documents played through the real playback window, player and device manager into
// an engine on a simulated clock that records every message it sends.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "platform/midi/CaptureOutput.h"
#include "platform/midi/EngineTypes.h"
#include "platform/midi/MidiEngine.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "playback/TimerBinding.h"
#include "view/EngineFakes.h"

namespace midieditor_test {

class EngineDocumentFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    capture_ = std::make_shared<cant::midi::CaptureOutput>();
    UseOfflineTimerEngine(&clock_, capture_, false);
    playback_ = std::make_unique<CMidiPlayback>();
    devices_ = std::make_unique<CMidiDeviceManager>();
  }
  void TearDown() override {
    if (playback_->IsPlaying()) playback_->Stop();
    devices_.reset();
    playback_.reset();
    SetTimerEngineFactory(nullptr);
    cant::SetAppProperties(nullptr);
  }
  // Moves the clock in 1 ms steps; at each the engine plays and the windows take their
  // notifications.
  void Pump(int64_t ms) {
    for (int64_t t = 0; t < ms; ++t) {
      clock_.AdvanceUs(1000);
      if (GetTimerEngine()) GetTimerEngine()->Process();
      QCoreApplication::processEvents();
    }
  }

  IPropertiesOwner app_;
  cant::midi::SimulatedClock clock_;
  std::shared_ptr<cant::midi::CaptureOutput> capture_;
  std::unique_ptr<CMidiPlayback> playback_;
  std::unique_ptr<CMidiDeviceManager> devices_;
};

}  // namespace midieditor_test
