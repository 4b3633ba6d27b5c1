// Every song of the openttd-openmsx package read into the MIDI model (a few seconds under
// the sanitizers), checked against midicsv's decoding.
#include <gtest/gtest.h>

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
    // Every note, with its tied pieces, lies within the song.
    const int32_t length = part->GetLengthTicks();
    for (int t = 0; t < part->GetTrackCount(); ++t) {
      for (CMidiNote* n : NotesOf(part->GetTrack(static_cast<size_t>(t)))) {
        ASSERT_GE(n->GetTiedDuration(0), 0);
        ASSERT_LE(n->GetAbsoluteTime() + n->GetTiedDuration(0), length);
      }
    }
  }
}
