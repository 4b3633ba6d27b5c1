// The piano roll's own commands: the edit commands through the MIDI clipboard as undo steps,
// paging between tracks, deleting the shown track, snapping marked notes, the program change
// at the play start, and arming the view for recording or the drum kit.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <functional>

#include "app/framework/CommandIds.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/file/MidiClipboard.h"
#include "midieditor/MidiViewFixture.h"
#include "midieditor/dialogs/MidiEventDialog.h"
#include "midieditor/dialogs/SelectPaste.h"
#include "midieditor/dialogs/VelocityDuration.h"
#include "midieditor/views/MidiPianoRoll.h"
#include "view/commands/MidiDocuments.h"

using namespace cant::midieditor;

namespace {

// The tests send command ids to a piano roll registered as a view of the fixture's document, then
// read the outcome back from the track, the clipboard, the document and its undo history. Each
// test adds its notes or tracks first and then has the roll lay them out, because commands act on
// the shown track and on the notes marked in it. Where a command opens a dialog, the answer is
// queued before the command is sent. Step counts are compared with a count taken just before, so
// steps left by the setup do not matter.
constexpr UINT kCmdDelete = 57632;
constexpr UINT kCmdSelectAll = 57642;
constexpr UINT kCmdPasteSpecial = 22457;
constexpr UINT kCmdVelocityDuration = 22465;

// Runs `act` on the modal window once it is up.
void WhenRollDialog(std::function<void(QDialog*)> act) {
  // Call this before sending the command. The zero timer cannot fire until an event loop runs, and
  // the next one to run is the dialog's own, inside OnCmdMsg. `act` has to close the dialog, since
  // the command does not return until it is closed.
  QTimer::singleShot(0, [act] {
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(modal, nullptr);
    act(modal);
  });
}

// Declines every request to open or choose a view or track, and reports playback as ready and
// idle, so the commands can be tested without a playback device behind them.
class ReadyServices : public cant::view::IMidiViewServices {
 public:
  CView* OpenMidiView(CCantorelle4Doc&, int, CMidiPart*, CMidiTrack*) override { return nullptr; }
  bool ChooseTrack(CCantorelle4Doc&, bool, TrackChoice&) override { return false; }
  bool ChooseMidiView(CCantorelle4Doc&, int, int&, CMidiTrack*&) override { return false; }
  bool IsMidiPlaybackReady() const override { return true; }
  bool IsPlaybackBusy() const override { return false; }
};

class PianoRollCommandsTest : public midieditor_test::MidiViewFixture {
 protected:
  // The base goes first because it provides doc_, which the roll is then added to.
  void SetUp() override {
    MidiViewFixture::SetUp();
    cant::view::SetMidiViewServices(&services_);
    roll_ = std::make_unique<CMidiPianoRoll>();
    // 20 pixels for the top margin and 600 for the rows of keys.
    roll_->resize(900, 20 + 600);
    doc_->AddView(roll_.get());
  }
  // The roll goes while the document it is registered with still exists. The services pointer is
  // cleared because it points into this fixture, which is destroyed after the test.
  void TearDown() override {
    roll_.reset();
    cant::view::SetMidiViewServices(nullptr);
    MidiViewFixture::TearDown();
  }
  // Call it once the test's notes are in the track: the model hint makes the roll build its layout
  // from what the track holds at that moment.
  void Show() {
    roll_->SetTrack(track_);
    roll_->OnUpdate(nullptr, kHintModel, nullptr);
  }
  // Asks the roll as a menu would. An id the roll does not handle fails the test here, even where
  // the caller ignores the result. `checked` is written only when a pointer is given.
  bool Enabled(UINT id, bool* checked = nullptr) {
    CCmdUI ui(id);
    EXPECT_TRUE(roll_->OnUpdateCmdMsg(ui));
    if (checked) *checked = ui.IsChecked();
    return ui.IsEnabled();
  }
  // The notes of the track as (start, pitch) pairs, in order.
  std::vector<std::pair<int32_t, int32_t>> Notes(CMidiTrack* track) const {
    // Absolute times let pairs from different measures be compared directly. The cast to CMidiNote
    // skips program changes and other events.
    std::vector<std::pair<int32_t, int32_t>> out;
    for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
      for (CMidiTrackEvent* e : m->GetEvents())
        if (auto* n = dynamic_cast<CMidiNote*>(e)) out.emplace_back(n->GetAbsoluteTime(), n->GetPitch());
    return out;
  }
  std::vector<CMidiTrackEvent*> ProgramChanges() const {
    // 0xC0 is the MIDI status of a program change.
    std::vector<CMidiTrackEvent*> out;
    for (CMidiMeasure* m = track_->GetFirstMeasure(); m; m = m->GetNext())
      for (CMidiTrackEvent* e : m->GetEvents())
        if (e->GetStatus() == 0xC0) out.push_back(e);
    return out;
  }
  size_t Steps() { return doc_->GetUndoHistory().GetStepCount(); }
  // Needs at least one recorded step, because the unsigned Steps() - 1 would wrap round at zero.
  uint32_t LastStepName() { return doc_->GetUndoHistory().GetStep(Steps() - 1)->GetDescriptionId(); }

