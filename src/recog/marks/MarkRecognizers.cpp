#include "recog/marks/MarkRecognizers.h"

#include <climits>

#include "recog/marks/WavyLine.h"

namespace cant::recog {

bool CMarkRecognizers::TestArpeggio(const CRect& rect, int stave, int quarterStaveSize) {
  CRect box(rect.left, rect.top, rect.right + 1, rect.bottom + 1);
  CRect wave = box;
  if (IsWavyVerticalLine(runs_, wave, INT_MAX, quarterStaveSize)) {
    // The stem of a rest of many hooks swings too, but leans.
    if (IsSlantedStroke(runs_, box, quarterStaveSize)) return false;
    return arpeggios_.AddSegment(wave, stave);
  }
  // A bracket keeping a chord together is explained here too; the score has no mark for it
  // (an arpeggio in its place would spread the chord it keeps together).
  if (!IsArpeggioBracket(runs_, box, quarterStaveSize)) return false;
  brackets_.push_back(box);
  return true;
}

}  // namespace cant::recog
