// The jukebox: the notifications of a list, the pause between files, pausing while a file
// plays and between two files, unreadable files, and the titles of entries.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include "playback/MidiPlayback.h"
#include "playback/record/Jukebox.h"

namespace {

// Documents that log what is done with them; a path containing "bad" cannot be opened.
class FakeDocument : public IJukeboxDocument {
 public:
  explicit FakeDocument(std::vector<std::string>& log) : m_log(log) {}
  bool Open(const std::string& path) override {
    m_path = path;
    m_log.push_back("open " + path);
    return path.find("bad") == std::string::npos;
  }
  void StartPlayback() override { m_log.push_back("start " + m_path); }
  void Stop() override { m_log.push_back("stop " + m_path); }
  void PlayPause() override { m_log.push_back("pause " + m_path); }
  void Close() override { m_log.push_back("close " + m_path); }

 private:
  std::vector<std::string>& m_log;
  std::string m_path;
};

class Listener : public IJukeboxListener {
 public:
  void OnJukeboxNotify(uint32_t message) override { messages.push_back(message); }
  std::vector<uint32_t> messages;
};

class JukeboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetJukeboxDocumentFactory([this] { return std::make_unique<FakeDocument>(log); });
  }
  void TearDown() override {
    jukebox.reset();
    SetJukeboxDocumentFactory(nullptr);
  }
  static void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // Plays the list and lets the first file start.
  void PlayAndStart(std::vector<std::string> files, int32_t pause) {
    jukebox->PlayList() = std::move(files);
    jukebox->SetPauseSeconds(pause);
    jukebox->AddListenerAndPlay(&listener);
    Settle();
    jukebox->OnPlayerStarted(true);
    Settle();
  }
  // The playback window stops every run (the end of a file, or a pause).
  void EndOfRun() {
    playback.StopAllPlayback();
    Settle();
  }

  CMidiPlayback playback{false};
  std::unique_ptr<CJukebox> jukebox = std::make_unique<CJukebox>();
  Listener listener;
  std::vector<std::string> log;
};

TEST_F(JukeboxTest, AnEmptyListLoadsNothingAndEnds) {
  jukebox->AddListenerAndPlay(&listener);
  Settle();
  EXPECT_EQ(listener.messages, (std::vector<uint32_t>{kJukeboxLoadStarted, kJukeboxLoadFinished, kJukeboxChanged}));
  EXPECT_FALSE(jukebox->HasCurrentDocument());
  EXPECT_TRUE(log.empty());
}

TEST_F(JukeboxTest, WithoutPauseTheNextFileStartsOnTheEndOfTheLast) {
  PlayAndStart({"a.mid", "b.mid"}, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"open a.mid", "start a.mid", "open b.mid"}));
  EndOfRun();
  EXPECT_FALSE(jukebox->IsPauseTimerRunning());
  EXPECT_EQ(log, (std::vector<std::string>{"open a.mid", "start a.mid", "open b.mid", "close a.mid", "start b.mid"}));
  EXPECT_EQ(jukebox->GetCurrentIndex(), 1);
  // The list is exhausted after b.
  jukebox->OnPlayerStarted(true);
  Settle();
  EndOfRun();
  EXPECT_FALSE(jukebox->HasCurrentDocument());
  EXPECT_EQ(listener.messages.back(), kJukeboxChanged);
}

TEST_F(JukeboxTest, APauseWhileAFilePlaysKeepsItAndTheNextToggleResumesIt) {
  PlayAndStart({"a.mid", "b.mid"}, 2);
  EXPECT_TRUE(jukebox->TogglePause());  // will pause
  Settle();
  EndOfRun();  // the paused player's stop: not the end of the file
  EXPECT_TRUE(jukebox->HasCurrentDocument());
  EXPECT_FALSE(jukebox->IsPauseTimerRunning());
  EXPECT_FALSE(jukebox->TogglePause());  // will resume
  Settle();
  EXPECT_EQ(log, (std::vector<std::string>{"open a.mid", "start a.mid", "open b.mid", "pause a.mid", "pause a.mid"}));
  EXPECT_FALSE(jukebox->IsWaiting());
}

TEST_F(JukeboxTest, AnUnreadableFileIsSkippedAndTheNextPlaysAfterThePause) {
  PlayAndStart({"a.mid", "bad.mid", "c.mid"}, 2);
  EXPECT_EQ(jukebox->GetNextIndex(), 2);
  EndOfRun();
  EXPECT_TRUE(jukebox->IsPauseTimerRunning());
  EXPECT_FALSE(jukebox->HasCurrentDocument());
  jukebox->OnPauseElapsed();
  EXPECT_EQ(jukebox->GetCurrentIndex(), 2);
  EXPECT_EQ(log.back(), "start c.mid");
}

TEST_F(JukeboxTest, AToggleBetweenTwoFilesStartsThePreloadedOne) {
  PlayAndStart({"a.mid", "b.mid"}, 5);
  EndOfRun();
  ASSERT_TRUE(jukebox->IsPauseTimerRunning());
  EXPECT_FALSE(jukebox->TogglePause());
  Settle();
  EXPECT_FALSE(jukebox->IsPauseTimerRunning());
  EXPECT_EQ(log.back(), "start b.mid");
  EXPECT_EQ(jukebox->GetCurrentIndex(), 1);
}

TEST_F(JukeboxTest, StopClosesBothDocumentsAndAFailedStartEndsTheFile) {
  PlayAndStart({"a.mid", "b.mid", "c.mid"}, 0);
  jukebox->OnPlayerStarted(false);  // the start of a failed: counts as its end
  Settle();
  EXPECT_EQ(log.back(), "start b.mid");
  jukebox->RemoveListenerAndStop(&listener);
  Settle();
  EXPECT_FALSE(jukebox->HasCurrentDocument());
  EXPECT_FALSE(jukebox->HasPreloadedDocument());
  EXPECT_EQ(log.back(), "close b.mid");
}

TEST_F(JukeboxTest, TitlesAreTheLastPartOfThePath) {
  jukebox->PlayList() = {"C:\\Music\\Song.mid", "/home/me/Tune.ruz", "Bare.mid"};
  EXPECT_EQ(jukebox->GetEntryTitle(0), "Song.mid");
  EXPECT_EQ(jukebox->GetEntryTitle(1), "Tune.ruz");
  EXPECT_EQ(jukebox->GetEntryTitle(2), "Bare.mid");
  EXPECT_EQ(jukebox->GetEntryTitle(3), "");
}

}  // namespace
