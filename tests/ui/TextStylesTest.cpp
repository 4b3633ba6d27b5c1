// The text-style library file, the fonts of styles and the "Text style" dialog's logic.
#include <gtest/gtest.h>

#include <QFont>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "score/tree/Score.h"
#include "support/FontColourAnswers.h"
#include "tools/setup/StyleFonts.h"
#include "tools/setup/TextStyleLib.h"
#include "tools/setup/TextStylesDlg.h"
#include "tools/setup/TextStylesLogic.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"

namespace fs = std::filesystem;
using Style = CETextStyleMgr::Style;

namespace {

// Checks the text-style library file, the conversion between font records and QFont, and the logic
// behind the style dialog. Small helpers supply an empty directory named after the running test,
// sample styles and a table of eight styles. Library objects read their file when built and write
// a change back when destroyed, so the tests close them in inner blocks before looking at the
// disk. The dialog tests edit a working copy, where deletions move later styles up, and then check
// how indices are translated back when the result is applied to the original table.
fs::path Dir() {
  const fs::path dir = fs::temp_directory_path() / "textstyles" /
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Starts from style 0 of a default table, so the other fields hold ordinary values. A negative
// height is a character height in pixels, so -16 means 16 pixels.
Style Named(const std::string& name, int height = -16) {
  Style s = *CETextStyleMgr().GetStyle(0);
  s.name = name;
  s.font.lfHeight = height;
  return s;
}

void WriteBytes(const fs::path& p, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the caller goes on.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A table of eight styles: the five fixed ones and "User 5" to "User 7".
CETextStyleMgr Eight() {
  CETextStyleMgr t;
  // The fixed styles take indices 0 to 4, so each name carries its own index. The heights run from
  // -15 to -17.
  for (int i = 5; i < 8; ++i) t.AddStyle(Named("User " + std::to_string(i), -10 - i));
  return t;
}

}  // namespace

TEST(TextStyleLibrary, RecordsAreByteExactAndAPartialRecordIsDropped) {
  const fs::path dir = Dir();
  CETextStyleMgr two;
  // Removes the fixed styles, so the file holds just the two added below.
  two.SetStyleCount(0);
  two.AddStyle(Named("Verse"));
  two.AddStyle(Named("Chorus", -20));
  std::vector<uint8_t> bytes = CETextStyleLib::Serialize(two);
  // An 8-byte header and 132 bytes for each style make 272 bytes here.
  ASSERT_EQ(bytes.size(), 8u + 132 * 2);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "STSL");
  // Skips the 8 header bytes, then 64 bytes into the first record. As a 32-bit value -16 is
  // 0xFFFFFFF0, so its lowest byte comes first.
  EXPECT_EQ(bytes[64 + 8], 0xF0);  // lfHeight -16, little-endian
  EXPECT_EQ(CETextStyleLib::Pack(CETextStyleLib::Unpack(bytes.data() + 8)), CETextStyleLib::Pack(*two.GetStyle(0)));
  // Twenty extra bytes are less than one record, so they must not count as a third style.
  WriteBytes(dir / "user.tsl", std::string(bytes.begin(), bytes.end()) + std::string(20, 'x'));

  std::vector<std::string> messages;
  CTextStylesLogic logic(Eight(), "Let's make music!");
  logic.current = 6;
  logic.Open();
  // Each save opens the library afresh, so the second OnSave finds the style that the first one
  // wrote.
  logic.openLibrary = [&] { return std::make_unique<CETextStyleLib>((dir / "user.tsl").string(), (dir / "none").string()); };
  logic.message = [&](const std::string& m) { messages.push_back(m); };
  {
    CETextStyleLib probe((dir / "user.tsl").string(), (dir / "none").string());
    EXPECT_EQ(probe.GetStyleCount(), 2);
    // Read reports false for the incomplete tail, although the two whole records were loaded.
    EXPECT_FALSE(probe.Read());
  }
  EXPECT_EQ(fs::file_size(dir / "user.tsl"), 8u + 132 * 2 + 20);  // read only: not rewritten
  logic.OnSave();
  // The file had 272 + 20 = 292 bytes. Saving writes three whole records, 8 + 396 = 404 bytes, and
  // the loose tail is gone.
  EXPECT_EQ(fs::file_size(dir / "user.tsl"), 8u + 132 * 3);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "User 6 has been successfully added to text styles library and can be imported to each RUZ document.");

