#include "recog/marks/MarkRecognizers.h"

#include <climits>

#include "recog/marks/WavyLine.h"

namespace cant::recog {

bool CMarkRecognizers::TestArpeggio(const CRect& rect, int stave, int quarterStaveSize) {
  CRect box(rect.left, rect.top, rect.right + 1, rect.bottom + 1);
  if (!IsWavyVerticalLine(runs_, box, INT_MAX, quarterStaveSize)) return false;
  return arpeggios_.AddSegment(box, stave);
}

}  // namespace cant::recog
