// "SELECT" and "PASTE SPECIAL": the time fields' rules, what OK marks and pastes on a real song,
// and the refused inputs, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

#include "../MidiEditorSong.h"
#include "TypeKeys.h"
#include "midi/file/MidiClipboard.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/dialogs/DialogFields.h"
#include "midieditor/dialogs/SelectPaste.h"

using namespace cant::midiedit;

namespace {

// Drives the selection and paste dialogs through their own widgets and then reads the result back
// from the song. Text and list rows go into the dialog, accept closes it, and its getters hand
// over the choice. The selection dialog's choice shows up as marks on the tracks, while the paste
// choice goes to ApplyPasteSpecial together with a filled clipboard. The dialog tests build a
// fresh EditorSong, so step counts start at zero, and they check that it loaded before using it.
// The time rules are tested first, without a song or a widget.
struct Counts {
  int events = 0;
  int marked = 0;
};

// Follows GetNextMeasure until it returns null. A track without measures gives 0 and 0, so a
// caller comparing the two counts must also check that there were events.
Counts CountMarks(CMidiTrack* track) {
  Counts c;
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = track->GetNextMeasure(m))
    for (CMidiTrackEvent* e : m->GetEvents()) {
      ++c.events;
      if (e->IsMarked()) ++c.marked;
    }
  return c;
}

using midieditor_test::Type;

TEST(SelectionTimes, FieldsSnapLimitAndKeepFromBeforeTo) {
  CSelectionTimes t;
  t.rangeEnd = 1000;
  t.step = 100;
  // Integer division rounds down to tens: 505 / 10 * 10 is 500. The second argument is ignored
  // here.
  t.snap = [](int32_t time, int32_t) { return time / 10 * 10; };
  t.LeaveFrom(505);
  EXPECT_EQ(t.from, 500);
  EXPECT_EQ(t.to, 500);  // To was empty: it follows
  // 2000 lies past rangeEnd and is cut to 1000. From is still 500, so the range does not count as
  // full although To is at its end.
  t.LeaveTo(2000);
  EXPECT_EQ(t.to, 1000);
  EXPECT_TRUE(t.IsFull() == false);
  t.LeaveTo(300);  // a To before From moves From
  EXPECT_EQ(t.from, 300);
  EXPECT_EQ(t.to, 300);
  t.StepTo(1);
  EXPECT_EQ(t.to, 400);
  // One step of 100 back from 50 would be -50; the result stops at 0.
  t.from = 50;
  t.StepFrom(-1);
  EXPECT_EQ(t.from, 0);
  t.SetFull(true);
  EXPECT_TRUE(t.IsFull());
  // Clearing the full range empties both ends; the 0 to 400 that stood before it is not restored.
  t.SetFull(false);
  EXPECT_EQ(t.from, 0);
  EXPECT_EQ(t.to, 0);
}

TEST(SelectionDialog, FullRangeWithOneVoiceMarksEveryEventOfTheChosenTracks) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiSelectionDialog dialog(s.song.get());
  QListWidget* tracks = dialog.GetTrackList();
  ASSERT_GE(tracks->count(), 3);
  EXPECT_EQ(dialog.GetVoiceList()->count(), 16);  // a song without score: channels
  EXPECT_TRUE(dialog.GetVoiceList()->isHidden());
  // Drops whatever the dialog chose on opening, so that row 1 is the sole chosen track.
  tracks->clearSelection();
  tracks->item(1)->setSelected(true);
  EXPECT_TRUE(dialog.GetFullBox()->isChecked());  // rows chosen with no range: the whole one
  dialog.GetAllVoicesBox()->click();
  EXPECT_FALSE(dialog.GetVoiceList()->isHidden());
  dialog.GetVoiceList()->item(1)->setSelected(true);
  dialog.GetVoiceList()->item(0)->setSelected(false);
  // Bit n of the mask stands for row n of the voice list: row 1 alone gives 1 << 1 = 2.
  EXPECT_EQ(dialog.GetVoiceMask(), 2u);
  dialog.accept();
  const Counts chosen = CountMarks(s.Track(1));
  // Without this check an empty track would pass the next comparison as 0 == 0.
  EXPECT_GT(chosen.events, 0);
  EXPECT_EQ(chosen.marked, chosen.events);
  EXPECT_EQ(CountMarks(s.Track(2)).marked, 0);
}

