/*
 * Looks for notes without a stem in a set of boxes and enters them in the staves as stemless
 * groups. Run drops boxes that cannot be heads, joins the others into clusters and slides a
 * head-sized window along the line and space positions a cluster covers, then along the stacks of
 * ledger lines. A window must pass a shape test on its column counts before the nets see it; those
 * the nets refuse are set aside and get a second chance beside an accepted head. GroupAndCommit
 * takes the resulting candidates and builds chords from them.
 */
#include "recog/locpage/WholeNoteGrouper.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <span>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/BlobClassifier.h"
#include "recog/locpage/LocMask.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/StavePasses.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {

namespace {

// Right and bottom edges are exclusive, so a box may end exactly at w or h.
bool OnPage(const CRecogBox& b, int w, int h) {
  return b.width > 0 && b.height > 0 && b.x >= 0 && b.y >= 0 && b.x + b.width <= w && b.y + b.height <= h;
}

void Join(CRect& into, const CRect& r) {
  into = CRect(std::min(into.left, r.left), std::min(into.top, r.top), std::max(into.right, r.right),
               std::max(into.bottom, r.bottom));
}

// Rectangles that merely share an edge do not meet.
bool Meets(const CRect& a, const CRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The mask step erased every stem with its heads, and with them the ledger lines through those
// heads: along a stack of ledger lines that runs through a stemmed note the finder would see
// the lines cut where the note stood, and the stack would end there or not be found at all.
// While this lives, the mask holds a copy of the masked page into which the ink the mask
// erased for each stem and its heads is put back from the unmasked page, where it lies above
// the stave's top line or below its bottom line, and the run tables describe that copy. At its
// end the masked page and its run tables come back.
class CStemsBeyondStavesRestored {
 public:
  // An early return leaves masked_ null, and the destructor then has nothing to undo. The saved
  // page is used only when its size matches the mask's image, because boxes are copied across at
  // the same coordinates.
  CStemsBeyondStavesRestored(CLocPage& page, const RecogStaveTable& staves) : mask_(page.Mask()) {
    ILocStavePasses* passes = page.StavePasses();
    const LocPageImage* image = mask_.Image();
    const std::span<const uint8_t> saved = page.SavedImage();
    if (!passes || !page.IsImageMasked() || !mask_.IsBuilt() || !image || !image->bits || image->stride <= 0 ||
        image->height <= 0 || saved.size() != static_cast<size_t>(image->stride) * static_cast<size_t>(image->height))
      return;
    std::vector<CRect> parts, boxes;
    const int n = std::clamp<int>(staves.staveCount, 0, std::min<int>(kMaxStaves, kMaxLocStaves));
    for (int st = 0; st < n; ++st) {
      const CLocStave* loc = page.GetExistingStave(st);
      if (!loc || staves.staves[st].sampleCount <= 0) continue;
      for (int k = 0; k < loc->StemCount(); ++k) {
        passes->GetMaskBoxes(loc->stems[k], loc->params, boxes);
        for (const CRect& b : boxes) {
          if (b.left >= b.right || b.top >= b.bottom) continue;
          CStaveLineSet lines;
          // The line rows are read at the box's own middle column, since they shift along a stave
          // that is not level.
          lines.x = (b.left + b.right) / 2;
          CStaveLineSet::Interpolate(lines, staves.staves[st]);
          const int count = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
          const int top = lines.lineY[0], bottom = lines.lineY[count - 1];
          // With outer lines at rows 100 and 164, a box from 80 to 200 gives the parts 80 to 100
          // and 165 to 200. The rows of the stave itself stay as the mask left them.
          if (b.top < top) parts.emplace_back(b.left, b.top, b.right, std::min(b.bottom, top));
          if (b.bottom > bottom + 1) parts.emplace_back(b.left, std::max(b.top, bottom + 1), b.right, b.bottom);
        }
      }
    }
    // Nothing of a stem beyond a stave: the copy would be the masked page itself.
    if (parts.empty()) return;
    // The order matters: the copy is swapped in before CopyBox runs, so the ink lands in the copy
    // and not in the masked page, and the tables are rebuilt last, once the ink is back. copy_
    // must not be resized while the mask points at its data.
    copy_ = mask_.CopyImage();
    masked_ = mask_.SwapImage(copy_.data());
    for (const CRect& r : parts) mask_.CopyBox(r, saved.data());
    // (The masked page's tables are kept for its return.)
    mask_.RebuildParking(parked_);
  }
  // The image goes back before the tables, so that the tables again describe the image the mask
  // holds.
  ~CStemsBeyondStavesRestored() {
    if (!masked_) return;
    mask_.SwapImage(masked_);
    mask_.RebuildUnparking(parked_);
  }
  // A second owner would swap the masked page back twice.
  CStemsBeyondStavesRestored(const CStemsBeyondStavesRestored&) = delete;
  CStemsBeyondStavesRestored& operator=(const CStemsBeyondStavesRestored&) = delete;

 private:
  CLocMask& mask_;
  std::vector<uint8_t> copy_;
  // The masked page's buffer while the copy stands in for it; null when nothing was swapped.
  uint8_t* masked_ = nullptr;
  bool parked_ = false;
};

}  // namespace

// nets may be null. Offer then turns every window away and the search yields no candidates.
CStaveCandidateGrouper::CStaveCandidateGrouper(CLocPage& page, const CRecogRunLengths& runs,
                                               const RecogStaveTable& staves, int pageWidth, int pageHeight,
                                               IBlobNets* nets)
    : page_(page), runs_(runs), staves_(staves), pageWidth_(pageWidth), pageHeight_(pageHeight), nets_(nets) {}

// An index out of range gives 0, on which ScanBox and RunLedgers do nothing.
int CStaveCandidateGrouper::Spacing(int stave) const {
  return stave >= 0 && stave < staves_.staveCount ? staves_.staves[stave].lineSpacing : 0;
}

// The index is not checked here: callers pass a stave of the table that has samples.
CStaveLineSet CStaveCandidateGrouper::LinesAt(int stave, int x) const {
  CStaveLineSet lines;
  lines.x = x;
  CStaveLineSet::Interpolate(lines, staves_.staves[stave]);
  return lines;
}

// Measures from the rectangle's centre to the middle between the outer lines at that column. With
// middles at rows 132 and 332, a centre at 220 is 88 and 112 away and goes to the first stave. A
// tie keeps the stave with the lower index; -1 means that no stave has samples.
int CStaveCandidateGrouper::NearestStave(const CRect& r) const {
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  int best = -1;
  long long bestDistance = 0;
  const int n = std::clamp<int>(staves_.staveCount, 0, kMaxStaves);
  for (int s = 0; s < n; ++s) {
    if (staves_.staves[s].sampleCount <= 0) continue;
    const CStaveLineSet lines = LinesAt(s, cx);
    const int count = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
    const long long d = std::abs(cy - (lines.lineY[0] + lines.lineY[count - 1]) / 2);
    if (best < 0 || d < bestDistance) {
      best = s;
      bestDistance = d;
    }
  }
  return best;
}

// The rectangle is clipped to the page first, so windows may hang over the edge; nothing left
// counts as 0.
int CStaveCandidateGrouper::BlackIn(int left, int top, int right, int bottom) const {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, pageWidth_);
  bottom = std::min(bottom, pageHeight_);
  if (left >= right || top >= bottom) return 0;
  const RecogRunTable& columns = runs_.Columns();
  int sum = 0;
  for (int x = left; x < right; ++x) sum += CRecogRunLengths::CountBlackOnLine(columns.Record(x), top, bottom);
  return sum;
}

