// The staff properties dialog: its enabling rules and scope, the type it opens on, and staff
// types applied in one step.
#include <gtest/gtest.h>

#include <QDialog>

#include "render/JustifyLineWidths.h"
#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "render/SystemLayout.h"
#include "score/tree/System.h"

#include "base/PropertiesOwner.h"
#include "score/model/StemChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "tools/properties/DrumSet.h"
#include "tools/properties/EngineDialogs.h"
#include "tools/properties/StaffProperties.h"
#include "undo/ops/ScoreFixture.h"

namespace {

using namespace properties;
using D = CStaffPropDlg;

TEST(StaffPropDlg, AllPartsAlwaysShowAndTheTypeSetsTheScopeUntilTheUserChoosesOne) {
  D dialog;
  dialog.visibility = true;
  dialog.ChooseScope(D::kAllParts);
  EXPECT_FALSE(dialog.IsEnabled(D::kHide));
  EXPECT_TRUE(dialog.IsEnabled(D::kShow));
  dialog.SetVisibilityChoice(0);
  EXPECT_EQ(dialog.visibilityChoice, 1);

  D fresh;
  fresh.scope = D::kCurrentLine;
  fresh.SetApplyStaffType(true);
  EXPECT_EQ(fresh.scope, D::kEntirePart);
  fresh.ChooseScope(D::kSystemOn);
  fresh.SetTypeIndex(7);
  EXPECT_EQ(fresh.scope, D::kSystemOn);
  EXPECT_TRUE(fresh.IsEnabled(D::kPercussionMap));
  EXPECT_FALSE(fresh.IsEnabled(D::kCustomTab));
  fresh.SetTypeIndex(4);
  EXPECT_TRUE(fresh.IsEnabled(D::kCustomTab));
  // Measures per line outside 1..20 keep the dialog open.
  fresh.setMeasures = true;
  fresh.measuresPerLine = 21;
  EXPECT_FALSE(fresh.Ok(nullptr, {}));
}

TEST(StaffPropDlg, TheDataLossQuestionStartsUntickedAndNoKeepsTheDialogOpen) {
  IPropertiesOwner preferences;
  preferences.CreatePreferenceSet(false);
  preferences.AddBool(D::kSettingNotifyDataLoss, false, true);
  D dialog;
  dialog.visibility = true;
  dialog.visibilityChoice = 0;
  int asked = 0;
  auto answer = [&](bool yes, bool tick) {
    return [&asked, yes, tick](const std::string& text, const std::string&, bool& dontAsk) {
      ++asked;
      EXPECT_FALSE(dontAsk);  // shown unticked
      EXPECT_NE(text.find("loss of notation"), std::string::npos);
      dontAsk = tick;
      return yes;
    };
  };
  EXPECT_FALSE(dialog.Ok(&preferences, answer(false, false)));
  EXPECT_TRUE(preferences.GetPrefBool(D::kSettingNotifyDataLoss));
  EXPECT_TRUE(dialog.Ok(&preferences, answer(true, true)));
  EXPECT_FALSE(preferences.GetPrefBool(D::kSettingNotifyDataLoss));
  EXPECT_TRUE(dialog.Ok(&preferences, answer(false, false)));  // not asked again
  EXPECT_EQ(asked, 2);
}

class StaffPropertiesApply : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override { BuildScore(); }
  CStaff* Staff(int s) { return parts[0]->GetSystemManager()->GetStaff(s); }
};

TEST_F(StaffPropertiesApply, OpeningTypes) {
  CStaff* staff = Staff(0);
  D tab;
  SetUpStaffDialog(tab, *staff, nullptr, true);
  EXPECT_TRUE(tab.applyStaffType);
  EXPECT_EQ(tab.typeIndex, 1);
  EXPECT_EQ(tab.visibilityChoice, 0);  // not picked on a line
  EXPECT_FALSE(tab.IsEnabled(D::kApplySpacing));

  // A two-line percussion staff: row 6, its map on the tab "2 lines".
  staff->ConvertToPercussionUndoable(nullptr);
  staff->SetLineParamsRangeUndoable(nullptr, 0, 3, 3, 32770, 2);
  D percussion;
  SetUpStaffDialog(percussion, *staff, staff->GetMeasureAt(0), false);
  EXPECT_EQ(percussion.typeIndex, 6);
  EXPECT_TRUE(percussion.linePresent);
  EXPECT_EQ(percussion.visibilityChoice, 1);
  EXPECT_EQ(percussion.PercussionMapLines(), 2);
  CDrumSetDlg map;
  map.lines = percussion.PercussionMapLines();
  map.staffMap = percussion.percussionMap;
  map.Open();
  EXPECT_EQ(CDrumSetDlg::TabText(map.lines - 1), "2 lines");
}

