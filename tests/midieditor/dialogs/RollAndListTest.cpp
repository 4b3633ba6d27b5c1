// The piano roll and the event list side by side on the song of a score whose notes play
// other starts and lengths than they are written with (after-grace notes shorten the note
// before them, an arpeggio spreads its chord): in either time mode both windows show a note
// with the same start and length, editors opened on a row and left change nothing, and a
// roll drag undone and redone gives back both sets of values, which both windows show alike.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTableView>
#include <algorithm>
#include <array>
#include <compare>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/PropertiesOwner.h"
#include "midi/bridge/MidiChunkEdits.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/dialogs/EventListWindow.h"
#include "midieditor/dialogs/MidiEventDialog.h"
#include "midieditor/eventlist/MidiEventListBox.h"
#include "midieditor/eventlist/MidiEventListView.h"
#include "midieditor/views/MidiDrawables.h"
#include "midieditor/views/MidiPianoRoll.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "support/TestEnv.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/EngineFakes.h"

using cant::midieditor::CMidiPianoRoll;
using cant::midieditor::CMidiRect;

namespace {

// Both value sets of a note, as the song keeps them.
struct NoteValues {
  int32_t pitch, time, playedTime, duration, playedDuration, velocity, playedVelocity;
  bool operator==(const NoteValues&) const = default;
  auto operator<=>(const NoteValues&) const = default;
};
void PrintTo(const NoteValues& v, std::ostream* os) {
  *os << "{key " << v.pitch << ", time " << v.time << "/" << v.playedTime << ", length " << v.duration << "/"
      << v.playedDuration << ", velocity " << v.velocity << "/" << v.playedVelocity << "}";
}

class RollAndEventList : public ::testing::Test {
 protected:
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    InstallBridgeStaffServices();
    InstallScoreMidiBridge();
    EnableScoreMidiSync();
  }
  void TearDown() override {
    Close();
    SetMidiScoreBridge(nullptr);
    SetChunkMidiBridge(nullptr);
    SetScoreMidiSync(false);
    cant::SetAppProperties(nullptr);
  }

  void Close() {
    if (doc_) {
      doc_->RemoveView(list_.get());
      doc_->RemoveView(roll_.get());
    }
    roll_.reset();
    list_.reset();
    doc_.reset();
    song_ = nullptr;
    track_ = nullptr;
  }
  // The score of a file with the roll and the event list on its staff's track.
  void Open(const std::string& file) {
    Close();
    doc_ = std::make_unique<CCantorelle4Doc>();
    ASSERT_TRUE(doc_->OnOpenDocument((cant::test::TestDataDir() / "musicxml" / file).string()));
    song_ = doc_->GetMidi();
    ASSERT_NE(song_, nullptr);
    song_->FlushPendingUpdates(true);
    for (int i = 0; i < song_->GetPart(0)->GetTrackCount() && !track_; ++i)
      if (CMidiTrack* t = song_->GetPart(0)->GetTrack(static_cast<size_t>(i)); t->GetScoreStaff()) track_ = t;
    ASSERT_NE(track_, nullptr);
    roll_ = std::make_unique<CMidiPianoRoll>();
    roll_->resize(900, 620);
    doc_->AddView(roll_.get());
    roll_->SetTrack(track_);
    list_ = std::make_unique<CMidiEventListDocView>();
    list_->resize(640, 480);
    doc_->AddView(list_.get());
    list_->SetTrack(track_);
    SetMode(1);
  }
  void SetMode(int mode) {
    roll_->SetMode(mode);
    list_->SetMode(mode);
    doc_->UpdateMidiViews(nullptr, 0, nullptr);
  }
  CMidiEventListBox& Box() { return list_->GetForm()->GetListBox(); }

