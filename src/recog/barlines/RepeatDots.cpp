// Removal of the entries the passes cleared, and the dots of repeat signs beside close pairs
// of barlines.
#include <algorithm>
#include <vector>

#include "recog/barlines/BarlineStage.h"
#include "recog/barlines/StageUtil.h"

namespace cant::recog {

using namespace barlines;

// Closes the holes that cleared entries left in each stave's barline record, then looks for repeat
// dots beside barlines that stand close together. The thin or thick kinds of a pair decide which
// outer sides are searched. The search measures darkness in the staff spaces next to the barline
// and, on success, adds bit 16 to that barline's kind. Compaction has to come first, because pairs
// are found as neighbouring indices.
void CRecogBarlineStage::FindRepeatDots() {
  const int U = U_;
  const int n = StaveCount();
  for (int v = 0; v < n; ++v) {
    Select(v);
    RecogBarlineRecord& bars = Bars(v);
    // Compaction.
    const int count = CountOf(bars);
    int kept = 1;
    for (int k = 1; k < count; ++k) {
      if (bars.slots[k].kind == 0) continue;
      if (kept != k) bars.slots[kept] = bars.slots[k];
      ++kept;
    }
    // Blanks the tail so that no stale copies remain: kinds 2, 0, 4 become 2, 4 and an empty slot,
    // with count 3.
    for (int k = kept; k < count; ++k) bars.slots[k] = RecogBarlineEntry{};
    bars.SetCount(kept);

    // Close pairs.
    int i = 2;
    while (i < kept) {
      RecogBarlineEntry& a = bars.slots[i - 1];
      RecogBarlineEntry& b = bars.slots[i];
      const int distance = b.left - a.left;
      if (distance >= 8 * U) {
        ++i;
        continue;
      }
      // Keeps only the width bits, thin 2 and thick 4, so a dot bit set by an earlier pair does
      // not disturb the match.
      const int ka = a.kind & 6, kb = b.kind & 6;
      if (ka == 4 && kb == 2) {
        HasRepeatDots(v, i, +1, 6, i - 1);
      } else if (ka == 2 && kb == 4) {
        HasRepeatDots(v, i - 1, -1, 6, i);
      } else if (ka == 4 && kb == 4) {
        HasRepeatDots(v, i, +1, 4, i - 1);
        HasRepeatDots(v, i - 1, -1, 4, i);
      } else if (ka == 2 && kb == 2 && distance < 4 * U + U / 2) {
        HasRepeatDots(v, i, +1, 2, i - 1);
        HasRepeatDots(v, i - 1, -1, 2, i);
      }
      // A thin-thick-thin group is tested on both sides; any other pair closes here.
      const bool group = (bars.slots[i].kind & 4) && i + 1 < kept && (bars.slots[i + 1].kind & 2);
      // For thin, thick, thin at 1, 2, 3, the first round searches left of 1, and a step of one
      // lets the next search right of 3.
      i += group ? 1 : 2;
    }
  }
}

// Side +1 searches right of the entry, -1 left of it. The neighbour only sets the search width;
// the result is also stored in the entry's kind.
bool CRecogBarlineStage::HasRepeatDots(int stave, int entry, int side, int pairKinds, int neighbour) {
  const int U = U_;
  RecogBarlineRecord& bars = Bars(stave);
  if (!ValidEntry(entry) || !ValidEntry(neighbour)) return false;
  RecogBarlineEntry& e = bars.slots[entry];
  const int p = Stave(stave).lineThickness;
  const int s = std::max(1, U / 2);
  const int x = side > 0 ? e.right + s : e.left - s;
  const CStaveLineSet ls = LinesAt(x);
  if (ls.lineCount < 5) return false;  // dots stand in the two middle spaces of five lines
  const int* L = ls.lineY;
  const int lastLine = L[ls.lineCount - 1];

  // 1. Distance from the barline to the first dark column beyond it.
  const BarWindow w1 =
      side > 0 ? BarWindow{x + 1, L[0], x + 5 * U, lastLine} : BarWindow{x - 5 * U, L[0], x - 1, lastLine};
  const BarWindow c1 = Clip(w1);
  const ColumnStats cs1 = Columns(c1, work_.data());
  int g = 0;
  const int cols = std::max(0, c1.Width());
  if (side > 0) {
    while (g < cols && work_[static_cast<size_t>(g)] <= cs1.mean) ++g;
  } else {
    while (g < cols && work_[static_cast<size_t>(cols - 1 - g)] <= cs1.mean) ++g;
  }
  // Reaches U past the first dark column: with U 4, a gap of 9 gives 13 and a gap of 2 the minimum
  // of 8.
  const int w = std::max(2 * U, U + g);

  // 2. A further line right there is a double barline, not dots.
  const int h = lastLine - L[0];
  const BarWindow w2 = side > 0 ? BarWindow{x, L[0], x + w, lastLine} : BarWindow{x - w, L[0], x, lastLine};
  if (DarkestColumn(w2.left, w2.top, w2.right, w2.bottom) > h - h / 4) return false;
  const BarWindow w3 = side > 0 ? BarWindow{x, L[1], x + w, L[3]} : BarWindow{x - 6 * U, L[1], x - 3 * U, L[3]};
  // A column that nearly fills both middle spaces is a stroke; with U 4 and 40 rows, more than 37
  // dark ones refuse.
  if (DarkestColumn(w3.left, w3.top, w3.right, w3.bottom) > (L[3] - L[1]) - U + (U + 2) / 4) return false;

  // 3. Dots in spaces 1 and 2, nothing in spaces 0 and 3.
  const RecogBarlineEntry& nb = bars.slots[neighbour];
  const int K = std::abs(e.left - nb.left) > 3 * U ? 5 * U : 4 * U;
  const int l4 = side > 0 ? x : x - K, r4 = side > 0 ? x + K : x;
  const int d = std::max(U, std::min(p / 2, U + U / 2));
  for (int k = 0; k < 4; ++k) {
    int top = L[k] + U + U / 2, bottom = L[k + 1] - (U + U / 2);
    if (bottom - top < U) {
      top -= U / 2;
      bottom += U / 2;
      if (bottom - top < U) {
        top -= (U + 2) / 4;
        bottom += (U + 2) / 4;
      }
    }
    const ColumnStats r = Rows({l4, top, r4, bottom});
    const ColumnStats c = Columns({l4, top, r4, bottom}, nullptr);
    if (k == 1 || k == 2) {
      // A smaller mark of at least U also passes if a nearly white row or column in the same
      // window sets it off.
      const bool dot = r.max >= d || c.max >= d || (r.max >= U && r.min <= U / 2) || (c.max >= U && c.min <= U / 2);
      if (!dot) return false;
    } else if (!(r.max < d || c.max < d)) {
      // An outer space fails only if its mark reaches d both across and down; a thin streak in one
      // direction is tolerated.
      return false;
    }
  }

  // 4. Beside a thin pair, the dots must end before anything solid follows them.
  if ((pairKinds & 2) && side > 0) {
    const int V = U > 4 ? (U + 1) / 2 : 3;
    const BarWindow w5 = Clip({l4, L[1], r4 + 2 * U, L[3]});
    Columns(w5, work_.data());
    const int n = std::max(0, w5.Width());
    const int16_t* c = work_.data();
    int j = 2;
    // Compares a count with the mean of the two before it, hence the start at j = 2. Counts 0 0 3
    // 6 6 2 2 2 stop at j = 7, so E is column 5, just past the hump.
    auto falling = [&](int i) { return 2 * c[i] < c[i - 1] + c[i - 2]; };
    while (j < n && falling(j)) ++j;
    while (j < n && !falling(j)) ++j;
    while (j < n && falling(j)) ++j;
    const int E = j < n ? w5.left + j - 2 : w5.right;
    for (int k = 1; k <= 2; ++k) {
      const int top = L[k], bottom = L[k + 1];
      if (E <= l4) break;
      const int darkest = DarkestColumn(l4, top, E, bottom);
      // A column filling the space to within V rows, with no white row across the strip, is solid
      // and not a dot.
      if (darkest > (bottom - top) - V && !HasEmptyRow(l4, top, E, bottom)) return false;
    }
  }
  // The bit is added, not assigned, because a following pair still reads this entry's width bits.
  e.kind = static_cast<int16_t>(e.kind | 16);
  return true;
}

}  // namespace cant::recog
