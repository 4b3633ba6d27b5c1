/*
 * Starts the application with different command lines, profiles and data folders, and checks what
 * it posts, asks and leaves on disk. Start() runs the start-up itself, while posted commands
 * arrive once Pump() or PumpUntil() has run the event loop, so the Routed() checks come after
 * that. Message boxes end up in m_boxes and files that were read in TestDoc::s_opened. Both lists
 * can hold entries from an earlier start, so tests that start repeatedly clear them or count on
 * purpose across starts. Between two starts the old application has to be ended and released.
 */
#include <filesystem>

#include "base/StringTable.h"
#include "app/framework/CommandIds.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "shell/ShellFixture.h"

namespace fs = std::filesystem;
using namespace cant::test;

namespace {
// Counts boxes whose whole text is equal; each comparison adds 0 or 1. A box that merely contains
// the text does not count.
int CountBoxes(const std::vector<cant::fw::MessageBoxRequest>& boxes, const std::string& text) {
  int n = 0;
  for (const auto& b : boxes) n += b.text == text;
  return n;
}
}  // namespace

// The number is raised first and tested afterwards: a stored 999 becomes 1000 and brings the box,
// while a stored 1000 becomes 1001 and does not.
TEST_F(ShellTest, EveryThousandthStartIsCongratulated) {
  struct Case {
    int stored;
    bool box;
  } cases[] = {{998, false}, {999, true}, {1999, true}, {1000, false}};
  for (const Case& c : cases) {
    // The fresh profile has to come before the write below, which would otherwise go into the
    // previous case's profile.
    UseFreshProfile();
    m_boxes.clear();
    cant::WriteProfileInt("Settings", "92", c.stored);
    ASSERT_TRUE(Start());
    int now = c.stored + 1;
    // The default of -1 keeps a missing entry apart from a stored number.
    EXPECT_EQ(cant::GetProfileInt("Settings", "92", -1), now);
    EXPECT_EQ(CountBoxes(m_boxes, std::to_string(now) + "!\nCongratulations!"), c.box ? 1 : 0) << c.stored;
    m_app->ExitInstance();
    m_app.reset();
  }
}

// A switch that names an action replaces the usual offers, and it must not be taken for a file
// name either.
TEST_F(ShellTest, RecognizeSwitchPostsOnlyRecognize) {
  ASSERT_TRUE(Start("-r"));
  Pump();
  EXPECT_TRUE(Routed(ID_FILE_RECOGNIZE));
  EXPECT_FALSE(Routed(ID_SHOW_TASK_WINDOW));
  EXPECT_FALSE(Routed(ID_QUICK_REFERENCE_OFFER));
  EXPECT_TRUE(TestDoc::s_opened.empty());
}

TEST_F(ShellTest, AcquireSwitchPostsAcquire) {
  ASSERT_TRUE(Start("-s"));
  Pump();
  EXPECT_TRUE(Routed(ID_FILE_ACQUIRE));
  EXPECT_FALSE(Routed(ID_QUICK_REFERENCE_OFFER));
}

// Switches are compared as a whole, blanks included, so "-r " is looked up as a file.
TEST_F(ShellTest, SwitchWithTrailingBlankIsAFileName) {
  ASSERT_TRUE(Start("-r "));
  // Waiting for the offer, which comes after the file has been dealt with, gives a wrongly posted
  // command time to arrive before its absence is checked.
  PumpUntil([&] { return Routed(ID_QUICK_REFERENCE_OFFER); });
  EXPECT_FALSE(Routed(ID_FILE_RECOGNIZE));
  // There is no file of that name.
  EXPECT_TRUE(TestDoc::s_opened.empty());
  ASSERT_FALSE(m_boxes.empty());
  EXPECT_NE(m_boxes[0].text.find("\"-r \": the file was not found"), std::string::npos) << m_boxes[0].text;
  // A file on the command line names no action: the start-up offers follow.
  EXPECT_TRUE(Routed(ID_QUICK_REFERENCE_OFFER));
}

TEST_F(ShellTest, PlainStartOffersTaskWindowAndQuickReference) {
  int tasks = 0;
  GetShellServices().runTaskDialog = [&] { ++tasks; };
  // The boxes are answered with No, so the offer ends there.
  m_answer = cant::fw::IDNO;
  ASSERT_TRUE(Start());
  Pump();
  EXPECT_TRUE(Routed(ID_SHOW_TASK_WINDOW));
  EXPECT_TRUE(Routed(ID_QUICK_REFERENCE_OFFER));
  EXPECT_EQ(tasks, 1);
  // The text is taken from the string table, so rewording the offer does not break the count.
  EXPECT_EQ(CountBoxes(m_boxes, cant::LoadString(64218)), 1);
  EXPECT_EQ(m_boxes.back().checkText, "Don't show this window again");
}

