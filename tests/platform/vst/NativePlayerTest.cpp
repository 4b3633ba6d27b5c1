// The instrument player as an output device: the device count from the plug-in chain, the
// capabilities, opening and closing, the velocities it sends, and refused chain entries.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "base/PropertiesOwner.h"
#include "platform/midi/EngineTypes.h"
#include "playback/TimerBinding.h"
#include "playback/vst/NativeSoundsPlayer.h"
#include "support/TestEnv.h"

namespace cant::vst {
namespace {

// Handles this thread's events until `done` is set by a call that waits for them, however long
// a loaded machine takes (up to the tests' wait cap); answers whether it was set.
bool PumpUntilSet(const std::atomic<bool>& done) {
  QElapsedTimer waited;
  waited.start();
  while (!done && waited.elapsed() < cant::test::WaitCapMs()) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done;
}

class NativePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_settings.CreateInternalSet(false);
    m_settings.AddString(kPluginChainSetting, false, "", false);
    cant::SetAppProperties(&m_settings);
    CNativeSoundsPlayer::SetMessageHandler([this](const std::string& m) { messages.push_back(m); });
  }
  void TearDown() override {
    CNativeSoundsPlayer::SetMessageHandler(nullptr);
    cant::SetAppProperties(nullptr);
  }
  void Chain(const std::string& text) { m_settings.SetString(kPluginChainSetting, text); }

  IPropertiesOwner m_settings;
  std::vector<std::string> messages;
};

TEST_F(NativePlayerTest, TheChainDecidesTheDeviceCountAndWhatLoads) {
  EXPECT_EQ(SplitPluginChain("/a.so\n/b.so\nrest"), (std::vector<std::string>{"/a.so", "/b.so"}));
  EXPECT_TRUE(SplitPluginChain("/a.so").empty());
  const std::string relative = "plugins/x.so\n";
  const std::string text = "/etc/hostname\n";
  const std::string folder = "/tmp\n";
  for (const std::string& chain : {relative, text, folder}) {
    Chain(chain);
    messages.clear();
    CNativeSoundsPlayer player;
    EXPECT_FALSE(player.Start()) << chain;
    ASSERT_EQ(messages.size(), 1u) << chain;
    EXPECT_NE(messages[0].find(chain.substr(0, chain.size() - 1)), std::string::npos) << messages[0];
  }
  Chain(std::string(TEST_PLUGIN_FULL));  // no final line feed
  CNativeSoundsPlayer none;
  EXPECT_FALSE(none.Start());
}

TEST_F(NativePlayerTest, NoteOnsGoOutAfterController11WithTheirPlayedVelocity) {
  const std::pair<int32_t, int32_t> cases[] = {{45, 35}, {127, 127}, {90, 70}, {91, 91}, {1, 0}, {0, 0}};
  for (const auto& [in, out] : cases) EXPECT_EQ(PlayerVelocity(in), out) << in;
  Chain(std::string(TEST_PLUGIN_FULL) + "\n");
  CNativeSoundsPlayer player;
  ASSERT_TRUE(player.Start());
  EXPECT_TRUE(IsNativeSoundsPlayerActive());
  EXPECT_EQ(player.ShortMessage(0x2D3C93), 0u);  // note-on, channel 3, velocity 45
  EXPECT_EQ(player.ShortMessage(0x403C83), 0u);  // note-off: unchanged
  const auto events = player.Render().Queue().Take(0, 882);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].first, 0x2D0BB3u);
  EXPECT_EQ(events[1].first, 0x233C93u);
  EXPECT_EQ(events[2].first, 0x403C83u);
  EXPECT_TRUE(player.Stop());
}

// In real time without a sound device the player refuses to start and says why, once; where
// a silent output is allowed (no screen) it starts and plays at a sound card's pace.
TEST_F(NativePlayerTest, WithoutASoundDeviceThePlayerSaysSoInsteadOfPlayingIntoNothing) {
  Chain(std::string(TEST_PLUGIN_FULL) + "\n");
  for (const bool silentAllowed : {false, true}) {
    SCOPED_TRACE(silentAllowed);
    SetPlayerDeviceOverrides({[](CVstOutWaveDevice*) { return std::unique_ptr<IWaveSink>(); }, silentAllowed});
    messages.clear();
    CNativeSoundsPlayer player;
    EXPECT_EQ(player.Start(), silentAllowed);
    if (silentAllowed) {
      EXPECT_TRUE(messages.empty());
      EXPECT_TRUE(player.Stop());
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_NE(messages[0].find("No audio output device"), std::string::npos) << messages[0];
    }
  }
  SetPlayerDeviceOverrides({});
}

