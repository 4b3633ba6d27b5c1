// The small property dialogs: their conversions and rules, and each OK applied as one step
// that undo takes back.
#include <gtest/gtest.h>

#include <string>

#include "base/PropertiesOwner.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Staff.h"
#include "tools/properties/ObjectProperties.h"
#include "undo/ops/ScoreFixture.h"

namespace {

using namespace properties;

// Exercises the property dialogs as plain objects, without showing a window. The first tests call
// the conversions and the stored settings directly. The fixture tests fill a dialog from a score
// object with its SetUp function, edit the dialog's fields, and hand it to the matching Apply
// function inside RoundTrip. The score object changes only in that Apply call. A typed time
// signature needs Ok first, because Ok turns the text into the numerator and denominator that
// Apply uses.
TEST(ObjectPropertyDialogs, ArpeggioPlayValuesAndTrillExamples) {
  const std::pair<int32_t, int32_t> values[] = {{0, 0}, {32, 1}, {50, 2}, {64, 2}, {96, 3}, {128, 4}};
  for (const auto& [value, index] : values) {
    CArpeggioPropDlg dialog;
    dialog.SetPlayValue(value);
    EXPECT_EQ(dialog.playIndex, index) << value;
  }
  CArpeggioPropDlg middle;
  middle.SetPlayValue(50);
  EXPECT_EQ(middle.GetPlayValue(), 64);  // OK without a change writes 64

  struct Trill {
    int32_t level;
    std::array<int32_t, 5> examples;
  };
  // The expected examples start at four times the level and halve at each step, rounded up to an
  // even number. Level 5 gives 20, 10, 5 raised to 6, 2.5 raised to 4, and 1.25 raised to 2.
  for (const Trill& t : {Trill{5, {20, 10, 6, 4, 2}}, Trill{12, {48, 24, 12, 6, 4}}, Trill{1, {4, 2, 2, 2, 2}},
                         Trill{32, {128, 64, 32, 16, 8}}}) {
    CTrillPropDlg dialog;
    dialog.Slide(t.level);
    EXPECT_EQ(dialog.examples, t.examples) << t.level;
    EXPECT_EQ(dialog.shownLevel, t.level);
  }
}

TEST(ObjectPropertyDialogs, ResetDefaultsWritesAtOnceEvenWhenTheDialogIsCancelled) {
  IPropertiesOwner settings;
  settings.CreateInternalSet(false);
  settings.AddInt(kSettingArpeggio, false, 32);
  settings.AddInt(kSettingTrillLevel, false, 8);
  settings.SetInt(kSettingArpeggio, 96);
  settings.SetInt(kSettingTrillLevel, 20);
  CArpeggioPropDlg arpeggio(&settings);
  // Loads the value now stored, 96 and so index 3, not the 32 the setting was registered with.
  // Only ResetDefaults returns to 32.
  arpeggio.BackToDefault();
  EXPECT_EQ(arpeggio.playIndex, 3);
  arpeggio.ResetDefaults();  // then Cancel: nothing else runs
  EXPECT_EQ(settings.GetInt(kSettingArpeggio), 32);
  CTrillPropDlg trill(&settings);
  trill.BackToDefault();
  EXPECT_EQ(trill.level, 20);
  trill.ResetDefaults();
  EXPECT_EQ(settings.GetInt(kSettingTrillLevel), 8);
  trill.Slide(12);
  // With this flag set, Ok stores the level for later dialogs, so the setting goes from 8 to 12.
  trill.futureDefault = true;
  trill.Ok();
  EXPECT_EQ(settings.GetInt(kSettingTrillLevel), 12);
}

TEST(ObjectPropertyDialogs, TimeSignatureTexts) {
  struct Case {
    const char* text;
    int32_t numerator, denominator;  // from a previous 3/4
  };
  // A lone number n is read as n/n, so "16" gives 16/16, but "12" and "3" are refused. The symbols
  // "c" and "c|" are kept as 4/0 and 2/0, though a typed "3/0" is refused. Refused text leaves the
  // previous 3/4 in place.
  const Case cases[] = {{"12/8", 12, 8}, {"9/16", 9, 16}, {"+5/4", 5, 4}, {"c|", 2, 0},   {"16", 16, 16},
                        {"2", 2, 2},     {" 6/8 ", 6, 8}, {"c", 4, 0},    {"-3/4", 3, 4},  {"7/128", 7, 128},
                        {"6/5", 3, 4},   {"12", 3, 4},    {"3/0", 3, 4},  {"/4", 3, 4},    {"0/4", 3, 4},
                        {"5/256", 3, 4}, {"3", 3, 4}};
  for (const Case& c : cases) {
    CTimeSignaturePropertiesDlg dialog;
    dialog.numerator = 3;
    dialog.denominator = 4;
    dialog.Open();
    EXPECT_EQ(dialog.text, "3/4");
    dialog.text = c.text;
    dialog.Ok();
    EXPECT_EQ(dialog.numerator, c.numerator) << c.text;
    EXPECT_EQ(dialog.denominator, c.denominator) << c.text;
  }
  CTimeSignaturePropertiesDlg cut;
  cut.numerator = 2;
  cut.denominator = 0;
  cut.Open();
  EXPECT_EQ(cut.text, "C|");
}

class ObjectPropertiesApply : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override { BuildScore(); }
};

