// The device manager's ports and masks, the engine binding's failure path, and channel
// allocation and acquisition.
#include <QTemporaryDir>

#include "platform/Profile.h"
#include "playback/PlaybackFixture.h"

namespace cant::test {
namespace {

// Reports a single custom device; the tests pair it with a caps callback that names the device.
uint32_t CustomCount() { return 1; }
uint32_t CustomCaps(uintptr_t, cant::midi::MidiOutCaps* caps, uint32_t size) {
  // A null record or a size other than 52 is refused with 11 before anything is written.
  if (!caps || size != 52) return 11;
  *caps = cant::midi::MidiOutCaps{};
  cant::midi::CopyCapsName(caps->name, "Built-in Synthesizer");
  return 0;
}

// Points the profile at a file in a temporary directory, so the stored device choice starts empty
// for each test and the user's own profile stays untouched. The variable must be set before Build,
// which reads the choice.
class DeviceTest : public PlaybackTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("CANTORELLE_PROFILE", dir.filePath("profile.ini").toUtf8());
  }
  void TearDown() override {
    // The base teardown comes first, while the callbacks and the profile path that the devices
    // were built with are still in place.
    PlaybackTest::TearDown();
    SetCustomMidiOutCallbacks({});
    qunsetenv("CANTORELLE_PROFILE");
  }
  QTemporaryDir dir;
};

TEST_F(DeviceTest, OutputsAreTheMapperThenTheSynthesiser) {
  Build(false);
  const auto& outputs = devices->GetOutputs();
  ASSERT_GE(outputs.size(), 2u);
  EXPECT_EQ(outputs[0].GetName(), "MIDI Mapper");
  EXPECT_EQ(outputs[0].GetPortNumber(), 0);
  EXPECT_EQ(outputs[1].GetName(), "Built-in Synthesizer");
  // Port n has mask 1 << n, so the synthesiser on port 1 has 2 and the mapper on port 0 has 1.
  EXPECT_EQ(outputs[1].GetPortMask(), 2u);
  // Without the ALSA sequencer node there are no hardware ports, so the lists can be checked
  // exactly. With it the count depends on the machine, and the checks above hold for the first two
  // outputs alone.
  if (access("/dev/snd/seq", F_OK) != 0) {
    EXPECT_EQ(outputs.size(), 2u);
    EXPECT_TRUE(devices->GetInputs().empty());
    EXPECT_EQ(devices->GetInputMask(), 0u);
  }
}

TEST_F(DeviceTest, OutputMaskFromTheProfile) {
  struct Case {
    const char* names;  // null: no entry
    uint32_t mask;
  };
  // The entry holds one device name per line, and each name found adds its port's bit: mapper 1
  // and synthesiser 2 give 3. Blank lines are passed over and the last line needs no newline. No
  // entry, or names that match nothing, falls back to the mapper's 1.
  const Case cases[] = {
      {nullptr, 1},
      {"Nowhere\nGone\n", 1},
      {"Built-in Synthesizer\n", 2},
      {"MIDI Mapper\nBuilt-in Synthesizer\n", 3},
      {"\n\nBuilt-in Synthesizer", 2},
  };
  for (const Case& c : cases) {
    // The profile file outlives the rounds of this loop, so a case without an entry has to remove
    // it rather than just not write one.
    if (c.names) cant::WriteProfileString("Midi Devs", "OutDevNames", c.names);
    else cant::RemoveProfileEntry("Midi Devs", "OutDevNames");
    Build(false);
    EXPECT_EQ(devices->GetOutputMask(), c.mask) << (c.names ? c.names : "(none)");
    TearDown();
    // TearDown has just unset the variable, and the next round writes the profile before it
    // builds. The framework tears down once more after the last round.
    qputenv("CANTORELLE_PROFILE", dir.filePath("profile.ini").toUtf8());
  }
}

TEST_F(DeviceTest, TwoOutputsOfOneNameTakeTheFirst) {
  CustomMidiOutCallbacks custom;
  custom.getNumDevs = &CustomCount;
  custom.getDevCaps = &CustomCaps;
  // Installed before Build, because the device list is made there.
  SetCustomMidiOutCallbacks(custom);
  cant::WriteProfileString("Midi Devs", "OutDevNames", "Built-in Synthesizer\n");
  Build(false);
  ASSERT_EQ(devices->GetOutputs().back().GetName(), "Built-in Synthesizer");
  ASSERT_GT(devices->GetOutputs().size(), 2u);
  // The custom device is last, on port 2 or higher, so its own bit would be at least 4. A mask of
  // exactly 2 shows that the name went to port 1 and that the second match added nothing.
  EXPECT_EQ(devices->GetOutputMask(), 2u);
}

