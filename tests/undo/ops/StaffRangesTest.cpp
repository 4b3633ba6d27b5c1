// Edits over a range of a staff's bars or the whole staff, each one step that undoes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MusicPartFixture.h"

namespace {

// Applies range and whole-staff edits to a small part and compares the result bar by bar. Step
// opens a transaction around an edit, closes it and passes the whole to RoundTrip, after which the
// edit is still applied. Params then flattens one parameter of the staff into a vector, so a
// single comparison shows both the bars that changed and the neighbours that must not. Later steps
// in a test start from what earlier ones left.
class StaffRanges : public undo_test::MusicPartFixture {
 protected:
  // Begin and End sit inside the lambda given to RoundTrip, so the step is opened and closed as
  // part of what is round-tripped. The 1 given to Begin is the same one RoundTrip gets.
  template <class Edit>
  void Step(Edit edit, const char* what) {
    RoundTrip(1, [&] {
      transaction->Begin(1);
      edit();
      transaction->End();
    }, what);
  }
  static std::vector<int32_t> Params(CStaff* staff, int32_t index) {
    std::vector<int32_t> values;
    for (CMeasure* m : staff->GetMeasures()) values.push_back(m->GetParam(index));
    return values;
  }
};

TEST_F(StaffRanges, ParametersOfARangeOfBars) {
  CPart* part = MusicPart(1, 4);
  CStaff* staff = part->GetSystemManager()->GetStaff(0);
  const int32_t spacing = staff->GetMeasureAt(0)->GetParam(CMeasure::kLineSpacing);
  // A last index past the end stops at the last bar.
  Step([&] { staff->SetMeasureRangeParam(transaction.get(), 900, 1, 99); }, "line spacing");
  EXPECT_EQ(Params(staff, CMeasure::kLineSpacing), (std::vector<int32_t>{spacing, 900, 900, 900}));
  // Bars 1 to 2, both ends included, get 4 lines, pitch offset 32769 and hidden-line mask 2. Bars
  // 0 and 3 keep 5, 0x8000 and 0.
  Step([&] { staff->SetLineParamsRangeUndoable(transaction.get(), 1, 2, 4, 32769, 2); }, "lines");
  EXPECT_EQ(Params(staff, CMeasure::kLineCount), (std::vector<int32_t>{5, 4, 4, 5}));
  EXPECT_EQ(Params(staff, CMeasure::kPitchOffset), (std::vector<int32_t>{0x8000, 32769, 32769, 0x8000}));
  EXPECT_EQ(Params(staff, CMeasure::kHiddenLineMask), (std::vector<int32_t>{0, 2, 2, 0}));
}

TEST_F(StaffRanges, SpacingOfEveryBar) {
  CPart* part = MusicPart(1, 3);
  CStaff* staff = part->GetSystemManager()->GetStaff(0);
  // The arguments are space above, space below and line spacing, in that order; three different
  // values expose a swap.
  Step([&] { staff->SetSpacingUndoable(transaction.get(), 3000, 2500, 700); }, "spacing");
  EXPECT_EQ(Params(staff, CMeasure::kSpaceAbove), (std::vector<int32_t>{3000, 3000, 3000}));
  EXPECT_EQ(Params(staff, CMeasure::kSpaceBelow), (std::vector<int32_t>{2500, 2500, 2500}));
  EXPECT_EQ(Params(staff, CMeasure::kLineSpacing), (std::vector<int32_t>{700, 700, 700}));
}

TEST_F(StaffRanges, HiddenBarsShownWithRestsAndTheirSpacingFromTheFirstShownBar) {
  CPart* part = MusicPart(1, 4);
  CStaff* staff = part->GetSystemManager()->GetStaff(0);
  for (int32_t c : {0, 1}) {
    MeasureAt(part, c, 0)->SetVisibleRaw(false);
    // Emptied as well as hidden, so that showing the bar again has to supply a rest.
    MeasureAt(part, c, 0)->DeleteVerticalEventsUndoable(nullptr);
  }
  CMeasure* model = MeasureAt(part, 2, 0);
  model->SetParamRaw(CMeasure::kSpaceAbove, 1000);
  model->SetParamRaw(CMeasure::kSpaceBelow, 1100);
  model->SetParamRaw(CMeasure::kLineSpacing, 700);
  EXPECT_EQ(staff->GetFirstVisibleMeasure(), model);
  Step([&] { staff->CopyFirstVisibleSpacingToLeadingHidden(transaction.get()); }, "leading spacing");
  EXPECT_EQ(Params(staff, CMeasure::kSpaceAbove)[0], 1000);
  EXPECT_EQ(Params(staff, CMeasure::kSpaceBelow)[1], 1100);
  // Bars 0 and 1 take 700 from bar 2, the first shown one. Bar 3 keeps the default: the copy
  // reaches only the hidden bars ahead of the model.
  EXPECT_EQ(Params(staff, CMeasure::kLineSpacing), (std::vector<int32_t>{700, 700, 700, CMeasure::kDefaultLineSpacing}));

  Step([&] { staff->ShowMeasureRangeUndoable(transaction.get(), 0, 3, true); }, "show with rests");
  for (int32_t c = 0; c < 4; ++c) {
    EXPECT_TRUE(MeasureAt(part, c, 0)->IsVisible()) << c;
    // Only the bars that were hidden get a rest.
    EXPECT_EQ(MeasureAt(part, c, 0)->GetWholeMeasureRest() != nullptr, c < 2) << c;
  }
  Step([&] { staff->HideAllMeasuresUndoable(transaction.get()); }, "hide all");
  for (CMeasure* m : staff->GetMeasures()) EXPECT_FALSE(m->IsVisible());
}

TEST_F(StaffRanges, AVoiceDeletedInARangeOfBars) {
  CPart* part = MusicPart(1, 4);
  CStaff* staff = part->GetSystemManager()->GetStaff(0);
  Step([&] { staff->DeleteVoiceUndoable(transaction.get(), 0, MeasureAt(part, 1, 0), MeasureAt(part, 2, 0)); },
       "voice 0 of bars 2-3");
  std::vector<int32_t> events;
  for (CMeasure* m : staff->GetMeasures()) events.push_back(Events(m));
  // Both end bars are included, and each bar started with two events.
  EXPECT_EQ(events, (std::vector<int32_t>{2, 0, 0, 2}));
  // A bar of another staff: nothing.
  CPart* other = MusicPart(1, 1);
  const size_t steps = history.GetStepCount();
  transaction->Begin(1);
  staff->DeleteVoiceUndoable(transaction.get(), 0, MeasureAt(other, 0, 0), nullptr);
  transaction->End();
  EXPECT_EQ(Events(MeasureAt(part, 0, 0)), 2);
  // The step opened here may or may not be kept when nothing was edited, so one more step is
  // accepted.
  EXPECT_LE(history.GetStepCount(), steps + 1);
}

TEST_F(StaffRanges, AnchorsOutsideTheStaffsMusicComeBackToIt) {
  CPart* part = MusicPart(1, 4);
  CStaff* staff = part->GetSystemManager()->GetStaff(0);
  // Bar 1's chord at 2000, bar 4's rest at 20000: the slur starts before the one and ends
  // after the other.
  CSlurChunkData* slur = Slur(staff, MeasureAt(part, 0, 0), 1000, MeasureAt(part, 3, 0), 30000);
  Step([&] { staff->FixSpanAnchorsUndoable(transaction.get(), nullptr); }, "anchors");
  // The anchors land one unit outside the music: 2000 - 1 = 1999 and 20000 + 1 = 20001.
  EXPECT_EQ(slur->GetStartAnchor()->GetPosition(), 1999);
  EXPECT_EQ(slur->GetEndAnchor()->GetPosition(), 20001);
  // The slur was moved in place; no second mark was added.
  ASSERT_EQ(staff->GetSpanningMarks().size(), 1u);
}

}  // namespace
