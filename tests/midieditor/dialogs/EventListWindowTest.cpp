// The event list as a window of the document: it follows the document's updates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <map>

#include "../MidiViewFixture.h"
#include "app/framework/CommandIds.h"
#include "midi/bridge/MidiChunkEdits.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/file/MidiClipboard.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/ModelSeams.h"
#include "score/model/ScoreModelSeams.h"
#include "support/TestEnv.h"
#include "midieditor/dialogs/EventListWindow.h"
#include "midieditor/dialogs/SelectPaste.h"
#include "midieditor/dialogs/VelocityDuration.h"
#include "midieditor/eventlist/MidiEventListBox.h"
#include "midieditor/eventlist/MidiEventListView.h"
#include "midieditor/frames/MidiFrame.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "playback/PlayHints.h"
#include "undo/UndoTransaction.h"
#include "view/commands/MidiDocuments.h"
#include "view/commands/SynchronizeHint.h"
#include "midieditor/dialogs/TrackSettings.h"
#include "view/ModalAnswerer.h"

namespace {

class EventListWindowTest : public midieditor_test::MidiViewFixture {};

TEST_F(EventListWindowTest, AMidiViewOfTheDocumentRefilledByItsUpdates) {
  CMidiEventListDocView view;
  doc_->AddView(&view);
  view.SetTrack(track_);
  EXPECT_TRUE(doc_->HasMidiView());
  const int32_t before = view.GetForm()->GetListBox().GetRowCount();
  AddNote(0, 120, 60);
  AddNote(120, 120, 62);
  doc_->UpdateMidiViews(nullptr, 0, nullptr);
  EXPECT_GT(view.GetForm()->GetListBox().GetRowCount(), before);
  EXPECT_EQ(view.GetTrack(), track_);
  doc_->RemoveView(&view);
}

TEST_F(EventListWindowTest, TheWindowsCommandsWorkOnItsTrack) {
  AddNote(0, 120, 60);
  AddNote(120, 120, 62);
  AddNote(240, 120, 64);
  auto* view = new CMidiEventListDocView;
  doc_->AddView(view);
  view->SetTrack(track_);
  CCmdUI copy(57634);
  ASSERT_TRUE(view->OnUpdateCmdMsg(copy));
  EXPECT_FALSE(copy.IsEnabled());
  ASSERT_TRUE(view->OnCmdMsg(57642));  // Select All
  view->OnUpdateCmdMsg(copy);
  EXPECT_TRUE(copy.IsEnabled());
  ASSERT_TRUE(view->OnCmdMsg(57634));  // Copy
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith("Type\tVoice"));
  // Velocity/Duration on the chosen rows: their notes louder in one step.
  view_test::ModalAnswerer answer;
  answer.Answer<CMidiVelocityDurationDialog>(true, [](CMidiVelocityDurationDialog* d) {
    d->GetVelocityEdit()->setText("50");
    Q_EMIT d->GetVelocityEdit()->editingFinished();
  });
  const size_t steps = doc_->GetTransaction()->GetHistory()->GetStepCount();
  view->OnCmdMsg(22465);
  EXPECT_EQ(doc_->GetTransaction()->GetHistory()->GetStepCount(), steps + 1);
  // Delete Track: the track goes in one step.
  CCmdUI remove(22460);
  view->OnUpdateCmdMsg(remove);
  ASSERT_TRUE(remove.IsEnabled());
  const int32_t tracks = part_->GetTrackCount(false);
  view->OnCmdMsg(22460);
  EXPECT_EQ(part_->GetTrackCount(false), tracks - 1);
  doc_->RemoveView(view);
  delete view;
}

