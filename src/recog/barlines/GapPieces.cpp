// Barline pieces crossing the white gap between two staves, and the test that tells a free
// vertical stroke from a stem with note heads beside it.
#include <algorithm>
#include <cstdlib>

#include "recog/barlines/BarlineStage.h"
#include "recog/barlines/StageUtil.h"
#include "recog/barlines/SymbolOutline.h"

namespace cant::recog {

using namespace barlines;

// Searches the white space between two neighbouring staves for vertical strokes that may join
// their barlines, and stores them with a kind code in the lower stave's gap record. Columns dark
// over enough of the gap form runs in runs_, taken from left to right. The free-stroke test and
// the outline test turn away stems and symbols before a run's darkness profile decides its kind.
// The classifier reads its staves from gapUpper_ and gapLower_ and its run from runs_, so these
// must be set first; the tests share strip_ as work space.
void CRecogBarlineStage::FindGapPieces(int stave) {
  if (stave < 1 || stave >= StaveCount()) return;
  const int U = U_;
  gapUpper_ = stave - 1;
  gapLower_ = stave;
  Select(stave);
  RecogStaveRecord& lower = Stave(stave);
  const RecogStaveRecord& upper = Stave(stave - 1);
  const int u = lower.lineSpacing;
  const int left = lower.left;

  const int upperLast = std::clamp<int>(upper.sampleCount, 1, kMaxStaveSamples) - 1;
  const int lowerLast = std::clamp<int>(lower.sampleCount, 1, kMaxStaveSamples) - 1;
  auto bottomLine = [](const CStaveLineSet& ls) {
    return ls.lineY[std::clamp<int>(ls.lineCount, 1, kMaxStaveLines) - 1];
  };
  const int upperBottomMin = std::min(bottomLine(upper.samples[0]), bottomLine(upper.samples[upperLast]));
  const int upperBottomMax = std::max(bottomLine(upper.samples[0]), bottomLine(upper.samples[upperLast]));
  const int lowerTopMin = std::min(lower.samples[0].lineY[0], lower.samples[lowerLast].lineY[0]);
  const int lowerTopMax = std::max(lower.samples[0].lineY[0], lower.samples[lowerLast].lineY[0]);

  BarWindow w = StaveWindow(stave);
  w.top = std::max(0, upperBottomMin - U);
  w.bottom = std::min(height_, lowerTopMax + U);
  if (ctx_.resolution > 192 && lowerTopMin - upperBottomMax > 2 * u && w.Height() > 4 * u) {
    // Keep the middle of a wide gap, away from what hangs on the staves.
    w.top += (w.Height() - 4 * u) / 4;
    // Uses the top just moved: with u 20, a 240-row window loses 40 rows above, then (200 - 80) /
    // 4 = 30 below, leaving 170.
    w.bottom -= (w.bottom - 4 * u - w.top) / 4;
  }
  RecogBarlineRecord& gaps = Gaps(stave);
  if (w.Empty()) {
    // The count includes header slot 0, so 1 means no pieces.
    gaps.SetCount(1);
    return;
  }
  const ColumnStats cs = Columns(w, columnCounts_, false);
  const int H = w.Height();
  const int T = ctx_.resolution > 192 ? H / 2 : (H / 2 + cs.mean) / 2;
  FindColumnRuns(T, w, columnCounts_, runs_);
  const int runs = runs_.Count();

  int j = 1;
  int k = 1;
  RecogBarlineEntry scratch;
  auto start = [&](int run) -> RecogBarlineEntry& {
    RecogBarlineEntry& e = SlotOr(gaps, j, scratch);
    SetEntry(e, runs_.X(run), w.top, runs_.End(run), w.bottom);
    e.kind = 0;
    return e;
  };
  // Runs that end left of the stave: lines that connect the staves there (a bracket or the
  // system's start line) or other marks.
  while (k <= runs && runs_.End(k) <= left - U / 2) {
    RecogBarlineEntry& e = start(k);
    const int c = ClassifyGapRun(k, e, u);
    // A rejected run here still takes an index, with kind 0, and so counts towards j below.
    e.kind = static_cast<int16_t>((c == 2 || c == 4) ? 32 : 0);
    j = NextIndex(j);
    ++k;
  }
  // The run at the stave's start; a wide one (a bracket's thick stroke) is narrowed to a
  // line centred on the stave's left end.
  if (k <= runs && runs_.X(k) <= left + U) {
    const int w0 = std::max(6, 2 * U);
    // With U 4 and left 100 the run becomes columns 96 to 104. Changing runs_ itself lets the
    // classifier, and the next run's left limit, see the narrowed stroke.
    if (runs_.Width(k) > w0) runs_.Set(k, left - (w0 + 1) / 2, w0);
    RecogBarlineEntry& e = start(k);
    const int c = ClassifyGapRun(k, e, u);
    // The start run is kept even when the classifier rejects it, as kind 1.
    e.kind = static_cast<int16_t>(c != 0 ? c : 1);
    j = NextIndex(j);
    ++k;
  }
  for (; k <= runs; ++k) {
    if (runs_.Width(k) >= u) continue;
    RecogBarlineEntry& e = start(k);
    const int c = ClassifyGapRun(k, e, u);
    e.kind = static_cast<int16_t>(c);
    // Without a step of j, the next run overwrites this slot, which drops the piece.
    if (c != 0 && e.left > left + U) j = NextIndex(j);
  }
  gaps.SetCount(j);
  // j is one past the last entry, so this asks for at least two pieces; a lone one, such as the
  // start line, sets no flags.
  if (j > 2) {
    Stave(stave - 1).barlineFlags |= 4;
    lower.barlineFlags |= 8;
  }
}

// Returns 0 for no barline piece, else a kind from the stroke's width at several darkness levels.
// The entry's box is rewritten once the outline test is passed, even if 0 follows.
int CRecogBarlineStage::ClassifyGapRun(int k, RecogBarlineEntry& entry, int u) {
  const int U = U_;
  const int runs = runs_.Count();
  const int x = runs_.X(k), w = runs_.Width(k);
  const int prevEnd = k > 1 ? runs_.End(k - 1) : 0;
  const int nextX = k < runs ? runs_.X(k + 1) : width_;
  BarWindow win;
  win.left = std::max({0, x - u / 2, prevEnd});
  win.right = std::min({width_, x + w + u / 2, nextX});
  // Overlapping neighbours can cross the limits. Left 105 and right 100 with U 4 become 98 and
  // 107, so some columns remain to be counted.
  if (win.left >= win.right) {
    const int m = std::max(1, U / 2);
    const int oldLeft = win.left;
    win.left = std::max(0, win.right - m);
    win.right = std::min(width_, oldLeft + m);
  }
  const RecogStaveRecord& upper = Stave(gapUpper_);
  const RecogStaveRecord& lower = Stave(gapLower_);
  const CStaveLineSet up = LinesOf(upper, x);
  const CStaveLineSet low = LinesOf(lower, x);
  // Lines are taken at x because staves may slope; the margin of U keeps the outer staff lines out
  // of the counts.
  win.top = up.lineY[up.lineCount - 1] + U;
  win.bottom = low.lineY[0] - U;
  const int H = win.Height();
  if (H <= 0 || win.Width() <= 0) return 0;

  // The stroke test compares strips beside the run, which a neighbour closer than three columns
  // would darken, so crowded runs skip it.
  const bool isolated = (k == 1 || x - prevEnd >= 3) && (k == runs || nextX - (x + w) >= 3);
  if (isolated && IsBarStroke(lower, win, (upper.lineSpacing + lower.lineSpacing + 1) / 2) <= 0) return 0;

  const ColumnStats cs = Columns(win, strip_.data());
  BarWindow shape = Clip(win);
  // The shape is what touches the stroke: a mark beside it with white columns between (a
  // dynamic close to a barline) is no symbol on it.
  if (!shape.Empty()) {
    const int from = std::clamp(x, shape.left, shape.right - 1), to = std::clamp(x + w, shape.left + 1, shape.right);
    int l = from, r = to;
    while (l > shape.left && strip_[static_cast<size_t>(l - 1 - shape.left)] > 0) --l;
    while (r < shape.right && strip_[static_cast<size_t>(r - shape.left)] > 0) ++r;
    shape.left = l;
    shape.right = r;
  }
  ShortRect shapeRect;
  SetShortRect(shapeRect, shape.left, shape.top, shape.right, shape.bottom);
  if (HasSymbolOutline(ctx_.runLengths, shapeRect)) return 0;
  // The bottom is the top plus the largest column count, a length and not the row of the last dark
  // pixel.
  SetEntry(entry, x, win.top, x + w, win.top + cs.max);

  const int mx = cs.max, mn = cs.min, mean = cs.mean;
  // Turns away strokes that are too short, windows without a light column and broad dark patches.
  // For H 80 the darkest column needs 20 rows, or 50 above resolution 192.
  if (mx < H / 4 || mn > mx / 2 || (mean > 2 * mn && mean > 3 * mx / 4) ||
      (ctx_.resolution > 192 && mx < H / 2 + H / 8)) {
    return 0;
  }
  // strip_ starts at the clipped window's left, not at that of the narrowed shape.
  const BarWindow cw = Clip(win);
  auto count = [&](int col) { return strip_[static_cast<size_t>(col - cw.left)]; };
  auto inside = [&](int col) { return col >= cw.left && col < cw.right; };

  if (H - mx < H / 4) {
    // A piece through the whole gap: a thin or thick line by the width of its dark block.
    const int T = std::max(4, 2 * U);
    // With U 4, up to 8 columns give 2, 9 to 20 give 4, and more are rejected.
    int n = 0;
    for (int c = x + 1; inside(c) && count(c) > mx / 2; ++c) ++n;
    for (int c = x; inside(c) && count(c) > mx / 2; --c) ++n;
    if (n <= T) return 2;
    if (n <= std::max(3, U) + 2 * T) return 4;
    return 0;
  }
  const int F = mx - 2 * U, G = 2 * U, mid = mx / 2;
  // This demands mx of at least 6 * U, which keeps the levels in the order G, mid, F, so that nF
  // <= nMid <= n.
  if (F - G < G) return 0;
  int n = 0, nMid = 0, nF = 0;
  auto walk = [&](int c, int step) {
    for (; inside(c) && count(c) > G; c += step) {
      ++n;
      if (count(c) > mid) ++nMid;
      if (count(c) > F) ++nF;
    }
  };
  walk(x + 1, 1);
  walk(x, -1);
  // A foot much wider than the core is kind 5: with U 4, n 10 and nF 5 differ by more than U.
  if (n - nF > U || std::abs(nMid - n) + std::abs(nF - nMid) + std::abs(nF - n) > 2 * U) return 5;
  const int F4 = 4 * U;
  // All three widths must fall in one class. With U 4, widths up to 8 give 1 and 9 to 16 give 2,
  // but a core of 8 on a foot of 10 gives 6; a run wider than 16 turns 1 or 2 into 3.
  if (nF <= 2 * U) {
    if (nMid > 2 * U || n > 2 * U) return 6;
    return w > F4 ? 3 : 1;
  }
  if (nMid <= 2 * U || n <= 2 * U || nF > F4 || nMid > F4 || n > F4) return 6;
  return w > F4 ? 3 : 2;
}

// Takes the darkest column nearest the window's middle, finds the stroke's edges around it and
// compares the darkness on both sides. Only 1 means a free stroke; callers treat 0, -1 and -2
// alike as a refusal.
int CRecogBarlineStage::IsBarStroke(const RecogStaveRecord& stave, const BarWindow& window, int spacing) {
  (void)spacing;  // callers pass a spacing; the answer does not depend on it
  const int U = U_;
  const BarWindow w = Clip(window);
  if (w.Empty()) return 0;
  const ColumnStats cs = Columns(w, strip_.data());
  const int M = cs.max;
  const int c = (M + cs.mean + 1) / 2;
  auto count = [&](int col) { return strip_[static_cast<size_t>(col - w.left)]; };
  const int mid = (w.left + w.right) / 2;
  int found = -1;
  for (int d = 0; d < w.Width() && found < 0; ++d) {
    if (mid + d < w.right && count(mid + d) >= M)
      found = mid + d;
    else if (d > 0 && mid - d >= w.left && count(mid - d) >= M)
      found = mid - d;
  }
  if (found < 0) return 0;
  // L and R end on the first columns below level c, just outside the stroke, or on the window's
  // edge columns if the count never falls.
  int R = w.right - 1, L = w.left;
  for (int col = found + 1; col < w.right; ++col) {
    if (count(col) < c) {
      R = col;
      break;
    }
  }
  for (int col = found - 1; col >= w.left; --col) {
    if (count(col) < c) {
      L = col;
      break;
    }
  }
  const int centre = (L + R + 1) / 2;
  auto nearEnd = [&](int v) {
    return std::abs(v - stave.right) <= U / 2 + 2 * U || std::abs(v - stave.left) <= U + U / 2;
  };
  // At a stave end the staff lines run on one side only, so the comparison of sides below would
  // refuse a real barline.
  if (nearEnd(L) || nearEnd(R) || nearEnd(centre)) return 1;

  const int p = stave.lineThickness, u = stave.lineSpacing;
  const int rowTop = w.top + U, rowBottom = w.bottom - U;
  const int mL = LightestColumn(L - 2 * U, rowTop, L, rowBottom);
  const int mR = LightestColumn(R, rowTop, R + 2 * U, rowBottom);
  const int d = std::abs(mL - mR);
  // The lightest column of a strip still holds the staff lines, so a high value means something
  // solid beside the stroke. With u 20, p at most 20 and U 4, sides of 30 and 5 give -2.
  if (std::max(mL, mR) > std::max(p, u) + U && d > (U + 1) / 2) return -2;
  // Catches a weaker imbalance: with u 20 and U 4, sides of 18 and 4 differ by 14, and 18 exceeds
  // 20 - 3 - 4, giving -1.
  if (d >= std::max(U, std::min(mL, mR)) && d > U + U / 2 && std::max(mL, mR) > u - d / 4 - U) return -1;

  const int half = (w.top + w.bottom) / 2;
  const int bands[2][2] = {{w.top, half}, {half, w.bottom}};
  // Each half is judged alone, since a note head may darken one side in one half only.
  for (const auto& b : bands) {
    const int a = LightestColumn(L - 4 * U, b[0], L, b[1]);
    const int e = LightestColumn(R, b[0], R + 4 * U, b[1]);
    const int own = DarkestColumn(L, b[0], R, b[1]);
    if (std::abs(a - e) > u / 2) return 0;
    if (own - std::max(a, e) <= u / 2) return 0;
  }
  return 1;
}

}  // namespace cant::recog
