// The start and end value dialog: its sliders' ordering, the defaults it restores and
// stores, and its result applied to one mark or to every mark of the kind in one step.
#include <gtest/gtest.h>

#include <memory>

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "score/model/MarkChunks.h"
#include "score/model/TempoChunks.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/tree/Staff.h"
#include "tools/properties/StartEndValues.h"
#include "tools/properties/MarkSettingsFixture.h"

namespace {

using properties::ApplyStartEndDialog;
using properties::SetUpStartEndDialog;

class StartEndValues : public properties_test::MarkSettingsFixture {
 protected:
  template <class Mark>
  Mark* OnStaff(Mark* mark, CStaff* staff) {
    mark->SetStaff(staff);
    return mark;
  }
  // Runs the dialog set up for the mark through `use`, then applies it as OK does.
  template <class Use>
  bool Run(CScoreObject& mark, Use use) {
    CDynaChunkPropDlg dialog;
    EXPECT_TRUE(SetUpStartEndDialog(dialog, mark, &settings, score));
    dialog.Open();
    use(dialog);
    dialog.Ok();
    return ApplyStartEndDialog(dialog, mark, &settings, score, transaction.get());
  }
};

TEST_F(StartEndValues, HairpinSlidersKeepTheirOrderOpeningOneWayClosingTheOther) {
  struct Case {
    int32_t kind;
    bool moveFirst;
    int32_t to;
    int32_t first, second;  // afterwards
  };
  // Both hairpins open at 50 -> 90 (an opening one) and 90 -> 50 (a closing one).
  const Case cases[] = {
      {1, true, 100, 100, 100},  // the start pushed above the end takes it along
      {1, false, 30, 30, 30},    // the end pulled below the start takes it down
      {1, true, 70, 70, 90},     // within the order nothing else moves
      {2, false, 120, 120, 120},
      {2, true, 20, 20, 20},
      {2, true, 200, 127, 50},  // the range ends at 127
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << ' ' << c.moveFirst << ' ' << c.to);
    CHairpinChunkData hairpin(++document.counter, c.kind);
    if (c.kind == 1)
      hairpin.SetVelocitiesRaw(50, 90);
    else
      hairpin.SetVelocitiesRaw(90, 50);
    CDynaChunkPropDlg dialog;
    ASSERT_TRUE(SetUpStartEndDialog(dialog, hairpin, &settings, score));
    EXPECT_EQ(dialog.title, cant::LoadString(61450));
    dialog.Open();
    if (c.moveFirst)
      dialog.SlideFirst(c.to);
    else
      dialog.SlideSecond(c.to);
    EXPECT_EQ(dialog.first, c.first);
    EXPECT_EQ(dialog.second, c.second);
  }
}

TEST_F(StartEndValues, ResetDefaultsWritesTheFactoryValuesOnlyOnOk) {
  settings.SetInt(1025, 30);
  settings.SetInt(1026, 100);
  auto* hairpin = OnStaff(new CHairpinChunkData(++document.counter, 1), Staff(0, 0));
  // Cancel: nothing is applied, nothing stored.
  {
    CDynaChunkPropDlg dialog;
    ASSERT_TRUE(SetUpStartEndDialog(dialog, *hairpin, &settings, score));
    EXPECT_EQ(dialog.defaultFirst, 30);
    dialog.ResetDefaults();
    EXPECT_EQ(dialog.first, hairpin->GetBeginValue());  // the sliders wait for "Back to default"
  }
  EXPECT_EQ(settings.GetInt(1025), 30);
  // OK without future default: the factory pair is stored, the hairpin takes the sliders.
  Run(*hairpin, [](CDynaChunkPropDlg& d) {
    d.ResetDefaults();
    d.BackToDefault();
  });
  EXPECT_EQ(settings.GetInt(1025), 40);
  EXPECT_EQ(settings.GetInt(1026), 110);
  EXPECT_EQ(hairpin->GetBeginValue(), 40);
  EXPECT_EQ(hairpin->GetEndValue(), 110);
  // With both, the chosen values win.
  Run(*hairpin, [](CDynaChunkPropDlg& d) {
    d.ResetDefaults();
    d.SlideFirst(60);
    d.SlideSecond(80);
    d.futureDefault = true;
  });
  EXPECT_EQ(settings.GetInt(1025), 60);
  EXPECT_EQ(settings.GetInt(1026), 80);
}

TEST_F(StartEndValues, ApplyToAllChangesEveryHairpinOfTheKindInOneStep) {
  auto* a = OnStaff(new CHairpinChunkData(++document.counter, 1), Staff(0, 0));
  auto* b = OnStaff(new CHairpinChunkData(++document.counter, 1), Staff(1, 0));
  auto* closing = OnStaff(new CHairpinChunkData(++document.counter, 2), Staff(0, 1));
  closing->SetVelocitiesRaw(90, 30);
  RoundTrip(
      CScore::kStepDynamicsProperties,
      [&] {
        Run(*a, [](CDynaChunkPropDlg& d) {
          d.SlideFirst(20);
          d.SlideSecond(120);
          d.applyToAll = true;
        });
      },
      "all hairpins");
  for (CHairpinChunkData* h : {a, b}) {
    EXPECT_EQ(h->GetBeginValue(), 20);
    EXPECT_EQ(h->GetEndValue(), 120);
  }
  EXPECT_EQ(closing->GetBeginValue(), 90);  // another kind
}

