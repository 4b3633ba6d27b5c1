// The mouse behaviour every graphic MIDI view shares: dragging the ruler's edge, a row's
// height and a bar's end line, zoom mode's bands and clicks, and shuttle mode's switch.
#include <QAbstractSlider>
#include <QApplication>
#include <QDialog>
#include <QScrollBar>
#include <QTimer>
#include <functional>
#include <string>
#include <typeinfo>

#include "app/framework/CommandIds.h"
#include "midieditor/dialogs/MidiEventDialog.h"
#include "midieditor/dialogs/SelectPaste.h"
#include "midieditor/dialogs/TrackDialogs.h"
#include "midieditor/MidiFrameFixture.h"
#include "midieditor/frames/MidiFrame.h"
#include "midieditor/views/MidiPianoRoll.h"
#include "view/palettes/PaletteManager.h"

using namespace cant::midieditor;

namespace {

class InteractionTest : public midieditor_test::MidiFrameFixture {
 protected:
  void SetUp() override {
    MidiFrameFixture::SetUp();
    if (HasFatalFailure()) return;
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
    MidiFrameFixture::TearDown();
  }
  void Drag(CPoint from, CPoint to) {
    roll_->HoverAt(from);
    roll_->OnLButtonDown(from);
    roll_->OnMouseMove(0, to);
    roll_->OnLButtonUp(to);
  }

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

namespace {

// The class of the modal dialog up now (rejected), or empty without one.
std::string RejectModal() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return {};
  std::string kind = typeid(*modal).name();
  if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  return kind;
}

// What a call shows modally: the dialog's class, empty when it shows none.
std::string ModalOf(const std::function<void()>& call, const std::function<void(QDialog*)>& act = nullptr) {
  std::string seen;
  QTimer::singleShot(0, [&seen, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    seen = typeid(*modal).name();
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (act && dialog) act(dialog);
    else RejectModal();
  });
  call();
  QCoreApplication::processEvents();
  return seen;
}

TEST_F(InteractionTest, DoubleClicksOpenTheFileSettingsTheSystemOrTheEvent) {
  const std::string fileDialog = typeid(CMidiFileDialog).name();
  const std::string systemDialog = typeid(CMidiSystemDialog).name();
  const std::string eventDialog = typeid(CMidiEventDialog).name();
  // The corner: the file settings; OK changes them in one step.
  const size_t steps = doc_->GetUndoHistory().GetStepCount();
  EXPECT_EQ(ModalOf([this] { roll_->OnLButtonDblClk({5, 5}); }, [](QDialog* d) { d->accept(); }), fileDialog);
  EXPECT_EQ(doc_->GetUndoHistory().GetStepCount(), steps + 1);
  EXPECT_EQ(doc_->GetUndoHistory().GetStep(steps)->GetDescriptionId(), 44201u);
  // The ruler over the second bar: that system's settings, one step on OK.
  const CPoint ruler(roll_->ModelToClient(480 + 100, 0).x, roll_->GetTopMargin() / 2);
  EXPECT_EQ(ModalOf([&] { roll_->OnLButtonDblClk(ruler); }, [](QDialog* d) { d->accept(); }), systemDialog);
  EXPECT_EQ(doc_->GetUndoHistory().GetStepCount(), steps + 2);
  EXPECT_EQ(doc_->GetUndoHistory().GetStep(steps + 1)->GetDescriptionId(), 44069u);
  // A note: its event dialog; Cancel leaves no step.
  const CPoint note = roll_->ModelToClient(60, (127 - 60) * 256 + 128);
  roll_->HoverAt(note);
  ASSERT_NE(roll_->GetHoverRect(), nullptr);
  EXPECT_EQ(ModalOf([&] { roll_->OnLButtonDblClk(note); }), eventDialog);
  EXPECT_EQ(doc_->GetUndoHistory().GetStepCount(), steps + 2);
  // Not in the played times, and nothing in zoom mode.
  roll_->SetMode(0);
  roll_->HoverAt(note);
  EXPECT_EQ(ModalOf([&] { roll_->OnLButtonDblClk(note); }), "");
  roll_->SetMode(1);
  g_paletteManager.ToggleMode(palette_mode::kZoom);
  EXPECT_EQ(ModalOf([&] { roll_->OnLButtonDblClk({5, 5}); }), "");
}

TEST_F(InteractionTest, SharedCommandsSelectAndShowTheActualPlayback) {
  // Select... opens the selection dialog; File Settings the file dialog.
  EXPECT_EQ(ModalOf([this] { roll_->OnCmdMsg(22458); }), typeid(CMidiSelectionDialog).name());
  EXPECT_EQ(ModalOf([this] { roll_->OnCmdMsg(22418); }), typeid(CMidiFileDialog).name());
  // A song without a score of its own has no played times apart from its notes.
  CCmdUI ui(33216);
  ASSERT_TRUE(roll_->OnUpdateCmdMsg(ui));
  EXPECT_FALSE(ui.IsEnabled());
  // Both panes switch together.
  ASSERT_TRUE(roll_->OnCmdMsg(33216));
  EXPECT_EQ(roll_->GetMode(), 0);
  EXPECT_EQ(lower_->GetMode(), 0);
  ASSERT_TRUE(roll_->OnUpdateCmdMsg(ui));
  EXPECT_TRUE(ui.IsChecked());
  ASSERT_TRUE(roll_->OnCmdMsg(33216));
  EXPECT_EQ(roll_->GetMode(), 1);
}

TEST_F(InteractionTest, WithSynchronizeOnScrollingOneViewScrollsTheOthers) {
  CMidiPianoRoll other;
  other.resize(900, 300);
  doc_->AddView(&other);
  other.SetTrack(track_);
  other.OnUpdate(nullptr, kHintModel, nullptr);
  roll_->SetHorizontalZoom(1.0);
  other.SetHorizontalZoom(1.0);
  ASSERT_GT(roll_->GetTotalWidth(), roll_->GetClientRect().Width());
  const auto scrollByUser = [this] {
    QScrollBar* bar = roll_->GetScrollBar(CScrView::SB_HORZ);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  };
  // Off: the other view stays.
  ASSERT_FALSE(CMidiViewBase::IsSynchronizing());
  scrollByUser();
  ASSERT_GT(roll_->GetScrollPosition().x, 0);
  EXPECT_EQ(other.GetScrollPosition().x, 0);
  // On: it shows the same time at its left edge.
  ASSERT_TRUE(roll_->OnCmdMsg(22400));
  EXPECT_TRUE(CMidiViewBase::IsSynchronizing());
  scrollByUser();
  const int32_t time = roll_->ClientToModel(roll_->GetLeftMargin(), 0).x;
  EXPECT_NEAR(other.ClientToModel(other.GetLeftMargin(), 0).x, time, 1 / other.GetHorizontalZoom() + 1);
  ASSERT_TRUE(roll_->OnCmdMsg(22400));
  EXPECT_FALSE(CMidiViewBase::IsSynchronizing());
  doc_->RemoveView(&other);
}

}  // namespace

namespace {

TEST_F(InteractionTest, DragsScrollTheViewWhileTheMouseIsOutsideTheData) {
  roll_->SetHorizontalZoom(1.0);
  const CRect c = roll_->GetClientRect();
  const int lm = roll_->GetLeftMargin(), tm = roll_->GetTopMargin();
  ASSERT_GT(roll_->GetScrollMax(CScrView::SB_HORZ), 100);
  const int sy = roll_->GetScrollPosition().y;
  struct Case {
    CPoint at;
    CPoint step;
  } cases[] = {
      {{c.right + 40, c.bottom / 2}, {20, 0}},  // right of the data: across, half the distance
      {{(lm + c.right) / 2, c.bottom / 2}, {0, 0}},  // inside: nothing
      {{lm - 10, c.bottom / 2}, {0, 0}},        // left, at the start already
      {{(lm + c.right) / 2, tm - 30}, {0, sy > 0 ? std::max(-15, -sy) : 0}},
  };
  for (const Case& c2 : cases) EXPECT_EQ(roll_->AutoScrollStep(c2.at), c2.step) << c2.at.x << "," << c2.at.y;
  // A rubber band dragged past the right edge scrolls the view.
  const CPoint press((lm + c.right) / 2, c.bottom / 2);
  roll_->HoverAt(press);
  roll_->OnLButtonDown(press);
  roll_->OnMouseMove(0, {c.right + 40, c.bottom / 2});
  EXPECT_EQ(roll_->GetScrollPosition().x, 20);
  // The lower pane follows across.
  EXPECT_EQ(lower_->GetScrollPosition().x, 20);
  roll_->OnLButtonUp({c.right + 40, c.bottom / 2});
}

}  // namespace
