// Saving score documents of every origin (converted from MIDI, opened, new, recognised,
// recovered), their window titles, the Window menu and the frames' icon.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QImage>
#include <QKeySequence>
#include <QMdiArea>
#include <QMenu>
#include <QTimer>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/framework/CommandIds.h"
#include "app/framework/MDIChildWnd.h"
#include "app/shell/Icons.h"
#include "files/AutosaveManager.h"
#include "files/Recovery.h"
#include "shell/ShellFixture.h"
#include "ui/midiscore/Midi2ScoreDialog.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/ModalAnswerer.h"
#include "view/RecognizeCommand.h"
#include "view/RuzFrame.h"
#include "view/ScoreShellTest.h"
#include "view/ViewTestSupport.h"

namespace {

using namespace cant::test;
using view_test::ModalAnswerer;
namespace fs = std::filesystem;

class ScoreSaveTest : public view_test::ScoreShellTest {
 protected:
  ScoreSaveTest() : ScoreShellTest(2, 40) {}
  void SetUp() override {
    ScoreShellTest::SetUp();
    ASSERT_TRUE(Start());
    Frame()->resize(1200, 900);
    Frame()->show();
  }

  CCantorelle4Doc* Last() const {
    const auto& docs = Scores()->GetDocuments();
    return docs.empty() ? nullptr : dynamic_cast<CCantorelle4Doc*>(docs.back().get());
  }
  static CRuzFrame* FrameOf(CDocument* doc) {
    return doc && doc->GetFirstView() ? dynamic_cast<CRuzFrame*>(doc->GetFirstView()->GetParentFrame()) : nullptr;
  }

  // A corpus MIDI file copied under the name given, opened and converted with the dialog's
  // choices as they come.
  CCantorelle4Doc* Convert(const char* corpusName, const char* as, fs::path* midiPath = nullptr) {
    const fs::path path = MakeTempDir("songs") / as;
    fs::copy_file(TestDataDir() / "midi" / corpusName, path);
    if (midiPath) *midiPath = path;
    ModalAnswerer conversion;
    conversion.Answer<CMidi2ScoreDialog>(true);
    CDocument* made = m_app->OpenDocumentFile(path.string());
    Pump(20);
    return dynamic_cast<CCantorelle4Doc*>(made);
  }
  CCantorelle4Doc* NewScore() {
    CDocument* d = Scores()->OpenDocumentFile("");
    Pump(20);
    return dynamic_cast<CCantorelle4Doc*>(d);
  }
  CCantorelle4Doc* Recognised() {
    CCantorelle4Doc::SetRecognitionMaker([](CCantorelle4Doc& d) {
      view_test::AddPart(d, 1, 12);
      return true;
    });
    m_app->AddRequestFlags(REQ_RECOGNIZE);
    return NewScore();
  }
  fs::path SavedScore(const char* name) {
    const fs::path path = MakeTempDir("scores") / name;
    CCantorelle4Doc builder;
    view_test::AddPart(builder, 2, 60, 10668, "Piano");
    EXPECT_TRUE(builder.OnSaveDocument(path.string()));
    return path;
  }
  // A crash copy of a fresh score, offered and taken as the next start would.
  CCantorelle4Doc* Recovered(int number) {
    const std::string copy = GetAutosaveFolder() + AutosaveFileName(number);
    {
      CCantorelle4Doc builder;
      view_test::AddPart(builder, 1, 20);
      EXPECT_TRUE(builder.SaveToPath(copy));
    }
    const int answer = m_answer;
    m_answer = cant::fw::IDYES;
    ResetRecoveryAnswer();
    const size_t before = Scores()->GetDocumentCount();
    OfferRecovery();
    m_answer = answer;
    return Scores()->GetDocumentCount() > before ? Last() : nullptr;
  }

