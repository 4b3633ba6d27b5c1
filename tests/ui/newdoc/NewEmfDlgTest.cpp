// The New Document dialog's logic over the generated score templates: the type list of each
// mode, setting 224, the custom layout and its settings, ranges and A4 values.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/AppSettingsSources.h"
#include "base/PropertiesOwner.h"
#include "support/TestEnv.h"
#include "ui/newdoc/NewEmfDlgModel.h"

namespace {

// Drives the New Document model without a window, over settings and a template table that each
// test gets new. SetUp switches to a fresh profile and defines the settings before a dialog reads
// them. A test then builds a dialog on them, opens it in document or part mode, picks a type or
// sets fields, and reads the outcome from the spec, the layout and the settings. Dialogs in one
// test share the settings object, so a value stored by the first is what the next one opens with.
class NewEmfDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cant::test::UseFreshProfile();
    cant::test::DefineTestAppSettings(settings);
  }
  using M = CNewEmfDlgModel;
  IPropertiesOwner settings;
  CSystemTemplateTable table;
};

}  // namespace

TEST_F(NewEmfDlgTest, NewDocumentListsEighteenTypesAndRemembersThePick) {
  ASSERT_EQ(table.GetCount(), 18);
  M dialog(&settings, table);
  // The 18 entries have indexes 0 to 17, so 18 lies just past the end and Open must fall back to
  // entry 0.
  settings.SetInt(M::kSetType, 18);
  dialog.Open(true);
  EXPECT_EQ(dialog.GetCaption(), "New Cantorelle Document");
  ASSERT_EQ(dialog.GetEntries().size(), 18u);
  EXPECT_EQ(dialog.GetEntries().front(), "Solo / Part");
  EXPECT_EQ(dialog.GetEntries()[9], "S, A, T, B, Piano");
  EXPECT_EQ(dialog.GetEntries().back(), "Custom");
  EXPECT_EQ(dialog.GetSelection(), 0);
  EXPECT_FALSE(dialog.AreCustomFieldsEnabled());
  dialog.SelectType(11);  // Organ, then Cancel
  // The pick is stored by SelectType itself. Accept was never called, yet the second dialog below
  // opens on 11.
  EXPECT_EQ(settings.GetInt(M::kSetType), 11);
  EXPECT_EQ(dialog.GetField(M::kIdStaves), 3);
  M again(&settings, table);
  again.Open(true);
  EXPECT_EQ(again.GetSelection(), 11);
}

TEST_F(NewEmfDlgTest, NewPartModeOffersThePartTypesAndWritesNoSetting) {
  M dialog(&settings, table);
  settings.SetInt(M::kSetType, 3);
  dialog.Open(false, "Song", "Someone");
  EXPECT_EQ(dialog.GetCaption(), "New Part Settings");
  EXPECT_EQ(dialog.GetTypeLabel(), "System Type in Part");
  EXPECT_FALSE(dialog.IsTitleEditable());
  EXPECT_FALSE(dialog.IsTempoEnabled());
  EXPECT_EQ(dialog.spec.title, "Song");
  EXPECT_EQ(dialog.GetEntries(), (std::vector<std::string>{"Solo / Part", "Piano", "Duet", "Organ", "Drum"}));
  // The part list is shorter than the document list, so a position in it is not a system type:
  // entry 4, Drum, becomes type 16, and entry 2, Duet, becomes type 10.
  dialog.SelectType(4);
  std::string message;
  ASSERT_TRUE(dialog.Accept(message));
  EXPECT_EQ(dialog.spec.systemType, 16);
  // The document pick stored earlier must survive a part being accepted, so that the next new
  // document still opens on it.
  EXPECT_EQ(settings.GetInt(M::kSetType), 3);
  dialog.SelectType(2);
  ASSERT_TRUE(dialog.Accept(message));
  EXPECT_EQ(dialog.spec.systemType, 10);
}

