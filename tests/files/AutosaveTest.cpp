// Auto-save of a document (numbering, counting edits, saving, deleting the copy) and the
// recovery offer over a real auto-save folder with a fake document opener.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/PropertiesOwner.h"
#include "files/AutosaveManager.h"
#include "files/Recovery.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "ScoreFileTestSupport.h"
#include "files/ScoreFileWriter.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// A document that writes its edit marker to the path it is asked to save to.
class FakeDocument : public IAutosaveDocument {
 public:
  bool SaveToPath(const std::string& path) override {
    saves.push_back(path);
    std::ofstream(path, std::ios::binary) << "copy " << saves.size();
    return true;
  }
  std::vector<std::string> saves;
};

class Settings : public IPropertiesOwner {
 public:
  // mode / interval below 0: the preference is not defined.
  Settings(int mode, int interval, int last) {
    CreatePreferenceSet(false);
    if (mode >= 0) AddInt(AutosaveManager::kPrefMode, false, mode);
    if (interval >= -1000) AddInt(AutosaveManager::kPrefInterval, false, interval);
    CreateInternalSet(false);
    AddInt(AutosaveManager::kSettingLastNumber, false, last);
  }
};

void ClearFolder() {
  std::error_code ec;
  fs::remove_all(cant::AutosaveDir(), ec);
}

void Touch(const fs::path& p, const std::string& text = "x") { std::ofstream(p, std::ios::binary) << text; }

// A file written the given seconds ago.
void TouchAged(const fs::path& p, const std::string& text, int secondsAgo) {
  Touch(p, text);
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

}  // namespace

class AutosaveTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearFolder(); }
  void TearDown() override { ClearFolder(); }
};

TEST_F(AutosaveTest, NumbersWrapAndSkipCopiesStillPresent) {
  Settings wrap(1, 10, 9999);
  {
    AutosaveManager manager(nullptr, &wrap);
    EXPECT_EQ(manager.GetFileName(), "recover0000.ruz");
    EXPECT_EQ(wrap.GetInt(AutosaveManager::kSettingLastNumber), 0);
  }
  Settings fresh(1, 10, 0);
  AutosaveManager first(nullptr, &fresh);
  AutosaveManager second(nullptr, &fresh);
  EXPECT_EQ(first.GetFileName(), "recover0001.ruz");
  EXPECT_EQ(second.GetFileName(), "recover0002.ruz");
  EXPECT_EQ(first.GetFilePath(), cant::AutosaveDir().string() + "/recover0001.ruz");
  // An unoffered copy of a crashed run keeps its number.
  Touch(cant::AutosaveDir() / "recover0003.ruz");
  AutosaveManager third(nullptr, &fresh);
  EXPECT_EQ(third.GetFileName(), "recover0004.ruz");
  EXPECT_TRUE(fs::exists(cant::AutosaveDir() / "recover0003.ruz"));
}

TEST_F(AutosaveTest, SavesEveryIntervalEditsWhenTheModeAsks) {
  struct Case {
    int mode, interval, edits;
    std::vector<int> counts;  // edit count after each edit
    size_t saves;
  };
  const Case cases[] = {
      {1, 5, 10, {1, 2, 3, 4, 0, 1, 2, 3, 4, 0}, 2},
      {2, 1, 3, {0, 0, 0}, 3},
      {0, 5, 5, {1, 2, 3, 4, 0}, 0},
      {3, 5, 5, {1, 2, 3, 4, 0}, 0},
      {1, 0, 3, {0, 0, 0}, 0},
      {1, -1, 3, {0, 0, 0}, 0},
      {-1, -2000, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, 1},  // undefined: mode 1, every 10 edits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " interval " << c.interval);
    Settings settings(c.mode, c.interval, 0);
    FakeDocument document;
    std::string path;
    {
      AutosaveManager manager(&document, &settings);
      path = manager.GetFilePath();
      std::vector<int> counts;
      for (int i = 0; i < c.edits; ++i) {
        manager.CountEdit();
        counts.push_back(manager.GetEditCount());
      }
      EXPECT_EQ(counts, c.counts);
      EXPECT_EQ(document.saves.size(), c.saves);
      for (const std::string& saved : document.saves) EXPECT_EQ(saved, path);
      EXPECT_EQ(fs::exists(path), c.saves > 0);
    }
    EXPECT_FALSE(fs::exists(path));  // closing deletes the copy
  }
}

