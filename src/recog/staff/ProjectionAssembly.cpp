// Stave assembly of the projection algorithm: groups of evenly spaced long runs become stave
// sketches (one polyline per line), whose ends are followed to the stave's real ends, then
// written into the stave table.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "recog/staff/StaffInternal.h"

namespace cant::recog::staff {

namespace {

using Line = int16_t*;

// A sketch line is an array of 40 entries: entry 0 is the index of its first point, entry 1 the
// index just past its last, and x and y alternate between them. Moving either index adds or drops
// points without shifting the others.
int FirstX(const int16_t* l) { return l[l[0]]; }
int FirstY(const int16_t* l) { return l[l[0] + 1]; }
int LastX(const int16_t* l) { return l[l[1] - 2]; }
int LastY(const int16_t* l) { return l[l[1] - 1]; }
int CoreY(const int16_t* l) { return l[kCorePoint + 1]; }
// Entries 0 to 3 are the line's header, so points start at 4 or later. Two points at least are
// demanded because the end followers read an end together with its neighbour.
bool HasPoints(const int16_t* l) { return l[0] >= 4 && l[1] <= 40 && l[1] - l[0] >= 4; }

int16_t Clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// Slope from left to right in 1/1024 rows per column: 10 rows over 1000 columns give 655360 / 1000
// = 655, shifted to 10. The shift rounds down, so 10 rows upwards give -11. A vertical step yields
// 4095, far beyond the slopes accepted elsewhere.
int SlopeUnits(int xa, int ya, int xb, int yb) {
  const int dx = xb - xa;
  if (dx == 0) return 4095;
  return ((yb - ya) * 65536 / dx) >> 6;
}

// Turns a run into four points: left end, core left, core right, right end. An end within S / 2 of
// its core is pushed out by S, so that the end segment has a length to take a direction from. Both
// core points share one row, which keeps the middle segment level.
void CopyRunToSketchLine(Line line, const RecogLongRun& r, int S, int W) {
  std::memset(line, 0, 40 * sizeof(int16_t));
  int lx = r.left;
  if (std::abs(r.left - r.coreLeft) <= S / 2) lx -= S;
  int rx = r.right;
  if (std::abs(r.right - r.coreRight) <= S / 2) rx += S;
  line[0] = kSeedPoint;
  line[1] = kSeedPoint + 8;
  line[3] = Clamp16(RunSlope(r));
  const int16_t pts[8] = {Clamp16(std::clamp(lx, 0, W)), r.leftRow, r.coreLeft, r.coreRow,
                          r.coreRight,                    r.coreRow, Clamp16(std::clamp(rx, 0, W)), r.rightRow};
  for (int k = 0; k < 8; ++k) line[kSeedPoint + k] = pts[k];
}

// Traces rows from `first` until one gives a line in the band [X - L, X + 3L); the number of
// rows passed before it (`count` when none). The line is left in `found`.
int ProbeLineInRows(const StaffPage& p, int first, int count, int L, int X, RecogLongRun& found) {
  auto holder = std::make_unique<RecogLongRunList>();
  RecogLongRunList* scratch = holder.get();
  for (int k = 0; k < count; ++k) {
    const int row = first + k;
    // Rows off the page are passed over but still counted, so the result remains an offset from
    // the first row.
    if (row < 0 || row >= p.H) continue;
    int n = 0;
    // Slot 1 and the count start afresh for each row, so a line left by an earlier row cannot be
    // taken for this one's.
    scratch->run[1] = RecogLongRun{};
    TraceLineCandidate(p, row, *scratch, n, L, X);
    if (n == 1) {
      found = scratch->run[1];
      found.slope = static_cast<int16_t>(RunSlope(found));
      return k;
    }
  }
  return count;
}

// Rows by which two runs differ merely because the page slopes by m and their cores are not above
// each other. d is twice the distance of the core centres, hence the shift by 11 and not 10:
// centres 500 columns apart with m = 20 give (20000 + 1024) >> 11 = 10.
int SlopeCorrection(const RecogLongRun& a, const RecogLongRun& b, int m) {
  const int d = (b.coreLeft + b.coreRight) - (a.coreLeft + a.coreRight);
  int v = d * m;
  v += v > 0 ? 1024 : -1024;
  return v >> 11;
}

// Runs i and i + 1 seed entries 4 and 5, and the runs below them are chained on while their
// spacing fits. Then the image itself is searched for lines above and below the chain. The result
// is the number of list runs used, by which the caller steps on, or 0 when fewer than three
// fitted; lines found by probing are not counted.
int BuildStaveSketch(const StaffPage& p, int i, RecogStaveSketch& sk, RecogLongRunList& list) {
  const int u = p.u, S = p.S, dpi = p.dpi;
  const int runs = list.slotCount;
  if (i + 1 >= runs) return 0;
  int s0 = list.minorSpacing ? list.minorSpacing : list.lineDistance;
  int s1 = std::max(list.spacing + std::max(dpi / 64, 3), 2 * s0 + dpi / 64);

  // Local spacing below run i narrows the accepted range.
  {
    struct Bin {
      int value, count;
    };
    std::vector<Bin> bins;
    for (int j = i; j + 1 < runs && bins.size() < 20; ++j) {
      const int d = list.run[j + 1].leftRow - list.run[j].leftRow;
      // A gap this wide ends the group of runs, so the spacings of the next stave do not enter the
      // bins.
      if (d >= 2 * s1) break;
      Bin* hit = nullptr;
      for (Bin& b : bins)
        if (std::abs(b.value - d) <= u) {
          hit = &b;
          break;
        }
      if (hit) {
        // Running mean rounded to nearest: a bin of one gap of 20 that receives 21 becomes (20 +
        // 21 + 1) / 2 = 21.
        hit->value = (hit->value * hit->count + d + (hit->count + 1) / 2) / (hit->count + 1);
        ++hit->count;
        if (hit->count >= 5) break;
      } else {
        bins.push_back({d, 1});
      }
    }
    const Bin* full = nullptr;
    for (const Bin& b : bins)
      if (!full || b.count > full->count) full = &b;
    // At least four agreeing gaps are needed before the local spacing is trusted, and it can then
    // just narrow the range [s0, s1], not widen it.
    if (full && full->count > 3) {
      s0 = std::max(full->value - u, s0);
      s1 = std::min(s1, full->value + u);
    }
  }

  const RecogLongRun& a = list.run[i];
  const RecogLongRun& b = list.run[i + 1];
  // 63 units are a slope of about 1 in 16; steeper runs seed no stave. The two runs must also be
  // nearly parallel, with more tolerance when their ends lie more than 4S apart, since they then
  // cover different parts of the lines.
  if (std::abs(a.slope) > 63 || std::abs(b.slope) > 63) return 0;
  const bool apart = std::abs(a.left - b.left) > 4 * S || std::abs(a.right - b.right) > 4 * S;
  if (std::abs(a.slope - b.slope) >= (apart ? 9 : 5)) return 0;
  const int m = (a.slope + b.slope) / 2;
  int g = b.coreRow - a.coreRow - SlopeCorrection(a, b, m);

  sk = RecogStaveSketch{};
  CopyRunToSketchLine(sk.e[4], a, S, p.W);
  sk.e[4][2] = static_cast<int16_t>(i);
  CopyRunToSketchLine(sk.e[5], b, S, p.W);
  sk.e[5][2] = static_cast<int16_t>(i + 1);
  int next = 6, c = 2;
  RecogLongRun P = b;

  // A chain of evenly spaced lines longer than the sketch holds is a stave under a stack of
  // ledger lines (or of beams): once the sketch is full, a longer line below pushes the
  // first line out, so the stave's own lines are not cut off below the last entry. The
  // shorter end lines go later anyway when the sketch is trimmed to five lines.
  bool slid = false;
  auto makeRoom = [&](const RecogLongRun& r) {
    // Entries 4 to 13 take the chain. When all ten are used, entries 5 to 13 move to 4 to 12 and
    // entry 13 is freed, provided the new line is longer than the one pushed out; otherwise the
    // chain ends here.
    if (next <= 13) return true;
    if (LastX(sk.e[4]) - FirstX(sk.e[4]) >= r.right - r.left) return false;
    std::memmove(&sk.e[4][0], &sk.e[5][0], sizeof(sk.e[0]) * 9);
    std::fill(std::begin(sk.e[13]), std::end(sk.e[13]), int16_t{0});
    next = 13;
    slid = true;
    return true;
  };
  if (!(g < s0 || g > s1 + (u + 2) / 4)) {
    for (int j = i + 2; j < runs && next <= 14; ++j) {
      const RecogLongRun& r = list.run[j];
      // A run more than two gaps below the last accepted one ends the chain, since at most one
      // missing line is bridged.
      if (r.coreRow - P.coreRow > 2 * g + s0 / 4) break;
      if (std::abs(r.slope) > 63) break;
      const int raw = r.coreRow - P.coreRow;
      const int t = raw - SlopeCorrection(P, r, m);
      bool accept = false;
      // The usual case: a parallel run one gap further down, the page slope taken out. g follows
      // as the mean of old and new gap, so it adapts to slow changes of spacing down the stave.
      if (std::abs(r.slope - m) <= 15 && std::abs(t - g) <= s0 / 4 + 1) {
        g = (t + g) / 2;
        accept = true;
      } else if (std::abs(t - 2 * g) > s0 / 4 + 2) {
        // The slope-corrected gap fits neither one nor two spacings, so the plain row distance
        // gets a second chance, with a wider tolerance and no test of the slope.
        if (std::abs(raw - g) <= s0 / 2 + 1) {
          g = (t + g) / 2;
          accept = true;
        }
      } else {
        // The gap is about two spacings, so one line is probably missing from the list. It is
        // sought in the image around one gap below P, and gets run index -1 because it is no list
        // entry.
        RecogLongRun found;
        const int rows = s0 / 2 + 1;
        if (ProbeLineInRows(p, P.coreRow + g - s0 / 4, rows, S, p.W / 2, found) < rows) {
          if (!makeRoom(found)) break;
          CopyRunToSketchLine(sk.e[next], found, S, p.W);
          sk.e[next][2] = -1;
          ++next;
          // t spans two gaps and g one, so their sum is divided by three: g = 20 and t = 41 give
          // 20.
          g = (t + g) / 3;
          accept = true;
        } else if (t - g <= s0 / 2 + 1) {
          g = (t + g) / 2;
          accept = true;
        }
      }
      if (!accept) continue;
      if (!makeRoom(r)) break;
      CopyRunToSketchLine(sk.e[next], r, S, p.W);
      sk.e[next][2] = static_cast<int16_t>(j);
      ++next;
      ++c;
      // P moves on with accepted runs alone, so a stray run between two lines does not disturb the
      // gap measured to the next one.
      P = r;
    }
  }
  if (next == 6) {
    sk.firstLine() = sk.endLine() = sk.spacing() = 0;
    return 0;
  }
  sk.spacing() = static_cast<int16_t>(g);
  if (g <= 0) return 0;

  // Lines above and below that the middle band missed.
  int first = 4;
  // After a slide the lines above are the ones pushed out.
  for (int k = 3; k >= 1 && !slid; --k) {
    // The probe covers about s0 / 4 rows either side of one gap above the last line: with s0 = g =
    // 20 and a core row of 100, rows 75 to 86 are tried. The first miss ends the search, which
    // keeps the used entries contiguous.
    const int row = CoreY(sk.e[k + 1]) - s0 / 4 - g;
    if (row < u) break;
    RecogLongRun found;
    const int rows = s0 / 2 + 2;
    if (ProbeLineInRows(p, row, rows, S, p.W / 2, found) >= rows) break;
    CopyRunToSketchLine(sk.e[k], found, S, p.W);
    sk.e[k][2] = -1;
    first = k;
  }
  sk.firstLine() = static_cast<int16_t>(first);
  while (next < 11) {
    const int row = CoreY(sk.e[next - 1]) + g - s0 / 4;
    // Probing stops near the lower page edge, where the rows to be searched would run off the
    // page.
    if (row + s0 + 4 > p.H) break;
    RecogLongRun found;
    const int rows = s0 / 2 + 2;
    if (ProbeLineInRows(p, row, rows, S, p.W / 2, found) >= rows) break;
    CopyRunToSketchLine(sk.e[next], found, S, p.W);
    sk.e[next][2] = -1;
    ++next;
  }
  sk.endLine() = static_cast<int16_t>(next);
  return c > 2 ? c : 0;
}

// Groups the line ends of one side into the outermost column (main) and the next one inward
// (second), each with its count and a line of the group. Ends further inward than both are
// ignored. Left ends 100, 101, 80 with t = 2 give main 80 with count 1 and second 100 with count
// 2. The groups are not updated when lines move, so this must run again after each change of the
// ends.
void ClusterLineEnds(const StaffPage& p, RecogStaveSketch& sk, int side) {
  const int t = (p.u + 1) / 2 + 1;
  if (side == 0) {
    int mx = 32767, mc = 0, ml = 0, sx = 32767, sc = 0, sl = 0;
    for (int k = sk.firstLine(); k < sk.endLine(); ++k) {
      const int x = FirstX(sk.e[k]);
      if (std::abs(x - mx) <= t) {
        ++mc;
        ml = k;
      } else if (std::abs(x - sx) <= t) {
        ++sc;
        sl = k;
      } else if (x < mx - t) {
        // A new outermost end demotes the old main group to second, and the old second group is
        // forgotten.
        sx = mx, sc = mc, sl = ml;
        mx = x, mc = 1, ml = k;
      } else if (x < sx - t) {
        sx = x, sc = 1, sl = k;
      }
    }
    sk.leftMainX() = Clamp16(mx), sk.leftMainCount() = Clamp16(mc), sk.leftMainLine() = Clamp16(ml);
    sk.leftSecondX() = Clamp16(sx), sk.leftSecondCount() = Clamp16(sc), sk.leftSecondLine() = Clamp16(sl);
  } else {
    int mx = 0, mc = 0, ml = 0, sx = 0, sc = 0, sl = 0;
    for (int k = sk.firstLine(); k < sk.endLine(); ++k) {
      const int x = LastX(sk.e[k]);
      if (std::abs(x - mx) <= t) {
        ++mc;
      } else if (std::abs(x - sx) <= t) {
        ++sc;
      } else if (x > mx + t) {
        sx = mx, sc = mc, sl = ml;
        mx = x, mc = 1, ml = k;
      } else if (x > sx + t) {
        sx = x, sc = 1, sl = k;
      }
    }
    sk.rightMainX() = Clamp16(mx), sk.rightMainCount() = Clamp16(mc), sk.rightMainLine() = Clamp16(ml);
    sk.rightSecondX() = Clamp16(sx), sk.rightSecondCount() = Clamp16(sc), sk.rightSecondLine() = Clamp16(sl);
  }
}

// Builds a short level line one spacing from src as a starting piece for the end search. It reads
// src at the seed positions, not through its first-point index, so src must still hold its four
// original points; padding therefore comes before the lines are extended.
void MakeGuideLine(const StaffPage& p, Line dst, const int16_t* src, int dy) {
  std::memset(dst, 0, 40 * sizeof(int16_t));
  dst[0] = kSeedPoint;
  dst[1] = kSeedPoint + 8;
  dst[2] = -1;
  int ys[4];
  for (int k = 0; k < 4; ++k) ys[k] = src[kSeedPoint + 2 * k + 1];
  bool level = true;
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) level = level && std::abs(ys[a] - ys[b]) <= p.u;
  const int y = CoreY(src) + dy;
  int xs[4];
  const int s = std::abs(dy);
  // A level source puts the piece around the middle of the page, 4 |dy| columns long; otherwise it
  // stays at the source's core, because the row of a sloping line holds just near there.
  if (level) {
    xs[0] = p.W / 2 - 2 * s, xs[1] = p.W / 2 - s, xs[2] = p.W / 2 + s, xs[3] = p.W / 2 + 2 * s;
  } else {
    const int cl = src[kCorePoint], cr = src[kCorePoint + 2];
    xs[0] = cl - p.u, xs[1] = cl, xs[2] = cr, xs[3] = cr + p.u;
  }
  for (int k = 0; k < 4; ++k) {
    dst[kSeedPoint + 2 * k] = Clamp16(std::clamp(xs[k], 0, p.W));
    dst[kSeedPoint + 2 * k + 1] = Clamp16(y);
  }
}

// Trims the sketch to five lines by dropping the shorter of its two end lines, then, if asked,
// adds guide lines above and below up to seven. A guide that finds no real line to grow along
// stays short and is lost at the next trim.
void PadSketchLines(const StaffPage& p, RecogStaveSketch& sk, bool pad) {
  auto len = [&](int k) { return LastX(sk.e[k]) - FirstX(sk.e[k]); };
  while (sk.Lines() > 5) {
    const int f = sk.firstLine(), l = sk.endLine() - 1;
    // Six lines whose end lines start and end together are a tablature stave, not a stave
    // with a ledger or guide line: both end lines are kept.
    if (sk.Lines() == 6 && std::abs(FirstX(sk.e[f]) - FirstX(sk.e[l])) <= p.u &&
        std::abs(LastX(sk.e[f]) - LastX(sk.e[l])) <= p.u)
      break;
    // Equally long end lines give no hint which is false. With eight or more lines both can go, as
    // six still remain; with fewer, the lower one goes.
    if (len(f) == len(l) && sk.Lines() >= 8) {
      ++sk.firstLine();
      --sk.endLine();
    } else if (len(f) < len(l)) {
      ++sk.firstLine();
    } else {
      --sk.endLine();
    }
  }
  if (!pad) return;
  const int s = sk.spacing();
  if (s <= 0) return;
  // Each round adds one line above and one below where the entries and the page leave room, and a
  // round that adds nothing ends the loop. Five lines thus become seven with a candidate on either
  // side.
  while (sk.Lines() < 7) {
    bool added = false;
    const int f = sk.firstLine();
    if (f > 1 && CoreY(sk.e[f]) - s > p.u) {
      MakeGuideLine(p, sk.e[f - 1], sk.e[f], -s);
      --sk.firstLine();
      added = true;
    }
    if (sk.Lines() >= 7) break;
    const int l = sk.endLine() - 1;
    if (sk.endLine() < 12 && CoreY(sk.e[l]) + s < p.H - p.u) {
      MakeGuideLine(p, sk.e[l + 1], sk.e[l], s);
      ++sk.endLine();
      added = true;
    }
    if (!added) break;
  }
}

// Follows one end of a sketch line: the end point and its neighbour. True with the new end
// (x, y) when a continuation that keeps the line's direction was found.
bool FollowSketchLineEnd(const StaffPage& p, int endX, int endY, int nbX, int nbY, bool rightSide, int type,
                         int& newX, int& newY) {
  // Two searches start at the end point, one walking up the rows and one down. Whenever a row
  // holds black reaching further out, the end moves there and the same row is tried again;
  // otherwise the next row is taken. The steps are not reset by a success, so each search leaves
  // the starting row by at most rowsToLook rows in all. Every success moves x outward, which makes
  // the loop finite.
  const int u = p.u, S = p.S, dpi = p.dpi;
  const int S2 = type == 1 ? 2 * S : S;
  const int rowsToLook = dpi / 32 - dpi / 128;
  const int margin = dpi / 64;
  const int out = rightSide ? 1 : -1;
  int cx[2], cy[2];
  bool moved[2] = {false, false};
  for (int c = 0; c < 2; ++c) {
    const int dir = c == 0 ? -1 : 1;
    int x = endX, y = endY;
    int row = endY, steps = 0;
    while (row >= 0 && row < p.H) {
      const uint16_t* rec = p.Row(row);
      bool accepted = false;
      int end = 0;
      auto beyond = [&](int runEnd, int runLen) {
        // Just a run that reaches more than the margin past the current end counts as progress.
        const int outer = rightSide ? runEnd : runEnd - runLen;
        return rightSide ? outer > x + margin : outer < x - margin;
      };
      // First the run the end itself lies on, probed two columns inside it, since the end column
      // may already be white.
      int n = BlackRunAt(p, rec, x - 2 * out, end);
      if (n > margin && beyond(end, n)) {
        accepted = true;
      } else {
        // Then runs beyond a gap, each pair being the distance ahead and the length that must be
        // exceeded. A run a full S ahead must be longer than S, so that small marks beside the
        // stave are not taken for the line.
        const int probes[3][2] = {{S / 8, S / 2}, {S / 2, S / 2}, {S, S}};
        for (const auto& pr : probes) {
          n = MergedBlackRunAt(p, rec, x + out * pr[0], end);
          if (n > pr[1] && beyond(end, n)) {
            accepted = true;
            break;
          }
        }
      }
      if (accepted) {
        x = rightSide ? end : end - n;
        y = row;
        moved[c] = true;
        continue;
      }
      if (++steps > rowsToLook) break;
      row += dir;
    }
    cx[c] = x;
    cy[c] = y;
  }
  if (!moved[0] && !moved[1]) return false;
  // Both slopes are measured from left to right on either side, so old and new directions compare
  // with the same sign.
  const int oldSlope = rightSide ? SlopeUnits(nbX, nbY, endX, endY) : SlopeUnits(endX, endY, nbX, nbY);
  bool ok[2];
  for (int c = 0; c < 2; ++c) {
    if (!moved[c]) {
      ok[c] = false;
      continue;
    }
    int s;
    // A shift of no more than u columns is too short to give a direction; 4095 makes the
    // comparison below turn it down.
    if (std::abs(cx[c] - endX) <= u) s = 4095;
    else s = rightSide ? SlopeUnits(endX, endY, cx[c], cy[c]) : SlopeUnits(cx[c], cy[c], endX, endY);
    const int d = std::abs(s - oldSlope);
    // A change of direction under 15 units passes; one under 63 needs a gain of more than S2
    // columns, as a long piece is better evidence for a bend.
    ok[c] = d < 15 || (d < 63 && std::abs(cx[c] - endX) > S2);
  }
  auto further = [&](int a, int b) { return rightSide ? cx[a] >= cx[b] : cx[a] <= cx[b]; };
  int pick = -1;
  if (ok[0] && ok[1]) {
    pick = (rightSide ? cx[0] > cx[1] : cx[0] < cx[1]) ? 0 : 1;
  } else if (ok[0] || ok[1]) {
    // A lone acceptable candidate must reach at least as far as the other one. If the rejected
    // search got further out, the end is left where it was.
    const int a = ok[0] ? 0 : 1;
    if (further(a, 1 - a)) pick = a;
  }
  if (pick < 0) return false;
  newX = cx[pick];
  newY = cy[pick];
  return true;
}

// Follows each line's end outwards for up to nine steps, either moving the end point or adding a
// new one before or after it. Neither the end groups nor the other lines are touched, so the
// caller has to cluster the ends again.
void ExtendSketchLines(const StaffPage& p, RecogStaveSketch& sk, int type, int side) {
  const int S = p.S, u = p.u, dpi = p.dpi;
  for (int k = sk.firstLine(); k < sk.endLine(); ++k) {
    Line l = sk.e[k];
    if (!HasPoints(l)) continue;
    if (side == 0) {
      if (FirstX(l) <= dpi / 128 + dpi / 64) continue;
      for (int round = 0; round < 9; ++round) {
        const int fp = l[0];
        const int x1 = l[fp], y1 = l[fp + 1], x2 = l[fp + 2], y2 = l[fp + 3];
        int nx, ny;
        if (!FollowSketchLineEnd(p, x1, y1, x2, y2, false, type, nx, ny)) break;
        bool addPoint = false;
        // A first point can be added in front just while the index is above 4, as the header lies
        // below. Without a new point the old end point is moved outwards.
        if (x1 - nx > S && fp > 4) {
          const double s1 = x2 != x1 ? double(y2 - y1) / (x2 - x1) : 0.0;
          const double s2 = x2 != nx ? double(y1 - ny) / (x2 - nx) : 0.0;
          addPoint = std::fabs(s1) > std::fabs(s1 - s2);
        }
        if (addPoint) l[0] = static_cast<int16_t>(fp - 2);
        l[l[0]] = Clamp16(nx);
        l[l[0] + 1] = Clamp16(ny);
        if (nx >= x1) break;
      }
    } else {
      for (int round = 0; round < 9; ++round) {
        const int ep = l[1];
        const int x1 = l[ep - 2], y1 = l[ep - 1], x0 = l[ep - 4], y0 = l[ep - 3];
        int nx, ny;
        if (!FollowSketchLineEnd(p, x1, y1, x0, y0, true, type, nx, ny)) break;
        // A gain of at least u columns adds a point and keeps the old end as a bend, as long as
        // the array has room.
        if (nx - x1 >= u && ep < 40) l[1] = static_cast<int16_t>(ep + 2);
        l[l[1] - 2] = Clamp16(nx);
        l[l[1] - 1] = Clamp16(ny);
        if (nx <= x1) break;
      }
    }
  }
}

// Finds the band of a line in a row profile near `start` (window rows). Band length, 0 when
// none (start 0 then); `start` receives the band's first row, `peak` its largest count.
int FindRowBand(const StaffPage& p, int& start, int& peak, int v, int M, int A, const std::vector<int16_t>& prof) {
  // The threshold starts just under the profile's peak and falls by v / 2 until a row near the
  // expected place exceeds it. It stops above A + v / 2, so the general blackness of the window is
  // not taken for a line.
  const int u = p.u;
  const int n = static_cast<int>(prof.size());
  int T = u > 1 ? M - 2 * u : M - 4;
  const int step = std::max(1, v / 2);
  while (8 * v >= T && T > A + v / 2) {
    // Rows are tried outwards from the expected one: start = 10 and v = 5 test 13, 14, 12, 15, 11.
    // The nearest row above the threshold wins, not the darkest.
    const int from = start + (v + 1) / 2;
    int hit = -1;
    for (int k = 0; k < std::max(1, v); ++k) {
      const int off = (k + 1) / 2 * ((k & 1) ? 1 : -1);
      const int r = from + off;
      if (r >= 0 && r < n && prof[static_cast<size_t>(r)] > T) {
        hit = r;
        break;
      }
    }
    if (hit >= 0) {
      // The band is all neighbouring rows above the same threshold, so its first row and length
      // depend on how far the threshold had to fall.
      int a = hit, b = hit;
      while (a > 0 && prof[static_cast<size_t>(a - 1)] > T) --a;
      while (b + 1 < n && prof[static_cast<size_t>(b + 1)] > T) ++b;
      peak = 0;
      for (int r = a; r <= b; ++r) peak = std::max<int>(peak, prof[static_cast<size_t>(r)]);
      start = a;
      return b - a + 1;
    }
    if (v / 2 >= T) break;
    T -= step;
  }
  start = 0;
  peak = 0;
  return 0;
}

// Finds the column where the lines stop: outwards from pos to the first column with fewer than t
// black pixels, or, when pos is already in such a column, back inwards to the innermost one of
// that run. The result stays inside the profile.
int SkipLowColumns(const StaffPage& p, int pos, bool rightSide, const Profile& cols) {
  const int t = std::max(p.u, 2);
  const int lo = cols.origin, hi = cols.End() - 1;
  pos = std::clamp(pos, lo, hi);
  const int step = rightSide ? 1 : -1;
  const int from = pos;
  while (pos >= lo && pos <= hi && cols.At(pos) >= t) pos += step;
  pos = std::clamp(pos, lo, hi);
  // Started inside the low run (the lines stop further in): its innermost column.
  if (pos == from)
    while (pos - step >= lo && pos - step <= hi && cols.At(pos - step) < t) pos -= step;
  return pos;
}

// Looks for the column where the lines stop inside the window; 1 with the new end.
int ImproveEnds(const StaffPage& p, RecogStaveSketch& sk, int& outX, Window& w, bool rightSide) {
  const int v = sk.spacing();
  // The column counts are taken before the window grows by half a spacing at top and bottom, so
  // they cover the window as it was passed in.
  const Profile cols = ColumnProfile(p, w);
  w = ClipWindow(p, w.left, w.top - v / 2, w.right, w.bottom + v / 2);
  bool low = false;
  for (int16_t c : cols.v) low = low || c < p.u;
  // No column is nearly white, so the lines run through the whole window: its outer edge is
  // reported and the sketch stays unchanged.
  if (!low || cols.v.empty()) {
    outX = rightSide ? w.right : w.left;
    return 0;
  }
  const int from = rightSide ? sk.rightMainX() - v : sk.leftMainX() + v;
  const int nx = SkipLowColumns(p, from, rightSide, cols);
  if (rightSide) {
    // The lines stop inside the main end, so whatever reached that far was not the stave. The
    // second group becomes the main one, and its line receives the new end.
    if (sk.rightMainX() > nx && sk.rightSecondCount() > 0) {
      std::swap(sk.rightMainX(), sk.rightSecondX());
      std::swap(sk.rightMainCount(), sk.rightSecondCount());
      std::swap(sk.rightMainLine(), sk.rightSecondLine());
    }
    Line l = sk.e[std::clamp<int>(sk.rightMainLine(), 1, 14)];
    if (HasPoints(l)) l[l[1] - 2] = Clamp16(nx);
    sk.rightMainX() = Clamp16(nx);
    // The window is placed again to end two spacings beyond the new end and to be at least 8v
    // wide: nx = 1000, v = 20 and a left edge of 900 give columns 880 to 1040.
    const int r = nx + 2 * v;
    w = ClipWindow(p, r - std::max(8 * v, r - w.left), w.top, r, w.bottom);
  } else {
    if (sk.leftMainX() < nx && sk.leftSecondCount() > 0) {
      std::swap(sk.leftMainX(), sk.leftSecondX());
      std::swap(sk.leftMainCount(), sk.leftSecondCount());
      std::swap(sk.leftMainLine(), sk.leftSecondLine());
    }
    Line l = sk.e[std::clamp<int>(sk.leftMainLine(), 1, 14)];
    if (HasPoints(l)) l[l[0]] = Clamp16(nx);
    sk.leftMainX() = Clamp16(nx);
    const int left = nx - 2 * v;
    w = ClipWindow(p, left, w.top, left + std::max(8 * v, w.right - left), w.bottom);
  }
  outX = nx;
  return 1;
}

// Measures the rows at one end of the stave: moves every line's end out to where the lines
// still run, or reports that the end is reached (1).
int ReachStaveEnds(const StaffPage& p, RecogStaveSketch& sk, int mode, int side) {
  // Returns 1 when there is nothing more to gain, 0 when another round may help. Mode 0 uses a
  // window lying mostly inside the stave; mode 1 first places it at the column where the lines
  // stop. In either mode the row profile shows where each line lies and how far the weakest one
  // runs.
  const int u = p.u;
  const int v = sk.spacing();
  const bool right = side != 0;
  if (v <= 0 || sk.Lines() <= 0) return 1;
  const int R = std::clamp<int>(right ? sk.rightMainLine() : sk.leftMainLine(), sk.firstLine(), sk.endLine() - 1);
  Line lr = sk.e[R];
  if (!HasPoints(lr)) return 1;
  const int x = right ? LastX(lr) : FirstX(lr);
  const int y = right ? LastY(lr) : FirstY(lr);
  // The window spans 8v columns around the end. In mode 0 it moves inwards by 2v, so on the right
  // it covers x - 6v to x + 2v.
  int wl = x - 4 * v, wr = x + 4 * v;
  if (mode == 0) {
    wl += right ? -2 * v : 2 * v;
    wr += right ? -2 * v : 2 * v;
  }
  // Two spacings are left free above the first line and below the last, counted from the reference
  // line R.
  Window w = ClipWindow(p, wl, y - v * (R - sk.firstLine() + 2), wr, y + v * (sk.endLine() - R + 1));
  if (w.Empty()) return 1;
  int improvedX = x;
  if (mode == 1) {
    ImproveEnds(p, sk, improvedX, w, right);
    w = ClipWindow(p, w.left, w.top - v / 2, w.right, w.bottom + v / 2);
    if (w.Empty()) return 1;
  }
  const Profile rows = RowProfile(p, w);
  const int M = rows.max;
  const int A = rows.mean - rows.min / 4;

  struct Found {
    int line, start, peak;
  };
  std::vector<Found> found;
  const int n = static_cast<int>(rows.v.size());
  {
    // The starting row is set back by half a spacing because the band search begins half a spacing
    // after it.
    int st = y - w.top - v / 2, pk = 0;
    int expected = st;
    if (FindRowBand(p, st, pk, v, M, A, rows.v) > 0) found.push_back({R, st, pk});
    else st = expected + v / 2;
    // Lines are followed one spacing at a time from R upwards and then downwards. A line that is
    // not found leaves its expected row as the base, so the next one is still sought in the right
    // place.
    int base = st;
    for (int k = R - 1; k >= sk.firstLine(); --k) {
      // The search runs half a spacing either side of its start + (v + 1) / 2.
      int s = base - v - v / 2;
      if (s + v < 0) break;
      const int e0 = s;
      if (FindRowBand(p, s, pk, v, M, A, rows.v) > 0) found.push_back({k, s, pk});
      else s = e0 + v / 2;
      base = s;
    }
    base = st;
    for (int k = R + 1; k < sk.endLine(); ++k) {
      int s = base + v - v / 2;
      if (s >= n) break;
      const int e0 = s;
      if (FindRowBand(p, s, pk, v, M, A, rows.v) > 0) found.push_back({k, s, pk});
      else s = e0 + v / 2;
      base = s;
    }
  }
  if (mode == 0 && found.size() > 5) {
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.line < b.line; });
    // In mode 0 surplus end lines go, the weaker first. If both end lines are about equally
    // strong, within u, all are kept, so a true six-line stave is not cut.
    while (found.size() > 5) {
      const int d = found.front().peak - found.back().peak;
      if (std::abs(d) <= u) break;
      if (d < 0) found.erase(found.begin());
      else found.pop_back();
    }
  }
  int minPeak = 32767;
  long long sumPeak = 0;
  for (const Found& f : found) {
    minPeak = std::min(minPeak, f.peak);
    sumPeak += f.peak;
  }
  if (found.empty()) minPeak = 0;
  // The lines enter from the window's inner edge, so the weakest peak tells how far all of them
  // run: a right-hand window starting at column 800 with a smallest peak of 120 gives E = 920.
  int E = right ? w.left + minPeak : w.right - minPeak;
  if (mode == 1) {
    const Profile cols = ColumnProfile(p, w);
    bool allDark = !cols.v.empty();
    for (int16_t c : cols.v) allDark = allDark && 2 * c > 3 * u;
    // Every column is darker than one and a half times u, so the lines do not end here and the
    // window's outer edge becomes the target.
    if (allDark) E = right ? w.right : w.left;
  }
  int J, result;
  if (std::abs(E - x) > u) {
    const bool outward = right ? E > x : E < x;
    // An end is moved outwards to E but not pulled back to it: if the lines seem to stop earlier,
    // the old column stays and just the rows are updated.
    J = outward ? E : x;
    result = -1;
  } else {
    J = mode == 1 ? improvedX : x;
    result = 0;
  }
  const int lines = sk.Lines();
  // The finding is rejected when the average line fills less than half of the window, when a mode
  // 0 window touches the page edge, or when lines are missing: on the right none may be, on the
  // left two.
  bool fail = found.empty() ||
              sumPeak / static_cast<long long>(found.size()) < (std::min(8 * v, w.Width()) + 1) / 2;
  if (mode == 0) fail = fail || (right ? w.right >= p.W - u : w.left <= u);
  fail = fail || static_cast<int>(found.size()) < (right ? lines : lines - 2);
  // A rejected finding changes no line. It ends the search if E agreed with the old end and
  // otherwise asks for another round.
  if (fail) return std::max(0, result + 1);

  // Few lines were found at the left although the first segment is very long, so the end may lie
  // too far out. Over 17v the first point moves 16v inwards along its segment; between 16v and 17v
  // it is dropped if another segment remains. The 0 returned lets the next round measure there.
  if (mode == 1 && !right && found.size() <= 4) {
    const int fp = lr[0];
    const int segR = lr[fp + 2] - lr[fp];
    if (segR > 16 * v) {
      for (const Found& f : found) {
        Line l = sk.e[f.line];
        if (!HasPoints(l)) continue;
        const int q = l[0];
        if (segR > 17 * v) {
          const int x0 = l[q], y0 = l[q + 1], x1 = l[q + 2], y1 = l[q + 3];
          const int nx = x0 + 16 * v;
          const int ny = x1 != x0 ? y0 + (y1 - y0) * (nx - x0) / (x1 - x0) : y0;
          l[q] = Clamp16(nx);
          l[q + 1] = Clamp16(ny);
        } else if (l[1] - q > 4) {
          l[0] = static_cast<int16_t>(q + 2);
        }
      }
      return 0;
    }
  }
  for (const Found& f : found) {
    Line l = sk.e[f.line];
    if (!HasPoints(l)) continue;
    const int row = w.top + f.start;
    if (right) {
      // A row more than about half a spacing from the old end means the line had strayed to
      // something else. The end index goes back to a fixed entry, so the strayed points do not
      // bend the line.
      if (std::abs(row - LastY(l)) > (v - 1) / 2 && l[0] <= 24) l[1] = 26;
      l[l[1] - 2] = Clamp16(J);
      l[l[1] - 1] = Clamp16(row);
    } else {
      if (std::abs(row - FirstY(l)) > (v - 1) / 2 && l[1] >= 20) l[0] = kSeedPoint;
      l[l[0]] = Clamp16(J);
      l[l[0] + 1] = Clamp16(row);
    }
  }
  return std::max(0, result);
}

}  // namespace

