/*
 * Looks for a grace note in a narrow box left of a stem and records it as a stem of its own.
 * FindGraceNote places the box, lets FindStrokeBox test it, has the glyph from CutGlyph
 * classified, and only then opens a group in the manager, so a refused glyph leaves no empty group
 * behind.
 */
#include "recog/stem/GraceNotes.h"

#include <algorithm>
#include <cmath>

#include "recog/locpage/LocManagers.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stave/StaffSteps.h"
#include "recog/stem/StemAnalysis.h"
#include "recog/stem/StemNets.h"
#include "recog/text/GlyphLinearClassifiers.h"
#include "recog/text/TextImage.h"

namespace cant::recog {

// The box is clipped to the page first, so the image may be smaller than the box and its pixel (0,
// 0) is the clipped corner. An empty clip or a page without runs gives an empty image.
CImage CutGlyph(const StemPageContext& page, const CRect& box) {
  const int left = std::max(box.left, 0), top = std::max(box.top, 0);
  const int right = std::min(box.right, page.pageWidth), bottom = std::min(box.bottom, page.pageHeight);
  if (right <= left || bottom <= top || !page.runs) return CImage();
  CImage glyph(right - left, bottom - top);
  glyph.Fill(0);
  for (int x = left; x < right; ++x) {
    for (int y = top; y < bottom;) {
      int start = y, stop = 0;
      const int colour = page.ColumnRunAt(x, start, stop);
      // A run that does not advance past y would repeat this loop forever.
      if (stop <= y) break;
      if (colour == 0)
        for (int r = std::max(start, top); r < std::min(stop, bottom); ++r) glyph.SetPixel(x - left, r - top, 1);
      y = stop;
    }
  }
  return glyph;
}

int FindGraceNote(const CLocStem& stem, int staveIndex, CLocMgrGraceNotes& graces, const CLocStaveParams& params,
                  const StemPageContext& page, const GraceGlyphClassify& classify) {
  const int w = params.hollowHeadMean;
  const CRect& bound = stem.boundingRect;
  CRect box;
  box.right = bound.left - 5;
  // With a head width of 20 the box covers columns from 30 to 5 left of the stem's bounds.
  box.left = std::max(0, bound.left + static_cast<int>(std::trunc(-1.5 * w)));
  const int middle = (box.left + box.right) / 2;
  box.top = std::min(params.TopLineAt(middle), bound.top);
  box.bottom = std::max(params.BottomLineAt(middle), bound.bottom);
  if (!CLocStemAnalysis::FindStrokeBox(page, box, params)) return 0;

  const CImage glyph = CutGlyph(page, box);
  char answer = ' ';
  if (classify) {
    answer = classify(glyph);
  } else {
    CStemlessGlyphClassifier classifier;
    answer = classifier.Classify(glyph);
  }
  // Only '0' refuses the glyph; a space, which names no class, still goes on to be recorded.
  if (answer == '0') return 0;

  // The head is taken as the lowest half head width of the stroke, the bottom 10 rows for a width
  // of 20, and its staff step becomes the note's pitch position.
  const CRect head(box.left, box.bottom - w / 2, box.right, box.bottom);
  const int step = StaffStepOfBox(params, head);
  CLocMgrGraceNotes::TGraceNoteData* item = graces.NewGroup(staveIndex, box);
  if (!item) return 0;
  CLocStem record;
  record.Reset(stem.page, true);
  record.stemRect = box;
  record.boundingRect = box;
  record.notes[0].Init(stem.page, box, step, 255, 0);
  record.notes[0].symbolKind = kAccidentalNone;  // 255: no accidental
  record.noteCount = 1;
  record.valid = 1;
  record.UpdateHeadRects();
  item->stems.push_back(record);
  return 1;
}

}  // namespace cant::recog
