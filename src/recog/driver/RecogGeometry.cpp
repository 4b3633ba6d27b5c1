/*
 * Does the rectangle and segment arithmetic of recognition: emptiness, overlap, gaps, clipping,
 * conversion between the rectangle forms and the crossing of segments. Nothing is kept between
 * calls, so they need no order; results go into the caller's structures or the return value. A box
 * ends exclusively at x + width and y + height, but the gap and edge tests use its last covered
 * pixel, one less.
 */
#include "recog/driver/RecogGeometry.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace cant::recog {

// Narrows without a range check: an edge of 40000 would be stored as -25536, so callers must keep
// the edges within 16 bits.
void SetShortRect(ShortRect& r, int left, int top, int right, int bottom) {
  r.left = static_cast<int16_t>(left);
  r.top = static_cast<int16_t>(top);
  r.right = static_cast<int16_t>(right);
  r.bottom = static_cast<int16_t>(bottom);
}

int OffsetShortRect(ShortRect& r, int dx, int dy) {
  SetShortRect(r, r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
  return 1;
}

bool IsShortRectEmpty(const ShortRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// Rows matter only for the emptiness test. Both directions are tried because, when one rect
// strictly encloses the other's columns, only the inner one's edges lie inside the outer.
bool ShortRectsOverlapHorizontally(const ShortRect& a, const ShortRect& b) {
  if (IsShortRectEmpty(a) || IsShortRectEmpty(b)) return false;
  auto in = [](int v, int lo, int hi) { return v >= lo && v < hi; };
  return in(b.left, a.left, a.right) || in(b.right, a.left, a.right) || in(a.left, b.left, b.right) ||
         in(a.right, b.left, b.right);
}

// The result is built in a local, so `out` may be one of the inputs and stays untouched when 0 is
// returned.
int IntersectShortRects(ShortRect& out, const ShortRect& a, const ShortRect& b) {
  if (IsShortRectEmpty(a) || IsShortRectEmpty(b)) return 0;
  ShortRect r;
  SetShortRect(r, std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom));
  if (IsShortRectEmpty(r)) return 0;
  out = r;
  return 1;
}

// An empty input is not neutral here: the result is 0 and `out` stays as it was, even if the other
// rect has area.
int UnionShortRects(ShortRect& out, const ShortRect& a, const ShortRect& b) {
  if (IsShortRectEmpty(a) || IsShortRectEmpty(b)) return 0;
  SetShortRect(out, std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom));
  return 1;
}

}  // namespace cant::recog

// Cutting at the left keeps the right edge in place: x = -5, width = 20 becomes x = 0, width = 15.
void ClipRecogBox(CRecogBox& b, int width, int height) {
  if (b.x < 0) {
    b.width += b.x;
    b.x = 0;
  }
  if (b.y < 0) {
    b.height += b.y;
    b.y = 0;
  }
  // Needs the corrected x and y from above. A box wholly beyond the page gets a negative size here
  // and is zeroed below.
  b.width = std::min(b.width, width - b.x);
  b.height = std::min(b.height, height - b.y);
  if (b.width <= 0 || b.height <= 0) b = {};
}

void CRecogBox::ToRect(const CRecogBox& box, CRect& out) {
  out.SetRect(box.x, box.y, box.x + box.width, box.y + box.height);
}

// Spans are half-open, so touching ones share nothing: 0..10 and 6..14 give 10 - 6 = 4.
static int OverlapLength(int a0, int alen, int b0, int blen) {
  const int lo = std::max(a0, b0);
  const int hi = std::min(a0 + alen, b0 + blen);
  return hi > lo ? hi - lo : 0;
}

int CRecogBox::OverlapHeight(const CRecogBox& a, const CRecogBox& b) {
  return OverlapLength(a.y, a.height, b.y, b.height);
}

int CRecogBox::OverlapWidth(const CRecogBox& a, const CRecogBox& b) {
  return OverlapLength(a.x, a.width, b.x, b.width);
}

int CRecogBox::OverlapArea(const CRecogBox& a, const CRecogBox& b) {
  return OverlapHeight(a, b) * OverlapWidth(a, b);
}

// Measured between last and first covered pixels: a span at 0 of length 10 ends at 9, so one
// starting at 12 is 3 away.
static int GapLength(int a0, int alen, int b0, int blen) {
  const int aLast = a0 + alen - 1;
  const int bLast = b0 + blen - 1;
  if (bLast < a0) return a0 - bLast;
  if (aLast < b0) return b0 - aLast;
  return 0;
}

int CRecogBox::VerticalGap(const CRecogBox& a, const CRecogBox& b) {
  return GapLength(a.y, a.height, b.y, b.height);
}

int CRecogBox::HorizontalGap(const CRecogBox& a, const CRecogBox& b) {
  return GapLength(a.x, a.width, b.x, b.width);
}

// Only the four edges are tested, so a segment lying strictly inside the box gives false.
bool CRecogBox::IntersectsSegment(const CRecogBox& box, int x0, int y0, int x1, int y1) {
  const RecogPoint s0{x0, y0}, s1{x1, y1};
  const int r = box.x + box.width - 1;
  const int b = box.y + box.height - 1;
  return SegmentsIntersect(s0, s1, {box.x, box.y}, {r, box.y}, nullptr, nullptr) ||
         SegmentsIntersect(s0, s1, {box.x, b}, {r, b}, nullptr, nullptr) ||
         SegmentsIntersect(s0, s1, {r, box.y}, {r, b}, nullptr, nullptr) ||
         SegmentsIntersect(s0, s1, {box.x, box.y}, {box.x, b}, nullptr, nullptr);
}

