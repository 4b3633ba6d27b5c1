// The editors of an event's columns, "Event" and "Create New Event", on a real song.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <string>

#include "../MidiEditorSong.h"
#include "midi/events/MidiNote.h"
#include "midi/events/MidiParams.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/dialogs/MidiEventDialog.h"
#include "midieditor/dialogs/NewEventDialog.h"
#include "midieditor/eventlist/MidiEventListBox.h"
#include "midi/model/MidiSystem.h"
#include "midieditor/eventlist/MidiParamEditors.h"
#include "midieditor/eventlist/MidiParamText.h"

using namespace cant::midiedit;

namespace {

// Checks how typed or chosen values reach the events of a real song. The fixture loads the song
// and picks the first note of track 1, and the tests work on it at three levels: single column
// parameters read from text, the two dialogs, and the event list that inserts new events. Values
// come back from the note itself, while Steps and LastStep tell what was recorded for undo. The
// rule throughout is that an accepted edit is one step, and a refused or cancelled one changes
// nothing.
CMidiNote* FirstNote(CMidiTrack* track) {
  // Goes measure by measure in song order. The events are of mixed kinds, so the cast picks out
  // the notes.
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = track->GetNextMeasure(m))
    for (CMidiTrackEvent* e : m->GetEvents())
      if (auto* n = dynamic_cast<CMidiNote*>(e)) return n;
  return nullptr;
}

// GoogleTest builds this anew for every test, so each starts with its own song and an empty
// history.
class EventDialogs : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests may use note without
  // checking it.
  void SetUp() override {
    ASSERT_TRUE(s.loaded);
    note = FirstNote(s.Track(1));
    ASSERT_NE(note, nullptr);
  }
  cant::test::EditorSong s;
  // Points into the song, which owns it.
  CMidiNote* note = nullptr;
};

TEST_F(EventDialogs, TheAllowedCharactersOfTheColumns) {
  auto time = note->CreateParam(2);
  auto pitch = note->CreateParam(4);
  ASSERT_TRUE(time && pitch);
  EXPECT_EQ(AllowedCharacters(time.get()), "0123456789:");
  EXPECT_TRUE(IsCharacterAllowed("0123456789:", U':'));
  EXPECT_FALSE(IsCharacterAllowed("0123456789:", U'a'));
  // An empty list of characters means no limit, not that nothing is allowed.
  EXPECT_TRUE(IsCharacterAllowed("", U'a'));
  EXPECT_TRUE(IsCharacterAllowed("", U'\u00e9'));
  CMidiStringParam text("x", note, 5, "Text");
  EXPECT_EQ(AllowedCharacters(&text), "");
}

TEST_F(EventDialogs, TypedValuesAreReadOrRefusedWithTheParameterUnchanged) {
  auto time = note->CreateParam(2);
  // A typed view of the same parameter; the smart pointer still owns it.
  auto* timeValue = dynamic_cast<CMidiTimeParam*>(time.get());
  auto pitch = note->CreateParam(4);
  auto* pitchValue = dynamic_cast<CMidiNumericParam*>(pitch.get());
  ASSERT_TRUE(timeValue && pitchValue);
  const int32_t oldTime = timeValue->GetValue();
  const int32_t oldPitch = pitchValue->GetValue();
  struct Case {
    const char* what;
    CMidiParam* param;
    std::string text;
  };
  // Each text must be refused as a whole. "6x" may not pass as 6, 128 is one above the highest
  // key, and a huge row of digits may not overflow into a valid number.
  const Case refused[] = {{"letters as a time", time.get(), "abc"},
                          {"empty time", time.get(), ""},
                          {"10 MB paste", time.get(), std::string(10 * 1024 * 1024, '1')},
                          {"pitch above 127", pitch.get(), "128"},
                          {"letters as a pitch", pitch.get(), "6x"},
                          {"10 MB pitch", pitch.get(), std::string(10 * 1024 * 1024, '7')}};
  for (const Case& c : refused) {
    EXPECT_FALSE(ReadParamText(c.param, c.text)) << c.what;
    // Both values are checked in each case, so a refused text cannot alter the other parameter
    // either.
    EXPECT_EQ(timeValue->GetValue(), oldTime) << c.what;
    EXPECT_EQ(pitchValue->GetValue(), oldPitch) << c.what;
  }
  // Blanks around a number are skipped.
  ASSERT_TRUE(ReadParamText(pitch.get(), " 61 "));
  EXPECT_EQ(pitchValue->GetValue(), 61);
  // Keys also by the names the list shows.
  EXPECT_EQ(ParamText(pitch.get()), CMidiNote::FormatNoteName(61));
  // Letter case does not matter, and the octaves count from zero: 5 * 12 = 60.
  ASSERT_TRUE(ReadParamText(pitch.get(), "c-5"));
  EXPECT_EQ(pitchValue->GetValue(), 60);
  EXPECT_FALSE(ReadParamText(pitch.get(), "H-5"));
  EXPECT_EQ(pitchValue->GetValue(), 60);
  // The text counts bars and beats from one, BarBeatTickToTicks from zero, so 2:1 is bar 1, beat
  // 0.
  ASSERT_TRUE(ReadParamText(time.get(), "2:1:0000"));
  EXPECT_EQ(timeValue->GetValue(), s.song->BarBeatTickToTicks(1, 0, 0));
}

