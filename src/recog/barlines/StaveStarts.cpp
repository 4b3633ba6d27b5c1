// Brackets and braces at the stave starts: the dark vertical segments left of every stave
// and of every gap joined at the left end, and whether two staves are bound by a straight
// stroke or by a curved one.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recog/barlines/BarlineStage.h"

namespace cant::recog {

namespace {

// Words 0 and 1 are a header; words 2 to 9 hold up to four left/right pairs, filled from the end,
// so the rightmost segment sits at 8 and 9. Word 0 is the index of the leftmost pair kept from the
// strict search, with 0 meaning none, and word 1 the index reached by the lower search.
constexpr int kBlockWords = 10;

// The clamp keeps the index inside lineY even for a line count of 0; a stave with one line has
// span 0.
int LineSpan(const CStaveLineSet& ls) {
  const int n = std::clamp<int>(ls.lineCount, 1, kMaxStaveLines);
  return ls.lineY[n - 1] - ls.lineY[0];
}

int LastLine(const CStaveLineSet& ls) { return ls.lineY[std::clamp<int>(ls.lineCount, 1, kMaxStaveLines) - 1]; }

}  // namespace

// Scans leftwards from startColumn for runs of columns whose count reaches T and writes each as a
// pair just below `index`, returning the index of the leftmost pair. counts[0] belongs to column
// window.left. Passing in the index returned by an earlier call adds further pairs to the same
// block without touching those already there.
int CRecogBarlineStage::FindDarkSegments(int16_t* block, const int16_t* counts, int index, const BarWindow& window,
                                         int startColumn, int T) const {
  const int wl = window.left, wr = window.right;
  auto c = [&](int col) { return static_cast<int>(counts[col - wl]); };
  int col = std::min(startColumn, wr - 1);
  // A pair needs two words above the header, so the scan stops at index 2 at the latest.
  while (index >= 3) {
    while (col >= wl && c(col) < T) --col;
    // Out of columns: the pair (wl, wl) marks the end of the search. Callers take it off again
    // with dropEmptyLeft.
    if (col < wl) {
      block[index - 2] = static_cast<int16_t>(wl);
      block[index - 1] = static_cast<int16_t>(wl);
      index -= 2;
      break;
    }
    int right = col;
    int l = right + 2;
    bool moved = false;
    // The edge moves outwards as long as one of the next three columns lies below the mean of the
    // two before it, so a stroke's sloping flank is included down to the valley beside it.
    while (l < wr && (2 * c(l) < c(l - 1) + c(l - 2) || (l != wr - 1 && 2 * c(l + 1) < c(l - 1) + c(l)) ||
                      (l <= wr - 3 && 2 * c(l + 2) < c(l + 1) + c(l)))) {
      ++l;
      moved = true;
    }
    // Of the last two columns passed, the one with the lower count becomes the edge; a tie goes to
    // the one nearer the run.
    if (moved) right = c(l - 1) >= c(l - 2) ? l - 2 : l - 1;
    while (col >= wl && c(col) >= T) --col;
    // `col` has already stepped off the run, so the left edge is one column outside it unless the
    // run touches the window's edge.
    int left = std::max(col, wl);
    l = left - 2;
    moved = false;
    while (l >= wl && (2 * c(l) < c(l + 1) + c(l + 2) || (l != wl && 2 * c(l - 1) < c(l + 1) + c(l)) ||
                       (l >= wl + 2 && 2 * c(l - 2) < c(l - 1) + c(l)))) {
      --l;
      moved = true;
    }
    if (moved) left = c(l + 1) >= c(l + 2) ? l + 2 : l + 1;
    block[index - 2] = static_cast<int16_t>(left);
    block[index - 1] = static_cast<int16_t>(right);
    index -= 2;
    // The left edge may have moved past `col`; resuming left of it keeps the next segment from
    // overlapping this one.
    col = std::min(col, left - 1);
  }
  if ((index & 1) && index >= 1) {
    block[index - 1] = static_cast<int16_t>(wl);
    --index;
  }
  return index;
}

// Accepts a profile that fits a slanted line, or failing that a shallow parabola. The fit's return
// value must exceed a quarter of the height: with H = 40, at least 11. The line must also start
// near profile[1], so the profile needs two or more entries.
bool CRecogBarlineStage::IsCurvedStaveOutline(const BarWindow& window, const int16_t* profile) const {
  const int H = window.Height();
  float a = 0, b = 0, e = 0;
  const int n = ctx_.runLengths.FitLine(profile, H, &a, &b, &e);
  if (n > H / 4 && -0.55f < a && a < -0.1f) {
    const float g = std::abs(b - profile[1]);
    if ((g < 4 && e < 4) || g + e < 8) return true;
  }
  float a2 = 0, b2 = 0, c2 = 0, e2 = 0;
  const int n2 = ctx_.runLengths.FitParabola(profile, H, &a2, &b2, &c2, &e2);
  // The parabola counts only when its error is smaller than the line's.
  if (!(n2 > H / 4 && e > e2)) return false;
  return 0 < a2 && a2 < 0.05f && -1.2f < b2 && b2 < -0.2f && 10 < c2 && c2 < 30;
}

// Same test as for a stave, with other limits: the line may be slightly less steep at most, while
// the parabola may start flatter (b2 up to -0.12) and further out (c2 up to 40).
bool CRecogBarlineStage::IsCurvedGapOutline(const BarWindow& window, const int16_t* profile) const {
  const int H = window.Height();
  float a = 0, b = 0, e = 0;
  const int n = ctx_.runLengths.FitLine(profile, H, &a, &b, &e);
  if (n > H / 4 && -0.5f < a && a < -0.1f) {
    const float g = std::abs(b - profile[1]);
    if ((g < 4 && e < 4) || g + e < 8) return true;
  }
  float a2 = 0, b2 = 0, c2 = 0, e2 = 0;
  const int n2 = ctx_.runLengths.FitParabola(profile, H, &a2, &b2, &c2, &e2);
  if (!(n2 > H / 4 && e > e2)) return false;
  return 0 < a2 && a2 < 0.05f && -1.2f < b2 && b2 < -0.12f && 10 < c2 && c2 < 40;
}

// The first loop fills one block per stave and one per joined gap and records which outlines are
// curved. The link loops come after it because each needs the results of two neighbouring staves
// and of the gap between them.
void CRecogBarlineStage::LinkStaveStarts() {
  const int U = U_;
  const int n = StaveCount();
  // The blocks start zeroed, which the later tests of word 0 read as "no segment".
  std::vector<std::array<int16_t, kBlockWords>> staveBlocks(static_cast<size_t>(n)), gapBlocks(static_cast<size_t>(n));
  std::vector<int16_t> counts, profile;
  staveCurved_.assign(kMaxStaves, 0);
  gapCurved_.assign(kMaxStaves, 0);
  std::vector<int> heights(static_cast<size_t>(n), 0);

  // Height profile of a column range of a window's counts, and the outline test over it.
  auto outline = [&](const BarWindow& w, int from, int to, bool gap) {
    // The minimum size keeps profile[1] readable for the outline tests even in a window one row
    // high.
    profile.assign(static_cast<size_t>(std::max(w.Height(), 2)) + 2, 0);
    if (w.Height() <= 0) return false;
    CRecogRunLengths::CumulativeProfile(ShortRect{static_cast<int16_t>(w.left), static_cast<int16_t>(w.top),
                                                  static_cast<int16_t>(w.right), static_cast<int16_t>(w.bottom)},
                                        from, to, counts.data(), profile.data());
    return gap ? IsCurvedGapOutline(w, profile.data()) : IsCurvedStaveOutline(w, profile.data());
  };
  // Removes a leftmost pair whose right x lies at or left of the window's left edge.
  auto dropEmptyLeft = [](int16_t* block, int index, int wl, bool equalOnly) {
    if (index >= 0 && index + 1 < kBlockWords && (equalOnly ? block[index + 1] == wl : block[index + 1] <= wl)) {
      index += 2;
    }
    return index;
  };
  // Clears the counts outside the segment found by a second, lower search.
  auto keepSecondSegment = [&](int16_t* block, const BarWindow& w) {
    const int V = block[0];
    if (V == 0) return;
    // With a lower search recorded in word 1, the pair just left of V is kept: for V = 8 the
    // surviving columns run from block[6] up to but not including block[8]. With V = 10 there is
    // no right limit.
    const int at = block[1] == 0 ? V : V - 2;
    if (at >= 2 && at < kBlockWords) {
      for (int col = w.left; col < std::min<int>(block[at], w.right); ++col)
        counts[static_cast<size_t>(col - w.left)] = 0;
    }
    if (V >= 1 && V <= 9) {
      for (int col = std::max<int>(block[V], w.left); col < w.right; ++col)
        counts[static_cast<size_t>(col - w.left)] = 0;
    }
  };

  for (int v = 0; v < n; ++v) {
    Select(v);
    RecogStaveRecord& st = Stave(v);
    st.barlineWord3 = st.endAdjustFlags = st.barlineWord5 = st.barlineWord6 = 0;
    const CStaveLineSet& s0 = st.samples[0];
    const int H = LineSpan(s0);
    heights[static_cast<size_t>(v)] = H;
    int16_t* block = staveBlocks[static_cast<size_t>(v)].data();

    // 1. Segments left of the stave.
    const BarWindow w = Clip({s0.x - H, s0.lineY[0], s0.x + U, LastLine(s0)});
    if (!w.Empty()) {
      counts.assign(static_cast<size_t>(w.Width()) + 4, 0);
      Columns(w, counts.data());
      // A column must be dark over about seven eighths of the stave: for H = 40 the threshold is
      // 40 - 44 / 8 = 35.
      int index = FindDarkSegments(block, counts.data(), kBlockWords, w, w.right - 1, H - (H + 4) / 8);
      index = dropEmptyLeft(block, index, w.left, true);
      if (index < kBlockWords) block[0] = static_cast<int16_t>(index);
      // 2. A curved outline of one of the segments.
      bool curved = false;
      for (int i = block[0]; i >= 2 && i + 1 < kBlockWords && !curved; i += 2) {
        curved = outline(w, block[i], block[i + 1], false);
      }
      // 3. A lower search for a brace's thin parts.
      if (!curved && block[1] == 0 && index > 2 && (index >= kBlockWords || block[index] > w.left + 3)) {
        // The lower search continues from the leftmost strong segment, or from the window's right
        // edge if there was none.
        const int from = index < kBlockWords ? block[index] : w.right - 1;
        // Starting at `index` leaves the strong pairs in place. For H = 40 the threshold drops to
        // 42 / 4 = 10 rows.
        int second = FindDarkSegments(block, counts.data(), index, w, from, (H + 2) / 4);
        second = dropEmptyLeft(block, second, w.left, false);
        if (block[0] == 0 || block[0] > second) block[1] = static_cast<int16_t>(second);
        // With no strong segment, word 0 is set past the last pair so that keepSecondSegment still
        // runs. If at least two weak pairs were found and the rightmost starts no more than 2 * U
        // left of the stave, that one takes the strong segment's place and the pair to its left is
        // examined.
        if (block[0] == 0) {
          block[0] = kBlockWords;
          if (second < 8 && block[8] + 2 * U >= st.left) block[0] = 8;
        }
        keepSecondSegment(block, w);
        curved = outline(w, w.left, w.right, false);
      }
      staveCurved_[static_cast<size_t>(v)] = curved ? 1 : 0;
    }

    // 4. Segments left of the gap above, when the staves are joined at the left end.
    if (v > 0 && (st.joinFlags & 8)) {
      const RecogStaveRecord& up = Stave(v - 1);
      const CStaveLineSet& u0 = up.samples[0];
      // The window is laid from the start that lies further right, so it reaches past both stave
      // starts.
      const int x = std::max(u0.x, s0.x);
      const int hMax = std::max(H, LineSpan(u0));
      const BarWindow g = Clip({x - hMax, LastLine(u0) + U, x + U, s0.lineY[0] - U});
      int16_t* gb = gapBlocks[static_cast<size_t>(v)].data();
      if (!g.Empty()) {
        const int G = g.Height();
        counts.assign(static_cast<size_t>(g.Width()) + 4, 0);
        Columns(g, counts.data());
        int index = FindDarkSegments(gb, counts.data(), kBlockWords, g, g.right - 1, G - (G + 4) / 8);
        index = dropEmptyLeft(gb, index, g.left, true);
        if (index < kBlockWords) gb[0] = static_cast<int16_t>(index);
        bool curved = false;
        for (int i = gb[0]; i >= 2 && i + 1 < kBlockWords; i += 2) {
          if (outline(g, gb[i], gb[i + 1], true)) {
            // A brace's piece is no straight link: take it out of the block.
            gb[i] = gb[i + 1] = 0;
            // If the removed pair was the leftmost, word 0 moves on to the next; from 8 it becomes
            // 10, which the straight link test skips.
            if (gb[0] == i) gb[0] = static_cast<int16_t>(i + 2);
            curved = true;
            break;
          }
        }
        // A leftmost pair just erased reads as 0 here, which cannot exceed g.left + 3 for a window
        // inside the page, so the curved result stands.
        const int firstLeft = index < kBlockWords ? gb[index] : 0;
        if (index > 2 && (index >= kBlockWords || firstLeft > g.left + 3)) {
          // Without a strong segment there is no lower search: the counts stay unmasked and the
          // outline of the whole window is tested.
          if (index < kBlockWords) {
            int second = FindDarkSegments(gb, counts.data(), index, g, firstLeft, (G + 2) / 4);
            second = dropEmptyLeft(gb, second, g.left, false);
            if (second < gb[0]) gb[1] = static_cast<int16_t>(second);
          }
          keepSecondSegment(gb, g);
          curved = outline(g, g.left, g.right, true);
        }
        gapCurved_[static_cast<size_t>(v)] = curved ? 1 : 0;
      }
    }
  }

  // 5. Straight links: one narrow stroke through the gap left of both staves.
  for (int v = 1; v < n; ++v) {
    RecogStaveRecord& st = Stave(v);
    RecogStaveRecord& up = Stave(v - 1);
    const int16_t* gb = gapBlocks[static_cast<size_t>(v)].data();
    if (!(st.joinFlags & 8) || gb[0] == 0 || gb[0] > 8) continue;
    // Widest stroke or spacing allowed, a quarter of the taller stave: heights 40 and 48 give 12.
    const int Q = std::max((heights[static_cast<size_t>(v - 1)] + 2) / 4, (heights[static_cast<size_t>(v)] + 2) / 4);
    auto nearLeft = [&](int x) { return std::abs(x - up.left) <= U || std::abs(x - st.left) <= U; };
    // A rightmost segment within U of either stave start is taken as the line at the starts
    // themselves, so the next pair to the left is tested instead.
    const int mode = (nearLeft(gb[8]) || nearLeft(gb[9])) ? 6 : 8;
    if (mode < gb[0]) continue;
    bool link = false;
    if (mode == 8) {
      // Both edges are inclusive, hence the + 1.
      const int width = gb[9] - gb[8] + 1;
      link = gb[9] < up.left && gb[9] < st.left && width >= 1 && width <= Q;
    } else {
      // The stroke must also stand close to the line at the stave starts, no more than Q columns
      // away.
      const int width = gb[7] - gb[6] + 1;
      link = width >= 1 && width <= Q && gb[8] - gb[7] <= Q;
    }
    if (link) {
      // Bit 4 marks a link to the stave below and bit 8 one to the stave above; the curved links
      // use the same bits in barlineWord5.
      up.barlineWord3 |= 4;
      st.barlineWord3 |= 8;
    }
  }
  // 6. Curved links: the outline passes at both starts and in the gap.
  for (int v = 1; v < n; ++v) {
    if (staveCurved_[static_cast<size_t>(v - 1)] && staveCurved_[static_cast<size_t>(v)] &&
        gapCurved_[static_cast<size_t>(v)]) {
      Stave(v - 1).barlineWord5 |= 4;
      Stave(v).barlineWord5 |= 8;
    }
  }
}

}  // namespace cant::recog
