/*
 * Checks the score file's byte format from both sides: a writer's output is compared byte for
 * byte, and the reader is given that output or hand-made bytes. Numbers are stored high byte
 * first, and texts, lists, blocks and records carry a 16-bit count or length, which is why so many
 * cases sit at 65535 and 65536. Data goes from the writer's growing buffer to a reader either
 * through FromWriter, which copies it, or through a file. Both classes remember a failure, so a
 * test can run a series of calls and ask once at the end; a reader's failure lasts until
 * ClearError.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "base/StringTable.h"
#include "files/RuzFile.h"
#include "base/RuzStream.h"
#include "support/TestEnv.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies only the bytes written so far, not the spare capacity behind them.
Bytes Written(const RuzStreamWriter& w) { return Bytes(w.Data(), w.Data() + w.Length()); }

// The version is set by hand because most of these bytes carry no file header, and it decides how
// texts are read: a code byte stands before the length from 583 on.
RuzStreamReader ReaderOver(const Bytes& b, uint16_t version = ruz::kCurrentVersion) {
  RuzStreamReader r(b.data(), b.size());
  r.SetVersion(version);
  return r;
}

}  // namespace

TEST(RuzStream, NumbersAreBigEndianAndSignednessBelongsToTheField) {
  RuzStreamWriter w;
  w.WriteBytes(585, 2);
  EXPECT_EQ(Written(w), (Bytes{0x02, 0x49}));
  w.WriteBytes(1, 4);
  w.WriteBytes(0x1FF, 1);  // only the low byte
  // -2 is stored as FF FE, the same bytes as the unsigned 65534, so the stream itself holds no
  // sign.
  w.WriteI16(-2);
  EXPECT_EQ(Written(w), (Bytes{0x02, 0x49, 0, 0, 0, 1, 0xFF, 0xFF, 0xFE}));

  auto r = RuzStreamReader::FromWriter(w);
  // Version and magic are already set although no header was read. The leading 02 49 is still
  // unread data, which ReadU16 takes next.
  EXPECT_EQ(r->Version(), 585);
  EXPECT_EQ(r->Magic(), ruz::kMagicRuz);
  EXPECT_EQ(r->ReadU16(), 585);
  EXPECT_EQ(r->ReadU32(), 1u);
  EXPECT_EQ(r->ReadU8(), 0xFF);
  // The destination's type gives the sign: FF FE read into a signed 16-bit variable is -2.
  int16_t s = 0;
  EXPECT_TRUE(r->ReadBytes(&s, 2));
  EXPECT_EQ(s, -2);
  EXPECT_TRUE(r->AtEnd());
  EXPECT_FALSE(r->Failed());
}

TEST(RuzStream, ReadBytesFillsOnlyTheLowOrderBytes) {
  const Bytes b{0x12, 0x34};
  auto r = ReaderOver(b);
  // The upper half keeps its AABB after a two-byte read, so a caller reading a short field into a
  // wider variable must clear that variable first.
  uint32_t v = 0xAABBCCDD;
  ASSERT_TRUE(r.ReadBytes(&v, 2));
  EXPECT_EQ(v, 0xAABB1234u);
}

TEST(RuzStream, HeaderGivesMagicAndVersion) {
  struct Case { Bytes bytes; uint32_t magic; uint16_t version; };
  const Case cases[] = {
      {{0x52, 0x55, 0x5A, 0x20, 0x02, 0x49}, 0x52555A20, 585},
      {{0x52, 0x55, 0x5A, 0x32, 0x02, 0x46}, 0x52555A32, 582},
  };
  for (const auto& c : cases) {
    RuzStreamReader r(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(r.ReadHeader());
    EXPECT_EQ(r.Magic(), c.magic);
    EXPECT_EQ(r.Version(), c.version);
    // Four bytes of magic and two of version; the first record starts at offset 6.
    EXPECT_EQ(r.Position(), 6);
  }
  // The magic is whole but the version has one byte of its two, so the header as a whole is
  // refused.
  const Bytes cut{0x52, 0x55, 0x5A, 0x20, 0x02};
  RuzStreamReader r(cut.data(), cut.size());
  EXPECT_FALSE(r.ReadHeader());
  EXPECT_TRUE(r.Failed());
}

TEST(RuzStream, RecordLengthCountsTheWholeRecord) {
  RuzStreamWriter w;
  w.BeginRecord(ruz::MakeTag("part"), 7);
  // EndRecord returns the offset of the length field it filled in, not the length. The length is
  // 10 even for an empty body: 4 for the tag, 2 for the length itself and 4 for the id.
  EXPECT_EQ(w.EndRecord(), 4);
  EXPECT_EQ(Written(w), (Bytes{0x70, 0x61, 0x72, 0x74, 0x00, 0x0A, 0, 0, 0, 7}));

  w.BeginRecord(ruz::MakeTag("meas"), 8);
  w.WriteU32(0xDEADBEEF);
  // The second record starts at offset 10, so its length field is at 10 + 4 = 14. The length
  // stored there is also 14, from 10 header bytes and 4 of body.
  EXPECT_EQ(w.EndRecord(), 14);
  EXPECT_EQ(w.Data()[14], 0x00);
  EXPECT_EQ(w.Data()[15], 0x0E);
  EXPECT_FALSE(w.Failed());
}

TEST(RuzStream, TextsAreWrittenAsUtf8WithCodeByte3) {
  RuzStreamWriter w;
  w.WriteStdString("");
  w.WriteStdString("\xC3\xA9");                 // é held as UTF-8
  w.WriteCString("\xE9", ruz::kCodeWindows1252);  // é held as Windows-1252
  w.WriteStringBytes("ab", 2, 1);               // a fixed field keeps its code and bytes
  EXPECT_EQ(Written(w), (Bytes{3, 0, 0, 3, 0, 2, 0xC3, 0xA9, 3, 0, 2, 0xC3, 0xA9, 1, 0, 2, 'a', 'b'}));

  auto r = RuzStreamReader::FromWriter(w);
  EXPECT_EQ(r->ReadStdString(), "");
  EXPECT_EQ(r->ReadStdString(), "\xC3\xA9");
  // The stored text is UTF-8 by now; asking for Windows-1252 converts the two bytes back to the
  // single E9.
  EXPECT_EQ(r->ReadCString(ruz::kCodeWindows1252), "\xE9");
  EXPECT_EQ(r->ReadStdString(), "ab");
  EXPECT_TRUE(r->AtEnd());
}

TEST(RuzStream, TextReadingByVersionAndCode) {
  // The first byte of a stored text names its code: 1 is Windows-1252, 2 Shift-JIS and 3 UTF-8.
  // The field wanted is the code the caller asks for, in the same numbering. Characters that
  // cannot be converted become a question mark, but an unknown code empties the text.
  struct Case {
    const char* what;
    uint16_t version;
    Bytes bytes;
    int wanted;
    std::string expected;
  };
  const Case cases[] = {
      {"582: no code byte, Windows-1252", 582, {0x00, 0x01, 0xE9}, 3, "\xC3\xA9"},
      {"583: code byte read", 583, {0x01, 0x00, 0x01, 0xE9}, 3, "\xC3\xA9"},
      {"UTF-8 wanted as 1252", 585, {0x03, 0x00, 0x02, 0xC3, 0xA9}, 1, "\xE9"},
      {"Shift-JIS to UTF-8", 585, {0x02, 0x00, 0x02, 0x82, 0xA0}, 3, "\xE3\x81\x82"},  // あ
      {"unknown code gives empty", 585, {0x07, 0x00, 0x03, 'a', 'b', 'c'}, 3, ""},
      {"stops at a zero byte", 585, {0x03, 0x00, 0x03, 'a', 0x00, 'c'}, 3, "a"},
      {"no equivalent becomes ?", 585, {0x03, 0x00, 0x03, 0xE2, 0x82, 0xAC}, 2, "?"},  // €
      {"invalid UTF-8 becomes ?", 585, {0x03, 0x00, 0x02, 0xFF, 'x'}, 1, "?x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = c.bytes;
    b.push_back(0x5A);  // a marker after the text proves the stream stays in step
    auto r = ReaderOver(b, c.version);
    EXPECT_EQ(r.ReadStdString(c.wanted), c.expected);
    EXPECT_EQ(r.ReadU8(), 0x5A);
    EXPECT_FALSE(r.Failed());
  }
}

TEST(RuzStream, ReadStringIntoASmallBufferStaysInsideAndTerminates) {
  Bytes b{0x03, 0x00, 0x0A};
  for (char c : std::string("abcdefghij")) b.push_back(static_cast<uint8_t>(c));
  b.push_back(0x77);
  auto r = ReaderOver(b);
  char buf[6] = {'X', 'X', 'X', 'X', 'Y', 'Y'};
  // A size of 4 leaves room for three characters and the closing zero.
  ASSERT_TRUE(r.ReadString(buf, 4, ruz::kCodeUtf8));
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], 'Y');  // nothing written beyond the given size
  // The position moves over the whole stored field, 3 bytes of code and length plus 10 of text,
  // although most of it was dropped. Otherwise the next field would be read from the middle of
  // this one.
  EXPECT_EQ(r.Position(), 13);
  EXPECT_EQ(r.ReadU8(), 0x77);

  // A conversion that grows beyond the buffer keeps the stored bytes.
  const Bytes b2{0x01, 0x00, 0x02, 0xE9, 0xE9};
  auto r2 = ReaderOver(b2);
  // Two stored bytes and a zero fit in 3, but as UTF-8 they would need 4 + 1 = 5.
  char small[3];
  ASSERT_TRUE(r2.ReadString(small, sizeof small, ruz::kCodeUtf8));
  EXPECT_STREQ(small, "\xE9\xE9");
  char big[8];
  auto r3 = ReaderOver(b2);
  ASSERT_TRUE(r3.ReadString(big, sizeof big, ruz::kCodeUtf8));
  EXPECT_STREQ(big, "\xC3\xA9\xC3\xA9");
}

TEST(RuzStream, IdListsAndBlocks) {
  RuzStreamWriter w;
  // An empty list is just its two-byte count of 0.
  w.WriteIdList({});
  w.WriteIdList({5, 0xFFFFFFFF});
  const uint8_t block[] = {9, 8, 7};
  w.WriteByteBlock(block, 3);
  w.WriteByteBlock(block, 3);
  EXPECT_EQ(Written(w), (Bytes{0, 0, 0, 2, 0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0, 3, 9, 8, 7, 0, 3, 9, 8, 7}));

  auto r = RuzStreamReader::FromWriter(w);
  // Filled beforehand to show that reading an empty list clears what the vector held.
  std::vector<uint32_t> ids{1, 2, 3};
  EXPECT_EQ(r->ReadIdList(ids), 0);
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(r->ReadIdList(ids), 2);
  EXPECT_EQ(ids, (std::vector<uint32_t>{5, 0xFFFFFFFF}));
  EXPECT_EQ(r->ReadByteVector(), (Bytes{9, 8, 7}));
  uint8_t dest[2] = {0, 0};
  // The result is the stored length, not the number of bytes copied, so a caller can tell that its
  // buffer was too small.
  EXPECT_EQ(r->ReadLengthPrefixedBlock(dest, sizeof dest), 3);  // the rest is skipped
  EXPECT_EQ(dest[0], 9);
  EXPECT_EQ(dest[1], 8);
  EXPECT_TRUE(r->AtEnd());
  EXPECT_FALSE(r->Failed());
}

TEST(RuzStream, WriterGrowsByDoublingAndKeepsABufferByteFree) {
  RuzStreamWriter w;
  EXPECT_EQ(w.Capacity(), 102400u);
  // Leaves exactly two bytes of the first buffer free, so the two-byte write below lands on the
  // growth condition.
  std::vector<uint8_t> fill(102398, 0x11);
  w.WriteRaw(fill.data(), fill.size());
  EXPECT_EQ(w.Capacity(), 102400u);
  w.WriteBytes(0x2233, 2);  // length + 2 == capacity: doubles first
  EXPECT_EQ(w.Capacity(), 204800u);
  EXPECT_EQ(w.Length(), 102400u);
  EXPECT_EQ(w.Data()[102398], 0x22);
  EXPECT_EQ(w.Data()[102399], 0x33);
  std::vector<uint8_t> big(1000000, 0x44);
  w.WriteRaw(big.data(), big.size());
  // 102400 + 1000000 = 1102400 bytes are needed, so one write doubles the buffer three times:
  // 409600, 819200, 1638400.
  EXPECT_EQ(w.Capacity(), 204800u * 8);
  EXPECT_EQ(w.Data()[0], 0x11);
}

// Fields that do not fit their 16-bit length make the writer fail instead of storing a
// wrong length; the failure is sticky and blocks the file write.
TEST(RuzStream, OversizeFieldsAreRefused) {
  const std::string longText(70000, 'a');
  const std::vector<uint8_t> longBlock(65536, 1);
  const std::vector<uint32_t> longList(65536, 1);
  // Each case puts a fresh writer into one kind of failure; the loop below then checks that the
  // error is the expected one and that the save is refused.
  struct Case {
    const char* what;
    std::function<void(RuzStreamWriter&)> write;
    ruz::WriteError error;
  };
  const Case cases[] = {
      {"record", [](RuzStreamWriter& w) {
         w.BeginRecord(ruz::MakeTag("text"), 1);
         std::vector<uint8_t> body(65526, 0);  // 10 + 65526 = 65536
         w.WriteRaw(body.data(), body.size());
         // A refused record returns -1, where a good one returns an offset.
         EXPECT_EQ(w.EndRecord(), -1);
       }, ruz::WriteError::RecordTooLong},
      {"text", [&](RuzStreamWriter& w) { w.WriteStdString(longText); }, ruz::WriteError::TextTooLong},
      {"text growing in conversion", [](RuzStreamWriter& w) {
         w.WriteCString(std::string(40000, '\xE9'), ruz::kCodeWindows1252);  // 80000 bytes as UTF-8
       }, ruz::WriteError::TextTooLong},
      {"block", [&](RuzStreamWriter& w) { w.WriteByteBlock(longBlock.data(), longBlock.size()); },
       ruz::WriteError::BlockTooLong},
      {"id list", [&](RuzStreamWriter& w) { w.WriteIdList(longList); }, ruz::WriteError::ListTooLong},
      {"nested record", [](RuzStreamWriter& w) {
         w.BeginRecord(1, 1);
         // Records cannot be nested: a second begin while one is open is an error, as is an end
         // with none open.
         w.BeginRecord(2, 2);
       }, ruz::WriteError::RecordNotClosed},
      {"end without begin", [](RuzStreamWriter& w) { w.EndRecord(); }, ruz::WriteError::NoRecordOpen},
  };
  const auto dir = cant::test::MakeTempDir("oversize");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir / "score.ruz";
    // Earlier content on disk makes it visible if a refused save touched the file.
    cant::test::WriteFileBytes(path, "previous");
    RuzStreamWriter w(path.string());
    c.write(w);
    EXPECT_TRUE(w.Failed());
    EXPECT_EQ(w.Error(), c.error);
    EXPECT_FALSE(w.WriteToFile());
    EXPECT_EQ(cant::test::ReadFileBytes(path), "previous");
    EXPECT_NE(RuzWriteErrorMessage(c.error), "");
  }
  // The largest record that fits is written.
  RuzStreamWriter w;
  w.BeginRecord(ruz::MakeTag("text"), 1);
  // 10 + 65525 = 65535, the largest value two bytes can hold, stored as FF FF.
  std::vector<uint8_t> body(65525, 0);
  w.WriteRaw(body.data(), body.size());
  EXPECT_EQ(w.EndRecord(), 4);
  EXPECT_EQ(w.Data()[4], 0xFF);
  EXPECT_EQ(w.Data()[5], 0xFF);
  EXPECT_FALSE(w.Failed());
}

TEST(RuzStream, FileRoundTripReplacesTheOldFileOnlyWhenComplete) {
  const auto dir = cant::test::MakeTempDir("file");
  const auto path = dir / "a.ruz";
  // Longer than the new content, so old bytes left at the end would show up when AtEnd is checked
  // after reading.
  cant::test::WriteFileBytes(path, "old content that is longer");
  ::chmod(path.c_str(), 0640);
  RuzStreamWriter w(path.string());
  w.WriteU32(ruz::kMagicRuz);
  w.WriteU16(ruz::kCurrentVersion);
  w.WriteStdString("Title");
  ASSERT_TRUE(w.WriteToFile());
  // The new file takes over the 0640 set above: read and write for the owner, read for the group.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u);  // no temporary left behind

  RuzStreamReader r(path.string());
  ASSERT_TRUE(r.LoadFile());
  ASSERT_TRUE(r.ReadHeader());
  EXPECT_EQ(r.Magic(), ruz::kMagicRuz);
  EXPECT_EQ(r.ReadStdString(), "Title");
  EXPECT_TRUE(r.AtEnd());

  RuzStreamReader missing((dir / "none.ruz").string());
  // Without an image the reader stays usable: reads give 0 and set the failure.
  EXPECT_FALSE(missing.LoadFile());
  EXPECT_FALSE(missing.HasImage());
  EXPECT_EQ(missing.ReadU16(), 0);
  EXPECT_TRUE(missing.Failed());

  // A target that cannot be replaced (a folder): the save fails and leaves no temporary.
  const auto sub = dir / "folder.ruz";
  std::filesystem::create_directory(sub);
  RuzStreamWriter onFolder(sub.string());
  onFolder.WriteU8(1);
  EXPECT_FALSE(onFolder.WriteToFile());
  EXPECT_TRUE(std::filesystem::is_directory(sub));
  files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
  // The saved score and the folder, with nothing left from the failed save.
  EXPECT_EQ(files, 2u);

  RuzStreamWriter noFolder((dir / "no" / "such" / "x.ruz").string());
  noFolder.WriteU8(1);
  EXPECT_FALSE(noFolder.WriteToFile());
  EXPECT_EQ(noFolder.Error(), ruz::WriteError::FileNotWritten);
}

// Every primitive stops at the end of the image: reading a saved stream cut at every
// length fails cleanly, never reads outside the buffer (the address sanitizer watches the
// exact-size copies), and keeps the failure.
TEST(RuzStream, EveryReadIsBoundsChecked) {
  // The order of these writes must match the order of reads in readAll below. The two equal blocks
  // are there because one is read as a vector and the other into a fixed buffer; likewise the
  // texts are read both as strings and into a buffer.
  RuzStreamWriter w;
  w.WriteU32(ruz::kMagicRuz);
  w.WriteU16(585);
  w.WriteU8(1);
  w.WriteU16(2);
  w.WriteU32(3);
  w.WriteStdString("hello");
  w.WriteIdList({1, 2, 3});
  const uint8_t blk[] = {1, 2, 3, 4};
  w.WriteByteBlock(blk, 4);
  w.WriteByteBlock(blk, 4);
  w.WriteStdString("world");
  w.WriteStdString("again");
  w.WriteRaw(blk, 4);
  const Bytes full = Written(w);

  // Results are not checked between the calls on purpose: after a failure the remaining reads
  // still run, and they have to stay inside the image too.
  auto readAll = [](RuzStreamReader& r) {
    r.ReadHeader();
    r.ReadU8();
    r.ReadU16();
    r.ReadU32();
    const std::string a = r.ReadStdString();
    std::vector<uint32_t> ids;
    r.ReadIdList(ids);
    r.ReadByteVector();
    uint8_t d[8];
    r.ReadLengthPrefixedBlock(d, sizeof d);
    char buf[8];
    r.ReadString(buf, sizeof buf, 3);
    // Holds on a failed read as well, so the buffer must be terminated even when no text was read.
    EXPECT_LT(std::strlen(buf), sizeof buf);
    r.ReadStdString();
    r.ReadRaw(d, 4);
    return a;
  };
  {
    auto r = ReaderOver(full);
    EXPECT_EQ(readAll(r), "hello");
    EXPECT_FALSE(r.Failed());
    EXPECT_TRUE(r.AtEnd());
  }
  // Stops short of the full size, because that case succeeds above. Any shorter image must fail,
  // since readAll needs the last byte.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    auto r = ReaderOver(Bytes(full.begin(), full.begin() + static_cast<long>(cut)));
    readAll(r);
    EXPECT_TRUE(r.Failed());
    EXPECT_LE(r.Position(), static_cast<int32_t>(cut));
  }
  // A count or length larger than what remains: no allocation, no read, a failure.
  {
    // The count FF FF asks for 65535 ids, or 262140 bytes, while 4 remain. Read as a block, the
    // same bytes ask for 65535.
    const Bytes b{0xFF, 0xFF, 0, 0, 0, 1};
    auto r = ReaderOver(b);
    std::vector<uint32_t> ids;
    EXPECT_EQ(r.ReadIdList(ids), 0);
    EXPECT_TRUE(ids.empty());
    EXPECT_TRUE(r.Failed());
    auto r2 = ReaderOver(b);
    EXPECT_TRUE(r2.ReadByteVector().empty());
    EXPECT_TRUE(r2.Failed());
  }
  // A read limit (a record's end) is a hard end too.
  {
    auto r = ReaderOver(full);
    // Offsets 6 and 7 hold the 1 written as a byte and the high byte of the 2 after it, so ReadU16
    // gives 0x0100. The next byte is in the image but beyond the limit.
    r.SetReadLimit(8);
    r.Skip(6);
    EXPECT_EQ(r.ReadU16(), 0x0100);
    EXPECT_EQ(r.ReadU8(), 0);
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.Position(), 8);
    // The failure and the limit are cleared separately, and both have to go before the read can
    // continue. Offset 8 then gives the low byte of the 2.
    r.ClearError();
    r.ClearReadLimit();
    EXPECT_EQ(r.ReadU8(), 0x02);
  }
}

TEST(RuzStream, CodePageConversions) {
  EXPECT_EQ(ConvertCodePage("", 1252, 65001), "");
  EXPECT_EQ(ConvertCodePage("abc", 1252, 932), "abc");
  EXPECT_EQ(ConvertCodePage("\x80", 1252, 65001), "\xE2\x82\xAC");  // €
  EXPECT_EQ(ConvertCodePage("\x81", 1252, 65001), "\xC2\x81");      // unassigned byte
  EXPECT_EQ(ConvertCodePage("\xE3\x81\x82", 65001, 932), "\x82\xA0");
  EXPECT_EQ(ConvertCodePage("a\0b", 1252, 65001), "a");
  // An unknown code such as 9 leaves the result as it was, unlike reading a text with an unknown
  // code, which gives an empty one.
  std::string result = "kept";
  ConvertToUtf8("x", 9, result);
  EXPECT_EQ(result, "kept");
  ConvertFromUtf8("\xC3\xA9", 1, result);
  EXPECT_EQ(result, "\xE9");
  ConvertStringForRead("\x82\xA0", 2, result, 1);  // Shift-JIS to 1252 through UTF-8: no equivalent
  EXPECT_EQ(result, "?");
}

TEST(RuzStream, FromWriterAndDefaultVoiceMap) {
  RuzStreamWriter w;
  w.WriteStdString("x");
  auto r = RuzStreamReader::FromWriter(w);
  EXPECT_EQ(r->Path(), "");
  // One code byte, two length bytes and the letter.
  EXPECT_EQ(r->Length(), 4);
  EXPECT_EQ(r->ReadStdString(), "x");
  w.Destroy();
  EXPECT_EQ(r->Length(), 4);  // the reader holds its own copy

  // The map is one flat array with 25 slots to a table: the one-line table starts at 0 and the
  // five-line table at 4 * 25 = 100.
  const auto map = RuzStreamReader::DefaultVoiceMap();
  EXPECT_EQ(map[4 * 25 + 0], 36);   // five-line table, slot 0
  EXPECT_EQ(map[4 * 25 + 24], 81);
  EXPECT_EQ(map[0 * 25 + 7], 0);    // one-line table uses slots 8 to 16 only
  EXPECT_EQ(map[0 * 25 + 8], 46);
  EXPECT_EQ(map[0 * 25 + 16], 54);
  EXPECT_EQ(map[0 * 25 + 17], 0);
  // A reader that has not been given a map of its own starts with the default one.
  EXPECT_EQ(r->ScoreVoiceMap(), map);
}

TEST(RuzStream, WriteErrorMessagesComeFromTheStringTable) {
  // Success has no message, and its string id is 0.
  EXPECT_EQ(RuzWriteErrorStringId(ruz::WriteError::None), 0u);
  EXPECT_EQ(cant::LoadString(RuzWriteErrorStringId(ruz::WriteError::RecordTooLong)),
            "The score could not be saved: an object needs more than 65535 bytes in the file.");
}

// Short texts are scanned for their end a word at a time; every length and every place of
// a zero byte must give the same text as a byte-by-byte scan, and the scan must not look
// past the text (the reader's image is an exact-size heap block, so the address sanitizer
// sees any byte read beyond it).
TEST(RuzStream, TextEndsAtItsFirstZeroForEveryLengthAndZeroPlace) {
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t zero = 0; zero <= length; ++zero) {  // zero == length: no zero byte
      SCOPED_TRACE(testing::Message() << "length " << length << ", zero at " << zero);
      std::string stored;
      // The filler letters are never zero, so the text has one zero byte at most and its place is
      // known.
      for (size_t i = 0; i < length; ++i) stored += static_cast<char>(i == zero ? 0 : 'a' + i % 26);
      // With the text last in the image, a scan that runs on leaves the heap block. With a zero
      // right behind it, such a scan would find an end that does not belong to the text.
      for (bool atEnd : {true, false}) {
        Bytes b{3, 0, static_cast<uint8_t>(length)};
        b.insert(b.end(), stored.begin(), stored.end());
        if (!atEnd) b.push_back(0);  // a zero just after the text is not part of it
        auto r = ReaderOver(b);
        EXPECT_EQ(r.ReadStdString(), stored.substr(0, zero));
        // The position depends on the stored length alone, not on where the zero cut the text.
        EXPECT_EQ(r.Position(), static_cast<int32_t>(3 + length));
        EXPECT_FALSE(r.Failed());
      }
    }
  }
}

// Every kind of read succeeds when it ends exactly at the limit (the image's end or a
// record's end) and fails, leaving the position at the limit, when it needs one byte more.
TEST(RuzStream, ReadsEndingExactlyAtTheLimit) {
  struct Case {
    const char* what;
    Bytes field;
    std::function<bool(RuzStreamReader&)> read;  // true when the read reports success
  };
  const Case cases[] = {
      {"u8", {7}, [](RuzStreamReader& r) { return r.ReadU8() == 7 && !r.Failed(); }},
      {"u16", {1, 2}, [](RuzStreamReader& r) { return r.ReadU16() == 0x0102 && !r.Failed(); }},
      {"u32", {1, 2, 3, 4}, [](RuzStreamReader& r) { return r.ReadU32() == 0x01020304u && !r.Failed(); }},
      {"bytes", {1, 2, 3}, [](RuzStreamReader& r) {
         uint32_t v = 0;
         return r.ReadBytes(&v, 3) && v == 0x010203u;
       }},
      {"raw", {1, 2, 3}, [](RuzStreamReader& r) {
         uint8_t d[3];
         return r.ReadRaw(d, 3) && d[2] == 3;
       }},
      {"text", {3, 0, 2, 'h', 'i'}, [](RuzStreamReader& r) { return r.ReadStdString() == "hi" && !r.Failed(); }},
      {"text into buffer", {3, 0, 2, 'h', 'i'}, [](RuzStreamReader& r) {
         char b[4];
         return r.ReadString(b, sizeof b) && std::string(b) == "hi";
       }},
      {"id list", {0, 1, 0, 0, 0, 9}, [](RuzStreamReader& r) {
         std::vector<uint32_t> ids;
         return r.ReadIdList(ids) == 1 && ids[0] == 9 && !r.Failed();
       }},
      {"byte vector", {0, 1, 5}, [](RuzStreamReader& r) { return r.ReadByteVector() == Bytes{5} && !r.Failed(); }},
      {"block", {0, 1, 5}, [](RuzStreamReader& r) {
         uint8_t d[1];
         return r.ReadLengthPrefixedBlock(d, 1) == 1 && d[0] == 5;
       }},
      {"skip", {1, 2}, [](RuzStreamReader& r) { return r.Skip(2); }},
  };
  // Bytes before the field keep its offset from being 0, so position and limit cannot be confused
  // with the field's own size.
  const Bytes prefix{0xAA, 0xBB};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool byLimit : {false, true}) {
      SCOPED_TRACE(byLimit ? "record limit" : "image end");
      for (bool whole : {true, false}) {
        Bytes b = prefix;
        // The shortened run drops the field's last byte: the text "hi" then still claims 2 bytes
        // but has 1.
        b.insert(b.end(), c.field.begin(), c.field.end() - (whole ? 0 : 1));
        const auto end = static_cast<int32_t>(b.size());
        // These bytes lie behind the record's end. A read that checked only the image's end would
        // find enough of them and wrongly succeed.
        if (byLimit) b.insert(b.end(), {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
        auto r = ReaderOver(b);
        if (byLimit) r.SetReadLimit(end);
        ASSERT_TRUE(r.Skip(prefix.size()));
        EXPECT_EQ(c.read(r), whole);
        EXPECT_EQ(r.Failed(), !whole);
        EXPECT_EQ(r.Position(), end);
        EXPECT_TRUE(r.AtEnd());
      }
    }
  }
  // Seeking to the limit itself is allowed; one byte further, or a negative offset, fails.
  const Bytes b{1, 2, 3, 4, 5, 6};
  for (int32_t to : {0, 4, 6}) {
    auto r = ReaderOver(b);
    EXPECT_TRUE(r.Seek(to));
    EXPECT_EQ(r.Position(), to);
    EXPECT_FALSE(r.Failed());
  }
  // 5 is inside the six-byte image but past the limit of 4, so the limit alone refuses it. Failing
  // moves the position from 1 to the limit, which keeps later reads from finding data.
  for (int32_t to : {5, -1, INT32_MIN}) {
    auto r = ReaderOver(b);
    r.SetReadLimit(4);
    r.Skip(1);
    EXPECT_FALSE(r.Seek(to));
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.Position(), 4);
  }
  RuzStreamReader noImage;
  // Without an image even offset 0 is refused.
  EXPECT_FALSE(noImage.Seek(0));
  EXPECT_TRUE(noImage.Failed());
}

// Texts, blocks and id lists of exactly the largest 16-bit length are written and read back;
// one more is refused without writing anything.
TEST(RuzStream, FieldsAtTheSixteenBitLimit) {
  std::string text(ruz::kMaxField, 'x');
  // A different last letter shows that the final byte is really stored and read.
  text.back() = 'y';
  const Bytes block(ruz::kMaxField, 0x42);
  std::vector<uint32_t> ids(ruz::kMaxField);
  // The large odd factor spreads the ids over all four bytes and keeps them distinct, so a swapped
  // or shifted id is noticed.
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<uint32_t>(i * 2654435761u);

  RuzStreamWriter w;
  w.WriteStdString(text);
  w.WriteByteBlock(block.data(), block.size());
  w.WriteIdList(ids);
  ASSERT_FALSE(w.Failed());
  EXPECT_EQ(w.Length(), (3 + text.size()) + (2 + block.size()) + (2 + 4 * ids.size()));
  EXPECT_EQ(w.Data()[1], 0xFF);
  EXPECT_EQ(w.Data()[2], 0xFF);

  auto r = RuzStreamReader::FromWriter(w);
  EXPECT_EQ(r->ReadStdString(), text);
  EXPECT_EQ(r->ReadByteVector(), block);
  std::vector<uint32_t> back;
  EXPECT_EQ(r->ReadIdList(back), static_cast<int>(ruz::kMaxField));
  EXPECT_EQ(back, ids);
  EXPECT_TRUE(r->AtEnd());
  EXPECT_FALSE(r->Failed());

  const size_t before = w.Length();
  w.WriteStdString(text + "z");
  EXPECT_EQ(w.Error(), ruz::WriteError::TextTooLong);
  // The length is checked before anything is stored, so no code byte or partial text is left
  // behind.
  EXPECT_EQ(w.Length(), before);
}

// A writer whose buffer was released starts a new one on the next write, and growth keeps
// what was written before.
TEST(RuzStream, WriterAfterDestroyAndAcrossGrowth) {
  RuzStreamWriter w;
  w.WriteU32(0x01020304);
  w.Destroy();
  EXPECT_EQ(w.Length(), 0u);
  EXPECT_EQ(w.Capacity(), 0u);
  w.BeginRecord(ruz::MakeTag("note"), 7);
  w.WriteU16(0xBEEF);
  // The offset counts from the new buffer's start, so nothing of the released one remains.
  EXPECT_EQ(w.EndRecord(), 4);
  EXPECT_EQ(Written(w), (Bytes{'n', 'o', 't', 'e', 0, 12, 0, 0, 0, 7, 0xBE, 0xEF}));
  EXPECT_EQ(w.Capacity(), ruz::kInitialWriterCapacity);

  // Records written across several doublings keep their bytes and lengths.
  RuzStreamWriter big;
  const std::vector<uint32_t> two{1, 2};
  for (uint32_t i = 0; i < 20000; ++i) {
    big.BeginRecord(ruz::MakeTag("note"), i);
    big.WriteStdString("Allegro");
    big.WriteIdList(two);
    // A record takes 30 bytes: 10 of header, 3 + 7 for the text and 2 + 8 for two ids. All 20000
    // need 600000 bytes, so the buffer grows from 102400 to 819200 in three doublings, some of
    // them with a record open.
    ASSERT_EQ(big.EndRecord(), static_cast<int32_t>(i * 30 + 4));
  }
  EXPECT_EQ(big.Length(), 20000u * 30);
  EXPECT_GT(big.Capacity(), big.Length());
  auto r = RuzStreamReader::FromWriter(big);
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < 20000; ++i) {
    // Reads the record header by hand as tag, length and id, to check the lengths that EndRecord
    // filled in after the body was written.
    ASSERT_EQ(r->ReadU32(), ruz::MakeTag("note"));
    ASSERT_EQ(r->ReadU16(), 30);
    ASSERT_EQ(r->ReadU32(), i);
    ASSERT_EQ(r->ReadStdString(), "Allegro");
    ASSERT_EQ(r->ReadIdList(ids), 2);
  }
  EXPECT_TRUE(r->AtEnd());
}
