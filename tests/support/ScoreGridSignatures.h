#pragma once
// The signatures most hand-built test scores start with: a treble clef at the start of every
// staff and one time signature over every bar column.
#include <atomic>

#include "score/model/ClefChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace cant::test {

inline void AddTrebleClefsAndTime(CSystemManager& grid, int32_t numerator, int32_t denominator,
                                  std::atomic<uint32_t>& counter) {
  for (CStaff* staff : grid.GetStaves()) {
    if (CClefChunk* clef = DoInsertClef(grid.GetSystem(0)->GetMeasure(staff->GetIndex()), 0, ++counter))
      clef->SetKind(CClefChunk::kTreble);
    staff->UpdateClefChain();
  }
  auto* time = new CTimeSignatureChunk(++counter);  // its bar columns own it
  time->SetSignature(numerator, denominator, true);
  for (int32_t c = 0; c < grid.GetSystemCount(); ++c) time->AddSystem(grid.GetSystem(c), true);
}

}  // namespace cant::test
