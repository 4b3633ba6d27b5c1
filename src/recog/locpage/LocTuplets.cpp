// Tuplets of the arcs pass: numbers over beam groups and in the gaps of brackets, the
// bracket halves joined, and the number reading they share.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocArches.h"
#include "recog/locpage/LocPage.h"
#include "recog/stave/LocExceptions.h"

namespace cant::recog {

namespace {

// The comparisons include the edges, so two boxes that merely share a border row or column already
// touch.
bool Touch(const CRect& a, const CRect& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// An empty box adds nothing. Without the two early returns its coordinates would stretch the
// result towards a place where there is no ink.
CRect Union(const CRect& a, const CRect& b) {
  if (a.IsRectEmpty()) return b;
  if (b.IsRectEmpty()) return a;
  return CRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom));
}

// Two tuplets overlap by their number boxes when both have one, else by their whole boxes.
bool TupletsOverlap(const CTuplet& a, const CTuplet& b) {
  if (!a.numberBox.IsRectEmpty() && !b.numberBox.IsRectEmpty()) return Touch(a.numberBox, b.numberBox);
  return Touch(a.box, b.box);
}

}  // namespace

// ---- CTuplet ----

void CTuplet::SetLeftPart(const CRect& r) {
  // The first part set becomes the whole box. After that the height only grows, while the left
  // edge is taken from the new part as it is and the right edge stays. WidenToBracket relies on
  // this to move the outer end.
  leftPart = r;
  if (box.IsRectEmpty()) {
    box = r;
    return;
  }
  box.top = std::min(box.top, r.top);
  box.bottom = std::max(box.bottom, r.bottom);
  box.left = r.left;
}

// Mirror of SetLeftPart: the right edge follows the new part and the left edge stays.
void CTuplet::SetRightPart(const CRect& r) {
  rightPart = r;
  if (box.IsRectEmpty()) {
    box = r;
    return;
  }
  box.top = std::min(box.top, r.top);
  box.bottom = std::max(box.bottom, r.bottom);
  box.right = r.right;
}

// The gap between the two parts, extended by one box height upwards for side -1 and downwards for
// side 1. Parts 10..40 and 60..90 on rows 100 to 112 with side -1 give columns 41 to 60 and rows
// 88 to 112. An incomplete tuplet gives an empty box, which ReadTupletNumber answers with -1.
CRect CTuplet::NumberSearchBox() const {
  if (!IsComplete()) return CRect();
  const int h = box.bottom - box.top;
  CRect r(leftPart.right + 1, box.top, rightPart.left, box.bottom);
  if (side < 1) r.top -= h;
  else r.bottom += h;
  return r;
}

// ---- number reading ----

CRect CLocArches::LargestDigitPiece(std::vector<uint8_t>& ink, int x0, int y0, int w, int h) const {
  // Flood fills each connected piece of cells holding 1 and keeps the one with the most pixels
  // among those of a digit's size. The mask is changed on the way: visited cells become 2, while
  // line ink, marked 3, is neither entered nor altered.
  CRect best;
  int bestCount = 0;
  std::vector<int> stack;
  for (int start = 0; start < w * h; ++start) {
    if (ink[static_cast<size_t>(start)] != 1) continue;
    // The piece's pixels, eight-connected, marked as visited.
    ink[static_cast<size_t>(start)] = 2;
    stack.assign(1, start);
    int count = 0, left = w, top = h, right = -1, bottom = -1;
    while (!stack.empty()) {
      const int k = stack.back();
      stack.pop_back();
      const int x = k % w, y = k / w;
      ++count;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          uint8_t& v = ink[static_cast<size_t>(ny) * static_cast<size_t>(w) + static_cast<size_t>(nx)];
          if (v != 1) continue;
          // Marking on push rather than on pop puts each pixel on the stack once, however many
          // neighbours reach it.
          v = 2;
          stack.push_back(ny * w + nx);
        }
    }
    // With s = 10 a piece may be up to 17 wide and must be 5 to 30 high. On equal pixel counts the
    // piece met first stays.
    const int pw = right - left + 1, ph = bottom - top + 1;
    if (pw * 10 > 17 * s || ph > 3 * s || 2 * ph < s || count <= bestCount) continue;
    bestCount = count;
    // Back to page coordinates, with right and bottom one past the last pixel.
    best = CRect(x0 + left, y0 + top, x0 + right + 1, y0 + bottom + 1);
  }
  return best;
}

int CLocArches::ReadDigitAcrossLine(const std::vector<uint8_t>& ink, int x0, int y0, int w, int h,
                                    const CRect& box) const {
  // Redraws the digit into a small bitmap of its own without the line's ink, then has that read.
  // The mask holds 1 for digit ink and 3 for ink in rows too wide for a digit.
  if (!readInkDigit_ || box.IsRectEmpty()) return -1;
  // Cells outside the mask read as blank, so the looks one row above and below the box need no
  // bounds test of their own.
  const auto at = [&](int x, int y) {
    return x < x0 || y < y0 || x >= x0 + w || y >= y0 + h ? 0
                                                           : ink[static_cast<size_t>(y - y0) * static_cast<size_t>(w) +
                                                                 static_cast<size_t>(x - x0)];
  };
  // A line's ink inside the box, or nothing to take out.
  bool line = false;
  for (int y = box.top; y < box.bottom && !line; ++y)
    for (int x = box.left; x < box.right && !line; ++x) line = at(x, y) == 3;
  if (!line) return -1;
  // A white border surrounds the digit: with s = 10 the margin is 5, and a box of 12 x 18 becomes
  // a bitmap of 22 x 28.
  const int margin = std::max(s / 2, 2);
  const int gw = box.Width() + 2 * margin, gh = box.Height() + 2 * margin;
  const int stride = PackedStride(gw);
  // All bits start set, which is white; setInk clears the ink. Column 10, for example, lies in
  // byte 1 under the mask 0x20.
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * static_cast<size_t>(gh), 0xFF);
  const auto setInk = [&](int gx, int gy) {
    // Rows bottom-up; a clear bit is ink.
    bits[static_cast<size_t>(gh - 1 - gy) * static_cast<size_t>(stride) + static_cast<size_t>(gx >> 3)] &=
        static_cast<uint8_t>(~(0x80 >> (gx & 7)));
  };
  for (int x = box.left; x < box.right; ++x)
    for (int y = box.top; y < box.bottom;) {
      const int v = at(x, y);
      if (v == 1) {
        setInk(x - box.left + margin, y - box.top + margin);
        ++y;
        continue;
      }
      if (v != 3) {
        ++y;
        continue;
      }
      // The rows of the line in this column: kept where the digit goes on above and below.
      int e = y;
      while (e < box.bottom && at(x, e) == 3) ++e;
      // Line ink in rows 20 to 22 is drawn only if rows 19 and 23 of the same column hold digit
      // ink. Otherwise the digit would either keep stubs of the line or be cut in two where the
      // line crosses it.
      if (at(x, y - 1) == 1 && at(x, e) == 1)
        for (int r = y; r < e; ++r) setInk(x - box.left + margin, r - box.top + margin);
      y = e;
    }
  // The view only points into bits, which stays alive until the reader has returned.
  RecogBitmapView glyph;
  glyph.bits = bits.data();
  glyph.width = gw;
  glyph.height = gh;
  glyph.stride = stride;
  return readInkDigit_(glyph);
}

