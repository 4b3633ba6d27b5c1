/*
 * Checks the binary form of property sets byte by byte, by writing an IPropertiesOwner to a stream
 * and reading blocks back. Apart from commands, a record is a four-byte id with the high byte
 * first, a type character and the value; the id 0 ends a block. With both sets present, the
 * preference block comes before the internal one. The stream does not name the set, so a reader
 * must have the same sets as the writer. Bytes turns spaced hexadecimal text into input, while Hex
 * and Strip make output and expectation comparable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/PropertiesOwner.h"
#include "base/RuzStream.h"
#include "support/TestEnv.h"

namespace {

std::string Hex(const uint8_t* data, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[data[i] >> 4];
    s += digits[data[i] & 15];
  }
  return s;
}

std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  std::string h;
  for (char c : hex)
    if (c != ' ') h += c;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

std::string Strip(std::string s) {
  std::erase(s, ' ');
  return s;
}

class RuzBlocks : public ::testing::Test {
 protected:
  void SetUp() override { cant::test::UseFreshProfile(); }
};

// A document-like owner: no preference set, the internal set holding what is asked for.
TEST_F(RuzBlocks, WritesTheDocumentedBytes) {
  IPropertiesOwner o;
  o.CreateInternalSet(false);
  o.AddString(0x30, false, "ab", false);
  o.AddCommand(0x40, 123);
  o.AddBool(0x10, false, true);
  o.AddInt(0x20, false, -5);
  RuzStreamWriter w;
  ASSERT_TRUE(o.WriteToRuz(w));
  // Records come in ascending id order, not in the order of the Add calls. 62 is the letter b, 69
  // is i and 73 is s; -5 is FFFFFFFB. The command 40 is written as its id alone, without type or
  // value.
  EXPECT_EQ(Hex(w.Data(), w.Length()), Strip("00000010 62 01 00000020 69 FFFFFFFB 00000030 73 03 0002 6162 00000040 00000000"));
}

TEST_F(RuzBlocks, DoublesAndDwordsAndBothBlocks) {
  IPropertiesOwner o;
  o.CreatePreferenceSet(false);
  o.AddDouble(0x31, false, 2.5);
  o.CreateInternalSet(false);
  o.AddDword(0xD0, false, 0x196);
  RuzStreamWriter w;
  ASSERT_TRUE(o.WriteToRuz(w));
  // 2.5 is stored as 250 hundredths, FA. The first 0 ends the preference block, the second the
  // internal one.
  EXPECT_EQ(Hex(w.Data(), w.Length()), Strip("00000031 64 000000FA 00000000  000000D0 32 00000196 00000000"));
}

TEST_F(RuzBlocks, UnknownIdsArePassedOverByTheirStoredType) {
  IPropertiesOwner o;
  o.CreateInternalSet(false);
  o.AddBool(0x10, false, false);
  o.AddInt(0x50, false, 0);
  // Id 40 has no type: the byte after it is 00 and already starts id 41. The known id 50 comes
  // after the unknown ones, so a wrong length for one of them would lose its 42.
  auto bytes = Bytes(
      "00000010 62 01  00000020 69 FFFFFFFB  00000030 73 03 0002 6162  00000040  00000041 64 000000FA"
      "  00000042 66 00000001 00000002 00000003 00000004 00000005 0102030405060708 03 0003 617269"
      "  00000043 32 FFFFFFFF  00000044 70 03 0001 7A  00000050 69 0000002A  00000000 DEAD");
  RuzStreamReader r(bytes.data(), bytes.size());
  ASSERT_TRUE(o.ReadFromRuz(r));
  EXPECT_TRUE(o.GetBool(0x10));
  EXPECT_EQ(o.GetInt(0x50), 42);
  EXPECT_EQ(r.Remaining(), 2);  // stopped right after the block's 0
}

TEST_F(RuzBlocks, RecordOfAnotherTypeIsSkippedNotMisread) {
  IPropertiesOwner o;
  o.CreateInternalSet(false);
  o.AddBool(0x20, false, true);  // the file holds an int under this id
  o.AddString(0x30, false, "keep", false);  // and a dword under this one
  o.AddInt(0x60, false, 0);
  auto bytes = Bytes("00000020 69 00000000  00000030 32 00000073  00000060 69 00000007  00000000");
  RuzStreamReader r(bytes.data(), bytes.size());
  ASSERT_TRUE(o.ReadFromRuz(r));
  // A misread would show, since the stored int 0 would turn true into false. The 7 under id 60
  // shows that both skips had the right length.
  EXPECT_TRUE(o.GetBool(0x20));
  EXPECT_EQ(o.GetString(0x30), "keep");
  EXPECT_EQ(o.GetInt(0x60), 7);
}

TEST_F(RuzBlocks, NegativeDoublesReadBackNegative) {
  IPropertiesOwner a, b;
  for (auto* o : {&a, &b}) {
    o->CreatePreferenceSet(false);
    o->AddDouble(0x31, false, 0.0);
  }
  auto* item = static_cast<CPropertyItem_double*>(a.GetPreferenceSet()->FindItem(0x31));
  item->SetValue(-2.5);
  RuzStreamWriter w;
  ASSERT_TRUE(a.WriteToRuz(w));
  EXPECT_EQ(Hex(w.Data(), w.Length()), Strip("00000031 64 FFFFFF06 00000000"));
  auto r = RuzStreamReader::FromWriter(w);
  ASSERT_TRUE(b.ReadFromRuz(*r));
  EXPECT_DOUBLE_EQ(b.GetPrefDouble(0x31), -2.5);
}

TEST_F(RuzBlocks, CopyBetweenDocumentsKeepsEveryType) {
  auto define = [](IPropertiesOwner& o) {
    o.CreatePreferenceSet(false);
    o.AddBool(1, false, false);
    o.AddInt(2, false, 0);
    o.AddDouble(3, false, 0);
    o.AddString(4, false, "", false);
    o.AddCommand(5, 77);
    o.CreateInternalSet(false);
    o.AddDword(6, false, 0);
    o.AddString(7, false, "", false);
  };
  IPropertiesOwner src, dst;
  define(src);
  define(dst);
  src.SetPrefBool(1, true);
  src.SetPrefInt(2, -123456);
  src.SetDword(6, 0xDEADBEEF);
  // The literal is split before the e, which would otherwise be read as a further digit of the
  // hexadecimal escape.
  src.SetString(7, "Gr\xC3\xBC\xC3\x9F" "e");
  static_cast<CPropertyItem_double*>(src.GetPreferenceSet()->FindItem(3))->SetValue(12.34);
  static_cast<CPropertyItem_string*>(src.GetPreferenceSet()->FindItem(4))->SetValue("x y");
  RuzStreamWriter w;
  ASSERT_TRUE(src.WriteToRuz(w));
  auto r = RuzStreamReader::FromWriter(w);
  ASSERT_TRUE(dst.ReadFromRuz(*r));
  EXPECT_TRUE(dst.GetPrefBool(1));
  EXPECT_EQ(dst.GetPrefInt(2), -123456);
  EXPECT_DOUBLE_EQ(dst.GetPrefDouble(3), 12.34);
  EXPECT_EQ(dst.GetPrefString(4), "x y");
  EXPECT_EQ(dst.GetDword(6), 0xDEADBEEFu);
  EXPECT_EQ(dst.GetString(7), "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_TRUE(r->AtEnd());
}

TEST_F(RuzBlocks, EmptyBlockChangesNothing) {
  IPropertiesOwner o;
  o.CreateInternalSet(false);
  o.AddInt(2, false, 9);
  auto bytes = Bytes("00000000");
  RuzStreamReader r(bytes.data(), bytes.size());
  ASSERT_TRUE(o.ReadFromRuz(r));
  EXPECT_EQ(o.GetInt(2), 9);
}

TEST_F(RuzBlocks, OldFilesKeepIntsAndDoublesInOneByte) {
  IPropertiesOwner o;
  o.CreateInternalSet(false);
  o.AddInt(2, false, 0);
  o.AddDouble(3, false, 0);  // no internal double getter: read it from the set
  auto bytes = Bytes("00000002 69 C8  00000003 64 FA  00000000");
  RuzStreamReader r(bytes.data(), bytes.size());
  r.SetVersion(527);
  ASSERT_TRUE(o.ReadFromRuz(r));
  // C8 is taken as unsigned, 200 and not -56; FA is 250 hundredths. At version 528 the int takes
  // four bytes, as the second part shows.
  EXPECT_EQ(o.GetInt(2), 200);
  EXPECT_DOUBLE_EQ(o.GetInternalSet()->GetDouble(3), 2.5);

  auto bytes528 = Bytes("00000002 69 000000C8 00000000");
  RuzStreamReader r528(bytes528.data(), bytes528.size());
  r528.SetVersion(528);
  ASSERT_TRUE(o.ReadFromRuz(r528));
  EXPECT_EQ(o.GetInt(2), 200);
}

TEST_F(RuzBlocks, FontRecordsOfBothLayouts) {
  IPropertiesOwner o;
  o.CreateInternalSet(false);
  o.GetInternalSet()->AddItem(std::make_unique<CPropertyItem_font>(nullptr, 9, CLogFont{}));
  // FFFFFFF4 is -12 and 2BC is 700. Of the eight single bytes the first is italic and the second
  // underline.
  auto bytes = Bytes("00000009 66 FFFFFFF4 00000000 00000000 00000000 000002BC 0001000000000000 03 0005 4172696176 00000000");
  RuzStreamReader r(bytes.data(), bytes.size());
  ASSERT_TRUE(o.ReadFromRuz(r));
  const auto& f = static_cast<CPropertyItem_font*>(o.GetInternalSet()->FindItem(9))->GetValue();
  EXPECT_EQ(f.lfHeight, -12);
  EXPECT_EQ(f.lfWeight, 700);
  EXPECT_EQ(f.lfItalic, 0);
  EXPECT_EQ(f.lfUnderline, 1);
  EXPECT_STREQ(f.lfFaceName, "Ariav");

  // Version 525: a raw block of which at most 60 bytes count; the rest is skipped.
  std::string raw = "00000009 66 0040 0A000000";
  // The length 0040 is 64 bytes. The first four, 0A000000, are the height 10 with the low byte
  // first, unlike the numbers of the newer layout.
  for (int i = 0; i < 60; ++i) raw += "41";  // 4 + 60 bytes: the face name ends unterminated
  raw += " 00000000";
  auto old = Bytes(raw);
  RuzStreamReader r525(old.data(), old.size());
  r525.SetVersion(525);
  ASSERT_TRUE(o.ReadFromRuz(r525));
  const auto& g = static_cast<CPropertyItem_font*>(o.GetInternalSet()->FindItem(9))->GetValue();
  EXPECT_EQ(g.lfHeight, 10);
  // The 32-byte face name arrives full of A, so its last byte gives way to the terminator, leaving
  // 31.
  EXPECT_EQ(std::string(g.lfFaceName).size(), 31u);  // always terminated in memory
  EXPECT_TRUE(r525.AtEnd());
}

TEST_F(RuzBlocks, TruncatedOrUnendedBlocksFail) {
  IPropertiesOwner o;
  o.CreateInternalSet(false);
  o.AddInt(2, false, 1);
  o.AddString(4, false, "s", false);
  // In turn: an int cut after two bytes, a whole record without the closing 0, a string that
  // claims 255 bytes and has one, an id of three bytes, no data. Only the closing 0 makes a block
  // complete, even an empty one.
  for (const char* hex : {"00000002 69 0000", "00000002 69 00000005", "00000004 73 03 00FF 41", "000000", ""}) {
    auto bytes = Bytes(hex);
    RuzStreamReader r(bytes.data(), bytes.size());
    EXPECT_FALSE(o.ReadFromRuz(r)) << hex;
  }
}

TEST_F(RuzBlocks, AllDefinedApplicationTypesSurviveRandomBytes) {
  // Reading arbitrary bytes ends (the stream fails at its end) and never reads outside.
  IPropertiesOwner o;
  o.CreatePreferenceSet(false);
  o.AddBool(1, false, false);
  o.AddString(0x73, false, "", false);
  o.CreateInternalSet(false);
  o.AddInt(2, false, 0);
  uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> bytes(static_cast<size_t>(round % 40));
    for (auto& b : bytes) {
      seed = seed * 1103515245u + 12345u;
      // About three bytes in four are 0, 1 or 2, so the small ids 1 and 2 and the closing 0 turn
      // up more often than in evenly random bytes.
      b = static_cast<uint8_t>((seed >> 16) % 4 == 0 ? (seed >> 8) : (seed >> 24) % 3);
    }
    RuzStreamReader r(bytes.data(), bytes.size());
    // The result is ignored, since either outcome is allowed; only the position is checked.
    o.ReadFromRuz(r);
    EXPECT_LE(r.Position(), static_cast<int32_t>(bytes.size()));
  }
}

}  // namespace