  CCmdUI RoutedUpdate(UINT id) {
    CCmdUI ui(id);
    Frame()->RouteUpdate(ui);
    return ui;
  }
  void Activate(CDocument* doc) {
    FrameOf(doc)->ActivateFrame();
    Pump(10);
  }
  // What the score pane shows, once its pages are laid out.
  QImage Shot(CDocument* doc) {
    CCantorelle4View* view = FrameOf(doc)->GetSplitter()->ScorePane();
    EXPECT_TRUE(PumpUntil([&] { return view->GetEngine() && view->GetEngine()->GetPageCount() > 0; }));
    Pump(50);
    return view->grab().toImage();
  }
};

TEST_F(ScoreSaveTest, SaveAndSaveAsAreOnForAScoreOfEveryOrigin) {
  EXPECT_EQ(Frame()->GetAction(ID_FILE_SAVE)->shortcut(), QKeySequence("Ctrl+S"));
  EXPECT_EQ(Frame()->GetAction(ID_FILE_SAVE_AS)->shortcut(), QKeySequence("Ctrl+Shift+S"));
  const fs::path ruz = SavedScore("opened.ruz");
  const std::vector<std::pair<const char*, std::function<CDocument*()>>> origins = {
      {"converted", [&] { return Convert("moo_redfarn.mid", "moo.mid"); }},
      {"opened", [&] { return m_app->OpenDocumentFile(ruz.string()); }},
      {"new", [&] { return NewScore(); }},
      {"recognised", [&] { return Recognised(); }},
      {"recovered", [&] { return Recovered(7001); }},
  };
  for (const auto& [origin, make] : origins) {
    SCOPED_TRACE(origin);
    CDocument* doc = make();
    ASSERT_NE(doc, nullptr);
    Activate(doc);
    ASSERT_EQ(Frame()->GetActiveDocument(), doc);
    for (UINT id : {ID_FILE_SAVE, ID_FILE_SAVE_AS}) EXPECT_TRUE(RoutedUpdate(id).IsEnabled()) << id;
  }
  for (const auto& d : Scores()->GetDocuments()) d->SetModifiedFlag(false);
}

// Converted from "song.mid": titled "song", untitled and modified; Save (Ctrl+S) asks with
// the score filter chosen in the MIDI file's folder; the saved score reopens from the recent
// list and draws the same page.
TEST_F(ScoreSaveTest, AConvertedScoreSavesBesideItsMidiFileAndReopensTheSame) {
  fs::path midi;
  CCantorelle4Doc* doc = Convert("moo_redfarn.mid", "song.mid", &midi);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetTitle(), "song");
  EXPECT_EQ(FrameOf(doc)->windowTitle().toStdString(), "song");
  EXPECT_TRUE(doc->GetPathName().empty());
  EXPECT_TRUE(doc->IsModified());
  const QImage before = Shot(doc);

  const fs::path target = midi.parent_path() / "song.ruz";
  QString folder, filter, suggested;
  ModalAnswerer files;
  files.Answer<QFileDialog>(true, [&](QFileDialog* d) {
    folder = d->directory().absolutePath();
    filter = d->selectedNameFilter();
    suggested = d->selectedFiles().value(0);
    d->selectFile(QString::fromStdString(target.string()));
  });
  Frame()->GetAction(ID_FILE_SAVE)->trigger();
  Pump(20);
  ASSERT_EQ(files.Answered(), 1);
  EXPECT_EQ(folder.toStdString(), midi.parent_path().string());
  EXPECT_EQ(filter.toStdString(), "RUZ Files (*.ruz)");
  EXPECT_EQ(fs::path(suggested.toStdString()).filename(), "song.ruz");
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(doc->GetPathName(), target.string());
  EXPECT_EQ(doc->GetTitle(), "song.ruz");
  EXPECT_EQ(FrameOf(doc)->windowTitle().toStdString(), "song.ruz");
  EXPECT_FALSE(doc->IsModified());
  ASSERT_GT(m_app->GetRecentFileList()->GetCount(), 0);
  EXPECT_EQ((*m_app->GetRecentFileList())[0], target.string());

  // A saved score closes without a question.
  m_boxes.clear();
  FrameOf(doc)->close();
  Pump(20);
  EXPECT_TRUE(m_boxes.empty());
  ASSERT_EQ(Scores()->GetDocumentCount(), 0u);

  ASSERT_TRUE(Frame()->RouteCommand(ID_FILE_MRU_FILE1));
  Pump(20);
  CCantorelle4Doc* reopened = Last();
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->GetPathName(), target.string());
  EXPECT_FALSE(reopened->IsModified());
  const QImage after = Shot(reopened);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(after == before);
}