int CLocArches::ReadTupletNumber(const CRect& searchBox, CRect& found, bool nested) const {
  // Collects the digit-like ink of the box into a mask, narrows it to one digit, reads it and then
  // tries one more digit on either side. Returns -1 when nothing is read.
  if (searchBox.IsRectEmpty()) return -1;
  const long long area = static_cast<long long>(searchBox.Width()) * searchBox.Height();
  if (page_) {
    CRecogBox b{searchBox.left, searchBox.top, searchBox.Width(), searchBox.Height()};
    // Guards against taking a time signature for a tuplet number. For a search box of 20 x 20 the
    // read is given up when MaxItemArea returns 200 or more.
    if (static_cast<long long>(page_->timeSignatures.MaxItemArea(b)) * 1000 > 499 * area) return -1;
  }
  if (!readDigit_) return -1;
  // Only ink of a digit's size is read: the box is drawn in to its ink, which must be no
  // wider than 1.7 spacings and from half a spacing to three spacings high. Rows of ink wider
  // than that belong to a stave line or a beam running through the box, not to the digit: a
  // number set on a stave line, or beside a slanted beam, is still read.
  const int widest = 17 * s / 10;
  CRect ink;
  bool any = false;
  // The ink taken, pixel by pixel, for the look at its pieces below.
  const int x0 = std::max(searchBox.left, 0), y0 = std::max(searchBox.top, 0);
  // Sizes are floored at 0, so a search box wholly off the page yields an empty mask instead of a
  // negative size.
  const int bw = std::max(std::min(searchBox.right, PageWidth()) - x0, 0);
  const int bh = std::max(std::min(searchBox.bottom, PageHeight()) - y0, 0);
  std::vector<uint8_t> taken(static_cast<size_t>(bw) * static_cast<size_t>(bh), 0);
  for (int x = std::max(searchBox.left, 0); x < std::min(searchBox.right, PageWidth()); ++x) {
    for (int y = std::max(searchBox.top, 0); y < std::min(searchBox.bottom, PageHeight());) {
      PixelRun r;
      const bool black = BlackColumnRun(x, y, r);
      // The run may continue below the box; only its part inside the box is marked.
      const int e = std::min(r.e, searchBox.bottom);
      if (e <= y) break;
      // A run that comes into the box from a beam (wide ink where it leaves the box): the
      // stepped edge of a slanted beam, no digit.
      bool fromBeam = false;
      // Only run ends lying outside the box are examined, so a digit wholly inside it is not
      // affected by this test.
      for (const int end : {r.s, r.e - 1}) {
        PixelRun across;
        if (black && (end < searchBox.top || end >= searchBox.bottom) && BlackRowRun(x, end, across) &&
            across.e - across.s > widest)
          fromBeam = true;
      }
      for (int row = y; black && !fromBeam && row < e; ++row) {
        PixelRun across;
        // Wide rows are recorded as 3 but do not widen the ink box. A stave line through the
        // number would otherwise make it look far too large for a digit.
        if (BlackRowRun(x, row, across) && across.e - across.s > widest) {
          taken[static_cast<size_t>(row - y0) * static_cast<size_t>(bw) + static_cast<size_t>(x - x0)] = 3;
          continue;
        }
        taken[static_cast<size_t>(row - y0) * static_cast<size_t>(bw) + static_cast<size_t>(x - x0)] = 1;
        if (!any) ink = CRect(x, row, x + 1, row + 1);
        ink = CRect(std::min(ink.left, x), std::min(ink.top, row), std::max(ink.right, x + 1),
                    std::max(ink.bottom, row + 1));
        any = true;
      }
      y = e;
    }
  }
  if (!any) return -1;
  // Too much ink for one digit: the pieces of a slanted bracket line or of a stem may lie in
  // the box beside it. The digit is then its largest piece of a digit's size.
  if (ink.Width() * 10 > 17 * s || ink.Height() > 3 * s || 2 * ink.Height() < s) {
    ink = LargestDigitPiece(taken, x0, y0, bw, bh);
    if (ink.IsRectEmpty()) return -1;
  }
  found = searchBox;
  int n = readDigit_(ink, found);
  if (n < 0) {
    // A stave line through the number: read without it.
    n = ReadDigitAcrossLine(taken, x0, y0, bw, bh, ink);
    if (n >= 0) found = ink;
  }
  // A nested call returns here, which stops the recursion after one neighbour on each side.
  if (n < 0 || nested) return n;
  // A digit just beside: a two-digit number.
  const int w = found.Width(), q = w / 4;
  if (w <= 0) return n;
  CRect besideFound;
  const CRect leftBox(found.left - q - w, found.top, found.left - q, found.bottom);
  if (leftBox.left >= 0) {
    const int d = ReadTupletNumber(leftBox, besideFound, true);
    // The digit already read is the units here: a 2 with a 1 on its left gives 2 + 10 * 1 = 12. A
    // 0 on the left is ignored.
    if (d > 0) {
      found = Union(found, besideFound);
      return n + 10 * d;
    }
  }
  const CRect rightBox(found.right + q, found.top, found.right + q + w, found.bottom);
  if (rightBox.right < PageWidth()) {
    const int d = ReadTupletNumber(rightBox, besideFound, true);
    if (d > 0) {
      found = Union(found, rightBox);
      // Here the digit already read is the tens: a 1 with a 2 on its right gives 12.
      return 10 * n + d;
    }
  }
  return n;
}

