// Every input kept in tests/data/fuzz-repro (each once broke a reader) goes through the reader
// it broke, as the program or the fuzz target ran it. A file loads or is refused with a
// message; the address checker of the test build catches any touch of freed memory.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "files/ScoreFileTestSupport.h"
#include "midi/file/MidiFileReader.h"
#include "midi/file/ReaderFixture.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/ModelSeams.h"
#include "render/Paginate.h"
#include "score/tree/DetachedDocument.h"
#include "score/tree/Part.h"
#include "score/tree/PartPageImages.h"
#include "support/TestEnv.h"
#ifdef CANT_REPRO_NOTE_GROUPS
#include "midi/bridge/ScoreMidiBridge.h"
#include "score/model/ScoreModelSeams.h"
#endif

// The record-run fuzz targets, built into this test under these names.
extern "C" int FuzzChunkRecords(const uint8_t* data, size_t size);
extern "C" int FuzzSpanningMarks(const uint8_t* data, size_t size);
#ifdef CANT_REPRO_RECOG_JOB
// The recognition job's target: a drawn page, recognised with either staff detector.
extern "C" int FuzzRecogJob(const uint8_t* data, size_t size);
#endif
#ifdef CANT_REPRO_NOTE_GROUPS
// The note groups' target: a little score of stems with any marks, performed with styles.
extern "C" int FuzzNoteGroups(const uint8_t* data, size_t size);
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A score file, opened as File > Open opens it into a document with a view (laid out on its
// pages) and, when it loads, saved, closed and the saved file opened and laid out again.
void OpenScoreFile(const Bytes& bytes) {
  files_test::RegisterAllRecords();
  InstallPagination();
  SetScoreLoadLayoutHook([](CScore&, IScoreDocument*) { return true; });
  struct Unhook {
    ~Unhook() { SetScoreLoadLayoutHook(nullptr); }
  } unhook;
  files_test::MessageCatcher messages;
  RuzStreamWriter writer;
  int32_t parts = 0;
  {
    CDetachedScoreDocument document;
    CScore score;
    RuzStreamReader reader(bytes.data(), bytes.size());
    const bool loaded = score.LoadRuz(&document, reader);
    if (!loaded) {
      EXPECT_EQ(score.GetPartCount(), 0);
      EXPECT_FALSE(messages.ids.empty()) << "refused without a message";
      return;
    }
    for (const CPart* part : score.GetParts()) EXPECT_GT(part->GetPageCount(), 0) << "not laid out";
    parts = score.GetPartCount();
    ASSERT_TRUE(WriteScoreFile(score, writer));
  }
  CDetachedScoreDocument again;
  CScore copy;
  RuzStreamReader saved(writer.Data(), writer.Length());
  EXPECT_TRUE(copy.LoadRuz(&again, saved));
  EXPECT_EQ(copy.GetPartCount(), parts);
}

// A MIDI file into the MIDI model: it reads, or fails leaving the song empty with a reason.
void OpenMidiFile(const Bytes& bytes) {
  cant::test::ReaderSong r;
  CMidiFileReader reader("");
  if (!reader.ReadBytes(r.song.get(), bytes.data(), bytes.size())) {
    EXPECT_EQ(r.song->GetPartCount(), 0);
    EXPECT_FALSE(reader.GetOpenErrorMessage().empty());
  } else {
    EXPECT_GT(r.song->GetPartCount(), 0);
  }
}

#ifdef CANT_REPRO_NOTE_GROUPS
// The target installs the score-to-MIDI bridge once; each run gets it afresh, and the
// readers after it go without, as they do on their own.
void PerformNoteGroups(const Bytes& bytes) {
  InstallScoreMidiBridge();
  FuzzNoteGroups(bytes.data(), bytes.size());
  SetMidiScoreBridge(nullptr);
  SetChunkMidiBridge(nullptr);
}
#endif

struct Reader {
  const char* prefix;
  void (*run)(const Bytes&);
};

const Reader kReaders[] = {
    {"scorefile-", OpenScoreFile},
    {"chunk-records-", [](const Bytes& b) { FuzzChunkRecords(b.data(), b.size()); }},
    {"spanning-", [](const Bytes& b) { FuzzSpanningMarks(b.data(), b.size()); }},
    {"midimodel-", OpenMidiFile},
#ifdef CANT_REPRO_RECOG_JOB
    {"recogjob-", [](const Bytes& b) { FuzzRecogJob(b.data(), b.size()); }},
#else
    {"recogjob-", [](const Bytes&) {}},  // a build without recognition
#endif
#ifdef CANT_REPRO_NOTE_GROUPS
    {"notegroups-", PerformNoteGroups},
#else
    {"notegroups-", [](const Bytes&) {}},  // a build without the score-to-MIDI bridge
#endif
};

TEST(FuzzReproTest, EveryKeptInputLoadsOrIsRefusedWithoutTouchingFreedMemory) {
  const fs::path folder = cant::test::TestDataDir() / "fuzz-repro";
  std::set<std::string> seen;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".md" || entry.is_directory()) continue;
    const Reader* reader = nullptr;
    for (const Reader& r : kReaders)
      if (name.rfind(r.prefix, 0) == 0) reader = &r;
    ASSERT_NE(reader, nullptr) << name << " names no reader";
    SCOPED_TRACE(name);
    reader->run(ReadAll(entry.path()));
    seen.insert(name);
  }
  // The inputs of every reader are there.
  EXPECT_GE(seen.size(), 8u);
}