TEST_F(StaffPropertiesApply, TablatureSpacingBothWaysInOneStep) {
  CStaff* staff = Staff(1);
  D dialog;
  SetUpStaffDialog(dialog, *staff, nullptr, true);
  RoundTrip(kStepStaffProperties, [&] { ApplyStaffDialog(dialog, *staff, {}, transaction.get()); }, "to tablature");
  ASSERT_TRUE(staff->IsTablatureStaff());
  for (CMeasure* m : staff->GetMeasures()) {
    EXPECT_EQ(m->GetParam(CMeasure::kLineSpacing), 914);
    EXPECT_EQ(m->GetLineCount(), 6);
  }
  D back;
  SetUpStaffDialog(back, *staff, nullptr, false);
  EXPECT_EQ(back.typeIndex, 1);
  back.SetApplyStaffType(true);
  back.SetTypeIndex(0);
  RoundTrip(kStepStaffProperties, [&] { ApplyStaffDialog(back, *staff, {}, transaction.get()); }, "to normal");
  EXPECT_FALSE(staff->IsTablatureStaff());
  for (CMeasure* m : staff->GetMeasures()) EXPECT_EQ(m->GetParam(CMeasure::kLineSpacing), 457);
}

// "Minimize reformating": the part's lines keep the widths of their bar columns through a
// change of staff type.
TEST_F(StaffPropertiesApply, MinimizeReformatKeepsTheColumnWidthsOfEveryLine) {
  InstallPagination();
  CPart* part = parts[0];
  auto widths = [&] {
    part->Repaginate();
    CPartLines lines(*part);
    std::vector<std::vector<int32_t>> all;
    for (int32_t p = 0; p < lines.GetPageCount(); ++p)
      for (int32_t l = 0; l < lines.GetPageLayout(p)->GetLineCount(); ++l) {
        const CSystemLayout* line = lines.GetPageLayout(p)->GetLine(l);
        all.emplace_back();
        for (int32_t c = 0; c < line->GetColumnCount(); ++c) all.back().push_back(line->GetBarColumn(c)->GetWidth());
      }
    return all;
  };
  const auto before = widths();
  ASSERT_FALSE(before.empty());
  auto toTablature = [&](bool minimize) {  // one step, as the engine runs it
    D dialog;
    SetUpStaffDialog(dialog, *Staff(0), nullptr, true);
    StaffLine line;
    line.minimizeReformat = minimize;
    transaction->Begin(1);
    ApplyStaffDialog(dialog, *Staff(0), line, transaction.get());
    transaction->End();
  };
  toTablature(true);
  EXPECT_TRUE(Staff(0)->IsTablatureStaff());
  EXPECT_EQ(widths(), before);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_FALSE(Staff(0)->IsTablatureStaff());
  EXPECT_EQ(widths(), before);
}

// "Convert fingerings" off: a tablature staff changing its tablature kind is not first made
// a normal staff again.
TEST_F(StaffPropertiesApply, ConvertFingeringsDecidesWhetherATablatureGoesThroughANormalStaff) {
  CStaff* staff = Staff(1);
  D tab;
  SetUpStaffDialog(tab, *staff, nullptr, true);
  ApplyStaffDialog(tab, *staff, {}, nullptr);
  ASSERT_TRUE(staff->IsTablatureStaff());
  auto convert = [&](bool fingerings) {
    D dialog;
    SetUpStaffDialog(dialog, *staff, nullptr, true);
    EXPECT_TRUE(dialog.IsEnabled(D::kConvertFingerings));
    dialog.convertFingerings = fingerings;
    const int steps = history.GetUndoCount();
    ApplyStaffDialog(dialog, *staff, {}, transaction.get());
    EXPECT_EQ(history.GetUndoCount(), steps + 1);
    const size_t operations = history.GetStep(size_t(history.GetUndoCount()) - 1)->GetCount();
    EXPECT_EQ(history.Undo(), 1);
    return operations;
  };
  EXPECT_GT(convert(true), convert(false));
  EXPECT_TRUE(staff->IsTablatureStaff());
}

