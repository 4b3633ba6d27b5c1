// The track overview: lanes scaled to each track's pitch range, lane names that mark a track
// or open a piano roll on it, track 0 shown as the song keeps it, and a note dragged by its
// body.
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QTimer>
#include <functional>

#include "app/framework/CommandIds.h"
#include "midi/file/MidiClipboard.h"
#include "midieditor/dialogs/SelectPaste.h"
#include "midieditor/dialogs/TrackDialogs.h"
#include "midieditor/MidiViewFixture.h"
#include "midieditor/views/MidiOverView.h"
#include "view/commands/MidiDocuments.h"

using namespace cant::midieditor;

namespace {

class RecordingServices : public cant::view::IMidiViewServices {
 public:
  CView* OpenMidiView(CCantorelle4Doc&, int kind, CMidiPart* part, CMidiTrack* track) override {
    opened.push_back({kind, part, track});
    return nullptr;
  }
  bool ChooseTrack(CCantorelle4Doc&, bool, TrackChoice&) override { return false; }
  bool ChooseMidiView(CCantorelle4Doc&, int, int&, CMidiTrack*&) override { return false; }
  bool IsMidiPlaybackReady() const override { return false; }
  bool IsPlaybackBusy() const override { return false; }
  struct Opened {
    int kind;
    CMidiPart* part;
    CMidiTrack* track;
  };
  std::vector<Opened> opened;
};

class OverviewTest : public midieditor_test::MidiViewFixture {
 protected:
  void SetUp() override {
    MidiViewFixture::SetUp();
    cant::view::SetMidiViewServices(&services_);
    view_ = std::make_unique<CMidiOverView>();
    view_->resize(900, 20 + 400);
    doc_->AddView(view_.get());
  }
  void TearDown() override {
    view_.reset();
    cant::view::SetMidiViewServices(nullptr);
    MidiViewFixture::TearDown();
  }
  void Show() {
    view_->SetPart(part_);
    view_->OnUpdate(nullptr, kHintModel, nullptr);
  }
  // The middle of a row's name in the header column.
  CPoint NameOf(int row) const {
    const int first = view_->GetFirstRow();
    return {view_->GetLeftMargin() / 2,
            view_->ModelToClient(0, (row - first) * 256 + 128).y};
  }
  bool Enabled(UINT id, bool* checked = nullptr) {
    CCmdUI ui(id);
    EXPECT_TRUE(view_->OnUpdateCmdMsg(ui));
    if (checked) *checked = ui.IsChecked();
    return ui.IsEnabled();
  }

  RecordingServices services_;
  std::unique_ptr<CMidiOverView> view_;
};

TEST(OverviewLanes, ALaneShowsItsTracksOctavesWithRoomAboveAndBelow) {
  struct Case {
    int lowest, highest, low, high;
  } cases[] = {
      {60, 64, 58, 74},  // notes 60-64: from two below their octave to two above the next
      {-1, -1, -2, 14},  // a track without notes
      {0, 127, -2, 134},
  };
  for (const Case& c : cases) {
    const CMidiOverView::LaneScale s = CMidiOverView::ScaleForRange(c.lowest, c.highest);
    EXPECT_EQ(s.low, c.low);
    EXPECT_EQ(s.high, c.high);
    EXPECT_DOUBLE_EQ(s.scale, 256.0 / (c.high - c.low));
  }
}

TEST_F(OverviewTest, EachLaneIsScaledToItsTracksNotes) {
  CMidiNote* note = AddNote(0, 120, 60);
  for (int p = 61; p <= 64; ++p) AddNote((p - 60) * 120, 120, p);
  CMidiTrack* empty = CMidiPart::CreateTrackUndoable(doc_->GetTransaction(), part_, 2, "empty");
  ASSERT_NE(empty, nullptr);
  Show();
  ASSERT_EQ(view_->GetRowCount(), 3);
  EXPECT_EQ(view_->GetLaneScale(1).low, 58);
  EXPECT_EQ(view_->GetLaneScale(1).high, 74);
  EXPECT_EQ(view_->GetLaneScale(2).low, -2);
  EXPECT_EQ(view_->GetLaneScale(2).high, 14);
  // A note is two semitones tall around its pitch line; a lane of 16 semitones is 256 units.
  auto* rect = dynamic_cast<CMidiRect*>(note->FindViewRect(view_.get()));
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->top, 256 - 48);   // (60 - 58 + 1) * 16
  EXPECT_EQ(rect->bottom, 256 - 16);
  // The lane's pitch at a client y is the pitch drawn there.
  const int y = view_->YOfPitch(62, 1);
  EXPECT_EQ(view_->PitchAtY(y, 1), 62);
}