// Narrows the reading to 2 up to 10, so a 1 or a 12 counts as no number. found may have been
// overwritten even when -1 comes back, so callers use it only after a success.
int CLocArches::ReadNumber(const CRect& searchBox, CRect& found) const {
  const int n = ReadTupletNumber(searchBox, found);
  return n >= 2 && n <= 10 ? n : -1;
}

// ---- beam groups ----

bool CLocArches::TryBeamGroupNumber(const CThickSegment& seg, int g, CTuplet& tu) const {
  // Looks for a number beside the middle of one beam segment and builds the tuplet from it. page_
  // must not be null; FindBeamGroupTuplets checks it before calling.
  const CLocBeamPage& group = page_->beams.Group(g);
  int main = 0;
  bool lowerEnd = false;
  group.MajorityStave(main, lowerEnd);
  const CRect segBox(seg.x0, std::min(seg.y0, seg.y1), seg.x1, std::max(seg.y0, seg.y1) + seg.thickness);
  // At least two of the group's stems under the segment.
  int meeting = 0;
  long lengths = 0;
  for (int i = 0; i < group.StemCount(); ++i) lengths += group.GetStem(i)->stemRect.Height();
  // The average stem height serves as the sideways tolerance: stems 30 and 34 high let a stem
  // count up to 32 columns beyond either end of the segment.
  const int reach = group.StemCount() > 0 ? static_cast<int>(lengths / group.StemCount()) : 0;
  for (int i = 0; i < group.StemCount(); ++i) {
    const CRect& r = group.GetStem(i)->stemRect;
    if (r.top <= segBox.bottom && segBox.top <= r.bottom && r.left <= segBox.right + reach &&
        segBox.left - reach <= r.right)
      ++meeting;
  }
  if (meeting < 2) return false;
  CLocStave* st = page_->GetExistingStave(main);
  if (!st || !staves_) return false;
  // Fallbacks for thin stave data: a spacing of at least 4, and five lines when the stave has no
  // samples. The line count is a divisor below, so it must not be 0.
  const int spacing = std::max(staves_->staves[main].lineSpacing, 4);
  const int lines = staves_->staves[main].sampleCount > 0 ? std::max(staves_->staves[main].samples[0].lineCount, 1) : 5;
  const int w = seg.x1 - seg.x0, middleRow = (seg.y0 + seg.y1) / 2, cx = (seg.x0 + seg.x1) / 2;
  const int thickness = lineWeight / lines;
  // The search covers the middle half of the segment and two spacings of height, below the beam
  // for lowerEnd and above it otherwise. A segment from 100 to 180 is searched from 120 to 160.
  CRect box(seg.x0 + w / 4, 0, seg.x1 - w / 4, 0);
  box.top = lowerEnd ? middleRow + thickness + seg.thickness : middleRow - thickness - 2 * spacing;
  box.bottom = box.top + 2 * spacing;
  if (box.left < 0 || box.top < 0 || box.right >= PageWidth() || box.bottom >= PageHeight()) return false;
  CRect found;
  int n = ReadNumber(box, found);
  if (n < 0) {
    // Out of the stave it reached into.
    if (lowerEnd && box.top < BottomLine(main, cx)) {
      // The second try starts half a spacing outside the stave, away from its lines. The moved box
      // is not compared with the page edges again; ReadTupletNumber clips it.
      box.top = BottomLine(main, cx) + spacing / 2;
      box.bottom = box.top + 2 * spacing;
      n = ReadNumber(box, found);
    } else if (!lowerEnd && box.bottom > TopLine(main, cx)) {
      box.bottom = TopLine(main, cx) - spacing / 2;
      box.top = box.bottom - 2 * spacing;
      n = ReadNumber(box, found);
    }
  }
  if (n < 0) return false;
  // The parts run from the number to the ends of the beam, and one of them reaches half of u
  // further: the right one for lowerEnd, the left one otherwise.
  CRect left(seg.x0 - (lowerEnd ? 0 : u / 2), found.top, found.left, found.bottom);
  CRect right(found.right, found.top, seg.x1 + (lowerEnd ? u / 2 : 0), found.bottom);
  // An empty part stands for a missing half elsewhere in the class, so each part keeps at least
  // one column.
  if (left.Width() < 1) left.right = left.left + 1;
  if (right.Width() < 1) right.right = right.left + 1;
  // SetLeftPart and SetRightPart build on the existing box, so leftovers of an earlier attempt
  // must be gone first.
  tu = CTuplet();
  tu.SetLeftPart(left);
  tu.SetRightPart(right);
  // Side 1 means the number lies below the beam, -1 above it.
  tu.side = middleRow < (found.top + found.bottom) / 2 ? 1 : -1;
  tu.stave = main;
  tu.SetNumber(n);
  tu.numberBox = found;
  // Source 2 marks a tuplet found over a beam group; RemoveTupletAt and IsCommittableTuplet depend
  // on it.
  tu.source = 2;
  return true;
}

