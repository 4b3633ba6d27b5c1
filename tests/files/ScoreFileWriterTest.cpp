// Saving a whole score: the file's first bytes, the score record's length field, texts too
// long for the format and folders that cannot be written, which leave the old file alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/RuzStream.h"
#include "files/RuzFile.h"
#include "files/ScoreFileWriter.h"
#include "score/tree/SystemManagerFixture.h"
#include "ScoreFileTestSupport.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;
using cant::test::ReadFileBytes;

namespace {

uint32_t Be16(const std::string& b, size_t at) { return (uint8_t(b[at]) << 8) | uint8_t(b[at + 1]); }

}  // namespace

TEST(ScoreFileWriterTest, AnEmptyScoreWritesTheHeaderAndTheScoreRecordOnly) {
  CScore score;
  const fs::path path = cant::test::MakeTempDir("save") / "empty.ruz";
  std::string message;
  ASSERT_TRUE(SaveScoreFile(score, path.string(), &message)) << message;
  const std::string bytes = ReadFileBytes(path);
  ASSERT_GE(bytes.size(), 18u);
  EXPECT_EQ(bytes.substr(0, 16), std::string("RUZ \x02\x49scor", 10) + bytes.substr(10, 2) + std::string(4, '\0'));
  EXPECT_EQ(Be16(bytes, 16), 0u);                   // no parts
  EXPECT_EQ(Be16(bytes, 10), bytes.size() - 6);      // the record is all that follows the header
}

TEST(ScoreFileWriterTest, PartsFollowTheScoreRecordAndSavingIsRepeatable) {
  tree_test::FakeDocument document;
  CScore score;
  tree_test::AddPartWithGrid(score, 3, {0, 0, 0, 0}, document.counter);
  tree_test::AddPartWithGrid(score, 1, {0, 2}, document.counter);
  score.SetTitle("St\xC3\xA4ndchen");
  const fs::path dir = cant::test::MakeTempDir("save");
  ASSERT_TRUE(SaveScoreFile(score, (dir / "a.ruz").string()));
  ASSERT_TRUE(SaveScoreFile(score, (dir / "b.ruz").string()));
  const std::string bytes = ReadFileBytes(dir / "a.ruz");
  EXPECT_EQ(bytes, ReadFileBytes(dir / "b.ruz"));
  EXPECT_EQ(Be16(bytes, 16), 2u);
  // The records-length record comes first: it holds the length of the records after it.
  const size_t lengthAt = 6 + Be16(bytes, 10);
  ASSERT_LT(lengthAt + 14, bytes.size());
  EXPECT_EQ(bytes.substr(lengthAt, 10), std::string("len~\0\x0E\0\0\0\0", 10));
  const size_t partAt = lengthAt + 14;
  EXPECT_EQ((Be16(bytes, lengthAt + 10) << 16) | Be16(bytes, lengthAt + 12), bytes.size() - partAt);
  EXPECT_EQ(bytes.substr(partAt, 4), "part");
  EXPECT_EQ(score.GetPartCount(), 2);  // saving changes nothing
}

TEST(ScoreFileWriterTest, ALongScoreRecordSavesWithItsLengthUnset) {
  CScore score;
  score.SetTitle(std::string(60000, 'a'));
  score.SetComposer(std::string(60000, 'b'));
  RuzStreamWriter writer;
  ASSERT_TRUE(WriteScoreFile(score, writer));
  EXPECT_GT(writer.Length(), 120000u);
  EXPECT_EQ(writer.Data()[10], 0xFF);
  EXPECT_EQ(writer.Data()[11], 0xFF);
}

TEST(ScoreFileWriterTest, AFailedSaveLeavesTheOldFileAsItWas) {
  const fs::path dir = cant::test::MakeTempDir("save");
  const fs::path path = dir / "old.ruz";
  cant::test::WriteFileBytes(path, "old contents");
  CScore score;
  score.SetTitle(std::string(70000, 't'));
  std::string message;
  EXPECT_FALSE(SaveScoreFile(score, path.string(), &message));
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(ReadFileBytes(path), "old contents");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no leftovers
}

TEST(ScoreFileWriterTest, AFolderThatCannotBeWrittenGivesAMessage) {
  const fs::path dir = cant::test::MakeTempDir("save");
  const fs::path path = dir / "missing-folder" / "x.ruz";
  CScore score;
  std::string message;
  EXPECT_FALSE(SaveScoreFile(score, path.string(), &message));
  EXPECT_FALSE(message.empty());
  EXPECT_FALSE(fs::exists(path));
}

