// The event list as a window of the document: it follows the document's updates.
#include <gtest/gtest.h>

#include "../MidiViewFixture.h"
#include "midieditor/dialogs/EventListWindow.h"
#include "midieditor/eventlist/MidiEventListView.h"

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

}  // namespace
