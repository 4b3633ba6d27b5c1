// Staff-line candidates of the projection algorithm: horizontal lines that cross the middle
// band of the page, followed along the row runs to their ends, then cleaned up.
#include <cstdlib>
#include <new>

#include "recog/staff/StaffInternal.h"

namespace cant::recog::staff {

namespace {

// The black runs of a row record as (start, end) pairs, empty runs left out.
struct RowRuns {
  const uint16_t* b = nullptr;
  int pairs = 0;
  // A null record leaves b null and pairs at 0, so callers must check pairs before they ask for a
  // run.
  explicit RowRuns(const uint16_t* rec) {
    if (!rec) return;
    b = RecogRunTable::Boundaries(rec);
    pairs = RecogRunTable::BoundaryCount(rec) / 2;
    // A row that ends white carries an empty black run at its end.
    while (pairs > 0 && b[2 * pairs - 2] == b[2 * pairs - 1]) --pairs;
  }
  int Start(int k) const { return b[2 * k]; }
  int End(int k) const { return b[2 * k + 1]; }
  int Len(int k) const { return End(k) - Start(k); }
};

}  // namespace

// Returns the full length of the black run containing x, not the part from x on, and sets end to
// its exclusive end. The run therefore starts at end minus the result. White, a null row or an x
// off the page give 0 with end 0.
int BlackRunAt(const StaffPage& p, const uint16_t* row, int x, int& end) {
  end = 0;
  if (!row || x < 0 || x >= p.W) return 0;
  const int n = RecogRunTable::BoundaryCount(row);
  const uint16_t* b = RecogRunTable::Boundaries(row);
  // Counts the boundaries at or before x; an odd count means x is inside a black run. With
  // boundaries 10 and 20, x = 10 gives 1 (black) and x = 20 gives 2 (white).
  const int i = static_cast<int>(std::upper_bound(b, b + n, static_cast<uint16_t>(x)) - b);
  if ((i & 1) == 0 || i >= n) return 0;
  const int s = b[i - 1];
  end = std::min<int>(b[i], p.W);
  return std::max(0, end - s);
}

// Like BlackRunAt, but joins nearby runs across narrow gaps. The result is the whole span, bridged
// white included, and a gap pixel can count as part of the line.
int MergedBlackRunAt(const StaffPage& p, const uint16_t* row, int x, int& end) {
  end = 0;
  if (!row || x >= p.W || x < 0) return 0;
  const RowRuns r(row);
  const int K = r.pairs;
  if (K == 0 || x < r.Start(0)) return 0;
  // k: the run containing x, or the run before the gap containing x.
  int lo = 0, hi = K - 1;
  // Finds the last run starting at or before x. The midpoint rounds up because lo = mid would
  // otherwise never advance when hi is lo + 1.
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (r.Start(mid) <= x) lo = mid;
    else hi = mid - 1;
  }
  const int k = lo;
  const int dpi = p.dpi;
  auto span = [&](int a, int z) {
    end = std::min(r.End(z), p.W);
    return std::max(0, end - r.Start(a));
  };
  if (x < r.End(k)) {
    // The joining below reads up to two runs on either side, so a run without two neighbours each
    // way is returned alone.
    if (k <= 1 || k >= K - 2) return span(k, k);
    const int n = r.Len(k);
    if (n > dpi / 8) return span(k, k);
    int first = k, last = k;
    int white = 0, black = n;
    const int pLen = r.Len(k - 1), gp = r.Start(k) - r.End(k - 1);
    // A gap is bridged only if it is short for the resolution and less than twice each run beside
    // it. The limit to the left (dpi / 16) is double that for the first gap to the right (dpi /
    // 32): 18 against 9 pixels at 300 dpi.
    if (gp < dpi / 16 && gp < 2 * n && gp < 2 * pLen) {
      first = k - 1;
      white += gp;
      black += pLen;
      const int gq = r.Start(k - 1) - r.End(k - 2);
      if (pLen >= dpi / 16 && gq < dpi / 16 && gq < 2 * pLen) {
        first = k - 2;
        white += gq;
        black += r.Len(k - 2);
      }
    }
    const int q = r.Len(k + 1), gn = r.Start(k + 1) - r.End(k);
    if (gn < dpi / 32 && gn < 2 * n && gn < 2 * q) {
      last = k + 1;
      white += gn;
      black += q;
      const int rr = r.Len(k + 2), gr = r.Start(k + 2) - r.End(k + 1);
      if (rr >= dpi / 16 && gr < 2 * q && gr < dpi / 16 && gr < 2 * rr) {
        last = k + 2;
        white += gr;
        black += rr;
      }
    }
    // The joined span must hold more black than bridged white; otherwise only the run under x
    // counts.
    if (black <= white) return span(k, k);
    return span(first, last);
  }
  // x in the white gap after run k.
  if (k == 0 || k + 1 >= K) return 0;
  const int g = r.Start(k + 1) - r.End(k);
  const int a = r.Len(k), bl = r.Len(k + 1);
  // Both runs must be at least twice as long as the gap. At 300 dpi, runs of 16 and 20 around a
  // gap of 8 pass and give a length of 44.
  if (g < dpi / 32 && a >= 2 * g && bl >= 2 * g && a + bl >= 3 * g) return span(k, k + 1);
  return 0;
}

