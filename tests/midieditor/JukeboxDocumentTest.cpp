// The jukebox with real documents: a list played through the playback window into an engine
// on a simulated clock, an unreadable file skipped without a box, and a pause in the middle
// of a file resumed where it stopped, while the documents' own transport stays off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/framework/MessageBox.h"
#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "midieditor/EngineDocumentFixture.h"
#include "midieditor/dialogs/DeviceDialogs.h"
#include "midieditor/record/JukeboxDocument.h"
#include "platform/midi/CaptureOutput.h"
#include "platform/midi/EngineTypes.h"
#include "platform/midi/MidiEngine.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "playback/TimerBinding.h"
#include "playback/record/Jukebox.h"
#include "support/TestEnv.h"
#include "view/Cantorelle4Doc.h"
#include "view/EngineFakes.h"
#include "view/ModalAnswerer.h"

using namespace cant::midieditor;
namespace fs = std::filesystem;

namespace {

class Listener : public IJukeboxListener {
 public:
  explicit Listener(CJukebox*& jukebox) : m_jukebox(jukebox) {}
  void OnJukeboxNotify(uint32_t message) override {
    messages.push_back(message);
    if (message == kJukeboxChanged && m_jukebox) shown.push_back(m_jukebox->GetCurrentIndex());
  }
  std::vector<uint32_t> messages;
  std::vector<int32_t> shown;  // the current index at each change

