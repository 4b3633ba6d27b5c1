#pragma once
// Rectangles and segments exchanged between the recognition stages. Recognition is plain
// C++: no Qt types here. Three rectangle forms meet: CRecogBox (x, y, width, height),
// CRect from app/Geometry.h (left, top, right, bottom, exclusive right/bottom) and the
// 16-bit ShortRect of the run-length queries (also exclusive).
#include <cstdint>

#include "base/Geometry.h"

namespace cant::recog {

// Four i16 edges; covers x in [left, right) and y in [top, bottom).
struct ShortRect {
  int16_t left = 0;
  int16_t top = 0;
  int16_t right = 0;
  int16_t bottom = 0;
  constexpr bool operator==(const ShortRect&) const = default;
};

void SetShortRect(ShortRect& r, int left, int top, int right, int bottom);
int OffsetShortRect(ShortRect& r, int dx, int dy);
bool IsShortRectEmpty(const ShortRect& r);
// Rects that only touch count as overlapping (an edge equal to the other's left edge).
bool ShortRectsOverlapHorizontally(const ShortRect& a, const ShortRect& b);
int IntersectShortRects(ShortRect& out, const ShortRect& a, const ShortRect& b);
int UnionShortRects(ShortRect& out, const ShortRect& a, const ShortRect& b);

}  // namespace cant::recog

// x, y, width, height; covers columns x .. x + width - 1 and rows y .. y + height - 1.
struct CRecogBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  constexpr bool operator==(const CRecogBox&) const = default;

  static void ToRect(const CRecogBox& box, CRect& out);
  static int OverlapHeight(const CRecogBox& a, const CRecogBox& b);
  static int OverlapWidth(const CRecogBox& a, const CRecogBox& b);
  static int OverlapArea(const CRecogBox& a, const CRecogBox& b);
  // Distance between the nearest rows of two boxes (1 for boxes in adjacent rows), 0 when
  // their rows overlap.
  static int VerticalGap(const CRecogBox& a, const CRecogBox& b);
  static int HorizontalGap(const CRecogBox& a, const CRecogBox& b);
  // Whether the segment crosses one of the box's edge lines (top, bottom, right, left).
  static bool IntersectsSegment(const CRecogBox& box, int x0, int y0, int x1, int y1);
};

// Clips the box to a page of width x height pixels; a box left without area becomes all zero.
void ClipRecogBox(CRecogBox& box, int width, int height);

void RectToXYWH(CRecogBox& out, const CRect& r);
void CopyRectAsXYWH(const CRect& r, CRecogBox& out);
void RectToLTRB(CRect& out, const CRecogBox& box);
void BoxToShortRect(cant::recog::ShortRect& out, const CRecogBox& box);

// A line from (x0, y0) to (x1, y1), `thickness` pixels thick downwards.
struct CThickSegment {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  int thickness = 0;

  void Set(int ax0, int ay0, int ax1, int ay1, int thick);
  int GetMinY() const;
  int GetMaxY() const;
  CRecogBox GetBoundingBox() const;
};

struct RecogPoint {
  int x = 0;
  int y = 0;
  constexpr bool operator==(const RecogPoint&) const = default;
};

void SwapPoints(RecogPoint& p, RecogPoint& q);

// Intersection of two segments given by their end points. `collinear` receives 1 for
// parallel segments, 0 otherwise; `point` the crossing when the segments are not parallel.
bool SegmentsIntersect(RecogPoint a0, RecogPoint a1, RecogPoint b0, RecogPoint b1, int* collinear,
                       RecogPoint* point);