// Row of a sketch line at column x, interpolated between its points. Beyond either end the end's
// row is held, and a line without points gives 0. The core segment returns its first row without
// interpolation.
int SketchLineYAt(const int16_t* line, int x) {
  if (!HasPoints(line)) return 0;
  const int fp = line[0], ep = line[1];
  if (x <= line[fp]) return line[fp + 1];
  if (x >= line[ep - 2]) return line[ep - 1];
  for (int k = fp; k + 2 < ep; k += 2) {
    const int x0 = line[k], x1 = line[k + 2];
    if (x >= x0 && x <= x1) {
      const int y0 = line[k + 1], y1 = line[k + 3];
      if (k == kCorePoint) return y0;
      if (x1 == x0) return y0;
      return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    }
  }
  return line[ep - 1];
}

// Turns a finished sketch into a table record with lines sampled at 3 to 9 columns. All tests come
// before the store, so a refused sketch leaves the table and its counters as they were.
bool AppendStaveRecord(const StaffPage& p, RecogStaveTable& table, RecogStaveSketch& sk) {
  if (table.currentStave < 0 || table.currentStave >= kMaxStaves) return false;
  const int lines = sk.Lines();
  if (lines <= 0 || lines > 6) return false;
  const int spacing = sk.spacing();
  // The outermost group counts just when it has more lines than the one further in; otherwise a
  // single overlong line would widen the whole stave.
  const int left = sk.leftSecondCount() >= sk.leftMainCount() && sk.leftSecondCount() > 0 ? sk.leftSecondX()
                                                                                           : sk.leftMainX();
  const int right = sk.rightSecondCount() >= sk.rightMainCount() && sk.rightSecondCount() > 0 ? sk.rightSecondX()
                                                                                               : sk.rightMainX();
  if (right - left < p.W / 8) return false;
  int k = 0;
  for (int l = sk.firstLine(); l < sk.endLine(); ++l) k = std::max(k, sk.e[l][1] - sk.e[l][0]);
  // The number of samples follows the line with the most points: four points are 8 entries, so h =
  // 2 and there are 5 samples.
  const int h = std::min(4, std::max(1, k / 4));
  const int count = 2 * h + 1;
  const int o = (right - left) >> h;
  int xs[kMaxStaveSamples];
  for (int j = 0; j < h; ++j) {
    // The offsets double inwards, which puts more samples near the ends: columns 100 to 1700 with
    // h = 3 give 100, 300, 500, 900, 1300, 1500, 1700.
    const int off = j == 0 ? 0 : o << (j - 1);
    xs[j] = left + off;
    xs[count - 1 - j] = right - off;
  }
  xs[h] = (left + right) / 2;

  RecogStaveRecord rec{};
  rec.lineSpacing = spacing;
  rec.left = left;
  rec.right = right;
  rec.sampleCount = count;
  for (int s = 0; s < count; ++s) {
    CStaveLineSet& set = rec.samples[s];
    set.x = xs[s];
    set.lineCount = lines;
    for (int l = 0; l < lines; ++l) {
      const int16_t* line = sk.e[sk.firstLine() + l];
      // The outer samples take each line's own end row, even where that line stops short of or
      // beyond the common left or right column.
      set.lineY[l] = s == 0 ? FirstY(line) : s == count - 1 ? LastY(line) : SketchLineYAt(line, xs[s]);
    }
  }
  // The sketch's spacing is a running mean of integer steps that drifts low; the record
  // carries the spacing of the lines it holds, rounded.
  if (lines > 1) {
    long long span = 0;
    for (int s = 0; s < count; ++s) span += rec.samples[s].lineY[lines - 1] - rec.samples[s].lineY[0];
    // Mean over all samples of the stave's height per gap, rounded: five samples of five lines,
    // each 82 rows high, give (410 + 10) / 20 = 21.
    const long long den = static_cast<long long>(count) * (lines - 1);
    rec.lineSpacing = static_cast<int32_t>((span + den / 2) / den);
  }
  const int minGap = std::min((spacing + 1) / 2, 2 * p.u);
  int blots = 0;
  for (int s = 0; s < count; ++s) {
    const CStaveLineSet& set = rec.samples[s];
    for (int l = 0; l + 1 < lines; ++l)
      if (set.lineY[l + 1] - set.lineY[l] < minGap) return false;
    if (s == 0 || s == count - 1) continue;
    const int height = set.lineY[lines - 1] - set.lineY[0];
    if (height >= 2000) return false;
    // The box around an inner sample reaches one stave height to either side, but not past the
    // neighbouring samples.
    const int x0 = std::max(rec.samples[s - 1].x, set.x - height);
    const int x1 = std::min(rec.samples[s + 1].x, set.x + height);
    const Window w = ClipWindow(p, x0, set.lineY[0], x1, set.lineY[lines - 1] + 1);
    if (w.Empty()) continue;
    const long long area = static_cast<long long>(w.Width()) * w.Height();
    // More than nine tenths black is a blot or picture and not music.
    if (p.BlackInBox(w.left, w.top, w.right, w.bottom) > area * 9 / 10) ++blots;
  }
  // With up to five samples a single blot refuses the stave; with nine it takes five of the seven
  // inner ones.
  if (blots > 0 && blots >= count - 4) return false;
  table.staves[table.currentStave] = rec;
  ++table.currentStave;
  ++table.staveCount;
  return true;
}