TEST_F(NewEmfDlgTest, CustomLayoutRangesAndSettings) {
  M dialog(&settings, table);
  dialog.Open(true);
  dialog.SelectType(17);
  EXPECT_TRUE(dialog.AreCustomFieldsEnabled());
  EXPECT_EQ(dialog.GetField(M::kIdStaves), 2);  // setting 225
  dialog.SetField(M::kIdStaves, 3);
  dialog.SetField(M::kIdSystemSpacing, 200);
  dialog.SetField(M::kIdStaffSpacing, 250);
  // One above the upper bound of 32. Accept must refuse it as a whole, leaving the valid staves
  // value out of the settings too.
  dialog.SetField(M::kIdSystems, 33);
  std::string message;
  EXPECT_FALSE(dialog.Accept(message));
  EXPECT_EQ(message, "Please enter an integer between 1 and 32.");
  EXPECT_EQ(settings.GetInt(M::kSetStaves), 2);  // nothing stored before OK
  // The refusal keeps the other fields, so correcting this one is enough for the 3 staves and both
  // spacings to go through.
  dialog.SetField(M::kIdSystems, 5);
  ASSERT_TRUE(dialog.Accept(message));
  EXPECT_EQ(dialog.layout.staves, 3);
  // Three staves use records 0 to 2. The upper ones carry the staff spacing, the last one the
  // system spacing.
  EXPECT_EQ(dialog.layout.records[0].spacingBelow, 250);
  EXPECT_EQ(dialog.layout.records[2].spacingBelow, 250);  // the system spacing raised to the staff spacing
  EXPECT_EQ(dialog.layout.records[2].number, 2);
  EXPECT_EQ(settings.GetInt(M::kSetStaves), 3);
  EXPECT_EQ(settings.GetInt(M::kSetSystems), 5);
  // The stored value is the raised 250, not the 200 that was entered, so the next dialog starts
  // from a consistent pair.
  EXPECT_EQ(settings.GetInt(M::kSetSystemSpacing), 250);
  EXPECT_EQ(dialog.spec.systemType, 17);
}

TEST_F(NewEmfDlgTest, TemplateValuesForA4AndTempo) {
  CNewSystemSpec letter, a4;
  // The last argument picks the paper: 0 takes the systems per page from a0, 1 from a1.
  letter.FillFromTemplate(table, 1, 0);
  a4.FillFromTemplate(table, 1, 1);
  EXPECT_EQ(letter.systemsPerPage, table.Get(1).a0);
  EXPECT_EQ(a4.systemsPerPage, table.Get(1).a1);
  EXPECT_EQ(a4.staves, 2);
  EXPECT_EQ(a4.records[1].first, 2);  // bass clef
  EXPECT_EQ(a4.records[2].lineSpacing, 100);  // reset past the staves
  M dialog(&settings, table);
  dialog.Open(true);
  EXPECT_EQ(dialog.spec.tempo[0], 4);
  EXPECT_EQ(dialog.spec.tempo[2], 120);
  dialog.SetTempo(4, 1, 80);
  EXPECT_EQ(dialog.spec.tempo[1], 1);
  // Without a templates file the dialog still opens; a type without a record is refused.
  CSystemTemplateTable none("/nonexistent/SysTempl.dat");
  M bare(&settings, none);
  bare.Open(true);
  // The names do not depend on the template records, so the list is complete even when the table
  // is empty.
  EXPECT_EQ(bare.GetEntries().size(), 18u);
  bare.SelectType(11);
  std::string message;
  EXPECT_FALSE(bare.Accept(message));
  EXPECT_EQ(message, M::kNoTemplateMessage);
}

TEST_F(NewEmfDlgTest, DamagedTemplateFilesLeaveAWorkingDialog) {
  const auto dir = cant::test::MakeTempDir("systempl");
  // A record of 40 staves is read and dropped; the records after it move up one place.
  std::string text = "3\nIDR_ST_SYSTEM_SOLO_PART solo.ruz 10 11 1 4 - -\n 50 50 21 400 400 0x0007 1 0\n";
  text += "BIG big.ruz 1 1 40 4 - -\n";
  // All 40 lines must be present, since the reader has to get past them to find the piano record.
  for (int i = 0; i < 40; ++i) text += " 50 50 0 317 317 0x0001 1 0\n";
  text += "IDR_ST_SYSTEM_PIANO piano.ruz 6 7 2 4 - -\n 50 50 0 317 317 0x0303 1 0\n 50 50 1 400 400 0x0505 2 0\n";
  cant::test::WriteFileBytes(dir / "big.dat", text);
  CSystemTemplateTable big((dir / "big.dat").string());
  ASSERT_EQ(big.GetCount(), 2);
  M dialog(&settings, big);
  dialog.Open(true);
  dialog.SelectType(1);
  EXPECT_EQ(dialog.GetField(M::kIdStaves), 2);  // the piano record, moved up
  std::string message;
  EXPECT_TRUE(dialog.Accept(message));
  // The list still offers entry 5, but the table holds just records 0 and 1, so Accept has nothing
  // to build from.
  dialog.SelectType(5);
  EXPECT_FALSE(dialog.Accept(message));
  // A truncated file keeps the complete records before the cut.
  cant::test::WriteFileBytes(dir / "cut.dat", text.substr(0, text.size() / 2));
  CSystemTemplateTable cut((dir / "cut.dat").string());
  M short_(&settings, cut);
  short_.Open(true);
  short_.SelectType(0);
  EXPECT_TRUE(short_.Accept(message)) << message;
}
