// A staff's edits of its selected events, handed to every bar, and the placement of the
// chunks of a kind brought in line over a part.
#include <gtest/gtest.h>

#include <vector>

#include "score/model/TextChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "undo/ops/ScoreFixture.h"

namespace {

class SelectionEditsTest : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override { BuildScore(); }
  CStaff* Staff0() { return parts[0]->GetSystemManager()->GetStaff(0); }
  template <class Edit>
  void Recorded(Edit edit, const char* what) {
    RoundTripInStep(edit, what);
  }
};

TEST_F(SelectionEditsTest, SelectedEventsJoinWithinTheirBarAndSplitAgain) {
  CMeasure* first = MeasureAt(parts[0], 0, 0);
  CMeasure* second = MeasureAt(parts[0], 1, 0);
  // The chord and the rest of the first bar, and the chord of the second bar, selected: only
  // the pair inside the first bar joins (a bar line is never crossed).
  FirstStem(first)->Select();
  FirstRest(first)->Select();
  FirstStem(second)->Select();
  Recorded([&](CUndoTransaction* t) { EXPECT_EQ(Staff0()->JoinSelectedVerticalEventsUndoable(t), 1); }, "join");
  ASSERT_EQ(first->CountVerticalEvents(), 1);
  EXPECT_EQ(second->CountVerticalEvents(), 2);
  std::vector<CVerticalEventChunk*> events;
  first->CollectVerticalEvents(events);
  EXPECT_EQ(events[0]->CountVoices(), 2);
  EXPECT_EQ(events[0]->GetPosition(), 2000);  // the first event takes the second's voices

  // Both voices selected: the event spreads them over events of their own again.
  FirstStem(first)->Select();
  FirstRest(first)->Select();
  Recorded([&](CUndoTransaction* t) { EXPECT_EQ(Staff0()->SplitSelectedVerticalEventsUndoable(t), 1); }, "split");
  EXPECT_EQ(first->CountVerticalEvents(), 2);
  events.clear();
  first->CollectVerticalEvents(events);
  for (CVerticalEventChunk* event : events) EXPECT_EQ(event->CountVoices(), 1);
  // An event of one voice does not split; nothing selected, nothing joins.
  Staff0()->GetSystemManager()->DeselectAll();
  FirstStem(second)->Select();
  EXPECT_EQ(Staff0()->SplitSelectedVerticalEventsUndoable(nullptr), 0);
  FirstStem(second)->Deselect();
  EXPECT_EQ(Staff0()->JoinSelectedVerticalEventsUndoable(nullptr), 0);
}

TEST_F(SelectionEditsTest, SelectedStemsOfTheStaffTakeArticulationsBarByBar) {
  CStemChunk* a = FirstStem(MeasureAt(parts[0], 0, 0));
  CStemChunk* b = FirstStem(MeasureAt(parts[0], 3, 0));
  CStemChunk* other = FirstStem(MeasureAt(parts[0], 2, 0));
  EXPECT_FALSE(Staff0()->SetSelectedArticulationUndoable(nullptr, 2, false));  // nothing selected
  a->Select();
  b->Select();
  // Each stem's change is a step of its own: both inside the caller's one step.
  Recorded([&](CUndoTransaction* t) { EXPECT_TRUE(Staff0()->SetSelectedArticulationUndoable(t, 2, false)); }, "tenuto");
  EXPECT_EQ(a->GetArticulations().Mark(CStemArticulations::kTenuto), 1);
  EXPECT_EQ(b->GetArticulations().Mark(CStemArticulations::kTenuto), 1);
  EXPECT_EQ(other->GetArticulations().Mark(CStemArticulations::kTenuto), 0);
  Recorded([&](CUndoTransaction* t) { Staff0()->ResetSelectedArticulationsUndoable(t); }, "reset");
  EXPECT_EQ(a->GetArticulations().Mark(CStemArticulations::kTenuto), 0);
  EXPECT_EQ(b->GetArticulations().Mark(CStemArticulations::kTenuto), 0);
}

