// Crash copies of score documents: made at once for converted and recognised scores, kept
// for a recovered document until it is saved or closed, never deleted by a start without a
// user to answer; and a real program killed with SIGKILL, twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/framework/MessageBox.h"
#include "files/AutosaveManager.h"
#include "files/Recovery.h"
#include "files/RuzFile.h"
#include "score/model/ClefChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "shell/ShellFixture.h"
#include "support/TestEnv.h"
#include "ui/midiscore/Midi2ScoreDialog.h"
#include "view/Cantorelle4Doc.h"
#include "view/ModalAnswerer.h"
#include "view/RecognizeCommand.h"
#include "view/RuzFrame.h"
#include "view/ScoreShellTest.h"
#include "view/ViewTestSupport.h"

namespace {

using namespace cant::test;
using view_test::ModalAnswerer;
namespace fs = std::filesystem;

class ScoreCrashTest : public view_test::ScoreShellTest {
 protected:
  ScoreCrashTest() : ScoreShellTest(1, 16) {}
  void SetUp() override {
    ScoreShellTest::SetUp();
    ClearAutosaveFolder();
  }
  void TearDown() override {
    ScoreShellTest::TearDown();
    ClearAutosaveFolder();
  }
  static void ClearAutosaveFolder() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(GetAutosaveFolder(), ec)) fs::remove_all(e.path(), ec);
  }
  // Every file of the auto-save folder, claimed or not, but the labels beside the copies
  // (with them when asked).
  static std::vector<std::string> CopiesOnDisk(bool labels = false) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(GetAutosaveFolder(), ec))
      if (labels || e.path().extension() != ".name") names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool StartAndShow() {
    if (!Start()) return false;
    Frame()->resize(1000, 800);
    Frame()->show();
    return true;
  }
  CCantorelle4Doc* Score(size_t i) const {
    const auto& docs = Scores()->GetDocuments();
    return i < docs.size() ? dynamic_cast<CCantorelle4Doc*>(docs[i].get()) : nullptr;
  }
  // The recent-file list names only files that exist.
  void ExpectNoDeadRecentEntries() const {
    const CRecentFileList* recent = m_app->GetRecentFileList();
    ASSERT_NE(recent, nullptr);
    for (int i = 0; i < recent->GetCount(); ++i) EXPECT_TRUE(fs::exists((*recent)[i])) << (*recent)[i];
  }

  // Runs the program in the mode until it prints READY, then kills it with SIGKILL. Answers
  // the number of score documents it had open.
  int RunAndKill(const QStringList& args) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(SCORE_CRASH_PROGRAM, args);
    if (!program.waitForStarted(10000)) {
      ADD_FAILURE() << "the program did not start";
      return -1;
    }
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains("READY ") && t.elapsed() < cant::test::WaitCapMs() && program.state() == QProcess::Running) {
      program.waitForReadyRead(100);
      out += program.readAllStandardOutput();
    }
    const qsizetype at = out.indexOf("READY ");
    int documents = -1;
    if (at < 0) {
      ADD_FAILURE() << "not ready: " << out.constData();
    } else {
      documents = out.mid(at + 6).split('\n').value(0).toInt();
    }
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    program.waitForFinished(10000);
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
    return documents;
  }
};

// Converted and recognised scores cost the user a run: each is modified and has its crash
// copy from its first moment. A new empty score has neither.
TEST_F(ScoreCrashTest, ConvertedAndRecognisedScoresHaveTheirCopyAtOnce) {
  ASSERT_TRUE(StartAndShow());
  const fs::path midi = MakeTempDir("songs") / "tune.mid";
  fs::copy_file(TestDataDir() / "midi" / "abc-araber.mid", midi);
  ModalAnswerer conversion;
  conversion.Answer<CMidi2ScoreDialog>(true);
  auto* converted = dynamic_cast<CCantorelle4Doc*>(m_app->OpenDocumentFile(midi.string()));
  ASSERT_NE(converted, nullptr);

  CCantorelle4Doc::SetRecognitionMaker([](CCantorelle4Doc& d) {
    view_test::AddPart(d, 1, 8);
    return true;
  });
  m_app->AddRequestFlags(REQ_RECOGNIZE);
  auto* recognised = dynamic_cast<CCantorelle4Doc*>(Scores()->OpenDocumentFile(""));
  ASSERT_NE(recognised, nullptr);
  auto* empty = dynamic_cast<CCantorelle4Doc*>(Scores()->OpenDocumentFile(""));
  ASSERT_NE(empty, nullptr);

  for (CCantorelle4Doc* d : {converted, recognised}) {
    EXPECT_TRUE(d->IsModified());
    EXPECT_TRUE(d->GetPathName().empty());
    EXPECT_TRUE(fs::is_regular_file(d->GetAutosave().GetFilePath())) << d->GetTitle();
  }
  EXPECT_FALSE(empty->IsModified());
  EXPECT_FALSE(fs::exists(empty->GetAutosave().GetFilePath()));
  // A live document's copy is never offered in its own run.
  EXPECT_FALSE(HasRecoveryFiles());
  for (CCantorelle4Doc* d : {converted, recognised}) d->SetModifiedFlag(false);
}

