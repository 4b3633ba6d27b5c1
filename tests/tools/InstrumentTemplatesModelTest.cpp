/*
 * Drives the instrument templates editor without its dialog. StartEdit opens one editor at a time,
 * Commit writes its value and Cancel or Ok first deals with an open editor before the dialog may
 * close. Colours and name sets wait in the model until Ok, while a committed cell shows in the
 * table at once. The custom colours and the user's table file are shared state, so the tests that
 * change them restore or remove them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/FileHelpers.h"
#include "support/TestEnv.h"
#include "tools/instruments/InstrumentTemplateTable.h"
#include "tools/instruments/InstrumentTemplatesModel.h"

namespace fs = std::filesystem;
using namespace instruments;
using Model = CInstrumentTemplatesModel;

namespace {

CInstrumentTemplateTable BuiltIn() {
  CInstrumentTemplateTable table;
  LoadDefaults(table);
  return table;
}

TEST(InstrumentTemplatesModel, AddStopsAt256AndWhileEditing) {
  CInstrumentTemplateTable full;
  for (int i = 0; i < 256; ++i) AddDefaultEntry(full);
  Model model(full);
  EXPECT_FALSE(model.AddEnabled());
  EXPECT_FALSE(model.Add());
  EXPECT_EQ(model.LineCount(), 256);

  Model small(BuiltIn());
  ASSERT_TRUE(small.Add());
  EXPECT_EQ(small.LineCount(), 70);
  EXPECT_EQ(small.Selected(), 69);
  // The new line is abbreviated "Pia", although AddDefaultEntry by itself gives the short name
  // "Piano".
  EXPECT_EQ(small.GetLine(69).abbreviation, "Pia");
  EXPECT_EQ(small.GetLine(69).color, 0u);
  // Add selects the new line and opens its name for editing, so a second Add has to wait until
  // Commit.
  EXPECT_EQ(small.GetEditor(), Model::kTextEditor);
  EXPECT_EQ(small.EditText(), "Piano");
  EXPECT_FALSE(small.AddEnabled());
  small.Commit("Lute", 0);
  EXPECT_EQ(small.GetLine(69).name, "Lute");
  EXPECT_TRUE(small.AddEnabled());
}

TEST(InstrumentTemplatesModel, PercussionLinesAndTheirCells) {
  CInstrumentTemplateTable table = BuiltIn();
  table.GetEntryMutable(68)->percussion = true;
  table.GetEntryMutable(68)->program = 38;
  Model model(table);
  const Model::Line drum = model.GetLine(68);
  EXPECT_EQ(drum.instrument, "Acou Snare");
  EXPECT_TRUE(drum.red);
  EXPECT_EQ(drum.transpose, "");
  EXPECT_EQ(model.StartEdit(68, Model::kColumnTranspose), Model::kNoEditor);
  EXPECT_EQ(model.StartEdit(68, Model::kColumnInstrument), Model::kDrumCombo);
  EXPECT_EQ(model.EditComboLine(), 38);
  model.EndEdit();

  const Model::Line clarinet = model.GetLine(26);
  EXPECT_FALSE(clarinet.red);
  EXPECT_EQ(clarinet.instrument, "Clarinet");
  EXPECT_EQ(clarinet.transpose, "15");
  ASSERT_EQ(model.StartEdit(26, Model::ColumnAt(210)), Model::kTransposeCombo);
  EXPECT_EQ(model.EditComboLine(), 9);
  model.Commit({}, 30);
  EXPECT_EQ(model.Table().GetEntry(26)->transpose, -6);
  // ColumnAt turns a horizontal position into a column, so these numbers depend on the column
  // widths.
  EXPECT_EQ(Model::ColumnAt(0), Model::kColumnName);
  EXPECT_EQ(Model::ColumnAt(100), Model::kColumnAbbreviation);
  EXPECT_EQ(Model::ColumnAt(130), Model::kColumnInstrument);
}

TEST(InstrumentTemplatesModel, CancelDuringAnEditKeepsTheOldText) {
  Model model(BuiltIn());
  ASSERT_EQ(model.StartEdit(3, Model::kColumnAbbreviation), Model::kTextEditor);
  EXPECT_EQ(model.EditLimit(), 11);
  // The first Cancel only drops the open edit and returns false, meaning the dialog stays. With no
  // editor open, the second returns true.
  EXPECT_FALSE(model.Cancel());
  EXPECT_EQ(model.GetLine(3).abbreviation, "Harpsi");
  EXPECT_TRUE(model.Cancel());
  // OK with an editor open commits nothing yet and stays.
  model.StartEdit(3, Model::kColumnName);
  EXPECT_FALSE(model.Ok(false));
}

TEST(InstrumentTemplatesModel, ColoursAndNameSetsReachTheTableOnOk) {
  Model model(BuiltIn());
  model.SetLineColor(5, 0x123456);
  EXPECT_EQ(model.Table().GetEntry(5)->color, 0x808080u);  // not before OK
  model.ChooseNameSet(1);
  // Drum choice 3 is stored as name set 9, whereas instrument choice 1 is stored as 1. Set 9
  // shares the names of set 7, hence "Acou Bass Drum".
  model.ChooseDrumSet(3);
  EXPECT_EQ(model.GetLine(0).instrument, "Acou Piano 1");
  EXPECT_EQ(model.DrumLines()[35], "Acou Bass Drum");
  ASSERT_TRUE(model.Ok(false));
  EXPECT_EQ(model.Table().GetEntry(5)->color, 0x123456u);
  EXPECT_EQ(model.Table().GetNameSet(), 1);
  EXPECT_EQ(model.Table().GetDrumNameSet(), 9);
}

TEST(InstrumentTemplatesModel, CustomColoursTakeOneSlotEach) {
  // CustomColors returns a reference to the shared array, so the test copies it and puts the copy
  // back at the end.
  std::array<int64_t, 16>& colors = CustomColors();
  const auto saved = colors;
  // True means the colour was already there; false means it was new and has taken a slot. -1 marks
  // a free slot, a value that no unsigned colour equals in 64 bits.
  EXPECT_TRUE(RememberCustomColor(0xF0FFFF));
  EXPECT_FALSE(RememberCustomColor(0x010203));
  EXPECT_EQ(colors[7], 0x010203);
  EXPECT_TRUE(RememberCustomColor(0x010203));
  EXPECT_EQ(std::count(colors.begin(), colors.end(), 0x010203), 1);
  // The first free slot was 7, so nine were free. One is used above and these eight fill the rest,
  // after which the next new colour replaces slot 0.
  for (uint32_t c = 1; c <= 8; ++c) RememberCustomColor(0x100000 + c);
  EXPECT_EQ(std::count(colors.begin(), colors.end(), -1), 0);
  EXPECT_FALSE(RememberCustomColor(0xABCDEF));
  EXPECT_EQ(colors[0], 0xABCDEF);
  colors = saved;
}

TEST(InstrumentTemplatesModel, DefaultKeepsAnUnreadableUserFile) {
  const std::string path = MakeUserDataPath(kUserTableFile);
  fs::create_directories(fs::path(path).parent_path());
  cant::test::WriteFileBytes(path, "not a template table\n");
  CInstrumentTemplateTable two;
  AddDefaultEntry(two);
  AddDefaultEntry(two);
  Model model(two);
  model.Default();
  EXPECT_EQ(model.LineCount(), 69);
  // Default must not destroy a file it cannot read: the old bytes move to ".bak" before the
  // built-in table is written under the original name.
  EXPECT_EQ(cant::test::ReadFileBytes(path + ".bak"), "not a template table\n");
  CInstrumentTemplateTable written;
  ASSERT_TRUE(LoadFromFile(written));
  EXPECT_EQ(written.GetCount(), 69);

  // "&Reset Default" writes the built-in table over the user's.
  written.GetEntryMutable(0)->name = "Changed";
  ASSERT_TRUE(SaveToFile(written));
  model.ResetDefault();
  CInstrumentTemplateTable reset;
  ASSERT_TRUE(LoadFromFile(reset));
  EXPECT_EQ(reset.GetName(0), "PianoR");
  fs::remove(path);
  fs::remove(path + ".bak");
}

}  // namespace
