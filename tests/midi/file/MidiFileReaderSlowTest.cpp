// Every song of the openttd-openmsx package read into the MIDI model (a few seconds under
// the sanitizers), checked against midicsv's decoding.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "ReaderFixture.h"
#include "RealFiles.h"
#include "midi/file/MidiFileReader.h"
#include "support/TestEnv.h"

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
      const std::vector<CsvNote>& expected = csv[static_cast<size_t>(t)];
      EXPECT_EQ(model.size(), expected.size()) << "track " << t;
      const auto [m, e] = std::mismatch(model.begin(), model.end(), expected.begin(), expected.end());
      if (m != model.end() && e != expected.end())
        ADD_FAILURE() << "track " << t << ": the model has a note at " << m->time << " of key " << m->key
                      << " on channel " << m->channel << " for " << m->length << " ticks, midicsv one at "
                      << e->time << " of key " << e->key << " on channel " << e->channel << " for " << e->length;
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

namespace {
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
}  // namespace

// Damaged copies of the real files: every file cut at many points and with bytes flipped.
// No copy may crash or take long, and one that is refused leaves the song empty.
TEST(MidiFileReaderSlow, DamagedRealFilesOpenOrFailQuickly) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(TestDataDir() / "midi"))
    if (entry.path().extension() == ".mid") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  std::mt19937 rng(4711);
  int inputs = 0, opened = 0;
  auto check = [&](const std::vector<uint8_t>& bytes, const std::string& what) {
    ReaderSong s;
    CMidiFileReader reader("");
    // The processor time of this thread: what the input costs, whatever else the machine runs.
    const double start = ThreadSeconds();
    const bool ok = reader.ReadBytes(s.song.get(), bytes.data(), bytes.size());
    ASSERT_LT(ThreadSeconds() - start, 2.0) << what;
    if (!ok) {
      ASSERT_EQ(s.song->GetPartCount(), 0) << what;
    }
    ++inputs;
    opened += ok ? 1 : 0;
  };
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(original.size(), 16u);
    // Cuts: every byte of the header and first events, then spread over the rest.
    for (size_t cut = 0; cut < original.size(); cut += cut < 64 ? 1 : original.size() / 400 + 1)
      check(std::vector<uint8_t>(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut)),
            "cut at " + std::to_string(cut));
    // Flips: one to four bytes changed (single bits, random values, 0x7F/0xFF), 200 per file.
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> bytes = original;
      const int changes = 1 + static_cast<int>(rng() % 4);
      for (int c = 0; c < changes; ++c) {
        const size_t at = rng() % bytes.size();
        switch (rng() % 3) {
          case 0: bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
          case 1: bytes[at] = static_cast<uint8_t>(rng()); break;
          default: bytes[at] = (rng() & 1) ? 0xFF : 0x7F; break;
        }
      }
      check(bytes, "flip round " + std::to_string(round));
    }
  }
  EXPECT_GE(inputs, 5000);
  EXPECT_GT(opened, inputs / 10);
}
