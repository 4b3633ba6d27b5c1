// The page presets file and the "Document Page Setup" dialog's logic and window.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "base/RuzStream.h"
#include "score/tree/PartTemplatesRecord.h"
#include "ui/pagesetup/DocumentPageSetupLogic.h"
#include "ui/pagesetup/PagePresetList.h"
#include "ui/pagesetup/PageSetupDialogs.h"

namespace fs = std::filesystem;

namespace {

// The directory is shared by the tests, and create_directories accepts one that already exists.
// The file itself is neither created nor emptied here, so one left by an earlier run is still
// there when the path is handed out.
std::string TempPath(const char* name) {
  const fs::path dir = fs::temp_directory_path() / "pagesetup";
  fs::create_directories(dir);
  return (dir / name).string();
}

// Binary mode keeps the bytes as they lie on disk, which the byte comparisons and the fixed offset
// of the tag rely on. A file that cannot be opened reads as an empty string, not as an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content, so a shorter case leaves nothing of a longer one behind. Empty bytes
// leave a file of length zero, which the loader treats differently from a missing one.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A page of the Custom paper, type 3. Lengths are stored at 9144 units to the inch, or 360 to the
// millimetre: 77724 / 9144 = 8.5 in. and 128016 / 9144 = 14 in.
CPageTemplate Wide() {
  CPageTemplate t;
  t.width = 77724;
  t.height = 128016;
  t.paperType = 3;
  t.orientation = 0;
  t.name = "Wide";
  return t;
}

// A dialog logic over a fresh presets file, with Legal landscape chosen.
struct SetupFixture : ::testing::Test {
  void SetUp() override {
    // Naming the file after the running test keeps the tests off each other's presets.
    path = TempPath((std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".kvp").c_str());
    // Must happen before Open: with no file there the logic starts from the built-in presets,
    // while a leftover would bring its own rows and change the counts.
    fs::remove(path);
    logic.presetsPath = path;
    // The layout is filled before Open, which takes the initial paper, orientation and mode from
    // it. Mode 3 is the one the window calls "Facing".
    logic.layout.SetPaperType(2);
    logic.layout.SetOrientation(1);
    logic.layout.SetMode(3);
    // Messages are gathered instead of shown, so a test can count the refusals without a window.
    logic.showMessage = [this](const std::string& m) { messages.push_back(m); };
  }
  CDocumentPageSetupLogic logic;
  std::string path;
  std::vector<std::string> messages;
};

}  // namespace

TEST_F(SetupFixture, LegalLandscapeListsItsFourBuiltInLayoutsAndPreselectsTheSlots) {
  logic.Open();
  // Of the 24 built-in presets four match both Legal and Landscape; the list filters on paper and
  // orientation together.
  ASSERT_EQ(logic.list.items.size(), 4u);
  EXPECT_EQ(logic.list.items[0], "Default Header Page (Legal, Landscape)");
  EXPECT_EQ(logic.list.items[1], "Default Centered (Legal, Landscape)");
  EXPECT_EQ(logic.list.items[2], "Default Left (Legal, Landscape)");
  EXPECT_EQ(logic.list.items[3], "Default Right (Legal, Landscape)");
  // The part's slots hold Letter templates, which are not offered: the defaults stay when
  // the combos are refilled for a new paper.
  logic.paper.Select(CDocumentPageSetupLogic::PaperText(2));
  logic.OnPaperOrOrientationChange();
  // Slots and rows are numbered differently: slot 0 is the single page and slot 1 the front page,
  // but the front page's header layout comes first in the list. So slot 1 takes row 0 and slot 0
  // takes row 1.
  EXPECT_EQ(logic.slots[1].selection, 0);  // front
  EXPECT_EQ(logic.slots[0].selection, 1);  // single
  EXPECT_EQ(logic.slots[2].selection, 2);  // left
  EXPECT_EQ(logic.slots[3].selection, 3);  // right
  // Facing pages use the left and right slots. The other two keep their selections while hidden.
  EXPECT_TRUE(logic.slots[2].visible && logic.slots[3].visible);
  EXPECT_FALSE(logic.slots[0].visible || logic.slots[1].visible);
  EXPECT_EQ(logic.availableCaption, "Available Legal (8.5 x 14 in.) Layouts");
  for (int32_t row = 0; row < 4; ++row) {
    // Assigning the selection moves no button state by itself, so the update has to follow each
    // time.
    logic.list.selection = row;
    logic.UpdateEditRemoveButtons();
    EXPECT_FALSE(logic.editEnabled || logic.removeEnabled) << row;
  }
}