TEST_F(DeviceTest, PortsChannelsAndVolumes) {
  Build(false);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(devices->IsDrumChannel(0, c), c == 9) << c;
  // 0x14 has bits 2 and 4 set; the lower one gives the first output port.
  devices->SetOutputMask(0x14);
  EXPECT_EQ(devices->GetFirstOutputPort(), 2);
  devices->SetOutputMask(1);
  // Device numbers start at -1 for the mapper, so the bit is device + 1: -1 gives bit 0 and 30
  // gives bit 31.
  EXPECT_EQ(PortMaskOfDevice(-1), 1u);
  EXPECT_EQ(PortMaskOfDevice(30), 0x80000000u);
  EXPECT_EQ(PortMaskOfDevice(31), 0u);  // past bit 31: no port, never the mapper's bit
  // The port volume in percent scales the velocities the port plays.
  struct Case {
    uint32_t left, right, velocity;
  };
  // The louder side decides. 0x8000 of 0xFFFF is about 50 percent, so velocity 100 becomes 50 when
  // both sides are at 0x8000, but stays 100 as long as either side is at 0xFFFF.
  const Case cases[] = {{0x8000, 0xFFFF, 100}, {0x8000, 0x8000, 50}, {0xFFFF, 0, 100}};
  for (const Case& c : cases) {
    devices->Outputs()[0].m_leftVolume = c.left;
    devices->Outputs()[0].m_rightVolume = c.right;
    devices->SendOutputVolumes();
    capture->Clear();
    // Status in the low byte, key 60 above it, velocity 100 from bit 16; the second argument is
    // the port mask, here port 0. The top byte is zero, so shifting the captured message right by
    // 16 leaves the velocity alone.
    Engine()->MidiMessage(0x90 | 60 << 8 | 100 << 16, 1);
    ASSERT_EQ(capture->Entries().size(), 1u);
    EXPECT_EQ(capture->Entries()[0].message >> 16, c.velocity) << c.left << " " << c.right;
    // Ends the note so that the next case does not start with key 60 still held.
    Engine()->MidiMessage(0x80 | 60 << 8, 1);
  }
}

TEST_F(DeviceTest, MissingEngineIsReportedOnceAndEveryWrapperAnswersZero) {
  // No engine at all, and an engine whose initialisation fails.
  const std::vector<TimerEngineFactory> factories = {
      [] { return std::unique_ptr<cant::midi::MidiEngine>(); },
      [this] {
        cant::midi::EngineOptions o;
        o.clock = &clock;
        o.synthMode = cant::midi::EngineOptions::SynthMode::None;
        o.failInitialisation = true;
        return std::make_unique<cant::midi::MidiEngine>(o);
      }};
  for (const auto& factory : factories) {
    std::vector<std::string> shown;
    // The handler and the factory go in before the window is made, since the failure is reported
    // while the window and the manager are constructed.
    SetTimerMessageHandler([&](const std::string& text) { shown.push_back(text); });
    SetTimerEngineFactory(factory);
    {
      CMidiPlayback window;
      CMidiDeviceManager manager;
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].rfind("Failed to load midi library (", 0), 0u);
      EXPECT_NE(shown[0].find("Playback and recording will not be possible."), std::string::npos);
      EXPECT_FALSE(IsTimerDllLoaded());
      EXPECT_EQ(DllAllocCircularBuffer(4096), 0u);
      // The one wrapper here that answers 1: without an engine the buffer counts as full, so a
      // caller that fills it until full stops at once.
      EXPECT_EQ(DllIsBufFull(0), 1);
      EXPECT_EQ(DllStartTimer(1, 0, 0, -1, 0, &window, 0, 0, 1), 0);
      EXPECT_EQ(DllMidiOutGetNumDevs(), 0u);
      EXPECT_EQ(DllMidiMessage(0x903C64, 1), 0);
      EXPECT_FALSE(DllStartEcho(0, 1));
      EXPECT_EQ(manager.GetOutputs().size(), 1u);  // the mapper's built-in record only
      // A song cannot play, and nothing breaks.
      song = std::make_unique<CMidi>();
      song->SetDocument(&document);
      document.instruments.SetCMidi(song.get());
      AddNote(Track(AddPart(1, 1), 0), 0, 0, 120, 60, document.instruments.AddInstrument());
      song->StartPlayback();
      EXPECT_FALSE(window.IsPlaying());
      // The song belongs to the fixture, while the window and the manager end with this block; the
      // song therefore lets go of its player and is freed before them.
      song->ReleasePlayer();
      song.reset();
      document.instruments.DeleteAll();
    }
    // Still one message: neither the wrapper calls nor the attempt to play reported the failure
    // again.
    EXPECT_EQ(shown.size(), 1u);
  }
  // The handler writes to a list local to the loop and a factory uses this fixture's clock, so
  // neither may stay installed after the test.
  SetTimerMessageHandler(nullptr);
  SetTimerEngineFactory(nullptr);
  playback.reset();
  devices.reset();
  capture = std::make_shared<cant::midi::CaptureOutput>();
}

