#pragma once
// Staff steps: the vertical place of a notehead in half line spacings counted upwards. On a
// stave of n lines the bottom line is 133 - n and each higher line adds 2 (five lines: 128
// to 136, the middle line 132; 137 the space above the top line, 127 the space below the
// bottom line).
#include "base/Geometry.h"

namespace cant::recog {

class CLocStaveParams;
struct CStaveLineSet;

// The step of row y against the lines of one column (top line first).
int StaffStepOfY(const CLocStaveParams& params, const CStaveLineSet& lines, int y);
// The step of a box's middle row against the lines at its middle column.
int StaffStepOfBox(const CLocStaveParams& params, const CRect& box);

}  // namespace cant::recog