TEST_F(SetupFixture, EditAndRemoveOpenForAFifthLayoutAndEverythingUnderCustom) {
  logic.Open();
  CPageTemplate mine;
  mine.paperType = 2;
  mine.orientation = 1;
  mine.name = "Mine";
  // Stands in for the template editor; true means the edit was accepted. Just the name is set
  // here, so the Legal and Landscape in the new row come from the template OnAdd passes in.
  logic.editTemplate = [&](CPageTemplate& t) {
    t.name = "Mine";
    return true;
  };
  logic.OnAdd();
  ASSERT_EQ(logic.list.items.size(), 5u);
  EXPECT_EQ(logic.list.items[4], "Mine (Legal, Landscape)");
  // Row 4 is the first one after the four built-in layouts, which stay locked.
  logic.list.selection = 4;
  logic.UpdateEditRemoveButtons();
  EXPECT_TRUE(logic.editEnabled && logic.removeEnabled);

  // Custom paper has no built-in layouts. The list is empty until the next add, "Mine" is filtered
  // out with its Legal paper, and even row 0 may be edited and removed.
  logic.paper.Select(CDocumentPageSetupLogic::PaperText(3));
  logic.orientation.selection = 0;
  logic.OnPaperOrOrientationChange();
  logic.editTemplate = [&](CPageTemplate& t) {
    t = Wide();
    return true;
  };
  logic.OnAdd();
  ASSERT_EQ(logic.list.items.size(), 1u);
  EXPECT_EQ(logic.list.items[0], "Wide (8.5 x 14.0 in., Portrait)");
  logic.list.selection = 0;
  logic.UpdateEditRemoveButtons();
  EXPECT_TRUE(logic.editEnabled && logic.removeEnabled);
  // The unit reaches the row texts when the list is refilled, hence the call below. Millimetres
  // are cut, not rounded: 128016 / 360 = 355.6 shows as 355, and 77724 / 360 = 215.9 as 215.
  logic.lengthUnit = 1;
  logic.OnPaperOrOrientationChange();
  EXPECT_EQ(logic.list.items[0], "Wide (215 x 355 mm, Portrait)");
}

TEST_F(SetupFixture, RecognisedPagesOfferTheirModesAndTheSeparatorSelectsTheFirst) {
  // The page has to be there before Open builds the mode list. It puts three rows, two modes and
  // the separator, ahead of the usual four: 3 + 4 = 7.
  logic.layout.AddRecognizedPage(CPageTemplate());
  logic.Open();
  ASSERT_EQ(logic.mode.items.size(), 7u);
  EXPECT_EQ(logic.mode.items[0], "From Recognition");
  EXPECT_EQ(logic.mode.items[1], "Center on Page");
  EXPECT_EQ(logic.mode.items[2], "----- Custom Layouts -----");
  EXPECT_EQ(logic.mode.items[3], "Loose Leaf");
  // The separator is an ordinary row that can be selected; OnModeChange moves the selection on to
  // row 0, which is "From Recognition" here and has no paper to choose.
  logic.mode.selection = 2;
  logic.OnModeChange();
  EXPECT_EQ(logic.mode.selection, 0);
  EXPECT_TRUE(logic.paper.items.empty());
  EXPECT_FALSE(logic.paperEnabled || logic.addEnabled);

  logic.mode.selection = 1;  // Center on Page: no Custom paper, no layouts
  logic.OnModeChange();
  EXPECT_EQ(logic.paper.items.size(), 3u);
  EXPECT_TRUE(logic.paperEnabled);
  EXPECT_TRUE(logic.list.items.empty());
  EXPECT_FALSE(logic.addEnabled);

  // Without recognised pages the same row means another mode: "Loose Leaf" is row 0 here and row 3
  // above. A row number must therefore not be taken for a mode number.
  CDocumentPageSetupLogic plain;
  plain.presetsPath = path;
  plain.Open();
  EXPECT_EQ(plain.mode.items.size(), 4u);
  EXPECT_EQ(plain.mode.items[0], "Loose Leaf");
}

