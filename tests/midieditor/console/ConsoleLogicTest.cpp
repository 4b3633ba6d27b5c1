// The playback console's effects on a real song: the transposition lists and command, the
// port lists, the strips of the tracks and the mute and solo boxes.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "../MidiEditorSong.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/console/ConsoleLogic.h"
#include "playback/MidiDeviceManager.h"
#include "playback/TimerBinding.h"

using namespace cant::console;

namespace {

// Checks the console's logic functions without a window, by calling them on a loaded song and
// reading back the model, the return values and the messages captured on their way out. Each
// fixture test gets its own freshly built song, so mutes, volumes and added instruments do not
// leak into the next test. Tests that look at messages install a watcher that fills a local
// vector, and the fixture clears it afterwards. The scroll code table needs no song and runs
// without the fixture.
class ConsoleLogic : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on with a song that
  // failed to load.
  void SetUp() override { ASSERT_TRUE(s.loaded); }
  // The watchers capture a vector on the test's stack by reference. Clearing the watcher here,
  // even after a failed assertion, keeps a later message from writing to a vector that is gone.
  void TearDown() override { SetDllMessageWatcher({}); }
  // Keeps the order of the song's instrument list, so front() and used[0] name the same instrument
  // on each call as long as the list and its use do not change.
  std::vector<CMidiInstrument*> InUse() {
    std::vector<CMidiInstrument*> out;
    for (CMidiInstrument* i : s.song->GetInstrumentList()->GetInstruments())
      if (IsInUse(i)) out.push_back(i);
    return out;
  }
  cant::test::EditorSong s;
};

TEST_F(ConsoleLogic, TheTranspositionListAndTheGeneralTranspositionCommand) {
  const auto items = TranspositionItems();
  // One entry per semitone from 24 down to -24 gives 24 + 1 + 24 = 49, which puts 0 at index 24.
  ASSERT_EQ(items.size(), 49u);
  EXPECT_EQ(items.front().text, "24");
  EXPECT_EQ(items.front().data, 24);
  EXPECT_EQ(items[24].data, 0);
  EXPECT_EQ(items.back().text, "-24");

  std::vector<uint32_t> sent;
  SetDllMessageWatcher([&](uint32_t message, int32_t) { sent.push_back(message); });
  EXPECT_EQ(ApplyGeneralTransposition(s.song.get(), items.front().data), 24);
  EXPECT_EQ(s.song->GetGlobalTranspose(), 24);
  // Fatal on purpose, because back() on an empty vector is undefined behaviour.
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), 0x82u << 24 | 0xFFFu << 12 | 24u);
  // A value out of range is clamped, not refused: -60 is applied and returned as -24.
  EXPECT_EQ(ApplyGeneralTransposition(s.song.get(), -60), -24);
  EXPECT_EQ(sent.back() & 0xFFFu, 0xFE8u);  // -24 in 12 bits
}

TEST_F(ConsoleLogic, PortListsOfTheEnabledOutputs) {
  const std::vector<CMidiDeviceEntry> outputs = {CMidiDeviceEntry(-1), CMidiDeviceEntry(0), CMidiDeviceEntry(1)};
  // Port masks are combined as bits. With only this entry's mask the list has one item, so the
  // first entry, built from -1, is not listed.
  const uint32_t one = outputs[1].GetPortMask();
  const uint32_t two = one | outputs[2].GetPortMask();
  // The third argument picks the label: 1 gives a letter counted from A, 0 gives the port number
  // in digits.
  auto single = PortItems(outputs, one, 1, true);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].data, outputs[1].GetPortNumber());
  EXPECT_EQ(single[0].text, std::string(1, char('A' + outputs[1].GetPortNumber())));

  // The "All devices" item with data -1 comes first, and only when more than one port is enabled.
  // The single port above got none although the last argument was true as well.
  auto both = PortItems(outputs, two, 0, true);
  ASSERT_EQ(both.size(), 3u);
  EXPECT_EQ(both[0].text, "All devices");
  EXPECT_EQ(both[0].data, -1);
  EXPECT_EQ(both[1].text, std::to_string(outputs[1].GetPortNumber()));
  EXPECT_EQ(PortItems(outputs, two, 0, false).size(), 2u);
  EXPECT_TRUE(PortItems(outputs, 0, 1, true).empty());
}