// Per column of [left, right), the shortest vertical black run through a row within t of
// `dy` rows off `line` (0 where there is none).
std::vector<int> CrossingRuns(const StaffPage& p, const int16_t* line, int dy, int t, int left, int right) {
  // Columns off the page are left out, so the result can be shorter than right - left; the caller
  // checks its size for that.
  std::vector<int> runs;
  for (int x = std::max(left, 0); x < std::min(right, p.W); ++x) {
    const int y = SketchLineYAt(line, x) + dy;
    int best = 0;
    for (int r = y - t; r <= y + t; ++r) {
      int end = 0;
      const int n = BlackRunAt(p, p.Column(x), r, end);
      // The shortest run is kept, so a column counts as crossing a thin line even if something
      // thick lies within the same few rows.
      if (n > 0 && (best == 0 || n < best)) best = n;
    }
    runs.push_back(best);
  }
  return runs;
}

// The sixth line of a tablature stave that carries fret numbers, each on a white ground,
// breaks into pieces too short to become a long run. The guide line the pad put one spacing
// beyond the five long lines is that line when it runs across the 2S of the stave's start
// (where the clef stands: never ledger lines) as thin as its neighbour line there (not a
// beam or the clef); it then takes its neighbour's full extent, so that the trim keeps the
// six. The line's entry and its offset from its neighbour (the next entry inward); entry 0
// when there is none.
struct SixthLine {
  int entry = 0, dy = 0;
};