  std::vector<NoteValues> Notes() const {
    std::vector<NoteValues> out;
    for (CMidiMeasure* m = track_->GetFirstMeasure(); m; m = m->GetNext())
      for (CMidiTrackEvent* e : m->GetEvents())
        if (auto* n = dynamic_cast<CMidiNote*>(e); n && e->GetStatus() == 0x90)
          out.push_back({n->GetPitch(), n->GetAbsoluteTime(), n->GetAbsolutePlayedTime(), n->GetTiedDuration(0),
                         n->GetTiedDuration(1), n->GetVelocity(), n->GetPlayedVelocity()});
    // (Notes at one tick may come back from an undo or redo in another order.)
    std::sort(out.begin(), out.end());
    return out;
  }
  // The bars on both sides: the song's bars (and how many of the track's measures have no
  // notated partner) and the chunks of every notated measure of the part, by kind.
  struct Bars {
    int32_t midiSystems = 0, columns = 0, songLength = 0, unpartnered = 0;
    std::vector<std::map<uint32_t, int32_t>> chunks;
    bool operator==(const Bars&) const = default;
  };
  Bars TakeBars() const {
    Bars b;
    CMidiPart* part = song_->GetPart(0);
    b.midiSystems = part->GetSystemCount();
    b.songLength = part->GetLengthTicks();
    for (CMidiMeasure* m = track_->GetFirstMeasure(); m; m = m->GetNext()) b.unpartnered += !m->HasScorePartner();
    auto* score = dynamic_cast<CPart*>(part->GetScorePart());
    CSystemManager* grid = score ? score->GetSystemManager() : nullptr;
    if (!grid) return b;
    b.columns = grid->GetSystemCount();
    for (int32_t i = 0; i < grid->GetStaffCount(); ++i)
      for (CMeasure* m : grid->GetStaff(i)->GetMeasures()) {
        b.chunks.emplace_back();
        if (m) m->CountChunkTags(b.chunks.back());
      }
    return b;
  }
  // How many notes play another start or length than they are written with.
  int CountDiffering() const {
    int n = 0;
    for (const NoteValues& v : Notes()) n += v.time != v.playedTime || v.duration != v.playedDuration;
    return n;
  }

  // For every note row of the list: the roll's bar of that note starts and ends where the
  // list's Time and Duration cells say.
  void ExpectRollAndListAgree(const char* when) {
    SCOPED_TRACE(when);
    int compared = 0;
    for (int32_t row = 0; row < Box().GetRowCount(); ++row) {
      auto* note = dynamic_cast<CMidiNote*>(Box().GetRowEvent(row));
      if (!note || note->GetStatus() != 0x90 || note->GetTieNext()) continue;
      auto* bar = dynamic_cast<CMidiRect*>(note->FindViewRect(roll_.get()));
      ASSERT_NE(bar, nullptr) << "row " << row;
      ASSERT_NE(bar->GetBar(), nullptr);
      const int32_t start = bar->GetBar()->left + bar->left;
      EXPECT_EQ(Box().GetCellText(row, 2), song_->FormatTime(start)) << "row " << row;
      EXPECT_EQ(Box().GetCellText(row, 3), note->FormatTicks(bar->Width())) << "row " << row;
      ++compared;
    }
    EXPECT_GT(compared, 0);
  }

  IPropertiesOwner app_;
  std::unique_ptr<CCantorelle4Doc> doc_;
  CMidi* song_ = nullptr;
  CMidiTrack* track_ = nullptr;
  std::unique_ptr<CMidiPianoRoll> roll_;
  std::unique_ptr<CMidiEventListDocView> list_;
};

TEST_F(RollAndEventList, BothShowTheSameStartAndLengthInEitherTimeMode) {
  for (const char* file : {"24d-AfterGrace.xml", "32d-Arpeggio.xml"}) {
    SCOPED_TRACE(file);
    Open(file);
    ASSERT_GT(CountDiffering(), 0);
    for (int mode : {1, 0, 1}) {
      SetMode(mode);
      ExpectRollAndListAgree(mode == 1 ? "notated (time mode 1)" : "actual playback (time mode 0)");
    }
  }
}

