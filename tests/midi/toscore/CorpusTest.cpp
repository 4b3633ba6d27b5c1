// Every MIDI file of the corpus becomes a score that plays what the file plays, at the
// resolution of the conversion: the score's MIDI form equals the file's notes with starts
// and ends put on the nearest sixteenth.
#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <tuple>

#include "ToScoreFixture.h"
#include "base/RuzStream.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/tree/TreeOperations.h"
#include "files/ScoreFileWriter.h"
#include "midi/bridge/MidiChunkEdits.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/events/MidiNote.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "midi/toscore/MeasureFromMidi.h"
#include "score/model/VerticalEventChunk.h"
#include "score/model/VoiceAssignment.h"
#include "score/tree/Measure.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/model/ClefChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "support/TestEnv.h"

namespace toscore_test {
namespace {

std::string SaveToBytes(const CScore& score) {
  RuzStreamWriter writer;
  EXPECT_TRUE(WriteScoreFile(score, writer));
  return std::string(reinterpret_cast<const char*>(writer.Data()), writer.Length());
}

// Where two score files differ other than in their object ids ("" when nowhere): both must
// hold the same records in the same order, tag and length; a record's id (after its tag and
// length) pairs the first file's id with the second's, and a four-byte value where the first
// file holds an id and the second the id paired with it counts as equal.
std::string DifferenceApartFromIds(const std::string& a, const std::string& b) {
  auto u32 = [](const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
  };
  auto u16 = [](const std::string& s, size_t at) { return size_t((uint8_t(s[at]) << 8) | uint8_t(s[at + 1])); };
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  if (a.size() < 12) return "too short";
  const size_t first = 6 + u16(a, 10);
  std::map<uint32_t, uint32_t> ids;
  std::vector<std::pair<size_t, size_t>> records;
  for (size_t at = first; at + 10 <= a.size();) {
    const size_t length = u16(a, at + 4);
    if (a.compare(at, 6, b, at, 6) != 0) return "record at byte " + std::to_string(at) + ": tag or length";
    ids[u32(a, at + 6)] = u32(b, at + 6);
    records.emplace_back(at, length);
    if (length < 10) break;
    at += length;
  }
  if (a.compare(0, first, b, 0, first) != 0) return "header";
  for (const auto& [at, length] : records)
    for (size_t i = at; i < at + length && i < a.size();) {
      if (a[i] == b[i]) {
        ++i;
        continue;
      }
      // A differing byte is fine inside four bytes holding paired ids.
      size_t explained = 0;
      for (size_t k = 0; k < 4 && k <= i - at && !explained; ++k) {
        const size_t j = i - k;
        if (j + 4 > at + length) continue;
        const auto it = ids.find(u32(a, j));
        if (it != ids.end() && it->second == u32(b, j)) explained = j + 4;
      }
      if (!explained)
        return "record " + a.substr(at, 4) + " at byte " + std::to_string(at) + ", offset " + std::to_string(i - at);
      i = explained;
    }
  return "";
}

bool LoadBytes(CScore& score, IScoreDocument* document, const std::string& bytes) {
  RuzStreamReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return score.LoadRuz(document, reader);
}

// The file's notes with start and end each on the nearest multiple of the grid (half
// rounds down); a note left shorter than a tick keeps one grid, and a note of its key in
// its track starting with it then starts where it ends.
std::vector<Played> Quantized(const std::vector<Played>& notes, int64_t grid) {
  auto round = [grid](int64_t v) { return v - v % grid + (v % grid > grid / 2 ? grid : 0); };
  std::vector<Played> out;
  std::vector<std::pair<int64_t, int32_t>> kept;  // start, key of the notes given one grid
  for (const auto& [onset, key, duration] : notes) {
    const int64_t start = round(onset);
    const int64_t length = round(onset + duration) - start;
    if (length < 1) kept.emplace_back(start, key);
    out.emplace_back(start, key, std::max<int64_t>(length, grid));
  }
  for (auto& [start, key, length] : out)
    if (length > grid && std::find(kept.begin(), kept.end(), std::make_pair(start, key)) != kept.end()) {
      start += grid;
      length -= grid;
    }
  std::sort(out.begin(), out.end());
  return out;
}

class CorpusTest : public ToScoreTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void TearDown() override {
    played.AttachScore(nullptr);
    // The song's program changes name the staves' instruments: it goes before the score.
    playedSong.reset();
    SetMidiScoreBridge(nullptr);
    SetChunkMidiBridge(nullptr);
    SetScoreMidiSync(false);
    ToScoreTest::TearDown();
  }
  // The corpus file of the parameter read and converted with the dialog's defaults and the
  // given highest voice.
  void ConvertParam(int32_t maxVoice) {
    const std::filesystem::path path = cant::test::TestDataDir() / "midi" / GetParam();
    const std::string bytes = cant::test::ReadFileBytes(path);
    ASSERT_FALSE(bytes.empty()) << path;
    Read(Bytes(bytes.begin(), bytes.end()));
    MidiToScoreOptions options = Defaults(song.GetDivision());
    options.maxVoice = maxVoice;
    ASSERT_EQ(Convert(options), 1);
  }
  std::unique_ptr<CMidi> playedSong = std::make_unique<CMidi>();
  CMidi& played = *playedSong;
};

TEST_P(CorpusTest, ScorePlaysTheFileQuantizedToSixteenths) {
  const std::filesystem::path path = cant::test::TestDataDir() / "midi" / GetParam();
  const std::string bytes = cant::test::ReadFileBytes(path);
  ASSERT_FALSE(bytes.empty()) << path;
  Read(Bytes(bytes.begin(), bytes.end()));
  const int32_t division = song.GetDivision();
  const std::vector<std::vector<Played>> source = SoundingNotesByTrack(song, 1);

  MidiToScoreOptions options = Defaults(division);
  options.maxVoice = 3;
  ASSERT_EQ(Convert(options), 1);

  InstallScoreMidiBridge();
  played.AttachScore(score.get());
  const int32_t playedDivision = played.GetDivision();
  // Both sides in the same unit: ticks of one division times the other division.
  std::vector<Played> expected;
  for (const std::vector<Played>& track : source) {
    const std::vector<Played> quantized = Quantized(track, division / 4);
    expected.insert(expected.end(), quantized.begin(), quantized.end());
  }
  std::sort(expected.begin(), expected.end());
  std::vector<Played> scaledExpected;
  for (const auto& [o, k, d] : expected) scaledExpected.emplace_back(o * playedDivision, k, d * playedDivision);
  const std::vector<Played> actual = SoundingNotes(played, division);

  std::vector<Played> missing, extra;
  std::set_difference(scaledExpected.begin(), scaledExpected.end(), actual.begin(), actual.end(),
                      std::back_inserter(missing));
  std::set_difference(actual.begin(), actual.end(), scaledExpected.begin(), scaledExpected.end(),
                      std::back_inserter(extra));
  const int64_t unit = int64_t{division} * playedDivision;
  auto show = [unit](const std::vector<Played>& list) {
    std::string text;
    for (size_t i = 0; i < list.size() && i < 8; ++i)
      text += " (" + std::to_string(double(std::get<0>(list[i])) / unit) + "q, " + std::to_string(std::get<1>(list[i])) +
              ", " + std::to_string(double(std::get<2>(list[i])) / unit) + "q)";
    return text;
  };
  EXPECT_EQ(static_cast<int32_t>(missing.size()), report.notesWithoutVoice) << "missing:" << show(missing);
  EXPECT_TRUE(extra.empty()) << extra.size() << " extra:" << show(extra);
  EXPECT_EQ(actual.size() + missing.size(), scaledExpected.size() + extra.size());
}

// The conversion leaves the voice order of a measure alone where VoiceOrderKeepsEvents says
// the order would keep every event: the order itself keeps each of those events, and the
// measures it declines are weighed as before.
TEST_P(CorpusTest, MeasuresLeftInTheirVoiceOrderAreThoseTheOrderKeeps) {
  ConvertParam(3);
  if (HasFatalFailure()) return;
  int32_t kept = 0;
  for (int32_t p = 0; p < score->GetPartCount(); ++p)
    for (CStaff* staff : score->GetPart(p)->GetSystemManager()->GetStaves())
      for (CMeasure* measure : staff->GetMeasures()) {
        if (!measure) continue;
        std::vector<CVerticalEventChunk*> events;
        measure->CollectVerticalEvents(events);
        if (!VoiceOrderKeepsEvents(events)) continue;
        ++kept;
        for (size_t i = 0; i < events.size(); ++i) {
          int32_t order[4] = {-1, -1, -1, -1};
          ComputeVoiceOrder(*events[i], order);
          EXPECT_TRUE(order[0] == 0 && order[1] == 1 && order[2] == 2 && order[3] == 3)
              << "staff " << staff->GetIndex() << " bar " << measure->GetIndex() << " event " << i << ": " << order[0]
              << order[1] << order[2] << order[3];
        }
      }
  EXPECT_GT(kept, 0);
}

// A converted score is in the state its saved and reloaded copy is in: saving it right after
// the conversion and saving the reloaded copy give the same bytes.
TEST_P(CorpusTest, ConvertedScoreSavesAsItsReloadedCopySaves) {
  const std::filesystem::path path = cant::test::TestDataDir() / "midi" / GetParam();
  const std::string bytes = cant::test::ReadFileBytes(path);
  ASSERT_FALSE(bytes.empty()) << path;
  RegisterEventChunkClasses();
  RegisterMidiEventChunkClasses();
  score_tree::RegisterRecords();
  RegisterPartRecord();
  // The application's staff services: marks are rebuilt on load and every staff gets its
  // track-name record.
  IStaffServices* previous = GetStaffServices();
  InstallBridgeStaffServices();
  struct Restore {
    IStaffServices* services;
    ~Restore() { SetStaffServices(services); }
  } restore{previous};
  for (int32_t maxVoice : {0, 3}) {
    SCOPED_TRACE(maxVoice);
    song.RemoveAllParts();
    score = std::make_unique<CScore>();
    document.counter = 0;  // a new document's ids
    score->SetDocument(&document);
    Read(Bytes(bytes.begin(), bytes.end()));
    MidiToScoreOptions options = Defaults(song.GetDivision());
    options.maxVoice = maxVoice;
    ASSERT_EQ(Convert(options), 1);
    const std::string saved = SaveToBytes(*score);
    ASSERT_FALSE(saved.empty());
    cant::test::ScoreTestDocument reloadedDocument;
    CScore reloaded;
    reloaded.SetDocument(&reloadedDocument);
    ASSERT_TRUE(LoadBytes(reloaded, &reloadedDocument, saved));
    EXPECT_EQ(DifferenceApartFromIds(saved, SaveToBytes(reloaded)), "");
    // Every staff names its track from its first measure.
    for (int32_t p = 0; p < score->GetPartCount(); ++p)
      for (CStaff* staff : score->GetPart(p)->GetSystemManager()->GetStaves())
        if (!staff->IsOssia()) EXPECT_NE(FindTrackNameChunk(*staff), nullptr) << staff->GetIndex();
  }
}

// Each staff's clef suits its notes as a musician reads them: a bar whose notes lie high on
// average (key 70 up) is never in bass clef, a low one (below 50) never in treble, and at
// most one note in five of a staff lies more than three ledger lines off it on the side the
// other clef would bring it in (below F3 in treble, above G4 in bass; a melody that leaps
// over three octaves keeps some). A track holding both hands of a piano on two channels is
// written on two staves, so neither hand sits on ledger runs (one staff had one note in
// three off it).
TEST_P(CorpusTest, ClefsSuitTheMeanKeyOfEachStaff) {
  ConvertParam(0);
  if (HasFatalFailure()) return;
  if (GetParam() == "mosey_along_redfarn.mid") {  // the honky-tonk piano's hands, braced
    CSystemManager* grid = score->GetPart(0)->GetSystemManager();
    EXPECT_EQ(grid->GetStaff(0)->GetMeasureAt(0)->GetClefAt(0)->GetKind(), CClefChunk::kTreble);
    EXPECT_EQ(grid->GetStaff(1)->GetMeasureAt(0)->GetClefAt(0)->GetKind(), CClefChunk::kBass);
    EXPECT_NE(grid->GetStaff(0)->GetBracketing() & 512u, 0u);  // the brace starts there
  }
  for (int32_t p = 0; p < score->GetPartCount(); ++p)
    for (CStaff* staff : score->GetPart(p)->GetSystemManager()->GetStaves()) {
      int32_t notes = 0, offSide = 0;
      std::string wrongBars;
      for (CMeasure* measure : staff->GetMeasures()) {
        if (!measure) continue;
        CClefChunk* clef = measure->GetClefAt(0);
        ASSERT_NE(clef, nullptr);
        if (clef->GetKind() == CClefChunk::kPercussion) break;
        const bool treble = clef->GetKind() == CClefChunk::kTreble;
        std::vector<CVerticalEventChunk*> events;
        measure->CollectVerticalEvents(events);
        int32_t sum = 0, count = 0, off = 0;
        for (CVerticalEventChunk* e : events)
          for (int32_t v = 0; v < 4; ++v)
            if (CDurationChunk* chunk = e->GetVoiceChunk(v); chunk && chunk->AsStaffStem())
              for (CNoteChunk* n : chunk->AsStaffStem()->GetNotes()) {
                if (n->GetTiedPrevNote()) continue;  // a held note counts where it starts
                const int32_t key = n->GetMidiKey(false);
                sum += key;
                ++count;
                off += treble ? key < 53 : key > 67;
              }
        notes += count;
        offSide += off;
        if (count == 0) continue;
        const int32_t mean = sum / count;
        if ((treble && mean < 50) || (!treble && mean >= 70))
          wrongBars += " " + std::to_string(measure->GetIndex() + 1) + (treble ? " treble/" : " bass/") + std::to_string(mean);
      }
      EXPECT_EQ(wrongBars, "") << "staff " << staff->GetIndex();
      EXPECT_LE(offSide * 5, notes) << "staff " << staff->GetIndex() << ": " << offSide << " of " << notes
                                     << " notes over three ledger lines off";
    }
}

// Converted songs are beamed as a musician writes them: every beam holds stems shorter than
// a quarter of one voice, one bar and one beat group of its meter, and two such stems next
// to each other in one beat group are never left apart.
TEST_P(CorpusTest, ShortNotesAreBeamedByBeat) {
  ConvertParam(3);
  if (HasFatalFailure()) return;
  int32_t beamed = 0, pairs = 0;  // beams; short stems of one beat next to each other
  std::string faults;
  for (int32_t p = 0; p < score->GetPartCount(); ++p)
    for (CStaff* staff : score->GetPart(p)->GetSystemManager()->GetStaves())
      for (CMeasure* measure : staff->GetMeasures()) {
        if (!measure) continue;
        const CTimeSignatureChunk* signature = measure->GetTimeSignature();
        ASSERT_NE(signature, nullptr);
        const int32_t group = GetBeamGroupUnits(signature->GetNumerator(), signature->GetDenominator()) *
                              (CTimeSignatureChunk::kWhole / signature->GetDenominator());
        std::vector<CVerticalEventChunk*> events;
        measure->CollectVerticalEvents(events);
        for (int32_t v = 0; v < 4; ++v) {
          const CDurationChunk* previous = nullptr;  // the voice's last stem
          for (CVerticalEventChunk* e : events) {
            CDurationChunk* c = e->GetVoiceChunk(v);
            if (!c || !c->AsStaffStem() || e->IsGrace()) continue;
            const bool shortStem = c->GetDurationCode() >= 5;
            const std::string where = " [staff " + std::to_string(staff->GetIndex()) + " bar " +
                                      std::to_string(measure->GetIndex() + 1) + " voice " + std::to_string(v) + "]";
            if (const auto* beam = dynamic_cast<const CBeamChunkData*>(c->GetBeam())) {
              const CDurationChunk* first = beam->GetStems().front();
              if (first == c) beamed += 1;
              if (!shortStem || first->GetMeasure() != measure || first->GetVoice() != v ||
                  first->GetPlayedTimeOffset() / group != c->GetPlayedTimeOffset() / group)
                faults += where + " beam across a beat";
            }
            if (previous && shortStem && previous->GetDurationCode() >= 5 &&
                previous->GetPlayedTimeOffset() / group == c->GetPlayedTimeOffset() / group &&
                ++pairs && (!c->GetBeam() || previous->GetBeam() != c->GetBeam()))
              faults += where + " short notes of one beat apart";
            previous = c;
          }
        }
      }
  EXPECT_EQ(faults.substr(0, 600), "");
  EXPECT_EQ(beamed > 0, pairs > 0) << pairs;  // a song of quarters has none
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusTest,
                         ::testing::Values("abc-araber.mid", "lilypond-61a-Lyrics.mid", "moo_redfarn.mid",
                                           "mosey_along_redfarn.mid", "slow_neasy_redfarn.mid",
                                           "train_filled_with_cash-format0.mid", "ttsong_iii_imuh3.mid",
                                           "wood_whistles.mid"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.substr(0, info.param.find('.'));
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

}  // namespace
}  // namespace toscore_test