TEST_F(ObjectPropertiesApply, AKeyOfThreeFlatsBecomesTwoSharpsInOneStep) {
  DoChangeKeySignature(midKey, 3, CKeySignatureChunk::kFlats, true);
  CKeySignaturePropertiesDlg dialog;
  SetUpKeySignatureDialog(dialog, *midKey);
  // Flats sit below index 7 and sharps above it: three flats are 7 - 3 = 4, two sharps 7 + 2 = 9.
  EXPECT_EQ(dialog.index, 4);
  EXPECT_FALSE(dialog.hideChangeAtEnd);
  dialog.index = 9;
  dialog.hideChangeAtEnd = true;
  RoundTrip(kStepProperties, [&] { ApplyKeySignatureDialog(dialog, *midKey, transaction.get()); }, "key");
  EXPECT_EQ(midKey->GetCount(), 2);
  EXPECT_EQ(midKey->GetAccidentalKind(), 128);
  EXPECT_FALSE(midKey->GetCourtesy());
}

TEST_F(ObjectPropertiesApply, EachAcceptedTimeSignatureIsOneStepARefusedOneStillTakesTheFlag) {
  ASSERT_TRUE(midTime->GetCourtesy());
  CTimeSignaturePropertiesDlg dialog;
  SetUpTimeSignatureDialog(dialog, *midTime);
  EXPECT_EQ(dialog.text, "3/8");
  dialog.text = "12/8";
  dialog.Ok();
  RoundTrip(kStepProperties, [&] { ApplyTimeSignatureDialog(dialog, *midTime, transaction.get()); }, "12/8");
  EXPECT_EQ(midTime->GetNumerator(), 12);
  EXPECT_EQ(midTime->GetDenominator(), 8);
  SetUpTimeSignatureDialog(dialog, *midTime);
  // Ok refuses 6/5 and keeps the 12/8 just loaded, so this step changes only the courtesy flag,
  // the inverse of hideChangeAtEnd.
  dialog.text = "6/5";
  dialog.hideChangeAtEnd = true;
  dialog.Ok();
  RoundTrip(kStepProperties, [&] { ApplyTimeSignatureDialog(dialog, *midTime, transaction.get()); }, "refused");
  EXPECT_EQ(midTime->GetNumerator(), 12);
  EXPECT_EQ(midTime->GetDenominator(), 8);
  EXPECT_FALSE(midTime->GetCourtesy());
}

TEST_F(ObjectPropertiesApply, ATupletTypedWithDivisionZeroGetsOne) {
  auto* tuplet = new CTupletChunkData(++document.counter);
  tuplet->SetStaff(parts[0]->GetSystemManager()->GetStaff(0));
  tuplet->SetData(3, 2, "3:2");
  CTupletPropertiesDlg dialog;
  SetUpTupletDialog(dialog, *tuplet);
  EXPECT_EQ(dialog.division, 3);
  EXPECT_EQ(dialog.value, 2);
  EXPECT_FALSE(dialog.hideValueNumber);
  // A division of 0 is stored as 1. Hiding the value number drops the ":2" part, so the text
  // becomes "1" while the normal count stays 2.
  dialog.division = 0;
  dialog.hideValueNumber = true;
  dialog.hideSymbol = true;
  RoundTrip(kStepProperties, [&] { ApplyTupletDialog(dialog, *tuplet, score, transaction.get()); }, "tuplet");
  EXPECT_EQ(tuplet->GetActualCount(), 1);
  EXPECT_EQ(tuplet->GetNormalCount(), 2);
  EXPECT_EQ(tuplet->GetText(), "1");
  EXPECT_TRUE(tuplet->IsHidden());
}

}  // namespace
