// The conversion command's pending conversion, the new document's side of it, cancelling.
#include <gtest/gtest.h>

#include "ToScoreFixture.h"
#include "base/PropertiesOwner.h"
#include "midi/toscore/MidiScoreCommand.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"

namespace toscore_test {
namespace {

using cant::test::Cat;
using cant::test::Smf;

// Drives the conversion by two routes over one two-track, two-bar song: through the pending
// conversion that a new document picks up, and through a converter run directly with a job. Both
// tests prepare the song with the options before converting. The application settings are shared
// state, and their conversion counter shows which route ran to its end.
class CommandTest : public ToScoreTest {
 protected:
  void SetUp() override {
    ToScoreTest::SetUp();
    settings.CreateInternalSet(false);
    settings.AddInt(CPendingMidiConversion::kSettingConversions, false, 0);
    cant::SetAppProperties(&settings);
    const Bytes conductor = Cat({TimeSig(0, 4, 2), Tempo(0, 500000), Meta(3840, 0x2F, {})});
    // At 480 ticks a quarter a 4/4 bar is 1920 ticks, so 3840 ticks give each track two bars, both
    // with notes.
    Read(Smf(1, 480, {conductor, TrackEvents("A", 0, 0, {{60, 0, 480}, {62, 1920, 480}}, 3840),
                      TrackEvents("B", 1, 0, {{48, 0, 1920}, {50, 1920, 1920}}, 3840)}));
  }
  void TearDown() override {
    // The settings object is a member of the fixture, so the global pointer must be cleared before
    // it is destroyed.
    cant::SetAppProperties(nullptr);
    ToScoreTest::TearDown();
  }
  IPropertiesOwner settings;
};

TEST_F(CommandTest, NewDocumentConvertsThePendingConversionAndCountsIt) {
  EXPECT_EQ(NewFromMidiConversion(*score), 0);  // nothing pending
  const MidiToScoreOptions options = Defaults(480);
  PrepareMidiForConversion(song, options);
  {
    // The pending conversion is current only while this object lives, so the new document has to
    // convert inside the block.
    CPendingMidiConversion pending(song, options);
    EXPECT_EQ(CPendingMidiConversion::Current(), &pending);
    EXPECT_EQ(NewFromMidiConversion(*score), 1);
  }
  EXPECT_EQ(CPendingMidiConversion::Current(), nullptr);
  EXPECT_EQ(settings.GetInt(CPendingMidiConversion::kSettingConversions), 1);
  ASSERT_EQ(score->GetPartCount(), 1);
  EXPECT_EQ(score->GetPart(0)->GetSystemManager()->GetStaffCount(), 2);
}

TEST_F(CommandTest, CancellingStopsAfterTheCurrentMeasure) {
  PrepareMidiForConversion(song, Defaults(480));
  CMidiScoreConverter converter(&song, MidiScoreConversionContext{});
  CProgressJob job([](CProgressJob&) { return 0; });
  // Cancelled before the run starts, yet the first measure of the first staff is still filled: a
  // quarter and a dotted-half rest.
  job.Cancel();
  EXPECT_EQ(converter.RunJob(&job, *score), 0);
  EXPECT_TRUE(converter.GetReport().cancelled);
  CSystemManager* grid = score->GetPart(0)->GetSystemManager();
  EXPECT_EQ(Describe(grid->GetStaff(0)->GetMeasureAt(0)), "v0:N4@557054 v0:R3.");
  EXPECT_EQ(Describe(grid->GetStaff(0)->GetMeasureAt(1)), "");
  EXPECT_EQ(Describe(grid->GetStaff(1)->GetMeasureAt(0)), "");
  // A cancelled run leaves the counter at the 0 set in SetUp.
  EXPECT_EQ(settings.GetInt(CPendingMidiConversion::kSettingConversions), 0);
}

TEST_F(CommandTest, CommandIsEnabledForASongThatIsNotTheScoresOwnForm) {
  EXPECT_FALSE(CanConvertMidiToScore(nullptr, nullptr));
  EXPECT_TRUE(CanConvertMidiToScore(&song, nullptr));
  EXPECT_TRUE(CanConvertMidiToScore(&song, score.get()));
}

}  // namespace
}  // namespace toscore_test
