#pragma once
// Where a notehead could sit beside a stem: the horizontal lines found beside it (the
// stave's own lines and ledger lines above or below, taken at their expected places where
// the paper is blank) give one candidate per line and per space between the stem's ends, on
// both sides, each with its staff step (candidate list A of the stem).
#include "base/Geometry.h"

namespace cant::recog {

class CLocStem;
class CLocStaveParams;
struct CStaveLineSet;
struct StemPageContext;

struct HeadSize {
  int width = 0;
  int height = 0;
};

// Width 9/8 of the filled-head mean, height the line distance less two.
HeadSize GetHeadSize(const CLocStaveParams& params, const CStaveLineSet& lines);
// (last - first + 2) / (lines - 1), or the line set's spacing with fewer than two lines.
int LineDistance(const CStaveLineSet& lines);

struct LinesBeside {
  int y[64] = {};
  int count = 0;
  int topCode = 0;
  CRect ledgerRect;  // rows of the ledger lines found (upside down when none)
  int ledgerCount = 0;
};

// The lines beside a stem inside `box`; the result is the number of ledger lines found as
// real ink outside the beam rows [beamTop, beamBottom] (every one when beamTop > beamBottom).
int FindLinesBeside(StemPageContext& page, const CRect& box, const CStaveLineSet& lines, LinesBeside& out,
                    int maxEntries, int beamTop, int beamBottom, const CLocStaveParams& params);

// Fills the stem's candidate list A once; the candidate count. The winning line search's
// ledger count and rows go to the stem's claim count and claim rectangle.
int CollectHeadCandidates(CLocStem& stem, StemPageContext& page, const CLocStaveParams& params);

}  // namespace cant::recog
