/*
 * Lists the places beside a stem where a note head may sit. CollectHeadCandidates has
 * FindLinesBeside find stave and ledger lines in a box on either side of the stem, keeps the
 * better reading for both sides, and walks down its lines, offering a box on each line and in each
 * space until a beam or the page's end stops it. Positions are numbered by codes that fall by one
 * from a line to the space below it and by two from line to line, so the order of the lines from
 * top to bottom carries the numbering.
 */
#include "recog/stem/HeadCandidates.h"

#include <algorithm>
#include <vector>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stem/SegmentScanner.h"
#include "recog/stem/StemNets.h"

namespace cant::recog {

int LineDistance(const CStaveLineSet& lines) {
  const int n = std::clamp<int>(lines.lineCount, 0, kMaxStaveLines);
  if (n < 2) return lines.spacingHint;
  // For five lines the 2 rounds to the nearest row: a span of 81 gives 83 / 4 = 20 and one of 82
  // gives 84 / 4 = 21.
  return (lines.lineY[n - 1] - lines.lineY[0] + 2) / (n - 1);
}

HeadSize GetHeadSize(const CLocStaveParams& params, const CStaveLineSet& lines) {
  return HeadSize{params.solidHeadMean * 9 / 8, LineDistance(lines) - 2};
}

namespace {

struct FoundLine {
  int y;
  int code;
  bool peak;
};

}  // namespace

int FindLinesBeside(StemPageContext& page, const CRect& box, const CStaveLineSet& lines, LinesBeside& out,
                    int maxEntries, int beamTop, int beamBottom, const CLocStaveParams& params) {
  out = LinesBeside{};
  // Top and bottom start swapped so that the min and max at the end can shrink onto the ledger
  // lines; with none found the rectangle stays inverted.
  out.ledgerRect = CRect(box.left, box.bottom, box.right, box.top);
  const int left = std::max(0, box.left), right = std::min(page.pageWidth, box.right);
  const int w = right - left;
  if (w < 4 || box.Height() < 4 || !page.runs) return 0;
  const int n = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
  const int first = lines.lineY[0], last = lines.lineY[n - 1];
  const int d = std::max(1, LineDistance(lines));
  // The band is stretched to the stave's near outer line even when the box lies wholly above or
  // below it, because ledger lines are searched step by step outward from that line.
  const int bandTop = std::max(0, std::min(box.top, last + d / 4));
  const int bandBottom = std::min(page.pageHeight, std::max(box.bottom, first - d / 4));
  const int N = bandBottom - bandTop;
  if (N < 2) return 0;

  std::vector<int16_t> counts(static_cast<size_t>(N), 0);
  page.RowCounts(left, bandTop, right, bandBottom, counts.data());
  // Runs of line rows, each row marked with its run's length (a run open at the end is not).
  std::vector<int> runLen(static_cast<size_t>(N), 0);
  for (int i = 0; i < N;) {
    if (counts[i] * 2 <= w) {
      ++i;
      continue;
    }
    int j = i;
    while (j < N && counts[j] * 2 > w) ++j;
    if (j < N)
      for (int k = i; k < j; ++k) runLen[k] = j - i;
    i = j;
  }
  // Local maxima; a plateau keeps its middle row. The first row is cleared, the last kept.
  std::vector<int> peak(static_cast<size_t>(N), 0);
  for (int i = 1; i < N - 1;) {
    if (counts[i] > counts[i - 1]) {
      int j = i;
      while (j + 1 < N && counts[j + 1] == counts[i]) ++j;
      if (j + 1 < N && counts[j + 1] < counts[i]) peak[(i + j) / 2] = counts[i];
      i = j + 1;
    } else {
      ++i;
    }
  }
  peak[N - 1] = counts[N - 1];
  const int weight = params.stave ? StaveLineWeight(*params.stave) : 0;
  for (int i = 0; i < N; ++i) {
    if (!peak[i]) continue;
    // Thin runs get a bonus of a sixth of the width. At w = 24 a row needs 20 black columns, but
    // only 16 when its run is thin.
    const int bonus = runLen[i] < (2 * weight + 6) / 5 ? (w + 3) / 6 : 0;
    if (peak[i] + bonus < (5 * w + 3) / 6) peak[i] = 0;
  }
  // The strongest peak in the rows lo to hi, the topmost on a tie, or -1. The bounds index peak
  // directly, so callers must clamp them to the band.
  const auto bestIn = [&](int lo, int hi) -> int {
    int best = -1, bestCount = 0;
    for (int y = lo; y <= hi; ++y)
      if (peak[y - bandTop] > bestCount) {
        bestCount = peak[y - bandTop];
        best = y;
      }
    return best;
  };

  std::vector<FoundLine> above, below;
  {
    // With five lines the stave lines carry 136 down to 128, so the first ledger line above is 138
    // and the first below is 126.
    int prev = first, code = 133 + n;
    while (prev - d >= bandTop) {
      // The next line is expected within about 3/4 to 4/3 of the line distance: for d = 20,
      // between 27 and 14 rows above the previous one.
      int lo = std::min(std::max(prev - (4 * d / 3 + 1), bandTop), bandBottom - 1);
      int hi = std::min(std::max(prev - ((3 * d + 2) / 4 - 1), bandTop), bandBottom - 1);
      if (hi - lo + 1 < 2) break;
      const int y = bestIn(lo, hi);
      const bool found = y >= 0;
      // A line that is not found is assumed one distance on, so the search and the codes stay in
      // step. It is listed as a position but, having no peak, does not count as a ledger line.
      prev = found ? y : prev - d;
      above.push_back({prev, code, found});
      code += 2;
    }
  }
  {
    int prev = last, code = 131 - n;
    while (prev + d <= bandBottom - 1) {
      int lo = std::max(std::min(prev + ((3 * d + 2) / 4 - 1), bandBottom - 1), bandTop);
      int hi = std::max(std::min(prev + (4 * d / 3 + 1), bandBottom - 1), bandTop);
      if (hi - lo + 1 < 2) break;
      const int y = bestIn(lo, hi);
      const bool found = y >= 0;
      prev = found ? y : prev + d;
      below.push_back({prev, code, found});
      code -= 2;
    }
  }
  std::vector<FoundLine> all(above.rbegin(), above.rend());
  const int staveLimit = std::min(box.bottom - 1, last + 2);
  for (int i = 0; i < n && lines.lineY[i] <= staveLimit; ++i) all.push_back({lines.lineY[i], 131 + n - 2 * i, false});
  all.insert(all.end(), below.begin(), below.end());
  for (const FoundLine& l : all) {
    if (out.count >= maxEntries || out.count >= 64) break;
    if (l.y < box.top || l.y >= box.bottom) continue;
    if (out.count == 0) out.topCode = l.code;
    // The lines come from top to bottom with consecutive codes, so y[i] has the code topCode - 2 *
    // i; CollectHeadCandidates relies on that.
    out.topCode = std::max(out.topCode, l.code);
    out.y[out.count++] = l.y;
  }
  const bool noBeam = beamTop > beamBottom;
  for (const auto* list : {&above, &below})
    for (const FoundLine& l : *list) {
      // A beam also fills its rows with ink, so peaks between beamTop and beamBottom are not taken
      // for ledger lines.
      if (!l.peak || (!noBeam && l.y >= beamTop && l.y <= beamBottom)) continue;
      ++out.ledgerCount;
      out.ledgerRect.top = std::min(out.ledgerRect.top, l.y);
      out.ledgerRect.bottom = std::max(out.ledgerRect.bottom, l.y);
    }
  return out.ledgerCount;
}

int CollectHeadCandidates(CLocStem& stem, StemPageContext& page, const CLocStaveParams& params) {
  CLocCandidateList& list = stem.candidatesA;
  // A list that is already filled is kept, so a repeated call adds no duplicates.
  if (list.count > 0) return list.count;
  if (!params.stave) return 0;
  const CRect& sr = stem.stemRect;
  CStaveLineSet lines;
  lines.x = (sr.left + sr.right + 1) / 2;
  CStaveLineSet::Interpolate(lines, *params.stave);
  const HeadSize hs = GetHeadSize(params, lines);
  const int H = params.staveHeight;
  const int r0 = std::max(0, sr.top - (H + 4) / 8);
  const int r1 = std::min(page.pageHeight - 1, sr.bottom + (H + 4) / 8);
  // Starts inverted, which FindLinesBeside reads as no beam as long as neither stub holds one.
  int beamTop = r1, beamBottom = r0;
  for (const CLocBeamStub* stub : {&stem.topStub, &stem.bottomStub}) {
    if (stub->leftCount >= 1) {
      beamTop = std::min({beamTop, stub->firstLineY, stub->lastLeftLineY});
      beamBottom = std::max({beamBottom, stub->firstLineY, stub->lastLeftLineY});
    }
    if (stub->rightCount >= 1) {
      beamTop = std::min({beamTop, stub->firstLineY, stub->lastRightLineY});
      beamBottom = std::max({beamBottom, stub->firstLineY, stub->lastRightLineY});
    }
  }
  const int m = (sr.left + sr.right) / 2;
  const int hw = hs.width;
  // Each box reaches 5/4 of a head outward and about a quarter past the stem's middle: with m =
  // 100 and hw = 18, columns 78 to 103 here and 95 to 123 on the right.
  const CRect leftBox(std::max(0, m - (5 * hw + 2) / 4 + 1), r0, std::min(page.pageWidth - 1, m + (hw + 2) / 4 - 2), r1);
  const CRect rightBox(std::max(0, m - (hw + 2) / 4), r0, std::min(page.pageWidth - 1, m + (5 * hw + 2) / 4), r1);
  LinesBeside a, b;
  const int la = FindLinesBeside(page, leftBox, lines, a, 32, beamTop, beamBottom, params);
  const int lb = FindLinesBeside(page, rightBox, lines, b, 32, beamTop, beamBottom, params);
  // More ledger lines win; on a tie the side with fewer lines in all, then the left. The winner's
  // rows serve for both sides of the stem.
  const LinesBeside& win = (lb > la || (lb == la && b.count < a.count)) ? b : a;
  stem.claimCount = win.ledgerCount;
  stem.claimRect = win.ledgerRect;
  if (win.count == 0) return 0;

  int upper = r0, lower = r1;
  const auto lastLine = [](const CLocBeamStub& s, bool left) { return left ? s.lastLeftLineY : s.lastRightLineY; };
  for (bool left : {true, false}) {
    const CLocBeamStub& t = stem.topStub;
    // Heads must lie past the last beam by half a step. The bottom stub's step is negative in
    // AttachBeam, so adding half of it below moves the lower limit up.
    if (left ? t.leftCount >= 1 : t.rightCount >= 1) upper = std::max(upper, lastLine(t, left) + t.step / 2);
    const CLocBeamStub& bt = stem.bottomStub;
    if (left ? bt.leftCount >= 1 : bt.rightCount >= 1) lower = std::min(lower, lastLine(bt, left) + bt.step / 2);
  }
  const int d = LineDistance(lines);
  try {
    for (int side = 0; side < 2; ++side) {
      const int bl = side == 0 ? std::max(0, sr.left - hw) : sr.right;
      const int br = side == 0 ? sr.left : std::min(page.pageWidth, sr.right + hw);
      int i = 0, code = win.topCode;
      while (i < win.count && win.y[i] < upper) {
        ++i;
        code -= 2;
      }
      if (i >= win.count) continue;
      const int y = win.y[i];
      int N = i > 0 ? y - win.y[i - 1] : d;
      int O = i > 0 ? N - 2 : hs.height;
      const auto emit = [&](int r, int height, int c) -> bool {
        const int top = r - height / 2;
        // A box too near the lower limit or the page's end is refused, and in the loop below this
        // ends the side, as later boxes lie still lower.
        if (!(r < lower - height / 4) || !(top + height < page.pageHeight - 1)) return false;
        list.Add(CRect(bl, top, br, top + height), side, c);
        return true;
      };
      // With lines at 100 and 120, topCode 136 and upper at 80, the boxes are centred at 90, 100,
      // 110, 120 and 130 with codes 137 down to 133.
      if (upper < y - 3 * N / 4) emit(y - N / 2, O, code + 1);
      bool onLine = true;
      int r = y;
      // With the limit too close above the line, a head on it would touch the beam, so the walk
      // starts in the space below.
      if (!(upper < y - N / 4)) {
        onLine = false;
        if (i + 1 < win.count) N = win.y[i + 1] - y;
        O = (7 * N + 4) / 8;
        r = y + N / 2;
        code -= 1;
      }
      for (;;) {
        if (!emit(r, O, code)) break;
        if (onLine) {
          onLine = false;
          r = win.y[i] + N / 2;
          --code;
          if (i + 1 >= win.count) break;
        } else {
          ++i;
          if (i >= win.count) break;
          onLine = true;
          r = win.y[i];
          if (i + 1 < win.count) N = win.y[i + 1] - win.y[i];
          // Boxes take 7/8 of the gap between lines: 18 rows for a gap of 20.
          O = (7 * N + 4) / 8;
          --code;
        }
      }
    }
  } catch (const CLocExc&) {
    // A full list (or any other broken candidate) ends the generation quietly.
  }
  return list.count;
}

}  // namespace cant::recog