// 25 edits half a second apart with a copy every 10: the count writes edits 10 and 20; the
// five after them are written once the user pauses (no edit for the pause), not before, and
// only once. With crash copies off nothing ever waits.
TEST_F(AutosaveTest, EditsLeftByTheCountAreWrittenWhenTheUserPauses) {
  Settings settings(1, 10, 0);
  FakeDocument document;
  int64_t now = 5000;
  AutosaveManager manager(&document, &settings);
  manager.SetClock([&now] { return now; });
  EXPECT_EQ(manager.GetPauseMs(), AutosaveManager::kDefaultPauseMs);
  EXPECT_EQ(manager.PauseCopyDueIn(), -1);
  for (int edit = 1; edit <= 25; ++edit) {
    manager.CountEdit();
    if (edit < 25) now += 500;
    // Between edits the pause is never long enough.
    EXPECT_FALSE(manager.SaveIfPaused()) << edit;
  }
  EXPECT_EQ(document.saves.size(), 2u);
  EXPECT_EQ(manager.GetUnsavedEdits(), 5);
  EXPECT_EQ(manager.PauseCopyDueIn(), manager.GetPauseMs());
  now += manager.GetPauseMs() - 1;
  EXPECT_EQ(manager.PauseCopyDueIn(), 1);
  EXPECT_FALSE(manager.SaveIfPaused());
  now += 1;
  EXPECT_EQ(manager.PauseCopyDueIn(), 0);
  EXPECT_TRUE(manager.SaveIfPaused());
  EXPECT_EQ(document.saves.size(), 3u);
  EXPECT_EQ(manager.GetUnsavedEdits(), 0);
  // Nothing waits now: a longer pause writes nothing more.
  now += 60000;
  EXPECT_EQ(manager.PauseCopyDueIn(), -1);
  EXPECT_FALSE(manager.SaveIfPaused());
  EXPECT_EQ(document.saves.size(), 3u);
  // The count goes on from where it was: edit 30 is written by the count again.
  for (int edit = 26; edit <= 30; ++edit) manager.CountEdit();
  EXPECT_EQ(document.saves.size(), 4u);
  EXPECT_EQ(manager.PauseCopyDueIn(), -1);

  Settings off(0, 10, 0);
  AutosaveManager quiet(&document, &off);
  quiet.SetClock([&now] { return now; });
  quiet.CountEdit();
  now += 60000;
  EXPECT_EQ(quiet.PauseCopyDueIn(), -1);
  EXPECT_FALSE(quiet.SaveIfPaused());
  EXPECT_EQ(document.saves.size(), 4u);
}

// A score that cannot be written (too many bars): the copy written before stays, and the
// document is told once, with whether a copy is kept, until a copy is written again. A
// document that is only busy is not told.
TEST_F(AutosaveTest, ACopyThatCannotBeWrittenKeepsTheLastOneAndIsToldOnce) {
  struct Refusing : FakeDocument {
    bool SaveCrashCopy(const std::string& path, std::string& why) override {
      if (busy) return false;
      if (!refuse) return SaveToPath(path);
      why = "too many bars";
      return false;
    }
    void CrashCopyWritten() override { ++written; }
    void CrashCopyFailed(const std::string& why, bool kept) override { told.emplace_back(why, kept); }
    bool refuse = false, busy = false;
    int written = 0;
    std::vector<std::pair<std::string, bool>> told;
  } document;
  Settings settings(1, 1, 0);
  AutosaveManager manager(&document, &settings);
  document.refuse = true;
  manager.CountEdit();
  manager.CountEdit();
  EXPECT_EQ(document.told, (std::vector<std::pair<std::string, bool>>{{"too many bars", false}}));
  EXPECT_TRUE(manager.IsFailing());
  EXPECT_EQ(manager.GetUnsavedEdits(), 2);
  document.refuse = false;
  manager.CountEdit();
  EXPECT_EQ(document.written, 1);
  EXPECT_FALSE(manager.IsFailing());
  const std::string copy = cant::test::ReadFileBytes(manager.GetFilePath());
  document.busy = true;
  manager.CountEdit();
  EXPECT_EQ(document.told.size(), 1u);
  document.busy = false;
  document.refuse = true;
  manager.CountEdit();
  manager.CountEdit();
  ASSERT_EQ(document.told.size(), 2u);
  EXPECT_EQ(document.told.back(), (std::pair<std::string, bool>{"too many bars", true}));
  EXPECT_EQ(cant::test::ReadFileBytes(manager.GetFilePath()), copy);
}

