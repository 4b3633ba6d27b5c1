#pragma once
// Tests the arch pass asks of the page localiser about the area between two boxes.
#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CLocPage;

class ArchStemHelper {
 public:
  explicit ArchStemHelper(CLocPage* page) : page_(page) {}
  // Whether a time-signature item or a claimed box of the page lies within the columns of
  // the hull of a and b and meets its rows.
  bool HullMeetsClaimedBox(const CRecogBox& a, const CRecogBox& b) const;

 private:
  CLocPage* page_;
};

}  // namespace cant::recog
