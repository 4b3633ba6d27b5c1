// "Velocity and Duration": the scaling rules, the one step on a real song and the fields.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "../MidiEditorSong.h"
#include "midi/events/MidiNote.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/dialogs/VelocityDuration.h"

using namespace cant::midiedit;

namespace {

// Each case sends one value and factor through both functions, because the two share the rounding
// but not the limits: a velocity stays within 0 to 127, a duration is at least 1 and may pass 127.
TEST(VelocityDuration, ScalingRoundsAndKeepsTheLimits) {
  struct Case {
    int value;
    double factor;
    int velocity;
    int duration;
  };
  // 100 x 1.5 = 150 is cut to 127 as a velocity and kept as a duration. 1 x 0.5 rounds up to 1. 3
  // x 0.1 = 0.3 rounds down to velocity 0, while the duration is held at 1.
  const Case cases[] = {{100, 1.5, 127, 150}, {1, 0.5, 1, 1}, {60, 0.01, 1, 1}, {70, 2.0, 127, 140},
                        {64, 1.0, 64, 64},    {3, 0.1, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(ScaledVelocity(c.value, c.factor), c.velocity) << c.value << " x " << c.factor;
    EXPECT_EQ(ScaledDuration(c.value, c.factor), c.duration) << c.value << " x " << c.factor;
  }
}

TEST(VelocityDuration, TypedTexts) {
  EXPECT_TRUE(IsPercentTextAcceptable(""));
  EXPECT_TRUE(IsPercentTextAcceptable("150"));
  EXPECT_FALSE(IsPercentTextAcceptable("0"));
  EXPECT_FALSE(IsPercentTextAcceptable("abc"));
  // Ten million digits are still digits, so this text must be refused for its length or its value.
  EXPECT_FALSE(IsPercentTextAcceptable(std::string(10 * 1024 * 1024, '5')));
  // The start value 7 is none of the expected results, so a read that writes nothing would show.
  // Reading is more lenient than typing: "0" is raised to 1 and "250x" gives its leading 250,
  // while "x1" fails and leaves 250 standing.
  uint32_t p = 7;
  EXPECT_TRUE(ReadPercentText("0", p));
  EXPECT_EQ(p, 1u);
  EXPECT_TRUE(ReadPercentText("250x", p));
  EXPECT_EQ(p, 250u);
  EXPECT_FALSE(ReadPercentText("x1", p));
  EXPECT_EQ(p, 250u);

  // Unlike a percentage, a count of 0 is refused and leaves the 5 alone. Too large a count is
  // lowered to 100.
  uint32_t r = 5;
  EXPECT_FALSE(ReadRepetitionsText("0", r));
  EXPECT_FALSE(ReadRepetitionsText("", r));
  EXPECT_FALSE(ReadRepetitionsText("abc", r));
  EXPECT_EQ(r, 5u);
  EXPECT_TRUE(ReadRepetitionsText("100", r));
  EXPECT_EQ(r, 100u);
  EXPECT_TRUE(ReadRepetitionsText("5000", r));
  EXPECT_EQ(r, 100u);
}

TEST(VelocityDuration, TheMarkedNotesChangeInOneStepAndBothHundredRecordNothing) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiTrack* track = s.Track(1);
  CMidiNote* note = nullptr;
  // The break leaves just the inner loop, so the outer condition also tests for a found note. An
  // untied note is wanted because its tied duration is then its own.
  for (CMidiMeasure* m = track->GetFirstMeasure(); m && !note; m = track->GetNextMeasure(m))
    for (CMidiTrackEvent* e : m->GetEvents())
      if (auto* n = dynamic_cast<CMidiNote*>(e); n && !n->GetTiePrevious() && !n->GetTieNext()) {
        note = n;
        break;
      }
  ASSERT_NE(note, nullptr);
  s.song->UnmarkAll(true);
  note->Mark();

  EXPECT_FALSE(ApplyVelocityDuration(track, 100, 100));
  EXPECT_EQ(s.Steps(), 0u);

  // Both values are read before the change, since the expected ones are computed from them: 50
  // percent is the factor 0.5 and 200 percent doubles the duration.
  const int32_t velocity = note->GetPlayedVelocity();
  const int32_t duration = note->GetTiedDuration(0);
  ASSERT_TRUE(ApplyVelocityDuration(track, 50, 200));
  EXPECT_EQ(s.Steps(), 1u);
  EXPECT_EQ(s.LastStep(), 44200u);
  EXPECT_EQ(note->GetPlayedVelocity(), ScaledVelocity(velocity, 0.5));
  EXPECT_EQ(note->GetTiedDuration(0), duration * 2);
}

TEST(VelocityDuration, TheDialogUndoesAWrongCharacterAndRaisesZero) {
  CMidiVelocityDurationDialog dialog;
  EXPECT_EQ(dialog.GetVelocityEdit()->text(), "100");
  QLineEdit* edit = dialog.GetVelocityEdit();
  // As typed: each text as the field would hold it after a key.
  for (const char* text : {"", "2", "2a", "20", "200"}) {
    // QLineEdit's setText does not emit textEdited, so the signal a key press would cause is sent
    // by hand.
    edit->setText(text);
    Q_EMIT edit->textEdited(text);
  }
  EXPECT_EQ(edit->text(), "200");
  // "20" has to be accepted first: it is the text the field goes back to when "20a" is refused.
  edit->setText("20");
  Q_EMIT edit->textEdited("20");
  edit->setText("20a");
  Q_EMIT edit->textEdited("20a");
  EXPECT_EQ(edit->text(), "20");
  edit->setText("200");
  Q_EMIT edit->editingFinished();
  EXPECT_EQ(dialog.GetVelocityPercent(), 200u);
  dialog.GetDurationEdit()->setText("0");
  Q_EMIT dialog.GetDurationEdit()->editingFinished();
  EXPECT_EQ(dialog.GetDurationPercent(), 1u);
}

}  // namespace
