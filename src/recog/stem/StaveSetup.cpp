/*
 * Prepares a stave's stems and head boxes from scanned segments. SetupFromSegments stores the
 * segment rectangles and first stems, then lets a net confirm further stems among rectangles that
 * no stem covers. For the head boxes, WalkHeadBoxes measures candidates along the staff positions,
 * PlaceHeadBoxes joins and sorts them, and MergeOverlappingBoxes replaces overlapping groups with
 * noteheads found by trial stems. The results collect in the stave itself, so RemoveBoxesOnBeams
 * and CheckBoxGroups have work to do only once its head boxes exist.
 */
#include "recog/stem/StaveSetup.h"

#include <algorithm>
#include <memory>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocPage.h"
#include "recog/stave/BoxOps.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/StaffSteps.h"
#include "recog/stem/HeadMeasure.h"
#include "recog/stem/SegmentScanner.h"
#include "recog/stem/StemNets.h"
#include "recog/stem/StemPass.h"

namespace cant::recog {

namespace {

CRecogBox AsBox(const CRect& r) { return CRecogBox{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

bool LessXY(const CRecogBox& a, const CRecogBox& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

// A black column run through (x, y) between half a spacing and ten spacings long (the stave's
// vertical-run test, asked through the page's indexed lines).
bool VerticalRunAt(const StemPageContext& page, int s, int x, int y) {
  // CBandColumnRuns measures its runs with the same + 1 and the same limits; the two must change
  // together, or answers would differ inside and outside the band.
  int start = y, end = 0;
  if (page.ColumnRunAt(x, start, end) != 0) return false;
  const int length = end - start + 1;
  return length >= static_cast<int>(s * 0.5) && length <= 10 * s;
}

// The black column runs meeting a band of rows, column by column, read once from the run
// tables for the many vertical-run questions of the head box walk; the answers are those of
// VerticalRunAt at spacing s. Only the runs of a length that answers yes are kept: most
// columns of a stave hold nothing else than its lines.
class CBandColumnRuns {
 public:
  CBandColumnRuns(const StemPageContext& page, int s, int x0, int x1, int y0, int y1) : page_(page), s_(s) {
    if (!page.runs) return;
    x0_ = std::max(0, x0);
    x1_ = std::min(page.runs->Format().width - 1, x1);
    y0_ = std::max(0, y0);
    y1_ = std::min(page.runs->Format().height, y1);
    const int height = page.runs->Format().height;
    if (x1_ < x0_ || y1_ <= y0_) return;
    first_.assign(static_cast<size_t>(x1_ - x0_ + 2), 0);
    for (int x = x0_; x <= x1_; ++x) {
      // Set before the record is checked, so a column without a record gets an empty range.
      first_[static_cast<size_t>(x - x0_)] = static_cast<int>(starts_.size());
      const uint16_t* rec = page.ColumnRecord(x);
      if (!rec) continue;
      const int n = RecogRunTable::BoundaryCount(rec);
      const uint16_t* b = RecogRunTable::Boundaries(rec);
      // Boundary i (odd) ends the black run [b[i - 1], b[i]).
      int i = static_cast<int>(std::upper_bound(b, b + n, static_cast<uint16_t>(y0_)) - b);
      // An even index means that row y0_ is white and boundary i starts the next black run, whose
      // end is one further on. With boundaries 10, 20, 40, 60, row 25 finds index 2 and moves to
      // 3, the run from 40 to 60; row 15 finds index 1 at once.
      if (i < n && (i & 1) == 0) ++i;
      for (; i < n && b[i - 1] < y1_; i += 2) {
        if (b[i - 1] >= b[i]) continue;
        const int length = std::min<int>(b[i], height) - b[i - 1] + 1;
        if (length < static_cast<int>(s * 0.5) || length > 10 * s) continue;
        starts_.push_back(b[i - 1]);
        ends_.push_back(b[i]);
      }
    }
    first_[static_cast<size_t>(x1_ - x0_ + 1)] = static_cast<int>(starts_.size());
    built_ = true;
  }

  bool VerticalRun(int x, int y) const {
    // Points outside the band, or any point when the tables were not built, are answered directly
    // from the page.
    if (!built_ || x < x0_ || x > x1_ || y < y0_ || y >= y1_) return VerticalRunAt(page_, s_, x, y);
    const size_t from = static_cast<size_t>(first_[static_cast<size_t>(x - x0_)]);
    const size_t to = static_cast<size_t>(first_[static_cast<size_t>(x - x0_ + 1)]);
    // Runs are stored from top to bottom, so a row above the next start lies in no kept run.
    for (size_t k = from; k < to; ++k) {
      if (y < starts_[k]) return false;
      if (y < ends_[k]) return true;
    }
    return false;
  }

 private:
  const StemPageContext& page_;
  const int s_;
  int x0_ = 0, x1_ = -1, y0_ = 0, y1_ = 0;
  bool built_ = false;
  std::vector<int> first_, starts_, ends_;
};

}  // namespace

// The order matters: the net step needs both the segment rectangles and the first stems to tell
// which rectangles are still free, and the hook runs last so that it sees the confirmed stems too.
// Invalid parameters throw before the stave is changed.
void CLocStaveSetup::SetupFromSegments(CLocStave& stave, StemPageContext& page, int16_t* const* transferBuffers,
                                       const CLocSegmentScanner& narrow, const CLocSegmentScanner& tolerant,
                                       const StaveSetupHooks& hooks) {
  if (!stave.params.valid) throw CLocExc_BadStaveParams();
  if (transferBuffers) stave.params.SetTransferBuffers(transferBuffers);
  stave.AddSegmentRects(tolerant.Segments());
  stave.AddStemsFromSegments(narrow.Segments());
  ConfirmStemsByNet(stave, page);
  if (hooks.findStemEndSegments) hooks.findStemEndSegments(stave, 0);
}

// A rectangle is covered when a stem overlaps at least half of the smaller of the two areas. With
// areas 400 and 240, an overlap of 120 gives 500 and covers it, while 119 gives 495 and leaves it
// free.
void CLocStaveSetup::CollectFreeRects(const CLocStave& stave, std::vector<CRecogBox>& out) {
  for (int i = 0; i < stave.segmentRectCount; ++i) {
    const CRecogBox& r = stave.segmentRects[i];
    const long ra = static_cast<long>(r.width) * r.height;
    bool covered = false;
    for (int k = 0; k < stave.stemCount && !covered; ++k) {
      const CRecogBox s = AsBox(stave.stems[k].stemRect);
      const long sa = static_cast<long>(s.width) * s.height;
      const long smaller = std::min(ra, sa);
      if (smaller <= 0) continue;  // a rectangle without area is never covered
      covered = CRecogBox::OverlapArea(r, s) * 1000L / smaller > 499;
    }
    if (!covered) out.push_back(r);
  }
}

// The free rectangles are collected before any stem is added, so a stem confirmed here does not
// cover a later one. The net sees a square of three line spacings around the rectangle's centre;
// if that square leaves the page, the rectangle is skipped.
void CLocStaveSetup::ConfirmStemsByNet(CLocStave& stave, StemPageContext& page) {
  std::vector<CRecogBox> free;
  CollectFreeRects(stave, free);
  const int d = 3 * stave.params.LineSpacing();
  for (const CRecogBox& r : free) {
    const int cx = (2 * r.x + r.width - 1) / 2, cy = (2 * r.y + r.height - 1) / 2;
    const int x = cx - d / 2, y = cy - d / 2;
    if (!page.InPage(x, y, x + d, y + d)) continue;
    if (page.AskStemMiddle(x, y, d, d) == kNetStemMiddle) stave.AddStem(CRect(r.x, r.y, r.x + r.width, r.y + r.height));
  }
}

// An even count takes the upper middle value: widths 2, 3, 4, 5 give 4. Without stems the earlier
// value stays.
void CLocStaveSetup::ComputeMedianStemWidth(CLocStave& stave) {
  if (stave.stemCount <= 0) return;
  std::vector<int> w;
  w.reserve(static_cast<size_t>(stave.stemCount));
  for (int i = 0; i < stave.stemCount; ++i) w.push_back(stave.stems[i].stemRect.right - stave.stems[i].stemRect.left);
  std::sort(w.begin(), w.end());
  stave.params.medianStemWidth = w[w.size() / 2];
}

namespace {

// The positions the head box walk visits on a stave of n lines: from -(2n - 2) up to
// 2(2n - 2), exclusive.
int FirstHeadBoxPosition(int n) { return -(2 * n - 2); }
// Five lines give positions -8 to 15, 24 in all; with one line both bounds are 0 and nothing is
// walked.
int EndHeadBoxPosition(int n) { return 2 * (2 * n - 2); }

// The stave's record when it has what the walk needs (a sample, run tables), else null.
const RecogStaveRecord* WalkableStave(const CLocStave& stave, const StemPageContext& page) {
  const RecogStaveRecord* rec = stave.params.stave;
  return rec && rec->sampleCount >= 1 && page.runs ? rec : nullptr;
}

}  // namespace

bool CLocStaveSetup::CanWalkHeadBoxes(const CLocStave& stave, const StemPageContext& page) {
  return WalkableStave(stave, page) != nullptr;
}

// Splits the sample intervals into pieces of roughly equal width, for use as first and last in
// WalkHeadBoxes. Samples at 0, 100, 200, 300 and 400 in two pieces give 0, 2, 4. A cut that would
// repeat the previous bound is left out, so there can be fewer pieces than asked for.
std::vector<int> CLocStaveSetup::HeadBoxWalkBounds(const CLocStave& stave, int pieces) {
  std::vector<int> bounds{0};
  const RecogStaveRecord* rec = stave.params.stave;
  const int samples = rec ? std::min(rec->sampleCount, kMaxStaveSamples) : 0;
  const int intervals = std::max(0, samples - 1);
  if (intervals > 0 && pieces > 1) {
    const long x0 = rec->samples[0].x, width = rec->samples[samples - 1].x - x0;
    int k = 0;
    for (int j = 1; j < pieces; ++j) {
      while (k < intervals && (rec->samples[k].x - x0) * pieces < width * j) ++k;
      if (k > bounds.back() && k < intervals) bounds.push_back(k);
    }
  }
  bounds.push_back(intervals);
  return bounds;
}

// Walks every position over the intervals from first up to last and writes only to out, leaving
// the stave unchanged. ends holds the running box count after each position, which lets
// PlaceHeadBoxes interleave several ranges position by position.
void CLocStaveSetup::WalkHeadBoxes(const CLocStave& stave, StemPageContext& page, int first, int last,
                                   HeadBoxWalk& out) {
  out.boxes.clear();
  out.ends.clear();
  out.failedPosition = INT_MAX;
  out.failure = nullptr;
  const RecogStaveRecord* rec = WalkableStave(stave, page);
  if (!rec) return;
  const int n = rec->samples[0].lineCount;
  const int s = stave.params.LineSpacing();
  const int hw = (stave.params.solidHeadMean * 9 / 8 + 1) / 2;
  const int samples = std::min(rec->sampleCount, kMaxStaveSamples);
  first = std::max(first, 0);
  last = std::min(last, samples - 1);
  // The page does not change while the positions are walked: column counts are kept.
  struct CacheScope {
    StemPageContext& p;
    explicit CacheScope(StemPageContext& c) : p(c) { p.BeginColumnCache(); }
    ~CacheScope() { p.EndColumnCache(); }
  } cacheScope(page);
  const int firstPosition = FirstHeadBoxPosition(n), endPosition = EndHeadBoxPosition(n);
  // A bottom above the top marks the band as still empty. The rows walked are interpolated between
  // sample rows, so the band over all samples and positions contains them.
  int bandTop = 0, bandBottom = -1;
  for (int p = firstPosition; p < endPosition; ++p)
    for (int k = 0; k < samples; ++k) {
      const int y = rec->samples[k].GetPositionY(p);
      bandTop = bandBottom < bandTop ? y : std::min(bandTop, y);
      bandBottom = std::max(bandBottom, y);
    }
  const int right = last > first ? rec->samples[last].x : rec->samples[samples - 1].x;
  const CBandColumnRuns columnRuns(page, s, rec->samples[first].x, right, bandTop, bandBottom + 1);
  int p = firstPosition;
  try {
    for (; p < endPosition; ++p) {
      for (int k = first; k < last; ++k) {
        const CStaveLineSet& a = rec->samples[k];
        const CStaveLineSet& b = rec->samples[k + 1];
        const int xa = a.x, xb = b.x;
        const int ya = a.GetPositionY(p), yb = b.GetPositionY(p);
        for (int x = xa; x <= xb - 2; ++x) {
          // The row follows the staff position between the two samples: from row 100 at x = 0 to
          // row 110 at x = 99, column 49 gives 100 + 50 * 10 / 100 = 105. The loop runs only if xb
          // is at least xa + 2, so the divisor is never zero.
          const int y = ya + (x - xa + 1) * (yb - ya) / (xb - xa + 1);
          // This cheap test comes first so that the head measurement runs only on columns with a
          // fitting black run.
          if (!columnRuns.VerticalRun(x, y)) continue;
          const CRect box(x - hw, y - s / 2 + 1, x + hw, y + s / 2 - 1);
          CLocNote note;
          note.Reset(stave.page);
          if (!CLocNoteHead::MeasureSolidHead(note, page, 1, 136 - p, box, stave.params)) continue;
          out.boxes.push_back(AsBox(box));
        }
      }
      out.ends.push_back(static_cast<int>(out.boxes.size()));
    }
  } catch (...) {
    // The position that threw gets an entry too, so the boxes measured before the throw are still
    // placed. The exception is kept for PlaceHeadBoxes to raise in its proper order.
    out.ends.push_back(static_cast<int>(out.boxes.size()));
    out.failedPosition = p;
    out.failure = std::current_exception();
  }
}

void CLocStaveSetup::FindHeadBoxesOnPositions(CLocStave& stave, StemPageContext& page, const StaveSetupHooks& hooks) {
  stave.headBoxes.clear();
  if (!WalkableStave(stave, page)) return;
  std::vector<HeadBoxWalk> walks(1);
  WalkHeadBoxes(stave, page, 0, kMaxStaveSamples, walks[0]);
  PlaceHeadBoxes(stave, page, hooks, walks);
}

// The walks must be passed in left to right order, because each position's boxes are taken in the
// order of the vector.
void CLocStaveSetup::PlaceHeadBoxes(CLocStave& stave, StemPageContext& page, const StaveSetupHooks& hooks,
                                    const std::vector<HeadBoxWalk>& walks) {
  stave.headBoxes.clear();
  const RecogStaveRecord* rec = WalkableStave(stave, page);
  if (!rec) return;
  // The walk's boxes, position by position and left to right, whichever range measured
  // them; a box that overlaps the one before it on the same rows by more than 70 % of the
  // smaller joins it. A measurement that threw ends the walk where it threw, as if the
  // ranges had been walked one after another.
  const int positions = EndHeadBoxPosition(rec->samples[0].lineCount) - FirstHeadBoxPosition(rec->samples[0].lineCount);
  for (int q = 0; q < positions; ++q) {
    for (const HeadBoxWalk& w : walks) {
      if (static_cast<size_t>(q) >= w.ends.size()) continue;  // that range threw at an earlier position
      const int from = q > 0 ? w.ends[static_cast<size_t>(q) - 1] : 0;
      for (int b = from; b < w.ends[static_cast<size_t>(q)]; ++b) {
        const CRecogBox& bx = w.boxes[static_cast<size_t>(b)];
        if (!stave.headBoxes.empty()) {
          CRecogBox& last = stave.headBoxes.back();
          // Boxes from neighbouring columns usually join here: two 18 columns wide and one apart
          // share 17 of 18 columns, well over 70 %. The new box is normally the smaller one, so a
          // long row keeps joining, also across the border between two ranges.
          const long smaller = std::min<long>(static_cast<long>(last.width) * last.height,
                                              static_cast<long>(bx.width) * bx.height);
          if (last.y == bx.y && last.height == bx.height && smaller > 0 &&
              CRecogBox::OverlapArea(last, bx) * 10L > smaller * 7L) {
            BoxUnite(last, bx);
            continue;
          }
        }
        stave.headBoxes.push_back(bx);
      }
      if (w.failure && w.failedPosition - FirstHeadBoxPosition(rec->samples[0].lineCount) == q)
        std::rethrow_exception(w.failure);
    }
  }
  // MergeOverlappingBoxes depends on this order to stop its inner search early.
  std::stable_sort(stave.headBoxes.begin(), stave.headBoxes.end(), LessXY);
  MergeOverlappingBoxes(stave, page, hooks);
}

// Boxes that overlap, directly or through others, form a group and leave the list; single boxes
// stay. The noteheads found for a group are kept apart until the end, so they are not merged
// again. Without the second-pass hook a group leaves nothing behind.
void CLocStaveSetup::MergeOverlappingBoxes(CLocStave& stave, StemPageContext&, const StaveSetupHooks& hooks) {
  std::vector<CRecogBox>& list = stave.headBoxes;
  std::vector<CRecogBox> found;
  size_t i = 0;
  while (i < list.size()) {
    CRecogBox u = list[i];
    int members = 1;
    size_t j = i + 1;
    while (j < list.size()) {
      const CRecogBox& c = list[j];
      if (u.x + u.width - 1 < c.x) break;
      if (CRecogBox::OverlapWidth(u, c) > 0 && CRecogBox::OverlapHeight(u, c) > 0) {
        BoxUnite(u, c);
        list.erase(list.begin() + static_cast<long>(j));
        ++members;
        // The grown box may now reach boxes that were passed over before, so the search starts
        // again.
        j = i + 1;
        continue;
      }
      ++j;
    }
    if (members >= 2) {
      list.erase(list.begin() + static_cast<long>(i));
      CollectEdgeNoteheads(stave, u, found, hooks);
    } else {
      ++i;
    }
  }
  list.insert(list.end(), found.begin(), found.end());
  std::stable_sort(list.begin(), list.end(), LessXY);
}

// Puts a two-pixel trial stem at the group's left edge and keeps only the head rectangles that the
// hook finds for it. A box wider than 1.75 line spacings, such as 36 at a spacing of 20, gets a
// second trial at its right edge.
void CLocStaveSetup::CollectEdgeNoteheads(CLocStave& stave, const CRecogBox& box, std::vector<CRecogBox>& out,
                                          const StaveSetupHooks& hooks) {
  if (!hooks.evaluateSecondPass) return;
  const auto trial = [&](int left) {
    auto stem = std::make_unique<CLocStem>();
    stem->Reset(stave.page, true);
    stem->stemRect = stem->boundingRect = CRect(left, box.y, left + 2, box.y + box.height - 1);
    hooks.evaluateSecondPass(stave, *stem);
    for (int k = 0; k < stem->noteCount && k < kMaxNotesPerStem; ++k) out.push_back(AsBox(stem->notes[k].headRect));
  };
  trial(box.x);
  if (static_cast<long>(box.width) * 1000 > static_cast<long>(stave.params.LineSpacing()) * 1750) trial(box.x + box.width - 3);
}

void CLocStaveSetup::RemoveBoxesOnBeams(CLocStave& stave, const StaveSetupHooks& hooks) {
  const int s = stave.params.LineSpacing();
  for (int i = 0; i < stave.stemCount; ++i) {
    for (int end = 0; end < 2; ++end) {
      const CLocSegment& seg = stave.stems[i].segmentFits[end];
      if (!seg.valid || seg.x1 - seg.x0 + 1 < 2 * s) continue;
      // Going backwards keeps the remaining indices valid after an erase. A box goes if it meets
      // the segment's line or the same line moved by the thickness; the hook is asked only when
      // neither is met.
      for (int k = static_cast<int>(stave.headBoxes.size()) - 1; k >= 0; --k) {
        const CRecogBox& b = stave.headBoxes[static_cast<size_t>(k)];
        const bool crossed = CRecogBox::IntersectsSegment(b, seg.x0, seg.y0, seg.x1, seg.y1) ||
                             CRecogBox::IntersectsSegment(b, seg.x0, seg.y0 + seg.thickness, seg.x1, seg.y1 + seg.thickness);
        const bool joined = !crossed && hooks.isSegmentJoinedToRect &&
                            hooks.isSegmentJoinedToRect(stave, i, end, CRect(b.x, b.y, b.x + b.width, b.y + b.height));
        if (crossed || joined) stave.headBoxes.erase(stave.headBoxes.begin() + k);
      }
    }
  }
}

// With no head boxes or no page it returns before any group is asked, so nothing can be thrown.
void CLocStaveSetup::CheckBoxGroups(CLocStave& stave) {
  // The head boxes are grouped with the beam groups over them; the grouping changes nothing
  // on the stave, but every group of the page must name its main stave (a group without
  // stems raises CLocExc_NoStemsInBeam).
  if (stave.headBoxes.empty() || !stave.page) return;
  const CLocMgrBeam& beams = stave.page->beams;
  for (int g = 0; g < beams.GroupCount(); ++g) {
    int main = 0;
    bool lowerEnd = false;
    beams.Group(g).MajorityStave(main, lowerEnd);
  }
}

// Merges the two stem lists into one index of falling left edges, which requires each list to be
// in that order already. It is rebuilt only when the number of stems changes. The entries point
// into the stave, so code that replaces stems but keeps their number must clear stemIndex itself.
void CLocStaveSetup::BuildStemIndex(CLocStave& stave) {
  const size_t want = static_cast<size_t>(stave.stemCount) + stave.extraStems.size();
  if (stave.stemIndex.size() == want) return;
  stave.stemIndex.clear();
  std::vector<CLocStem*> a, b;
  for (int i = 0; i < stave.stemCount; ++i) a.push_back(&stave.stems[i]);
  for (CLocStem& e : stave.extraStems) b.push_back(&e);
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j >= b.size() || (i < a.size() && a[i]->stemRect.left >= b[j]->stemRect.left))
      stave.stemIndex.push_back(a[i++]);
    else
      stave.stemIndex.push_back(b[j++]);
  }
}

// Searches only stems whose left edge is right of x, nearest first: with edges 90, 60, 30 and x =
// 50 it tries 60, then 90. It stops once a stem's heads begin more than three line spacings to the
// right. A note matches by its staff step alone, and null means none did.
CLocNote* CLocStaveSetup::FindNoteAt(CLocStave& stave, int x, int y) {
  BuildStemIndex(stave);
  const int key = StaffStepOfBox(stave.params, CRect(x, y, x + 1, y + 1));
  const int s = stave.params.LineSpacing();
  const auto& idx = stave.stemIndex;
  size_t first = idx.size();
  for (size_t k = 0; k < idx.size(); ++k)
    if (idx[k]->stemRect.left <= x) {
      first = k;
      break;
    }
  for (size_t k = first; k-- > 0;) {
    CLocStem* stem = idx[k];
    if (stem->headsRect.left > x + 3 * s) break;
    for (int n = 0; n < stem->noteCount && n < kMaxNotesPerStem; ++n)
      if (static_cast<int>(stem->notes[n].key) == key) return &stem->notes[n];
  }
  return nullptr;
}

}  // namespace cant::recog
