// MIDI frames: the splitter's pane ratio, the karaoke strip and the MIDI view dialog.
#include <QComboBox>
#include <QListWidget>
#include <algorithm>

#include "midieditor/MidiFrameFixture.h"
#include "midieditor/MidiViewFixture.h"
#include "midieditor/frames/MidiFrame.h"
#include "midieditor/frames/MidiNewView.h"
#include "midieditor/views/MidiControllersView.h"
#include "midieditor/views/MidiOverView.h"
#include "midieditor/views/MidiPianoRoll.h"

using namespace cant::midieditor;

namespace {

TEST(MidiSplitter, ResizingKeepsThePaneRatio) {
  struct Case {
    int upper, lower, inside, upperMin, lowerMin, expected;
  } cases[] = {
      {300, 100, 800, 10, 10, 200},  // 3:1 kept
      {300, 100, 40, 10, 10, 10},    // the lower minimum when both minimums fit
      {300, 100, 15, 10, 10, 4},     // they do not fit: the ratio alone
      {300, 0, 800, 10, 10, 10},     // an empty lower pane divides nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(CMidiSplitter::LowerPaneHeight(c.upper, c.lower, c.inside, c.upperMin, c.lowerMin), c.expected);
}

TEST(MidiSplitter, TwoPanesKeepTheirRatioWhenTheSplitterGrows) {
  CMidiSplitter splitter;
  splitter.addWidget(new QWidget());
  splitter.addWidget(new QWidget());
  splitter.resize(400, 300 + 100 + splitter.handleWidth());
  splitter.show();
  splitter.setSizes({300, 100});
  splitter.resize(400, 800 + splitter.handleWidth());
  const QList<int> sizes = splitter.sizes();
  EXPECT_EQ(sizes[0], 600);
  EXPECT_EQ(sizes[1], 200);
}

TEST(MidiFrames, AKaraokeFrameIsAThirdOfTheAreaAtTheTopLeft) {
  EXPECT_EQ(KaraokeFrameGeometry(QSize(1200, 901)), QRect(0, 0, 1200, 300));
}

class NewViewTest : public midieditor_test::MidiViewFixture {};

TEST_F(NewViewTest, KindsListTracksOrPartsWithTracks) {
  CMidiPart* empty = song_->CreatePart(1);  // a part without tracks
  while (empty->GetTrackCount() > 0) empty->RemoveTrack(empty->GetTrack(0), true);
  CMidiNewView dialog(*doc_, 0);
  EXPECT_EQ(dialog.GetKind(), 0);
  // The piano roll lists the tracks that take notes and starts on the first of them.
  ASSERT_EQ(dialog.GetList()->count(), 1);
  EXPECT_EQ(dialog.GetChosenItem(), track_);
  EXPECT_TRUE(dialog.GetList()->isEnabled());
  // "Over view": one entry per part with tracks.
  dialog.GetKindCombo()->setCurrentIndex(2);
  EXPECT_EQ(dialog.GetKind(), 2);
  EXPECT_EQ(dialog.GetList()->count(), 1);
  EXPECT_EQ(dialog.GetChosenItem(), part_->GetTrack(0));
  // "Karaoke view" greys the list.
  dialog.GetKindCombo()->setCurrentIndex(3);
  EXPECT_FALSE(dialog.GetList()->isEnabled());
  EXPECT_EQ(dialog.GetList()->count(), 2);  // the tempo track of the first part and the track
}

// The track chosen in the list stays chosen when the kind changes, under every kind that
// lists it: OK opens it, not the first track of the new list. The overview shows its part.
TEST_F(NewViewTest, TheChosenTrackStaysChosenWhenTheKindChanges) {
  CMidiTrack* second = CMidiPart::CreateTrackUndoable(doc_->GetTransaction(), part_, part_->GetTrackCount(), "second");
  ASSERT_NE(second, nullptr);
  CMidiNewView dialog(*doc_, 0);
  ASSERT_EQ(dialog.GetList()->count(), 2);
  dialog.GetList()->setCurrentRow(1);
  const struct {
    int kind;
    CMidiTrack* chosen;
    int row;
  } steps[] = {
      {1, second, 2},            // Event list: the tempo track "0" above it, the chosen track highlighted
      {3, second, 2},            // Karaoke view
      {0, second, 1},            // back to the piano roll
      {2, part_->GetTrack(0), 0},  // Over view: the chosen track's part
  };
  for (const auto& step : steps) {
    dialog.GetKindCombo()->setCurrentIndex(step.kind);
    EXPECT_EQ(dialog.GetChosenItem(), step.chosen) << step.kind;
    EXPECT_EQ(dialog.GetList()->currentRow(), step.row) << step.kind;
  }
  // The tempo track chosen in the event list is not a piano roll's: the roll starts on its first track.
  dialog.GetKindCombo()->setCurrentIndex(1);
  dialog.GetList()->setCurrentRow(0);
  dialog.GetKindCombo()->setCurrentIndex(0);
  EXPECT_EQ(dialog.GetChosenItem(), track_);
  dialog.GetKindCombo()->setCurrentIndex(1);
  dialog.GetList()->setCurrentRow(2);
  dialog.accept();
  EXPECT_EQ(dialog.GetKind(), 1);
  EXPECT_EQ(dialog.GetChosenItem(), second);
}

// The controllers pane goes and comes back: pushing either pane to nothing removes the lower
// one (the piano roll always stays); pulling the bar up from the bottom splits again, and the
// new pane takes the roll's part, track, time mode and horizontal geometry.
class SplitTest : public midieditor_test::MidiFrameFixture {
 protected:
  void SetUp() override {
    MidiFrameFixture::SetUp();
    if (HasFatalFailure()) return;
    frame_->show();
    roll_->SetTrack(track_);
  }
  CMidiViewBase* Lower() const { return frame_->GetOtherPane(roll_); }
};

TEST_F(SplitTest, TheControllersPaneIsRemovedAndSplitAgainInStep) {
  for (int pushed : {0, 1}) {
    SCOPED_TRACE(pushed);
    ASSERT_TRUE(frame_->SplitRow(400));
    ASSERT_EQ(frame_->GetRowCount(), 2);
    EXPECT_FALSE(frame_->SplitRow(300));  // two rows already
    CMidiViewBase* lower = Lower();
    ASSERT_NE(dynamic_cast<CMidiControllersView*>(lower), nullptr);
    // The user drags the bar to one end.
    CMidiSplitter* splitter = frame_->GetSplitter();
    splitter->setSizes(pushed == 0 ? QList<int>{0, 700} : QList<int>{700, 0});
    frame_->OnSplitterMoved();
    EXPECT_EQ(frame_->GetRowCount(), 1);
    EXPECT_EQ(Lower(), nullptr);
    EXPECT_EQ(splitter->widget(0), roll_);
    const auto views = doc_->GetViews();
    EXPECT_EQ(std::count(views.begin(), views.end(), static_cast<CView*>(lower)), 0);
    EXPECT_FALSE(frame_->DeleteRow(1));
  }
  // The roll changes while alone; the new pane follows it.
  CMidiTrack* other = CMidiPart::CreateTrackUndoable(doc_->GetTransaction(), part_, part_->GetTrackCount(), "second");
  ASSERT_NE(other, nullptr);
  roll_->SetTrack(other);
  roll_->SetMode(1);
  roll_->SetLeftMargin(80);
  roll_->SetHorizontalZoom(roll_->GetHorizontalZoom() * 2);
  CMidiSplitter* splitter = frame_->GetSplitter();
  ASSERT_EQ(splitter->count(), 2);  // the roll and the empty box the bar pulls out of
  splitter->setSizes({450, 250});
  frame_->OnSplitterMoved();
  ASSERT_EQ(frame_->GetRowCount(), 2);
  auto* lower = dynamic_cast<CMidiControllersView*>(Lower());
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(lower->GetTrack(), other);
  EXPECT_EQ(lower->GetPart(), roll_->GetPart());
  EXPECT_EQ(lower->GetMode(), 1);
  EXPECT_EQ(lower->GetLeftMargin(), 80);
  EXPECT_DOUBLE_EQ(lower->GetHorizontalZoom(), roll_->GetHorizontalZoom());
  EXPECT_EQ(lower->GetDocument(), doc_.get());
}

// An overview alone offers no split of its own.
TEST_F(NewViewTest, AnOverviewFrameHasNoEmptySplitBox) {
  CMidiFrame frame;
  CMidiOverView* view = nullptr;
  ASSERT_TRUE(frame.OnCreateClient(doc_.get(), [&view]() { return view = new CMidiOverView(); }));
  EXPECT_EQ(frame.GetSplitter()->count(), 1);
  EXPECT_EQ(frame.GetRowCount(), 1);
}

}  // namespace
