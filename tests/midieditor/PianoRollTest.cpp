// The piano roll: the rows fitted to a track's notes, note bars by velocity, the keyboard's
// labels, and the note edits of the mouse as undo steps.
#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <vector>

#include "midi/bridge/MidiChunkEdits.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "support/TestEnv.h"
#include "midi/events/MidiChannelEvents.h"
#include "midieditor/MidiViewFixture.h"
#include "midieditor/eventlist/MidiParamEditors.h"
#include "midieditor/views/MidiPianoRoll.h"

using namespace cant::midieditor;

namespace {

class PianoRollTest : public midieditor_test::MidiViewFixture {
 protected:
  void SetUp() override {
    MidiViewFixture::SetUp();
    roll_ = std::make_unique<CMidiPianoRoll>();
    roll_->resize(900, 20 + 600);
    doc_->AddView(roll_.get());
  }
  void TearDown() override {
    roll_.reset();
    MidiViewFixture::TearDown();
  }
  void Show() {
    roll_->SetTrack(track_);
    roll_->OnUpdate(nullptr, kHintModel, nullptr);
  }
  // The client point of a model time and the middle of a pitch's row.
  CPoint At(int32_t time, int pitch) const {
    return roll_->ModelToClient(time, (127 - pitch) * 256 + 128);
  }
  std::unique_ptr<CMidiPianoRoll> roll_;
};

TEST_F(PianoRollTest, ATrackOfNotesSixtyToSixtyFourFillsTheDataHeightWithSixRows) {
  for (int p = 60; p <= 64; ++p) AddNote((p - 60) * 120, 120, p);
  Show();
  const int dataHeight = roll_->GetClientRect().Height() - roll_->GetTopMargin();
  EXPECT_NEAR(roll_->GetVerticalZoom() * 6 * 256, dataHeight, 1e-6);
  // From half a row above note 64 down to half a row below note 60.
  EXPECT_NEAR(roll_->ClientToModel(0, roll_->GetTopMargin()).y, (127 - 64 - 0.5) * 256, 1 / roll_->GetVerticalZoom());
  EXPECT_EQ(roll_->PitchAtY(roll_->GetTopMargin() + dataHeight / 12 + 1), 64);
  EXPECT_EQ(roll_->PitchAtY(roll_->GetTopMargin() + dataHeight - dataHeight / 12 - 1), 60);
}

// The frame splits off the controllers pane and is maximized after the track was first fitted:
// until the roll is painted, every new size fits the keys to the track again, so that the
// lowest and the highest note are both in view when the window opens.
TEST_F(PianoRollTest, TheKeysAreFittedToTheSizeTheRollIsFirstShownAt) {
  for (int p = 55; p <= 67; p += 4) AddNote((p - 55) * 120, 120, p);
  roll_->show();
  Show();
  for (const int height : {20 + 300, 20 + 840}) {
    roll_->resize(900, height);
    const int dataHeight = roll_->GetClientRect().Height() - roll_->GetTopMargin();
    ASSERT_EQ(dataHeight, height - 20);
    EXPECT_NEAR(roll_->GetVerticalZoom() * 14 * 256, dataHeight, 1e-6) << height;
    EXPECT_EQ(roll_->PitchAtY(roll_->GetTopMargin() + dataHeight / 28 + 1), 67) << height;
    EXPECT_EQ(roll_->PitchAtY(roll_->GetTopMargin() + dataHeight - dataHeight / 28 - 1), 55) << height;
  }
}

// A paint device that keeps what is written on it: each text with the font it was drawn in.
class TextRecorder : public QPaintDevice {
 public:
  struct Written {
    QString text;
    QFont font;
  };
  std::vector<Written> written;
  QPaintEngine* paintEngine() const override { return &m_engine; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return 900;
      case PdmHeight: return 700;
      case PdmWidthMM: return 238;
      case PdmHeightMM: return 185;
      case PdmNumColors: return 0x7fffffff;
      case PdmDepth: return 32;
      case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  struct Engine : QPaintEngine {
    explicit Engine(TextRecorder* owner) : QPaintEngine(AllFeatures), owner(owner) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { owner->written.push_back({item.text(), item.font()}); }
    Type type() const override { return User; }
    TextRecorder* owner;
  };
  mutable Engine m_engine{this};
};

// The roll's own drawing, on any device.
class DrawnRoll : public CMidiPianoRoll {
 public:
  using CMidiPianoRoll::DrawAll;
};

// A melody of seven semitones fills the roll with tall keys, and their names grow with them
// up to their largest size: a black key's name still fits its black part, whole.
TEST_F(PianoRollTest, TallKeysShowTheirWholeNames) {
  for (int p = 60; p <= 66; ++p) AddNote((p - 60) * 120, 120, p);
  DrawnRoll roll;
  roll.resize(900, 20 + 600);
  doc_->AddView(&roll);
  roll.SetTrack(track_);
  roll.OnUpdate(nullptr, kHintModel, nullptr);
  ASSERT_GT(roll.GetVerticalZoom() * 256, 70);  // a key taller than 70 pixels
  ASSERT_FALSE(roll.RenderImage().isNull());    // the fonts of this zoom
  TextRecorder recorder;
  {
    QPainter dc(&recorder);
    roll.DrawAll(dc);
  }
  const int blackPart = 3 * roll.GetLeftMargin() / 4 - 3 - 3 - 5;
  int names = 0;
  for (const auto& w : recorder.written) {
    if (w.text != "C-5" && w.text != "C#-5") continue;
    ++names;
    EXPECT_LE(QFontMetrics(w.font, &recorder).horizontalAdvance(w.text), w.text == "C#-5" ? blackPart : roll.GetLeftMargin())
        << w.text.toStdString();
  }
  EXPECT_EQ(names, 2) << "each key's name is written whole";
}

TEST_F(PianoRollTest, NoteBarsAreAsTallAsTheirVelocity) {
  struct Case {
    int velocity;
    int height;
  } cases[] = {{0, 6}, {1, 6}, {64, 128}, {127, 256}};
  for (const Case& c : cases) EXPECT_EQ(CMidiPianoRoll::NoteBarRect(0, 10, 60, c.velocity).Height(), c.height);
  // A full-velocity bar fills exactly its key's row.
  const CRect full = CMidiPianoRoll::NoteBarRect(0, 10, 60, 127);
  EXPECT_EQ(full.top, (127 - 60) * 256);
  EXPECT_EQ(full.bottom, (128 - 60) * 256);
}

TEST_F(PianoRollTest, LayoutMakesOneBarPerMeasureWithTheTrackNotes) {
  CMidiNote* a = AddNote(0, 120, 60);
  CMidiNote* b = AddNote(500, 100, 62);
  Show();
  ASSERT_EQ(roll_->GetRowGroups().size(), 1u);
  const BarList& bars = roll_->GetRowGroups()[0];
  ASSERT_GE(bars.size(), 2u);
  EXPECT_EQ(bars[0]->left, 0);
  EXPECT_EQ(bars[0]->right, 480);
  auto* ra = dynamic_cast<CMidiRect*>(a->FindViewRect(roll_.get()));
  auto* rb = dynamic_cast<CMidiRect*>(b->FindViewRect(roll_.get()));
  ASSERT_NE(ra, nullptr);
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(ra->GetBar(), bars[0].get());
  EXPECT_EQ(rb->GetBar(), bars[1].get());
  EXPECT_EQ(rb->left, 20);  // relative to its bar
  EXPECT_EQ(rb->Width(), 100);
  // The image shows the keyboard: note 60's row carries its label.
  EXPECT_EQ(CMidiNote::FormatNoteName(60), "C-5");
  EXPECT_FALSE(roll_->RenderImage().isNull());
}

TEST_F(PianoRollTest, DraggingANoteUpARowChangesPitchAtOnceAndRecordsOneStep) {
  song_->SetSnapCommand(22401);  // no snap
  CMidiNote* note = AddNote(240, 240, 60);
  Show();
  const size_t steps = doc_->GetUndoHistory().GetUndoCount();
  const CPoint press = At(360, 60);
  roll_->HoverAt(press);
  ASSERT_EQ(roll_->GetHitPart(), 15);
  roll_->OnLButtonDown(press);
  EXPECT_EQ(roll_->GetDragKind(), kStrMoveNotePitchTime);
  const CPoint up = At(360, 61);
  roll_->OnMouseMove(0, up);
  EXPECT_EQ(note->GetPitch(), 61);  // at once, while the button is down
  const CPoint later = At(360 + 40, 61);
  roll_->OnMouseMove(0, later);
  roll_->OnLButtonUp(later);
  EXPECT_EQ(note->GetPitch(), 61);
  EXPECT_NEAR(note->GetAbsoluteTime(), 280, 4);
  EXPECT_EQ(note->GetTiedDuration(0), 240);
  ASSERT_EQ(doc_->GetUndoHistory().GetUndoCount(), static_cast<int>(steps) + 1);
  EXPECT_EQ(doc_->GetUndoHistory().GetListTexts(57643).front(), "Move note pitch/time");
  ASSERT_TRUE(roll_->UndoStep(false));  // Edit > Undo in the roll
  EXPECT_EQ(note->GetPitch(), 60);
  EXPECT_EQ(note->GetAbsoluteTime(), 240);
}

TEST_F(PianoRollTest, ALeftEdgeDraggedToOrPastTheEndKeepsTheLastStart) {
  song_->SetSnapCommand(22401);
  CMidiNote* note = AddNote(240, 240, 60);
  Show();
  const CPoint edge = roll_->ModelToClient(240, (127 - 60) * 256 + 128);
  roll_->HoverAt({edge.x + 1, edge.y});
  ASSERT_EQ(roll_->GetHitPart(), 1);
  roll_->OnLButtonDown({edge.x + 1, edge.y});
  EXPECT_EQ(roll_->GetDragKind(), kStrChangeNoteStart);
  roll_->OnMouseMove(0, At(300, 60));
  const int32_t reached = roll_->GetDragValue();
  EXPECT_NEAR(reached, 300, 4);
  roll_->OnMouseMove(0, At(480, 60));  // the note's end
  EXPECT_EQ(roll_->GetDragValue(), reached);
  roll_->OnMouseMove(0, At(700, 60));  // past it
  EXPECT_EQ(roll_->GetDragValue(), reached);
  roll_->OnLButtonUp(At(700, 60));
  EXPECT_EQ(note->GetAbsoluteTime(), reached);
  EXPECT_EQ(note->GetAbsoluteTime() + note->GetTiedDuration(0), 480);  // the end stays
}

TEST_F(PianoRollTest, ARightDragEndingLeftOfItsPressDrawsANoteFromReleaseToPress) {
  song_->SetSnapCommand(22406);  // quarter grid
  AddNote(0, 120, 72);           // gives the track an instrument and the rows in sight
  Show();
  roll_->OnRButtonDown(At(480, 72));
  EXPECT_EQ(roll_->GetDragKind(), kStrAddNoteInMidiView);
  roll_->OnMouseMove(0, At(240, 72));
  roll_->OnRButtonUp(At(240, 72));
  CMidiMeasure* m = track_->GetSystemMeasureAt(240, false);
  ASSERT_NE(m, nullptr);
  CMidiNote* made = m->FindNoteAt(240 - m->GetSystem()->GetStartTicks(), 72);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetTiedDuration(0), 240);
  EXPECT_EQ(made->GetVelocity(), 85);
  EXPECT_TRUE(made->IsMarked());
  // A zero-length drag makes nothing.
  const int before = doc_->GetUndoHistory().GetUndoCount();
  roll_->OnRButtonDown(At(960, 72));
  roll_->OnRButtonUp(At(960, 72));
  EXPECT_EQ(doc_->GetUndoHistory().GetUndoCount(), before);
}

}  // namespace

