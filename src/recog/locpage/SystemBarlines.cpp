/*
 * Turns rows of vertical strokes, one row for each stave, into the barlines of the systems.
 * Alignment comes first, because grouping takes the column count from a system's top row and
 * indexes the rows below with it. Grouping walks the columns from left to right, hands the
 * barlines that divide the system to the item manager and rewrites the rows in place, one entry
 * for a whole group. The corrections at the system start run last, on the rewritten rows, and
 * register nothing.
 */
#include "recog/locpage/SystemBarlines.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocMgr.h"
#include "recog/locpage/ScoreBuilder.h"

namespace cant::recog {

namespace {

// Bits of an entry's kind. One entry can carry several, so a thin stroke with dots reads 0x12.
constexpr int kThin = 0x02;
constexpr int kThick = 0x04;
constexpr int kDots = 0x10;

// Slot 0 is the row's header, and its left field holds the number of slots in use, the header
// included. Strokes stand at 1 to Count - 1, and a count of 0 or 1 means a row without strokes.
// The clamp keeps a bad count from indexing past the slots.
int Count(const RecogBarlineRecord& r) { return std::clamp<int>(r.slots[0].left, 0, kBarlineSlots); }
void SetCount(RecogBarlineRecord& r, int n) { r.slots[0].left = static_cast<int16_t>(n); }
// The header's right field holds the first column that is not set aside as lying left of the
// staves.
void SetFirstColumn(RecogBarlineRecord& r, int k) { r.slots[0].right = static_cast<int16_t>(k); }
int FirstColumn(const RecogBarlineRecord& r) { return r.slots[0].right; }
RecogBarlineEntry& E(RecogBarlineRecord& r, int j) { return r.slots[j]; }
int16_t S16(int v) { return static_cast<int16_t>(v); }

// Closes the gap and blanks the slot that falls free. The header and columns past the row's end
// are ignored, so callers may ask rows of different lengths to drop a column.
void RemoveEntry(RecogBarlineRecord& r, int j) {
  const int n = Count(r);
  if (j < 1 || j >= n) return;
  for (int k = j; k + 1 < n; ++k) r.slots[k] = r.slots[k + 1];
  r.slots[n - 1] = {};
  SetCount(r, n - 1);
}

// Inserts `e` at j (j .. n - 1 move up); false when the row is full.
bool InsertEntry(RecogBarlineRecord& r, int j, const RecogBarlineEntry& e) {
  // A row still at count 0 is treated as holding its header, so its first stroke goes to slot 1
  // and the count becomes 2.
  const int n = std::max(Count(r), 1);
  if (n >= kBarlineSlots || j < 1 || j > n) return false;
  for (int k = n; k > j; --k) r.slots[k] = r.slots[k - 1];
  r.slots[j] = e;
  SetCount(r, n + 1);
  return true;
}

int StaveLeft(const RecogStaveRecord& s) { return s.samples[0].x; }

}  // namespace

// Takes the codes that GroupSystem and PairCode give out. Code 140, thin-thick-thin, counts as a
// repeat on both sides just like 139.
int BarlineKindFromCode(int code) {
  switch (code) {
    case 128: case 129: return 1;
    case 131: return 2;
    case 132: return 3;
    case 136: case 143: return 4;
    case 137: case 144: return 5;
    case 139: case 140: case 145: return 6;
    default: return 0;
  }
}

// At 300 dpi U is 4 and V is 50. Both stay at least 1, so the tolerances built from them do not
// vanish at low resolution.
CRecogSystemBarlines::CRecogSystemBarlines(int resolution)
    : u_(resolution < 128 ? 1 : resolution / 64), v_(std::max(resolution / 6, 1)) {}

// Settles one column after another. The leftmost stroke gives the column's place; then either the
// strokes near it are dropped or the rows that lack one get a copy. At the end the rows of a group
// are equally long and agree on their thin and dots bits.
int CRecogSystemBarlines::AlignBarlineColumns(const RecogStaveTable& staves, RecogBarlineTable& bars,
                                              CRecogScoreBuilder* builder) {
  const int staveCount = std::clamp<int>(staves.staveCount, 0, kMaxStaves);
  std::vector<std::pair<int, int>> groups;  // first stave, stave count
  if (builder && builder->GetSystemCount() > 0) {
    int s = 0;
    for (int k = 0; k < builder->GetSystemCount(); ++k) {
      const int n = builder->Systems()->System(k).StaveCount();
      groups.emplace_back(s, n);
      s += n;
    }
  } else {
    // The joinFlags value 4 ties a stave to the one below it. A run of tied staves is one group,
    // an untied stave a group of its own.
    for (int s = 0; s < staveCount;) {
      int e = s;
      while (e + 1 < staveCount && (staves.staves[e].joinFlags & 4)) ++e;
      groups.emplace_back(s, e - s + 1);
      s = e + 1;
    }
  }
  const int U = u_;
  // T is the distance within which strokes count as one column: 5U for up to seven staves, more
  // from eight on, ten giving (5 + 2) * U. It is not reset between groups, so a tall group widens
  // it for those after it.
  int T = 5 * U;
  for (const auto& group : groups) {
    const int s = group.first;
    int n = group.second;
    if (s < 0 || n <= 0) continue;
    n = std::min(n, kMaxStaves - s);
    if (n <= 0) continue;
    T = std::max(T, (n / 2 + n / 4) * U);
    // Votes a column needs: 2 of 4 staves, 5 of 8. Two staves give 1 here, which the test below
    // raises to both.
    const int Q = (n + n / 4) / 2;
    auto row = [&](int i) -> RecogBarlineRecord& { return bars[static_cast<size_t>(s + i)]; };
    auto maxCount = [&] {
      int m = 1;
      for (int i = 0; i < n; ++i) m = std::max(m, Count(row(i)));
      return m;
    };
    int M = maxCount();
    for (int j = 1; j < M;) {
      // X is the column's leftmost edge, D the smallest distance seen from it to a stroke of the
      // column before, G the sum of the gaps to that column. The first column has none before it,
      // so D stays huge and the spacing test cannot fire.
      int X = 32767, D = 32767;
      int32_t G = 0;
      for (int i = 0; i < n; ++i) {
        RecogBarlineRecord& r = row(i);
        if (Count(r) <= j) continue;
        X = std::min<int>(X, E(r, j).left);
        if (j > 1) {
          D = std::min(D, std::abs(X - E(r, j - 1).left));
          G += E(r, j).left - E(r, j - 1).right;
        }
      }
      // About half the mean gap: two rows with gaps of 20 and 22 give (42 + 3) >> 1 = 22 and H =
      // 11.
      const int H = ((G + n + 1) >> 1) / n;
      int near = 0;
      bool someMissing = false;
      for (int i = 0; i < n; ++i) {
        RecogBarlineRecord& r = row(i);
        if (Count(r) <= j) {
          someMissing = true;
          continue;
        }
        if (E(r, j).left - X < T) ++near;
        // A row whose entry j already lies beyond the column lacks this stroke as much as a
        // row that ends early: it gets the stroke inserted too.
        if (E(r, j).left - X > T) someMissing = true;
      }
      // The column fails when too few rows have a stroke near X, or when some stroke stands close
      // to the column before although the mean gap is wide, a sign that the rows are out of step.
      // Only strokes near X go, and j stays, because the next strokes have slid into this column
      // and must be judged too.
      if (near < Q || (n >= 2 && near < 2) || (D < T && H > T / 2)) {
        for (int i = 0; i < n; ++i) {
          RecogBarlineRecord& r = row(i);
          if (Count(r) > j && E(r, j).left - X < T) RemoveEntry(r, j);
        }
        M = std::max(M - 1, maxCount());
        continue;
      }
      if (X <= 0) {
        for (int i = 0; i < n; ++i) RemoveEntry(row(i), j);
        M = std::max(M - 1, maxCount());
        continue;
      }
      // A column found on all staves is kept without this test. In one with gaps, a single stroke
      // that is no stem saves the column.
      if (someMissing && stemTest_) {
        bool stems = true;
        for (int i = 0; i < n && stems; ++i) {
          RecogBarlineRecord& r = row(i);
          if (Count(r) > j && E(r, j).left - X < T)
            stems = stemTest_(s + i, E(r, j).left, E(r, j).top, E(r, j).right, E(r, j).bottom);
        }
        if (stems) {
          for (int i = 0; i < n; ++i) {
            RecogBarlineRecord& r = row(i);
            if (Count(r) > j && E(r, j).left - X < T) RemoveEntry(r, j);
          }
          M = std::max(M - 1, maxCount());
          continue;
        }
      }
      if (someMissing) {
        for (int i = 0; i < n; ++i) {
          RecogBarlineRecord& r = row(i);
          const bool has = Count(r) > j;
          if (has && E(r, j).left - X <= T) continue;
          // The new stroke is U wide at X. Its height comes from the stroke it goes in front of,
          // else from the row's last stroke, else from the outer stave lines at the first sample.
          RecogBarlineEntry e;
          e.left = S16(X);
          e.right = S16(X + U);
          if (has) {
            e.top = E(r, j).top;
            e.bottom = E(r, j).bottom;
            e.kind = E(r, j).kind;
          } else if (Count(r) > 1) {
            e.top = E(r, Count(r) - 1).top;
            e.bottom = E(r, Count(r) - 1).bottom;
          } else {
            const RecogStaveRecord& st = staves.staves[s + i];
            const int lines = std::clamp<int>(st.samples[0].lineCount, 1, kMaxStaveLines);
            e.top = S16(st.samples[0].lineY[0]);
            e.bottom = S16(st.samples[0].lineY[lines - 1]);
          }
          // A row that has no entry j - 1 cannot take entry j: insert where the row ends.
          InsertEntry(r, std::min(j, std::max(Count(r), 1)), e);
        }
      }
      ++j;
    }
    // Rows are cut to the shortest, since GroupSystem reads all of them up to the top row's count.
    int least = kBarlineSlots;
    for (int i = 0; i < n; ++i) least = std::min(least, std::max(Count(row(i)), 1));
    for (int i = 0; i < n; ++i)
      while (Count(row(i)) > least) RemoveEntry(row(i), Count(row(i)) - 1);
    for (int m = 1; m < least; ++m) {
      // The most frequent kind without the bits 0x0C wins, the lowest value on a tie. Each row
      // keeps its own thick bit: with 0x12, 0x12 and 0x06 the vote gives 0x12, and the third row
      // becomes 0x04 | 0x12 = 0x16.
      std::array<int, 256> bins{};
      for (int i = 0; i < n; ++i) ++bins[static_cast<size_t>(E(row(i), m).kind & ~0x0C & 0xFF)];
      int F = 0;
      for (int v = 1; v < 256; ++v)
        if (bins[static_cast<size_t>(v)] > bins[static_cast<size_t>(F)]) F = v;
      for (int i = 0; i < n; ++i) E(row(i), m).kind = S16((E(row(i), m).kind & 0xCC) | F);
    }
  }
  lastTolerance_ = T;
  return 1;
}

int CRecogSystemBarlines::GroupSystems(const RecogStaveTable& staves, RecogBarlineTable& bars,
                                       CRecogScoreBuilder& builder, CLocMgr& items) {
  AlignBarlineColumns(staves, bars, &builder);
  int first = 0;
  for (int k = 0; k < builder.GetSystemCount(); ++k) {
    // Digit strokes have to go before the system is grouped, or they would be registered as
    // barlines. Past kMaxStaves the count is zero or less and both calls return at once.
    DropDigitStrokes(bars, first, std::min(builder.Systems()->System(k).StaveCount(), kMaxStaves - first));
    GroupSystem(staves, bars, builder, k, first, items);
    first += builder.Systems()->System(k).StaveCount();
  }
  FixSystemStartBarlines(staves, bars, builder);
  builder.ResetCursor(0);
  return 1;
}

namespace {
// Barline code of a pair of strokes (0 when the pair table has no line for it).
int PairCode(int f1, int f2, int gap, int U) {
  // A stroke flagged both thin and thick is judged by the first test it meets. In a mixed pair the
  // dots count on the thin side: thin then thick is 137 with dots on the thin stroke and 132
  // without.
  const bool thin1 = f1 & kThin, thick1 = f1 & kThick, thin2 = f2 & kThin, thick2 = f2 & kThick;
  const bool dots1 = f1 & kDots, dots2 = f2 & kDots;
  if (thick1 && thin2) return dots2 ? 136 : 131;
  if (thin1 && thick2) return dots1 ? 137 : 132;
  if (thick1 && thick2) {
    if (dots1 && dots2) return 145;
    if (dots1) return 144;
    if (dots2) return 143;
    return 131;
  }
  // With U = 4 two thin strokes pair up at a gap below 18 pixels. Wider apart the result is 0, and
  // the caller uses the code of a single barline.
  if (thin1 && thin2 && gap < 4 * U + U / 2) return dots1 && dots2 ? 139 : 131;
  return 0;
}
}  // namespace

// Expects aligned rows. Strokes left of the staves, the start barline and whatever is stuck to it
// stay in the rows ungrouped; the strokes after them are grouped, registered and packed to the
// left.
void CRecogSystemBarlines::GroupSystem(const RecogStaveTable& staves, RecogBarlineTable& bars,
                                       CRecogScoreBuilder& builder, int system, int t, CLocMgr& items) {
  const CRecogSystemInfo& sys = builder.Systems()->System(system);
  const int count = std::min(sys.StaveCount(), kMaxStaves - t);
  if (count <= 0) return;
  const int U = u_;
  auto row = [&](int i) -> RecogBarlineRecord& { return bars[static_cast<size_t>(t + i)]; };
  auto left = [&](int i, int c) -> int { return E(row(i), c).left; };
  auto right = [&](int i, int c) -> int { return E(row(i), c).right; };
  const int n = Count(row(0));
  if (n <= 1) {
    for (int i = 0; i < count; ++i) SetFirstColumn(row(i), 1);
    return;
  }

  // 1. Leading strokes.
  int k = 1;
  while (k < n) {
    bool leading = false;
    // One stave is enough to make the column a leading one: its stroke ends more than 2U before
    // the stave's first sample, at U = 4 more than 8 pixels.
    for (int i = 0; i < count && !leading; ++i) leading = StaveLeft(staves.staves[t + i]) - right(i, k) > 2 * U;
    if (!leading) break;
    ++k;
  }
  // 2.
  for (int i = 0; i < count; ++i) SetFirstColumn(row(i), k);
  // 3. System-start barline.
  if (k < n && left(0, 1) - StaveLeft(staves.staves[t]) < 4 * U) {
    for (int i = 0; i < count; ++i) {
      RecogBarlineRecord& r = row(i);
      if (Count(r) < 2) continue;
      const int L = sys.Stave(i).left;
      // The stroke is moved to the stave's left edge, and a narrow one is widened: U = 4 and w = 3
      // give d = 3 and a box from L - 7 to L + 6. The height is that of column 1.
      const int w = right(i, k) - left(i, k) + 1;
      RecogBarlineEntry& e = E(r, k);
      const int top = E(r, 1).top, bottom = E(r, 1).bottom;
      if (w < 2 * U) {
        const int d = (2 * U - w + 1) / 2;
        e.left = S16(L - U - d);
        e.right = S16(L + w + d);
      } else {
        e.left = S16(L);
        e.right = S16(L + w);
      }
      e.top = S16(top);
      e.bottom = S16(bottom);
    }
    ++k;
  }
  // 4. Strokes glued to the start.
  while (k < n) {
    // Passes over strokes that stand close behind the one before. At U = 4 a gap of 20 pixels on
    // any stave ends this; gaps from 12 pixels end it only when more than (count + 2) / 4 staves
    // show them, so two of four.
    int largest = 0, wide = 0;
    for (int i = 0; i < count; ++i) {
      const int g = std::abs(left(i, k) - right(i, k - 1));
      largest = std::max(largest, g);
      if (g >= 3 * U) ++wide;
    }
    if (largest >= 5 * U || (largest >= 3 * U && wide > (count + 2) / 4)) break;
    ++k;
  }
  // 5. Barline groups.
  int c = k + 1;
  // The column written next. It never gets past c - 1, so packing leaves the strokes not yet
  // reached untouched.
  int o = k;
  const int L0 = sys.Stave(0).left, T0 = sys.Stave(0).top;
  // A group's item, registered once from the first row, and its box in row i widened to at
  // least 2U (the extra on the left one U more).
  const auto PlaceGroup = [&](int i, int& boxLeft, int& boxRight, int code) {
    if (i == 0) {
      // The rectangle is relative to the first stave's left and top and spans the system's height.
      // It is made before the widening below, so the item keeps the strokes' own width.
      CRect rect(boxLeft - L0, sys.top - T0, boxRight - L0, sys.bottom - T0);
      items.InsertItemSorted(t, rect, 0, BarlineKindFromCode(code));
    }
    if (boxRight - boxLeft < 2 * U) {
      // With U = 4 a box 2 wide gets d = 3 and grows by 7 on the left and 3 on the right.
      const int d = (2 * U - (boxRight - boxLeft) + 1) / 2;
      boxLeft = boxLeft - U - d;
      boxRight = boxRight + d;
    }
  };
  while (c < n) {
    int a = 0;
    for (int i = 0; i < count; ++i) {
      RecogBarlineRecord& r = row(i);
      if (c >= 3 && c + 1 < n && left(i, c) - left(i, c - 1) < 8 * U && left(i, c + 1) - left(i, c) < 8 * U) ++c;
      int boxLeft, boxRight, code;
      if (c > 2 && left(i, c - 1) - left(i, c - 2) < 8 * U && left(i, c) - left(i, c - 1) < 8 * U) {
        boxLeft = left(i, c - 2);
        boxRight = right(i, c);
        const bool ttt = (E(r, c - 2).kind & kThin) && (E(r, c - 1).kind & kThick) && (E(r, c).kind & kThin);
        code = ttt ? 140 : 129;
        a = 1;
      } else if (left(i, c) - left(i, c - 1) < 8 * U) {
        boxLeft = left(i, c - 1);
        boxRight = right(i, c);
        code = PairCode(E(r, c - 1).kind, E(r, c).kind, left(i, c) - right(i, c - 1), U);
        if (code == 0) code = 129;
        a = 1;
      } else {
        // Stroke c is too far off, so c - 1 stands alone and c is left for the next round.
        boxLeft = left(i, c - 1);
        boxRight = right(i, c - 1);
        code = (E(r, c - 1).kind & (kThin | kThick)) ? 129 : 128;
      }
      PlaceGroup(i, boxLeft, boxRight, code);
      const int top = E(r, c - 1).top, bottom = E(r, c - 1).bottom;
      RecogBarlineEntry& out = E(r, o);
      out.left = S16(boxLeft);
      out.right = S16(boxRight);
      out.top = S16(top);
      out.bottom = S16(bottom);
    }
    // Stroke c - 1 must be the first one not yet used: a pair at 3 and 4 (c = 4) moves c to 6, a
    // lone stroke at 3 moves it to 5.
    c = c + 1 + a;
    ++o;
  }
  // 6. Closing barline. A last stroke more than half a stave height short of the staves' end
  // closes nothing (a piece or page that stops without a barline): it is a barline of its
  // own and splits the system as the others do. Unless nothing as long as a stem stands
  // after it: then what follows is a courtesy key or time signature, which is no bar.
  const CRecogStaveInfo& first = sys.Stave(0);
  // When c equals n, the last stroke is still ungrouped. Otherwise c is n + 1 and neither branch
  // runs.
  if (c == n && first.right - right(0, n - 1) >= (first.bottom - first.top) / 2 &&
      (!longestRun_ || StretchHoldsStem(sys, count, right(0, n - 1) + 1))) {
    for (int i = 0; i < count; ++i) {
      RecogBarlineRecord& r = row(i);
      int boxLeft = left(i, n - 1), boxRight = right(i, n - 1);
      PlaceGroup(i, boxLeft, boxRight, (E(r, n - 1).kind & (kThin | kThick)) ? 129 : 128);
      RecogBarlineEntry e = E(r, n - 1);
      e.left = S16(boxLeft);
      e.right = S16(boxRight);
      E(r, o) = e;
    }
    ++o;
  } else if (c == n) {
    // The closing stroke is not registered, as it divides nothing. If it ends within an eighth of
    // the stave's height of the right end, it is centred there: at height 64, a stroke 6 wide and
    // 5 off becomes right - 3 to right + 3.
    for (int i = 0; i < count; ++i) {
      RecogBarlineRecord& r = row(i);
      const CRecogStaveInfo& st = sys.Stave(i);
      RecogBarlineEntry e = E(r, n - 1);
      if (std::abs(e.right - st.right) < (st.bottom - st.top) / 8) {
        const int h = (e.right - e.left) / 2;
        e.left = S16(st.right - h);
        e.right = S16(st.right + h);
      }
      E(r, o) = e;
    }
    ++o;
  }
  // 7.
  for (int i = 0; i < count; ++i) {
    RecogBarlineRecord& r = row(i);
    for (int j = o; j < Count(r); ++j) r.slots[j] = {};
    SetCount(r, o);
  }
}

// Needs aligned rows, and drops a column from all of them so that they stay aligned. Two digit
// strokes on four staves suffice. After a removal j stays, because the next column has moved into
// its place.
void CRecogSystemBarlines::DropDigitStrokes(RecogBarlineTable& bars, int first, int count) const {
  if (!digitStroke_ || first < 0 || count <= 0) return;
  auto row = [&](int i) -> RecogBarlineRecord& { return bars[static_cast<size_t>(first + i)]; };
  for (int j = 1; j < Count(row(0));) {
    int digits = 0;
    for (int i = 0; i < count; ++i) {
      RecogBarlineRecord& r = row(i);
      if (Count(r) <= j) continue;
      const RecogBarlineEntry& e = E(r, j);
      if (digitStroke_(first + i, e.left, e.top, e.right, e.bottom)) ++digits;
    }
    if (2 * digits < count || digits == 0) {
      ++j;
      continue;
    }
    for (int i = 0; i < count; ++i) RemoveEntry(row(i), j);
  }
}

// Needs longestRun_ to be set. A stave without a usable spacing answers true, which leaves the
// stroke in question a barline of its own.
bool CRecogSystemBarlines::StretchHoldsStem(const CRecogSystemInfo& sys, int count, int x) const {
  for (int i = 0; i < count; ++i) {
    const CRecogStaveInfo& st = sys.Stave(i);
    const int lines = std::max(st.lineCount, 2);
    const int spacing = st.lineSpacing > 0 ? st.lineSpacing : (st.bottom - st.top) / (lines - 1);
    if (spacing <= 0) return true;
    // Accidentals of a key signature reach about 2.5 spacings, a time signature's digits
    // two; a stem with its head 3.5 and more. Ledger-line heads stand up to two spacings
    // outside the lines.
    const int run = longestRun_(x + u_, st.top - 2 * spacing, st.right, st.bottom + 2 * spacing);
    // The limit is 3.2 spacings, between the lengths named above: at spacing 16 a run of 52 is a
    // stem, one of 51 is not.
    if (10 * run >= 32 * spacing) return true;
  }
  return false;
}

void CRecogSystemBarlines::FixSystemStartBarlines(const RecogStaveTable& staves, RecogBarlineTable& bars,
                                                  CRecogScoreBuilder& builder) {
  const CRecogSystemList* list = builder.Systems();
  if (!list) return;
  const int total = std::min(list->GetStaveCount(), kMaxStaves);
  for (int k = 0; k < total; ++k) {
    RecogBarlineRecord& r = bars[static_cast<size_t>(k)];
    const int L = list->GetStave(k)->left;
    // A first stroke more than V to the right of the stave's left edge, 50 pixels at 300 dpi, is
    // not the start barline. One is put before it with the same height and kind, and the first
    // column moves along.
    if (Count(r) >= 2 && E(r, 1).left - L > v_) {
      RecogBarlineEntry e = E(r, 1);
      const int leftEnd = StaveLeft(staves.staves[k]);
      e.left = S16(leftEnd);
      e.right = S16(leftEnd + u_);
      if (InsertEntry(r, 1, e)) SetFirstColumn(r, FirstColumn(r) + 1);
    }
  }
  for (int k = 0; k < total; ++k) {
    RecogBarlineRecord& r = bars[static_cast<size_t>(k)];
    const int L = list->GetStave(k)->left;
    // If the second stroke also begins near the stave's left edge, the first is surplus. The count
    // test ensures that a stroke remains.
    if (Count(r) >= 3 && E(r, 2).left - L < 4 * u_) RemoveEntry(r, 1);
  }
}

}  // namespace cant::recog
