#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "app/StringTable.h"
#include "files/RuzFile.h"
#include "files/RuzStream.h"
#include "support/TestEnv.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Written(const RuzStreamWriter& w) { return Bytes(w.Data(), w.Data() + w.Length()); }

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
  w.WriteI16(-2);
  EXPECT_EQ(Written(w), (Bytes{0x02, 0x49, 0, 0, 0, 1, 0xFF, 0xFF, 0xFE}));

  auto r = RuzStreamReader::FromWriter(w);
  EXPECT_EQ(r->Version(), 585);
  EXPECT_EQ(r->Magic(), ruz::kMagicRuz);
  EXPECT_EQ(r->ReadU16(), 585);
  EXPECT_EQ(r->ReadU32(), 1u);
  EXPECT_EQ(r->ReadU8(), 0xFF);
  int16_t s = 0;
  EXPECT_TRUE(r->ReadBytes(&s, 2));
  EXPECT_EQ(s, -2);
  EXPECT_TRUE(r->AtEnd());
  EXPECT_FALSE(r->Failed());
}

TEST(RuzStream, ReadBytesFillsOnlyTheLowOrderBytes) {
  const Bytes b{0x12, 0x34};
  auto r = ReaderOver(b);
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
    EXPECT_EQ(r.Position(), 6);
  }
  const Bytes cut{0x52, 0x55, 0x5A, 0x20, 0x02};
  RuzStreamReader r(cut.data(), cut.size());
  EXPECT_FALSE(r.ReadHeader());
  EXPECT_TRUE(r.Failed());
}

TEST(RuzStream, RecordLengthCountsTheWholeRecord) {
  RuzStreamWriter w;
  w.BeginRecord(ruz::MakeTag("part"), 7);
  EXPECT_EQ(w.EndRecord(), 4);
  EXPECT_EQ(Written(w), (Bytes{0x70, 0x61, 0x72, 0x74, 0x00, 0x0A, 0, 0, 0, 7}));

  w.BeginRecord(ruz::MakeTag("meas"), 8);
  w.WriteU32(0xDEADBEEF);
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
  EXPECT_EQ(r->ReadCString(ruz::kCodeWindows1252), "\xE9");
  EXPECT_EQ(r->ReadStdString(), "ab");
  EXPECT_TRUE(r->AtEnd());
}

TEST(RuzStream, TextReadingByVersionAndCode) {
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
  ASSERT_TRUE(r.ReadString(buf, 4, ruz::kCodeUtf8));
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], 'Y');  // nothing written beyond the given size
  EXPECT_EQ(r.Position(), 13);
  EXPECT_EQ(r.ReadU8(), 0x77);

  // A conversion that grows beyond the buffer keeps the stored bytes.
  const Bytes b2{0x01, 0x00, 0x02, 0xE9, 0xE9};
  auto r2 = ReaderOver(b2);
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
  w.WriteIdList({});
  w.WriteIdList({5, 0xFFFFFFFF});
  const uint8_t block[] = {9, 8, 7};
  w.WriteByteBlock(block, 3);
  w.WriteByteBlock(block, 3);
  EXPECT_EQ(Written(w), (Bytes{0, 0, 0, 2, 0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0, 3, 9, 8, 7, 0, 3, 9, 8, 7}));

  auto r = RuzStreamReader::FromWriter(w);
  std::vector<uint32_t> ids{1, 2, 3};
  EXPECT_EQ(r->ReadIdList(ids), 0);
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(r->ReadIdList(ids), 2);
  EXPECT_EQ(ids, (std::vector<uint32_t>{5, 0xFFFFFFFF}));
  EXPECT_EQ(r->ReadByteVector(), (Bytes{9, 8, 7}));
  uint8_t dest[2] = {0, 0};
  EXPECT_EQ(r->ReadLengthPrefixedBlock(dest, sizeof dest), 3);  // the rest is skipped
  EXPECT_EQ(dest[0], 9);
  EXPECT_EQ(dest[1], 8);
  EXPECT_TRUE(r->AtEnd());
  EXPECT_FALSE(r->Failed());
}

TEST(RuzStream, WriterGrowsByDoublingAndKeepsABufferByteFree) {
  RuzStreamWriter w;
  EXPECT_EQ(w.Capacity(), 102400u);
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
  EXPECT_EQ(w.Capacity(), 204800u * 8);
  EXPECT_EQ(w.Data()[0], 0x11);
}

// Fields that do not fit their 16-bit length make the writer fail instead of storing a
// wrong length; the failure is sticky and blocks the file write.
TEST(RuzStream, OversizeFieldsAreRefused) {
  const std::string longText(70000, 'a');
  const std::vector<uint8_t> longBlock(65536, 1);
  const std::vector<uint32_t> longList(65536, 1);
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
         w.BeginRecord(2, 2);
       }, ruz::WriteError::RecordNotClosed},
      {"end without begin", [](RuzStreamWriter& w) { w.EndRecord(); }, ruz::WriteError::NoRecordOpen},
  };
  const auto dir = cant::test::MakeTempDir("oversize");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir / "score.ruz";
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
  cant::test::WriteFileBytes(path, "old content that is longer");
  ::chmod(path.c_str(), 0640);
  RuzStreamWriter w(path.string());
  w.WriteU32(ruz::kMagicRuz);
  w.WriteU16(ruz::kCurrentVersion);
  w.WriteStdString("Title");
  ASSERT_TRUE(w.WriteToFile());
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
  for (size_t cut = 0; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    auto r = ReaderOver(Bytes(full.begin(), full.begin() + static_cast<long>(cut)));
    readAll(r);
    EXPECT_TRUE(r.Failed());
    EXPECT_LE(r.Position(), static_cast<int32_t>(cut));
  }
  // A count or length larger than what remains: no allocation, no read, a failure.
  {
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
    r.SetReadLimit(8);
    r.Skip(6);
    EXPECT_EQ(r.ReadU16(), 0x0100);
    EXPECT_EQ(r.ReadU8(), 0);
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.Position(), 8);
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
  EXPECT_EQ(r->Length(), 4);
  EXPECT_EQ(r->ReadStdString(), "x");
  w.Destroy();
  EXPECT_EQ(r->Length(), 4);  // the reader holds its own copy

  const auto map = RuzStreamReader::DefaultVoiceMap();
  EXPECT_EQ(map[4 * 25 + 0], 36);   // five-line table, slot 0
  EXPECT_EQ(map[4 * 25 + 24], 81);
  EXPECT_EQ(map[0 * 25 + 7], 0);    // one-line table uses slots 8 to 16 only
  EXPECT_EQ(map[0 * 25 + 8], 46);
  EXPECT_EQ(map[0 * 25 + 16], 54);
  EXPECT_EQ(map[0 * 25 + 17], 0);
  EXPECT_EQ(r->ScoreVoiceMap(), map);
}

TEST(RuzStream, WriteErrorMessagesComeFromTheStringTable) {
  EXPECT_EQ(RuzWriteErrorStringId(ruz::WriteError::None), 0u);
  EXPECT_EQ(cant::LoadString(RuzWriteErrorStringId(ruz::WriteError::RecordTooLong)),
            "The score could not be saved: an object needs more than 65535 bytes in the file.");
}
