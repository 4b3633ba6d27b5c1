// Tests of a stroke that a system candidate found on one stave: does it stop at the stave's
// top and bottom, is it a barline rather than a stem, what do its sides look like.
#include <algorithm>
#include <cstdlib>

#include "recog/barlines/BarlineStage.h"

namespace cant::recog {

// True when the stroke stops at its top. Above 192 resolution it counts as running on only if
// three bands above the top each hold a column more than half black and no empty row lies around
// the top. Where flag 4 is set, a stroke that stops must also show a long black column from below
// its top.
bool CRecogBarlineStage::StrokeEndsAbove(const BarWindow& r) {
  const int U = U_;
  const RecogStaveRecord& s = Stave(table().currentStave);
  const int u = s.lineSpacing;
  const int x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
  if (ctx_.resolution <= 192) {
    const BarWindow band = Clip({x0 - U, y0 - 2 * u - U, x1 + U, y0 - U});
    // One sign of an end is enough here: an empty row near the top, or no column in the band more
    // than a quarter black.
    return !(!HasEmptyRow(x0 - u, y0 - 2 * U, x1 + u, y0) &&
             DarkestColumn(x0 - U, y0 - 2 * u - U, x1 + U, y0 - U) > band.Height() / 4);
  }
  auto dark = [&](int t, int b) {
    return DarkestColumn(x0 - U, t, x1 + U, b) > Clip({x0 - U, t, x1 + U, b}).Height() / 2;
  };
  int a = 0, b = 0;
  bool result = false;
  if (!(dark(y0 - u, y0) && dark(y0 - 2 * u - U, y0 - U) && dark(y0 - 4 * u - U, y0 - U) &&
        !HasEmptyRow(x0 - u, y0 - 2 * U, x1 + u, y0 + 2 * U))) {
    if (!(s.barlineFlags & 4)) return true;
    const int h = Clip({x0 - U, y0 + u, x1 + U, y1 + 3 * u}).Height();
    // Asks for about five eighths black: h = 80 gives 80 - 10 - 20 = 50.
    result = DarkestColumn(x0 - U, y0 + u, x1 + U, y1 + 3 * u) >= h - (h + 4) / 8 - (h + 2) / 4;
    const int mid = (x0 + x1) / 2;
    a = LightestColumn(x0 - 2 * U, y0 - u / 2, mid, y1 + u / 2);
    b = LightestColumn(mid, y0 - u / 2, x1 + 2 * U, y1 + u / 2);
    if (result) return true;
  }
  // The window may leave the page at the bottom; it then has no counts.
  const int top = std::max(0, y0 - U), bottom = y1 + 4 * u;
  const int h = bottom - top;
  // If the stroke ran on above, a and b are still 0, so the balance test passes and the long
  // column alone decides.
  if (std::abs(a - b) <= 4 * U && DarkestColumn(x0 - U, top, x1 + U, bottom, false) >= h - h / 16) return true;
  return result;
}

// Mirrors StrokeEndsAbove with flag 8, but above 192 resolution it tests no empty row and compares
// no sides. A stroke that runs on, or fails the flagged column test, can still pass through the
// 15/16 black column at the end.
bool CRecogBarlineStage::StrokeEndsBelow(const BarWindow& r) {
  const int U = U_;
  const RecogStaveRecord& s = Stave(table().currentStave);
  const int u = s.lineSpacing;
  const int x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
  if (ctx_.resolution <= 192) {
    const BarWindow band = Clip({x0 - U, y1 + U, x1 + U, y1 + U + 2 * u});
    return !(!HasEmptyRow(x0 - u, y1 + U, x1 + u, y1 + 2 * U) &&
             DarkestColumn(x0 - U, y1 + U, x1 + U, y1 + U + 2 * u) > band.Height() / 4);
  }
  auto dark = [&](int t, int b) {
    return DarkestColumn(x0 - U, t, x1 + U, b) > Clip({x0 - U, t, x1 + U, b}).Height() / 2;
  };
  bool ends = !(dark(y1, y1 + u) && dark(y1 + U, y1 + U + 2 * u) && dark(y1 + U, y1 + U + 4 * u));
  if (s.barlineFlags & 8) {
    if (ends) {
      const int h = Clip({x0 - 2 * U, y0 - 3 * u, x1 + U, y1 - u}).Height();
      ends = DarkestColumn(x0 - 2 * U, y0 - 3 * u, x1 + U, y1 - u) >= h - (h + 4) / 8 - (h + 2) / 4;
      if (ends) return true;
    }
  } else if (ends) {
    return true;
  }
  const int top = std::max(0, y0 - 4 * u), bottom = y1 + U;
  const int h = bottom - top;
  return DarkestColumn(x0 - U, top, x1 + U, bottom, false) >= h - h / 16;
}

// Gives -1 when either end lacks an empty row nearby, 0 when a later test rejects the stroke, and
// otherwise 1 or the -2 of CheckStrokeSides. Callers therefore have to tell two non-zero passes
// from -1.
int CRecogBarlineStage::CheckTracedStroke(const RecogStaveRecord& stave, const BarWindow& r) {
  const int U = U_;
  const int x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
  const int cl = x0 - U, cr = x1 + std::max(2, U / 2);
  if (!HasEmptyRow(cl, y0 - 8 * U, cr, y0 + U) || !HasEmptyRow(cl, y1 - U, cr, y1 + 8 * U)) return -1;
  if (ctx_.resolution <= 192) return 1;
  const int u = stave.lineSpacing, p = stave.lineThickness;
  auto whiteLeft = [&](int t, int b) { return Clip({x0, t, x1, b}).Height() - DarkestColumn(x0, t, x1, b); };
  // A column with at most U white pixels just beyond an end means that the ink carries on there.
  if (whiteLeft(y0 - U - u, y0) <= U || whiteLeft(y1, y1 + U + u) <= U) return 0;
  const int sides = CheckStrokeSides(stave, r, u);
  // The -1 of the side test becomes 0 here, which keeps -1 for the missing empty rows alone.
  if (sides == -1 || sides == 0) return 0;
  const int mid = (y0 + y1) / 2;
  auto diff = [&](int t, int b) {
    return std::abs(LightestColumn(x0 - U, t, x0, b) - LightestColumn(x1, t, x1 + U, b));
  };
  // Uneven sides reject the stroke only when no empty row separates its end from what lies beyond.
  if (diff(y0 - u, mid + u / 2) > p + p / 2 && !HasEmptyRow(x0 - U, y0 - u / 2, x1 + U, y0 + U)) return 0;
  if (diff(mid + u / 2, y1 + u) > U && !HasEmptyRow(x0 - U, y1, x1 + U, y1 + u)) return 0;
  if (QuarterScores(x0, x1 - x0, y0, y1, DarkestColumn(x0, mid, x1, y1)) < U) return 0;
  return sides;
}

// Compares the lightest column on each side with p, first over the whole height and then by
// halves. Returns 1 for a pass, 0 or -1 for a rejection, and -2 for sides only slightly darker
// than p.
int CRecogBarlineStage::CheckStrokeSides(const RecogStaveRecord& stave, const BarWindow& r, int spacing) {
  const int U = U_;
  const int x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
  const int p = stave.lineThickness;
  int mL = LightestColumn(x0 - 2 * U, y0 + U, x0, y1 - U);
  int mR = LightestColumn(x1, y0 + U, x1 + 2 * U, y1 - U);
  int hi = std::max(mL, mR);
  int d = std::abs(mL - mR);
  if (hi > p) {
    // With p = 4 the limit is 6, so hi = 5 returns -2 before the sides are compared.
    if (hi < p + (p + 1) / 2) return -2;
    if (d < U) return -1;
  }
  if (d >= U) {
    // Near the stave's right end uneven sides are expected, so the stroke's own blackness decides.
    if (std::abs(x1 - stave.right) <= 2 * U) {
      return DarkestColumn(x0 - U / 2, y0, x1 + U / 2, y1) > p + p / 2 + spacing ? 1 : 0;
    }
    if (d > U + U / 2 && hi > p - d / 4 - U) return 0;
  }
  const int mid = (y0 + y1) / 2;
  // Upper half.
  mL = LightestColumn(x0 - U, y0, x0, mid);
  mR = LightestColumn(x1, y0, x1 + U, mid);
  int S = DarkestColumn(x0, y0, x1, mid);
  d = std::abs(mL - mR);
  if (d > 3 * U) return 0;
  // A moderate imbalance is tolerated only if the darkest column is within U of four line
  // spacings.
  if (d > 2 * U &&
      std::abs(DarkestColumn(x0 - U / 2, y0 - 2 * U, x1 + U / 2, y1 + 2 * U) - 4 * stave.lineSpacing) > U) {
    return 0;
  }
  if (S - std::max(mL, mR) < 2 * U) return 0;
  // Lower half.
  mL = LightestColumn(x0 - U, mid, x0, y1);
  mR = LightestColumn(x1, mid, x1 + U, y1);
  S = DarkestColumn(x0, mid, x1, y1);
  if (std::abs(mL - mR) > p / 2) return 0;
  // The stroke must also stand out from its darker side; the lower half asks for less contrast
  // than the upper.
  return S - std::max(mL, mR) > p / 2 ? 1 : 0;
}

}  // namespace cant::recog
