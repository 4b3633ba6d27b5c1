#pragma once
// Black ink in slanted bands (parallelograms whose top edge follows a slope): per-column
// counts, and the search for a thick band leaving a stem end with a given slope, as a beam
// does, that ends where it should.
#include <cstdint>

namespace cant::recog {

struct StemPageContext;

// Counts of columns x .. min(x + width, page width) - 1, column i from row
// y + round(slope * i) over `height` rows (clipped to the page). min, max and mean are 0
// without a column.
void CountBlackInSlantedBand(const StemPageContext& page, int x, int y, int width, int height, double slope,
                             int16_t* buffer, int* min, int* max, int* mean);

// Looks between rows yA and yB, over the columns from xA to xB, for a band of at least 80 %
// black running with the slope. When found, yA becomes its near edge, yB moves with it and
// yFar is its far edge (all at column xA); the answer is whether the band also ends near xB.
bool FindBeamBand(const StemPageContext& page, int& yA, int& yB, int& yFar, int xA, int xB, double slope);

}  // namespace cant::recog