// Slope in 1/1024 row per column, positive when the right end is lower on the page. Ten rows over
// 1000 columns give 655 >> 6 = 10. An empty or reversed run gives 0.
int RunSlope(const RecogLongRun& r) {
  const int dx = r.right - r.left;
  if (dx <= 0) return 0;
  return ((r.rightRow - r.leftRow) * 65536 / dx) >> 6;
}

// Builds one candidate from the rows starting at b, in slot count + 1, and raises count. X is the
// left edge of a middle band 2 * L wide, with a side window of width L on either side. Returns the
// number of rows accepted, 0 if row b does not qualify, or -1 with the list emptied when the slots
// run out.
int TraceLineCandidate(const StaffPage& p, int b, RecogLongRunList& list, int& count, int L, int X) {
  const int u = p.u;
  int rows = 0;
  bool outer = false;
  RecogLongRun* c = nullptr;
  for (int e = b; e < p.H && e < b + (p.S >> 3); ++e) {
    if (e < 0) continue;
    int m = p.BlackInRow(e, X, X + 2 * L);
    const int r = p.BlackInRow(e, X + 2 * L, X + 3 * L);
    const int l = p.BlackInRow(e, X - L, X);
    const int t = m + r + l;
    // The band is at most half black here. The row still counts if band and sides together exceed
    // L and the sides hold more than the band. Once one row passes that way, outer stays set and
    // later rows need only the total.
    if (m <= L) {
      if (t <= L) break;
      if (2 * m < t) outer = true;
      if (!outer) break;
      m = t / 2;
    }
    // Only the amount of black is known, not its position, so the extent is centred in the band.
    // With L = 100 and m = 160, v is 20 and the extent runs from X + 20 to X + 180.
    const int v = (2 * L - m) / 2;
    if (!c) {
      const int slot = count + 1;
      if (slot > kMaxLongRuns) {
        list.slotCount = 0;
        return -1;
      }
      c = &list.run[slot];
      *c = RecogLongRun{};
      c->left = c->coreLeft = static_cast<int16_t>(X + v);
      c->right = c->coreRight = static_cast<int16_t>(X + 2 * L - v);
      c->leftRow = c->rightRow = c->coreRow = c->coreRow2 = static_cast<int16_t>(e);
      count = slot;
    } else if (m > c->coreRight - c->coreLeft) {
      c->left = c->coreLeft = static_cast<int16_t>(X + v);
      c->right = c->coreRight = static_cast<int16_t>(X + 2 * L - v);
      c->leftRow = c->rightRow = c->coreRow = static_cast<int16_t>(e);
    }
    ++rows;
  }
  if (!c) return 0;

  // Follow the line out of the middle band on each row it covers. The extent taken in the
  // band is centred on it; where the line ends (or starts) inside the band, only the runs the
  // probes on the other side follow tell where: `inner` keeps, per side, the furthest end of
  // those runs, and whether a probe on that side found the line at all.
  struct Inner {
    bool seen = false;
    int x = 0, row = 0;
  } innerRight, innerLeft, rightSeen, leftSeen;
  for (int e = b; e <= c->coreRow + u && e < p.H; ++e) {
    if (e < 0) continue;
    const uint16_t* row = p.Row(e);
    auto probe = [&](const int xs[3], bool rightProbe) {
      int best = 0, bestEnd = 0;
      // Probes go from nearest the band outward and stop once a run of at least L is found; only
      // one longer than L is used below.
      for (int k = 0; k < 3 && best < L; ++k) {
        int end = 0;
        const int n = MergedBlackRunAt(p, row, xs[k], end);
        if (n > best) {
          best = n;
          bestEnd = end;
        }
      }
      if (best > L) {
        if (bestEnd - best < c->left) {
          c->left = static_cast<int16_t>(bestEnd - best);
          c->leftRow = static_cast<int16_t>(e);
        }
        if (bestEnd > c->right) {
          c->right = static_cast<int16_t>(bestEnd);
          c->rightRow = static_cast<int16_t>(e);
        }
        (rightProbe ? rightSeen : leftSeen).seen = true;
        // A run found from the right tells how far left the line reaches, and the reverse, so each
        // probe feeds the opposite side's inner record.
        Inner& in = rightProbe ? innerLeft : innerRight;
        const int x = rightProbe ? bestEnd - best : bestEnd;
        if (!in.seen || (rightProbe ? x < in.x : x > in.x)) in = Inner{true, x, e};
      }
    };
    const int lx[3] = {X - u, X - L / 4, X - L / 2};
    probe(lx, false);
    const int rx[3] = {X + 2 * L + u, X + 2 * L + L / 4, X + 2 * L + L / 2};
    probe(rx, true);
  }
  // A line that no probe finds right of the band ends where its runs from the left end; the
  // same for a line that starts inside the band. The core moves inside that end (more than S / 2:
  // the end was seen, the sketch need not reach past it).
  if (!rightSeen.seen && innerRight.seen && innerRight.x < c->right && innerRight.x > c->left) {
    c->right = static_cast<int16_t>(innerRight.x);
    c->rightRow = static_cast<int16_t>(innerRight.row);
    const int w = c->coreRight - c->coreLeft;
    // The core keeps its width while it shifts, unless the left end stops it. With S = 40 and a
    // new right end of 470, coreRight becomes 470 - 20 - 1 = 449.
    c->coreRight = static_cast<int16_t>(std::max<int>(c->left, c->right - p.S / 2 - 1));
    c->coreLeft = static_cast<int16_t>(std::max<int>(c->left, c->coreRight - w));
  }
  if (!leftSeen.seen && innerLeft.seen && innerLeft.x > c->left && innerLeft.x < c->right) {
    c->left = static_cast<int16_t>(innerLeft.x);
    c->leftRow = static_cast<int16_t>(innerLeft.row);
    const int w = c->coreRight - c->coreLeft;
    c->coreLeft = static_cast<int16_t>(std::min<int>(c->right, c->left + p.S / 2 + 1));
    c->coreRight = static_cast<int16_t>(std::min<int>(c->right, c->coreLeft + w));
  }
  // The product is positive only when both ends lie on the same side of their core rows. With u =
  // 4 and ends 2 and 3 rows below, it is 6, so the core rows move to the middle of the ends. A
  // line sloping through its core gives zero or less.
  if (u <= (c->leftRow - c->coreRow) * (c->rightRow - c->coreRow2)) {
    c->coreRow = c->coreRow2 = static_cast<int16_t>((c->leftRow + c->rightRow) / 2);
  }
  list.slotCount = static_cast<int16_t>(count);
  return rows;
}

