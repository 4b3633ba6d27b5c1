// "Score Structure..." in the running program: the dialog's columns, clicks, refused drags and
// Item Properties; two opened copies of a song joined into one score that plays it twice; an
// unchanged structure giving back each source; Apply with no score open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QMouseEvent>
#include <filesystem>
#include <map>

#include "base/ProgressJob.h"
#include "base/PropertiesOwner.h"
#include "midi/file/ReaderFixture.h"
#include "midi/model/Midi.h"
#include "midi/events/MidiNote.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "shell/ShellFixture.h"
#include "tools/ui/ScoreStructureCommand.h"
#include "tools/ui/ScoreStructureDialog.h"
#include "ui/midiscore/Midi2ScoreDialog.h"
#include "view/Cantorelle4Doc.h"
#include "view/ModalAnswerer.h"
#include "view/RuzFrame.h"
#include "view/ViewTestSupport.h"

namespace {

using namespace cant::test;
namespace fs = std::filesystem;
// Drives the command in a started application: OpenSong() converts a MIDI file into a score
// document, Run() hands the dialog to a callback, and the callback works the dialog and closes it
// with accept() or reject(). What accept() built is then looked up through Scores() and compared
// with the source as lists of note ticks and pitches. The callbacks are plain function pointers,
// so their lambdas capture nothing, and a failed ASSERT inside one leaves the callback but not the
// test.
constexpr int32_t kDoc = CScrStrucTree::kDocumentLevel;
constexpr int32_t kScorePart = CScrStrucTree::kScorePartLevel;
constexpr int32_t kVoice = CScrStrucTree::kVoiceLevel;

class ScoreStructureUiTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    RegisterScoreDocTemplates();
    view_test::InstallTestLayout();
    g_runJobsInline = true;
    ASSERT_TRUE(Start());
    InstallScoreStructureCommand(m_app.get());
    Frame()->resize(1200, 900);
  }
  void TearDown() override {
    g_runJobsInline = false;
    ShellTest::TearDown();
  }
  std::vector<CCantorelle4Doc*> Scores() const {
    // Keeps the template's document order; the tests rely on the newest document standing last and
    // take it with back().
    std::vector<CCantorelle4Doc*> docs;
    for (const auto& d : m_app->GetTemplate(kScoreTemplate)->GetDocuments())
      if (auto* doc = dynamic_cast<CCantorelle4Doc*>(d.get())) docs.push_back(doc);
    return docs;
  }
  // The song converted into a score document.
  CCantorelle4Doc* OpenSong(const char* as) {
    const fs::path to = MakeTempDir("structure") / as;
    // Works on a copy under the caller's name, so two openings are two separate files and the
    // shared song isn't touched.
    fs::copy_file(CorpusDir() / "midi" / "mosey_along_redfarn.mid", to);
    m_app->AddRequestFlags(REQ_CONVERT_OPENED_MIDI);
    // Answers the conversion dialog that opens during OpenDocumentFile(), so it must be in place
    // before that call and live until it returns.
    view_test::ModalAnswerer conversion;
    conversion.Answer<CMidi2ScoreDialog>(true);
    m_app->OpenDocumentFile(to.string());
    Pump(20);
    return Scores().empty() ? nullptr : Scores().back();
  }
  static void Run(CWinApp* app, void (*prepare)(CScrStrucDlg&)) { RunScoreStructureCommand(app, prepare); }
};

// Sounding notes (note-ons with a velocity) per track, with their ticks.
std::vector<std::vector<std::pair<int64_t, int>>> NoteTicks(const CMidi& song) {
  // One list per track, in part and then track order. A track without notes keeps its empty list,
  // so equal positions mean equal tracks in two songs; sorting by tick and then pitch makes the
  // comparison independent of the order inside a chord.
  std::vector<std::vector<std::pair<int64_t, int>>> tracks;
  for (int32_t p = 0; p < song.GetPartCount(); ++p) {
    CMidiPart* part = song.GetPart(p);
    for (int t = 0; t < part->GetTrackCount(); ++t) {
      std::vector<std::pair<int64_t, int>> notes;
      for (CMidiNote* note : NotesOf(part->GetTrack(static_cast<size_t>(t))))
        notes.emplace_back(note->GetAbsoluteTime(), note->GetPitch());
      std::sort(notes.begin(), notes.end());
      tracks.push_back(notes);
    }
  }
  return tracks;
}

