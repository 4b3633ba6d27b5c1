/*
 * Defines the program's settings into an owner and checks what comes out: defaults, values stored
 * in the profile, and the pages, groups and controls of the preference set. FakeSources supplies
 * the inputs that would differ between machines, so defaults taken from printers, templates, keys
 * or plug-ins are known in advance. Stored values are read while the items are defined, so a test
 * must write to the profile first and define the settings afterwards. The fixture asks for a fresh
 * profile before each test.
 */
#include <gtest/gtest.h>

#include "base/AppSettings.h"
#include "base/FileHelpers.h"
#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "platform/Profile.h"
#include "support/TestEnv.h"

namespace {

class FakeSources : public IAppSettingsSources {
 public:
  std::array<uint8_t, 4> pdf{};
  int sharedCalls = 0;
  std::array<uint8_t, 4> PdfPrinterBytes() const override { return pdf; }
  std::vector<std::string> InstrumentTemplateNames() const override { return {"Piano", "Violin", "Flute"}; }
  DWORD BuiltInKeyOfNote(int note) const override { return note == 60 ? 'Z' : 0; }
  std::string VstPluginList() const override { return "synth.so\n"; }
  void DefineSharedDocumentPreferences(IPropertiesOwner& o) const override {
    // The interface method is const, so the cast is what lets the call be counted; defining the
    // application settings must make exactly one.
    ++const_cast<FakeSources*>(this)->sharedCalls;
    o.BeginPage(1);
    o.BeginGroup(2, 0, 0, 1, 1);
    o.AddInt(0x7001, true, 5);
  }
};

class AppSettings : public ::testing::Test {
 protected:
  void SetUp() override { cant::test::UseFreshProfile(); }
  FakeSources sources;
};

TEST_F(AppSettings, FreshProfileGivesTheTableDefaults) {
  IPropertiesOwner app;
  DefineApplicationSettings(app, sources);
  EXPECT_EQ(app.GetDword(208), 406u);
  // The getters do not convert between types: GetInt on this item gives -1 rather than 406.
  EXPECT_EQ(app.GetInt(208), -1);  // a dword item
  EXPECT_EQ(app.GetDword(208) & 0x8, 0u);
  EXPECT_DOUBLE_EQ(app.GetPrefDouble(49), 4.3);
  EXPECT_EQ(app.GetPrefDword(1553), 0x00FFAAFFu);
  EXPECT_EQ(app.GetInt(1036), 65);
  EXPECT_EQ(app.GetInt(1060), 240);
  EXPECT_EQ(app.GetInt(1053), 30);
  EXPECT_EQ(app.GetPrefInt(1872), 9);
  EXPECT_EQ(app.GetPrefInt(1878), 66);
  EXPECT_EQ(app.GetPrefDword(1284), RGB(0, 0, 0));
  EXPECT_EQ(app.GetPrefDword(1291), RGB(255, 128, 0));
  EXPECT_EQ(app.GetPrefDword(1299), RGB(192, 192, 192));
  EXPECT_EQ(app.GetInt(210), -25);
  EXPECT_EQ(app.GetDword(196), 13369376u);
  EXPECT_TRUE(app.GetBool(82));
  EXPECT_EQ(app.GetPrefInt(1452), 2);
  EXPECT_EQ(app.GetPrefString(8337), "");
  EXPECT_EQ(app.GetPrefInt(0x7001), 5);  // the document's shared pages join the set
  EXPECT_EQ(sources.sharedCalls, 1);
  // The keyboard map: a note without a built-in key is 0.
  EXPECT_EQ(app.GetDword(1301), 0u);
  // Items from 1301 on hold one key per note number, so note 60 is item 1361 and receives the 'Z'
  // from FakeSources.
  EXPECT_EQ(app.GetDword(1301 + 60), static_cast<DWORD>('Z'));
  // Folders of the Open dialogs start at the documents folder.
  EXPECT_EQ(app.GetString(266), GetDocumentsFolder());
  // The documents folder ends in a slash, so the subfolder's name is appended directly.
  EXPECT_EQ(app.GetString(269), GetDocumentsFolder() + "Cantorelle Sample Files");
  EXPECT_EQ(app.GetString(1824), "synth.so\n");
  EXPECT_EQ(app.GetPreferenceSet()->GetTitle(), "Program Preferences");
}

TEST_F(AppSettings, StoredValuesOverrideExceptWhereTheTableSaysNo) {
  // This key and the next are item ids in hexadecimal: 0x201 is 513 and 0x92 is 146. Item 513 must
  // keep its default 6 despite the stored 9, while 146 takes the stored 12.
  cant::WriteProfileInt("Settings", "201", 9);   // 513: never loaded from the profile
  cant::WriteProfileInt("Settings", "92", 12);   // 146: loaded
  cant::WriteProfileString("Settings", "20b1", "");  // 8337: an empty stored string stays empty
  cant::WriteProfileString("Settings", "720", "");   // 1824: empty counts as not stored
  IPropertiesOwner app;
  DefineApplicationSettings(app, sources);
  EXPECT_EQ(app.GetInt(513), 6);
  EXPECT_EQ(app.GetInt(146), 12);
  EXPECT_EQ(app.GetPrefString(8337), "");
  EXPECT_EQ(app.GetString(1824), "synth.so\n");
}

TEST_F(AppSettings, PdfPrinterDefault) {
  // The expected value is the index of the first non-zero byte: {0, 0, 1, 1} gives 2 and {0, 1, 1,
  // 1} gives 1, whatever follows. With no byte set the answer is 0.
  for (auto [bytes, expected] : {std::pair{std::array<uint8_t, 4>{0, 0, 0, 0}, 0},
                                 {std::array<uint8_t, 4>{0, 0, 1, 1}, 2},
                                 {std::array<uint8_t, 4>{0, 1, 1, 1}, 1},
                                 {std::array<uint8_t, 4>{0, 0, 0, 1}, 3}}) {
    // Renewed in each round, so that nothing left from the round before can override the default.
    cant::test::UseFreshProfile();
    sources.pdf = bytes;
    IPropertiesOwner app;
    DefinePreferenceSettings(app, sources);
    EXPECT_EQ(app.GetPrefInt(8336), expected);
  }
}

TEST_F(AppSettings, PagesAndControlsAreInTableOrder) {
  IPropertiesOwner app;
  DefinePreferenceSettings(app, sources);
  const CPropertySet& set = *app.GetPreferenceSet();
  std::vector<uint32_t> pages;
  for (auto& [index, page] : set.Pages()) pages.push_back(page->GetTitleId());
  // The page with title id 1 comes from FakeSources and is last: the document's shared pages are
  // added after the program's own.
  const std::vector<uint32_t> expected = {50002, 50028, 50000, 52046, 50001, 50005, 51007, 50004, 50037, 50049, 1};
  EXPECT_EQ(pages, expected);
  // The instrument lists hold the template names; colours have a button and a swatch.
  const CPropertyItem* inst = set.FindItem(1875);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->GetFirstControlKind(), CPropertyControl::kComboBox);
  EXPECT_EQ(inst->GetControls().back().texts, (std::vector<std::string>{"Piano", "Violin", "Flute"}));
  const CPropertyItem* ch10 = set.FindItem(1293);
  EXPECT_EQ(ch10->GetControls()[0].texts[0], "Channel 10");
  EXPECT_EQ(set.FindItem(1284)->GetControls()[0].texts[0], "Channel  1");
  EXPECT_EQ(ch10->GetFirstControlKind(), CPropertyControl::kPushButton);
  EXPECT_EQ(set.FindItem(217)->GetType(), 'c');
  EXPECT_EQ(static_cast<const CPropertyItem_command*>(set.FindItem(8340))->GetCommandId(), 33222u);
  // An item can belong to the set without any control; it is still found by its id.
  EXPECT_EQ(set.FindItem(539)->GetControls().size(), 0u);
  // Every title and caption the pages show is in the string table.
  for (auto& [index, page] : set.Pages()) {
    // Ids 1 and 2, here and for the groups below, belong to the page and group that FakeSources
    // adds, so they are exempt from the string table check.
    EXPECT_TRUE(cant::HasString(page->GetTitleId()) || page->GetTitleId() == 1) << page->GetTitleId();
    for (auto& [gi, group] : page->Groups()) EXPECT_TRUE(cant::HasString(group->GetTitleId()) || group->GetTitleId() == 2) << group->GetTitleId();
  }
  for (auto& [id, item] : set.Items()) {
    for (const CPropertyControl& c : item->GetControls()) {
      // Only these four kinds must have non-empty texts, list entries of a combo box included;
      // other kinds are passed over.
      if (c.kind != CPropertyControl::kCheckBox && c.kind != CPropertyControl::kPushButton && c.kind != CPropertyControl::kRadio &&
          c.kind != CPropertyControl::kComboBox)
        continue;
      for (const std::string& t : c.texts) EXPECT_FALSE(t.empty()) << "item " << id;
    }
  }
  // Every item of the preference set is loaded from the profile.
  cant::WriteProfileInt("Settings", "40", 0);  // 64
  // A second owner is needed because the first one took its values before this entry was written.
  IPropertiesOwner again;
  DefinePreferenceSettings(again, sources);
  EXPECT_FALSE(again.GetPrefBool(64));
}

}  // namespace