// The confirmed line follows its neighbour: the end searches read the fret numbers on it.
void FollowNeighbour(RecogStaveSketch& sk, int q, const int16_t* nb, int dy) {
  // The neighbour's indices come along with its points, so both lines have the same ends; just the
  // rows are shifted.
  std::memcpy(sk.e[q], nb, 40 * sizeof(int16_t));
  sk.e[q][2] = -1;
  for (int k = nb[0]; k + 1 < nb[1]; k += 2) sk.e[q][k + 1] = Clamp16(nb[k + 1] + dy);
}

// Needs exactly five long lines in consecutive entries, long meaning at least half the longest,
// and a guide entry next to them. It must therefore run after the padding and before the next
// trim, which would remove the short guide.
SixthLine ConfirmSixthLine(const StaffPage& p, RecogStaveSketch& sk) {
  const int v = sk.spacing();
  if (v <= 0) return {};
  int longest = 0;
  for (int q = sk.firstLine(); q < sk.endLine(); ++q) longest = std::max(longest, LastX(sk.e[q]) - FirstX(sk.e[q]));
  int a = -1, b = -1, count = 0;
  for (int q = sk.firstLine(); q < sk.endLine(); ++q) {
    if (!HasPoints(sk.e[q]) || 2 * (LastX(sk.e[q]) - FirstX(sk.e[q])) < longest) continue;
    if (a < 0) a = q;
    b = q;
    ++count;
  }
  if (count != 5 || b - a != 4) return {};
  const int t = std::max(1, (p.u + 1) / 2);
  auto isLine = [&](const int16_t* nb, int dy) {
    const int l = FirstX(nb), r = LastX(nb);
    {
      const int x0 = l, x1 = x0 + 2 * p.S;
      if (x1 > r) return false;
      // As thick as the neighbour line there, give or take t rows.
      std::vector<int> own = CrossingRuns(p, nb, 0, t, x0, x1);
      if (own.size() != static_cast<size_t>(x1 - x0)) return false;  // off the page
      std::sort(own.begin(), own.end());
      // The median thickness is used because notes or the clef on the neighbour line thicken some
      // of its columns.
      const int thick = own[own.size() / 2];
      if (thick <= 0) return false;
      int thin = 0;
      for (const int n : CrossingRuns(p, nb, dy, t, x0, x1)) thin += n > 0 && n <= thick + t ? 1 : 0;
      // At least 95 percent of the columns must be thin: of 40 columns, 38.
      return 20 * thin >= 19 * (x1 - x0);
    }
  };
  // The line above is tried first, and the one below just when that fails, so no more than six
  // lines result.
  if (a > sk.firstLine() && isLine(sk.e[a], -v)) {
    FollowNeighbour(sk, a - 1, sk.e[a], -v);
    return {a - 1, -v};
  }
  if (b + 1 < sk.endLine() && isLine(sk.e[b], v)) {
    FollowNeighbour(sk, b + 1, sk.e[b], v);
    return {b + 1, v};
  }
  return {};
}

