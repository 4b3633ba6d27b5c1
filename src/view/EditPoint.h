#pragma once
// A point of the notation view in document pixels (x, y) and in score units at zoom 1.0
// (x100, y100 = pixels * 100 / zoom, truncated toward zero).
#include <cstdint>

struct EditPoint {
  int32_t x = 0, y = 0, x100 = 0, y100 = 0;

  static EditPoint FromPixels(int32_t x, int32_t y, double zoom) {
    EditPoint p;
    p.x = x;
    p.y = y;
    p.x100 = zoom > 0 ? static_cast<int32_t>(x * 100 / zoom) : 0;
    p.y100 = zoom > 0 ? static_cast<int32_t>(y * 100 / zoom) : 0;
    return p;
  }
  static EditPoint FromUnits(int32_t x100, int32_t y100, double zoom) {
    EditPoint p;
    p.x100 = x100;
    p.y100 = y100;
    p.x = static_cast<int32_t>(x100 * zoom / 100);
    p.y = static_cast<int32_t>(zoom * y100 / 100);
    return p;
  }
  EditPoint MovedBy(int32_t dx, int32_t dy, double zoom) const { return FromPixels(x + dx, y + dy, zoom); }
};
