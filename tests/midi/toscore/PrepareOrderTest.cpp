// The preparation of a conversion moves notes the short ways (a note moved in place within a
// bar of plainly ranked events, a note-off moved in one step, a note of two pieces gathered
// into its second bar, no sort of a bar already in order) only where they give the song the
// per-event way gives. The per-event way runs with the measures' kept order off; both ways
// must leave every measure with the same events in the same order, with the same object ids,
// times, lengths, ties and note-offs, and the song with the same next object id.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../file/ReaderFixture.h"
#include "DenseSong.h"
#include "midi/file/MidiFileReader.h"
#include "midi/toscore/MidiScoreConverter.h"
#include "support/TestEnv.h"

namespace toscore_test {
namespace {

using Bytes = std::vector<uint8_t>;

int IdOf(const CMidiTrackEvent* e) { return e ? e->GetObjectId() : -1; }

// One line per event, measure after measure, track after track.
std::vector<std::string> Dump(CMidi& song) {
  std::vector<std::string> lines;
  char line[160];
  for (int32_t p = 0; p < song.GetPartCount(); ++p) {
    CMidiPart* part = song.GetPart(p);
    for (int32_t t = 0; t < part->GetTrackCount(); ++t) {
      int bar = 0;
      for (CMidiMeasure* m = part->GetTrack(static_cast<size_t>(t))->GetFirstMeasure(); m; m = m->GetNext(), ++bar) {
        for (const CMidiTrackEvent* e : m->GetEvents()) {
          int n = std::snprintf(line, sizeof line, "part %d track %d bar %d: %d %02X %d %d %d", p, t, bar,
                                e->GetObjectId(), e->GetStatus(), e->GetSubType(), e->GetTime(), e->GetPlayedTime());
          if (const auto* note = dynamic_cast<const CMidiNote*>(e)) {
            std::snprintf(line + n, sizeof line - n, " len %d/%d key %d ties %d %d end %d", note->GetDuration(),
                          note->GetPlayedDuration(), note->GetPitch(), IdOf(note->GetTiePrevious()),
                          IdOf(note->GetTieNext()), IdOf(note->GetEndEvent()));
          } else if (const auto* end = dynamic_cast<const CMidiDurationEndEvent*>(e)) {
            std::snprintf(line + n, sizeof line - n, " of %d main %d", IdOf(end->GetOwner()), IdOf(end->GetMainNote()));
          }
          lines.push_back(line);
        }
      }
    }
  }
  lines.push_back("next id " + std::to_string(song.NextObjectId()));
  return lines;
}

struct Setting {
  const char* name;
  int32_t startValue, durationValue;  // grids as notes of the whole: 16 a sixteenth, 24 a sixteenth triplet
  int32_t lengthSource, lengthFix, maxVoice;
  bool tuplets;
};
// The dialog's defaults at four voices and at one (chords made equal), rounded lengths of every
// mode, tuplets left alone, grids finer and coarser than the notes' spacing.
constexpr Setting kSettings[] = {
    {"ends 1/16", 16, 16, 0, 2, 3, false},         {"lengths 1/16 down", 16, 16, 1, 0, 3, false},
    {"lengths 1/16 up, one voice", 16, 16, 1, 1, 0, false}, {"ends 1/8, one voice", 8, 8, 0, 2, 0, false},
    {"ends 1/16 triplet / 1/8, tuplets", 24, 8, 0, 2, 3, true}, {"ends 1/32 / 1/16 up", 32, 16, 0, 1, 1, false},
};

std::vector<std::string> Prepared(const Bytes& smf, const Setting& s, bool keepOrder) {
  cant::test::ReaderSong r;
  CMidiFileReader reader("prepare.mid");
  EXPECT_TRUE(reader.ReadBytes(r.song.get(), smf.data(), smf.size()));
  MidiToScoreOptions options;
  options.startGrid = r.song->GetDivision() * 4 / s.startValue;
  options.durationGrid = r.song->GetDivision() * 4 / s.durationValue;
  options.lengthSource = s.lengthSource;
  options.lengthFix = s.lengthFix;
  options.maxVoice = s.maxVoice;
  options.tuplets = s.tuplets;
  CMidiMeasure::SetKeepOrder(keepOrder);
  PrepareMidiForConversion(*r.song, options);
  CMidiMeasure::SetKeepOrder(true);
  return Dump(*r.song);
}

// The first line where the two ways differ, or "" when they do not.
std::string FirstDifference(const std::vector<std::string>& quick, const std::vector<std::string>& plain) {
  for (size_t i = 0; i < quick.size() || i < plain.size(); ++i) {
    const std::string a = i < quick.size() ? quick[i] : "(none)";
    const std::string b = i < plain.size() ? plain[i] : "(none)";
    if (a != b) return "line " + std::to_string(i) + ": short ways \"" + a + "\", per event \"" + b + "\"";
  }
  return "";
}

void ExpectSameBothWays(const Bytes& smf, const Setting& s) {
  SCOPED_TRACE(s.name);
  const std::vector<std::string> quick = Prepared(smf, s, true);
  const std::vector<std::string> plain = Prepared(smf, s, false);
  EXPECT_EQ(FirstDifference(quick, plain), "");
}

TEST(PrepareOrderTest, CrowdedSongsComeOutAsThePerEventWayLeavesThem) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Bytes smf = DenseSong(seed);
    for (const Setting& s : kSettings) ExpectSameBothWays(smf, s);
  }
}

// Bars of about 60 events: their measures keep their order between additions, which trusts
// the times it has seen.
TEST(PrepareOrderTest, LongBarsComeOutAsThePerEventWayLeavesThem) {
  for (uint32_t seed = 101; seed <= 102; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Bytes smf = DenseSong(seed, 500);
    for (const Setting& s : kSettings) ExpectSameBothWays(smf, s);
  }
}

TEST(PrepareOrderTest, CorpusFilesComeOutAsThePerEventWayLeavesThem) {
  const std::filesystem::path dir = cant::test::TestDataDir() / "midi";
  for (const char* name : {"abc-araber.mid", "lilypond-61a-Lyrics.mid", "moo_redfarn.mid", "mosey_along_redfarn.mid",
                           "slow_neasy_redfarn.mid", "train_filled_with_cash-format0.mid", "ttsong_iii_imuh3.mid",
                           "wood_whistles.mid"}) {
    SCOPED_TRACE(name);
    const std::string bytes = cant::test::ReadFileBytes(dir / name);
    ASSERT_FALSE(bytes.empty()) << dir / name;
    for (const Setting& s : {kSettings[0], kSettings[2]}) ExpectSameBothWays(Bytes(bytes.begin(), bytes.end()), s);
  }
}

}  // namespace
}  // namespace toscore_test
