#pragma once
// The box of an unexplained blob tightened around its glyph, the glyph's shape measures and
// the square box a classifier is shown. The symbol recogniser of the blob pass
// (recog/marks) measures its glyphs and squares the pedal net's box with these.
#include <cstdint>

#include "base/Geometry.h"
#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CRecogRunLengths;
struct RecogStaveTable;

// Black-pixel moments of a box, normalised by half the box's diagonal, taken about the
// glyph's centroid, with the invariants built from them.
class CShapeMoments {
 public:
  // False (all measures 0) for a box without black pixels or at most one pixel wide or high.
  bool Measure(const CRecogRunLengths& runLengths, const CRecogBox& box);

  double mu11 = 0, mu20 = 0, mu02 = 0, mu30 = 0, mu03 = 0, mu21 = 0, mu12 = 0;
  long long blackCount = 0;

  double Spread() const { return mu20 + mu02; }
  double Anisotropy() const;
  double Phi1() const { return mu20 + mu02; }
  double Phi2() const;
  double Phi3() const;
  double Phi4() const;
  double Phi5() const;
  double Phi6() const;
};

// The six measures of a glyph (each x 1000, truncated) and its black-pixel count.
struct CGlyphMeasures {
  int values[6] = {};  // phi1, sqrt phi2, sqrt phi3, sqrt phi4, sqrt |phi5|, sqrt |phi6|
  int blackCount = 0;
};

// Tightens `box` (edges included) around the glyph in it; true when the result is a
// plausible glyph of stave `stave`. `rowBuffer` takes one count per row of the box (at
// least 4 line spacings + 1 entries).
bool TightenGlyphBox(const CRecogRunLengths& runLengths, const RecogStaveTable& staves, int16_t* rowBuffer,
                     CRect& box, int stave);
// Measures of the glyph in the box with edges included.
CGlyphMeasures MeasureGlyph(const CRecogRunLengths& runLengths, int left, int top, int right, int bottom);
// The square a classifier is shown: the box made square about its middle, then grown by an
// eighth of its side on every side.
CRecogBox SquareGlyphBox(int x, int y, int width, int height);

}  // namespace cant::recog