 private:
  CJukebox*& m_jukebox;
};

class JukeboxDocumentTest : public midieditor_test::EngineDocumentFixture {
 protected:
  void SetUp() override {
    EngineDocumentFixture::SetUp();
    InstallJukeboxDocuments();
    CCantorelle4Doc::SetJukeboxQuery(&IsJukeboxPlaying);
    previousHook_ = cant::fw::SetMessageBoxHook([this](const cant::fw::MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return cant::fw::MessageBoxAnswer{};
    });
    dir_ = fs::temp_directory_path() / ("cant_jukebox_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    jukebox_ = std::make_unique<CJukebox>();
    raw_ = jukebox_.get();
  }
  void TearDown() override {
    jukebox_.reset();
    raw_ = nullptr;
    SetJukeboxDocumentFactory(nullptr);
    CCantorelle4Doc::SetJukeboxQuery(nullptr);
    cant::fw::SetMessageBoxHook(std::move(previousHook_));
    EngineDocumentFixture::TearDown();
    fs::remove_all(dir_);
  }
  // Pumps until the jukebox has no file left (at most a minute of the clock).
  void PlayListToEnd() {
    Pump(50);
    for (int t = 0; t < 60000 && (jukebox_->HasCurrentDocument() || jukebox_->HasPreloadedDocument()); t += 10) Pump(10);
    Pump(50);
  }
  size_t NoteOns() const {
    size_t n = 0;
    for (const auto& e : capture_->Entries())
      if ((e.message & 0xF0) == 0x90 && (e.message >> 16 & 0x7F) > 0) ++n;
    return n;
  }
  std::string Song() const { return (cant::test::TestDataDir() / "midi" / "lilypond-61a-Lyrics.mid").string(); }

  cant::fw::MessageBoxHook previousHook_;
  std::vector<std::string> boxes_;
  fs::path dir_;
  std::unique_ptr<CJukebox> jukebox_;
  CJukebox* raw_ = nullptr;
};

// A song, an unreadable file and the song again, no pause: both songs play in full, the
// third entry shows as now playing, and the bad file asks nothing.
TEST_F(JukeboxDocumentTest, AListPlaysItsReadableFilesOneAfterAnother) {
  // One straight run of the song alone, for its number of notes.
  jukebox_->PlayList() = {Song()};
  jukebox_->SetPauseSeconds(0);
  jukebox_->AddListenerAndPlay(nullptr);
  PlayListToEnd();
  const size_t once = NoteOns();
  ASSERT_GT(once, 4u);
  capture_->Clear();

  const fs::path bad = dir_ / "broken.mid";
  std::ofstream(bad) << "not a song";
  Listener listener(raw_);
  jukebox_->PlayList() = {Song(), bad.string(), Song()};
  jukebox_->AddListenerAndPlay(&listener);
  Pump(20);
  EXPECT_TRUE(IsJukeboxPlaying());
  PlayListToEnd();
  EXPECT_FALSE(IsJukeboxPlaying());
  EXPECT_EQ(NoteOns(), 2 * once);
  ASSERT_FALSE(listener.shown.empty());
  EXPECT_EQ(listener.shown.front(), 0);
  EXPECT_NE(std::find(listener.shown.begin(), listener.shown.end(), 2), listener.shown.end());
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// Pause in the middle of the song, wait, resume: the song goes on where it stopped and every
// note plays once; while the jukebox plays, a document's own Play does nothing.
TEST_F(JukeboxDocumentTest, APauseInAFileResumesTheSameFile) {
  jukebox_->PlayList() = {Song()};
  jukebox_->SetPauseSeconds(0);
  jukebox_->AddListenerAndPlay(nullptr);
  PlayListToEnd();
  const size_t once = NoteOns();
  capture_->Clear();

  jukebox_->AddListenerAndPlay(nullptr);
  Pump(1200);
  const size_t before = NoteOns();
  ASSERT_GT(before, 0u);
  ASSERT_LT(before, once);
  CCantorelle4Doc other;
  ASSERT_TRUE(other.OnOpenDocument(Song()));
  EXPECT_FALSE(other.CanPlayPause());  // the jukebox holds the transport

  EXPECT_TRUE(jukebox_->TogglePause());
  Pump(2000);
  EXPECT_EQ(NoteOns(), before);
  EXPECT_TRUE(jukebox_->HasCurrentDocument());
  EXPECT_FALSE(jukebox_->TogglePause());
  PlayListToEnd();
  EXPECT_EQ(NoteOns(), once);
  other.OnCloseDocument();
}

// "Jukebox...": "Play this list" shows the floating jukebox, which plays the list and shows
// what plays and what comes next; the command again only raises it; Space pauses; Stop ends
// playing, asks for the play list again and closes the window.
TEST_F(JukeboxDocumentTest, TheFloatingJukeboxPlaysTheListAndStopReturnsToIt) {
  jukebox_->PlayList() = {Song(), Song()};
  jukebox_->SetPauseSeconds(0);
  view_test::ModalAnswerer answer;
  answer.Answer<CJukeboxDialog>(true);
  cant::midiedit::OnJukeboxCommand(nullptr);
  EXPECT_EQ(answer.Answered(), 1);
  CJukeboxFloating* floating = CJukeboxFloating::Get(false);
  ASSERT_NE(floating, nullptr);
  EXPECT_TRUE(floating->isVisible());
  int reopened = 0;
  floating->reopenList = [&reopened] { ++reopened; };
  Pump(300);
  EXPECT_TRUE(IsJukeboxPlaying());
  const std::string title = jukebox_->GetEntryTitle(0);
  EXPECT_EQ(floating->GetNowPlaying()->text().toStdString(), title);
  EXPECT_EQ(floating->GetNextUp()->text().toStdString(), title);
  EXPECT_TRUE(floating->GetLoadingText()->isHidden());

  // Shown already: the command raises it and opens no play list.
  answer.Answer<CJukeboxDialog>(true);
  cant::midiedit::OnJukeboxCommand(nullptr);
  Pump(20);
  EXPECT_EQ(answer.Answered(), 1);
  EXPECT_EQ(CJukeboxFloating::Get(false), floating);

  // Space on a button pauses; the button then offers to resume.
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(floating->GetStopButton(), &space);
  EXPECT_EQ(floating->GetPauseButton()->text(), "Resume");
  Pump(20);
  floating->GetPauseButton()->click();
  EXPECT_EQ(floating->GetPauseButton()->text(), "Pause");

  // The second file: nothing comes after it.
  for (int t = 0; t < 60000 && jukebox_->GetCurrentIndex() < 1; t += 10) Pump(10);
  Pump(50);
  EXPECT_EQ(floating->GetNextUp()->text(), "----");

  floating->GetStopButton()->click();
  // Gone at once: the play list that opens next is the command's answer.
  EXPECT_EQ(CJukeboxFloating::Get(false), nullptr);
  Pump(50);
  EXPECT_EQ(reopened, 1);
  EXPECT_FALSE(IsJukeboxPlaying());
  EXPECT_FALSE(jukebox_->HasCurrentDocument());
}

}  // namespace
