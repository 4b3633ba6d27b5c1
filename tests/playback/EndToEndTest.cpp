// A MIDI file turned into a score and played back: the song is converted (sixteenth grid,
// four voices), saved as a score file, and both the file and the saved score are played
// offline through the harness's path (the product's playback classes, the built-in
// synthesiser). The two renderings start their notes together, and every note of the file,
// moved to the grid, sounds from the score with its key at its time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OfflinePlayer.h"
#include "ScoreLoading.h"
#include "files/ScoreFileWriter.h"
#include "midi/file/MidiFileReader.h"
#include "midi/toscore/MidiScoreConverter.h"
#include "platform/midi/WavWriter.h"
#include "score/model/StemNotes.h"
#include "midi/model/MidiSystem.h"
#include "score/tree/Measure.h"
#include "score/tree/System.h"
#include "score/spanning/SpanningStaffServices.h"
#include "support/AudioOnsets.h"
#include "support/ScoreGrid.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using cant::test::AudioClip;

struct NoteOn {
  double ms;
  int32_t tick;
  uint32_t key;
};

struct Rendering {
  AudioClip clip;
  std::vector<NoteOn> notes;
  int32_t division = 0;
};

// Plays the file (a song or a score) to its end, writing the WAV beside it.
Rendering Play(const fs::path& path, const fs::path& wav) {
  Rendering out;
  std::unique_ptr<CScore> score;
  cant::bench::OfflinePlayer player(true);
  if (path.extension() == ".ruz") {
    score = cant::bench::LoadScoreInto(path.string(), player.song.get());
    EXPECT_NE(score, nullptr) << path;
    if (!score) return out;
  } else {
    CMidiFileReader reader(path.string());
    EXPECT_TRUE(reader.ReadFile(player.song.get())) << path;
  }
  out.division = player.song->GetDivision();
  player.Play(wav.string());
  for (const auto& e : player.capture->Entries())
    if ((e.message & 0xF0) == 0x90 && (e.message >> 16 & 0x7F) > 0)
      out.notes.push_back({e.ms, e.tick, e.message >> 8 & 0x7F});
  if (score) player.song->AttachScore(nullptr);
  cant::midi::WavData data;
  EXPECT_TRUE(cant::midi::ReadWav(wav.string(), data)) << wav;
  out.clip = {data.sampleRate, data.channels, data.samples};
  return out;
}

// Onset envelope: per 10 ms frame the energy of the signal's first difference, kept where
// it rises over the frame before.
std::vector<double> OnsetEnvelope(const AudioClip& clip) {
  const size_t frame = static_cast<size_t>(clip.sampleRate / 100);
  std::vector<double> energy;
  float last = 0;
  for (size_t start = 0; start + frame <= clip.Frames(); start += frame) {
    double sum = 0;
    for (size_t i = start; i < start + frame; ++i) {
      const float s = clip.Mono(i);
      sum += double{s - last} * (s - last);
      last = s;
    }
    energy.push_back(sum);
  }
  std::vector<double> rise(energy.size(), 0.0);
  for (size_t i = 1; i < energy.size(); ++i) rise[i] = std::max(0.0, energy[i] - energy[i - 1]);
  return rise;
}

// The lag (in frames, b later than a when positive) of the cross-correlation's peak.
int PeakLag(const std::vector<double>& a, const std::vector<double>& b, int maxLag) {
  int best = 0;
  double bestValue = -1;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const long j = static_cast<long>(i) + lag;
      if (j >= 0 && j < static_cast<long>(b.size())) sum += a[i] * b[static_cast<size_t>(j)];
    }
    if (sum > bestValue) {
      bestValue = sum;
      best = lag;
    }
  }
  return best;
}