// ---- Allocation ----------------------------------------------------------------------------

class AllocationTest : public PlaybackTest {
 protected:
  // `used` melodic instruments of which the first `sounding` have notes.
  std::vector<CMidiInstrument*> Melodic(int used, int sounding) {
    std::vector<CMidiInstrument*> list;
    CMidiPart* part = AddPart(1, 1);
    for (int k = 0; k < used; ++k) {
      CMidiInstrument* i = document.instruments.AddInstrument();
      i->SetProgram(k % 128);
      // Each instrument starts on port 0, channel 0, so the different channels the tests expect
      // can come from the allocation alone.
      i->SetPort(0);
      i->SetChannel(0);
      if (k < sounding) {
        AddNote(Track(part, 0), 0, 0, 10, 60, i);
      } else {
        i->AddEventUse(1);  // used by an event without notes (a controller)
      }
      list.push_back(i);
    }
    return list;
  }
};

TEST_F(AllocationTest, FifteenMelodicInstrumentsTakeTheMelodicChannelsInOrder) {
  auto list = Melodic(15, 15);
  ASSERT_TRUE(devices->AllocateChannels(song.get()));
  // Channel 9 is left out, being the drum channel; the other fifteen are just enough for fifteen
  // instruments.
  const int expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15};
  for (size_t k = 0; k < list.size(); ++k) {
    EXPECT_EQ(list[k]->GetChannel(), expected[k]) << k;
    EXPECT_EQ(list[k]->GetPort(), 0);
  }
  for (auto* i : list) i->AddEventUse(0);
}

TEST_F(AllocationTest, SilentInstrumentsShareTheChannelAfterTheSoundingOnes) {
  auto list = Melodic(20, 14);
  ASSERT_TRUE(devices->AllocateChannels(song.get()));
  // The fourteen sounding instruments take 0 to 14 without 9, which leaves 15 as the one channel
  // for the six silent ones.
  const int expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14};
  for (size_t k = 0; k < 14; ++k) EXPECT_EQ(list[k]->GetChannel(), expected[k]) << k;
  for (size_t k = 14; k < 20; ++k) EXPECT_EQ(list[k]->GetChannel(), 15) << k;
  // Takes back the use that Melodic added to each instrument without notes.
  for (size_t k = 14; k < 20; ++k) list[k]->AddEventUse(-1);
}

TEST_F(AllocationTest, TwoSoundingPercussionInstrumentsShareTheDrumChannel) {
  CMidiPart* part = AddPart(1, 1);
  std::vector<CMidiInstrument*> drums;
  for (int k = 0; k < 2; ++k) {
    CMidiInstrument* i = document.instruments.AddInstrument();
    i->SetPercussion(true);
    // They start on channels 0 and 1, so both have to be moved to reach 9.
    i->SetChannel(k);
    AddNote(Track(part, 0), 0, 0, 10, 36 + k, i);
    drums.push_back(i);
  }
  ASSERT_TRUE(devices->AllocateChannels(song.get()));
  for (auto* i : drums) {
    EXPECT_EQ(i->GetChannel(), 9);
    EXPECT_EQ(i->GetPort(), 0);
  }
}