TEST_F(EventDialogs, OkAppliesTheEditorsAsOneStepAndCancelNothing) {
  const int32_t pitch = note->GetPitch();
  // The test raises the key by two, and 125 + 2 = 127 is the highest there is.
  ASSERT_LT(pitch, 126);
  {
    CMidiEventDialog dialog(note, nullptr, false);
    EXPECT_EQ(dialog.windowTitle(), "Note On");
    EXPECT_FALSE(dialog.GetDeleteButton()->isVisibleTo(&dialog));
    auto* edit = qobject_cast<QLineEdit*>(dialog.GetEditor(4));
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::number(pitch + 2));
    // The new value exists only in the editor so far, so leaving now must not touch the note or
    // the history.
    dialog.reject();
  }
  EXPECT_EQ(note->GetPitch(), pitch);
  EXPECT_EQ(s.Steps(), 0u);

  CMidiEventDialog dialog(note, nullptr, true);
  EXPECT_TRUE(dialog.GetDeleteButton()->isVisibleTo(&dialog));
  qobject_cast<QLineEdit*>(dialog.GetEditor(4))->setText(QString::number(pitch + 2));
  // Two columns are changed, yet OK must record them as one step.
  qobject_cast<QLineEdit*>(dialog.GetEditor(5))->setText("100");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(note->GetPitch(), pitch + 2);
  EXPECT_EQ(s.Steps(), 1u);
  EXPECT_EQ(s.LastStep(), 44149u);
}

TEST_F(EventDialogs, TheKindsOfANewEvent) {
  CNewEventChoices all = CNewEventChoices::ForTrack(s.Track(1), 0x7FFF);
  std::vector<int32_t> kinds;
  // The values are MIDI status bytes, in the order in which the dialog offers them.
  for (const CNewEventChoice& k : all.Kinds()) kinds.push_back(k.value);
  EXPECT_EQ(kinds, (std::vector<int32_t>{0x90, 0xB0, 0xF0, 0xF7, 0xC0, 0xA0, 0xD0, 0xE0, 0xFF}));
  EXPECT_EQ(all.Kinds().front().name, "Note On");

  // A song with a score partner: no note-off or system exclusive; its conductor track only
  // tempo and time signature.
  CNewEventChoices scored;
  scored.allowed = 0x7FFF & 0x01ED;
  scored.scored = true;
  for (const CNewEventChoice& k : scored.Kinds()) EXPECT_TRUE(k.value != 0xF0 && k.value != 0xF7) << k.name;
  CNewEventChoices conductor = scored;
  // Bit 0x0008 is also set in 0x01ED, so it survives the narrowing and leaves one kind, the meta
  // event.
  conductor.allowed &= 0x0008;
  conductor.restrictedMeta = true;
  ASSERT_EQ(conductor.Kinds().size(), 1u);
  EXPECT_EQ(conductor.Kinds()[0].value, 0xFF);
  std::vector<int32_t> metas;
  for (const CNewEventChoice& m : conductor.Subtypes(0xFF)) metas.push_back(m.value);
  // Meta type 81 is the tempo and 88 the time signature.
  EXPECT_EQ(metas, (std::vector<int32_t>{81, 88}));

  // Controllers: the named ones; meta types never "end of track".
  const auto controllers = all.Subtypes(0xB0);
  EXPECT_GT(controllers.size(), 50u);
  // Fewer than the 128 controller numbers, since those without a name are left out.
  EXPECT_LT(controllers.size(), 128u);
  for (const CNewEventChoice& m : all.Subtypes(0xFF)) EXPECT_NE(m.value, 47);
  EXPECT_TRUE(all.Subtypes(0xC0).empty());
}

