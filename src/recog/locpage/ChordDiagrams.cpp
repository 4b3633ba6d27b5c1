/*
 * Finds small grids of vertical and horizontal lines printed above each stave and stores them on
 * the page as fret and string records. For each stave it collects tall black columns into lines_,
 * splits and measures them, groups evenly spaced ones into candidate boxes, and reads each box for
 * fret lines, dots, rings and a bracket. Records reach the page while grouping runs; the frames
 * from diagrams_ follow afterwards. lines_, diagrams_ and search_ are shared by the steps and
 * reset per stave, so the steps must run in that order. Tolerances scale with u_ or with a stave
 * or string spacing.
 */
#include "recog/locpage/ChordDiagrams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recog/driver/PageContext.h"
#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocPage.h"
#include "recog/stave/RunLists.h"
#include "recog/stave/SearchZones.h"

namespace cant::recog {

namespace {

// A stave may slope, so its line heights are interpolated at the column of interest rather than
// read once for the whole stave.
CStaveLineSet LinesAt(const RecogStaveRecord& rec, int x) {
  CStaveLineSet l;
  l.x = x;
  CStaveLineSet::Interpolate(l, rec);
  return l;
}

// The clamp keeps the index inside lineY even when lineCount is 0, in which case the first entry
// is returned.
int LastLine(const CStaveLineSet& l) { return l.lineY[std::clamp(l.lineCount, 1, kMaxStaveLines) - 1]; }

// A cluster of distances with its running mean.
struct Cluster {
  int mean = 0;
  int members = 0;
};

// A distance joins the first cluster within tolerance, not the nearest, so the order of calls
// matters. The mean is updated with rounding: a mean of 10 with one member, joined by 13, becomes
// (13 + 10 + 1) / 2 = 12. Once there are 20 clusters, a distance that fits none is dropped.
void AddToClusters(std::vector<Cluster>& clusters, int d, int tolerance) {
  for (Cluster& c : clusters) {
    if (std::abs(d - c.mean) <= tolerance) {
      const int k = c.members;
      c.mean = (d + c.mean * k + (k + 1) / 2) / (k + 1);
      ++c.members;
      return;
    }
  }
  if (clusters.size() < 20) clusters.push_back({d, 1});
}

}  // namespace

// The result has one entry per row or column of the box as asked for, not as clipped, so callers
// can index it from their own left or top. Parts off the page stay 0: with top = -3 and bottom = 5
// there are 8 entries and page row 0 is written to entry 3. An empty or inverted box gives an
// empty vector.
std::vector<int16_t> ClippedBlackCounts(const CRecogRunLengths& runs, int pageWidth, int pageHeight, int left, int top,
                                        int right, int bottom, bool rows) {
  const int n = rows ? bottom - top : right - left;
  std::vector<int16_t> out(static_cast<size_t>(std::max(n, 0)), 0);
  const int l = std::max(left, 0), t = std::max(top, 0);
  const int r = std::min(right, pageWidth), b = std::min(bottom, pageHeight);
  if (n <= 0 || l >= r || t >= b) return out;
  ShortRect rect;
  SetShortRect(rect, l, t, r, b);
  int mn = 0, mx = 0, mean = 0, sum = 0;
  if (rows)
    runs.RowBlackCounts(rect, &mn, &mx, &mean, out.data() + (t - top));
  else
    runs.ColumnBlackCounts(rect, &mn, &mx, &mean, out.data() + (l - left), &sum);
  return out;
}

// One pass object serves all the staves, and FindChordDiagrams resets its working lists on entry.
// The zones are computed first because the top of the zone above the stave helps to set how high
// the search goes. Index -1 stands for a missing neighbour at either end.
void FindPageChordDiagrams(CRecogPageContext& context, CLocPage& page, int count, ChordDiagramSettings settings) {
  if (!context.staveTable) return;
  CChordDiagramPass pass(context.runLengths, context.pageFormat.width, context.pageFormat.height,
                         context.sixtyFourthInch, page, settings);
  for (int k = 0; k < count; ++k) {
    CRecogZoneStaves zs;
    zs.above = k - 1;
    zs.current = k;
    zs.below = k + 1 < count ? k + 1 : -1;
    CStaveLineSet left, right;
    CRecogZoneSet zones;
    ComputeStaveZones(context, zs, left, right, zones);
    pass.FindChordDiagrams(*context.staveTable, k, zones.above.top);
  }
}

// The unit is held at 1 or more, so limits such as 2 * u_ stay above zero however small the page's
// measure is.
CChordDiagramPass::CChordDiagramPass(const CRecogRunLengths& runs, int pageWidth, int pageHeight, int unit,
                                     CLocPage& page, ChordDiagramSettings settings)
    : runs_(runs), pageWidth_(pageWidth), pageHeight_(pageHeight), u_(std::max(unit, 1)), page_(page),
      settings_(settings) {}

// Both counts share one byte, strings in the high four bits and frets in the low four: 6 strings
// and 5 fret lines give 0x65.
void CChordDiagramPass::SetGrid(GuitarChordRecord& record, int strings, int frets) {
  record[22] = static_cast<uint8_t>(strings * 16 + frets);
}

// Each string has a 16-bit word, low byte first, starting at byte 24; string 2 is therefore read
// from bytes 28 and 29.
uint16_t CChordDiagramPass::StringWord(const GuitarChordRecord& record, int string) {
  const size_t at = 24 + 2 * static_cast<size_t>(string);
  return static_cast<uint16_t>(record[at] | (record[at + 1] << 8));
}

// Bits are added to what the word already holds, so a string can carry both a dot and the bracket
// mark. A string index outside 0 to 15 is ignored.
void CChordDiagramPass::OrStringWord(GuitarChordRecord& record, int string, uint16_t bits) {
  if (string < 0 || string >= 16) return;
  const uint16_t w = static_cast<uint16_t>(StringWord(record, string) | bits);
  const size_t at = 24 + 2 * static_cast<size_t>(string);
  record[at] = static_cast<uint8_t>(w & 0xFF);
  record[at + 1] = static_cast<uint8_t>(w >> 8);
}

bool CChordDiagramPass::Black(int x, int y) const {
  if (x < 0 || y < 0 || x >= pageWidth_ || y >= pageHeight_) return false;
  int start = y, end = 0;
  return runs_.GetColumnRunAt(x, start, end) == 0;
}

// On black the span is half open, with end one past the last black row. On a white pixel it is
// empty, so callers test end > start instead of asking for the colour separately.
CChordDiagramPass::Span CChordDiagramPass::ColumnRun(int x, int y) const {
  if (x < 0 || y < 0 || x >= pageWidth_ || y >= pageHeight_) return {};
  int start = y, end = 0;
  if (runs_.GetColumnRunAt(x, start, end) != 0) return {y, y};
  return {start, end};
}

CChordDiagramPass::Span CChordDiagramPass::RowRun(int x, int y) const {
  if (x < 0 || y < 0 || x >= pageWidth_ || y >= pageHeight_) return {};
  int start = x, end = 0;
  if (runs_.GetRowRunAt(start, end, y) != 0) return {x, x};
  return {start, end};
}

// Works through one stave, from the search box to the stored frames. It returns 1 on every path,
// so the result does not tell whether a diagram was found; that shows in diagrams_ and in the
// page.
int CChordDiagramPass::FindChordDiagrams(const RecogStaveTable& staves, int stave, int zoneTop) {
  lines_.clear();
  diagrams_.clear();
  search_ = CRect();
  if (stave < 0 || stave >= std::min<int>(staves.staveCount, kMaxStaves)) return 1;
  const RecogStaveRecord& rec = staves.staves[stave];
  const int s = std::max<int>(rec.lineSpacing, 1);
  const CStaveLineSet l = LinesAt(rec, rec.left), r = LinesAt(rec, rec.right);
  if (l.lineCount < 1) return 1;
  // 1. The search box between the stave above (or the page top) and this stave's top line.
  CRect box;
  box.left = std::max(rec.left, 0);
  box.right = std::min(pageWidth_, rec.right + s);
  box.bottom = (l.lineY[0] + r.lineY[0]) / 2 - u_;
  // The box reaches at least two stave heights up, even if the zone is shallower. With the bottom
  // at 496 and a stave 40 high, v is 416, so a zoneTop of 450 still gives 416. The last line of
  // the stave above then pushes the top down again if it lies lower, so that stave's own lines
  // stay out of the counts.
  const int v = box.bottom - 2 * (LastLine(l) - l.lineY[0]);
  int top = std::min(zoneTop, v);
  if (stave > 0) {
    const RecogStaveRecord& prev = staves.staves[stave - 1];
    const int lower = std::max(LastLine(LinesAt(prev, prev.left)), LastLine(LinesAt(prev, prev.right)));
    if (lower > top) top = lower;
  } else {
    top = std::max(0, top);
  }
  box.top = std::max(0, top);
  box.bottom = std::min(box.bottom, pageHeight_);
  // SplitColumnRuns turns page columns into indexes of counts by subtracting search_.left, so this
  // must be set before the split and its left edge must match the one used for the counts.
  search_ = box;
  if (box.Width() <= 0 || box.Height() <= 0) return 1;
  // 2.-3. Runs of columns reaching two and a quarter spacings.
  const std::vector<int16_t> counts = ColumnCounts(box.left, box.top, box.right, box.bottom);
  std::vector<int16_t> list(kRunListWords, 0);
  ClearRunList(list.data());
  ShortRect rect;
  SetShortRect(rect, box.left, box.top, box.right, box.bottom);
  CollectColumnRuns(2 * s + s / 4, rect, counts.data(), list.data());
  for (int at = 4; at + 3 < list[0] && static_cast<int>(lines_.size()) < kMaxLines; at += 4)
    lines_.push_back(Line{list[at], list[at + 1], 0, list[at + 2]});
  // 4. Runs holding several lines side by side are split into their lines.
  SplitColumnRuns(s, counts);
  // 5. Each line's vertical extent, then its full width.
  box.bottom = std::min(box.bottom, std::min(l.lineY[0], r.lineY[0]) - u_);
  // The first bottom was an average of the stave's two ends. On a sloping stave that can reach
  // below the higher end of the top line, so the extents are measured against the higher end.
  search_.bottom = box.bottom;
  for (Line& line : lines_) {
    if (line.Removed()) continue;
    // The longest black run in any column of the line gives its top and height. Runs are clipped
    // to the box first, so ink continuing into the stave does not lengthen the line.
    Span best;
    for (int x = line.left; x < line.Right(); ++x) {
      for (int y = box.top; y < box.bottom;) {
        Span run = ColumnRun(x, y);
        if (run.end <= run.start) {
          ++y;
          continue;
        }
        run.start = std::max(run.start, box.top);
        run.end = std::min(run.end, box.bottom);
        if (run.end - run.start > best.end - best.start) best = run;
        y = std::max(run.end, y + 1);
      }
    }
    line.top = best.start;
    line.height = best.end - best.start;
    const int wl = std::max(0, line.left - 4 * u_), wr = std::min(pageWidth_, line.Right() + 4 * u_);
    const std::vector<int16_t> second =
        ColumnCounts(wl, std::max(0, line.top - u_ / 2), wr, std::min(pageHeight_, line.top + line.height + u_ / 2));
    if (second.empty()) continue;
    const int c = *std::max_element(second.begin(), second.end());
    // Neighbouring columns join the line while they hold more than about fifteen sixteenths of the
    // peak. With a peak of 100 the limit is 100 - 108 / 16 = 94, so a column of 95 joins and one
    // of 94 stops the growth. The window allows at most 4u on each side.
    const int limit = c - (c + 8) / 16;
    auto at = [&](int x) { return static_cast<int>(second[static_cast<size_t>(x - wl)]); };
    while (line.left - 1 >= wl && at(line.left - 1) > limit) {
      --line.left;
      ++line.width;
    }
    while (line.Right() < wr && at(line.Right()) > limit) ++line.width;
  }
  std::erase_if(lines_, [](const Line& x) { return x.Removed(); });
  // 6. The grid reading may be switched off.
  if (settings_.noGrid) return 1;
  // 7.-8. Diagrams, and their frames (last first).
  GroupDiagramStrings(staves, stave, s);
  for (auto it = diagrams_.rbegin(); it != diagrams_.rend(); ++it) page_.AddGuitarFrame(-1, *it);
  return 1;
}

// Cuts each wide run of tall columns at the steep rises and falls of the column counts, so strings
// joined by fret lines or dots come apart. lines_ is replaced as a whole, and the new entries have
// no top yet; the caller measures it next.
void CChordDiagramPass::SplitColumnRuns(int s, const std::vector<int16_t>& c) {
  const int T = 2 * s / 3;
  auto count = [&](int x) {
    const int k = x - search_.left;
    return k >= 0 && k < static_cast<int>(c.size()) ? static_cast<int>(c[static_cast<size_t>(k)]) : 0;
  };
  std::vector<Line> out;
  for (const Line& entry : lines_) {
    // Starting two columns early lets the comparison over two columns see a rise at the very edge
    // of the run.
    int x = std::max(entry.left - 2, search_.left);
    const int end = entry.Right();
    bool any = false;
    while (x < end && static_cast<int>(out.size()) < kMaxLines) {
      // A line starts at a steep rise.
      int start = -1;
      for (; x < end; ++x) {
        // The rise is measured across two columns because a blurred edge may climb in two steps.
        // With T = 8 and counts 2, 9, 14 the total rise of 12 passes, and since the first step (7)
        // is larger than the second (5) the line starts at the middle column.
        if (count(x) - count(x - 2) > T) {
          start = (count(x) - count(x - 1) > count(x - 1) - count(x - 2)) ? x : x - 1;
          break;
        }
      }
      if (start < 0) break;
      // It ends at a steep fall.
      int stop = x + 1;
      while (stop < end && !(count(stop - 2) - count(stop) > T)) ++stop;
      while (stop < end && count(stop - 1) - count(stop) > T) ++stop;
      int left = start, right = std::min(stop, end);
      // A piece too wide for a single line is cut down to the columns around its peak that lie
      // within about an eighth of it. For a peak of 40 the allowance is 44 / 8 = 5, so columns of
      // 36 or more stay.
      if (right - left > std::max(T / 2, u_)) {
        int m = left;
        for (int k = left; k < right; ++k)
          if (count(k) > count(m)) m = k;
        const int peak = count(m);
        int a = m, b = m + 1;
        while (a - 1 >= left && peak - count(a - 1) < (peak + 4) / 8) --a;
        while (b < right && peak - count(b) < (peak + 4) / 8) ++b;
        // A sharp peak could leave one column, so the line is widened again to a least width,
        // leftwards first, without leaving the piece it came from.
        const int least = std::max(2, (u_ + 1) / 2);
        while (b - a < least) {
          if (a > left) {
            --a;
          } else if (b < right) {
            ++b;
          } else {
            break;
          }
        }
        left = a;
        right = b;
      }
      if (right > left) {
        out.push_back(Line{left, right - left, 0, entry.height});
        any = true;
      }
      x = std::max(stop, x + 1);
    }
    // A run without any usable rise survives if it is thin; a wide one is dropped as a solid
    // patch. With s = 12 and u = 3, T is 8 and runs up to 6 columns wide are kept.
    if (!any && out.size() < static_cast<size_t>(kMaxLines) && entry.width > 0 &&
        entry.width <= std::max(T / 2, u_) + 2)
      out.push_back(entry);  // a thin line on its own: kept as it is
  }
  lines_ = std::move(out);
}

// Evens out strings or fret lines in place, working on start positions that must be in ascending
// order. It finds the commonest distance b, then drops surplus lines before adding missing ones,
// so that strays do not distort the gaps tested for a missing line. Fewer than three lines are
// left as they are.
void CChordDiagramPass::RegulariseLines(std::vector<Span>& lines, int interval, int unit) {
  if (lines.size() < 3) return;
  std::vector<Cluster> clusters;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    AddToClusters(clusters, lines[i + 1].start - lines[i].start, unit);
    if (i + 2 < lines.size()) {
      // Distances over two gaps vote too if they are below one and a half intervals. A stray line
      // at 25 between 20 and 30 yields two distances of 5, but the distance of 10 across it still
      // supports the true spacing.
      const int over = lines[i + 2].start - lines[i].start;
      if (2 * over < 3 * interval) AddToClusters(clusters, over, unit);
    }
  }
  if (clusters.empty()) return;
  Cluster best = clusters[0];
  for (const Cluster& c : clusters)
    if (c.members > best.members || (c.members == best.members && c.mean > best.mean)) best = c;
  const int b = best.mean;
  if (b <= 0) return;
  const auto gap = [&](size_t i) { return lines[i].start - lines[i - 1].start; };
  // A top line printed double or thick: three lines where one belongs.
  if (2 * gap(1) < b && 2 * gap(2) < b && 4 * (lines[2].start - lines[0].start) < 3 * b)
    lines.erase(lines.begin(), lines.begin() + 2);
  // A line standing close between two others.
  for (size_t l = 2; l < lines.size();) {
    // The middle line goes when its two gaps together make about one normal distance. With b = 10
    // and unit 2, lines at 20, 25 and 30 give gaps of 5 and 5, off = 0, and the line at 25 is
    // removed. The index stays put so that the merged gap is tested again.
    const int d1 = gap(l - 1), d2 = gap(l), off = std::abs(d1 + d2 - b);
    if ((d1 < b - unit && d2 < b - unit && off < unit) ||
        (d1 < b && d2 < b && std::abs(d1 - b) >= off && std::abs(d2 - b) >= off)) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(l - 1));
      continue;
    }
    ++l;
  }
  // A line left out between two lines twice the distance apart.
  const int tolerance = std::min((b + 1) / 2, 2 * unit);
  for (size_t l = 1; l < lines.size() && static_cast<int>(lines.size()) < kMaxTable; ++l) {
    if (std::abs(gap(l) - 2 * b) > tolerance) continue;
    const Span middle{(lines[l - 1].start + lines[l].start) / 2, (lines[l - 1].end + lines[l].end) / 2};
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(l), middle);
    ++l;
  }
}

