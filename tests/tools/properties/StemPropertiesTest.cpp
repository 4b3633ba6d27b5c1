// The note and rest properties dialog: which controls a note or rest shows, the amounts its
// tabs show and store, and its result applied in one step.
#include <gtest/gtest.h>

#include "base/PropertiesOwner.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/tree/Staff.h"
#include "tools/properties/ObjectProperties.h"
#include "tools/properties/StemProperties.h"
#include "undo/ops/ScoreFixture.h"

namespace {

using namespace properties;
using StemDlg = CStemPropDlg;

// Each test opens the dialog on a note or rest of a freshly built score through SetUpStemDialog
// and reads its controls and tabs. Where a result is stored, the test edits the dialog's fields,
// calls Ok, and then ApplyStemDialog writes the results to the score inside RoundTrip. The default
// amounts live in `settings`, which the dialog gets by address, so what it writes there can be
// read back afterwards.
class StemProperties : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override {
    BuildScore();
    settings.CreateInternalSet(false);
    for (uint32_t id : {1064u, 1065u, 1066u, 1068u}) settings.AddInt(id, false, StemDlg::FactoryByte(0));
    settings.SetInt(1064, 30);
    settings.SetInt(1065, 25);
  }
  // Keeps the dialog's order, so a place in this list is also the index ShowTab takes.
  std::vector<int32_t> TabKinds(const StemDlg& d) {
    std::vector<int32_t> kinds;
    for (const StemDlg::Tab& t : d.GetTabs()) kinds.push_back(t.kind);
    return kinds;
  }
  IPropertiesOwner settings;
};

TEST_F(StemProperties, ARestShowsOnlyItsFermataDurationAndDots) {
  CRestChunk* rest = FirstRest(MeasureAt(parts[0], 0, 0));
  StemDlg dialog(&settings);
  ASSERT_TRUE(SetUpStemDialog(dialog, *rest));
  // Comparing the whole list also proves that a rest has no other tab.
  EXPECT_EQ(TabKinds(dialog), std::vector<int32_t>{StemDlg::kFermata});
  for (int32_t hidden : {StemDlg::kNoteHead, StemDlg::kHalfBeam, StemDlg::kApplyToSimilar, StemDlg::kOrnamentGroup, StemDlg::kAccidentalUp})
    EXPECT_FALSE(dialog.IsShown(hidden)) << hidden;
  EXPECT_TRUE(dialog.IsShown(StemDlg::kDuration));
  EXPECT_TRUE(dialog.IsShown(StemDlg::kDots));
  // The index is one less than the duration code: a quarter is code 4 and index 3, a half code 3
  // and index 2.
  EXPECT_EQ(dialog.durationIndex, 3);  // a quarter rest
  // Without a fermata its controls stay disabled.
  EXPECT_FALSE(dialog.IsEnabled(StemDlg::kSlider));
}

