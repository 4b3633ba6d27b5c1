// "Track Properties", "Choose track to record", "System Settings" and "File Settings": the field
// rules, the steps their OK records on a real song, and the controls, offscreen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QApplication>
#include <QKeyEvent>

#include "../MidiEditorSong.h"
#include "TypeKeys.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/dialogs/TrackDialogs.h"

using namespace cant::midiedit;

namespace {

// Works the track, system and file dialogs by calling their handlers directly, and checks fields,
// song and undo steps. The text rules come first, on plain functions; the other tests each load a
// fresh EditorSong. The dialogs reach the song in two ways: the track and new-track dialogs record
// their own steps, while the system and file dialogs only collect values that the test passes to
// ApplySystemSettings or ApplyFileSettings. GetRefusedInputCount is a running total, so tests
// compare it with a value taken just before.
int CountEvents(CMidiTrack* track) {
  int n = 0;
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = track->GetNextMeasure(m))
    n += static_cast<int>(m->GetEvents().size());
  return n;
}

// Searches in measure order and skips events that are not notes. Returns null for a track without
// notes, so the caller has to check.
CMidiNote* FirstTrackNote(CMidiTrack* track) {
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = track->GetNextMeasure(m))
    for (CMidiTrackEvent* e : m->GetEvents())
      if (auto* n = dynamic_cast<CMidiNote*>(e)) return n;
  return nullptr;
}

using midieditor_test::Type;

TEST(TrackFields, TextsTheFieldsTakeAndRefuse) {
  // Far too many digits for any integer: each of the three rules has to refuse the text without
  // overflowing.
  const std::string huge(10 * 1024 * 1024, '7');
  struct Case {
    std::string text;
    bool transpose;
    bool tempo;
    bool timeBase;  // read on OK
  };
  // The first two flags are rules for text while it is typed, so an unfinished entry can pass: a
  // lone "-" may become "-12". Transpose ends at 64 on both sides, hence 64 passes and 65 fails.
  // The time base is read on OK and takes leading digits, so "1x" is read, while 0 and 40000 are
  // out of range.
  const Case cases[] = {
      {"", true, true, false},      {"-", true, false, false},   {"64", true, true, true},
      {"-64", true, false, false},  {"65", false, true, true},   {"-65", false, false, false},
      {"abc", false, false, false}, {"1x", false, false, true},  {"0", true, false, false},
      {"480", false, true, true},   {"40000", false, true, false}, {huge, false, false, false},
  };
  for (const Case& c : cases) {
    const std::string shown = c.text.size() > 20 ? "10 MB of digits" : c.text;
    EXPECT_EQ(IsTransposeTextAcceptable(c.text), c.transpose) << shown;
    EXPECT_EQ(IsTempoTextAcceptable(c.text), c.tempo) << shown;
    // 99 is a marker: a refused text must leave the output as it was.
    int32_t division = 99;
    EXPECT_EQ(ReadTimeBaseText(c.text, division), c.timeBase) << shown;
    if (!c.timeBase) EXPECT_EQ(division, 99) << shown;
  }
  EXPECT_EQ(ReadTransposeText("-12"), -12);
  EXPECT_EQ(ReadTransposeText("-"), 0);
  int32_t bpm = 0;
  // Reading is looser than typing: the table refuses "0" as tempo text, yet here it is read as 0.
  EXPECT_TRUE(ReadTempoText("0", bpm));
  EXPECT_EQ(bpm, 0);
  EXPECT_FALSE(ReadTempoText("abc", bpm));
  // Slower than 4 quarters a minute does not fit the three bytes of a tempo.
  EXPECT_EQ(TempoToMicroseconds(1), 0xFFFFFF);
  // Zero has no quarter length to divide out and gets the same slowest tempo.
  EXPECT_EQ(TempoToMicroseconds(0), 0xFFFFFF);
  // 60,000,000 microseconds a minute / 120 = 500,000. By the same sum 4 gives 15,000,000, which
  // fits three bytes, and 3 gives 20,000,000, which does not.
  EXPECT_EQ(TempoToMicroseconds(120), 500000);
}