// Edits that the count leaves waiting are written once the user pauses: three edits, no
// copy; after the pause the copy holds them. The timer waits again while edits keep coming.
TEST_F(ScoreCrashTest, EditsWaitingForTheCountReachTheCopyAfterAPause) {
  AutosaveManager::SetDefaultPauseMs(100);
  CCantorelle4Doc doc;
  AutosaveManager::SetDefaultPauseMs(AutosaveManager::kDefaultPauseMs);
  view_test::AddPart(doc, 1, 4);
  const std::string copy = doc.GetAutosave().GetFilePath();
  for (int edit = 0; edit < 3; ++edit) doc.CountAutosaveEdit();
  EXPECT_FALSE(fs::exists(copy));
  ASSERT_NE(doc.GetCrashCopyTimer(), nullptr);
  EXPECT_TRUE(doc.GetCrashCopyTimer()->isActive());
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(copy); }, 10000));
  EXPECT_EQ(doc.GetAutosave().GetUnsavedEdits(), 0);
  EXPECT_FALSE(doc.GetCrashCopyTimer()->isActive());
  doc.SetModifiedFlag(false);
}

// A score past the bars a score file holds gets no new crash copy: the copy written before
// stays as it was and the user is told so once, however many edits follow.
TEST_F(ScoreCrashTest, AScoreThatCannotBeWrittenKeepsItsLastCopyAndSaysSoOnce) {
  ASSERT_TRUE(StartAndShow());
  CCantorelle4Doc doc;
  doc.SetTitle("Long song");
  view_test::AddPart(doc, 1, ruz::kMaxBarsPerStaff + 1);
  const std::string copy = doc.GetAutosave().GetFilePath();
  ASSERT_TRUE(WriteRecoveryLabel(copy, {"Long song", ""}));
  {
    std::ofstream(copy, std::ios::binary) << "the copy of an earlier moment";
  }
  m_boxes.clear();
  for (int edit = 0; edit < 3 * AutosaveManager::kDefaultInterval; ++edit) doc.CountAutosaveEdit();
  Pump(50);
  std::vector<std::string> told;
  for (const auto& box : m_boxes)
    if (box.text.find("crash copy") != std::string::npos) told.push_back(box.text);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("The crash copy of \"Long song\" could not be written."), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("a score file holds at most 16000 bars per staff"), std::string::npos);
  EXPECT_NE(told[0].find("The crash copy written before is kept"), std::string::npos);
  EXPECT_EQ(cant::test::ReadFileBytes(copy), "the copy of an earlier moment");
  doc.SetModifiedFlag(false);
}

// A start without a user to answer never deletes a crash copy: on the offscreen platform
// without a box hook nothing is asked; a box answered neither Yes nor No keeps them too.
TEST_F(ScoreCrashTest, AStartWithoutAnAnswerKeepsEveryCopy) {
  for (int number : {8001, 8002}) {
    CCantorelle4Doc builder;
    view_test::AddPart(builder, 1, 4);
    ASSERT_TRUE(builder.SaveToPath(GetAutosaveFolder() + AutosaveFileName(number)));
  }
  const std::vector<std::string> copies = CopiesOnDisk();
  ASSERT_EQ(copies.size(), 2u);

  ASSERT_TRUE(StartAndShow());
  m_answer = cant::fw::IDOK;
  Pump(100);
  OfferRecovery();
  EXPECT_EQ(Scores()->GetDocumentCount(), 0u);
  EXPECT_EQ(CopiesOnDisk(), copies);

  ResetRecoveryAnswer();
  const cant::fw::MessageBoxHook hook = cant::fw::SetMessageBoxHook(nullptr);
  EXPECT_FALSE(cant::fw::CanAskUser());
  OfferRecovery();
  cant::fw::SetMessageBoxHook(hook);
  EXPECT_EQ(Scores()->GetDocumentCount(), 0u);
  EXPECT_EQ(CopiesOnDisk(), copies);
}