TEST_F(SetupFixture, RemoveDeletesEveryEqualCopyAndCancelLeavesTheFileAlone) {
  CPagePresetList seed;
  seed.LoadDefaultPresets();
  CPageTemplate custom = Wide();
  seed.Add(custom);
  seed.Add(custom);
  // One unit on a margin makes the page a different preset, although its row text, built from
  // name, size and orientation, reads the same as the other two.
  custom.topMargin += 1;  // differs: stays
  seed.Add(custom);
  ASSERT_TRUE(seed.Save(path, nullptr));
  const std::string before = ReadAll(path);

  // Custom and Portrait must be set before Open, so that the list holds the three seeded pages and
  // none of the 24 built-in ones.
  logic.layout.SetPaperType(3);
  logic.layout.SetOrientation(0);
  logic.Open();
  ASSERT_EQ(logic.list.items.size(), 3u);
  std::string asked;
  logic.confirmRemove = [&](const std::string& q) {
    asked = q;
    return true;
  };
  // Row 0 is one of two equal copies. Removal goes by content and not by row, so both copies go
  // and the changed one stays.
  logic.list.selection = 0;
  logic.OnRemove();
  EXPECT_EQ(asked, "Do you want to remove the Wide (8.5 x 14.0 in., Portrait) template?");
  EXPECT_EQ(logic.list.items.size(), 1u);
  // 24 built-in and 3 seeded presets make 27; less the two equal copies, 25.
  EXPECT_EQ(logic.Presets().Size(), 25u);
  // Nothing is written before OK or Apply (Cancel and Format Score never write).
  EXPECT_EQ(ReadAll(path), before);

  // OK writes the list. Reading it back is checked preset by preset and then as bytes, so a field
  // that Same might pass over still has to survive if it is serialized.
  logic.OnOK();
  CPagePresetList back;
  EXPECT_TRUE(back.Load(path).empty());
  ASSERT_EQ(back.Size(), logic.Presets().Size());
  for (size_t i = 0; i < back.Size(); ++i) EXPECT_TRUE(CPagePresetList::Same(back.Items()[i], logic.Presets().Items()[i])) << i;
  EXPECT_EQ(back.Serialize(), logic.Presets().Serialize());
}

TEST_F(SetupFixture, CollectSettingsFillsTheVisibleSlotsModePaperAndOrientation) {
  logic.Open();
  // Choosing the paper and refilling the combos puts the built-in layouts into the slots; without
  // it the Letter templates the part holds would not match the offered rows.
  logic.paper.Select(CDocumentPageSetupLogic::PaperText(2));
  logic.OnPaperOrOrientationChange();
  logic.OnOK();
  EXPECT_EQ(logic.layout.GetMode(), 3);
  EXPECT_EQ(logic.layout.GetPaperType(), 2);
  EXPECT_EQ(logic.layout.GetOrientation(), 1);
  EXPECT_EQ(logic.layout.GetFixedTemplate(2).name, "Default Left");
  // Landscape swaps the sides, so the width is Legal's long side: 14 in. x 9144 = 128016.
  EXPECT_EQ(logic.layout.GetFixedTemplate(2).width, 128016);
  EXPECT_EQ(logic.layout.GetFixedTemplate(2).slotCode, 2);
  EXPECT_EQ(logic.layout.GetFixedTemplate(3).name, "Default Right");
  // OK writes the presets file even though no preset was added or removed.
  EXPECT_TRUE(fs::exists(path));
}