TEST(TrackDialog, TypedTransposeBeyondTheRangeIsUndoneWithABeep) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiTrackDialog dialog(s.Track(1));
  QLineEdit* edit = dialog.GetTransposeEdit();
  edit->clear();
  // The 6 is taken; the 5 would make 65, over the limit of 64, so that one key is undone and "6"
  // remains.
  EXPECT_EQ(Type(edit, "65"), 1);
  EXPECT_EQ(edit->text(), "6");
  edit->setText("64");
  const int before = GetRefusedInputCount();
  // A step past the limit counts as refused input, just like a bad key, and leaves the value
  // alone.
  dialog.StepTranspose(1);
  EXPECT_EQ(GetRefusedInputCount(), before + 1);
  EXPECT_EQ(edit->text(), "64");
  dialog.StepTranspose(-1);
  EXPECT_EQ(edit->text(), "63");
  // A 10 MB paste and letters change nothing.
  edit->setText("5");
  EXPECT_EQ(Type(edit, "abc"), 3);
  // The selection makes the paste a replacement of the whole text; getting "5" back shows that the
  // old text was restored.
  edit->selectAll();
  edit->insert(QString(10 * 1024 * 1024, '9'));
  EXPECT_EQ(edit->text(), "5");
}

TEST(TrackDialog, OkRecordsOnlyWhatChanged) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiTrack* track = s.Track(1);
  CMidiNote* note = FirstTrackNote(track);
  ASSERT_NE(note, nullptr);
  // Read before the dialog runs, because the transposition changes this same note in place.
  const int32_t key = note->GetPitch();
  {
    CMidiTrackDialog dialog(track);
    // OK on untouched fields must leave the undo history empty.
    dialog.accept();
    EXPECT_EQ(s.Steps(), 0u);
  }
  {
    CMidiTrackDialog dialog(track);
    dialog.GetNameEdit()->setText("Melody");
    dialog.GetTransposeEdit()->setText("2");
    dialog.accept();
    // Two changed fields make two steps, the name first and the transposition after it.
    ASSERT_EQ(s.Steps(), 2u);
    EXPECT_EQ(s.history.GetStep(0)->GetDescriptionId(), kStrChangeStaffName);
    EXPECT_EQ(s.LastStep(), kStrTranspose);
    EXPECT_EQ(track->GetName(), "Melody");
    EXPECT_EQ(note->GetPitch(), key + 2);
  }
}

TEST(TrackDialog, TheConductorTrackOffersOnlyNameNewTrackAndEventList) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiTrack* conductor = s.Track(0);
  ASSERT_TRUE(conductor->IsConductor());
  CMidiTrackDialog dialog(conductor);
  // The controls carry their numeric ids as object names, which is how findChild reaches them.
  auto enabled = [&](const char* id) { return dialog.findChild<QWidget*>(id)->isEnabled(); };
  EXPECT_TRUE(enabled("20928"));
  EXPECT_TRUE(enabled("20487"));
  EXPECT_TRUE(enabled("20484"));
  for (const char* id : {"20486", "20485", "20488", "20935", "20942"}) EXPECT_FALSE(enabled(id)) << id;
  // The cross-check on an ordinary track: these controls are disabled because of the conductor,
  // not in general.
  CMidiTrackDialog normal(s.Track(1));
  for (const char* id : {"20486", "20485", "20488", "20935"})
    EXPECT_TRUE(normal.findChild<QWidget*>(id)->isEnabled()) << id;
}

TEST(TrackDialog, DuplicateNewAndDeleteAreOneStepEach) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiPart* part = s.song->GetPart(0);
  const int32_t tracks = part->GetTrackCount(false);
  CMidiTrack* source = s.Track(1);
  const int events = CountEvents(source);
  {
    CMidiTrackDialog dialog(source);
    dialog.GetNameEdit()->setText(QString::fromStdString(source->GetName()));
    dialog.OnDuplicateTrack();
  }
  ASSERT_EQ(part->GetTrackCount(false), tracks + 1);
  EXPECT_EQ(s.Steps(), 1u);
  EXPECT_EQ(s.LastStep(), kStrAddMidiTrack);
  // Indexes start at 0, so the old count is the index of a track added at the end.
  CMidiTrack* copy = part->GetTrack(static_cast<size_t>(tracks));
  EXPECT_EQ(CountEvents(copy), events);

  {
    CMidiTrackDialog dialog(copy);
    dialog.OnDeleteTrack();
    // The dialog must not hold on to a track that has left the part.
    EXPECT_EQ(dialog.GetTrack(), nullptr);
  }
  EXPECT_EQ(part->GetTrackCount(false), tracks);
  EXPECT_EQ(s.Steps(), 2u);
  EXPECT_EQ(s.LastStep(), kStrRemoveMidiTrack);
  // Undone, the copy is back with every event (tied notes included).
  s.history.Undo();
  ASSERT_EQ(part->GetTrackCount(false), tracks + 1);
  // The track is fetched by index again after the undo instead of going through the earlier
  // pointer.
  EXPECT_EQ(CountEvents(part->GetTrack(static_cast<size_t>(tracks))), events);
  // Redo takes the copy out again and adds no step of its own, so the new track below is the
  // third.
  s.history.Redo();
  EXPECT_EQ(part->GetTrackCount(false), tracks);

  {
    CMidiTrackDialog dialog(source);
    dialog.GetNameEdit()->setText("Added");
    dialog.OnNewTrack();
    // The dialog moves on to the track it has just made, and the typed name belongs to that one.
    ASSERT_NE(dialog.GetTrack(), source);
    EXPECT_EQ(dialog.GetTrack()->GetName(), "Added");
  }
  EXPECT_EQ(part->GetTrackCount(false), tracks + 1);
  EXPECT_EQ(s.Steps(), 3u);
}