TEST_F(ScoreSaveTest, SaveAsOfAnOpenedScoreStartsInItsFolderAndKeepsTheOldFile) {
  const fs::path ruz = SavedScore("first.ruz");
  const std::string old = ReadFileBytes(ruz);
  CDocument* doc = m_app->OpenDocumentFile(ruz.string());
  ASSERT_NE(doc, nullptr);
  // The window settles and the idle update gives its commands their states.
  Pump(20);
  Frame()->UpdateAllActions();
  EXPECT_EQ(doc->GetTitle(), "first.ruz");
  const fs::path copy = MakeTempDir("elsewhere") / "second";
  QString folder;
  ModalAnswerer files;
  files.Answer<QFileDialog>(true, [&](QFileDialog* d) {
    folder = d->directory().absolutePath();
    d->selectFile(QString::fromStdString(copy.string()));
  });
  Frame()->GetAction(ID_FILE_SAVE_AS)->trigger();
  Pump(20);
  ASSERT_EQ(files.Answered(), 1);
  EXPECT_EQ(folder.toStdString(), ruz.parent_path().string());
  // The score suffix is added to a name typed without it.
  EXPECT_EQ(doc->GetPathName(), copy.string() + ".ruz");
  EXPECT_EQ(doc->GetTitle(), "second.ruz");
  EXPECT_EQ(ReadFileBytes(ruz), old);
  EXPECT_TRUE(fs::is_regular_file(copy.string() + ".ruz"));

  // Cancel in the dialog saves nothing and keeps the path.
  ModalAnswerer cancel;
  cancel.Answer<QFileDialog>(false);
  Frame()->GetAction(ID_FILE_SAVE_AS)->trigger();
  Pump(20);
  EXPECT_EQ(cancel.Answered(), 1);
  EXPECT_EQ(doc->GetPathName(), copy.string() + ".ruz");
}

// A recognised score is untitled and modified; Save As starts beside its first page image.
TEST_F(ScoreSaveTest, SaveAsOfARecognisedScoreStartsBesideItsPageImage) {
  const fs::path image = MakeTempDir("scans") / "page1.tif";
  WriteFileBytes(image, "x");
  CCantorelle4Doc::SetRecognitionMaker([&image](CCantorelle4Doc& d) {
    CPart* part = view_test::AddPart(d, 1, 12);
    part->SetPageImage(0, image.string(), 1, 1);
    return true;
  });
  m_app->AddRequestFlags(REQ_RECOGNIZE);
  CCantorelle4Doc* doc = NewScore();
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(doc->GetPathName().empty());
  EXPECT_EQ(doc->SaveDialogFolder(), image.parent_path().string());
  doc->SetModifiedFlag(false);
}

// Closing a converted score asks to save it; so does quitting. Cancel (or a box nobody
// answered) keeps it, No lets it go.
TEST_F(ScoreSaveTest, ClosingOrQuittingAConvertedScoreAsksToSaveIt) {
  CCantorelle4Doc* doc = Convert("abc-araber.mid", "araber.mid");
  ASSERT_NE(doc, nullptr);
  auto questions = [this] {
    std::vector<std::string> texts;
    for (const auto& b : m_boxes)
      if (b.text.rfind("Save changes", 0) == 0) texts.push_back(b.text);
    return texts;
  };
  for (int answer : {cant::fw::IDCANCEL, cant::fw::IDOK}) {
    SCOPED_TRACE(answer);
    m_answer = answer;
    m_boxes.clear();
    Frame()->close();
    Pump(20);
    EXPECT_EQ(questions(), std::vector<std::string>{"Save changes to araber?"});
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(Scores()->GetDocumentCount(), 1u);
    m_boxes.clear();
    FrameOf(doc)->close();
    Pump(20);
    EXPECT_EQ(questions().size(), 1u);
    EXPECT_EQ(Scores()->GetDocumentCount(), 1u);
  }
  m_answer = cant::fw::IDNO;
  FrameOf(doc)->close();
  Pump(20);
  EXPECT_EQ(Scores()->GetDocumentCount(), 0u);
}