// Scores whose parts name one large page image under a hundred names (each in a folder that
// does not exist, so each finds the file beside the score, or the image named like the score):
// the page is decoded once, whatever the names, and every slot shows it.
TEST(FuzzReproTest, PageImagesNamedManyWaysAreDecodedOncePerFileRead) {
  files_test::RegisterAllRecords();
  const fs::path folder = cant::test::TestDataDir() / "fuzz-repro" / "page-image-aliases";
  int scores = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".ruz") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++scores;
    files_test::MessageCatcher messages;
    CDetachedScoreDocument document;
    CScore score;
    RuzStreamReader reader(entry.path().string());
    ASSERT_TRUE(reader.LoadFile());
    ASSERT_TRUE(score.LoadRuz(&document, reader));
    int32_t slots = 0;
    for (const CPart* part : score.GetParts()) {
      const CPartPageImageList& images = part->GetPageImages();
      const CPartPageImage* first = nullptr;
      for (int32_t slot = 0; slot < images.GetCount(); ++slot) {
        const CPartPageImage* image = images.GetImage(slot);
        if (!image) continue;
        ++slots;
        ASSERT_TRUE(image->IsLoaded()) << slot;
        if (!first) first = image;
        EXPECT_EQ(image->GetImage().constBits(), first->GetImage().constBits()) << slot;
      }
      if (first) EXPECT_EQ(images.GetDecodedBytes(), first->GetImage().sizeInBytes());
    }
    EXPECT_EQ(slots, 100);
  }
  EXPECT_EQ(scores, 2);
}

// The same score with its hundred names turned into a hundred hard links of the large page
// ("0/big.tif" becomes "0xbig.tif", a link of big.tif beside the score): one file, decoded
// once, not a hundred files decoded up to the memory budget.
TEST(FuzzReproTest, HardLinksOfOneLargePageAreDecodedOnce) {
  files_test::RegisterAllRecords();
  const fs::path source = cant::test::TestDataDir() / "fuzz-repro" / "page-image-aliases";
  const fs::path folder = cant::test::MakeTempDir("hard-links");
  fs::copy_file(source / "big.tif", folder / "big.tif");
  std::string bytes = cant::test::ReadFileBytes(source / "alias-big-100.ruz");
  for (int i = 0; i < 100; ++i) {
    const std::string name = std::to_string(i) + "/big.tif";
    const size_t at = bytes.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    bytes[at + name.size() - 8] = 'x';  // same length: the records keep their sizes
    fs::create_hard_link(folder / "big.tif", folder / (std::to_string(i) + "xbig.tif"));
  }
  const fs::path scorePath = folder / "links.ruz";
  std::ofstream(scorePath, std::ios::binary) << bytes;
  files_test::MessageCatcher messages;
  CDetachedScoreDocument document;
  CScore score;
  RuzStreamReader reader(scorePath.string());
  ASSERT_TRUE(reader.LoadFile());
  ASSERT_TRUE(score.LoadRuz(&document, reader));
  int32_t slots = 0;
  const uchar* bits = nullptr;
  for (const CPart* part : score.GetParts()) {
    const CPartPageImageList& images = part->GetPageImages();
    for (int32_t slot = 0; slot < images.GetCount(); ++slot) {
      const CPartPageImage* image = images.GetImage(slot);
      if (!image) continue;
      ++slots;
      ASSERT_TRUE(image->IsLoaded()) << slot;
      EXPECT_NE(image->GetFileName().find("xbig.tif"), std::string::npos) << image->GetFileName();
      if (!bits) bits = image->GetImage().constBits();
      EXPECT_EQ(image->GetImage().constBits(), bits) << slot;
    }
  }
  EXPECT_EQ(slots, 100);
}

}  // namespace