TEST(NewTrackDialog, OneTallListOrTwoHandsWithTheLeftHandFollowing) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  {
    CMidiNewTrackDialog dialog(s.song.get(), false);
    EXPECT_TRUE(dialog.GetSecondList()->isHidden());
    EXPECT_TRUE(dialog.GetTwoHandsBox()->isHidden());
    // Every track but the tempo track, the first one chosen.
    EXPECT_EQ(dialog.GetFirstList()->count(), s.song->GetPart(0)->GetTrackCount(false) - 1);
    EXPECT_EQ(dialog.GetRecordTrack(), s.Track(1));
    EXPECT_EQ(dialog.GetFirstList()->currentRow(), 0);
  }
  CMidiNewTrackDialog dialog(s.song.get(), true);
  EXPECT_FALSE(dialog.GetSecondList()->isHidden());
  // One entry for each MIDI note number, 0 to 127; the split starts at 60, middle C.
  EXPECT_EQ(dialog.GetSplitCombo()->count(), 128);
  EXPECT_EQ(dialog.GetSplitCombo()->currentData().toInt(), 60);
  EXPECT_FALSE(dialog.GetSecondList()->isEnabled());
  dialog.GetTwoHandsBox()->setChecked(true);
  EXPECT_TRUE(dialog.GetSecondList()->isEnabled());
  // With two hands on, the lists are independent: moving the first list afterwards leaves the
  // second on row 2, which is track 3.
  dialog.GetSecondList()->setCurrentRow(2);
  dialog.GetFirstList()->setCurrentRow(1);
  EXPECT_EQ(dialog.GetRecordTrack(), s.Track(2));
  EXPECT_EQ(dialog.GetLeftHandTrack(), s.Track(3));
  // With two hands off, the second list follows the first to row 1, so both hands record to track
  // 2.
  dialog.GetTwoHandsBox()->setChecked(false);
  EXPECT_EQ(dialog.GetLeftHandTrack(), s.Track(2));
  EXPECT_EQ(dialog.GetSecondList()->currentRow(), 1);

  // Add Track: right after the chosen one, chosen at once, one step.
  dialog.GetNewTrackNameEdit()->setText("Right hand");
  dialog.OnAddTrack();
  EXPECT_EQ(s.Steps(), 1u);
  // Track 2 was chosen, so the new one becomes track 3 and stands in row 2; the tracks behind it
  // move up by one.
  EXPECT_EQ(s.Track(3)->GetName(), "Right hand");
  EXPECT_EQ(dialog.GetRecordTrack(), s.Track(3));
  EXPECT_EQ(dialog.GetFirstList()->currentRow(), 2);
}

