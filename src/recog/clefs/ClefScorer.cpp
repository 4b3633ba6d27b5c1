/*
 * Each of the three scorers takes a candidate box, measures its ink against the proportions of one
 * clef shape and blends the measurements with FuzzyScore. The path is the same in all: row counts
 * go into the caller's buffer, rows of stave lines are capped or marked, the glyph's true extent
 * is searched, features are rated, and the box is overwritten with that extent. An early return of
 * 0 leaves the box as it came in. Apart from the shared buffer, whose parts are reused in a fixed
 * order, the feature methods read the page directly through RunAt.
 */
#include "recog/clefs/ClefScorer.h"

#include <algorithm>
#include <cstdlib>

#include "recog/clefs/BlobScanner.h"
#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/stave/LocStaveParams.h"

namespace cant::recog {

namespace {

// The four bounds are passed in ascending order, equal where a side has no slope. A feature that
// could not be measured is mostly given a value below its supportStart, for example 0.15 - 1 for
// the bass tail, so that it lies outside the range altogether.
void Rate(FuzzyRecord& r, double weight, double a, double b, double c, double d, double value) {
  r.weight = weight;
  r.supportStart = a;
  r.plateauStart = b;
  r.plateauEnd = c;
  r.supportEnd = d;
  r.value = value;
}

// Rounded integer mean of counts[from..to] (inclusive); 0 for an empty stretch.
int MeanOf(const int16_t* counts, int from, int to) {
  // Halves round up for the non-negative counts used here: 3 and 4 give (7 + 1) / 2 = 4. The early
  // return also keeps n from being zero.
  if (to < from) return 0;
  long sum = 0;
  for (int i = from; i <= to; ++i) sum += counts[i];
  const int n = to - from + 1;
  return static_cast<int>((sum + n / 2) / n);
}

}  // namespace

// True means the pixel at x is black. The run comes back half open, start included and end one
// past it, so end - start is its length and end is the first column of the next run. Walks along a
// row step with x = end and stop when end <= x, which keeps them from standing still.
bool CClefScorer::RunAt(int x, int y, int& start, int& end) const {
  start = x;
  end = x;
  return runs_.GetRowRunAt(start, end, y) == 0;
}

int CClefScorer::LineCount() const { return stave_.samples[0].lineCount; }

// out[0] belongs to row `top` even when that row lies above the page: with top = -3 the first
// three entries stay 0 and the counts start at out + 3. Callers can therefore turn an index into a
// row by adding their own top, without clipping again. The mean comes from the clipped rectangle
// only and is 0 when no row is left.
void CClefScorer::RowCounts(int left, int top, int right, int bottom, int16_t* out, int* mean) const {
  if (bottom > top) std::fill(out, out + (bottom - top), int16_t{0});
  ShortRect r;
  SetShortRect(r, std::max(0, left), top, std::min(right, pageWidth_), bottom);
  // Rows outside the page count as empty.
  const int t = std::max(0, top), b = std::min(bottom, pageHeight_);
  int mn = 0, mx = 0, mm = 0;
  if (b > t) {
    r.top = static_cast<int16_t>(t);
    r.bottom = static_cast<int16_t>(b);
    runs_.RowBlackCounts(r, &mn, &mx, &mm, out + (t - top));
  }
  if (mean) *mean = mm;
}

// Gives the first and last row of each of the four spaces, relative to the box top and both
// included. Line heights are averaged between the box's two side columns, which evens out a
// sloping stave. With lines at 100 and 120, unit_ 3 and a tall box starting at 90, the band is 13
// to 27.
void CClefScorer::GetSpaceBands(const ShortRect& box, int16_t bands[8]) const {
  CStaveLineSet a, b;
  a.x = box.left;
  b.x = box.right - 1;
  CStaveLineSet::Interpolate(a, stave_);
  CStaveLineSet::Interpolate(b, stave_);
  for (int k = 0; k < 4; ++k) {
    const int upper = (a.GetLineY(k) + b.GetLineY(k)) / 2;
    const int lower = (a.GetLineY(k + 1) + b.GetLineY(k + 1)) / 2;
    // The upper edge is clamped to the box top only and the lower edge to its last row only. A
    // space outside the box can thus yield an index beyond the box or a reversed band, and callers
    // must clamp before using it as an index.
    bands[2 * k] = static_cast<int16_t>(std::max<int>(upper + unit_, box.top) - box.top);
    bands[2 * k + 1] = static_cast<int16_t>(std::min<int>(lower - unit_, box.bottom - 1) - box.top);
  }
}

// ---- bass clef ----

double CClefScorer::ScoreBassClef(ShortRect& box, std::span<int16_t> buffer, bool startMode) const {
  if (LineCount() != 5) return 0.0;
  const int x0 = box.left, y0 = box.top, x1 = box.right, y1 = box.bottom;
  const int w = x1 - x0, h = y1 - y0;
  // The buffer is split into p (counts that get capped), raw (the untouched copy for BassTail) and
  // scratch (for BassDots), the first two as long as the larger side of the box. The size test
  // must come before any of these pointers is written through.
  if (w <= 0 || h <= 0 || buffer.size() < static_cast<size_t>(kBufferFactor) * std::max(w, h)) return 0.0;
  int16_t* p = buffer.data();
  int16_t* raw = p + std::max(w, h);
  int16_t* scratch = raw + std::max(w, h);
  RowCounts(x0, y0, x1, y1, p);
  std::copy(p, p + h, raw);
  int16_t bands[8];
  GetSpaceBands(box, bands);

  // A row fits when it holds some ink but does not run across nearly the whole width, which
  // excludes blank rows and stave lines. Its neighbours must fit as well, so one odd row cannot
  // set an end of the glyph; only the row above row 0 is excused.
  const auto fits = [&](int r) { return r >= 0 && r < h && p[r] >= 2 && p[r] < w - 2; };
  const auto qualifies = [&](int r) { return fits(r) && fits(r + 1) && (r == 0 || fits(r - 1)); };

  // Glyph top.
  int top = h / 2;
  for (int r = 0; r < h / 2; ++r)
    if (qualifies(r)) {
      top = r;
      break;
    }
  // A small speck above the clef is skipped: while the row two below the supposed top is nearly
  // blank, the top moves down past it. If that goes beyond three eighths of the box, the search is
  // dropped and the box top is used; with h = 80 the limit is row 30.
  int r = top + 2;
  while (r < h && p[r] < 2) top = ++r;
  if (r > (3 * h + 4) / 8) top = 0;

  // Glyph bottom.
  int bottom = std::min(h, h - h / 8 + 1);
  // The search for the bottom starts lower at a stave start than for a change: with h = 80 at row
  // 68 or row 58. If that first row already qualifies, the glyph goes on below it and the default
  // bottom, row 71, is kept.
  const int first = h - (startMode ? h / 8 : h / 4) - 2;
  for (int j = first; j > h / 2; --j)
    if (qualifies(j)) {
      if (j != first) bottom = j;
      break;
    }
  // The loop does not stop at the first nearly blank row it meets, so the highest one in the lower
  // half wins and everything below it is cut off. A blank row 60 puts the bottom at 58.
  int moved = -1;
  for (int k = bottom - 3; k >= h / 2; --k)
    if (k + 1 < h && p[k + 1] < 2) moved = k - 1;
  if (moved >= 0) bottom = moved;

  if (bottom - top < h / 4 || w < h / 4 || w > 2 * h) return 0.0;

  // Take the stave lines out of the counts: outside the spaces a row keeps at most the count of
  // the nearest space edge below it (above it under the lowest space).
  for (int i = 0; i < h; ++i) {
    // -1 means the row lies inside a space and keeps its count. The capping follows the search for
    // the top and bottom because that search recognises a stave line by its full count, which is
    // lowered here.
    int cap = -1;
    if (i < bands[0]) cap = p[std::clamp<int>(bands[0], 0, h - 1)];
    else if (i > bands[7]) cap = p[std::clamp<int>(bands[7], 0, h - 1)];
    else
      for (int k = 0; k < 3; ++k)
        if (i > bands[2 * k + 1] && i < bands[2 * k + 2]) cap = p[std::clamp<int>(bands[2 * k + 2], 0, h - 1)];
    if (cap >= 0 && p[i] > cap) p[i] = static_cast<int16_t>(cap);
  }

  // From here on g is the glyph's height, m its middle row and q a quarter of its height. With h =
  // 80, top = 4 and bottom = 64, g is 60 and the second feature is 0.75, on its plateau of 0.55 to
  // 0.8.
  const int g = bottom - top, m = (top + bottom) / 2, q = (g + 2) / 4;
  FuzzyRecord f[12];
  Rate(f[0], 1, 0, 0, 0.125, 0.25, static_cast<double>(top) / h);
  Rate(f[1], 1, 0.33, 0.55, 0.8, 1.0, static_cast<double>(g) / h);
  Rate(f[2], 1, 0.8, 1.2, 2.0, 3.0, static_cast<double>(g) / w);
  {
    const int upper = m - top >= 2 ? MeanOf(p, top, m - 1) : 0;
    const int lowerRows = bottom - m;
    const int lower = lowerRows >= 2 ? MeanOf(p, m, bottom - 1) : 0;
    // An empty lower half would divide by zero; it is given 6.0, the end of the plateau, since it
    // is the extreme case of a head heavier than its tail.
    Rate(f[3], 1, 1.0, 1.45, 6.0, 10.0, lower == 0 ? 6.0 : static_cast<double>(upper) / lower);
  }
  Rate(f[4], 1, 0.175, 0.38, 0.8, 1.0,
       q == 0 ? 0.0 : static_cast<double>(MeanOf(p, top, std::min(top + q, h - 1))) / w);
  Rate(f[5], 1, 0, 0.1, 0.3, 0.5, q < 2 ? 0.0 : static_cast<double>(MeanOf(p, std::max(0, bottom - q), bottom - 1)) / w);
  {
    const int below = MeanOf(p, m, std::min(m + q, h - 1));
    const int above = MeanOf(p, std::max(0, m - q), m);
    Rate(f[6], 1, 0.8, 1.05, 3.0, 4.0, below == 0 ? 0.8 : static_cast<double>(above) / below);
  }
  // BassTail gets the raw counts because it skips stave lines by their full width, which no longer
  // shows in p.
  Rate(f[7], 1.5, 0.15, 0.4, 1.0, 1.0, BassTail(box, raw, top, bottom));
  int dotsRight = x1, rightLimit = x1;
  // BassDots must run before BassBulge: it may pull rightLimit in, and the bulge is measured only
  // up to there. It also reports how far the dots reach, and the returned box is widened to take
  // them in.
  Rate(f[8], 1.5, 0, 1.75, 2.25, 4.0, BassDots(box, bands, top, bottom, scratch, dotsRight, rightLimit));
  Rate(f[9], 1.5, 0.05, 0.2, 1.0, 1.0, BassBulge(box, top, bottom, rightLimit));
  Rate(f[10], 1.5, 0, 0.11, 2.0, 2.0, BassInnerGap(box, top, bottom));
  const double score = FuzzyScore(f, 12);
  SetShortRect(box, x0, y0 + top, std::max(x1, dotsRight), y0 + bottom);
  return score;
}

// Feature 7: the tail below the head runs down and to the left in one stroke.
double CClefScorer::BassTail(const ShortRect& box, const int16_t* raw, int top, int bottom) const {
  (void)top;
  const int x0 = box.left, y0 = box.top, x1 = box.right, w = x1 - x0;
  const int m = (top + bottom) / 2;
  if (bottom - m < 6) return 0.15 - 1;
  const int E = x1 - (w + 4) / 8 - 1;
  int up = 0, down = 0, inner = 0, prevU = 0, prevV = 0;
  bool first = true;
  for (int r = bottom - 4; r >= m + 2; --r) {
    if (raw[r] >= (5 * w + 3) / 6) continue;
    const int y = y0 + r;
    int s = 0, e = 0;
    // U is the left edge of the row's first ink and V the right edge of its last ink up to column
    // E, an eighth of the width in from the right. Walking upwards, an edge moving right agrees
    // with a tail that falls to the left and counts as up; one moving left counts as down.
    int U = RunAt(x0, y, s, e) ? x0 : e;
    int V;
    if (RunAt(E, y, s, e)) {
      V = E;
    } else {
      V = s - 1;  // end of the black run left of E
      int bs = 0, be = 0;
      // A run one pixel wide is taken for a speck, and V moves on to the end of the black run left
      // of it.
      if (V >= 0 && RunAt(V, y, bs, be) && be - bs == 1 && bs - 1 >= 0) {
        int ws = 0, we = 0;
        RunAt(bs - 1, y, ws, we);
        V = ws - 1;
      }
    }
    if (!first) {
      if (U > prevU) ++up;
      else if (U < prevU) ++down;
      if (V > prevV) ++up;
      else if (V < prevV) ++down;
    }
    first = false;
    prevU = U;
    prevV = V;
    // The row should be a single stroke, so the run around this column has to cover U to V. A
    // broken row, or an unbroken one at least half the width long, counts as inner, provided that
    // the ink starts right of the box edge.
    const int c = std::max((U + V) / 2 - 2, U + 1);
    const bool oneRun = RunAt(c, y, s, e) && s <= U && e - 1 >= V;
    if (!oneRun) {
      if (x0 < U && U < E && V < E) ++inner;
    } else if (x0 < U && V >= U + w / 2) {
      ++inner;
    }
  }
  // The divisor is the number of rows from m + 2 to bottom - 4. With bottom - m = 25 there are 20
  // rows; 12 steps up, 1 inner and 2 down give (12 - 2 - 2) / 20 = 0.4. Both edges can step on one
  // row, hence the cap at 1.
  return std::min(1.0, static_cast<double>(up - 2 * inner - down) / (bottom - m - 5));
}

// Feature 8: the two dots right of the head, one in each of the upper two spaces.
double CClefScorer::BassDots(const ShortRect& box, const int16_t* bands, int top, int bottom, int16_t* scratch,
                             int& dotsRight, int& rightLimit) const {
  const int x0 = box.left, y0 = box.top, x1 = box.right, w = x1 - x0, h = box.bottom - y0;
  const int s = (h + 2) / 4;
  const int g = bottom - top;
  int dots = 0, penalties = 0, firstBandTop = 0;
  bool previousHadDot = false;
  // The blob scan's row counts (at most a band, s rows) and edges (two a row over three
  // bands' height) in the scratch, which holds four times the box's larger side.
  const std::span<int16_t> edges(scratch + s, static_cast<size_t>(6 * s));
  for (int k = 0; k < 4; ++k) {
    const int bt = y0 + k * s + 3, bb = y0 + (k + 1) * s - 3;
    const bool hadDot = previousHadDot;
    previousHadDot = false;
    if (bb <= bt || bb <= y0 + top || bt >= y0 + bottom) continue;
    struct Window {
      int left, right, maxSize;
      bool limited;
    };
    // The windows are tried in turn and the first blob found settles the space. The first reaches
    // two columns into the box for a dot that touches its edge, the second starts just outside it,
    // and the third is twice as wide but drops a blob that ends too far right.
    const Window windows[] = {{x1 - 2, x1 - 2 + s / 2, s / 2, false},
                              {x1 + 1, x1 + 1 + s / 2, s / 2, false},
                              {x1 + 1, x1 + 1 + s, s, true}};
    for (const Window& win : windows) {
      ShortRect area, out;
      SetShortRect(area, win.left, bt, std::min(win.right, pageWidth_), bb);
      if (!blobs_.FindFilledBlob(area, std::span<int16_t>(scratch, bb - bt), edges, 3, win.maxSize, 0, out))
        continue;
      if (win.limited && out.right > x1 + 1 + s + s / 16) continue;
      ++dots;
      if (dots == 1) firstBandTop = bt;
      // The second dot is penalised when the space above it had none, and again when the first
      // dot's space starts below the top third of the glyph. Two dots with one penalty give 2 -
      // 0.55 = 1.45, short of the plateau that starts at 1.75.
      if (dots == 2) {
        if (!hadDot) ++penalties;
        if (firstBandTop >= y0 + top + (g + 2) / 3) ++penalties;
      }
      dotsRight = std::max<int>(dotsRight, out.right + 1);
      previousHadDot = true;
      break;
    }
  }
  if (dots > 0) return std::min(2.0, dots - 0.55 * penalties);

  // No dots: thick horizontal pieces at the right side of the glyph take their place.
  const int xa = x1 - (w + 2) / 4, xb = x1 - 1;
  // This fallback looks at the right quarter of the box, for dots that the candidate box already
  // includes. Its result is at most 1, so it cannot match two dots found outside the box.
  const int ww = xb - xa;
  if (ww <= 0 || g <= 0) return 0.0;
  int mean = 0;
  RowCounts(xa, y0 + top, xb, y0 + bottom, scratch, &mean);
  const int spaceHeight = bands[1] - bands[0];
  const int reach = (spaceHeight + 1) / 2 + 1;
  for (int i = 0; i < g; ++i) {
    if (scratch[i] < ww - 1) continue;
    const int y = y0 + top + i;
    for (int k = 0; k <= 4; ++k)
      if (std::abs(y - (y0 + (spaceHeight + 1) / 2 + k * ((h + 2) / 4))) < reach) {
        scratch[i] = 0;
        break;
      }
  }
  const int threshold = std::max(mean, ww / 2);
  int count = 0;
  for (int bandStart = 0; bandStart < g && s > 0; bandStart += s) {
    const int bandEnd = std::min(g, bandStart + s);
    int run = 0;
    bool found = false;
    // The loop runs one step past the band so that a run reaching the band's end is still closed
    // and tested. A piece must be 3 to h / 6 rows thick.
    for (int i = bandStart; i <= bandEnd && !found; ++i) {
      if (i < bandEnd && scratch[i] >= threshold) {
        ++run;
      } else {
        if (run >= 3 && run <= h / 6) found = true;
        run = 0;
      }
    }
    if (found) ++count;
  }
  // More than two pieces speak against a pair of dots: three count as one and four as none. Once a
  // piece counts, rightLimit is drawn in to exclude this quarter from the bulge.
  if (count > 2) count = 4 - count;
  if (count >= 1) rightLimit = xa;
  return count / 2.0;
}

// Feature 9: the right side of the head bulges out, then falls back towards the tail.
double CClefScorer::BassBulge(const ShortRect& box, int top, int bottom, int rightLimit) const {
  const int x0 = box.left, y0 = box.top, x1 = box.right;
  const int g = bottom - top;
  if (g <= 0) return -1.0;
  const int X = (x0 + rightLimit + 1) / 2;
  const int t4 = (g / 2 + 1) / 2;
  int up = 0, down = 0, empty = 0, previous = 0;
  for (int i = 0; i < g; ++i) {
    const int y = y0 + top + i;
    bool any = false;
    long sum = 0, count = 0;
    for (int x = x0; x < x1;) {
      int s = 0, e = 0;
      const bool black = RunAt(x, y, s, e);
      if (e <= x) break;
      if (black) {
        any = true;
        const int a = std::max(s, (i <= t4 ? X + 3 : X - 3) + 1), b = std::min(e, rightLimit);
        if (b > a) {
          // Adds up the distances from X of the black columns a to b - 1 as an arithmetic series.
          // With X = 50, a = 54 and b = 58 that is 4 * 111 / 2 - 200 = 22, and the rounded mean
          // over four pixels is 6.
          sum += static_cast<long>(b - a) * (a + b - 1) / 2 - static_cast<long>(b - a) * X;
          count += b - a;
        }
      }
      x = e;
    }
    if (!any) {
      ++empty;
      continue;
    }
    if (count == 0) continue;
    const int offset = static_cast<int>((sum + count / 2) / count);
    // In the top quarter the right side should move outwards, below it inwards; steps the other
    // way are subtracted. Rows with ink but none right of the centre are left out, while wholly
    // blank rows cost 1.5 each.
    if (i <= t4) {
      if (offset > previous) ++up;
      else if (offset < previous) ++down;
    } else {
      if (offset < previous) ++up;
      else if (offset > previous) ++down;
    }
    previous = offset;
  }
  return (up - down - 1.5 * empty) / g;
}

// Feature 10: the gap inside the head is closed on the right and narrows downwards.
double CClefScorer::BassInnerGap(const ShortRect& box, int top, int bottom) const {
  const int x0 = box.left, y0 = box.top, x1 = box.right, w = x1 - x0;
  const int g = bottom - top, m = (top + bottom) / 2;
  const auto white = [&](int x, int y) {
    int s = 0, e = 0;
    return !RunAt(x, y, s, e);
  };
  int foundRow = -1, gapMiddle = 0;
  for (int r = top + 1, walked = 0; r <= m && foundRow < 0; ++r, ++walked) {
    const int y = y0 + r;
    // The index tells what the walk along the row has passed: 0 nothing, 1 a white margin, 2 the
    // left stroke, 3 an accepted gap. A white run that fails as a gap becomes the margin, and the
    // next black run is tried as the stroke.
    int index = 0, strokeLeft = x0, middle = 0;
    for (int x = x0 + 1; x < x1;) {
      int s = 0, e = 0;
      const bool black = RunAt(x, y, s, e);
      if (e <= x) break;
      if (index == 0) {
        if (black) {
          strokeLeft = s;
          index = 2;
        } else {
          index = 1;
        }
      } else if (index == 1) {
        strokeLeft = s;  // black after the margin
        index = 2;
      } else if (index == 2) {
        const int gm = (s + e - 1) / 2;
        // The gap must lie between the left stroke and the right third of the box and be wider
        // than a sixteenth of it. From the fourth row on, there must also be ink within three rows
        // above its middle, so that the row found is where the gap begins.
        bool ok = gm - strokeLeft > (w + 2) / 4 && gm <= x1 - w / 3 && e - s > (w + 8) / 16;
        if (ok && walked >= 3) ok = !white(gm, y - 1) || !white(gm, y - 2) || !white(gm, y - 3);
        if (ok) {
          middle = gm;
          index = 3;
        } else {
          index = 1;  // this white run becomes the margin
        }
      } else {
        if (black && e - 1 > x0 + static_cast<int>(0.6 * w - 1.5)) {
          int s2 = 0, e2 = 0;
          // The row below must be white at the same column and bounded inside the box, otherwise
          // the gap could not be followed down.
          if (!RunAt(middle, y + 1, s2, e2) && s2 > x0 && e2 < x1) {
            foundRow = r;
            gapMiddle = middle;
          }
          break;
        }
        strokeLeft = s;  // the count starts again with this run as the stroke
        index = 2;
      }
      x = e;
    }
  }
  if (foundRow < 0 || foundRow - top > g / 4 || g <= 3) return -1.0;
  // The gap is followed for a fifth of the height, recentred on each row. Its right edge moving
  // right and the stroke behind it reaching further right count for, the edge moving left against.
  // With g = 60 that is at most 12 rows, and 5 up and 1 down give 0.33; fewer than 3 up fail.
  const int limit = (g + 3) / 5;
  int up = 0, down = 0, prevEnd = -1, prevBlackEnd = -1;
  for (int i = 0, r = foundRow; i < limit && r <= m; ++i, ++r) {
    const int y = y0 + r;
    int s = 0, e = 0;
    if (RunAt(gapMiddle, y, s, e)) break;
    int bs = 0, be = 0;
    RunAt(e, y, bs, be);
    be = std::min(be, x1);
    if (prevEnd >= 0) {
      if (e > prevEnd) ++up;
      else if (e < prevEnd) ++down;
      if (be > prevBlackEnd) ++up;
    }
    prevEnd = e;
    prevBlackEnd = be;
    gapMiddle = (s + e - 1) / 2;
  }
  if (up < g / 20) return -1.0;
  return static_cast<double>(up - down) / limit;
}


// ---- line rows ----

void CClefScorer::MarkLineRows(int16_t* a, int16_t* b, int n, int threshold) {
  // A row at the threshold is a stave line: it, the row below it and (when it holds ink and
  // the row above it was not itself marked as lying below a line) the row above are marked -1.
  const auto total = [&](int i) { return a[i] + (b ? b[i] : 0); };
  // The marks give the counts three meanings: above 0 is ink, 0 is an empty row, -1 is a row that
  // tells nothing because of a stave line. With threshold 18, the counts 4, 20, 6, 5 become -1,
  // -1, -1, 5.
  const auto mark = [&](int i) {
    a[i] = -1;
    if (b) b[i] = -1;
  };
  bool belowLine = false;  // the previous row was marked as lying below a line
  for (int i = 0; i < n; ++i) {
    if (a[i] < 0 || total(i) < threshold) {
      belowLine = false;
      continue;
    }
    // A row above without ink in `a` keeps its 0, so the later searches for the glyph's ends can
    // still stop there.
    if (i > 0 && a[i - 1] > 0 && !(i > 1 && belowLine)) mark(i - 1);
    mark(i);
    if (i + 1 < n && total(i + 1) < threshold) {
      mark(i + 1);
      belowLine = true;
      ++i;
    } else {
      belowLine = false;
    }
  }
}

// ---- C clef ----

double CClefScorer::ScoreCClef(ShortRect& box, std::span<int16_t> buffer) const {
  const int x0 = box.left, y0 = box.top, x1 = box.right, y1 = box.bottom;
  const int w = x1 - x0, h = y1 - y0;
  if (w <= 0 || h <= 0) return 0.0;
  // Counting starts a third of the height above the box and ends a third below it, because a C
  // clef may be set higher or lower on the stave. Only these n counts are needed; room behind them
  // is used for one more feature when there is enough.
  const int Y = y0 - h / 3, n = (y1 + h / 3) - Y;
  if (buffer.size() < static_cast<size_t>(n)) return 0.0;
  int16_t* c = buffer.data();
  RowCounts(x0, Y, x1, Y + n, c);
  MarkLineRows(c, nullptr, n, (7 * w + 4) / 8 + 1);

  // Glyph top and bottom (indices into c), walking out from the middle of the range.
  const int lineStretch = (h + 4) / 8;
  int top = 0, bottom = n;
  {
    // Both walks start at the middle row. An empty row ends the glyph. Outside the box a stretch
    // of marked rows longer than lineStretch ends it too, at the last ink seen. If the middle row
    // itself is empty, top ends one below bottom, g is -1 and the candidate scores 0.
    int lastInk = n / 2;
    for (int i = n / 2; i >= 0; --i) {
      if (c[i] == 0) {
        top = i + 1;
        break;
      }
      if (c[i] > 0) lastInk = i;
      else if (Y + i < y0 && lastInk - i > lineStretch) {
        top = lastInk;
        break;
      }
    }
    lastInk = n / 2;
    for (int i = n / 2; i < n; ++i) {
      if (c[i] == 0) {
        bottom = i;
        break;
      }
      if (c[i] > 0) lastInk = i;
      else if (Y + i >= y1 && i - lastInk > lineStretch) {
        bottom = lastInk + 1;
        break;
      }
    }
  }
  const int gTop = Y + top, gBottom = Y + bottom, g = gBottom - gTop;
  if (g <= 0 || static_cast<double>(g) / h < 0.575 || (static_cast<double>(g) / w >= 2.75 && w <= h / 2)) return 0.0;
  const auto isLineRow = [&](int y) { return y >= Y && y < Y + n && c[y - Y] < 0; };

  // The thick bar at the left.
  const int middleRow = (gTop + gBottom) / 2;
  int longest = 0, barWidth = 0, barStart = -1;
  const int sixth = (w + 3) / 6;
  // Measures, per column, the vertical run through the middle row, clipped to the glyph. Columns
  // longer than three quarters of it form the bar, which must start within the first sixth of the
  // width. The width is taken when the bar ends, so one still running at w / 3 adds nothing.
  for (int i = 0; i <= w / 3; ++i) {
    int s = middleRow, e = middleRow;
    int length = 0;
    if (runs_.GetColumnRunAt(x0 + i, s, e) == 0) length = std::min(e, gBottom) - std::max(s, gTop);
    if (i < sixth) longest = std::max(longest, length);
    const bool barColumn = length > 3 * g / 4;
    if (barColumn && barStart < 0) {
      if (i >= sixth) break;
      barStart = i;
    } else if (!barColumn && barStart >= 0) {
      barWidth = std::max(barWidth, i - barStart - 1);
      barStart = -1;
    }
  }

  // The curves at the right of each half.
  const int centre = (x0 + x1) / 2, minLength = (w + 8) / 16, leftBound = x1 - w / 3;
  struct Curve {
    bool found = false;
    int leftIn = 0, leftOut = 0, rightIn = 0, rightOut = 0, gaps = 0, whites = 0;
  };
  const auto curve = [&](int from, int to) {
    Curve cv;
    const int mid = (from + to) / 2;
    // The stroke on a row: the rightmost black run ending by x1 + 2 (or one or two left of a
    // short one).
    const auto strokeOn = [&](int y, int& s, int& e) {
      // A ring of three keeps the last black runs of the row, the newest at (count - 1) % 3. Up to
      // two runs shorter than minLength are passed over from the right, so specks beside the curve
      // do not hide it. The chosen stroke must lie right of the centre.
      int runs[3][2];
      int count = 0;
      for (int x = x0; x <= x1 + 2;) {
        int a = 0, b = 0;
        const bool black = RunAt(x, y, a, b);
        if (b <= x) break;
        if (black && b - 1 <= x1 + 2) {
          runs[count % 3][0] = a;
          runs[count % 3][1] = b;
          ++count;
        }
        x = b;
      }
      for (int k = 0; k < 3 && k < count; ++k) {
        const int* r = runs[(count - 1 - k) % 3];
        if (r[1] - r[0] < minLength && k < 2) continue;
        s = r[0];
        e = r[1];
        return r[1] - r[0] >= minLength && s > centre && e - 1 < x1 + w / 4;
      }
      return false;
    };
    int startRow = -1, s = 0, e = 0;
    // Looks for the stroke nearest the middle of this half, alternating upwards and downwards. On
    // success s and e hold that row's stroke, from which both walks below set out.
    for (int k = 0; mid + k < to || mid - k >= from; ++k) {
      if (mid - k >= from && strokeOn(mid - k, s, e)) {
        startRow = mid - k;
        break;
      }
      if (k > 0 && mid + k < to && strokeOn(mid + k, s, e)) {
        startRow = mid + k;
        break;
      }
    }
    if (startRow < 0) return cv;
    cv.found = true;
    int rows = 0;
    for (int direction : {-1, +1}) {
      int strokeS = s, strokeE = e;
      int prevLeft = std::max(leftBound, strokeS), prevRight = std::min(x1 + 2, strokeE - 1);
      for (int y = startRow + direction; y >= from && y < to; y += direction) {
        if (isLineRow(y)) continue;
        const int probe = (strokeS + strokeE - 1) / 2;
        int a = 0, b = 0;
        // The curve has moved away from under the probe. It is picked up again only to the left,
        // where its ends bend, and the walk stops if there is no ink or the ink starts left of the
        // right third.
        if (!RunAt(probe, y, a, b)) {
          ++cv.whites;
          ++cv.gaps;
          if (a - 1 < 0 || !RunAt(a - 1, y, a, b) || a < leftBound) break;
        } else {
          int ws = 0, we = 0;
          if (a - 1 >= 0 && !RunAt(a - 1, y, ws, we)) {
            int bs = 0, be = 0;
            const bool before = ws - 1 >= 0 && RunAt(ws - 1, y, bs, be);
            // A narrow gap with real ink before it, or a wide one reaching back to the left
            // quarter, counts against the left edge, since the curve's inner side is not clear
            // there.
            if (we - ws < (w + 4) / 8) {
              if (before && be - bs > 2) ++cv.gaps;
            } else if (before && be - 1 < x0 + w / 4) {
              ++cv.gaps;
            }
          }
        }
        strokeS = a;
        strokeE = b;
        ++rows;
        const int left = std::max(leftBound, a), right = std::min(x1 + 2, b - 1);
        if (left < prevLeft) ++cv.leftIn;
        else if (left > prevLeft) ++cv.leftOut;
        if (right < prevRight) ++cv.rightIn;
        else if (right > prevRight) ++cv.rightOut;
        prevLeft = left;
        prevRight = right;
      }
    }
    // When both edges bend inwards on balance, a sixth of the followed rows is added to each as a
    // reward.
    if (cv.leftIn > cv.leftOut && cv.rightIn > cv.rightOut) {
      cv.leftIn += (rows + 3) / 6;
      cv.rightIn += (rows + 3) / 6;
    }
    return cv;
  };
  const Curve upper = curve(gTop, middleRow), lower = curve(middleRow, gBottom);
  const double half = g / 2;

  FuzzyRecord f[11];
  Rate(f[0], 1, -0.625, -0.375, 0.375, 0.625, static_cast<double>(gTop - y0) / h);
  Rate(f[1], 1, 0.6, 0.75, 1.2, 1.4, static_cast<double>(g) / h);
  Rate(f[2], 1, 1.0, 1.5, 2.0, 2.5, static_cast<double>(g) / w);
  Rate(f[3], 1.5, 0.8, 0.93, 1.0, 1.0, static_cast<double>(longest) / g);
  const int quarter = std::min(h, g) / 4;
  Rate(f[4], 1.5, 0.2, 0.4, 0.8, 1.0, std::min(h, g) > 3 ? static_cast<double>(barWidth) / quarter : 0.2 - 1);
  const auto edges = [&](FuzzyRecord& left, FuzzyRecord& right, const Curve& cv, double a) {
    // One gap is forgiven. With half = 30, leftIn = 10, leftOut = 1 and gaps = 2 the value is (10
    // - 1 - 1) / 30 = 0.27, past the plateau start of 0.2. A half without a curve gets -1.
    Rate(left, 1.25, 0, a, 1.0, 1.0, cv.found && half > 0 ? (cv.leftIn - (cv.gaps - 1) - cv.leftOut) / half : -1);
    Rate(right, 1.25, 0, 0.3, 1.0, 1.0,
         cv.found && half > 0 ? (cv.rightIn - (cv.whites - 1) - cv.rightOut) / half : -1);
  };
  edges(f[5], f[6], upper, 0.2);
  edges(f[7], f[8], lower, 0.2);
  {
    const int third = w / 3;
    double value = -0.75;
    if (third > 0 && x1 - third > x0 + third) {
      int mean = 0;
      std::span<int16_t> rest = buffer.subspan(std::min<size_t>(buffer.size(), static_cast<size_t>(n)));
      if (rest.size() >= static_cast<size_t>(g)) {
        RowCounts(x0 + third, gTop, x1 - third, gBottom, rest.data(), &mean);
        value = static_cast<double>(mean) / third;
      }
    }
    Rate(f[9], 1, 0.25, 0.45, 0.7, 0.9, value);
  }
  const double score = FuzzyScore(f, 11);
  SetShortRect(box, x0, gTop, x1, gBottom);
  return score;
}

// ---- treble clef ----

// The glyph a treble-clef candidate was tightened to, and the counts it was measured on.
struct TrebleGlyph {
  // The rows in top and bottom are page rows, not array indices. `left` and `right` point into the
  // scorer's buffer, so that part must stay unchanged while the features run. They were counted
  // before the sides were trimmed and still include what the trim removed.
  int x0, x1, y0, h;      // the candidate box
  int Y, n;               // rows of the count arrays: Y .. Y + n - 1
  const int16_t* left;    // counts of the left and right half, line rows -1
  const int16_t* right;
  int top, bottom;        // glyph rows (bottom one past)
  int leftLimit, rightLimit;
  bool IsLine(int y) const { return y >= Y && y < Y + n && left[y - Y] < 0; }
  bool IsEmpty(int y) const { return y >= Y && y < Y + n && left[y - Y] == 0 && right[y - Y] == 0; }
  int Width() const { return rightLimit - leftLimit; }
};

double CClefScorer::ScoreTrebleClef(ShortRect& box, std::span<int16_t> buffer, bool startMode) const {
  const int x0 = box.left, y0 = box.top, x1 = box.right, y1 = box.bottom;
  const int w = x1 - x0, h = y1 - y0;
  if (w <= 0 || h <= 0) return 0.0;
  const int Y = y0 - h / 4, n = (y1 + h / 4) - Y;
  // Row counts of both halves, then (reusing the rest) the column counts of the two glyph
  // halves, the trimmed glyph's rows or the lower loop's two edge columns.
  if (buffer.size() < static_cast<size_t>(2 * n + std::max(2 * w, n + 2))) return 0.0;
  // L and R fill the first 2n entries and stay in use to the end. The rest is lent out three times
  // in turn. The lower loop needs two columns of about gh / 2 entries, rounded up, which is why n
  // + 2 is reserved: 121 rows take 2 * 61 = 122.
  int16_t* L = buffer.data();
  int16_t* R = L + n;
  const int xm = (x0 + x1) / 2;
  RowCounts(x0, Y, xm, Y + n, L);
  RowCounts(xm, Y, x1, Y + n, R);
  MarkLineRows(L, R, n, (5 * w + 3) / 6);

  // Glyph top and bottom: two empty rows in a row end it; so does a run of line rows outside
  // the box.
  const int lineStretch = (h + 3) / 6;
  int top = 0, bottom = n;
  {
    // Two empty rows are asked for so that a single break in the ink does not cut the clef.
    // Outside the box, line rows lasting lineStretch since the last ink also end it, at that ink.
    int lastInk = n / 2;
    for (int i = n / 2; i >= 0; --i) {
      const bool empty = L[i] == 0 && R[i] == 0;
      if (empty && i > 0 && L[i - 1] == 0 && R[i - 1] == 0) {
        top = i + 1;
        break;
      }
      if (L[i] > 0 || R[i] > 0) lastInk = i;
      else if (L[i] < 0 && Y + i < y0 && lastInk - i >= lineStretch) {
        top = lastInk;
        break;
      }
    }
    lastInk = n / 2;
    for (int i = n / 2; i < n; ++i) {
      const bool empty = L[i] == 0 && R[i] == 0;
      if (empty && i + 1 < n && L[i + 1] == 0 && R[i + 1] == 0) {
        bottom = i;
        break;
      }
      if (L[i] > 0 || R[i] > 0) lastInk = i;
      else if (L[i] < 0 && Y + i >= y1 && i - lastInk >= lineStretch) {
        bottom = lastInk + 1;
        break;
      }
    }
  }
  int gTop = Y + top, gBottom = Y + bottom;
  if (gBottom - gTop < h / 4 || w < h / 4 || w > 2 * h) return 0.0;

  // Vertical strokes at the sides (a barline, a brace) are trimmed off.
  int leftLimit = x0, rightLimit = x1;
  {
    int16_t* upper = R + n;
    int16_t* lower = upper + w;
    const int gMid = (gTop + gBottom) / 2;
    int mn = 0, mx = 0, mean = 0;
    std::fill(upper, upper + 2 * w, int16_t{0});
    ShortRect a, b;
    SetShortRect(a, x0, gTop, x1, gMid);
    SetShortRect(b, x0, gMid, x1, gBottom);
    runs_.ColumnBlackCounts(a, &mn, &mx, &mean, upper, nullptr);
    runs_.ColumnBlackCounts(b, &mn, &mx, &mean, lower, nullptr);
    const int gh = gBottom - gTop;
    // With a glyph 80 rows high, a column is a stroke from 71 black pixels, or with more than 35
    // in one half alone; the upper right is stricter and takes 32. Only the outer sixth on each
    // side is tested.
    const int full = 7 * gh / 8 + 1, halfFull = full / 2;
    const int sides = (w + 3) / 6;
    // There is no break, so the innermost such column decides the limit, and a margin next to it
    // is cut off as well.
    for (int i = 0; i < sides && i < w; ++i)
      if (upper[i] + lower[i] >= full || upper[i] > halfFull || lower[i] > halfFull) leftLimit = x0 + i + 2;
    for (int j = 0; j < sides && j < w; ++j) {
      const int i = w - 1 - j;
      if (upper[i] + lower[i] >= full || upper[i] >= 15 * halfFull / 16 || lower[i] > halfFull)
        rightLimit = x0 + i - 3;
    }
  }
  if (rightLimit - leftLimit <= 0) return 0.0;
  // Empty rows at the ends of the trimmed glyph.
  {
    const int gh = gBottom - gTop;
    int16_t* rows = R + n;
    RowCounts(leftLimit, gTop, rightLimit, gBottom, rows);
    int t = 0;
    while (t < gh / 2 && rows[t] == 0) ++t;
    int b = gh;
    while (b > gh - gh / 2 && rows[b - 1] == 0) --b;
    // gBottom is set first because b is counted from the old gTop. Rows that held only a trimmed
    // stroke are empty by now and drop out here.
    gBottom = gTop + b;
    gTop += t;
  }
  const int gh = gBottom - gTop, W = rightLimit - leftLimit;
  if (gh <= 0) return 0.0;
  TrebleGlyph gl{x0, x1, y0, h, Y, n, L, R, gTop, gBottom, leftLimit, rightLimit};

  // Mean counts of the halves in the four spaces.
  int leftMean[4], rightMean[4];
  for (int k = 0; k < 4; ++k) {
    long sl = 0, sr = 0;
    int count = 0;
    for (int y = y0 + k * (h / 4); y < y0 + (k + 1) * (h / 4); ++y) {
      // Rows outside the glyph would be outside the count arrays or blank, and line rows hold -1,
      // which would falsify the sums.
      if (y < gTop || y >= gBottom || gl.IsLine(y)) continue;
      sl += L[y - Y];
      sr += R[y - Y];
      ++count;
    }
    leftMean[k] = count ? static_cast<int>((sl + count / 2) / count) : 0;
    rightMean[k] = count ? static_cast<int>((sr + count / 2) / count) : 0;
  }

  FuzzyRecord f[10];
  // A start clef is expected to rise above the box, a change may begin near its top. A glyph
  // starting 4 rows below the top of an 80-row box gives 0.05, the very end of the range at a
  // start but still on the plateau for a change.
  if (startMode) Rate(f[0], 1, -0.4, -0.4, -0.2, 0.05, static_cast<double>(gTop - y0) / h);
  else Rate(f[0], 1, -0.5, -0.25, 0.05, 0.25, static_cast<double>(gTop - y0) / h);
  Rate(f[1], 1, 0.85, 1.0, 1.5, 1.75, static_cast<double>(gh) / h);
  Rate(f[2], 1, 1.7, 2.1, 3.0, 3.66, static_cast<double>(gh) / W);
  Rate(f[3], 1, -0.25, -0.125, 0.1, 0.24,
       static_cast<double>((leftMean[0] + leftMean[1] + leftMean[2] + leftMean[3] + 2) / 4 -
                           (rightMean[0] + rightMean[1] + rightMean[2] + rightMean[3] + 2) / 4) /
           W);
  Rate(f[4], 1, 0.01, 0.165, 0.27, 0.52, static_cast<double>(leftMean[0] + rightMean[0]) / W);
  Rate(f[5], 1, 0.22, 0.5, 0.8, 0.95, static_cast<double>(leftMean[2] + rightMean[2]) / W);
  Rate(f[6], 1.25, 0, 0.1, 0.33, 0.5, TrebleUpperCurl(gl));
  Rate(f[7], 1.5, 0.05, 0.25, 0.8, 1.1, TrebleCentralStroke(gl));
  Rate(f[8], 1.5, 0.1, 0.75, 8.0, 8.0, TrebleLowerLoop(gl, R + n));
  const double score = FuzzyScore(f, 10);
  SetShortRect(box, leftLimit, gTop, rightLimit, gBottom);
  return score;
}

// Feature 6: the curl at the top encloses a gap right of the centre that runs down a while.
double CClefScorer::TrebleUpperCurl(const TrebleGlyph& gl) const {
  const int gh = gl.bottom - gl.top, W = gl.Width();
  int gapMiddle = -1, row = -1;
  for (int y = gl.top; y < gl.bottom && row < 0; ++y) {
    if (gl.IsLine(y)) continue;
    int visited = 0, remembered = -1, rememberedAt = 0;
    for (int x = gl.x0 + 1; x < gl.x1 && visited < 6;) {
      int s = 0, e = 0;
      const bool black = RunAt(x, y, s, e);
      if (e <= x || s >= gl.rightLimit) break;
      ++visited;
      // The gap is the third run when the row begins white and the fourth when it begins black. A
      // white run wider than a third of the glyph is treated as margin instead, and the count
      // steps back by two. Ink must follow the gap for the row to be taken.
      if (!black && (visited == 3 || visited == 4) && remembered < 0) {
        if (e - s <= (W + 2) / 3) {
          remembered = (s + e - 1) / 2;
          rememberedAt = visited;
        } else {
          visited -= 2;
        }
      }
      x = e;
    }
    const bool previousHadInk = y > gl.top && !gl.IsEmpty(y - 1);
    if (remembered >= 0 && visited >= (rememberedAt == 4 ? 5 : 4) && previousHadInk) {
      gapMiddle = remembered;
      row = y;
    }
  }
  if (row < 0) return 0 - 1.0;
  // A gap that is left of the centre or too low gives only a trace above 0, where the rating's
  // range starts.
  if (gapMiddle <= (gl.leftLimit + gl.rightLimit) / 2 || row >= gl.top + gh / 4) return 1.0 / gh;
  int continued = 0, failures = 0, failuresInRow = 0;
  bool afterLine = false;
  for (int y = row + 1; y < gl.bottom && failuresInRow < 3; ++y) {
    if (gl.IsLine(y)) {
      afterLine = true;
      continue;
    }
    int s = 0, e = 0;
    const bool black = RunAt(gapMiddle, y, s, e);
    if (!black && s > gl.x0 && e < gl.x1 && s > 0) {
      ++continued;
      failuresInRow = 0;
      gapMiddle = (s + e - 1) / 2;
    } else {
      // Across a stave line the gap may have shifted slightly left, so the tracked column moves
      // back into the white run if that is at most two columns away. The row still counts as a
      // failure.
      if (black && afterLine && gapMiddle - s <= 2 && s - 1 >= 0) {
        int ws = 0, we = 0;
        RunAt(s - 1, y, ws, we);
        gapMiddle = (ws + we - 1) / 2;
      }
      ++failures;
      ++failuresInRow;
    }
    afterLine = false;
  }
  // The three failures that end the walk are forgiven. With gh = 90, 18 rows followed and 4
  // failures the value is (1 + 18 - 1) / 90 = 0.2.
  return (1.0 + continued - (failures - 3)) / gh;
}

// Feature 7: the central stroke drifts to the left on its way down.
double CClefScorer::TrebleCentralStroke(const TrebleGlyph& gl) const {
  const int gh = gl.bottom - gl.top, W = gl.Width();
  const int from = std::max(gl.y0 + gl.h / 8 - 1, gl.top + (gh + 3) / 6 + 1), to = gl.top + 2 * gh / 3;
  const int centre = (gl.leftLimit + gl.rightLimit) / 2;
  int tracked = -1, drift = 0, irregular = 0, walked = 0, lineRows = 0;
  for (int y = from; y < to; ++y) {
    if (gl.IsLine(y)) {
      // The stroke leans left, and its drift cannot be seen on line rows, so the expected column
      // moves one left on every second one.
      if (tracked >= 0 && (++lineRows % 2) == 0) --tracked;
      continue;
    }
    ++walked;
    int s = 0, e = 0;
    if (tracked < 0) {
      int probe = gl.rightLimit - 1;
      if (RunAt(probe, y, s, e)) probe = gl.rightLimit + 1;
      // The black run ending just left of the probe.
      int bs = -1, be = -1;
      if (RunAt(probe, y, s, e)) {
        bs = s;
        be = e;
      } else if (s - 1 >= 0 && RunAt(s - 1, y, s, e)) {
        bs = s;
        be = e;
      }
      if (bs > gl.leftLimit && be - 1 >= centre) {
        tracked = (bs + be - 1) / 2;
        // A run this close to the right edge may be the outer side of a curve. If four more runs
        // lie to its left, the fourth starting beyond the left quarter, the second of them is
        // tracked instead.
        if (gl.rightLimit - bs <= W / 6) {
          int middles[4], starts[4], count = 0;
          for (int x = bs - 1; x > gl.leftLimit && count < 4;) {
            int a = 0, b = 0;
            const bool black = RunAt(x, y, a, b);
            if (black) {
              middles[count] = (a + b - 1) / 2;
              starts[count] = a;
              ++count;
            }
            x = a - 1;
          }
          if (count == 4 && starts[3] >= gl.leftLimit + W / 4) tracked = middles[1];
        }
        if (tracked < gl.leftLimit + (W + 2) / 4) return 1.0 / W;
      } else {
        ++irregular;
      }
      continue;
    }
    if (!RunAt(tracked, y, s, e)) {
      ++irregular;
      int bs = 0, be = 0;
      // A lost stroke is sought to the left only, within a distance that grows with the rows
      // walked.
      if (s - 1 >= 0 && RunAt(s - 1, y, bs, be) && tracked - (be - 1) <= walked + 1) tracked = (bs + be - 1) / 2;
      continue;
    }
    if (s < gl.leftLimit || e > gl.rightLimit) continue;
    const int middle = (s + e - 1) / 2;
    if (e - s > (W + 1) / 2 + 2) ++irregular;
    if (middle < tracked) drift += tracked - middle;
    else if (middle > tracked) ++irregular;
    tracked = middle;
  }
  if (tracked < 0) return 0.05 - 1;
  // A clear and nearly undisturbed drift earns a bonus. With W = 40, drift 12 and 1 irregular row,
  // drift becomes 14 and the result is 13 / 40 = 0.33.
  if (drift >= std::max(W / 7, 7) && irregular <= 1) drift += (W + 10) / 20;
  return static_cast<double>(drift - irregular) / W;
}

// Feature 8: the loop at the bottom is round, its two strokes meeting below.
double CClefScorer::TrebleLowerLoop(const TrebleGlyph& gl, int16_t* scratch) const {
  const int W = gl.Width();
  const int gh = gl.bottom - gl.top;
  if (W <= 4) return -0.9;
  const int mid = (gl.top + gl.bottom) / 2, rows = gl.bottom - mid;
  if (rows <= 0) return -0.9;
  int16_t* firstCol = scratch;
  int16_t* lastCol = scratch + rows;
  for (int i = 0; i < rows; ++i) {
    const int y = mid + i;
    // -1 stands for a row without usable ink, either a line row or a blank one, and the search for
    // the widest row passes over it.
    firstCol[i] = lastCol[i] = -1;
    if (gl.IsLine(y)) continue;
    for (int x = gl.leftLimit; x < gl.rightLimit;) {
      int s = 0, e = 0;
      const bool black = RunAt(x, y, s, e);
      if (e <= x) break;
      if (black) {
        if (firstCol[i] < 0) firstCol[i] = static_cast<int16_t>(std::max(s, gl.leftLimit));
        lastCol[i] = static_cast<int16_t>(std::min(e, gl.rightLimit) - 1);
      }
      x = e;
    }
  }
  // The widest row.
  int widest = -1, widestWidth = -1, tie = -1;
  for (int i = 0; i < rows; ++i) {
    if (firstCol[i] < 0) continue;
    const int width = lastCol[i] - firstCol[i] + 1;
    if (width > widestWidth) {
      // A right edge leaping out by an eighth of the width from one row to the next is not taken
      // for the loop, so such a row cannot become the widest.
      const bool jumped = i > 0 && i != rows - 1 && lastCol[i - 1] >= 0 && lastCol[i] - lastCol[i - 1] >= W / 8;
      if (jumped) continue;
      widest = i;
      widestWidth = width;
      tie = -1;
    } else if (width == widestWidth) {
      // tie keeps the first of the equally wide rows and widest the last, so that the loop's
      // middle can be taken between them. If that row has no usable ink, the nearest one that has
      // is used, the lower first.
      if (tie < 0) tie = widest;
      widest = i;
    }
  }
  if (widest < 0) return -0.9;
  int X = widest;
  if (tie >= 0) {
    X = (tie + widest + 1) / 2;
    for (int d = 0; d < rows; ++d) {
      if (X + d < rows && firstCol[X + d] >= 0) {
        X += d;
        break;
      }
      if (X - d >= 0 && firstCol[X - d] >= 0) {
        X -= d;
        break;
      }
    }
    if (firstCol[X] < 0) return -0.9;
  }
  const int yX = mid + X;
  const int first = firstCol[X], last = lastCol[X];
  if (last - first + 1 < (3 * W + 2) / 4 || yX >= gl.bottom - gh / 4) return -0.9;
  int s = 0, e = 0;
  RunAt(first, yX, s, e);
  const int leftMid = (std::max(s, gl.leftLimit) + std::min(e, gl.rightLimit) - 1) / 2;
  RunAt(last, yX, s, e);
  const int rightMid = (std::max(s, gl.leftLimit) + std::min(e, gl.rightLimit) - 1) / 2;
  const int hl = leftMid - first, hr = last - rightMid;
  if (std::abs(hl - hr) >= (W + 2) / 4) return -0.9;
  if (hl > 0 && hr > 0 && std::max(hl, hr) > 6 * std::min(hl, hr)) return -0.9;
  // The loop is modelled as two circles around xc on row yX: r is half its width and ri is r less
  // the two half strokes. Columns 100 to 139 with strokes 6 wide give r = 20, hl = 2, hr = 3 and
  // ri = 15.
  const int xc = (first + last) / 2, r = (last - first + 1) / 2, ri = r - hl - hr;

  struct Point {
    int row, start, end;
  };
  Point lefts[64], rights[64];
  int nl = 0, nr = 0, walkedRows = 0, bad = 0, good = 0;
  int lm = leftMid, rm = rightMid, whitesInRow = 0;
  bool merged = false;
  // Follows both strokes down for at most one radius. The 64-entry arrays gain at most one point a
  // row, so testing nl and nr here keeps the writes within bounds.
  for (int y = yX + 1; y <= yX + (W + 1) / 2 && y < gl.bottom && nl < 64 && nr < 64; ++y) {
    if (gl.IsLine(y)) continue;
    ++walkedRows;
    if (merged) {
      if (!RunAt(lm, y, s, e)) {
        ++bad;
        if (++whitesInRow >= 2) break;
        continue;
      }
      whitesInRow = 0;
      lefts[nl++] = {y, s, -1};
      rights[nr++] = {y, -1, e - 1};
      lm = rm = (s + e - 1) / 2;
      continue;
    }
    bool leftFound = false;
    int lw = 0;
    // The left stroke runs to the right as the loop closes, so if lm is white the next run to the
    // right is tried, as long as it starts before the centre.
    if (RunAt(lm, y, s, e) || (e < xc && RunAt(e, y, s, e))) {
      s = std::max(s, gl.leftLimit);
      e = std::min(e, gl.rightLimit);
      lefts[nl++] = {y, s, e - 1};
      lm = (s + e - 1) / 2;
      lw = e - s;
      leftFound = true;
    } else {
      ++bad;
    }
    if (RunAt(rm, y, s, e) && e - 1 >= xc) {
      s = std::max(s, gl.leftLimit);
      e = std::min(e, gl.rightLimit);
      rights[nr++] = {y, s, e - 1};
      rm = (s + e - 1) / 2;
      if (leftFound && std::abs(lw - (e - s)) > (W + 2) / 4) ++bad;
    } else {
      if (!leftFound) break;
      ++bad;
    }
    // Equal middles mean both sides lie in one run: the strokes have met. From then on only the
    // outer edges are recorded, with -1 for the inner ones.
    if (lm == rm) merged = true;
  }
  // At least a bit more than one row in four must have given a point. This also catches the case
  // of no walked rows, where both sides are 0.
  if (walkedRows >= 4 * std::max(nl, nr)) return -0.9;
  // The tolerance applies to squared distances. With W = 40 and r = 20, t is 100: a point 19
  // across and 8 down is off by 25 and good, one 20 across and 14 down is off by 196 and bad.
  // Between t and 1.5 t it counts neither way.
  const long t = static_cast<long>((W + 2) / 4) * ((W + 2) / 4);
  const auto outer = [&](int row, int x, int radius) {
    const long dx = x - xc, dy = row - yX;
    const long d = std::labs(dx * dx + dy * dy - static_cast<long>(radius) * radius);
    if (d <= t) ++good;
    else if (2 * d >= 3 * t) ++bad;
  };
  const auto inner = [&](int row, int x) {
    const long dx = x - xc, dy = row - yX;
    // The inner edge is judged unevenly: lying outside its circle, where the stroke is thin, is
    // tolerated further than lying inside it.
    const long d = dx * dx + dy * dy - static_cast<long>(ri) * ri;
    if (std::labs(d) <= t) ++good;
    else if (d > 0) {
      if (2 * d <= 3 * t) ++good;
      else if (2 * d >= 5 * t) ++bad;
    } else {
      ++bad;
    }
  };
  for (int i = 0; i < nl; ++i) {
    outer(lefts[i].row, lefts[i].start, r);
    if (lefts[i].end >= 0) inner(lefts[i].row, lefts[i].end);
    if (i > 0) {
      for (int k = 0; k < 2; ++k) {
        // Going down, the left side's edges should move right and the right side's edges left.
        // Unrecorded inner edges are skipped, and an unchanged column counts neither way.
        const int now = k ? lefts[i].end : lefts[i].start, before = k ? lefts[i - 1].end : lefts[i - 1].start;
        if (now < 0 || before < 0) continue;
        if (now > before) ++good;
        else if (now < before) ++bad;
      }
    }
  }
  for (int i = 0; i < nr; ++i) {
    outer(rights[i].row, rights[i].end, r);
    if (rights[i].start >= 0) inner(rights[i].row, rights[i].start);
    if (i > 0) {
      for (int k = 0; k < 2; ++k) {
        const int now = k ? rights[i].end : rights[i].start, before = k ? rights[i - 1].end : rights[i - 1].start;
        if (now < 0 || before < 0) continue;
        if (now < before) ++good;
        else if (now > before) ++bad;
      }
    }
  }
  return static_cast<double>(good - bad) / (W / 2);
}

}  // namespace cant::recog
