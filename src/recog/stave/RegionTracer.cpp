/*
 * Turns packed page bits into a grey image and offers searches on it and on the page's run
 * lengths. The tracer floods a region run by run: Trace seeds a work list, looks for touching runs
 * in the rows above and below each entry, and stops when the list is used up or the box outgrows
 * its limits. The other tools find a black pixel in a box, look up boxes by row and right edge,
 * and gather the thin black runs along stave lines. The box lookup depends on lists sorted by
 * right edge.
 */
#include "recog/stave/RegionTracer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "recog/driver/RunLengths.h"
#include "recog/stave/GreyImage.h"
#include "recog/stave/RunWalk.h"

namespace cant::recog {

namespace {

// Eight grey pixels for every byte of a packed row (a set bit is paper).
struct GreyBytes {
  uint8_t px[256][8];
  GreyBytes() {
    // The highest bit is the leftmost pixel: 0xA0 becomes 255, 0, 255 and five zeros.
    for (int v = 0; v < 256; ++v)
      for (int k = 0; k < 8; ++k) px[v][k] = (v & (0x80 >> k)) ? 255 : 0;
  }
};

}  // namespace

void MakeGreyCopy(const RecogBitmapView& page, CRecogGreyImage& out) {
  const int w = std::max(0, page.width), h = std::max(0, page.height);
  out.assign(static_cast<unsigned>(w), static_cast<unsigned>(h), 1, 1);
  MakeGreyRows(page, out, 0, h);
}

// Refreshes only rows top to bottom - 1, clipped to both the page and the copy, so a changed band
// can be redone without reallocating the image.
void MakeGreyRows(const RecogBitmapView& page, CRecogGreyImage& out, int top, int bottom) {
  static const GreyBytes table;
  const int w = std::min(std::max(0, page.width), static_cast<int>(out.width()));
  const int h = std::min(std::max(0, page.height), static_cast<int>(out.height()));
  if (w == 0 || h == 0 || !page.bits) return;
  unsigned char* dst = out.data();
  const size_t outWidth = out.width();
  for (int y = std::max(0, top); y < std::min(h, bottom); ++y) {
    // Page rows are stored bottom up while the copy runs top down: in a page of 100 rows, y = 0
    // reads stored row 99.
    const uint8_t* row = page.bits + static_cast<size_t>(page.height - 1 - y) * static_cast<size_t>(page.stride);
    unsigned char* d = dst + static_cast<size_t>(y) * outWidth;
    int x = 0;
    for (; x + 8 <= w; x += 8) std::memcpy(d + x, table.px[row[x >> 3]], 8);
    // The last width % 8 pixels go one at a time, since copying eight would run into the next row
    // or past the buffer.
    for (; x < w; ++x) d[x] = table.px[row[x >> 3]][x & 7];
  }
}

// ---- CRegionTracer ----

CRegionTracer::CRegionTracer(const Image* image) : image_(image) {
  // Sizes are taken once, so the image must keep its dimensions, and stay alive, as long as the
  // tracer is used.
  imageWidth_ = image ? static_cast<int>(image->width()) : 0;
  imageHeight_ = image ? static_cast<int>(image->height()) : 0;
  rowRuns_.resize(static_cast<size_t>(imageHeight_));
}

int CRegionTracer::Pixel(int x, int y) const { return (*image_)(static_cast<unsigned>(x), static_cast<unsigned>(y)); }

void CRegionTracer::Reset() {
  // Clearing only the rows in use makes the cost follow the last region rather than the image
  // height.
  for (int r : touchedRows_) rowRuns_[static_cast<size_t>(r)].clear();
  touchedRows_.clear();
  pending_.clear();
  window_ = CRecogBox{};
}

// The start pixel must lie in the window. The run is maximal there, which the neighbour search
// relies on.
CRegionTracer::Run CRegionTracer::ExpandRun(int x, int y) const {
  const int v = Pixel(x, y);
  Run run{x, x};
  while (run.start - 1 >= window_.x && Pixel(run.start - 1, y) == v) --run.start;
  while (run.end + 1 <= WindowRight() && Pixel(run.end + 1, y) == v) ++run.end;
  return run;
}

void CRegionTracer::AddRun(int row, int start, int end) {
  std::vector<Run>& runs = rowRuns_[static_cast<size_t>(row)];
  // A row is noted only with its first run, so touchedRows_ holds no duplicates.
  if (runs.empty()) touchedRows_.push_back(row);
  runs.push_back(Run{start, end});
  pending_.push_back(PendingRun{row, start, end});
}

void CRegionTracer::FindNeighbourRuns(int row, int start, int end, int direction, std::vector<Run>& out) const {
  out.clear();
  const int target = row + direction;
  if (target < 0 || target >= imageHeight_) return;
  // One extra column on each side makes diagonal contact count, which gives 8-connectivity.
  const int from = std::max(window_.x, start - 1);
  const int to = std::min(end + 1, WindowRight());
  const std::vector<Run>& taken = rowRuns_[static_cast<size_t>(target)];
  // Columns in or directly beside a run already taken are skipped. Nothing is lost beside it: runs
  // are maximal, so that pixel has another value or lies outside the window. This check also ends
  // the trace, as no run enters the work list twice.
  auto struck = [&](int c) {
    for (const Run& r : taken)
      if (c >= r.start - 1 && c <= r.end + 1) return true;
    return false;
  };
  const int v = Pixel(start, row);
  for (int c = from; c <= to; ++c) {
    if (struck(c) || Pixel(c, target) != v) continue;
    const Run r = ExpandRun(c, target);
    out.push_back(r);
    // Jumps to the end of the run so that it is reported once; the runs therefore come out from
    // left to right.
    c = r.end;
  }
}

bool CRegionTracer::GrowBox(CRecogBox& box, int row, const std::vector<Run>& runs) const {
  if (!runs.empty()) {
    // The first and last run give the extremes only because the list is ordered from left to
    // right.
    const int left = std::min(box.x, runs.front().start);
    const int right = std::max(box.x + box.width - 1, runs.back().end);
    const int top = std::min(box.y, row);
    const int bottom = std::max(box.y + box.height - 1, row);
    box = CRecogBox{left, top, right - left + 1, bottom - top + 1};
  }
  // Limits are off only when both are 0. If just one is 0 it still applies, and no box can meet
  // it.
  if (maxWidth_ == 0 && maxHeight_ == 0) return true;
  return box.width <= maxWidth_ && box.height <= maxHeight_;
}

CRecogBox CRegionTracer::Trace(int x, int y, const CRecogBox* window) {
  // Resetting first drops the runs of the previous trace, including one that was abandoned at a
  // size limit.
  Reset();
  if (!image_) return {};
  window_ = window ? *window : CRecogBox{0, 0, imageWidth_, imageHeight_};
  // The window never reaches past the image.
  const int wl = std::max(0, window_.x), wt = std::max(0, window_.y);
  const int wr = std::min(imageWidth_, window_.x + window_.width);
  const int wb = std::min(imageHeight_, window_.y + window_.height);
  window_ = CRecogBox{wl, wt, std::max(0, wr - wl), std::max(0, wb - wt)};
  if (x < wl || x >= wr || y < wt || y >= wb) return {};

  CRecogBox box{x, y, 1, 1};
  const Run seed = ExpandRun(x, y);
  AddRun(y, seed.start, seed.end);
  std::vector<Run> found{seed};
  if (!GrowBox(box, y, found)) return {};
  for (size_t i = 0; i < pending_.size(); ++i) {  // the list grows while it is walked
    // Taken by value because AddRun below appends to pending_ and may move its storage, which
    // would leave a reference dangling.
    const PendingRun p = pending_[i];
    if (p.row - 1 >= window_.y) {
      FindNeighbourRuns(p.row, p.start, p.end, -1, found);
      // The size is tested before the new runs are queued, so a large region is given up early.
      if (!GrowBox(box, p.row - 1, found)) return {};
      for (const Run& r : found) AddRun(p.row - 1, r.start, r.end);
    }
    if (p.row + 1 <= WindowBottom()) {
      FindNeighbourRuns(p.row, p.start, p.end, 1, found);
      if (!GrowBox(box, p.row + 1, found)) return {};
      for (const Run& r : found) AddRun(p.row + 1, r.start, r.end);
    }
  }
  return box;
}

// ---- first black pixel ----

namespace {

bool InImage(const CRegionTracer::Image& image, int x, int y) {
  return x >= 0 && y >= 0 && x < static_cast<int>(image.width()) && y < static_cast<int>(image.height());
}

bool IsZero(const CRegionTracer::Image& image, int x, int y) {
  // Pixels outside the image count as not black, so the search boxes may hang over its edges.
  return InImage(image, x, y) && image(static_cast<unsigned>(x), static_cast<unsigned>(y)) == 0;
}

bool InBox(const CRecogBox& b, int x, int y) { return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height; }

}  // namespace

RecogPoint FirstZeroTopDown(const CRegionTracer::Image& image, const CRecogBox& box) {
  for (int y = box.y; y < box.y + box.height; ++y)
    for (int x = box.x; x < box.x + box.width; ++x)
      if (IsZero(image, x, y)) return {x, y};
  return {-1, -1};
}

RecogPoint FirstZeroBottomUp(const CRegionTracer::Image& image, const CRecogBox& box) {
  for (int y = box.y + box.height - 1; y >= box.y; --y)
    for (int x = box.x; x < box.x + box.width; ++x)
      if (IsZero(image, x, y)) return {x, y};
  return {-1, -1};
}

RecogPoint FirstZeroSpiral(const CRegionTracer::Image& image, const CRecogBox& box) {
  // The centre is rounded down: a box at x = 10 of width 4 starts at column (20 + 3) / 2 = 11.
  int x = (2 * box.x + box.width - 1) / 2;
  int y = (2 * box.y + box.height - 1) / 2;
  // An empty box contains no point, so it ends here.
  if (!InBox(box, x, y)) return {-1, -1};
  if (IsZero(image, x, y)) return {x, y};
  static const int dx[4] = {1, 0, -1, 0};  // right, down, left, up
  static const int dy[4] = {0, 1, 0, -1};
  int dir = 0, leg = 1;
  for (;;) {
    // Two legs of each length, 1, 1, 2, 2, 3, 3, wind the path outwards without gaps.
    for (int twice = 0; twice < 2; ++twice) {
      for (int k = 0; k < leg; ++k) {
        x += dx[dir];
        y += dy[dir];
        // The first step outside ends the search, so in a long narrow box the pixels near the far
        // ends are not looked at.
        if (!InBox(box, x, y)) return {-1, -1};
        if (IsZero(image, x, y)) return {x, y};
      }
      dir = (dir + 1) & 3;
    }
    ++leg;
  }
}

// ---- CRowBoxIndex ----

namespace {

int RightEdge(const CRecogBox& b) { return b.x + b.width - 1; }

// Boxes of a list whose right edges lie in [lo, hi]: [first, last) indices.
std::pair<size_t, size_t> InRange(const CRowBoxIndex::BoxList& list, int lo, int hi) {
  // Binary search, valid only while the list is sorted by increasing right edge. A box that begins
  // inside the range but ends beyond hi is left out: for columns 10 to 19, one spanning 15 to 25
  // is not a candidate.
  auto first = std::lower_bound(list.begin(), list.end(), lo,
                                [](const CRecogBox& b, int v) { return RightEdge(b) < v; });
  auto last = std::upper_bound(first, list.end(), hi, [](int v, const CRecogBox& b) { return v < RightEdge(b); });
  return {static_cast<size_t>(first - list.begin()), static_cast<size_t>(last - list.begin())};
}

// Edges are half open, so boxes that merely touch do not overlap.
bool Overlaps(const CRecogBox& a, const CRecogBox& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

std::pair<int, int> CRowBoxIndex::FindRowRange(const CRecogBox& box) const {
  const int lo = box.x, hi = box.x + box.width - 1;
  const int top = box.y, bottom = box.y + box.height - 1;
  int first = -1, last = -1;
  for (size_t r = 0; r < rows_.size() && first < 0; ++r) {
    if (rows_[r].empty()) continue;
    // Going down, a row is judged by its last list: the first row with a candidate reaching down
    // to the box's top starts the range. The scan upwards below uses the first list and the box's
    // bottom. Both rely on rows stored from top to bottom.
    const BoxList& list = rows_[r].back();
    const auto [a, b] = InRange(list, lo, hi);
    int lowest = -1 << 30;
    for (size_t i = a; i < b; ++i) lowest = std::max(lowest, list[i].y + list[i].height - 1);
    if (a < b && lowest >= top) first = static_cast<int>(r);
  }
  for (size_t r = rows_.size(); r-- > 0 && last < 0;) {
    if (rows_[r].empty()) continue;
    const BoxList& list = rows_[r].front();
    const auto [a, b] = InRange(list, lo, hi);
    int highest = 1 << 30;
    for (size_t i = a; i < b; ++i) highest = std::min(highest, list[i].y);
    if (a < b && highest <= bottom) last = static_cast<int>(r);
  }
  // With -2 as the last row, a loop from first to last runs zero times.
  if (first < 0 || last < 0) return {-1, -2};
  return {first, last};
}

// Ranges are appended, so the caller clears `out` if it wants only this box's result.
void CRowBoxIndex::CollectOverlaps(const CRecogBox& box, std::vector<Range>& out) const {
  const auto [first, last] = FindRowRange(box);
  for (int r = first; r >= 0 && r <= last; ++r) {
    const Row& row = rows_[static_cast<size_t>(r)];
    for (size_t l = 0; l < row.size(); ++l) {
      const BoxList& list = row[l];
      const auto [a, b] = InRange(list, box.x, box.x + box.width - 1);
      size_t i = a;
      while (i < b) {
        if (!Overlaps(list[i], box)) {
          ++i;
          continue;
        }
        // Extends the range while the next box overlaps too. If candidates 3, 4 and 6 overlap but
        // 5 does not, the ranges are 3 to 4 and 6 to 6.
        size_t j = i;
        while (j + 1 < b && Overlaps(list[j + 1], box)) ++j;
        out.push_back(Range{r, static_cast<int>(l), static_cast<int>(i), static_cast<int>(j)});
        i = j + 1;
      }
    }
  }
}

// ---- CLineRunCollector ----

namespace {

// The run of a column record through row y (as CRecogRunLengths::GetColumnRunAt answers):
// 0 black, 1 white; start and end (one past) of the run.
int ColumnRunAt(const uint16_t* rec, int y, int height, int& start, int& end) {
  if (!rec || y < 0) {
    start = end = 0;
    return 1;
  }
  if (y >= height) {
    start = end = height;
    return 1;
  }
  const int n = RecogRunTable::BoundaryCount(rec);
  const uint16_t* b = RecogRunTable::Boundaries(rec);
  // Counts the boundaries at or above row y. The column starts white and changes colour at each
  // boundary, so an odd count means black. With boundaries 10, 14 and 50, row 12 has count 1 and
  // lies in the black run 10 to 14, while row 14 has count 2 and is white.
  const int i = static_cast<int>(std::upper_bound(b, b + n, static_cast<uint16_t>(y)) - b);
  if (i >= n) {
    start = end = std::min<int>(b[n - 1], height);
    return 0;
  }
  end = std::min<int>(b[i], height);
  if (i == 0) {
    start = 0;
    return 1;
  }
  start = b[i - 1];
  return (i & 1) ? 0 : 1;
}

}  // namespace

void CLineRunCollector::Collect(const CRecogRunLengths& rl, const std::vector<RecogPoint>& points, int maxHeight,
                                std::vector<CRecogBox>& out) {
  const std::vector<RecogPoint>* lines[1] = {&points};
  std::vector<CRecogBox>* outs[1] = {&out};
  CollectLines(rl, lines, outs, 1, maxHeight);
}

// The first line supplies the columns for all, so every other line needs at least as many points
// at the same x. Results are appended to each line's own list.
void CLineRunCollector::CollectLines(const CRecogRunLengths& rl, const std::vector<RecogPoint>* const* lines,
                                     std::vector<CRecogBox>* const* outs, int count, int maxHeight) {
  if (count <= 0) return;
  const int pageHeight = rl.Format().height;
  // How far from the course a run may lie and still be taken: two thirds of maxHeight but at least
  // 2, so 6 for a maxHeight of 9.
  const int reach = std::max(2, (2 * maxHeight) / 3);
  struct Span {
    bool found = false;
    int start = 0, end = 0;  // end one past the last row
    int Height() const { return end - start; }
  };
  ColumnWalker columns(rl.Columns());
  const std::vector<RecogPoint>& first = *lines[0];
  for (size_t p = 1; p < first.size(); ++p) {
    const int x0 = first[p - 1].x, x1 = first[p].x;
    if (x1 <= x0) continue;
    // The right end is left out, so a point shared by two segments is not collected twice.
    for (int i = x0; i < x1; ++i) {
      const uint16_t* rec = columns.At(i);
      if (!rec) continue;
      auto blackAt = [&](int row) {
        Span s;
        if (row < 0 || row >= pageHeight) return s;
        int start = 0, end = 0;
        if (ColumnRunAt(rec, row, pageHeight, start, end) == 0) s = Span{true, start, end};
        return s;
      };
      for (int j = 0; j < count; ++j) {
        const RecogPoint a = (*lines[j])[p - 1], b = (*lines[j])[p];
        const int sign = b.y - a.y > 0 ? 1 : -1;
        const long long num = static_cast<long long>(std::abs(b.y - a.y) + 1) * (i - a.x) * sign;
        // Integer interpolation, mirrored for falling lines by the sign. From (10, 100) to (19,
        // 104), column 14 gives 5 * 4 / 10 = 2, so row 102.
        const int g = a.y + static_cast<int>(num / (b.x - a.x + 1));
        if (g < 0 || g >= pageHeight) continue;
        int start = 0, end = 0;
        Span use;
        if (ColumnRunAt(rec, g, pageHeight, start, end) == 0) {
          use = Span{true, start, end};
        } else {
          // The course is white here, so the candidates are the black runs that border this white
          // run above and below.
          const Span upper = blackAt(start - 1);
          const Span lower = blackAt(end);
          // A missing neighbour is treated like one too tall to be a stave line. A neighbour of
          // exactly maxHeight is refused, although a run lying on the course itself may have that
          // height.
          const bool upperTall = !upper.found || upper.Height() >= maxHeight;
          const bool lowerTall = !lower.found || lower.Height() >= maxHeight;
          if (upperTall) {
            // When only one neighbour is usable it is taken if within reach. When both are, the
            // smaller distance wins and a tie goes to the upper run: with g = 50, an upper end of
            // 47 and a lower start of 53 are both 3 away, so the upper is used.
            if (!lowerTall && lower.start - g <= reach) use = lower;
          } else if (!lowerTall && lower.start - g < g - upper.end) {
            if (lower.start - g <= reach) use = lower;
          } else if (g - upper.end <= reach) {
            use = upper;
          }
        }
        // Tall runs on the course, such as a stem or note head crossing the line, are dropped
        // here, leaving no box for that column.
        if (use.found && use.Height() <= maxHeight) outs[j]->push_back(CRecogBox{i, use.start, 1, use.Height()});
      }
    }
  }
}

}  // namespace cant::recog