namespace {

TEST_F(PianoRollTest, ARubberBandMarksTheNotesItMeetsAndMovesThePlayStart) {
  song_->SetSnapCommand(22401);
  CMidiNote* a = AddNote(240, 120, 60);
  CMidiNote* b = AddNote(600, 120, 60);
  AddNote(2000, 120, 63);  // rows 59 to 64 in sight
  Show();
  const CPoint from = At(200, 61), to = At(400, 59);
  roll_->OnLButtonDown(from);
  roll_->OnMouseMove(0, to);
  roll_->OnLButtonUp(to);
  EXPECT_TRUE(a->IsMarked());
  EXPECT_FALSE(b->IsMarked());
  EXPECT_EQ(song_->GetPlayStartPosition(), 240);
  // A click on empty ground clears the marks and moves the play start there.
  const CPoint empty = At(1000, 62);
  roll_->OnLButtonDown(empty);
  roll_->OnLButtonUp(empty);
  EXPECT_FALSE(a->IsMarked());
  EXPECT_NEAR(song_->GetPlayStartPosition(), 1000, 4);
}

}  // namespace

namespace {

TEST_F(PianoRollTest, TheChannelComboOffersSixteenColouredChannels) {
  Show();
  CColorCombo* combo = roll_->GetChannelCombo();
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->count(), 16);
  EXPECT_EQ(combo->itemText(0), "1");
  EXPECT_EQ(combo->itemText(15), "16");
  EXPECT_FALSE(combo->itemIcon(3).isNull());
  EXPECT_EQ(combo->geometry(), QRect(0, 0, roll_->GetLeftMargin(), roll_->GetTopMargin() - 2));
  combo->setCurrentIndex(9);
  EXPECT_EQ(roll_->GetChannel(), 9);
  // A drawn note takes the chosen channel's voice (channel mod 4).
  roll_->OnRButtonDown(At(240, 60));
  roll_->OnMouseMove(0, At(480, 60));
  roll_->OnRButtonUp(At(480, 60));
  CMidiNote* drawn = nullptr;
  for (CMidiMeasure* m = track_->GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* e : m->GetEvents())
      if (auto* n = dynamic_cast<CMidiNote*>(e)) drawn = n;
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->GetVoice(), 1);
  // The combo moves with the margins.
  roll_->SetLeftMargin(60);
  EXPECT_EQ(combo->geometry().width(), 60);
}

}  // namespace

