/*
 * Finds staves by collecting thin black segments in upright strips of the page, chaining them into
 * lines and grouping lines with matching ends into staves. Run holds the order: segments_ feeds
 * lines_, lines_ feeds staves_, and the later steps split, complete, merge, drop and sort the
 * staves before WriteStaveTable samples them into the shared table. The tracker owns lines and
 * staves through unique pointers, while a stave holds plain pointers to its lines and a line
 * points back to its owner, so both sides must change together. Deleting leaves a null slot until
 * a Compact call, which keeps running index loops valid.
 */
#include "recog/staff/StaveTracker.h"

#include <cmath>
#include <cstdlib>
#include <new>

namespace cant::recog::staff {

// An empty rectangle is neutral here, so an accumulation can start from a default TrackRect
// without pulling the result towards the origin.
TrackRect TrackRect::Union(const TrackRect& o) const {
  if (Empty()) return o;
  if (o.Empty()) return *this;
  return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
}

// ---------------------------------------------------------------------------------------
// Lines and staves

const TrackRect& CTrackedLine::Bounds() {
  // An empty cached rectangle means the bounds are out of date. Code that changes the segments
  // must call MarkStale, or GetLeft, GetRight and the width would go on describing the old
  // segments.
  if (bounds_.Empty()) {
    TrackRect r;
    for (const TrackedSegment& s : segments) r = r.Union(s);
    bounds_ = r;
  }
  return bounds_;
}
int CTrackedLine::GetLeft() { return Bounds().left; }
int CTrackedLine::GetRight() { return Bounds().right; }

// The mean is taken over segments, not weighted by their width: rows 10 to 12 and 14 to 18 give
// (22 + 32) / 4 = 13 however long either piece is. It is stored, so it must be updated after the
// segments change.
void CTrackedLine::UpdateMeanY() {
  if (segments.empty()) {
    meanY = 0;
    return;
  }
  long long sum = 0;
  for (const TrackedSegment& s : segments) sum += s.top + s.bottom;
  meanY = static_cast<int>(sum / (2 * static_cast<long long>(segments.size())));
}

// For a line without segments the three results are 0 rather than the extreme start values, which
// would upset the distance tests of the callers.
void CTrackedLine::GetRowRange(int& minTop, int& meanCentre, int& maxBottom) const {
  minTop = 1 << 30;
  maxBottom = -(1 << 30);
  long long sum = 0;
  for (const TrackedSegment& s : segments) {
    minTop = std::min(minTop, s.top);
    maxBottom = std::max(maxBottom, s.bottom);
    sum += (s.top + s.bottom) / 2;
  }
  meanCentre = segments.empty() ? 0 : static_cast<int>(sum / static_cast<long long>(segments.size()));
  if (segments.empty()) minTop = maxBottom = 0;
}

// A line may already have been handed to another stave when this one dies. The owner test keeps
// that new link intact.
CTrackedStave::~CTrackedStave() {
  for (CTrackedLine* l : lines)
    if (l && l->owner == this) l->owner = nullptr;
}

// The first line added to an empty stave restarts the rectangle, so whatever rect held before is
// forgotten; later lines widen it. The line is not taken out of a former owner, which is the
// caller's task.
void CTrackedStave::AddLine(CTrackedLine* line) {
  if (lines.empty() && !line->segments.empty()) rect = line->segments.front();
  line->owner = this;
  lines.push_back(line);
  for (const TrackedSegment& s : line->segments) rect = rect.Union(s);
}

// The rectangle stays as it was, even if the removed line was the one that reached furthest. A
// caller that needs the former extent back sets it with SetRect.
void CTrackedStave::RemoveLine(CTrackedLine* line) {
  lines.erase(std::remove(lines.begin(), lines.end(), line), lines.end());
  if (line->owner == this) line->owner = nullptr;
}

void CTrackedStave::SortLines() {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const CTrackedLine* a, const CTrackedLine* b) { return a->meanY < b->meanY; });
}

// Mean gap between neighbouring lines, rounded to nearest, from the first and last line alone:
// five lines from 100 to 143 give (43 + 2) / 4 = 11. The lines must be sorted by height; fewer
// than two give 0.
int CTrackedStave::GetSpacing() const {
  const int n = static_cast<int>(lines.size());
  if (n < 2) return 0;
  return (lines.back()->meanY - lines.front()->meanY + (n - 1) / 2) / (n - 1);
}

// The lines must be sorted, otherwise a negative difference becomes the smallest gap. With fewer
// than two lines both results are 0, which callers take as having no spacing.
void CTrackedStave::GetSpacingRange(int& smallest, int& largest) const {
  smallest = 1 << 30;
  largest = 0;
  for (size_t k = 1; k < lines.size(); ++k) {
    const int d = lines[k]->meanY - lines[k - 1]->meanY;
    smallest = std::min(smallest, d);
    largest = std::max(largest, d);
  }
  if (lines.size() < 2) smallest = 0;
}

void CTrackedStave::GetWidestGap(int& upper, int& lower) const {
  int best = -1;
  upper = lower = 0;
  for (size_t k = 1; k < lines.size(); ++k) {
    const int d = lines[k]->meanY - lines[k - 1]->meanY;
    if (d > best) {
      best = d;
      upper = lines[k - 1]->meanY;
      lower = lines[k]->meanY;
    }
  }
}