// Guesses the spacing of the lines from start onwards by voting on the distances between their
// centres. It returns 0 when no spacing has at least two votes and a width of at least 2u; the
// caller then falls back to the stave's line spacing.
int CChordDiagramPass::EstimateLineInterval(int s, size_t start) const {
  std::vector<Cluster> clusters, skips;
  const int tolerance = (u_ + 1) / 2;
  auto centre = [&](size_t i) { return lines_[i].left + (lines_[i].width + 1) / 2; };
  for (size_t i = start; i + 1 < lines_.size(); ++i) {
    const int d = centre(i + 1) - centre(i);
    // A gap of more than two stave spacings is taken as the end of this group, so lines further
    // right do not vote.
    if (d > 2 * s) break;
    if (d > 0) AddToClusters(clusters, d, tolerance);
    if (i > start) {
      const int over = centre(i + 1) - centre(i - 1);
      if (2 * over < 3 * s) AddToClusters(skips, over, tolerance);
    }
  }
  if (clusters.empty()) return 0;
  size_t best = 0;
  const int skipCount = static_cast<int>(skips.size());
  for (size_t k = 1; k < clusters.size(); ++k) {
    const Cluster& b = clusters[best];
    const Cluster& c = clusters[k];
    // More votes win if the spacing is wider than 2u; a tie goes to the wider spacing unless there
    // are many two-gap clusters. A spacing under 2u also yields to a wider one with just one vote
    // less: with u = 4, three votes for 5 lose to two votes for 16.
    if ((c.members > b.members && c.mean > 2 * u_) ||
        (c.members == b.members && c.mean > b.mean && skipCount < b.members) ||
        (c.members + 1 >= b.members && b.mean < 2 * u_ && c.mean > 2 * u_))
      best = k;
  }
  const Cluster& b = clusters[best];
  return b.members >= 2 && b.mean >= 2 * u_ ? b.mean : 0;
}