  ReadyServices services_;
  std::unique_ptr<CMidiPianoRoll> roll_;
};

TEST_F(PianoRollCommandsTest, EditCommandsNeedMarksAndTheNotatedTimes) {
  CMidiNote* note = AddNote(0, 120, 60);
  Show();
  // Nothing marked: only Select All, and the pastes while the clipboard holds something.
  EXPECT_FALSE(Enabled(ID_EDIT_COPY));
  EXPECT_FALSE(Enabled(ID_EDIT_CUT));
  EXPECT_FALSE(Enabled(kCmdDelete));
  EXPECT_FALSE(Enabled(kCmdVelocityDuration));
  // The clipboard is shared by the whole process, so an earlier test may have filled it. The
  // expectation follows its present state instead of assuming it is empty.
  EXPECT_EQ(Enabled(ID_EDIT_PASTE), !TheMidiClipboard().IsEmpty());
  EXPECT_EQ(Enabled(kCmdPasteSpecial), !TheMidiClipboard().IsEmpty());
  EXPECT_TRUE(Enabled(kCmdSelectAll));
  ASSERT_TRUE(roll_->OnCmdMsg(kCmdSelectAll));
  EXPECT_TRUE(note->IsMarked());
  for (const UINT id : {ID_EDIT_COPY, ID_EDIT_CUT, kCmdDelete, kCmdVelocityDuration}) EXPECT_TRUE(Enabled(id)) << id;
  // The played times can be copied but not changed.
  roll_->SetMode(0);
  EXPECT_TRUE(Enabled(ID_EDIT_COPY));
  for (const UINT id : {ID_EDIT_CUT, kCmdDelete, kCmdVelocityDuration}) EXPECT_FALSE(Enabled(id)) << id;
  // The roll still reports the command as handled while it is disabled; what counts is that the
  // note survives it.
  ASSERT_TRUE(roll_->OnCmdMsg(ID_EDIT_CUT));
  EXPECT_EQ(Notes(track_).size(), 1u);
}

TEST_F(PianoRollCommandsTest, CutAndPasteAreOneStepEachAndUndoable) {
  AddNote(0, 120, 60);
  AddNote(240, 120, 62);
  Show();
  ASSERT_TRUE(roll_->OnCmdMsg(kCmdSelectAll));
  // Counted after Select All, so the result does not depend on whether marking records a step.
  const size_t steps = Steps();
  ASSERT_TRUE(roll_->OnCmdMsg(ID_EDIT_CUT));
  EXPECT_TRUE(Notes(track_).empty());
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(LastStepName(), 44183u);
  EXPECT_TRUE(Enabled(ID_EDIT_PASTE));

  // The paste goes to the play start and keeps the distances between the notes: 0 and 240 become
  // 480 and 720.
  song_->SetPlayStartPosition(480);
  ASSERT_TRUE(roll_->OnCmdMsg(ID_EDIT_PASTE));
  EXPECT_EQ(Steps(), steps + 2);
  EXPECT_EQ(LastStepName(), 44093u);
  const std::vector<std::pair<int32_t, int32_t>> pasted{{480, 60}, {720, 62}};
  EXPECT_EQ(Notes(track_), pasted);

  // Steps come back in reverse order: the first undo removes the pasted notes, the second restores
  // the two that were cut.
  ASSERT_TRUE(roll_->UndoStep(false));
  EXPECT_TRUE(Notes(track_).empty());
  ASSERT_TRUE(roll_->UndoStep(false));
  EXPECT_EQ(Notes(track_).size(), 2u);
}

TEST_F(PianoRollCommandsTest, DeleteLeavesTheClipboardAsItWas) {
  CMidiNote* kept = AddNote(0, 120, 60);
  CMidiNote* gone = AddNote(240, 120, 64);
  Show();
  kept->Mark();
  ASSERT_TRUE(roll_->OnCmdMsg(ID_EDIT_COPY));
  const int32_t length = TheMidiClipboard().GetLength();
  // Takes the mark off the copied note, so that the delete meets only the second one.
  song_->UnmarkAll(true);
  gone->Mark();
  ASSERT_TRUE(roll_->OnCmdMsg(kCmdDelete));
  // Delete records its step under the same description id as Cut; the two differ in what happens
  // to the clipboard.
  EXPECT_EQ(LastStepName(), 44183u);
  const std::vector<std::pair<int32_t, int32_t>> left{{0, 60}};
  EXPECT_EQ(Notes(track_), left);
  EXPECT_EQ(TheMidiClipboard().GetLength(), length);
}

TEST_F(PianoRollCommandsTest, PasteSpecialPastesIntoTheShownTrackAsChosen) {
  CMidiNote* note = AddNote(0, 120, 60);
  Show();
  note->Mark();
  ASSERT_TRUE(roll_->OnCmdMsg(ID_EDIT_COPY));
  song_->SetPlayStartPosition(240);
  WhenRollDialog([](QDialog* d) {
    // Two repetitions.
    auto* dialog = dynamic_cast<CMidiPasteDialog*>(d);
    ASSERT_NE(dialog, nullptr);
    dialog->GetRepetitionsEdit()->setText("2");
    d->accept();
  });
  // The repetitions share a single step: one original and two copies make three notes, the first
  // copy standing at the play start, 240.
  const size_t steps = Steps();
  ASSERT_TRUE(roll_->OnCmdMsg(kCmdPasteSpecial));
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(Notes(track_).size(), 3u);
  EXPECT_EQ(Notes(track_)[1].first, 240);

  // Cancel pastes nothing and leaves no step.
  WhenRollDialog([](QDialog* d) { d->reject(); });
  ASSERT_TRUE(roll_->OnCmdMsg(kCmdPasteSpecial));
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(Notes(track_).size(), 3u);
}

TEST_F(PianoRollCommandsTest, VelocityDurationScalesTheMarkedNotesInOneStep) {
  CMidiNote* note = AddNote(0, 120, 60, 100);
  AddNote(240, 120, 62, 100);
  Show();
  note->Mark();
  WhenRollDialog([](QDialog* d) {
    auto* dialog = dynamic_cast<CMidiVelocityDurationDialog*>(d);
    ASSERT_NE(dialog, nullptr);
    dialog->GetVelocityEdit()->setText("50");
    // setText does not emit editingFinished, so the signal is sent by hand for the dialog to take
    // the value as if it had been typed.
    Q_EMIT dialog->GetVelocityEdit()->editingFinished();
    d->accept();
  });
  const size_t steps = Steps();
  ASSERT_TRUE(roll_->OnCmdMsg(kCmdVelocityDuration));
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(LastStepName(), 44200u);
  EXPECT_EQ(note->GetVelocity(), 50);
}

TEST_F(PianoRollCommandsTest, PagesRunThroughTheSongsTracks) {
  // Index 2 puts it behind the tempo track and track_, which makes it the last page.
  CMidiTrack* second = CMidiPart::CreateTrackUndoable(doc_->GetTransaction(), part_, 2, "second");
  ASSERT_NE(second, nullptr);
  Show();
  ASSERT_TRUE(Enabled(ID_NEXT_PAGE));
  ASSERT_TRUE(roll_->OnCmdMsg(ID_NEXT_PAGE));
  EXPECT_EQ(roll_->GetTrack(), second);
  EXPECT_FALSE(Enabled(ID_NEXT_PAGE));
  ASSERT_TRUE(roll_->OnCmdMsg(ID_PREV_PAGE));
  EXPECT_EQ(roll_->GetTrack(), track_);
  // Back to the tempo track, the song's first.
  ASSERT_TRUE(roll_->OnCmdMsg(ID_PREV_PAGE));
  EXPECT_EQ(roll_->GetTrack(), part_->GetTrack(0));
  EXPECT_FALSE(Enabled(ID_PREV_PAGE));
  EXPECT_TRUE(Enabled(ID_NEXT_PAGE));
}

TEST_F(PianoRollCommandsTest, DeleteTrackRemovesTheShownTrackInOneStep) {
  CMidiTrack* second = CMidiPart::CreateTrackUndoable(doc_->GetTransaction(), part_, 2, "second");
  ASSERT_NE(second, nullptr);
  // Show() would select track_, so the track to be deleted is set here by hand.
  roll_->SetTrack(second);
  roll_->OnUpdate(nullptr, kHintModel, nullptr);
  ASSERT_TRUE(Enabled(ID_MIDI_DELETE_TRACK));
  const size_t steps = Steps();
  ASSERT_TRUE(roll_->OnCmdMsg(ID_MIDI_DELETE_TRACK));
  EXPECT_EQ(part_->GetTrackCount(), 2);
  EXPECT_EQ(Steps(), steps + 1);
  // The roll moved to a track still there.
  EXPECT_EQ(roll_->GetTrack(), track_);
  ASSERT_TRUE(roll_->UndoStep(false));
  EXPECT_EQ(part_->GetTrackCount(), 3);
}

TEST_F(PianoRollCommandsTest, SnapMovesTheMarkedNotesToTheGrid) {
  // Times are relative to a block of 960 ticks per case. As 960 is a multiple of 120, every block
  // has the same grid lines. In the second case 61 is nearer to 120 than to 0, and the length 50
  // grows to 120; in the third, 60 falls back to 0 while the length 130 grows to 240.
  struct Case {
    UINT command;
    int32_t start, duration;
    int32_t snappedStart, snappedDuration;
  } cases[] = {
      {22401, 61, 50, 61, 50},    // "Nothing": one tick, nothing moves
      {22406, 61, 50, 120, 120},  // quarters of 120: past half-way up, the length rounded up
      {22406, 60, 130, 0, 240},   // exactly half-way rounds down
  };
  std::vector<CMidiNote*> notes;
  for (size_t i = 0; i < std::size(cases); ++i)
    notes.push_back(AddNote(static_cast<int32_t>(i) * 960 + cases[i].start, cases[i].duration, 60));
  Show();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    // Without this the notes of earlier cases would be snapped again by the next grid, and the
    // first would leave 61.
    song_->UnmarkAll(true);
    notes[i]->Mark();
    // One command does two things: it becomes the song's snap setting, shown by the check mark,
    // and it is applied at once to the marked notes.
    ASSERT_TRUE(roll_->OnCmdMsg(c.command));
    EXPECT_EQ(song_->GetSnapCommand(), c.command);
    bool checked = false;
    Enabled(c.command, &checked);
    EXPECT_TRUE(checked);
    EXPECT_EQ(notes[i]->GetAbsoluteTime(), static_cast<int32_t>(i) * 960 + c.snappedStart);
    EXPECT_EQ(notes[i]->GetDuration(), c.snappedDuration);
  }
  EXPECT_EQ(LastStepName(), 44198u);
  // Unmarked notes stay where they are.
  EXPECT_EQ(notes[0]->GetAbsoluteTime(), 61);
}

