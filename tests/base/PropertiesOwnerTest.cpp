/*
 * Checks the typed settings that IPropertiesOwner keeps in a preference set and an internal set,
 * and their link to the profile. DefineSmall fills both sets; its flag decides whether a setter
 * writes its entry to the profile at once or changes only memory. Entries lie in the Settings
 * section under the item's id in lowercase hexadecimal, so id 146 is entry 92. A stored entry is
 * read when its item is added, so tests that need one write it first. Later tests cover dialog
 * controls and reads from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/PropertiesOwner.h"
#include "platform/Profile.h"
#include "support/TestEnv.h"

namespace {

class Store : public ::testing::Test {
 protected:
  void SetUp() override { m_profile = cant::test::UseFreshProfile(); }
  // Reads the file itself, so that a test sees what has reached it and not only what the profile
  // functions answer.
  std::string ProfileText() const { return cant::test::ReadFileBytes(m_profile); }
  std::filesystem::path m_profile;
};

// A small owner of both kinds of item in both sets.
void DefineSmall(IPropertiesOwner& o, bool persistent) {
  // The Add calls go to the set created last, so the order in this function decides which set an
  // item belongs to.
  o.CreatePreferenceSet(persistent);
  o.BeginPage(1);
  o.BeginGroup(2, 0, 0, 10, 10);
  o.AddBool(10, true, true);
  o.AddInt(48, true, 0);
  o.AddDouble(49, true, 4.3);
  o.AddDword(1553, true, 0x00FFAAFF);
  o.AddString(8337, true, "", false);
  o.AddInt(8336, true, 0);
  o.CreateInternalSet(persistent);
  o.AddInt(146, true, 0);
  o.AddBool(96, true, true);
  o.AddString(147, true, "x", false);
  o.AddDword(208, true, 0x196);
  o.AddInt(8, true, 3);
}

TEST_F(Store, GettersAnswerMissingSetsIdsAndTypes) {
  IPropertiesOwner none;
  // Without a set the getters answer zero, false or an empty string, unlike the -1 and "error"
  // given below for an id that an existing set lacks.
  EXPECT_EQ(none.GetPrefBool(10), false);
  EXPECT_EQ(none.GetPrefInt(48), 0);
  EXPECT_EQ(none.GetPrefDouble(49), 0.0);
  EXPECT_EQ(none.GetPrefString(8337), "");
  EXPECT_EQ(none.GetPrefDword(1553), 0u);
  EXPECT_EQ(none.GetInt(146), 0);
  EXPECT_EQ(none.GetString(147), "");

  IPropertiesOwner o;
  DefineSmall(o, false);
  // Ids that no item has.
  EXPECT_EQ(o.GetPrefBool(999), false);
  EXPECT_EQ(o.GetPrefInt(999), -1);
  EXPECT_EQ(o.GetPrefDouble(999), -1.0);
  EXPECT_EQ(o.GetPrefString(999), "error");
  EXPECT_EQ(o.GetPrefDword(999), 0u);
  // An id of the internal set read from the preference set.
  EXPECT_EQ(o.GetPrefInt(146), -1);
  // Another type gives the "undefined" answer.
  EXPECT_EQ(o.GetInt(208), -1);
  EXPECT_EQ(o.GetDword(208), 0x196u);
  EXPECT_EQ(o.GetPrefInt(49), -1);
  EXPECT_EQ(o.GetPrefDouble(48), -1.0);
  EXPECT_EQ(o.GetPrefBool(48), false);
  EXPECT_EQ(o.GetString(146), "error");
  EXPECT_EQ(o.GetDword(146), 0u);
}

TEST_F(Store, PersistentSetterWritesItsEntryAtOnce) {
  IPropertiesOwner o;
  DefineSmall(o, true);
  // Defining the items writes nothing; the entry appears only when the value is set.
  EXPECT_EQ(ProfileText().find("92="), std::string::npos);
  o.SetInt(146, 7);
  EXPECT_EQ(o.GetInt(146), 7);
  EXPECT_EQ(cant::GetProfileInt("Settings", "92", -1), 7);
  o.SetPrefInt(48, 1);
  o.SetPrefInt(8336, 2);
  o.SetInt(8, 5);
  const std::string text = ProfileText();
  EXPECT_NE(text.find("[Settings]"), std::string::npos) << text;
  EXPECT_NE(text.find("92=7"), std::string::npos) << text;
  EXPECT_NE(text.find("30=1"), std::string::npos) << text;
  EXPECT_NE(text.find("2090=2"), std::string::npos) << text;
  // The line break ties the match to the start of a line; 8=5 alone would also match the end of a
  // line such as 18=5.
  EXPECT_NE(text.find("\n8=5"), std::string::npos) << text;
}

TEST_F(Store, DocumentSetterWritesNothing) {
  IPropertiesOwner doc;
  DefineSmall(doc, false);
  doc.SetInt(146, 7);
  doc.SetPrefBool(10, false);
  doc.SetString(147, "y");
  EXPECT_EQ(doc.GetInt(146), 7);
  EXPECT_EQ(doc.GetPrefBool(10), false);
  EXPECT_EQ(doc.GetString(147), "y");
  EXPECT_FALSE(cant::HasProfileEntry("Settings", "92"));
  EXPECT_FALSE(cant::HasProfileEntry("Settings", "93"));
}

TEST_F(Store, SettersIgnoreMissingIdsAndOtherTypes) {
  IPropertiesOwner o;
  DefineSmall(o, true);
  o.SetInt(208, 5);       // a dword item
  o.SetDword(146, 5);     // an int item
  o.SetPrefInt(999, 5);   // no such id
  o.SetBool(146, true);
  EXPECT_EQ(o.GetDword(208), 0x196u);
  EXPECT_EQ(o.GetInt(146), 0);
  // 208 is d0 in hexadecimal; a refused set must leave no entry behind either.
  EXPECT_FALSE(cant::HasProfileEntry("Settings", "d0"));
  EXPECT_FALSE(cant::HasProfileEntry("Settings", "92"));
}

TEST_F(Store, DoublesAreStoredAsHundredths) {
  cant::WriteProfileInt("Settings", "31", 250);
  IPropertiesOwner o;
  DefineSmall(o, true);
  EXPECT_DOUBLE_EQ(o.GetPrefDouble(49), 2.5);

  // Written through the dialog's path (edit copy, commit, save): truncated hundredths.
  auto* item = static_cast<CPropertyItem_double*>(o.GetPreferenceSet()->FindItem(49));
  // 0.126 is 12.6 hundredths, is cut to 12 and reads back as 0.12.
  for (auto [value, stored, back] : {std::tuple{2.5, 250, 2.5}, {0.126, 12, 0.12}, {4.3, 430, 4.3}, {-1.5, -150, -1.5}}) {
    item->SetEdit(value);
    // SetEdit changes only the edit copy; without this commit SaveToProfile would store the old
    // value.
    o.GetPreferenceSet()->ExchangeEditValues(true);
    o.GetPreferenceSet()->SaveToProfile();
    EXPECT_EQ(cant::GetProfileInt("Settings", "31", 0), stored) << value;
    o.LoadFromProfile();
    EXPECT_DOUBLE_EQ(o.GetPrefDouble(49), back) << value;
  }
}

TEST_F(Store, EmptyProfileGivesDefaultsAndStoredEntriesWin) {
  cant::WriteProfileInt("Settings", "92", 41);
  cant::WriteProfileString("Settings", "93", "");
  IPropertiesOwner o;
  DefineSmall(o, true);
  // Entry 92 was written before DefineSmall added item 146, so 41 replaces the default 0.
  EXPECT_EQ(o.GetInt(146), 41);
  EXPECT_EQ(o.GetString(147), "");  // an empty stored string stays empty
  EXPECT_DOUBLE_EQ(o.GetPrefDouble(49), 4.3);
  EXPECT_EQ(o.GetPrefDword(1553), 0x00FFAAFFu);
  EXPECT_TRUE(o.GetBool(96));
}

TEST_F(Store, EmptyMeansDefaultStringsAndItemsNotLoadedFromTheProfile) {
  cant::WriteProfileString("Settings", "720", "");
  cant::WriteProfileInt("Settings", "201", 9);
  IPropertiesOwner o;
  o.CreateInternalSet(true);
  o.AddString(1824, true, "plugins\n", true);
  o.AddInt(513, false, 6);
  // The last argument, true, makes an empty stored string count as missing. Item 513 was added
  // with false, so its entry 201 is not read yet.
  EXPECT_EQ(o.GetString(1824), "plugins\n");
  EXPECT_EQ(o.GetInt(513), 6);
  // LoadFromProfile reads every item, whatever its flag; ResetToDefaults goes back.
  o.LoadFromProfile();
  EXPECT_EQ(o.GetInt(513), 9);
  o.ResetToDefaults();
  EXPECT_EQ(o.GetInt(513), 6);
  EXPECT_EQ(cant::GetProfileInt("Settings", "201", 0), 9);  // neither wrote the profile
}

TEST_F(Store, SecondDefinitionOfAnIdKeepsTheFirst) {
  IPropertiesOwner o;
  o.CreatePreferenceSet(false);
  o.BeginPage(1);
  o.BeginGroup(2, 0, 0, 1, 1);
  o.AddInt(5, false, 1);
  o.AddCheckBox(0, 0, 0, 1, 1, 1);
  o.AddBool(5, false, true);
  o.AddPushButton(0, 0, 0, 1, 1, 1);  // belongs to the dropped definition
  EXPECT_EQ(o.GetPrefInt(5), 1);
  // The one control is the check box. The button is not attached to the first item, although the
  // dropped definition had the same id.
  EXPECT_EQ(o.GetPreferenceSet()->FindItem(5)->GetControls().size(), 1u);
  EXPECT_EQ(o.GetPrefBool(5), false);
  EXPECT_EQ(o.GetPreferenceSet()->Items().size(), 1u);
}

TEST_F(Store, DefinitionBuildsPagesGroupsAndControls) {
  IPropertiesOwner o;
  o.AddCheckBox(1, 0, 0, 1, 1, 1);  // no item yet: nothing happens
  o.CreatePreferenceSet(false);
  o.BeginPage(100);
  o.BeginGroup(200, 0, 0, 50, 50);
  o.AddInt(1449, false, 0);
  o.AddRadioButton(0, 0, 0, 10, 10, 1, 0);
  o.AddRadioButton(0, 0, 0, 10, 10, 1, 1);
  o.BeginPage(101);
  o.BeginGroup(201, 0, 0, 50, 50);
  o.AddDword(1552, false, 0);
  o.AddStaticText("label", 0, 0, 1, 1, 0);
  o.AddPushButton(0, 0, 0, 1, 1, 1);
  o.AddStaticText("", 0, 0, 1, 1, 2);
  const CPropertySet& set = *o.GetPreferenceSet();
  ASSERT_EQ(set.Pages().size(), 2u);
  // Group indices count across the whole set.
  EXPECT_EQ(set.Pages().at(0)->Groups().begin()->first, 0);
  EXPECT_EQ(set.Pages().at(1)->Groups().begin()->first, 1);
  const CPropertyItem* radio = set.FindItem(1449);
  EXPECT_EQ(radio->GetFirstControlKind(), CPropertyControl::kRadio);
  // A radio button's control id is the item id plus the button's last argument: 1449 + 1.
  EXPECT_EQ(radio->GetControls()[1].controlId, 1450);
  const CPropertyItem* colour = set.FindItem(1552);
  // The static text was added first but is passed over: the kind is that of the first bound
  // control.
  EXPECT_EQ(colour->GetFirstControlKind(), CPropertyControl::kPushButton);
  EXPECT_EQ(colour->GetControls()[0].controlId, 0);           // static, no binding
  EXPECT_EQ(colour->GetControls()[1].controlId, 1552);        // bound button
  EXPECT_EQ(colour->GetControls()[2].controlId, 1552 + 0x4000);  // painted swatch
  EXPECT_EQ(colour->GetGroup()->GetTitleId(), 201u);
  EXPECT_EQ(colour->GetGroup()->Items().count(1552), 1u);
}

TEST_F(Store, DialogWithoutUserInterfaceReportsFailure) {
  IPropertiesOwner o;
  EXPECT_EQ(o.RunPreferencesDialog(nullptr, false, -1), -1);
}

TEST_F(Store, WorkersReadWholeValuesWhileTheUiThreadSets) {
  IPropertiesOwner o;
  DefineSmall(o, false);
  const std::string a(200, 'a'), b(300, 'b');
  // Set before the readers start, because the default "x" would be counted as torn.
  o.SetString(147, a);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        const std::string s = o.GetString(147);
        // The two texts differ in length and letter, so a mixture or a cut copy equals neither.
        if (s != a && s != b) ++torn;
        const int v = o.GetInt(146);
        if (v < 0) ++torn;
      }
    });
  for (int i = 0; i < 2000; ++i) {
    o.SetString(147, i % 2 ? a : b);
    o.SetInt(146, i);
  }
  // The readers loop until this is set, so it must come before the joins.
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST_F(Store, AppPropertiesAccessor) {
  EXPECT_EQ(cant::GetAppProperties(), nullptr);
  IPropertiesOwner o;
  cant::SetAppProperties(&o);
  EXPECT_EQ(cant::GetAppProperties(), &o);
  // Clears the global pointer before o goes out of scope, where it would dangle; the first check
  // of this test also relies on null.
  cant::SetAppProperties(nullptr);
}

}  // namespace
