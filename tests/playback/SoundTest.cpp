// Songs, previews and real MIDI files rendered through the built-in synthesiser (offline,
// on the simulated clock) and checked in the WAV files.
#include <fluidsynth.h>
#include "BuildPaths.h"

#include <cctype>
#include <cmath>
#include <cstring>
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

// Ten times stopped between two notes and played on: every play's first note sounds at its
// time (the remaining part of its beat after the play starts) and as loud as the very first.
TEST_F(SoundTest, EveryPlaysFirstNoteSoundsOnTimeAfterTenStopsAndPlays) {
  Quarters(AddPart(1, 12), 12);
  song->StartPlayback();
  ASSERT_TRUE(playback->IsPlaying());
  const cant::midi::SynthOutput* synth = Engine()->Synth();
  struct Resume {
    double playSeconds;
    double expectedSeconds;
  };
  std::vector<Resume> resumes;
  const double msPerTick = 500.0 / 120.0;  // a quarter (120 ticks) lasts half a second
  Pump(730);
  for (int cycle = 0; cycle < 10; ++cycle) {
    playback->Stop();
    ASSERT_FALSE(playback->IsPlaying());
    Pump(300 + 10 * cycle);
    const int32_t stopTick = Player()->GetPlayedTick() - Player()->GetOffset();
    const double play = static_cast<double>(clock.NowUs()) / 1e6;
    playback->Play();
    ASSERT_TRUE(playback->IsPlaying()) << cycle;
    // The next quarter after the tick the play goes on from.
    const int32_t next = (stopTick + 119) / 120 * 120;
    resumes.push_back({play, play + (next - stopTick) * msPerTick / 1000.0});
    Pump(630);
  }
  playback->Stop();
  Pump(500);
  // The same synthesiser all along: its stream was never rebuilt.
  EXPECT_EQ(Engine()->Synth(), synth);
  const AudioClip clip = FinishWav();
  const auto onsets = DetectOnsets(clip);
  ASSERT_FALSE(onsets.empty());
  const double firstLevel = clip.Rms(onsets[0], onsets[0] + 0.1);
  ASSERT_GT(firstLevel, 1e-3);
  for (size_t k = 0; k < resumes.size(); ++k) {
    const Resume& r = resumes[k];
    const auto at = std::find_if(onsets.begin(), onsets.end(), [&](double t) { return t > r.playSeconds - 0.001; });
    ASSERT_NE(at, onsets.end()) << "play " << k << " has no note";
    // A tick's worth of slack: the play goes on from the tick before the stop.
    EXPECT_NEAR(*at, r.expectedSeconds, 0.010) << "play " << k;
    EXPECT_GT(clip.Rms(*at, *at + 0.1), firstLevel / 2) << "play " << k;
  }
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

// ---- The end of a song -----------------------------------------------------------------

constexpr const char* kSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr int kRate = 44100;

double Dbfs(double rms) { return rms > 0 ? 20.0 * std::log10(rms) : -400.0; }

// A render (interleaved stereo), its highest sample and the time (s) of its song's last note-off.
struct Render {
  AudioClip clip;
  double lastNoteOff = 0;
  float peak = 0;
};

// The reference: FluidSynth's own MIDI file player rendered by its file renderer, with the
// built-in synthesiser's settings of `mode` (rate, gain, effects), `tail` seconds past the
// player's end.
struct ReferenceState {
  fluid_synth_t* synth = nullptr;
  int64_t frame = 0;
  int64_t lastOffFrame = 0;
};
int ReferenceEvent(void* data, fluid_midi_event_t* event) {
  auto* state = static_cast<ReferenceState*>(data);
  const int type = fluid_midi_event_get_type(event);
  if (type == 0x80 || (type == 0x90 && fluid_midi_event_get_velocity(event) == 0)) state->lastOffFrame = state->frame;
  return fluid_synth_handle_midi_event(state->synth, event);
}
Render ReferenceRender(const std::string& midiPath, double tail, cant::midi::SynthOutput::Mode mode) {
  const std::string raw = (std::filesystem::temp_directory_path() / ("cant_reference_" + std::to_string(getpid()) + ".raw")).string();
  fluid_settings_t* settings = new_fluid_settings();
  cant::midi::SynthOutput::ApplySettings(settings, kRate, mode);
  fluid_settings_setstr(settings, "player.timing-source", "sample");
  fluid_settings_setstr(settings, "audio.file.name", raw.c_str());
  fluid_settings_setstr(settings, "audio.file.type", "raw");
  fluid_settings_setstr(settings, "audio.file.format", "float");
  fluid_settings_setstr(settings, "audio.file.endian", "cpu");
  fluid_synth_t* synth = new_fluid_synth(settings);
  fluid_synth_sfload(synth, kSoundFont, 1);
  ReferenceState state{synth};
  fluid_player_t* player = new_fluid_player(synth);
  fluid_player_set_playback_callback(player, &ReferenceEvent, &state);
  fluid_player_add(player, midiPath.c_str());
  fluid_file_renderer_t* renderer = new_fluid_file_renderer(synth);
  if (!renderer) {
    // The renderer could not open its output file (the temporary folder is gone or full).
    ADD_FAILURE() << "the reference renderer could not write " << raw;
    delete_fluid_player(player);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return {};
  }
  int period = 64;
  fluid_settings_getint(settings, "audio.period-size", &period);
  fluid_player_play(player);
  while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING && fluid_file_renderer_process_block(renderer) == FLUID_OK)
    state.frame += period;
  for (int64_t end = state.frame + static_cast<int64_t>(tail * kRate); state.frame < end; state.frame += period)
    fluid_file_renderer_process_block(renderer);
  delete_fluid_file_renderer(renderer);
  delete_fluid_player(player);
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  Render out;
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(raw);
  out.clip.sampleRate = kRate;
  out.clip.channels = 2;
  out.clip.samples.resize(bytes.size() / sizeof(float));
  std::memcpy(out.clip.samples.data(), bytes.data(), out.clip.samples.size() * sizeof(float));
  for (float v : out.clip.samples) out.peak = std::max(out.peak, std::fabs(v));
  out.lastNoteOff = static_cast<double>(state.lastOffFrame) / kRate;
  return out;
}