TEST_F(PianoRollCommandsTest, ProgramChangeEditsTheOneAtThePlayStartOrMakesOneForTheDialog) {
  AddNote(0, 480, 60);
  Show();
  song_->SetPlayStartPosition(120);
  // Cancel takes the program change made for the dialog away again.
  const size_t steps = Steps();
  WhenRollDialog([](QDialog* d) { d->reject(); });
  ASSERT_TRUE(roll_->OnCmdMsg(ID_PROGRAM_CHANGE));
  EXPECT_TRUE(ProgramChanges().empty());
  EXPECT_EQ(Steps(), steps);
  // OK keeps it, in one step "Insert midi event".
  WhenRollDialog([](QDialog* d) { d->accept(); });
  ASSERT_TRUE(roll_->OnCmdMsg(ID_PROGRAM_CHANGE));
  ASSERT_EQ(ProgramChanges().size(), 1u);
  EXPECT_EQ(ProgramChanges()[0]->GetAbsoluteTime(), 120);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(LastStepName(), 44181u);
  // A second time the dialog opens on it, and its Delete button removes it in a step.
  bool offeredDelete = false;
  // Capturing the local by reference works because the command returns only after the dialog has
  // closed.
  WhenRollDialog([&offeredDelete](QDialog* d) {
    auto* dialog = dynamic_cast<CMidiEventDialog*>(d);
    ASSERT_NE(dialog, nullptr);
    offeredDelete = dialog->GetDeleteButton() != nullptr;
    // Ends the dialog with the result code for deletion, without clicking the button itself.
    d->done(CMidiEventDialog::kDeleteResult);
  });
  ASSERT_TRUE(roll_->OnCmdMsg(ID_PROGRAM_CHANGE));
  EXPECT_TRUE(offeredDelete);
  EXPECT_TRUE(ProgramChanges().empty());
  EXPECT_EQ(Steps(), steps + 2);
  EXPECT_EQ(LastStepName(), 44182u);
}