// A barline separates two boxes when it lies wholly inside their joint width and crosses the rows
// they share. For boxes at 100 to 120 and 130 to 150, one at 124 to 127 does and one at 148 to 152
// does not. Both the registered items and the pieces of the raw records are searched.
bool CStaveCandidateGrouper::BarlineBetween(const CRect& a, const CRect& b) const {
  const int left = std::min(a.left, b.left), right = std::max(a.right, b.right);
  const int top = std::max(a.top, b.top), bottom = std::min(a.bottom, b.bottom);
  for (int i = 0; i < page_.barlines.GetCount(); ++i) {
    const CRect& r = page_.barlines.GetItem(i)->rect;
    if (r.left >= left && r.right <= right && r.top < bottom && top < r.bottom) return true;
  }
  for (const TLocBarlineData& record : page_.barlines.Records())
    for (const CRecogBox& p : record.pieces)
      if (p.x >= left && p.x + p.width <= right && p.y < bottom && top < p.y + p.height) return true;
  return false;
}

// Joins boxes that share rows and are less than a line spacing apart, unless a barline stands
// between them. Heads and the fragments beside them are thus scanned as one stretch.
std::vector<CRect> CStaveCandidateGrouper::Cluster(const std::vector<CRecogBox>& boxes) const {
  std::vector<CRect> clusters;
  clusters.reserve(static_cast<size_t>(100 * std::max(1, staves_.staveCount)));
  for (const CRecogBox& b : boxes) {
    const CRect box(b.x, b.y, b.x + b.width, b.y + b.height);
    const int stave = NearestStave(box);
    if (stave < 0) break;  // no stave: nothing more is clustered
    const int s = Spacing(stave);
    // Widened sideways only. At spacing 16 a box from 100 to 120 reaches 84 to 136, so a cluster
    // starting at 135 joins and one starting at 136 does not.
    const CRect wide(box.left - s, box.top, box.right + s, box.bottom);
    auto joins = [&](const CRect& c) {
      return c.left < wide.right && wide.left < c.right && c.top < box.bottom && box.top < c.bottom &&
             !BarlineBetween(c, box);
    };
    // The first cluster that fits takes the box. Further ones that fit are bridged by the box, so
    // they are merged into the first and erased; i then stays, because the next cluster has moved
    // to its index. The first cluster stands before them and keeps its own index.
    int first = -1;
    for (int i = 0; i < static_cast<int>(clusters.size());) {
      CRect& c = clusters[size_t(i)];
      if (!joins(c)) {
        ++i;
        continue;
      }
      if (first < 0) {
        first = i;
        Join(c, box);
        ++i;
      } else {
        Join(clusters[size_t(first)], c);
        clusters.erase(clusters.begin() + i);
      }
    }
    if (first < 0) clusters.push_back(box);
  }
  return clusters;
}