// New scores are "Untitled 1", "Untitled 2"; an opened one carries its file name; the Window
// menu lists every document window, checks the active one and activates the one chosen;
// each frame carries the program's icon.
TEST_F(ScoreSaveTest, TitlesAndTheWindowMenu) {
  CCantorelle4Doc* first = NewScore();
  CCantorelle4Doc* second = NewScore();
  CDocument* opened = m_app->OpenDocumentFile(SavedScore("Etude.ruz").string());
  ASSERT_TRUE(first && second && opened);
  EXPECT_EQ(first->GetTitle(), "Untitled 1");
  EXPECT_EQ(second->GetTitle(), "Untitled 2");
  EXPECT_EQ(opened->GetTitle(), "Etude.ruz");
  for (CDocument* d : {static_cast<CDocument*>(first), static_cast<CDocument*>(second), opened})
    EXPECT_EQ(FrameOf(d)->windowTitle().toStdString(), d->GetTitle());

  ASSERT_FALSE(ProgramIcon().isNull());
  const QImage icon = ProgramIcon().pixmap(32, 32).toImage();
  for (CDocument* d : {static_cast<CDocument*>(first), opened})
    EXPECT_TRUE(FrameOf(d)->windowIcon().pixmap(32, 32).toImage() == icon);

  Activate(second);
  QMenu* menu = Frame()->GetWindowMenu();
  ASSERT_NE(menu, nullptr);
  Frame()->UpdateWindowList();
  std::vector<QAction*> entries;
  for (QAction* a : menu->actions())
    if (a->isCheckable() && a->text().startsWith('&') && a->text().at(1).isDigit()) entries.push_back(a);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]->text().toStdString(), "&1 Untitled 1");
  EXPECT_EQ(entries[1]->text().toStdString(), "&2 Untitled 2");
  EXPECT_EQ(entries[2]->text().toStdString(), "&3 Etude.ruz");
  EXPECT_FALSE(entries[0]->isChecked());
  EXPECT_TRUE(entries[1]->isChecked());
  EXPECT_FALSE(entries[2]->isChecked());

  entries[0]->trigger();
  Pump(20);
  EXPECT_EQ(Frame()->GetActiveDocument(), first);
  // Opening the menu again shows the change; a closed window leaves the list.
  FrameOf(opened)->close();
  Pump(20);
  Frame()->UpdateWindowList();
  int checked = 0, listed = 0;
  for (QAction* a : menu->actions())
    if (a->isCheckable() && a->text().startsWith('&') && a->text().at(1).isDigit()) {
      ++listed;
      checked += a->isChecked() && a->text() == "&1 Untitled 1";
    }
  EXPECT_EQ(listed, 2);
  EXPECT_EQ(checked, 1);
}

// Cascade gives each document window a good part of the work area, even windows that were
// maximised before.
TEST_F(ScoreSaveTest, CascadedWindowsShowTheirDocuments) {
  CCantorelle4Doc* first = NewScore();
  CCantorelle4Doc* second = NewScore();
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(Frame()->RouteCommand(ID_WINDOW_CASCADE));
  Pump(20);
  const QSize room = Frame()->GetMdiArea()->viewport()->size();
  for (CCantorelle4Doc* d : {first, second}) {
    SCOPED_TRACE(d->GetTitle());
    EXPECT_FALSE(FrameOf(d)->isMaximized());
    EXPECT_GE(FrameOf(d)->width(), room.width() / 2);
    EXPECT_GE(FrameOf(d)->height(), room.height() / 2);
  }
}

// A process id that no process has any more: a child that ended and was reaped.
pid_t DeadPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// A save killed midway leaves "<target>.tmp<pid>-<n>": the next save into that folder and
// the next start remove it; a file of a running process and other files stay.
TEST_F(ScoreSaveTest, LeftoversOfKilledSavesGoWithTheNextSaveAndTheNextStart) {
  const fs::path folder = MakeTempDir("leftovers");
  const fs::path dead = folder / ("score.ruz.tmp" + std::to_string(DeadPid()) + "-0");
  const fs::path live = folder / ("other.ruz.tmp" + std::to_string(getppid()) + "-0");
  const fs::path foreign = folder / "notes.txt";
  for (const fs::path& p : {dead, live, foreign}) WriteFileBytes(p, "x");
  CCantorelle4Doc* doc = NewScore();
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->DoSave((folder / "score.ruz").string()));
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(foreign));

  // The folder is on the recent list now: the next start cleans it.
  Stop();
  const fs::path dead2 = folder / ("score.ruz.tmp" + std::to_string(DeadPid()) + "-4");
  const fs::path deadCopy = fs::path(GetAutosaveFolder()) / ("recover0009.ruz.tmp" + std::to_string(DeadPid()) + "-1");
  WriteFileBytes(dead2, "x");
  WriteFileBytes(deadCopy, "x");
  ASSERT_TRUE(Start());
  EXPECT_FALSE(fs::exists(dead2));
  EXPECT_FALSE(fs::exists(deadCopy));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(folder / "score.ruz"));
}

