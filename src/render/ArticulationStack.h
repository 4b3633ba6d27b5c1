#pragma once
// Where the marks of a stem or rest end above its heads, without drawing them: layouts that
// keep other symbols clear of the marks ask this.
#include <cstdint>

namespace cant::render {

// The step word just above the marks that CScorePainter::DrawArticulations stacks above the
// heads from aboveStep (aboveStep itself when there are none). The record holds at least
// CScorePainter::kArticulationBytes signed bytes, or is null (a rest: its fermata only).
int ArticulationsTopStep(int aboveStep, const int8_t* record, int fermata);

}  // namespace cant::render