namespace {

// A note moved in the MIDI view of a staff's track moves in the notation too, in the drag's
// one step.
TEST(StaffTrackDrag, AMovedNoteReachesTheScoreInTheSameStep) {
  IPropertiesOwner app;
  view_test::InstallEngineTestEnvironment(app);
  InstallBridgeStaffServices();
  InstallScoreMidiBridge();
  EnableScoreMidiSync();
  auto doc = std::make_unique<CCantorelle4Doc>();
  ASSERT_TRUE(doc->OnOpenDocument((cant::test::TestDataDir() / "musicxml" / "01e-Pitches-ParenthesizedAccidentals.xml").string()));
  CMidi* song = doc->GetMidi();
  ASSERT_NE(song, nullptr);
  song->FlushPendingUpdates(true);
  CMidiTrack* track = nullptr;
  for (int i = 0; i < song->GetPart(0)->GetTrackCount(); ++i)
    if (song->GetPart(0)->GetTrack(static_cast<size_t>(i))->GetScoreStaff()) track = song->GetPart(0)->GetTrack(static_cast<size_t>(i));
  ASSERT_NE(track, nullptr);
  const auto notes = [track]() {
    std::vector<std::pair<int32_t, bool>> out;  // time, from the notation
    for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
      for (CMidiTrackEvent* e : m->GetEvents())
        if (auto* n = dynamic_cast<CMidiNote*>(e)) out.push_back({n->GetAbsoluteTime(), n->GetScoreNote() != nullptr});
    return out;
  };
  const auto before = notes();
  ASSERT_GE(before.size(), 2u);
  CMidiNote* first = nullptr;
  for (CMidiTrackEvent* e : track->GetFirstMeasure()->GetEvents())
    if (!first) first = dynamic_cast<CMidiNote*>(e);
  ASSERT_NE(first, nullptr);
  {
    CMidiPianoRoll roll;
    doc->AddView(&roll);
    roll.SetTrack(track);
    const size_t steps = doc->GetUndoHistory().GetStepCount();
    doc->GetTransaction()->Begin(44154);
    const int32_t to = before[0].first + song->GetDivision() / 2;
    EXPECT_TRUE(roll.CommitNoteDrag(first, 44154, to));
    doc->GetTransaction()->End();
    EXPECT_EQ(doc->GetUndoHistory().GetStepCount(), steps + 1);
    // The bar was rebuilt from its new notation: the note stands at its new time and belongs
    // to a note of the score.
    const auto after = notes();
    EXPECT_NE(after, before);
    EXPECT_NE(std::find(after.begin(), after.end(), std::make_pair(to, true)), after.end());
    // Undo gives the notation back, and with it the notes it plays.
    ASSERT_TRUE(roll.UndoStep(false));
    std::vector<std::pair<int32_t, bool>> linked;
    for (const auto& n : notes())
      if (n.second) linked.push_back(n);
    EXPECT_EQ(linked, before);

    // A note drawn with the right button becomes a note of the notation, in one step.
    song->SetSnapCommand(22406);  // quarters
    roll.resize(900, 620);
    roll.OnUpdate(nullptr, kHintModel, nullptr);
    const int32_t quarter = song->GetDivision();
    const auto at = [&roll](int32_t time, int pitch) { return roll.ModelToClient(time, (127 - pitch) * 256 + 128); };
    const auto pitchesAt = [track](int32_t time) {
      std::vector<std::pair<int32_t, bool>> out;  // pitch, from the notation
      for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
        for (CMidiTrackEvent* e : m->GetEvents())
          if (auto* n = dynamic_cast<CMidiNote*>(e); n && n->GetAbsoluteTime() == time)
            out.push_back({n->GetPitch(), n->GetScoreNote() != nullptr});
      return out;
    };
    // A free key in sight, at the second beat.
    int pitch = roll.PitchAtY(roll.GetTopMargin() + (roll.GetClientRect().Height() - roll.GetTopMargin()) / 2);
    for (roll.HoverAt(at(quarter + 10, pitch)); roll.GetHoverRect(); roll.HoverAt(at(quarter + 10, pitch))) ++pitch;
    const auto drawn = doc->GetUndoHistory().GetUndoCount();
    roll.OnRButtonDown(at(quarter + 10, pitch));
    roll.OnMouseMove(0, at(2 * quarter + 10, pitch));
    roll.OnRButtonUp(at(2 * quarter + 10, pitch));
    EXPECT_EQ(doc->GetUndoHistory().GetUndoCount(), drawn + 1);
    const auto added = pitchesAt(quarter);
    EXPECT_NE(std::find(added.begin(), added.end(), std::make_pair(pitch, true)), added.end());
    ASSERT_TRUE(roll.UndoStep(false));
    const auto gone = pitchesAt(quarter);
    EXPECT_EQ(std::count_if(gone.begin(), gone.end(), [pitch](const auto& n) { return n.first == pitch; }), 0);
    doc->RemoveView(&roll);
  }
  doc.reset();
  SetMidiScoreBridge(nullptr);
  SetChunkMidiBridge(nullptr);
  SetScoreMidiSync(false);
  cant::SetAppProperties(nullptr);
}

}  // namespace