// A copy is labelled with its document's title and file, follows a new title, and goes with
// its label.
TEST_F(AutosaveTest, ACopyIsLabelledWithItsDocumentAndGoesWithIt) {
  struct Titled : FakeDocument {
    std::string GetAutosaveTitle() const override { return title; }
    std::string GetAutosaveSourcePath() const override { return source; }
    std::string GetAutosaveScoreTitle() const override { return scoreTitle; }
    std::string title = "Song \\ one\nsecond line.ruz";
    std::string source = "/home/u/scores/Song one.ruz";
    std::string scoreTitle = "Song One, for \\ two voices";
  } document;
  Settings settings(1, 1, 0);
  std::string copy;
  {
    AutosaveManager manager(&document, &settings);
    copy = manager.GetFilePath();
    manager.RefreshLabel();  // no copy yet: no label
    EXPECT_FALSE(fs::exists(RecoveryLabelPath(copy)));
    manager.CountEdit();
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(ReadRecoveryLabel(copy), (RecoveryLabel{document.title, document.source, document.scoreTitle}));
    document.title = "Renamed.ruz";
    manager.RefreshLabel();
    EXPECT_EQ(ReadRecoveryLabel(copy).title, "Renamed.ruz");
    // The restart question names the score by its own title, and its file.
    EXPECT_EQ(DescribeRecoveryCopies({copy}), "Score: \"Song One, for \\ two voices\"\nFile: /home/u/scores/Song one.ruz");
    EXPECT_FALSE(HasRecoveryFiles());  // its own copy, and a label is never a copy
  }
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(RecoveryLabelPath(copy)));
  // A copy without a label reads as an empty one.
  EXPECT_EQ(ReadRecoveryLabel(copy), RecoveryLabel{});
}

TEST(RecoveryNames, OnlyFourDigitCopies) {
  EXPECT_TRUE(IsRecoveryFileName("recover0000.ruz"));
  EXPECT_TRUE(IsRecoveryFileName("recover9999.ruz"));
  for (const char* name : {"recover12.ruz", "notes.txt", "recover0001.ruz.failed", "recover00a1.ruz",
                           "Recover0001.ruz", "recover00001.ruz", "xrecover0001.ruz"})
    EXPECT_FALSE(IsRecoveryFileName(name)) << name;
  EXPECT_EQ(AutosaveFileName(7), "recover0007.ruz");
}

class RecoveryTest : public AutosaveTest {
 protected:
  void SetUp() override {
    AutosaveTest::SetUp();
    ResetRecoveryAnswer();
    m_dir = GetAutosaveFolder();
    RecoveryHooks hooks;
    hooks.ask = [this](const std::string& q) {
      questions.push_back(q);
      return answer;
    };
    hooks.open = [this](const std::string& p) {
      EXPECT_TRUE(IsRecovering());
      EXPECT_EQ(GetRecoveryPath(), p);
      EXPECT_TRUE(IsRecoveryFileClaimed(p));
      claimed.push_back(p);
      std::ifstream in(p, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), {});
      opened.push_back(text);
      return text != "broken";
    };
    hooks.post = [this] { ++posted; };
    SetRecoveryHooks(hooks);
  }
  void TearDown() override {
    // What the opened documents would release when they are saved or closed.
    for (const std::string& p : claimed) ReleaseRecoveryFile(p);
    SetRecoveryHooks({});
    ResetRecoveryAnswer();
    AutosaveTest::TearDown();
  }
  // Runs the queued offers until none is left.
  void RunOffers() {
    OfferRecovery();
    for (int guard = 0; posted > 0 && guard < 100; ++guard) {
      --posted;
      OfferRecovery();
    }
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path m_dir;
  bool answer = true;
  std::vector<std::string> questions;
  std::vector<std::string> opened;
  std::vector<std::string> claimed;
  int posted = 0;
};