// Clips the segments to the new rectangle. A line left without segments loses its place in the
// stave and its owner but stays in the tracker's lines_, so it can be found again as a free line.
// The index moves on only when nothing was erased, since the next line has slid into the same
// place.
void CTrackedStave::SetRect(const TrackRect& r) {
  rect = r;
  for (size_t k = 0; k < lines.size();) {
    CTrackedLine* l = lines[k];
    std::vector<TrackedSegment> kept;
    for (TrackedSegment s : l->segments) {
      s.left = std::max(s.left, r.left);
      s.right = std::min(s.right, r.right);
      s.top = std::max(s.top, r.top);
      s.bottom = std::min(s.bottom, r.bottom);
      if (!s.Empty()) kept.push_back(s);
    }
    l->segments.swap(kept);
    l->MarkStale();
    if (l->segments.empty()) {
      lines.erase(lines.begin() + static_cast<long>(k));
      l->owner = nullptr;
    } else {
      l->UpdateMeanY();
      ++k;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Tracker

CStaveTracker::CStaveTracker(const StaffPage& page) : page_(page) {}

// Staves go first because their destructor writes to the owner field of their lines, which must
// still exist then.
CStaveTracker::~CStaveTracker() {
  staves_.clear();
  lines_.clear();
}

// Grouping gives a stave of its own to a line that matches no other, so being alone in a stave
// counts as free too. Whoever takes such a line must also delete the one-line stave left behind.
bool CStaveTracker::IsFree(const CTrackedLine* l) const {
  return l && (l->owner == nullptr || l->owner->lines.size() == 1);
}

// The slot is emptied but not erased, so callers looping over staves_ by index keep their place.
// They have to test for null until CompactStaves runs.
void CStaveTracker::DeleteStave(CTrackedStave* s) {
  for (auto& p : staves_)
    if (p.get() == s) p.reset();
}

// The line leaves its stave before it is destroyed, or the stave would keep a pointer to freed
// memory.
void CStaveTracker::DeleteLine(CTrackedLine* l) {
  if (l->owner) l->owner->RemoveLine(l);
  for (auto& p : lines_)
    if (p.get() == l) p.reset();
}

void CStaveTracker::CompactLines() {
  lines_.erase(std::remove(lines_.begin(), lines_.end(), nullptr), lines_.end());
}
void CStaveTracker::CompactStaves() {
  staves_.erase(std::remove(staves_.begin(), staves_.end(), nullptr), staves_.end());
}

namespace {
Window ToWindow(const StaffPage& p, const TrackRect& r) { return ClipWindow(p, r.left, r.top, r.right, r.bottom); }
}  // namespace

// Works in two rounds. Rows and columns at the page's edges that are at least half black are
// peeled off first, as dark borders; then nearly white ones are trimmed inside what remains.
// Returns false when nothing is left.
bool CStaveTracker::FindContentRect() {
  const StaffPage& p = page_;
  const Window all = ClipWindow(p, 0, 0, p.W, p.H);
  const Profile rows = RowProfile(p, all);
  const Profile cols = ColumnProfile(p, all);
  TrackRect r;
  int y = 0;
  while (y < p.H && rows.At(y) >= p.W / 2) ++y;
  r.top = y;
  y = p.H - 1;
  while (y >= 0 && rows.At(y) >= p.W / 2) --y;
  r.bottom = y + 1;
  int x = 0;
  while (x < p.W && cols.At(x) >= p.H / 2) ++x;
  r.left = x;
  x = p.W - 1;
  while (x >= 0 && cols.At(x) >= p.H / 2) --x;
  r.right = x + 1;
  if (r.Empty()) return false;

  // Profiles are taken again inside the peeled rectangle, so that the black of a side border does
  // not make blank rows look filled. With a height of 3000 a row needs more than 3000 / 500 = 6
  // black pixels to count as content; the floor is 3.
  const Profile rows2 = RowProfile(p, ToWindow(p, r));
  const int hr = std::max(3, r.Height() / 500);
  int top = r.top, bottom = r.bottom - 1;
  while (top <= bottom && rows2.At(top) <= hr) ++top;
  while (bottom >= top && rows2.At(bottom) <= hr) --bottom;
  const Profile cols2 = ColumnProfile(p, ToWindow(p, r));
  const int hc = std::max(3, r.Width() / 500);
  int left = r.left, right = r.right - 1;
  while (left <= right && cols2.At(left) <= hc) ++left;
  while (right >= left && cols2.At(right) <= hc) --right;
  content_ = {left, top, right + 1, bottom + 1};
  return !content_.Empty();
}

// Cuts the content into sixteenths that overlap by a sixty-fourth of the width on either side, so
// a line crossing a strip's edge is seen by both neighbours. At a width of 1600, strip 1 covers
// 100 to 200 and is widened to 75 to 225. Short strips let a tilted line stay within a few rows.
void CStaveTracker::ScanStrips() {
  const int width = content_.Width();
  const int b = width / 16 / 4;
  for (int i = 0; i < stripCount_; ++i) {
    int l = content_.left + width * i / 16;
    int r = content_.left + width * (i + 1) / 16;  // exclusive
    if (i > 0) l -= b;
    if (i + 1 < stripCount_) r += b;
    ScanStrip({std::max(l, content_.left), content_.top, std::min(r, content_.right), content_.bottom});
  }
}

void CStaveTracker::ScanStrip(const TrackRect& strip) {
  const StaffPage& p = page_;
  if (strip.Empty()) return;
  const Profile rows = RowProfile(p, ToWindow(p, strip));
  // The threshold is relative to the emptiest row, so an even background of noise or stems does
  // not lift the whole strip over it. With a minimum of 2 and a mean of 42 it is 2 + 40 / 4 = 12;
  // the margin is at least 5.
  const int t = rows.min + std::max(5, (rows.mean - rows.min) / 4);
  for (int y = strip.top; y < strip.bottom;) {
    if (rows.At(y) <= t) {
      ++y;
      continue;
    }
    const int r0 = y;
    while (y < strip.bottom && rows.At(y) > t) ++y;
    const Window band = ClipWindow(p, strip.left - 2, r0 - 2, strip.right + 2, y + 2);
    if (band.Empty()) continue;
    const Profile cols = ColumnProfile(p, band);
    int x = band.left;
    while (x < band.right) {
      while (x < band.right && cols.At(x) == 0) ++x;
      if (x >= band.right) break;
      const int start = x;
      while (x < band.right) {
        if (cols.At(x) != 0) {
          ++x;
          continue;
        }
        // Up to four white columns are bridged, and five in a row end the piece. Small breaks in a
        // printed line therefore do not cut the band, while separate symbols are scanned on their
        // own.
        bool more = false;
        for (int k = 0; k < 5 && x + k < band.right; ++k) more = more || cols.At(x + k) != 0;
        if (!more) break;
        ++x;
      }
      ScanBand({start, band.top, x, band.bottom});
    }
  }
}

// Looks above and below the rows for black that makes them part of something taller, such as a
// beam or a blot. For h = 3 the window is 25 rows high and a column counts as tall above 9 black
// pixels; a piece 100 wide is refused once 90 columns are tall. A few stems or note heads across a
// line do not refuse it.
bool CStaveTracker::IsLineLikeBand(int x0, int x1, int r0, int r1) {
  const int h = r1 - r0;
  const Window w = ClipWindow(page_, x0, r0 - 2 * h - 5, x1, r1 + 2 * h + 5);
  const Profile cols = ColumnProfile(page_, w);
  int n = 0;
  for (int16_t c : cols.v) n += c > 3 * h ? 1 : 0;
  const int width = x1 - x0;
  return n < std::min(9 * width / 10, width - 1);
}

// Keeps runs of rows that are dark compared with the piece's own profile: a maximum of 90 and a
// mean of 30 give a threshold of 50. Runs as high as the piece is wide, or that IsLineLikeBand
// refuses, are skipped; the others are cut along their columns into segments_.
void CStaveTracker::ScanBand(const TrackRect& piece) {
  const StaffPage& p = page_;
  if (piece.Empty()) return;
  const Profile rows = RowProfile(p, ToWindow(p, piece));
  const int t = (rows.max + 2 * rows.mean) / 3;
  for (int y = piece.top; y < piece.bottom;) {
    if (rows.At(y) < t || rows.At(y) == 0) {
      ++y;
      continue;
    }
    const int r0 = y;
    while (y < piece.bottom && rows.At(y) >= t && rows.At(y) > 0) ++y;
    const int r1 = y;  // exclusive
    const int h = r1 - r0;
    if (h >= piece.Width() || !IsLineLikeBand(piece.left, piece.right, r0, r1)) continue;
    const Window cw = ClipWindow(p, piece.left, r0 - 3, piece.right, r1 + 3);
    const Profile cols = ColumnProfile(p, cw);
    // Columns were measured with three extra rows on either side, but a segment keeps to r0 to r1,
    // less its blank outer rows. A stretch with black only in the extra rows yields no segment.
    auto emit = [&](int a, int b) {
      if (b <= a) return;
      int top = r0, bottom = r1;
      while (top < bottom && p.BlackInRow(top, a, b) == 0) ++top;
      while (bottom > top && p.BlackInRow(bottom - 1, a, b) == 0) --bottom;
      if (bottom > top) segments_.push_back({a, top, b, bottom});
    };
    int x = cw.left;
    while (x < cw.right) {
      while (x < cw.right && cols.At(x) == 0) ++x;
      if (x >= cw.right) break;
      const int start = x++;
      while (x < cw.right) {
        const int c = cols.At(x);
        if (c == 0) break;
        const int prev = cols.At(x - 1);
        // A segment ends where the black height jumps, so a symbol on the line gets its own piece
        // and does not thicken the line's. Going from 3 to 6 pixels cuts, as it differs by 3 and
        // doubles; going from 3 to 5 does not. Comparing with the column two back catches a change
        // spread over two columns. The cut column is not consumed and starts the next segment.
        bool cut = false;
        if (x - 2 >= start) {
          const int c2 = cols.At(x - 2);
          cut = std::abs(c - c2) > 2 && (c >= 2 * c2 || c2 >= 2 * c);
        }
        cut = cut || (std::abs(c - prev) >= 3 && (c >= 2 * prev || prev >= 2 * c));
        cut = cut || (x - start > 5 && 2 * c < h);
        if (cut) break;
        ++x;
      }
      emit(start, x);
    }
  }
}

// Puts a line's segments in order from left to right without contained ones and settles how
// neighbours meet. The segments are passed by value because callers hand in the line's own vector,
// which is replaced at the end.
void CStaveTracker::RebuildFromSegments(CTrackedLine& line, std::vector<TrackedSegment> segs) {
  std::stable_sort(segs.begin(), segs.end(), [](const TrackedSegment& a, const TrackedSegment& b) { return a.left < b.left; });
  auto inside = [](const TrackedSegment& in, const TrackedSegment& out) { return in.left >= out.left && in.right <= out.right; };
  // This loop settles the first two segments, where sorting by left alone leaves it open which one
  // holds the other. Of two with the same columns the thinner stays. The remaining ones are then
  // compared with the last one kept.
  for (bool changed = true; changed && segs.size() >= 2;) {
    changed = false;
    if (segs[0].left == segs[1].left && segs[0].right == segs[1].right) {
      segs.erase(segs.begin() + (segs[0].Height() > segs[1].Height() ? 0 : 1));
      changed = true;
    } else if (inside(segs[1], segs[0])) {
      segs.erase(segs.begin() + 1);
      changed = true;
    } else if (inside(segs[0], segs[1])) {
      segs.erase(segs.begin());
      changed = true;
    }
  }
  std::vector<TrackedSegment> kept;
  for (const TrackedSegment& s : segs)
    if (kept.empty() || !inside(s, kept.back())) kept.push_back(s);
  std::vector<TrackedSegment> out;
  for (size_t k = 0; k < kept.size(); ++k) {
    if (k + 1 < kept.size()) {
      TrackedSegment& g = kept[k];
      TrackedSegment& m = kept[k + 1];
      // Swapping the facing edges handles both cases. Segments over 0 to 100 and 80 to 200 become
      // 0 to 80, 80 to 100 with averaged rows, and 100 to 200. With a gap, 0 to 80 and 100 to 200
      // become 0 to 100 and 80 to 200, so both reach across it.
      const TrackedSegment join{m.left, (g.top + m.top) / 2, g.right, (g.bottom + m.bottom) / 2};
      const int gRight = g.right, mLeft = m.left;
      g.right = mLeft;
      m.left = gRight;
      if (!g.Empty()) out.push_back(g);
      if (!join.Empty()) out.push_back(join);
    } else {
      if (!kept[k].Empty()) out.push_back(kept[k]);
    }
  }
  line.segments.swap(out);
  line.MarkStale();
  line.UpdateMeanY();
}

// Turns segments_ into lines_: pieces found twice are merged, thick ones sliced, and the rest
// chained from left to right. The new lines have no mean height yet; RebuildLines must run before
// anything compares meanY.
void CStaveTracker::BuildLines() {
  const StaffPage& p = page_;
  auto byLeft = [](const TrackedSegment& a, const TrackedSegment& b) { return a.left < b.left; };
  std::stable_sort(segments_.begin(), segments_.end(), byLeft);
  {
    std::vector<TrackedSegment> merged;
    // Overlapping strips deliver the same stretch twice. As the segments are sorted by left edge,
    // comparing with the latest segment of the same top and bottom is enough to merge them.
    std::vector<std::pair<long long, size_t>> last;  // (top, bottom) -> index in merged
    for (const TrackedSegment& s : segments_) {
      const long long key = (static_cast<long long>(s.top) << 32) | static_cast<unsigned>(s.bottom);
      auto it = std::find_if(last.begin(), last.end(), [&](const auto& e) { return e.first == key; });
      if (it != last.end() && merged[it->second].right >= s.left) {
        merged[it->second].right = std::max(merged[it->second].right, s.right);
        continue;
      }
      merged.push_back(s);
      if (it != last.end()) it->second = merged.size() - 1;
      else last.push_back({key, merged.size() - 1});
    }
    segments_.swap(merged);
  }
  long long area = 0, widths = 0;
  for (const TrackedSegment& s : segments_) {
    area += static_cast<long long>(s.Width()) * s.Height();
    widths += s.Width();
  }
  // Weighted by width, so long thin pieces decide it: 100 by 2 and 10 by 12 give 320 / 110, about
  // 2.9, where a plain mean would give 7.
  meanThickness_ = widths > 0 ? static_cast<double>(area) / static_cast<double>(widths) : 1.0;
  {
    std::vector<TrackedSegment> out;
    // A segment over four times the mean thickness is sliced into flat layers, so that a line
    // running through a blot can still go on through one of them. With a mean of 3 the layers aim
    // at 6 rows: a height of 20 gives three, cut at 6 and 13.
    const int piece = 2 * static_cast<int>(std::ceil(meanThickness_));
    for (const TrackedSegment& s : segments_) {
      if (s.Height() > 4 * meanThickness_ && piece > 0) {
        const int n = std::max(1, s.Height() / piece);
        for (int i = 0; i < n; ++i)
          out.push_back({s.left, s.top + i * s.Height() / n, s.right, s.top + (i + 1) * s.Height() / n});
      } else {
        out.push_back(s);
      }
    }
    std::stable_sort(out.begin(), out.end(), byLeft);
    segments_.swap(out);
  }
  const int thick = static_cast<int>(std::lround(meanThickness_));
  // A line goes on from the segment that reaches furthest right, which need not be the one
  // added last: the strips overlap, and a short piece found again in the next strip would
  // otherwise cut the line off behind the long one (on a tilted page the piece after it then
  // starts a line of its own).
  std::vector<TrackedSegment> tips;
  // tips runs parallel to lines_ by index, so no line may be removed or moved before this loop is
  // done. Segments come in order of their left edge, which lets a line be continued at its tip
  // alone.
  for (const TrackedSegment& s : segments_) {
    CTrackedLine* best = nullptr;
    size_t bestIndex = 0;
    double bestDistance = 0;
    int bestHeightDiff = 0;
    for (size_t li = 0; li < lines_.size(); ++li) {
      auto& lp = lines_[li];
      const TrackedSegment& z = tips[li];
      // The gap that may be bridged grows with the thickness and with how well the rows agree. Two
      // segments 3 high whose edges differ by at most one row may lie just under 60 columns apart,
      // otherwise just under 24. The height counts as at least 2.
      const int a = (std::abs(s.top - z.top) > 1 || std::abs(s.bottom - z.bottom) > 1) ? 8 : 20;
      if (s.top - z.bottom > 1 || z.top - s.bottom > 1) continue;
      const int minH = std::min(s.Height(), z.Height());
      const int b = minH > 1 ? minH : 2;
      if (s.left - z.right >= a * b) continue;
      if (s.left < z.left) continue;
      const int g = minH;
      // The distance averages the shift of the centres with the better of two edge measures: the
      // closest like edges, or twice the closest facing edges. Rows 10 to 13 followed by 11 to 14
      // give a shift of 1 and an edge measure of 1, so d = 1, within the limit of 4. Equal
      // distances are decided by the more similar height, then by the earlier line.
      const int f1 = z.top - s.top, f2 = z.bottom - s.bottom;
      const int f = std::abs(f1) < std::abs(f2) ? f1 : f2;
      const int e1 = z.bottom - s.top, e2 = z.top - s.bottom;
      const int e = std::abs(e1) < std::abs(e2) ? e1 : e2;
      const int c = std::abs(f) < 2 * std::abs(e) ? std::abs(f) : 2 * std::abs(e);
      const double cz = (z.top + z.bottom) / 2.0, cs = (s.top + s.bottom) / 2.0;
      const double d = (std::fabs(cz - cs) + c) / 2.0;
      if (d > g + 1) continue;
      const int hd = std::abs(s.Height() - z.Height());
      if (!best || d < bestDistance || (d == bestDistance && hd < bestHeightDiff)) {
        best = lp.get();
        bestIndex = li;
        bestDistance = d;
        bestHeightDiff = hd;
      }
    }
    if (best) {
      best->segments.push_back(s);
      best->MarkStale();
      if (s.right >= tips[bestIndex].right) tips[bestIndex] = s;
    } else if (s.Height() <= 2 * thick + 1 && s.Width() > 4 * s.Height()) {
      auto l = std::make_unique<CTrackedLine>();
      l->segments.push_back(s);
      lines_.push_back(std::move(l));
      tips.push_back(s);
    }
  }
  // Chains under a tenth of the page's width are dropped here, before grouping, so that short
  // strokes do not become staves of their own.
  for (auto& l : lines_)
    if (l->Width() < p.W / 10) l.reset();
  CompactLines();
}

// Besides tidying the segments this gives the lines their first meanY, by which
// GroupLinesIntoStaves sorts.
void CStaveTracker::RebuildLines() {
  for (auto& l : lines_) RebuildFromSegments(*l, l->segments);
}

// Extends a to the right with the segments of b that reach past its end, so a must be the left one
// of the two. b is left untouched; the caller has to delete it, or the same ink would belong to
// two lines.
void CStaveTracker::JoinLines(CTrackedLine& a, CTrackedLine& b) {
  std::vector<TrackedSegment> segs = a.segments;
  const int ar = a.GetRight();
  size_t k = 0;
  while (k < b.segments.size() && b.segments[k].right <= ar) ++k;
  for (; k < b.segments.size(); ++k) segs.push_back(b.segments[k]);
  RebuildFromSegments(a, segs);
}

// ---------------------------------------------------------------------------------------
// Staves

void CStaveTracker::GroupLinesIntoStaves() {
  std::stable_sort(lines_.begin(), lines_.end(), [](const auto& a, const auto& b) { return a->meanY < b->meanY; });
  auto within = [](int a, int b, int tol) { return std::abs(a - b) <= tol; };
  for (size_t li = 0; li < lines_.size(); ++li) {
    CTrackedLine* L = lines_[li].get();
    if (!L || L->owner) continue;
    // The ends may differ by a twentieth of the narrower of line and stave, plus one: 51 columns
    // for a width of 1000.
    const int tL = L->Width() / 20 + 1;
    int lTop, lMid, lBottom;
    L->GetRowRange(lTop, lMid, lBottom);
    const int lh = std::max(1, lBottom - lTop);
    bool done = false;
    for (size_t si = 0; si < staves_.size() && !done; ++si) {
      CTrackedStave* st = staves_[si].get();
      if (!st) continue;
      // Distance from the line to the nearer edge of the stave. More than a hundred line heights
      // apart, equal ends no longer count as a sign of the same stave.
      const int a1 = st->rect.top - lBottom, a2 = st->rect.bottom - lTop;
      const int a = std::abs(a1) < std::abs(a2) ? a1 : a2;
      if (std::abs(a) > 100 * lh) continue;
      const int tol = std::min(tL, st->rect.Width() / 20 + 1);
      const bool leftOk = within(L->GetLeft(), st->rect.left, tol);
      const bool rightOk = within(L->GetRight(), st->rect.right, tol);
      if (leftOk && rightOk) {
        st->AddLine(L);
        done = true;
        break;
      }
      if (leftOk == rightOk) continue;
      // One end fits and the other does not, so the line may be broken. An ownerless line in about
      // the same rows that fits the opposite end and reaches this one completes it. The left piece
      // takes in the right one, so when the right end fits, it is M that survives and the slot of
      // L that is emptied.
      for (size_t mi = 0; mi < lines_.size(); ++mi) {
        CTrackedLine* M = lines_[mi].get();
        if (!M || M == L || M->owner) continue;
        int mTop, mMid, mBottom;
        M->GetRowRange(mTop, mMid, mBottom);
        if (!(lTop - 1 <= mBottom + 1 && mTop - 1 <= lBottom + 1)) continue;
        if (leftOk) {
          if (!within(M->GetRight(), st->rect.right, tol) || within(M->GetLeft(), st->rect.left, tol)) continue;
          if (M->GetLeft() > L->GetRight()) continue;
          JoinLines(*L, *M);
          st->AddLine(L);
          lines_[mi].reset();
        } else {
          if (!within(M->GetLeft(), st->rect.left, tol) || within(M->GetRight(), st->rect.right, tol)) continue;
          if (M->GetRight() < L->GetLeft()) continue;
          JoinLines(*M, *L);
          st->AddLine(M);
          lines_[li].reset();
        }
        done = true;
        break;
      }
    }
    // A line that fits nowhere starts a stave, against which the lines below it are then tested.
    // After this loop the surviving lines all have an owner.
    if (!done) {
      auto s = std::make_unique<CTrackedStave>();
      s->AddLine(L);
      staves_.push_back(std::move(s));
    }
  }
  CompactLines();
  for (auto& l : lines_) l->UpdateMeanY();
  for (auto& s : staves_) s->SortLines();
}

// Percentage of the line's width whose columns hold black near its rows. A column counts once per
// segment however many rows are black, so thickness does not matter: 930 marked columns of 1000
// give 93.
int CStaveTracker::LineCoverage(CTrackedLine& line) const {
  // The black runs of the segment's rows (and one row either side), marked over its columns.
  long long covered = 0;
  std::vector<uint8_t> mark;
  for (const TrackedSegment& g : line.segments) {
    const int l = std::max(g.left, 0), r = std::min(g.right, page_.W);
    if (r <= l) continue;
    mark.assign(static_cast<size_t>(r - l), 0);
    for (int y = std::max(g.top - 1, 0); y < std::min(g.bottom + 1, page_.H); ++y) {
      const uint16_t* rec = page_.Row(y);
      if (!rec) continue;
      const int n = RecogRunTable::BoundaryCount(rec);
      const uint16_t* b = RecogRunTable::Boundaries(rec);
      // Boundaries come in pairs of start and end, sorted along the row. The search finds the
      // first run that ends right of the segment's left edge, which avoids walking through the
      // whole row.
      int lo = 0, hi = n / 2;
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (b[2 * mid + 1] <= l) lo = mid + 1;
        else hi = mid;
      }
      for (int k = lo; k < n / 2 && b[2 * k] < r; ++k) {
        const int s = std::max<int>(b[2 * k], l), e = std::min<int>(b[2 * k + 1], r);
        if (e > s) std::fill(mark.begin() + (s - l), mark.begin() + (e - l), uint8_t{1});
      }
    }
    for (uint8_t m : mark) covered += m;
  }
  const int w = line.Width();
  return w > 0 ? static_cast<int>(100 * covered / w) : 0;
}

void CStaveTracker::TrimLedgerLines(CTrackedStave& s) {
  // Ledger lines of neighbouring notes chain into lines that can reach the stave's ends and
  // join it at its spacing. A staff line is black all along its rows (whatever crosses it
  // is black too); a chain of ledger lines is white between the notes. End lines clearly
  // less covered than the stave's best line are taken off while more than five remain, so
  // that a six-line tablature stave keeps its lines.
  int smallest, largest;
  s.GetSpacingRange(smallest, largest);
  // Works on evenly spaced staves alone. Where gaps differ by more than half, the coverage says
  // little about which line is the stranger, and SplitStaves goes by the gaps instead.
  if (s.lines.size() <= 5 || smallest <= 0 || 2 * largest > 3 * smallest) return;
  std::vector<int> cover;
  int best = 0;
  for (CTrackedLine* l : s.lines) {
    cover.push_back(LineCoverage(*l));
    best = std::max(best, cover.back());
  }
  size_t first = 0, last = s.lines.size() - 1;
  // Takes lines from the weaker end until five remain or both ends are within 5 points of the
  // best. Coverages 60, 95, 96, 97, 95, 94 lose the first line, since 60 is below 92; with 93 in
  // its place the six lines would stay.
  while (last - first + 1 > 5) {
    const int cf = cover[first], cl = cover[last];
    if (std::min(cf, cl) >= best - 5) break;
    if (cf <= cl) ++first;
    else --last;
  }
  if (first == 0 && last + 1 == s.lines.size()) return;
  const std::vector<CTrackedLine*> lines = s.lines;
  s.lines.clear();
  // The rectangle is built anew from the kept lines, as the dropped ones may have widened it.
  // Dropped lines lose their owner and can be picked up again as free lines.
  s.rect = TrackRect{};
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k >= first && k <= last) s.AddLine(lines[k]);
    else lines[k]->owner = nullptr;
  }
}