TEST_F(StemProperties, NoteHeadAndHalfBeamDependOnTheNoteValue) {
  struct Case {
    int32_t code;
    bool beam;
    bool head, halfBeamShown, halfBeamEnabled;
  };
  const Case cases[] = {{2, false, false, false, false},  // a whole note: no head choice
                        {4, false, true, false, false},   // a quarter: no half beam
                        {5, true, true, true, true},      // an eighth with a beam
                        {5, false, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Each pass gives the same stem a new code, and a new dialog is opened on it because the
    // controls shown depend on that code.
    CStemChunk* stem = FirstStem(MeasureAt(parts[0], 0, 0));
    stem->SetDurationCode(c.code);
    StemDlg dialog(&settings);
    // The flag gets its final value only after SetUpStemDialog, so IsEnabled has to follow the
    // field as it stands when asked.
    dialog.stemHasBeam = false;
    ASSERT_TRUE(SetUpStemDialog(dialog, *stem->GetNotes().front()));
    dialog.stemHasBeam = c.beam;  // a beam of its own is made by the beaming tests
    EXPECT_EQ(dialog.IsShown(StemDlg::kNoteHead), c.head);
    EXPECT_EQ(dialog.IsShown(StemDlg::kHalfBeam), c.halfBeamShown);
    EXPECT_EQ(dialog.IsEnabled(StemDlg::kHalfBeam), c.halfBeamEnabled);
  }
}

TEST_F(StemProperties, TenutoAndFermataAmountsShowAndStoreAsTheyShould) {
  CStemChunk* stem = FirstStem(MeasureAt(parts[0], 1, 0));
  CStemArticulations marks = stem->GetArticulations();
  // The mark and its amount are separate bytes. The amount counts from 100: the stored 30 shows as
  // 130 in the tab.
  marks.bytes[CStemArticulations::kTenuto] = 1;
  marks.bytes[CStemArticulations::kTenutoPercent] = 30;
  stem->SetArticulations(marks);
  stem->SetFermata(-1);
  StemDlg dialog(&settings);
  ASSERT_TRUE(SetUpStemDialog(dialog, *stem->GetNotes().front()));
  EXPECT_EQ(TabKinds(dialog), (std::vector<int32_t>{StemDlg::kStaccato, StemDlg::kTenuto, StemDlg::kAccents, StemDlg::kFermata}));
  EXPECT_EQ(dialog.GetCurrentTab(), 1);  // the first tab whose mark the note carries
  EXPECT_EQ(dialog.CurrentTab()->value, 130);
  // This moves the current tab's slider, the tenuto one. The value has to survive the change of
  // tab below and is stored as 150 - 100 = 50.
  dialog.MoveSlider(150);
  // The fermata slider runs right to left: at its left end the edit shows 90.
  dialog.ShowTab(3);
  // MoveSlider takes a position, not a value: position 25 gives the value 90 here, so the two are
  // checked apart.
  dialog.MoveSlider(dialog.CurrentTab()->minimum);
  EXPECT_EQ(dialog.CurrentTab()->value, 90);
  EXPECT_EQ(dialog.SliderPosition(), 25);
  // Ok turns the tabs' values into the amounts GetResult returns by tab kind. The fermata's 90 is
  // stored as shown, without taking off 100.
  dialog.Ok();
  EXPECT_EQ(dialog.GetResult(StemDlg::kTenuto), 50);
  EXPECT_EQ(dialog.GetResult(StemDlg::kFermata), 90);
  // The new amounts are read back through `stem` afterwards, so RoundTrip has to end with the
  // change in place.
  RoundTrip(kStepProperties, [&] { ApplyStemDialog(dialog, *stem->GetNotes().front(), score, transaction.get()); },
            "amounts");
  EXPECT_EQ(stem->GetArticulations().bytes[CStemArticulations::kTenutoPercent], 50);
  EXPECT_EQ(stem->GetProperty(CDurationChunk::kFermataTempo), 90);

  // "Do not lengthen note duration." stores the amount with bit 7: 178.
  StemDlg again(&settings);
  // The second dialog starts from the amounts just applied, so its tenuto is 50 and the stored
  // byte becomes 128 + 50 = 178.
  ASSERT_TRUE(SetUpStemDialog(again, *stem->GetNotes().front()));
  again.ShowTab(1);
  again.SetDontUse(true);
  EXPECT_FALSE(again.IsEnabled(StemDlg::kSlider));
  // With this set, Ok also writes the amount to the settings, bit 7 included.
  again.CurrentTab()->futureDefault = true;
  again.Ok();
  EXPECT_EQ(again.GetResult(StemDlg::kTenuto), 178);
  EXPECT_EQ(settings.GetInt(1064), 178);
}

TEST_F(StemProperties, ResetDefaultsThenCancelLeavesTheFactoryAmount) {
  // Differs from the 25 given in SetUp, so the final 25 can only come from ResetDefaults.
  settings.SetInt(1065, 60);
  CStemChunk* stem = FirstStem(MeasureAt(parts[0], 2, 0));
  StemDlg dialog(&settings);
  ASSERT_TRUE(SetUpStemDialog(dialog, *stem->GetNotes().front()));
  dialog.ShowTab(2);
  ASSERT_EQ(dialog.CurrentTab()->kind, StemDlg::kAccents);
  // Goes back to the default in the settings, not the factory amount: 60 shows as 160.
  dialog.BackToDefault();
  EXPECT_EQ(dialog.CurrentTab()->value, 160);
  // Writes to the settings at once. Ok is never called here, so the reset doesn't depend on how
  // the dialog is closed.
  dialog.ResetDefaults();  // then Cancel
  EXPECT_EQ(settings.GetInt(1065), 25);
}

TEST_F(StemProperties, DurationDotsHeadAndOrnamentAccidentalsInOneStep) {
  CStemChunk* stem = FirstStem(MeasureAt(parts[0], 3, 0));
  CStemArticulations marks = stem->GetArticulations();
  // The turn is the ornament that brings up the two accidental controls checked below.
  marks.bytes[CStemArticulations::kTurn] = 1;
  stem->SetArticulations(marks);
  StemDlg dialog(&settings);
  CNoteChunk* note = stem->GetNotes().front();
  ASSERT_TRUE(SetUpStemDialog(dialog, *note));
  EXPECT_TRUE(dialog.IsShown(StemDlg::kAccidentalUp));
  EXPECT_TRUE(dialog.IsShown(StemDlg::kAccidentalDown));
  EXPECT_FALSE(dialog.IsEnabled(StemDlg::kApplyToSelected));  // the note is not selected
  dialog.durationIndex = 2;  // a half
  dialog.dots = 1;
  dialog.noteHead = 5;  // X
  // The choices aren't stored as they are: 2 above becomes the byte 32, and 1 below becomes 128.
  dialog.accidentalUp = 2;
  dialog.accidentalDown = 1;
  dialog.Ok();
  RoundTrip(kStepProperties, [&] { ApplyStemDialog(dialog, *note, score, transaction.get()); }, "note");
  EXPECT_EQ(stem->GetDurationCode(), 3);
  EXPECT_EQ(stem->GetDots(), 1);
  EXPECT_EQ(note->GetHeadKind(), 5);
  EXPECT_EQ(stem->GetArticulations().bytes[CStemArticulations::kUpperAccidental], 32);
  EXPECT_EQ(stem->GetArticulations().bytes[CStemArticulations::kLowerAccidental], 128);
}

}  // namespace