// A score without a file of its own asks for a name on Save, whatever path it carries;
// Save As onto an existing file asks before replacing it, and a file another window shows
// is never replaced behind it.
TEST_F(ScoreSaveTest, AScoreWithoutItsOwnFileAsksForANameAndNothingIsReplacedUnasked) {
  const fs::path target = SavedScore("page1.tif.ruz");
  const std::string old = ReadFileBytes(target);
  // File dialogs answered in turn: a file to accept, or nothing to cancel.
  std::vector<std::optional<std::string>> answers;
  int asked = 0;
  QTimer answerer;
  answerer.setInterval(10);
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    auto* d = dynamic_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    const size_t turn = static_cast<size_t>(asked++);
    QDialog* dialog = d;
    if (turn < answers.size() && answers[turn]) {
      d->selectFile(QString::fromStdString(*answers[turn]));
      dialog->accept();
    } else {
      dialog->reject();
    }
  });
  answerer.start();
  auto boxesWith = [this](const std::string& text) {
    return std::count_if(m_boxes.begin(), m_boxes.end(),
                         [&](const cant::fw::MessageBoxRequest& b) { return b.text.find(text) != std::string::npos; });
  };

  // A recognised score that carries the path of an existing score (as one named after its page
  // in the last folder would), a new score and a converted one: Save asks, and Cancel writes
  // nothing.
  CCantorelle4Doc::SetRecognitionMaker([&target](CCantorelle4Doc& d) {
    view_test::AddPart(d, 1, 12);
    d.SetPathName(target.string(), false);
    return true;
  });
  m_app->AddRequestFlags(REQ_RECOGNIZE);
  CCantorelle4Doc* recognised = NewScore();
  ASSERT_NE(recognised, nullptr);
  CCantorelle4Doc* fresh = NewScore();
  ASSERT_NE(fresh, nullptr);
  for (CCantorelle4Doc* doc : {recognised, fresh}) {
    const int before = asked;
    Activate(doc);
    Frame()->GetAction(ID_FILE_SAVE)->trigger();
    Pump(20);
    EXPECT_EQ(asked, before + 1) << doc->GetTitle();
  }
  EXPECT_EQ(ReadFileBytes(target), old);
  recognised->SetModifiedFlag(false);
  recognised->OnCloseDocument();
  Pump(20);

  fresh->SetModifiedFlag(true);
  // Save As onto the existing file: the question comes; No goes back to the dialog (cancelled
  // here) and nothing is written.
  m_boxes.clear();
  m_answer = cant::fw::IDNO;
  answers = {target.string(), std::nullopt};
  asked = 0;
  Activate(fresh);
  Frame()->GetAction(ID_FILE_SAVE_AS)->trigger();
  Pump(20);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(boxesWith("page1.tif.ruz already exists."), 1);
  EXPECT_EQ(ReadFileBytes(target), old);
  EXPECT_TRUE(fresh->GetPathName().empty());

  // Open in another window: even with Yes to the question it is not replaced.
  CDocument* shown = m_app->OpenDocumentFile(target.string());
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(shown, static_cast<CDocument*>(fresh));
  m_boxes.clear();
  m_answer = cant::fw::IDYES;
  answers = {target.string()};
  asked = 0;
  Activate(fresh);
  Frame()->GetAction(ID_FILE_SAVE_AS)->trigger();
  Pump(20);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(boxesWith("already exists"), 1);
  EXPECT_EQ(boxesWith("is open in another window"), 1);
  EXPECT_EQ(ReadFileBytes(target), old);
  EXPECT_TRUE(fresh->IsModified());
  EXPECT_TRUE(fresh->GetPathName().empty());

  // Its window closed, Yes replaces it; the score has its own file now and Save writes there
  // without a question.
  shown->OnCloseDocument();
  Pump(20);
  m_boxes.clear();
  answers = {target.string()};
  asked = 0;
  Activate(fresh);
  Frame()->GetAction(ID_FILE_SAVE_AS)->trigger();
  Pump(20);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(boxesWith("already exists"), 1);
  EXPECT_NE(ReadFileBytes(target), old);
  EXPECT_EQ(fresh->GetPathName(), target.string());
  EXPECT_FALSE(fresh->IsModified());
  fresh->SetModifiedFlag(true);
  m_boxes.clear();
  Frame()->GetAction(ID_FILE_SAVE)->trigger();
  Pump(20);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_FALSE(fresh->IsModified());
  for (const auto& d : Scores()->GetDocuments()) d->SetModifiedFlag(false);
}

