#pragma once
// Measurements on a freshly scanned 1-bit page in the held convention (clear bits are ink):
// the tilt of the staves and the distance between staff lines, and the page's resolution.
#include <cstdint>

#include "base/Geometry.h"
#include "image/Gear.h"

namespace cant {

// Staff-line spacing the recogniser reads best, in pixels.
constexpr int kIdealStaffSpacing = 23;

struct ScanPoint {
  int x = 0;
  int y = 0;
};

// Skew angle in degrees (0 when no reliable staff was found); with `wantSpacing` the most
// frequent line spacing goes to *spacing (when the estimate gives up: the last distance
// measured).
double EstimateScanSkew(HeldSlot slot, bool wantSpacing, int* spacing, int dpi);
// x and y dots per inch of the held page from its header (pels per metre x 0.0254, rounded;
// above 7000 divided by 100); {0, 0} for an empty slot. The header is left as it is.
int* GetHeldDpi(int out[2], HeldSlot slot);
// The first point whose y is nearest to point->y; copied into *point, distance returned.
int FindNearestPointByY(const ScanPoint* points, int count, ScanPoint* point);
// For each row of the strip (left, top, right, bottom; right and bottom exclusive) the clear
// pixels in the whole bytes from byte left / 8 up to the right edge. `topRow` is the page's top
// row and `rowStep` the byte step from one row to the one below.
void CountStripClearPixels(const CRect& strip, int* counts, const uint8_t* topRow, int rowStep);

}  // namespace cant