// A stereo port shows and changes only the ticked sides; a mono port and all ports both
// sides, showing the larger.
TEST_F(ConsoleLogic, TheGeneralVolumeOfStereoAndMonoPorts) {
  std::vector<CMidiDeviceEntry> outputs = {CMidiDeviceEntry(0), CMidiDeviceEntry(1)};
  // The capabilities are overwritten by hand, so the stereo check does not hang on the devices of
  // the machine running the test.
  outputs[0].m_caps.technology = 7;  // a synthesizer with left and right volume
  outputs[0].m_caps.support = 0x3;
  outputs[1].m_caps.technology = 1;  // a MIDI hardware port
  const int32_t stereo = outputs[0].GetPortNumber(), mono = outputs[1].GetPortNumber();
  const uint32_t mask = outputs[0].GetPortMask() | outputs[1].GetPortMask();
  ASSERT_TRUE(IsStereoPort(outputs[0]));
  ASSERT_FALSE(IsStereoPort(outputs[1]));
  CMidi* song = s.song.get();
  song->SetPortLeftVolume(0x4000, stereo);
  song->SetPortRightVolume(0x8000, stereo);
  song->SetPortLeftVolume(0x2000, mono);
  song->SetPortRightVolume(0x1000, mono);

  struct Case {
    int32_t port;
    bool left, right;
    int32_t shown;
    bool sidesEnabled, leftAfter, rightAfter;
  };
  // With neither side ticked the stereo port ticks both and shows 0x8000, the larger of 0x4000 and
  // 0x8000. Port -1 also shows 0x8000, the largest of the four volumes set above.
  for (const Case& c : {Case{stereo, true, false, 0x4000, true, true, false},
                        Case{stereo, false, true, 0x8000, true, false, true},
                        Case{stereo, false, false, 0x8000, true, true, true},
                        Case{mono, true, false, 0x2000, false, true, true},
                        Case{-1, false, true, 0x8000, false, true, true}}) {
    SCOPED_TRACE(c.port);
    const GeneralVolume v = ReadGeneralVolume(song, outputs, mask, c.port, c.left, c.right);
    EXPECT_EQ(v.shown, c.shown);
    EXPECT_EQ(v.sidesEnabled, c.sidesEnabled);
    EXPECT_EQ(v.left, c.leftAfter);
    EXPECT_EQ(v.right, c.rightAfter);
  }
  // Reading also has a side effect: the song's port volume is copied into the device entry.
  EXPECT_EQ(outputs[0].m_leftVolume, 0x4000u);

  // 50 % on the left of the stereo port only, with the percentage sent for that port.
  std::vector<uint32_t> sent;
  SetDllMessageWatcher([&](uint32_t message, int32_t) { sent.push_back(message); });
  WriteGeneralVolume(song, outputs, mask, stereo, true, false, 50);
  // Percentages scale to 65535 with integer division, so 50 gives 32767 and the remainder is
  // dropped.
  EXPECT_EQ(song->GetPortLeftVolume(stereo), 65535 * 50 / 100);
  EXPECT_EQ(song->GetPortRightVolume(stereo), 0x8000);
  ASSERT_FALSE(sent.empty());
  // The message carries the port from bit 16 up and the percentage itself, 50, in the low bits,
  // not the scaled 32767.
  EXPECT_EQ(sent.back(), 0x85u << 24 | uint32_t(stereo) << 16 | 50u);
  // The mono port takes both sides; a hardware port sends no volume of its own.
  sent.clear();
  WriteGeneralVolume(song, outputs, mask, mono, true, false, 20);
  EXPECT_EQ(song->GetPortLeftVolume(mono), 65535 * 20 / 100);
  EXPECT_EQ(song->GetPortRightVolume(mono), 65535 * 20 / 100);
  EXPECT_EQ(sent.size(), 1u);

  bool left = true, right = false;
  ToggleSide(left, right);
  EXPECT_FALSE(left);
  EXPECT_TRUE(right);
}

TEST_F(ConsoleLogic, OneStripPerTrackAndInstrumentInAlternatingBands) {
  auto strips = BuildStrips(s.song.get());
  ASSERT_FALSE(strips.empty());
  std::set<CMidiTrack*> tracks;
  for (size_t i = 0; i < strips.size(); ++i) {
    tracks.insert(strips[i].track);
    if (i == 0) continue;
    // Strips of one track share a band, and the band changes only where the track changes.
    // Neighbours are compared, so the first strip is skipped.
    if (strips[i].track == strips[i - 1].track)
      EXPECT_EQ(strips[i].band, strips[i - 1].band);
    else
      EXPECT_NE(strips[i].band, strips[i - 1].band);
  }
  EXPECT_EQ(strips.front().band, 0);

  // A track that uses three instruments: three strips in one band.
  CMidiTrack* track = strips.front().track;
  CMidiInstrumentList* list = s.song->GetInstrumentList();
  CMidiInstrument* second = list->AddInstrument();
  CMidiInstrument* third = list->AddInstrument();
  second->SetChannel(5);
  third->SetChannel(6);
  track->AddInstrumentUse(second);
  track->AddInstrumentUse(third);
  // The strips are a snapshot, so they must be built again after the track's instrument uses
  // change.
  strips = BuildStrips(s.song.get());
  int ofTrack = 0;
  for (const StripInfo& strip : strips)
    if (strip.track == track) {
      ++ofTrack;
      EXPECT_EQ(strip.band, 0);
    }
  // The two added instruments and the one the track already used make three, so this relies on the
  // first track starting with a single instrument.
  EXPECT_EQ(ofTrack, 3);
  track->ReleaseInstrumentUse(second);
  track->ReleaseInstrumentUse(third);
}