// As many bars as a score file holds save and read back; more are refused with a message that
// names the limit, and the old file stays.
TEST(ScoreFileWriterTest, TheLongestScoreSavesAndALongerOneIsRefusedNamingTheLimit) {
  files_test::RegisterAllRecords();
  const fs::path path = cant::test::MakeTempDir("save") / "long.ruz";
  files_test::Document document;
  CScore longest;
  files_test::AddPart(longest, document, 1, std::vector<int32_t>(ruz::kMaxBarsPerStaff, 0));
  std::string message;
  ASSERT_TRUE(SaveScoreFile(longest, path.string(), &message)) << message;
  const std::string saved = ReadFileBytes(path);
  files_test::Document readDocument;
  CScore read;
  ASSERT_TRUE(files_test::LoadBytes(read, &readDocument, saved));
  ASSERT_EQ(read.GetPartCount(), 1);
  EXPECT_EQ(read.GetParts().front()->GetSystemManager()->GetSystemCount(), ruz::kMaxBarsPerStaff);

  // One bar inserted: the staff's record would still hold it, but the save is refused all the
  // same, with nothing written beside the file either.
  ASSERT_NE(longest.GetParts().front()->GetSystemManager()->InsertSystemDirect(100), nullptr);
  message.clear();
  EXPECT_FALSE(SaveScoreFile(longest, path.string(), &message));
  EXPECT_NE(message.find("a part has " + std::to_string(ruz::kMaxBarsPerStaff + 1) + " bars"), std::string::npos)
      << message;
  EXPECT_NE(message.find("at most " + std::to_string(ruz::kMaxBarsPerStaff) + " bars per staff"), std::string::npos)
      << message;
  EXPECT_TRUE(ReadFileBytes(path) == saved) << "the saved file changed";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path.parent_path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"long.ruz"});

  CScore longer;
  files_test::AddPart(longer, document, 1, std::vector<int32_t>(16500, 0));
  EXPECT_FALSE(SaveScoreFile(longer, path.string(), &message));
  EXPECT_NE(message.find("16500 bars"), std::string::npos) << message;
  EXPECT_TRUE(ReadFileBytes(path) == saved) << "the saved file changed";
}

// An object whose record would be longer than a record holds is named, with its place and what
// it holds, and what the user can do; the file on disk stays as it was. A staff of many held
// notes (a song converted from MIDI whose notes are held for many bars) lists a tie at every
// bar line a note crosses, beside its bars.
TEST(ScoreFileWriterTest, AnObjectTooLongForItsRecordIsNamedWithItsPlace) {
  files_test::RegisterAllRecords();
  const fs::path path = cant::test::MakeTempDir("save") / "held.ruz";
  cant::test::WriteFileBytes(path, "old contents");
  files_test::Document document;
  CScore score;
  CPart* part = files_test::AddPart(score, document, 2, std::vector<int32_t>(100, 0));
  CStaff* strings = part->GetSystemManager()->GetStaff(1);
  strings->SetName("Strings");
  for (int32_t i = 0; i < 16000; ++i) strings->AddSpanningMark(new CTieChunkData(++document.counter));
  for (int32_t i = 0; i < 300; ++i) strings->AddSpanningMark(new CSlurChunkData(++document.counter));
  std::string message;
  EXPECT_FALSE(SaveScoreFile(score, path.string(), &message));
  EXPECT_EQ(message,
            "The score could not be saved: staff 2 (\"Strings\") has 100 bars and 16300 marks (16000 ties, 300 "
            "slurs), more than a score file can list for one staff in its 65535 bytes. Split the score into shorter "
            "scores to save it.");
  EXPECT_EQ(ReadFileBytes(path), "old contents");

  // Another object: what it is, in which bar of which staff (by the bar numbers the score
  // shows: without a document's first bar number, the first bar is bar 0).
  CScore lyrics;
  CPart* song = files_test::AddPart(lyrics, document, 1, {1, 1, 1});
  CVerticalEventChunk* event = files_test::AddEvent(document, files_test::M(song, 0, 2), 100, 4, {60});
  for (int32_t verse = 0; verse < 250; ++verse)
    event->SetLyric(verse, CLyricSyllable(std::string(300, 'a'), ' ', static_cast<uint8_t>(verse)));
  message.clear();
  EXPECT_FALSE(SaveScoreFile(lyrics, path.string(), &message));
  EXPECT_EQ(message,
            "The score could not be saved: the chord or rest in bar 2 of staff 1 needs more than the 65535 bytes a "
            "score file holds for one object. Take some of what it holds out of it, or split the score into shorter "
            "scores, to save it.");
  EXPECT_EQ(ReadFileBytes(path), "old contents");
}
