/*
 * Works out what a stemless group carries besides its heads and writes it into the group itself.
 * The ledger count turns a step's distance from the stave into a search box between the head and
 * the nearest stave line, then leaves the search to FindLinesBeside. The dot search moves a window
 * rightwards from the group's bounding rectangle, so that rectangle and the notes must be set
 * before these functions run.
 */
#include "recog/stem/StemlessGroups.h"

#include <algorithm>
#include <cmath>

#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/driver/StaveTable.h"
#include "recog/stem/HeadCandidates.h"
#include "recog/stem/StemEvaluation.h"
#include "recog/stem/StemNets.h"

namespace cant::recog {

int CountStemlessLedgerLines(StemPageContext& page, int step, const CRect& head, const CLocStaveParams& params) {
  if ((step >= 128 && step <= 136) || !params.stave) return 0;
  const bool above = step > 136;
  // Two steps count as one line, with two to spare: step 142 gives (142 - 136) / 2 + 2 = 5, and 20
  // is the ceiling.
  const int n = std::min((above ? step - 136 : 128 - step) / 2 + 2, 20);
  CStaveLineSet lines;
  lines.x = (head.left + head.right) / 2;
  CStaveLineSet::Interpolate(lines, *params.stave);
  // The clamp keeps lineY[count - 1] a valid index even when the line count is 0.
  const int count = std::clamp<int>(lines.lineCount, 1, 5);
  const double s = params.LineSpacing();
  CRect box = head;
  box.left -= static_cast<int>(std::trunc(0.1 * (box.right - box.left)));
  box.right += static_cast<int>(std::trunc(0.1 * (box.right - box.left)));
  if (above) {
    box.bottom = static_cast<int>(std::trunc(lines.lineY[0] - 0.5 * s));
    box.top += static_cast<int>(std::trunc(0.3 * s));
  } else {
    box.top = static_cast<int>(std::trunc(lines.lineY[count - 1] + 0.5 * s));
    box.bottom -= static_cast<int>(std::trunc(0.3 * s));
  }
  // A head too close to the stave leaves nothing between the two trimmed edges.
  if (box.IsRectEmpty()) return 0;
  LinesBeside found;
  return FindLinesBeside(page, box, lines, found, n, 1, 0, params);
}

void ClaimStemlessLedgerLines(StemPageContext& page, CLocStem& group, const CLocStaveParams& params) {
  if (group.noteCount <= 0) return;
  int highest = 0;
  for (int i = 0; i < group.noteCount; ++i) highest = std::max(highest, static_cast<int>(group.notes[i].key));
  const CRect& last = group.notes[group.noteCount - 1].headRect;
  group.claimCount = CountStemlessLedgerLines(page, highest, last, params);
  group.claimRect = last;
}

int FindStemlessDots(IStemSymbolScans& scans, CLocStem& group, const CLocStaveParams& params) {
  const int s = params.LineSpacing();
  const auto part = [s](double f) { return static_cast<int>(std::trunc(f * s)); };
  const CRect& b = group.boundingRect;
  CRect window(b.right + part(0.3), b.top - part(0.3), b.right + part(1.2), b.bottom);
  int count = 0;
  CRect dots;
  while (count < 3) {
    CRect blob;
    int column = 0;
    if (!scans.FindFilledBlob(window, part(0.2), part(0.7), 0, blob, column)) break;
    // A refused blob ends the search instead of being skipped; dots found before it still count.
    if (!scans.IsDotAt(blob, params.staveHeight)) break;
    dots = count == 0 ? blob : CRect(std::min(dots.left, blob.left), std::min(dots.top, blob.top),
                                     std::max(dots.right, blob.right), std::max(dots.bottom, blob.bottom));
    ++count;
    window.left = column;
    window.right = column + part(1.2);
  }
  group.dotCount = count;
  if (count > 0) group.dotsRight = dots.right;
  return count;
}

}  // namespace cant::recog