void CStaveTracker::DropLedgerStaves() {
  // Staves made only of chained ledger lines: even their best line is clearly less black
  // along its rows than the lines of the page's five-line staves (the same page, so the same
  // print and scan quality).
  std::vector<int> best(staves_.size(), 0);
  std::vector<int> full;
  for (size_t i = 0; i < staves_.size(); ++i) {
    for (CTrackedLine* l : staves_[i]->lines) best[i] = std::max(best[i], LineCoverage(*l));
    if (staves_[i]->lines.size() >= 5) full.push_back(best[i]);
  }
  if (full.empty()) return;
  // The median of the best coverages serves as the reference, so one badly printed or falsely
  // found stave does not shift it. For an even count it is the upper of the two middle values.
  std::nth_element(full.begin(), full.begin() + static_cast<long>(full.size() / 2), full.end());
  const int reference = full[full.size() / 2];
  for (size_t i = 0; i < staves_.size(); ++i)
    if (best[i] < reference - 5) staves_[i].reset();
  CompactStaves();
}

// Breaks a stave at its widest gap when it has more than six lines or a gap of at least three
// times the smallest. Lines at 100, 110, 120, 130, 140 and 200 part before 200. The halves are
// appended to staves_, and the loop reads the size afresh, so they are examined and split again if
// needed.
void CStaveTracker::SplitStaves() {
  for (size_t i = 0; i < staves_.size(); ++i) {
    CTrackedStave* s = staves_[i].get();
    if (!s || s->lines.size() < 3) continue;
    s->SortLines();
    TrimLedgerLines(*s);
    int smallest, largest;
    s->GetSpacingRange(smallest, largest);
    if (s->lines.size() <= 6 && largest < 3 * smallest) continue;
    size_t at = 1;
    for (size_t k = 1; k < s->lines.size(); ++k)
      if (s->lines[k]->meanY - s->lines[k - 1]->meanY == largest) {
        at = k;
        break;
      }
    auto upper = std::make_unique<CTrackedStave>();
    auto lower = std::make_unique<CTrackedStave>();
    const std::vector<CTrackedLine*> lines = s->lines;
    s->lines.clear();
    for (size_t k = 0; k < lines.size(); ++k) (k < at ? upper : lower)->AddLine(lines[k]);
    staves_[i].reset();
    staves_.push_back(std::move(upper));
    staves_.push_back(std::move(lower));
  }
  CompactStaves();
}

