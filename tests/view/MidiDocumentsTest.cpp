// New MIDI documents and the recording commands of a song: the empty song's part and track,
// arming piano rolls (one or two hands), a new track to record into, step-time recording, the
// overview of a one-part song.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/framework/View.h"
#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "support/TestEnv.h"
#include "undo/UndoOperations.h"
#include "view/Cantorelle4Doc.h"
#include "view/EngineFakes.h"
#include "view/commands/MidiDocuments.h"
#include "ui/midiscore/Midi2ScoreDialog.h"
#include "view/ModalAnswerer.h"

namespace {

using namespace cant::view;

// Stands in for the application's MIDI windows and dialogs. It records what the commands ask for
// and replies from plain fields, so a test sets answer, ready or busy before the command and reads
// the counters and lists afterwards. No dialog is shown and nothing blocks.
class FakeServices : public IMidiViewServices {
 public:
  CView* OpenMidiView(CCantorelle4Doc&, int kind, CMidiPart* part, CMidiTrack* track) override {
    opened.push_back({kind, part, track});
    // The fake owns each view and hands out a raw pointer. Holding them by unique_ptr keeps
    // earlier pointers valid when the vector grows, which a command that opens two views and then
    // stacks them relies on.
    views.push_back(std::make_unique<CView>());
    return views.back().get();
  }
  bool ChooseTrack(CCantorelle4Doc&, bool recordMode, TrackChoice& choice) override {
    ++trackDialogs;
    // The prepared answer is copied out even when answerOk is false, so only the return value
    // tells the caller whether the dialog was accepted.
    choice = answer;
    return answerOk;
  }
  bool ChooseMidiView(CCantorelle4Doc&, int, int&, CMidiTrack*&) override {
    ++viewDialogs;
    // Acts as a cancelled dialog: the kind and track outputs stay untouched.
    return false;
  }
  bool IsMidiPlaybackReady() const override { return ready; }
  bool IsPlaybackBusy() const override { return busy; }
  void StackViews(CView* top, CView* bottom) override { stacked = {top, bottom}; }

  // One OpenMidiView call. The part and track belong to the song, so they may be compared only
  // while the test's document is alive.
  struct Opened {
    int kind;
    CMidiPart* part;
    CMidiTrack* track;
  };
  std::vector<Opened> opened;
  std::vector<std::unique_ptr<CView>> views;
  TrackChoice answer;
  bool answerOk = true;
  bool ready = true;
  bool busy = false;
  int trackDialogs = 0, viewDialogs = 0;
  std::pair<CView*, CView*> stacked{nullptr, nullptr};
};

// Each test builds its document as a local, so the document is gone before TearDown unregisters
// the services it may call.
class MidiDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    SetMidiViewServices(&services_);
  }
  void TearDown() override {
    // Both registrations are global and take raw pointers; they are cleared here, before the
    // members are destroyed, so nothing dangling reaches the next test.
    SetMidiViewServices(nullptr);
    cant::SetAppProperties(nullptr);
  }
  IPropertiesOwner app_;
  FakeServices services_;
};

TEST_F(MidiDocumentsTest, NewMidiMakesPartZeroWithATrackAfterTheTempoTrackAndOneSystem) {
  CCantorelle4Doc doc;
  ASSERT_EQ(doc.NewEmptyMidi(false), 1);
  CMidi* song = doc.GetMidi();
  ASSERT_NE(song, nullptr);
  ASSERT_EQ(song->GetPartCount(), 1);
  CMidiPart* part = song->GetPart(0);
  // Index 0 is the tempo track and index 1 the track made for the user, hence a count of 2.
  ASSERT_EQ(part->GetTrackCount(), 2);
  EXPECT_NE(part->GetTrack(1), nullptr);
  EXPECT_EQ(part->GetSystemCount(), 1);
  EXPECT_FALSE(doc.IsRecordingArmed());
  EXPECT_TRUE(services_.opened.empty());
}

TEST_F(MidiDocumentsTest, MidiInputAlsoArmsAPianoRollOnTheNewTrack) {
  CCantorelle4Doc doc;
  ASSERT_EQ(doc.NewEmptyMidi(true), 1);
  ASSERT_EQ(services_.opened.size(), 1u);
  EXPECT_EQ(services_.opened[0].kind, kPianoRollView);
  EXPECT_EQ(services_.opened[0].track, doc.GetMidi()->GetPart(0)->GetTrack(1));
  EXPECT_TRUE(doc.IsRecordingArmed());
}

TEST_F(MidiDocumentsTest, RecordNewTrackAddsItAfterThePartsLastTrackAndArmsIt) {
  CCantorelle4Doc doc;
  doc.NewEmptyMidi(false);
  CMidiPart* part = doc.GetMidi()->GetPart(0);
  const int32_t before = part->GetTrackCount();
  OnRecordNewTrack(doc);
  ASSERT_EQ(part->GetTrackCount(), before + 1);
  // The count before the command is the index of the appended track: with 2 tracks at first, the
  // new one is GetTrack(2).
  CMidiTrack* added = part->GetTrack(static_cast<size_t>(before));
  EXPECT_EQ(added->GetName(), "new track");
  ASSERT_EQ(services_.opened.size(), 1u);
  EXPECT_EQ(services_.opened[0].track, added);
  EXPECT_TRUE(doc.IsRecordingArmed());
  // Again: disarms and adds nothing.
  OnRecordNewTrack(doc);
  EXPECT_FALSE(doc.IsRecordingArmed());
  EXPECT_EQ(part->GetTrackCount(), before + 1);
}