void RectToXYWH(CRecogBox& out, const CRect& r) {
  out.x = r.left;
  out.y = r.top;
  out.width = r.right - r.left;
  out.height = r.bottom - r.top;
}

void CopyRectAsXYWH(const CRect& r, CRecogBox& out) { RectToXYWH(out, r); }

void RectToLTRB(CRect& out, const CRecogBox& box) { CRecogBox::ToRect(box, out); }

void BoxToShortRect(cant::recog::ShortRect& out, const CRecogBox& box) {
  cant::recog::SetShortRect(out, box.x, box.y, box.x + box.width, box.y + box.height);
}

void CThickSegment::Set(int ax0, int ay0, int ax1, int ay1, int thick) {
  x0 = ax0;
  y0 = ay0;
  x1 = ax1;
  y1 = ay1;
  thickness = thick;
}

int CThickSegment::GetMinY() const { return std::min(y0, y1); }
int CThickSegment::GetMaxY() const { return std::max(y0, y1); }

// Expects x0 <= x1, as only the y values are ordered. For y 10 to 12 and thickness 3 the height is
// 12 + 3 - 10 = 5.
CRecogBox CThickSegment::GetBoundingBox() const {
  return {x0, GetMinY(), x1 - x0 + 1, GetMaxY() + thickness - GetMinY()};
}

void SwapPoints(RecogPoint& p, RecogPoint& q) {
  if (&p == &q) return;
  std::swap(p, q);
}

bool SegmentsIntersect(RecogPoint a0, RecogPoint a1, RecogPoint b0, RecogPoint b1, int* collinear,
                       RecogPoint* point) {
  // The points are copies, so the caller's order is kept; the range tests below rely on x
  // ascending.
  if (a0.x > a1.x) SwapPoints(a0, a1);
  if (b0.x > b1.x) SwapPoints(b0, b1);
  const int aMinY = std::min(a0.y, a1.y), aMaxY = std::max(a0.y, a1.y);
  const int bMinY = std::min(b0.y, b1.y), bMaxY = std::max(b0.y, b1.y);
  if (a1.x < b0.x || b1.x < a0.x) return false;
  if (aMaxY < bMinY || bMaxY < aMinY) return false;

  // 64-bit products: page coordinates are small, but callers may pass anything.
  const long long dax = a1.x - a0.x, day = a1.y - a0.y;
  const long long dbx = b1.x - b0.x, dby = b1.y - b0.y;
  // Cross products instead of slopes, so a vertical segment causes no division by zero.
  if (dbx * day == dby * dax) {
    if (collinear) *collinear = 1;
    if (a0.x == a1.x) {
      return (a0.y >= bMinY && a0.y <= bMaxY) || (a1.y >= bMinY && a1.y <= bMaxY);
    }
    // Compares the doubled midpoints, which avoids halving: the step between them must run along
    // A's direction.
    const bool sameLine = day * (static_cast<long long>(b0.x) + b1.x - a0.x - a1.x) ==
                          dax * (static_cast<long long>(b0.y) + b1.y - a0.y - a1.y);
    return sameLine && !(a0.x < b0.x && a1.x > b1.x);
  }
  if (collinear) *collinear = 0;

  if (dax != 0 && dbx != 0) {
    const float m = static_cast<float>(day) / static_cast<float>(dax);
    const float n = static_cast<float>(dby) / static_cast<float>(dbx);
    const float c = (static_cast<float>(a0.y + a1.y) - static_cast<float>(a0.x + a1.x) * m) / 2;
    const float e = (static_cast<float>(b0.y + b1.y) - static_cast<float>(b0.x + b1.x) * n) / 2;
    // The lines are y = m x + c and y = n x + e. For (0,0)-(4,4) and (0,4)-(4,0), x = (4 - 0) / (1
    // + 1) = 2; fractions are cut off.
    const int x = static_cast<int>((e - c) / (m - n));
    if (x < a0.x || x > a1.x || x < b0.x || x > b1.x) return false;
    if (point) *point = {x, static_cast<int>(c + m * static_cast<float>(x))};
    return true;
  }
  // One of them is vertical (both cannot be: they would be parallel); make A the vertical one.
  RecogPoint va0 = a0, va1 = a1, sb0 = b0, sb1 = b1;
  long long sdx = dbx, sdy = dby;
  if (dax != 0) {
    va0 = b0;
    va1 = b1;
    sb0 = a0;
    sb1 = a1;
    sdx = dax;
    sdy = day;
  }
  // The sloping line's y at the vertical's x, doubled until the last division: x = 3 on
  // (0,0)-(4,8) gives (2 * 8 / 4 + 8) / 2 = 6. Only y needs checking afterwards, since the early x
  // test already put the vertical within the other's columns.
  const long long y = ((2LL * va0.x - sb1.x - sb0.x) * sdy / sdx + sb0.y + sb1.y) / 2;
  if (y < std::min(va0.y, va1.y) || y > std::max(va0.y, va1.y)) return false;
  if (point) *point = {va0.x, static_cast<int>(y)};
  return true;
}