// Scans down the page and hands each row with at least S black pixels to TraceLineCandidate. The
// band it passes is 4 * S wide and centred on the page. Returns slotCount, or -1 when there are
// too many candidates.
int FindLineCandidates(const StaffPage& p, RecogLongRunList& list) {
  const int u = p.u, S = p.S, W = p.W, H = p.H;
  const int L = 2 * S;
  const int X = (static_cast<unsigned>(W) >> 1) - L;
  const int dark = W / 4 + W / 2;
  int count = 0;
  list.slotCount = 0;
  int row = 4 * u;
  while (row < S + 2 * u && row < H && p.RowBlack(row) > dark) ++row;
  const int end1 = std::max(0, H - 2 * u - S);
  while (row < end1) {
    while (row < H && p.RowBlack(row) < S) ++row;
    if (row >= H) break;
    const int r = TraceLineCandidate(p, row, list, count, L, X);
    if (r < 0) return -1;
    // Skips the rows the candidate used plus one, which also guarantees progress when nothing was
    // accepted.
    row += r + 1;
  }
  // Near the bottom edge, rows more than about three quarters black are skipped as well, so they
  // cannot start a candidate.
  const int end2 = std::max(0, H - u);
  while (row < end2) {
    while (row < H && p.RowBlack(row) < S) ++row;
    while (row < H && p.RowBlack(row) > dark) ++row;
    if (row >= H) break;
    const int r = TraceLineCandidate(p, row, list, count, L, X);
    if (r < 0) return -1;
    row += r + 1;
  }
  list.slotCount = static_cast<int16_t>(count);
  // From here slotCount includes the unused slot 0, so later loops run from 1 to slotCount - 1;
  // three candidates give 4.
  if (count >= 1 && list.run[1].right != 0) list.slotCount = static_cast<int16_t>(count + 1);
  list.slotCountCopy = list.slotCount;
  return list.slotCount;
}