  const std::string before = ReadBytes(dir / "user.tsl");
  std::string asked;
  logic.askYesNo = [&](const std::string& text, const std::string& caption) {
    asked = caption + ": " + text;
    return false;
  };
  logic.OnSave();
  EXPECT_EQ(asked, "Text style exists: Text style named User 6 already exists in library. Do you want to overwrite the old style with the new one?");
  // Answering no must leave the file identical byte for byte, not merely the same size.
  EXPECT_EQ(ReadBytes(dir / "user.tsl"), before);
}

TEST(TextStyleLibrary, ForeignFilesLoadEmptyAndStayAsTheyAre) {
  const fs::path dir = Dir();
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(10 * 1024 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  // The second sample is shorter than the four-byte signature "STSL", which covers a file that
  // ends inside its header.
  for (const std::string& bytes : {noise, std::string("STS")}) {
    WriteBytes(dir / "user.tsl", bytes);
    std::vector<std::string> messages;
    {
      CETextStyleLib library((dir / "user.tsl").string(), (dir / "none").string());
      EXPECT_EQ(library.GetStyleCount(), 0);
      library.showMessage = [&](const std::string& m) { messages.push_back(m); };
      library.Append(Named("New"));
      std::string why;
      // The unread file is not replaced even after a style was added. The reason names the file,
      // and closing the library at the end of the block must not write it either.
      EXPECT_FALSE(library.Write(&why));
      EXPECT_NE(why.find("user.tsl"), std::string::npos);
    }
    EXPECT_EQ(ReadBytes(dir / "user.tsl"), bytes);
  }
  // Without a user copy the default copy is read; the user copy appears with the first change.
  CETextStyleMgr three = Eight();
  WriteBytes(dir / "default.tsl", [&] {
    CETextStyleMgr t;
    // Cuts the five fixed styles down to three, a count the check below can tell from a built-in
    // table.
    t.SetStyleCount(3);
    const auto b = CETextStyleLib::Serialize(t);
    return std::string(b.begin(), b.end());
  }());
  // The loop left a foreign user copy behind, which would be read in place of the default.
  fs::remove(dir / "user.tsl");
  {
    CETextStyleLib library((dir / "user.tsl").string(), (dir / "default.tsl").string());
    EXPECT_EQ(library.GetStyleCount(), 3);
  }
  EXPECT_FALSE(fs::exists(dir / "user.tsl"));
  {
    CETextStyleLib library((dir / "user.tsl").string(), (dir / "default.tsl").string());
    library.Append(Named("Mine"));
  }
  // The three default styles are carried over with the new one: 8 + 4 * 132 = 536 bytes.
  EXPECT_EQ(fs::file_size(dir / "user.tsl"), 8u + 132 * 4);
}

TEST(TextStyleFonts, FontRecordsMapToQFontsAndBack) {
  CLogFont font = CETextStyleMgr().GetStyle(2)->font;  // Title: -32, bold, italic, Times New Roman
  const QFont q = FontFromStyle(font);
  // The family is replaced on the way to Qt and must be mapped back below, so that the stored face
  // name survives a round trip.
  EXPECT_EQ(q.family(), "Liberation Serif");
  EXPECT_EQ(q.pixelSize(), 32);
  EXPECT_TRUE(q.bold());
  EXPECT_TRUE(q.italic());
  CLogFont back;
  StyleFromFont(q, back);
  EXPECT_STREQ(back.lfFaceName, "Times New Roman");
  EXPECT_EQ(back.lfHeight, -32);
  EXPECT_EQ(back.lfWeight, 700);
  EXPECT_EQ(back.lfItalic, 1);
}

TEST(TextStylesDialog, DeletionsKeepTheOtherIndicesAndNewStylesFollow) {
  CTextStylesLogic logic(Eight(), "");
  std::vector<std::string> messages;
  logic.message = [&](const std::string& m) { messages.push_back(m); };
  logic.current = 6;
  logic.Open();
  logic.OnDelete();
  ASSERT_EQ(logic.Working().GetStyleCount(), 7);
  EXPECT_EQ(logic.Working().GetStyle(6)->name, "User 7");  // style 7 now shows at 6
  EXPECT_EQ(logic.current, 6);
  logic.OnDelete();
  // Both deletions happened at position 6, but the list keeps the original indices: after style 6
  // went, style 7 had moved into its place.
  EXPECT_EQ(logic.DeletedStyles(), (std::vector<int32_t>{6, 7}));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "All texts associated with 'User 6' style will be associated with default style.\n");

  // A new style after the deletions, chosen with OK.
  logic.chooseFont = [](Style& s) {
    s.font.lfHeight = -40;
    return true;
  };
  std::vector<std::string> names = {"user 5", "", "Refrain"};  // taken (case), empty, then free
  size_t asked = 0;
  // OnAdd asks again while the name is empty or already used, so the third answer ends the loop.
  logic.askName = [&]() -> std::optional<std::string> { return names[asked++]; };
  logic.OnAdd();
  EXPECT_EQ(asked, 3u);
  EXPECT_EQ(logic.Working().GetStyle(logic.current)->name, "Refrain");
  // Six old styles remain, so "Refrain" shows at 6 in the dialog. In the target it follows the
  // eight old ones, 8 + 0 = 8.
  EXPECT_EQ(logic.ChosenTargetIndex(), 8);  // old count + its place among the new styles
  CETextStyleMgr target = Eight();
  logic.ApplyTo(target);
  ASSERT_EQ(target.GetStyleCount(), 9);
  EXPECT_EQ(target.GetStyle(6)->name, "User 6");  // deleted styles stay in place
  EXPECT_EQ(target.GetStyle(8)->name, "Refrain");
  EXPECT_EQ(target.GetStyle(8)->font.lfHeight, -40);

  logic.current = 2;
  logic.OnDelete();
  EXPECT_EQ(messages.back(), "You cannot delete standard ' Title' style!");
}