// "TAB..." on a staff with notes: each chord becomes fret numbers on strings that sound the
// keys it sounded, with its dots (the rests stay), in one step that undo takes back; a normal
// staff again, the fret numbers become noteheads of the same keys.
TEST_F(StaffPropertiesApply, NotesBecomeFretNumbersSoundingTheirKeysAndBack) {
  CStaff* staff = Staff(0);
  // The chord of a bar: its tag, its sorted keys, its dots.
  struct Chord {
    uint32_t tag = 0;
    std::vector<int32_t> keys;
    int32_t dots = -1;
    std::vector<int32_t> strings;  // of fret numbers, sorted
  };
  auto chordOf = [&](int32_t column) {
    Chord chord;
    for (CMeasureChunk* c : staff->GetMeasureAt(column)->GetChunks())
      if (auto* e = dynamic_cast<CVerticalEventChunk*>(c); e && e->GetVoiceChunk(0) && e->GetVoiceChunk(0)->HasContent()) {
        CDurationChunk* voice = e->GetVoiceChunk(0);
        std::vector<CNoteBaseChunk*> notes;
        voice->CollectNotes(notes);
        for (const CNoteBaseChunk* n : notes) {
          chord.keys.push_back(n->GetMidiKey(false));
          if (auto* fret = dynamic_cast<const CTabulatureNoteChunk*>(n)) chord.strings.push_back(fret->GetString());
        }
        std::sort(chord.keys.begin(), chord.keys.end());
        std::sort(chord.strings.begin(), chord.strings.end());
        chord.tag = voice->GetTag();
        chord.dots = voice->GetDots();
        break;
      }
    return chord;
  };
  // The treble bars (the later ones read in the bass clef lie below the guitar's strings).
  const std::vector<int32_t> expected = {67, 71, 74};
  for (int32_t column : {0, 1}) ASSERT_EQ(chordOf(column).keys, expected) << column;

  D tab;
  SetUpStaffDialog(tab, *staff, nullptr, true);
  RoundTrip(kStepStaffProperties, [&] { ApplyStaffDialog(tab, *staff, {}, transaction.get()); }, "notes to tablature");
  ASSERT_TRUE(staff->IsTablatureStaff());
  for (int32_t column = 0; column < 4; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(FirstStem(staff->GetMeasureAt(column)), nullptr) << "no notehead is left";
    EXPECT_NE(FirstRest(staff->GetMeasureAt(column)), nullptr);
    const Chord chord = chordOf(column);
    EXPECT_EQ(chord.tag, CTabulatureStemChunk::kTag);
    EXPECT_EQ(chord.dots, column % 2);
    if (column < 2) EXPECT_EQ(chord.keys, expected);
  }
  EXPECT_EQ(chordOf(0).strings, (std::vector<int32_t>{2, 3, 4})) << "frets 5, 4 and 3 close together";

  D back;
  SetUpStaffDialog(back, *staff, nullptr, false);
  back.SetApplyStaffType(true);
  back.SetTypeIndex(0);
  RoundTrip(kStepStaffProperties, [&] { ApplyStaffDialog(back, *staff, {}, transaction.get()); }, "notes to noteheads");
  EXPECT_FALSE(staff->IsTablatureStaff());
  for (int32_t column : {0, 1}) {
    const Chord chord = chordOf(column);
    EXPECT_EQ(chord.tag, CStemChunk::kTag) << column;
    EXPECT_EQ(chord.keys, expected) << column;
    EXPECT_EQ(chord.dots, column % 2) << column;
  }
}

TEST_F(StaffPropertiesApply, ACustomTablatureKeepsItsTuning) {
  CStaff* staff = Staff(1);
  D dialog;
  SetUpStaffDialog(dialog, *staff, nullptr, true);
  dialog.SetTypeIndex(4);  // "Custom TAB"
  dialog.customTab.stringCount = 4;
  const std::vector<int32_t> tuning = {62, 57, 52, 45};  // top string first
  std::copy(tuning.begin(), tuning.end(), dialog.customTab.notes.begin());
  RoundTrip(kStepStaffProperties, [&] { ApplyStaffDialog(dialog, *staff, {}, transaction.get()); }, "custom tab");
  ASSERT_TRUE(staff->IsTablatureStaff());
  const CMeasure* first = staff->GetMeasureAt(0);
  EXPECT_EQ(first->GetLineCount(), 4);
  // The string pitches read back from the bottom line up.
  EXPECT_EQ((std::vector<int32_t>{first->GetTabPitch(0, 0), first->GetTabPitch(1, 0), first->GetTabPitch(2, 0),
                                  first->GetTabPitch(3, 0)}),
            (std::vector<int32_t>{45, 52, 57, 62}));
  // Opened again: "Custom TAB" with the same tuning, top string first.
  D again;
  SetUpStaffDialog(again, *staff, nullptr, false);
  EXPECT_EQ(again.customTab.stringCount, 4);
  EXPECT_EQ(std::vector<int32_t>(again.customTab.notes.begin(), again.customTab.notes.begin() + 4), tuning);
}