// Walks down the run list, builds a sketch at each possible first line, settles its ends and
// appends it to the table. Steps that move line ends are followed by a new clustering, because the
// end search and the final record read the groups. The passes over the whole table come last, once
// all staves are in it.
int AssembleStaves(const StaffPage& p, RecogLongRunList& list, IRecogBarStrokeTest* bars) {
  RecogStaveTable& table = *p.ctx.staveTable;
  const int S = p.S;
  auto& work = p.ctx.staveWork;
  std::fill(work.begin(), work.end(), int16_t{0});
  table.Clear();
  // Sketch building compares these slopes, so they are computed for all runs first. Slot 0 of the
  // list is not used.
  for (int i = 1; i < list.slotCount; ++i) list.run[i].slope = static_cast<int16_t>(RunSlope(list.run[i]));
  int n = 1, b = 0, i = 1;
  auto sketch = std::make_unique<RecogStaveSketch>();
  RecogStaveSketch& sk = *sketch;
  while (list.slotCount > 3 && i < list.slotCount - 2) {
    // b is the core row of the last run dealt with; a run less than three quarters of S below it
    // cannot start another stave.
    if (list.run[i].coreRow - b < S - S / 4) {
      ++i;
      continue;
    }
    sk = RecogStaveSketch{};
    const int d = BuildStaveSketch(p, i, sk, list);
    if (d == 0) {
      ++i;
      continue;
    }
    ClusterLineEnds(p, sk, 0);
    ClusterLineEnds(p, sk, 1);
    PadSketchLines(p, sk, true);
    ExtendSketchLines(p, sk, 1, 0);
    ClusterLineEnds(p, sk, 0);
    ExtendSketchLines(p, sk, 1, 1);
    ClusterLineEnds(p, sk, 1);
    const SixthLine sixth = ConfirmSixthLine(p, sk);
    // The confirmed line keeps to its neighbour whenever the lines' ends have moved.
    auto keepSixth = [&]() {
      if (sixth.entry < sk.firstLine() || sixth.entry >= sk.endLine()) return;
      const int nb = sixth.dy < 0 ? sixth.entry + 1 : sixth.entry - 1;
      if (nb >= sk.firstLine() && nb < sk.endLine()) FollowNeighbour(sk, sixth.entry, sk.e[nb], sixth.dy);
    };
    PadSketchLines(p, sk, false);
    const int eL = ReachStaveEnds(p, sk, 0, 0);
    ExtendSketchLines(p, sk, 1, 0);
    ClusterLineEnds(p, sk, 0);
    const int eR = ReachStaveEnds(p, sk, 0, 1);
    ExtendSketchLines(p, sk, 1, 1);
    ClusterLineEnds(p, sk, 1);
    // The trim that follows compares the ends of the outer lines, so the sixth line must take over
    // its neighbour's new ends before it.
    keepSixth();
    PadSketchLines(p, sk, false);
    ClusterLineEnds(p, sk, 0);
    ClusterLineEnds(p, sk, 1);
    for (int side = 0; side < 2; ++side) {
      auto mainX = [&]() -> int { return side == 0 ? sk.leftMainX() : sk.rightMainX(); };
      // Just a side whose first measurement asked for more is pursued in mode 0. Mode 1 then runs
      // on both sides, each loop ending after five rounds or as soon as the main end stands still.
      if ((side == 0 ? eL : eR) == 0) {
        for (int r = 0; r < 5; ++r) {
          const int before = mainX();
          ExtendSketchLines(p, sk, 1, side);
          const int e = ReachStaveEnds(p, sk, 0, side);
          ClusterLineEnds(p, sk, side);
          if (e == 1 || mainX() == before) break;
        }
      }
      for (int r = 0; r < 5; ++r) {
        const int before = mainX();
        const int e = ReachStaveEnds(p, sk, 1, side);
        ClusterLineEnds(p, sk, side);
        if (e == 1 || mainX() == before) break;
      }
    }
    keepSixth();
    if (n > kMaxStaves) {
      p.ctx.WarnStaveLimit();
      break;
    }
    // A copy of the sketch goes to the work buffer at 600 entries per stave number, if it fits.
    // Numbers start at 1, which leaves the first block free for the count written at the end.
    const size_t at = static_cast<size_t>(n) * 600;
    if (at + 600 <= work.size()) std::memcpy(work.data() + at, &sk, sizeof sk);
    PadSketchLines(p, sk, false);
    if (AppendStaveRecord(p, table, sk)) {
      ++n;
      // An accepted stave consumes its d runs: with i = 3 and d = 5, i becomes 7 and the loop goes
      // on at run 8. After a refusal just one run is passed, so a later line may still start the
      // stave.
      i = i + d - 1;
    }
    b = list.run[std::min<int>(i, list.slotCount - 1)].coreRow;
    ++i;
  }
  RefineStaveEnds(p, table);
  const bool r = GetSystems(p, table, bars);
  DropRepeatedSamples(table);
  EstimatePageSkew(table, p.S);
  SplitSystemsAtGaps(p, table);
  // n is the next free stave number, one more than the staves stored.
  if (work.size() >= 2) work[0] = work[1] = static_cast<int16_t>(n);
  return r ? n - 1 : 0;
}

}  // namespace cant::recog::staff

