// Beam stub growth toward a stem's end, the recount of a stacked beam, the stroke box of a
// grace note, the mask box of a head, and the tests on two stems whose rectangles meet.
#include <algorithm>
#include <cstdlib>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stem/BeamSegment.h"
#include "recog/stem/SlantedBand.h"
#include "recog/stem/StemAnalysis.h"
#include "recog/stem/StemNets.h"

namespace cant::recog {

namespace {

bool Meets(const CRect& a, const CRect& b) {
  return !a.IsRectEmpty() && !b.IsRectEmpty() && a.left < b.right && b.left < a.right && a.top < b.bottom &&
         b.top < a.bottom;
}

int OverlapOf(int a0, int a1, int b0, int b1) { return std::max(0, std::min(a1, b1) - std::max(a0, b0)); }

}  // namespace

// Looks for further beam lines beyond the stub's first one, a step at a time, at the left edge of
// a narrow window around the stem and, failing that, at the right. firstLineY is the row where the
// next search starts, so after each find it moves one step past the row found.
void CLocStemAnalysis::ExtendBeamStub(CLocStem& stem, StemPageContext& page, int end, const CLocStaveParams& params) {
  CLocBeamStub& b = end ? stem.bottomStub : stem.topStub;
  if (!b.HasBeams() || b.leftCount >= 4 || !page.runs || b.step == 0) return;
  const int H = params.staveHeight, s = params.LineSpacing();
  const CRect& r = stem.stemRect;
  const int margin = std::min((H + 5) / 6, s) + 2;
  const int xLeft = std::max(0, r.left - margin);
  const int xRight = std::min(page.pageWidth - 1, r.right - 1 + margin);
  const int middle = (r.left + r.right) / 2;
  const int step = b.step, as = std::abs(step);
  // Each round adds one line, so four rounds at most reach the limit of the counts.
  for (int round = 0; round < 4 && b.rightCount < 4; ++round) {
    int yA = b.firstLineY, yB = b.firstLineY - step, yFar = 0;
    bool found = FindBeamBand(page, yA, yB, yFar, middle, xLeft, b.slope);
    if (!found) {
      yA = b.firstLineY;
      yB = b.firstLineY - step;
      found = FindBeamBand(page, yA, yB, yFar, middle, xRight, b.slope);
    }
    if (!found) break;
    const int N = yA;
    if (b.leftCount > 1) {
      // The prediction spreads the drift of the known lines over their gaps. Step 10, two lines,
      // firstLineY 90 and lastLeftLineY 114 give 90 - 4 = 86, and a row must lie within 7 of it to
      // be accepted.
      const int predicted = b.firstLineY - (b.lastLeftLineY - b.leftCount * step - b.firstLineY) / (b.leftCount - 1);
      if (std::abs(N - predicted) >= (3 * as + 2) / 4) break;
    }
    // A side without beams stays at zero.
    if (b.leftCount > 0) ++b.leftCount;
    if (b.rightCount > 0) ++b.rightCount;
    b.firstLineY = N - step;
    if (b.leftCount > 3) break;
  }
}

void CLocStemAnalysis::ReestimateEndBeamCount(CLocStem& stem, const CLocStaveParams& params, int end) {
  CLocSegment& seg = stem.GetSegmentFit(end);
  if (seg.valid && seg.beamCount > 1) ReestimateBeamCount(seg, params);
}

// Narrows rect to the box of one upright stroke, or leaves it untouched and answers false. The ink
// total, the tallest column, its longest run and the final height are tested in turn.
bool CLocStemAnalysis::FindStrokeBox(const StemPageContext& page, CRect& rect, const CLocStaveParams& params) {
  if (!page.runs || rect.IsRectEmpty()) return false;
  const int s = params.LineSpacing();
  const int wh = params.hollowHeadMean;
  if (s <= 0 || wh <= 0) return false;
  CRect r = rect;
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, page.pageWidth);
  r.bottom = std::min(r.bottom, page.pageHeight);
  if (r.IsRectEmpty()) return false;
  // Ink over the column runs; a run starting above the rectangle pulls its top up while the
  // rectangle is shorter than eight spacings.
  long sum = 0;
  for (int x = r.left; x < r.right; ++x) {
    int y = r.top;
    while (y < r.bottom) {
      int start = y, stop = 0;
      const int colour = page.ColumnRunAt(x, start, stop);
      if (stop <= y) break;
      if (colour == 0) {
        if (start < r.top && r.Height() < 8 * s) {
          sum += r.top - std::max(start, r.bottom - 8 * s);
          // The raised top holds for the later columns too and stays within eight spacings of the
          // bottom: with s 10 and bottom 200, not above row 120.
          r.top = std::max(start, r.bottom - 8 * s);
        }
        sum += std::min(stop, r.bottom) - std::max(start, r.top);
      }
      y = stop;
    }
  }
  // The ink must amount to at least a square as wide as a hollow head: 144 pixels for a width of
  // 12.
  if (sum < static_cast<long>(wh) * wh) return false;
  // The tallest column and its longest run.
  int best = -1, bestX = r.left;
  for (int x = r.left; x < r.right; ++x) {
    int y = r.top, count = 0;
    while (y < r.bottom) {
      int start = y, stop = 0;
      const int colour = page.ColumnRunAt(x, start, stop);
      if (stop <= y) break;
      if (colour == 0) count += std::min(stop, r.bottom) - std::max(start, r.top);
      y = stop;
    }
    if (count > best) {
      best = count;
      bestX = x;
    }
  }
  if (best * 10 < 16 * s) return false;
  int runTop = 0, runBottom = 0;
  for (int y = r.top; y < r.bottom;) {
    int start = y, stop = 0;
    const int colour = page.ColumnRunAt(bestX, start, stop);
    if (stop <= y) break;
    const int a = std::max(start, r.top), e = std::min(stop, r.bottom);
    if (colour == 0 && e - a > runBottom - runTop) {
      runTop = a;
      runBottom = e;
    }
    y = stop;
  }
  const int len = runBottom - runTop;
  // The column's ink may be broken up, so its longest unbroken run is tested by itself: 15 to 31
  // rows with s 10.
  if (len * 10 < 15 * s || len * 10 > 31 * s) return false;
  CRect box(bestX - wh / 2, runTop, bestX + wh / 2, runBottom);
  // Down while the next row holds a run of a fifth of the box width (inclusive edges there).
  CRect inclusive(box.left, box.top, box.right - 1, box.bottom - 1);
  page.runs->GrowBoxDown(inclusive, std::max(1, box.Width() / 5));
  box.bottom = inclusive.bottom + 1;
  // Growing down can make the box too tall after all, so the height is checked once more.
  if (box.Height() * 10 > 35 * s) return false;
  rect = box;
  return true;
}

