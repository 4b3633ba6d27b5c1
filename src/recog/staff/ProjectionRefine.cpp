// End refinement of the projection algorithm: line rows re-measured at every sample, left
// and right ends settled from column profiles (brackets, final blocks), repeated samples
// removed, and systems standing side by side split at their white gap.
#include <cstdlib>
#include <new>

#include "recog/staff/StaffInternal.h"

namespace cant::recog::staff {

namespace {

// Re-centres up to five lines of a sample on black rows, searching outward from where each is
// expected. A line with no hit, or with too thick a black band, keeps its old row. `maximum` must
// be the largest count in `rows`, since the threshold is measured down from it.
void RefineSampleLines(const StaffPage& p, const Window& w, int maximum, int spacing, CStaveLineSet& set,
                       const Profile& rows) {
  const int u = p.u;
  const int T = maximum - 4 * u;
  // Stays short of the neighbouring line: a spacing of 20 searches 9 rows either way, one of 3 or
  // less only the expected row.
  const int hw = spacing / 2 - 1;
  const int lines = std::min<int>(5, std::clamp<int>(set.lineCount, 0, kMaxStaveLines));
  for (int l = 0; l < lines; ++l) {
    // Builds on the row just settled for the line above, so a correction at the top carries down
    // the stave.
    const int expected = l == 0 ? set.lineY[0] : set.lineY[l - 1] + spacing;
    int hit = -1;
    for (int k = 0; k <= 2 * std::max(hw, 0); ++k) {
      // Offsets run 0, -1, +1, -2, +2, so the nearest row wins and a tie goes to the upper one.
      const int off = (k + 1) / 2 * ((k & 1) ? -1 : 1);
      const int r = expected + off;
      if (r >= w.top && r < w.bottom && rows.At(r) > T) {
        hit = r;
        break;
      }
    }
    if (hit < 0) continue;
    int a = hit, b = hit + 1;
    while (a - 1 >= w.top && rows.At(a - 1) >= T) --a;
    while (b < w.bottom && rows.At(b) >= T) ++b;
    const int height = b - a;
    // With u = 5 a band of up to 9 rows passes as a line. b is exclusive: rows 100 to 102 give
    // (100 + 103) / 2 = 101.
    if (height >= 1 && height <= 2 * u - 1) set.lineY[l] = (a + b) / 2;
  }
}

// Looks for a dense stroke, a white gap, then ink again, and starts the stave at that later ink,
// which leaves a bracket standing clear of the lines outside. If a step runs out of columns, the
// left end stays as it was.
void FindLeftEndByColumns(const Window& w, int maximum, RecogStaveRecord& s, const Profile& cols, int u) {
  const int T = maximum - (u + 1) / 2;
  int x = w.left;
  while (x < w.right && cols.At(x) < T) ++x;
  const int c = x;
  if (c >= w.right) return;
  int d = -1;
  for (x = c + 1; x < w.right; ++x) {
    // Three columns in a row must be weak, so a dip of one or two does not end the stroke. Columns
    // past the window count as weak.
    if (cols.At(x) < T && (x + 1 >= w.right || cols.At(x + 1) < T) && (x + 2 >= w.right || cols.At(x + 2) < T)) {
      d = x;
      break;
    }
  }
  if (d < 0) return;
  int e = d;
  while (e < w.right && cols.At(e) != 0) ++e;
  if (e >= w.right) return;
  int f = e + 1;
  while (f < w.right && cols.At(f) == 0) ++f;
  // No ink after the gap: 0 makes the test e < f fail, so nothing moves.
  if (f >= w.right) f = 0;
  if (c < d && d <= e && e < f && f < w.right - 1) {
    s.left = f;
    s.samples[0].x = f;
  }
}

// Works leftward: the rightmost strong column k, the near side d of that stroke, a white column e,
// then enough ink to be the stave again at f. With a gap the stave ends at f; with ink unbroken
// from the window's left edge to d it ends at the stroke or just beyond.
void FindRightEndByColumns(const Window& w, int maximum, RecogStaveRecord& s, const Profile& cols, int u) {
  const int T = maximum + (u + 2) / 4 - u;
  int k = w.right - 1;
  while (k >= w.left && cols.At(k) < T) --k;
  if (k < w.left) return;
  int d = k;
  // Looking three columns further left carries d across dips of up to three columns inside the
  // stroke.
  auto strong = [&](int x) {
    for (int j = 0; j < 4; ++j)
      if (x - j >= w.left && cols.At(x - j) >= T) return true;
    return false;
  };
  while (d >= w.left && strong(d)) --d;
  int e = d;
  while (e >= w.left && cols.At(e) != 0) --e;
  int f = -1;
  if (e >= w.left) {
    int sum = 0;
    // Keeps specks from adding up to a stave. With u = 5 the floor is 3, and columns of 5 pass the
    // sum of 10 at the third one.
    const int floor = std::max(1, (u + 1) / 2);
    for (int x = e - 1; x >= w.left; --x) {
      if (cols.At(x) > floor) sum += cols.At(x);
      if (sum > 2 * u) {
        f = x;
        break;
      }
    }
  }
  const int last = LastSample(s);
  if (e >= w.left && f >= 0 && w.left < f && f < e && e <= d && d < k) {
    s.right = f;
    s.samples[last].x = f;
    return;
  }
  if (e < w.left && f < 0 && w.left < d && d < k) {
    const int low = std::max(u, (s.lineSpacing + 2) / 4);
    int end = k;
    for (int x = w.left; x + 1 < w.right; ++x) {
      if (cols.At(x) <= low && cols.At(x + 1) <= low) {
        end = std::max(x, k);
        break;
      }
    }
    s.right = end;
    s.samples[last].x = end;
  }
}

// Moves the stave's end to the left edge of a solid final block. With a nonzero `extra`, a window
// without a solid block still gets one recorded, from the stave's end to the window's edge.
bool FindRightEndBlock(const StaffPage& p, RecogStaveRecord& s, int extra) {
  const int v = std::max(1, s.lineSpacing);
  const int last = LastSample(s);
  CStaveLineSet& ls = s.samples[last];
  const int lastX = ls.x;
  const int top = std::max(0, TopLine(ls) - 2 * v), bottom = std::min(p.H, BottomLine(ls) + 2 * v);
  int left = std::max(0, lastX) - 4 * p.S;
  Window w = ClipWindow(p, left, top, std::min(p.W, lastX), bottom);
  for (int k = 0; k < 2 && !w.Empty(); ++k) {
    const Profile rows = RowProfile(p, w);
    // Rows with less than about half a spacing of white on average mean the window is nearly
    // filled, so it is widened leftward, at most twice, to show where the black begins.
    if (w.Width() - rows.mean >= (v + 1) / 2) break;
    left -= 4 * p.S;
    w = ClipWindow(p, left, top, w.right, bottom);
  }
  w = ClipWindow(p, w.left, top, std::min(p.W, lastX + extra), bottom);
  // Cleared before the empty test, because RefineStaveEnds reads an endBlockRight of 0 as no block
  // recorded.
  s.recordReserved1 = s.recordReserved2 = s.endBlockRight = s.endBlockLeft = 0;
  if (w.Empty()) return false;
  const Profile cols = ColumnProfile(p, w);
  const int height = w.Height();
  const int q = std::min(3, (p.u + 1) / 2);
  int x = w.right - 1, nonBlack = 0, black = 0, blackRight = -1, blackLeft = -1;
  // A column with at most one white pixel counts as black. The scan ends at the q-th other column,
  // so a narrow margin or a crack does not hide the block.
  while (x >= w.left && nonBlack < q) {
    if (cols.At(x) + 1 < height) {
      ++nonBlack;
    } else {
      ++black;
      if (blackRight < 0) blackRight = x;
      blackLeft = x;
    }
    --x;
  }
  if (black > 2 * v && blackLeft >= 0) {
    s.endBlockRight = blackRight;
    // The block's left edge: where a column falls below all three columns to its right.
    int c = blackLeft - 1;
    while (c >= w.left) {
      const int m = std::min({cols.At(c + 1), cols.At(c + 2), cols.At(c + 3)});
      if (cols.At(c) < m) break;
      --c;
    }
    s.endBlockLeft = c + 1;
    s.right = c + 1;
    ls.x = c + 1;
    return true;
  }
  if (extra != 0) {
    s.endBlockRight = w.right;
    s.endBlockLeft = s.right;
    return true;
  }
  const Profile rows = RowProfile(p, w);
  if (rows.min > 2 * v || rows.mean > 4 * v) {
    // Black across the window: start it where the black begins.
    int b = w.left;
    while (b < w.right && cols.At(b) * 2 < height) ++b;
    const Window n = ClipWindow(p, b, w.top, w.right, w.bottom);
    if (n.Empty()) return false;
    const Profile r2 = RowProfile(p, n);
    if (r2.mean * 8 > 7 * n.Width()) {
      // The longest rows place the left edge and the shortest the right one, each averaged with
      // the mean: n.right 1000, max 100, mean 96 and min 88 give 902 and 908.
      s.endBlockLeft = n.right - (r2.max + r2.mean) / 2;
      s.endBlockRight = n.right - (r2.min + r2.mean) / 2;
      const int r = std::max(s.left, s.endBlockLeft - 2 * v);
      s.right = r;
      ls.x = r;
    }
    return true;
  }
  return false;
}

}  // namespace

// Settles rows before columns at each end of a stave, and looks for final blocks only after all
// right ends have moved, since the block window starts from the last sample. A stave with one
// sample gets no right-end search by columns.
void RefineStaveEnds(const StaffPage& p, RecogStaveTable& table) {
  const int u = p.u, S = p.S;
  const int count = std::clamp<int>(table.staveCount, 0, kMaxStaves);
  for (int i = 0; i < count; ++i) {
    table.SelectStave(i);
    RecogStaveRecord& s = table.staves[i];
    const int last = LastSample(s);
    {
      CStaveLineSet& s0 = s.samples[0];
      const Window w = ClipWindow(p, std::max(0, s0.x), TopLine(s0) - 4 * u, std::min(p.W, s0.x + 2 * S),
                                  BottomLine(s0) + 4 * u);
      const Profile rows = RowProfile(p, w);
      if (!w.Empty()) RefineSampleLines(p, w, rows.max, s.lineSpacing, s0, rows);
      const Window wl = ClipWindow(p, std::max(0, s0.x - 8 * u), w.top, std::min(p.W, s0.x + 2 * S), w.bottom);
      const Profile cols = ColumnProfile(p, wl);
      if (!wl.Empty()) FindLeftEndByColumns(wl, cols.max, s, cols, u);
    }
    for (int k = 1; k < last; ++k) {
      CStaveLineSet& set = s.samples[k];
      const Window w = ClipWindow(p, set.x - S, TopLine(set) - 4 * u, set.x + S, BottomLine(set) + 4 * u);
      const Profile rows = RowProfile(p, w);
      // The threshold hangs on the blackest row; where that covers half the window or less, there
      // is no line to measure against.
      if (!w.Empty() && 2 * rows.max > w.Width()) RefineSampleLines(p, w, rows.max, s.lineSpacing, set, rows);
    }
    if (last > 0) {
      CStaveLineSet& set = s.samples[last];
      const Window w = ClipWindow(p, std::max(0, set.x) - 2 * S, TopLine(set) - 4 * u, std::min(p.W, set.x),
                                  BottomLine(set) + 4 * u);
      const Profile rows = RowProfile(p, w);
      if (!w.Empty()) RefineSampleLines(p, w, rows.max, s.lineSpacing, set, rows);
      const int g = u > 2 ? (u + 1) / 2 : 2;
      // Built from the line rows just refined, so it must come after RefineSampleLines.
      const Window wr = ClipWindow(p, std::max(0, set.x) - 2 * S, TopLine(set) - g, std::min(p.W, set.x + 8 * u),
                                   BottomLine(set) + g);
      const Profile cols = ColumnProfile(p, wr);
      if (!wr.Empty()) FindRightEndByColumns(wr, cols.max, s, cols, u);
    }
  }
  int found = 0;
  for (int i = 0; i < count; ++i) found += FindRightEndBlock(p, table.staves[i], 0) ? 1 : 0;
  // One block found lets the remaining staves try again 2S past their ends; with none found, the
  // looser second pass is not run.
  if (found != 0) {
    for (int i = 0; i < count; ++i)
      if (table.staves[i].endBlockRight == 0) FindRightEndBlock(p, table.staves[i], 2 * S);
  }
  table.SelectStave(0);
}

// Leaves sample columns strictly increasing. After a removal k stays, because the next sample has
// shifted into its place: 100, 300, 300, 250, 500 become 100, 300, 500.
void DropRepeatedSamples(RecogStaveTable& table) {
  const int count = std::clamp<int>(table.staveCount, 0, kMaxStaves);
  for (int i = 0; i < count; ++i) {
    RecogStaveRecord& s = table.staves[i];
    int n = std::clamp<int>(s.sampleCount, 0, kMaxStaveSamples);
    for (int k = 1; k < n;) {
      if (s.samples[k].x <= s.samples[k - 1].x) {
        for (int j = k; j + 1 < n; ++j) s.samples[j] = s.samples[j + 1];
        s.samples[n - 1] = CStaveLineSet{};
        --n;
      } else {
        ++k;
      }
    }
    s.sampleCount = n;
    if (n > 0) s.right = s.samples[n - 1].x;
  }
}

// Makes at most one split per call, at the first group of joined staves with a wide enough gap.
// True also covers finding no gap; false means the table had no room and is unchanged.
bool SplitSystemsAtGaps(const StaffPage& p, RecogStaveTable& table) {
  const int u = p.u, S = p.S;
  const int count = std::clamp<int>(table.staveCount, 0, kMaxStaves);
  for (int a = 0; a < count;) {
    int b = a;
    while (b + 1 < count && (table.staves[b].joinFlags & 4) && (table.staves[b + 1].joinFlags & 8)) ++b;
    const int groupSize = b - a + 1;
    int cl = 0, cr = p.W, top = p.H, bottom = 0;
    for (int k = a; k <= b; ++k) {
      cl = std::max<int>(cl, table.staves[k].left);
      cr = std::min<int>(cr, table.staves[k].right);
    }
    for (int k = 0; k < std::clamp<int>(table.staves[a].sampleCount, 0, kMaxStaveSamples); ++k)
      top = std::min(top, TopLine(table.staves[a].samples[k]));
    for (int k = 0; k < std::clamp<int>(table.staves[b].sampleCount, 0, kMaxStaveSamples); ++k)
      bottom = std::max(bottom, BottomLine(table.staves[b].samples[k]));
    const Window band = ClipWindow(p, cl, top - u, cr, bottom + u + 1);
    int candLeft = -1, candRight = -1;
    if (!band.Empty()) {
      int pendingLeft = -1, pendingWhite = 0;
      for (int x = band.left; x < band.right; x += 4 * S) {
        const Window st = ClipWindow(p, x, band.top, std::min(band.right, x + 4 * S), band.bottom);
        const Profile rows = RowProfile(p, st);
        const int white = st.Width() - rows.max;
        if (pendingLeft >= 0) {
          // A gap may straddle two slices, so neighbours are judged together: with u = 5, 10 and
          // 35 white columns make 45, past the 40 needed. A slice failing as second half may still
          // open the next pair.
          if (pendingWhite + white >= 8 * u) {
            candLeft = pendingLeft;
            candRight = st.right;
            break;
          }
          pendingLeft = -1;
        }
        if (white >= u) {
          pendingLeft = st.left;
          pendingWhite = white;
        }
      }
    }
    int gapStart = -1, gapEnd = -1;
    if (candLeft >= 0) {
      const Window cw = ClipWindow(p, candLeft, band.top, candRight, band.bottom);
      const Profile cols = ColumnProfile(p, cw);
      const int m = cols.max;
      int x = cw.left;
      while (x < cw.right) {
        while (x < cw.right && cols.At(x) != 0) ++x;
        if (x >= cw.right) break;
        const int white = x;
        while (x < cw.right && cols.At(x) == 0) ++x;
        const int resume = x;
        while (x < cw.right && cols.At(x) <= 3 * m / 4) ++x;
        // Weak ink under 16u wide before a heavy stroke belongs to the gap. With u = 5, white from
        // 100, weak ink from 140 and a stroke from 160 give a gap of 100 to 160.
        if (x - resume < 16 * u && x < cw.right && cols.At(x) > m / 2) {
          while (x - 1 >= resume && cols.At(x - 1) > m / 2) --x;
        } else if (x - resume >= 16 * u || x >= cw.right) {
          x = resume;
        }
        if (x - white >= 2 * u) {
          gapStart = white;
          gapEnd = x;
          break;
        }
        x = std::max(x, resume) + 1;
      }
    }
    if (gapStart >= 0 && gapStart - cl >= 4 * S && cr - gapEnd >= 4 * S && gapEnd - gapStart >= 2 * S) {
      // The table holds 36 staves; a split that would not fit is refused.
      if (table.staveCount + groupSize > kMaxStaves) return false;
      const int n = table.staveCount;
      // Runs backwards so no record is overwritten before it moves. With four staves and group 1
      // to 2, stave 3 goes to 5 and the copies fill 3 and 4.
      for (int k = n - 1; k > b; --k) table.staves[k + groupSize] = table.staves[k];
      for (int k = 0; k < groupSize; ++k) table.staves[b + 1 + k] = table.staves[a + k];
      table.staveCount = n + groupSize;
      for (int k = 0; k < groupSize; ++k) {
        RecogStaveRecord& L = table.staves[a + k];
        const int sc = std::clamp<int>(L.sampleCount, 1, kMaxStaveSamples);
        int j = 0;
        while (j < sc - 1 && L.samples[j].x < gapStart) ++j;
        // This sample keeps its line rows and only its column moves to the gap's edge.
        L.samples[j].x = gapStart;
        for (int z = j + 1; z < kMaxStaveSamples; ++z) L.samples[z] = CStaveLineSet{};
        L.sampleCount = j + 1;
        L.right = gapStart;
        // A group of one is both first and last, so it gets 7 here and 0x70 on the right.
        L.splitFlags |= 1 | (k == 0 ? 2 : 0) | (k == groupSize - 1 ? 4 : 0);

        RecogStaveRecord& R = table.staves[b + 1 + k];
        const int rc = std::clamp<int>(R.sampleCount, 1, kMaxStaveSamples);
        int f = 0;
        while (f < rc - 1 && R.samples[f].x < gapEnd) ++f;
        CStaveLineSet kept[kMaxStaveSamples];
        // Holds back one slot for the sample placed at gapEnd, which repeats the line rows of the
        // first kept one.
        const int keptCount = std::min(rc - f, kMaxStaveSamples - 1);
        for (int z = 0; z < keptCount; ++z) kept[z] = R.samples[f + z];
        for (int z = 0; z < kMaxStaveSamples; ++z) R.samples[z] = CStaveLineSet{};
        R.samples[0] = kept[0];
        R.samples[0].x = gapEnd;
        for (int z = 0; z < keptCount; ++z) R.samples[z + 1] = kept[z];
        R.sampleCount = keptCount + 1;
        R.left = gapEnd;
        R.splitFlags |= 0x10 | (k == 0 ? 0x20 : 0) | (k == groupSize - 1 ? 0x40 : 0);
      }
      return true;
    }
    a = b + 1;
  }
  return true;
}

}  // namespace cant::recog::staff