TEST(PagePresetList, BadFilesKeepCompleteRecordsAndSayWhy) {
  const std::string path = TempPath("bad.kvp");
  CPagePresetList list;
  list.LoadDefaultPresets();
  const std::vector<uint8_t> good = list.Serialize();
  struct Case {
    const char* what;
    std::string bytes;
    size_t kept;
    bool message;
  };
  // The length of the file holding the first n presets.
  auto lengthOf = [&](size_t n) {
    // Serializing a list of the first n presets gives the byte position where record n ends,
    // header included, without the test knowing the size of a record.
    CPagePresetList part;
    part.Items().assign(list.Items().begin(), list.Items().begin() + static_cast<long>(n));
    return part.Serialize().size();
  };
  std::string truncated(good.begin(), good.end());
  // Cuts halfway through the sixth record: five complete ones are kept and the broken one is
  // dropped.
  truncated.resize(lengthOf(5) + (lengthOf(6) - lengthOf(5)) / 2);
  std::string announcing(good.begin(), good.begin() + static_cast<long>(lengthOf(3)));
  // The count byte follows the tag: 2 bytes of length, 1 of code page and 7 characters put it at
  // offset 10. The bytes end after three records, so the loader must stop at the data and not
  // trust the 200.
  announcing[10] = char(200);
  std::string otherTag(good.begin(), good.end());
  // The tag's characters sit at offsets 3 to 9, so this turns "VER 008" into "VER X08".
  otherTag[7] = 'X';
  // Damage behind a readable header keeps the complete records, while an unknown tag or an empty
  // file gives the 24 built-in presets. In both situations the loader returns a message.
  const std::vector<Case> cases = {
      {"truncated", truncated, 5, true},
      {"200 announced, 3 present", announcing, 3, true},
      {"other tag", otherTag, 24, true},
      {"empty", "", 24, true},
  };
  for (const Case& c : cases) {
    WriteAll(path, c.bytes);
    CPagePresetList read;
    const std::string message = read.Load(path);
    EXPECT_EQ(read.Size(), c.kept) << c.what;
    EXPECT_EQ(!message.empty(), c.message) << c.what;
    if (!message.empty()) EXPECT_NE(message.find(path), std::string::npos) << c.what;
  }
  fs::remove(path);
  // A missing file is the normal first start: built-in presets and no message, unlike the empty
  // file above.
  CPagePresetList missing;
  EXPECT_TRUE(missing.Load(path).empty());
  EXPECT_EQ(missing.Size(), 24u);
}

TEST(PagePresetList, OldFilesReadAndTheCountStaysInOneByte) {
  // A "VER 007" file: the tag and the names without a code-page byte, two offsets per record.
  RuzStreamWriter out;
  // A 16-bit length and the bare characters, without a terminator.
  auto oldText = [&](const std::string& text) {
    out.WriteU16(static_cast<uint16_t>(text.size()));
    out.WriteRaw(text.data(), text.size());
  };
  oldText("VER 007");
  // The count of records, one byte. The fields below must be written in exactly the order the
  // loader reads them.
  out.WriteU8(1);
  CPageTemplate t = Wide();
  for (int32_t v : {t.width, t.height, t.topMargin, t.bottomMargin, t.leftMargin, t.rightMargin}) out.WriteI32(v);
  out.WriteU8(3);
  out.WriteU8(0);
  oldText("Wide");
  out.WriteU8(5);
  // The first of the two offsets comes back as topOffset. The second does not land in leftOffset,
  // which reads 0 for a file of this age.
  out.WriteI32(7);
  out.WriteI32(8);
  const std::string path = TempPath("old.kvp");
  WriteAll(path, std::string(reinterpret_cast<const char*>(out.Data()), out.Length()));
  CPagePresetList list;
  EXPECT_TRUE(list.Load(path).empty());
  ASSERT_EQ(list.Size(), 1u);
  EXPECT_EQ(list.Items()[0].name, "Wide");
  EXPECT_EQ(list.Items()[0].topOffset, 7);
  EXPECT_EQ(list.Items()[0].leftOffset, 0);

  std::string message;
  ASSERT_TRUE(list.Save(path, &message));
  // Saving upgrades the file to the current tag. It starts at offset 3, after the length and the
  // code-page byte that the old form lacks.
  EXPECT_EQ(ReadAll(path).substr(3, 7), "VER 008");

  // Add returns false once the list is full, which ends the loop. The limit of 255 is the largest
  // count its single byte can hold.
  while (list.Add(t)) {
  }
  EXPECT_EQ(list.Size(), CPagePresetList::kMaxPresets);
  ASSERT_TRUE(list.Save(path, &message));
  CPagePresetList full;
  full.Load(path);
  EXPECT_EQ(full.Size(), 255u);

  // No such directory can be made under /proc, so the save fails; the message has to name the
  // path.
  EXPECT_FALSE(list.Save("/proc/none/pages.kvp", &message));
  EXPECT_NE(message.find("/proc/none/pages.kvp"), std::string::npos);
}