// Walks lines_ from left to right and gathers evenly spaced lines from each possible starting
// line. n counts gaps, not lines, so a setting of 6 strings needs n == 5. Boxes of complete groups
// go to ReadChordDiagram, and those it accepts are kept for the frames.
void CChordDiagramPass::GroupDiagramStrings(const RecogStaveTable& staves, int stave, int s) {
  const int S = settings_.strings - 1;
  const RecogStaveRecord& rec = staves.staves[stave];
  size_t i = 0;
  while (i < lines_.size()) {
    int t = EstimateLineInterval(s, i);
    if (t <= 0 || t >= s + s / 2 + s / 4) t = s;
    const int e = std::max(u_, t / 2);
    int n = 0;
    size_t last = i;
    size_t cand = i + 1;
    int groupTop = 32767, groupBottom = 0;
    std::vector<size_t> members{i};
    while (cand < lines_.size()) {
      const Line& L = lines_[last];
      const Line& C = lines_[cand];
      const int d = C.left - L.left;
      // A candidate nearer than the interval allows is passed over.
      if (std::abs(d - t) > e && d < t) {
        ++cand;
        continue;
      }
      // A line that is off the expected spacing by u or more must share rows with the last member,
      // or lie within the band of the earlier members. Otherwise it is skipped as unrelated ink
      // without ending the group.
      if (d < 2 * t && std::abs(d - t) >= u_) {
        const bool overlap = C.top < L.top + L.height && L.top < C.top + C.height;
        const bool inBand = n > 1 && C.top >= std::max(0, groupTop - u_) &&
                            C.top + C.height <= std::min(pageHeight_, groupBottom + u_);
        if (!overlap && !inBand) {
          ++cand;
          continue;
        }
      }
      // A distance of about two intervals counts as two gaps here and in the increment below, so
      // the group can reach the wanted total although one string was not detected. This is allowed
      // while n is below 4.
      if (n < 4 && std::abs(d - 2 * t) < u_) {
        ++n;  // one string missing in between
      } else if ((n == S || S < 0 || n == 0) && d - t > std::max(u_, (t + 1) / 3)) {
        break;
      } else if (n > 4 && std::abs(d - t) > std::max(u_, (t + 2) / 4)) {
        break;
      }
      ++n;
      groupTop = std::min(groupTop, L.top);
      groupBottom = std::max(groupBottom, L.top + L.height);
      members.push_back(cand);
      last = cand;
      ++cand;
      // A close neighbour past the wanted count is still added, which makes n one too large. The
      // equality test below then refuses the group, so part of a wider row of lines is not read as
      // a diagram.
      if (n > S + 1) break;
    }
    if (n == S || S < 0) {
      CRect box(lines_[members.front()].left, 32767, lines_[members.back()].Right(), 0);
      for (size_t m : members) {
        box.top = std::min(box.top, lines_[m].top);
        box.bottom = std::max(box.bottom, lines_[m].top + lines_[m].height);
      }
      const CStaveLineSet at = LinesAt(rec, box.left);
      // The box stops one and a half units above the stave, so the stave's top line is not counted
      // as a fret line.
      box.bottom = std::min(box.bottom, at.lineY[0] - u_ - u_ / 2);
      if (box.Height() > 0 && ReadChordDiagram(staves, stave, box, t)) {
        diagrams_.push_back(box);
        i = members.back() + 1;
        continue;
      }
    }
    // After a failure the search moves on by one line, so a stray line in front of a grid costs
    // one attempt and not the grid. After a success it continues behind the last member.
    ++i;
  }
}