// The MIDI editor's services offer the windows they open, and recording waits for a MIDI
// input device as well as the playback window.
TEST_F(EventListWindowTest, TheServicesOfferTheirWindowsAndRecordWithAnInput) {
  using namespace cant::view;
  cant::midieditor::InstallMidiViewServices();
  IMidiViewServices* services = GetMidiViewServices();
  ASSERT_NE(services, nullptr);
  EXPECT_TRUE(services->OffersView(kPianoRollView));
  EXPECT_TRUE(services->OffersView(kEventListView));
  EXPECT_TRUE(services->OffersView(kOverviewView));
  EXPECT_TRUE(services->OffersView(kKaraokeView));
  EXPECT_FALSE(services->IsMidiPlaybackReady());
  {
    CMidiDeviceManager devices;
    CMidiPlayback playback(false);
    devices.SetInputMask(0);
    EXPECT_FALSE(services->IsMidiPlaybackReady());
    EXPECT_FALSE(CanRecord(*doc_));
    devices.SetInputMask(1);
    EXPECT_TRUE(services->IsMidiPlaybackReady());
    EXPECT_TRUE(CanRecord(*doc_));
  }
  SetMidiViewServices(nullptr);
}

// Copy puts the chosen notes into the MIDI clipboard; Paste and Paste Special put them at the
// current row's time and Cut takes a note out, each in one step; in written times nothing
// is pasted.
TEST_F(EventListWindowTest, CopiedNotesPasteAtTheCurrentRow) {
  AddNote(0, 120, 60);
  AddNote(120, 120, 62);
  CMidiNote* later = AddNote(1920, 120, 64);
  auto* view = new CMidiEventListDocView;
  doc_->AddView(view);
  view->SetTrack(track_);
  CMidiEventListBox& box = view->GetForm()->GetListBox();
  const auto notesFrom = [&](int32_t time) {
    int n = 0;
    for (int32_t row = 0; row < box.GetRowCount(); ++row)
      if (auto* note = dynamic_cast<CMidiNote*>(box.GetRowEvent(row)); note && note->GetAbsoluteTimeOfMode(1) >= time) ++n;
    return n;
  };
  for (int32_t row = 0; row < box.GetRowCount(); ++row)
    if (auto* note = dynamic_cast<CMidiNote*>(box.GetRowEvent(row)); note && note != later) box.SetSelected(row, true);
  ASSERT_EQ(box.GetSelectedCount(), 2);
  ASSERT_TRUE(view->OnCmdMsg(57634));
  EXPECT_FALSE(cant::midiedit::GetMidiClipboard().IsEmpty());
  EXPECT_EQ(QApplication::clipboard()->text().count("\r\n"), 3);

  box.ClearSelection();
  box.SetCaret(box.FindRow(later, 0));
  const size_t steps = doc_->GetTransaction()->GetHistory()->GetStepCount();
  CCmdUI paste(57637);
  ASSERT_TRUE(view->OnUpdateCmdMsg(paste));
  ASSERT_TRUE(paste.IsEnabled());
  view->OnCmdMsg(57637);
  EXPECT_EQ(doc_->GetTransaction()->GetHistory()->GetStepCount(), steps + 1);
  EXPECT_EQ(notesFrom(1920), 3);

  // Paste Special twice over, from the same row.
  box.SetCaret(box.FindRow(later, 0));
  view_test::ModalAnswerer answer;
  answer.Answer<CMidiPasteDialog>(true, [](CMidiPasteDialog* d) {
    EXPECT_FALSE(d->GetTrackCombo()->isEnabled());
    d->GetRepetitionsEdit()->setText("2");
  });
  view->OnCmdMsg(22457);
  EXPECT_EQ(doc_->GetTransaction()->GetHistory()->GetStepCount(), steps + 2);
  EXPECT_EQ(notesFrom(1920), 7);

  // Cut takes the chosen row's note out, in one step.
  box.ClearSelection();
  box.SetSelected(box.FindRow(later, 0), true);
  view->OnCmdMsg(57635);
  EXPECT_EQ(doc_->GetTransaction()->GetHistory()->GetStepCount(), steps + 3);
  EXPECT_EQ(notesFrom(1920), 6);

  box.SetMode(0);
  view->OnUpdateCmdMsg(paste);
  EXPECT_FALSE(paste.IsEnabled());
  doc_->RemoveView(view);
  delete view;
}

// The note starts of the track as the list shows them, by key.
std::map<int32_t, int32_t> NoteStarts(CMidiEventListBox& box) {
  std::map<int32_t, int32_t> out;
  for (int32_t row = 0; row < box.GetRowCount(); ++row)
    if (auto* note = dynamic_cast<CMidiNote*>(box.GetRowEvent(row))) out[note->GetPitch()] = note->GetAbsoluteTimeOfMode(1);
  return out;
}

