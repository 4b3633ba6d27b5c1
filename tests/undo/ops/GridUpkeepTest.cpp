// Multi-bar rests expanded into bars of their own, and time-signature changes removed.
#include <gtest/gtest.h>

#include <vector>

#include "MusicPartFixture.h"
#include "score/model/TimeSignatureChunk.h"

namespace {

class GridUpkeep : public undo_test::MusicPartFixture {};

TEST_F(GridUpkeep, AColumnOfThreeBarsBecomesThreeBarsOfWholeRests) {
  CPart* part = tree_test::AddPartWithGrid(score, 2, {1, 3, 1}, document.counter);
  CSystemManager* grid = part->GetSystemManager();
  RoundTrip(1, [&] {
    transaction->Begin(1);
    grid->ExpandMultiRestsUndoable(transaction.get());
    transaction->End();
  }, "expand");
  ASSERT_EQ(grid->GetSystemCount(), 5);
  std::vector<int32_t> numbers;
  for (int32_t c = 0; c < 5; ++c) {
    CSystem* column = grid->GetSystem(c);
    numbers.push_back(column->GetBarNumber());
    EXPECT_LE(column->GetMultiRestCount(), 1) << c;
    for (int32_t s = 0; s < 2; ++s)
      EXPECT_EQ(column->GetMeasure(s)->GetWholeMeasureRest() != nullptr, c >= 1 && c <= 3) << c << "/" << s;
  }
  EXPECT_EQ(numbers, (std::vector<int32_t>{numbers[0], numbers[0] + 1, numbers[0] + 2, numbers[0] + 3, numbers[0] + 4}));
}

TEST_F(GridUpkeep, EveryColumnEndsSharingTheFirstColumnsTimeSignature) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> begins;  // per column: numerator, denominator (0/0: none begins)
    int32_t numerator, denominator;
  };
  const Case cases[] = {
      {"2/4, 6/8, 6/8, 2/4", {{2, 4}, {6, 8}, {0, 0}, {2, 4}}, 2, 4},
      {"none, none, 2/4, 2/4", {{0, 0}, {0, 0}, {2, 4}, {0, 0}}, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPart* part = MusicPart(1, 4);
    CSystemManager* grid = part->GetSystemManager();
    for (int32_t i = 0; i < 4; ++i)
      if (c.begins[size_t(i)].first)
        DoSetTimeSignature(DoInsertTimeSignatureRun(grid->GetSystem(i), ++document.counter), c.begins[size_t(i)].first,
                           c.begins[size_t(i)].second, false);
    RoundTrip(1, [&] {
      transaction->Begin(1);
      grid->RemoveTimeSignatureChangesUndoable(transaction.get());
      transaction->End();
    }, c.what);
    CTimeSignatureChunk* first = grid->GetSystem(0)->GetTimeSignature();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetNumerator(), c.numerator);
    EXPECT_EQ(first->GetDenominator(), c.denominator);
    for (int32_t i = 1; i < 4; ++i) EXPECT_EQ(grid->GetSystem(i)->GetTimeSignature(), first) << i;
  }
}

TEST_F(GridUpkeep, PropagationGivesColumnsWithoutASignatureTheOneBeforeThem) {
  CPart* part = MusicPart(1, 4);
  CSystemManager* grid = part->GetSystemManager();
  CTimeSignatureChunk* signature = DoInsertTimeSignatureRun(grid->GetSystem(1), ++document.counter);
  DoSetTimeSignature(signature, 3, 4, false);
  for (int32_t i = 2; i < 4; ++i) signature->RemoveSystem(grid->GetSystem(i), false);
  grid->PropagateTimeSignatures();
  EXPECT_EQ(grid->GetSystem(0)->GetTimeSignature(), nullptr) << "columns before the first signature keep none";
  for (int32_t i = 1; i < 4; ++i) EXPECT_EQ(grid->GetSystem(i)->GetTimeSignature(), signature) << i;
}

}  // namespace