void CLocArches::FindBeamGroupTuplets() {
  if (!page_) return;
  CLocMgrBeam& beams = page_->beams;
  for (int g = 0; g < beams.GroupCount(); ++g) {
    const CLocBeamPage& group = beams.Group(g);
    // TryBeamGroupNumber needs two stems meeting the segment, so a smaller group cannot succeed.
    if (group.StemCount() < 2) continue;
    CTuplet tu;
    bool last = false;
    try {
      for (int level = 5; level >= 1; --level) {
        CLocBeamRunIterator it = group.BeginRuns(level);
        for (; !it.AtEnd(); it.Next()) {
          const CThickSegment seg = it.GetBeamSegment();
          if (seg.x1 <= seg.x0) continue;
          last = TryBeamGroupNumber(seg, g, tu);
          if (last) break;
        }
      }
      if (!last) {
        for (int level = -5; level <= -1 && !last; ++level) {
          for (CLocBeamRunIterator it = group.BeginRuns(level); !it.AtEnd() && !last; it.Next()) {
            const CThickSegment seg = it.GetBeamSegment();
            if (seg.x1 > seg.x0) last = TryBeamGroupNumber(seg, g, tu);
          }
        }
      }
      if (!last) {
        // Last resort: the first run at level 0, or the group's own line when that run has no
        // width. The line's thickness is made positive because the segment box adds it to a row.
        CLocBeamRunIterator it = group.BeginRuns(0);
        if (!it.AtEnd()) {
          CThickSegment seg = it.GetBeamSegment();
          if (seg.x1 <= seg.x0)
            seg.Set(group.line.x0, group.line.y0, group.line.x1, group.line.y1, std::abs(group.line.thickness));
          last = TryBeamGroupNumber(seg, g, tu);
        }
      }
    } catch (const CLocExc&) {
      // An exception skips the whole group, including a tuplet already found for it.
      continue;
    } catch (const CLocExc_BadNum&) {
      continue;
    }
    if (!tu.IsComplete()) continue;
    // Widening comes before the overlap test because that test falls back on the whole boxes when
    // a number box is missing.
    WidenToBracket(tu);
    bool overlaps = false;
    for (const CTuplet& o : tuplets_) overlaps = overlaps || (o.IsComplete() && TupletsOverlap(o, tu));
    if (!overlaps) tuplets_.push_back(tu);
  }
}

// ---- brackets ----

int CLocArches::LongestBlackExtension(int first, int last, int row, int& length, int& side) const {
  // Measures the hook at a line's end: the farthest that black ink reaches above or below row in
  // the columns from first up to, but not including, last. side becomes 0 for up and 1 for down.
  // With no ink at all, length stays 0, side 1 and the result is first.
  length = 0;
  side = 1;
  int result = first;
  for (int i = first; i < last; ++i) {
    PixelRun r;
    if (!BlackColumnRun(i, row, r)) continue;
    int start = r.s, end = r.e;
    // A slanted hook steps into the next column, so the neighbours are probed just past the end of
    // this run. With row 50, a run over rows 50 to 57 and a neighbour over 56 to 65, the joined
    // run ends at 65 and the length below is 15.
    const int probe = side == 0 ? start - 1 : end;
    for (const int j : {i - 1, i + 1}) {
      if (j < first || j >= last) continue;
      PixelRun n;
      if (BlackColumnRun(j, probe, n)) {
        start = std::min(start, n.s);
        end = std::max(end, n.e);
      }
    }
    const int above = row - start, below = end - 1 - row;
    if (above > below && above > length) {
      length = above;
      side = 0;
      result = i;
    } else if (below >= above && below > length) {
      length = below;
      side = 1;
      result = i;
    }
  }
  return result;
}

bool CLocArches::TryBracketTuplet(const CRect& seed) {
  // Takes a long horizontal line as a bracket. Two hooks of similar length make a whole tuplet if
  // a number is read between them, while one dominant hook makes a half that waits for its
  // partner.
  if (2 * (seed.right - seed.left) < 3 * u) return false;
  CPoint left, right;
  ExtendLineEnds(seed, left, right, false);
  // Hooks are looked for in the outer three tenths of u at each end: 6 columns when u is 20.
  const int row = seed.top, reach = 3 * u / 10;
  int leftLength = 0, leftSide = 1, rightLength = 0, rightSide = 1;
  LongestBlackExtension(left.x, left.x + reach, row, leftLength, leftSide);
  LongestBlackExtension(right.x - reach + 1, right.x + 1, row, rightLength, rightSide);
  // A thin line between the hooks.
  for (int x = left.x + reach; x <= right.x - reach; ++x) {
    // White columns are accepted, since the line may be open where the number stands. A column
    // thicker than 0.6 of s points to a beam or other solid ink.
    PixelRun r;
    if (BlackColumnRun(x, row, r) && 10 * (r.e - r.s) > 6 * s) return false;
  }
  const int longer = std::max(leftLength, rightLength);
  // The hook must be at least 9 pixels and at most one and a half times s: for s = 10 that is 9 to
  // 15.
  if (longer < 9 || 2 * longer > 3 * s) return false;
  // Lengths 12 and 5 make a half, since 12 > 2 * 5; lengths 12 and 6 still count as two hooks.
  if (leftLength > 2 * rightLength || rightLength > 2 * leftLength) {
    CTuplet half;
    const bool isLeft = leftLength > 2 * rightLength;
    const int hookSide = isLeft ? leftSide : rightSide;
    // A hook pointing down belongs to a bracket above its notes, which is side -1; a hook pointing
    // up gives side 1.
    half.side = hookSide == 1 ? -1 : 1;
    const int len = isLeft ? leftLength : rightLength;
    const CRect part(left.x, hookSide == 1 ? row : row - len, right.x, hookSide == 1 ? row + len : row);
    if (isLeft) half.SetLeftPart(part);
    else half.SetRightPart(part);
    half.stave = AssignStave(stave, half.side, left.x, (part.top + part.bottom) / 2);
    AddOrMergeHalf(half);
    return true;
  }
  if (leftSide != rightSide) return false;  // hooks pointing different ways
  const int D = longer, side = rightSide == 1 ? -1 : 1;
  const int middle = (left.x + right.x) / 2;
  const CRect span(left.x, side == -1 ? row : row - D, right.x, side == -1 ? row + D : row);
  CRect search(middle - u / 2, 0, middle + u / 2, 0);
  // The number is looked for up to twice the hook length from the line. With hooks of 12 rows
  // hanging from row 100 the search ends at row 124.
  if (side == -1) {
    search.top = row + lineWeight / 5 + 2;
    search.bottom = row + 2 * D;
  } else {
    search.top = row - 2 * D;
    search.bottom = row - lineWeight / 5 + 2;
  }
  CRect found;
  const int n = ReadNumber(search, found);
  if (n < 0) return false;
  // Whole boxes are compared here, not number boxes, so a bracket over an area already taken by a
  // complete tuplet is refused.
  for (const CTuplet& o : tuplets_)
    if (o.IsComplete() && Touch(o.box, span)) return false;
  CTuplet tu;
  tu.side = side;
  tu.SetLeftPart(CRect(left.x, span.top, found.left, span.bottom));
  tu.SetRightPart(CRect(found.right, span.top, right.x, span.bottom));
  tu.stave = stave;
  // A bracket below its notes that starts above this stave's top line belongs to the stave before,
  // and one above its notes that ends below the bottom line to the stave after.
  if (side == 1 && stave > 0 && span.top < TopLine(stave, left.x)) tu.stave = stave - 1;
  if (side == -1 && stave + 1 < staveCount_ && span.bottom > BottomLine(stave, left.x)) tu.stave = stave + 1;
  tu.SetNumber(n);
  tu.numberBox = found;
  tu.source = 1;
  tuplets_.push_back(tu);
  return true;
}

