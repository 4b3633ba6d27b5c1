// Pass 3: the barlines of one stave, from the column runs much darker than its plain columns.
#include <algorithm>
#include <cstdlib>

#include "recog/barlines/BarlineStage.h"
#include "recog/barlines/StageUtil.h"

namespace cant::recog {

using namespace barlines;

void CRecogBarlineStage::FindStaveBarlines(int stave) {
  const int U = U_;
  Select(stave);
  RecogStaveRecord& s = Stave(stave);
  RecogBarlineRecord& bars = Bars(stave);
  const int p = s.lineThickness, u = s.lineSpacing;
  const int left = s.left;
  const BarWindow w = StaveWindow(stave);
  runs_.words[0] = 0;
  if (w.Empty()) return;
  Columns(w, columnCounts_, false);
  int T = 2 * p - p / 8;
  if (ctx_.resolution > 192) T = std::max(T, 2 * u);
  FindColumnRuns(T, w, columnCounts_, runs_);
  const int runs = runs_.Count();
  if (runs == 0) return;

  const int halo = p / 8 + u;
  int j = 1;
  int k = 1;
  RecogBarlineEntry scratch;
  // Strokes left of the stave (brackets, the system's start line): measured, never kept.
  while (k <= runs && runs_.X(k) <= left - (U + 2) / 4 - 2 * U) {
    RecogBarlineEntry& e = SlotOr(bars, j, scratch);
    if (runs_.Width(k) < 1000) {
      CheckJoinedStaveBarline(k, j, halo, e, false, false);
    } else {
      SetEntry(e, runs_.X(k), w.top, runs_.End(k), w.bottom);
    }
    e.kind = 0;
    j = NextIndex(j);
    ++k;
  }
  // Strokes at the stave's start.
  while (k <= runs && runs_.X(k) < left + U + U / 2 && runs_.Width(k) < 4 * U) {
    RecogBarlineEntry& e = SlotOr(bars, j, scratch);
    const int r = CheckJoinedStaveBarline(k, j, halo, e, false, false);
    if (r != 0) {
      if (r != 1) {
        e.kind = 8;
        if (runs_.Width(k) > 2 * U) SetEntry(e, left, e.top, left + U, e.bottom);
      }
      j = NextIndex(j);
    }
    ++k;
  }
  for (; k <= runs; ++k) {
    if (runs_.Width(k) >= 4 * U) continue;
    RecogBarlineEntry& e = SlotOr(bars, j, scratch);
    int r;
    if (s.joinFlags & (4 | 8)) {
      const bool last = k == runs;
      r = CheckJoinedStaveBarline(k, j, halo, e, last && (s.rightJoinFlags & 2), last && (s.rightJoinFlags & 4));
    } else {
      r = CheckSingleStaveBarline(k, j, halo, e);
    }
    e.kind = static_cast<int16_t>(r);
    if (r != 0) j = NextIndex(j);
  }
  bars.SetCount(j);
}

int CRecogBarlineStage::CheckJoinedStaveBarline(int run, int entryIndex, int halo, RecogBarlineEntry& entry,
                                                bool atRightEnd, bool continuesBelow) {
  return CheckStaveBarline(true, run, entryIndex, halo, entry, atRightEnd, continuesBelow);
}

int CRecogBarlineStage::CheckSingleStaveBarline(int run, int entryIndex, int halo, RecogBarlineEntry& entry) {
  return CheckStaveBarline(false, run, entryIndex, halo, entry, false, false);
}

int CRecogBarlineStage::CheckStaveBarline(bool joined, int k, int entryIndex, int b, RecogBarlineEntry& e,
                                          bool atRightEnd, bool continuesBelow) {
  const int U = U_;
  const int stave = table().currentStave;
  const RecogStaveRecord& s = Stave(stave);
  RecogBarlineRecord& bars = Bars(stave);
  const int p = s.lineThickness, u = s.lineSpacing;
  const int runs = runs_.Count();
  const int x = runs_.X(k), w = runs_.Width(k);
  const int prevEnd = k > 1 ? runs_.End(k - 1) : 0;
  const int nextX = k < runs ? runs_.X(k + 1) : width_;
  const CStaveLineSet ls = LinesAt(x);
  // A stave of three lines or fewer (a percussion line) has its barlines reach a space
  // beyond its outer lines, as its window and the system pass allow for; measured between
  // its outer lines alone such a barline would always run on past the stave's ends.
  const int few = ls.lineCount <= 3 ? u : 0;
  const int top = ls.lineY[0] - few, bottom = ls.lineY[ls.lineCount - 1] + few;

  // 1. Window A around the run.
  BarWindow A;
  A.left = std::max({0, x - b / 2, prevEnd});
  A.right = std::min({width_, x + w + b / 2, nextX});
  if (A.left >= A.right) {
    const int m = std::max(1, U / 2);
    const int oldLeft = A.left;
    A.left = std::max(0, A.right - m);
    A.right = std::min(width_, oldLeft + m);
  }
  A.top = std::max(0, top - U);
  A.bottom = std::min(height_, bottom + U);
  const int H = A.Height();

  // 2. A stroke as tall as the stave and no taller (the stave's own barline, not a system's).
  if (x > s.left + 4 * b) {
    BarWindow W1 = Clip({x - b / 2, top, x + w + b / 2, bottom});
    BarWindow W2 = Clip({W1.left, top - b, W1.right, bottom + b});
    const int max1 = Columns(W1, nullptr).max;
    const ColumnStats c2 = Columns(W2, strip_.data());
    if (H - (U + U / 2) <= c2.max && c2.max <= H + U + U / 2 && (H - 2 * U) - U <= max1 && max1 <= (H - 2 * U) + U) {
      int tx = 0, tw = 0;
      const int threshold = joined ? std::max(p + p / 4, c2.mean) : p + p / 4;
      const int r = MeasureTallStroke(W2, threshold, c2.max, &tx, &tw);
      if (r != 0) {
        SetEntry(e, tx, std::max(0, top - U), tx + tw, std::min(height_, bottom + U));
        if (entryIndex > 1 && ValidEntry(entryIndex - 1) && std::abs(tx - bars.slots[entryIndex - 1].left) <= U) {
          return 0;
        }
        e.kind = static_cast<int16_t>(r);
        return r;
      }
    }
  }

  // 3. The stroke inside window A.
  if (A.Width() >= 2000 || A.Empty()) return 0;
  const ColumnStats cs = Columns(A, strip_.data());
  const int M = cs.max;
  int T = 2 * p - p / 4;
  if (p > u) T += U / 2;
  if (ctx_.resolution > 192) T = std::max(T, 2 * u);
  int sx = 0, sw = 0;
  int kind;
  if (joined) {
    kind = MeasureBarStroke(A, T, M, cs.mean, &sx, &sw);
    if (kind == -1) return 0;
  } else {
    kind = MeasureSingleBarStroke(A, T, M, cs.mean, &sx, &sw);
  }
  SetEntry(e, sx, std::max(0, top - U), sx + sw, A.top + M);
  e.kind = static_cast<int16_t>(kind);

  // 4. A single stave's barline must trace as a line about as tall as the stave.
  if (!joined) {
    RecogTraceRequest req;
    const BarWindow tr = Clip({sx - U, e.top, sx + sw + U, bottom + U});
    SetShortRect(req.rect, tr.left, tr.top, tr.right, tr.bottom);
    req.gapTolerance = u / 2;
    int length = 0;
    if (!tr.Empty() && ctx_.runLengths.TraceVerticalLine(req)) length = req.second.x - req.first.x;
    if (length < 4 * u - u / 2) kind = 0;
  }

  // 5. Near the stave's left end.
  if (joined) {
    if (sx - 4 * U < s.left) kind = sw < std::max(2 * U, p / 2) ? 2 : 4;
  } else if (sx - 2 * U < s.left && sw >= 4 * U) {
    kind = 4;
  }
  e.kind = static_cast<int16_t>(kind);
  if (kind == 0) return 0;
  if (sx - 2 * U < s.left) {
    if (M >= p + 2 * u) return kind;
    e.kind = 1;
    return 1;
  }

  // 6. Height.
  if (M < u / 2 + p + u) {
    if (kind != 2) return 0;
    kind = 1;
    e.kind = 1;
  }
  if (M < H / 2 - H / 8) return 0;
  if (s.left + u / 2 < sx && sx < s.left + 2 * u) return 0;

  // 7. A barline of this stave alone ends at the stave: white rows above and below it.
  const int gl = std::max(0, sx - U), gr = std::min(width_, sx + sw + std::max(2, U / 2));
  if (!(joined && atRightEnd) && !HasEmptyRow(gl, std::max(0, top - 8 * U), gr, top + U)) return 0;
  if (!(joined && continuesBelow) && !HasEmptyRow(gl, bottom - U, gr, std::min(height_, bottom + 8 * U))) return 0;

  // 8. Low resolutions stop here.
  if (ctx_.resolution <= 192) return kind;

  // 9. Side tests: a barline stands free, with only the staff lines beside it.
  const int x0 = sx, x1 = sx + sw;
  // a. Ends of the stroke: white above the top line and below the bottom line.
  if (!joined || (!atRightEnd && !continuesBelow)) {
    const int bandAbove = Clip({x0, top - (u + U), x1, top}).Height();
    const int bandBelow = Clip({x0, bottom, x1, bottom + u + U}).Height();
    if (bandAbove - DarkestColumn(x0, top - (u + U), x1, top) <= U) return 0;
    if (bandBelow - DarkestColumn(x0, bottom, x1, bottom + u + U) <= U) return 0;
  }
  // b. Side strips of 2U.
  const int near = U + (U + 1) / 2;
  const bool prevNear = k > 1 && x - prevEnd < near;
  const bool nextNear = k < runs && nextX - (x + w) < near;
  int mL, mR;
  if (joined) {
    const int rt = top - (U + 1) / 2, rb = bottom + (U + 1) / 2;
    mL = LightestColumn(x0 - 2 * U, rt, x0, rb);
    mR = LightestColumn(x1, rt, x1 + 2 * U, rb);
    const int T2 = std::max((6 * p + 3) / 5, (4 * u + 3) / 5);
    if (mL > (prevNear ? std::max(p, u) : T2)) return 0;
    if (mR > (nextNear ? std::max(p, u) : T2)) return 0;
  } else {
    mL = LightestColumn(x0 - 2 * U, top + U, x0, bottom - U);
    mR = LightestColumn(x1, top + U, x1 + 2 * U, bottom - U);
    if (std::max(mL, mR) > p + p / 2) return 0;
  }
  // c. Difference of the two sides.
  const int d = std::abs(mL - mR);
  bool sideRules = true;
  if (joined) {
    if (prevNear) {
      if (U <= mR - mL && mR - mL < u) return 0;
      sideRules = false;
    } else if (nextNear) {
      if (U <= mL - mR && mL - mR < u) return 0;
      sideRules = false;
    } else {
      const int limit = std::max(U + U / 2, (p < 1 || p > (u + 1) / 2) ? 2 * U : (p + 3) / 5);
      if (d >= limit && std::abs(x - s.right) > U && std::abs(x + w - s.right) > U) return 0;
    }
  }
  if (sideRules && d >= U) {
    if (std::abs(x1 - s.right) <= 2 * U) {
      return DarkestColumn(x0 - U / 2, top, x1 + U / 2, bottom) > u + p + p / 2 ? kind : 0;
    }
    if (d > U + U / 2) {
      if (std::max(mL, mR) > p - d / 4 - U) return 0;
    } else {
      const int rt = joined ? top - (U + 1) / 2 : top + U;
      const int rb = joined ? bottom + (U + 1) / 2 : bottom - U;
      const int xL = DarkestColumn(x0 - 2 * U, rt, x0, rb), xR = DarkestColumn(x1, rt, x1 + 2 * U, rb);
      if (xL < (bottom - top) / 2 && xR < (bottom - top) / 2) {
        kind = 1;
        e.kind = 1;
      }
    }
  }

  // Strips of U beside the stroke and the stroke's darkest column over a band of rows.
  const int mid = (top + bottom) / 2;
  struct Sides {
    int mL, mR, S;
  };
  auto sides = [&](int rt, int rb) {
    return Sides{LightestColumn(x0 - U, rt, x0, rb), LightestColumn(x1, rt, x1 + U, rb), DarkestColumn(x0, rt, x1, rb)};
  };
  int lowerDarkest = -1;
  if (joined) {
    // d. A stroke with something dark on one side must at least end with white rows.
    Sides a = sides(top - u, mid + u / 2);
    if (std::abs(a.mL - a.mR) > p / 2 && !HasEmptyRow(x0 - U, top - u / 2, x1 + U, top + U)) return 0;
    a = sides(mid - u / 2, bottom + u);
    if (std::abs(a.mL - a.mR) > p / 2 && !HasEmptyRow(x0 - U, bottom - U, x1 + U, bottom + u / 2)) return 0;
    // e. Both halves alike on the two sides, the stroke clearly darker than its sides.
    const bool lastAtEnd = k == runs && std::abs(x + w - s.right) <= U;
    if (!lastAtEnd) {
      Sides t = sides(top, mid);
      if (std::abs(t.mL - t.mR) > U || t.S - std::max(t.mL, t.mR) < 2 * U) return 0;
      Sides l = sides(mid, bottom);
      lowerDarkest = l.S;
      if (!(std::abs(l.mL - l.mR) <= p / 2 && l.S - std::max(l.mL, l.mR) > p / 2)) {
        Sides q = sides((mid + bottom) / 2, bottom);
        if (std::abs(q.mL - q.mR) > p / 2) return 0;
      }
    }
  } else {
    Sides a = sides(top - u, mid + u / 2);
    if (std::abs(a.mL - a.mR) > p / 2 && !HasEmptyRow(x0 - U, top - u / 2, x1 + U, top + U)) return 0;
    a = sides(mid + u / 2, bottom + u);
    if (std::abs(a.mL - a.mR) > U) return 0;
    Sides t = sides(top, mid);
    if (std::abs(t.mL - t.mR) > U || t.S - std::max(t.mL, t.mR) < 2 * U) return 0;
    Sides l = sides(mid, bottom);
    lowerDarkest = l.S;
    if (std::abs(l.mL - l.mR) > p / 2 || l.S - std::max(l.mL, l.mR) <= p / 2) return 0;
  }
  if (lowerDarkest < 0) lowerDarkest = DarkestColumn(x0, mid, x1, bottom);
  // f. The quarters at the stave's top and bottom.
  if (QuarterScores(x0, sw, top, bottom, lowerDarkest) < U) return 0;
  return kind;
}

int CRecogBarlineStage::QuarterScores(int x, int width, int top, int bottom, int darkest) const {
  const int U = U_;
  const int Q = (bottom - top) / 4;
  const int l = x - U / 2, r = x + width + U / 2;
  const int bands[2][2] = {{bottom - Q, bottom}, {top, top + Q}};
  int total = 0;
  for (const auto& b : bands) {
    if (Q - darkest <= 2 * U) {
      const ColumnStats c = Columns({l, b[0], r, b[1]}, nullptr);
      const int diff = c.max - c.min;
      if (diff < U) return -1;
      total += diff;
    } else {
      total += Q;
    }
  }
  return total;
}

namespace {

// Index of the first column, from the middle outwards, whose count reaches `level`
// (at each distance the right column first, or the left first when `leftFirst`); -1 none.
int FindFromMiddle(const int16_t* counts, int n, int level, bool leftFirst, int from = 0, int to = -1) {
  if (to < 0) to = n;
  const int mid = n / 2;
  for (int d = 0; d < n; ++d) {
    const int a = leftFirst ? mid - d : mid + d;
    const int b = leftFirst ? mid + d : mid - d;
    if (a >= from && a < to && counts[a] >= level) return a;
    if (d > 0 && b >= from && b < to && counts[b] >= level) return b;
    if (mid - d < from && mid + d >= to) break;
  }
  return -1;
}

void Extend(const int16_t* counts, int n, int level, int& first, int& last) {
  while (last + 1 < n && counts[last + 1] >= level) ++last;
  while (first > 0 && counts[first - 1] >= level) --first;
}

}  // namespace

int CRecogBarlineStage::MeasureBarStroke(const BarWindow& window, int T, int M, int mean, int* x, int* width) {
  const int U = U_;
  const int n = window.Width();
  const int H = window.Height();
  const int16_t* c = strip_.data();
  int found;
  if (n <= 2) {
    found = n > 0 ? n / 2 : -1;
  } else {
    // The window's last column is not looked at.
    found = FindFromMiddle(c, n, T, false, 0, n - 1);
  }
  if (found < 0) {
    *x = window.left;
    *width = 0;
    return -1;
  }
  int first = found, last = found;
  Extend(c, n, T, first, last);
  if (M < H / 2 + 4 * U) {
    int overMean = 0, nearMax = 0;
    for (int i = 0; i < n; ++i) {
      if (c[i] >= mean + U) ++overMean;
      if (c[i] >= M - U / 2) ++nearMax;
    }
    if (overMean - nearMax > U / 2) {
      *x = window.left + first;
      *width = overMean;
      return 0;
    }
  }
  int T2 = T - T / 16;
  if (ctx_.resolution <= 192) T2 /= 16;
  Extend(c, n, T2, first, last);
  const int w = last - first + 1;
  *x = window.left + first;
  *width = w;
  if (w < 2 * U) return 2;
  if (w >= 4 * U) return 0;
  int full = 0;
  for (int i = first; i <= last; ++i) {
    if (c[i] >= H - 3 * U) ++full;
  }
  return (std::abs(full - w) <= U && full > 2 * U - U / 2) ? 4 : 0;
}

int CRecogBarlineStage::MeasureSingleBarStroke(const BarWindow& window, int T, int M, int mean, int* x, int* width) {
  const int r = MeasureBarStroke(window, T, M, mean, x, width);
  return r < 0 ? 0 : r;
}

int CRecogBarlineStage::MeasureTallStroke(const BarWindow& window, int T, int M, int* x, int* width) {
  const int U = U_;
  const int n = window.Width();
  const int16_t* c = strip_.data();
  const int C = M - 2 * U;
  const int found = FindFromMiddle(c, n, C, false, n / 4, n - n / 4);
  if (found < 0) return 0;
  int cf = found, cl = found;
  Extend(c, n, C, cf, cl);
  int ff = cf, fl = cl;
  Extend(c, n, T, ff, fl);
  const int wc = cl - cf + 1, wf = fl - ff + 1;
  *x = window.left + cf;
  if (wf - wc >= U + U / 2) return 0;
  const int w = (wf + wc) / 2;
  *width = w;
  if (w < 2 * U) return 2;
  if (w < 4 * U) return 4;
  return 0;
}

}  // namespace cant::recog
