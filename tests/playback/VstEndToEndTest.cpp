// A song played offline through the "VST plugins" output into a WAV file: with the test
// plug-in (which holds, from each note-on's delta frame on, the level velocity / 127) every
// change of level in the file falls on a note-on of the capture, within a millisecond.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "OfflinePlayer.h"
#include "midi/file/MidiFileReader.h"
#include "platform/midi/WavWriter.h"
#include "playback/vst/NativeSoundsPlayer.h"
#include "playback/vst/WaveOutput.h"
#include "support/AudioOnsets.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

struct NoteOn {
  double ms;
  int32_t level;  // the 16-bit sample the test plug-in holds after it
};

class VstEndToEndTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!wav_.empty()) fs::remove(wav_);
  }
  std::string WavPath() {
    wav_ = (fs::temp_directory_path() / ("cant_vst_" + std::to_string(::getpid()) + ".wav")).string();
    return wav_;
  }
  std::string wav_;
};

TEST_F(VstEndToEndTest, EachNoteStartsAtItsDeltaFrameAfterItsNoteOn) {
  cant::bench::OfflinePlayer player(true, {"VST plugins", {TEST_PLUGIN_FULL}});
  ASSERT_TRUE(player.SelectOutput());
  CMidiFileReader reader((cant::test::TestDataDir() / "midi" / "abc-araber.mid").string());
  ASSERT_TRUE(reader.ReadFile(player.song.get()));
  player.Play(WavPath());
  EXPECT_FALSE(cant::vst::IsNativeSoundsPlayerActive());  // closed with its port

  // The note-ons the player got, with the level each leaves in the plug-in's output.
  std::vector<NoteOn> ons;
  for (const auto& e : player.capture->Entries())
    if ((e.message & 0xF0) == 0x90 && (e.message >> 16 & 0x7F) > 0) {
      const int32_t velocity = cant::vst::PlayerVelocity(static_cast<int32_t>(e.message >> 16 & 0x7F));
      ons.push_back({e.ms, cant::vst::ConvertSample(static_cast<float>(velocity) / 127.0f)});
    }
  ASSERT_GT(ons.size(), 500u);

  cant::midi::WavData data;
  ASSERT_TRUE(cant::midi::ReadWav(wav_, data));
  ASSERT_EQ(data.sampleRate, 44100);
  ASSERT_EQ(data.channels, 2);
  const size_t frames = data.samples.size() / 2;
  ASSERT_GT(frames, 44100u * 55);  // the song's minute, not silence cut short
  // Each change of the left channel's level: its time on the clock and the new level.
  std::vector<NoteOn> steps;
  int32_t previous = 0;
  for (size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<int32_t>(std::lround(data.samples[2 * i] * 32768.0f));
    // (In a block with a note-on the test plug-in is silent before the note's frame.)
    if (v != previous && v != 0) steps.push_back({player.PluginStartMs() + static_cast<double>(i) * 1000.0 / 44100.0, v});
    previous = v;
  }
  ASSERT_GT(steps.size(), 20u);
  // Every step is the level of a note-on at its time: the player gets each message in the
  // clock's millisecond of its delivery and places it at its frame of the block.
  size_t matched = 0;
  for (const NoteOn& step : steps) {
    bool found = false;
    for (const NoteOn& on : ons)
      if (on.level == step.level && step.ms >= on.ms - 0.05 && step.ms <= on.ms + 1.05) found = true;
    matched += found;
    EXPECT_TRUE(found) << "a level " << step.level << " at " << step.ms << " ms without its note-on";
  }
  EXPECT_EQ(matched, steps.size());
}

// The song through Debian's Kars instrument and its package's MVerb reverb (scripts/deps
// installs dpf-plugins-vst): the WAV file has sound, and the note-ons the player was sent
// are heard within 20 ms.
TEST_F(VstEndToEndTest, ASongThroughKarsAndMVerbSoundsAtItsNotes) {
  const std::string kars = "/usr/lib/vst/Kars-vst.so";
  const std::string reverb = "/usr/lib/vst/MVerb-vst.so";
  ASSERT_TRUE(fs::exists(kars) && fs::exists(reverb)) << "install dpf-plugins-vst (scripts/deps)";
  cant::bench::OfflinePlayer player(true, {"VST plugins", {kars, reverb}});
  ASSERT_TRUE(player.SelectOutput());
  CMidiFileReader reader((cant::test::CorpusDir() / "midi" / "abc-araber.mid").string());
  ASSERT_TRUE(reader.ReadFile(player.song.get()));
  player.Play(WavPath());

  std::vector<double> ons;   // seconds of the WAV file, a chord once
  for (const auto& e : player.capture->Entries()) {
    const double t = (e.ms - player.PluginStartMs()) / 1000.0;
    const bool on = (e.message & 0xF0) == 0x90 && (e.message >> 16 & 0x7F) > 0;
    if (on && (ons.empty() || t - ons.back() > 0.1)) ons.push_back(t);
  }
  ASSERT_GT(ons.size(), 100u);

  cant::midi::WavData data;
  ASSERT_TRUE(cant::midi::ReadWav(wav_, data));
  const cant::test::AudioClip clip{data.sampleRate, data.channels, data.samples};
  EXPECT_GT(clip.Rms(1.0, 50.0), 0.01) << "silent";
  const std::vector<double> onsets = cant::test::DetectOnsets(clip);
  // Every note-on heard within 20 ms, on average neither early nor late.
  size_t heard = 0;
  double offset = 0;
  for (double t : ons) {
    double nearest = 1e9;
    for (double x : onsets)
      if (std::abs(x - t) < std::abs(nearest)) nearest = x - t;
    if (std::abs(nearest) > 0.020) continue;
    ++heard;
    offset += nearest;
  }
  // (The reverb's tail may hide a soft note under a loud one.)
  EXPECT_GE(heard * 10, ons.size() * 9) << heard << " of " << ons.size() << " notes heard within 20 ms";
  ASSERT_GT(heard, 0u);
  EXPECT_LT(std::abs(offset / static_cast<double>(heard)), 0.005) << "mean offset " << offset / heard;
  // Nothing sounds before the first note.
  ASSERT_FALSE(onsets.empty());
  EXPECT_GE(onsets.front(), ons.front() - 0.020);
}

}  // namespace
