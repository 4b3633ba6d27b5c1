/*
 * Tests whether an ink blob belongs to a trill sign above a stave and, if so, returns the sign's
 * box and the net's code. Recognize settles the blob's position first, then grows its left half
 * into a connected region and may join a further piece on the right. The result must pass tests of
 * its proportions and of how its ink is spread before a square around it goes to the classifier.
 * Boxes are half-open, and an empty box from a growing step means failure. The net and the word
 * boxes must be set beforehand, as without a net nothing is accepted.
 */
#include "recog/marks/TrillRecognizer.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"

namespace cant::recog {

namespace {

CRecogBox Union(const CRecogBox& a, const CRecogBox& b) {
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

bool Contains(const CRecogBox& outer, const CRecogBox& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

}  // namespace

// Interpolates the stave's lines at column x and takes the first or last one. A stave without
// lines yields 0, so a caller can't tell that from a line in row 0. The index must lie below
// kMaxStaves, which callers ensure by capping staveCount.
int CTrillRecognizer::LineY(int stave, int x, bool bottom) const {
  CStaveLineSet lines;
  lines.x = x;
  CStaveLineSet::Interpolate(lines, staves_.staves[size_t(stave)]);
  const int n = std::clamp<int>(lines.lineCount, 0, kMaxStaveLines);
  if (n == 0) return 0;
  return bottom ? lines.lineY[n - 1] : lines.lineY[0];
}

bool CTrillRecognizer::InPage(const CRecogBox& b) const {
  const RecogPageFormat& f = runs_.Format();
  return b.x >= 0 && b.y >= 0 && b.width > 0 && b.height > 0 && b.x + b.width <= f.width && b.y + b.height <= f.height;
}

// A box that is even partly off the page counts as 0, not as the ink of its visible part.
int CTrillRecognizer::Black(const CRecogBox& b) const {
  if (!InPage(b)) return 0;
  return runs_.CountBlackInRect(b, nullptr);
}

bool CTrillRecognizer::MeetsAnyStave(const CRecogBox& b) const {
  const int cx = b.x + (b.width - 1) / 2;
  for (int k = 0; k < std::min(staves_.staveCount, kMaxStaves); ++k) {
    const RecogStaveRecord& s = staves_.staves[size_t(k)];
    const int samples = std::clamp<int>(s.sampleCount, 0, kMaxStaveSamples);
    if (samples == 0) continue;
    // The last sample's column still belongs to the stave, hence the + 1 for the half-open end.
    const int x0 = std::max(b.x, int(s.samples[0].x)), x1 = std::min(b.x + b.width, int(s.samples[samples - 1].x) + 1);
    const int top = LineY(k, cx, false), bottom = LineY(k, cx, true);
    // The line rows themselves count as the stave: with the bottom line in row 140, a box starting
    // at 140 meets it and one starting at 141 does not.
    if (x1 > x0 && b.y < bottom + 1 && top < b.y + b.height) return true;
  }
  return false;
}

bool CTrillRecognizer::IsBelowLastStave(const CRecogBox& b) const {
  if (staves_.staveCount <= 0) return false;
  return b.y > LineY(std::min(staves_.staveCount, kMaxStaves) - 1, b.x + (b.width - 1) / 2, true);
}

int CTrillRecognizer::FindOwnStave(const CRecogBox& b) const {
  const int n = std::min(staves_.staveCount, kMaxStaves);
  if (n <= 0) return -1;
  const int cx = b.x + (b.width - 1) / 2;
  // Staves are stored from the top of the page down, so the first whose top line lies under the
  // box's top edge is the one the box stands above.
  for (int k = 0; k < n; ++k)
    if (LineY(k, cx, false) > b.y) return k;
  // No top line lies lower than the box's top, so the stave with the smallest vertical gap is
  // taken; on a tie the earlier one stays.
  int best = 0, gap = 1 << 30;
  for (int k = 0; k < n; ++k) {
    const int top = LineY(k, cx, false), bottom = LineY(k, cx, true);
    const int d = b.y + b.height <= top ? top - (b.y + b.height) : b.y > bottom ? b.y - bottom : 0;
    if (d < gap) gap = d, best = k;
  }
  return best;
}

bool CTrillRecognizer::FirstBlack(const CRecogBox& b, int& x, int& y) const {
  if (!InPage(b)) return false;
  // Spiralling out from the centre: rings of growing distance.
  const int cx = b.x + b.width / 2, cy = b.y + b.height / 2;
  const int reach = std::max(b.width, b.height);
  const auto black = [&](int px, int py) {
    if (px < b.x || py < b.y || px >= b.x + b.width || py >= b.y + b.height) return false;
    int s = py, e;
    return runs_.GetColumnRunAt(px, s, e) == 0 && e > s;
  };
  for (int d = 0; d <= reach; ++d)
    for (int dy = -d; dy <= d; ++dy)
      for (int dx = -d; dx <= d; ++dx) {
        // Only the rim of the square is tested, as its inside belonged to the smaller rings.
        // Within a ring the uppermost, then leftmost black pixel wins.
        if (std::max(std::abs(dx), std::abs(dy)) != d) continue;
        if (black(cx + dx, cy + dy)) {
          x = cx + dx, y = cy + dy;
          return true;
        }
      }
  return false;
}

CRecogBox CTrillRecognizer::TraceRegion(int x, int y, int maxWidth, int maxHeight, const CRecogBox* window) const {
  const RecogPageFormat& f = runs_.Format();
  // The area traced: the page, or the window's part of it.
  int x0 = 0, y0 = 0, x1 = f.width, y1 = f.height;
  if (window) {
    x0 = std::max(x0, window->x), y0 = std::max(y0, window->y);
    x1 = std::min(x1, window->x + window->width), y1 = std::min(y1, window->y + window->height);
  }
  // The black run through (px, row) within the area, [s, e); false on white.
  const auto runAt = [&](int px, int row, int& s, int& e) {
    s = px;
    if (runs_.GetRowRunAt(s, e, row) != 0 || e <= s) return false;
    // Runs are clipped to the area, so ink that crosses the window's edge counts only with its
    // part inside.
    s = std::max(s, x0), e = std::min(e, x1);
    return e > s;
  };
  int s0 = x, e0;
  if (x < x0 || y < y0 || x >= x1 || y >= y1 || !runAt(x, y, s0, e0)) return {};
  // Row runs, grown row by row up and down through runs that touch (8-connected).
  struct Run {
    int y, start, end;  // end one past
  };
  std::vector<Run> todo{{y, s0, e0}}, seen{{y, s0, e0}};
  int left = s0, right = e0, top = y, bottom = y + 1;
  const auto known = [&](int row, int start) {
    // Row and start identify a run, because runs in one row never overlap.
    return std::any_of(seen.begin(), seen.end(), [&](const Run& r) { return r.y == row && r.start == start; });
  };
  while (!todo.empty()) {
    const Run r = todo.back();
    todo.pop_back();
    for (const int row : {r.y - 1, r.y + 1}) {
      if (row < y0 || row >= y1) continue;
      // One column more on either side lets runs touch diagonally: the run [10, 14) looks at
      // columns 9 to 14 of the rows above and below.
      for (int px = std::max(r.start - 1, x0); px < std::min(r.end + 1, x1);) {
        int s, e;
        if (!runAt(px, row, s, e)) {
          // On white, e is the end of the white run, so the scan jumps there; px + 1 guarantees
          // progress.
          px = std::max(e, px + 1);
          continue;
        }
        if (!known(row, s)) {
          seen.push_back({row, s, e});
          todo.push_back({row, s, e});
          left = std::min(left, s), right = std::max(right, e);
          top = std::min(top, row), bottom = std::max(bottom, row + 1);
          if ((maxWidth > 0 && right - left > maxWidth) || (maxHeight > 0 && bottom - top > maxHeight)) return {};
        }
        px = e;
      }
    }
  }
  // The seed's own run may already be too wide and have no neighbours, in which case the test
  // inside the loop never ran.
  if ((maxWidth > 0 && right - left > maxWidth) || (maxHeight > 0 && bottom - top > maxHeight)) return {};
  return {left, top, right - left, bottom - top};
}

CRecogBox CTrillRecognizer::GrowSeed(const CRecogBox& b, int s) const {
  int x, y;
  if (!FirstBlack({b.x, b.y, b.width / 2, b.height}, x, y)) return {};
  // Two and a half spacings, rounded: 25 for a spacing of 10, 28 for 11.
  const int limit = (5 * s + 1) / 2;
  const CRecogBox whole = TraceRegion(x, y, limit, limit);
  if (whole.width > 0) return whole;
  // The wave of a trill line often runs on from the r as one stroke. Traced in a window of
  // twice the limit around the seed, the ink must stay clear of the window's left, top and
  // bottom edges (only the wave may run on, to the right). It is cut the limit's width from
  // its left edge, and the wave's thin columns before that cut go as well.
  const CRecogBox around{x - limit, y - limit, 2 * limit, 2 * limit};
  // Limits of 0 switch the size test off; here the window alone bounds the region.
  const CRecogBox near = TraceRegion(x, y, 0, 0, &around);
  if (near.width <= 0 || near.x <= around.x || near.y <= around.y || near.y + near.height >= around.y + around.height)
    return {};
  // The cut stays right of the seed column, since near.x > x - limit. Columns are then trimmed
  // while at most a fifth of the height is black, which is 8 pixels or fewer for a height of 40.
  int right = std::min(near.x + limit, near.x + near.width);
  while (right - 1 > x && Black({right - 1, near.y, 1, near.height}) * 5 <= near.height) --right;
  const CRecogBox cut{near.x, near.y, right - near.x, near.height};
  // Trimming can part pieces from the seed, so the region is traced once more inside the cut. This
  // also applies the height limit, which the windowed trace did not.
  return TraceRegion(x, y, limit, limit, &cut);
}

void CTrillRecognizer::ExtendRight(CRecogBox& r, int s, bool narrow) const {
  const int side = r.height / 3;
  // The next piece must have ink in a square a third of the sign's height wide, right beside the
  // sign and starting a quarter of the way down.
  const CRecogBox probe{r.x + r.width, r.y + r.height / 4, side, side};
  int x, y;
  if (side <= 0 || !InPage(probe) || !FirstBlack(probe, x, y)) return;
  const int limit = narrow ? r.height : r.height / 2;
  const CRecogBox g = TraceRegion(x, y, limit, limit);
  if (g.width <= 0 || g.height <= 0) return;
  if (narrow) {
    // Keeps the joined sign within two and a half spacings: for s = 10 and a width of 12 the room
    // ends 24 columns right of the sign's left edge. The piece may reach a fifth of the height
    // lower.
    const CRecogBox room{r.x + (r.width - 1) / 2, r.y, (5 * s + 1) / 2 - r.width / 2, r.height * 6 / 5};
    if (Contains(room, g)) r = Union(r, g);
  } else {
    // Smaller pieces are taken as specks: a height of 40 gives e = 5, so the piece's box needs an
    // area of 25 or more.
    const int e = std::max(2, (r.height + 4) / 8);
    if (g.width * g.height >= e * e && g.width * 1000 / g.height <= 1500) r = Union(r, g);
  }
}

bool CTrillRecognizer::CheckProportions(const CRecogBox& r, int s) {
  if (r.height <= 0 || r.width < (3 * s + 2) / 4) return false;
  // Width to height in thousandths: a sign 20 rows high may be 16 to 30 columns wide.
  const int ratio = r.width * 1000 / r.height;
  return ratio >= 800 && ratio <= 1500;
}

bool CTrillRecognizer::IsLeftHeavier(const CRecogBox& r) const {
  if (r.width < 2) return true;
  // An odd width leaves the middle column out of both halves, and equal halves pass.
  const int half = r.width / 2;
  return Black({r.x, r.y, half, r.height}) >= Black({r.x + r.width - half, r.y, half, r.height});
}

bool CTrillRecognizer::IsBottomBandNotHeaviest(const CRecogBox& r) const {
  if (r.height <= 2) return true;
  // Heights that don't divide by three leave rows between the bands: 20 rows give bands at 0 to 5,
  // 7 to 12 and 14 to 19.
  const int e = r.height / 3;
  const int top = Black({r.x, r.y, r.width, e}), mid = Black({r.x, r.y + (r.height - e) / 2, r.width, e});
  const int low = Black({r.x, r.y + r.height - e, r.width, e});
  return !(low > top && low > mid);
}

bool CTrillRecognizer::IsRightBandNotHeaviest(const CRecogBox& r) const {
  if (r.width <= 2) return true;
  const int e = r.width / 3;
  const int left = Black({r.x, r.y, e, r.height}), mid = Black({r.x + (r.width - e) / 2, r.y, e, r.height});
  const int right = Black({r.x + r.width - e, r.y, e, r.height});
  // The engraved sign's r carries its weight on the right: the right third may outweigh the
  // t's stem on the left, never the middle, where the t's bar and the r's stem meet.
  return right <= mid;
}

bool CTrillRecognizer::IsTopLeftEmpty(const CRecogBox& r) const {
  const CRecogBox corner{r.x, r.y, r.width / 2, r.height / 4};
  // A corner without area says nothing against the sign.
  if (corner.width <= 0 || corner.height <= 0) return false;
  // Under a tenth black counts as empty: in a corner of 60 pixels, 5 black ones are empty and 6
  // are not. Recognize rejects the sign when this is true.
  return Black(corner) * 1000 / (corner.width * corner.height) < 100;
}

bool CTrillRecognizer::IsInsideText(const CRecogBox& r) const {
  const int area = r.width * r.height;
  if (area <= 0) return false;
  const CRect box(r.x, r.y, r.x + r.width, r.y + r.height);
  for (const CRect& t : text_) {
    const int w = std::min(t.right, box.right) - std::max(t.left, box.left);
    const int h = std::min(t.bottom, box.bottom) - std::max(t.top, box.top);
    // The word's box must cover at least 70 percent of the sign's.
    if (w <= 0 || h <= 0 || w * h * 1000 / area <= 699) continue;
    const int own = Black(r);
    // Letters are expected on both sides: with 100 black pixels in the sign, each equally large
    // neighbour needs 75. A neighbour reaching off the page counts as 0.
    const int need = (3 * own + 2) / 4;
    if (Black({r.x - r.width, r.y, r.width, r.height}) >= need && Black({r.x + r.width, r.y, r.width, r.height}) >= need)
      return true;
  }
  return false;
}

int CTrillRecognizer::Recognize(const CRecogBox& b, CRecogBox& out) {
  if (!InPage(b) || MeetsAnyStave(b) || IsBelowLastStave(b)) return 0;
  const int stave = FindOwnStave(b);
  if (stave < 0) return 0;
  // The minimum of 1 matters: a spacing of 0 would make GrowSeed's limit 0, which TraceRegion
  // takes as no limit.
  const int s = std::max(1, int(staves_.staves[size_t(stave)].lineSpacing));
  CRecogBox r = GrowSeed(b, s);
  if (r.height < s || r.width <= 0) return 0;
  // A region narrower than about three quarters of its height may be only part of the sign, so a
  // larger second piece is tried before the small one.
  if (r.width * 1000 / r.height < 751) ExtendRight(r, s, true);
  ExtendRight(r, s, false);
  if (!CheckProportions(r, s) || !IsLeftHeavier(r) || !IsBottomBandNotHeaviest(r) || !IsRightBandNotHeaviest(r) ||
      IsTopLeftEmpty(r) || IsInsideText(r))
    return 0;
  const int m = std::max(r.width, r.height);
  // Twice the longer side, centred on the sign: a 20 by 30 box at (100, 50) gives a square of 60
  // at (79, 34).
  const CRecogBox square{(2 * r.x + r.width - 1) / 2 - m, (2 * r.y + r.height - 1) / 2 - m, 2 * m, 2 * m};
  // An empty square (off the page) is no trill.
  if (!InPage(square) || !net_) return 0;
  float score = 0;
  const int code = net_->ClassifyTrill(square, score);
  if (code == 0) return 0;
  // The output box is written only on success; after a rejection the caller's value is unchanged.
  out = r;
  return code;
}

}  // namespace cant::recog