TEST(SystemDialog, ShowsTheMeterAndAppliesAnotherInOneStep) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiSystem* system = s.song->GetPart(0)->GetFirstSystem();
  // Set directly on the system, without an undo step, so the single step counted below comes from
  // ApplySystemSettings.
  system->SetTimeSignature(6, 8, 24, 8);
  CMidiSystemDialog dialog(system);
  EXPECT_EQ(dialog.GetNumeratorCombo()->currentText(), "6");
  EXPECT_EQ(dialog.GetDenominatorCombo()->currentText(), "8");
  // The numerator is the index plus one, so index 2 is 3. The denominators are powers of two, so
  // index 2 is 4. Key index 9 gives key 2, seven less, because the list starts at the flat keys.
  dialog.GetNumeratorCombo()->setCurrentIndex(2);
  dialog.GetDenominatorCombo()->setCurrentIndex(2);
  dialog.GetKeyCombo()->setCurrentIndex(9);
  dialog.accept();
  EXPECT_EQ(dialog.GetNumerator(), 3);
  EXPECT_EQ(dialog.GetDenominator(), 4);
  EXPECT_EQ(dialog.GetKey(), 2);
  ASSERT_TRUE(ApplySystemSettings(system, nullptr, false, dialog.GetValues()));
  // Metre and key change together in a single step, which bears the key signature's name.
  EXPECT_EQ(s.Steps(), 1u);
  EXPECT_EQ(s.LastStep(), cant::midiedit::kStrChangeKeySignature);
  EXPECT_EQ(system->GetNumerator(), 3);
  EXPECT_EQ(system->GetDenominator(), 4);
  const auto* key = dynamic_cast<const CMidiMetaKeySignature*>(system->GetFirstKeySignatureEvent());
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetKey(), 2);
}

TEST(SystemDialog, TempoZeroBecomesOneAndFourHundredWidensTheBar) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiSystemDialog dialog(s.song->GetPart(0)->GetFirstSystem());
  QLineEdit* tempo = dialog.GetTempoEdit();
  tempo->setText("0");
  // The zero is corrected when the field is left; setText alone does not send this signal.
  Q_EMIT tempo->editingFinished();
  EXPECT_EQ(tempo->text(), "1");
  EXPECT_EQ(dialog.GetTempoBar()->minimum(), 1);
  tempo->clear();
  EXPECT_EQ(Type(tempo, "400"), 0);
  Q_EMIT tempo->editingFinished();
  EXPECT_EQ(dialog.GetTempo(), 400);
  // A scroll bar limits its value to its maximum, so the range has to grow to 400 before the bar
  // can show 400.
  EXPECT_EQ(dialog.GetTempoBar()->maximum(), 400);
  EXPECT_EQ(dialog.GetTempoBar()->value(), 400);
  // Letters are undone as they come.
  EXPECT_EQ(Type(tempo, "abc"), 3);
  EXPECT_EQ(tempo->text(), "400");
}

TEST(FileDialog, TimeBaseBelowOneOrWithoutDigitsIsRefusedAndChangesNothing) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiPart* part = s.song->GetPart(0);
  const int32_t division = s.song->GetDivision();
  CMidiFileDialog dialog(part);
  EXPECT_EQ(dialog.GetTimeBaseCombo()->currentText(), QString::number(division));
  // The song's tempo is the one it starts with.
  ASSERT_NE(FindFirstTempoEvent(s.song.get(), 0), nullptr);
  EXPECT_EQ(dialog.GetTempo(), FindFirstTempoEvent(s.song.get(), 0)->GetBpm());
  // Seven flats come before C in the list, so C has index 7.
  EXPECT_EQ(dialog.GetKeyCombo()->itemText(7), "key of C");
  QLineEdit* timeBase = dialog.GetTimeBaseCombo()->lineEdit();
  EXPECT_EQ(Type(timeBase, "abc"), 3);
  EXPECT_EQ(timeBase->text(), QString::number(division));
  timeBase->setText("0");
  const int before = GetRefusedInputCount();
  // Zero is refused at OK: one more refusal is counted, the dialog is not accepted and the song
  // keeps its division.
  dialog.accept();
  EXPECT_EQ(GetRefusedInputCount(), before + 1);
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(s.song->GetDivision(), division);

  // The same dialog goes on after the refusal; a valid time base lets OK through.
  timeBase->setText("240");
  dialog.GetTempoEdit()->setText("2");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.GetTimeBase(), 240);
  ASSERT_TRUE(ApplyFileSettings(part, nullptr, dialog.GetValues()));
  // The new time base and the new tempo share one step.
  EXPECT_EQ(s.Steps(), 1u);
  EXPECT_EQ(s.LastStep(), kStrChangeFileSettings);
  EXPECT_EQ(s.song->GetDivision(), 240);
  // Two quarters a minute is slower than a tempo event holds: the slowest one it can.
  const CMidiTempo* tempo = FindFirstTempoEvent(s.song.get(), 0);
  ASSERT_NE(tempo, nullptr);
  // 60,000,000 / 2 = 30,000,000 microseconds, more than the 16,777,215 that three bytes hold, so
  // the value is cut to that limit.
  EXPECT_EQ(tempo->GetMicroseconds(), 0xFFFFFF);
}

}  // namespace