TEST_F(StartEndValues, ASlurWithNoneChecksOffItsExtensionAndStoresBitSeven) {
  auto* slur = OnStaff(new CSlurChunkData(++document.counter), Staff(0, 0));
  slur->SetExtendDuration(30);
  Run(*slur, [](CDynaChunkPropDlg& d) {
    EXPECT_TRUE(d.applyToAll);  // slurs start with "apply to all" ticked
    EXPECT_FALSE(d.IsShown(CDynaChunkPropDlg::kFirstSlider));
    EXPECT_TRUE(d.IsEnabled(CDynaChunkPropDlg::kSecondSlider));
    d.SetNone(true);
    EXPECT_FALSE(d.IsEnabled(CDynaChunkPropDlg::kSecondSlider));
    d.futureDefault = true;
    d.applyToAll = false;
  });
  EXPECT_EQ(settings.GetInt(1027), 30 | 0x80);
  EXPECT_TRUE(slur->IsExtendDurationOff());
  EXPECT_EQ(slur->GetExtendDurationValue(), 30);
}

TEST_F(StartEndValues, TempoWordsAndDynamicMarksOpenWithTheirDefaults) {
  // A word of tempo 0 plays at the score's default tempo: it opens with "Back to default"
  // ticked and that tempo on the slider, and OK keeps 0.
  auto* word = new CTempoSymbolChunk(++document.counter, 3);
  word->SetTempo(0);
  MeasureAt(parts[0], 1, 0)->AddChunk(word);
  {
    CDynaChunkPropDlg dialog;
    ASSERT_TRUE(SetUpStartEndDialog(dialog, *word, &settings, score));
    EXPECT_TRUE(dialog.none);
    EXPECT_EQ(dialog.second, score.ComputeDefaultTempo());
    EXPECT_EQ(dialog.noneText, cant::LoadString(63508));
  }
  EXPECT_TRUE(Run(*word, [](CDynaChunkPropDlg&) {}));
  EXPECT_EQ(word->GetStoredTempo(), 0);
  // Unticked, the slider's tempo is taken; "Reset Defaults" gives kind 3 its factory 90.
  Run(*word, [](CDynaChunkPropDlg& d) {
    d.SetNone(false);
    d.SlideSecond(72);
    d.ResetDefaults();
  });
  EXPECT_EQ(word->GetStoredTempo(), 72);
  EXPECT_EQ(settings.GetInt(1055), 90);

  // A dynamic mark of kind 5 ("p"): "Back to default" gives setting 1036, "Reset Defaults"
  // its factory 65.
  settings.SetInt(1036, 58);
  auto* dynamic = new CDynaSymbolChunk(++document.counter, 5);
  MeasureAt(parts[0], 2, 0)->AddChunk(dynamic);
  CDynaChunkPropDlg dialog;
  ASSERT_TRUE(SetUpStartEndDialog(dialog, *dynamic, &settings, score));
  dialog.BackToDefault();
  EXPECT_EQ(dialog.second, 58);
  dialog.ResetDefaults();
  dialog.BackToDefault();
  EXPECT_EQ(dialog.second, 65);
  dialog.applyToAll = false;
  RoundTrip(
      CScore::kStepDynamicSymbolProperties,
      [&] { ApplyStartEndDialog(dialog, *dynamic, &settings, score, transaction.get()); }, "volume");
  EXPECT_EQ(dynamic->GetVolume(), 65);
  EXPECT_EQ(settings.GetInt(1036), 65);
}

TEST_F(StartEndValues, TempoChangesTakeTheirKindsRangesAndResetValues) {
  struct Case {
    int32_t kind;
    int32_t low, high;
    uint32_t setting;
    int32_t start, end;
  };
  const Case cases[] = {{3, 100, 400, 1047, 100, 150}, {4, 15, 100, 1049, 100, 35}, {9, 15, 100, 1051, 100, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto* change = OnStaff(new CAccelerandoChunkData(++document.counter, c.kind), Staff(0, 0));
    Run(*change, [&](CDynaChunkPropDlg& d) {
      EXPECT_EQ(d.minimum, c.low);
      EXPECT_EQ(d.maximum, c.high);
      d.ResetDefaults();
      d.BackToDefault();
    });
    EXPECT_EQ(settings.GetInt(c.setting), c.start);
    EXPECT_EQ(settings.GetInt(c.setting + 1), c.end);
    EXPECT_EQ(change->GetBeginValue(), c.start);
    EXPECT_EQ(change->GetEndValue(), c.end);
  }
}

}  // namespace