void Mouse(QWidget* w, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
  // Qt reports the button that caused the event apart from those held: a move has no causing
  // button, and a release carries NoButton as held, since the button is already up. sendEvent()
  // returns after the widget has handled the event, so the event can live on the stack.
  QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}
void Click(QWidget* w, const QPoint& at) {
  Mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
  Mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

}  // namespace

TEST_F(ScoreStructureUiTest, TwoCopiesJoinedPlayTheSongTwice) {
  CCantorelle4Doc* first = OpenSong("first.mid");
  CCantorelle4Doc* second = OpenSong("second.mid");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  CSystemManager* source = first->GetScore()->GetPart(0)->GetSystemManager();
  const int32_t bars = source->GetSystemCount();
  ASSERT_GT(bars, 4);
  Run(m_app.get(), [](CScrStrucDlg& dialog) {
    CScrStrucTree& tree = dialog.Model().Working();
    ASSERT_EQ(tree.GetItemCount(kDoc), 2);
    ASSERT_EQ(tree.GetItemCount(kScorePart), 2);
    tree.ClearSelection(-1);
    tree.GetItem(kScorePart, 0).SetSelected(true);
    tree.GetItem(kScorePart, 1).SetSelected(true);
    dialog.OnCommand(CScrStrucDlgModel::kIdJoin);
    ASSERT_EQ(tree.GetItemCount(kScorePart), 1);
    // The document left without a Score Part goes.
    for (int32_t d = 0; d < tree.GetItemCount(kDoc); ++d)
      if (tree.ChildrenOf({kDoc, d}).empty()) tree.GetItem(kDoc, d).SetSelected(true);
    dialog.OnCommand(CScrStrucDlgModel::kIdRemove);
    ASSERT_EQ(tree.GetItemCount(kDoc), 1);
    dialog.accept();
  });
  Pump(20);
  ASSERT_EQ(Scores().size(), 3u);
  CCantorelle4Doc* joined = Scores().back();
  ASSERT_NE(joined->GetScore(), nullptr);
  ASSERT_EQ(joined->GetScore()->GetPartCount(), 1);
  CSystemManager* grid = joined->GetScore()->GetPart(0)->GetSystemManager();
  // Joining puts the copies one after the other in time: the staves stay as many as in one song
  // while the bars double.
  ASSERT_EQ(grid->CountRealStaves(), source->CountRealStaves());
  EXPECT_EQ(grid->GetSystemCount(), 2 * bars);
  // Every source note plays twice, the second time the song's length later.
  ASSERT_NE(joined->GetMidi(), nullptr);
  const auto from = NoteTicks(*first->GetMidi());
  const auto built = NoteTicks(*joined->GetMidi());
  ASSERT_EQ(built.size(), from.size());
  // -1 means not yet known. The first track with notes sets the length, and the later tracks must
  // show the same shift.
  int64_t length = -1;
  for (size_t t = 0; t < from.size(); ++t) {
    ASSERT_EQ(built[t].size(), 2 * from[t].size()) << "track " << t;
    if (from[t].empty()) continue;
    // built[t] is sorted, so its second half is the repeat: with 10 source notes, entry 10 is the
    // first note of the second pass, and its tick less that of source entry 0 is the song's
    // length.
    if (length < 0) length = built[t][from[t].size()].first - from[t][0].first;
    for (size_t n = 0; n < from[t].size(); ++n) {
      EXPECT_EQ(built[t][n], from[t][n]) << "track " << t << " note " << n;
      EXPECT_EQ(built[t][n + from[t].size()], std::make_pair(from[t][n].first + length, from[t][n].second))
          << "track " << t << " note " << n;
    }
  }
  // Stays at -1 if all tracks are empty, so a song without notes can't pass unnoticed.
  EXPECT_GT(length, 0);
  EXPECT_FALSE(m_app->IsStructureBuilding());
}

TEST_F(ScoreStructureUiTest, AnUnchangedStructureGivesBackEachSource) {
  CCantorelle4Doc* first = OpenSong("one.mid");
  ASSERT_NE(first, nullptr);
  Run(m_app.get(), [](CScrStrucDlg& dialog) { dialog.accept(); });
  Pump(20);
  ASSERT_EQ(Scores().size(), 2u);
  CCantorelle4Doc* copy = Scores().back();
  ASSERT_NE(copy->GetMidi(), nullptr);
  EXPECT_EQ(NoteTicks(*copy->GetMidi()), NoteTicks(*first->GetMidi()));
}