// Counts the black of each column in four bands of a quarter of the height, and keeps a running
// total, so the black of a window is the difference of two totals. LineScan and SpaceScan call
// this before they test windows, and BandRatio reads the bands.
void CStaveCandidateGrouper::Profile(int left, int right, int top, int height) const {
  // The stored counts are known by their rectangle alone. They must not be reused after the run
  // tables have changed to another image.
  if (profile_.left == left && profile_.right == right && profile_.top == top && profile_.height == height) return;
  profile_.left = left;
  profile_.right = right;
  profile_.top = top;
  profile_.height = height;
  const int n = std::max(right - left, 0);
  for (int q = 0; q < 4; ++q) profile_.quarters[q].assign(static_cast<size_t>(n), 0);
  profile_.total.assign(static_cast<size_t>(n) + 1, 0);
  const RecogRunTable& columns = runs_.Columns();
  for (int i = 0; i < n; ++i) {
    const int x = left + i;
    int all = 0;
    for (int q = 0; q < 4; ++q) {
      // Computing both bounds from q leaves no row out when the height is not a multiple of 4:
      // height 17 is cut at 0, 4, 8, 12 and 17.
      const int a = top + q * height / 4, b = top + (q + 1) * height / 4;
      const int c = (x >= 0 && x < pageWidth_ && a < b)
                        ? CRecogRunLengths::CountBlackOnLine(columns.Record(x), std::max(a, 0), std::min(b, pageHeight_))
                        : 0;
      profile_.quarters[q][size_t(i)] = c;
      all += c;
    }
    profile_.total[size_t(i) + 1] = profile_.total[size_t(i)] + all;
  }
}

// Black in thousandths along the darkest (or lightest) strip two columns wide, chosen anew in each
// quarter of the height. A curved or slanted outline therefore still scores high. At height 16 a
// full strip has 8 pixels a quarter; quarters of 8, 6, 6 and 8 give 28 of 32, or 875.
int CStaveCandidateGrouper::BandRatio(const CRecogBox& w, int from, int to, bool largest) const {
  if (w.height <= 0 || to - from < 1) return 0;
  // The stored counts serve only for the same rows and for columns inside the stored range;
  // otherwise the run tables are read directly.
  const bool cached = profile_.top == w.y && profile_.height == w.height && from >= profile_.left &&
                      std::max(to, from + 2) <= profile_.right;
  int sum = 0;
  for (int q = 0; q < 4; ++q) {
    const int top = w.y + q * w.height / 4, bottom = w.y + (q + 1) * w.height / 4;
    int best = largest ? 0 : INT_MAX;
    // A range narrower than two columns is still measured once, from its first column.
    for (int x = from; x + 2 <= std::max(to, from + 2); ++x) {
      const int c = cached ? profile_.quarters[q][size_t(x - profile_.left)] + profile_.quarters[q][size_t(x + 1 - profile_.left)]
                           : BlackIn(x, top, x + 2, bottom);
      best = largest ? std::max(best, c) : std::min(best, c);
    }
    sum += best == INT_MAX ? 0 : best;
  }
  return static_cast<int>(1000LL * sum / (2LL * w.height));
}

// Asks for a dark left and right third: at width 24 these are columns 0 to 8 and 16 to 24. Unlike
// in SpaceShape, the middle does not count.
bool CStaveCandidateGrouper::LineShape(const CRecogBox& win) const {
  if (win.height <= 3 || win.width <= 1) return false;
  const int w = win.width;
  const int left = BandRatio(win, win.x, win.x + (2 * w + 3) / 6, true);
  const int right = BandRatio(win, win.x + (4 * w + 3) / 6, win.x + w, true);
  return left >= 700 && right >= 700;
}

// Asks for two dark sides and a light middle, the hole of the head. The middle is its lightest
// strip over the inner half, columns 6 to 18 at width 24. Sides of 900 and 800 with a middle of
// 200 score 850; 0 means no head.
int CStaveCandidateGrouper::SpaceShape(const CRecogBox& win) const {
  if (win.height <= 3 || win.width <= 1) return 0;
  const int w = win.width;
  const int left = BandRatio(win, win.x, win.x + (2 * w + 3) / 6, true);
  const int middle = BandRatio(win, win.x + (w + 2) / 4, win.x + (3 * w + 2) / 4, false);
  const int right = BandRatio(win, win.x + (4 * w + 3) / 6, win.x + w, true);
  if (left < 700 || right < 700 || middle > 499 || left < middle || right < middle) return 0;
  return (left + right) / 2;
}

