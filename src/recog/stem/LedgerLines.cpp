/*
 * Finds short dark bars outside a stave and groups them into stacks. FindStacks first scans where
 * the first ledger line would lie, then lets each bar found start a search one step further out,
 * and last groups the bars by shared columns. Both scans measure ink through FindBarInBox and join
 * neighbouring hits through Collect. Bars from the first scan come before those found from them,
 * and the order inside the stacks depends on that.
 */
#include "recog/stem/LedgerLines.h"

#include <algorithm>
#include <cstdlib>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/stave/BoxOps.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stem/StemNets.h"

namespace cant::recog {

namespace {

// The far edges are exclusive, so boxes that merely touch do not meet.
bool Meets(const CRecogBox& a, const CRecogBox& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Both ways of collecting bars: a bar meeting the current one merges into it, another one
// closes the current bar.
void Collect(const LedgerBar& bar, LedgerBar& current, std::vector<LedgerBar>& out) {
  // The last bar stays in current, so the caller must push it after its loop.
  if (current.Empty()) {
    current = bar;
  } else if (Meets(bar.box, current.box)) {
    current.Merge(bar);
  } else {
    out.push_back(current);
    current = bar;
  }
}

CRecogBox ClipToPage(const StemPageContext& page, CRecogBox b) {
  const int l = std::max(0, b.x), t = std::max(0, b.y);
  const int r = std::min(page.pageWidth, b.x + b.width), bt = std::min(page.pageHeight, b.y + b.height);
  if (r <= l || bt <= t) return CRecogBox{};
  return CRecogBox{l, t, r - l, bt - t};
}

}  // namespace

void LedgerBar::Merge(const LedgerBar& other) {
  BoxUnite(box, other.box);
  // A running average that favours later bars: rows 10, 12 and 14 merged in turn give 11, then 13.
  meanRow = (other.meanRow + meanRow + 1) / 2;
  referenceRow = (other.referenceRow + referenceRow + 1) / 2;
}

void CLedgerLineFinder::FindStacks(int a, int b, bool above, const CLocStaveParams& params, int staveIndex,
                                   std::vector<LedgerStack>& stacks) {
  std::vector<LedgerBar> bars;
  ScanFirstLines(a, b, above, params, bars);
  ScanFurtherLines(bars, params, staveIndex);
  // Grouped in a list of its own, so that new bars do not join stacks the caller already holds.
  std::vector<LedgerStack> fresh;
  GroupIntoStacks(bars, fresh);
  stacks.insert(stacks.end(), fresh.begin(), fresh.end());
}

void CLedgerLineFinder::ScanFirstLines(int a, int b, bool above, const CLocStaveParams& params,
                                       std::vector<LedgerBar>& bars) {
  if (!params.stave) return;
  const int s = params.LineSpacing();
  // The probe is one and a half spacings wide and reaches a quarter spacing up and down: spacing
  // 20 gives 30 columns and 11 rows.
  const int l = (s + 2) / 4, W = (3 * s + 1) / 2;
  if (a >= b - W + 1) return;
  LedgerBar current;
  for (int x = a; x < b - W + 1; x += 2) {
    CStaveLineSet lines;
    lines.x = x;
    CStaveLineSet::Interpolate(lines, *params.stave);
    // Keeps the line index below within the array even if the line count is zero or too large.
    const int n = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
    const int lineRow = above ? lines.lineY[0] : lines.lineY[n - 1];
    // Positions go two to a line, so these are one line beyond the outer stave lines: -2 above,
    // and 10 below a stave of five lines.
    const int centre = above ? lines.GetPositionY(-2) : lines.GetPositionY(2 * n);
    const CRecogBox probe = ClipToPage(page_, CRecogBox{x, centre - l, W, 2 * l + 1});
    if (probe.width <= 0) continue;
    LedgerBar bar = FindBarInBox(probe);
    if (bar.Empty()) continue;
    // The outer stave line is the reference from which ScanFurtherLines measures its first step.
    bar.referenceRow = lineRow;
    Collect(bar, current, bars);
  }
  if (!current.Empty()) bars.push_back(current);
}

void CLedgerLineFinder::ScanFurtherLines(std::vector<LedgerBar>& bars, const CLocStaveParams& params, int staveIndex) {
  const int s = params.LineSpacing();
  const int l = (s + 2) / 4, W = (3 * s + 1) / 2;
  // The list grows while it is walked: by index, each bar's values taken at its turn.
  for (size_t i = 0; i < bars.size(); ++i) {
    const LedgerBar r = bars[i];
    // Repeats the measured distance beyond the bar: a reference at row 100 and a bar at 80 put the
    // next centre at 60. The same formula works downwards.
    const int y = 2 * r.meanRow - r.referenceRow - l;
    LedgerBar current;
    for (int x = r.box.x; x <= r.box.x + r.box.width - W; x += 2) {
      const CRecogBox probe{x, y, W, 2 * l + 1};
      if (!page_.InPage(probe.x, probe.y, probe.x + probe.width, probe.y + probe.height)) continue;
      LedgerBar bar = FindBarInBox(probe);
      if (bar.Empty()) continue;
      bar.referenceRow = r.meanRow;
      if (!IsClearOfNeighbour(bar, staveIndex, s)) continue;
      Collect(bar, current, bars);
    }
    if (!current.Empty()) bars.push_back(current);
  }
}

LedgerBar CLedgerLineFinder::FindBarInBox(const CRecogBox& box) {
  LedgerBar bar;
  if (!page_.runs || box.width <= 0) return bar;
  long rowSum = 0;
  int dense = 0;
  // Each row counted once; a strip is two rows.
  std::vector<int16_t>& rows = page_.rows;
  // The page's shared row buffer is overwritten on each call. It holds at least two rows.
  rows.assign(static_cast<size_t>(std::max(box.height, 2)), 0);
  const bool inside = box.x >= 0 && box.y >= 0 && box.x + box.width <= page_.pageWidth &&
                      box.y + box.height <= page_.pageHeight;
  if (inside)
    for (int i = 0; i < box.height; ++i) rows[size_t(i)] = static_cast<int16_t>(page_.RowCount(box.y + i, box.x, box.x + box.width));
  for (int i = 0; i + 2 <= box.height; ++i) {
    const CRecogBox strip{box.x, box.y + i, box.width, 2};
    int16_t two[4] = {};
    const long black = inside ? long(rows[size_t(i)]) + rows[size_t(i) + 1] : page_.runs->CountBlackInRect(strip, two);
    // More than 70 percent must be black: a strip 30 wide has 60 pixels, so 43 pass and 42 do not.
    if (black * 1000 / (2L * box.width) > 700) {
      if (dense == 0)
        bar.box = strip;
      else
        BoxUnite(bar.box, strip);
      rowSum += strip.y;
      ++dense;
    }
  }
  // Averages the top rows of the dense strips, rounded down: strips at 50 and 51 give 50. Without
  // a dense strip the bar stays empty, which callers take as nothing found.
  if (dense > 0) bar.meanRow = static_cast<int>(rowSum / dense);
  return bar;
}

bool CLedgerLineFinder::IsClearOfNeighbour(const LedgerBar& bar, int staveIndex, int spacing) const {
  // A step under half a spacing is refused, which also keeps a bar from being found again from
  // itself. With spacing 20 the least step is 10 rows.
  if (std::abs(bar.referenceRow - bar.meanRow) < (spacing + 1) / 2) return false;
  if (bar.meanRow < 0 || bar.meanRow >= page_.pageHeight) return false;
  const bool below = bar.meanRow > bar.referenceRow;
  const int neighbour = below ? staveIndex + 1 : staveIndex - 1;
  // Without a neighbouring stave on that side there is nothing to run into.
  if (!staves_ || neighbour < 0 || neighbour >= staves_->staveCount || neighbour >= kMaxStaves) return true;
  CStaveLineSet lines;
  // The neighbour's lines are taken at the bar's middle column, as their rows can differ along the
  // stave.
  lines.x = (2 * bar.box.x + bar.box.width - 1) / 2;
  CStaveLineSet::Interpolate(lines, staves_->staves[neighbour]);
  const int n = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
  // Rows grow downwards, so a bar below must end up above the neighbour's first line, and a bar
  // above must lie under its last.
  if (below) return bar.meanRow < lines.lineY[0];
  return lines.lineY[n - 1] < bar.meanRow;
}

// Each bar joins the first stack in which some box shares a column with it, or starts a new one. A
// bar that spans two stacks goes to the earlier one, and the stacks are not merged.
void CLedgerLineFinder::GroupIntoStacks(const std::vector<LedgerBar>& bars, std::vector<LedgerStack>& stacks) {
  for (const LedgerBar& bar : bars) {
    const CRecogBox box{bar.box.x, bar.meanRow, bar.box.width, 1};
    LedgerStack* target = nullptr;
    for (LedgerStack& st : stacks) {
      for (const CRecogBox& b : st)
        if (b.x < box.x + box.width && box.x < b.x + b.width) {
          target = &st;
          break;
        }
      if (target) break;
    }
    if (target)
      target->push_back(box);
    else
      stacks.push_back(LedgerStack{box});
  }
}

}  // namespace cant::recog
