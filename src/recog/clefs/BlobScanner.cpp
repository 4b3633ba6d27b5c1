/*
 * Looks for small, roughly round black blobs in the page's row runs, in two independent ways.
 * FindFilledBlob picks bands of rows with enough black, probes the middle row of each and lets
 * TryBlobAt measure the shape by geometry alone. ScanBoxCentre walks rows outward from a box's
 * centre and hands each black run to CheckDotBlob, which grows it up and down with GrowRunBlob and
 * asks the dot classifier when size and fill do not settle the matter. Both ways read the same
 * runs, where colour 0 is black and a run's end is exclusive, and the scanner itself keeps no
 * state between calls.
 */
#include "recog/clefs/BlobScanner.h"

#include <algorithm>
#include <climits>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/nets/Duzirir.h"
#include "recog/stave/LocStaveParams.h"

namespace cant::recog {

namespace {

// Shared edges count as inside, so a blob may touch the limit.
bool Inside(const CRecogBox& b, const CRecogBox& limit) {
  return b.x >= limit.x && b.x + b.width <= limit.x + limit.width && b.y >= limit.y &&
         b.y + b.height <= limit.y + limit.height;
}

bool Meets(const CRecogBox& a, const CRecogBox& b) {
  return CRecogBox::OverlapWidth(a, b) > 0 && CRecogBox::OverlapHeight(a, b) > 0;
}

// A box without area is how the dot methods report that nothing was found.
bool HasArea(const CRecogBox& b) { return b.width > 0 && b.height > 0; }

}  // namespace

int CEngineDotClassifier::ClassifyDot(int x, int y, int width, int height) {
  return engine_.ClassifyDot(x, y, width, height).label;
}

// Without a stave record only the height is filled in. The record's thickness is divided by the
// line count to get one line's thickness, rounded down: 16 over 5 lines gives 3.
DotStaveValues DotStaveValues::FromParams(const CLocStaveParams& params) {
  DotStaveValues v;
  v.staveHeight = params.staveHeight;
  if (const RecogStaveRecord* s = params.stave) {
    v.lineCount = s->samples[0].lineCount;
    v.lineSpacing = s->lineSpacing;
    v.lineThickness = v.lineCount > 0 ? s->lineThickness / v.lineCount : 0;
  }
  return v;
}

// Widens start and end from x to the run that holds it. They are set even when the run is white,
// so callers must check the result before using them.
bool CBlobScanner::BlackRunAt(int x, int y, int& start, int& end) const {
  start = x;
  end = x;
  return runs_.GetRowRunAt(start, end, y) == 0;
}

// ---- filled blobs ----

int CBlobScanner::FindFilledBlob(const ShortRect& box, std::span<int16_t> rowCounts, std::span<int16_t> edges,
                                 int minSize, int maxSize, int margin, ShortRect& out) const {
  // Returns the rightmost column of the first accepted blob, or 0 when there is none. `out` is
  // written only on success.
  const int L = box.left, T = box.top, R = box.right, B = box.bottom;
  const int m = minSize;
  // A minSize below 1 would stop the probe from advancing, and rowCounts needs one entry per row
  // of the box.
  if (m < 1 || R <= L || B <= T || static_cast<size_t>(B - T) > rowCounts.size()) return 0;
  std::fill(rowCounts.begin(), rowCounts.begin() + (B - T), int16_t{0});
  int mn = 0, mx = 0, mean = 0;
  runs_.RowBlackCounts(box, &mn, &mx, &mean, rowCounts.data());

  int y = T;
  while (y < B) {
    if (rowCounts[y - T] < m) {
      ++y;
      continue;
    }
    const int bandTop = y;
    while (y < B && rowCounts[y - T] >= m) ++y;
    // A band lower than the smallest blob cannot hold one; y already stands past it.
    if (y - bandTop < m) continue;
    const int row = (bandTop + y - 1) / 2;
    int prevStart = -1, prevEnd = -1;
    // Probes lie m columns apart, so a run of m or more pixels cannot slip between two of them.
    int x = L + m - 1;
    while (x < R - m) {
      int s = 0, e = 0;
      // A wide run is hit by several probes but tried only once.
      if (!BlackRunAt(x, row, s, e) || (s == prevStart && e == prevEnd)) {
        x += m;
        continue;
      }
      prevStart = s;
      prevEnd = e;
      int boxRight = -1;
      const int column = TryBlobAt(s, e, row, box, edges, m, maxSize, margin, out, boxRight);
      if (column >= 0) return column;
      // boxRight stays -1 if the attempt failed before measuring; otherwise the search jumps past
      // the measured box.
      x = std::max(x, boxRight) + m;
    }
  }
  return 0;
}

// One attempt from the black run [probeStart, probeEnd) of `row`: the rightmost column of an
// accepted blob, -1 otherwise (`boxRight` is the blob box's right edge once it was measured).
int CBlobScanner::TryBlobAt(int probeStart, int probeEnd, int row, const ShortRect& box, std::span<int16_t> edges,
                            int m, int M, int g, ShortRect& out, int& boxRight) const {
  const int L = box.left, T = box.top, R = box.right, B = box.bottom;
  const int H = B - T;
  // The run may reach outside the box; only the part inside sets the centre column and the
  // starting span.
  const int rs = std::max(probeStart, L), re = std::min(probeEnd, R);
  if (re <= rs) return -1;
  const int c = (rs + re - 1) / 2;

  // Trace the blob up and down from the probe's run.
  const auto trace = [&](int direction, int limitRow) {
    // Follows the ink row by row and returns the last row reached. A row carries on if a black run
    // under the span is wider than both 2 and m / 2, but only a run of m to M pixels moves the
    // span, so a wide crossing line does not drag it sideways.
    int spanStart = rs, spanEnd = re, reached = row;
    for (int y = row + direction; direction < 0 ? y >= limitRow : y <= limitRow; y += direction) {
      bool goOn = false, spanSet = false;
      int newStart = 0, newEnd = 0;
      for (int x = spanStart; x < spanEnd;) {
        int s = x, e = x;
        const int colour = runs_.GetRowRunAt(s, e, y);
        if (e <= x) break;
        const int w = e - s;
        if (colour == 0 && w > 2) {
          if (!spanSet && w >= m && w <= M) {
            spanSet = true;
            newStart = s;
            newEnd = e;
          }
          if (w > m / 2) goOn = true;
        }
        x = e;
      }
      if (!goOn) break;
      reached = y;
      if (spanSet) {
        spanStart = newStart;
        spanEnd = newEnd;
      }
    }
    return reached;
  };
  // The trace may leave the box by up to its own height in each direction, but not the page.
  const int tracedTop = trace(-1, std::max(0, T - H));
  const int tracedBottom = trace(+1, std::min(B - 1 + H, pageHeight_ - 1));

  // Ends where the centre column holds a run no wider than the largest size.
  const auto narrowAtCentre = [&](int y) {
    int s = 0, e = 0;
    return BlackRunAt(c, y, s, e) && e - s <= M;
  };
  int top = tracedTop;
  while (top <= tracedBottom && !narrowAtCentre(top)) ++top;
  int bottom = tracedBottom;
  while (bottom >= top && !narrowAtCentre(bottom)) --bottom;
  if (top > tracedBottom || bottom < top) return -1;
  const int h = bottom - top + 1;
  // Trimming the ends may cost about a fifth of the traced height: of 20 rows, 16 pass (16 + 4)
  // and 15 fail (15 + 3).
  if (h < m || h + h / 4 < tracedBottom - tracedTop + 1) return -1;

  // Edge profile: the run through the centre column, row by row.
  const int middle = (top + bottom) / 2;
  // This comes to h - 1 rows, or 1 when h is 1, so the bottom row stays out of the profile.
  // `edges` takes two entries per row.
  const int rows = (middle - top + 1) + std::max(0, bottom - 1 - middle);
  if (static_cast<size_t>(2 * rows) > edges.size()) return -1;
  // D adds up the pixels by which the outline moves against a round shape, while K counts the
  // steps that move with it. The column pass below adds to the same two sums.
  long D = 0, K = 0;
  int tooWide = 0, prevL = c, prevR = c;
  for (int i = 0; i < rows; ++i) {
    const int y = top + i;
    int s = 0, e = 0;
    if (!BlackRunAt(c, y, s, e)) return -1;
    int l = prevL, r = prevR;
    // A row wider than M keeps the edges of the row before, so it changes neither D nor K. The
    // first row is never such a row, because the trimming made it narrow.
    if (e - s > M) {
      ++tooWide;
    } else {
      l = s;
      r = e - 1;
    }
    // Down to the middle row the blob should widen; below it, it should narrow.
    if (y <= middle) {
      if (l > prevL) D += l - prevL;
      else if (l < prevL) ++K;
      if (r < prevR) D += prevR - r;
      else if (r > prevR) ++K;
    } else {
      if (l < prevL) D += prevL - l;
      else if (l > prevL) ++K;
      if (r > prevR) D += r - prevR;
      else if (r < prevR) ++K;
    }
    edges[2 * i] = static_cast<int16_t>(l);
    edges[2 * i + 1] = static_cast<int16_t>(r);
    prevL = l;
    prevR = r;
  }
  if (2 * tooWide >= rows) return -1;

  // The box uses the second outermost edge on each side, so a spike in a single row does not widen
  // it: left edges 10, 12, 12 give left2 = 12. Two rows at the same extreme do count.
  int left1 = INT_MAX, left2 = INT_MAX, right1 = INT_MIN, right2 = INT_MIN;
  for (int i = 0; i < rows; ++i) {
    const int l = edges[2 * i], r = edges[2 * i + 1];
    if (l < left1) {
      left2 = left1;
      left1 = l;
    } else if (l < left2) {
      left2 = l;
    }
    if (r > right1) {
      right2 = right1;
      right1 = r;
    } else if (r > right2) {
      right2 = r;
    }
  }
  if (rows == 1) {
    left2 = left1;
    right2 = right1;
  }
  // Set before the shape tests, so the caller can skip this blob even when it is rejected.
  boxRight = right2;
  const int w = right2 - left2 + 1;
  if (w <= 0 || std::max(w, h) >= 2 * std::min(w, h)) return -1;

  // The middle row sits about the box's centre column.
  const int cc = (left2 + right2) / 2;
  const int mi = middle - top;
  const int dl = cc - edges[2 * mi], dr = edges[2 * mi + 1] - cc;
  const int dMin = std::min(dl, dr), dMax = std::max(dl, dr);
  // The centre column must lie within the middle run, with neither side more than twice as long as
  // the other.
  if (dMin < 0 || dMax > 2 * dMin) return -1;
  // Limits the box to about one and a half times the middle run: with dl = dr = 4 the run is 9
  // wide and a box of 13 is rejected.
  if (w >= dMax + (dl + dr + 1) / 2 + dMin + 1) return -1;
  if (w < m || w > M || h < m || h > M) return -1;
  if (g >= 1 && right2 >= R - g) return -1;

  // Column profile: the top should rise and the bottom fall towards the centre column.
  bool have = false;
  int prevTop = 0, prevBottom = 0;
  // Rows are indexes from top here, so a smaller colTop is higher. Left of the centre only left
  // edges decide whether a row covers the column, right of it only right edges.
  for (int x = left2; x <= right2; ++x) {
    const bool leftSide = x <= cc;
    int colTop = -1, colBottom = -1;
    for (int i = 0; i < rows; ++i) {
      const bool in = leftSide ? edges[2 * i] <= x : edges[2 * i + 1] >= x;
      if (!in) continue;
      if (colTop < 0) colTop = i;
      colBottom = i;
    }
    if (colTop < 0) {
      D += 2;
      continue;
    }
    if (have) {
      const int upMove = prevTop - colTop;        // > 0: the top rose
      const int downMove = colBottom - prevBottom;  // > 0: the bottom fell
      // Towards the centre the column should grow at both ends, and beyond it shrink.
      if (leftSide) {
        if (upMove > 0) ++K;
        else if (upMove < 0) D += -upMove;
        if (downMove > 0) ++K;
        else if (downMove < 0) D += -downMove;
      } else {
        if (upMove < 0) ++K;
        else if (upMove > 0) D += upMove;
        if (downMove < 0) ++K;
        else if (downMove > 0) D += downMove;
      }
    }
    have = true;
    prevTop = colTop;
    prevBottom = colBottom;
  }

  const long P = 2L * (w + h);
  // For a 10 by 10 box P is 40, so D may be at most 12, K must be at least 7 and K must exceed D
  // by 2 or more. An outline with D = 0 passes whatever K is.
  const bool accepted = D == 0 || (D * 1000 <= 300 * P && K * 1000 >= 160 * P && (K - D) * 1000 >= 50 * P);
  if (!accepted) return -1;
  SetShortRect(out, left2, top, right2, bottom + 1);
  // This is the outermost column, spike included, not the right edge of the box. The mask keeps it
  // from being negative, which would read as a rejection.
  return right1 & 0xFFFF;
}

// ---- dots ----

bool CBlobScanner::IsDotAt(const CRecogBox& box, int staveHeight) const {
  // Without a classifier or a stave height no dot is ever confirmed.
  if (staveHeight <= 0 || !dots_) return false;
  // The dot net reads a square of about a space and a fifth around the dot, the size it
  // learnt dots at; a square of the whole stave height shows it a speck it never confirms.
  const int size = std::max(3, (3 * staveHeight + 5) / 10);
  // Centres the square on the box: with size 12, a box at x = 100 and 8 wide has centre 103 and
  // the square starts at 97.
  const int x = (2 * box.x + box.width - 1) / 2 - size / 2;
  const int y = (2 * box.y + box.height - 1) / 2 - size / 2;
  if (x < 0 || y < 0 || x + size - 1 >= pageWidth_ || y + size - 1 >= pageHeight_) return false;
  return dots_->ClassifyDot(x, y, size, size) == kFullStopCode;
}

// Grows a blob from the run first..last, both inclusive, one row at a time in one direction. The
// result is the last box that was inside the limit and within the size bound, or an empty box if
// the starting run already fails. cleanEnd is true only when the growth met a row with no
// connected run.
CRecogBox CBlobScanner::GrowRunBlob(int first, int last, int y, const CRecogBox& limit, int direction,
                                    const DotStaveValues& stave, bool& cleanEnd) const {
  cleanEnd = false;
  // About two thirds of a line spacing: 20 gives 83 / 6 = 13.
  const int largest = (4 * stave.lineSpacing + 3) / 6;
  CRecogBox result;
  if (last - first + 1 > largest) return result;
  int16_t current[2 * kMaxGrowRuns], next[2 * kMaxGrowRuns];
  int count = 1;
  current[0] = static_cast<int16_t>(first);
  current[1] = static_cast<int16_t>(last);
  int left = first, right = last, top = y, bottom = y;
  for (;;) {
    const CRecogBox b{left, top, right - left + 1, bottom - top + 1};
    if (!Inside(b, limit)) break;
    result = b;
    const int row = direction < 0 ? top - 1 : bottom + 1;
    // Goes in as the capacity of `next` and comes back as the number of runs collected.
    int found = kMaxGrowRuns;
    if (!runs_.CollectRowRuns(current, count, row, next, found, 0)) break;
    if (found == 0) {
      cleanEnd = true;
      break;
    }
    if (direction < 0) --top;
    else ++bottom;
    // Relies on the runs being ordered from left to right.
    left = std::min(left, static_cast<int>(next[0]));
    right = std::max(right, static_cast<int>(next[2 * found - 1]));
    std::copy(next, next + 2 * found, current);
    count = found;
    // Leaves before `result` is updated, so the oversized box is not returned and cleanEnd stays
    // false.
    if (bottom - top + 1 > largest || right - left + 1 > largest) break;
  }
  return result;
}

// Joins the upward and downward growth, which share row y, and returns the box if it passes as a
// dot, otherwise an empty one.
CRecogBox CBlobScanner::CheckDotBlob(int first, int last, int y, const CRecogBox& limit,
                                     std::span<const CRecogBox> ignore, const DotStaveValues& stave) const {
  bool cleanUp = false, cleanDown = false;
  const CRecogBox up = GrowRunBlob(first, last, y, limit, -1, stave, cleanUp);
  const CRecogBox down = GrowRunBlob(first, last, y, limit, +1, stave, cleanDown);
  CRecogBox blob = up;
  if (HasArea(up) && HasArea(down)) {
    const int l = std::min(up.x, down.x), t = std::min(up.y, down.y);
    const int r = std::max(up.x + up.width, down.x + down.width);
    const int b = std::max(up.y + up.height, down.y + down.height);
    blob = {l, t, r - l, b - t};
  } else if (HasArea(down)) {
    blob = down;
  }
  if (!HasArea(blob)) return blob;
  for (const CRecogBox& k : ignore)
    if (Meets(blob, k)) return {};
  const int w = blob.width, h = blob.height;
  // The short side must be at least 0.6 of the long one: 6 by 10 passes, 5 by 9 does not.
  if (std::min(w, h) * 1000 / std::max(w, h) < 600) return {};
  const int smallest = std::max(4, (3 * stave.lineThickness + 1) / 2);
  const int largest = (4 * stave.lineSpacing + 3) / 6;
  if (w < smallest || h < smallest || w > largest || h > largest) return {};
  // A blob free at both ends is accepted unseen by the classifier if it is at least three quarters
  // black: 48 of 64 pixels suffice, 47 do not. A sparser one, or one free at a single end, goes to
  // IsDotAt, and one attached at both ends is dropped.
  if (cleanUp && cleanDown) {
    const long black = runs_.CountBlackInRect(blob, nullptr);
    if (black * 1000 / (static_cast<long>(w) * h) > 749) return blob;
  } else if (!cleanUp && !cleanDown) {
    return {};
  }
  return IsDotAt(blob, stave.staveHeight) ? blob : CRecogBox{};
}

// Returns the first dot found, trying the centre row, then rows at growing distance, below before
// above. The search ends at the first row that leaves the box.
CRecogBox CBlobScanner::ScanBoxCentre(const CRecogBox& box, std::span<const CRecogBox> ignore,
                                      const DotStaveValues& stave) const {
  CRecogBox b = box;
  ClipRecogBox(b, pageWidth_, pageHeight_);
  if (!HasArea(b) || stave.lineCount == 0) return {};
  // Equals the smallest dot size in CheckDotBlob, so an acceptable dot cannot fall between two
  // neighbouring scanned rows.
  const int step = std::max(4, (3 * stave.lineThickness + 1) / 2);
  const int centre = (2 * b.y + b.height - 1) / 2;
  const auto scanRow = [&](int row) {
    for (int x = b.x; x < b.x + b.width;) {
      int s = x, e = x;
      const int colour = runs_.GetRowRunAt(s, e, row);
      if (e <= x) break;
      if (colour == 0) {
        // A run that begins left of the box or ends right of it comes back empty, as its first box
        // is not inside the limit.
        const CRecogBox dot = CheckDotBlob(s, e - 1, row, b, ignore, stave);
        if (HasArea(dot)) return dot;
      }
      x = e;
    }
    return CRecogBox{};
  };
  const auto inBox = [&](int row) { return row >= b.y && row < b.y + b.height; };
  if (!inBox(centre)) return {};
  CRecogBox dot = scanRow(centre);
  for (int k = 1; !HasArea(dot); ++k) {
    const int below = centre + k * step, above = centre - k * step;
    if (!inBox(below)) break;
    dot = scanRow(below);
    if (HasArea(dot)) break;
    if (!inBox(above)) break;
    dot = scanRow(above);
  }
  return dot;
}

}  // namespace cant::recog
