// Crash copies of score documents: made at once for converted and recognised scores, kept
// for a recovered document until it is saved or closed, never deleted by a start without a
// user to answer; and a real program killed with SIGKILL, twice.
#include <gtest/gtest.h>

#include <algorithm>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "app/framework/MessageBox.h"
#include "files/AutosaveManager.h"
#include "files/Recovery.h"
#include "score/model/ClefChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "shell/ShellFixture.h"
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
// killed too. The run after that is offered both copies (the first is kept until its
// document is saved or closed): each opens untitled and modified; closed without saving or
// saved, its copies go, and the recent list names no copy. Refused, a copy is gone.
TEST_F(ScoreCrashTest, CopiesOfKilledRunsSurviveASecondKillAndGoOnceSavedOrRefused) {
  const fs::path midi = MakeTempDir("songs") / "song.mid";
  fs::copy_file(TestDataDir() / "midi" / "moo_redfarn.mid", midi);
  ASSERT_EQ(RunAndKill({"convert", QString::fromStdString(midi.string())}), 1);
  const std::vector<std::string> first = CopiesOnDisk();
  ASSERT_EQ(first.size(), 1u);

  // The recovered document of the second run keeps the first copy and writes its own.
  ASSERT_EQ(RunAndKill({"recover"}), 1);
  const std::vector<std::string> second = CopiesOnDisk();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_NE(std::find(second.begin(), second.end(), first[0]), second.end());

  m_answer = cant::fw::IDYES;
  ASSERT_TRUE(StartAndShow());
  ASSERT_TRUE(PumpUntil([&] { return Scores()->GetDocumentCount() == 2u && !HasRecoveryFiles(); }, 20000));
  Pump(50);
  int32_t parts = -1;
  for (size_t i = 0; i < 2; ++i) {
    CCantorelle4Doc* doc = Score(i);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->GetPathName().empty());
    EXPECT_TRUE(doc->IsModified());
    ASSERT_NE(doc->GetScore(), nullptr);
    if (parts < 0) parts = doc->GetScore()->GetPartCount();
    EXPECT_EQ(doc->GetScore()->GetPartCount(), parts);
    EXPECT_FALSE(doc->GetRecoveredCopy().empty());
    EXPECT_TRUE(fs::exists(doc->GetRecoveredCopy()));
    EXPECT_TRUE(fs::exists(doc->GetAutosave().GetFilePath()));
  }
  ExpectNoDeadRecentEntries();

  // Saved: its copy goes (saving asked for a name; here the path is given).
  CCantorelle4Doc* saved = Score(0);
  const std::string savedCopy = saved->GetRecoveredCopy();
  const fs::path target = MakeTempDir("saved") / "rescued.ruz";
  ASSERT_TRUE(saved->DoSave(target.string()));
  EXPECT_FALSE(fs::exists(savedCopy));
  EXPECT_TRUE(saved->GetRecoveredCopy().empty());
  // Closed without saving: its copy goes too.
  CCantorelle4Doc* refused = Score(1);
  const std::string refusedCopy = refused->GetRecoveredCopy();
  m_answer = cant::fw::IDNO;
  refused->GetFirstView()->GetParentFrame()->close();
  Pump(20);
  EXPECT_EQ(Scores()->GetDocumentCount(), 1u);
  EXPECT_FALSE(fs::exists(refusedCopy));
  saved->OnCloseDocument();
  Pump(20);
  EXPECT_TRUE(CopiesOnDisk(true).empty());
  ExpectNoDeadRecentEntries();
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
// killed: the next start offers it under its own title and every edit comes back, five runs
// in a row. An older copy of another document comes back under that document's title.
TEST_F(ScoreCrashTest, AnOpenedScoreEditedAndKilledComesBackWithEveryEditUnderItsTitle) {
  constexpr int32_t kBars = 24;
  constexpr int kEdits = 2 * AutosaveManager::kDefaultInterval;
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
    // The recovered copies live on, labelled, until their documents are saved or closed.
    EXPECT_EQ(ReadRecoveryLabel(tune->GetAutosave().GetFilePath()).title, "tune.ruz");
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
