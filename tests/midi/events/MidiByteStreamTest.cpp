/*
 * Tests CMidiByteStream as a writer, as a bounded reader and as a file loader. Reads and writes
 * share one position, which moves on only when a call succeeds, so a caller can try something else
 * after a failure. Buffer growth is checked separately, since capacity may exceed what has been
 * written.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "midi/events/MidiByteStream.h"
#include "support/TestEnv.h"

namespace {

// Cuts the buffer at the position, so that whatever lies behind the last written byte does not
// enter the comparison.
std::vector<uint8_t> Written(CMidiByteStream& s) {
  std::vector<uint8_t> all = s.ToVector();
  all.resize(static_cast<size_t>(s.GetPosition()));
  return all;
}

TEST(MidiByteStream, VarLenWritesTheFileForm) {
  struct Case { uint32_t value; std::vector<uint8_t> bytes; };
  // Seven bits go into each byte, highest group first, and every byte but the last has its top bit
  // set: 128 is 1 * 128 + 0, hence 0x81 0x00. A full 32-bit value needs five bytes, the first
  // carrying just the top four bits.
  const Case cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x81, 0x80, 0x00}},
      {(1u << 28) - 1, {0xFF, 0xFF, 0xFF, 0x7F}},
      {0xFFFFFFFFu, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    CMidiByteStream s;
    ASSERT_TRUE(s.WriteVarLen(c.value));
    EXPECT_EQ(Written(s), c.bytes) << c.value;
    // The reader accepts at most four bytes, so the five-byte form is not read back. Starting v at
    // 1 makes the case of 0 prove that a value was really stored.
    if (c.bytes.size() <= 4) {
      CMidiByteStream r(c.bytes);
      uint32_t v = 1;
      ASSERT_TRUE(r.ReadVarLen(v));
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(r.GetRemaining(), 0);
    }
  }
}

TEST(MidiByteStream, VarLenReadIsBounded) {
  CMidiByteStream ok(std::vector<uint8_t>{0x81, 0x80, 0x00, 0x42});
  uint32_t v = 0;
  // The byte 0x00 has no top bit and ends the number: 1 * 128 * 128 = 16384. The following 0x42
  // must stay unread.
  ASSERT_TRUE(ok.ReadVarLen(v));
  EXPECT_EQ(v, 16384u);
  EXPECT_EQ(ok.GetPosition(), 3);

  // Five bytes: longer than the format allows.
  CMidiByteStream tooLong(std::vector<uint8_t>{0x81, 0x80, 0x80, 0x80, 0x00});
  EXPECT_FALSE(tooLong.ReadVarLen(v));
  EXPECT_EQ(tooLong.GetPosition(), 0);

  // Cut by the end of the data: the sanitizer sees any read past the buffer.
  const uint8_t cut[] = {0x81, 0x80};
  CMidiByteStream truncated(2, cut);
  EXPECT_FALSE(truncated.ReadVarLen(v));
  EXPECT_EQ(truncated.GetPosition(), 0);

  CMidiByteStream empty;
  EXPECT_FALSE(empty.ReadVarLen(v));
}

TEST(MidiByteStream, ResizeKeepsOrReallocates) {
  CMidiByteStream s;
  ASSERT_TRUE(s.Resize(100));
  EXPECT_EQ(s.GetCapacity(), 100);
  const uint8_t* before = s.GetData();
  ASSERT_TRUE(s.Resize(50));  // still at least half: only the length changes
  EXPECT_EQ(s.GetData(), before);
  EXPECT_EQ(s.GetCapacity(), 100);
  EXPECT_EQ(s.GetLength(), 50);
  ASSERT_TRUE(s.Resize(49));  // below half: exactly n
  EXPECT_EQ(s.GetCapacity(), 49);
  ASSERT_TRUE(s.Resize(60));  // grows to twice the capacity
  EXPECT_EQ(s.GetCapacity(), 98);
  // Twice 98 is 196, which is not enough, so the capacity becomes the requested 500.
  ASSERT_TRUE(s.Resize(500));
  EXPECT_EQ(s.GetCapacity(), 500);
  // A length of zero releases the buffer, after which GetData returns null.
  ASSERT_TRUE(s.Resize(0));
  EXPECT_EQ(s.GetCapacity(), 0);
  EXPECT_EQ(s.GetData(), nullptr);
}

TEST(MidiByteStream, WritingGrowsAndKeepsContent) {
  CMidiByteStream s;
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(s.WriteByte(static_cast<uint8_t>(i)));
  ASSERT_TRUE(s.WriteUInt16BE(0x1234));
  ASSERT_TRUE(s.WriteUInt32BE(0xA1B2C3D4));
  ASSERT_TRUE(s.WriteString("MThd"));
  ASSERT_TRUE(s.WriteString(""));
  std::vector<uint8_t> all = Written(s);
  // 1000 single bytes, 2 and 4 for the integers and 4 for the tag; the empty string succeeds
  // without adding anything.
  ASSERT_EQ(all.size(), 1010u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(all[static_cast<size_t>(i)], static_cast<uint8_t>(i));
  EXPECT_EQ(std::vector<uint8_t>(all.begin() + 1000, all.end()),
            (std::vector<uint8_t>{0x12, 0x34, 0xA1, 0xB2, 0xC3, 0xD4, 'M', 'T', 'h', 'd'}));
}

TEST(MidiByteStream, ReadsCheckTheRemainingLength) {
  const std::vector<uint8_t> bytes{'M', 'T', 'r', 'k', 0, 0, 0};
  CMidiByteStream s(bytes);
  uint32_t length = 0;
  // A chunk header takes eight bytes, four for the tag and four for the length.
  EXPECT_FALSE(s.ReadChunkHeader(0x4D54726B, length));  // 7 bytes remain
  EXPECT_EQ(s.GetPosition(), 0);

  CMidiByteStream h(std::vector<uint8_t>{'M', 'T', 'r', 'k', 0, 0, 1, 2, 'x'});
  EXPECT_FALSE(h.ReadChunkHeader(0x4D546864, length));  // "MThd": wrong tag
  EXPECT_EQ(h.GetPosition(), 0);
  ASSERT_TRUE(h.ReadChunkHeader(0x4D54726B, length));
  // The length 0x102 is returned although a single byte follows, so checking it against the
  // remaining data is up to the caller.
  EXPECT_EQ(length, 0x102u);

  CMidiByteStream t(std::vector<uint8_t>{'a', 'b', 'c'});
  // Asking for more than is left returns an empty string and consumes nothing, just like a length
  // of 0.
  EXPECT_EQ(t.ReadString(4), "");
  EXPECT_EQ(t.GetPosition(), 0);
  EXPECT_EQ(t.ReadString(0), "");
  EXPECT_EQ(t.ReadString(3), "abc");
  uint8_t dest[2];
  EXPECT_FALSE(t.ReadBytes(1, dest));
  uint8_t b = 0;
  EXPECT_FALSE(t.ReadByte(b));

  CMidiByteStream le(std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05});
  EXPECT_EQ(le.ReadUInt32LE(), 0x04030201u);
  // With one byte left the result is 0, which looks like a stored zero; only the unchanged
  // position tells them apart.
  EXPECT_EQ(le.ReadUInt32LE(), 0u);
  EXPECT_EQ(le.GetPosition(), 4);
}

TEST(MidiByteStream, LoadFileReadsEveryByte) {
  const std::string dir = cant::test::MakeTempDir("stream").string();
  const std::string path = dir + "/x.mid";
  {
    std::ofstream out(path, std::ios::binary);
    out << "MThd" << std::string(3000, '\x7f');
  }
  CMidiByteStream s(path);
  ASSERT_TRUE(s.LoadFile());
  EXPECT_EQ(s.GetLength(), 3004);
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_EQ(s.ReadString(4), "MThd");

  CMidiByteStream missing(dir + "/none.mid");
  EXPECT_FALSE(missing.LoadFile());
}

}  // namespace
