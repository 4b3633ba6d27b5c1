/*
 * Checks how ParseChordName splits a chord text into root, quality, extension, addition and bass,
 * and how ChordRecordOf lays these out in a 56-byte record. The parser writes into fields the
 * caller owns and leaves some as they were, so the tests preset values before the call to tell
 * cleared fields from untouched ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "recog/text/ChordName.h"

namespace {

// One text with the return value and fields expected from it. Accidentals are bits on the note
// number, so "F#m" has root 4 | 0x40 = 68. The texts include misread characters: "Dl3" must give
// the extension 13, and "B%7" a flat. A root of 0 marks a text that names no chord.
struct ChordCase {
  const char* text;
  bool whole;
  int root;
  const char* quality;
  const char* extension;
  const char* addition;
  int bass;  // 0: left as it was
};

// Flat 0x80, sharp 0x40 on the note numbers 1 C .. 7 B.
const ChordCase kCases[] = {
    {"C", true, 1, "", "", "", 0},
    {"cm7", true, 1, "m", "7", "", 0},
    {"F#m", true, 4 | 0x40, "m", "", "", 0},
    {"Bbadd9)", true, 7 | 0x80, "", "", "(add9)", 0},
    {"B%7", true, 7 | 0x80, "", "7", "", 0},
    {"Dl3", true, 2, "", "13", "", 0},
    {"DI1", true, 2, "", "11", "", 0},
    {"E+", true, 3, "aug", "", "", 0},
    {"Eo7", true, 3, "dim", "7", "", 0},
    {"Gmaj7", true, 5, "M", "7", "", 0},
    {"Gma7", true, 5, "M", "7", "", 0},
    {"Am'", true, 6, "m", "", "", 0},
    {"A7(b9)", true, 6, "", "7", "(b9)", 0},
    {"A7(#5", true, 6, "", "7", "(#5)", 0},
    {"Dsus", true, 2, "", "", "sus", 0},
    {"D7+11", true, 2, "", "7", "+11", 0},
    {"Cm(maj7)", true, 1, "m", "", "(maj7)", 0},
    {"C / G", true, 1, "", "", "", 5},
    {"Am/F#", true, 6, "m", "", "", 4 | 0x40},
    {"C/Eb", true, 1, "", "", "", 3 | 0x80},
    {"C7x", false, 1, "", "7", "", 0},
    {"C/", true, 1, "", "", "", 0},
    {"Hm", false, 0, "", "", "", 0},
    {"", false, 0, "", "", "", 0},
    {"the", false, 0, "", "", "", 0},
};

TEST(ChordName, CasesTable) {
  for (const ChordCase& c : kCases) {
    ChordNameFields f;
    // A quality or addition that the text lacks must come back empty, so the parser has to clear
    // these two itself.
    f.quality[0] = 'x';
    f.addition[0] = 'x';
    // A false result does not mean empty fields: "C7x" fails on its tail, yet root 1 and extension
    // "7" are still filled in and checked below.
    EXPECT_EQ(ParseChordName(c.text, f), c.whole) << c.text;
    if (c.root == 0) continue;
    EXPECT_EQ(f.root, c.root) << c.text;
    EXPECT_STREQ(f.quality, c.quality) << c.text;
    EXPECT_STREQ(f.extension, c.extension) << c.text;
    EXPECT_STREQ(f.addition, c.addition) << c.text;
    EXPECT_EQ(f.bass, c.bass) << c.text;
  }
}

TEST(ChordName, LeavesBassAndReservedBytesWithoutSlash) {
  ChordNameFields f;
  // A value that "G7" cannot produce, so finding it afterwards proves that the parser did not
  // write the bass.
  f.bass = 3;
  f.untouched[1] = 9;
  EXPECT_TRUE(ParseChordName("G7", f));
  EXPECT_EQ(f.bass, 3);
  EXPECT_EQ(f.untouched[1], 9);
  // A slash before a character that names no note leaves the bass too.
  EXPECT_TRUE(ParseChordName("G/x", f));
  EXPECT_EQ(f.bass, 3);
}

TEST(ChordName, RecordKeepsTheFieldsInTheirPlaces) {
  ChordNameFields f;
  ASSERT_TRUE(ParseChordName("Bbm7(add9)/F", f));
  f.untouched[2] = 5;
  const std::array<uint8_t, 56> r = ChordRecordOf(f);
  // B is 7 and the flat bit 0x80, together 0x87; the bass F follows as a plain 4.
  EXPECT_EQ(r[0], 7 | 0x80);
  EXPECT_EQ(r[1], 4);
  EXPECT_STREQ(reinterpret_cast<const char*>(&r[2]), "m");
  EXPECT_STREQ(reinterpret_cast<const char*>(&r[6]), "7");
  EXPECT_EQ(r[11], 5);  // the extension's untouched tail
  // "(add9)" with its terminator takes 7 bytes, 12 to 18, and so ends before the zero-filled part
  // that starts at 20.
  EXPECT_STREQ(reinterpret_cast<const char*>(&r[12]), f.addition);
  for (size_t k = 20; k < r.size(); ++k) EXPECT_EQ(r[k], 0) << k;
}

}  // namespace