TEST_F(OverviewTest, ALaneNameMarksOnlyItsTrackAndADoubleClickOpensAPianoRoll) {
  AddNote(0, 120, 60);
  CMidiTrack* other = CMidiPart::CreateTrackUndoable(doc_->GetTransaction(), part_, 2, "other");
  ASSERT_NE(other, nullptr);
  Show();
  other->MarkAll(true);
  view_->OnLButtonUp(NameOf(2));
  EXPECT_TRUE(other->IsMarked());
  EXPECT_FALSE(Enabled(ID_MIDI_DELETE_TRACK) && track_->IsMarked());
  view_->OnLButtonUp(NameOf(1));
  EXPECT_TRUE(track_->IsMarked());
  EXPECT_FALSE(other->IsMarked());
  EXPECT_TRUE(Enabled(ID_MIDI_DELETE_TRACK));

  view_->OnLButtonDblClk(NameOf(2));
  ASSERT_EQ(services_.opened.size(), 1u);
  EXPECT_EQ(services_.opened[0].kind, cant::view::kPianoRollView);
  EXPECT_EQ(services_.opened[0].part, part_);
  EXPECT_EQ(services_.opened[0].track, other);
  // A double-click in the notes' area opens nothing.
  view_->OnLButtonDblClk({view_->GetLeftMargin() + 50, NameOf(2).y});
  EXPECT_EQ(services_.opened.size(), 1u);
}

// A lane's name stands whole in the header: the column widens for the names at the window's
// text size, and a tall lane's larger font comes down to it rather than cutting the name to
// its number and first letter. A header the user drags narrower keeps its width.
TEST_F(OverviewTest, LaneNamesStandWholeInTheHeader) {
  track_->SetName("Honky-tonk Piano");
  AddNote(0, 480, 60);
  Show();
  const QString name = QString::fromStdString(track_->GetDisplayName(true));
  ASSERT_EQ(name, "1: Honky-tonk Piano");
  const int whole = QFontMetrics(view_->font()).horizontalAdvance(name);
  EXPECT_GE(view_->GetLeftMargin(), whole + 6);
  // The ink of the name in its row reaches as far as the whole name does.
  const QImage image = view_->RenderImage();
  const int y = NameOf(1).y;
  int right = -1;
  for (int row = y - 12; row <= y + 12; ++row)
    for (int x = 0; x < view_->GetLeftMargin() - 2; ++x)
      if (qGray(image.pixel(x, row)) < 128) right = std::max(right, x);
  EXPECT_GE(right, 3 + whole * 9 / 10) << "name drawn to x " << right << ", whole it takes " << whole;

  view_->SetLeftMargin(60);
  view_->OnUpdate(nullptr, kHintModel, nullptr);
  EXPECT_EQ(view_->GetLeftMargin(), 60);
}

// Every lane's name is written in one size: a short name that would fit a tall lane's larger
// font is not drawn larger than the long names beside it.
TEST_F(OverviewTest, LaneNamesShareOneSize) {
  track_->SetName("Honky-tonk Piano");
  AddNote(0, 480, 60);
  CMidiTrack* second = CMidiPart::CreateTrackUndoable(doc_->GetTransaction(), part_, 2, "Piano");
  ASSERT_NE(second, nullptr);
  Show();
  // Lanes tall enough for a row font in which the short name fits the header, the long not.
  constexpr double kLaneZoom = 0.2;
  view_->SetZoom(view_->GetHorizontalZoom(), kLaneZoom);
  view_->OnUpdate(nullptr, kHintModel, nullptr);
  const QImage image = view_->RenderImage();
  // The height of the ink of each row's number, the name's first digit.
  const int digit = QFontMetrics(view_->font()).horizontalAdvance("1");
  const auto inkHeight = [&](int row) {
    const int middle = NameOf(row).y;
    const int half = static_cast<int>(256 * kLaneZoom / 2) - 3;
    int top = -1, bottom = -1;
    for (int y = middle - half; y <= middle + half; ++y)
      for (int x = 3; x < 3 + digit; ++x)
        if (qGray(image.pixel(x, y)) < 128) {
          if (top < 0) top = y;
          bottom = y;
        }
    return top < 0 ? 0 : bottom - top + 1;
  };
  const int longName = inkHeight(1), shortName = inkHeight(2);
  ASSERT_GT(longName, 0);
  EXPECT_NEAR(shortName, longName, 2) << "the short name drawn larger";
}

