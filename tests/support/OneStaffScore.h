#pragma once
// A score of one part with one staff, built by hand on a test document: `bars` bar columns
// `width` wide, each opening with a treble clef when asked.
#include <cstdint>
#include <vector>

#include "score/model/ClefChunk.h"
#include "score/tree/Measure.h"
#include "support/ScoreGrid.h"

namespace cant::test {

inline CPart* AddOneStaffPart(CScore& score, ScoreTestDocument& document, int32_t bars, int32_t width,
                              bool trebleClefs) {
  score.SetDocument(&document);
  auto* part = new CPart(++document.counter);
  part->InitForBuild(&score);
  score.AddPart(part);
  CSystemManager* grid = FillScoreGrid(*part, 1, std::vector<int32_t>(static_cast<size_t>(bars), width),
                                       std::vector<int32_t>(static_cast<size_t>(bars), 1), document.counter);
  for (int32_t bar = 0; trebleClefs && bar < bars; ++bar) {
    auto* clef = new CClefChunk(++document.counter, CClefChunk::kTreble);
    clef->SetPositionRaw(0);
    grid->GetSystem(bar)->GetMeasure(0)->AddChunk(clef);
  }
  return part;
}

}  // namespace cant::test