// A snap command sets the song's grid; in the notated times the chosen rows' notes move to
// it in one step, the others stay; in the played times, or with nothing chosen, only the
// grid changes.
TEST_F(EventListWindowTest, SnapMovesTheChosenNotesToTheSongsGrid) {
  AddNote(10, 100, 60);
  AddNote(490, 100, 62);
  auto* view = new CMidiEventListDocView;
  doc_->AddView(view);
  view->SetTrack(track_);
  CMidiEventListBox& box = view->GetForm()->GetListBox();
  const size_t steps = doc_->GetTransaction()->GetHistory()->GetStepCount();
  ASSERT_TRUE(view->OnCmdMsg(22406));  // Quarter
  EXPECT_EQ(song_->GetSnapCommand(), 22406u);
  CCmdUI quarter(22406), eighth(22404);
  view->OnUpdateCmdMsg(quarter);
  view->OnUpdateCmdMsg(eighth);
  EXPECT_TRUE(quarter.IsChecked());
  EXPECT_FALSE(eighth.IsChecked());
  EXPECT_EQ(doc_->GetTransaction()->GetHistory()->GetStepCount(), steps) << "nothing chosen";
  const int32_t grid = view->GetSnapTicks();
  ASSERT_GT(grid, 20);
  ASSERT_NE(490 % grid, 0);

  for (int32_t row = 0; row < box.GetRowCount(); ++row)
    if (auto* note = dynamic_cast<CMidiNote*>(box.GetRowEvent(row))) box.SetSelected(row, note->GetPitch() == 60);
  box.MarkSelectedRows();
  ASSERT_TRUE(track_->IsAnyMarked());
  view->SetMode(0);
  view->OnCmdMsg(22406);
  EXPECT_EQ(doc_->GetTransaction()->GetHistory()->GetStepCount(), steps) << "played times stay";
  view->SetMode(1);
  view->OnCmdMsg(22406);
  EXPECT_EQ(doc_->GetTransaction()->GetHistory()->GetStepCount(), steps + 1);
  EXPECT_EQ(doc_->GetUndoHistory().GetListTexts(ID_EDIT_UNDO).front(), "Snap notes");
  EXPECT_EQ(NoteStarts(box), (std::map<int32_t, int32_t>{{60, 0}, {62, 490}}));
  doc_->RemoveView(view);
  delete view;
}

// Show Actual Playback is the form's own: always offered, checked in the played times, and
// the list shows them after it; the edits of notated times are off then.
TEST_F(EventListWindowTest, ShowActualPlaybackListsThePlayedTimes) {
  AddNote(0, 120, 60);
  auto* view = new CMidiEventListDocView;
  doc_->AddView(view);
  view->SetTrack(track_);
  CMidiEventListBox& box = view->GetForm()->GetListBox();
  CCmdUI show(33216);
  ASSERT_TRUE(view->OnUpdateCmdMsg(show));
  EXPECT_TRUE(show.IsEnabled());
  EXPECT_FALSE(show.IsChecked());
  view->OnCmdMsg(33216);
  EXPECT_EQ(view->GetMode(), 0);
  EXPECT_EQ(box.GetMode(), 0);
  CCmdUI again(33216);
  view->OnUpdateCmdMsg(again);
  EXPECT_TRUE(again.IsChecked());
  box.SelectAllRows();
  CCmdUI cut(57635);
  view->OnUpdateCmdMsg(cut);
  EXPECT_FALSE(cut.IsEnabled());
  view->OnCmdMsg(33216);
  EXPECT_EQ(box.GetMode(), 1);
  doc_->RemoveView(view);
  delete view;
}

