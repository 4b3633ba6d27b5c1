#pragma once
// Tests and unions of boxes and conversions between the rectangle forms the localisers
// share. Boxes are x, y, width, height with exclusive right and bottom edges.
#include "base/Geometry.h"
#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

// Overlap with positive area; touching edges do not count.
bool BoxIntersects(const CRecogBox& a, const CRecogBox& b);
bool BoxContains(const CRecogBox& outer, const CRecogBox& inner);
bool BoxIsEmpty(const CRecogBox& b);
// The smallest box holding a and b.
void BoxUnion(CRecogBox& out, const CRecogBox& a, const CRecogBox& b);
void BoxUnite(CRecogBox& box, const CRecogBox& other);
// The square of side 2 * (3a / 2) about the box's middle ((2x + width - 1) / 2, likewise y).
CRecogBox SquareAroundCentre(const CRecogBox& box, int a);
void RectToShortRect(ShortRect& out, const CRect& r);
void ShortRectToRect(CRect& out, const ShortRect& r);

}  // namespace cant::recog
