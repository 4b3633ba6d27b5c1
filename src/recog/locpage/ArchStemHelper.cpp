#include "recog/locpage/ArchStemHelper.h"

#include <algorithm>

#include "recog/locpage/LocPage.h"

namespace cant::recog {

bool ArchStemHelper::HullMeetsClaimedBox(const CRecogBox& a, const CRecogBox& b) const {
  if (!page_) return false;
  const int left = std::min(a.x, b.x);
  const int right = std::max(a.x + a.width - 1, b.x + b.width - 1);
  const int top = std::min(a.y, b.y);
  const int bottom = std::max(a.y + a.height - 1, b.y + b.height - 1);
  // Inclusive columns and rows of a box.
  const auto meets = [&](int l, int t, int r, int btm) {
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

}  // namespace cant::recog
