/*
 * Turns instrument and drum numbers into names, stores custom names, moves them to and from files,
 * and edits INI text. A lookup takes a number and a name set; the two custom sets are process-wide
 * state which the setters, import and reset change and the lookups read. For that reason the tests
 * that alter them reset them before and after. Exported files are read back through CIniText,
 * whose own rules are checked last.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestEnv.h"
#include "tools/instruments/IniText.h"
#include "tools/instruments/InstrumentNames.h"

namespace fs = std::filesystem;
using namespace instruments;

namespace {

// Builds the text shown for a number that has no name. Callers pass the number counted from one,
// so key 34 is expected as Numeric(35), " - 35 - ".
std::string Numeric(int n) { return " - " + std::to_string(n) + " - "; }

TEST(InstrumentNames, NamesOfTheBuiltInSets) {
  // The cases sit on the edges: set 7 names keys 35 to 81, so 34 and 82 must fall back to the
  // numeric text. Both lookup functions have to agree on each case.
  struct Case {
    int number;
    int set;
    std::string text;
  } cases[] = {
      {0, 0, "Grand Piano"},       {127, 0, "Gun Shot"},        {0, 1, "Acou Piano 1"},  {127, 1, "Jungle Tune"},
      {0, 4, Numeric(1)},          {127, 4, Numeric(128)},      {5, 6, Numeric(6)},      {35, 7, "Acou Bass Drum"},
      {81, 7, "Open Triangle"},    {34, 7, Numeric(35)},        {82, 7, Numeric(83)},    {127, 7, Numeric(128)},
      {40, 10, Numeric(41)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetInstrumentName(c.number, c.set), c.text) << c.number << " in " << c.set;
    EXPECT_EQ(GetInstrumentNameEx(c.number, c.set), c.text) << c.number << " in " << c.set;
  }
  // Sets 2 and 3 share the names of set 0, and sets 8 and 9 those of set 7.
  for (int n = 0; n < 128; ++n) {
    EXPECT_EQ(GetInstrumentName(n, 2), GetInstrumentName(n, 0));
    EXPECT_EQ(GetInstrumentName(n, 3), GetInstrumentName(n, 0));
    EXPECT_EQ(GetInstrumentNameEx(n, 8), GetInstrumentNameEx(n, 7));
    EXPECT_EQ(GetInstrumentNameEx(n, 9), GetInstrumentNameEx(n, 7));
  }
  EXPECT_EQ(GetNameSetLabel(0), "General Midi");
  EXPECT_EQ(GetNameSetLabel(7), "General Midi Drums");
  EXPECT_EQ(GetNameSetLabel(11), "Custom");
}

TEST(InstrumentNames, CustomSetsGiveTheirEntriesAsTheyAre) {
  ResetCustomInstrumentNames();
  EXPECT_EQ(GetInstrumentName(0, kCustomInstrumentSet), "Grand Piano");
  EXPECT_EQ(GetInstrumentNameEx(36, kCustomDrumSet), "Bass Drum 1");
  EXPECT_EQ(GetInstrumentNameEx(0, kCustomDrumSet), Numeric(1));
  // An emptied custom name stays empty. It is not replaced by the numeric text, unlike an unnamed
  // number of a built-in set.
  SetCustomInstrumentName(3, "");
  SetCustomDrumName(40, "");
  EXPECT_EQ(GetInstrumentName(3, kCustomInstrumentSet), "");
  EXPECT_EQ(GetInstrumentNameEx(40, kCustomDrumSet), "");
  // Set 11 names drums only through the drum function.
  EXPECT_EQ(GetInstrumentName(40, kCustomDrumSet), Numeric(41));
  ResetCustomInstrumentNames();
}

TEST(InstrumentNames, ExportWritesEveryKeyOfBothSections) {
  ResetCustomInstrumentNames();
  SetCustomInstrumentName(58, "Big Tuba");
  const fs::path path = cant::test::MakeTempDir("cif") / "names.CIF";
  ASSERT_TRUE(ExportCustomInstrumentNames(kCustomInstrumentSet, kCustomDrumSet, path.string()));
  CIniText ini;
  ASSERT_TRUE(ini.Load(path.string()));
  for (int n = 0; n < 128; ++n) {
    EXPECT_NE(ini.Get("InstrumentNames", std::to_string(n), "<none>"), "<none>") << n;
    EXPECT_NE(ini.Get("DrumNames", std::to_string(n), "<none>"), "<none>") << n;
  }
  EXPECT_EQ(ini.Get("InstrumentNames", "58"), "Big Tuba");
  EXPECT_EQ(ini.Get("DrumNames", "35"), "Acou Bass Drum");
  // The folder "no" does not exist, and export neither creates it nor reports success.
  EXPECT_FALSE(ExportCustomInstrumentNames(5, 11, (path.parent_path() / "no" / "x.CIF").string()));
  ResetCustomInstrumentNames();
}

TEST(InstrumentNames, ImportReplacesAllNamesTrimmed) {
  ResetCustomInstrumentNames();
  const fs::path path = cant::test::MakeTempDir("cif") / "some.CIF";
  // Just three keys are given. The import replaces both lists, so names not in the file, such as
  // instrument 0 and drum 35, end up empty.
  cant::test::WriteFileBytes(path, "[InstrumentNames]\r\n58= Tuba \r\n1=Bright\r\n\r\n[DrumNames]\r\n36=Kick\r\n");
  // Importing must need no write access, so the file is made read-only.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(ImportCustomInstrumentNames(path.string()));
  EXPECT_EQ(GetCustomInstrumentName(58), "Tuba");
  EXPECT_EQ(GetCustomInstrumentName(1), "Bright");
  EXPECT_EQ(GetCustomInstrumentName(0), "");
  EXPECT_EQ(GetCustomDrumName(36), "Kick");
  EXPECT_EQ(GetCustomDrumName(35), "");

  // A file that is not there changes nothing.
  EXPECT_FALSE(ImportCustomInstrumentNames((path.parent_path() / "missing.CIF").string()));
  EXPECT_EQ(GetCustomInstrumentName(58), "Tuba");
  ResetCustomInstrumentNames();
}

TEST(InstrumentNames, ComboLinesRunFrom127Down) {
  const auto notes = InstrumentComboLines(false, 0);
  ASSERT_EQ(notes.size(), 128u);
  EXPECT_EQ(notes.front().second, 127);
  EXPECT_EQ(notes.back().second, 0);
  // Lines run downwards, so number n is at index 127 - n. Note 61 is 5 * 12 + 1, the C# of octave
  // 5, hence "C#-5".
  EXPECT_EQ(notes[127 - 61].first, "C#-5");
  const auto drums = InstrumentComboLines(true, 7);
  EXPECT_EQ(drums[127 - 35].first, "Acou Bass Drum");
}

TEST(IniText, SetKeepsOtherLinesAndReplacesKeys) {
  CIniText ini;
  ini.Parse("; note\n[A]\nx=1\n\n[B]\ny=2\n");
  // Sections and keys match without regard to case. The replaced line takes the new spelling "X"
  // while the header keeps "[A]". A new key goes after the section's last key, before the blank
  // line, and a new section goes to the end.
  ini.Set("a", "X", "3");
  ini.Set("A", "z", "4");
  ini.Set("C", "w", "5");
  EXPECT_EQ(ini.Text(), "; note\n[A]\nX=3\nz=4\n\n[B]\ny=2\n[C]\nw=5\n");
  EXPECT_EQ(ini.Get("b", "Y"), "2");
  EXPECT_EQ(ini.Get("B", "q", "none"), "none");
}

}  // namespace