// Last step for a window that passed the shape test. Only code 97 from the net makes it a
// candidate; with another code it goes to shapedOnly_, where TakeStackedHeads may still pick it
// up. A window outside the stave, or whose net box leaves the page, is dropped for good.
void CStaveCandidateGrouper::Offer(const CRecogBox& win, int position, int stave, int s, bool line,
                                   std::vector<TCandidate>& out) {
  // The net sees a square about the window's centre, three spacings wide: 48 pixels at spacing 16.
  const int side = 2 * (3 * s / 2);
  const int cx = (2 * win.x + win.width - 1) / 2, cy = (2 * win.y + win.height - 1) / 2;
  const CRecogBox net{cx - side / 2, cy - side / 2, side, side};
  if (!nets_ || !OnPage(net, pageWidth_, pageHeight_) || !WithinStave(win, stave)) return;
  const int code = line ? nets_->ClassifyWholeNoteOnLine(net) : nets_->ClassifyWholeNoteInSpace(net);
  // Positions are stored as 136 minus the scan position, so they grow upwards. As 136 is even,
  // lines keep even numbers, which CommitGroup relies on.
  const TCandidate candidate{win.x, win.y, win.width, win.height, 136 - position, stave};
  if (code == 97)
    out.push_back(candidate);
  else
    shapedOnly_.push_back(candidate);
}

void CStaveCandidateGrouper::TakeStackedHeads(std::vector<TCandidate>& out) {
  // A head of a whole-note chord stacked in thirds shows the nets the heads above and below
  // it, and they turn it down. Its window still has a head's shape, and so has the window
  // between it and its neighbour (the halves of the two heads that touch there), which a
  // lone head never gives: a shaped window two steps from a head taken, at its column, with
  // a shaped window between them, is a head of the same chord.
  // (A window whose head was taken already, beside it, gives none.)
  const auto at = [](const std::vector<TCandidate>& list, const TCandidate& c, int position, int near) {
    // near sets how close the columns must be: with a width of 24, a value of 1 allows less than
    // 24 pixels and 4 less than 6.
    return std::any_of(list.begin(), list.end(), [&](const TCandidate& o) {
      return o.stave == c.stave && o.position == position && near * std::abs(o.x - c.x) < c.width;
    });
  };
  // Repeated until a round takes nothing, because a head just taken can support the next one
  // further up or down the stack.
  for (bool taken = true; taken;) {
    taken = false;
    for (size_t i = 0; i < shapedOnly_.size() && !taken; ++i) {
      // A copy, since the entry is erased from the list while c is in use.
      const TCandidate c = shapedOnly_[i];
      if (at(out, c, c.position, 1)) continue;
      for (const int step : {-1, 1})
        if (!taken && at(out, c, c.position + 2 * step, 4) && at(shapedOnly_, c, c.position + step, 4)) {
          out.push_back(c);
          shapedOnly_.erase(shapedOnly_.begin() + static_cast<std::ptrdiff_t>(i));
          taken = true;
        }
    }
  }
  // Emptied so that windows of this search cannot support heads in a later one.
  shapedOnly_.clear();
}

// Judges the window by its middle column, which must lie between the stave's ends and not before
// its start clef.
bool CStaveCandidateGrouper::WithinStave(const CRecogBox& win, int stave) const {
  if (stave < 0 || stave >= std::clamp<int>(staves_.staveCount, 0, kMaxStaves)) return false;
  const RecogStaveRecord& record = staves_.staves[stave];
  const int cx = win.x + win.width / 2;
  if (cx < record.left || cx > record.right) return false;
  // The stave's start clef: its leftmost clef when that begins within a few spacings of the
  // lines' left end (a clef further in is a change of clef, with heads before it).
  const int s = std::max(record.lineSpacing, 1);
  int clefLeft = INT_MAX;
  for (int i = 0; i < page_.clefs.GetCount(); ++i) {
    const auto* item = page_.clefs.GetItem(i);
    if (item && item->key == stave) clefLeft = std::min(clefLeft, item->rect.left);
  }
  // At spacing 16 a clef counts as the start clef up to 48 pixels from the stave's left end. With
  // no clef on the stave clefLeft is still INT_MAX and the test is skipped.
  if (clefLeft != INT_MAX && clefLeft - record.left <= 3 * s && cx < clefLeft) return false;
  return true;
}

// Widens a narrow box about its middle to one window: width 14 for a window of 24 moves the left
// edge by 5. A region that then leaves the page is refused, not clipped.
bool CStaveCandidateGrouper::ScanRegion(const CRecogBox& in, int w, CRecogBox& region) const {
  region = in;
  if (region.width < w) {
    region.x -= (w - region.width) / 2;
    region.width = w;
  }
  return OnPage(region, pageWidth_, pageHeight_);
}