// Reads one candidate box and adds a record to the page if it holds a believable grid. It returns
// 1 when a record was added and 0 when the box was refused; all refusals come before the page is
// touched.
int CChordDiagramPass::ReadChordDiagram(const RecogStaveTable& staves, int stave, const CRect& box, int t) {
  if (box.Width() <= 0 || box.Height() <= 0 || stave < 0 || stave >= std::min<int>(staves.staveCount, kMaxStaves))
    return 0;
  const RecogStaveRecord& rec = staves.staves[stave];
  const CStaveLineSet at = LinesAt(rec, rec.left);
  // A quarter of the stave's height, rounded, which is the line spacing for a stave of five lines.
  // It limits the thickness of fret lines and serves as the expected interval for both directions
  // below.
  const int H = (LastLine(at) - at.lineY[0] + 2) / 4;
  const int u = u_;
  // 1. Fret lines: rows of the box nearly all black.
  const std::vector<int16_t> rows = RowCounts(box.left, box.top, box.right, box.bottom);
  int M = 0;
  long sum = 0;
  for (int16_t c : rows) {
    M = std::max<int>(M, c);
    sum += c;
  }
  const int A = rows.empty() ? 0 : static_cast<int>(sum / static_cast<long>(rows.size()));
  const int width = box.Width();
  // A row must hold about five eighths of the box's width, or more if the box is dark throughout.
  // For a width of 80 that is 80 - 10 - 20 = 50; with an average of 60 and a peak of 80 it rises
  // to 65.
  const int T = std::max(width - width / 8 - width / 4, A + (M - A) / 4);
  std::vector<Span> frets;
  const int n = static_cast<int>(rows.size());
  for (int k = 0; k < n && static_cast<int>(frets.size()) < kMaxTable;) {
    if (rows[static_cast<size_t>(k)] < T) {
      ++k;
      continue;
    }
    int end = k;
    while (end < n && rows[static_cast<size_t>(end)] >= T) ++end;
    // The top line may be printed thick or doubled: it takes in the black rows within 2u.
    if (frets.empty())
      for (int j = end; j < std::min(n, k + 2 * u); ++j)
        if (rows[static_cast<size_t>(j)] >= T) end = j + 1;
    int a = k, b = end;
    if (b - a > std::max(2 * u, H / 2)) {
      int m = a;
      for (int j = a; j < b; ++j)
        if (rows[static_cast<size_t>(j)] > rows[static_cast<size_t>(m)]) m = j;
      const int peak = rows[static_cast<size_t>(m)];
      a = m;
      b = m + 1;
      while (b < end && peak - rows[static_cast<size_t>(b)] <= (peak + 4) / 8) ++b;
    }
    // Bands still too thick after trimming are discarded. With H = 16 and u = 3 the limit is the
    // smaller of 10 and 9, so a band of 9 rows is not taken as a fret line.
    if (b - a < std::min(H / 2 + H / 8, 3 * u)) frets.push_back({box.top + a, box.top + b});
    k = end;
  }
  // 2. Strings: columns black over most of the box's height.
  const std::vector<int16_t> cols = ColumnCounts(box.left, box.top, box.right, box.bottom);
  const int height = box.Height();
  const int L = height - height / 8 - height / 4;
  std::vector<Span> strings;
  for (int k = 0; k < static_cast<int>(cols.size()) && static_cast<int>(strings.size()) < kMaxTable;) {
    if (cols[static_cast<size_t>(k)] <= L) {
      ++k;
      continue;
    }
    int end = k;
    while (end < static_cast<int>(cols.size()) && cols[static_cast<size_t>(end)] > L) ++end;
    strings.push_back({box.left + k, box.left + end});
    k = end;
  }
  // A fret line is one stroke across the grid: rows of ledger lines over a run of notes
  // (short strokes side by side) are not fret lines.
  std::erase_if(frets, [&](const Span& f) {
    // The middle row stands for the whole line. Its longest unbroken run, clipped to the box, must
    // cover at least three quarters of the width.
    const int y = (f.start + f.end - 1) / 2;
    int longest = 0;
    for (int x = box.left; x < box.right;) {
      const Span run = RowRun(x, y);
      if (run.end > run.start) {
        longest = std::max(longest, std::min(run.end, box.right) - std::max(run.start, box.left));
        x = std::max(run.end, x + 1);
      } else {
        ++x;
      }
    }
    return 4 * longest < 3 * width;
  });
  // 3. Rejections.
  if (frets.size() < 4 || strings.size() < 4) return 0;
  // The grid may not end below the stave's second line, nor, in the next test, begin above the
  // fourth line of the stave before. Either would mean that the rows found belong to a stave.
  if (at.lineCount > 1 && frets.back().end > at.lineY[1]) return 0;
  if (stave > 0) {
    const RecogStaveRecord& prev = staves.staves[stave - 1];
    const CStaveLineSet p = LinesAt(prev, prev.left);
    if (p.lineCount > 3 && frets.front().start < p.lineY[3]) return 0;
  }
  const int staveHeight = LastLine(at) - at.lineY[0];
  if (strings.size() >= 7 && strings.back().end - strings.front().start >= 2 * staveHeight) return 0;
  // With just four strings the spacing is checked as well: a second gap wider than the first by
  // half an interval or more refuses the box.
  if (strings.size() == 4 && (strings[2].start - strings[1].start) - (strings[1].start - strings[0].start) >= t / 2)
    return 0;
  // 4. A bottom fret line left out of the print: the strings run on below the last line.
  if (static_cast<int>(frets.size()) < kMaxTable) {
    const int fretDistance = (frets.back().start - frets.front().start) / static_cast<int>(frets.size() - 1);
    const int F = (fretDistance + 1) / 2;
    const int Y = (frets.back().start + frets.back().end - 1) / 2;
    int longer = 0, excess = 0;
    for (const Span& str : strings) {
      const int x = (str.start + str.end - 1) / 2;
      const Span run = ColumnRun(x, Y);
      // A string counts when its ink continues at least half a fret distance below the middle of
      // the last line. Nearly all must do so: 5 of 6 strings, or all 4 of 4. The new line is
      // placed lower by their average overrun.
      if (run.end - 1 - Y >= F) {
        ++longer;
        excess += run.end - 1 - Y;
      }
    }
    const int ns = static_cast<int>(strings.size());
    if (longer > 0 && longer >= (ns + 1) - (ns + 2) / 4) {
      const int shift = (excess + longer / 2) / longer;
      frets.push_back({frets.back().start + shift, frets.back().end + shift});
    }
  }
  // 5. Lines evened out against their usual distance.
  RegulariseLines(strings, H, u);
  RegulariseLines(frets, H, u);
  // Evening out can remove lines, so the minimum is tested again. It also keeps ns - 1 above zero
  // for the division that follows.
  if (frets.size() < 4 || strings.size() < 4) return 0;
  // 6. String width and interval.
  const int ns = static_cast<int>(strings.size());
  int widths = 0;
  for (const Span& str : strings) widths += str.end - str.start;
  int w = (widths + ns / 2) / ns;
  const int I = ((strings.back().end - strings.front().start) + (ns - 1) / 2) / (ns - 1);
  // 7.-8. Dots: bars across a string in a fret gap, wider than the string by half again.
  auto widestBar = [&](const Span& str, int y0, int y1) {
    Span best;
    const int x = (str.start + str.end - 1) / 2;
    for (int y = y0; y < y1; ++y) {
      const Span run = RowRun(x, y);
      if (run.end - run.start > best.end - best.start) best = run;
    }
    return best;
  };
  {
    int k = 0, total = 0;
    for (size_t g = 0; g + 1 < frets.size(); ++g) {
      const int gap = frets[g + 1].start - frets[g].end;
      if (gap <= 2 * u) continue;
      const int gg = std::max((u + 1) / 2, (gap + 2) / 4);
      for (const Span& str : strings) {
        const Span bar = widestBar(str, frets[g].end + gg, frets[g + 1].start - gg);
        const int bw = bar.end - bar.start;
        if (bw < I && bw >= w + (w + 1) / 2) {
          total += bw;
          ++k;
        }
      }
    }
    if (k >= 2) {
      // If at least two bars look like dots, a third of their average width may replace a smaller
      // w. Three bars totalling 36 give 41 / 9 = 4, which raises a width of 3 to 4 and so makes
      // the dot test below stricter.
      const int third = ((2 * total + 3 * k + 1) / 2) / (3 * k);
      if (third >= w) w = third;
    }
  }
  std::vector<int> dotGap(strings.size(), 0);
  for (size_t si = 0; si < strings.size(); ++si) {
    const Span& str = strings[si];
    int widest = 0;
    for (size_t g = 0; g + 1 < frets.size(); ++g) {
      const int gap = frets[g + 1].start - frets[g].end;
      int y0 = 0, y1 = 0;
      if (gap > 2 * u) {
        const int gg = std::max((u + 1) / 2, (gap + 2) / 4);
        y0 = frets[g].end + gg;
        y1 = frets[g + 1].start - gg;
      } else if (gap <= u && frets[g].end - frets[g].start + gap <= 2 * u) {
        continue;
      } else {
        const int span = frets[g + 1].end - frets[g].start;
        const int gg = std::max((span + 2) / 4, u);
        y0 = frets[g].start + gg;
        y1 = frets[g + 1].end - gg;
      }
      const Span bar = widestBar(str, y0, y1);
      const int bw = bar.end - bar.start;
      // A dot must be clearly wider than the string, yet reach less than three quarters of an
      // interval past either side, so a stroke across several strings is not a dot. With w = 4 the
      // width must be at least 8. One dot is kept per string, the widest.
      if (bw > w + (w + 1) / 2 + 1 && str.start - bar.start < 3 * I / 4 && bar.end - str.end < 3 * I / 4 &&
          bw > widest) {
        widest = bw;
        // Stored as the gap index plus 2 so that 0 can mean no dot. The first gap gives 2, which
        // goes into the record as 1 after the subtraction there.
        dotGap[si] = static_cast<int>(g) + 2;
      }
    }
  }
  // 9. Open strings: a small ring above the grid.
  const int gridTop = frets.front().start;
  int top = gridTop;
  std::vector<bool> open(strings.size(), false);
  for (size_t si = 0; si < strings.size(); ++si) {
    if (dotGap[si] != 0) continue;
    int ringTop = 0;
    const bool inner = si > 0 && si + 1 < strings.size();
    if (IsOpenStringRing(strings[si], gridTop, t, inner, ringTop)) {
      open[si] = true;
      top = std::min(top, ringTop);
    }
  }
  // 10.-11. The record, with a barre when a bracket stands over the strings.
  GuitarChordRecord record{};
  SetGrid(record, ns, static_cast<int>(frets.size()));
  for (size_t si = 0; si < strings.size(); ++si) {
    // A dot in the third gap has dotGap 4 and gives (4 - 1) | 0x10 = 0x13. An open string gives
    // 0x10 alone, and a string with neither mark keeps 0.
    if (dotGap[si] != 0)
      OrStringWord(record, static_cast<int>(si), static_cast<uint16_t>((dotGap[si] - 1) | 0x10));
    else if (open[si])
      OrStringWord(record, static_cast<int>(si), 0x10);
  }
  CRect area(strings.front().start, std::max(0, gridTop - u - t - t / 2), strings.back().end, gridTop - u);
  if (area.Height() > 0 && FindBarreBracket(area, t)) {
    // The bracket is tied to the strings nearest its two ends. Its mark goes into the word of the
    // first, with the last string's index in the top four bits: a bracket ending at string 5 adds
    // 0x5080, and any dot bits already there remain.
    size_t first = 0, lastString = strings.size() - 1;
    for (size_t si = 0; si < strings.size(); ++si) {
      if (std::abs(strings[si].end - area.left) < std::abs(strings[first].end - area.left)) first = si;
      if (std::abs(strings[si].start - area.right) < std::abs(strings[lastString].start - area.right)) lastString = si;
    }
    OrStringWord(record, static_cast<int>(first), static_cast<uint16_t>(lastString * 4096 + 0x80));
    top = std::min(top, area.top);
  }
  page_.guitarChords.AddItem(stave, CRect(strings.front().start, top, strings.back().end, frets.back().end), record);
  return 1;
}