class SongEndTest : public PlaybackTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI SoundFont (fluid-soundfont-gm)";
    Build(true);
  }
  // Plays the file through the product's playback to its end and `tail` seconds on, with
  // the synthesiser's output taken as it is rendered (before any conversion to 16 bits).
  Render Play(const std::string& midiPath, double tail) {
    CMidiFileReader reader(midiPath);
    EXPECT_TRUE(reader.ReadFile(song.get())) << reader.GetOpenErrorMessage();
    Render out;
    out.clip.sampleRate = Engine()->Synth()->SampleRate();
    Engine()->Synth()->SetTap([&out](const float* f, int n) {
      out.clip.samples.insert(out.clip.samples.end(), f, f + 2 * n);
      for (int i = 0; i < 2 * n; ++i) out.peak = std::max(out.peak, std::fabs(f[i]));
    });
    song->StartPlayback();
    PlayToEnd(30 * 60 * 1000);
    EXPECT_FALSE(playback->IsPlaying());
    Pump(static_cast<int64_t>(tail * 1000));
    Engine()->Synth()->SetTap(nullptr);
    for (const NoteEvent& off : Notes(false)) out.lastNoteOff = std::max(out.lastNoteOff, off.ms / 1000.0);
    return out;
  }
};

// The song never reaches full scale: rendered offline here, nor with the effects of
// real-time playing (there FluidSynth's own player stands in for the sound card). Over the
// half second after the song's last note-off, in steps of 50 ms: where FluidSynth's own
// player still sounds above -70 dBFS, the song's end sounds too, within 3 dB of it.
TEST_P(SongEndTest, NeverReachesFullScaleAndEndsRingingOut) {
  using Mode = cant::midi::SynthOutput::Mode;
  const std::string path = std::string(CANTORELLE_TEST_DATA_DIR) + "/midi/" + GetParam() + ".mid";
  const Render ours = Play(path, 2.0);
  const Render reference = ReferenceRender(path, 2.0, Mode::Offline);
  EXPECT_LT(ours.peak, 1.0f);
  EXPECT_LT(ReferenceRender(path, 0.0, Mode::Realtime).peak, 1.0f);
  ASSERT_NEAR(ours.lastNoteOff, reference.lastNoteOff, 0.01);
  for (int step = 0; step < 10; ++step) {
    const double a = 0.05 * step, b = a + 0.05;
    const double expected = Dbfs(reference.clip.Rms(reference.lastNoteOff + a, reference.lastNoteOff + b));
    if (expected <= -70.0) continue;  // (one song ends on a release quieter than that)
    const double level = Dbfs(ours.clip.Rms(ours.lastNoteOff + a, ours.lastNoteOff + b));
    EXPECT_GT(level, -70.0) << a << " s after the last note-off";
    EXPECT_NEAR(level, expected, 3.0) << a << " s after the last note-off";
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, SongEndTest,
                         ::testing::Values("abc-araber", "lilypond-61a-Lyrics", "moo_redfarn", "mosey_along_redfarn",
                                           "slow_neasy_redfarn", "train_filled_with_cash-format0", "ttsong_iii_imuh3",
                                           "wood_whistles"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace cant::test