// Tries the windows from the blackest to the lightest. Each one that passes the shape test shuts
// out the others within half a window, so a head is offered once. The window is one and a half
// spacings wide, 24 pixels at spacing 16.
void CStaveCandidateGrouper::LineScan(const CRecogBox& in, int stave, int position, int s,
                                      std::vector<TCandidate>& out) {
  const int w = (3 * s + 1) / 2;
  CRecogBox region;
  if (!ScanRegion(in, w, region)) return;
  struct Window {
    int x, count;
  };
  Profile(region.x, region.x + region.width, region.y, region.height);
  std::vector<Window> windows;
  for (int x = region.x; x <= region.x + region.width - w; ++x) {
    const size_t i = static_cast<size_t>(x - region.x);
    windows.push_back({x, profile_.total[i + size_t(w)] - profile_.total[i]});
  }
  // The stable sort keeps the leftmost first among equally black windows, which makes the result
  // repeatable.
  std::stable_sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) { return a.count > b.count; });
  std::vector<int> accepted;
  for (const Window& win : windows) {
    const bool near = std::any_of(accepted.begin(), accepted.end(), [&](int x) { return std::abs(x - win.x) < w / 2; });
    if (near) continue;
    const CRecogBox box{win.x, region.y, w, region.height};
    if (!LineShape(box)) continue;
    // Entered before the nets are asked: a window they refuse still blocks its neighbours.
    accepted.push_back(win.x);
    Offer(box, position, stave, s, true, out);
  }
}

// Keeps the best window of each neighbourhood by shape score and offers the winners at the end,
// when no later window can displace them.
void CStaveCandidateGrouper::SpaceScan(const CRecogBox& in, int stave, int position, int s,
                                       std::vector<TCandidate>& out) {
  const int w = (3 * s + 1) / 2;
  CRecogBox region;
  if (!ScanRegion(in, w, region)) return;
  struct Window {
    int x, score, middle;
  };
  // Width of the window's middle third, which is also the neighbourhood: 16 - 8 = 8 columns for a
  // window of 24.
  const int d = (4 * w + 3) / 6 - (2 * w + 3) / 6;
  Profile(region.x, region.x + region.width, region.y, region.height);
  std::vector<Window> kept;
  for (int x = region.x; x <= region.x + region.width - w; ++x) {
    const CRecogBox box{x, region.y, w, region.height};
    const int score = SpaceShape(box);
    if (score <= 0) continue;
    const int mx = x + (2 * w + 3) / 6;
    const size_t i = static_cast<size_t>(mx - region.x);
    const Window win{x, score, profile_.total[i + size_t(d)] - profile_.total[i]};
    // At equal scores the window with less black in its middle third wins, and the earlier one if
    // that is equal too.
    const bool beaten = std::any_of(kept.begin(), kept.end(), [&](const Window& o) {
      return std::abs(o.x - win.x) < d && (o.score > win.score || (o.score == win.score && o.middle <= win.middle));
    });
    if (beaten) continue;
    // The new window beats all kept ones within d, so they go. Kept windows thus stay at least d
    // apart.
    kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const Window& o) { return std::abs(o.x - win.x) < d; }),
               kept.end());
    kept.push_back(win);
  }
  for (const Window& win : kept) Offer(CRecogBox{win.x, region.y, w, region.height}, position, stave, s, false, out);
}

// Goes through the positions whose row falls inside the box: even ones are lines, odd ones spaces.
void CStaveCandidateGrouper::ScanBox(const CRect& clipped, int stave, std::vector<TCandidate>& out) {
  const int s = Spacing(stave);
  // Narrower than three quarters of a spacing (12 pixels at 16) is too little for a head.
  if (s <= 0 || clipped.right - clipped.left < (3 * s + 2) / 4) return;
  // A margin for outlines thinned at the rim: at spacing 16, 4 pixels at the sides and 2 above and
  // below.
  CRect box(clipped.left - (s + 2) / 4, clipped.top - (s + 4) / 8, clipped.right + (s + 2) / 4,
            clipped.bottom + (s + 4) / 8);
  box.left = std::max(box.left, 0);
  box.top = std::max(box.top, 0);
  box.right = std::min(box.right, pageWidth_);
  box.bottom = std::min(box.bottom, pageHeight_);
  if (box.left >= box.right || box.top >= box.bottom) return;
  const CStaveLineSet lines = LinesAt(stave, (box.left + box.right) / 2);
  const int n = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
  // From the space above the top line to the space below the bottom line, -1 to 9 on five lines.
  // Positions beyond that belong to RunLedgers.
  for (int p = -1; p <= 2 * n - 1; ++p) {
    const int y = lines.GetPositionY(p);
    if (y < box.top || y >= box.bottom) continue;
    const int top = lines.GetPositionY(p - 1), bottom = lines.GetPositionY(p + 1);
    // The region reaches from the neighbouring position above to the one below, both rows
    // included, which is why 1 is added.
    const CRecogBox region{box.left, top, box.right - box.left, bottom - top + 1};
    if (!OnPage(region, pageWidth_, pageHeight_)) continue;
    if (p % 2 == 0) LineScan(region, stave, p, s, out);
    else SpaceScan(region, stave, p, s, out);
  }
}

