#pragma once
// Operations on the thick line segment fitted at a stem end (beams and flag strokes).
namespace cant::recog {

struct CLocSegment;
class CLocStaveParams;

// Whether two slopes are close enough to belong to one beam.
bool SlopesAgree(double s1, double s2);

// A stack of several beams counted again from its total thickness against the stave's beam
// thickness mean: one beam fewer or more when the total is off by more than half a beam.
// Only a valid segment with more than one beam and a thickness is touched.
void ReestimateBeamCount(CLocSegment& segment, const CLocStaveParams& params);

}  // namespace cant::recog
