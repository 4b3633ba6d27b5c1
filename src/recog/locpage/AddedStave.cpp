// Small extra staves (ossias) the staff detection did not report: five evenly spaced heavy
// rows in a region make a new record of the page's stave table, marked as added.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "recog/driver/BarlineTable.h"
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

// The longest black run of rows y and y + 1 inside [left, right).
int LongestRowRun(const CRecogRunLengths& runs, int y, int left, int right) {
  int best = 0;
  for (int row = y; row <= y + 1 && row < runs.Format().height; ++row) {
    for (int x = std::max(left, 0); x < std::min(right, runs.Format().width);) {
      int start = x, end = x;
      const int colour = runs.GetRowRunAt(start, end, row);
      if (end <= x) break;
      if (colour == 0) best = std::max(best, std::min(end, right) - std::max(start, left));
      x = end;
    }
  }
  return best;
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

int CLocPage::FindAddedStaves(RecogStaveTable& table, RecogBarlineTable* bars, RecogBarlineTable* gaps) {
  if (!runs_) return 0;
  int added = 0;
  RecogStaveTable trial;
  for (int k = 0; k < std::min<int>(table.staveCount, kMaxStaves) && table.staveCount < kMaxStaves; ++k) {
    const RecogStaveRecord rec = table.staves[k];  // the table moves under an insertion
    const int s = rec.lineSpacing;
    if (rec.addedStave || rec.sampleCount < 1 || s <= 0) continue;
    const int top = rec.samples[0].lineY[0];
    // The room above the stave: below the stave above, at most ten spacings high.
    int roomTop = std::max(0, top - 10 * s);
    if (k > 0) {
      const RecogStaveRecord& above = table.staves[k - 1];
      const int lines = std::clamp<int>(above.samples[0].lineCount, 1, kMaxStaveLines);
      roomTop = std::max(roomTop, above.samples[0].lineY[lines - 1] + s);
    }
    if (top - s - roomTop < 4 * s) continue;
    // The stave's bars: an ossia stands over one or more of them.
    std::vector<int> edges{rec.left};
    if (bars)
      for (int j = 1; j <= (*bars)[static_cast<size_t>(k)].EntryCount(); ++j) {
        const RecogBarlineEntry& e = (*bars)[static_cast<size_t>(k)].Entry(j);
        edges.push_back(e.left);
        edges.push_back(e.right);
      }
    edges.push_back(rec.right);
    std::sort(edges.begin(), edges.end());
    int xEnd = -1;
    bool found = false;
    for (size_t j = 0; j + 1 < edges.size() && !found; ++j) {
      const int a = std::max(edges[j], xEnd), b = edges[j + 1];
      if (b - a < 5 * s) continue;
      ShortRect region{static_cast<int16_t>(a), static_cast<int16_t>(roomTop), static_cast<int16_t>(b),
                       static_cast<int16_t>(top)};
      // Tried on a copy: ledger lines of high notes, bar after bar, make evenly spaced heavy
      // rows too, but of short pieces; the lines of a stave run on.
      trial = table;
      DetectAddedStave(region, nullptr, rec, xEnd, trial, true, k);
      if (trial.staveCount == table.staveCount) continue;
      const RecogStaveRecord& added = trial.staves[k];
      found = true;
      for (int j = 0; j < 5 && found; ++j)
        found = LongestRowRun(*runs_, added.samples[0].lineY[j], added.left, added.right) >= 3 * s;
      if (found) table = trial;
    }
    if (!found) continue;
    // Everything keyed by a stave index from k on belongs one stave further down.
    for (int i = 0; i < barlines.GetCount(); ++i)
      if (barlines.GetItem(i)->key >= k) ++barlines.GetItem(i)->key;
    for (RecogBarlineTable* t : {bars, gaps}) {
      if (!t) continue;
      std::memmove(&(*t)[static_cast<size_t>(k) + 1], &(*t)[static_cast<size_t>(k)],
                   sizeof(RecogBarlineRecord) * static_cast<size_t>(table.staveCount - 1 - k));
      (*t)[static_cast<size_t>(k)] = RecogBarlineRecord{};
    }
    ++added;
    ++k;  // the stave itself, now after its ossia
  }
  return added;
}

}  // namespace cant::recog
