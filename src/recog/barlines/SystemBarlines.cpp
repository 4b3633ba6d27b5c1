// Barlines that run through a whole system: the gap pieces of a system become candidates,
// each traced down through the staves and kept when its strokes line up and end where the
// system's links say they should.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recog/barlines/BarlineStage.h"
#include "recog/barlines/StageUtil.h"

namespace cant::recog {

using namespace barlines;

namespace {

// Offset of the column x of a stave from where it would lie if the stave had the head's
// ends: interpolated between the offsets of its two ends.
int EndOffsetAt(const RecogStaveRecord& s, int x) {
  // Each end's offset is weighted by the distance to the other end. With left 100, right 300 and
  // offsets 4 and 8, x = 150 gives (4 * 150 + 8 * 50) / 200 = 5. Beyond an end just that end's
  // offset counts, scaled up with the distance. The products are 64-bit to avoid overflow.
  const int span = s.right - s.left;
  if (span == 0) return 0;
  const long long v = static_cast<long long>(s.systemLeftOffset) * std::max(0, s.right - x) +
                      static_cast<long long>(s.systemRightOffset) * std::max(0, x - s.left);
  return static_cast<int>(v / span);
}

// Columns a stave's lines move between the reference row and `y`, at its run per rise r.
int SlantShift(int r, int dy) { return r == 0 ? 0 : (AbsHalf(r) + dy) / r; }

}  // namespace

// Columns travelled per row of vertical change, signed like the change: 2000 columns over 10 rows
// give 200. A level stave returns 0, which SlantShift treats as no shift.
int CRecogBarlineStage::RunPerRise(const RecogStaveRecord& s) {
  const int last = std::clamp<int>(s.sampleCount, 1, kMaxStaveSamples) - 1;
  const int d = s.samples[last].lineY[0] - s.samples[0].lineY[0];
  if (d == 0) return 0;
  return (s.right - s.left + AbsHalf(d)) / d;
}

// For each run of joined staves, merges the gap entries of the staves below the head from left to
// right into the head's gap record. On the way it sets the offsets, rise and systemMode that the
// tracing later uses to map columns between the head and the other staves.
void CRecogBarlineStage::MergeGapBarlines() {
  const int n = StaveCount();
  const int U = U_;
  int head = 0;
  while (head < n) {
    int end = head + 1;
    while (end < n && (Stave(end).joinFlags & 8)) ++end;
    if (head == n - 1) break;
    const int staves = end - head;
    RecogStaveRecord& h = Stave(head);
    h.systemLeftOffset = h.systemRightOffset = 0;
    h.rise = RunPerRise(h);
    int mode = 2;
    int maxL = 0, maxR = 0, posL = 0, negL = 0, posR = 0, negR = 0;
    std::vector<int> members;
    for (int s = head + 1; s < end; ++s) {
      RecogStaveRecord& st = Stave(s);
      members.push_back(s);
      // In a member's gap record this header word is the read cursor, starting at slot 1; in the
      // head's record it counts the merged candidates.
      HeaderWord(Gaps(s), 1) = 1;
      const RecogStaveRecord& prev = Stave(s - 1);
      st.systemLeftOffset = st.left - h.left;
      st.systemRightOffset = st.right - h.right;
      const int dL = prev.systemLeftOffset - st.systemLeftOffset;
      const int dR = prev.systemRightOffset - st.systemRightOffset;
      maxL = std::max(maxL, std::abs(dL));
      maxR = std::max(maxR, std::abs(dR));
      if (dL > 0) ++posL;
      if (dL < 0) ++negL;
      if (dR > 0) ++posR;
      if (dR < 0) ++negR;
      // A jump of 2 * U at either end between neighbouring staves makes interpolated end offsets
      // unsuitable, so mode 1 uses the stave's slant instead.
      if (std::abs(dL) >= 2 * U || std::abs(dR) >= 2 * U) mode = 1;
      const int r = RunPerRise(st);
      // A level stave gets a very long run, so its lines hardly shift. The head keeps 0.
      st.rise = r != 0 ? r : 0x7FFF;
    }
    const int t = std::max(1, end / 4);
    if ((posL > t && negL > t && maxL > 2 * U) || (posR > t && negR > t && maxR > 2 * U)) mode = 1;
    h.systemMode = mode;
    const int tol = staves >= 3 ? U + U / 2 : U;
    const int yRef = h.samples[0].lineY[0] - U;

    RecogBarlineRecord& out = Gaps(head);
    int merged = 0;
    HeaderWord(out, 1) = 0;
    bool haveLast = false;
    int lastXa = 0;
    std::vector<bool> member(members.size(), true);
    // Gives the column the entry would have in the head stave, so that entries of different staves
    // can be compared.
    auto aligned = [&](const RecogStaveRecord& st, const RecogBarlineEntry& e) {
      if (mode == 1) return e.left + SlantShift(st.rise, e.top - yRef);
      return e.left - EndOffsetAt(st, e.left);
    };
    // Each round emits the leftmost remaining candidate. The cursors move forward only, which
    // relies on each record being sorted from left to right.
    for (;;) {
      bool met = false, haveBest = false;
      int bestXa = 0, bestStave = -1;
      for (size_t m = 0; m < members.size(); ++m) {
        if (!member[m]) continue;
        const int s = members[m];
        const RecogStaveRecord& st = Stave(s);
        RecogBarlineRecord& g = Gaps(s);
        int16_t& cursor = HeaderWord(g, 1);
        for (;;) {
          if (cursor >= CountOf(g) || !ValidEntry(cursor)) {
            member[m] = false;
            break;
          }
          met = true;
          const RecogBarlineEntry& e = g.slots[cursor];
          if (e.right < st.left || e.kind == 0) {
            ++cursor;
            continue;
          }
          const int xa = aligned(st, e);
          // Entries within the tolerance of the last output or of the current best are the same
          // barline seen in another gap and are consumed. This also moves past the winner: its
          // cursor is not advanced when it is chosen, but the next round finds it at distance 0
          // from lastXa.
          if ((haveLast && std::abs(xa - lastXa) <= tol) || (haveBest && std::abs(xa - bestXa) <= tol)) {
            ++cursor;
            continue;
          }
          if (!haveBest || xa < bestXa) {
            haveBest = true;
            bestXa = xa;
            bestStave = s;
          }
          break;
        }
      }
      if (!met || !haveBest) break;
      haveLast = true;
      lastXa = bestXa;
      const RecogStaveRecord& src = Stave(bestStave);
      RecogBarlineRecord& g = Gaps(bestStave);
      const RecogBarlineEntry e = g.slots[HeaderWord(g, 1)];
      ++merged;
      HeaderWord(out, 1) = static_cast<int16_t>(merged);
      // Merging goes on after the record is full, so `merged` can exceed the stored entries; the
      // count set at the end is capped for that reason.
      if (!ValidEntry(merged)) continue;  // the record is full: later candidates are dropped
      const int shift = mode == 1 ? -SlantShift(src.rise, e.top - yRef) : EndOffsetAt(src, e.left);
      RecogBarlineEntry c = e;
      // The box is widened by the shift on both sides and moved up to yRef with its height kept.
      // An entry at 500 to 504 with a shift of -3 becomes 497 to 507.
      SetEntry(c, e.left - std::abs(shift), yRef, e.right + std::abs(shift), e.bottom - (e.top - yRef));
      c.kind = 4;
      // Candidates closer than 8 * U are pushed apart by U: the earlier one to the left or the new
      // one to the right, depending on the sign of the shift.
      if (merged > 1 && c.left - out.slots[merged - 1].left < 8 * U) {
        RecogBarlineEntry& p = out.slots[merged - 1];
        if (shift < 0) {
          SetEntry(p, p.left - U, p.top, p.right - U, p.bottom);
        } else if (shift > 0) {
          SetEntry(c, c.left + U, c.top, c.right + U, c.bottom);
        }
      }
      out.slots[merged] = c;
    }
    // Entries start at slot 1, so the count is one more than their number.
    if (merged >= 1) out.SetCount(std::min(merged + 1, kBarlineSlots));
    head = end;
  }
}

// Needs the candidates, offsets and mode left by MergeGapBarlines. Systems with a link to a stave
// above are traced with keep 0, which sets bit 2 on each stave. Unlinked ones lose their link
// flags and are traced only when they end at the last stave.
void CRecogBarlineStage::DetectSystemBarlines() {
  const int n = StaveCount();
  int head = 0;
  while (head < n - 1) {
    int end = head + 1;
    while (end < n && (Stave(end).joinFlags & 8)) ++end;
    // The range takes in the stave after the system, so a single last stave, which the loop never
    // enters, is emptied too when another system precedes it.
    for (int s = head; s <= std::min(end, n - 1); ++s) Bars(s).SetCount(1);
    bool linked = false;
    for (int s = head + 1; s < end; ++s) linked = linked || (Stave(s).barlineFlags & 8);
    if (linked) {
      TraceSystemBarlines(head, end, 0);
      for (int s = head; s < end; ++s) {
        // A count below 4 means fewer than three entries.
        if (Bars(s).Count() < 4) Stave(s).barlineFlags &= ~2;
      }
    } else {
      for (int s = head; s < end; ++s) {
        Stave(s).rightJoinFlags &= ~(4 | 8 | 0x10);
        Stave(s).barlineFlags &= ~(2 | 4 | 8);
      }
      if (end == n) TraceSystemBarlines(head, end, 1);
    }
    head = end;
  }
}

// Traces the candidates in order, since each is compared with entries accepted before it, then
// puts the links to a vote and finally classes the widths.
void CRecogBarlineStage::TraceSystemBarlines(int head, int end, int keep) {
  RecogBarlineRecord& cand = Gaps(head);
  Select(head);
  const CStaveLineSet ls = LinesAt(cand.slots[1].left);
  const int yTop = ls.lineY[0];
  for (int s = head; s < end; ++s) {
    // Words 1 and 2 count the accepted strokes that do not run on above and below the stave;
    // TraceSystemBarline adds to them.
    HeaderWord(Bars(s), 1) = 0;
    HeaderWord(Bars(s), 2) = 0;
  }
  const int count = CountOf(cand);
  for (int k = 1; k < count; ++k) {
    if (cand.slots[k].kind != 0) TraceSystemBarline(k, head, end, yTop, keep);
  }
  if (Stave(head).rightJoinFlags & 0x10) {
    for (int i = head; i < end; ++i) {
      RecogStaveRecord& s = Stave(i);
      int c = Bars(i).Count();
      if (s.joinFlags != 0) {
        s.joinFlags |= 2;
        --c;
      }
      if (s.rightJoinFlags != 0) {
        s.rightJoinFlags |= 2;
        --c;
      }
      if (c < 1) {
        for (int t = head; t < end; ++t) {
          Stave(t).rightJoinFlags &= ~(4 | 8 | 0x10);
          Stave(t).barlineFlags &= ~(2 | 4 | 8);
        }
        break;
      }
      // A link is dropped when more than half the strokes fail to run on. A count of 7 with both
      // ends joined leaves c = 5 and h = 2, so three failures remove it, on this stave and on the
      // matching side of its neighbour.
      const int h = c / 2;
      if (HeaderWord(Bars(i), 1) > h) {
        s.barlineFlags &= ~8;
        s.rightJoinFlags &= ~8;
        if (i > head) {
          Stave(i - 1).barlineFlags &= ~4;
          Stave(i - 1).rightJoinFlags &= ~4;
        }
      }
      if (HeaderWord(Bars(i), 2) > h) {
        s.barlineFlags &= ~4;
        s.rightJoinFlags &= ~4;
        if (i + 1 < end) {
          Stave(i + 1).barlineFlags &= ~8;
          Stave(i + 1).rightJoinFlags &= ~8;
        }
      }
    }
  }
  ClassifyBarlineWidths(head, end);
}

// Measures candidate k in each stave, checks that the strokes line up, then lets the staves vote.
// Results go into slot R, one past the accepted entries, and the counts rise only at the end, so
// an early return leaves the slot to be overwritten by the next candidate.
void CRecogBarlineStage::TraceSystemBarline(int k, int head, int end, int yTop, int keep) {
  const int U = U_;
  const int n = end - head;
  RecogBarlineRecord& cands = Gaps(head);
  const RecogBarlineEntry C = cands.slots[k];
  const int candidates = CountOf(cands);
  const bool hasNext = k + 1 < candidates;
  const bool hasPrev = k > 1;
  const RecogBarlineEntry next = hasNext ? cands.slots[k + 1] : RecogBarlineEntry{};
  const RecogBarlineEntry prev = hasPrev ? cands.slots[k - 1] : RecogBarlineEntry{};
  const int mode = Stave(head).systemMode;
  // The staves of a system keep equal counts during the pass: the candidate's index.
  std::vector<int> drift(static_cast<size_t>(n), 0);
  int currentDrift = 0;
  RecogBarlineEntry scratch;

  for (int s = head; s < end; ++s) {
    Select(s);
    RecogStaveRecord& st = Stave(s);
    RecogBarlineRecord& bars = Bars(s);
    if (keep == 0) st.barlineFlags |= 2;
    const int u = st.lineSpacing;
    const int R = std::max(1, bars.Count());
    RecogBarlineEntry& e = SlotOr(bars, R, scratch);
    const CStaveLineSet ls = LinesAt(C.left);
    const int topLine = ls.lineY[0], bottomLine = ls.lineY[ls.lineCount - 1];
    int expected;
    // A candidate near or left of the stave's start is expected exactly at the start; others are
    // mapped from the head's columns back to this stave.
    if (C.left - st.left < u) {
      expected = st.left;
    } else if (mode == 1) {
      expected = C.left - SlantShift(st.rise, topLine - yTop);
    } else {
      expected = C.left + EndOffsetAt(st, C.left);
    }
    BarWindow w;
    // The window covers both the candidate and the place expected after the last measured drift.
    // For a candidate at 500 to 506, expected 497, drift 2 and u = 16, it runs from 491 to 513.
    w.left = std::max(0, std::min<int>(C.left, currentDrift + expected - u / 2));
    const int add = currentDrift + u / 2 + expected - C.left;
    w.right = std::min(width_, add >= 0 ? C.right + add : static_cast<int>(C.right));
    // Overlap with a neighbouring candidate shifts the window away by half of it, rounded up, so
    // that the neighbour's stroke is less likely to be picked up.
    if (hasNext && next.left < w.right) {
      const int sh = (w.right - next.left + 1) / 2;
      w.left = std::max(0, w.left - sh);
      w.right = std::max(0, w.right - sh);
    } else if (hasPrev && prev.right > w.left) {
      w.left = std::min(width_, w.left + (prev.right - w.left + 1) / 2);
      w.right = std::min(width_, w.right + (prev.right - w.left + 1) / 2);
    }
    const bool few = ls.lineCount <= 3;
    w.top = topLine - (few ? u : 0) - U;
    w.bottom = bottomLine + (few ? u : 0) + U;

    const ColumnStats cs = Columns(w, strip_.data(), false);
    const int M = cs.max;
    // A tall stroke sets the threshold from its own peak; otherwise one and a half spacings
    // suffice. At a resolution of 300 with u = 16, M = 70 and U = 2, 40 < 70 holds and T = 70 - 4
    // - 2 = 64.
    const int T = (2 * u + (ctx_.resolution > 192 ? u / 2 : -(u / 2)) < M) ? M - M / 16 - U : u + u / 2;
    int x = 0, sw = 0;
    // MeasureTracedStroke reads strip_, so no other Columns call on that buffer may come between.
    int kind = w.Empty() ? 0 : MeasureTracedStroke(w, T, &x, &sw);
    e.kind = static_cast<int16_t>(kind);
    // A stroke passed over here is no barline of this stave: its entry keeps no class, or the
    // candidate would be counted with whatever rectangle the slot last held (zeros at first,
    // a barline at column 0).
    if (kind == 0 || (kind == 4 && M < 4 * u - u / 2)) {
      e.kind = 0;
      // The stave keeps drift 0, and the next one still uses the drift of the last stroke found.
      continue;
    }
    // The stroke already belongs to the previous entry; without this check two neighbouring
    // candidates could claim it twice.
    if (R > 1 && ValidEntry(R - 1) && std::abs(x - bars.slots[R - 1].left) <= U / 2) {
      e.kind = 0;
      continue;
    }
    // A stroke found well left of the stave is replaced by a thin one at the stave's start.
    if (x < st.left - U) {
      x = st.left;
      sw = std::max(3, U);
      kind = 2;
      e.kind = 2;
    }
    SetEntry(e, x, w.top, x + sw, w.bottom);
    // Only isolated strokes away from both ends of the stave get this extra check; close
    // neighbours would disturb it.
    if (x - st.left >= u && st.right - (x + sw) >= u && !(st.rightJoinFlags & (4 | 8)) &&
        (!hasPrev || C.left - prev.right >= 2 * U) && (!hasNext || next.left - C.right >= 2 * U)) {
      const BarWindow rect{x, topLine - (few ? u : 0), x + sw, bottomLine + (few ? u : 0)};
      const int r = CheckTracedStroke(st, rect);
      if (r == -1 || r == 0) {
        e.kind = 0;
        continue;
      }
      e.kind = static_cast<int16_t>(e.kind | r);
    }
    if (std::abs(x - st.left) <= 2 * U && e.kind != 0) e.kind = 8;
    drift[static_cast<size_t>(s - head)] = x - expected;
    currentDrift = x - expected;
  }

  // Alignment: with the mean drift removed, every stroke must lie on the head's.
  const int R = std::max(1, Bars(head).Count());
  if (!ValidEntry(R)) return;
  long long sum = 0;
  for (int s = head + 1; s < end; ++s) sum += drift[static_cast<size_t>(s - head)];
  // Removing the mean lets the strokes lean together; what remains is each stave's own deviation.
  const int meanDrift = static_cast<int>(sum / n);
  for (int s = head + 1; s < end; ++s) drift[static_cast<size_t>(s - head)] -= meanDrift;
  const RecogBarlineEntry& he = Bars(head).slots[R];
  int worst = 0;
  int uRef = Stave(end - 1).lineSpacing;
  for (int s = head + 1; s < end; ++s) {
    const RecogStaveRecord& st = Stave(s);
    const RecogBarlineEntry& e = Bars(s).slots[R];
    // A left of 0 means the slot never received a rectangle, so there is nothing to compare.
    if (e.left == 0) continue;
    const int x = e.left;
    const int shift = mode == 1 ? SlantShift(st.rise, e.top - he.top) : -EndOffsetAt(st, x);
    worst = std::max(worst, std::abs(x + shift - drift[static_cast<size_t>(s - head)] - he.left));
    uRef = st.lineSpacing;
  }
  // The limit is three quarters of a spacing: for 16, a deviation of 12 rejects the candidate.
  if (worst >= uRef / 2 + uRef / 4) return;

  // Votes of the staves: does the stroke end where the links say it should?
  int A = n / 4, B = n / 4;
  // A and B are the objections still tolerated. Eight staves allow two, the third makes the budget
  // negative; below four staves a single one is enough.
  bool allFit = true;
  for (int s = head; s < end; ++s) {
    Select(s);
    RecogStaveRecord& st = Stave(s);
    RecogBarlineRecord& bars = Bars(s);
    const RecogBarlineEntry e = bars.slots[R];
    const int p = st.lineThickness;
    const int u = uRef;
    const int x = e.left;
    const int wl = e.left - u / 2, wr = e.right + u / 2;
    const int cleanT = p + p / 4;
    // Refills strip_ for its own window, so counts from an earlier call are lost.
    auto clean = [&](int top, int bottom) {
      const BarWindow cw{wl, top, wr, bottom};
      const ColumnStats c = Columns(cw, strip_.data());
      return IsCleanTallStroke(Clip(cw), cleanT, c.max) != 0;
    };
    const bool afterNeighbour = R > 2 && x - bars.slots[R - 1].right <= U;
    if (st.rightJoinFlags & 0x10) {
      A = n / 2 + n / 4;
      if (DarkestColumn(wl, e.top, wr, e.bottom) > (e.bottom - e.top) - 2 * U && !clean(e.top, e.bottom)) --A;
    }
    // Strokes near the stave's start take no part in the vote on how they end.
    const bool far = e.left - st.left > 2 * u;
    if (far) {
      // Returns 1 when the stroke does not fill the extended range or, away from the right end and
      // from a neighbour, is not clean. The results wait in words 3 and 4 until the candidate is
      // accepted.
      auto pending = [&](int top, int bottom) -> int16_t {
        const BarWindow pw = Clip({wl, top, wr, bottom});
        const int M = DarkestColumn(wl, top, wr, bottom);
        if (M < pw.Height() - (U + U / 2)) return 1;
        if (!clean(top, bottom) && st.right - x >= 4 * u && (R <= 2 || x - bars.slots[R - 1].right > U)) return 1;
        return 0;
      };
      HeaderWord(bars, 3) = pending(e.top - u, e.bottom);
      HeaderWord(bars, 4) = pending(e.top, e.bottom + u);

      const CStaveLineSet ls = LinesAt(x);
      const int top = ls.lineY[0], bottom = ls.lineY[ls.lineCount - 1];
      const bool lA = st.barlineFlags & 8, lB = st.barlineFlags & 4;
      auto isClear = [&](int t, int b) { return DarkestColumn(wl, t, wr, b) < U; };
      auto isDark = [&](int t, int b) {
        return DarkestColumn(wl, t, wr, b) > Clip({wl, t, wr, b}).Height() - (U + U / 2);
      };
      // Cleanness is waived near the right end and right after another stroke, where a second line
      // close by is to be expected.
      const bool isClean = clean(e.top, e.bottom) || st.right - x < 4 * u || afterNeighbour;
      bool fits = false;
      // Linked on both sides, the stroke must run through beyond both outer lines; on an unlinked
      // side the strip outside the stave must be clear instead.
      if (lA && lB) {
        const int t = top - U - u, b = bottom + U + u;
        fits = DarkestColumn(wl, t, wr, b) > Clip({wl, t, wr, b}).Height() - U && clean(t, b);
      }
      if (!fits && !lA && isClear(top - U - u, top - U)) {
        fits = lB ? (isDark(top, bottom + u) && isClean)
                  : (isClear(bottom + U, bottom + U + u) && isDark(top - U, bottom + U) && isClean);
      }
      if (!fits && !lB && isClear(bottom + U, bottom + U + u)) {
        fits = lA ? (isDark(top - u, bottom) && isClean)
                  : (isClear(top - U - u, top - U) && isDark(top - U, bottom + U) && isClean);
      }
      if (!fits) {
        // Second chance for strokes that miss the strict test: it is enough that they end on each
        // unlinked side.
        const BarWindow rect{e.left, top, e.right, bottom};
        const bool above = lA || StrokeEndsAbove(rect);
        if (lB) {
          if (!above) {
            --A;
            allFit = false;
          }
        } else if (!above || !StrokeEndsBelow(rect)) {
          --A;
          allFit = false;
        }
      }
      if (ctx_.resolution > 192) {
        const int lines = std::clamp<int>(st.samples[0].lineCount, 0, kMaxStaveLines);
        const int su = st.lineSpacing;
        // With five lines, thickness 3 and spacing 16, a darkest column of 35 rows or fewer counts
        // against the candidate.
        if (DarkestColumn(e.left - U, e.top, e.right + U, e.bottom) <= lines * (p + 2 * su) / 5) --B;
      }
    }
  }
  // Overspending A rejects only if some stave also failed the end test; overspending B rejects by
  // itself.
  const bool accepted = !((!allFit && A < 0) || B < 0);
  for (int s = head; s < end; ++s) {
    RecogBarlineRecord& bars = Bars(s);
    if (accepted) {
      // The count rises in each stave of the system, even where the entry has kind 0, so that one
      // index means the same barline throughout.
      if (bars.Count() < kBarlineSlots) bars.SetCount(bars.Count() + 1);
      HeaderWord(bars, 1) = static_cast<int16_t>(HeaderWord(bars, 1) + HeaderWord(bars, 3));
      HeaderWord(bars, 2) = static_cast<int16_t>(HeaderWord(bars, 2) + HeaderWord(bars, 4));
    }
    // Cleared for rejected candidates too, or their marks would be added to the next one.
    HeaderWord(bars, 3) = 0;
    HeaderWord(bars, 4) = 0;
  }
}

// Finds the stroke nearest the middle of the window and returns its width class, or 0 if no column
// reaches T. strip_ must hold the counts of this same window.
int CRecogBarlineStage::MeasureTracedStroke(const BarWindow& window, int T, int* x, int* width) {
  const int U = U_;
  const int n = window.Width();
  const int16_t* c = strip_.data();
  const int mid = n / 2;
  int found = -1;
  // Searches outwards from the middle, trying the left side first at equal distance.
  for (int d = 0; d < n && found < 0; ++d) {
    if (mid - d >= 0 && c[mid - d] >= T)
      found = mid - d;
    else if (d > 0 && mid + d < n && c[mid + d] >= T)
      found = mid + d;
  }
  if (found < 0) {
    *x = window.left + mid;
    *width = 0;
    return 0;
  }
  int first = found, last = found;
  auto extend = [&](int level) {
    while (last + 1 < n && c[last + 1] >= level) ++last;
    while (first > 0 && c[first - 1] >= level) --first;
  };
  extend(T);
  // At low resolution the edges are fainter, so the stroke may grow over columns slightly below T:
  // 60 for T = 64.
  if (ctx_.resolution <= 192) extend(T - T / 16);
  const int w = last - first + 1;
  *x = window.left + first;
  *width = w;
  // With U = 3, widths up to 6 give class 2, up to 15 class 4, and anything wider 32.
  const int g = U > 1 ? 2 * U : 4;
  if (w <= g) return 2;
  if (w <= std::max(3, U) + 2 * g) return 4;
  return 32;
}

// Returns the class from MeasureTallStroke and discards position and width; the vote treats a
// non-zero result as clean.
int CRecogBarlineStage::IsCleanTallStroke(const BarWindow& window, int T, int M) {
  int x = 0, w = 0;
  return MeasureTallStroke(window, T, M, &x, &w);
}

}  // namespace cant::recog