TEST_F(MidiDocumentsTest, TwoHandsRecordingStacksTheRightHandAboveTheLeft) {
  CCantorelle4Doc doc;
  doc.NewEmptyMidi(false);
  CMidiPart* part = doc.GetMidi()->GetPart(0);
  CMidiPart::CreateTrackUndoable(doc.GetTransaction(), part, 2, "right");
  // Two tracks in the choice make Record open two views; a null second track, as in the step-time
  // test, is a one-hand recording.
  services_.answer = {part->GetTrack(1), part->GetTrack(2), 60};
  OnRecordCommand(doc);
  ASSERT_EQ(services_.views.size(), 2u);
  EXPECT_EQ(services_.stacked.first, services_.views[1].get());   // the right hand on top
  EXPECT_EQ(services_.stacked.second, services_.views[0].get());
  EXPECT_TRUE(doc.IsRecordingArmed());
}

TEST_F(MidiDocumentsTest, StepTimeRecordOpensTheTrackDialogThenDisarms) {
  CCantorelle4Doc doc;
  doc.NewEmptyMidi(false);
  services_.answer = {doc.GetMidi()->GetPart(0)->GetTrack(1), nullptr, 0};
  OnStepTimeRecord(doc);
  EXPECT_EQ(services_.trackDialogs, 1);
  EXPECT_TRUE(doc.IsStepRecordMode());
  EXPECT_TRUE(doc.IsRecordingArmed());
  OnRecordCommand(doc);  // Record with a track armed disarms it
  EXPECT_FALSE(doc.IsRecordingArmed());
  // Still 1: disarming does not ask for a track again.
  EXPECT_EQ(services_.trackDialogs, 1);
}

TEST_F(MidiDocumentsTest, WithoutAMidiInputRecordIsOffAndDoesNothing) {
  CCantorelle4Doc doc;
  doc.NewEmptyMidi(false);
  // Switched off after the song exists, so only the recording commands meet the missing input. The
  // track count of 2 below shows that no track was added before the check.
  services_.ready = false;
  EXPECT_FALSE(CanRecord(doc));
  OnRecordCommand(doc);
  OnRecordNewTrack(doc);
  EXPECT_EQ(services_.trackDialogs, 0);
  EXPECT_FALSE(doc.IsRecordingArmed());
  EXPECT_EQ(doc.GetMidi()->GetPart(0)->GetTrackCount(), 2);
}

// While the song plays Record cannot arm, so it is off; an armed track can always be disarmed.
TEST_F(MidiDocumentsTest, WhilePlayingRecordIsOnlyOfferedToDisarm) {
  CCantorelle4Doc doc;
  doc.NewEmptyMidi(false);
  EXPECT_TRUE(CanRecord(doc));
  services_.busy = true;
  EXPECT_FALSE(CanRecord(doc));
  services_.busy = false;
  services_.answer = {doc.GetMidi()->GetPart(0)->GetTrack(1), nullptr, 0};
  OnRecordCommand(doc);
  ASSERT_TRUE(doc.IsRecordingArmed());
  // Same busy state as above, but now a track is armed, so the command stays available; once it
  // has disarmed, CanRecord is false again.
  services_.busy = true;
  EXPECT_TRUE(CanRecord(doc));
  OnRecordCommand(doc);
  EXPECT_FALSE(doc.IsRecordingArmed());
  EXPECT_FALSE(CanRecord(doc));
}

TEST_F(MidiDocumentsTest, TheOverviewOfAOnePartSongOpensWithoutTheDialog) {
  CCantorelle4Doc doc;
  doc.NewEmptyMidi(false);
  OnOverview(doc);
  EXPECT_EQ(services_.viewDialogs, 0);
  ASSERT_EQ(services_.opened.size(), 1u);
  EXPECT_EQ(services_.opened[0].kind, kOverviewView);
  EXPECT_EQ(services_.opened[0].part, doc.GetMidi()->GetPart(0));
}

TEST_F(MidiDocumentsTest, RuzViewWithoutAScorePaneRunsTheConversion) {
  CCantorelle4Doc doc;
  doc.NewEmptyMidi(false);
  view_test::ModalAnswerer conversion;
  // Must be set up before OnRuzView: the dialog runs its own event loop inside that call, and the
  // answerer's timer cancels it from there. Without it the test would hang.
  conversion.Answer<CMidi2ScoreDialog>(false);
  OnRuzView(doc);
  EXPECT_EQ(conversion.Answered(), 1);
}

}  // namespace

