// The grid's loops over the selected stems and events, on real stems, recorded in one step
// that undo takes back byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "score/spanning/LongChunk.h"
#include "score/spanning/OssiaChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Staff.h"
#include "undo/ops/ScoreFixture.h"

namespace {

class GridLoopsTest : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override { BuildScore(); }
  CSystemManager* Grid() { return parts[0]->GetSystemManager(); }
};

TEST_F(GridLoopsTest, SelectedStemsFlipAndUndoBringsThemBack) {
  CStemChunk* chosen = FirstStem(MeasureAt(parts[0], 1, 0));
  CStemChunk* other = FirstStem(MeasureAt(parts[0], 2, 0));
  const int32_t length = chosen->GetStoredStemLength(), untouched = other->GetStoredStemLength();
  EXPECT_FALSE(Grid()->FlipSelectedStemsUndoable(transaction.get()));  // nothing selected
  chosen->Select();
  RoundTrip(
      1,
      [&] {
        transaction->Begin(1);
        EXPECT_TRUE(Grid()->FlipSelectedStemsUndoable(transaction.get()));
        transaction->End();
      },
      "flip");
  EXPECT_EQ(chosen->GetStoredStemLength(), -length);
  EXPECT_EQ(other->GetStoredStemLength(), untouched);
}

TEST_F(GridLoopsTest, SelectedEventsJoinIntoTheNextSelectedOne) {
  CMeasure* bar = MeasureAt(parts[0], 0, 0);
  std::vector<CVerticalEventChunk*> events;
  bar->CollectVerticalEvents(events);
  ASSERT_EQ(events.size(), 2u);
  // One selected event: nothing is joined.
  events[0]->GetVoiceChunk(0)->Select();
  EXPECT_EQ(Grid()->JoinSelectedVerticalEventsUndoable(nullptr), 1);
  EXPECT_EQ(bar->CountVerticalEvents(), 2);
  events[1]->GetVoiceChunk(0)->Select();
  RoundTrip(
      1,
      [&] {
        transaction->Begin(1);
        EXPECT_EQ(Grid()->JoinSelectedVerticalEventsUndoable(transaction.get()), 2);
        transaction->End();
      },
      "join");
  ASSERT_EQ(bar->CountVerticalEvents(), 1);
  std::vector<CVerticalEventChunk*> left;
  bar->CollectVerticalEvents(left);
  EXPECT_EQ(left[0]->CountVoices(), 2);  // the chord's stem joined the rest's event
}

}  // namespace

// ---- Deleting the selection and tidying ossia staves ------------------------------------

namespace {

class SelectionDeleteTest : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override {
    BuildScore();
    InstallSpanningStaffServices();
  }
  int32_t CountChunks(CMeasure* m, uint32_t tag) {
    int32_t n = 0;
    for (CMeasureChunk* c : m->GetChunks()) n += c->GetTag() == tag ? 1 : 0;
    return n;
  }
};

TEST_F(SelectionDeleteTest, SelectedNotesRestsChunksAndMarkedBarsGoInOneStep) {
  CStemChunk* chord = FirstStem(MeasureAt(parts[0], 1, 0));
  chord->GetNotes()[1]->Select();
  FirstRest(MeasureAt(parts[0], 2, 1))->Select();
  midClef->Select();
  CStemChunk* whole = FirstStem(MeasureAt(parts[1], 0, 0));
  whole->Select();
  MeasureAt(parts[0], 3, 1)->Mark();
  RoundTrip(
      1,
      [&] {
        transaction->Begin(1);
        score.DeleteSelectionUndoable(transaction.get());
        transaction->End();
      },
      "delete selection");
  EXPECT_EQ(FirstStem(MeasureAt(parts[0], 1, 0))->GetNotes().size(), 2u);
  EXPECT_EQ(FirstRest(MeasureAt(parts[0], 2, 1)), nullptr);
  EXPECT_EQ(CountChunks(MeasureAt(parts[0], 1, 0), CClefChunk::kTag), 1);  // the opening clef stays
  EXPECT_EQ(FirstStem(MeasureAt(parts[1], 0, 0)), nullptr);
  // The marked bar is emptied and hidden; its column keeps the other staff's bar.
  EXPECT_TRUE(MeasureAt(parts[0], 3, 1)->GetChunks().empty());
  EXPECT_FALSE(MeasureAt(parts[0], 3, 1)->IsVisible());
  EXPECT_EQ(parts[0]->GetSystemManager()->GetSystemCount(), 4);
  // Untouched: the other notes of the chord's staff.
  EXPECT_EQ(FirstStem(MeasureAt(parts[0], 2, 0))->GetNotes().size(), 3u);
}

