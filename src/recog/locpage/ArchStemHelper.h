#pragma once
// Tests the arch pass asks of the page localiser about the area between two boxes.
#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CLocMask;
class CLocPage;
class CLocStaveParams;
class CLocStem;
class ILocStavePasses;

class ArchStemHelper {
 public:
  explicit ArchStemHelper(CLocPage* page) : page_(page) {}
  // Whether a time-signature item or a claimed box of the page lies within the columns of
  // the hull of a and b and meets its rows.
  bool HullMeetsClaimedBox(const CRecogBox& a, const CRecogBox& b) const;
  // The parts of every stem's mask box and of its heads' mask boxes that lie above the top
  // line or below the bottom line of its stave, marked in the page mask's second layer; then
  // the mask's run tables rebuilt (the result).
  bool MarkStemsOutsideStaves() const;
  // One stem's parts outside stave `params` into `layer` of the mask; the mask boxes of the
  // stem and its heads as `passes` give them (null: the plain rectangles).
  static void AddOutsideStaveParts(const CLocStem& stem, CLocMask& mask, int layer, const CLocStaveParams& params,
                                   ILocStavePasses* passes = nullptr);

 private:
  CLocPage* page_;
};

}  // namespace cant::recog