TEST_F(NativePlayerTest, TheDeviceOpensOnceAndCloses) {
  const CustomMidiOutCallbacks c = GetNativeSoundsPlayerCallbacks();
  Chain(TEST_PLUGIN_FULL);
  EXPECT_EQ(c.getNumDevs(), 0u);  // one path without its line feed
  Chain(std::string(TEST_PLUGIN_FULL) + "\n");
  EXPECT_EQ(c.getNumDevs(), 1u);
  cant::midi::MidiOutCaps caps;
  EXPECT_EQ(c.getDevCaps(0, &caps, 48), 11u);
  EXPECT_EQ(c.getDevCaps(0, &caps, sizeof caps), 0u);
  EXPECT_STREQ(caps.name, "VST plugins");
  uintptr_t first = 0, second = 0;
  EXPECT_EQ(c.open(&first, 1), 2u);
  EXPECT_EQ(c.open(nullptr, 0), 11u);
  ASSERT_EQ(c.open(&first, 0), 0u);
  EXPECT_TRUE(IsNativeSoundsPlayerActive());
  EXPECT_EQ(c.open(&second, 0), 4u);
  EXPECT_EQ(c.shortMsg(first, 0x7F3C90), 0u);
  EXPECT_EQ(c.reset(first), 0u);
  EXPECT_EQ(c.volume(first, 0), 8u);
  EXPECT_EQ(c.close(0), 5u);
  EXPECT_EQ(c.close(first), 0u);
  EXPECT_FALSE(IsNativeSoundsPlayerActive());
  // A chain that does not load: no device opens.
  Chain("/nowhere/missing.so\n");
  EXPECT_EQ(c.open(&first, 0), 68u);
  EXPECT_FALSE(IsNativeSoundsPlayerActive());
}

// The engine may call from any thread: opening and closing the player wait for the
// program's windows' thread and run there.
TEST_F(NativePlayerTest, OpeningAndClosingFromAnotherThreadRunOnTheWindowsThread) {
  const CustomMidiOutCallbacks c = GetNativeSoundsPlayerCallbacks();
  Chain(std::string(TEST_PLUGIN_FULL) + "\n");
  std::atomic<bool> done{false};
  std::atomic<uint32_t> result{99};
  uintptr_t handle = 0;
  std::thread worker([&] {
    result = c.open(&handle, 0);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done);  // waiting for this thread
  EXPECT_TRUE(PumpUntilSet(done));
  worker.join();
  ASSERT_EQ(result, 0u);
  EXPECT_TRUE(IsNativeSoundsPlayerActive());
  done = false;
  std::thread closer([&] {
    result = c.close(handle);
    done = true;
  });
  EXPECT_TRUE(PumpUntilSet(done));
  closer.join();
  EXPECT_EQ(result, 0u);
  EXPECT_FALSE(IsNativeSoundsPlayerActive());
}

// The default plug-in: the first loadable ".so" by name in the absolute folders of $VST_PATH,
// in their order; nothing without the variable or without such a file.
TEST_F(NativePlayerTest, TheDefaultPluginIsTheFirstLoadableOneOnTheVstPath) {
  const char* old = std::getenv("VST_PATH");
  const std::string saved = old ? old : "";
  QTemporaryDir first, second;
  ASSERT_TRUE(first.isValid() && second.isValid());
  const std::string a = first.path().toStdString(), b = second.path().toStdString();
  const auto copy = [](const std::string& to) {
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(TEST_PLUGIN_FULL), QString::fromStdString(to)));
  };
  copy(a + "/notes.txt");
  copy(a + "/open.so");
  QFile::setPermissions(QString::fromStdString(a + "/open.so"), QFile::ReadOwner | QFile::WriteOwner |
                                                                     QFile::ReadOther | QFile::WriteOther);
  copy(b + "/zeta.so");
  copy(b + "/kars.so");
  const struct {
    const char* path;  // null: unset
    std::string found;
  } cases[] = {
      {nullptr, ""},
      {"", ""},
      {"relative/folder", ""},
      {"/nowhere", ""},
  };
  for (const auto& c : cases) {
    if (c.path) setenv("VST_PATH", c.path, 1);
    else unsetenv("VST_PATH");
    EXPECT_EQ(GetDefaultPluginPaths(), c.found) << (c.path ? c.path : "(unset)");
  }
  // The first folder only holds a text file and a plug-in anyone may write: the second
  // folder's first by name.
  setenv("VST_PATH", ("relative:" + a + ":" + b).c_str(), 1);
  EXPECT_EQ(GetDefaultPluginPaths(), b + "/kars.so");
  if (old) setenv("VST_PATH", saved.c_str(), 1);
  else unsetenv("VST_PATH");
}

}  // namespace
}  // namespace cant::vst