void CStaveCandidateGrouper::Run(std::vector<TCandidate>& out) {
  // Boxes that are mostly a rest are no heads; nor is one blob taller than three and a half
  // spacings (a head without a stem is about one spacing high; two heads of a chord that
  // touch, or a head and the mark it touches, hardly more than three): the rests of three
  // hooks and more, which the rest tests leave to the nets that run after this search.
  std::vector<CRecogBox> boxes;
  for (const CRecogBox& b : boxes_) {
    const long long area = static_cast<long long>(b.width) * b.height;
    // A box is dropped when a single rest covers more than 399 thousandths of its area.
    if (area > 0 && 1000LL * page_.rests.MaxItemArea(b) > 399LL * area) continue;
    const int stave = NearestStave(CRect(b.x, b.y, b.x + b.width, b.y + b.height));
    // At spacing 16 the limit is 56 pixels. A longa with its stem is taller than that, so blobs of
    // its shape are let through.
    if (stave >= 0 && 2 * b.height > 7 * staves_.staves[stave].lineSpacing &&
        !LongaBlob(b, staves_.staves[stave].lineSpacing))
      continue;
    boxes.push_back(b);
  }
  for (const CRect& cluster : Cluster(boxes)) {
    const int n = std::clamp<int>(staves_.staveCount, 0, kMaxStaves);
    // A cluster can reach over several staves, so it is cut to the reach of each stave in turn.
    for (int st = 0; st < n; ++st) {
      if (staves_.staves[st].sampleCount <= 0) continue;
      const CStaveLineSet lines = LinesAt(st, (cluster.left + cluster.right) / 2);
      const int count = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
      // The reach goes from the first ledger line above the stave to the first one below it.
      const int high = lines.GetPositionY(-2), low = lines.GetPositionY(2 * count);
      if (high >= cluster.bottom - 1 || cluster.top >= low) continue;
      const CRect clipped(cluster.left, std::max(cluster.top, high), cluster.right, std::min(cluster.bottom, low));
      // The stave is chosen again for the piece that was cut out, as the piece may lie nearer to
      // another one.
      const int stave = NearestStave(clipped);
      if (stave >= 0) ScanBox(clipped, stave, out);
    }
  }
  // Ledger windows add to both the candidates and the refused ones. The stacked heads therefore
  // come last, when a chord that runs from the stave into the ledger lines is complete in the two
  // lists.
  RunLedgers(out);
  TakeStackedHeads(out);
}

// Makes two boxes for each ledger line, one on the line and one in the space beyond it. The stack
// must run outwards from the stave. Above a top line at row 100, lines at 84 and 68 give rows 84,
// 76, 68 and 60 for positions -2 to -5.
std::vector<CStaveCandidateGrouper::PositionBox> CStaveCandidateGrouper::PositionBoxes(
    const std::vector<CRecogBox>& stack, bool above, int first, int edgeRow) {
  std::vector<PositionBox> out;
  if (stack.empty()) return out;
  const int step = above ? -1 : 1;
  int p = first;
  for (size_t i = 0; i < stack.size(); ++i) {
    const CRecogBox& line = stack[i];
    out.push_back({CRecogBox{line.x, line.y, line.width, 1}, p});
    p += step;
    if (i + 1 < stack.size()) {
      out.push_back({CRecogBox{line.x, (line.y + stack[i + 1].y) / 2, line.width, 1}, p});
    } else {
      // No line follows the outermost one, so half the distance from the stave to the first ledger
      // line stands in for the step: (100 - 84) / 2 = 8.
      const int half = std::abs(stack.front().y - edgeRow) / 2;
      out.push_back({CRecogBox{line.x, line.y + step * half, line.width, 1}, p});
    }
    p += step;
  }
  return out;
}

// Cuts the box around the heads of stemmed notes on the stave, so that these are not found again
// as stemless ones. A piece that meets a head is replaced by what remains on either side, and
// those pieces are checked again until none meets a head. Without a stave object the box comes
// back whole.
std::vector<CRecogBox> CStaveCandidateGrouper::ClearOfHeads(const CRecogBox& box, int stave, int minWidth) const {
  std::vector<CRecogBox> todo{box}, out;
  const CLocStave* loc = page_.GetExistingStave(stave);
  while (!todo.empty()) {
    const CRecogBox b = todo.back();
    todo.pop_back();
    bool split = false;
    for (int i = 0; loc && i < loc->StemCount() && !split; ++i) {
      const CLocStem& stem = loc->stems[i];
      for (int k = 0; k < stem.noteCount && !split; ++k) {
        const CRect& head = stem.notes[k].headRect;
        if (head.IsRectEmpty() || !(head.left < b.x + b.width && b.x < head.right && head.top < b.y + b.height &&
                                    b.y < head.bottom))
          continue;
        split = true;
        // Remainders too narrow for a head are dropped: with a minimum of 12, a head at 108 to 130
        // in a box from 100 to 180 leaves only 130 to 180.
        if (head.left - b.x >= minWidth) todo.push_back(CRecogBox{b.x, b.y, head.left - b.x, b.height});
        if (b.x + b.width - head.right >= minWidth)
          todo.push_back(CRecogBox{head.right, b.y, b.x + b.width - head.right, b.height});
      }
    }
    if (!split) out.push_back(b);
  }
  return out;
}

