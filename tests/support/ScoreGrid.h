#pragma once
// A document for tests that build score trees by hand (its id counter and the settings the
// grid reads), and the filling of a part's grid with staves and bar columns linked through
// their barlines.
#include <atomic>
#include <vector>

#include "base/PropertiesOwner.h"
#include "score/tree/Barline.h"
#include "score/tree/DetachedDocument.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace cant::test {

using ScoreTestDocument = CDetachedScoreDocument;

// Fills the part's grid with `staves` staves and one column per entry of `widths`, column c
// counting `barCounts[c]` bars (a multi-bar rest when more than 1), every column with its
// measures and the barlines it shares with its neighbours.
inline CSystemManager* FillScoreGrid(CPart& part, int32_t staves, const std::vector<int32_t>& widths,
                                     const std::vector<int32_t>& barCounts, std::atomic<uint32_t>& counter) {
  CSystemManager* grid = part.GetSystemManager();
  grid->SetIdCounter(&counter);
  grid->SetOwnerAndSize(&part, 0, 0);
  for (int32_t s = 0; s < staves; ++s) grid->SetStaffAt(s, new CStaff(++counter));
  const std::vector<CStaff*> rows = grid->GetStaves();
  // A grid without columns has no barlines either: a left barline no column takes belongs to nobody.
  CBarlineChunk* left = widths.empty() ? nullptr : new CBarlineChunk(++counter);
  for (size_t c = 0; c < widths.size(); ++c) {
    // The bar count is given before the column joins the grid: given after, it numbers the
    // grid's bars again, column by column (a grid of 16,000 bars took seconds).
    auto* column = new CSystem(++counter, 0, nullptr, static_cast<int32_t>(c));
    column->SetMultiRestCount(c < barCounts.size() ? barCounts[c] : 1);
    grid->SetSystemAt(static_cast<int32_t>(c), column);
    column->InitMeasures(grid, rows, static_cast<int32_t>(c), widths[c]);
    column->SetBarline(CSystem::kLeftSide, left, nullptr);
    auto* right = new CBarlineChunk(++counter);
    column->SetBarline(CSystem::kRightSide, right, nullptr);
    left = right;
  }
  grid->RenumberBars();
  return grid;
}

}  // namespace cant::test