// Copy as text gives the notated values, also while the list shows the actual playback.
TEST_F(RollAndEventList, CopyAsTextGivesTheNotatedValuesInEitherMode) {
  Open("24d-AfterGrace.xml");
  const std::array<std::string, 6> titles = {"Type", "Voice", "Time", "Duration", "Pitch", "Other..."};
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    SetMode(mode);
    int32_t row = 0;
    CMidiNote* note = nullptr;
    for (; row < Box().GetRowCount() && !note; ++row)
      if (auto* n = dynamic_cast<CMidiNote*>(Box().GetRowEvent(row)); n && n->GetTiedDuration(0) != n->GetTiedDuration(1))
        note = n;
    ASSERT_NE(note, nullptr);
    Box().ClearSelection();
    Box().SetSelected(row - 1, true);
    const std::string text = Box().CopyAsText(titles);
    EXPECT_NE(text.find("\t" + note->FormatTicks(note->GetTiedDuration(0)) + "\t"), std::string::npos) << text;
    EXPECT_EQ(text.find("\t" + note->FormatTicks(note->GetTiedDuration(1)) + "\t"), std::string::npos) << text;
  }
}

// Selecting a row opens editors holding what the row shows; selecting the next row applies
// them, which must leave every note as it was.
TEST_F(RollAndEventList, EditorsOpenedOnTheRowsAndLeftChangeNoNote) {
  Open("24d-AfterGrace.xml");
  const std::vector<NoteValues> before = Notes();
  const int steps = doc_->GetUndoHistory().GetUndoCount();
  QTableView* table = list_->GetForm()->GetTable();
  int opened = 0;
  for (int32_t row = 0; row < Box().GetRowCount(); ++row) {
    if (Box().GetRowEvent(row)->GetStatus() != 0x90) continue;
    table->selectRow(row);
    ASSERT_TRUE(Box().IsEditing());
    for (int column : {2, 3}) {
      auto* editor = qobject_cast<QLineEdit*>(list_->GetForm()->GetEditor(column));
      ASSERT_NE(editor, nullptr);
      EXPECT_EQ(editor->text().toStdString(), Box().GetCellText(row, column)) << "row " << row << " column " << column;
    }
    ++opened;
  }
  ASSERT_GE(opened, 2);
  table->clearSelection();
  Box().EndEdit(true);
  EXPECT_EQ(Notes(), before);
  EXPECT_EQ(doc_->GetUndoHistory().GetUndoCount(), steps);

  // The event dialog of a note shows the same and, confirmed as it is, changes nothing.
  for (int32_t row = 0; row < Box().GetRowCount(); ++row) {
    auto* note = dynamic_cast<CMidiNote*>(Box().GetRowEvent(row));
    if (!note || note->GetTiedDuration(0) == note->GetTiedDuration(1)) continue;
    CMidiEventDialog dialog(note, nullptr, false);
    auto* length = dialog.findChild<QLineEdit*>("6");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->text().toStdString(), Box().GetCellText(row, 3));
    dialog.accept();
    break;
  }
  EXPECT_EQ(Notes(), before);
}