TEST_F(ShellTest, TickedQuickReferenceBoxIsNotShownAgain) {
  // Replaces the fixture's hook in order to send back a ticked check box as well: the second value
  // of the answer is the tick.
  cant::fw::SetMessageBoxHook([this](const cant::fw::MessageBoxRequest& req) {
    m_boxes.push_back(req);
    return cant::fw::MessageBoxAnswer{cant::fw::IDNO, true};
  });
  ASSERT_TRUE(Start());
  Pump();
  EXPECT_EQ(CountBoxes(m_boxes, cant::LoadString(64218)), 1);
  m_app->ExitInstance();
  m_app.reset();
  // The profile is the same as in the first start, so the tick is remembered. m_boxes is not
  // cleared, which is why the count has to stay at 1 and not fall to 0.
  ASSERT_TRUE(Start());
  Pump();
  EXPECT_EQ(CountBoxes(m_boxes, cant::LoadString(64218)), 1);
}

TEST_F(ShellTest, RecoveryFileSuppressesTheOtherOffers) {
  int offers = 0;
  GetShellServices().offerRecovery = [&] { ++offers; };
  fs::create_directories(cant::AutosaveDir());
  // The file has to be there before the start that looks for it. The name has four digits after
  // "recover"; the next test shows near misses that do not count.
  WriteFileBytes(cant::AutosaveDir() / "recover0001.ruz", "RUZ ");
  ASSERT_TRUE(Start());
  Pump();
  EXPECT_EQ(offers, 1);
  EXPECT_FALSE(Routed(ID_SHOW_TASK_WINDOW));
  EXPECT_FALSE(Routed(ID_QUICK_REFERENCE_OFFER));
  // A file left behind would make a later start on the same folder offer a recovery again.
  fs::remove_all(cant::AutosaveDir());
}

TEST_F(ShellTest, OtherFilesInAutosaveFolderAreNoRecovery) {
  int offers = 0;
  GetShellServices().offerRecovery = [&] { ++offers; };
  // This also creates the autosave folder itself, which the two writes below need.
  fs::create_directories(cant::AutosaveDir() / "recover0002.ruz");  // a folder
  WriteFileBytes(cant::AutosaveDir() / "notes.txt", "x");
  // Two digits in place of four, so this is not taken for a recovery file.
  WriteFileBytes(cant::AutosaveDir() / "recover12.ruz", "x");
  ASSERT_TRUE(Start());
  Pump();
  EXPECT_EQ(offers, 0);
  EXPECT_TRUE(Routed(ID_QUICK_REFERENCE_OFFER));
  fs::remove_all(cant::AutosaveDir());
}

// A data folder without the font, or with the font but not its metadata (the drawing code
// needs both): one box that names the font and the folder looked in, and the start goes on.
TEST_F(ShellTest, MissingMusicFontWarnsOnceAndStartGoesOn) {
  for (bool withFontFile : {false, true}) {
    SCOPED_TRACE(withFontFile);
    const fs::path data = MakeTempDir("fontdata");
    if (withFontFile) {
      fs::create_directories(data / "fonts/bravura");
      // Just the font file is copied and its metadata left out, which has to give the same warning
      // as an empty folder.
      fs::copy_file(BuildShareDir() / "fonts/bravura/bravura.otf", data / "fonts/bravura/bravura.otf");
    }
    m_boxes.clear();
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    std::string old = std::getenv("CANTORELLE_DATA_DIR") ? std::getenv("CANTORELLE_DATA_DIR") : "";
    setenv("CANTORELLE_DATA_DIR", data.c_str(), 1);
    bool ok = Start();
    // Put back before the ASSERT, so that a failed start does not leave the variable pointing to
    // the temporary folder.
    setenv("CANTORELLE_DATA_DIR", old.c_str(), 1);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(m_app->MusicFontPresent());
    // Counted without a Pump() in between, so the offers of a plain start have not added their
    // boxes yet.
    ASSERT_EQ(m_boxes.size(), 1u);
    const std::string& text = m_boxes[0].text;
    EXPECT_NE(text.find("The music font Bravura is missing"), std::string::npos) << text;
    EXPECT_NE(text.find((data / "fonts/bravura").string()), std::string::npos) << text;
    EXPECT_EQ(text.find("Obrent"), std::string::npos) << text;
    EXPECT_NE(Frame(), nullptr);
    Stop();
  }
}

TEST_F(ShellTest, BundledFontGivesNoWarning) {
  // Checks the premise first: without the font in the build folder the rest would fail for another
  // reason.
  ASSERT_TRUE(fs::exists(BuildShareDir() / "fonts/bravura/bravura.otf"));
  ASSERT_TRUE(Start());
  EXPECT_TRUE(m_app->MusicFontPresent());
  // Other boxes may appear; none of them may speak of the font.
  for (const auto& box : m_boxes) EXPECT_EQ(box.text.find("Bravura"), std::string::npos) << box.text;
  EXPECT_EQ(g_musicFontFace, "Bravura");
}

