#include "recog/stem/BeamSegment.h"

#include <cmath>
#include <cstdlib>

#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"

namespace cant::recog {

bool SlopesAgree(double s1, double s2) { return std::fabs(s1 - s2) < 0.9; }

void ReestimateBeamCount(CLocSegment& segment, const CLocStaveParams& params) {
  if (!segment.valid || segment.beamCount <= 1 || segment.thickness == 0) return;
  const int b = params.beamThicknessMean;
  const int count = segment.beamCount;
  const int total = count * std::abs(segment.thickness);
  int c = count;
  if (total + b / 2 < count * b) c = count - 1;
  else if (count * b < total - b / 2) c = count + 1;
  if (c == count || c < 1) return;
  segment.beamCount = c;
  segment.thickness = (total + c / 2) / c;
}

}  // namespace cant::recog