bool CLocArches::TryShortBracketHalf(const CRect& seed) {
  // Handles bracket halves too short to be treated as a long line. Because such short strokes are
  // common, the position, the single hook and a readable number at the open end must all agree.
  const int middle = (seed.left + seed.right) / 2;
  if (seed.top >= TopLine(stave, middle) && seed.top <= BottomLine(stave, middle)) return false;
  if (IsOnStaveLine(seed)) return false;
  CPoint left, right;
  ExtendLineEnds(seed, left, right, false);
  // Short: a longer line is a seed of its own.
  if (3 * (right.x - left.x) < 2 * s || right.x - left.x > u + 1) return false;
  const int row = seed.top, reach = std::max(3 * u / 10, 1);
  int leftLength = 0, leftSide = 1, rightLength = 0, rightSide = 1;
  LongestBlackExtension(left.x, left.x + reach, row, leftLength, leftSide);
  LongestBlackExtension(right.x - reach + 1, right.x + 1, row, rightLength, rightSide);
  // One hook of a bracket's size at one end only, pointing to the stave.
  const bool hookLeft = leftLength > 2 * rightLength;
  // One hook must be more than twice as long as the other. Two lengths of 0 fail here as well.
  if (!hookLeft && rightLength <= 2 * leftLength) return false;
  const int hook = hookLeft ? leftLength : rightLength, hookSide = hookLeft ? leftSide : rightSide;
  if (hook < 9 || 2 * hook > 3 * s) return false;
  // A line above the stave needs a hook pointing down, and a line below it one pointing up.
  if ((hookSide == 1) != (seed.top < TopLine(stave, middle))) return false;
  if (IsOnStem(CRect(left.x, row, right.x, row))) return false;
  // The number just beyond the open end, centred on the line.
  const int open = hookLeft ? right.x + 1 : left.x - 1;
  // The search box is u wide and 2 * s high. For a left half ending at column 200 on row 80, with
  // u = 20 and s = 10, it covers columns 201 to 221 and rows 70 to 90.
  const CRect search(hookLeft ? open : open - u, row - s, hookLeft ? open + u : open, row + s);
  if (search.left < 0 || search.top < 0 || search.right > PageWidth() || search.bottom > PageHeight()) return false;
  CRect found;
  const int n = ReadNumber(search, found);
  // The same three values that TryNumberWithLine accepts; any other would be refused there.
  if (n != 3 && n != 5 && n != 6) return false;
  // The number box with lines beside it: the halves, joined in the list.
  const bool a = TryNumberWithLine(found, n, true, 2 * s / 3);
  // Both sides are tried before the results are combined, so a success on the left does not
  // suppress the search on the right. The minimum length of 2 * s / 3 lets in lines as short as
  // this method accepts.
  const bool b = TryNumberWithLine(found, n, false, 2 * s / 3);
  return a || b;
}

bool CLocArches::TryArcTuplet(const CArcheInfo& arc) {
  // Builds the candidate first because its box is needed for the overlap test. It has no number
  // box yet, so TupletsOverlap compares whole boxes.
  CTuplet tu;
  tu.SetLeftPart(CRect(arc.inner.left - u, arc.inner.top, arc.box.left, arc.inner.bottom));
  tu.SetRightPart(CRect(arc.box.right, arc.inner.top, arc.inner.right + u, arc.inner.bottom));
  // A tuplet already over the arc: the arc is its bracket when the tuplet spans it.
  for (const CTuplet& o : tuplets_)
    if (o.IsComplete() && TupletsOverlap(o, tu)) return o.box.left <= arc.inner.left && arc.inner.right <= o.box.right;
  // The number on the concave side next to the apex, else in the middle of the arc.
  const int side = arc.bulgesDown ? 1 : -1;
  const CRect apexSide = arc.bulgesDown ? CRect(arc.box.left, arc.box.top - 2 * s, arc.box.right, arc.box.top)
                                        : CRect(arc.box.left, arc.box.bottom, arc.box.right, arc.box.bottom + 2 * s);
  CRect found;
  int n = ReadNumber(apexSide, found);
  if (n < 0) {
    // The second try takes the middle quarter of the width and the middle half of the height. An
    // arc from 100 to 180 is searched from 130 to 150.
    const int cx = (arc.inner.left + arc.inner.right) / 2, w = arc.inner.right - arc.inner.left;
    const int h = arc.inner.bottom - arc.inner.top;
    n = ReadNumber(CRect(cx - w / 8, arc.inner.top + h / 4, cx + w / 8, arc.inner.bottom - h / 4), found);
  }
  if (n < 0 || arc.stave < 0 || arc.stave >= staveCount_) return false;
  tu.side = side;
  tu.stave = AssignStave(arc.stave, side, arc.box.left, (arc.box.top + arc.box.bottom) / 2);
  tu.SetNumber(n);
  tu.numberBox = found;
  // Source 0 marks a number found at an arc, which gives way to other kinds in
  // IsCommittableTuplet.
  tu.source = 0;
  tuplets_.push_back(tu);
  return true;
}

