// MIDI frames: the splitter's pane ratio, the karaoke strip and the MIDI view dialog.
#include <QComboBox>
#include <QListWidget>

#include "midieditor/MidiViewFixture.h"
#include "midieditor/frames/MidiFrame.h"
#include "midieditor/frames/MidiNewView.h"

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

}  // namespace