bool CChordDiagramPass::IsOpenStringRing(const Span& string, int gridTop, int t, bool inner, int& ringTop) const {
  const int u = u_;
  const int left = std::max(0, string.start - u), right = std::min(pageWidth_, string.end + u);
  const int areaTop = std::max(0, gridTop - u - t);
  if (areaTop >= gridTop || left >= right) return false;
  const std::vector<int16_t> rows = RowCounts(left, areaTop, right, gridTop);
  const int n = static_cast<int>(rows.size());
  // A string running on above the grid.
  int inked = 0;
  while (inked < n && rows[static_cast<size_t>(n - 1 - inked)] > 0) ++inked;
  if (inked > u) return true;
  // Climbs past ink touching the grid and then past the white above it, so k ends on the lowest
  // row of the next ink, where the trace starts. If that row lies in the top quarter of the area,
  // the mark is refused.
  int k = n - 1;
  while (k >= 0 && rows[static_cast<size_t>(k)] > 0) --k;
  while (k >= 0 && rows[static_cast<size_t>(k)] == 0) --k;
  if (k < 0 || k < (n + 2) / 4) return false;
  RingProfile ring;
  TraceRingMarker(CRect(left, areaTop, right, areaTop + k + 1), t, ring);
  const auto& v = ring.v;
  const auto& h = ring.h;
  if (!ring.HasHole()) return false;
  // The ring must be smaller than one and a half intervals both ways and meet the string's
  // columns. An inner string must lie wholly within the ring's width, while the outer two may be
  // off to one side.
  if (h[3] - h[0] + 1 >= t + t / 2 || v[3] - v[0] + 1 >= t + t / 2) return false;
  if (v[3] >= gridTop) return false;
  if (h[3] < string.start || h[0] >= string.end) return false;
  if (inner && (string.start < h[0] || string.end - 1 > h[3])) return false;
  ringTop = v[0];
  return true;
}