TEST_F(OverviewTest, DeleteTrackRemovesTheMarkedTrackInOneStep) {
  CMidiTrack* other = CMidiPart::CreateTrackUndoable(doc_->GetTransaction(), part_, 2, "other");
  ASSERT_NE(other, nullptr);
  Show();
  const size_t steps = doc_->GetUndoHistory().GetStepCount();
  view_->OnLButtonUp(NameOf(2));
  ASSERT_TRUE(Enabled(ID_MIDI_DELETE_TRACK));
  ASSERT_TRUE(view_->OnCmdMsg(ID_MIDI_DELETE_TRACK));
  EXPECT_EQ(part_->GetTrackCount(), 2);
  EXPECT_EQ(doc_->GetUndoHistory().GetStepCount(), steps + 1);
  EXPECT_EQ(view_->GetRowCount(), 2);
  ASSERT_TRUE(view_->UndoStep(false));
  EXPECT_EQ(part_->GetTrackCount(), 3);
}

TEST_F(OverviewTest, TrackZeroShowsOnRequestOrAlwaysWithoutAConductorTrack) {
  Show();
  bool checked = true;
  EXPECT_EQ(view_->GetFirstRow(), 1);
  EXPECT_TRUE(Enabled(32940, &checked));
  EXPECT_FALSE(checked);
  ASSERT_TRUE(view_->OnCmdMsg(32940));
  EXPECT_EQ(view_->GetFirstRow(), 0);
  EXPECT_TRUE(Enabled(32940, &checked));
  EXPECT_TRUE(checked);

  // A song whose slot 0 is an ordinary track.
  part_->RemoveTrack(part_->GetTrack(0), true);
  ASSERT_FALSE(part_->GetTrack(0)->IsConductor());
  CMidiOverView plain;
  doc_->AddView(&plain);
  plain.SetPart(part_);
  EXPECT_EQ(plain.GetFirstRow(), 0);
  CCmdUI ui(32940);
  ASSERT_TRUE(plain.OnUpdateCmdMsg(ui));
  EXPECT_FALSE(ui.IsEnabled());
  doc_->RemoveView(&plain);
}

TEST_F(OverviewTest, PagingIsDisabledAtTheEnds) {
  Show();
  EXPECT_FALSE(Enabled(ID_NEXT_PAGE));
  EXPECT_FALSE(Enabled(ID_PREV_PAGE));
  CMidiPart* second = song_->CreatePart(1);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(Enabled(ID_NEXT_PAGE));
  ASSERT_TRUE(view_->OnCmdMsg(ID_NEXT_PAGE));
  EXPECT_EQ(view_->GetPart(), second);
  EXPECT_FALSE(Enabled(ID_NEXT_PAGE));
  EXPECT_TRUE(Enabled(ID_PREV_PAGE));
}

TEST_F(OverviewTest, DraggingANoteBodyUpChangesItsPitchAndMovesItInOneStep) {
  CMidiNote* note = AddNote(0, 120, 62);
  Show();
  view_->HoverAt(view_->ModelToClient(60, 256 - 5 * 16 + 1));
  ASSERT_NE(view_->GetHoverRect(), nullptr);
  // The top edge of a note counts as its body in the overview.
  EXPECT_EQ(view_->GetHitPart(), 15);
  const size_t steps = doc_->GetUndoHistory().GetStepCount();
  const CPoint press = view_->ModelToClient(60, 256 - 4 * 16);
  view_->HoverAt(press);
  view_->OnLButtonDown(press);
  ASSERT_TRUE(view_->IsNoteDragging());
  const int up = view_->YOfPitch(63, 1) - view_->YOfPitch(62, 1);
  view_->OnMouseMove(0, {press.x + static_cast<int>(240 * view_->GetHorizontalZoom()), press.y + up});
  EXPECT_EQ(note->GetPitch(), 63);
  view_->OnLButtonUp({press.x + static_cast<int>(240 * view_->GetHorizontalZoom()), press.y + up});
  EXPECT_FALSE(view_->IsNoteDragging());
  EXPECT_EQ(doc_->GetUndoHistory().GetStepCount(), steps + 1);
  EXPECT_EQ(doc_->GetUndoHistory().GetStep(steps)->GetDescriptionId(), 44154u);
  ASSERT_TRUE(view_->UndoStep(false));
  int pitch = -1;
  for (CMidiTrackEvent* e : track_->GetFirstMeasure()->GetEvents())
    if (auto* n = dynamic_cast<CMidiNote*>(e)) pitch = n->GetPitch();
  EXPECT_EQ(pitch, 62);
}

