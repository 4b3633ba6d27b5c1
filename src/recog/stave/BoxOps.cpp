/*
 * Plain integer arithmetic on boxes held as origin and size, plus conversions that copy four edges
 * between CRect and ShortRect. The functions share no state, and results go through the return
 * value or an out reference.
 */
#include "recog/stave/BoxOps.h"

#include <algorithm>

namespace cant::recog {

bool BoxIntersects(const CRecogBox& a, const CRecogBox& b) {
  // On each axis only the box that starts later is tested against the other's end. An empty box
  // inside another would pass that, hence the size tests below.
  const bool rows = b.y <= a.y ? a.y < b.y + b.height : b.y < a.y + a.height;
  const bool columns = b.x <= a.x ? a.x < b.x + b.width : b.x < a.x + a.width;
  return rows && columns && a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0;
}

bool BoxContains(const CRecogBox& o, const CRecogBox& i) {
  return i.x >= o.x && o.x + o.width >= i.x + i.width && i.y >= o.y && o.y + o.height >= i.y + i.height;
}

bool BoxIsEmpty(const CRecogBox& b) { return b.width == 0 || b.height == 0; }

void BoxUnion(CRecogBox& out, const CRecogBox& a, const CRecogBox& b) {
  const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  const int w = std::max(a.x + a.width, b.x + b.width) - x;
  const int h = std::max(a.y + a.height, b.y + b.height) - y;
  // Written last, so out may be a or b.
  out = CRecogBox{x, y, w, h};
}

void BoxUnite(CRecogBox& box, const CRecogBox& other) {
  const CRecogBox a = box;
  BoxUnion(box, a, other);
}

CRecogBox SquareAroundCentre(const CRecogBox& box, int a) {
  // Integer halving: a = 5 gives h = 7 and a side of 14.
  const int h = 3 * a / 2;
  const int cx = (2 * box.x + box.width - 1) / 2, cy = (2 * box.y + box.height - 1) / 2;
  return CRecogBox{cx - h, cy - h, 2 * h, 2 * h};
}

void RectToShortRect(ShortRect& out, const CRect& r) { SetShortRect(out, r.left, r.top, r.right, r.bottom); }

void ShortRectToRect(CRect& out, const ShortRect& r) { out = CRect(r.left, r.top, r.right, r.bottom); }

}  // namespace cant::recog
