// The grid's loops over the selected stems and events, on real stems, recorded in one step
// that undo takes back byte for byte.
#include <gtest/gtest.h>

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