TEST_F(StaffPropertiesApply, AChangedPercussionMapAndHidingFromTheLineOn) {
  CStaff* staff = Staff(0);
  D dialog;
  SetUpStaffDialog(dialog, *staff, staff->GetMeasureAt(2), false);
  dialog.percussionMap.SetAt(5, 12, 38);
  dialog.percussionMapChanged = true;
  dialog.visibility = true;
  dialog.visibilityChoice = 0;
  dialog.ChooseScope(D::kSystemOn);
  StaffLine line;
  line.firstColumn = 2;
  line.lastColumn = 3;
  for (CMeasure* m : staff->GetMeasures()) m->SetVisibleRaw(true);
  RoundTrip(kStepStaffProperties, [&] { ApplyStaffDialog(dialog, *staff, line, transaction.get()); }, "hide");
  EXPECT_EQ(staff->VoiceMap().At(5, 12), 38);
  EXPECT_TRUE(staff->GetMeasureAt(1)->IsVisible());
  EXPECT_FALSE(staff->GetMeasureAt(2)->IsVisible());
  EXPECT_FALSE(staff->GetMeasureAt(3)->IsVisible());
}

}  // namespace

namespace {

// The engine's staff dialog: run, and applied in one step while the document is busy; Cancel
// and the spacing button change nothing.
TEST_F(StaffPropertiesApply, TheEnginesStaffDialogAppliesInOneBusyStep) {
  using Pick = cant::view::IObjectPropertyDialogs;
  int answer = QDialog::Rejected;
  int runs = 0;
  properties::DialogRunners runners;
  runners.staff = [&](CStaffPropDlg& dialog) {
    ++runs;
    EXPECT_TRUE(dialog.applyStaffType);  // opened for a tablature
    return answer;
  };
  properties::CObjectPropertyDialogs dialogs(runners, nullptr);
  std::vector<bool> busy;
  const auto setBusy = [&busy](bool on) { busy.push_back(on); };
  CStaff* staff = Staff(1);
  Pick::StaffPick pick;
  pick.lineMeasure = staff->GetMeasureAt(0);
  const size_t steps = history.GetStepCount();
  for (int noChange : {int(QDialog::Rejected), int(CStaffPropDlg::kOpenSpacing)}) {
    answer = noChange;
    EXPECT_EQ(dialogs.EditStaff(*staff, pick, true, transaction.get(), setBusy),
              noChange == QDialog::Rejected ? Pick::kStaffCancelled : Pick::kStaffOpenSpacing);
  }
  EXPECT_EQ(history.GetStepCount(), steps);
  EXPECT_TRUE(busy.empty());
  EXPECT_FALSE(staff->IsTablatureStaff());
  answer = QDialog::Accepted;
  EXPECT_EQ(dialogs.EditStaff(*staff, pick, true, transaction.get(), setBusy), Pick::kStaffApplied);
  EXPECT_EQ(runs, 3);
  EXPECT_TRUE(staff->IsTablatureStaff());
  ASSERT_EQ(history.GetStepCount(), steps + 1);
  EXPECT_EQ(history.GetStep(history.GetStepCount() - 1)->GetDescriptionId(), kStepStaffProperties);
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  // Without a way to show the dialog nothing happens.
  properties::CObjectPropertyDialogs none({}, nullptr);
  EXPECT_EQ(none.EditStaff(*staff, pick, false, transaction.get(), setBusy), Pick::kStaffCancelled);
}

}  // namespace

namespace {

// "Percussion Map..." on its own: the map dialog of a percussion staff, shown with the staff's
// line count; a changed map is one step "Staff properties" that undo takes back; an unchanged
// map or a staff of another kind makes no step.
TEST_F(StaffPropertiesApply, ThePercussionMapOnItsOwnIsOneStep) {
  int runs = 0;
  bool change = false;
  properties::DialogRunners runners;
  runners.drumSet = [&](CDrumSetDlg& map) {
    ++runs;
    EXPECT_EQ(map.lines, 2);
    if (change) map.staffMap.SetAt(5, 12, 38);
    return true;
  };
  properties::CObjectPropertyDialogs dialogs(runners, nullptr);
  CStaff* staff = Staff(0);
  EXPECT_FALSE(dialogs.EditPercussionMap(*staff, transaction.get()));
  EXPECT_EQ(runs, 0);  // not a percussion staff
  staff->ConvertToPercussionUndoable(nullptr);
  staff->SetLineParamsRangeUndoable(nullptr, 0, 3, 3, 32770, 2);
  const size_t steps = history.GetStepCount();
  EXPECT_FALSE(dialogs.EditPercussionMap(*staff, transaction.get()));
  EXPECT_EQ(history.GetStepCount(), steps);
  change = true;
  const int32_t before = staff->VoiceMap().At(5, 12);
  ASSERT_NE(before, 38);
  RoundTrip(kStepStaffProperties, [&] { EXPECT_TRUE(dialogs.EditPercussionMap(*staff, transaction.get())); },
            "percussion map");
  EXPECT_EQ(runs, 2);
}

}  // namespace