namespace {

TEST_F(PianoRollTest, AProgramChangeIsDraggedAlongTheLaneInOneStep) {
  song_->SetSnapCommand(22406);  // quarters
  AddNote(0, 120, 60);
  CUndoTransaction* t = doc_->GetTransaction();
  t->Begin(44181);
  CMidiMeasure* m = track_->GetSystemMeasureAt(240, false);
  CMidiTrackEvent* change = InsertProgramChangeEvent(t, m, track_->GetInstrumentAt(0), 240, true, 12);
  t->End();
  ASSERT_NE(change, nullptr);
  Show();
  ASSERT_EQ(roll_->GetProgramLane().front()->GetRects().size(), 1u);
  const CPoint on(roll_->ModelToClient(240, 0).x, roll_->GetTopMargin() / 2 + 2);
  roll_->HoverAt(on);
  ASSERT_NE(roll_->GetHoverRect(), nullptr);
  EXPECT_EQ(roll_->GetHoverRect()->GetEvent(), change);
  EXPECT_EQ(roll_->GetHitPart(), 15);
  const size_t steps = doc_->GetUndoHistory().GetStepCount();
  roll_->OnLButtonDown(on);
  EXPECT_EQ(roll_->GetDragKind(), 44152);
  const CPoint to(roll_->ModelToClient(470, 0).x, on.y);
  roll_->OnMouseMove(0, to);
  EXPECT_EQ(roll_->GetDragValue(), 480);
  roll_->OnLButtonUp(to);
  EXPECT_EQ(doc_->GetUndoHistory().GetStepCount(), steps + 1);
  CMidiTrackEvent* moved = nullptr;
  for (CMidiMeasure* measure = track_->GetFirstMeasure(); measure; measure = measure->GetNext())
    for (CMidiTrackEvent* e : measure->GetEvents())
      if (e->GetStatus() == 0xC0) moved = e;
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->GetAbsoluteTime(), 480);
}

}  // namespace