void CLocArches::CompleteTuplets() {
  // Halves are completed in place, so the list neither grows nor shrinks while it is walked.
  for (CTuplet& tu : tuplets_)
    if (!tu.IsComplete() && (!tu.leftPart.IsRectEmpty() || !tu.rightPart.IsRectEmpty())) FindMissingHalf(tu);
}

bool CLocArches::FindMissingHalf(CTuplet& tu) {
  // Walks outwards from the known half, row by row, to a second line, and accepts it only when a
  // number can be read in the gap between the two. tu stays untouched until then; the attempts are
  // made on a copy.
  CLocStave* st = page_ ? page_->GetExistingStave(tu.stave) : nullptr;
  // The floor of 1 keeps the walk going when there is no stave or no measured head width.
  const int w = std::max(st ? st->params.hollowHeadMean : 0, 1);
  const bool hasLeft = !tu.leftPart.IsRectEmpty();
  const CRect& known = hasLeft ? tu.leftPart : tu.rightPart;
  const int edge = hasLeft ? known.right : known.left;
  for (int y = known.top; y <= known.bottom; ++y) {
    // Walk away from the half over white and over black runs no longer than a head.
    int x = hasLeft ? edge + 1 : edge - 1;
    PixelRun piece;
    bool found = false;
    while (x >= 0 && x < PageWidth()) {
      PixelRun r;
      const bool black = BlackRowRun(x, y, r);
      if (r.e <= r.s) break;
      // The other half must begin within ten head widths: 120 columns for a width of 12.
      if (hasLeft ? r.s > edge + 10 * w : r.e - 1 < edge - 10 * w) break;
      // Runs up to one head width are stepped over, so digits and small marks between the halves
      // do not stop the walk.
      if (black && r.e - r.s > w) {
        piece = r;
        found = true;
        break;
      }
      x = hasLeft ? r.e : r.s - 1;
    }
    if (!found) continue;
    CPoint left, right;
    ExtendLineEnds(CRect(piece.s, y, piece.e, y), left, right, false);
    // The new part takes its columns from the line found but its rows from the known half.
    const CRect p(left.x, known.top, right.x, known.bottom);
    CTuplet trial = tu;
    if (hasLeft) trial.SetRightPart(CRect(p.left - 1, known.top, p.right, known.bottom));
    else trial.SetLeftPart(CRect(p.left, known.top, p.right, known.bottom));
    const CRect window = trial.NumberSearchBox();
    if (window.IsRectEmpty()) continue;
    CRect numberBox;
    const int n = ReadNumber(window, numberBox);
    if (n < 0) continue;
    tu = trial;
    tu.SetNumber(n);
    tu.numberBox = numberBox;
    tu.source = 1;  // a bracket now, with both its parts and its number
    return true;
  }
  return false;
}

void CLocArches::PlaceNumberCandidates() {
  for (const ArcTextItem& c : numberCandidates_) {
    if (c.text.empty() || c.box.IsRectEmpty() || c.box.left < 0 || c.box.top < 0 || c.box.right > PageWidth() ||
        c.box.bottom > PageHeight())
      continue;
    // Only the first character counts. A '3' gives 3; a character that is not a digit gives a
    // value that TryNumberWithLine rejects.
    const int value = c.text[0] - '0';
    TryNumberWithLine(c.box, value, true);
    TryNumberWithLine(c.box, value, false);
  }
}

bool CLocArches::FindLineBeside(const CRect& box, bool toLeft, CPoint& left, CPoint& right, int& row, int& hook,
                                int& hookSide, int shortest) const {
  // Looks for a horizontal line one and then two box widths away from the number. On success left,
  // right, row and hook describe the line, but hook may still be 0, so a caller that needs a real
  // hook must check its length. The outputs may be changed even when false is returned.
  const int w = box.Width(), h = box.Height();
  if (w <= 0 || h <= 0) return false;
  const int middle = (box.top + box.bottom) / 2;
  for (int shift = 1; shift <= 2; ++shift) {
    // For a number at columns 100 to 112, the left side is searched at 88 to 100 and then at 76 to
    // 88.
    const CRect shifted(box.left + (toLeft ? -shift : shift) * w, box.top, box.right + (toLeft ? -shift : shift) * w,
                        box.bottom);
    if (shifted.left < 0 || shifted.right > PageWidth()) break;
    // Rows from the middle outwards: the middle, one below, one above, two below, ...
    for (int k = 0; k < 2 * h; ++k) {
      const int y = middle + ((k & 1) ? (k + 1) / 2 : -(k / 2));
      // k runs to twice the height so that both directions are covered; rows that fall outside the
      // box are passed over.
      if (y < box.top || y >= box.bottom) continue;
      // From the shifted box's far edge towards the number, the first black run inside it.
      PixelRun run;
      bool found = false;
      if (toLeft) {
        for (int x = shifted.left; x < shifted.right && !found;) {
          found = BlackRowRun(x, y, run);
          // The step is at least one column, so the loop moves on even if the run returned does
          // not advance.
          if (!found) x = std::max(run.e, x + 1);
        }
      } else {
        for (int x = shifted.right - 1; x >= shifted.left && !found;) {
          found = BlackRowRun(x, y, run);
          if (!found) x = std::min(run.s - 1, x - 1);
        }
      }
      if (!found) continue;
      ExtendLineEnds(CRect(run.s, y, run.e, y), left, right, false);
      // A line that is too short does not end the search; the next row is tried. Without a
      // positive shortest the limit is s.
      if (right.x - left.x < (shortest > 0 ? shortest : s)) continue;
      // The hook hangs from the lines outer end, on that ends own row (a bracket may slant).
      const int outer = toLeft ? left.x : right.x, outerRow = toLeft ? left.y : right.y;
      const int reach = std::max(3 * u / 10, 1);
      hook = 0;
      hookSide = 1;
      LongestBlackExtension(toLeft ? outer : outer - reach + 1, toLeft ? outer + reach : outer + 1, outerRow, hook,
                            hookSide);
      row = outerRow;
      return true;
    }
  }
  return false;
}