CRect CLocStemAnalysis::GetMaskBox(const CRect& head, const CLocStaveParams& params) {
  CRect r = head;
  const int q = head.Height() / 4;
  r.top -= q;
  r.bottom += q;
  if (!params.stave) return r;
  const int s = params.LineSpacing();
  CStaveLineSet lines;
  lines.x = (r.left + r.right) / 2;
  CStaveLineSet::Interpolate(lines, *params.stave);
  for (int i = 0; i < lines.lineCount; ++i) {
    const int d = r.bottom - lines.lineY[i];
    if (d > 0 && d < s / 4) {
      r.bottom = lines.lineY[i];
      break;
    }
  }
  for (int i = 0; i < lines.lineCount; ++i) {
    const int d = lines.lineY[i] - r.top;
    if (d > 0 && d < s / 4) {
      r.top = lines.lineY[i];
      break;
    }
  }
  return r;
}

// A is the left stem and B the right one, since accidentals stand left of their heads and B's can
// reach into A. True means that A is left too short or without heads; leftIsThis tells which
// argument A is, and is set only when the stems do not overlap sideways.
bool CLocStemAnalysis::ResolveSymbolOverlap(CLocStem& stem, CLocStem& other, bool& leftIsThis,
                                            const CLocStaveParams& params) {
  const CRect& a0 = stem.stemRect;
  const CRect& b0 = other.stemRect;
  if (OverlapOf(a0.left, a0.right, b0.left, b0.right) > 0) return false;
  leftIsThis = a0.left < b0.left;
  CLocStem& A = leftIsThis ? stem : other;
  CLocStem& B = leftIsThis ? other : stem;
  const int H = params.staveHeight;
  const int minOverlap = (H + 4) / 8;
  bool hadSymbol = false;
  try {
    for (int i = 0; i < B.noteCount; ++i) {
      if (i >= kMaxNotesPerStem - 1) break;
      const CLocNote& bn = B.notes[i];
      if (bn.symbolKind == kAccidentalNone) continue;
      const CRect sym = bn.symbolRect;
      hadSymbol = true;
      if (Meets(sym, A.stemRect)) {
        CRect& ar = A.stemRect;
        const bool cutBelow = ar.top < sym.top;
        // The stem keeps the part on one side of the symbol: rows 100 to 180 with a symbol at 150
        // to 170 become 100 to 150, and heads centred at row 150 or below go.
        if (cutBelow) ar.bottom = sym.top;
        else ar.top = sym.bottom;
        if (ar.Height() < (3 * H + 2) / 4) return true;
        for (int j = A.noteCount - 1; j >= 0; --j) {
          const int c = (A.notes[j].headRect.top + A.notes[j].headRect.bottom) / 2;
          if (cutBelow ? c >= ar.bottom : c < ar.top) A.RemoveNote(j, false);
        }
      }
      for (int j = A.noteCount - 1; j >= 0; --j) {
        const CRect& h = A.notes[j].headRect;
        // The overlap must reach about an eighth of the stave height both ways, 5 with H 40, so a
        // slight touch removes nothing.
        if (OverlapOf(h.left, h.right, sym.left, sym.right) >= minOverlap &&
            OverlapOf(h.top, h.bottom, sym.top, sym.bottom) >= minOverlap)
          A.RemoveNote(j, false);
      }
    }
  } catch (const CLocExc&) {
    // A broken slot ends the walk; what was removed stays removed.
  }
  A.BuildNoteOrder();
  A.UpdateHeadRects();
  return hadSymbol && A.noteCount == 0;
}