TEST(EndToEnd, AConvertedSongPlaysLikeItsSource) {
  if (!fs::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2")) GTEST_SKIP() << "no General MIDI SoundFont (fluid-soundfont-gm)";
  const fs::path dir = cant::test::MakeTempDir("end-to-end");
  const fs::path source = dir / "abc-araber.mid";
  fs::copy_file(cant::test::TestDataDir() / "midi" / "abc-araber.mid", source, fs::copy_options::overwrite_existing);

  // The conversion: a sixteenth grid for starts and lengths, up to four voices a staff.
  const fs::path saved = dir / "abc-araber.ruz";
  int32_t sourceDivision = 0;
  {
    cant::bench::RegisterScoreFileClasses();
    InstallSpanningStaffServices();
    cant::test::ScoreTestDocument document;
    CMidiInstrumentList instruments{nullptr};
    CMidi song;
    song.SetInstrumentList(&instruments);
    instruments.SetCMidi(&song);
    CMidiFileReader reader(source.string());
    ASSERT_TRUE(reader.ReadFile(&song));
    sourceDivision = song.GetDivision();
    CScore score;
    score.SetDocument(&document);
    MidiToScoreOptions options;
    options.startGrid = options.durationGrid = song.GetDivision() / 4;
    options.maxVoice = 3;
    options.columnsPerLine = 4;
    MidiScoreConversionReport report;
    ASSERT_EQ(ConvertMidiSongToScore(song, options, score, &report), 1);
    EXPECT_EQ(report.notesWithoutVoice, 0);
    score.Repaginate(nullptr);
    std::string message;
    ASSERT_TRUE(SaveScoreFile(score, saved.string(), &message)) << message;
  }

  const Rendering fromSong = Play(source, dir / "abc-araber.wav");
  const Rendering fromScore = Play(saved, dir / "abc-araber-score.wav");
  // The file's 629 notes: melody, accompaniment and drums.
  ASSERT_EQ(fromSong.notes.size(), 629u);
  ASSERT_FALSE(fromScore.notes.empty());

  // The onset envelopes line up: the peak of their cross-correlation within one frame.
  const std::vector<double> a = OnsetEnvelope(fromSong.clip);
  const std::vector<double> b = OnsetEnvelope(fromScore.clip);
  ASSERT_GT(a.size(), 100u);
  EXPECT_LE(std::abs(PeakLag(a, b, 50)), 1);

  // Every note of the file, its start moved to the sixteenth grid, has a note of its key
  // within 2 ms in the score's rendering (times from each run's first note; the song's
  // tempo, 144 beats per minute, holds throughout).
  const double msPerTick = 416.666 / sourceDivision;
  const int32_t grid = sourceDivision / 4;
  const double scoreStart = fromScore.notes.front().ms;
  std::multimap<uint32_t, double> played;
  for (const NoteOn& n : fromScore.notes) played.emplace(n.key, n.ms - scoreStart);
  const double firstQuantised =
      std::round(static_cast<double>(fromSong.notes.front().tick) / grid) * grid * msPerTick;
  int missing = 0;
  for (const NoteOn& n : fromSong.notes) {
    const double quantised = std::round(static_cast<double>(n.tick) / grid) * grid * msPerTick - firstQuantised;
    bool found = false;
    for (auto [it, end] = played.equal_range(n.key); it != end && !found; ++it)
      found = std::abs(it->second - quantised) <= 2.0;
    if (!found && ++missing <= 10)
      ADD_FAILURE() << "key " << n.key << " at tick " << n.tick << " (" << quantised << " ms) not played by the score";
  }
  EXPECT_EQ(missing, 0) << "of " << fromSong.notes.size();
}

// A drum track of 48 keys, more than the 25 places of its percussion staff: the score made from
// it, saved and played from the file, plays every key on the drum channel at its time.
TEST(EndToEnd, AConvertedDrumKitOfMoreKeysThanPlacesPlaysEveryKey) {
  if (!fs::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2")) GTEST_SKIP() << "no General MIDI SoundFont (fluid-soundfont-gm)";
  const fs::path dir = cant::test::MakeTempDir("drum-kit");
  // The song: a conductor track (4/4, 120 beats per minute) and keys 35 to 82 on channel 10,
  // one an eighth.
  auto vlq = [](uint32_t n, std::string& out) {
    std::string bytes(1, char(n & 0x7F));
    while (n >>= 7) bytes.insert(bytes.begin(), char(0x80 | (n & 0x7F)));
    out += bytes;
  };
  auto chunk = [](const std::string& tag, const std::string& body) {
    const uint32_t n = static_cast<uint32_t>(body.size());
    return tag + std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + body;
  };
  std::string conductor = std::string("\x00\xFF\x58\x04\x04\x02\x18\x08", 8) +
                          std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7);
  vlq(48 * 240, conductor);
  conductor += std::string("\xFF\x2F\x00", 3);
  std::string drums = std::string("\x00\xC9\x00", 3);
  std::vector<uint32_t> keys;
  for (uint32_t key = 35; key <= 82; ++key) {
    keys.push_back(key);
    drums += std::string{'\x00', char(0x99), char(key), char(100)};
    vlq(240, drums);
    drums += std::string{char(0x89), char(key), char(64)};
  }
  drums += std::string("\x00\xFF\x2F\x00", 4);
  const std::string smf = chunk("MThd", std::string("\x00\x01\x00\x02\x01\xE0", 6)) + chunk("MTrk", conductor) +
                          chunk("MTrk", drums);
  const fs::path source = dir / "drums.mid";
  {
    std::FILE* f = std::fopen(source.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(smf.data(), 1, smf.size(), f);
    std::fclose(f);
  }
  const fs::path saved = dir / "drums.ruz";
  {
    cant::bench::RegisterScoreFileClasses();
    InstallSpanningStaffServices();
    cant::test::ScoreTestDocument document;
    CMidiInstrumentList instruments{nullptr};
    CMidi song;
    song.SetInstrumentList(&instruments);
    instruments.SetCMidi(&song);
    CMidiFileReader reader(source.string());
    ASSERT_TRUE(reader.ReadFile(&song));
    CScore score;
    score.SetDocument(&document);
    MidiToScoreOptions options;
    options.startGrid = options.durationGrid = song.GetDivision() / 4;
    ASSERT_EQ(ConvertMidiSongToScore(song, options, score), 1);
    score.Repaginate(nullptr);
    std::string message;
    ASSERT_TRUE(SaveScoreFile(score, saved.string(), &message)) << message;
  }
  const Rendering played = Play(saved, dir / "drums.wav");
  std::vector<uint32_t> heard;
  std::vector<int32_t> ticks;
  for (const NoteOn& n : played.notes) {
    heard.push_back(n.key);
    ticks.push_back(n.tick);
  }
  EXPECT_EQ(heard, keys);
  ASSERT_EQ(ticks.size(), keys.size());
  for (size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i] - ticks[0], static_cast<int32_t>(i) * played.division / 2) << i;
}

#ifdef CANT_RECOGNIZE_TOOL
// A corpus page recognised by the recognition tool plays one note-on per recognised note,
// bar by bar: each bar's span of the performance holds as many note-ons as the bar has notes
// that start a sound (tied continuations do not).
TEST(EndToEnd, ARecognisedPagePlaysItsNotesInBarOrder) {
  const fs::path dir = cant::test::MakeTempDir("recognised");
  const fs::path page = cant::test::TestDataDir() / "pages" / "corpus" / "pages" / "lp-01b-Pitches-Intervals-p1.tif";
  const fs::path saved = dir / "lp-01b.ruz";
  QProcess tool;
  tool.start(CANT_RECOGNIZE_TOOL, {QString::fromStdString(page.string()), "-o", QString::fromStdString(saved.string())});
  ASSERT_TRUE(tool.waitForFinished(240000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  ASSERT_TRUE(fs::exists(saved));

  // The score's staves own the instruments the song's events name: it is freed last.
  std::unique_ptr<CScore> score;
  cant::bench::OfflinePlayer player(false);
  score = cant::bench::LoadScoreInto(saved.string(), player.song.get());
  ASSERT_NE(score, nullptr);
  ASSERT_EQ(score->GetParts().size(), 1u);
  CSystemManager* grid = score->GetParts().front()->GetSystemManager();
  ASSERT_NE(grid, nullptr);
  struct Bar {
    int32_t start, end, notes;
  };
  std::vector<Bar> bars;
  int total = 0;
  for (int32_t c = 0; c < grid->GetSystemCount(); ++c) {
    CSystem* column = grid->GetSystem(c);
    CMidiSystem* midi = column->GetMidiSystem();
    ASSERT_NE(midi, nullptr) << "bar " << c + 1;
    Bar bar{midi->GetStartTicks(), midi->GetStartTicks() + midi->GetLengthTicks(), 0};
    for (int32_t s = 0; s < column->GetMeasureCount(); ++s)
      if (CMeasure* m = column->GetMeasure(s))
        ForEachStemNote(*m, [&](CNoteChunk* n) {
          if (!n->GetTiedPrevNote()) ++bar.notes;
        });
    total += bar.notes;
    bars.push_back(bar);
  }
  ASSERT_GT(total, 20);
  player.Play("");
  std::vector<int32_t> ticks;
  for (const auto& e : player.capture->Entries())
    if ((e.message & 0xF0) == 0x90 && (e.message >> 16 & 0x7F) > 0) ticks.push_back(e.tick);
  EXPECT_EQ(static_cast<int>(ticks.size()), total);
  EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end()));
  for (size_t b = 0; b < bars.size(); ++b) {
    const auto in = std::count_if(ticks.begin(), ticks.end(), [&](int32_t t) { return t >= bars[b].start && t < bars[b].end; });
    EXPECT_EQ(in, bars[b].notes) << "bar " << b + 1;
  }
  player.song->AttachScore(nullptr);
}
#endif

}  // namespace
