#pragma once
// Small grids built by hand for the tests of the part's grid, the part and the score: a
// document with its id counter and settings, staves and bar columns made directly and
// linked through their barlines.
#include <atomic>
#include <memory>
#include <vector>

#include "base/PropertiesOwner.h"
#include "score/tree/Barline.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/ScoreGrid.h"

namespace tree_test {

using FakeDocument = cant::test::ScoreTestDocument;

// Fills the part's grid with `staves` staves and one column per entry of `barCounts` (each
// column's multi-bar count), every column with its measures and shared barlines.
inline CSystemManager* FillGrid(CPart& part, int32_t staves, const std::vector<int32_t>& barCounts,
                                std::atomic<uint32_t>& counter) {
  return cant::test::FillScoreGrid(part, staves, std::vector<int32_t>(barCounts.size(), CSystem::kDefaultWidth),
                                   barCounts, counter);
}

// A part of the score with a hand-built grid.
inline CPart* AddPartWithGrid(CScore& score, int32_t staves, const std::vector<int32_t>& barCounts,
                              std::atomic<uint32_t>& counter) {
  auto* part = new CPart(++counter);
  part->InitForBuild(&score);
  score.AddPart(part);
  FillGrid(*part, staves, barCounts, counter);
  part->GetSystemManager()->RenumberBars();
  return part;
}

}  // namespace tree_test