bool CStaveTracker::FilterStaves() {
  // Staves of five lines or more set the page's extent. On a page whose staves are all short
  // a clef or a chord can break one line of every stave into pieces too short to be lines;
  // four-line staves then stand in, and completing the staves looks for the fifth line.
  size_t full = 5;
  bool any = false;
  for (auto& s : staves_) any = any || (s && s->lines.size() >= 5);
  if (!any) full = 4;
  int L0 = 1 << 30, R0 = -(1 << 30);
  for (auto& s : staves_)
    if (s && s->lines.size() >= full) {
      L0 = std::min(L0, s->rect.left);
      R0 = std::max(R0, s->rect.right);
    }
  // No stave has even four lines, so there is no extent to measure the others by, and the caller
  // gives up.
  if (R0 < L0) return false;
  const int tol = (R0 - L0) / 20 + 1;
  auto near = [&](int a, int b) { return std::abs(a - b) <= tol; };
  for (auto& s : staves_) {
    if (s->lines.size() >= full) continue;
    // A stave with fewer lines survives if its ends match the page's extent or those of a full
    // stave. The second test keeps incomplete staves in narrower columns.
    bool keep = near(s->rect.left, L0) && near(s->rect.right, R0);
    for (auto& o : staves_)
      if (!keep && o && o->lines.size() >= full && near(o->rect.left, s->rect.left) && near(o->rect.right, s->rect.right))
        keep = true;
    if (!keep) s.reset();
  }
  CompactStaves();
  // The typical spacing of the page.
  struct Bin {
    // Spacings within a third of a bin's first value share the bin, and value is their running
    // mean. Spacings 10, 11 and 30 give a bin of 10.5 holding two and a bin of 30 holding one, so
    // ref becomes 10.5 and staves spaced wider than 42 are taken apart below.
    double first, value;
    int count;
  };
  std::vector<Bin> bins;
  double all = 0;
  int allCount = 0;
  for (auto& s : staves_) {
    if (s->lines.size() < 2) continue;
    const int t = s->GetSpacing();
    all += t;
    ++allCount;
    bool joined = false;
    for (Bin& b : bins)
      if (3 * std::fabs(t - b.first) <= b.first) {
        b.value = (b.value * b.count + t) / (b.count + 1);
        ++b.count;
        joined = true;
        break;
      }
    if (!joined) bins.push_back({double(t), double(t), 1});
  }
  double ref = -1;
  for (const Bin& b : bins)
    if (b.count > 1 && (ref < 0 || b.value < ref)) ref = b.value;
  if (ref < 0 && allCount > 0) ref = all / allCount;
  if (ref > 0) {
    // The count is fixed beforehand, so the one-line staves appended here are not visited. Two
    // lines far apart may be two separate one-line staves and are kept as such; wider-spaced
    // staves with more lines are dropped, which leaves their lines without an owner.
    const size_t n = staves_.size();
    for (size_t i = 0; i < n; ++i) {
      CTrackedStave* s = staves_[i].get();
      if (!s || s->lines.size() < 2 || s->GetSpacing() <= 4 * ref) continue;
      if (s->lines.size() == 2) {
        const std::vector<CTrackedLine*> lines = s->lines;
        s->lines.clear();
        for (CTrackedLine* l : lines) {
          l->owner = nullptr;
          auto one = std::make_unique<CTrackedStave>();
          one->AddLine(l);
          staves_.push_back(std::move(one));
        }
      }
      staves_[i].reset();
    }
    CompactStaves();
  }
  return true;
}

