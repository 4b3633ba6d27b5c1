// The Tempo dialog: the rate kept when the base note changes, the slider following the edit,
// presets without an entry, clamping, and the mark it shows.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

#include "ui/newdoc/TempoDialog.h"

namespace {

struct Preset {
  int unit, dots, rate;
};

CTempoDlgModel Opened(Preset p) {
  CTempoDlgModel m;
  m.unit = p.unit;
  m.dots = p.dots;
  m.rate = p.rate;
  m.Open();
  return m;
}

}  // namespace

TEST(TempoDialog, BaseNoteChangesKeepTheTempo) {
  struct Case {
    Preset preset;
    int to;  // entry: 0 eighth, 1 quarter, 2 dotted quarter, 3 half
    int rate;
  };
  const Case cases[] = {
      {{4, 0, 120}, 2, 80},   // quarter 120 -> dotted quarter
      {{5, 0, 90}, 3, 30},    // eighth 90 -> half: 23, clamped
      {{4, 0, 120}, 3, 60},   // quarter 120 -> half
      {{4, 0, 120}, 0, 200},  // quarter 120 -> eighth: 240, clamped
  };
  for (const Case& c : cases) {
    CTempoDlgModel m = Opened(c.preset);
    m.BaseNoteChanged(c.to);
    EXPECT_EQ(m.rate, c.rate) << c.to;
    EXPECT_EQ(m.GetEditText(), std::to_string(c.rate)) << c.to;
    m.Accept();
    EXPECT_EQ(m.unit * 256 + m.dots, (CTempoDlgModel::EntryData(c.to) & 0xFF) * 256 + (CTempoDlgModel::EntryData(c.to) >> 8));
  }
}

TEST(TempoDialog, EditSliderPresetsAndClamping) {
  CTempoDlgModel m = Opened({4, 0, 120});
  EXPECT_EQ(m.GetSelection(), 1);
  EXPECT_EQ(m.GetSliderPosition(), 12);
  m.EditChanged("84");
  EXPECT_EQ(m.rate, 84);
  EXPECT_EQ(m.GetSliderPosition(), 8);
  m.SliderMoved(15);
  EXPECT_EQ(m.GetEditText(), "150");
  EXPECT_EQ(m.rate, 150);
  struct Typed {
    const char* text;
    int rate;
  };
  for (const Typed& t : {Typed{"250", 200}, Typed{"10", 30}, Typed{"abc", 30}, Typed{"", 30}}) {
    m.EditChanged(t.text);
    m.Accept();
    EXPECT_EQ(m.rate, t.rate) << t.text;
  }
  m.EditChanged("199");
  EXPECT_EQ(m.rate, 199);
  EXPECT_EQ(m.GetSliderPosition(), 20);
  // A half with a dot has no entry: quarter is selected.
  CTempoDlgModel dotted = Opened({3, 1, 100});
  EXPECT_EQ(dotted.GetSelection(), 1);
  EXPECT_EQ(dotted.unit, 4);
  EXPECT_EQ(dotted.dots, 0);
  EXPECT_EQ(Opened({4, 1, 100}).GetSelection(), 2);
}

TEST(TempoDialog, TheWindowFollowsTheModel) {
  CTempoDlg dialog;
  dialog.Model().unit = 4;
  dialog.Model().dots = 0;
  dialog.Model().rate = 120;
  dialog.show();
  dialog.accept();  // opens the values first
  auto* notes = static_cast<QComboBox*>(dialog.Control(CTempoDlgModel::kIdBaseNote));
  auto* edit = static_cast<QLineEdit*>(dialog.Control(CTempoDlgModel::kIdEdit));
  auto* slider = static_cast<QSlider*>(dialog.Control(CTempoDlgModel::kIdSlider));
  ASSERT_TRUE(notes && edit && slider);
  EXPECT_EQ(notes->count(), 4);
  EXPECT_EQ(notes->itemText(2).toStdString(), "dotted quarter");
  EXPECT_EQ(notes->itemData(2).toInt(), 260);
  EXPECT_EQ(edit->text().toStdString(), "120");
  EXPECT_EQ(slider->value(), 12);
  slider->setValue(9);
  EXPECT_EQ(edit->text().toStdString(), "90");
  EXPECT_EQ(dialog.Mark()->GetRate(), 90);
  edit->setText("84");
  Q_EMIT edit->textEdited("84");
  EXPECT_EQ(slider->value(), 8);
  EXPECT_FALSE(dialog.Mark()->grab().isNull());
  EXPECT_EQ(dialog.Mark()->GetUnit(), 4);
}