// A damaged score file is reported naming the file; the program stays up and the other
// windows stay open.
TEST_F(ScoreSaveTest, ADamagedScoreFileIsReportedByName) {
  CCantorelle4Doc* other = NewScore();
  ASSERT_NE(other, nullptr);
  const fs::path whole = SavedScore("whole.ruz");
  const std::string bytes = ReadFileBytes(whole);
  const fs::path cut = whole.parent_path() / "cut short.ruz";
  for (size_t keep : {bytes.size() / 2, bytes.size() - 1, size_t{40}, size_t{6}}) {
    SCOPED_TRACE(keep);
    WriteFileBytes(cut, bytes.substr(0, keep));
    m_boxes.clear();
    EXPECT_EQ(m_app->OpenDocumentFile(cut.string()), nullptr);
    Pump(20);
    std::vector<std::string> texts;
    for (const auto& b : m_boxes)
      if (b.text.find("Quick Reference") == std::string::npos) texts.push_back(b.text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(cut.string()), std::string::npos) << texts[0];
    EXPECT_EQ(Scores()->GetDocumentCount(), 1u);
    EXPECT_TRUE(FrameOf(other)->isVisible());
  }
}

// A score file whose last records are missing (cut where a record ends) opens with what it
// holds and a warning naming the file; cut inside a record it is refused with a stop.
TEST_F(ScoreSaveTest, AScoreWithItsEndMissingOpensWithAWarning) {
  const fs::path whole = SavedScore("whole.ruz");
  const std::string bytes = ReadFileBytes(whole);
  auto be16 = [&](size_t at) { return size_t((uint8_t(bytes[at]) << 8) | uint8_t(bytes[at + 1])); };
  // Records after the 6-byte header: a 4-byte tag, then a 16-bit length counting the whole record.
  std::vector<size_t> ends{6 + be16(10)};
  while (ends.back() + 10 <= bytes.size()) ends.push_back(ends.back() + be16(ends.back() + 4));
  ASSERT_EQ(ends.back(), bytes.size());
  ASSERT_GT(ends.size(), 4u);
  struct Case {
    const char* name;
    size_t keep;
    bool opens;
    unsigned icon;
    std::string text;
  };
  const fs::path cut = whole.parent_path() / "end missing.ruz";
  // Cut inside the last record, the file is refused with what the reader found there.
  const size_t last = ends[ends.size() - 2];
  const std::string cutShort = "Cannot open \"" + cut.string() +
                               "\": File corrupted\nThe file ends inside the header of the record at byte " +
                               std::to_string(last) + ".";
  const Case cases[] = {
      {"the last record missing", ends[ends.size() - 2], true, cant::fw::MB_ICONEXCLAMATION,
       cut.string() + "\n\nThe score file is incomplete: its end is missing. The part of the score it holds has been loaded."},
      {"cut inside the last record", last + 5, false, cant::fw::MB_ICONSTOP, cutShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(cut, bytes.substr(0, c.keep));
    m_boxes.clear();
    CDocument* doc = m_app->OpenDocumentFile(cut.string());
    EXPECT_EQ(doc != nullptr, c.opens);
    ASSERT_TRUE(PumpUntil([&] {
      return std::any_of(m_boxes.begin(), m_boxes.end(),
                         [&](const cant::fw::MessageBoxRequest& b) { return b.text.find(cut.string()) != std::string::npos; });
    }));
    std::vector<cant::fw::MessageBoxRequest> about;
    for (const auto& b : m_boxes)
      if (b.text.find(cut.string()) != std::string::npos) about.push_back(b);
    ASSERT_EQ(about.size(), 1u);
    EXPECT_EQ(about[0].text, c.text);
    EXPECT_EQ(about[0].flags & 0xF0, c.icon);
    if (doc) {
      auto* score = dynamic_cast<CCantorelle4Doc*>(doc);
      ASSERT_NE(score, nullptr);
      EXPECT_EQ(score->GetScore()->GetPartCount(), 1);
      EXPECT_EQ(score->GetPathName(), cut.string());
      doc->OnCloseDocument();
    }
  }
}

}  // namespace
