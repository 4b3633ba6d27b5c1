// The mouse behaviour every graphic MIDI view shares: dragging the ruler's edge, a row's
// height and a bar's end line, zoom mode's bands and clicks, and shuttle mode's switch.
#include "app/framework/CommandIds.h"
#include "midieditor/MidiViewFixture.h"
#include "midieditor/frames/MidiFrame.h"
#include "midieditor/views/MidiPianoRoll.h"
#include "view/palettes/PaletteManager.h"

using namespace cant::midieditor;

namespace {

class InteractionTest : public midieditor_test::MidiViewFixture {
 protected:
  void SetUp() override {
    MidiViewFixture::SetUp();
    frame_ = std::make_unique<CMidiFrame>();
    ASSERT_TRUE(frame_->OnCreateClient(doc_.get(), [this]() { return roll_ = new CMidiPianoRoll(); }));
    frame_->resize(900, 700);
    AddNote(0, 120, 60);
    AddNote(1900, 120, 64);
    roll_->SetTrack(track_);
    ASSERT_TRUE(frame_->SplitRow(500));
    lower_ = frame_->GetOtherPane(roll_);
    ASSERT_NE(lower_, nullptr);
    roll_->OnUpdate(nullptr, kHintModel, nullptr);
  }
  void TearDown() override {
    if (CMidiViewBase::IsZoomMode()) g_paletteManager.ToggleMode(palette_mode::kZoom);
    CMidiViewBase::SetShuttleMode(false);
    frame_.reset();
    MidiViewFixture::TearDown();
  }
  void Drag(CPoint from, CPoint to) {
    roll_->HoverAt(from);
    roll_->OnLButtonDown(from);
    roll_->OnMouseMove(0, to);
    roll_->OnLButtonUp(to);
  }

  std::unique_ptr<CMidiFrame> frame_;
  CMidiPianoRoll* roll_ = nullptr;
  CMidiViewBase* lower_ = nullptr;
};

TEST_F(InteractionTest, ReleasingABarsEndLineMakesItLandUnderTheMouse) {
  const double before = roll_->GetHorizontalZoom();
  CPoint line = roll_->ModelToClient(1440, 0);  // the end of bar 3
  line.y = roll_->GetTopMargin() / 2;
  roll_->HoverAt(line);
  EXPECT_EQ(roll_->GetArmedColumnSeparator(), 3);
  Drag(line, {line.x + 120, line.y});
  const double expected = (static_cast<int>(1440 * before) + 120) / 1440.0;
  EXPECT_DOUBLE_EQ(roll_->GetHorizontalZoom(), expected);
  // The controllers pane follows.
  EXPECT_DOUBLE_EQ(lower_->GetHorizontalZoom(), expected);
  EXPECT_FALSE(roll_->IsSeparatorDragging());
}

TEST_F(InteractionTest, TheRulerAndHeaderEdgesMoveTheMarginsButNotBelowFivePixels) {
  const int top = roll_->GetTopMargin();
  const CPoint edge(roll_->GetLeftMargin() + 50, top);
  roll_->HoverAt(edge);
  EXPECT_EQ(roll_->GetArmedRowSeparator(), 0);
  Drag(edge, {edge.x, edge.y + 10});
  EXPECT_EQ(roll_->GetTopMargin(), top + 10);
  const CPoint ruler(roll_->GetLeftMargin() + 50, roll_->GetTopMargin());
  Drag(ruler, {ruler.x, -100});
  EXPECT_EQ(roll_->GetTopMargin(), 5);

  const int left = roll_->GetLeftMargin();
  const CPoint header(left, 300);
  roll_->HoverAt(header);
  EXPECT_EQ(roll_->GetArmedColumnSeparator(), 0);
  Drag(header, {left - 40, 300});
  EXPECT_EQ(roll_->GetLeftMargin(), left - 40);
  EXPECT_EQ(lower_->GetLeftMargin(), left - 40);
}

TEST_F(InteractionTest, AZoomModeBandOfFourByFortyPixelsActsAsAClick) {
  ASSERT_TRUE(roll_->OnCmdMsg(ID_ZOOM));
  ASSERT_TRUE(CMidiViewBase::IsZoomMode());
  const double hz = roll_->GetHorizontalZoom(), vz = roll_->GetVerticalZoom();
  const CPoint from(300, 200);
  Drag(from, {304, 240});
  EXPECT_DOUBLE_EQ(roll_->GetHorizontalZoom(), hz * 1.5);
  EXPECT_DOUBLE_EQ(roll_->GetVerticalZoom(), vz * 1.5);
  // A larger band zooms to what it holds.
  Drag(from, {500, 300});
  EXPECT_NEAR(roll_->GetHorizontalZoom(), (roll_->GetClientRect().Width() - roll_->GetLeftMargin()) / (200 / (hz * 1.5)),
              0.01);
  // A click in the ruler changes only the time axis; the right button zooms out.
  const double vzNow = roll_->GetVerticalZoom(), hzNow = roll_->GetHorizontalZoom();
  roll_->OnRButtonUp({300, roll_->GetTopMargin() / 2});
  EXPECT_DOUBLE_EQ(roll_->GetHorizontalZoom(), hzNow / 1.5);
  EXPECT_DOUBLE_EQ(roll_->GetVerticalZoom(), vzNow);
  // Zoom mode edits nothing.
  EXPECT_EQ(doc_->GetUndoHistory().GetStepCount(), 2u);
  CCmdUI ui(ID_ZOOM);
  ASSERT_TRUE(roll_->OnUpdateCmdMsg(ui));
  EXPECT_TRUE(ui.IsChecked());
  ASSERT_TRUE(roll_->OnCmdMsg(ID_ZOOM));
  EXPECT_FALSE(CMidiViewBase::IsZoomMode());
}

TEST_F(InteractionTest, TurningShuttleModeOffRemovesThePlayCursor) {
  ASSERT_TRUE(roll_->OnCmdMsg(ID_MIDI_SHUTTLE));
  EXPECT_TRUE(CMidiViewBase::IsShuttleMode());
  roll_->SetPlayCursor(240, true, 0);
  EXPECT_EQ(roll_->GetPlayCursor(), 240);
  CCmdUI ui(ID_MIDI_SHUTTLE);
  ASSERT_TRUE(roll_->OnUpdateCmdMsg(ui));
  EXPECT_TRUE(ui.IsChecked());
  ASSERT_TRUE(roll_->OnCmdMsg(ID_MIDI_SHUTTLE));
  EXPECT_FALSE(CMidiViewBase::IsShuttleMode());
  EXPECT_EQ(roll_->GetPlayCursor(), -1);
}

}  // namespace

namespace {

TEST_F(InteractionTest, SnapTimeRoundsToTheGridOrTakesANearerCandidate) {
  struct Case {
    UINT grid;  // the snap command
    int32_t time, candidate, snapped;
  } cases[] = {
      {22401, 61, 0, 61},    // "Nothing": a tick, the time itself
      {22401, 7, 5, 7},
      {22406, 60, 0, 0},     // quarters of 120: exactly half-way rounds down
      {22406, 61, 0, 120},   // past half-way up
      {22406, 61, 70, 70},   // a candidate nearer than the grid point wins
      {22406, 179, 0, 120},
      {22406, 181, 0, 240},
  };
  for (const Case& c : cases) {
    song_->SetSnapCommand(c.grid);
    EXPECT_EQ(roll_->SnapTime(c.time, c.candidate), c.snapped) << c.grid << " " << c.time << " " << c.candidate;
  }
}

}  // namespace
