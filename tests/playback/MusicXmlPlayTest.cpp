// MusicXML files imported, saved as score files and played offline: a metronome mark, a
// tempo change and a transposing part (every note starts at the time the tempo gives it, and
// the instrument of its channel transposes it as the part says); a run under a held chord
// with a fermata (the run keeps the tempo, the chord is held longer).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "OfflinePlayer.h"
#include "ScoreLoading.h"
#include "score/tree/Staff.h"
#include "support/ImportedMusicXml.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

std::string Quarter(const std::string& step, int octave, int duration = 1) {
  return "<note><pitch><step>" + step + "</step><octave>" + std::to_string(octave) + "</octave></pitch><duration>" +
         std::to_string(duration) + "</duration><type>" + (duration == 1 ? "quarter" : "half") + "</type></note>";
}

// The file imported and saved as a score file in the folder.
fs::path ImportAndSave(const std::string& xml, const fs::path& saved) {
  cant::test::ImportMusicXmlAndSave(xml, saved);
  return saved;
}

// The saved score loaded into the player's song and played from its start; null, and nothing
// played, when it does not load.
std::unique_ptr<CScore> LoadAndPlay(const fs::path& saved, cant::bench::OfflinePlayer& player) {
  std::unique_ptr<CScore> score = cant::bench::LoadScoreInto(saved.string(), player.song.get());
  if (score) player.Play("");
  return score;
}

// Whether a captured message starts a note (a note-on with a velocity).
bool IsNoteOn(uint32_t message) { return (message & 0xF0) == 0x90 && (message >> 16 & 0x7F) > 0; }

TEST(MusicXmlPlay, TempoAndTranspositionAsTheFileSays) {
  // Quarter = 120 (500 ms); the trumpet in B flat writes D5 and sounds C5.
  const std::string attributes =
      "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
      "<clef><sign>G</sign><line>2</line></clef>";
  const std::string xml =
      "<score-partwise><part-list><score-part id=\"P1\"><part-name>Piano</part-name>"
      "<score-instrument id=\"P1-I1\"><instrument-name>Piano</instrument-name></score-instrument>"
      "<midi-instrument id=\"P1-I1\"><midi-channel>1</midi-channel><midi-program>1</midi-program></midi-instrument>"
      "</score-part><score-part id=\"P2\"><part-name>Trumpet in Bb</part-name>"
      "<score-instrument id=\"P2-I1\"><instrument-name>Trumpet</instrument-name></score-instrument>"
      "<midi-instrument id=\"P2-I1\"><midi-channel>2</midi-channel><midi-program>57</midi-program></midi-instrument>"
      "</score-part></part-list>"
      "<part id=\"P1\"><measure>" + attributes + "</attributes>"
      "<direction><direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>120</per-minute>"
      "</metronome></direction-type><sound tempo=\"120\"/></direction>" +
      Quarter("C", 4) + Quarter("E", 4) + Quarter("G", 4) + Quarter("C", 5) + "</measure><measure>" +
      Quarter("C", 4) + Quarter("C", 4) + "<sound tempo=\"60\"/>" + Quarter("C", 4) + Quarter("C", 4) +
      "</measure></part>"
      "<part id=\"P2\"><measure>" + attributes +
      "<transpose><diatonic>-1</diatonic><chromatic>-2</chromatic></transpose></attributes>" +
      Quarter("D", 5, 2) + Quarter("E", 5, 2) + "</measure><measure>" + Quarter("D", 5, 2) + Quarter("D", 5, 2) +
      "</measure></part></score-partwise>";

  const fs::path dir = cant::test::MakeTempDir("musicxml-play");
  const fs::path saved = ImportAndSave(xml, dir / "tempo-transpose.ruz");
  ASSERT_FALSE(::testing::Test::HasFailure());

  std::unique_ptr<CScore> score;
  cant::bench::OfflinePlayer player(false);
  score = LoadAndPlay(saved, player);
  ASSERT_NE(score, nullptr);
  struct On {
    double ms;
    uint32_t key;
  };
  // The transposition of the instrument that plays each channel, as the saved staves hold it.
  // (The offline harness gives the song's own instrument list to the output, not the staves'
  // instruments, so the engine is not told their transposition: it is added here.)
  std::map<uint32_t, int32_t> transposeOfChannel;
  CSystemManager* grid = score->GetParts().front()->GetSystemManager();
  for (int32_t row = 0; row < grid->GetStaffCount(); ++row)
    if (CMidiInstrument* instrument = grid->GetStaff(row)->PeekVoiceInstrument(0))
      transposeOfChannel[uint32_t(instrument->GetChannel())] = instrument->GetTranspose();
  std::vector<On> ons;
  for (const auto& e : player.capture->Entries())
    if (IsNoteOn(e.message))
      ons.push_back({e.ms, (e.message >> 8 & 0x7F) + uint32_t(transposeOfChannel[e.message & 0x0F])});
  ASSERT_FALSE(ons.empty());
  const double start = ons.front().ms;
  // Per beat the keys that start there: 500 ms a beat, from the second half of the second bar
  // (beat 6, 3000 ms) on 1000 ms.
  std::map<int, std::vector<uint32_t>> heard;
  for (const On& on : ons) {
    const double ms = on.ms - start;
    const double beats = ms < 3000 ? ms / 500.0 : 6 + (ms - 3000) / 1000.0;
    EXPECT_NEAR(beats, std::round(beats), 0.02) << "a note starting " << on.ms - start << " ms in";
    heard[int(std::lround(beats))].push_back(on.key);
  }
  for (auto& [beat, keys] : heard) std::sort(keys.begin(), keys.end());
  const std::map<int, std::vector<uint32_t>> expected = {
      {0, {60, 72}}, {1, {64}}, {2, {67, 74}}, {3, {72}}, {4, {60, 72}}, {5, {60}}, {6, {60, 72}}, {7, {60}}};
  EXPECT_EQ(heard, expected);
  player.song->AttachScore(nullptr);
}

