/*
 * Turns the sampled line positions of a stave into y values at a chosen column, line or staff
 * position, and derives the page skew from the tilt of its staves. The cursor passes the table's
 * current stave to Interpolate, and the line set that fills then answers the line and position
 * queries. Line and sample counts are clamped to the array sizes before they bound an index.
 */
#include "recog/driver/StaveTable.h"

#include <algorithm>
#include <cstdlib>

#include "recog/driver/BarlineTable.h"

namespace cant::recog {

int CStaveLineSet::GetLineY(int i) const {
  const int n = std::clamp<int>(lineCount, 0, kMaxStaveLines);
  if (n == 0) return 0;
  if (n == 1) return lineY[0];
  const int period = n - 1;
  const int span = lineY[n - 1] - lineY[0];
  int shift = 0;
  if (i >= n) {
    const int k = (i - n) / period + 1;
    i -= k * period;
    shift = k * span;
  } else if (i < 0) {
    const int k = (-i + period - 1) / period;
    i += k * period;
    shift = -k * span;
  }
  return lineY[i] + shift;
}

int CStaveLineSet::GetPositionY(int p) const {
  if (p % 2 == 0) return GetLineY(p / 2);
  return (GetLineY((p - 1) / 2) + GetLineY((p + 1) / 2)) / 2;
}

int CStaveLineSet::GetNearestPosition(int y) const {
  const int y0 = GetLineY(0);
  const int d = GetLineY(1) - y0;
  if (d == 0) return 0;
  const int e = std::abs(y - y0);
  const int f = y >= y0 ? 2 * (e / d) : -2 * (e / d) - 2;
  int best = f;
  int bestDistance = std::abs(GetPositionY(f) - y);
  for (int p = f + 1; p <= f + 2; ++p) {
    const int dist = std::abs(GetPositionY(p) - y);
    if (dist < bestDistance) {
      best = p;
      bestDistance = dist;
    }
  }
  return best;
}

int CStaveLineSet::Interpolate(CStaveLineSet& out, const RecogStaveRecord& stave) {
  const int x = out.x;
  const int count = std::clamp<int>(stave.sampleCount, 0, kMaxStaveSamples);
  if (count == 0) {
    // A stave without samples has no lines to offer.
    out = CStaveLineSet{};
    out.x = x;
    return 0;
  }
  // At or beyond an end the whole sample is copied, so out.x changes to the sample's x.
  if (x <= stave.left) {
    out = stave.samples[0];
    return 0;
  }
  if (x >= stave.right) {
    out = stave.samples[count - 1];
    return 0;
  }
  if (count == 1) {
    out = stave.samples[0];
    out.x = x;
    return 1;
  }
  // Stopping at count - 2 keeps sample i + 1 valid; a column outside the sampled range is
  // extrapolated from the nearest pair.
  int i = 0;
  while (i < count - 2 && x > stave.samples[i + 1].x) ++i;
  const CStaveLineSet& a = stave.samples[i];
  const CStaveLineSet& b = stave.samples[i + 1];
  out = CStaveLineSet{};
  out.x = x;
  out.lineCount = a.lineCount;
  out.spacingHint = a.spacingHint;
  const int lines = std::clamp<int>(a.lineCount, 0, kMaxStaveLines);
  for (int k = 0; k < lines; ++k) {
    if (a.x == b.x) {
      out.lineY[k] = a.lineY[k];
    } else {
      const long long dy = static_cast<long long>(b.lineY[k] - a.lineY[k]) * (x - a.x) / (b.x - a.x);
      out.lineY[k] = a.lineY[k] + static_cast<int>(dy);
    }
  }
  return 1;
}

void RecogStaveTable::Clear() { *this = RecogStaveTable{}; }

// The bound is the capacity, not staveCount. currentRecord points into this table, so a copied
// table must select its stave again to point at its own records.
bool RecogStaveTable::SelectStave(int i) {
  if (i < 0 || i >= kMaxStaves) return false;
  currentStave = i;
  currentRecord = &staves[i];
  return true;
}

int EstimatePageSkew(RecogStaveTable& table, int sixthInch) {
  const int n = std::clamp<int>(table.staveCount, 0, kMaxStaves);
  int level = 0, fallMod = 0, fallStrong = 0, riseMod = 0, riseStrong = 0;
  for (int i = 0; i < n; ++i) {
    RecogStaveRecord& s = table.staves[i];
    // Shorter staves keep their stored rise and still vote below. A positive rise means a greater
    // y at the right end.
    if (s.right - s.left > 16 * sixthInch && s.sampleCount > 0) {
      const int last = std::min<int>(s.sampleCount, kMaxStaveSamples) - 1;
      s.rise = s.samples[last].lineY[0] - s.samples[0].lineY[0];
    }
    const int r = s.rise;
    if (r >= -15 && r <= 15) ++level;
    else if (r >= -40 && r < -15) ++fallMod;
    else if (r < -40) ++fallStrong;
    else if (r > 15 && r <= 40) ++riseMod;
    else ++riseStrong;
  }
  // A direction needs a clear majority: four falling staves outvote one other, three do not.
  const int U = level + riseMod + riseStrong;
  const int D = fallMod + fallStrong;
  const int N = D + level;
  const int R = riseMod + riseStrong;
  int direction = 0;  // -1 falling, +1 rising
  if (U == 0 && D >= 1) direction = -1;
  else if (N == 0 && R >= 1) direction = 1;
  else if ((U <= 1 && D > 3) || (U <= 2 && D > 6)) direction = -1;
  else if ((N <= 1 && R > 3) || (N <= 2 && R > 6)) direction = 1;

  auto mean = [&](bool rising) {
    long long sum = 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
      const RecogStaveRecord& s = table.staves[i];
      if (rising ? s.rise > 15 : s.rise < -15) {
        const int magnitude = std::abs(s.rise);
        // Adding half the divisor rounds to nearest: width 2000 and rise -30 give 2015 / -30 =
        // -67.
        sum += (s.right - s.left + (magnitude + 1) / 2) / s.rise;
        ++count;
      }
    }
    if (count == 0) return 0LL;
    return rising ? (sum + count / 2) / count : (sum - count / 2) / count;
  };
  long long skew = 0;
  if (direction > 0) {
    skew = mean(true);
    if (skew == 0) skew = mean(false);
  } else if (direction < 0) {
    skew = mean(false);
  }
  table.skew = static_cast<int32_t>(skew);
  return table.skew;
}

int CRecogStaveCursor::GetLinesAt(CStaveLineSet& out) const {
  const RecogStaveTable* t = table_ ? *table_ : nullptr;
  if (!t || t->currentStave < 0 || t->currentStave >= kMaxStaves) {
    const int x = out.x;
    out = CStaveLineSet{};
    out.x = x;
    return 0;
  }
  return CStaveLineSet::Interpolate(out, t->staves[t->currentStave]);
}

// Entries are read from index 1, so a Count() of 0 or 1 yields none.
int RecogBarlineRecord::EntryCount() const { return std::clamp(Count() - 1, 0, kBarlineSlots - 1); }

}  // namespace cant::recog