namespace {

// Follows one end of a candidate outward, row by row upward and downward, over pieces of
// the line that continue it (small gaps and steps are crossed by the far probes).
bool FollowCandidateEnd(const StaffPage& p, RecogLongRun& c, bool rightSide) {
  const int u = p.u, S = p.S;
  bool any = false;
  int bestX = rightSide ? c.right : c.left;
  int bestRow = rightSide ? c.rightRow : c.leftRow;
  bool haveBest = false;
  for (int dir : {-1, +1}) {
    int endX = rightSide ? c.right : c.left;
    int endRow = rightSide ? c.rightRow : c.leftRow;
    int row = endRow;
    int steps = 0;
    while (row >= 0 && row < p.H) {
      const uint16_t* rec = p.Row(row);
      bool accepted = false;
      // Each pair is a distance beyond the current end and a length the run there must exceed. The
      // farthest probe demands a run twice as long as the others.
      const int probes[3][2] = {{0, S / 2}, {S / 2, S / 2}, {S, S}};
      for (const auto& pr : probes) {
        const int x = rightSide ? endX + pr[0] : endX - pr[0];
        int end = 0;
        const int n = BlackRunAt(p, rec, x, end);
        if (n <= pr[1]) continue;
        const int start = end - n;
        if (rightSide ? end > endX : start < endX) {
          endX = rightSide ? end : start;
          endRow = row;
          accepted = true;
          break;
        }
      }
      if (accepted) {
        any = true;
        // The same row is tried again from the new end. This terminates because each accepted run
        // moves the end strictly outward. steps is not reset, so a direction never goes more than
        // u rows from where it started.
        continue;
      }
      if (++steps > u) break;
      row += dir;
    }
    // The downward copy wins ties (it comes second).
    const bool further = rightSide ? endX >= bestX : endX <= bestX;
    if (!haveBest || further) {
      bestX = endX;
      bestRow = endRow;
      haveBest = true;
    }
  }
  if (rightSide) {
    c.right = static_cast<int16_t>(bestX);
    c.rightRow = static_cast<int16_t>(bestRow);
  } else {
    c.left = static_cast<int16_t>(bestX);
    c.leftRow = static_cast<int16_t>(bestRow);
  }
  return any;
}

}  // namespace

// Bit 1 of flags extends the right ends, bit 2 the left ends. meanLength is refreshed only if some
// end moved.
bool ExtendCandidateEnds(const StaffPage& p, RecogLongRunList& list, int flags) {
  bool moved = false;
  for (int i = 1; i < list.slotCount; ++i) {
    if (flags & 1) moved |= FollowCandidateEnd(p, list.run[i], true);
    if (flags & 2) moved |= FollowCandidateEnd(p, list.run[i], false);
  }
  if (moved && list.slotCount > 0) {
    long long sum = 0;
    for (int i = 1; i < list.slotCount; ++i) sum += list.run[i].right - list.run[i].left;
    list.meanLength = static_cast<int16_t>(sum / list.slotCount);
  }
  return moved;
}

