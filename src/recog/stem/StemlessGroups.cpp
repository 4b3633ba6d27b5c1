#include "recog/stem/StemlessGroups.h"

#include <algorithm>
#include <cmath>

#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stem/StemEvaluation.h"

namespace cant::recog {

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