// Looks for a free line between rows y0 and y1, nearer than e to row y, with an end within d of
// column a or b. A single line is preferred; failing that, pieces are chained from a to b and
// joined. Joining deletes the pieces and their one-line staves for good, even if the caller then
// rejects the result, and leaves null slots in staves_.
CTrackedLine* CStaveTracker::FindFreeLine(int a, int b, int y, int d, int e, int y0, int y1, int widthTol) {
  CTrackedLine* best = nullptr;
  int bestD = e;
  if (widthTol < d) widthTol = d;
  for (auto& lp : lines_) {
    CTrackedLine* l = lp.get();
    if (!IsFree(l) || !(y0 < l->meanY && l->meanY < y1)) continue;
    if (!(std::abs(l->GetRight() - b) <= d || std::abs(l->GetLeft() - a) <= d)) continue;
    if (!(std::abs(l->Width() - (b - a)) < widthTol || l->GetLeft() < a)) continue;
    const int dist = std::abs(l->meanY - y);
    if (dist < bestD) {
      bestD = dist;
      best = l;
    }
  }
  if (best) return best;
  // A line from the stave's left end to its right end in pieces. On a tilted page a line
  // crowded with symbols breaks into more than two pieces, a few pixels apart in height; the
  // pieces in between are followed from the left piece to the right one.
  auto inRows = [&](CTrackedLine* l) { return IsFree(l) && y0 < l->meanY && l->meanY < y1; };
  std::vector<CTrackedLine*> bestChain;
  bestD = e;
  for (auto& ap : lines_) {
    CTrackedLine* A = ap.get();
    if (!inRows(A) || std::abs(A->GetLeft() - a) > d) continue;
    std::vector<CTrackedLine*> chain{A};
    long long sumY = A->meanY;
    while (std::abs(chain.back()->GetRight() - b) > d) {
      CTrackedLine* last = chain.back();
      CTrackedLine* next = nullptr;
      for (auto& cp : lines_) {
        CTrackedLine* C = cp.get();
        if (!inRows(C) || std::find(chain.begin(), chain.end(), C) != chain.end()) continue;
        // The next piece must reach further right than the last, so the chain makes progress and
        // ends. Gaps of 3 * d or more are not crossed, and the piece closest in height to the last
        // one wins, which follows a tilted line.
        if (C->GetLeft() < last->GetLeft() || C->GetRight() <= last->GetRight()) continue;
        if (C->GetLeft() - last->GetRight() >= 3 * d) continue;
        if (!next || std::abs(C->meanY - last->meanY) < std::abs(next->meanY - last->meanY)) next = C;
      }
      if (!next) break;
      chain.push_back(next);
      sumY += next->meanY;
    }
    if (chain.size() < 2 || std::abs(chain.back()->GetRight() - b) > d) continue;
    const int dist = std::abs(static_cast<int>(sumY / static_cast<long long>(chain.size())) - y);
    if (dist < bestD) {
      bestD = dist;
      bestChain = chain;
    }
  }
  if (bestChain.empty()) return nullptr;
  CTrackedLine* A = bestChain.front();
  for (size_t k = 1; k < bestChain.size(); ++k) {
    CTrackedLine* B = bestChain[k];
    JoinLines(*A, *B);
    // The one-line stave goes before its line: its destructor clears the owner, so DeleteLine
    // finds no stave to update.
    if (B->owner && B->owner->lines.size() == 1) DeleteStave(B->owner);
    DeleteLine(B);
  }
  CompactLines();
  return A;
}