namespace cant::recog {

using namespace staff;

// Finds long line candidates, cleans them in several passes and assembles staves from them. True
// means that candidates were found, not that a stave was stored, since the result of the assembly
// is not looked at.
bool DetectStavesByProjection(CRecogPageContext& ctx, IRecogBarStrokeTest* bars) {
  if (!ctx.staveTable) return false;
  const StaffPage p(ctx);
  std::unique_ptr<RecogLongRunList> list;
  try {
    ctx.staveWork.assign(kStaveWorkBytes / 2, 0);
  } catch (const std::bad_alloc&) {
    ShowStaffMessage(ctx, "Memory", "", RecogMessageIcon::Error);
    return false;
  }
  try {
    list = std::make_unique<RecogLongRunList>();
  } catch (const std::bad_alloc&) {
    ShowStaffMessage(ctx, "Can't allocate memory for longRuns", "MESSAGE", RecogMessageIcon::None);
    // Assigning a new container with the same allocator gives the memory back, where clearing
    // could keep the capacity.
    ctx.staveWork = decltype(ctx.staveWork)(ctx.staveWork.get_allocator());
    return false;
  }
  bool ok = false;
  if (FindLineCandidates(p, *list) >= 1) {
    ExtendCandidateEnds(p, *list, 3);
    // A mild limit of an eighth of the mean comes before merging, so that broken pieces of one
    // line survive to be joined.
    DropShortCandidates(*list, list->meanLength >> 3);
    MergeCandidatesOfOneLine(p, *list);
    ExtendCandidateEnds(p, *list, 3);
    ExtendCandidateEnds(p, *list, 3);
    const int mean = list->meanLength;
    // After merging the limit is stricter, the more so the longer the lines are: on a page 2400
    // wide, a mean of 1000 drops runs under 200, 1500 those under 500, and 1800 those under 900.
    const int k = mean < p.W / 2 ? 5 : mean < 2 * p.W / 3 ? 3 : 2;
    DropShortCandidates(*list, mean / k);
    FilterIsolatedCandidates(p, *list);
    AssembleStaves(p, *list, bars);
    // While staves were appended, currentStave was the next slot to write. It now goes back to the
    // first stave, with currentRecord set to match.
    ctx.staveTable->currentStave = 0;
    ctx.staveTable->currentRecord = &ctx.staveTable->staves[0];
    ok = true;
  }
  ctx.staveWork = decltype(ctx.staveWork)(ctx.staveWork.get_allocator());
  return ok;
}

}  // namespace cant::recog