// A piano's last bar in 3/8 at quarter = 60: a chord with a fermata held over the whole
// bar, and a run of twelve 32nds beamed from the lower staff into the upper one, its last
// notes under an octave line. The run sounds every 125 ms, as the tempo says; the chord is held longer
// after the run, at half the tempo from the run's last note to the bar's end.
TEST(MusicXmlPlay, ARunUnderAHeldFermataKeepsTheTempo) {
  std::ifstream in(cant::test::TestDataDir() / "musicxml" / "fixtures" / "fermata-over-run.xml", std::ios::binary);
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(xml.empty());
  const fs::path saved = ImportAndSave(xml, cant::test::MakeTempDir("musicxml-play") / "fermata-over-run.ruz");
  ASSERT_FALSE(::testing::Test::HasFailure());
  std::unique_ptr<CScore> score;
  cant::bench::OfflinePlayer player(false);
  score = LoadAndPlay(saved, player);
  ASSERT_NE(score, nullptr);
  std::vector<std::pair<double, uint32_t>> ons;
  std::map<uint32_t, double> lastOff;
  for (const auto& e : player.capture->Entries()) {
    const uint32_t key = e.message >> 8 & 0x7F;
    const bool on = IsNoteOn(e.message);
    if (on) ons.emplace_back(e.ms, key);
    if ((e.message & 0xF0) == 0x80 || ((e.message & 0xF0) == 0x90 && !on)) lastOff[key] = e.ms;
  }
  ASSERT_FALSE(ons.empty());
  const double start = ons.front().first;
  // The run's keys, the last four sounding an octave above their written notes.
  const std::vector<uint32_t> run = {38, 45, 52, 57, 62, 64, 69, 74, 88, 93, 98, 100};
  std::vector<uint32_t> keys;
  for (size_t i = 0; i < ons.size(); ++i) {
    const double ms = ons[i].first - start;
    if (ms == 0 && (ons[i].second == 69 || ons[i].second == 74) && keys.empty()) continue;  // the chord
    EXPECT_NEAR(ms, 125.0 * double(keys.size()), 1.0) << "run note " << keys.size() << " (key " << ons[i].second << ")";
    keys.push_back(ons[i].second);
  }
  EXPECT_EQ(keys, run);
  // The chord (A4) is held from the run's last note (1,375 ms) to the bar's end at half the
  // tempo: a 32nd of 250 ms.
  EXPECT_NEAR(lastOff[69] - start, 1375.0 + 250.0, 1.0);
  player.song->AttachScore(nullptr);
}

}  // namespace