TEST_F(SelectionDeleteTest, ColumnsLeftHiddenGoAndTheLastIsClearedDownToOneStaff) {
  CSystemManager* grid = parts[0]->GetSystemManager();
  // Both bars of column 1 marked: the column goes.
  MeasureAt(parts[0], 1, 0)->Mark();
  MeasureAt(parts[0], 1, 1)->Mark();
  RoundTrip(
      1,
      [&] {
        transaction->Begin(1);
        parts[0]->DeleteSelectionUndoable(transaction.get());
        transaction->End();
      },
      "delete column");
  EXPECT_EQ(grid->GetSystemCount(), 3);
  ASSERT_EQ(history.Undo(), 1);
  history.DiscardRedo();
  // Every bar marked: the part keeps one cleared column and one staff.
  for (int32_t c = 0; c < grid->GetSystemCount(); ++c)
    for (int32_t s = 0; s < grid->GetStaffCount(); ++s) MeasureAt(parts[0], c, s)->Mark();
  RoundTrip(
      1,
      [&] {
        transaction->Begin(1);
        parts[0]->DeleteSelectionUndoable(transaction.get());
        transaction->End();
      },
      "delete all");
  EXPECT_EQ(grid->GetSystemCount(), 1);
  EXPECT_EQ(grid->GetStaffCount(), 1);
  EXPECT_FALSE(MeasureAt(parts[0], 0, 0)->IsMarked());
}

TEST_F(SelectionDeleteTest, OssiaStavesShowTheirOssiaBarsAndAnEmptyOneIsDeleted) {
  CSystemManager* grid = parts[0]->GetSystemManager();
  const int32_t staves = grid->GetStaffCount();
  CStaff* above = grid->GetStaff(0)->GetOrAddOssiaAbove(nullptr, 0, nullptr);
  CStaff* below = grid->GetStaff(1 + 1)->GetOrAddOssiaBelow(nullptr, 0, nullptr);
  ASSERT_NE(above, nullptr);
  ASSERT_NE(below, nullptr);
  ASSERT_EQ(grid->GetStaffCount(), staves + 2);
  // The staff above holds an ossia over bar 1 and stray content in bars 0 and 2.
  auto* ossia = new COssiaChunkData(++document.counter);
  ossia->SetStaff(above);
  auto* start = new CLongChunkEnd(++document.counter, ossia->GetStartAnchorTag());
  auto* end = new CLongChunkEnd(++document.counter, ossia->GetEndAnchorTag());
  start->SetPositionRaw(0);
  end->SetPositionRaw(0x8000);
  ossia->AttachEnd(start);
  ossia->AttachEnd(end);
  above->GetMeasureAt(1)->AddChunk(start);
  above->GetMeasureAt(1)->AddChunk(end);
  for (int32_t c : {0, 2}) {
    auto* clef = new CClefChunk(++document.counter, CClefChunk::kTreble);
    above->GetMeasureAt(c)->AddChunk(clef);
    AddEvent(above->GetMeasureAt(c), 4000);
  }
  for (int32_t c = 0; c < grid->GetSystemCount(); ++c) {
    above->GetMeasureAt(c)->SetVisibleRaw(c != 1);
    below->GetMeasureAt(c)->SetVisibleRaw(true);
  }
  GetStaffServices()->UpdateSpanningMarks(*above);
  ASSERT_TRUE(above->GetMeasureAt(1)->HasVisibleOssiaPiece());
  EXPECT_TRUE(grid->GetStaff(0)->UpdateOssiaVisibilityUndoable(nullptr));  // a normal staff: true
  RoundTrip(
      1,
      [&] {
        transaction->Begin(1);
        score.TidyOssiaStaves(transaction.get());
        transaction->End();
      },
      "tidy ossias");
  ASSERT_EQ(grid->GetStaffCount(), staves + 1);  // the staff below had no ossia: gone
  EXPECT_EQ(grid->GetStaff(0), above);
  EXPECT_TRUE(above->GetMeasureAt(1)->IsVisible());
  for (int32_t c : {0, 2}) {
    EXPECT_FALSE(above->GetMeasureAt(c)->IsVisible()) << c;
    ASSERT_EQ(above->GetMeasureAt(c)->GetChunks().size(), 1u) << c;  // the clef stays
    EXPECT_EQ(above->GetMeasureAt(c)->GetChunks()[0]->GetTag(), CClefChunk::kTag);
  }
}

}  // namespace

