// Real songs into notation as a musician judges the result: every MIDI file of the test data
// and every song of the openttd-openmsx package, converted at sixteenths with one voice and
// with four voices. The score plays every note of the quantised song at its start, key and
// length; no note is lost or left without length; no voice of a bar runs past the bar; every
// written value is a plain, dotted or double-dotted value of a sixteenth or longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

#include "../file/RealFiles.h"
#include "ToScoreFixture.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/events/MidiNote.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "score/model/DurationChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "support/TestEnv.h"

namespace toscore_test {
namespace {

namespace fs = std::filesystem;

// Bar numbers (from 1) of the song's first part by start tick.
std::vector<int64_t> BarStarts(const CMidi& song) {
  std::vector<int64_t> starts;
  if (song.GetPartCount() > 0)
    for (CMidiSystem* s = song.GetPart(0)->GetFirstSystem(); s; s = s->GetNext())
      for (int32_t bar = 0; bar < s->GetBarCount(); ++bar)
        starts.push_back(int64_t{s->GetStartTicks()} + int64_t{bar} * s->GetBarTicks());
  return starts;
}

int64_t BarOf(const std::vector<int64_t>& starts, int64_t tick) {
  return std::upper_bound(starts.begin(), starts.end(), tick) - starts.begin();
}

struct AcceptanceSetting {
  const char* name;
  int32_t maxVoice;
};

// One song converted with one setting; what differs is appended to `differences`.
void CheckSong(const fs::path& path, const AcceptanceSetting& setting, std::vector<std::string>& differences) {
  const std::string label = path.filename().string() + " " + setting.name;
  auto differ = [&](const std::string& what) { differences.push_back(label + ": " + what); };
  const std::string bytes = cant::test::ReadFileBytes(path);
  if (bytes.empty()) return differ("cannot be read");

  cant::test::ScoreTestDocument document;
  CMidiInstrumentList instruments{nullptr};
  CMidi song;
  song.SetInstrumentList(&instruments);
  instruments.SetCMidi(&song);
  {
    CMidiFileReader reader(path.string());
    if (!reader.ReadBytes(&song, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
      return differ("refused by the reader");
  }
  const size_t sourceCount = SoundingNotes(song, 1).size();
  const int32_t division = song.GetDivision();
  auto score = std::make_unique<CScore>();
  score->SetDocument(&document);
  MidiToScoreOptions options;
  options.startGrid = options.durationGrid = division / 4;
  options.maxVoice = setting.maxVoice;
  options.columnsPerLine = 3;
  MidiScoreConversionReport report;
  if (ConvertMidiSongToScore(song, options, *score, &report) != 1) return differ("conversion failed");

  // The quantised song, as the conversion leaves it in the source document (a note that found
  // every voice busy has taken the length of the chord it starts with): nothing lost, nothing
  // without length.
  const std::vector<Played> quantised = SoundingNotes(song, 1);
  const std::vector<int64_t> bars = BarStarts(song);
  if (quantised.size() != sourceCount)
    differ(std::to_string(sourceCount - quantised.size()) + " of " + std::to_string(sourceCount) +
           " notes lost by quantising");
  for (const auto& [onset, key, length] : quantised)
    if (length < 1) differ("bar " + std::to_string(BarOf(bars, onset)) + ": key " + std::to_string(key) + " of length 0");

  // The score: bars that add up, plain values of the grid or longer.
  constexpr int32_t kSixteenthCode = 6;
  for (int32_t p = 0; p < score->GetPartCount(); ++p)
    for (CStaff* staff : score->GetPart(p)->GetSystemManager()->GetStaves())
      for (CMeasure* measure : staff->GetMeasures()) {
        if (!measure) continue;
        const std::string where =
            "staff " + std::to_string(staff->GetIndex()) + " bar " + std::to_string(measure->GetIndex() + 1);
        std::vector<CVerticalEventChunk*> events;
        measure->CollectVerticalEvents(events);
        const int64_t barDuration = measure->GetBarDuration();
        std::set<std::string> seen;
        int32_t chunksOfVoice[4] = {};
        for (CVerticalEventChunk* event : events)
          for (int32_t v = 0; v < 4; ++v) chunksOfVoice[v] += event->GetVoiceChunk(v) ? 1 : 0;
        for (CVerticalEventChunk* event : events)
          for (int32_t v = 0; v < 4; ++v) {
            CDurationChunk* chunk = event->GetVoiceChunk(v);
            if (!chunk) continue;
            // A whole rest alone in its voice is the bar's rest, whatever the meter.
            const bool barRest = chunk->IsRest() && chunk->GetDurationCode() == 2 && chunk->GetDots() == 0 &&
                                 chunksOfVoice[v] == 1;
            std::string fault;
            if (!barRest && int64_t{event->GetTime()} + chunk->GetDuration(true) > barDuration)
              fault = "voice " + std::to_string(v + 1) + " runs past the bar";
            else if (chunk->GetDurationCode() > kSixteenthCode || chunk->GetDots() > 2)
              fault = "voice " + std::to_string(v + 1) + " writes code " + std::to_string(chunk->GetDurationCode()) +
                      " with " + std::to_string(chunk->GetDots()) + " dots";
            if (!fault.empty() && seen.insert(fault).second) differ(where + ": " + fault);
          }
      }

  // The score's MIDI form plays the quantised song.
  InstallScoreMidiBridge();
  auto played = std::make_unique<CMidi>();
  played->AttachScore(score.get());
  const int32_t playedDivision = played->GetDivision();
  std::vector<Played> expected;
  for (const auto& [o, k, d] : quantised) expected.emplace_back(o * playedDivision, k, d * playedDivision);
  const std::vector<Played> actual = SoundingNotes(*played, division);
  played->AttachScore(nullptr);
  played.reset();
  SetMidiScoreBridge(nullptr);
  SetChunkMidiBridge(nullptr);
  SetScoreMidiSync(false);

  std::vector<Played> missing, extra;
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
  const int64_t unit = int64_t{division} * playedDivision;
  const int64_t sixteenth = unit / 4;
  auto show = [&](const char* what, const Played& n) {
    const auto& [o, k, d] = n;
    std::ostringstream text;
    text << "bar " << BarOf(bars, o / playedDivision) << ": " << what << " key " << k << " at " << o / sixteenth
         << "/16 length " << d / sixteenth << "/16";
    differ(text.str());
  };
  for (const Played& n : missing) show("missing", n);
  for (const Played& n : extra) show("extra", n);
}

std::vector<fs::path> Songs() {
  std::vector<fs::path> songs;
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(cant::test::TestDataDir() / "midi"))
    if (entry.path().extension() == ".mid") {
      songs.push_back(entry.path());
      names.insert(entry.path().filename().string());
    }
  for (const fs::path& path : cant::test::OpenmsxFiles())
    if (!names.count(path.filename().string())) songs.push_back(path);
  std::sort(songs.begin(), songs.end());
  return songs;
}

TEST(MidiToScoreAcceptance, RealSongsPlayTheirQuantisedNotesInBarsThatAddUp) {
  RegisterSpanningClasses();
  g_runJobsInline = true;
  // scripts/deps installs the package: without its songs the test fails, it does not skip.
  ASSERT_FALSE(cant::test::OpenmsxFiles().empty()) << "openttd-openmsx is not installed";
  const AcceptanceSetting settings[] = {{"one voice", 0}, {"four voices", 3}};
  std::vector<std::string> differences;
  size_t songs = 0;
  for (const fs::path& path : Songs()) {
    ++songs;
    for (const AcceptanceSetting& setting : settings) CheckSong(path, setting, differences);
  }
  g_runJobsInline = false;
  EXPECT_GE(songs, 34u);
  std::string listed;
  for (size_t i = 0; i < differences.size() && i < 200; ++i) listed += "\n  " + differences[i];
  EXPECT_TRUE(differences.empty()) << differences.size() << " differences:" << listed;
}

}  // namespace
}  // namespace toscore_test