// A length dragged in the roll, undone and redone: each time the song holds the notated and
// the played values of that moment, and the two windows show the same.
TEST_F(RollAndEventList, ADragUndoneAndRedoneRestoresBothValueSets) {
  Open("24d-AfterGrace.xml");
  const std::vector<NoteValues> before = Notes();
  ASSERT_GT(CountDiffering(), 0);
  CMidiNote* first = nullptr;
  for (CMidiTrackEvent* e : track_->GetFirstMeasure()->GetEvents())
    if (!first && e->GetStatus() == 0x90 && e->CanEdit(true)) first = dynamic_cast<CMidiNote*>(e);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->GetTiedDuration(0), first->GetTiedDuration(1));
  doc_->GetTransaction()->Begin(44153);
  ASSERT_TRUE(roll_->CommitNoteDrag(first, 44153, first->GetAbsoluteTime() + 3 * song_->GetDivision()));
  doc_->GetTransaction()->End();
  doc_->UpdateAllViews(nullptr, 0);
  const std::vector<NoteValues> dragged = Notes();
  ASSERT_NE(dragged, before);
  ExpectRollAndListAgree("after the drag");

  ASSERT_TRUE(roll_->UndoStep(false));
  EXPECT_EQ(Notes(), before);
  ExpectRollAndListAgree("after undo");
  SetMode(0);
  ExpectRollAndListAgree("after undo, actual playback");
  SetMode(1);

  ASSERT_TRUE(roll_->UndoStep(true));
  EXPECT_EQ(Notes(), dragged);
  ExpectRollAndListAgree("after redo");
}

// The end of the last note dragged past the last bar line: the bar the note now reaches is
// a new bar of the score, made in the drag's step, so undo takes it away again with the
// note's tied continuation (no bar and no note left that only the song knows), and redo
// brings both back. Dragged to the last bar line itself, it needs no new bar.
struct PastTheLastBar {
  const char* file;
  // Where the end goes, in quarters (divisions) after the last bar line.
  int beats;
  // Whether the notation rebuilt from the drag holds the note with exactly the dragged length
  // (the after-grace bar is rebuilt with its grace notes re-spaced; there only the bars and
  // undo and redo are checked).
  bool exactNote;
};
void PrintTo(const PastTheLastBar& c, std::ostream* os) { *os << c.file << " +" << c.beats; }
class RollDragPastTheLastBar : public RollAndEventList, public ::testing::WithParamInterface<PastTheLastBar> {};

