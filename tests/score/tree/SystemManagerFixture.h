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

namespace tree_test {

class FakeDocument : public IScoreDocument {
 public:
  FakeDocument() {
    m_settings.CreatePreferenceSet(false);
    m_settings.AddInt(CSystemManager::kSettingFirstBarNumber, false, 1);
    m_settings.CreateInternalSet(false);
  }
  std::atomic<uint32_t>* GetObjectIdCounter() override { return &counter; }
  IPropertiesOwner* GetProperties() override { return &m_settings; }
  CPaletteState* GetPaletteState() override { return &palette; }
  CMidiInstrumentList* GetInstrumentList() override { return nullptr; }
  IMidiDocument* GetMidiDocument() override { return nullptr; }
  IPropertiesOwner& Settings() { return m_settings; }

  std::atomic<uint32_t> counter{0};
  CPaletteState palette;

 private:
  IPropertiesOwner m_settings;
};

// Fills the part's grid with `staves` staves and one column per entry of `barCounts` (each
// column's multi-bar count), every column with its measures and shared barlines.
inline CSystemManager* FillGrid(CPart& part, int32_t staves, const std::vector<int32_t>& barCounts,
                                std::atomic<uint32_t>& counter) {
  CSystemManager* grid = part.GetSystemManager();
  grid->SetIdCounter(&counter);
  grid->SetOwnerAndSize(&part, 0, 0);
  for (int32_t s = 0; s < staves; ++s) grid->SetStaffAt(s, new CStaff(++counter));
  const std::vector<CStaff*> rows = grid->GetStaves();
  // A grid without columns has no barlines either: a left barline no column takes belongs to nobody.
  CBarlineChunk* left = barCounts.empty() ? nullptr : new CBarlineChunk(++counter);
  for (size_t c = 0; c < barCounts.size(); ++c) {
    auto* column = new CSystem(++counter, 0, grid, static_cast<int32_t>(c));
    grid->SetSystemAt(static_cast<int32_t>(c), column);
    column->InitMeasures(grid, rows, static_cast<int32_t>(c), CSystem::kDefaultWidth);
    column->SetBarline(CSystem::kLeftSide, left, nullptr);
    auto* right = new CBarlineChunk(++counter);
    column->SetBarline(CSystem::kRightSide, right, nullptr);
    column->SetMultiRestCount(barCounts[c]);
    left = right;
  }
  return grid;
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