// The list follows the other views: a synchronised scroll of its part and, with "Scroll when
// playing", the play position put their first row at the top; the shown track going makes
// the list show the song's track before it.
TEST_F(EventListWindowTest, TheListFollowsTheOtherViews) {
  AddNote(0, 120, 60);
  AddNote(480, 120, 62);
  CMidiNote* later = AddNote(1920, 120, 64);
  auto* view = new CMidiEventListDocView;
  doc_->AddView(view);
  view->SetTrack(track_);
  CMidiEventListBox& box = view->GetForm()->GetListBox();
  const int32_t laterRow = box.FindRow(later, 0);
  ASSERT_GT(laterRow, 0);
  ASSERT_EQ(box.GetTopRow(), 0);
  CSynchronizeHint elsewhere(part_->GetPartIndex() + 1, 1920);
  doc_->UpdateAllViews(nullptr, CSynchronizeHint::kHint, &elsewhere);
  EXPECT_EQ(box.GetTopRow(), 0) << "another part's scroll";
  CSynchronizeHint sync(part_->GetPartIndex(), 1920);
  doc_->UpdateAllViews(nullptr, CSynchronizeHint::kHint, &sync);
  EXPECT_EQ(box.GetTopRow(), laterRow);

  box.SetTopRow(0);
  CPlayTimeHint playing(song_, {1920}, 1920, true);
  doc_->UpdateAllViews(nullptr, 2, &playing);
  EXPECT_EQ(box.GetTopRow(), 0) << "not scrolling when playing";
  auto* scroll = view->GetForm()->findChild<QCheckBox*>("1109");
  ASSERT_NE(scroll, nullptr);
  scroll->setChecked(true);
  doc_->UpdateAllViews(nullptr, 2, &playing);
  EXPECT_EQ(box.GetTopRow(), laterRow);

  CMidiTrack* before = song_->GetPreviousTrack(track_);
  ASSERT_NE(before, nullptr);
  ASSERT_TRUE(cant::midiedit::DeleteTrackUndoable(song_->GetUndoTransaction(), track_));
  EXPECT_EQ(view->GetTrack(), before);
  doc_->RemoveView(view);
  delete view;
}

}  // namespace

namespace {

// The event list of a staff's track: its paste, paste special and cut reach the staff's
// notation in one step each, which undo and redo take back and give again.
class StaffTrackEventList : public ::testing::Test {
 protected:
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    InstallBridgeStaffServices();
    InstallScoreMidiBridge();
    EnableScoreMidiSync();
    doc_ = std::make_unique<CCantorelle4Doc>();
    ASSERT_TRUE(doc_->OnOpenDocument(
        (cant::test::TestDataDir() / "musicxml" / "01e-Pitches-ParenthesizedAccidentals.xml").string()));
    song_ = doc_->GetMidi();
    ASSERT_NE(song_, nullptr);
    song_->FlushPendingUpdates(true);
    CMidiPart* part = song_->GetPart(0);
    for (int32_t i = 0; i < part->GetTrackCount(); ++i)
      if (part->GetTrack(static_cast<size_t>(i))->GetScoreStaff()) track_ = part->GetTrack(static_cast<size_t>(i));
    ASSERT_NE(track_, nullptr);
    view_ = new CMidiEventListDocView;
    doc_->AddView(view_);
    view_->SetTrack(track_);
  }
  void TearDown() override {
    if (doc_ && view_) doc_->RemoveView(view_);
    delete view_;
    doc_.reset();
    SetMidiScoreBridge(nullptr);
    SetChunkMidiBridge(nullptr);
    SetScoreMidiSync(false);
    cant::SetAppProperties(nullptr);
  }
  // The track's notes that play a note of the staff: time and key. (The bars an undo or redo
  // gave back their notation take their MIDI form from it first, as the MIDI views have it.)
  std::vector<std::pair<int32_t, int32_t>> ScoredNotes(bool flush = true) const {
    if (flush) song_->FlushPendingUpdates(true);
    std::vector<std::pair<int32_t, int32_t>> out;
    for (CMidiMeasure* m = track_->GetFirstMeasure(); m; m = m->GetNext())
      for (CMidiTrackEvent* e : m->GetEvents())
        if (auto* n = dynamic_cast<CMidiNote*>(e); n && n->GetScoreNote()) out.push_back({n->GetAbsoluteTime(), n->GetPitch()});
    std::sort(out.begin(), out.end());
    return out;
  }
  // Chooses the rows of the notes the test picks.
  void Choose(const std::function<bool(CMidiNote*)>& pick) {
    CMidiEventListBox& box = view_->GetForm()->GetListBox();
    box.ClearSelection();
    for (int32_t row = 0; row < box.GetRowCount(); ++row)
      if (auto* note = dynamic_cast<CMidiNote*>(box.GetRowEvent(row)); note && pick(note)) box.SetSelected(row, true);
  }
  // Puts the caret on the first note row at the time.
  void CaretAt(int32_t time) {
    CMidiEventListBox& box = view_->GetForm()->GetListBox();
    for (int32_t row = 0; row < box.GetRowCount(); ++row)
      if (auto* note = dynamic_cast<CMidiNote*>(box.GetRowEvent(row)); note && note->GetAbsoluteTimeOfMode(1) == time) {
        box.SetCaret(row);
        return;
      }
    FAIL() << "no note at " << time;
  }
  size_t Steps() const { return doc_->GetUndoHistory().GetStepCount(); }