// The first round tests the other stem's heads against this stem and its flags, the second swaps
// the roles. A true answer concerns Q, and secondRound tells whether that is the other stem
// (false) or this one (true).
bool CLocStemAnalysis::ResolveFlagOverlap(CLocStem& stem, CLocStem& other, bool& secondRound,
                                          const CLocStaveParams& params) {
  const int H = params.staveHeight;
  for (int round = 0; round < 2; ++round) {
    CLocStem& R = round ? other : stem;
    CLocStem& Q = round ? stem : other;
    secondRound = round == 1;
    if (R.flagCount <= 0 || !Meets(Q.headsRect, R.stemRect)) continue;
    const int offset = Q.stemRect.left - R.stemRect.left;
    // Such a Q stands where R's flags hang: with H 40, it starts 1 to 12 columns to the right of
    // R.
    if (Q.stemDown == R.stemDown && offset > 0 && offset < H / 3 && Q.rightHeads == 0) return true;
    bool removed = false;
    for (int j = Q.noteCount - 1; j >= 0; --j) {
      // Only hollow heads are given up to the flag; solid ones stay.
      if (!Q.notes[j].solid && Meets(Q.notes[j].headRect, R.flagRect)) {
        Q.RemoveNote(j, false);
        removed = true;
      }
    }
    if (removed) {
      Q.BuildNoteOrder();
      Q.UpdateHeadRects();
    }
    if (Q.noteCount == 0) return true;
  }
  return false;
}

}  // namespace cant::recog