TEST_F(RecoveryTest, YesOpensEveryCopyWithOneQuestion) {
  Touch(m_dir / "recover0002.ruz", "second");
  Touch(m_dir / "recover0001.ruz", "first");
  ASSERT_TRUE(HasRecoveryFiles());
  RunOffers();
  ASSERT_EQ(questions.size(), 1u);
  // Copies without labels can only be named by themselves.
  EXPECT_EQ(questions[0],
            "Cantorelle ended abnormally.\nWould you like to retrieve your latest job?\n\n"
            "Score: unknown (its crash copy recover0001.ruz does not say)\n\n"
            "Yes also retrieves 1 more score:\nunknown (its crash copy recover0002.ruz does not say)");
  EXPECT_EQ(opened, (std::vector<std::string>{"first", "second"}));
  // Each copy stays on disk for its document (until saved or closed), but is not offered
  // again in this run.
  EXPECT_EQ(Names(), (std::vector<std::string>{"recover0001.ruz", "recover0002.ruz"}));
  EXPECT_FALSE(HasRecoveryFiles());
  EXPECT_FALSE(IsRecovering());
}

// "Your latest job" is the copy written last, whatever its number (numbers wrap at 10000 and
// skip copies still there): it is named and opened first, then the older ones.
TEST_F(RecoveryTest, TheLatestCopyIsOfferedFirst) {
  const std::string folder = GetAutosaveFolder();
  TouchAged(m_dir / "recover0001.ruz", "last week", 7 * 24 * 3600);
  ASSERT_TRUE(WriteRecoveryLabel(folder + "recover0001.ruz", {"Old.ruz", "/home/u/Old.ruz"}));
  TouchAged(m_dir / "recover9998.ruz", "yesterday", 24 * 3600);
  TouchAged(m_dir / "recover0002.ruz", "today", 60);
  ASSERT_TRUE(WriteRecoveryLabel(folder + "recover0002.ruz", {"New.ruz", "/home/u/New.ruz"}));
  EXPECT_EQ(FindRecoveryFiles(), (std::vector<std::string>{folder + "recover0002.ruz", folder + "recover9998.ruz",
                                                           folder + "recover0001.ruz"}));
  RunOffers();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_NE(questions[0].find("latest job?\n\nScore: \"New.ruz\"\nFile: /home/u/New.ruz\n\n"), std::string::npos)
      << questions[0];
  EXPECT_EQ(opened, (std::vector<std::string>{"today", "yesterday", "last week"}));
}

// The question names the score it offers to bring back, from the label beside its copy: the
// score's title and the file it belongs to (or that it was never saved), and the scores Yes
// brings back after it. The question's own text stays first.
TEST_F(RecoveryTest, TheQuestionNamesTheScoresItOffers) {
  const std::string folder = GetAutosaveFolder();
  TouchAged(m_dir / "recover0001.ruz", "first", 1);
  ASSERT_TRUE(WriteRecoveryLabel(folder + "recover0001.ruz", {"Sonata.ruz", "/home/u/scores/Sonata.ruz"}));
  TouchAged(m_dir / "recover0002.ruz", "second", 2);
  ASSERT_TRUE(WriteRecoveryLabel(folder + "recover0002.ruz", {"Untitled 2", ""}));
  TouchAged(m_dir / "recover0003.ruz", "third", 3);
  answer = false;
  RunOffers();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0],
            "Cantorelle ended abnormally.\nWould you like to retrieve your latest job?\n\n"
            "Score: \"Sonata.ruz\"\nFile: /home/u/scores/Sonata.ruz\n\n"
            "Yes also retrieves 2 more scores:\n"
            "\"Untitled 2\" (not saved before the crash)\n"
            "unknown (its crash copy recover0003.ruz does not say)");
  // No deletes the copy it named; the next start asks about the next one by its name.
  questions.clear();
  ResetRecoveryAnswer();
  RunOffers();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_NE(questions[0].find("\n\nScore: \"Untitled 2\"\nFile: not saved before the crash\n\n"), std::string::npos)
      << questions[0];
}