TEST_F(OverviewTest, WithoutAPartTheViewDrawsItsMarginsOnly) {
  CMidiOverView bare;
  bare.resize(300, 200);
  EXPECT_EQ(bare.GetRowCount(), 0);
  EXPECT_FALSE(bare.RenderImage().isNull());
  bare.OnLButtonUp({10, 100});
  bare.OnLButtonDblClk({10, 100});
  EXPECT_TRUE(services_.opened.empty());
}

}  // namespace

namespace {

TEST_F(OverviewTest, VelocityAndDurationScaleTheMarkedNotesInOneStep) {
  CMidiNote* a = AddNote(0, 120, 60, 100);
  CMidiNote* b = AddNote(240, 120, 62, 100);
  Show();
  EXPECT_FALSE(Enabled(22465));
  a->Mark();
  EXPECT_TRUE(Enabled(22465));
  const size_t steps = doc_->GetUndoHistory().GetStepCount();
  EXPECT_FALSE(view_->ScaleMarkedNotes(100, 100));
  EXPECT_TRUE(view_->ScaleMarkedNotes(50, 200));
  EXPECT_EQ(doc_->GetUndoHistory().GetStepCount(), steps + 1);
  EXPECT_EQ(doc_->GetUndoHistory().GetStep(steps)->GetDescriptionId(), 44200u);
  EXPECT_EQ(a->GetVelocity(), 50);
  EXPECT_EQ(a->GetDuration(), 240);
  EXPECT_EQ(b->GetVelocity(), 100);
}

}  // namespace

namespace {

// Runs `act` on the modal dialog once it is up.
void WhenModal(std::function<void(QDialog*)> act) {
  QTimer::singleShot(0, [act] {
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(modal, nullptr);
    act(modal);
  });
}

TEST_F(OverviewTest, PasteSpecialPastesIntoThePartAsChosenInOneStep) {
  CMidiTrack* other = CMidiPart::CreateTrackUndoable(doc_->GetTransaction(), part_, 2, "other");
  ASSERT_NE(other, nullptr);
  CMidiNote* note = AddNote(0, 120, 60);
  Show();
  note->Mark();
  ASSERT_TRUE(view_->OnCmdMsg(ID_EDIT_COPY));
  song_->SetPlayStartPosition(480);
  const size_t steps = doc_->GetUndoHistory().GetStepCount();
  CMidiTrack* preset = nullptr;
  WhenModal([&preset, other](QDialog* d) {
    auto* dialog = dynamic_cast<CMidiPasteDialog*>(d);
    ASSERT_NE(dialog, nullptr);
    preset = dialog->GetChoice().target;
    // From the other track on.
    QComboBox* tracks = dialog->GetTrackCombo();
    for (int i = 0; i < tracks->count(); ++i)
      if (tracks->itemText(i).toStdString().find("other") != std::string::npos) tracks->setCurrentIndex(i);
    dialog->accept();
  });
  ASSERT_TRUE(Enabled(22457));
  ASSERT_TRUE(view_->OnCmdMsg(22457));
  // The dialog starts on the clipboard's first track.
  EXPECT_EQ(preset, track_);
  EXPECT_EQ(doc_->GetUndoHistory().GetStepCount(), steps + 1);
  EXPECT_EQ(doc_->GetUndoHistory().GetStep(steps)->GetDescriptionId(), 44093u);
  int pasted = 0;
  for (CMidiMeasure* m = other->GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* e : m->GetEvents())
      if (e->GetStatus() == 0x90 && e->GetAbsoluteTime() == 480) ++pasted;
  EXPECT_EQ(pasted, 1);

  // Cancel leaves no step.
  WhenModal([](QDialog* d) { d->reject(); });
  ASSERT_TRUE(view_->OnCmdMsg(22457));
  EXPECT_EQ(doc_->GetUndoHistory().GetStepCount(), steps + 1);
}

TEST_F(OverviewTest, ARightClickOnALaneNameOpensTheTrackDialogOnItsTrack) {
  CMidiTrack* other = CMidiPart::CreateTrackUndoable(doc_->GetTransaction(), part_, 2, "other");
  ASSERT_NE(other, nullptr);
  Show();
  CMidiTrack* shown = nullptr;
  WhenModal([&shown](QDialog* d) {
    auto* dialog = dynamic_cast<CMidiTrackDialog*>(d);
    ASSERT_NE(dialog, nullptr);
    shown = dialog->GetTrack();
    // Its Piano Roll button opens the roll on that track.
    dialog->OnOpenView(0);
  });
  view_->OnRButtonUp(NameOf(2));
  EXPECT_EQ(shown, other);
  ASSERT_EQ(services_.opened.size(), 1u);
  EXPECT_EQ(services_.opened[0].kind, cant::view::kPianoRollView);
  EXPECT_EQ(services_.opened[0].track, other);
}

}  // namespace
