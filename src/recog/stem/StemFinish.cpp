/*
 * FinishStem puts a stem through a chain of checks and clean-ups and answers 1 at the first check
 * that fails; changes made before that stay in the stem. The heads are sorted out first, because
 * the length rules, the flag clean-up and the trimming all measure against the heads that remain.
 * FindMarks comes last, since it searches around the trimmed stem rectangle joined with the head
 * rectangle.
 */
#include "recog/stem/StemFinish.h"

#include <algorithm>

#include "recog/driver/StaveTable.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stem/StemAnalysis.h"
#include "recog/stem/StemEvaluation.h"
#include "recog/stem/StemNets.h"
#include "recog/stem/SegmentScanner.h"
#include "recog/stem/StemOverlap.h"

namespace cant::recog {

namespace {

bool Meets(const CRect& a, const CRect& b) {
  return !a.IsRectEmpty() && !b.IsRectEmpty() && a.left < b.right && b.left < a.right && a.top < b.bottom &&
         b.top < a.bottom;
}

void Mark(CLocStem& stem, int i, const CRect& r) {
  stem.SetMark(i, ShortRect{int16_t(r.left), int16_t(r.top), int16_t(r.right), int16_t(r.bottom)});
  stem.markMask |= 1u << i;
}

}  // namespace

int CLocStemFinish::FinishStem(StemPageContext& page, CLocStem& stem, const CLocStaveParams& params) {
  const int H = params.staveHeight;
  CLocStemAnalysis::UpdateDirection(stem);
  CLocStemOverlap::DropOrphanHeads(stem, nullptr);
  if (stem.noteCount <= 0) return 1;
  int solid = 0;
  for (int i = 0; i < std::min(stem.noteCount, kMaxNotesPerStem); ++i) solid += stem.notes[i].solid ? 1 : 0;
  // Solid and hollow heads do not stay together on one stem; after the removal the remaining heads
  // all count as solid.
  if (solid > 0 && solid < stem.noteCount) {
    stem.RemoveNotesBySolid(1);
    solid = stem.noteCount;
  }
  stem.BuildNoteOrder();
  const CLocNote* first = stem.noteOrder[0];
  const CLocNote* last = stem.noteOrder[std::min(stem.noteCount, kMaxNotesPerStem) - 1];
  const CRect& r = stem.stemRect;
  // A stem under three quarters of the stave height (30 rows when H is 40) must stand out at least
  // as far on its free side as it does past the heads on the other side.
  if (first && last && r.Height() < (3 * H + 2) / 4) {
    const int abovePart = first->headRect.top - r.top;
    const int belowPart = r.bottom - last->headRect.bottom;
    if (!stem.stemDown && abovePart < belowPart) return 1;
    if (stem.stemDown && belowPart < abovePart) return 1;
  }
  // A single head must leave a quarter of the stave height at the free end: with H 40, an up stem
  // needs 10 rows above the head's top.
  if (stem.noteCount == 1) {
    const int q = (H + 2) / 4;
    const CRect& h = stem.notes[0].headRect;
    if (!stem.stemDown && h.top < r.top + q) return 1;
    if (stem.stemDown && h.bottom > r.bottom - q) return 1;
  }
  stem.solidHeads = solid > 0 ? 1 : 0;
  if (r.Height() <= (3 * H + 4) / 8) return 1;
  CLocStemEvaluator::UpdateDotSummary(stem);
  if (solid > 1 && stem.flagCount > 0) {
    // Walking backward keeps the indexes still to come valid after a removal, and the noteCount
    // test keeps at least one head.
    for (int i = std::min(stem.noteCount, kMaxNotesPerStem) - 1; i >= 0 && stem.noteCount > 1; --i) {
      const CLocNote& n = stem.notes[i];
      if (!n.solid || !Meets(n.headRect, stem.flagRect)) continue;
      const int h = n.headRect.Height();
      const int inside = std::min(n.headRect.bottom, stem.flagRect.bottom) - std::max(n.headRect.top, stem.flagRect.top);
      const bool nearEnd = stem.stemDown ? n.headRect.bottom >= r.bottom - 3 * h / 2 : n.headRect.top <= r.top + 3 * h / 2;
      // A head goes only when over half its height lies in the flag box and its outer edge is
      // within one and a half head heights of the free end.
      if (2 * inside > h && nearEnd) stem.RemoveNote(i, false);
    }
    stem.BuildNoteOrder();
    stem.UpdateHeadRects();
  }
  bool trimmed = false;
  // Only the end beyond the heads is cut; the free end keeps its length.
  if (!stem.stemDown && stem.stemRect.bottom > stem.headsRect.bottom) {
    stem.stemRect.bottom = stem.headsRect.bottom;
    trimmed = true;
  } else if (stem.stemDown && stem.stemRect.top < stem.headsRect.top) {
    stem.stemRect.top = stem.headsRect.top;
    trimmed = true;
  }
  if (trimmed) stem.UpdateBounds(false);
  FindMarks(page, stem, params);
  if ((stem.markMask & 0x300u) && stem.claimCount > 0) stem.TakeTenutoRect(stem.claimRect, params);
  return 0;
}

int CLocStemFinish::FindMarks(StemPageContext& page, CLocStem& stem, const CLocStaveParams& params) {
  CRect box = stem.stemRect;
  if (!stem.headsRect.IsRectEmpty()) {
    box.left = std::min(box.left, stem.headsRect.left);
    box.top = std::min(box.top, stem.headsRect.top);
    box.right = std::max(box.right, stem.headsRect.right);
    box.bottom = std::max(box.bottom, stem.headsRect.bottom);
  }
  const int topRow = params.stave ? params.TopLineAt((box.left + box.right) / 2) : box.top;
  const int bottomRow = topRow + params.staveHeight;
  // The marks' bands and bars are measured in the stave record's line weight: the summed
  // thickness of its lines as the record holds it.
  const int lineWeight = params.stave ? params.stave->lineThickness : 0;
  const int headWidth = params.solidHeadMean;
  // Cleared before the early returns, so a page without scans leaves no old bits.
  stem.markMask = 0;
  if (!page.scans) return 0;
  IStemSymbolScans& scans = *page.scans;
  const auto scan = [&](IStemSymbolScans::MarkScan kind, int firstMark, bool swapped) {
    CRect a, b;
    const int bits = scans.FindMarks(kind, box, topRow, bottomRow, lineWeight, headWidth, stem.stemDown == 0, a, b) & 3;
    // Bowings keep the scan's second rectangle with the first sign and the first with the second.
    if (bits & 1) Mark(stem, firstMark, swapped ? b : a);
    if (bits & 2) Mark(stem, firstMark + 1, swapped ? a : b);
  };
  scan(IStemSymbolScans::kFermatas, 2, false);
  if (page.bowings) scan(IStemSymbolScans::kBowings, 0, true);
  scan(IStemSymbolScans::kAccents, 4, false);
  scan(IStemSymbolScans::kStrongAccents, 6, false);
  scan(IStemSymbolScans::kTenutos, 8, false);
  // Bits 2 and 3 are the fermatas, whose own dot could pass for a staccato dot, so their scan has
  // to come before this test.
  if (!(stem.markMask & 0xCu)) scan(IStemSymbolScans::kStaccatoDots, 10, false);
  if (!page.runs) return 0;
  CRect region;
  bool flattened = false, above = false;
  const int direction = stem.stemDown == 0 ? -1 : stem.stemDown == 1 ? 1 : 0;
  if (scans.FindWaveRegion(box, stem.stemRect, direction, params, region, flattened, above)) {
    // Slots 12 and 13 take plain waves above and below, 14 and 15 flattened ones.
    Mark(stem, (flattened ? 14 : 12) + (above ? 0 : 1), region);
  }
  return stem.markMask ? 1 : 0;
}

}  // namespace cant::recog