TEST_F(SelectionEditsTest, TextsOfAPartTakeTheSmallestPlacementAmongThem) {
  const uint32_t high = 0x08800300, middle = 0x08800200, low = 0x08800100;
  std::vector<CTextChunk*> texts;
  const std::pair<int32_t, int32_t> where[] = {{0, 0}, {1, 1}, {3, 0}};  // (column, staff)
  const uint32_t placements[] = {high, middle, low};
  for (int i = 0; i < 3; ++i) {
    auto* text = new CTextChunk(++document.counter);
    text->SetLines(CTextLines("cantabile", 0));
    text->SetPositionRaw(4000);
    text->SetPlacementRaw(placements[i]);
    MeasureAt(parts[0], where[i].first, where[i].second)->AddChunk(text);
    texts.push_back(text);
  }
  texts[0]->Select();
  texts[2]->Select();
  CStaff* lower = parts[0]->GetSystemManager()->GetStaff(1);
  EXPECT_EQ(Staff0()->GetMinPlacement(CTextChunk::kTag, false), low);
  EXPECT_EQ(lower->GetMinPlacement(CTextChunk::kTag, false), middle);
  EXPECT_EQ(lower->GetMinPlacement(CTextChunk::kTag, true), CMeasure::kNoPlacement);
  struct Case {
    bool selectedOnly;
    std::vector<uint32_t> expected;  // the three texts afterwards
  };
  // The selected texts first (the unselected one keeps its place), then all of them.
  for (const Case& c : {Case{true, {low, middle, low}}, Case{false, {low, low, low}}}) {
    SCOPED_TRACE(c.selectedOnly);
    Recorded([&](CUndoTransaction* t) { EXPECT_TRUE(score.AlignPlacements(t, CTextChunk::kTag, c.selectedOnly)); },
             "align");
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(texts[i]->GetPlacement(), c.expected[i]) << i;
  }
  // No chunk of the kind anywhere: nothing to align.
  EXPECT_FALSE(score.AlignPlacements(nullptr, ruz::MakeTag("temk"), false));
}

TEST_F(SelectionEditsTest, RebuildingDeletesIncompleteMarksAndUnusableOnesGo) {
  InstallSpanningStaffServices();
  CStaff* staff = Staff0();
  CMeasure* first = MeasureAt(parts[0], 0, 0);
  CMeasure* third = MeasureAt(parts[0], 2, 0);
  const auto slur = [&](bool withEnd) {
    auto* mark = new CSlurChunkData(++document.counter);
    mark->SetStaff(staff);
    spanning::CreateAnchor(nullptr, *mark, *first, mark->GetStartAnchorTag(), ++document.counter, 1999);
    if (withEnd) spanning::CreateAnchor(nullptr, *mark, *third, mark->GetEndAnchorTag(), ++document.counter, 2001);
    return mark;
  };
  CSlurChunkData* whole = slur(true);
  slur(false);  // its end anchor is missing
  CBeamChunkData* lone = CBeamChunkData::Create(nullptr, staff, &document.counter);
  ASSERT_NE(lone, nullptr);
  lone->AssociateChunk(nullptr, FirstStem(MeasureAt(parts[0], 3, 0)));
  ASSERT_EQ(staff->GetSpanningMarks().size(), 3u);
  GetStaffServices()->UpdateSpanningMarks(*staff);  // the pieces as a loaded score has them
  Recorded([&](CUndoTransaction* t) { staff->RebuildSpanningMarksUndoable(t); }, "rebuild");
  ASSERT_EQ(staff->GetSpanningMarks().size(), 2u);
  EXPECT_EQ(staff->GetSpanningMarks()[0], whole);
  Recorded([&](CUndoTransaction* t) { staff->DeleteUnusableSpanningMarksUndoable(t); }, "unusable");
  ASSERT_EQ(staff->GetSpanningMarks().size(), 1u);
  EXPECT_EQ(staff->GetSpanningMarks()[0], whole);
  whole->Highlight();
  staff->UnhighlightSpanningMarks();
  EXPECT_FALSE(whole->IsHighlighted());

  // The MIDI loop asks each mark's performing group to take its notes again and queue its bars.
  struct CountingGroup : IChunkNoteGroup {
    int* rebuilds;
    int* updates;
    void UpdateMeasures() override { ++*updates; }
    void Rebuild() override { ++*rebuilds; }
    void SetScoreChunk(CDurationChunk*) override {}
    int32_t GetOrderingNumber() const override { return 0; }
    int32_t GetStartTime() const override { return 0; }
  };
  int rebuilds = 0, updates = 0;
  auto group = std::make_unique<CountingGroup>();
  group->rebuilds = &rebuilds;
  group->updates = &updates;
  whole->SetMidiGroup(std::move(group));
  staff->UpdateSpanningMarksMidi();
  EXPECT_EQ(rebuilds, 1);
  EXPECT_EQ(updates, 1);
}

}  // namespace