// A real program converts a MIDI file and is killed; the next run recovers the copy and is
// killed too. The recovered document's own copy supersedes the copy it came from (one copy
// per score), so the run after that is offered the score once: it opens untitled and
// modified in one window; saved, its copy goes, and the recent list names no copy. Copies
// of two scores come back as two; closed without saving, a copy goes too. Refused, a copy
// is gone.
TEST_F(ScoreCrashTest, CopiesOfKilledRunsSurviveASecondKillAndGoOnceSavedOrRefused) {
  const fs::path midi = MakeTempDir("songs") / "song.mid";
  fs::copy_file(TestDataDir() / "midi" / "moo_redfarn.mid", midi);
  ASSERT_EQ(RunAndKill({"convert", QString::fromStdString(midi.string())}), 1);
  const std::vector<std::string> first = CopiesOnDisk();
  ASSERT_EQ(first.size(), 1u);

  // The recovered document of the second run writes its own copy, which takes the place of
  // the first.
  ASSERT_EQ(RunAndKill({"recover"}), 1);
  const std::vector<std::string> second = CopiesOnDisk();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);

  m_answer = cant::fw::IDYES;
  ASSERT_TRUE(StartAndShow());
  ASSERT_TRUE(PumpUntil([&] { return Scores()->GetDocumentCount() == 1u && !HasRecoveryFiles(); }, 20000));
  Pump(50);
  EXPECT_EQ(Scores()->GetDocumentCount(), 1u);
  EXPECT_EQ(Frame()->GetChildFrames().size(), 1u);
  CCantorelle4Doc* saved = Score(0);
  ASSERT_NE(saved, nullptr);
  EXPECT_TRUE(saved->GetPathName().empty());
  EXPECT_TRUE(saved->IsModified());
  ASSERT_NE(saved->GetScore(), nullptr);
  EXPECT_GT(saved->GetScore()->GetPartCount(), 0);
  // Its own copy is written, and the one it came from is gone.
  EXPECT_TRUE(saved->GetRecoveredCopy().empty());
  EXPECT_FALSE(fs::exists(second[0]));
  EXPECT_EQ(CopiesOnDisk(), std::vector<std::string>{saved->GetAutosave().GetFilePath()});
  ExpectNoDeadRecentEntries();

  // Saved (saving asked for a name; here the path is given), then closed: no copy is left.
  const fs::path target = MakeTempDir("saved") / "rescued.ruz";
  ASSERT_TRUE(saved->DoSave(target.string()));
  saved->OnCloseDocument();
  Pump(20);
  EXPECT_TRUE(CopiesOnDisk(true).empty());
  ExpectNoDeadRecentEntries();
  Stop();

  // Copies of two scores come back as two windows; closed without saving, each takes its
  // copy with it.
  for (int number : {8001, 8002}) {
    CCantorelle4Doc builder;
    view_test::AddPart(builder, 1, 4);
    ASSERT_TRUE(builder.SaveToPath(GetAutosaveFolder() + AutosaveFileName(number)));
  }
  ASSERT_EQ(CopiesOnDisk().size(), 2u);
  ResetRecoveryAnswer();
  m_answer = cant::fw::IDYES;
  ASSERT_TRUE(StartAndShow());
  ASSERT_TRUE(PumpUntil([&] { return Scores()->GetDocumentCount() == 2u && !HasRecoveryFiles(); }, 20000));
  Pump(50);
  m_answer = cant::fw::IDNO;
  for (size_t i = 0; i < 2; ++i) {
    CCantorelle4Doc* refused = Score(0);
    ASSERT_NE(refused, nullptr);
    refused->GetFirstView()->GetParentFrame()->close();
    Pump(20);
  }
  EXPECT_EQ(Scores()->GetDocumentCount(), 0u);
  EXPECT_TRUE(CopiesOnDisk(true).empty());
  Stop();

  // Killed right after a conversion; refused at the next start: the copy is gone.
  ASSERT_EQ(RunAndKill({"convert", QString::fromStdString(midi.string())}), 1);
  ASSERT_EQ(CopiesOnDisk().size(), 1u);
  ResetRecoveryAnswer();
  m_answer = cant::fw::IDNO;
  m_boxes.clear();
  ASSERT_TRUE(StartAndShow());
  ASSERT_TRUE(PumpUntil([&] { return CopiesOnDisk(true).empty(); }, 20000));
  EXPECT_EQ(Scores()->GetDocumentCount(), 0u);
  ExpectNoDeadRecentEntries();
}