int DropShortCandidates(RecogLongRunList& list, int minLength) {
  int kept = 0;
  for (int i = 1; i < list.slotCount; ++i) {
    // Compacts in place: kept stays below i, so no unread slot is overwritten. A length equal to
    // minLength is dropped.
    if (list.run[i].right - list.run[i].left > minLength) list.run[++kept] = list.run[i];
  }
  for (int i = kept + 1; i < list.slotCount; ++i) list.run[i] = RecogLongRun{};
  list.slotCount = static_cast<int16_t>(kept + 1);
  return list.slotCount;
}

// Votes on the row distance between neighbouring candidates that are both longer than a quarter of
// the page width. Returns roughly three quarters of the winning distance, or 0 without a vote: 20
// gives 20 - 22 / 4 = 15.
int EstimateLineDistance(const StaffPage& p, const RecogLongRunList& list) {
  const int u = p.u, W = p.W, dpi = p.dpi;
  struct Bin {
    int value, count;
  };
  std::vector<Bin> bins;
  for (int k = 1; k + 1 < list.slotCount && bins.size() < 20; ++k) {
    const RecogLongRun& a = list.run[k];
    const RecogLongRun& b = list.run[k + 1];
    if (a.right - a.left <= W / 4 || b.right - b.left <= W / 4) continue;
    const int e = ((b.leftRow + b.rightRow) - (a.leftRow + a.rightRow)) >> 1;
    if (!(u < e && e < dpi / 8)) continue;
    bool joined = false;
    for (Bin& bin : bins) {
      if (std::abs(bin.value - e) <= (u + 1) / 2) {
        bin.value = (bin.value + e + 1) / 2;
        ++bin.count;
        joined = true;
        break;
      }
    }
    if (!joined) bins.push_back({e, 1});
  }
  std::stable_sort(bins.begin(), bins.end(), [](const Bin& a, const Bin& b) { return a.value < b.value; });
  const Bin* best = nullptr;
  for (const Bin& b : bins) {
    if (b.value + (b.value + 1) / 2 <= u) continue;
    // The bins are in ascending order and the comparison is strict, so the smallest distance wins
    // a tie.
    if (!best || b.count > best->count) best = &b;
  }
  if (!best) return 0;
  return best->value - (best->value + 2) / 4;
}

// Collapses neighbouring candidates that lie too close to be separate lines, keeping the longer
// one. Expects the list in order from top to bottom, since the row differences are signed.
int MergeCandidatesOfOneLine(const StaffPage& p, RecogLongRunList& list) {
  const int u = p.u, dpi = p.dpi;
  const int d = EstimateLineDistance(p, list);
  int b;
  if (d != 0) {
    b = d - u;
  } else {
    int c;
    if (dpi <= 205) c = -2;
    else if (dpi <= 305) c = 0;
    else if (dpi <= 512) c = (dpi / 64) & ~3;
    else c = (dpi / 64) & ~7;
    // Without an estimate the threshold comes from the resolution alone: 300 dpi gives 2 + 9 - 0 =
    // 11 rows, 600 dpi gives 4 + 18 - 8 = 14.
    b = dpi / 128 + dpi / 32 - c;
  }
  list.lineDistance = static_cast<int16_t>(d != 0 ? d : b);
  const int m = std::max(5, b - b / 4);
  if (list.slotCount < 2) return list.slotCount;
  auto score = [&](int diff) { return diff >= b ? 2 : diff >= m ? 1 : 0; };
  int kept = 1;
  for (int i = 2; i < list.slotCount; ++i) {
    RecogLongRun& K = list.run[kept];
    const RecogLongRun C = list.run[i];
    const int total = score(C.leftRow - K.leftRow) + score(C.rightRow - K.rightRow) + score(C.coreRow - K.coreRow);
    // Five of six points means two of the three distances reach b and the third at least m. The
    // replacement takes the kept slot, so the next candidate is measured against it.
    if (total < 5) {
      if (C.right - C.left > K.right - K.left) K = C;
    } else {
      list.run[++kept] = C;
    }
  }
  for (int i = kept + 1; i < list.slotCount; ++i) list.run[i] = RecogLongRun{};
  list.slotCount = static_cast<int16_t>(kept + 1);
  return list.slotCount;
}