namespace {

class SelectionLoopsTest : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override { BuildScore(); }
  CSystemManager* Grid() { return parts[0]->GetSystemManager(); }
  void Recorded(const std::function<void(CUndoTransaction*)>& edit, const std::string& what) {
    RoundTrip(
        1,
        [&] {
          transaction->Begin(1);
          edit(transaction.get());
          transaction->End();
        },
        what);
  }
};

TEST_F(SelectionLoopsTest, AnEvenChordSplitsIntoTwoStemsAnOddOneStays) {
  CStemChunk* odd = FirstStem(MeasureAt(parts[0], 0, 0));
  CStemChunk* even = FirstStem(MeasureAt(parts[0], 1, 0));
  even->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | (32768u + 9)));
  odd->Select();
  even->Select();
  // Made directly: the stem's own split records its new stem and moved heads with the note
  // operations of the model.
  Grid()->SplitSelectedStemsUndoable(nullptr);
  EXPECT_EQ(odd->GetVerticalEvent()->CountVoices(), 1);
  ASSERT_EQ(even->GetVerticalEvent()->CountVoices(), 2);
  EXPECT_EQ(even->GetNotes().size(), 2u);
}

TEST_F(SelectionLoopsTest, OneSelectedEventSplitsSeveralJoin) {
  CMeasure* bar = MeasureAt(parts[0], 0, 0);
  std::vector<CVerticalEventChunk*> events;
  bar->CollectVerticalEvents(events);
  ASSERT_EQ(events.size(), 2u);
  events[0]->GetVoiceChunk(0)->Select();
  events[1]->GetVoiceChunk(0)->Select();
  Recorded([&](CUndoTransaction* t) { Grid()->JoinOrSplitVerticalEventsUndoable(t); }, "join");
  ASSERT_EQ(bar->CountVerticalEvents(), 1);
  Recorded([&](CUndoTransaction* t) { Grid()->JoinOrSplitVerticalEventsUndoable(t); }, "split");
  EXPECT_EQ(bar->CountVerticalEvents(), 2);
  std::vector<CVerticalEventChunk*> after;
  bar->CollectVerticalEvents(after);
  for (CVerticalEventChunk* event : after) EXPECT_EQ(event->CountVoices(), 1);
  // Nothing selected: nothing happens.
  Grid()->DeselectAll();
  Grid()->JoinOrSplitVerticalEventsUndoable(nullptr);
  EXPECT_EQ(bar->CountVerticalEvents(), 2);
}

TEST_F(SelectionLoopsTest, SelectedStemsTakeFlagsAndArticulations) {
  CStemChunk* stem = FirstStem(MeasureAt(parts[0], 2, 1));
  CStemChunk* other = FirstStem(MeasureAt(parts[0], 3, 1));
  const CStemArticulations untouched = other->GetArticulations();
  stem->Select();
  const int32_t flag = stem->GetStemProperty5();
  Recorded([&](CUndoTransaction* t) { Grid()->ToggleSelectedStemFlagUndoable(t); }, "stem flag");
  EXPECT_EQ(stem->GetStemProperty5(), flag ? 0 : 1);
  RoundTrip(
      44041, [&] { EXPECT_TRUE(Grid()->SetSelectedArticulationUndoable(transaction.get(), 1, true)); },
      "set articulation");
  EXPECT_EQ(stem->GetArticulations().Mark(CStemArticulations::kStaccato), -1);
  Recorded([&](CUndoTransaction* t) { Grid()->ResetSelectedArticulationsUndoable(t); }, "reset articulations");
  EXPECT_EQ(stem->GetArticulations().Mark(CStemArticulations::kStaccato), 0);
  EXPECT_EQ(other->GetArticulations(), untouched);
}

}  // namespace
