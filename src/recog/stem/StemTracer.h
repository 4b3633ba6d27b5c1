#pragma once
// A second opinion on the beam leaving a stem: black densities along candidate bands. A start
// piece beside each end of the stem is turned to its best slope, grown both ways while the
// band stays black, refused when the ink runs on beyond it, and the best of several band
// thicknesses is kept. At most one segment, at the end with the longer band.
#include <vector>

#include "recog/driver/RecogGeometry.h"
#include "recog/stem/BeamSegment.h"

namespace cant::recog {

class CLocStem;
class CLocStaveParams;
struct StemPageContext;

// A traced band with its density (per mille; -1: none) and the density beyond it.
struct TracedBand {
  CThickSegment seg;
  int density = -1;
  int beyond = 0;
  bool Found() const { return density >= 0; }
  int Length() const { return seg.x1 - seg.x0 + 1; }
};

class CLocStemTracer : public IStemEndTracer {
 public:
  CLocStemTracer(const StemPageContext& page, const CLocStaveParams& params);
  void TraceEnds(const CLocStem& stem, CLocSegment& upper, CLocSegment& lower) override;

  // Steps, open for tests (end 0 the stem's top, 1 its bottom).
  TracedBand TraceEnd(const CLocStem& stem, int end);
  TracedBand TraceWithThickness(const CLocStem& stem, int end, int t);
  TracedBand ProbeStart(const CLocStem& stem, int t, int end);
  bool IsLineInk(const CThickSegment& seg);
  TracedBand FitSlope(const CLocStem& stem, const TracedBand& p, int end);
  TracedBand ExtendBothWays(const TracedBand& q, int end);
  TracedBand EndPiece(const TracedBand& q, int side);
  TracedBand ExtendSide(const TracedBand& p, int end, int side);
  TracedBand FinishSide(const TracedBand& p, const TracedBand& c, const TracedBand& r);
  TracedBand TrimSide(const TracedBand& r, int mean, int side);
  TracedBand CheckBeyond(const CLocStem& stem, const TracedBand& r, int end);
  int Density(const CThickSegment& seg);
  bool InPage(const CThickSegment& seg) const;

 private:
  const StemPageContext& page_;
  const CLocStaveParams& params_;
  int s_ = 0;
};

const TracedBand& ChooseTracedSegment(const std::vector<TracedBand>& candidates, int s);
// y on the segment's line at column x, rounded half away from zero.
int SegmentYAt(const CThickSegment& seg, int x);

}  // namespace cant::recog