// A score opened from its file and edited in a real program past the auto-save count, then
// killed after a pause: the next start offers it under its own title and every edit comes
// back, the five after the count's last copy too, five runs in a row. An older copy of another document comes back under that document's title.
TEST_F(ScoreCrashTest, AnOpenedScoreEditedAndKilledComesBackWithEveryEditUnderItsTitle) {
  constexpr int32_t kBars = 32;
  // Five edits after the last the count writes: they reach the copy in the pause after them.
  constexpr int kEdits = 2 * AutosaveManager::kDefaultInterval + 5;
  const fs::path file = MakeTempDir("scores") / "tune.ruz";
  {
    CCantorelle4Doc builder;
    view_test::AddBlankTreblePart(builder, kBars);
    ASSERT_TRUE(builder.SaveToPath(file.string()));
  }
  // The notes of each bar of the first part.
  auto notesPerBar = [](CCantorelle4Doc& doc) {
    std::vector<int> notes;
    CSystemManager* grid = doc.GetScore()->GetParts().front()->GetSystemManager();
    for (CSystem* column : grid->GetSystems()) {
      int n = 0;
      for (CMeasureChunk* chunk : column->GetMeasure(0)->GetChunks())
        if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk))
          for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
            if (CDurationChunk* voice = event->GetVoiceChunk(slot); voice && !voice->IsRest()) ++n;
      notes.push_back(n);
    }
    return notes;
  };
  std::vector<int> expected(kBars, 0);
  std::fill(expected.begin(), expected.begin() + kEdits, 1);

  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_EQ(RunAndKill({"edit", QString::fromStdString(file.string()), QString::number(kEdits)}), 1);
    ASSERT_EQ(CopiesOnDisk(true).size(), 2u);  // the copy and its label
    // A copy another document left in an earlier crash.
    const std::string older = GetAutosaveFolder() + AutosaveFileName(9000 + run);
    {
      CCantorelle4Doc builder;
      view_test::AddPart(builder, 1, 3);
      ASSERT_TRUE(builder.SaveToPath(older));
      ASSERT_TRUE(WriteRecoveryLabel(older, {"older song.ruz", "/nowhere/older song.ruz"}));
      fs::last_write_time(older, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }

    ResetRecoveryAnswer();
    m_answer = cant::fw::IDYES;
    m_boxes.clear();
    ASSERT_TRUE(StartAndShow());
    ASSERT_TRUE(PumpUntil([&] { return Scores()->GetDocumentCount() == 2u && !HasRecoveryFiles(); }, 20000));
    Pump(50);
    // The question named both scores by the labels the crashed run and the older one left.
    const auto question = std::find_if(m_boxes.begin(), m_boxes.end(), [](const auto& box) {
      return box.text.find("ended abnormally") != std::string::npos;
    });
    ASSERT_NE(question, m_boxes.end());
    EXPECT_NE(question->text.find("\"tune.ruz\""), std::string::npos) << question->text;
    EXPECT_NE(question->text.find(file.string()), std::string::npos) << question->text;
    EXPECT_NE(question->text.find("\"older song.ruz\" (/nowhere/older song.ruz)"), std::string::npos) << question->text;
    CCantorelle4Doc* tune = nullptr;
    CCantorelle4Doc* other = nullptr;
    for (size_t i = 0; i < 2; ++i) {
      CCantorelle4Doc* doc = Score(i);
      ASSERT_NE(doc, nullptr);
      ASSERT_NE(doc->GetScore(), nullptr);
      EXPECT_TRUE(doc->GetPathName().empty());
      EXPECT_TRUE(doc->IsModified());
      (doc->GetTitle() == "tune.ruz" ? tune : other) = doc;
    }
    ASSERT_NE(tune, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(notesPerBar(*tune), expected);
    EXPECT_EQ(tune->SaveDialogFolder(), file.parent_path().string());
    EXPECT_EQ(tune->SuggestedSaveName(), "tune.ruz");
    EXPECT_EQ(other->GetTitle(), "older song.ruz");
    EXPECT_EQ(other->GetScore()->GetParts().front()->GetSystemManager()->GetSystemCount(), 3);
    // Each recovered document's own copy, labelled, stands for it now.
    EXPECT_EQ(ReadRecoveryLabel(tune->GetAutosave().GetFilePath()).title, "tune.ruz");
    EXPECT_EQ(CopiesOnDisk().size(), 2u);
    for (CCantorelle4Doc* doc : {tune, other}) {
      doc->SetModifiedFlag(false);
      doc->OnCloseDocument();
    }
    Pump(20);
    EXPECT_TRUE(CopiesOnDisk(true).empty());
    Stop();
  }
}

}  // namespace