// A question nobody answered (no user to ask) is not No: every copy stays, nothing opens
// and nothing more is asked in this run.
TEST_F(RecoveryTest, NoAnswerKeepsEveryCopy) {
  for (const char* n : {"recover0001.ruz", "recover0002.ruz"}) Touch(m_dir / n);
  RecoveryHooks hooks;
  hooks.ask = [this](const std::string& q) -> std::optional<bool> {
    questions.push_back(q);
    return std::nullopt;
  };
  hooks.open = [this](const std::string& p) {
    opened.push_back(p);
    return true;
  };
  hooks.post = [this] { ++posted; };
  SetRecoveryHooks(hooks);
  RunOffers();
  OfferRecovery();
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"recover0001.ruz", "recover0002.ruz"}));
  EXPECT_TRUE(HasRecoveryFiles());
}

// A live document's own copy is claimed: this run never offers it.
TEST_F(RecoveryTest, ALiveDocumentsCopyIsNeverOffered) {
  Settings settings(1, 1, 40);
  AutosaveManager manager(nullptr, &settings);
  Touch(manager.GetFilePath(), "live");
  EXPECT_TRUE(IsRecoveryFileClaimed(manager.GetFilePath()));
  EXPECT_FALSE(HasRecoveryFiles());
  RunOffers();
  EXPECT_TRUE(questions.empty());
}

TEST_F(RecoveryTest, NoDeletesOneAndTheNextStartAsksAgain) {
  answer = false;
  int age = 0;
  for (const char* n : {"recover0001.ruz", "recover0002.ruz", "recover0003.ruz"}) TouchAged(m_dir / n, "x", ++age);
  RunOffers();
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"recover0002.ruz", "recover0003.ruz"}));
  ResetRecoveryAnswer();  // next start
  RunOffers();
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"recover0003.ruz"}));
}

TEST_F(RecoveryTest, OtherEntriesAskNothingAndStay) {
  fs::create_directories(m_dir / "recover0001.ruz");  // a folder, not a copy
  Touch(m_dir / "notes.txt");
  Touch(m_dir / "recover12.ruz");
  EXPECT_FALSE(HasRecoveryFiles());
  RunOffers();
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"notes.txt", "recover0001.ruz", "recover12.ruz"}));
}

TEST_F(RecoveryTest, ACopyThatFailsToOpenIsKeptAndTheNextOffered) {
  TouchAged(m_dir / "recover0001.ruz", "broken", 1);
  TouchAged(m_dir / "recover0002.ruz", "good", 2);
  RunOffers();
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(opened, (std::vector<std::string>{"broken", "good"}));
  // The good one stays for its document.
  EXPECT_EQ(Names(), (std::vector<std::string>{"recover0001.ruz.failed", "recover0002.ruz"}));
  EXPECT_FALSE(IsRecoveryFileClaimed(GetAutosaveFolder() + "recover0001.ruz"));
}

TEST_F(RecoveryTest, NothingIsAskedWithoutAnOpener) {
  SetRecoveryHooks({});
  Touch(m_dir / "recover0001.ruz");
  RunOffers();
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"recover0001.ruz"}));
}