// Tries a free line in the middle of the widest gap and undoes the attempt if the spacing does not
// become even. Lines at 100, 110, 130 and 140 ask for one less than 5 rows from 120; the gaps are
// then 10 and it stays. The lines must be sorted.
bool CStaveTracker::InsertMiddleLine(CTrackedStave& s) {
  int y1, y2;
  s.GetWidestGap(y1, y2);
  const TrackRect former = s.rect;
  // A clef or a time signature hides the start of an inner line over a few spacings, which
  // on a short stave is more than a tenth of its width; a line that reaches one end of the
  // stave and lies in the middle of its widest gap is still that stave's line.
  int smallestGap, largestGap;
  s.GetSpacingRange(smallestGap, largestGap);
  CTrackedLine* l = FindFreeLine(former.left, former.right, (y1 + y2) / 2, former.Width() / 10, (y2 - y1) / 4, y1, y2,
                                 4 * smallestGap);
  if (!l) return false;
  CTrackedStave* oldOwner = l->owner;
  const std::vector<TrackedSegment> saved = l->segments;
  if (oldOwner) oldOwner->RemoveLine(l);
  s.AddLine(l);
  // The new line is clipped to the stave's former ends. It may lose all its segments that way and
  // drop out, which is why the owner is tested before the line is accepted.
  s.SetRect(former);
  s.SortLines();
  int smallest, largest;
  s.GetSpacingRange(smallest, largest);
  if (l->owner == &s && largest < 2 * smallest) {
    if (oldOwner) DeleteStave(oldOwner);
    return true;
  }
  s.RemoveLine(l);
  // Clipping has shortened the line, so its segments are put back before it returns to its old
  // stave; otherwise a failed attempt would damage it for later searches.
  l->segments = saved;
  l->MarkStale();
  l->UpdateMeanY();
  if (oldOwner) oldOwner->AddLine(l);
  s.SetRect(former);
  return false;
}

// Adds a line one spacing above the first or below the last line. For four lines from 100 to 130
// the targets are 90 and 140, with 6 rows of tolerance. A line at least half as wide as the stave
// will do, the last match in lines_ being taken; otherwise pieces are sought, above first. The
// rectangle may grow, as nothing is clipped.
bool CStaveTracker::AddOuterLine(CTrackedStave& s) {
  const int a = s.GetSpacing();
  if (a <= 0) return false;
  const int above = s.GetFirstLineY() - a, below = s.GetLastLineY() + a;
  const int c = a / 2 + 1;
  CTrackedLine* found = nullptr;
  for (auto& lp : lines_) {
    CTrackedLine* l = lp.get();
    if (!IsFree(l) || l->owner == &s || 2 * l->Width() < s.rect.Width()) continue;
    const int target = std::abs(l->meanY - above) <= std::abs(l->meanY - below) ? above : below;
    if (std::abs(l->meanY - target) <= c) found = l;
  }
  if (!found) {
    found = FindFreeLine(s.rect.left, s.rect.right, above, s.rect.Width() / 10, c, above - c, above + c);
    if (!found)
      found = FindFreeLine(s.rect.left, s.rect.right, below, s.rect.Width() / 10, c, below - c, below + c);
  }
  if (!found || found->owner == &s) return false;
  if (CTrackedStave* old = found->owner) {
    old->RemoveLine(found);
    DeleteStave(old);
  }
  s.AddLine(found);
  s.SortLines();
  return true;
}

// Inner gaps are filled before outer lines are sought, because the outer targets rest on the mean
// spacing: 100, 110, 130 and 140 average 13 instead of 10 while the middle line is absent. Both
// loops stop at five lines, and the guard bounds them should clipping cost a stave lines.
void CStaveTracker::CompleteStaves() {
  for (size_t i = 0; i < staves_.size(); ++i) {
    CTrackedStave* s = staves_[i].get();
    if (!s) continue;
    for (int guard = 0; guard < 12 && s->lines.size() >= 2 && s->lines.size() <= 4; ++guard) {
      int smallest, largest;
      s->GetSpacingRange(smallest, largest);
      if (2 * largest <= 3 * smallest) break;
      if (!InsertMiddleLine(*s)) break;
    }
  }
  for (size_t i = 0; i < staves_.size(); ++i) {
    CTrackedStave* s = staves_[i].get();
    if (!s) continue;
    for (int guard = 0; guard < 12 && s->lines.size() >= 2 && s->lines.size() <= 4; ++guard)
      if (!AddOuterLine(*s)) break;
  }
  CompactStaves();
}

// Returns true when stacks or lines were dropped, not for plain merges, since a drop can take away
// what other staves were kept for and Run then filters again.
bool CStaveTracker::MergeOverlappingStaves() {
  const int tol = content_.Width() / 50 + 1;
  bool dropped = false;
  // Only lines of a stave vouch for a stack: two lines or more at a steady spacing below a
  // sixth of an inch, and a stack at the same spacing.
  auto Regular = [&](const CTrackedStave& st) {
    int smallest, largest;
    st.GetSpacingRange(smallest, largest);
    return st.lines.size() >= 2 && smallest > 0 && 2 * largest <= 3 * smallest && st.GetSpacing() < page_.S;
  };
  auto SameSpacing = [](const CTrackedStave& a, const CTrackedStave& b) {
    if (a.lines.size() < 2) return true;
    const int t = a.GetSpacing(), w = b.GetSpacing();
    return 3 * std::abs(t - w) <= w;
  };
  // dropOnly: the second pass, after the merges, only looks for stacks that merging a stray
  // line into them made adjacent to a stave.
  auto pass = [&](bool dropOnly) {
    for (size_t i = 0; i < staves_.size(); ++i) {
      CTrackedStave* A = staves_[i].get();
      if (!A) continue;
      for (size_t j = i + 1; j < staves_.size(); ++j) {
        CTrackedStave* B = staves_[j].get();
        if (!B) continue;
        const bool rightsMatch = std::abs(A->rect.right - B->rect.right) <= tol;
        // A stave that lies along a wider one, inside its extent but not reaching both of
        // its ends, is a stack of ledger lines (or beams) continuing the wider stave's lines
        // at their spacing: it is dropped, where merging would clip the real stave's lines
        // to the stack's width.
        CTrackedStave* narrow = A->rect.Width() < B->rect.Width() ? A : B;
        CTrackedStave* wide = narrow == A ? B : A;
        const bool along = Regular(*wide) && SameSpacing(*narrow, *wide) && narrow->rect.left >= wide->rect.left - tol &&
                           narrow->rect.right <= wide->rect.right + tol &&
                           (narrow->rect.left > wide->rect.left + tol || narrow->rect.right < wide->rect.right - tol);
        if (!along && (dropOnly || !rightsMatch)) continue;
        // Staves belong together when one lies within the rows of the other or the gap between
        // their lines is under twice the line spacing. With a spacing of 10 and a last line at
        // 140, a lone line at 155 joins, while one at 160 does not. Two lone lines have no spacing
        // to judge by and stay apart.
        bool merge = (A->rect.top < B->rect.top && B->rect.bottom < A->rect.bottom) ||
                     (B->rect.top < A->rect.top && A->rect.bottom < B->rect.bottom);
        if (!merge && (A->lines.size() >= 2 || B->lines.size() >= 2)) {
          int sa, la, sb, lb;
          A->GetSpacingRange(sa, la);
          B->GetSpacingRange(sb, lb);
          const int b = A->lines.size() < 2 ? sb : B->lines.size() < 2 ? sa : std::min(sa, sb);
          const bool below = B->GetFirstLineY() >= A->GetFirstLineY();
          const int g = below ? B->GetFirstLineY() - A->GetLastLineY() : A->GetFirstLineY() - B->GetLastLineY();
          merge = g < 2 * b;
        }
        if (!merge) continue;
        if (along) {
          dropped = true;
          if (narrow == A) {
            staves_[i].reset();
            break;
          }
          staves_[j].reset();
          continue;
        }
        // The merged stave starts at the further right of the two left ends, and the lines of A
        // are clipped to that. Lines from B are moved by hand instead of with AddLine, which would
        // widen the rectangle again, and B is emptied first so that its destructor leaves their
        // owner alone.
        A->SetRect({std::max(A->rect.left, B->rect.left), std::min(A->rect.top, B->rect.top),
                    std::max(A->rect.right, B->rect.right), std::max(A->rect.bottom, B->rect.bottom)});
        const std::vector<CTrackedLine*> moved = B->lines;
        B->lines.clear();
        for (CTrackedLine* l : moved) {
          l->owner = A;
          A->lines.push_back(l);
        }
        A->SortLines();
        staves_[j].reset();
        break;
      }
    }
  };
  pass(false);
  // Merging may have put a stack of ledger lines back on a stave.
  for (auto& st : staves_)
    if (st && st->lines.size() > 5) {
      const size_t before = st->lines.size();
      TrimLedgerLines(*st);
      dropped = dropped || st->lines.size() != before;
    }
  pass(true);
  CompactStaves();
  return dropped;
}

