// Every song of the openttd-openmsx package read into the MIDI model (a few seconds under
// the sanitizers), checked against midicsv's decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ReaderFixture.h"
#include "RealFiles.h"
#include "midi/file/MidiFileReader.h"

using namespace cant::test;
namespace fs = std::filesystem;

TEST(MidiFileReaderSlow, ReadsEveryOpenmsxSong) {
  const std::vector<fs::path> files = OpenmsxFiles();
  if (files.empty()) GTEST_SKIP() << "openttd-openmsx is not installed";
  ASSERT_TRUE(HaveTool("midicsv"));
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    ReaderSong s;
    CMidiFileReader reader(path.string());
    ASSERT_TRUE(reader.ReadFile(s.song.get())) << reader.GetOpenErrorMessage();
    EXPECT_EQ(reader.GetErrorText(), "");
    ASSERT_EQ(s.song->GetPartCount(), 1);
    CMidiPart* part = s.song->GetPart(0);
    const std::vector<int> notes = ModelNotesPerTrack(*s.song);
    EXPECT_EQ(notes, MidicsvNotesPerTrack(path, static_cast<int>(notes.size())));
    // Every note, with its tied pieces, lies within the song and is as long as midicsv's
    // event list makes it when a release closes the latest note of its key in its track.
    const int32_t length = part->GetLengthTicks();
    const std::vector<std::vector<CsvNote>> csv = MidicsvNotes(path);
    ASSERT_EQ(csv.size(), static_cast<size_t>(part->GetTrackCount()));
    for (int t = 0; t < part->GetTrackCount(); ++t) {
      std::vector<CsvNote> model;
      for (CMidiNote* n : NotesOf(part->GetTrack(static_cast<size_t>(t)))) {
        ASSERT_GE(n->GetTiedDuration(0), 0);
        ASSERT_LE(n->GetAbsoluteTime() + n->GetTiedDuration(0), length);
        model.push_back({n->GetAbsoluteTime(), n->GetInstrument() ? n->GetInstrument()->GetChannel() : -1,
                         n->GetPitch(), n->GetTiedDuration(0)});
      }
      std::sort(model.begin(), model.end());
      EXPECT_EQ(model, csv[static_cast<size_t>(t)]) << "track " << t;
    }
  }
}

// The order the measures keep is exactly the order of the plain per-event insertion, on
// every song.
TEST(MidiFileReaderSlow, OpenmsxSongsGetThePerEventOrder) {
  const std::vector<fs::path> files = OpenmsxFiles();
  if (files.empty()) GTEST_SKIP() << "openttd-openmsx is not installed";
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    const auto [kept, plain] = BothOrders([&](CMidi* song) { return CMidiFileReader(path.string()).ReadFile(song); });
    ASSERT_NE(kept, "failed");
    EXPECT_TRUE(kept == plain);
  }
}