// Follows a ring upwards from the box's bottom row: bottom rim, hole, then top rim. v receives the
// ring's top, the hole's top and lowest row and the ring's bottom; h the outer left, inner left,
// inner right and outer right columns. An early return leaves the profile partly filled, so
// callers must ask HasHole before using it.
void CChordDiagramPass::TraceRingMarker(const CRect& box, int d, RingProfile& ring) const {
  ring = RingProfile{};
  auto& v = ring.v;
  auto& h = ring.h;
  // The run of row y through column x (inclusive columns), black or white; off the page an
  // empty white run.
  struct Run {
    bool black = false;
    int f = 0, g = -1;
    int Mid() const { return (f + g) / 2; }
    int Width() const { return g - f + 1; }
  };
  const auto at = [&](int x, int y) {
    Run r;
    if (x < 0 || y < 0 || x >= pageWidth_ || y >= pageHeight_) return r;
    int start = x, end = 0;
    r.black = runs_.GetRowRunAt(start, end, y) == 0;
    r.f = start;
    r.g = end - 1;
    return r;
  };
  const int start = box.bottom - 1;
  if (start < 0 || start >= pageHeight_ || box.right <= box.left) return;
  // 1. The bottom: the longest black run of the start row.
  Run bar;
  for (int x = std::max(box.left, 0); x < std::min(box.right, pageWidth_);) {
    const Run r = at(x, start);
    if (r.black && r.Width() > bar.Width()) bar = r;
    x = std::max(r.g + 1, x + 1);
  }
  if (!bar.black || bar.Width() >= d) return;
  const int wide = d + d / 2;
  v[3] = start;
  h[0] = bar.f;
  h[3] = bar.g;
  h[1] = 32767;
  int y = start, steps = 0;
  Run cur = bar, run;
  // 2. The bottom rim: runs reaching across the ring so far.
  for (;;) {
    if (steps >= 2 * d || y <= 0) return;
    --y;
    ++steps;
    run = at(cur.Mid(), y);
    if (run.black && run.Width() <= wide && run.f <= h[0] && run.g >= h[3]) {
      h[0] = run.f;
      h[3] = run.g;
      v[2] = y;
      cur = run;
      continue;
    }
    // The rim has split into two sides here, and the run hit is just one of them. The white next
    // to it, towards the ring's centre, is taken as the first row of the hole.
    if (run.black && run.Width() <= wide) {
      if (run.f > h[0]) run = at(run.f - 1, y);
      else if (run.g < h[3]) run = at(run.g + 1, y);
    }
    break;
  }
  if (run.black && run.Width() > wide) {
    if (y <= 0) return;
    --y;
    ++steps;
    run = at(run.Mid(), y);
  }
  if (run.black) return;
  // 3. The hole, row by row, until ink closes over it.
  const int hh = (u_ + 1) / 2;
  int a = 0, b = 0;
  bool closed = false;
  // The hole in the row below: a round ring closes over the narrowing top of its hole, not
  // over its widest row.
  int holeF = 0, holeG = -1;
  for (;;) {
    if (run.black) {
      // Black at the hole's centre closes the ring if it lies within the outer columns and covers
      // the hole in the row below. Rows where one side was open (a or b above 0) relax the cover
      // on that side. Otherwise the ink may be one side of a slanting ring, and the trace steps
      // across it to the white beyond.
      const bool inside = h[0] < run.f && run.g < h[3];
      if (inside && h[1] < h[2] && holeF <= holeG &&
          ((holeF >= run.f && (run.g >= holeG || b > 0)) || (a > 0 && run.g >= holeG))) {
        closed = true;
        break;
      }
      if ((run.f < h[1] || h[2] < run.g) && !inside) break;
      if (h[0] <= run.f && run.f <= h[1]) run = at(run.g + 1, y);
      else if (h[2] <= run.g && run.g <= h[3]) run = at(run.f - 1, y);
      else break;
      if (run.black || run.Width() <= 0) break;
    }
    // The hole in this row between the ring's two sides.
    const Run leftSide = at(run.f - 1, y), rightSide = at(run.g + 1, y);
    if (!leftSide.black || !rightSide.black) break;
    const int w = leftSide.f, e = rightSide.g;
    if (h[1] == 32767) v[2] = y;  // the hole's lowest row (the bottom rim may be one row)
    holeF = run.f;
    holeG = run.g;
    if (e - w <= d || (run.f >= h[0] && run.g <= h[3])) {
      a = b = 0;
      h[0] = std::min(h[0], w);
      h[1] = std::min(h[1], run.f);
      h[2] = std::max(h[2], run.g);
      h[3] = std::max(h[3], e);
    } else {
      // The hole runs out past the ring here, as at a small break in the rim. That is tolerated
      // for a few successive rows, and not right at the hole's bottom. The run is then cut back to
      // the known hole, so the next row is probed inside the ring and not out in the open.
      if (v[2] - y < hh || a > hh || b > hh) break;
      if (run.f < h[0]) {
        ++a;
        h[2] = std::max(h[2], run.g);
        h[3] = std::max(h[3], e);
        run.f = h[1];
      }
      if (h[3] < run.g) {
        ++b;
        h[0] = std::min(h[0], w);
        h[1] = std::min(h[1], run.f);
        run.g = h[2];
      }
    }
    if (steps >= 2 * d || y <= 0) break;
    --y;
    ++steps;
    run = at(run.Mid(), y);
  }
  // 4. The top rim: the closing run and the rows over it. The hole's top is the row under
  // the closing run; the ring's top the rim's last row (the closing row itself for a rim one
  // row thick).
  if (!closed) return;
  v[1] = y + 1;
  // A closing run that starts right of the hole's left edge must be longer than the hole row
  // beneath it. If it is not, the trace ends without a top for the ring.
  if ((run.f < h[0] || run.f > holeF) && holeG - holeF >= run.g - run.f) return;
  int top = y, moved = 0;
  cur = run;
  // Climbs the top rim while the runs stay within the ring's outer columns. Ink continuing for 2d
  // rows is no rim, and v[0] is then left unset.
  while (moved < 2 * d && top > 0) {
    const Run r = at(cur.Mid(), top - 1);
    if (!r.black || r.Width() > wide || r.f < h[0] || r.g > h[3]) break;
    cur = r;
    --top;
    ++moved;
  }
  if (moved < 2 * d) v[0] = top;
}