bool CLocArches::TryNumberWithLine(const CRect& box, int number, bool toLeft, int shortest) {
  // Turns a number and the line on one side of it into a bracket half. The caller tries both
  // sides, and the two halves meet in AddOrMergeHalf.
  if (number != 3 && number != 5 && number != 6) return false;
  CPoint left, right;
  int y = 0, hook = 0, hookSide = 1;
  if (!FindLineBeside(box, toLeft, left, right, y, hook, hookSide, shortest)) return false;
  const int middle = (box.top + box.bottom) / 2;
  // The stave nearest to the number.
  int nearest = 0, best = 0x7fffffff;
  // Compares the number's middle with the middle between each stave's outer lines; on equal
  // distances the lower index wins.
  for (int k = 0; k < staveCount_; ++k) {
    const int d = std::abs((TopLine(k, box.left) + BottomLine(k, box.left)) / 2 - middle);
    if (d < best) {
      best = d;
      nearest = k;
    }
  }
  CTuplet half;
  half.side = hookSide == 1 ? -1 : 1;
  const CRect part(left.x, hookSide == 1 ? y : y - hook, right.x, hookSide == 1 ? y + hook : y);
  if (toLeft) half.SetLeftPart(part);
  else half.SetRightPart(part);
  // Both halves carry the same number box, and TryMerge recognises them by it.
  half.numberBox = box;
  half.SetNumber(number);
  half.source = 1;
  half.stave = AssignStave(nearest, half.side, box.left, middle);
  // The half may be dropped or merged there, so true means that a line was found, not that the
  // list has grown.
  AddOrMergeHalf(half);
  return true;
}

void CLocArches::WidenToBracket(CTuplet& tu) const {
  if (!tu.IsComplete() || tu.numberBox.IsRectEmpty()) return;
  CPoint l1, r1, l2, r2;
  int y1 = 0, y2 = 0, hook1 = 0, hook2 = 0, side1 = 1, side2 = 1;
  if (!FindLineBeside(tu.numberBox, true, l1, r1, y1, hook1, side1) ||
      !FindLineBeside(tu.numberBox, false, l2, r2, y2, hook2, side2))
    return;
  // Hooks at both outer ends, alike, of a bracket's size and pointing to the notes (up for a
  // number below them); the two lines on one row, one on each side of the number.
  const int wantSide = tu.side >= 1 ? 0 : 1;
  if (side1 != wantSide || side2 != wantSide || std::min(hook1, hook2) < 9 || 2 * std::max(hook1, hook2) > 3 * s)
    return;
  // The two rows may differ by at most t, and neither line may run into the number.
  if (std::abs(y1 - y2) > t || r1.x > tu.numberBox.left || l2.x < tu.numberBox.right) return;
  // The bracket reaches further than the beam: over a rest before or after the beamed notes.
  if (l1.x + u / 4 < tu.leftPart.left) {
    // Only an outward move is made, stopping a quarter of u short of the bracket's end: with u =
    // 20 and a line starting at 80, the part starts at 85.
    CRect part = tu.leftPart;
    part.left = l1.x + u / 4;
    tu.SetLeftPart(part);
  }
  if (r2.x - u / 4 > tu.rightPart.right) {
    CRect part = tu.rightPart;
    part.right = r2.x - u / 4;
    tu.SetRightPart(part);
  }
}

bool CLocArches::TryMerge(CTuplet& listed, const CTuplet& half) const {
  // Joins half into listed when it supplies the missing side and a number can be read between
  // them. When that reading fails, listed is changed all the same, so a false result does not mean
  // it was left alone.
  if (listed.side != half.side) return false;
  const int a = (listed.box.top + listed.box.bottom) / 2, b = (half.box.top + half.box.bottom) / 2;
  // The two lines beside one number are the halves of its bracket however far apart their
  // middles lie (a bracket slanted along its notes has its halves at different heights).
  const bool oneNumber = !half.numberBox.IsRectEmpty() && listed.numberBox == half.numberBox;
  if (!oneNumber && std::abs(a - b) >= 2 * t) return false;
  // The gap is negative when the boxes overlap sideways. Boxes 10..40 and 70..95 are 30 apart,
  // which passes for u = 20, where the limit is 60.
  const int gap = std::max(listed.box.left, half.box.left) - std::min(listed.box.right, half.box.right);
  if (gap >= 3 * u) return false;
  const int lc = (listed.box.left + listed.box.right) / 2, hc = (half.box.left + half.box.right) / 2;
  // The incoming half must be the side that is missing and must also lie on that side, judged by
  // the middles of the boxes.
  const bool takesLeft = listed.leftPart.IsRectEmpty() && half.rightPart.IsRectEmpty() && hc < lc;
  const bool takesRight = listed.rightPart.IsRectEmpty() && half.leftPart.IsRectEmpty() && hc > lc;
  if (!takesLeft && !takesRight) return false;
  CTuplet joined = listed;
  if (takesLeft) joined.SetLeftPart(half.leftPart);
  else joined.SetRightPart(half.rightPart);
  CRect found;
  const int n = ReadNumber(joined.NumberSearchBox(), found);
  if (n < 0) {
    // The listed half gives up its box and the part it would have taken.
    listed.box = CRect();
    if (takesLeft) listed.leftPart = CRect();
    else listed.rightPart = CRect();
    return false;
  }
  listed = joined;
  listed.SetNumber(n);
  listed.numberBox = found;
  // The box takes in the number as well, so later halves touching the number are turned away by
  // AddOrMergeHalf.
  listed.box = Union(listed.box, found);
  listed.source = 1;
  return true;
}