namespace {

TEST_F(PianoRollTest, TheCursorShowsWhatAPressWouldDrag) {
  AddNote(0, 240, 60, 127);
  Show();
  const int32_t middle = (127 - 60) * 256 + 128;
  const double hz = roll_->GetHorizontalZoom();
  struct Case {
    CPoint at;
    Qt::CursorShape shape;
  } cases[] = {
      {roll_->ModelToClient(120, middle), Qt::SizeAllCursor},                                        // inside
      {{roll_->ModelToClient(0, middle).x + 1, roll_->ModelToClient(0, middle).y}, Qt::SizeHorCursor},  // start
      {{roll_->ModelToClient(240, middle).x - 1, roll_->ModelToClient(0, middle).y}, Qt::SizeHorCursor},
      {roll_->ModelToClient(120, (127 - 60) * 256), Qt::SizeVerCursor},                              // velocity
      {roll_->ModelToClient(120, (127 - 70) * 256 + 128), Qt::ArrowCursor},                          // nothing
      {{roll_->GetLeftMargin() + 1, roll_->ModelToClient(0, middle).y}, Qt::SizeHorCursor},          // header edge
  };
  ASSERT_GT(240 * hz, 10);
  for (const Case& c : cases) {
    roll_->HoverAt(c.at);
    roll_->UpdateCursor();
    EXPECT_EQ(roll_->cursor().shape(), c.shape) << c.at.x << "," << c.at.y;
  }
}

TEST_F(PianoRollTest, ABlackKeysMiddleLineDragsTheRowHeight) {
  for (int p = 60; p <= 64; ++p) AddNote((p - 60) * 120, 120, p);
  Show();
  const int w = roll_->GetLeftMargin();
  // Note 61 (C sharp): its row's middle line, in the right quarter of the keyboard.
  const int row = 127 - 61;
  const CPoint line(w - 5, roll_->ModelToClient(0, row * 256 + 128).y);
  roll_->HoverAt(line);
  EXPECT_EQ(roll_->GetArmedRowSeparator(), row + 1);
  roll_->UpdateCursor();
  EXPECT_EQ(roll_->cursor().shape(), Qt::SizeVerCursor);
  // In the black part of the key the press plays it instead.
  roll_->HoverAt({w / 2, line.y});
  EXPECT_EQ(roll_->GetArmedRowSeparator(), -1);
  // Dragging the line down makes the rows taller.
  const double before = roll_->GetVerticalZoom();
  roll_->HoverAt(line);
  roll_->OnLButtonDown(line);
  ASSERT_TRUE(roll_->IsSeparatorDragging());
  roll_->OnMouseMove(0, {line.x, line.y + 40});
  roll_->OnLButtonUp({line.x, line.y + 40});
  EXPECT_GT(roll_->GetVerticalZoom(), before);
}

}  // namespace

namespace {

TEST_F(PianoRollTest, AHoveredNoteTellsItsValueAndTheMouseTimeGoesToTheStatusBar) {
  AddNote(120, 240, 60);
  Show();
  const CPoint on = At(200, 60);
  roll_->HoverAt(on);
  roll_->UpdateHoverFeedback();
  ASSERT_NE(roll_->GetHoverRect(), nullptr);
  EXPECT_EQ(roll_->GetShownToolTip(), roll_->GetHoverRect()->GetEvent()->GetValueName());
  EXPECT_FALSE(roll_->GetShownToolTip().empty());
  roll_->HoverAt(At(200, 70));
  roll_->UpdateHoverFeedback();
  EXPECT_EQ(roll_->GetShownToolTip(), "");
  // The time under the mouse as the part writes times; left of the data it is 0.
  roll_->OnMouseMove(0, At(200, 70));
  EXPECT_EQ(roll_->GetMouseTimeText(), part_->FormatTime(200));
  roll_->OnMouseMove(0, {5, 200});
  EXPECT_EQ(roll_->GetMouseTimeText(), part_->FormatTime(0));
}

}  // namespace