TEST_P(RollDragPastTheLastBar, IsUndoneWithItsNewBarAndRedone) {
  Open(GetParam().file);
  const std::vector<NoteValues> before = Notes();
  const Bars barsBefore = TakeBars();
  ASSERT_EQ(barsBefore.unpartnered, 0);
  ASSERT_GT(barsBefore.columns, 0);
  CMidiNote* last = nullptr;
  for (CMidiMeasure* m = track_->GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* e : m->GetEvents())
      if (e->GetStatus() == 0x90 && e->CanEdit(true) && (!last || e->GetAbsoluteTime() >= last->GetAbsoluteTime()))
        last = dynamic_cast<CMidiNote*>(e);
  ASSERT_NE(last, nullptr);
  last = last->GetFirstTied();
  const int32_t lastTime = last->GetAbsoluteTime(), lastPitch = last->GetPitch();
  const int32_t end = barsBefore.songLength + GetParam().beats * song_->GetDivision();
  doc_->GetTransaction()->Begin(44153);
  ASSERT_TRUE(roll_->CommitNoteDrag(last, 44153, end));
  doc_->GetTransaction()->End();
  doc_->UpdateAllViews(nullptr, 0);
  const std::vector<NoteValues> dragged = Notes();
  const Bars barsDragged = TakeBars();
  ASSERT_NE(dragged, before);
  // The new bar is in the score too, and the note reaches into it.
  const int32_t barTicks = song_->GetPart(0)->GetLastSystem()->GetBarTicks();
  ASSERT_GT(barTicks, 0);
  const int32_t added = (GetParam().beats * song_->GetDivision() + barTicks - 1) / barTicks;
  EXPECT_EQ(barsDragged.columns, barsBefore.columns + added);
  EXPECT_EQ(barsDragged.midiSystems, barsBefore.midiSystems + added);
  EXPECT_EQ(barsDragged.unpartnered, 0);
  if (GetParam().exactNote) {
    // (The song's notes were built again from the notation.)
    EXPECT_TRUE(std::any_of(dragged.begin(), dragged.end(), [&](const NoteValues& v) {
      return v.pitch == lastPitch && v.time == lastTime && v.duration == end - lastTime;
    })) << ::testing::PrintToString(dragged) << " key " << lastPitch << " at " << lastTime << " to " << end;
  }
  ExpectRollAndListAgree("after the drag");

  const auto describe = [](const Bars& b) {
    return std::to_string(b.midiSystems) + " song bars, " + std::to_string(b.columns) + " columns, " +
           std::to_string(b.unpartnered) + " song-only measures, length " + std::to_string(b.songLength);
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(roll_->UndoStep(false));
    EXPECT_EQ(Notes(), before);
    EXPECT_TRUE(TakeBars() == barsBefore) << describe(TakeBars()) << " instead of " << describe(barsBefore);
    ExpectRollAndListAgree("after undo");

    ASSERT_TRUE(roll_->UndoStep(true));
    EXPECT_EQ(Notes(), dragged);
    EXPECT_TRUE(TakeBars() == barsDragged) << describe(TakeBars()) << " instead of " << describe(barsDragged);
    ExpectRollAndListAgree("after redo");
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RollDragPastTheLastBar,
                         ::testing::Values(PastTheLastBar{"24d-AfterGrace.xml", 1, false},
                                           PastTheLastBar{"21a-Chord-Basic.xml", 1, true},
                                           PastTheLastBar{"21a-Chord-Basic.xml", 5, true},
                                           PastTheLastBar{"21a-Chord-Basic.xml", 0, true}),
                         [](const ::testing::TestParamInfo<PastTheLastBar>& info) {
                           return std::string(info.param.file[1] == '4' ? "AfterGrace" : "Chord") + "Plus" +
                                  std::to_string(info.param.beats) + "Beats";
                         });

// A note drawn with the right button from inside the last bar to past its bar line: the
// bar it reaches is made in the score within the drawing's one step, and goes with it.
TEST_F(RollAndEventList, ANoteDrawnPastTheLastBarIsUndoneWithItsNewBar) {
  Open("21a-Chord-Basic.xml");
  const std::vector<NoteValues> before = Notes();
  const Bars barsBefore = TakeBars();
  const int32_t quarter = song_->GetDivision();
  ASSERT_EQ(barsBefore.songLength, 2 * quarter);
  song_->SetSnapCommand(22406);  // quarters
  const auto at = [this](int32_t time, int pitch) { return roll_->ModelToClient(time, (127 - pitch) * 256 + 128); };
  const int pitch = 67;  // free at the second beat, between the chord's keys
  roll_->HoverAt(at(quarter + 10, pitch));
  ASSERT_EQ(roll_->GetHoverRect(), nullptr);
  const auto steps = doc_->GetUndoHistory().GetUndoCount();
  roll_->OnRButtonDown(at(quarter + 10, pitch));
  roll_->OnMouseMove(0, at(3 * quarter + 10, pitch));
  roll_->OnRButtonUp(at(3 * quarter + 10, pitch));
  EXPECT_EQ(doc_->GetUndoHistory().GetUndoCount(), steps + 1);
  const std::vector<NoteValues> drawn = Notes();
  const Bars barsDrawn = TakeBars();
  EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [&](const NoteValues& v) {
    return v.pitch == pitch && v.time == quarter && v.duration == 2 * quarter;
  })) << ::testing::PrintToString(drawn);
  EXPECT_EQ(barsDrawn.columns, barsBefore.columns + 1);
  EXPECT_EQ(barsDrawn.midiSystems, barsBefore.midiSystems + 1);
  EXPECT_EQ(barsDrawn.unpartnered, 0);

  ASSERT_TRUE(roll_->UndoStep(false));
  EXPECT_EQ(Notes(), before);
  EXPECT_TRUE(TakeBars() == barsBefore);
  ASSERT_TRUE(roll_->UndoStep(true));
  EXPECT_EQ(Notes(), drawn);
  EXPECT_TRUE(TakeBars() == barsDrawn);
  ExpectRollAndListAgree("after redo");
}

}  // namespace
