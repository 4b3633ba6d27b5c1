/*
 * Checks profile entries addressed by a numeric string id, and system templates parsed from a text
 * file, against exact values. The fixture starts its tests on a fresh profile, since some read an
 * entry before writing it. The template tests build text with Record, store it with WriteTemplates
 * and query a CSystemTemplateTable opened on that path.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/ProfileEntries.h"
#include "base/SystemTemplates.h"
#include "platform/Profile.h"
#include "support/TestEnv.h"

namespace {

class ProfileEntries : public ::testing::Test {
 protected:
  void SetUp() override { cant::test::UseFreshProfile(); }
};

// One string id yields the section, the entry name and the default, in that order, all three as
// text. An unknown id returns false.
TEST_F(ProfileEntries, KeysComeFromStrings) {
  std::string parts[3];
  ASSERT_TRUE(LoadProfileKey(296, parts));
  EXPECT_EQ(parts[0], "Settings");
  EXPECT_EQ(parts[1], "ZoomWndFlags");
  EXPECT_EQ(parts[2], "65796");
  EXPECT_FALSE(LoadProfileKey(0xFFFFFF00u, parts));
  ASSERT_TRUE(LoadProfileKey(184, parts));  // a whole name without newlines stays whole
  EXPECT_EQ(parts[0], "ControlBars\\DefaultToolBar");
  EXPECT_EQ(parts[1], "");
}

// The first read finds nothing stored and falls back on the default in the id's string. After the
// write, -3 is found by id and by name, so both ways lead to the same entry.
TEST_F(ProfileEntries, IntegersWithTheirStringDefault) {
  EXPECT_EQ(GetProfileIntById(296), 65796);
  EXPECT_TRUE(WriteProfileIntById(296, -3));
  EXPECT_EQ(GetProfileIntById(296), -3);
  EXPECT_EQ(cant::GetProfileInt("Settings", "ZoomWndFlags", 0), -3);
}

TEST_F(ProfileEntries, RectanglesAreFourLittleEndianShorts) {
  CRect r;
  EXPECT_FALSE(GetProfileRectById(63511, &r));
  const CRect stored(-10, 20, 1000, 30000);
  ASSERT_TRUE(WriteProfileRectById(63511, &stored));
  auto bytes = cant::GetProfileBinary("Settings", "WindowRect");
  ASSERT_TRUE(bytes.has_value());
  // -10 is FFF6 in 16 bits, stored as F6 FF; 1000 is 03E8, stored as E8 03. The length 8 is needed
  // because a zero byte inside the data would end a plain C string.
  EXPECT_EQ(*bytes, std::string("\xF6\xFF\x14\x00\xE8\x03\x30\x75", 8));
  ASSERT_TRUE(GetProfileRectById(63511, &r));
  EXPECT_EQ(r, stored);
  // An entry too short to hold a rectangle is no rectangle.
  cant::WriteProfileBinary("Settings", "WindowRect", "\x01\x02", 2);
  EXPECT_FALSE(GetProfileRectById(63511, &r));
}

TEST_F(ProfileEntries, BinaryCopiesAtMostTheBuffer) {
  const char state[28] = "palettes-state-of-28-bytes";
  ASSERT_TRUE(WriteProfileBinaryById(63513, state, sizeof state));
  char small[8] = {};
  ASSERT_TRUE(GetProfileBinaryById(63513, small, sizeof small));
  // The 8 letters fill the buffer and leave no room for a terminator, so the length is passed.
  EXPECT_EQ(std::string(small, 8), "palettes");
}

TEST(WindowPlacement, ClipsToTheWorkArea) {
  EXPECT_EQ(ClipToWorkArea(CRect(-50, 10, 300, 900), CRect(0, 0, 1024, 768)), CRect(0, 10, 300, 768));
  EXPECT_EQ(ClipToWorkArea(CRect(2000, 0, 2100, 50), CRect(0, 0, 1024, 768)), CRect());
}

// ---------------------------------------------------------------------------------------

std::string Record(const std::string& id, int staves, const std::string& staffWord = "00FF10") {
  // One header line, then a line of eight values per staff, with the hexadecimal word in sixth
  // place.
  std::string s = id + " " + id + ".ruz 100 110 " + std::to_string(staves) + " 7 T x\n";
  for (int i = 0; i < staves; ++i) s += "  1 2 3 4 5 " + staffWord + " 6 8\n";
  return s;
}

std::string WriteTemplates(const std::string& text) {
  const auto p = cant::test::MakeTempDir("templ") / "SysTempl.dat";
  // The temporary stream closes at the end of this statement, so the text is written before the
  // path is returned.
  std::ofstream(p) << text;
  return p.string();
}

TEST(SystemTemplates, KeepsAtMostTwentyAndDropsRecordsOfMoreThan32Staves) {
  std::string text = "25\n";
  for (int i = 0; i < 25; ++i) text += Record("T" + std::to_string(i), i == 2 ? 33 : i == 5 ? 32 : 2);
  CSystemTemplateTable t(WriteTemplates(text));
  // 20 records read, the one with 33 staves dropped; one of 32 kept.
  EXPECT_EQ(t.Get(t.FindByName("T5")).staves.size(), 32u);
  // The limit of 20 counts records read, not kept: T0 to T19 are read and T2 is dropped. Later
  // ones move down, so T3 is at index 2 and T19 at 18.
  ASSERT_EQ(t.GetCount(), 19);
  EXPECT_EQ(t.Get(2).id, "T3");
  EXPECT_EQ(t.FindByName("T19"), 18);
  EXPECT_EQ(t.FindByName("T20"), -1);
  EXPECT_EQ(t.FindByName("T2"), -1);
  const CSystemTemplate& r = t.Get(0);
  EXPECT_EQ(r.file, "T0.ruz");
  EXPECT_EQ(r.a0, 100);
  EXPECT_EQ(r.a1, 110);
  EXPECT_EQ(r.d, 7);
  EXPECT_TRUE(r.t);
  EXPECT_FALSE(r.p);
  ASSERT_EQ(r.staves.size(), 2u);
  EXPECT_EQ(r.staves[0].values, (std::array<int32_t, 8>{1, 2, 3, 4, 5, 0xFF10, 6, 8}));
}

TEST(SystemTemplates, TwentyFiveAnnouncedGiveTwenty) {
  std::string text = "25\n";
  for (int i = 0; i < 25; ++i) text += Record("T" + std::to_string(i), 3);
  CSystemTemplateTable t(WriteTemplates(text));
  EXPECT_EQ(t.GetCount(), 20);
  EXPECT_EQ(t.Get(19).id, "T19");
}

TEST(SystemTemplates, StaffWords) {
  EXPECT_EQ(CSystemTemplateTable::ParseStaffWord("00FF10"), 0xFF10);
  EXPECT_EQ(CSystemTemplateTable::ParseStaffWord("FF0010"), 0x0010);
  // The first two digits are ignored and a character that is no hex digit counts as 0, so fg1a
  // gives F01A. A word of only four characters gives 0.
  EXPECT_EQ(CSystemTemplateTable::ParseStaffWord("00fg1a"), 0xF01A);
  EXPECT_EQ(CSystemTemplateTable::ParseStaffWord("FF10"), 0);
}

TEST(SystemTemplates, MissingOrBrokenFiles) {
  EXPECT_EQ(CSystemTemplateTable("/nonexistent/SysTempl.dat").GetCount(), 0);
  EXPECT_EQ(CSystemTemplateTable(WriteTemplates("")).GetCount(), 0);
  // Two announced, the second cut short: the complete first one stays.
  EXPECT_EQ(CSystemTemplateTable(WriteTemplates("2\n" + Record("A", 1) + "B B.ruz 1 2 3")).GetCount(), 1);
  // A staff count far beyond the data ends at the end of the file.
  EXPECT_EQ(CSystemTemplateTable(WriteTemplates("1\nA A.ruz 1 2 2000000000 0 T P 1 2")).GetCount(), 0);
  // A negative staff count is no record.
  EXPECT_EQ(CSystemTemplateTable(WriteTemplates("1\nA A.ruz 1 2 -1 0 T P")).GetCount(), 0);
}

TEST(SystemTemplates, ProgramFolderFileAndNewScoreDescription) {
  // The default constructor reads the program folder's file (absent in the build tree).
  CSystemTemplateTable t;
  EXPECT_GE(t.GetCount(), 0);
  CNewScoreDescription d;
  EXPECT_EQ(d.title, "Untitled");
  EXPECT_EQ(d.insertClefs, 1);
  EXPECT_EQ(d.tempo[2], 120);
  EXPECT_EQ(d.staffTable1[63], 1);
  EXPECT_EQ(d.staffTable2[0], 0);
}

}  // namespace