void CStaveCandidateGrouper::RunLedgers(std::vector<TCandidate>& out) {
  ILocStavePasses* passes = page_.StavePasses();
  if (!passes) return;
  const int n = std::clamp<int>(staves_.staveCount, 0, kMaxStaves);
  // The stacks of every stave, above it and then below it, found with the stems' ink beyond
  // the staves put back; the windows are scanned on the masked page.
  struct Stacks {
    int stave = 0;
    bool above = true;
    std::vector<std::vector<CRecogBox>> stacks;
  };
  std::vector<Stacks> found;
  {
    // Lives until the end of this block. The stacks are kept in found, so that the scans can run
    // after the masked page is back.
    const CStemsBeyondStavesRestored restored(page_, staves_);
    for (int st = 0; st < n; ++st) {
      const RecogStaveRecord& record = staves_.staves[st];
      CLocStave* loc = page_.GetExistingStave(st);
      if (record.sampleCount <= 0 || Spacing(st) <= 0 || !loc) continue;
      for (const bool above : {true, false}) {
        Stacks& side = found.emplace_back();
        side.stave = st;
        side.above = above;
        passes->FindLedgerStacks(*loc, st, record.left, record.right, above, side.stacks);
      }
    }
  }
  for (const Stacks& side : found) {
    const int st = side.stave;
    const bool above = side.above;
    const int s = Spacing(st);
    const int minWidth = (3 * s + 2) / 4;
    for (const std::vector<CRecogBox>& stack : side.stacks) {
      if (stack.empty()) continue;
      // The stave lines are taken at the middle of the ledger line nearest the stave.
      const CStaveLineSet lines = LinesAt(st, stack.front().x + stack.front().width / 2);
      const int count = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
      const int edgeRow = above ? lines.lineY[0] : lines.lineY[count - 1];
      // A head's region: a spacing high about its position's row.
      const int height = lines.GetPositionY(2) - lines.GetPositionY(0) + 1;
      for (const PositionBox& pb : PositionBoxes(stack, above, above ? -2 : 2 * count, edgeRow))
        for (const CRecogBox& part : ClearOfHeads(pb.box, st, minWidth)) {
          if (part.width < minWidth) continue;
          // The box marks a single row; the region is centred on it, so a height of 17 covers 8
          // rows on either side.
          const CRecogBox region{part.x, part.y - height / 2, part.width, height};
          if (!OnPage(region, pageWidth_, pageHeight_)) continue;
          if (pb.position % 2 == 0)
            LineScan(region, st, pb.position, s, out);
          else
            SpaceScan(region, st, pb.position, s, out);
        }
    }
  }
}

// Turns the heads of one chord into a stemless group on the stave. Returns false, with nothing
// entered, when no head is left, the group meets a time signature, the stave is missing or one of
// the page calls throws CLocExc.
bool CStaveCandidateGrouper::CommitGroup(int stave, const std::vector<TCandidate>& members) {
  if (members.empty()) return false;
  std::vector<TCandidate> heads(members.begin(), members.begin() + std::min<size_t>(members.size(), kMaxChordNotes));
  // One head seen on a line and on the space beside it: the space keeps it.
  for (size_t i = 0; i < heads.size(); ++i)
    for (size_t j = 0; j < heads.size(); ++j) {
      // Neighbouring positions less than a quarter of a head's width apart cannot be two heads: at
      // width 24 that is less than 6 pixels. Further apart they are a second and both stay.
      if (i == j || std::abs(heads[i].position - heads[j].position) != 1) continue;
      const TCandidate& a = heads[i];
      const TCandidate& b = heads[j];
      if (std::abs(a.x - b.x) * 4 >= a.width) continue;
      const size_t onLine = (a.position % 2 == 0) ? i : j;
      heads.erase(heads.begin() + static_cast<std::ptrdiff_t>(onLine));
      // The erase has shifted the indexes, so the comparison starts over. The -1 wraps round to 0
      // at the loop's increment.
      i = 0;
      j = static_cast<size_t>(-1);
      if (heads.size() < 2) break;
    }
  CLocStem group;
  group.Reset(&page_, true);
  for (const TCandidate& c : heads) {
    try {
      group.AddNote(c.position, CRect(c.x, c.y, c.x + c.width, c.y + c.height));
    } catch (const CLocExc&) {
      break;  // a full group keeps the heads it has
    }
  }
  if (group.noteCount == 0) return false;
  {
    const int s = stave >= 0 && stave < staves_.staveCount ? staves_.staves[stave].lineSpacing : 0;
    // A breve needs bars on all heads of the group. A longa is looked for only on a single head,
    // and it sets the breve flag too.
    group.breve = s > 0 && std::all_of(heads.begin(), heads.end(), [&](const TCandidate& c) { return BreveBars(c, s); });
    if (s > 0 && heads.size() == 1 && LongaBars(heads.front(), s)) group.breve = group.longa = 1;
  }
  for (int i = 0; i < page_.timeSignatures.GetCount(); ++i)
    if (Meets(group.boundingRect, page_.timeSignatures.GetItem(i)->rect)) return false;
  group.BuildNoteOrder();
  try {
    CLocStave* loc = page_.GetStave(stave);
    if (!loc) return false;
    if (ILocStavePasses* passes = page_.StavePasses()) passes->FinishStemlessGroup(*loc, group);
    // Steps past the stems that begin at or to the right of the group, which takes the stave's
    // list to run from right to left. The index passed on is that of the last stem stepped past,
    // -1 if there is none.
    int at = 0;
    while (at < loc->StemCount() && loc->stems[at].stemRect.left >= group.stemRect.left) ++at;
    return page_.InsertStem(stave, at - 1, group) != 0;
  } catch (const CLocExc&) {
    // The group is lost, but the caller goes on with the next chord.
    return false;
  }
}