TEST_F(AllocationTest, AcquisitionCountsAndChannelState) {
  CMidiInstrument* i = document.instruments.AddInstrument();
  i->SetProgram(5);
  i->SetChannel(3);
  i->SetPort(0);
  i->SetLocked(true);
  devices->Acquire(i);
  // Acquired twice, so it takes two releases to free the channel: the record keeps program 5 after
  // the first and goes to 255, no program, after the second.
  devices->Acquire(i);
  ASSERT_TRUE(devices->IsAcquired(i));
  EXPECT_EQ(devices->GetChannelRecord(0, 3)->program, 5);
  devices->Release(i);
  EXPECT_EQ(devices->GetChannelRecord(0, 3)->program, 5);
  devices->Release(i);
  EXPECT_FALSE(devices->IsAcquired(i));
  EXPECT_EQ(devices->GetChannelRecord(0, 3)->program, 255);
  // Not acquired: no record changes and no notification.
  const size_t hints = document.hints.size();
  devices->SetChannelVolume(20, i);
  EXPECT_EQ(devices->GetChannelRecord(0, 3)->volume, 100);
  EXPECT_EQ(document.hints.size(), hints);
  // Acquired: the record and the instrument follow, and the console hears of it.
  devices->Acquire(i);
  devices->SetChannelVolume(20, i);
  EXPECT_EQ(devices->GetChannelRecord(0, 3)->volume, 20);
  EXPECT_EQ(i->GetVolume(), 20);
  ASSERT_EQ(document.hints.size(), hints + 1);
  EXPECT_EQ(document.hints.back().code, 15);
  devices->Release(i);
}

TEST_F(AllocationTest, ReleasingOneOfTwoUsersKeepsTheChannel) {
  CMidiInstrument* a = document.instruments.AddInstrument();
  CMidiInstrument* b = document.instruments.AddInstrument();
  // Both instruments hold channel 2 with the same program. The users are counted per channel, so
  // releasing one must not clear the record the other still needs.
  for (auto* i : {a, b}) {
    i->SetProgram(7);
    i->SetChannel(2);
    i->SetLocked(true);
    devices->Acquire(i);
  }
  devices->Release(a);
  EXPECT_EQ(devices->GetChannelRecord(0, 2)->program, 7);
  devices->Release(b);
  EXPECT_EQ(devices->GetChannelRecord(0, 2)->program, 255);
}

// The application keeps its playback in an object of static lifetime, built before the
// engine's holder. When the program ends through exit() (the X connection lost), the holder
// goes first and the playback frees the engine after it.
struct PlaybackKeptUntilExit {
  std::unique_ptr<CMidiPlayback> playback;
};
PlaybackKeptUntilExit g_keptUntilExit;

