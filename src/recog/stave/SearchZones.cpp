/*
 * Computes the rectangles above, on and below a stave in which symbols are looked for, from the
 * stave's line rows at two columns. ComputeStaveZones measures at the stave's ends and
 * ComputeBarZones just inside a bar's ends; both then limit the result by the neighbouring staves
 * or the page. Measuring a neighbour moves the stave table's shared cursor, so both hold a
 * CursorGuard while they work. ComputeScanZoneSets calls them to build the list for a whole stave,
 * bars first.
 */
#include "recog/stave/SearchZones.h"

#include <algorithm>
#include <cstdlib>

#include "recog/driver/BarlineTable.h"
#include "recog/driver/PageContext.h"
#include "recog/driver/StaveTable.h"

namespace cant::recog {

namespace {

int16_t S16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

int Top(const CStaveLineSet& l) { return l.lineY[0]; }
// The clamp keeps the index inside lineY; with a line count of 0 the bottom is the same row as the
// top.
int Bottom(const CStaveLineSet& l) { return l.lineY[std::clamp<int>(l.lineCount, 1, kMaxStaveLines) - 1]; }

// Moves the table's cursor to stave i and measures its lines at two columns; the caller
// puts the cursor back.
void LinesOf(CRecogPageContext& ctx, int i, int x0, int x1, CStaveLineSet& a, CStaveLineSet& b) {
  ctx.staveTable->SelectStave(i);
  a = CStaveLineSet{};
  b = CStaveLineSet{};
  a.x = x0;
  b.x = x1;
  ctx.staveCursor.GetLinesAt(a);
  ctx.staveCursor.GetLinesAt(b);
}

int MeanBottom(CRecogPageContext& ctx, int i, int x0, int x1) {
  CStaveLineSet a, b;
  LinesOf(ctx, i, x0, x1, a, b);
  return (Bottom(a) + Bottom(b)) >> 1;
}

int MeanTop(CRecogPageContext& ctx, int i, int x0, int x1) {
  CStaveLineSet a, b;
  LinesOf(ctx, i, x0, x1, a, b);
  return (Top(a) + Top(b)) >> 1;
}

bool ValidStave(const CRecogPageContext& ctx, int i) {
  return i >= 0 && i < kMaxStaves && i < ctx.staveTable->staveCount;
}

// Keeps the stave cursor as it was found.
struct CursorGuard {
  RecogStaveTable* table;
  int32_t index;
  RecogStaveRecord* record;
  // Index and record are saved as a pair and written back directly, on early returns as well.
  explicit CursorGuard(RecogStaveTable* t) : table(t), index(t->currentStave), record(t->currentRecord) {}
  ~CursorGuard() {
    table->currentStave = index;
    table->currentRecord = record;
  }
};

}  // namespace

int FirstBarIndex(const RecogBarlineRecord&) { return 1; }
// n barlines separate n + 1 bars, so three barlines give bars 1 to 4 and none gives bar 1 alone.
int LastBarIndex(const RecogBarlineRecord& bars) { return std::max(1, bars.EntryCount() + 1); }

int ComputeStaveZones(CRecogPageContext& ctx, const CRecogZoneStaves& staves, CStaveLineSet& left,
                      CStaveLineSet& right, CRecogZoneSet& zones) {
  CursorGuard guard(ctx.staveTable);
  // A reference into the table, not through the cursor, so it stays on this stave while neighbours
  // are measured. staves.current is not range-checked and must be a valid index.
  const RecogStaveRecord& cur = ctx.staveTable->staves[staves.current];
  const int L = cur.left, R = cur.right;
  LinesOf(ctx, staves.current, L, R, left, right);
  const int tL = Top(left), tR = Top(right), bL = Bottom(left), bR = Bottom(right);
  // Lines from 100 to 140 at both ends give c = 120, h = 40 and half = 20. Without neighbours, on
  // a tall enough page, the zones are 20 to 100 above, 80 to 160 on and 140 to 220 below, so
  // adjacent ones share half a stave height.
  const int c = (tL + tR + bL + bR) >> 2;
  const int h = (bL + bR - tL - tR) >> 1;
  const int half = h >> 1;
  const int pageHeight = ctx.pageFormat.height;
  const bool hasAbove = ValidStave(ctx, staves.above);
  const bool hasBelow = ValidStave(ctx, staves.below);
  const int bA = hasAbove ? MeanBottom(ctx, staves.above, L, R) : 0;
  const int tB = hasBelow ? MeanTop(ctx, staves.below, L, R) : 0;

  int onTop = std::min(tL, tR) - half;
  int onBottom = std::max(bL, bR) + half;
  if (hasAbove) {
    // With this stave's top line at 100, half = 20 and the neighbour's bottom line at 80, the gap
    // A is 20 and the zone starts at 85 instead of 80.
    const int A = std::min(tL, tR) - bA;
    onTop = std::max(onTop, bA + (A >> 2));
  } else {
    onTop = std::max(onTop, 0);
  }
  if (hasBelow) {
    const int E = tB - onBottom;
    onBottom = std::min(onBottom, onBottom - half + E - (E >> 2));
  } else {
    onBottom = std::min(onBottom, pageHeight);
  }

  const int aboveBottom = c - half;
  int aboveTop = c - half - 2 * h;
  // The margin towards the neighbour is a quarter of this stave's height here, not of the gap.
  aboveTop = hasAbove ? std::max(aboveTop, bA + (h >> 2)) : std::max(aboveTop, 0);

  const int belowTop = c + half;
  int belowBottom = c + half + 2 * h;
  belowBottom = hasBelow ? std::min(belowBottom, tB - (h >> 2)) : std::min(belowBottom, pageHeight);

  zones.on = ShortRect{S16(L), S16(onTop), S16(R), S16(onBottom)};
  zones.above = ShortRect{S16(L), S16(aboveTop), S16(R), S16(aboveBottom)};
  zones.below = ShortRect{S16(L), S16(belowTop), S16(R), S16(belowBottom)};
  return 1;
}

int ComputeBarZones(CRecogPageContext& ctx, int b, const CRecogZoneStaves& staves, CStaveLineSet& left,
                    CStaveLineSet& right, CRecogZoneSet& zones, const RecogBarlineRecord& bars) {
  CursorGuard guard(ctx.staveTable);
  const RecogStaveRecord& cur = ctx.staveTable->staves[staves.current];
  const int L = cur.left, R = cur.right;
  const int u = std::max<int>(1, ctx.sixtyFourthInch);
  const int first = FirstBarIndex(bars), last = LastBarIndex(bars);
  int x0;
  if (b <= first) {
    x0 = L + u;
  } else {
    const int x = bars.Entry(std::min(b - 1, kBarlineSlots - 1)).right;
    // A barline this close to the stave's end closes it and leaves no bar behind it: with R = 2000
    // and a spacing of 20, a right edge at 1985 ends the bars.
    if (std::abs(R - x) <= cur.lineSpacing) return 0;
    // leftLimit is read from the output argument, so the caller must set it beforehand. It applies
    // to bars after the first.
    x0 = std::max<int>(x, zones.leftLimit) + u;
  }
  int x1 = b >= last ? R : bars.Entry(std::min(b, kBarlineSlots - 1)).left;
  // Both ends are drawn in by u, which keeps the barlines' own ink out of the zones.
  x1 -= u;

  LinesOf(ctx, staves.current, x0, x1, left, right);
  const int tL = Top(left), tR = Top(right), bL = Bottom(left), bR = Bottom(right);
  const int v = (tL + tR + bL + bR) >> 2;
  // Staves of three lines or fewer are widened by their lines' thickness value.
  const int wl = left.lineCount <= 3 ? left.spacingHint : 0;
  const int wr = right.lineCount <= 3 ? right.spacingHint : 0;
  // A single line has its top and bottom on the same row, so without this the height would be 0
  // and the zones would collapse. A hint of 12 at both ends gives w = 24 and half = 12.
  const int w = ((bL + wl - (tL - wl)) + (bR + wr - (tR - wr))) >> 1;
  const int half = w >> 1;
  const int pageHeight = ctx.pageFormat.height;
  const bool hasBelow = ValidStave(ctx, staves.below);
  const int tB = hasBelow ? MeanTop(ctx, staves.below, x0, x1) : 0;

  int onTop = v - w, onBottom = v + w;
  if (ValidStave(ctx, staves.above)) {
    const int bA = MeanBottom(ctx, staves.above, x0, x1);
    const int E = onTop + half - bA;
    onTop = std::max(onTop, bA + (E >> 2));
  } else {
    onTop = std::max(onTop, 0);
  }
  if (hasBelow) {
    // With v = 120, w = 40 and the next stave's top line at 170, onBottom is 160 and E is 10, so
    // the zone ends at 160 - 20 + 10 - 2 = 148.
    const int E = tB - onBottom;
    onBottom = std::min(onBottom, onBottom - half + E - (E >> 2));
  } else {
    onBottom = std::min(onBottom, pageHeight);
  }

  const int aboveBottom = v - half;
  int aboveTop = aboveBottom - 2 * w;
  // Only the zone above may reach past marked staves; the zone on the stave is still limited by
  // the direct neighbour. When no unmarked stave is left, the page's top is the limit.
  int a = staves.above;
  while (ValidStave(ctx, a) && staves.skipMarks && staves.skipMarks[a]) --a;
  if (ValidStave(ctx, a)) aboveTop = std::max(aboveTop, MeanBottom(ctx, a, x0, x1) + (w >> 2));
  else aboveTop = std::max(aboveTop, 0);

  int belowTop = v + half;
  int belowBottom = belowTop + 2 * w;
  if (hasBelow) {
    belowBottom = std::min(belowBottom, tB - (w >> 2));
    // A near neighbour can put the bottom edge over the top edge; pulling the top along gives a
    // zone of no height instead of an inverted one.
    belowTop = std::min(belowTop, belowBottom);
  } else {
    belowBottom = std::min(belowBottom, pageHeight);
  }

  zones.on = ShortRect{S16(x0), S16(onTop), S16(x1), S16(onBottom)};
  zones.above = ShortRect{S16(x0), S16(aboveTop), S16(x1), S16(aboveBottom)};
  zones.below = ShortRect{S16(x0), S16(belowTop), S16(x1), S16(belowBottom)};
  return 1;
}

void ComputeScanZoneSets(CRecogPageContext& ctx, const CRecogZoneStaves& staves, const RecogBarlineRecord* bars,
                         std::vector<CRecogZoneSet>& out) {
  out.clear();
  CStaveLineSet left, right;
  if (bars) {
    const int last = LastBarIndex(*bars);
    for (int b = FirstBarIndex(*bars); b <= last; ++b) {
      // A fresh set for each bar, so leftLimit is 0 here and does not restrict the bars.
      CRecogZoneSet z;
      if (!ComputeBarZones(ctx, b, staves, left, right, z, *bars)) break;
      out.push_back(z);
    }
  }
  // Added even when no bar gave a set, so the result has at least one element.
  CRecogZoneSet own;
  ComputeStaveZones(ctx, staves, left, right, own);
  out.push_back(own);
}

}  // namespace cant::recog
