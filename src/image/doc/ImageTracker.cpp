/*
 * Keeps the rectangle or line that a mouse drag shapes. A drag runs from Begin through Track calls
 * to End, and mode says which sides follow the mouse in between. Sides may cross during a drag;
 * End puts them in order only when asked.
 */
#include "image/doc/ImageTracker.h"

#include <algorithm>
#include <utility>

namespace cant {

namespace {
bool Contains(int l, int t, int r, int b, int x, int y) { return l <= x && x < r && t <= y && y < b; }
}  // namespace

void CImageTracker::Reset() {
  left = top = right = bottom = 0;
  anchorX = anchorY = 0;
  mode = 0;
}

int CImageTracker::HitTest(int x, int y) const {
  // During a drag the answer stays the dragged part, wherever the mouse is.
  if (mode != 0) return mode;
  if (IsEmpty()) return kHitNone;
  if (!Contains(left - 4, top - 4, right + 4, bottom + 4, x, y)) return kHitNone;
  // The grips reach 4 pixels to both sides of the border. With left 100 and right 200, x from 104
  // to 195 moves and 196 to 203 is the right grip.
  const int il = left + 4, it = top + 4, ir = right - 4, ib = bottom - 4;
  if (Contains(il, it, ir, ib, x, y)) return kHitMove;
  const int hx = x >= ir ? 1 : (x <= il ? -1 : 0);
  const int vy = y >= ib ? 1 : (y < it ? -1 : 0);
  if (hx == 1) return vy == 0 ? kHitRight : (vy == 1 ? kHitBottomRight : kHitTopRight);
  if (hx == -1) return vy == 0 ? kHitLeft : (vy == 1 ? kHitBottomLeft : kHitTopLeft);
  return vy == 1 ? kHitBottom : kHitTop;
}

int CImageTracker::Begin(int x, int y, QWidget* capture, int hit) {
  if (hit == kHitNone) {
    left = right = x;
    top = bottom = y;
    // Both corners start at the press point, so pulling the bottom right one opens the rectangle.
    mode = kHitBottomRight;
  } else {
    mode = hit;
  }
  // The window keeps the mouse while a button is held (Qt's implicit grab); the tracker only
  // remembers who started the drag.
  m_capture = capture;
  anchorX = x;
  anchorY = y;
  return mode;
}

void CImageTracker::Track(int x, int y) {
  switch (mode) {
    case kHitMove: {
      // The step is measured from the previous Track call, which is why the anchor is renewed
      // below.
      const int dx = x - anchorX, dy = y - anchorY;
      left += dx;
      right += dx;
      top += dy;
      bottom += dy;
      break;
    }
    case kHitLeft: left = x; break;
    case kHitRight: right = x; break;
    case kHitTop: top = y; break;
    case kHitBottom: bottom = y; break;
    case kHitTopLeft: top = y; left = x; break;
    case kHitBottomRight: bottom = y; right = x; break;
    case kHitTopRight: top = y; right = x; break;
    case kHitBottomLeft: bottom = y; left = x; break;
    default: return;
  }
  anchorX = x;
  anchorY = y;
}

bool CImageTracker::End(bool normalise) {
  mode = 0;
  m_capture = nullptr;
  if (!normalise) return true;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (right <= left || bottom <= top) {
    right = left;
    bottom = top;
    return false;
  }
  return true;
}

void CImageTracker::Normalized(int32_t* l, int32_t* t, int32_t* r, int32_t* b) const {
  *l = std::min(left, right);
  *r = std::max(left, right);
  *t = std::min(top, bottom);
  *b = std::max(top, bottom);
}

}  // namespace cant
