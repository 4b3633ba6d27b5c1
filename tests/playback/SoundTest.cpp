// Songs, previews and real MIDI files rendered through the built-in synthesiser (offline,
// on the simulated clock) and checked in the WAV files.
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "midi/file/MidiFileReader.h"
#include "playback/MidiIterators.h"
#include "playback/PlaybackFixture.h"

namespace cant::test {
namespace {

bool HaveSoundFont() { return std::filesystem::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2"); }

class SoundTest : public PlaybackTest {
 protected:
  void SetUp() override {
    if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI SoundFont (fluid-soundfont-gm)";
    Build(true);
    StartWav();
  }
  void Quarters(CMidiPart* part, int bars) {
    CMidiInstrument* i = Instrument(0);
    for (int bar = 0; bar < bars; ++bar)
      for (int beat = 0; beat < 4; ++beat) AddNote(Track(part, 0), bar, beat * 120, 100, 60 + (bar * 4 + beat) % 12, i);
  }
};

TEST_F(SoundTest, PreviewWithoutAPlayerSoundsHalfASecond) {
  Pump(100);
  playback->PreviewNote(60, 120, nullptr, false);
  ASSERT_EQ(playback->GetPreviewTimerMs(), 500);
  Pump(500);
  playback->OnPreviewTimer();  // the window's timer, driven by the simulated clock here
  Pump(1400);
  const AudioClip clip = FinishWav();
  const auto onsets = DetectOnsets(clip);
  ASSERT_EQ(onsets.size(), 1u);
  EXPECT_NEAR(onsets[0], 0.100, 0.005);
  const double held = clip.Rms(0.5, 0.6);
  EXPECT_GT(held, 1e-3);
  EXPECT_LT(clip.Rms(0.9, 1.0), held / 4);
  EXPECT_LT(clip.Rms(1.8, 2.0), 1e-4);
}

TEST_F(SoundTest, FourBarsOfQuartersSoundEveryHalfSecond) {
  Quarters(AddPart(1, 4), 4);
  song->StartPlayback();
  const double start = static_cast<double>(clock.NowUs()) / 1e6;
  PlayToEnd();
  Pump(1000);
  const AudioClip clip = FinishWav();
  const auto onsets = DetectOnsets(clip);
  ASSERT_EQ(onsets.size(), 16u);
  for (size_t k = 0; k < onsets.size(); ++k) EXPECT_NEAR(onsets[k] - onsets[0], 0.5 * static_cast<double>(k), 0.010) << k;
  EXPECT_NEAR(onsets[0], start, 0.010);
}

// A repeat sign after bar 2: bars 1, 2, 1, 2, 3, 4.
class RepeatOrder : public IPlayOrder {
 public:
  explicit RepeatOrder(CMidiPart* part) : m_part(part) {}
  int32_t GetEntryCount() const override { return 6; }
  CMidiSystem* GetEntrySystem(int32_t i) const override { return m_part->GetSystem(kBars[i]); }
  int32_t GetEntryStart(int32_t i) const override { return i * 480; }
  int32_t GetPlayedLength() const override { return 6 * 480; }
  static constexpr int kBars[6] = {0, 1, 0, 1, 2, 3};

 private:
  CMidiPart* m_part;
};

TEST_F(SoundTest, RepeatSignPlaysTheFirstTwoBarsTwice) {
  Quarters(AddPart(1, 4), 4);
  SetPlayOrderProvider([](CMidiPart* part) -> IPlayOrder* { return new RepeatOrder(part); });
  song->StartPlayback();
  PlayToEnd();
  Pump(1000);
  SetPlayOrderProvider(nullptr);
  const AudioClip clip = FinishWav();
  const auto onsets = DetectOnsets(clip);
  ASSERT_EQ(onsets.size(), 24u);
  for (size_t k = 0; k < onsets.size(); ++k) EXPECT_NEAR(onsets[k] - onsets[0], 0.5 * static_cast<double>(k), 0.010) << k;
  const auto on = Notes(true);
  ASSERT_EQ(on.size(), 24u);
  for (size_t k = 0; k < 8; ++k) EXPECT_EQ(on[k].message, on[k + 8].message) << k;
}

// The note-ons a summary file lists over all tracks.
int SummaryNoteOns(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  static const std::regex field("\"note_on\"\\s*:\\s*(\\d+)");
  int sum = 0;
  for (auto it = std::sregex_iterator(s.begin(), s.end(), field); it != std::sregex_iterator(); ++it)
    sum += std::stoi((*it)[1]);
  return sum;
}

class MidiFileTest : public PlaybackTest {};

TEST_F(MidiFileTest, EveryNoteOfARealFilePlaysAndEnds) {
  const std::string base = std::string(CANTORELLE_TEST_DATA_DIR) + "/midi/abc-araber";
  CMidiFileReader reader(base + ".mid");
  ASSERT_TRUE(reader.ReadFile(song.get())) << reader.GetOpenErrorMessage();
  const int expected = SummaryNoteOns(base + ".json");
  ASSERT_GT(expected, 0);
  song->StartPlayback();
  PlayToEnd(30 * 60 * 1000);
  EXPECT_FALSE(playback->IsPlaying());
  const auto on = Notes(true);
  EXPECT_EQ(static_cast<int>(on.size()), expected);
  // Nothing is left sounding: every key's last message is a note-off.
  std::map<uint32_t, bool> sounding;
  for (const auto& e : capture->Entries()) {
    const uint32_t status = e.message & 0xF0, key = (e.port << 12) | (e.message & 0x0F) << 8 | (e.message >> 8 & 0x7F);
    if (status == 0x90 && (e.message >> 16 & 0x7F)) sounding[key] = true;
    else if (status == 0x80 || status == 0x90) sounding[key] = false;
  }
  for (const auto& [key, on] : sounding) EXPECT_FALSE(on) << std::hex << key;
}

}  // namespace
}  // namespace cant::test
