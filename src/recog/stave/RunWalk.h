#pragma once
// Walking the page's column run records in column order: the next record follows the
// previous one in the table, so a walk along a row of columns does not look each one up
// from the table's index.
#include <algorithm>
#include <cstdint>

#include "recog/driver/RunLengths.h"

namespace cant::recog {

class ColumnWalker final {
 public:
  explicit ColumnWalker(const RecogRunTable& table) : table_(table) {}
  // The record of column x, null outside the table.
  const uint16_t* At(int x) {
    if (x < 0 || x >= table_.LineCount()) {
      rec_ = nullptr;
      x_ = -2;
      return nullptr;
    }
    if (rec_ && x == x_ + 1 && (x & 15) != 0) rec_ += rec_[0];
    else if (!rec_ || x != x_) rec_ = table_.Record(x);
    x_ = x;
    return rec_;
  }

 private:
  const RecogRunTable& table_;
  const uint16_t* rec_ = nullptr;
  int x_ = -2;
};

// Black counts of columns left .. right - 1 over rows top .. bottom - 1 into out, with the
// rounded mean and the maximum; all zero (nothing written) for a rect the page does not
// hold, as CRecogRunLengths::ColumnBlackCounts answers.
inline void WalkColumnCounts(const CRecogRunLengths& rl, const ShortRect& r, int16_t* out, int* max, int* mean) {
  *max = *mean = 0;
  const RecogPageFormat& f = rl.Format();
  if (!(r.top >= 0 && r.left >= 0 && r.bottom <= f.height && r.right <= f.width && r.top < r.bottom &&
        r.left < r.right && !rl.Columns().Empty()))
    return;
  ColumnWalker walk(rl.Columns());
  long long total = 0;
  int mx = 0;
  for (int x = r.left; x < r.right; ++x) {
    const int c = CRecogRunLengths::CountBlackOnLine(walk.At(x), r.top, r.bottom);
    out[x - r.left] = static_cast<int16_t>(c);
    mx = std::max(mx, c);
    total += c;
  }
  const int cols = r.right - r.left;
  *max = mx;
  *mean = static_cast<int>((total + cols / 2) / cols);
}

// Black counts of rows top .. bottom - 1 over columns left .. right - 1 into out, gathered
// column by column (cheaper than row by row for the narrow, tall areas of column runs).
// Nothing is counted for a rect the page does not hold.
inline void WalkRowCounts(const CRecogRunLengths& rl, const ShortRect& r, int16_t* out) {
  const RecogPageFormat& f = rl.Format();
  if (!(r.top >= 0 && r.left >= 0 && r.bottom <= f.height && r.right <= f.width && r.top < r.bottom &&
        r.left < r.right && !rl.Columns().Empty()))
    return;
  ColumnWalker walk(rl.Columns());
  for (int x = r.left; x < r.right; ++x) {
    const uint16_t* rec = walk.At(x);
    if (!rec) continue;
    const int n = RecogRunTable::BoundaryCount(rec);
    const uint16_t* b = RecogRunTable::Boundaries(rec);
    // First black run [b2k, b2k+1) ending below the top row.
    int lo = 0, hi = n / 2;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (b[2 * mid + 1] <= r.top) lo = mid + 1;
      else hi = mid;
    }
    for (int k = lo; k < n / 2 && b[2 * k] < r.bottom; ++k) {
      const int from = std::max<int>(b[2 * k], r.top), to = std::min<int>(b[2 * k + 1], r.bottom);
      for (int y = from; y < to; ++y) ++out[y - r.top];
    }
  }
}

}  // namespace cant::recog