TEST_F(EventDialogs, ProgramChangeEmptiesAndDisablesTheSubtypes) {
  CNewEventChoices choices = CNewEventChoices::ForTrack(s.Track(1), 0x7FFF);
  // Sets the kind that the dialog opens with, so the subtype list starts filled.
  choices.kind = 0xB0;
  CNewEventDialog dialog(choices);
  ASSERT_EQ(dialog.GetKindList()->currentItem()->text(), "Control Change");
  EXPECT_TRUE(dialog.GetSubtypeList()->isEnabled());
  EXPECT_GT(dialog.GetSubtypeList()->count(), 0);
  const auto found = dialog.GetKindList()->findItems("Program Change", Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  // Changing the current item is enough for the dialog to rebuild the subtypes; no click is
  // needed.
  dialog.GetKindList()->setCurrentItem(found[0]);
  EXPECT_EQ(dialog.GetSubtypeList()->count(), 0);
  EXPECT_FALSE(dialog.GetSubtypeList()->isEnabled());
  dialog.accept();
  EXPECT_EQ(dialog.GetChoices().kind, 0xC0);
  // With no subtype to choose, OK hands back 0 and not one left over from the controllers.
  EXPECT_EQ(dialog.GetChoices().subtype, 0);
}

TEST_F(EventDialogs, ANewNoteIsMiddleCOfOneBeatInOneStep) {
  CMidiEventListBox box;
  box.SetTrack(s.Track(1));
  // The rows are built here, so the list must be refilled after each change before they are
  // counted.
  box.RefillList();
  const int rows = box.GetRowCount();
  // Looks up the note's row, or -1 if the list does not show it, which the assertion then catches.
  const int noteRow = [&] {
    for (int i = 0; i < rows; ++i)
      if (box.GetRowEvent(i) == note) return i;
    return -1;
  }();
  ASSERT_GE(noteRow, 0);
  // The new event takes its time and instrument from the caret's row, as checked below.
  box.SetCaret(noteRow);
  auto* made = dynamic_cast<CMidiNote*>(box.InsertNewEvent(0x90, 0));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetPitch(), 60);
  EXPECT_EQ(made->GetVelocity(), 85);
  const CMidiSystem* system = made->GetSystem();
  ASSERT_NE(system, nullptr);
  // A beat in ticks: with 480 to the quarter and eighths as the beat, 480 * 4 / 8 = 240.
  EXPECT_EQ(made->GetDuration(), system->GetDivision() * 4 / system->GetDenominator());
  EXPECT_EQ(made->GetAbsoluteTime(), note->GetAbsoluteTime());
  EXPECT_EQ(made->GetInstrument(), note->GetInstrument());
  EXPECT_EQ(s.Steps(), 1u);
  EXPECT_EQ(s.LastStep(), 44181u);
  box.RefillList();
  EXPECT_EQ(box.GetRowCount(), rows + 1);

  // Nothing for system exclusive, nothing in mode 0.
  EXPECT_EQ(box.InsertNewEvent(0xF0, 0), nullptr);
  box.SetMode(0);
  EXPECT_EQ(box.InsertNewEvent(0x90, 0), nullptr);
  // Neither refused insertion left a step behind.
  EXPECT_EQ(s.Steps(), 1u);

  // Takes back the single step, and with it the new note. The mode has to return to 1 before the
  // refill, to match the first count.
  ASSERT_EQ(s.history.Undo(), 1);
  box.SetMode(1);
  box.RefillList();
  EXPECT_EQ(box.GetRowCount(), rows);
}

}  // namespace