TEST_F(AutosaveTest, TheLastNumberLivesInTheProfile) {
  // The internal setting is kept in the profile under its id in hexadecimal.
  ASSERT_TRUE(cant::WriteProfileInt("Settings", "601", 9999));
  IPropertiesOwner settings;
  settings.CreateInternalSet(true);
  settings.AddInt(AutosaveManager::kSettingLastNumber, true, 0);
  {
    AutosaveManager manager(nullptr, &settings);
    EXPECT_EQ(manager.GetFileName(), "recover0000.ruz");
  }
  EXPECT_EQ(cant::GetProfileInt("Settings", "601", -1), 0);
  AutosaveManager next(nullptr, &settings);
  EXPECT_EQ(next.GetFileName(), "recover0001.ruz");
  EXPECT_EQ(cant::GetProfileInt("Settings", "601", -1), 1);
}

namespace {

// A score document as far as auto-save sees it: a real score saved as a score file.
class ScoreDocument : public IAutosaveDocument {
 public:
  ScoreDocument() {
    files_test::RegisterAllRecords();
    files_test::BuildRichScore(score, document);
  }
  bool SaveToPath(const std::string& path) override { return SaveScoreFile(score, path, nullptr); }
  std::string GetAutosaveTitle() const override { return title; }
  std::string GetAutosaveSourcePath() const override { return source; }
  std::string title, source;
  // One edit of the user's: a new text style named after it.
  void Edit(int n) {
    CETextStyleMgr::Style style;
    style.name = "Edit " + std::to_string(n);
    score.GetTextStyles().AddStyle(style);
  }
  files_test::Document document;
  CScore score;
};

std::vector<std::string> EditStyles(const CScore& score) {
  std::vector<std::string> names;
  const CETextStyleMgr& styles = score.GetTextStyles();
  for (int i = 0; i < styles.GetStyleCount(); ++i)
    if (const auto* style = styles.GetStyle(i); style && style->name.rfind("Edit ", 0) == 0) names.push_back(style->name);
  return names;
}

}  // namespace