// Returns 2 for a bar on both sides, 4 when two of the four runs are bars and two are stems, and 0
// for anything else.
int CStaveCandidateGrouper::SideBars(const TCandidate& head, int s) const {
  // The outermost ink on either side, in a row a quarter space above and one below the head's
  // middle (clear of a stave line through a head on a line), is a bar from about the head's
  // height to twice the line spacing long; a whole note's outermost ink there is the curve of
  // its outline, a short run. A longa's stem goes on from one of the bars, down or up.
  const auto run = [&](int x, int y) {
    // Length of the vertical black run through the point, 0 when the lookup finds none there.
    int start = y, end = y;
    return runs_.GetColumnRunAt(x, start, end) == 0 ? end - start : 0;
  };
  // At spacing 16 a bar is 16 to 32 pixels long.
  const auto bar = [&](int length) { return 20 * length >= 19 * s && length <= 2 * s; };
  // At spacing 16 a stem is 40 to 96 pixels long, so no length is both a bar and a stem.
  const auto stem = [&](int length) { return 2 * length >= 5 * s && length <= 6 * s; };
  const int middle = head.y + head.height / 2;
  int bars = 0, stems = 0;
  for (const int y : {middle - s / 4, middle + s / 4}) {
    if (y < 0 || y >= pageHeight_) return 0;
    int left = -1, right = -1;
    // Looks for the first ink from half a spacing outside the head to a third of a spacing inside
    // it, 8 and 5 pixels at spacing 16. The right side is searched the same way from outside.
    for (int x = std::max(head.x - s / 2, 0); x < head.x + s / 3 && x < pageWidth_ && left < 0; ++x)
      if (run(x, y) > 0) left = x;
    for (int x = std::min(head.x + head.width + s / 2, pageWidth_ - 1); x > head.x + head.width - s / 3 && x >= 0 && right < 0; --x)
      if (run(x, y) > 0) right = x;
    if (left < 0 || right < 0) return 0;
    for (const int x : {left, right}) {
      if (bar(run(x, y))) ++bars;
      else if (stem(run(x, y))) ++stems;
      else return 0;
    }
  }
  if (bars == 4) return 2;
  // The same side a bar in both rows, the other a stem in both.
  return bars == 2 && stems == 2 ? 4 : 0;
}

// A coarse test that keeps a tall blob in the search; SideBars examines the head later. At spacing
// 16 the blob may be up to 96 pixels high and 8 to 40 wide, and near one side a run through its
// middle row must fill three quarters of its height.
bool CStaveCandidateGrouper::LongaBlob(const CRecogBox& blob, int s) const {
  if (s <= 0 || blob.height > 6 * s || 2 * blob.width > 5 * s || 2 * blob.width < s) return false;
  const int y = blob.y + blob.height / 2;
  for (int x = blob.x; x < blob.x + blob.width; ++x) {
    // Only the columns within a third of a spacing of either side are tried, as a longa's stem
    // stands at the edge of its head.
    if (x >= blob.x + s / 3 && x < blob.x + blob.width - s / 3) continue;
    int start = y, end = y;
    if (runs_.GetColumnRunAt(x, start, end) == 0 && 4 * (end - start) >= 3 * blob.height) return true;
  }
  return false;
}

// Gathers chords greedily: the first remaining candidate draws in those on its stave that are
// close in x and at positions not yet taken. With a width of 24, heads at x 200 and 210 on
// different positions form a chord, while another at 205 on the position of the first waits for a
// later round.
int CStaveCandidateGrouper::GroupAndCommit(const std::vector<TCandidate>& candidates) {
  std::vector<TCandidate> rest = candidates;
  if (rest.empty()) return 0;
  // The width of the very first candidate serves as tolerance for the whole list.
  const int t = rest.front().width;
  while (!rest.empty()) {
    const TCandidate first = rest.front();
    std::vector<size_t> members{0};
    for (size_t k = 1; k < rest.size(); ++k) {
      const TCandidate& c = rest[k];
      if (c.stave != first.stave || std::abs(c.x - first.x) > t || c.position == first.position) continue;
      const bool taken = std::any_of(members.begin(), members.end(), [&](size_t m) { return rest[m].position == c.position; });
      if (!taken) members.push_back(k);
    }
    std::vector<TCandidate> group;
    for (size_t m : members) group.push_back(rest[m]);
    // The result is not used. The members leave the list whether or not the group was entered, so
    // the loop always ends.
    CommitGroup(first.stave, group);
    // The indexes rise, so erasing from the back keeps the remaining ones valid.
    for (auto it = members.rbegin(); it != members.rend(); ++it) rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(*it));
  }
  // The number of candidates received, not of groups entered.
  return static_cast<int>(candidates.size());
}

}  // namespace cant::recog