void CLocArches::AddOrMergeHalf(const CTuplet& half) {
  // The first listed tuplet that touches the half or merges with it settles the matter; only if
  // none does is the half appended for CompleteTuplets or a later partner.
  for (CTuplet& listed : tuplets_) {
    // By their boxes: the two halves beside one number share its box.
    if (!listed.box.IsRectEmpty() && Touch(listed.box, half.box)) return;
    if (TryMerge(listed, half)) return;
  }
  tuplets_.push_back(half);
}

namespace {

// Whether the tuplet's number box covers more than 649/1000 of the box.
bool NumberCovers(const CTuplet& tu, const CRecogBox& box) {
  const long long area = static_cast<long long>(box.width) * box.height;
  if (area <= 0 || tu.numberBox.IsRectEmpty()) return false;
  const CRecogBox number{tu.numberBox.left, tu.numberBox.top, tu.numberBox.Width(), tu.numberBox.Height()};
  // Multiplying before dividing keeps the fraction in whole numbers. For a box of 400 pixels, 260
  // covered give 650 and pass, while 259 give 647 and fail.
  return static_cast<long long>(CRecogBox::OverlapArea(number, box)) * 1000 / area > 649;
}

}  // namespace

// The pointer leads into tuplets_, so it must not be kept across a change of that list.
const CTuplet* CLocArches::FindTupletAt(const CRecogBox& box) const {
  for (size_t i = 0; i < tuplets_.size(); ++i)
    if (IsCommittableTuplet(tuplets_[i], i) && NumberCovers(tuplets_[i], box)) return &tuplets_[i];
  return nullptr;
}

bool CLocArches::RemoveTupletAt(const CRecogBox& box) {
  for (size_t i = 0; i < tuplets_.size(); ++i) {
    const CTuplet& tu = tuplets_[i];
    // Only beam group tuplets can be removed this way; brackets and arcs stay.
    if (tu.source != 2 || !IsCommittableTuplet(tu, i) || !NumberCovers(tu, box)) continue;
    // Erasing shifts the later indices, so the method returns at once and removes one tuplet per
    // call.
    tuplets_.erase(tuplets_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

bool CLocArches::IsInTupletArea(const CRect& b) const {
  for (const CTuplet& tu : tuplets_) {
    // A left half alone does not count; the right part must be there. The box is then widened by
    // 10 pixels on each side, and b must lie wholly inside.
    if (tu.box.IsRectEmpty() || tu.rightPart.IsRectEmpty()) continue;
    if (b.left >= tu.box.left - 10 && b.top >= tu.box.top - 10 && b.right <= tu.box.right + 10 &&
        b.bottom <= tu.box.bottom + 10)
      return true;
  }
  return false;
}

void CLocArches::RemoveTupletBrackets() {
  for (const CTuplet& tu : tuplets_) {
    // A bracket's line can also have been listed as an arc. Once the bracket is complete, arcs
    // lying mostly on one of its parts are dropped.
    if (!tu.IsComplete() || tu.source != 1) continue;
    // Walking backwards keeps the indices still to come valid after an erase.
    for (size_t i = arcs_.size(); i-- > 0;) {
      const CRect& b = arcs_[i].box;
      // Adding 1 to both sides gives an arc box only one row high an area to compare with.
      const long long area = static_cast<long long>(b.Width() + 1) * (b.Height() + 1);
      if (area <= 0) continue;
      for (const CRect& part : {tu.leftPart, tu.rightPart}) {
        const int w = std::min(b.right, part.right) - std::max(b.left, part.left) + 1;
        const int h = std::min(b.bottom, part.bottom) - std::max(b.top, part.top) + 1;
        if (w > 0 && h > 0 && static_cast<long long>(w) * h * 1000 > 499 * area) {
          arcs_.erase(arcs_.begin() + static_cast<std::ptrdiff_t>(i));
          // b refers to the erased arc, so the loop over the parts has to end here.
          break;
        }
      }
    }
  }
}

bool CLocArches::IsCommittableTuplet(const CTuplet& tu, size_t index) const {
  // Decides which of several overlapping tuplets on the same stave and side may be committed.
  // index must be tu's own place in tuplets_, or it would be compared with itself.
  if (!tu.IsComplete() || tu.source == 3) return false;
  for (size_t j = 0; j < tuplets_.size(); ++j) {
    if (j == index) continue;
    const CTuplet& o = tuplets_[j];
    if (o.stave != tu.stave || o.side != tu.side || !TupletsOverlap(o, tu)) continue;
    const bool earlier = j < index;
    bool counts = false;
    // Source 1 yields only to an earlier source 1. Source 2 yields to sources 1 and 3 and to an
    // earlier source 2. Source 0 yields to other sources and to an earlier source 0. A bracket at
    // position 5 therefore still beats a beam number at position 2.
    if (tu.source == 1) counts = o.source == 1 && earlier;
    else if (tu.source == 2) counts = o.source == 1 || o.source == 3 || (o.source == 2 && earlier);
    else counts = o.source != 0 || earlier;
    if (counts) return false;
  }
  return true;
}

}  // namespace cant::recog
