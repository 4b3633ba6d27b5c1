// Small extra staves (ossias) the staff detection did not report: five evenly spaced heavy
// rows in a region make a new record of the page's stave table, marked as added.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocPage.h"

namespace cant::recog {

namespace {

// Whether column x has black pixels in rows [top, bottom].
bool ColumnHasInk(const CRecogRunLengths& runs, int x, int top, int bottom) {
  if (x < 0 || x >= runs.Format().width) return false;
  for (int y = top; y <= bottom;) {
    int start = y, end = y;
    const int colour = runs.GetColumnRunAt(x, start, end);
    if (colour == 0 && end > y) return true;
    if (end <= y) return false;
    y = end;
  }
  return false;
}

}  // namespace

void CLocPage::DetectAddedStave(ShortRect& region, int16_t* projection, const RecogStaveRecord& reference,
                                int& outXEnd, RecogStaveTable& table, bool insert, int insertIndex) {
  if (!runs_) return;
  const int count = table.staveCount;
  // Room for one more record, and a place for it.
  if (count < 0 || count >= kMaxStaves || (insert && (insertIndex < 0 || insertIndex > count))) return;
  const int s = reference.lineSpacing;
  if (s <= 0) return;
  region.bottom = static_cast<int16_t>(region.bottom - s);
  const int rows = region.bottom - region.top;
  if (rows <= 0 || region.right <= region.left) return;
  std::vector<int16_t> own;
  if (!projection) {
    own.resize(static_cast<size_t>(rows));
    projection = own.data();
  }
  int mn = 0, mx = 0, mean = 0;
  runs_->RowBlackCounts(region, &mn, &mx, &mean, projection);
  const auto e = static_cast<int16_t>(std::trunc(0.7 * (region.right - region.left)));
  if (e < 5 * s || mx < e) return;
  int line[5];
  int lines = 0;
  for (int r = 0; r < rows && lines < 5; ++r) {
    if (projection[r] < e) continue;
    if (lines == 0 || r - line[lines - 1] > s / 4) line[lines++] = r;
  }
  if (lines < 5) return;
  for (int k = 1; k <= 3; ++k) {
    const int previous = line[k] - line[k - 1];
    const int gap = line[k + 1] - line[k];
    if (std::abs(gap - previous) > 0.2 * previous) return;
  }
  const int t = region.top;
  const int top = t + line[0], bottom = t + line[4];
  int left = region.left, right = region.right;
  while (ColumnHasInk(*runs_, right, top, bottom)) ++right;
  while (ColumnHasInk(*runs_, left - 1, top, bottom)) --left;
  region.top = static_cast<int16_t>(top);
  region.bottom = static_cast<int16_t>(bottom);
  region.left = static_cast<int16_t>(left);
  region.right = static_cast<int16_t>(right);
  if (right - left < 5 * s) return;
  outXEnd = right;

  int at = count;
  int flags = 8;
  if (insert) {
    at = insertIndex;
    std::memmove(&table.staves[at + 1], &table.staves[at], sizeof(RecogStaveRecord) * static_cast<size_t>(count - at));
    flags = 4;
    if (at + 1 <= count) {
      RecogStaveRecord& next = table.staves[at + 1];
      if (next.joinFlags & 8)
        flags |= 8;
      else
        next.joinFlags |= 8;
    }
  }
  RecogStaveRecord& r = table.staves[at];
  r.joinFlags |= flags;
  r.lineThickness = 2;
  r.lineSpacing = line[4] - line[3];
  r.left = left;
  r.right = right;
  r.addedStave = 1;
  r.sampleCount = 2;
  for (int k = 0; k < 2; ++k) {
    CStaveLineSet& set = r.samples[k];
    set.x = k == 0 ? left : right;
    set.lineCount = 5;
    for (int j = 0; j < 5; ++j) set.lineY[j] = t + line[j];
  }
  table.staveCount = count + 1;
}

}  // namespace cant::recog
