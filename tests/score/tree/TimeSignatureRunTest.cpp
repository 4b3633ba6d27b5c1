// The run of bar columns that one time signature serves: its list stays in column order
// however columns join and leave, a column is listed once, and the signature goes with its
// last column.
#include <gtest/gtest.h>

#include <vector>

#include "TreeTestSupport.h"

namespace {

using tree_test::Grid;

std::vector<int32_t> RunIndices(const CTimeSignatureChunk& signature) {
  std::vector<int32_t> indices;
  for (const IChunkBarColumn* column : signature.GetSystems()) indices.push_back(column->GetSystemIndex());
  return indices;
}

TEST(TimeSignatureRun, JoiningInAnyOrderKeepsColumnOrder) {
  Grid grid(1, 5, false);
  auto* signature = new CTimeSignatureChunk(grid.NextId());
  for (int32_t c : {2, 0, 4, 1, 3}) signature->AddSystem(grid.Column(c), true);
  EXPECT_EQ(RunIndices(*signature), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(grid.Column(0)->BeginsTimeSignature());
  // Joining again lists nothing twice, sorted or not.
  signature->AddSystem(grid.Column(3), true);
  signature->AddSystem(grid.Column(0), false);
  EXPECT_EQ(RunIndices(*signature), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  for (int32_t c = 0; c < 5; ++c) EXPECT_EQ(grid.Column(c)->GetTimeSignature(), signature);
}

TEST(TimeSignatureRun, LoadingSortsOnceWhenFinished) {
  Grid grid(1, 4, false);
  auto* signature = new CTimeSignatureChunk(grid.NextId());
  for (int32_t c : {3, 1, 2, 0}) signature->AddSystem(grid.Column(c), false);
  EXPECT_EQ(RunIndices(*signature), (std::vector<int32_t>{3, 1, 2, 0}));
  signature->FinishLoad();
  EXPECT_EQ(RunIndices(*signature), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(TimeSignatureRun, LeavingKeepsOrderAndTheLastColumnTakesTheSignature) {
  struct Case {
    const char* name;
    std::vector<int32_t> leaving;
    std::vector<int32_t> left;
  };
  const Case cases[] = {
      {"the first", {0}, {1, 2, 3}},
      {"the last", {3}, {0, 1, 2}},
      {"a middle one", {1}, {0, 2, 3}},
      {"first and middle", {0, 2}, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Grid grid(1, 4, false);
    auto* signature = new CTimeSignatureChunk(grid.NextId());
    for (int32_t i = 0; i < 4; ++i) signature->AddSystem(grid.Column(i), true);
    for (int32_t i : c.leaving) {
      EXPECT_FALSE(signature->RemoveSystem(grid.Column(i), true));
      EXPECT_EQ(grid.Column(i)->GetTimeSignature(), nullptr);
    }
    EXPECT_EQ(RunIndices(*signature), c.left);
    EXPECT_TRUE(grid.Column(c.left.front())->BeginsTimeSignature());
    // The remaining columns go with the grid; the signature with the last of them (the
    // sanitizer build reports it if it stays behind or goes twice).
  }
}

TEST(TimeSignatureRun, RemovingEveryColumnDeletesTheSignatureOnce) {
  Grid grid(1, 3, false);
  auto* signature = new CTimeSignatureChunk(grid.NextId());
  for (int32_t i = 0; i < 3; ++i) signature->AddSystem(grid.Column(i), true);
  EXPECT_FALSE(signature->RemoveSystem(grid.Column(1), true));
  EXPECT_FALSE(signature->RemoveSystem(grid.Column(0), true));
  EXPECT_TRUE(signature->RemoveSystem(grid.Column(2), true));
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(grid.Column(i)->GetTimeSignature(), nullptr);
}

TEST(TimeSignatureRun, MovingAColumnToAnotherSignatureTakesItOffTheFirst) {
  Grid grid(1, 3, false);
  auto* first = new CTimeSignatureChunk(grid.NextId());
  for (int32_t i = 0; i < 3; ++i) first->AddSystem(grid.Column(i), true);
  auto* second = new CTimeSignatureChunk(grid.NextId());
  second->AddSystem(grid.Column(2), true);
  EXPECT_EQ(RunIndices(*first), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(RunIndices(*second), (std::vector<int32_t>{2}));
  EXPECT_TRUE(grid.Column(2)->BeginsTimeSignature());
}

}  // namespace
