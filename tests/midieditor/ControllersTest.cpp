// The controllers pane: the lanes it reads, the value scale, strokes of velocities, tempo
// and controller values, and their undo steps.
#include <QComboBox>

#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiMetaEvents.h"
#include "midieditor/MidiViewFixture.h"
#include "midieditor/views/MidiControllersView.h"

using namespace cant::midieditor;

namespace {

// Puts a controllers view on the base fixture's document and drives it by calling its mouse
// handlers directly. Tests add their notes, call Show for a lane, then press, move and release at
// points that At converts from model time and y to client pixels.
class ControllersTest : public midieditor_test::MidiViewFixture {
 protected:
  void SetUp() override {
    MidiViewFixture::SetUp();
    view_ = std::make_unique<CMidiControllersView>();
    view_->resize(900, 20 + 128);  // one model unit per pixel
    doc_->AddView(view_.get());
  }
  void TearDown() override {
    // The view is registered with the document, so it goes before the base fixture is torn down.
    view_.reset();
    MidiViewFixture::TearDown();
  }
  void Show(int lane) {
    view_->SetTrack(track_);
    view_->OnUpdate(nullptr, kHintModel, nullptr);
    view_->SetLane(lane);
  }
  CPoint At(int32_t time, int y) const { return view_->ModelToClient(time, y); }
  std::unique_ptr<CMidiControllersView> view_;
};

TEST(ControllerChooser, ItemTextsAndScaleSteps) {
  EXPECT_EQ(CMidiControllersView::ItemText(7), "  7 - Volume");
  EXPECT_EQ(CMidiControllersView::ItemText(3), "  3");
  EXPECT_EQ(CMidiControllersView::ItemText(255), "VELOCITY");
  EXPECT_EQ(CMidiControllersView::ItemText(254), "TEMPO");
  // 20 of 128 units take about 16 of the 100 pixels, while steps of 10 would leave under 8 per
  // label.
  EXPECT_EQ(CMidiControllersView::ScaleStep(128, 100), 20);  // a 100-pixel pane labels every 20
  EXPECT_EQ(CMidiControllersView::ScaleStep(280, 30), 100);  // the tempo lane in 30 pixels
  // The lane spans 20 to 300 bpm with the fastest on top: 120 lies 180/280 of the way down, which
  // gives 82 of 127.
  EXPECT_EQ(CMidiControllersView::TempoToY(120), 82);
  EXPECT_EQ(CMidiControllersView::TempoToY(300), 0);
  EXPECT_EQ(CMidiControllersView::TempoToY(20), 127);
}

TEST_F(ControllersTest, WithoutTempoChangesTheTempoLaneIsFlatAt120) {
  AddNote(0, 120, 60);
  AddNote(2000, 120, 60);
  Show(CMidiControllersView::kTempoLane);
  // Without this check an empty list would let the loop below pass without comparing anything.
  ASSERT_FALSE(view_->GetBarEndValues().empty());
  for (int y : view_->GetBarEndValues()) EXPECT_EQ(y, 82);
  EXPECT_EQ(view_->GetChooser()->currentIndex(), CMidiControllersView::kTempoLane);
}

TEST_F(ControllersTest, AVelocityStrokeSetsVelocitiesAlongItsLine) {
  CMidiNote* first = AddNote(8, 100, 60);
  CMidiNote* middle = AddNote(208, 100, 62);
  CMidiNote* last = AddNote(408, 60, 64);
  Show(CMidiControllersView::kVelocityLane);
  // The y values below count as velocities only at this zoom: velocity is 127 - y, so y 27 means
  // 100 and y 127 means 0.
  ASSERT_DOUBLE_EQ(view_->GetVerticalZoom(), 1.0);
  const int before = doc_->GetUndoHistory().GetUndoCount();
  view_->OnLButtonDown(At(8, 27));
  view_->OnMouseMove(0, At(408, 127));
  view_->OnLButtonUp(At(408, 127));
  EXPECT_EQ(first->GetVelocity(), 100);
  // Time 208 is halfway between 8 and 408, so the line passes y 77 there, although no mouse event
  // falls on this note.
  EXPECT_EQ(middle->GetVelocity(), 50);
  EXPECT_EQ(last->GetVelocity(), 0);
  // The whole stroke is one undo step, however many notes it changes.
  EXPECT_EQ(doc_->GetUndoHistory().GetUndoCount(), before + 1);
  EXPECT_EQ(doc_->GetUndoHistory().GetListTexts(57643).front(), "Change note velocity");
}

TEST_F(ControllersTest, ATempoDrawnOnATrackGoesToTheTempoTrack) {
  AddNote(0, 120, 60);
  Show(CMidiControllersView::kTempoLane);
  view_->OnLButtonDown(At(8, CMidiControllersView::TempoToY(200)));
  view_->OnLButtonUp(At(8, CMidiControllersView::TempoToY(200)));
  CMidiTrack* tempoTrack = song_->GetTempoTrack();
  ASSERT_NE(tempoTrack, nullptr);
  CMidiTempo* found = nullptr;
  // Keeps the last tempo event of the track if there are several.
  for (CMidiMeasure* m = tempoTrack->GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* e : m->GetEvents())
      if (auto* t = dynamic_cast<CMidiTempo*>(e)) found = t;
  ASSERT_NE(found, nullptr);
  // One pixel covers about 2 bpm, so the expected value takes the same round trip through y
  // instead of being 200 exactly.
  EXPECT_NEAR(found->GetBpm(), CMidiControllersView::YToTempo(CMidiControllersView::TempoToY(200)), 1);
  // The lane reads it back.
  EXPECT_NE(view_->GetBarEndValues().front(), 82);
}

TEST_F(ControllersTest, AStrokeReleaseClosesOnlyTheLevelItsPressOpened) {
  AddNote(0, 120, 60);
  Show(CMidiControllersView::kVelocityLane);
  CUndoTransaction* t = doc_->GetTransaction();
  t->Begin(44186);  // another party's open level
  view_->OnLButtonDown(At(8, 40));
  view_->OnLButtonUp(At(8, 40));
  // The stroke's own begin and end must balance, leaving just the level opened above.
  EXPECT_EQ(t->GetNesting(), 1);
  t->End();
}

TEST_F(ControllersTest, AControllerPressOnATrackWithoutInstrumentChangesNothing) {
  AddNote(0, 480, 60);  // a new song has no instrument list: the note has no instrument
  // Controller n sits at lane n + 1.
  Show(1 + 7);          // controller 7
  ASSERT_EQ(view_->GetLane(), 8);
  const int before = doc_->GetUndoHistory().GetUndoCount();
  view_->OnLButtonDown(At(100, 27));
  view_->OnMouseMove(0, At(200, 40));
  view_->OnLButtonUp(At(200, 40));
  for (CMidiTrackEvent* e : track_->GetSystemMeasureAt(100, false)->GetEvents())
    EXPECT_EQ(dynamic_cast<CMidiControlEvent*>(e), nullptr);
  EXPECT_EQ(doc_->GetUndoHistory().GetUndoCount(), before);
  // A refused press must not leave a transaction level open either.
  EXPECT_FALSE(doc_->GetTransaction()->IsOpen());
}

}  // namespace