TEST_F(SetupFixture, AFullListRefusesAddWithAMessage) {
  CPagePresetList seed;
  while (seed.Add(Wide())) {
  }
  ASSERT_TRUE(seed.Save(path, nullptr));
  logic.Open();
  bool edited = false;
  // Records that the editor was reached. It must stay false: the full list is refused before the
  // user is asked to fill in a template.
  logic.editTemplate = [&](CPageTemplate&) { return edited = true; };
  logic.OnAdd();
  EXPECT_FALSE(edited);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(logic.Presets().Size(), 255u);
}

TEST_F(SetupFixture, TheWindowShowsTheLogicAndApplyEndsWith20900) {
  logic.partCount = 2;
  CDialogDocumentPageSetup dialog(logic);
  // The controls carry their numeric ids as object names, and findChild looks them up by those. It
  // returns null for an unknown name, hence the assertion before their first use.
  auto* mode = dialog.findChild<QComboBox*>("2038");
  auto* single = dialog.findChild<QComboBox*>("2049");
  auto* left = dialog.findChild<QComboBox*>("2070");
  ASSERT_TRUE(mode && single && left);
  EXPECT_EQ(mode->currentText(), "Facing");
  // isHidden reports the control's own state. isVisible would be false for all of them, since the
  // dialog is never shown.
  EXPECT_TRUE(single->isHidden());
  EXPECT_FALSE(left->isHidden());
  // Changing the index sends the combo's signal, so the logic and the slots follow as they would
  // after a user's choice.
  mode->setCurrentIndex(0);  // Loose Leaf
  EXPECT_FALSE(single->isHidden());
  EXPECT_TRUE(left->isHidden());
  EXPECT_FALSE(dialog.findChild<QWidget*>("1158")->isHidden());
  dialog.findChild<QPushButton*>("3")->click();
  // Apply closes the dialog with its own result code, and the settings are already in the layout:
  // the first row, "Loose Leaf", is mode 1.
  EXPECT_EQ(dialog.result(), CDocumentPageSetupLogic::kResultApply);
  EXPECT_EQ(logic.layout.GetMode(), 1);
}

TEST_F(SetupFixture, ANewScoresUnnamedPagesShowAsTheBuiltInLayoutsOfItsPaper) {
  // A score made new keeps unnamed default pages: its slots show the built-in layouts of its
  // paper and orientation, and OK stores those.
  PartTemplatesRecord fresh;
  fresh.mode = 1;
  fresh.paperType = 1;  // A4
  fresh.orientation = 0;
  // Replaces the Legal landscape layout from the fixture, so it has to come before Open.
  logic.LoadLayout(fresh);
  logic.Open();
  EXPECT_EQ(logic.paper.Text(), CDocumentPageSetupLogic::PaperText(1));
  EXPECT_EQ(logic.slots[0].selection, 1);  // single: "Default Centered"
  EXPECT_TRUE(logic.slots[0].visible);
  logic.OnOK();
  EXPECT_EQ(logic.layout.GetFixedTemplate(0).name, "Default Centered");
  EXPECT_EQ(logic.layout.GetFixedTemplate(0).width, 75600);  // 210 mm
  // Named pages are taken as they are.
  PartTemplatesRecord named = logic.layout.ToRecord();
  // The name decides: a page that has one is kept by LoadLayout, while an unnamed one is replaced
  // by a built-in layout.
  named.fixed[0].name = "Mine";
  CDocumentPageSetupLogic again;
  again.LoadLayout(named);
  EXPECT_EQ(again.layout.GetFixedTemplate(0).name, "Mine");
}
