// Playing songs through the player and sequencer into the engine's capture.
#include "playback/PlaybackFixture.h"

namespace cant::test {
namespace {

TEST_F(PlaybackTest, QuartersOfFourBarsPlayEveryHalfSecondAndEnd) {
  CMidiPart* part = AddPart(1, 4);
  CMidiInstrument* piano = Instrument(0);
  CMidiTrack* track = Track(part, 0);
  for (int bar = 0; bar < 4; ++bar)
    for (int beat = 0; beat < 4; ++beat) AddNote(track, bar, beat * 120, 120, 60 + beat, piano);
  song->StartPlayback();
  ASSERT_TRUE(playback->IsPlaying());
  PlayToEnd();
  EXPECT_FALSE(playback->IsPlaying());
  const auto on = Notes(true), off = Notes(false);
  ASSERT_EQ(on.size(), 16u);
  for (size_t i = 0; i < on.size(); ++i) {
    EXPECT_NEAR(on[i].ms - on[0].ms, 500.0 * static_cast<double>(i), 0.01) << i;
    EXPECT_EQ(on[i].message & 0xFFFF, 0x90u | (60 + i % 4) << 8) << i;
  }
  EXPECT_EQ(off.size(), 16u);
  EXPECT_TRUE(Player()->IsResetState());
}

}  // namespace
}  // namespace cant::test