bool CStaveTracker::DropCrossingStaves() {
  // The staves of a page never cross: where two staves share most of the narrower one's
  // width, their lines do not share rows. Lines of equal ends far apart (noise, a pattern
  // repeating down the page) group into tall staves that cross each other; of two crossing
  // staves the one with the clearly wider spacing goes, at a like spacing the one with fewer
  // lines, and both when they are alike in that too.
  auto crossing = [](const CTrackedStave& a, const CTrackedStave& b) {
    if (a.lines.size() < 2 || b.lines.size() < 2) return false;
    const int across = std::min(a.rect.right, b.rect.right) - std::max(a.rect.left, b.rect.left);
    if (2 * across <= std::min(a.rect.Width(), b.rect.Width())) return false;
    const int spanA = a.GetLastLineY() - a.GetFirstLineY(), spanB = b.GetLastLineY() - b.GetFirstLineY();
    const int shared = std::min(a.GetLastLineY(), b.GetLastLineY()) - std::max(a.GetFirstLineY(), b.GetFirstLineY());
    return 2 * shared > std::min(spanA, spanB);
  };
  // True when `b` is at least as likely a stave as `a`.
  auto atLeastAsGood = [](const CTrackedStave& a, const CTrackedStave& b) {
    // Spacings differing by more than a third of the larger count as different, and the narrower
    // wins: of 10 and 40 the one with 40 goes. Otherwise the number of lines decides, and equal
    // numbers make each as good as the other.
    const int t = a.GetSpacing(), w = b.GetSpacing();
    if (3 * std::abs(t - w) > std::max(t, w)) return w < t;
    return b.lines.size() >= a.lines.size();
  };
  // Staves are marked first and removed afterwards. Removing them at once would spare the second
  // of two equals, whose rival would be gone when its turn came.
  std::vector<bool> drop(staves_.size(), false);
  for (size_t i = 0; i < staves_.size(); ++i)
    for (size_t j = 0; j < staves_.size() && !drop[i]; ++j)
      if (j != i && crossing(*staves_[i], *staves_[j]) && atLeastAsGood(*staves_[i], *staves_[j])) drop[i] = true;
  bool any = false;
  for (size_t i = 0; i < staves_.size(); ++i)
    if (drop[i]) {
      staves_[i].reset();
      any = true;
    }
  CompactStaves();
  return any;
}

// Counts the staves lying wholly above this one. Staves side by side share rows and do not count
// each other, so the number sorts the page by rows and the left edge settles the order within a
// row.
void CStaveTracker::CountStavesAbove() {
  for (auto& s : staves_) {
    s->rowsAbove = 0;
    for (auto& o : staves_)
      if (o != s && o->rect.bottom <= s->rect.top) ++s->rowsAbove;
  }
}

// Expects the staves sorted by row. C is the column last begun and P the one before it; a stave
// joins whichever agrees in both ends and width within a tenth of the content. Otherwise a new
// column begins, and if it lies right of P the two are flagged as a left (1) and right (0x10)
// pair. If not, P is forgotten, so a column further up can no longer match.
void CStaveTracker::AssignColumns() {
  const int tol = content_.Width() / 10;
  TrackRect C, P;
  int group = 0, cGroup = -1, pGroup = -1;
  std::vector<unsigned> flags;
  auto matches = [&](const TrackRect& g, const TrackRect& r) {
    return !g.Empty() && std::abs(g.Width() - r.Width()) < tol && std::abs(g.left - r.left) < tol &&
           std::abs(g.right - r.right) < tol;
  };
  for (auto& s : staves_) {
    if (matches(C, s->rect)) {
      C = C.Union(s->rect);
      s->column = cGroup;
    } else if (matches(P, s->rect)) {
      P = P.Union(s->rect);
      s->column = pGroup;
    } else {
      P = C;
      pGroup = cGroup;
      C = s->rect;
      cGroup = group++;
      flags.push_back(0);
      s->column = cGroup;
      if (!P.Empty()) {
        if (s->rect.left > P.right) {
          flags[static_cast<size_t>(pGroup)] |= 1;
          flags[static_cast<size_t>(cGroup)] |= 0x10;
        } else {
          P = TrackRect{};
        }
      }
    }
  }
  // Flags are copied at the end because a left column gets its flag only when its right neighbour
  // turns up, after its first staves have been assigned.
  for (auto& s : staves_) s->columnFlags = s->column >= 0 ? flags[static_cast<size_t>(s->column)] : 0;
}

// Mean gap over the page, weighted by the number of gaps: a five-line stave at 10 and a two-line
// stave at 15 give 55 / 5 = 11. Without a stave of two lines the value is 20.
void CStaveTracker::ComputePageSpacing() {
  long long sum = 0, total = 0;
  for (auto& s : staves_) {
    const long long n = static_cast<long long>(s->lines.size()) - 1;
    if (n < 1) continue;
    sum += static_cast<long long>(s->GetSpacing()) * n;
    total += n;
  }
  pageSpacing_ = total > 0 ? static_cast<int>((sum + total / 2) / total) : 20;
}

void CStaveTracker::DropStrayOneLineStaves() {
  const StaffPage& p = page_;
  for (auto& s : staves_) {
    if (s->lines.size() != 1) continue;
    if (std::abs(s->rect.top - content_.top) <= 4 || std::abs(s->rect.bottom - content_.bottom) <= 4) {
      s.reset();
      continue;
    }
    // A lone line counts as a stave only if something stands on it: some column in the
    // spacing-high window just above a segment must be more than half black. This needs
    // pageSpacing_, so ComputePageSpacing has to run first.
    bool marks = false;
    for (const TrackedSegment& g : s->lines.front()->segments) {
      const Window w = ClipWindow(p, g.left - pageSpacing_, g.top - pageSpacing_, g.right + pageSpacing_, g.top);
      if (!w.Empty() && 2 * ColumnProfile(p, w).max > pageSpacing_) {
        marks = true;
        break;
      }
    }
    if (!marks) s.reset();
  }
  CompactStaves();
}