TEST(TextStylesDialog, RestrictedModeStillModifiesThePreselectedStyle) {
  CTextStylesLogic logic(Eight(), "");
  logic.current = 5;
  // Set before Open, which works out the enabled states.
  logic.restricted = true;
  logic.Open();
  EXPECT_FALSE(logic.listEnabled || logic.addEnabled || logic.deleteEnabled);
  EXPECT_TRUE(logic.saveEnabled);
  logic.chooseFont = [](Style& s) {
    s.colour = 0x0000FF;
    return true;
  };
  logic.OnModify();
  EXPECT_TRUE(logic.modified);
  EXPECT_EQ(logic.ChosenTargetIndex(), 5);
  CETextStyleMgr target = Eight();
  logic.ApplyTo(target);
  EXPECT_EQ(target.GetStyle(5)->colour, 0x0000FFu);
}

TEST(TextStylesDialog, OkIsOneUndoStep) {
  // The undo operations have to be installed before a transaction records anything.
  InstallUndoOperations();
  CScore score;
  score.GetTextStyles() = Eight();
  CUndoHistory history;
  std::atomic<uint32_t> counter{1};
  CUndoTransaction transaction(nullptr, &history, &counter);
  CTextStylesAction action(&score, &transaction);
  // A callback that returns false stands for Cancel: the result is -1 and no undo step appears.
  EXPECT_EQ(action.Run(0, false, [](CTextStylesLogic&) { return false; }), -1);
  EXPECT_EQ(history.GetUndoCount(), 0);
  const int32_t chosen = action.Run(6, false, [](CTextStylesLogic& l) {
    l.message = [](const std::string&) {};
    l.OnDelete();
    return true;
  });
  EXPECT_EQ(chosen, 7);  // style 7, shown at 6 after the deletion, keeps its index in the score
  // The count stays at eight because a deleted style keeps its slot, so the indices of later
  // styles remain valid.
  EXPECT_EQ(score.GetTextStyles().GetStyleCount(), 8);
  ASSERT_EQ(history.GetUndoCount(), 1);
  EXPECT_EQ(history.GetListTexts(57643)[0], "Change text styles");
}

// "Modify style..." through the window: the font and colour dialogs open on the style and
// OK brings the bigger font into the score's style.
TEST(TextStylesDialog, ModifyStyleThroughTheWindow) {
  CScore score;
  const int32_t before = score.GetTextStyles().GetStyle(2)->font.lfHeight;
  CTextStylesAction action(&score, nullptr);
  // Must exist before the button is clicked, since it answers the font and colour dialogs and
  // counts them.
  cant::test::FontColourAnswers answers;
  const int32_t chosen = action.Run(2, false, [&](CTextStylesLogic& logic) {
    CTextStylesDlg dialog(logic, nullptr);
    // exec blocks, so the click is queued beforehand and runs inside its event loop. The click
    // returns once both inner dialogs are answered, and then the window is accepted.
    QTimer::singleShot(50, &dialog, [&] {
      dialog.findChild<QPushButton*>("1025")->click();
      dialog.accept();
    });
    return dialog.exec() == QDialog::Accepted;
  });
  EXPECT_EQ(chosen, 2);
  EXPECT_EQ(answers.fonts, 1);
  EXPECT_EQ(answers.colours, 1);
  // Heights are negative, so the sizes are compared without their sign.
  EXPECT_GT(std::abs(score.GetTextStyles().GetStyle(2)->font.lfHeight), std::abs(before));
}