// A run makes five edits with auto-save every five edits and is killed (SIGKILL: nothing
// of it is cleaned up); the next run finds the copy, asks once and opens it with every edit.
TEST_F(RecoveryTest, ACopyLeftByAKilledRunIsOfferedAndHoldsEveryEdit) {
  for (int round = 0; round < 2; ++round) {  // two killed documents, offered one after the other
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Settings settings(1, 5, round);
      ScoreDocument document;
      document.title = "Song " + std::to_string(round + 1) + ".ruz";
      document.source = "/home/u/scores/" + document.title;
      AutosaveManager manager(&document, &settings);
      for (int n = 1; n <= 5; ++n) {
        document.Edit(n);
        manager.CountEdit();
      }
      raise(SIGKILL);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
  // Each copy with the label that names its document.
  const std::vector<std::string> left{"recover0001.ruz", "recover0001.ruz.name", "recover0002.ruz",
                                      "recover0002.ruz.name"};
  EXPECT_EQ(Names(), left);

  // The next run.
  files_test::RegisterAllRecords();
  std::vector<std::vector<std::string>> recovered;
  RecoveryHooks hooks;
  hooks.ask = [this](const std::string& q) {
    questions.push_back(q);
    return true;
  };
  hooks.open = [&](const std::string& path) {
    RuzStreamReader reader(path, nullptr);
    files_test::Document document;
    CScore score;
    if (!reader.LoadFile() || !score.LoadRuz(&document, reader)) return false;
    recovered.push_back(EditStyles(score));
    return true;
  };
  hooks.post = [this] { ++posted; };
  SetRecoveryHooks(hooks);
  RunOffers();
  // The question names the score whose copy it offers, and the one Yes brings back after it.
  // The later run's copy is the latest job: it comes first.
  EXPECT_EQ(questions, std::vector<std::string>{"Cantorelle ended abnormally.\nWould you like to retrieve your latest job?"
                                                "\n\nScore: \"Song 2.ruz\"\nFile: /home/u/scores/Song 2.ruz\n\n"
                                                "Yes also retrieves 1 more score:\n"
                                                "\"Song 1.ruz\" (/home/u/scores/Song 1.ruz)"});
  const std::vector<std::string> all{"Edit 1", "Edit 2", "Edit 3", "Edit 4", "Edit 5"};
  EXPECT_EQ(recovered, (std::vector<std::vector<std::string>>{all, all}));
  // Kept for their documents, not offered again.
  EXPECT_EQ(Names(), left);
  EXPECT_FALSE(HasRecoveryFiles());
  for (const std::string& name : Names()) ReleaseRecoveryFile(GetAutosaveFolder() + name);
}

// ---- Saves killed midway ----------------------------------------------------------------------

TEST(SaveLeftovers, OnlyScoreTemporariesOfAProcessAreRecognised) {
  const std::pair<const char*, int> cases[] = {
      {"song.ruz.tmp1234-0", 1234},     {"Song.RUZ.tmp77-12", 77},      {"recover0001.ruz.tmp9-3", 9},
      {"song.ruz", 0},                  {"song.ruz.tmp", 0},            {"song.ruz.tmp1234", 0},
      {"song.ruz.tmp1234-", 0},         {"song.ruz.tmp-3", 0},          {"song.ruz.tmp12a4-1", 0},
      {"notes.txt.tmp1234-0", 0},       {".ruz.tmp1234-0", 0},          {"song.ruz.tmp0-1", 0},
      {"song.ruz.tmp1234567890-1", 0},
  };
  for (const auto& [name, pid] : cases) EXPECT_EQ(StaleSaveTemporaryPid(name), pid) << name;
}

// Saves killed at random moments (a child process saving a changed score again and again,
// killed with SIGKILL): the target is always a whole file, the old one or the new one. The
// next save's clean-up removes every temporary file those runs left, and nothing else.
TEST_F(AutosaveTest, ASaveKilledMidwayLeavesAWholeFileAndTheNextSaveRemovesItsLeftover) {
  files_test::RegisterAllRecords();
  const fs::path dir = cant::test::MakeTempDir("killed");
  const std::string target = (dir / "score.ruz").string();
  ScoreDocument document;
  for (int n = 0; n < 200; ++n) document.Edit(n);  // a score that takes a while to write
  ASSERT_TRUE(document.SaveToPath(target));
  const std::string before = cant::test::ReadFileBytes(target);
  document.Edit(1000);
  const fs::path newer = dir / "newer.ruz";
  ASSERT_TRUE(document.SaveToPath(newer.string()));
  const std::string after = cant::test::ReadFileBytes(newer);
  fs::remove(newer);
  ASSERT_NE(before, after);
  Touch(dir / "notes.txt.tmp1-0");          // not a score's temporary file
  Touch(dir / ("live.ruz.tmp" + std::to_string(getpid()) + "-0"));  // this process's own

  std::mt19937 random(89);
  std::uniform_int_distribution<int> delay(0, 30000);
  pid_t lastChild = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) SaveScoreFile(document.score, target, nullptr);
    }
    usleep(static_cast<useconds_t>(delay(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    lastChild = child;
    const std::string now = cant::test::ReadFileBytes(target);
    EXPECT_TRUE(now == before || now == after) << now.size();
  }
  // One leftover for certain: a save of the last (dead) child that never got to its rename.
  Touch(dir / ("score.ruz.tmp" + std::to_string(lastChild) + "-7"), "partial");

  auto temporaries = [&dir] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += StaleSaveTemporaryPid(e.path().filename().string()) != 0;
    return n;
  };
  EXPECT_GE(temporaries(), 2);
  EXPECT_GE(RemoveStaleSaveTemporaries(dir.string()), 1);
  EXPECT_EQ(temporaries(), 1);  // this process's own stays
  EXPECT_TRUE(fs::exists(dir / ("live.ruz.tmp" + std::to_string(getpid()) + "-0")));
  EXPECT_TRUE(fs::exists(dir / "notes.txt.tmp1-0"));
  ASSERT_TRUE(document.SaveToPath(target));
  EXPECT_EQ(cant::test::ReadFileBytes(target), after);
}