  IPropertiesOwner app_;
  std::unique_ptr<CCantorelle4Doc> doc_;
  CMidi* song_ = nullptr;
  CMidiTrack* track_ = nullptr;
  CMidiEventListDocView* view_ = nullptr;
};

TEST_F(StaffTrackEventList, PasteAndCutReachTheStaffInOneStepEach) {
  const int32_t bar = 4 * song_->GetDivision();
  const auto before = ScoredNotes();
  ASSERT_EQ(before.size(), 16u);
  const int32_t key = before.front().second;
  // The first bar's four notes, pasted over the third bar's (of another key).
  Choose([bar](CMidiNote* n) { return n->GetAbsoluteTime() < bar; });
  ASSERT_TRUE(view_->OnCmdMsg(57634));
  const auto pastedAt = [&](int32_t from) {
    const auto notes = ScoredNotes();
    int found = 0;
    for (int beat = 0; beat < 4; ++beat) {
      const std::pair<int32_t, int32_t> note{from + beat * song_->GetDivision(), key};
      found += std::find(notes.begin(), notes.end(), note) != notes.end();
    }
    return found;
  };
  ASSERT_EQ(pastedAt(2 * bar), 0);
  CaretAt(2 * bar);
  const size_t steps = Steps();
  ASSERT_TRUE(view_->OnCmdMsg(57637));
  EXPECT_EQ(Steps(), steps + 1);
  const auto pasted = ScoredNotes();
  EXPECT_EQ(pasted.size(), 20u);
  EXPECT_EQ(pastedAt(2 * bar), 4);
  // The window's Undo gives the staff back, its Redo the paste.
  ASSERT_TRUE(view_->OnCmdMsg(ID_EDIT_UNDO));
  EXPECT_EQ(ScoredNotes(false), before);
  ASSERT_TRUE(view_->OnCmdMsg(ID_EDIT_REDO));
  EXPECT_EQ(ScoredNotes(false), pasted);

  // Paste Special into the fourth bar, the same way.
  view_->GetForm()->Refill();
  CaretAt(3 * bar);
  view_test::ModalAnswerer answer;
  answer.Answer<CMidiPasteDialog>(true, [](CMidiPasteDialog*) {});
  view_->OnCmdMsg(22457);
  EXPECT_EQ(Steps(), steps + 2);
  EXPECT_EQ(ScoredNotes().size(), 24u);
  EXPECT_EQ(pastedAt(3 * bar), 4);

  // Cut of the second bar's first note leaves the staff too.
  view_->GetForm()->Refill();
  Choose([bar](CMidiNote* n) { return n->GetAbsoluteTime() == bar; });
  ASSERT_EQ(view_->GetForm()->GetListBox().GetSelectedCount(), 1);
  view_->OnCmdMsg(57635);
  EXPECT_EQ(Steps(), steps + 3);
  const auto cut = ScoredNotes();
  EXPECT_EQ(cut.size(), 23u);
  EXPECT_EQ(std::count_if(cut.begin(), cut.end(), [bar](const auto& n) { return n.first == bar; }), 0);
  ASSERT_TRUE(doc_->GetUndoHistory().Undo());
  EXPECT_EQ(ScoredNotes().size(), 24u);
}

}  // namespace