TEST(SelectionDialog, ToBeforeFromAndUntickingFull) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiSelectionDialog dialog(s.song.get(), s.Track(1));
  const int32_t beat = s.song->GetDivision();
  dialog.GetFromEdit()->setText(QString::fromStdString(s.song->FormatTime(4 * beat)));
  // setText does not emit editingFinished, so the signal is sent by hand to run the rules for
  // leaving the field.
  Q_EMIT dialog.GetFromEdit()->editingFinished();
  dialog.GetToEdit()->setText(QString::fromStdString(s.song->FormatTime(2 * beat)));
  Q_EMIT dialog.GetToEdit()->editingFinished();
  EXPECT_EQ(dialog.GetTimes().from, 2 * beat);
  EXPECT_EQ(dialog.GetTimes().to, 2 * beat);
  // One step is one beat here: To goes from 2 to 3 beats and From stays at 2.
  dialog.StepTo(1);
  EXPECT_EQ(dialog.GetTimes().to, 3 * beat);
  // A range with no track chosen takes the current track's row.
  ASSERT_EQ(dialog.GetTrackList()->selectedItems().size(), 1);
  EXPECT_TRUE(dialog.GetTrackList()->item(1)->isSelected());

  dialog.GetFullBox()->click();
  EXPECT_TRUE(dialog.GetFullBox()->isChecked());
  // The second click unticks the box, which clears the track rows as well as the times.
  dialog.GetFullBox()->click();
  EXPECT_EQ(dialog.GetTimes().from, 0);
  EXPECT_EQ(dialog.GetTimes().to, 0);
  EXPECT_TRUE(dialog.GetTrackList()->selectedItems().isEmpty());

  // Letters and a 10 MB paste change nothing.
  const QString before = dialog.GetFromEdit()->text();
  EXPECT_GT(Type(dialog.GetFromEdit(), "abc"), 0);
  // With everything selected, an accepted paste would replace the whole text.
  dialog.GetFromEdit()->selectAll();
  dialog.GetFromEdit()->insert(QString(10 * 1024 * 1024, 'x'));
  EXPECT_EQ(dialog.GetFromEdit()->text(), before);
}

TEST(PasteDialog, RepetitionsStayWithinOneToHundred) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiPasteDialog dialog(s.song->GetPart(0));
  dialog.SetTargetTrack(s.Track(2));
  // The target is set before Start, and the combo then shows that track.
  dialog.Start();
  EXPECT_EQ(dialog.GetTrackCombo()->currentData(), TrackItemData(s.Track(2)));
  QLineEdit* repetitions = dialog.GetRepetitionsEdit();
  dialog.StepRepetitions(-1);
  EXPECT_EQ(repetitions->text(), "1");
  repetitions->setText("100");
  dialog.StepRepetitions(1);
  EXPECT_EQ(repetitions->text(), "100");
  repetitions->clear();
  EXPECT_EQ(Type(repetitions, "0"), 1);
  // Each key is accepted although 5000 is over the limit; the choice read after OK is 100.
  EXPECT_EQ(Type(repetitions, "5000"), 0);
  EXPECT_EQ(Type(dialog.GetTimeEdit(), "abc"), 3);
  dialog.accept();
  EXPECT_EQ(dialog.GetChoice().repetitions, 100u);
  EXPECT_EQ(dialog.GetChoice().target, s.Track(2));
  EXPECT_EQ(dialog.GetChoice().pasteMode, 1);
  EXPECT_EQ(dialog.GetChoice().trackMode, 0);
}

TEST(PasteDialog, PastesTheChosenWayInOneStep) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiPart* part = s.song->GetPart(0);
  CMidiTrack* source = s.Track(1);
  CMidiTrack* target = s.Track(2);
  const int32_t bar = part->GetFirstSystem()->GetBarTicks();
  // Old marks go first, so that the copy holds only what is marked below: mark the first bar, take
  // the marks for the operation, then copy.
  s.song->UnmarkAll(true);
  source->MarkRange(0, bar, UINT32_MAX);
  source->TakeMarkForOperationAll(true);
  CMidiClipboard clipboard;
  ASSERT_TRUE(clipboard.CopyTrack(source));
  const int before = CountMarks(target).events;

  CMidiPasteDialog dialog(part);
  dialog.SetStartTime(bar);
  dialog.SetTargetTrack(target);
  dialog.SetTrackMode(1);
  // The user cannot change the track now, so the target is the one set above.
  dialog.EnableTrackChoice(false);
  dialog.Start();
  EXPECT_FALSE(dialog.GetTrackCombo()->isEnabled());
  dialog.GetRepetitionsEdit()->setText("2");
  dialog.accept();
  EXPECT_EQ(dialog.GetChoice().time, bar);
  // The dialog only collects the choice; this call changes the song, and both repetitions land in
  // one step.
  ASSERT_TRUE(ApplyPasteSpecial(clipboard, part, dialog.GetChoice()));
  EXPECT_EQ(s.Steps(), 1u);
  EXPECT_EQ(s.LastStep(), 44093u);
  EXPECT_GT(CountMarks(target).events, before);
}

}  // namespace