TEST_F(ShellTest, SampleImagesAreCopiedOnceAndUserFolderMade) {
  fs::path data = MakeTempDir("data");
  fs::create_directories(data / "fonts/bravura");
  fs::copy_file(BuildShareDir() / "fonts/bravura/bravura.otf", data / "fonts/bravura/bravura.otf");
  // Three cases in one start: Sample1 is new and gets copied, Sample2 is not in the data folder
  // and is passed over, and Sample3 is already in the user's folder with other contents.
  WriteFileBytes(data / "Sample1.tif", "one");
  WriteFileBytes(data / "Sample3.tif", "three");
  fs::path samples = m_home / "Documents" / "Cantorelle Sample Files";
  fs::create_directories(samples);
  WriteFileBytes(samples / "Sample3.tif", "mine");
  std::string old = std::getenv("CANTORELLE_DATA_DIR") ? std::getenv("CANTORELLE_DATA_DIR") : "";
  setenv("CANTORELLE_DATA_DIR", data.c_str(), 1);
  bool ok = Start();
  setenv("CANTORELLE_DATA_DIR", old.c_str(), 1);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ReadFileBytes(samples / "Sample1.tif"), "one");
  EXPECT_EQ(ReadFileBytes(samples / "Sample3.tif"), "mine");  // never overwritten
  EXPECT_FALSE(fs::exists(samples / "Sample2.tif"));
  EXPECT_TRUE(fs::is_directory(cant::UserDataDir()));
}

TEST_F(ShellTest, NoSamplesNoFolderInUsersDocuments) {
  ASSERT_TRUE(Start());
  EXPECT_FALSE(fs::exists(m_home / "Documents" / "Cantorelle Sample Files"));
}

TEST_F(ShellTest, FileOfAKindNotYetAvailableIsReportedNotOpened) {
  ASSERT_TRUE(Start());
  fs::path tif = TempFile("page.tif");
  // Drops what the start itself has shown, so that the one box counted below comes from this file.
  m_boxes.clear();
  EXPECT_EQ(m_app->OpenDocumentFile(tif.string()), nullptr);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].text.find("not available"), std::string::npos);
  // 0x3F has the lowest six bits set, one for each kind of document, so an open document of
  // whatever kind would be counted.
  EXPECT_EQ(CountOpenDocuments(0x3F), 0);
}

TEST_F(ShellTest, FileOnCommandLineThatFailsIsReportedOverTheWindowAndTheProgramGoesOn) {
  // A file that is not there, and one that is there but cannot be read.
  for (const std::string& path : {std::string("/nonexistent/song.ruz"), TempFile("unreadable.ruz").string()}) {
    m_boxes.clear();
    bool windowUpWhenAsked = false;
    // depth is the number of boxes open at the moment and deepest the highest it reached; a box
    // opened from within another would make it 2.
    int depth = 0, deepest = 0;
    cant::fw::SetMessageBoxHook([&](const cant::fw::MessageBoxRequest& req) {
      m_boxes.push_back(req);
      windowUpWhenAsked = m_app && Frame() && Frame()->isVisible();
      // A real box runs the event loop while it is open; nothing else may open a box then.
      deepest = std::max(deepest, ++depth);
      Pump(300);
      --depth;
      return cant::fw::MessageBoxAnswer{};
    });
    ASSERT_TRUE(Start(path)) << path;
    EXPECT_TRUE(Frame()->isVisible());
    const bool missing = path.find("nonexistent") != std::string::npos;
    // What marks the end differs: the missing file gives its own box and then the offer, while the
    // unreadable one shows up as an attempt to read it.
    PumpUntil([&] { return missing ? m_boxes.size() >= 2 : !TestDoc::s_opened.empty(); });
    // Runs on a little, so that one box too many or a nested one would still be noticed.
    Pump(100);
    EXPECT_EQ(deepest, 1);
    if (path.find("nonexistent") != std::string::npos) {
      // The file's box, then the start's offer of the guide.
      ASSERT_EQ(m_boxes.size(), 2u);
      EXPECT_NE(m_boxes[0].text.find("not found"), std::string::npos) << m_boxes[0].text;
      EXPECT_TRUE(windowUpWhenAsked);
    } else {
      // An attempt to read is recorded even if it fails, so the path is listed here although no
      // document stays open.
      EXPECT_EQ(TestDoc::s_opened, std::vector<std::string>{path});
    }
    // After OK the program runs on with its window.
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(CountOpenDocuments(0x3F), 0);
    m_app->ExitInstance();
    m_app.reset();
    // The list is static and would end the wait in a following pass too early.
    TestDoc::s_opened.clear();
  }
}
