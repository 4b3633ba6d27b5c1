// Custom tablature tunings and percussion maps: the dialogs' rules and the two template
// files, with damaged entries left out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <QComboBox>
#include <QPushButton>

#include "platform/Paths.h"
#include "tools/properties/DrumSet.h"
#include "tools/properties/DrumSetDialog.h"
#include "tools/properties/StaffPropDialog.h"
#include "tools/properties/TabTemplates.h"
#include "ui/newdoc/SmallDialogs.h"
#include "view/ModalAnswerer.h"

namespace {

namespace fs = std::filesystem;

// Program and user data folders of the test's own.
class TemplateFiles : public ::testing::Test {
 protected:
  // Points the program and user data folders at a temporary tree, so a test reads and writes only
  // its own template files. The shipped file's path is taken first, before CANTORELLE_DATA_DIR is
  // changed. Process id and test name keep tests that run side by side apart, and remove_all
  // clears what an earlier run left behind.
  void SetUp() override {
    shipped = cant::ProgramDataDir() / properties::kTabTemplatesFile;
    root = fs::temp_directory_path() / ("cant-templates-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "program");
    // Made here because Write opens a file but creates no folder for it.
    fs::create_directories(root / "user" / "Cantorelle");
    Keep("CANTORELLE_DATA_DIR", (root / "program").string());
    Keep("XDG_DATA_HOME", (root / "user").string());
  }
  // Puts the variables back before the folders go. A variable that was unset and one that was
  // empty are both saved as "", and both end up unset.
  void TearDown() override {
    for (auto& [name, value] : saved) {
      if (value.empty())
        ::unsetenv(name.c_str());
      else
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    fs::remove_all(root);
  }
  // Use it once per name: a second call would save the test's own value, and TearDown, going
  // through the list in order, would restore that one last.
  void Keep(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied into a string before setenv runs, since changing the environment may
    // invalidate the pointer getenv returned.
    saved.emplace_back(name, old ? old : "");
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Replaces the whole file. Binary mode keeps line ends and raw key bytes as given, and the
  // stream closes on return, so the text can be read right after the call.
  void Write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  fs::path ProgramFile() const { return root / "program" / properties::kTabTemplatesFile; }
  // Takes a name because both template files, tunings and percussion maps, are kept in the user
  // folder.
  fs::path UserFile(const char* name) const { return root / "user" / "Cantorelle" / name; }

  fs::path shipped;
  fs::path root;
  std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(TemplateFiles, TheShippedTuningsAreAllRead) {
  TabTemplateStore store;
  properties::ReadTabTemplateFile(store, shipped, true);
  std::ifstream in(shipped);
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) lines += line.empty() ? 0 : 1;
  // Without a lower bound, a missing file would pass the next check with 0 lines and 0 templates.
  EXPECT_GE(lines, 8u);
  // The store is keyed by name, so equal counts mean that no line was rejected and no two lines
  // share a name.
  EXPECT_EQ(store.size(), lines);
  ASSERT_TRUE(store.count("Guitar (standard)"));
  EXPECT_EQ(store["Guitar (standard)"].notes, (std::vector<int32_t>{76, 71, 67, 62, 57, 52}));
  EXPECT_TRUE(store.count("Bass 4-string"));
  EXPECT_TRUE(store.count("Bass 5-string"));
}

TEST_F(TemplateFiles, CustomTablatureDefaultsLoadingAndSaving) {
  const CCustomTabRecord fresh;
  EXPECT_EQ(fresh.stringCount, 6);
  for (int32_t i = 0; i < 20; ++i) {
    static const int32_t guitar[6] = {76, 71, 67, 62, 57, 52};
    // The 14 rows past the sixth string start at 64.
    EXPECT_EQ(fresh.notes[size_t(i)], i < 6 ? guitar[i] : 64) << i;
  }
  Write(ProgramFile(), "Bass 4 43 38 33 28\nGuitar 6 76 71 67 62 57 52\n");
  CCustTabDlg dialog;
  // Rows count from 0, so this is string 5: 50 in place of the guitar's 57.
  dialog.record.notes[4] = 50;
  dialog.Open();
  EXPECT_EQ(dialog.GetMatchingTemplate(), "");  // string 5 differs
  // The match is worked out again after the edit, with no new call to Open.
  dialog.SetNote(4, 57);
  EXPECT_EQ(dialog.GetMatchingTemplate(), "Guitar");
  ASSERT_TRUE(dialog.LoadTemplate("Bass"));
  EXPECT_EQ(dialog.record.stringCount, 4);
  EXPECT_EQ(dialog.record.notes[0], 43);
  EXPECT_EQ(dialog.record.notes[3], 28);
  EXPECT_EQ(dialog.record.notes[4], 57);  // strings 5..20 kept
  EXPECT_EQ(dialog.record.notes[6], 64);
  // Only the first four rows are compared; the guitar notes left in the rows below don't spoil the
  // match.
  EXPECT_EQ(dialog.GetMatchingTemplate(), "Bass");
  // A count typed past the rows is held to them.
  dialog.SetStringCount(35);
  EXPECT_EQ(dialog.record.stringCount, 20);
  dialog.SetStringCount(0);
  EXPECT_EQ(dialog.record.stringCount, 1);

  // A name with spaces is written with "_" and listed with spaces; saved under a predefined
  // template's name it wins from then on.
  dialog.SetStringCount(4);
  // The count went from 4 to 20, to 1 and back to 4 without losing notes, as the saved 43 38 33
  // shows. The fourth string now differs from the predefined Bass, which lets the checks below
  // tell the two apart.
  dialog.SetNote(3, 26);
  ASSERT_TRUE(dialog.SaveTemplate("Drop D Bass"));
  ASSERT_TRUE(dialog.SaveTemplate("Bass"));
  std::ifstream saved(UserFile(properties::kTabTemplatesFile));
  const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  // The user file holds just the saved templates, not the predefined Guitar, and lists them by
  // name: Bass comes first although it was saved second.
  EXPECT_EQ(text, "Bass 4 43 38 33 26\nDrop_D_Bass 4 43 38 33 26\n");
  TabTemplateStore store;
  // Reads the program's and the user's file into one store, which is why Guitar is still there and
  // marked predefined.
  properties::LoadTabTemplates(store);
  ASSERT_TRUE(store.count("Drop D Bass"));
  EXPECT_FALSE(store["Bass"].predefined);
  EXPECT_EQ(store["Bass"].notes[3], 26);
  EXPECT_EQ(store["Guitar"].predefined, true);
}

TEST_F(TemplateFiles, DamagedTablatureAndPercussionEntriesAreSkipped) {
  // 500 strings exceed the 20 rows, 300 is no valid note, and Short promises three notes but has
  // two. The missing one must not be taken from the next line, or Good would be lost as well.
  Write(ProgramFile(), "Huge 500 1 2 3\nHigh 2 60 300\nShort 3 60 61\nGood 2 60 62\n");
  TabTemplateStore tabs;
  properties::LoadTabTemplates(tabs);
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_TRUE(tabs.count("Good"));

  CStaffVoiceMap plain;
  CStaffVoiceMap::Bytes bytes = plain.GetBytes();
  // One template as the file has it: the name, then a space and the raw byte for each key. An
  // empty slot becomes a NUL character, which std::string keeps and Write puts out. The line break
  // comes first, so the header needs none at its end.
  auto line = [](const std::string& name, const CStaffVoiceMap::Bytes& b) {
    std::string text = "\n" + name;
    for (uint8_t c : b) text += std::string(" ") + static_cast<char>(c);
    return text;
  };
  CStaffVoiceMap::Bytes bad = bytes;
  bad[30] = 'x';  // 120: no drum key
  // The damaged entry stands before the good one, so the reader has to get past it and go on.
  Write(UserFile(properties::kDrumSetTemplatesFile),
        "0\n5\n25" + line("Broken", bad) + line("Rock_kit", bytes));
  DrumSetTemplateStore drums;
  properties::LoadDrumSetTemplates(drums);
  ASSERT_EQ(drums.size(), 1u);
  ASSERT_TRUE(drums.count("Rock kit"));
  // The name's "_" is read as a space, and the map comes back byte for byte.
  EXPECT_EQ(drums["Rock kit"].map, plain);

  // A header that does not say five tables gives only "<default>"; a valid header without
  // templates nothing.
  Write(UserFile(properties::kDrumSetTemplatesFile), "0\n4\n25");
  properties::LoadDrumSetTemplates(drums);
  // The store still held "Rock kit" from the load before, so a size of 1 shows that loading
  // replaces the contents instead of adding to them.
  ASSERT_EQ(drums.size(), 1u);
  EXPECT_TRUE(drums.count("<default>"));
  Write(UserFile(properties::kDrumSetTemplatesFile), "0\n5\n25");
  properties::LoadDrumSetTemplates(drums);
  EXPECT_TRUE(drums.empty());
}

TEST_F(TemplateFiles, PercussionTablesLinksAndLayout) {
  const CStaffVoiceMap map;
  // Drum keys of the five-line table, from slot 0 to 24. The tables for fewer lines are cut from
  // the same row.
  const uint8_t five[25] = {36, 61, 60, 63, 35, 37, 38, 42, 46, 44, 45, 69, 49,
                            51, 53, 74, 54, 55, 56, 76, 57, 75, 59, 79, 81};
  for (int32_t lines = 1; lines <= 5; ++lines)
    for (int32_t s = 0; s < 25; ++s) {
      // Each line less drops two slots at both ends: five lines keep 0 to 24, three keep 4 to 20,
      // one keeps 8 to 16. The slots outside hold 0, meaning no drum.
      const bool kept = s >= 10 - 2 * lines && s <= 14 + 2 * lines;
      EXPECT_EQ(map.At(lines, s), kept ? five[s] : 0) << lines << ' ' << s;
    }

  struct Layout {
    int32_t lines, below, on, above;
  };
  // The three counts add up to the 25 slots in each row, as in 9 + 7 + 9 for four lines.
  for (const Layout& l : {Layout{1, 12, 1, 12}, Layout{2, 10, 5, 10}, Layout{3, 10, 5, 10}, Layout{4, 9, 7, 9},
                          Layout{5, 8, 9, 8}}) {
    CStaffVoiceMap copy;
    CDrumStaticModel picture;
    picture.Attach(&copy, l.lines);
    EXPECT_EQ(picture.CountBelow(), l.below) << l.lines;
    EXPECT_EQ(picture.CountOn(), l.on) << l.lines;
    EXPECT_EQ(picture.CountAbove(), l.above) << l.lines;
    // Positions run from below the staff upwards, so index `below` is the first one on the staff.
    // It starts further left, at 168, than the last one below, at 208.
    EXPECT_EQ(picture.Positions()[size_t(l.below)].left, 168);
    EXPECT_EQ(picture.Positions()[size_t(l.below - 1)].left, 208);
  }

  // Drum 38 at slot 10 and 42 at slot 12; 38 dragged onto slot 12.
  CStaffVoiceMap edited;
  CDrumStaticModel picture;
  picture.Attach(&edited, 5);
  // Both keys already have slots in the default table, 38 at 6 and 42 at 7. Linking moves a key
  // instead of adding it twice.
  picture.Link(38, 10);
  picture.Link(42, 12);
  ASSERT_EQ(picture.WorkingTable()[10], 38);
  const CDrumField* drum = picture.DrumOfKey(38);
  ASSERT_NE(drum, nullptr);
  // The height is the middle of position 12, so the hit can't fall on a neighbour's edge.
  const CDrumField* slot = picture.HitTest(250, (picture.Positions()[12].top + picture.Positions()[12].bottom) / 2);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->index, 12);
  EXPECT_TRUE(picture.Drop(*drum, *slot));
  // The drop empties the drum's old slot and pushes out the key that was in the new one: 42 ends
  // up in no slot at all.
  EXPECT_EQ(picture.WorkingTable()[10], 0);
  EXPECT_EQ(picture.WorkingTable()[12], 38);
  for (uint8_t key : picture.WorkingTable()) EXPECT_NE(key, 42);
  // A drum on a drum, or a position on a position, links nothing.
  EXPECT_FALSE(picture.Drop(*picture.DrumOfKey(40), *picture.DrumOfKey(41)));
  EXPECT_FALSE(picture.Drop(picture.Positions()[3], picture.Positions()[4]));
}

TEST_F(TemplateFiles, DefaultThenOkChangesOnlyTheShownTable) {
  CDrumSetDlg dialog;
  // Clears all five tables, so a default key in the result shows which table was written.
  for (int32_t kind = 1; kind <= 5; ++kind)
    for (int32_t s = 0; s < 25; ++s) dialog.staffMap.SetAt(kind, s, 0);
  dialog.lines = 3;
  dialog.Open();
  // The tab index is one less than the number of lines, and a single line gets the singular.
  EXPECT_EQ(CDrumSetDlg::TabText(0), "1 line");
  EXPECT_EQ(CDrumSetDlg::TabText(1), "2 lines");
  dialog.Default();
  dialog.Ok();
  const CStaffVoiceMap defaults;
  for (int32_t kind = 1; kind <= 5; ++kind)
    for (int32_t s = 0; s < 25; ++s)
      EXPECT_EQ(dialog.staffMap.At(kind, s), kind == 3 ? defaults.At(3, s) : 0) << kind << ' ' << s;

  // Saved under a name with a space, the map is found under it again.
  dialog.picture.Link(77, 12);
  dialog.OnLinkChanged();
  ASSERT_TRUE(dialog.SaveTemplate("My kit"));
  EXPECT_EQ(dialog.GetTemplateName(), "My kit");
  ASSERT_TRUE(dialog.GetTemplates().count("My kit"));
  // The store's key has the space, while storedName keeps the "_" form used in the file.
  EXPECT_EQ(dialog.GetTemplates().at("My kit").storedName, "My_kit");
}

// The dialogs' load and save buttons ask for the name through the shared template windows;
// a cancelled question changes nothing.
TEST_F(TemplateFiles, TheButtonsAskForTheNameThroughTheTemplateWindows) {
  using view_test::ModalAnswerer;
  // Makes the action that fills in the name: it finds the window's combo box by object name,
  // "2177" for loading and "2176" for saving. The captured pointers must outlive the click, which
  // string literals do.
  auto pick = [](const char* id, const char* name) {
    return [id, name](QDialog* d) { d->findChild<QComboBox*>(id)->setCurrentText(name); };
  };
  Write(ProgramFile(), "Bass 4 43 38 33 28\nGuitar 6 76 71 67 62 57 52\n");
  CCustTabDlg tab;
  CCustTabDialog tabDialog(tab);
  auto* load = qobject_cast<QPushButton*>(tabDialog.Control(CCustTabDlg::kLoadTemplate));
  auto* save = qobject_cast<QPushButton*>(tabDialog.Control(CCustTabDlg::kSaveTemplate));
  ASSERT_TRUE(load && save);
  {
    // The answer is set up before the click, because the click opens the modal window and returns
    // only once that is closed. The block ends this answerer before the next one starts.
    ModalAnswerer cancel;
    // The name is filled in even though the window is cancelled, so the unchanged count of 6 shows
    // that the choice was dropped.
    cancel.Answer<CLoadTemplateDlg>(false, pick("2177", "Bass"));
    load->click();
    EXPECT_EQ(cancel.Answered(), 1);
    EXPECT_EQ(tab.record.stringCount, 6);
  }
  {
    ModalAnswerer ok;
    ok.Answer<CLoadTemplateDlg>(true, pick("2177", "Bass"));
    load->click();
    EXPECT_EQ(ok.Answered(), 1);
    EXPECT_EQ(tab.record.stringCount, 4);
    EXPECT_EQ(tab.record.notes[3], 28);
    // Checks the window as well as the record. The list index is not the note itself; NoteOfEntry
    // translates it.
    auto* fourth = qobject_cast<QComboBox*>(tabDialog.Control(CCustTabDlg::kFirstNote + 3));
    EXPECT_EQ(CCustTabDlg::NoteOfEntry(fourth->currentIndex()), 28);
  }
  {
    ModalAnswerer ok;
    // The blanks around the name are cut off before saving. The notes saved are those loaded in
    // the block above, so the order of the blocks matters.
    ok.Answer<CSaveTemplateDlg>(true, pick("2176", "  Low Bass "));
    save->click();
    EXPECT_EQ(ok.Answered(), 1);
    ASSERT_TRUE(tab.GetTemplates().count("Low Bass"));
    EXPECT_EQ(tab.GetTemplates().at("Low Bass").notes, (std::vector<int32_t>{43, 38, 33, 28}));
  }

  CDrumSetDlg drums;
  drums.lines = 5;
  CDrumSetDialog drumDialog(drums);
  drums.picture.Link(77, 12);
  drums.OnLinkChanged();
  {
    ModalAnswerer ok;
    ok.Answer<CSaveTemplateDlg>(true, pick("2176", "Wood kit"));
    qobject_cast<QPushButton*>(drumDialog.Control(CDrumSetDlg::kSaveTemplate))->click();
    EXPECT_EQ(ok.Answered(), 1);
    EXPECT_EQ(drums.GetTemplateName(), "Wood kit");
  }
  // Puts 49 back in slot 12, so the 77 found after loading can only come from the saved template.
  drums.Default();
  EXPECT_EQ(drums.picture.WorkingTable()[12], CStaffVoiceMap().At(5, 12));
  {
    ModalAnswerer ok;
    ok.Answer<CLoadTemplateDlg>(true, pick("2177", "Wood kit"));
    qobject_cast<QPushButton*>(drumDialog.Control(CDrumSetDlg::kLoadTemplate))->click();
    EXPECT_EQ(ok.Answered(), 1);
    EXPECT_EQ(drums.picture.WorkingTable()[12], 77);
  }
}

}  // namespace
