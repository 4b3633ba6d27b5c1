/*
 * Walks each stave in steps of three columns and tries two readings at each step: a run of ink
 * filling the stave's spaces, read as two stacked numbers, and a shape in the two middle spaces,
 * kept as a candidate. Numbers are boxed, tested and put to the nets during the walk; candidates
 * wait until it ends, as they are grouped by overlap and one box per group is asked. Both readings
 * rest on the same ink test of a space, whose column counts are cached under a stamp that changes
 * with the stave. An ink threshold override, set only around a second digit reading, acts on that
 * test as shared state.
 */
#include "recog/times/TimeSignLocaliser.h"

#include <algorithm>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/driver/SymbolCodes.h"
#include "recog/locpage/LocPage.h"
#include "recog/stave/BoxOps.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"

namespace cant::recog {

namespace {

constexpr int kLabelCommonTime = 125;
constexpr int kLabelCutTime = 126;

// Right and bottom are taken as exclusive edges: left 10 and right 14 give width 4, columns 10 to
// 13.
CRecogBox BoxOf(const CRect& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }
bool Empty(const CRecogBox& b) { return b.width <= 0 || b.height <= 0; }

}  // namespace

CTimeSignLocaliser::CTimeSignLocaliser(CLocPage& page, const CRecogRunLengths& runs, const RecogStaveTable& staves,
                                       const CRegionTracer::Image* grey, ITimeSignNets* nets)
    : page_(page), runs_(runs), staves_(staves), grey_(grey), nets_(nets) {}

const RecogStaveRecord& CTimeSignLocaliser::Record(int stave) const { return staves_.staves[stave]; }

CStaveLineSet CTimeSignLocaliser::LinesAt(int stave, int x) const {
  CStaveLineSet lines;
  lines.x = x;
  CStaveLineSet::Interpolate(lines, Record(stave));
  return lines;
}

int CTimeSignLocaliser::FirstColumn(int stave) const { return Record(stave).samples[0].x; }
// The clamp keeps the index inside the sample array whatever the count says; a count of 0 falls
// back on the first sample.
int CTimeSignLocaliser::LastColumn(int stave) const {
  const RecogStaveRecord& r = Record(stave);
  return r.samples[std::clamp(r.sampleCount, 1, kMaxStaveSamples) - 1].x;
}

// ---------------------------------------------------------------------------------------------
// Ink of the spaces

int CTimeSignLocaliser::SpaceColumnCount(int space, int c, int top, int bottom) {
  // The column c must lie on the page, which IsSpaceInked checks before it calls. Each slot and
  // column holds one entry, so a request for other rows recounts and overwrites it.
  const int width = runs_.Format().width;
  const size_t slot = static_cast<size_t>(std::max(0, space));
  if (spaceCounts_.size() <= slot) spaceCounts_.resize(slot + 1);
  std::vector<CachedCount>& column = spaceCounts_[slot];
  if (column.size() < static_cast<size_t>(width)) column.resize(static_cast<size_t>(width));
  CachedCount& e = column[static_cast<size_t>(c)];
  // New entries carry stamp 0 while stamp_ starts at 1, so an entry not yet filled counts as
  // stale. The rows are compared too, since the lines move with the column they are interpolated
  // at.
  if (e.stamp != stamp_ || e.top != top || e.bottom != bottom) {
    e.top = top;
    e.bottom = bottom;
    e.stamp = stamp_;
    // The end row passed is exclusive, hence the one added to include the bottom row.
    e.count = CRecogRunLengths::CountBlackOnLine(runs_.Columns().Record(c), top, bottom + 1);
  }
  return e.count;
}

// The least ink density of a space, in thousandths, rising in steps with the stave's line weight
// ratio: a ratio of 120 gives 250, one of 230 or more gives 450. The override is returned before
// the remembered value is touched, so the stave's own threshold is still there once the override
// is cleared.
int CTimeSignLocaliser::InkThreshold(int stave) {
  if (thresholdOverride_ > 0) return thresholdOverride_;
  if (thresholdStave_ != stave) {
    CLocStaveParams params;
    params.stave = &Record(stave);
    const int m = params.GetLineWeightRatio();
    threshold_ = m < 110 ? 200 : m < 140 ? 250 : m < 230 ? 350 : 450;
    thresholdStave_ = stave;
  }
  return threshold_;
}

// Measures a box two columns wide (three when strict) starting at x, from the line above the space
// to the line below it, both line rows included. Over rows 100 to 120 that is 42 pixels: at
// threshold 350, 15 black ones give 357 and pass, 14 give 333 and fail. The strict test asks for
// more than half black and ignores the stave's threshold.
bool CTimeSignLocaliser::IsSpaceInked(int stave, const CStaveLineSet& lines, int x, int space, bool strict) {
  const int top = lines.GetPositionY(space - 1), bottom = lines.GetPositionY(space + 1);
  const int cols = strict ? 3 : 2;
  // A box not wholly inside the page counts nothing.
  if (bottom < top || x < 0 || x + cols > runs_.Format().width || top < 0 || bottom >= runs_.Format().height)
    return false;
  int sum = 0;
  for (int c = x; c < x + cols; ++c) sum += SpaceColumnCount(space, c, top, bottom);
  if (sum <= 0) return false;
  const long long density = static_cast<long long>(sum) * 1000 / (static_cast<long long>(cols) * (bottom - top + 1));
  if (strict) return density > 500;
  return density > InkThreshold(stave);
}

// A column off the page bypasses the cache, which has one entry per page column. Own and override
// thresholds have separate caches, so the two digit passes don't overwrite each other's answers.
bool CTimeSignLocaliser::HasInkedSpace(int stave, int x) {
  const int width = runs_.Format().width;
  CachedInk* e = nullptr;
  if (x >= 0 && x < width) {
    std::vector<CachedInk>& cache = inkedSpaces_[thresholdOverride_ > 0 ? 1 : 0];
    if (cache.size() < static_cast<size_t>(width)) cache.resize(static_cast<size_t>(width));
    e = &cache[static_cast<size_t>(x)];
    if (e->stamp == stamp_ && e->threshold == InkThreshold(stave)) return e->inked;
  }
  const CStaveLineSet lines = LinesAt(stave, x);
  bool inked = false;
  for (int p = 1; p < 2 * (lines.lineCount - 1) && !inked; p += 2) inked = IsSpaceInked(stave, lines, x, p, false);
  if (e) *e = CachedInk{stamp_, InkThreshold(stave), inked};
  return inked;
}

// Each space may find its ink at a different column from x - 2 to x + 2, so slanted or curved
// strokes still count as filling the stave.
bool CTimeSignLocaliser::AllSpacesInkedAround(int stave, int x) {
  const CStaveLineSet lines = LinesAt(stave, x);
  // With fewer than two lines there is no space to test, and the loop below would answer true for
  // nothing.
  if (lines.lineCount < 2) return false;
  for (int p = 1; p < 2 * (lines.lineCount - 1); p += 2) {
    bool inked = false;
    for (int c = x - 2; c <= x + 2 && !inked; ++c) inked = IsSpaceInked(stave, lines, c, p, false);
    if (!inked) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The column scan

void CTimeSignLocaliser::LocaliseAll() {
  CLocMgrTimeSign::FoundList found;
  const int count = std::min<int>(staves_.staveCount, kMaxStaves);
  for (int i = 0; i < count; ++i) {
    page_.GetStave(i);
    LocaliseStave(i, found);
  }
  page_.timeSignatures.AppendFound(found);
}

void CTimeSignLocaliser::LocaliseStave(int stave, CLocMgrTimeSign::FoundList& found) {
  const RecogStaveRecord& rec = Record(stave);
  if (rec.sampleCount <= 0) return;
  // Cleared so that a pair of boxes from the stave before can't pass for one already asked about
  // on this one.
  for (int k = 0; k < 2; ++k) lastUpper_[k] = lastLower_[k] = CRecogBox{};
  ++stamp_;  // the remembered column counts were the previous stave's
  std::vector<CRecogBox> candidates;
  int lastRight = -1;
  const int first = FirstColumn(stave), last = LastColumn(stave);
  for (int x = first + 10; x < last; x += 3) {
    const CRecogBox box = FindSemicircleBox(stave, x);
    if (!Empty(box)) {
      const int right = box.x + box.width - 1;
      // Neighbouring columns often measure the same right edge; only the first of such a row of
      // boxes is tested and kept.
      if (right != lastRight && HasNoLongStem(stave, box) && static_cast<int>(candidates.size()) < kMaxCandidates)
        candidates.push_back(box);
      // Set even when the box was refused, so the next columns ending at the same edge skip the
      // stem test as well.
      lastRight = right;
    }
    if (AllSpacesInkedAround(stave, x)) DigitPath(stave, x, found);
  }
  // Has to follow the whole scan, because the overlap groups are built from the complete candidate
  // list.
  ClassifySemicircles(stave, candidates, found);
}

// ---------------------------------------------------------------------------------------------
// Two stacked numbers

void CTimeSignLocaliser::DigitPath(int stave, int x, CLocMgrTimeSign::FoundList& found) {
  // The threshold of a stave of light lines takes in the thin ends of large digits, and the
  // numbers' net, whose boxes the heaviest threshold cut, then reads no number (a 2/4 after a
  // barline, its 4 as wide as a line spacing and a half): the columns of the heaviest
  // threshold are read once more.
  constexpr int kHeaviest = 450;
  // A stave whose own threshold is already the heaviest gets no second pass, which would only
  // repeat the first.
  if (ReadDigits(stave, x, found) || InkThreshold(stave) >= kHeaviest) return;
  thresholdOverride_ = kHeaviest;
  ReadDigits(stave, x, found);
  // Must go back to 0: a value left here would replace the stave's own threshold in the later
  // scan, on the following staves too.
  thresholdOverride_ = 0;
}

// Walks out from x to the nearest column without an inked space on either side, boxes the run from
// top to bottom line, extends and tests that box, then has its two halves read. A run narrower
// than one spacing or wider than three is refused: at spacing 20, widths 20 to 60 go on.
bool CTimeSignLocaliser::ReadDigits(int stave, int x, CLocMgrTimeSign::FoundList& found) {
  const int first = FirstColumn(stave), last = LastColumn(stave);
  const int spacing = Record(stave).lineSpacing;
  int start = first + 10;
  for (int c = x - 1; c >= first + 10; --c) {
    if (!HasInkedSpace(stave, c)) {
      start = c + 1;
      break;
    }
  }
  int end = last - 10;
  for (int c = x + 1; c <= last; ++c) {
    if (!HasInkedSpace(stave, c)) {
      // The column c itself belongs to the box: the ink test at c - 1 passed and covers columns c
      // - 1 and c.
      end = c;
      break;
    }
  }
  const int width = end - start + 1;
  if (width < spacing || width > 3 * spacing) return false;
  const CStaveLineSet lines = LinesAt(stave, x);
  const int bottomPos = 2 * (lines.lineCount - 1);
  CRecogBox box{start, lines.GetPositionY(0), width, lines.GetPositionY(bottomPos) - lines.GetPositionY(0) + 1};
  MeasuredDigits& measured = lastMeasured_[thresholdOverride_ > 0 ? 1 : 0];
  if (measured.stamp != stamp_ || measured.threshold != InkThreshold(stave) || !(measured.asked == box)) {
    measured.stamp = stamp_;
    measured.threshold = InkThreshold(stave);
    // Stored before the box is extended, as the next column of the same run arrives with the
    // unextended box and is compared with this.
    measured.asked = box;
    ExtendBoxVertically(box, spacing);
    measured.extended = box;
    measured.clear = HasNoSpaceGap(stave, box) && HasNoLedgerStem(stave, box);
  }
  box = measured.extended;
  if (!measured.clear) return false;
  // The halves above and below the middle line, a quarter spacing wider all round.
  const int a = (spacing + 1) / 4;
  const CStaveLineSet mid = LinesAt(stave, (2 * box.x + box.width - 1) / 2);
  const int ym = mid.GetPositionY(lines.lineCount - 1);
  const int bottom = box.y + box.height - 1;
  CRecogBox upper{box.x - a, box.y - a, box.width + 2 * a, ym + a - (box.y - a) + 1};
  CRecogBox lower{box.x - a, ym - a, box.width + 2 * a, bottom + a - (ym - a) + 1};
  // Columns asked about at the scan's previous x: answered then (and, when not read, read
  // again over the heaviest threshold then), so neither added again nor read again.
  const int pass = thresholdOverride_ > 0 ? 1 : 0;
  // Both sides of this comparison are unclipped boxes, so they have to be remembered before
  // ClipBoxToPage changes them.
  if (upper == lastUpper_[pass] && lower == lastLower_[pass]) return true;
  lastUpper_[pass] = upper;
  lastLower_[pass] = lower;
  if (!nets_) return false;
  page_.ClipBoxToPage(upper);
  page_.ClipBoxToPage(lower);
  if (Empty(upper) || Empty(lower)) return false;
  const int n = TimeSignatureNumberFromCode(nets_->ClassifyTimeSignNumber(upper));
  const int d = TimeSignatureNumberFromCode(nets_->ClassifyTimeSignNumber(lower));
  const int code = TimeSignatureCode(n, d);
  // Code 0 refuses the pair; the answer is then false, which lets DigitPath try the heaviest
  // threshold.
  if (code == 0) return false;
  const TimeSignaturePair pair = TimeSignatureFromCode(code);
  page_.timeSignatures.AddFoundSignature(pair.numerator, pair.denominator, box, stave, found);
  return true;
}

// Digits may stand out above or below the stave. A black pixel is looked for near each edge, its
// connected region is traced inside a strip about one spacing high, and the box grows to that
// region's far end. Without a grey copy the box stays as it is.
void CTimeSignLocaliser::ExtendBoxVertically(CRecogBox& box, int spacing) {
  if (!grey_) return;
  CRegionTracer tracer(grey_);
  tracer.SetSizeLimit(0, 0);
  // The strip reaches three rows into the box, so ink touching the top edge is found as well as
  // ink above it.
  CRecogBox above{box.x, box.y - spacing, box.width, spacing + 3};
  page_.ClipBoxToPage(above);
  if (!Empty(above)) {
    if (makeGreyRows_) makeGreyRows_(above.y, above.y + above.height);
    const RecogPoint p = FirstZeroBottomUp(*grey_, above);
    if (p.x >= 0) {
      const CRecogBox region = tracer.Trace(p.x, p.y, &above);
      if (!Empty(region) && region.y < box.y) {
        // The height grows by what the top moves, which keeps the bottom in place: top 100, height
        // 81 and a region from row 92 give top 92, height 89, and the last row stays 180.
        box.height += box.y - region.y;
        box.y = region.y;
      }
    }
  }
  CRecogBox below{box.x, box.y + box.height - 4, box.width, spacing + 3};
  page_.ClipBoxToPage(below);
  if (!Empty(below)) {
    if (makeGreyRows_) makeGreyRows_(below.y, below.y + below.height);
    tracer.Reset();
    const RecogPoint p = FirstZeroTopDown(*grey_, below);
    if (p.x >= 0) {
      const CRecogBox region = tracer.Trace(p.x, p.y, &below);
      const int regionBottom = region.y + region.height;
      if (!Empty(region) && regionBottom > box.y + box.height) box.height = regionBottom - box.y;
    }
  }
}

// Refuses a box in which a space stays without ink over about four fifths of a spacing (16 columns
// at spacing 20). In the upper half of the stave such a gap refuses wherever it lies; in the lower
// half only when it takes in the box's centre column.
bool CTimeSignLocaliser::HasNoSpaceGap(int stave, const CRecogBox& box) {
  const CStaveLineSet lines = LinesAt(stave, (2 * box.x + box.width - 1) / 2);
  const int spacing = Record(stave).lineSpacing;
  const int g = (4 * spacing + 2) / 5;
  const int centre = (2 * box.x + box.width - 1) / 2;
  const int spaces = lines.lineCount - 1;
  for (int k = 0; k < spaces; ++k) {
    const int p = 2 * k + 1;
    const bool upper = k < spaces / 2;
    int runStart = -1;
    // Runs one column past the box, where the column counts as no gap, so that a gap reaching the
    // right edge is closed and measured too.
    for (int c = box.x; c <= box.x + box.width; ++c) {
      const bool gap = c < box.x + box.width && !IsSpaceInked(stave, lines, c, p, false);
      if (gap) {
        if (runStart < 0) runStart = c;
        continue;
      }
      if (runStart >= 0 && c - runStart >= g) {
        if (upper) return false;
        if (centre >= runStart && centre < c) return false;
      }
      runStart = -1;
    }
  }
  return true;
}

// Refuses a box met by a stem that touches the stave and also crosses the place of the first
// ledger line above or below it, as a note's stem does. With the top line at 100 and spacing 20, a
// stem over rows 70 to 140 crosses row 80. A stave without a record passes.
bool CTimeSignLocaliser::HasNoLedgerStem(int stave, const CRecogBox& box) {
  CLocStave* s = page_.GetExistingStave(stave);
  if (!s) return true;
  for (int i = 0; i < s->StemCount(); ++i) {
    const CRecogBox stem = BoxOf(s->GetStem(i)->stemRect);
    if (!BoxIntersects(stem, box)) continue;
    const CStaveLineSet lines = LinesAt(stave, (2 * stem.x + stem.width - 1) / 2);
    const int bottomPos = 2 * (lines.lineCount - 1);
    int top = lines.GetPositionY(0), bottom = lines.GetPositionY(bottomPos);
    // Staves of three lines or fewer are taken one spacing taller each way.
    if (lines.lineCount <= 3) {
      top -= lines.spacingHint;
      bottom += lines.spacingHint;
    }
    const int stemBottom = stem.y + stem.height - 1;
    if (stemBottom < top || stem.y > bottom) continue;
    const int above = lines.GetPositionY(-2), below = lines.GetPositionY(bottomPos + 2);
    if ((stem.y <= above && above <= stemBottom) || (stem.y <= below && below <= stemBottom)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Semicircle symbols

CRecogBox CTimeSignLocaliser::FindSemicircleBox(int stave, int x) {
  const CStaveLineSet lines = LinesAt(stave, x);
  if (lines.lineCount != 5) return {};
  auto shows = [&](int p) {
    for (int c = x - 2; c <= x + 2; ++c)
      if (IsSpaceInked(stave, lines, c, p, true)) return true;
    return false;
  };
  // The strict test must find ink in both middle spaces and none in the outer two, which sets the
  // symbol apart from digits and other shapes as tall as the stave.
  if (!shows(3) || !shows(5) || shows(1) || shows(7)) return {};
  return MeasureSemicircle(stave, x);
}

// Given the left edge x, finds the right edge as the place where ink falls off sharply, between
// one and two spacings further on. Ink is summed over pairs of columns from the second line to the
// middle line, so only the symbol's upper half decides. The box returned spans the two middle
// spaces; it is empty when no fall is steep enough.
CRecogBox CTimeSignLocaliser::MeasureSemicircle(int stave, int x) {
  const int spacing = Record(stave).lineSpacing;
  const int s0 = x + spacing;
  int e = x + 2 * spacing + 1;
  const int last = LastColumn(stave);
  if (e >= last - 3) e = last - 3;
  if (s0 >= e) return {};
  const CStaveLineSet lines = LinesAt(stave, x);
  const int y2 = lines.GetPositionY(2), y4 = lines.GetPositionY(4);
  std::vector<int> sample;
  for (int c = s0; c < e - 1; c += 2) {
    if (static_cast<int>(sample.size()) >= kMaxSamples) return {};
    if (counts_.size() < 2) counts_.resize(2);
    sample.push_back(runs_.CountBlackByColumns(CRecogBox{c, y2, 2, y4 - y2 + 1}, counts_.data()));
  }
  const int n = static_cast<int>(sample.size());
  if (n < 2) return {};
  std::vector<int> d(static_cast<size_t>(n - 1));
  for (int k = 0; k + 1 < n; ++k) d[static_cast<size_t>(k)] = sample[static_cast<size_t>(k)] - sample[static_cast<size_t>(k + 1)];
  const int nd = n - 1;
  // The search prefers falls from four thirds of a spacing on. At x 300 and spacing 20, samples
  // start at 320, t is 327 and kt is 4, the pair at 328.
  const int t = x + (8 * spacing + 3) / 6 < e - 2 ? x + (8 * spacing + 3) / 6 : s0;
  const int kt = (t - s0 + 1) / 2;
  // Of equal falls the leftmost wins, since a later one must be strictly larger.
  auto firstLargest = [&](int from) {
    int best = -1;
    for (int k = from; k < nd; ++k)
      if (best < 0 || d[static_cast<size_t>(k)] > d[static_cast<size_t>(best)]) best = k;
    return best;
  };
  // A fifth of a spacing, rounded, times the two columns of a sample: 8 pixels at spacing 20.
  const int threshold = ((2 * spacing + 5) / 10) * 2;
  for (int k : {kt < nd ? firstLargest(kt) : -1, firstLargest(0)}) {
    if (k < 0) continue;
    // A fall spread over two neighbouring steps counts as well, for an edge that lies across two
    // samples.
    const bool steep = d[static_cast<size_t>(k)] >= threshold ||
                       (k >= 1 && sample[static_cast<size_t>(k - 1)] - sample[static_cast<size_t>(k + 1)] >= threshold);
    if (!steep) continue;
    // The exclusive right edge, just after the pair where the fall begins: with s0 320 and k 5 it
    // is 332, so a box from 300 is 32 wide.
    const int h = s0 + 2 * k + 2;
    const CStaveLineSet at = LinesAt(stave, (x + h) / 2);
    return CRecogBox{x, at.GetPositionY(2), h - x, at.GetPositionY(6) - at.GetPositionY(2) + 1};
  }
  return {};
}

bool CTimeSignLocaliser::HasNoLongStem(int stave, const CRecogBox& box) {
  CLocStave* s = page_.GetExistingStave(stave);
  if (!s) return true;
  const int spacing = Record(stave).lineSpacing;
  // Stems may pass the outer lines by a fifth of a spacing: with lines from 100 to 180 and spacing
  // 20, a stem starting at row 96 is allowed and one at 95 refuses the box.
  const int o = (2 * spacing + 5) / 10;
  CRecogBox wide = box;
  // Widened to the left only, by half a spacing, to catch a stem standing just before the symbol;
  // the right edge stays.
  wide.x -= spacing / 2;
  wide.width += spacing / 2;
  for (int i = 0; i < s->StemCount(); ++i) {
    const CRect& r = s->GetStem(i)->stemRect;
    if (r.right <= wide.x) return true;
    const CRecogBox stem = BoxOf(r);
    if (!BoxIntersects(stem, wide)) continue;
    const CStaveLineSet lines = LinesAt(stave, (2 * stem.x + stem.width - 1) / 2);
    int top = lines.GetPositionY(0), bottom = lines.GetPositionY(2 * (lines.lineCount - 1));
    if (lines.lineCount <= 3) {
      top -= lines.spacingHint;
      bottom += lines.spacingHint;
    }
    if (stem.y < top - o || stem.y + stem.height - 1 > bottom + o) return false;
  }
  return true;
}

// Each box is compared with the union of the latest group only, so boxes can chain: columns 10 to
// 29, 25 to 44 and 40 to 59 on the same rows make one group though the first and last don't meet.
std::vector<std::vector<CRecogBox>> CTimeSignLocaliser::GroupCandidateBoxes(const std::vector<CRecogBox>& boxes) {
  std::vector<std::vector<CRecogBox>> groups;
  CRecogBox united{};
  for (const CRecogBox& b : boxes) {
    if (!groups.empty() && BoxIntersects(b, united)) {
      groups.back().push_back(b);
      BoxUnion(united, united, b);
    } else {
      groups.push_back({b});
      united = b;
    }
  }
  return groups;
}

CRecogBox CTimeSignLocaliser::VoteAlignedBox(const std::vector<CRecogBox>& group) {
  const int n = std::min<int>(static_cast<int>(group.size()), kMaxGroupVoters);
  // Starting at -1 lets a box without votes win, as the only box of a group must.
  int best = -1, bestVotes = -1;
  for (int i = 0; i < n; ++i) {
    const int right = group[static_cast<size_t>(i)].x + group[static_cast<size_t>(i)].width;
    int votes = 0;
    for (int j = i + 1; j < n; ++j) {
      const int other = group[static_cast<size_t>(j)].x + group[static_cast<size_t>(j)].width;
      if (std::abs(other - right) <= 2) ++votes;
    }
    if (votes > bestVotes) {
      best = i;
      bestVotes = votes;
    }
  }
  return best < 0 ? CRecogBox{} : group[static_cast<size_t>(best)];
}

// Compares positions only, over the manager's items for the whole page, whatever stave they belong
// to.
bool CTimeSignLocaliser::MeetsManagerItem(const CLocMgr& mgr, const CRecogBox& box) const {
  for (int i = 0; i < mgr.GetCount(); ++i)
    if (BoxIntersects(BoxOf(mgr.GetItem(i)->rect), box)) return true;
  return false;
}

bool CTimeSignLocaliser::MeetsNumbersRead(int stave, const CRecogBox& box) const {
  const CLocMgrTimeSign& times = page_.timeSignatures;
  for (int i = 0; i < times.GetCount(); ++i) {
    const CLocMgrTimeSign::TTimeSignData* item = times.GetTimeItem(i);
    // An item with numerator 0 is a symbol, as ClassifySemicircles adds them, and doesn't count as
    // numbers read.
    if (item->key == stave && item->numerator != 0 && BoxIntersects(BoxOf(item->rect), box)) return true;
  }
  return false;
}

CRecogBox CTimeSignLocaliser::SquareSemicircleBox(int stave, const CRecogBox& box) {
  const CStaveLineSet lines = LinesAt(stave, (2 * box.x + box.width - 1) / 2);
  int top = lines.GetPositionY(0), bottom = lines.GetPositionY(2 * (lines.lineCount - 1));
  if (lines.lineCount <= 3) {
    top -= lines.spacingHint;
    bottom += lines.spacingHint;
  }
  const int h = bottom - top + 1;
  CRecogBox square;
  if (h > box.width) {
    square = {box.x - (h - box.width) / 2, top, h, h};
  } else {
    square = {box.x, top - (box.width - h) / 2, box.width, box.width};
  }
  page_.ClipBoxToPage(square);
  return square;
}

void CTimeSignLocaliser::ClassifySemicircles(int stave, const std::vector<CRecogBox>& candidates,
                                             CLocMgrTimeSign::FoundList& found) {
  for (const auto& group : GroupCandidateBoxes(candidates)) {
    const CRecogBox winner = VoteAlignedBox(group);
    if (Empty(winner)) continue;
    // Clefs and key signatures have to be in their managers before this runs, or a curved part of
    // one could reach the net as a candidate.
    if (MeetsManagerItem(page_.clefs, winner) || MeetsManagerItem(page_.keySignatures, winner)) continue;
    // Two numbers the stave passes read there leave no room for a semicircle: such a winner
    // is the numbers' right ends and the ink after them (a breve rest set close after 4/2).
    if (MeetsNumbersRead(stave, winner)) continue;
    const CRecogBox square = SquareSemicircleBox(stave, winner);
    if (Empty(square) || !nets_) continue;
    const int label = nets_->ClassifySemicircleTimeSign(square);
    // The signature is stored with numerator 0, which marks a symbol, and with the measured box
    // rather than the square shown to the net. Other labels add nothing.
    if (label == kLabelCommonTime) page_.timeSignatures.AddFoundSignature(0, 4, winner, stave, found);
    else if (label == kLabelCutTime) page_.timeSignatures.AddFoundSignature(0, 2, winner, stave, found);
  }
}

}  // namespace cant::recog
