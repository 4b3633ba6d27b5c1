// The "MIDI To RUZ" dialog: its rules keep the two quantum lists compatible, its results are
// the conversion's options, and the Qt dialog shows the logic's state by control id.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

#include "../file/SmfBytes.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/Midi.h"
#include "ui/midiscore/Midi2ScoreDialog.h"

namespace {

using Logic = CMidi2ScoreDialogLogic;

// GoogleTest builds a new fixture for each test, so `song` starts untouched every time. Tests that
// never call ReadFormat open the dialog logic on a song that no file was read into.
class DialogTest : public ::testing::Test {
 protected:
  // A song read from a file of the format (format 0: one track).
  void ReadFormat(uint16_t format) {
    using namespace cant::test;
    const Bytes notes = Cat({Vlq(0), {0x90, 60, 90}, Vlq(120), {0x80, 60, 0}});
    // Both files hold the same quarter note (120 ticks at division 120). In format 1 it sits in
    // the second track, after an empty one.
    const Bytes smf = format == 0 ? Smf(0, 120, {notes}) : Smf(1, 120, {Bytes{}, notes});
    CMidiFileReader reader("t.mid");
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(reader.ReadBytes(&song, smf.data(), smf.size()));
  }
  CMidi song;
};

TEST_F(DialogTest, OpeningChoosesSixteenthsNoteOffsOneVoiceThreeMeasures) {
  Logic logic(song, 2);
  logic.Open();
  EXPECT_EQ(logic.noteOn, 6);
  EXPECT_EQ(logic.duration, 6);
  EXPECT_EQ(logic.lengthSource, 0);
  EXPECT_EQ(logic.lengthFix, 2);
  EXPECT_FALSE(logic.lengthFixEnabled);
  EXPECT_EQ(logic.lengthLabel, "NoteOff");
  EXPECT_EQ(logic.maxVoices, 0);
  EXPECT_EQ(logic.measuresPerSystem, 3);
  EXPECT_EQ(logic.systemsPerPage, 0);
  EXPECT_EQ(logic.systemsEntries, (std::vector<std::string>{"Auto", "1", "2"}));
  EXPECT_FALSE(logic.tuplets);
  // The length fix can be chosen only while lengths come from the note durations, so one call
  // changes both the enabled state and the label.
  logic.OnLengthSource(1);
  EXPECT_TRUE(logic.lengthFixEnabled);
  EXPECT_EQ(logic.lengthLabel, "NoteDuration");
}

TEST_F(DialogTest, QuantumListsStayCompatible) {
  struct Case {
    bool changeNoteOn;  // else the duration list
    int32_t noteOn, duration, chosen;
    int32_t expectedNoteOn, expectedDuration;
  } cases[] = {
      {true, 6, 2, 5, 4, 3},   // "1/8 Triplet" over "1/2": "1/8" and "1/4"
      {true, 6, 5, 6, 6, 4},   // "1/16" over "1/8 Triplet": "1/16" and "1/8"
      {false, 3, 3, 8, 8, 8},  // duration "1/32" raises note-on "1/4"
      {false, 6, 6, 7, 7, 7},  // a triplet duration takes note-on to a triplet entry
      {true, 6, 6, 9, 9, 7},   // "1/32 Triplet" over "1/16": duration "1/16 Triplet"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.noteOn << " " << c.duration << " " << c.chosen);
    Logic logic(song);
    logic.Open();
    // The fields are set directly, past the handlers, so a case can start from a pair that breaks
    // the rules: 6 with 5 is a plain note-on over a triplet duration, and the handler has to mend
    // it.
    logic.noteOn = c.noteOn;
    logic.duration = c.duration;
    if (c.changeNoteOn) logic.OnNoteOnChanged(c.chosen);
    else logic.OnDurationChanged(c.chosen);
    EXPECT_EQ(logic.noteOn, c.expectedNoteOn);
    EXPECT_EQ(logic.duration, c.expectedDuration);
    // From entry 1 on, a higher index is a finer quantum, so this says that the duration grid is
    // never finer than the note-on grid.
    EXPECT_LE(logic.duration, logic.noteOn);
    EXPECT_EQ(Logic::IsTripletEntry(logic.noteOn), Logic::IsTripletEntry(logic.duration));
    EXPECT_EQ(logic.tuplets, Logic::IsTripletEntry(logic.noteOn));
  }
}

TEST_F(DialogTest, OneHundredTwentyEighthTicksNone) {
  Logic logic(song);
  logic.Open();
  // Entry 0 is no ordinary quantum: choosing it switches quantization off and takes the duration
  // list to 0 as well.
  logic.OnNoteOnChanged(0);
  EXPECT_TRUE(logic.noQuantization);
  EXPECT_FALSE(logic.quantizationEnabled);
  EXPECT_EQ(logic.noteOn, 0);
  EXPECT_EQ(logic.duration, 0);
  logic.OnNoQuantization(false);
  EXPECT_EQ(logic.noteOn, 6);
  EXPECT_EQ(logic.duration, 6);
}

TEST_F(DialogTest, QuantaInTicks) {
  song.SetDivision(120);
  // A quarter is 120 ticks. Entry 0 is 480 / 128 = 3.75, cut to 3; a triplet entry is two thirds
  // of the plain one before it, as 60 gives 40.
  const int32_t expected[] = {3, 480, 240, 120, 60, 40, 30, 20, 15, 10};
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(Logic::QuantumTicks(song, i), expected[i]) << i;
  // An index outside the list gives the ticks of entry 0.
  EXPECT_EQ(Logic::QuantumTicks(song, 42), 3);
}

TEST_F(DialogTest, ByChannelOnlyForFormatZeroFiles) {
  for (uint16_t format : {0, 1}) {
    // Both rounds read into the same song, so the parts of the first file have to go before the
    // second is read.
    song.RemoveAllParts();
    song.SetBuilt(true);
    ReadFormat(format);
    Logic logic(song);
    logic.Open();
    EXPECT_EQ(logic.byChannel, format == 0) << format;
    EXPECT_EQ(logic.byChannelEnabled, format == 0) << format;
  }
}

TEST_F(DialogTest, ResultsBecomeTheConversionOptions) {
  song.SetDivision(480);
  Logic logic(song);
  logic.Open();
  logic.OnLengthSource(1);
  logic.OnLengthFix(0);
  logic.maxVoices = 2;
  logic.measuresPerSystem = 0;
  // Entry 4 is coarser than the note-on's 6 and also plain, so note-on stays: at division 480 the
  // grids are 1920 / 16 = 120 and 1920 / 8 = 240.
  logic.OnDurationChanged(4);
  const MidiToScoreOptions options = logic.GetOptions();
  EXPECT_EQ(options.startGrid, 120);
  EXPECT_EQ(options.durationGrid, 240);
  EXPECT_EQ(options.lengthSource, 1);
  EXPECT_EQ(options.lengthFix, 0);
  EXPECT_EQ(options.maxVoice, 2);
  EXPECT_EQ(options.columnsPerLine, 0);
  EXPECT_FALSE(options.splitByChannel);
}

TEST_F(DialogTest, QtDialogShowsTheLogicByControlId) {
  Logic logic(song);
  CMidi2ScoreDialog dialog(logic);
  auto* noteOn = qobject_cast<QComboBox*>(dialog.Control(Logic::kNoteOnList));
  auto* duration = qobject_cast<QComboBox*>(dialog.Control(Logic::kDurationList));
  auto* none = qobject_cast<QCheckBox*>(dialog.Control(Logic::kNone));
  auto* tuplets = qobject_cast<QCheckBox*>(dialog.Control(Logic::kTuplets));
  auto* label = qobject_cast<QLabel*>(dialog.Control(Logic::kLengthLabel));
  auto* shorten = qobject_cast<QRadioButton*>(dialog.Control(Logic::kShorten));
  auto* byDuration = qobject_cast<QRadioButton*>(dialog.Control(Logic::kNoteDuration));
  // qobject_cast gives null for a missing control or one of another class, so this stops the test
  // before any pointer is used.
  ASSERT_TRUE(noteOn && duration && none && tuplets && label && shorten && byDuration);
  EXPECT_EQ(noteOn->currentText(), "1/16");
  EXPECT_EQ(label->text(), "NoteOff");
  EXPECT_FALSE(shorten->isEnabled());
  EXPECT_FALSE(tuplets->isEnabled());
  byDuration->click();
  EXPECT_EQ(label->text(), "NoteDuration");
  EXPECT_TRUE(shorten->isEnabled());
  duration->setCurrentIndex(2);
  // The handler corrects the very list being changed: entry 5 over duration 2 ends as 4 and 3, and
  // both combo boxes must follow.
  noteOn->setCurrentIndex(5);
  EXPECT_EQ(noteOn->currentText(), "1/8");
  EXPECT_EQ(duration->currentText(), "1/4");
  noteOn->setCurrentIndex(0);
  EXPECT_TRUE(none->isChecked());
  EXPECT_FALSE(noteOn->isEnabled());
  EXPECT_EQ(duration->currentText(), "1/128");
}

// Each of the three lists of choices carries a label that names it and leads to it.
TEST_F(DialogTest, ListsCarryLabelsThatLeadToThem) {
  Logic logic(song);
  CMidi2ScoreDialog dialog(logic);
  const std::pair<int32_t, QString> lists[] = {
      {Logic::kVoicesList, "Voices"}, {Logic::kMeasuresList, "Bars per line"}, {Logic::kSystemsList, "Lines per page"}};
  for (const auto& [id, text] : lists) {
    QWidget* list = dialog.Control(id);
    // This must come before the search: a label without a buddy returns null and would match a
    // null list.
    ASSERT_NE(list, nullptr) << id;
    const QLabel* found = nullptr;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
      if (label->buddy() == list) found = label;
    ASSERT_NE(found, nullptr) << id;
    // The '&' marks the shortcut letter in a label's text; text() returns a copy, so removing it
    // leaves the label as it is.
    EXPECT_EQ(found->text().remove('&'), text);
  }
}

}  // namespace