TEST_F(PianoRollCommandsTest, FindOrInsertProgramChangeTakesTheProgramInForceAndLeavesTheStepOpen) {
  CMidi* song = song_;
  CMidiTrack* track = track_;
  auto& doc = doc_;
  CUndoTransaction* t = doc->GetTransaction();
  t->Begin(44181);
  track->CreateSystemMeasureAt(t, 960, true);
  CMidiInstrument* instrument = CMidi::CreateInstrument(t, song, 0, -1, 0, false, false);
  CMidiTrackEvent* first =
      InsertProgramChangeEvent(t, track->GetSystemMeasureAt(0, false), instrument, 0, false, 40);
  t->End();
  ASSERT_NE(first, nullptr);

  CUndoTransaction* open = nullptr;
  bool created = true;
  // When a change is found, the transaction pointer stays null, which tells the caller there is
  // nothing to end.
  EXPECT_EQ(FindOrInsertProgramChange(song, track, 0, &open, 0, &created), first);
  EXPECT_FALSE(created);
  EXPECT_EQ(open, nullptr);

  auto* made = dynamic_cast<CMidiProgramChange*>(FindOrInsertProgramChange(song, track, 0, &open, 600, &created));
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(created);
  // The new change at 600 takes over program 40, set at 0 and still in force there, so inserting
  // it does not alter the sound.
  EXPECT_EQ(made->GetProgram(), 40);
  EXPECT_EQ(made->GetAbsoluteTime(), 600);
  // When a change is made, the caller gets the document's transaction still open and must finish
  // it with End or Rollback.
  ASSERT_EQ(open, t);
  EXPECT_TRUE(t->IsOpen());
  t->End();

  // Within the reach the nearest change is found, and nothing is made; beyond it, a new one.
  struct Case {
    int32_t time, reach;
    CMidiTrackEvent* found;
  };
  for (const Case& c : {Case{3, 3, first}, Case{597, 3, made}, Case{290, 300, first}, Case{310, 300, made},
                        Case{604, 3, nullptr}}) {
    // Cleared on each round, so that a non-null pointer can only come from this call.
    open = nullptr;
    CMidiTrackEvent* got = FindOrInsertProgramChange(song, track, 0, &open, c.time, &created, c.reach);
    ASSERT_NE(got, nullptr) << c.time;
    if (c.found) {
      EXPECT_EQ(got, c.found) << c.time;
      EXPECT_FALSE(created) << c.time;
      EXPECT_EQ(open, nullptr) << c.time;
    } else {
      EXPECT_TRUE(created) << c.time;
      EXPECT_EQ(got->GetAbsoluteTime(), c.time);
      ASSERT_EQ(open, t);
      // Takes the new change away again and closes the transaction, leaving just the two known
      // changes in the track.
      t->Rollback();
    }
  }
  EXPECT_EQ(FindOrInsertProgramChange(nullptr, track, 0, &open, 0), nullptr);
  EXPECT_EQ(FindOrInsertProgramChange(song, nullptr, 0, &open, 0), nullptr);
}