// Accepting an empty structure is no error: the dialog closes as accepted, and no document
// appears. result() is read inside the callback, while the dialog is at hand.
TEST_F(ScoreStructureUiTest, ApplyWithNoScoreOpenMakesNoDocument) {
  Run(m_app.get(), [](CScrStrucDlg& dialog) {
    EXPECT_EQ(dialog.Model().Working().GetItemCount(kDoc), 0);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  });
  Pump(10);
  EXPECT_TRUE(Scores().empty());
}

TEST_F(ScoreStructureUiTest, DialogColumnsClicksNoticeAndProperties) {
  ASSERT_NE(OpenSong("one.mid"), nullptr);
  Run(m_app.get(), [](CScrStrucDlg& dialog) {
    CScrStrucCtrl* view = dialog.View();
    // Four columns with a 40-pixel gap between neighbours: the last one needs no gap, so 40 is
    // added before dividing.
    EXPECT_EQ(dialog.Model().GetColumnWidth(), (view->width() + 40) / 4);
    const int w = dialog.Model().GetColumnWidth();
    CScrStrucTree& tree = dialog.Model().Working();
    ASSERT_GE(tree.GetItemCount(kVoice), 2);
    // A plain click on the only selected box deselects it.
    const QPoint voice(kVoice * w + 5, tree.GetItem(kVoice, 0).row * 19 + 5);
    Click(view, voice);
    EXPECT_TRUE(tree.GetItem(kVoice, 0).IsSelected());
    Click(view, voice);
    EXPECT_EQ(tree.CountSelected(), 0);
    // Item Properties closed with Cancel changes nothing.
    tree.GetItem(kScorePart, 0).SetSelected(true);
    const auto before = tree.GetItem(kScorePart, 0).names;
    // Stands in for the modal properties box. It changes the name but returns false, which means
    // Cancel, so the change must be dropped.
    dialog.runProperties = [](const CScrStrucDlgModel::ItemInfo& info, std::string& name) {
      EXPECT_EQ(info.information.substr(0, 19), "Item is original.\r\n");
      name = "Changed";
      return false;
    };
    dialog.OnCommand(CScrStrucDlgModel::kIdProperties);
    EXPECT_EQ(tree.GetItem(kScorePart, 0).names, before);
    dialog.reject();
  });
}

TEST_F(ScoreStructureUiTest, AVoiceDraggedToAnotherStaffBeepsAndTellsOnceUnlessTurnedOff) {
  ASSERT_NE(OpenSong("one.mid"), nullptr);
  m_app->SetPrefBool(CScrStrucDlgModel::kPrefWarnVoiceMixing, true);
  // Static because a lambda without captures can still reach it; set again below since a static
  // keeps its value when the test is repeated in one process.
  static int notices = 0;
  notices = 0;
  Run(m_app.get(), [](CScrStrucDlg& dialog) {
    // The returned true turns the preference off, which the last check of the test reads back.
    dialog.showMixingNotice = [] {
      ++notices;
      return true;  // "Do not display this information in the future"
    };
    CScrStrucCtrl* view = dialog.View();
    const int w = dialog.Model().GetColumnWidth();
    CScrStrucTree& tree = dialog.Model().Working();
    // A voice of the second staff onto the first staff's Part box.
    int32_t voice = -1;
    // Takes the first voice whose parent isn't the first Part. Parents are compared by id, and -1
    // stays if none is found.
    for (int32_t v = 0; v < tree.GetItemCount(kVoice) && voice < 0; ++v)
      if (tree.GetItem(kVoice, v).parent != tree.GetItem(CScrStrucTree::kPartLevel, 0).id) voice = v;
    ASSERT_GE(voice, 0);
    const CScrStrucTree before = tree;
    const QPoint from(kVoice * w + 5, tree.GetItem(kVoice, voice).row * 19 + 5);
    const QPoint to(CScrStrucTree::kPartLevel * w + 5, tree.GetItem(CScrStrucTree::kPartLevel, 0).row * 19 + 5);
    Mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(view, QEvent::MouseMove, to, Qt::LeftButton);
    Mouse(view, QEvent::MouseButtonRelease, to, Qt::NoButton);
    for (int32_t v = 0; v < tree.GetItemCount(kVoice); ++v)
      EXPECT_EQ(tree.GetItem(kVoice, v).parent, before.GetItem(kVoice, v).parent);
    EXPECT_EQ(notices, 1);
    dialog.reject();
  });
  EXPECT_FALSE(m_app->GetPrefBool(CScrStrucDlgModel::kPrefWarnVoiceMixing));
}
