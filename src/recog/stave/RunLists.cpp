/*
 * Finds where unexplained ink stands in one bar and records it as list entries. BuildBarZoneRuns
 * drives the work: for a zone it counts black pixels per column, takes out the known boxes and
 * collects the columns that reach a threshold. MergeRunLists then combines the three zone lists,
 * and RefineBarRuns widens the merged runs and cuts them up by rows. These steps share the
 * caller's buffers, with 4 and 5 as scratch space, and the batch mark in word 1 keeps entries of
 * earlier bars out of the current work. InsertClaimedRect stands apart and maintains a sorted
 * rectangle list.
 */
#include "recog/stave/RunLists.h"

#include <algorithm>
#include <array>

#include "recog/driver/PageContext.h"
#include "recog/driver/StaveTable.h"
#include "recog/stave/RunWalk.h"
#include "recog/stave/SearchZones.h"

namespace cant::recog {

namespace {

// Saturates rather than wraps, so a value beyond 16 bits keeps its sign: 40000 becomes 32767.
int16_t S16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// The end word is clamped before it serves as an index: 0 reads as 4, an empty list, and 1200 as
// 1000.
int ListEnd(const int16_t* list) { return std::clamp<int>(list[0], 4, kRunListEnd); }
int BatchStart(const int16_t* list) { return std::clamp<int>(list[1], 4, ListEnd(list)); }

// Column black counts of a rect; a rect the page does not hold counts as empty.
void ColumnProfile(const CRecogPageContext& ctx, const ShortRect& r, int16_t* out, int* max, int* mean) {
  // The walk writes nothing for a rect the page does not hold, so counts left from an earlier zone
  // must be zeroed first.
  std::fill(out, out + std::max(0, r.right - r.left), int16_t{0});
  WalkColumnCounts(ctx.runLengths, r, out, max, mean);
}

ShortRect BoxAt(const int16_t* list, int i) { return ShortRect{list[i], list[i + 1], list[i + 2], list[i + 3]}; }

// Takes the ink of the known boxes of `boxes` that meet `zone` out of its profile: each
// box's common part with the zone, widened by s columns (from the second box on starting
// at least s columns right of the previous one), extended to the zone's top or bottom.
void SubtractKnownBoxes(const CRecogPageContext& ctx, const ShortRect& zone, int16_t* profile, const int16_t* boxes,
                        bool toTop, int s, int16_t* scratch) {
  if (!boxes) return;
  const int end = std::clamp<int>(boxes[0], 4, 1 << 15);
  bool first = true;
  int previousRight = 0;
  for (int i = 4; i + 3 < end; i += 4) {
    ShortRect part;
    if (!IntersectShortRects(part, BoxAt(boxes, i), zone)) continue;
    ctx.InflateRectClipped(part, s, 0);
    // Keeps this strip off the columns the previous one took, so their ink is not subtracted
    // twice: with s = 10 and a previous right edge of 100, the strip starts at 110 or later.
    if (!first) part.left = S16(std::max<int>(part.left, previousRight + s));
    first = false;
    previousRight = part.right;
    ShortRect cut;
    if (!IntersectShortRects(cut, part, zone)) continue;
    if (toTop) cut.top = zone.top;
    else cut.bottom = zone.bottom;
    int mx = 0, mean = 0;
    ColumnProfile(ctx, cut, scratch, &mx, &mean);
    SubtractProfile(zone, profile, cut, scratch);
  }
}

}  // namespace

void ClearRunList(int16_t* list) {
  list[0] = list[1] = 4;
  list[2] = list[3] = 0;
}

int CollectColumnRuns(int threshold, const ShortRect& rect, const int16_t* c, int16_t* list) {
  // New entries go after those already present, and the returned number includes the old ones.
  int end = std::max<int>(list[0], 4);
  const int n = rect.right - rect.left;
  int j = 0;
  while (j < n && end < kRunListEnd) {
    if (c[j] < threshold) {
      ++j;
      continue;
    }
    int width = 0, highest = 0;
    // With rect.left 50, threshold 5 and counts 0, 5, 7, 1 the entry is start 51, width 2, highest
    // 7. Word 3 is left for the caller to fill.
    list[end] = S16(rect.left + j);
    while (j < n && c[j] >= threshold) {
      ++width;
      highest = std::max<int>(highest, c[j]);
      ++j;
    }
    list[end + 1] = S16(width);
    list[end + 2] = S16(highest);
    end += 4;
    ++j;  // the column after the run is below the threshold
  }
  list[0] = S16(end);
  return (end - 4) / 4;
}

int SubtractProfile(const ShortRect& a, int16_t* pa, const ShortRect& b, const int16_t* pb) {
  ShortRect common;
  if (!IntersectShortRects(common, a, b)) return 0;
  // Each profile is indexed from its own rect's left edge. Only columns matter here, and a
  // difference may go below zero.
  for (int x = std::max(a.left, b.left); x < std::min(a.right, b.right); ++x)
    pa[x - a.left] = S16(pa[x - a.left] - pb[x - b.left]);
  return 1;
}

int MergeRunLists(const CRecogPageContext& ctx, int16_t* dest, int16_t* above, int16_t* on, int16_t* below) {
  const int u = std::max<int>(1, ctx.sixtyFourthInch);
  const int tau = std::max(2, u / 2);
  const int uEven = u & ~1;
  // Tie order: on the stave, below, above.
  int16_t* src[3] = {on, below, above};
  int pos[3], end[3];
  for (int k = 0; k < 3; ++k) {
    end[k] = ListEnd(src[k]);
    pos[k] = BatchStart(src[k]);
    src[k][end[k]] = 32767;  // sentinel
  }
  const int batch = std::clamp<int>(dest[1], 4, kRunListEnd);
  int w = std::max<int>(batch, std::clamp<int>(dest[0], 4, kRunListEnd));
  // A three-way merge by start column, which relies on each source batch being in ascending order,
  // as CollectColumnRuns leaves it.
  while (w < kRunListEnd) {
    int best = -1;
    for (int k = 0; k < 3; ++k)
      if (pos[k] < end[k] && (best < 0 || src[k][pos[k]] < src[best][pos[best]])) best = k;
    if (best < 0) break;
    const int16_t* e = src[best] + pos[best];
    pos[best] += 4;
    const int start = e[0], width = e[1], third = e[2];
    // Null for the first entry of the batch, so a run is not joined to an entry of an earlier bar.
    int16_t* p = w > batch ? dest + w - 4 : nullptr;
    if (!p || start - (p[0] + p[1]) + u > tau) {
      // With u = 4, start 100 and width 6 are stored as 98 and 10. A next start of 106 gives 106 -
      // 108 + 4 = 2, which does not exceed tau, so it joins; 107 opens a new entry.
      dest[w] = S16(start - u / 2);
      dest[w + 1] = S16(width + uEven);
      dest[w + 2] = S16(std::max(third / 4, 2 * u));
      dest[w + 3] = e[3];
      w += 4;
    } else {
      const int newStart = std::min<int>(p[0], start - u / 2);
      p[1] = S16(std::max<int>(p[1], start + uEven + width - newStart));
      p[0] = S16(newStart);
      p[2] = S16(std::max<int>(third / 4, p[2]));
    }
  }
  dest[0] = S16(w);
  return (w - 4) / 4;
}

int RefineBarRuns(const CRecogPageContext& ctx, const RecogStaveRecord& stave, int16_t* const* buf,
                  const CRecogZoneSet& zones) {
  ShortRect S;
  if (!UnionShortRects(S, zones.above, zones.below)) return 1;
  const int s = stave.lineSpacing, k = stave.lineThickness;
  int16_t* list = buf[0];
  int16_t* profile = buf[4];
  int16_t* scratch = buf[5];
  int M = 0, A = 0;
  ColumnProfile(ctx, S, profile, &M, &A);
  SubtractKnownBoxes(ctx, S, profile, buf[6], true, s, scratch);
  SubtractKnownBoxes(ctx, S, profile, buf[7], false, s, scratch);
  // M and A date from before the known boxes were taken out, so B reflects all the ink of the
  // span. A = 8, M = 40 and k + s = 12 give B = 16.
  const int B = std::max(A + (M - A) / 4, k + s);
  auto at = [&](int x) { return profile[x - S.left]; };

  // Widen the runs over the columns that reach B; a run that now overlaps the one before
  // it joins it.
  const int first = BatchStart(list), end = ListEnd(list);
  // w does not pass i, so the entries can be rewritten in place without losing one that is still
  // to be read.
  int w = first;
  for (int i = first; i + 3 < end; i += 4) {
    // The two ends stop differently: last rests on the final column that reaches B, while start
    // moves one column beyond it and can end at S.left - 1.
    int start = list[i], last = list[i] + list[i + 1] - 1;
    while (last + 1 < S.right && last + 1 >= S.left && at(last + 1) >= B) ++last;
    while (start >= S.left && start < S.right && at(start) >= B) --start;
    if (w > first) {
      int16_t* p = list + w - 4;
      const int pStart = p[0], pLast = p[0] + p[1] - 1;
      if ((start >= pStart && start <= pLast) || (last >= pStart && last <= pLast)) {
        const int ns = std::min(pStart, start), nl = std::max(pLast, last);
        p[0] = S16(ns);
        p[1] = S16(nl - ns + 1);
        continue;
      }
    }
    list[w] = S16(start);
    list[w + 1] = S16(last - start + 1);
    list[w + 2] = list[i + 2];
    list[w + 3] = list[i + 3];
    w += 4;
  }

  // Split every run into its ink runs along the rows.
  std::array<int16_t, kRunListWords> runs;
  // One run can yield several entries, so the output may overtake the input; the runs are
  // therefore read from a copy.
  const int count = w - first;
  std::copy(list + first, list + w, runs.begin());
  // Half the spacing, rounded up: s = 15 gives 8, and an ink run needs 9 rows to be kept.
  const int minHeight = s - s / 2;
  const int16_t* above = buf[6];
  const int16_t* below = buf[7];
  int out = first;
  for (int r = 0; r < count; r += 4) {
    const int start = runs[r], width = runs[r + 1];
    // Known boxes that share a column with the run narrow its rows to those below the lowest box
    // above and over the highest box below.
    int top = S.top, bottom = S.bottom;
    auto meetsColumns = [&](const int16_t* b, int i) { return b[i] < start + width && start < b[i + 2]; };
    if (above)
      for (int i = 4; i + 3 < std::clamp<int>(above[0], 4, 1 << 15); i += 4)
        if (meetsColumns(above, i)) top = std::max<int>(top, above[i + 3]);
    if (below)
      for (int i = 4; i + 3 < std::clamp<int>(below[0], 4, 1 << 15); i += 4)
        if (meetsColumns(below, i)) bottom = std::min<int>(bottom, below[i + 1]);
    // Columns the page does not hold count as empty.
    const ShortRect area{S16(std::max(start, 0)), S16(top), S16(std::min(start + width, ctx.pageFormat.width)),
                         S16(bottom)};
    if (IsShortRectEmpty(area)) continue;
    // WalkRowCounts adds to what it finds, so the rows must start at zero. The column profiles
    // held here are no longer needed.
    std::fill(scratch, scratch + (area.bottom - area.top), int16_t{0});
    WalkRowCounts(ctx.runLengths, area, scratch);
    const int n = bottom - top;
    int y = 0;
    while (y < n && out < kRunListEnd) {
      if (scratch[y] == 0) {
        ++y;
        continue;
      }
      // Row counts 3, 0, 2, 0, 0, 4 give a run over rows 0 to 2, its height of 3 including the
      // bridged row, and another run at row 5.
      const int inkStart = y;
      int inkLast = y;
      ++y;
      while (y < n) {
        if (scratch[y] > 0) {
          inkLast = y++;
        } else if (y + 1 < n && scratch[y + 1] > 0) {
          inkLast = y + 1;  // a single empty row is bridged
          y += 2;
        } else {
          break;
        }
      }
      y = inkLast + 1;
      const int height = inkLast - inkStart + 1;
      if (height > minHeight) {
        list[out] = S16(start);
        list[out + 1] = S16(width);
        list[out + 2] = S16(height);
        // Rows in scratch count from top, so top is added back: top 200 with ink rows 10 to 29
        // gives 219.
        list[out + 3] = S16((top + inkStart + top + inkLast) / 2);
        out += 4;
      }
    }
  }
  // If no ink run was tall enough, the batch ends up empty while the entries before it remain.
  list[0] = S16(out);
  return 1;
}

int BuildBarZoneRuns(const CRecogPageContext& ctx, const RecogStaveRecord& stave, int16_t* const* buf,
                     const CRecogZoneSet& given) {
  // A bar's zones may reach past the page's edge (a stave near it, a skewed page); the
  // profile buffers hold the page's columns only.
  CRecogZoneSet zones = given;
  for (ShortRect* r : {&zones.above, &zones.on, &zones.below})
    if (!ctx.ClipShortRectToPage(*r, *r)) *r = ShortRect{};
  // Returns before a batch is started, so the run lists keep the state the previous bar left.
  if (IsShortRectEmpty(zones.above)) return 0;
  const int s = stave.lineSpacing, t = stave.lineThickness;
  const ShortRect* zone[3] = {&zones.above, &zones.on, &zones.below};
  for (int z = 0; z < 3; ++z) {
    int16_t* list = buf[1 + z];
    // Done for an empty zone too; otherwise the merge would take the previous bar's runs again.
    StartRunBatch(list);
    const ShortRect& r = *zone[z];
    if (IsShortRectEmpty(r)) continue;
    int mx = 0, m = 0;
    ColumnProfile(ctx, r, buf[4], &mx, &m);
    SubtractKnownBoxes(ctx, r, buf[4], z < 2 ? buf[6] : buf[7], z < 2, s, buf[5]);
    // On the stave the threshold is fixed, elsewhere it rises with the zone's mean count m: s = 16
    // and t = 2 give 26 and m + 24.
    const int threshold = z == 1 ? s / 2 + s + t : m + s / 2 + s;
    const int before = ListEnd(list);
    CollectColumnRuns(threshold, r, buf[4], list);
    for (int i = before; i < ListEnd(list); i += 4) list[i + 3] = S16((r.top + r.bottom) / 2);
  }
  StartRunBatch(buf[0]);
  MergeRunLists(ctx, buf[0], buf[1], buf[2], buf[3]);
  RefineBarRuns(ctx, stave, buf, zones);
  return 1;
}

int InsertClaimedRect(const ShortRect& rect, int16_t* list) {
  // The last accepted end is 2996, whose entry fills words 2996 to 2999; the end is then 3000 and
  // further rectangles are refused with the list unchanged.
  if (list[0] > kClaimedListLimit) return 0;
  int end = std::max<int>(list[0], 4);
  int i = end;
  // Shifts later entries up from the back. With left edges 10 and 30 at words 4 and 8, a rectangle
  // at 20 moves 30 to word 12 and takes word 8. An equal rectangle goes in front of the one
  // already there.
  while (i > 4) {
    const int16_t* prev = list + i - 4;
    const bool before = rect.left < prev[0] || (rect.left == prev[0] && rect.top <= prev[1]);
    if (!before) break;
    std::copy(prev, prev + 4, list + i);
    i -= 4;
  }
  list[i] = rect.left;
  list[i + 1] = rect.top;
  list[i + 2] = rect.right;
  list[i + 3] = rect.bottom;
  list[0] = S16(end + 4);
  list[1] = S16(i);
  return 1;
}

}  // namespace cant::recog