// Derives the line spacing from the steps between neighbours, then drops candidates with no
// neighbour within reach. Fewer than two candidates leave an empty list with slotCount 0.
int FilterIsolatedCandidates(const StaffPage& p, RecogLongRunList& list) {
  const int u = p.u, S = p.S, dpi = p.dpi;
  const int g = std::max(u, 3);
  struct Bin {
    int value, count;
  };
  std::vector<Bin> bins;
  for (int k = 1; k + 1 < list.slotCount; ++k) {
    const RecogLongRun& a = list.run[k];
    const RecogLongRun& b = list.run[k + 1];
    const int dl = b.leftRow - a.leftRow, dr = b.rightRow - a.rightRow, dc = b.coreRow - a.coreRow;
    bool joined = false;
    for (Bin& bin : bins) {
      // Left, right and core steps must all fit the same bin, so a pair that is not roughly
      // parallel does not support a spacing.
      if (std::abs(dl - bin.value) <= g && std::abs(dr - bin.value) <= g && std::abs(dc - bin.value) <= g) {
        bin.value = ((dl + dr + dc + 1) / 3 + bin.value * bin.count) / (bin.count + 1);
        ++bin.count;
        joined = true;
        break;
      }
    }
    if (joined) continue;
    if (bins.size() >= 10) {
      size_t smallest = 0;
      for (size_t j = 1; j < bins.size(); ++j)
        if (bins[j].count < bins[smallest].count) smallest = j;
      // At most ten bins are held; the least supported one makes room for the new step.
      bins.erase(bins.begin() + static_cast<long>(smallest));
    }
    bins.push_back({(dl + dr + dc + 1) / 3, 1});
  }
  Bin best{0, 0}, second{0, 0};
  for (const Bin& b : bins) {
    if (b.count >= best.count) {
      second = best;
      best = b;
    } else if (b.count > second.count) {
      second = b;
    }
  }
  // A spacing needs at least five matching steps and must lie strictly between u and S.
  auto usable = [&](const Bin& b) { return b.count > 4 && u < b.value && b.value < S; };
  list.spacing = static_cast<int16_t>(usable(best) ? best.value : 0);
  if (usable(best) && usable(second)) list.minorSpacing = static_cast<int16_t>(std::min(best.value, second.value));

  const int gap = std::max<int>(list.spacing, dpi / 8) + dpi / 16;
  std::vector<RecogLongRun> c(list.run + 1, list.run + std::max<int>(1, list.slotCount));
  size_t first = 0;
  while (c.size() - first >= 2 && c[first + 1].coreRow - c[first].coreRow > gap) ++first;
  std::vector<RecogLongRun> kept;
  for (size_t i = first; i < c.size(); ++i) {
    const bool last = i + 1 == c.size();
    // Measured against the last candidate kept, not the one just before in the list, which may
    // have been dropped.
    const bool nearPred = !kept.empty() && std::abs(c[i].coreRow - kept.back().coreRow) <= gap;
    if (last) {
      // The last candidate has no successor to vouch for it, so it stays only if it is near a kept
      // one.
      if (nearPred) kept.push_back(c[i]);
      continue;
    }
    const bool nearSucc = std::abs(c[i + 1].coreRow - c[i].coreRow) <= gap;
    if (kept.empty() || nearPred || nearSucc) kept.push_back(c[i]);
  }
  for (int i = 1; i < kLongRunSlots; ++i) list.run[i] = RecogLongRun{};
  for (size_t i = 0; i < kept.size(); ++i) list.run[i + 1] = kept[i];
  list.slotCount = static_cast<int16_t>(kept.empty() ? 0 : kept.size() + 1);
  return list.slotCount;
}

}  // namespace cant::recog::staff
