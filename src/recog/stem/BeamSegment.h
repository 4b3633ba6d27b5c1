#pragma once
// Operations on the thick line segment fitted at a stem end (beams and flag strokes).
#include <vector>

#include "base/Geometry.h"

namespace cant::recog {

class CLocStem;
struct CLocSegment;
class CLocStaveParams;
struct StemPageContext;

// The tolerance of a beam's edge: a quarter spacing, the line weight, half a beam.
int BeamEdgeTolerance(const CLocStaveParams& params);

// Whether two slopes are close enough to belong to one beam.
bool SlopesAgree(double s1, double s2);

// A stack of several beams counted again from its total thickness against the stave's beam
// thickness mean: one beam fewer or more when the total is off by more than half a beam.
// Only a valid segment with more than one beam and a thickness is touched.
void ReestimateBeamCount(CLocSegment& segment, const CLocStaveParams& params);

// Fitting a thick band that leaves a stem: the edge of the band is tracked column by column
// from (x0, y0) away from the stem (toward xEnd), its top edge when yEnd lies below y0, and
// the runs along it say how many beams it holds and how thick they are.
class CLocSegmentFitter {
 public:
  CLocSegmentFitter(StemPageContext& page, CLocStaveParams& params);
  bool FitSide(CLocSegment& seg, int x0, int y0, int xEnd, int yEnd);
  // Steps, open for tests.
  int TrackEdge(int x, int y, int dx, bool followTop, std::vector<int>& buffer);
  bool ClassifyRuns(CLocSegment& seg, int x, int dx, int& n, const std::vector<int>& buffer);
  void FitWindows(CLocSegment& seg, int dx, int& n, const std::vector<int>& buffer);
  int EdgeTolerance() const;

 private:
  StemPageContext& page_;
  CLocStaveParams& params_;
  int lines_ = 5;
  int weight_ = 0;
};

// The two sides' fits of one stem end into one record (invalid unless they agree).
bool CombineSegments(CLocSegment& out, CLocSegment& left, const CLocSegment& right);
// Left end first, band below its line; the thickness.
int FinaliseSegment(CLocSegment& seg);
int BlendSlope(CLocSegment& seg, const CLocSegment& other);

// The segments at a stem's two ends. `traced` (may be null) gives the segments traced from
// the stem's connected ink, compared with the fitted ones.
class IStemEndTracer {
 public:
  virtual ~IStemEndTracer() = default;
  virtual void TraceEnds(const CLocStem& stem, CLocSegment& upper, CLocSegment& lower) = 0;
};
int FitEndSegments(StemPageContext& page, CLocStem& stem, CLocStaveParams& params, IStemEndTracer* traced);
const CLocSegment& ChooseEndSegment(const StemPageContext& page, const CLocStem& stem, const CLocSegment& current,
                                    const CLocSegment& traced, int lowerEnd, const CLocStaveParams& params);
// Segment fit i of the stem; CLocExc_NotRecognizedBeam when it holds nothing.
const CLocSegment& GetValidSegmentFit(const CLocStem& stem, int i);
// A beam line handed over by the beam manager (upper edge y, columns left..right,
// thickness t); 1 when it was attached to the end.
int AttachBeam(CLocStem& stem, int pageHeight, int y, int left, int right, int t, double slope, int end);
// The beams stacked at an attached end, counted beside the stem on each side that holds a
// line: bands of about the beam thickness, one under the other with gaps thinner than a beam
// (a band as thick as several beams counts them all). Raises the side's count; at most 4.
void CountStackedBeams(CLocStem& stem, const StemPageContext& page, int end, const CLocStaveParams& params);

}  // namespace cant::recog
