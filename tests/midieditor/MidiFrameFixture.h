#pragma once
// A MIDI frame over the fixture's song, 900 × 700, whose first pane is a piano roll.
#include <memory>

#include "midieditor/MidiViewFixture.h"
#include "midieditor/frames/MidiFrame.h"
#include "midieditor/views/MidiPianoRoll.h"

namespace midieditor_test {

class MidiFrameFixture : public MidiViewFixture {
 protected:
  void SetUp() override {
    MidiViewFixture::SetUp();
    frame_ = std::make_unique<cant::midieditor::CMidiFrame>();
    ASSERT_TRUE(frame_->OnCreateClient(doc_.get(), [this]() { return roll_ = new cant::midieditor::CMidiPianoRoll(); }));
    frame_->resize(900, 700);
  }
  void TearDown() override {
    frame_.reset();
    MidiViewFixture::TearDown();
  }

  std::unique_ptr<cant::midieditor::CMidiFrame> frame_;
  cant::midieditor::CMidiPianoRoll* roll_ = nullptr;
};

}  // namespace midieditor_test