TEST_F(DeviceTest, APlaybackFreedAfterTheEngineAtExitLeavesTheEngineAlone) {
  // This style runs the test binary afresh for the child instead of only forking, so threads of
  // the parent process cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The static objects are destroyed inside std::exit, after the block's last statement. A crash
  // there would end the child with a signal instead of code 0 and fail the test.
  EXPECT_EXIT(
      {
        playback.reset();
        g_keptUntilExit.playback = std::make_unique<CMidiPlayback>(true);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace cant::test

namespace cant::test {
namespace {

// Record of what reached the custom device. It is global because the callbacks are plain function
// pointers and carry no fixture; SetUp replaces it so that counts do not run on from test to test.
struct CustomLog {
  int opens = 0;
  int closes = 0;
  std::vector<uint32_t> messages;
};
CustomLog g_custom;
uint32_t LogCaps(uintptr_t, cant::midi::MidiOutCaps* caps, uint32_t size) {
  if (!caps || size != 52) return 11;
  *caps = cant::midi::MidiOutCaps{};
  cant::midi::CopyCapsName(caps->name, "VST plugins");
  caps->technology = 7;
  return 0;
}
// Counts successful opens: a device other than 0 or a null handle is refused first. The handle 42
// is what LogClose and LogShort check for, so a call with another handle gets 5 and leaves no
// trace in the log.
uint32_t LogOpen(uintptr_t* handle, uint32_t device) {
  if (device != 0) return 2;
  if (!handle) return 11;
  ++g_custom.opens;
  *handle = 42;
  return 0;
}
uint32_t LogClose(uintptr_t handle) {
  if (handle != 42) return 5;
  ++g_custom.closes;
  return 0;
}
uint32_t LogShort(uintptr_t handle, uint32_t message) {
  if (handle != 42) return 5;
  g_custom.messages.push_back(message);
  return 0;
}

class CustomDeviceTest : public PlaybackTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("CANTORELLE_PROFILE", dir.filePath("profile.ini").toUtf8());
    g_custom = CustomLog{};
    CustomMidiOutCallbacks c;
    c.getNumDevs = &CustomCount;
    c.getDevCaps = &LogCaps;
    c.open = &LogOpen;
    c.close = &LogClose;
    c.shortMsg = &LogShort;
    SetCustomMidiOutCallbacks(c);
  }
  void TearDown() override {
    PlaybackTest::TearDown();
    SetCustomMidiOutCallbacks({});
    qunsetenv("CANTORELLE_PROFILE");
  }
  QTemporaryDir dir;
};

TEST_F(CustomDeviceTest, CustomDeviceIsChosenByDefaultAndPlaysWhileEnabled) {
  Build(false);
  const auto& outputs = devices->GetOutputs();
  ASSERT_EQ(outputs.back().GetName(), "VST plugins");
  // Taken from the device, because its port number depends on how many hardware ports come before
  // it.
  const uint32_t bit = outputs.back().GetPortMask();
  // With no stored choice the "VST plugins" device is taken.
  EXPECT_EQ(devices->GetOutputMask(), bit);
  EXPECT_EQ(g_custom.opens, 1);
  CMidiPart* part = AddPart(1, 1);
  CMidiInstrument* i = Instrument(0);
  i->SetPort(outputs.back().GetPortNumber());
  AddNote(Track(part, 0), 0, 0, 120, 60, i);
  song->StartPlayback();
  PlayToEnd();
  bool on = false, off = false;
  for (uint32_t m : g_custom.messages) {
    // The low 16 bits hold status and key: 0x3C90 is note-on for key 60 (0x3C) on channel 0,
    // 0x3C80 its note-off. Velocity is masked away, as it does not matter here.
    on = on || (m & 0xFFFF) == 0x3C90;
    off = off || (m & 0xFFFF) == 0x3C80;
  }
  EXPECT_TRUE(on);
  EXPECT_TRUE(off);
  devices->SetOutputMask(1);
  EXPECT_EQ(g_custom.closes, 1);
  const size_t sent = g_custom.messages.size();
  // The top byte names the custom device's port and the mask admits all ports, so the closed
  // device is what keeps the message out of the log.
  Engine()->MidiMessage(static_cast<uint32_t>(outputs.back().GetPortNumber()) << 24 | 0x90 | 60 << 8 | 1 << 16, 0xFFFFFFFF);
  EXPECT_EQ(g_custom.messages.size(), sent);
}

}  // namespace
}  // namespace cant::test

namespace cant::test {
namespace {

TEST_F(PlaybackTest, DeviceDialogChoiceIsAppliedOnOkOnly) {
  uint32_t offered = 0;
  bool answer = false;
  CMidiDeviceManager::SetDialogHooks(
      [&](CMidiDeviceManager::DeviceChoice& choice) {
        offered = choice.outputMask;
        choice.outputMask = 2;
        // 0x0300 sets bits 8 and 9, so channel 8 becomes a drum channel beside 9. The hook makes
        // its edits on either answer; after a cancel they must not show in the manager.
        choice.outputs[1].m_banks[0].percussionMask = 0x0300;
        return answer;
      },
      nullptr);
  EXPECT_FALSE(devices->ShowPortDialog());  // cancelled: nothing changes
  EXPECT_EQ(offered, 1u);
  EXPECT_EQ(devices->GetOutputMask(), 1u);
  EXPECT_FALSE(devices->IsDrumChannel(1, 8));
  answer = true;
  EXPECT_TRUE(devices->ShowPortDialog());
  EXPECT_EQ(devices->GetOutputMask(), 2u);
  EXPECT_EQ(devices->GetFirstOutputPort(), 1);
  EXPECT_TRUE(devices->IsDrumChannel(1, 8));
  // The new mask reaches the engine: port 1 plays, port 0 no longer does.
  capture->Clear();
  // No port is given, so the message goes to the one the new mask selects.
  playback->SendShortMessage(0x90, 60, 100);
  ASSERT_EQ(capture->Entries().size(), 1u);
  EXPECT_EQ(capture->Entries()[0].port, 1);
  // The hook refers to this test's local variables, so it is removed before they go.
  CMidiDeviceManager::SetDialogHooks(nullptr, nullptr);
}

}  // namespace
}  // namespace cant::test