TEST_F(ConsoleLogic, MutingWhileAnotherIsSoloMutesEveryOtherChannel) {
  const auto used = InUse();
  ASSERT_GE(used.size(), 3u);
  CMidiInstrument* solo = used[0];
  CMidiInstrument* muted = used[1];
  // Solo works by muting the others, which is why the second instrument already reads as muted
  // before its own box is touched.
  SetStripSolo(solo, true, false);
  EXPECT_TRUE(solo->IsSolo());
  EXPECT_TRUE(muted->IsMuted());

  SetStripMute(muted, true, false);
  EXPECT_EQ(s.song->GetInstrumentList()->GetSoloInstrument(), nullptr);
  EXPECT_FALSE(solo->IsMuted());
  for (CMidiInstrument* i : used) {
    // Instruments are matched by port and channel, not by pointer, since another instrument on the
    // solo channel is not expected to be muted.
    if (!(i->GetPort() == solo->GetPort() && i->GetChannel() == solo->GetChannel())) {
      EXPECT_TRUE(i->IsMuted()) << i->GetChannel();
    }
  }

  // Unmuting gives the channel back; unticking solo on another channel leaves no solo.
  SetStripMute(muted, false, false);
  EXPECT_FALSE(muted->IsMuted());
  SetStripSolo(muted, true, false);
  SetStripSolo(muted, false, false);
  EXPECT_EQ(s.song->GetInstrumentList()->GetSoloInstrument(), nullptr);
}

}  // namespace

namespace {

TEST(ConsoleStripValues, ScrollCodesMoveAChannelValueWithinItsRange) {
  struct Case {
    int32_t value;
    int code;
    int32_t position;
    int32_t expected;
  };
  // Codes 0 to 3 step down or up and stop at 0 or 127, so 5 with code 2 gives 0 and 120 with code
  // 3 gives 127. Codes 4 and 5 take the position, clamped from 200 to 127. Codes 6 and 7 jump to
  // the ends, and 8 keeps the value.
  const Case cases[] = {{0, 0, 0, 0},    {127, 1, 0, 127}, {5, 2, 0, 0},     {120, 3, 0, 127}, {64, 4, 90, 90},
                        {64, 5, 200, 127}, {64, 6, 0, 0}, {64, 7, 0, 127}, {64, 8, 0, 64}};
  for (const Case& c : cases) EXPECT_EQ(StepChannelValue(c.value, c.code, c.position), c.expected) << c.code;
}

// The return value tells whether the call recorded an undo step: false during the drag, true at
// the release.
TEST_F(ConsoleLogic, AVolumeDragWhileStoppedIsOneStepAtReleaseAndPlayingRecordsNothing) {
  CMidiInstrument* instrument = InUse().front();
  // Dragging: the display follows, the song waits for the release.
  for (int32_t v : {90, 95, 100}) EXPECT_FALSE(ApplyStripValue(instrument, 7, 5, v, false));
  EXPECT_EQ(s.Steps(), 0u);
  EXPECT_TRUE(ApplyStripValue(instrument, 7, 4, 100, false));
  ApplyStripValue(instrument, 7, 8, 100, false);  // the end of the scroll changes nothing more
  EXPECT_EQ(s.Steps(), 1u);
  EXPECT_EQ(s.LastStep(), 44147u);
  EXPECT_EQ(instrument->GetVolume(), 100);

  // While playing, the pan changes at once but the step count stays at 1. The value 70 is stored
  // as passed, although the code given is a stepping one.
  EXPECT_FALSE(ApplyStripValue(instrument, 10, 1, 70, true));
  EXPECT_EQ(instrument->GetPan(), 70);
  EXPECT_EQ(s.Steps(), 1u);
}

}  // namespace
