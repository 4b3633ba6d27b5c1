// The event list as a window of the document: it follows the document's updates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>

#include "../MidiViewFixture.h"
#include "midi/file/MidiClipboard.h"
#include "midieditor/dialogs/EventListWindow.h"
#include "midieditor/dialogs/SelectPaste.h"
#include "midieditor/dialogs/VelocityDuration.h"
#include "midieditor/eventlist/MidiEventListBox.h"
#include "midieditor/eventlist/MidiEventListView.h"
#include "midieditor/frames/MidiFrame.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "undo/UndoTransaction.h"
#include "view/commands/MidiDocuments.h"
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

}  // namespace