// Adds the marks for the first and last stave of a paired column: 2 and 4 on the left, 0x20 and
// 0x40 on the right. A single stave in a left column ends up with 7. Neighbours are compared by
// index, so the staves must be sorted by column and the stray ones already gone.
void CStaveTracker::MarkColumnEnds() {
  for (size_t i = 0; i < staves_.size(); ++i) {
    CTrackedStave& s = *staves_[i];
    const bool first = i == 0 || staves_[i - 1]->column != s.column;
    const bool last = i + 1 == staves_.size() || staves_[i + 1]->column != s.column;
    const unsigned f = s.columnFlags;
    if (first) s.columnFlags |= ((f & 1) ? 2u : 0u) | ((f & 0x10) ? 0x20u : 0u);
    if (last) s.columnFlags |= ((f & 1) ? 4u : 0u) | ((f & 0x10) ? 0x40u : 0u);
  }
}

// On the right, columns with no more black pixels than the stave has lines are cut off. On the
// left the search starts one stave height inside and runs outwards to the first column with fewer
// black pixels than lines, which becomes the new end. If no such column turns up, that end stays
// as it is.
void CStaveTracker::TrimStaffEnds(CTrackedStave& s) {
  const int n = static_cast<int>(s.lines.size());
  const Profile cols = ColumnProfile(page_, ToWindow(page_, s.rect));
  if (cols.v.empty()) return;
  TrackRect r = s.rect;
  int x = r.right - 1;
  while (x >= r.left && cols.At(x) <= n) --x;
  if (x >= r.left) r.right = x + 1;
  x = r.left + std::min(r.Width() - 1, r.Height());
  while (x >= r.left && cols.At(x) >= n) --x;
  if (x >= r.left) r.left = x;
  if (!(r == s.rect)) s.SetRect(r);
}

bool CStaveTracker::Run() {
  if (!FindContentRect()) return false;
  stripCount_ = 16;
  ScanStrips();
  BuildLines();
  RebuildLines();
  GroupLinesIntoStaves();
  SplitStaves();
  if (!FilterStaves()) return false;
  // The first call may have removed wide-spaced staves that set the extent, and it appended
  // one-line staves without testing their ends. The second call judges the rest by the new extent.
  FilterStaves();
  CompleteStaves();
  // The short staves that only a dropped stack of ledger lines kept go as well.
  if (MergeOverlappingStaves()) FilterStaves();
  DropLedgerStaves();
  // The staves that only crossing staves kept go with them; without a full stave left, the
  // page has none.
  if (DropCrossingStaves() && !FilterStaves()) return false;
  CountStavesAbove();
  auto byRow = [](const auto& a, const auto& b) {
    return a->rowsAbove != b->rowsAbove ? a->rowsAbove < b->rowsAbove : a->rect.left < b->rect.left;
  };
  std::stable_sort(staves_.begin(), staves_.end(), byRow);
  AssignColumns();
  // Columns are assigned in row order, so this second sort can come only afterwards.
  // MarkColumnEnds and the order of the table depend on it.
  std::stable_sort(staves_.begin(), staves_.end(), [&](const auto& a, const auto& b) {
    if (a->column != b->column) return a->column < b->column;
    return byRow(a, b);
  });
  ComputePageSpacing();
  DropStrayOneLineStaves();
  MarkColumnEnds();
  for (auto& s : staves_) TrimStaffEnds(*s);
  // A stave may have lost every line to the trim.
  for (auto& s : staves_)
    if (s->lines.empty()) s.reset();
  CompactStaves();
  return true;
}

// Staves beyond kMaxStaves are left out. The current record points into the table itself, at its
// first entry.
void CStaveTracker::WriteStaveTable(RecogStaveTable& table) {
  table.staveCount = std::min<int>(static_cast<int>(staves_.size()), kMaxStaves);
  table.headerReserved1 = table.currentStave = table.headerReserved2 = table.skew = 0;
  table.currentRecord = &table.staves[0];
  for (int i = 0; i < table.staveCount; ++i) WriteStaveRecord(*staves_[static_cast<size_t>(i)], table.staves[i]);
}

void CStaveTracker::WriteStaveRecord(CTrackedStave& s, RecogStaveRecord& r) {
  r = RecogStaveRecord{};
  long long hw = 0, w = 0;
  for (CTrackedLine* l : s.lines)
    for (const TrackedSegment& g : l->segments) {
      hw += static_cast<long long>(g.Height()) * g.Width();
      w += g.Width();
    }
  r.lineThickness = w > 0 ? static_cast<int32_t>(hw / w) : 0;
  r.lineSpacing = pageSpacing_;
  r.left = s.rect.left;
  r.right = s.rect.right;
  r.sampleCount = kMaxStaveSamples;
  r.splitFlags = static_cast<int32_t>(s.columnFlags);
  const int n = std::min<int>(static_cast<int>(s.lines.size()), kMaxStaveLines);
  for (int i = 0; i < kMaxStaveSamples; ++i) {
    CStaveLineSet& set = r.samples[i];
    // Samples lie an eighth of the width apart: from 100 to 900, index 1 is at 200 and index 8 at
    // the right end.
    set.x = r.left + i * (r.right - r.left) / 8;
    set.lineCount = n;
    set.spacingHint = pageSpacing_;
  }
  for (int j = 0; j < n; ++j) {
    const std::vector<TrackedSegment>& segs = s.lines[static_cast<size_t>(j)]->segments;
    // The line becomes a chain of points: its left end, a point midway between neighbouring
    // segments at their mean height, and its right end. This smooths the steps between segments.
    std::vector<std::pair<int, int>> pts;
    if (!segs.empty()) {
      pts.push_back({segs.front().left, (segs.front().top + segs.front().bottom) / 2});
      for (size_t k = 1; k < segs.size(); ++k) {
        const TrackedSegment &a = segs[k - 1], &b = segs[k];
        pts.push_back({(a.right + b.left) / 2, ((a.top + a.bottom) / 2 + (b.top + b.bottom) / 2) / 2});
      }
      pts.push_back({segs.back().right, (segs.back().top + segs.back().bottom) / 2});
    }
    // Between points the height is interpolated: from (0, 100) to (80, 104), x = 40 gives 102.
    // Beyond the line's own ends its end height is held, so a line shorter than the stave still
    // has a value in all samples. Points with equal x are caught before the division.
    for (int i = 0; i < kMaxStaveSamples; ++i) {
      const int x = r.samples[i].x;
      int y = 0;
      if (pts.empty()) y = 0;
      else if (x <= pts.front().first) y = pts.front().second;
      else if (x >= pts.back().first) y = pts.back().second;
      else {
        for (size_t k = 1; k < pts.size(); ++k) {
          if (x <= pts[k].first) {
            const auto& p0 = pts[k - 1];
            const auto& p1 = pts[k];
            y = p1.first == p0.first ? p0.second
                                     : p0.second + (p1.second - p0.second) * (x - p0.first) / (p1.first - p0.first);
            break;
          }
        }
      }
      r.samples[i].lineY[j] = y;
    }
  }
  // With two or more lines the stave's own mean gap over the samples replaces the page's spacing.
  // A one-line stave has no gap and keeps the page value.
  if (n >= 2) {
    long long sum = 0;
    for (int i = 0; i < kMaxStaveSamples; ++i)
      for (int k = 0; k + 1 < n; ++k) sum += r.samples[i].lineY[k + 1] - r.samples[i].lineY[k];
    r.lineSpacing = static_cast<int32_t>(sum / ((n - 1) * kMaxStaveSamples));
  }
}

}  // namespace cant::recog::staff

namespace cant::recog {

// The table is written only after Run succeeds, so a false return leaves it as it was. The skew is
// estimated before GetSystems, which moves the left ends and their first sample positions to the
// joining strokes.
bool DetectStavesByTracking(CRecogPageContext& context, IRecogBarStrokeTest* bars) {
  if (!context.staveTable) return false;
  const staff::StaffPage page(context);
  staff::CStaveTracker tracker(page);
  if (!tracker.Run()) return false;
  tracker.WriteStaveTable(*context.staveTable);
  staff::ConfirmSixthLines(page, *context.staveTable);
  context.staveTable->skew = EstimatePageSkew(*context.staveTable, page.S);
  staff::GetSystems(page, *context.staveTable, bars);
  return true;
}

}  // namespace cant::recog
