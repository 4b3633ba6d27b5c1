/*
 * Turns page rows into staff steps. StaffStepOfBox interpolates the lines at a box's middle column
 * and hands them to StaffStepOfY, while AssignCrossStaveSteps moves notes of a stem to a
 * neighbouring stave and sets their step there, by its own arithmetic or from an overlapping head.
 */
#include "recog/stave/StaffSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recog/driver/StaveTable.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"

namespace cant::recog {

int StaffStepOfY(const CLocStaveParams& params, const CStaveLineSet& lines, int y) {
  const int n = std::clamp<int>(lines.lineCount, 0, kMaxStaveLines);
  const int spacing = params.LineSpacing();
  // Without a usable spacing (or lines) there is nothing to divide by: the middle step.
  if (spacing < 2 || n == 0) return 132;
  const double d = spacing / 2.0;
  const double yTop = lines.lineY[0];
  const double yBottom = lines.lineY[n - 1];
  const double fy = y;
  // Beyond the outer spaces steps are counted by division. With five lines from 100 to 180 and d =
  // 10, row 80 gives 135 + 3 = 138 and row 200 gives 127 - 1 = 126.
  if (fy < yTop - d) return n + 130 + static_cast<int>(std::trunc((yTop + d - fy) / d));
  if (fy > yBottom + d) return (132 - n) - static_cast<int>(std::trunc((fy - yBottom - d / 2) / d));
  // Walk the lines upwards from the space below the bottom line: f is the distance to the
  // place the current step stands for.
  int step = 132 - n;
  double f = std::fabs(fy - (yBottom + d));
  // On those lines row 150 passes 127 to 130 and returns 131, since it lies nearer to that space
  // than to the line at 140. Ties go to the upper step.
  for (int k = n - 1; k >= 0; --k) {
    const double r = lines.lineY[k];
    const double h = std::fabs(fy - r);
    if (f < h) return step;
    ++step;
    f = std::fabs(fy - r + d);
    if (f > h) return step;
    ++step;
  }
  return step;
}

int StaffStepOfBox(const CLocStaveParams& params, const CRect& box) {
  CStaveLineSet lines;
  lines.x = (box.left + box.right) / 2;
  lines.lineCount = 5;
  lines.spacingHint = 0;
  if (params.stave) CStaveLineSet::Interpolate(lines, *params.stave);
  return StaffStepOfY(params, lines, (box.top + box.bottom) / 2);
}

int CLocStem::AssignCrossStaveSteps(CLocStem& other, const CLocStaveParams& otherParams, int fromTop) {
  copyMark = 0;
  if (noteCount < 2) return 0;
  const int top = otherParams.TopLineAt(stemRect.left);
  const int H = otherParams.staveHeight;
  BuildNoteOrder();
  const int n = std::min(noteCount, kMaxNotesPerStem);
  const int offset = fromTop ? -1 : 1;
  int moved = 0;
  // Stops one short, so at least one note stays on its own stave.
  for (int w = 0; w < n - 1; ++w) {
    CLocNote* note = noteOrder[fromTop ? w : n - 1 - w];
    if (!note) continue;
    const CRect& head = note->headRect;
    const int c = (head.top + head.bottom) / 2;
    const int half = (head.bottom - head.top) / 2;
    if (c < top - half || c > top + H + half) continue;
    note->staveOffset = offset;
    const CLocNote* best = nullptr;
    int bestMeasure = -1;
    for (int i = 0; i + 1 < other.noteCount && i < kMaxNotesPerStem; ++i) {
      const CRect& o = other.notes[i].headRect;
      const int iw = std::min(o.right, head.right) - std::max(o.left, head.left);
      const int ih = std::min(o.bottom, head.bottom) - std::max(o.top, head.top);
      if (iw <= 0 || ih <= 0) continue;
      // Overlap is scored as width plus height: 8 by 3 counts 11.
      if (iw + ih > bestMeasure) {
        bestMeasure = iw + ih;
        best = &other.notes[i];
      }
    }
    if (best) {
      note->key = best->key;
    } else {
      // u is an eighth of the stave height, one step. H = 80 and top = 100 give u = 10, and c =
      // 140 yields 128 + 45 / 10 = 132.
      const int u = std::max((H + 4) / 8, 1);
      note->key = static_cast<unsigned>(128 + (u / 2 - c + top + H) / u);
    }
    ++moved;
  }
  return moved;
}

}  // namespace cant::recog
