/*
 * Finds thin vertical black strokes in three zones around a stave and keeps them in a sorted
 * segment list. ScanStave derives the limits from the line spacing and runs ScanZone on each zone.
 * ScanZone looks for sharp rises in the per-column black counts, traces the column there, and
 * passes each candidate through length, width, nearest-stave and claimed-area checks before
 * AddSegment merges or inserts it. These steps share gap_, contrast_, maxWidth_ and the stave and
 * zone pointers, which ScanStave sets first.
 */
#include "recog/stem/SegmentScanner.h"

#include <algorithm>
#include <cstdlib>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocMgr.h"
#include "recog/locpage/LocPage.h"
#include "recog/stave/SearchZones.h"
#include "recog/stem/StemNets.h"

namespace cant::recog {

namespace {

// Column runs report 0 for black.
bool Black(int colour) { return colour == 0; }

int ColumnCount(const CRecogRunLengths& runs, int x, int top, int bottom) {
  ShortRect r;
  SetShortRect(r, x, top, x + 1, bottom);
  int sum = 0;
  runs.ColumnBlackCounts(r, nullptr, nullptr, nullptr, nullptr, &sum);
  return sum;
}

bool Contains(const CRect& outer, const CRect& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

}  // namespace

int StaveLineWeight(const RecogStaveRecord& stave) { return stave.lineThickness; }

// The division is done in integers and the product is truncated: weight 20 gives (4 + 2) * 1.3 =
// 7.8, so 7, while weight 15 gives 6.5 and ends at the minimum of 6.
int NarrowSegmentWidth(int lineWeight) {
  const int c = static_cast<int>((lineWeight / 5 + 2) * 1.3);
  return std::max(6, c);
}

CLocSegmentScanner::CLocSegmentScanner(const CRecogRunLengths* runs, const CLocPage* symbols)
    : runs_(runs), symbols_(symbols), list_(1 + 4 * kMaxScannerSegments, 0) {}

void CLocSegmentScanner::Reset() {
  list_[0] = 0;
  std::fill(std::begin(staves_), std::end(staves_), nullptr);
  std::fill(std::begin(zones_), std::end(zones_), nullptr);
}

// staveIndex_ starts at 0, so selecting stave 0 on a new scanner returns at once; the constructor
// has already left the list empty.
void CLocSegmentScanner::SelectStave(int staveIndex) {
  if (staveIndex == staveIndex_) return;
  Reset();
  staveIndex_ = staveIndex;
}

CRect CLocSegmentScanner::Segment(int i) const {
  const int16_t* r = list_.data() + 1 + 4 * i;
  return CRect(r[0], r[1], r[2], r[3]);
}

void CLocSegmentScanner::Put(int i, const CRect& r) {
  int16_t* w = list_.data() + 1 + 4 * i;
  w[0] = static_cast<int16_t>(r.left);
  w[1] = static_cast<int16_t>(r.top);
  w[2] = static_cast<int16_t>(r.right);
  w[3] = static_cast<int16_t>(r.bottom);
}

// Entries move from the back so that none is overwritten before it is copied. AddSegment has to
// refuse a full list beforehand.
void CLocSegmentScanner::InsertAt(int i, const CRect& r) {
  const int n = list_[0];
  for (int k = n; k > i; --k) Put(k, Get(k - 1));
  Put(i, r);
  list_[0] = static_cast<int16_t>(n + 1);
}

void CLocSegmentScanner::RemoveAt(int i) {
  const int n = list_[0];
  for (int k = i; k + 1 < n; ++k) Put(k, Get(k + 1));
  list_[0] = static_cast<int16_t>(n - 1);
}

int CLocSegmentScanner::Spacing() const { return staves_[1] ? staves_[1]->lineSpacing : 0; }

int CLocSegmentScanner::ScanStave(const RecogStaveRecord* above, const RecogStaveRecord* current,
                                  const RecogStaveRecord* below, const CRecogZoneSet& zones, int maxWidth) {
  staves_[0] = above;
  staves_[1] = current;
  staves_[2] = below;
  zones_[0] = &zones.above;
  zones_[1] = &zones.on;
  zones_[2] = &zones.below;
  probeColumns_ = 4;
  const int s = Spacing();
  // Both limits are truncated: a spacing of 21 gives a gap of 6 rows and a contrast of 8 pixels.
  gap_ = static_cast<int>(0.3 * s);
  contrast_ = static_cast<int>(0.4 * s);
  maxWidth_ = maxWidth >= 0 ? maxWidth : NarrowSegmentWidth(current ? StaveLineWeight(*current) : 0);
  if (current && runs_) {
    ScanZone(zones.above);
    ScanZone(zones.on);
    ScanZone(zones.below);
  }
  return 1;
}

void CLocSegmentScanner::ScanZone(const ShortRect& zone) {
  const int n = zone.right - zone.left;
  if (n <= 0 || zone.bottom <= zone.top) return;
  columnCounts_.assign(static_cast<size_t>(n) + 1, 0);
  int mx = 0;
  if (sums_ && zone.left >= 0 && zone.right <= sums_->pageWidth && zone.right <= runs_->Format().width &&
      zone.top >= sums_->bandTop && zone.bottom <= sums_->bandBottom && !runs_->Columns().Empty()) {
    // Inside the stave's band: the same counts from its running sums.
    for (int x = zone.left; x < zone.right; ++x) {
      const int c = sums_->BandColumnCount(x, zone.top, zone.bottom);
      columnCounts_[static_cast<size_t>(x - zone.left)] = static_cast<int16_t>(c);
      mx = std::max(mx, c);
    }
  } else {
    runs_->ColumnBlackCounts(zone, nullptr, &mx, nullptr, columnCounts_.data(), nullptr);
  }
  if (mx < contrast_) return;
  const int e = contrast_;
  const int16_t* c = columnCounts_.data();
  // Going from right to left matches the list's falling left edges, so new segments land near its
  // end. A stroke starts where the count jumps: with contrast 8, counts of 5 and 30 in columns b
  // and b + 1 make b + 1 the start. The zone's first two columns also qualify by their own count,
  // because a stroke at the border may have no lower column before it.
  for (int b = n - 1; b >= 0; --b) {
    const int next = b + 1 < n ? c[b + 1] : 0;
    const bool rising = (b <= 1 && c[b] > e) || next - c[b] > e;
    if (!rising) continue;
    const int x = zone.left + b + 1;
    int y = zone.top;
    while (y < zone.bottom) {
      const Trace t = FindColumnSegment(x, y);
      if (t.white) {
        y = std::max(y + 1, t.bottom);
        continue;
      }
      const CRect candidate(x, t.top, x, t.bottom);
      CRect seg = candidate;
      const CRect copy = candidate;
      const int after = std::max(y + 1, candidate.bottom + 2);
      if (!ProbeSegmentLength(seg)) {
        y = std::max(y + 1, candidate.bottom);
        continue;
      }
      if (!FitSegmentWidth(seg)) {
        // A stroke that failed the width check is tried again from the untouched candidate with no
        // gap tolerance, so only unbroken black is followed. The traces read gap_ as a member, so
        // it must be put back before the next candidate.
        CRect retry = copy;
        const int keep = gap_;
        gap_ = 0;
        const bool ok = ProbeSegmentLength(retry) && FitSegmentWidth(retry) &&
                        IsNearestStave(retry.top, retry.bottom, (retry.left + retry.right) / 2) &&
                        ClipToClaimedItems(frameMgr_, retry) && ClipToClaimedItems(clefMgr_, retry);
        gap_ = keep;
        if (ok) AddSegment(retry);
      } else if (IsNearestStave(seg.top, seg.bottom, (seg.left + seg.right) / 2) &&
                 ClipToClaimedItems(frameMgr_, seg) && ClipToClaimedItems(clefMgr_, seg)) {
        AddSegment(seg);
      }
      y = after;
    }
  }
}

// Follows column x from row y both ways through black runs and white gaps of at most gap_ rows.
// With a gap of 6, black rows 10 to 29 and 34 to 59 give one trace with top 10 and bottom 60, the
// bottom being exclusive. A start in a longer white run returns that run, flagged white, so that
// ScanZone can jump over it.
CLocSegmentScanner::Trace CLocSegmentScanner::FindColumnSegment(int x, int y) const {
  const int height = runs_->Format().height;
  Trace t;
  int s = y, e = 0;
  const int colour = runs_->GetColumnRunAt(x, s, e);
  if (!Black(colour) && e - s > gap_) {
    t.top = s;
    t.bottom = e;
    t.white = true;
    return t;
  }
  // Upwards through black runs and short white gaps.
  int rs = s;
  int top = 0;
  for (;;) {
    if (rs <= 0) {
      top = 2;
      break;
    }
    int ps = rs - 1, pe = 0;
    const int pc = runs_->GetColumnRunAt(x, ps, pe);
    if (!Black(pc) && pe - ps > gap_) {
      top = pe;
      break;
    }
    if (ps >= rs) {  // no progress: treat as the page's edge
      top = 2;
      break;
    }
    rs = ps;
  }
  // Downwards from the top the same way.
  int bottom = 0;
  int ds = top;
  for (;;) {
    if (ds >= height) {
      bottom = height - 2;
      break;
    }
    int de = 0;
    int start = ds;
    const int dc = runs_->GetColumnRunAt(x, start, de);
    if (!Black(dc) && de - start > gap_) {
      bottom = std::max(start, top);
      break;
    }
    if (de >= height) {
      bottom = height - 2;
      break;
    }
    if (de <= ds) {
      bottom = ds;
      break;
    }
    ds = de;
  }
  if (bottom == top) ++bottom;
  t.top = top;
  t.bottom = bottom;
  return t;
}

// Unites the traces of columns x to x + probeColumns_, each started at the middle row of the
// extent found so far, so a leaning stroke also gains height from its neighbouring columns. The
// result must be longer than one line spacing.
bool CLocSegmentScanner::ProbeSegmentLength(CRect& seg) const {
  const int x = seg.left;
  int top = seg.top, bottom = seg.bottom;
  const Trace first = FindColumnSegment(x, seg.top);
  if (!first.white) {
    top = first.top;
    bottom = first.bottom;
  }
  for (int c = x; c <= x + probeColumns_; ++c) {
    const Trace t = FindColumnSegment(c, (top + bottom) / 2);
    if (t.white) continue;
    top = std::min(top, t.top);
    bottom = std::max(bottom, t.bottom);
  }
  seg.top = top;
  seg.bottom = bottom;
  return bottom - top > Spacing();
}

// The right edge is the first column whose count falls by at least contrast_, or else the right
// end of the zone on the stave, whichever zone is being scanned. The left edge moves out while one
// black run covers the full height. A limit of 6 accepts at most 5 columns. seg is written even on
// failure, which is why ScanZone keeps a copy.
bool CLocSegmentScanner::FitSegmentWidth(CRect& seg) {
  const ShortRect* on = zones_[1];
  const int x = seg.left;
  const int end = on ? on->right : x;
  int right = end;
  int prev = x < end ? ColumnCount(*runs_, x, seg.top, seg.bottom) : 0;
  for (int c = x; c + 1 < end; ++c) {
    const int next = ColumnCount(*runs_, c + 1, seg.top, seg.bottom);
    if (prev - next >= contrast_) {
      right = c + 1;
      break;
    }
    prev = next;
  }
  int left = x;
  while (left > 0) {
    int s = seg.top, e = 0;
    if (!Black(runs_->GetColumnRunAt(left - 1, s, e))) break;
    if (s > seg.top || e < seg.bottom) break;
    --left;
  }
  seg.left = left;
  seg.right = right;
  return right - left > 0 && right - left < maxWidth_;
}

// Compares the distance f to the current stave with those to its neighbours at column x; a tie
// goes to the current stave. With lines from 100 to 180, a segment from 190 to 240 has f = 10, and
// a lower stave starting at 300 is 60 away, so the segment stays.
bool CLocSegmentScanner::IsNearestStave(int y0, int y1, int x) const {
  if (!staves_[1]) return false;
  CStaveLineSet cur;
  cur.x = x;
  CStaveLineSet::Interpolate(cur, *staves_[1]);
  const int n = std::clamp<int>(cur.lineCount, 1, kMaxStaveLines);
  const int T = cur.lineY[0], B = cur.lineY[n - 1];
  int f = 0;
  if (y1 < T) {
    f = T - y1;
  } else if (y1 > B) {
    f = y0 < T ? std::min(T - y0, y1 - B) : y0 - B;
  } else {
    if (y0 >= T) return true;
    f = T - y1;
  }
  int dAbove = 1000, dBelow = 1000;
  if (staves_[0]) {
    CStaveLineSet a;
    a.x = x;
    CStaveLineSet::Interpolate(a, *staves_[0]);
    const int na = std::clamp<int>(a.lineCount, 1, kMaxStaveLines);
    dAbove = a.lineY[0] < y0 ? y0 - a.lineY[na - 1] : a.lineY[0] - y0;
  }
  if (staves_[2]) {
    CStaveLineSet b;
    b.x = x;
    CStaveLineSet::Interpolate(b, *staves_[2]);
    const int nb = std::clamp<int>(b.lineCount, 1, kMaxStaveLines);
    dBelow = y1 < b.lineY[nb - 1] ? b.lineY[0] - y1 : y1 - b.lineY[nb - 1];
  }
  return std::min(dAbove, dBelow) >= f;
}

// One claimed area against the segment. False when the segment lies wholly inside it; `cut`
// tells whether the area shortened the segment.
bool CLocSegmentScanner::ClipToArea(const CRect& area, CRect& seg, bool& cut) const {
  cut = false;
  if (Contains(area, seg)) return false;
  const auto meets = [&](int col) { return col >= area.left && col < area.right; };
  if (!meets(seg.left) && !meets(seg.right - 1)) return true;
  const bool bottomInside = seg.bottom > area.top && seg.bottom <= area.bottom;
  if (!bottomInside) {
    if (seg.top >= area.top && seg.top < area.bottom) {
      seg.top = area.bottom;
      cut = true;
    } else if (seg.top >= area.bottom || area.top >= seg.bottom) {
      return true;
    } else {
      // The area crosses the middle of the segment, so the longer remainder is kept, the lower one
      // on a tie: segment 0 to 100 with area 30 to 50 leaves 30 rows above and 50 below, and the
      // top moves to 50.
      const int above = area.top - seg.top, below = seg.bottom - area.bottom;
      if (below >= above)
        seg.top = area.bottom;
      else
        seg.bottom = area.top;
      cut = true;
    }
  } else {
    // When the segment's top also lies within the area's rows, the bottom now ends at or above it,
    // and the length check in ClipToClaimedItems drops the segment.
    seg.bottom = area.top;
    cut = true;
  }
  return true;
}

// Stops at the first area that shortens the segment; the symbol boxes are asked only if no managed
// item did. The final length check applies to uncut segments too.
bool CLocSegmentScanner::ClipToClaimedItems(const CLocMgr* mgr, CRect& seg) const {
  bool cut = false;
  if (mgr) {
    for (int i = 0; i < mgr->GetCount() && !cut; ++i) {
      const CLocMgr::TLocMgrData* item = mgr->GetItem(i);
      if (!item) continue;
      if (!ClipToArea(item->rect, seg, cut)) return false;
    }
  }
  if (!cut && symbols_) {
    CRect area;
    if (symbols_->IsBoxInSymbols(seg, area) && !ClipToArea(area, seg, cut)) return false;
  }
  return seg.bottom - seg.top > Spacing();
}

// Only rectangles that touch or overlap can merge. Either both ends differ by less than 20 % of
// the longer length (under 20 rows at length 100) and the union is stored, or both sides agree
// within one column and only the rows grow.
bool CLocSegmentScanner::MergeSegment(int i, const CRect& seg) {
  CRect e = Get(i);
  if (std::min(e.right, seg.right) < std::max(e.left, seg.left)) return false;
  if (std::min(e.bottom, seg.bottom) < std::max(e.top, seg.top)) return false;
  const int L = std::max(e.bottom - e.top, seg.bottom - seg.top);
  if (L > 0 && std::abs(e.bottom - seg.bottom) < 0.2 * L && std::abs(e.top - seg.top) < 0.2 * L) {
    const int oldLeft = e.left;
    e.UnionRect(e, seg);
    Put(i, e);
    if (e.left != oldLeft) {
      // Keep the order: move the grown entry towards the end.
      int k = i;
      const int n = list_[0];
      while (k + 1 < n) {
        const CRect nx = Get(k + 1);
        if (nx.left > e.left || (nx.left == e.left && nx.top > e.top)) {
          Put(k, nx);
          Put(k + 1, e);
          ++k;
        } else {
          break;
        }
      }
    }
    return true;
  }
  if (std::abs(e.left - seg.left) <= 1 && std::abs(e.right - seg.right) <= 1) {
    e.top = std::min(e.top, seg.top);
    e.bottom = std::max(e.bottom, seg.bottom);
    Put(i, e);
    return true;
  }
  return false;
}

// Walks from the end and tries a merge with each entry until the new segment's place is found:
// with left edges 90, 60 and 30, a segment at 50 is tried against 30 and 60, then goes behind 60.
// False means the list was full and nothing was stored.
bool CLocSegmentScanner::AddSegment(const CRect& seg) {
  const int n = list_[0];
  if (n >= kMaxScannerSegments) return false;
  if (n == 0) {
    InsertAt(0, seg);
    return true;
  }
  for (int i = n - 1; i >= 0; --i) {
    if (MergeSegment(i, seg)) return true;
    const CRect e = Get(i);
    if (e.left > seg.left || (e.left == seg.left && e.top > seg.top)) {
      InsertAt(i + 1, seg);
      return true;
    }
  }
  InsertAt(0, seg);
  return true;
}

// Of two equal neighbours the earlier one goes, because the first test already holds.
int CLocSegmentScanner::RemoveContainedSegments() {
  int i = 0;
  while (i + 1 < list_[0]) {
    const CRect a = Get(i), b = Get(i + 1);
    if (Contains(b, a))
      RemoveAt(i);
    else if (Contains(a, b))
      RemoveAt(i + 1);
    ++i;
  }
  return 1;
}

}  // namespace cant::recog
