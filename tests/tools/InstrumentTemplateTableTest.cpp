/*
 * Checks the instrument template table: its text form, its limits and the user's file. WriteText
 * and ParseText are inverses for names that fit their fields, and ParseText fills the given table
 * in place, so a failure can leave it partly changed. AddDefaultEntry holds a table to 256
 * entries. MakeDefaultTable prefers the user's file and otherwise uses the built-in table, so the
 * test that writes that file removes it at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/FileHelpers.h"
#include "support/TestEnv.h"
#include "tools/instruments/InstrumentTemplateTable.h"

namespace fs = std::filesystem;
using namespace instruments;

namespace {

TEST(InstrumentTemplateTable, BuiltInTableReadsAndWritesBackTheSame) {
  CInstrumentTemplateTable table;
  ASSERT_TRUE(LoadDefaults(table));
  ASSERT_EQ(table.GetCount(), 69);
  EXPECT_EQ(table.GetNameSet(), 0);
  EXPECT_EQ(table.GetDrumNameSet(), 7);
  EXPECT_EQ(table.GetName(68), "Drum");
  EXPECT_EQ(table.GetProgram(68), 118);
  EXPECT_EQ(table.GetEntry(68)->color, 0u);
  const InstrumentTemplate& clarinet = *table.GetEntry(26);
  EXPECT_EQ(clarinet.name, "Sop. Clarinet (Eb)");
  EXPECT_EQ(clarinet.shortName, "SopCla");
  EXPECT_EQ(clarinet.program, 71);
  EXPECT_EQ(clarinet.transpose, 15);
  EXPECT_EQ(clarinet.color, 54528u);

  const std::string text = WriteText(table);
  // Names are padded with dots to a fixed width after a literal backslash and zero. "Sop. Clarinet
  // (Eb)" has 18 characters and gets 7 dots to make 25; "SopCla" has 6 and gets 5 to make 11.
  EXPECT_NE(text.find("\"Sop. Clarinet (Eb)\\0.......\", \"SopCla\\0.....\",  71,  15, 0, 54528,"), std::string::npos);
  EXPECT_EQ(text.substr(0, text.find('\n')), "69, 0, 7,");
  CInstrumentTemplateTable again;
  ASSERT_TRUE(ParseText(again, text));
  EXPECT_EQ(again, table);
}

TEST(InstrumentTemplateTable, NamesAreCutToTheirFields) {
  CInstrumentTemplateTable table;
  InstrumentTemplate entry;
  // One name is over the limit of 25 and the next is exactly on it. Both fill the field, so no
  // dots follow the end mark. The short name is likewise exactly 11 long.
  entry.name = std::string(30, 'n');
  entry.shortName = std::string(11, 's');
  table.AddEntry(entry);
  entry.name = std::string(25, 'm');
  table.AddEntry(entry);
  const std::string text = WriteText(table);
  EXPECT_NE(text.find("\"" + std::string(25, 'n') + "\\0\""), std::string::npos);
  EXPECT_NE(text.find("\"" + std::string(11, 's') + "\\0\""), std::string::npos);
  CInstrumentTemplateTable read;
  ASSERT_TRUE(ParseText(read, text));
  EXPECT_EQ(read.GetName(0), std::string(25, 'n'));
  EXPECT_EQ(read.GetName(1), std::string(25, 'm'));
  EXPECT_EQ(read.GetShortName(1), std::string(11, 's'));
}

TEST(InstrumentTemplateTable, BadTextsFailKeepingWhatWasRead) {
  CInstrumentTemplateTable table;
  ASSERT_TRUE(LoadDefaults(table));
  std::string text = WriteText(table);
  // The third template line numbered 5 instead of 2.
  const size_t line3 = text.find("          2, \"Electric");
  ASSERT_NE(line3, std::string::npos);
  // Ten blanks and the digit make 11 characters, so the replacement keeps the rest of the line in
  // place and only the number is wrong.
  text.replace(line3, 11, "          5");
  // The first two lines get new names so that the target shows how far the reading went: both
  // arrive before the third line fails, and the count stays at 69.
  text.replace(text.find("PianoR"), 6, "First!");
  text.replace(text.find("PianoL"), 6, "Second");
  CInstrumentTemplateTable target;
  ASSERT_TRUE(LoadDefaults(target));
  EXPECT_FALSE(ParseText(target, text));
  EXPECT_EQ(target.GetName(0), "First!");
  EXPECT_EQ(target.GetName(1), "Second");
  EXPECT_EQ(target.GetCount(), 69);

  // An empty text and a count that is zero, negative or not a number are each refused before any
  // entry is made.
  for (const char* bad : {"", "0, 0, 7,\n", "-3, 0, 7,\n", "x, 0, 7,\n"}) {
    CInstrumentTemplateTable t;
    EXPECT_FALSE(ParseText(t, bad)) << bad;
    EXPECT_EQ(t.GetCount(), 0);
  }
}

TEST(InstrumentTemplateTable, ShorterTextDropsTheRestAndKeepsFlags) {
  CInstrumentTemplateTable big;
  ASSERT_TRUE(LoadDefaults(big));
  for (int i = 0; i < 11; ++i) AddDefaultEntry(big);
  ASSERT_EQ(big.GetCount(), 80);
  // Percussion is not taken from the text, so entry 3 must keep it while its name changes to
  // "Ten".
  big.GetEntryMutable(3)->percussion = true;
  CInstrumentTemplateTable ten;
  for (int i = 0; i < 10; ++i) AddDefaultEntry(ten);
  ten.GetEntryMutable(3)->name = "Ten";
  ASSERT_TRUE(ParseText(big, WriteText(ten)));
  EXPECT_EQ(big.GetCount(), 10);
  EXPECT_EQ(big.GetName(3), "Ten");
  EXPECT_TRUE(big.GetEntry(3)->percussion);
}

TEST(InstrumentTemplateTable, AddDefaultEntryStopsAt256) {
  CInstrumentTemplateTable table;
  // The return value is the index of the new entry, which also becomes its number. A full table
  // gives -1 and stays as it is.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(AddDefaultEntry(table), i);
  EXPECT_EQ(table.GetName(255), "Piano");
  EXPECT_EQ(table.GetShortName(255), "Piano");
  EXPECT_EQ(table.GetEntry(255)->number, 255);
  EXPECT_EQ(AddDefaultEntry(table), -1);
  EXPECT_EQ(table.GetCount(), 256);
}

TEST(InstrumentTemplateTable, UserFileOfTooManyTemplatesGivesTheBuiltInTable) {
  // The user's data folder may not exist yet, and writing the file does not depend on an earlier
  // test having made it.
  fs::create_directories(fs::path(MakeUserDataPath(kUserTableFile)).parent_path());
  CInstrumentTemplateTable mine;
  for (int i = 0; i < 300; ++i) mine.AddEntry(InstrumentTemplate{});
  std::string text = "300, 0, 7,\n";
  for (int i = 0; i < 300; ++i) {
    // Each line is well formed and numbered in order, so the number of templates, 300 against a
    // limit of 256, is what makes the file unusable.
    text += "        " + std::to_string(i) + ", \"Mine\\0\", \"M\\0\", 1, 0, 0, 0, \"\\000\", \"\\000\", 0,\n";
  }
  cant::test::WriteFileBytes(MakeUserDataPath(kUserTableFile), text);
  CInstrumentTemplateTable builtIn;
  ASSERT_TRUE(LoadDefaults(builtIn));
  EXPECT_EQ(MakeDefaultTable(), builtIn);

  // A readable file is the user's table; writing it back gives the same text.
  CInstrumentTemplateTable two;
  AddDefaultEntry(two);
  AddDefaultEntry(two);
  two.GetEntryMutable(1)->name = "Lute";
  // SaveToFile writes to the same path, replacing the oversized file, so MakeDefaultTable now
  // reads "Lute" from it.
  ASSERT_TRUE(SaveToFile(two));
  EXPECT_EQ(MakeDefaultTable().GetName(1), "Lute");
  // Left in place, the file would become the default table of later tests.
  fs::remove(MakeUserDataPath(kUserTableFile));
}

}  // namespace