// Looks for a horizontal bar with a tick hanging from each end. On success area is replaced by the
// bracket's own box, its bottom taken from the left tick; on failure it is unchanged.
bool CChordDiagramPass::FindBarreBracket(CRect& area, int d) const {
  const int u = u_;
  // 1. The longest horizontal bar of the area.
  Span best;
  int row = -1;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right;) {
      const Span run = RowRun(x, y);
      if (run.end > run.start) {
        const Span clipped{std::max(run.start, area.left), std::min(run.end, area.right)};
        if (clipped.end - clipped.start > best.end - best.start) {
          best = clipped;
          row = y;
        }
        x = std::max(run.end, x + 1);
      } else {
        ++x;
      }
    }
  }
  // The bar must span about seven eighths of a string interval: with d = 16 at least 14 columns.
  // Its length is measured after clipping to the area, so ink outside the grid's width does not
  // help.
  if (row < 0 || best.end - best.start < d - d / 8) return false;
  // 2. At most 2u thick.
  const int mid = (best.start + best.end) / 2;
  const Span thick = ColumnRun(mid, row);
  if (thick.end - thick.start > 2 * u) return false;
  // 3.-4. Ticks down from both ends.
  const int below = thick.end;
  // Follows the ink downwards from just under the bar for as long as each row keeps at least half
  // the width of the first. A tick shorter than about half a unit is refused, so a plain stroke
  // with ragged ends is not a bracket.
  auto tick = [&](int x, int& bottom) {
    Span run = RowRun(x, below);
    if (run.end <= run.start) return false;
    int y = below;
    int w = run.end - run.start;
    while (y + 1 < pageHeight_) {
      const Span next = RowRun((run.start + run.end) / 2, y + 1);
      if (next.end <= next.start || next.end - next.start < (w + 1) / 2) break;
      run = next;
      ++y;
    }
    bottom = y + 1;
    return bottom - below >= (u + 1) / 2;
  };
  int leftBottom = 0, rightBottom = 0;
  if (!tick(best.start, leftBottom) || !tick(best.end - 1, rightBottom)) return false;
  area = CRect(best.start, thick.start, best.end, leftBottom);
  return true;
}

}  // namespace cant::recog
