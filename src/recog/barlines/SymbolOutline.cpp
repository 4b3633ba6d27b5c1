#include "recog/barlines/SymbolOutline.h"

#include <algorithm>
#include <vector>

namespace cant::recog {

bool HasSymbolOutline(const CRecogRunLengths& runs, const ShortRect& window) {
  const int left = window.left, right = window.right, top = window.top, bottom = window.bottom;
  const int w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0 || h < 2 * w) return false;
  if (left < 0 || top < 0 || right > runs.Format().width || bottom > runs.Format().height) return false;
  // Left and right outline of each row: its first and last black column in the window.
  std::vector<int> widths;
  widths.reserve(static_cast<size_t>(h));
  for (int y = top; y < bottom; ++y) {
    int first = -1, last = -1;
    int x = left;
    while (x < right) {
      int start = x, end = 0;
      const int colour = runs.GetRowRunAt(start, end, y);
      if (end <= x) break;
      if (colour == 0) {
        if (first < 0) first = std::max(start, left);
        last = std::min(end, right) - 1;
      }
      x = end;
    }
    if (first >= 0) widths.push_back(last - first + 1);
  }
  const int rows = static_cast<int>(widths.size());
  if (rows < 4) return false;
  // A stroke keeps about the same width on every row (staff lines and noise aside); a
  // compact symbol on or beside it widens the outline over a stretch of rows.
  std::vector<int> sorted = widths;
  std::nth_element(sorted.begin(), sorted.begin() + rows / 2, sorted.end());
  const int typical = sorted[static_cast<size_t>(rows / 2)];
  const int wide = 2 * typical + 2;
  int longest = 0, current = 0, total = 0;
  for (int v : widths) {
    if (v >= wide) {
      ++current;
      ++total;
      longest = std::max(longest, current);
    } else {
      current = 0;
    }
  }
  // A thin crossing line widens a few rows; a symbol widens more rows than two
  // sixty-fourths of an inch, yet not the whole stroke (that would be a wide stroke).
  return longest > std::max(2, 2 * runs.SixtyFourthInch()) && total <= rows - rows / 4;
}

}  // namespace cant::recog