TEST_F(PianoRollCommandsTest, RecordAndDrumKitArmThisView) {
  Show();
  // Starts out true, so the false expected below must have been written by the query.
  bool checked = true;
  EXPECT_TRUE(Enabled(ID_MIDI_RECORD, &checked));
  EXPECT_FALSE(checked);
  ASSERT_TRUE(roll_->OnCmdMsg(ID_MIDI_RECORD));
  EXPECT_EQ(doc_->GetRecordView(), roll_.get());
  EXPECT_FALSE(doc_->IsDrumKitInput());
  EXPECT_TRUE(Enabled(ID_MIDI_RECORD, &checked));
  EXPECT_TRUE(checked);
  // The drum kit takes the arming over; Record then arms for plain recording again.
  ASSERT_TRUE(roll_->OnCmdMsg(ID_MIDI_VIRTUAL_DRUM_KIT));
  EXPECT_EQ(doc_->GetRecordView(), roll_.get());
  EXPECT_TRUE(doc_->IsDrumKitInput());
  Enabled(ID_MIDI_VIRTUAL_DRUM_KIT, &checked);
  EXPECT_TRUE(checked);
  Enabled(ID_MIDI_RECORD, &checked);
  EXPECT_FALSE(checked);
  // Record disarms only when the view is armed for plain recording. Coming from the drum kit it
  // keeps the view armed and just switches the mode.
  ASSERT_TRUE(roll_->OnCmdMsg(ID_MIDI_RECORD));
  EXPECT_EQ(doc_->GetRecordView(), roll_.get());
  EXPECT_FALSE(doc_->IsDrumKitInput());
  // A second Record disarms.
  ASSERT_TRUE(roll_->OnCmdMsg(ID_MIDI_RECORD));
  EXPECT_EQ(doc_->GetRecordView(), nullptr);
  // The drum kit toggles off by itself.
  ASSERT_TRUE(roll_->OnCmdMsg(ID_MIDI_VIRTUAL_DRUM_KIT));
  ASSERT_TRUE(roll_->OnCmdMsg(ID_MIDI_VIRTUAL_DRUM_KIT));
  EXPECT_EQ(doc_->GetRecordView(), nullptr);
  EXPECT_FALSE(doc_->IsDrumKitInput());
  // A view that goes away is no longer armed.
  ASSERT_TRUE(roll_->OnCmdMsg(ID_MIDI_RECORD));
  // The document holds a plain pointer to the armed view, so it has to drop it when the view is
  // destroyed. TearDown resetting the empty pointer again does nothing.
  roll_.reset();
  EXPECT_EQ(doc_->GetRecordView(), nullptr);
}

}  // namespace
