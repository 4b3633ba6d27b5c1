/*
 * Answers whether a time signature or claimed box fits the hull of two boxes, and marks in the
 * page mask what stems and heads cover beyond their stave's outer lines. MarkStemsOutsideStaves
 * walks the staves and stems, lets AddOutsideStaveParts fill each stem's parts into the mask, and
 * rebuilds the run tables after the last fill. Without a page both answer false.
 */
#include "recog/locpage/ArchStemHelper.h"

#include <algorithm>
#include <vector>

#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocMask.h"
#include "recog/locpage/LocPage.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/locpage/StavePasses.h"

namespace cant::recog {

bool ArchStemHelper::HullMeetsClaimedBox(const CRecogBox& a, const CRecogBox& b) const {
  if (!page_) return false;
  const int left = std::min(a.x, b.x);
  const int right = std::max(a.x + a.width - 1, b.x + b.width - 1);
  const int top = std::min(a.y, b.y);
  const int bottom = std::max(a.y + a.height - 1, b.y + b.height - 1);
  // Inclusive columns and rows of a box.
  const auto meets = [&](int l, int t, int r, int btm) {
    // Columns must lie wholly inside the hull while rows need only overlap: with hull columns 10
    // to 34, a box over columns 30 to 36 fails at any height.
    return l >= left && r <= right && t <= bottom && btm >= top;
  };
  const CLocMgrTimeSign& times = page_->timeSignatures;
  for (int i = 0; i < times.GetCount(); ++i) {
    CRecogBox box;
    RectToXYWH(box, times.GetItem(i)->rect);
    if (meets(box.x, box.y, box.x + box.width - 1, box.y + box.height - 1)) return true;
  }
  for (const CLocPage::ClaimedBoxRecord& record : page_->claimedBoxes) {
    const int n = std::clamp(record.count, 0, CLocPage::kMaxClaimedBoxes);
    for (int k = 0; k < n; ++k) {
      const CRecogBox& box = record.boxes[static_cast<size_t>(k)];
      if (meets(box.x, box.y, box.x + box.width - 1, box.y + box.height - 1)) return true;
    }
  }
  return false;
}

void ArchStemHelper::AddOutsideStaveParts(const CLocStem& stem, CLocMask& mask, int layer,
                                          const CLocStaveParams& params, ILocStavePasses* passes) {
  const RecogStaveRecord* stave = params.stave;
  LocPageImage* image = mask.Image();
  if (!stave || !image) return;
  const auto mark = [&](const CRect& box) {
    if (box.right <= box.left || box.bottom <= box.top) return;
    CStaveLineSet lines;
    lines.x = (box.left + box.right - 1) / 2;
    CStaveLineSet::Interpolate(lines, *stave);
    const int n = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
    const int top = lines.lineY[0], bottom = lines.lineY[n - 1];
    const CRect page(0, 0, image->width, image->height);
    // With outer lines at rows 100 and 140, a box from 90 to 160 gives rows 90 to 99 above and 140
    // to 159 below. A box between the lines gives two empty or inverted rectangles, which
    // IntersectRect has to refuse.
    CRect above(box.left, box.top, box.right, std::min(box.bottom, top)), below(box.left, std::max(box.top, bottom), box.right, box.bottom);
    CRect part;
    if (part.IntersectRect(above, page)) mask.FillBoxInto(part, layer);
    if (part.IntersectRect(below, page)) mask.FillBoxInto(part, layer);
  };
  // Thrown before the mask is touched; MarkStemsOutsideStaves catches it and goes on, so such a
  // stem costs only its own marks.
  if (stem.noteCount > kMaxNotesPerStem) throw CLocExc_BadNumNote(kMaxNotesPerStem);
  ILocStavePasses plain;
  std::vector<CRect> boxes;
  (passes ? passes : &plain)->GetMaskBoxes(stem, params, boxes);
  for (const CRect& box : boxes) mark(box);
}

bool ArchStemHelper::MarkStemsOutsideStaves() const {
  if (!page_) return false;
  CLocMask& mask = page_->Mask();
  for (int s = 0; s < page_->CountStaves(); ++s) {
    CLocStave* stave = page_->GetExistingStave(s);
    if (!stave) continue;
    for (int k = 0; k < stave->StemCount(); ++k) {
      try {
        AddOutsideStaveParts(stave->stems[k], mask, 1, stave->params, page_->StavePasses());
      } catch (const CLocExc&) {
        // the next stem
      }
    }
  }
  return mask.Rebuild();
}

}  // namespace cant::recog
