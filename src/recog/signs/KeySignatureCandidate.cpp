/*
 * Settles which rows of signs survive when several claim one place, and passes a surviving row to
 * the manager. Overlap is judged on the joined box of a row's signs, so rows must be complete
 * before they are compared. Groups are compacted in place and their counts shrink with them.
 */
#include "recog/signs/KeySignatureCandidate.h"

#include <algorithm>

#include "recog/locpage/LocManagers.h"
#include "recog/stave/BoxOps.h"

namespace cant::recog {

CRecogBox KeySignatureCandidate::BoundingBox() const {
  CRecogBox b;
  for (int i = 0; i < std::min(count, kMaxSigns); ++i) {
    if (i == 0) b = signs[0];
    else BoxUnion(b, b, signs[i]);
  }
  return b;
}

namespace {

void EraseAt(KeySignatureCandidate* group, int& count, int i) {
  std::copy(group + i + 1, group + count, group + i);
  --count;
}

}  // namespace

void RemoveOverlappingCandidates(KeySignatureCandidate* const* groups, int* counts, int groupCount) {
  for (int g = 0; g < groupCount; ++g) {
    for (int ia = 0; ia < counts[g];) {
      bool removedA = false;
      for (int h = 0; h < groupCount && !removedA; ++h) {
        for (int ib = 0; ib < counts[h];) {
          const KeySignatureCandidate& a = groups[g][ia];
          const KeySignatureCandidate& b = groups[h][ib];
          if ((h == g && ib == ia) || a.stave != b.stave) {
            ++ib;
            continue;
          }
          const CRecogBox ba = a.BoundingBox(), bb = b.BoundingBox();
          const int narrower = std::min(ba.width, bb.width);
          // With widths 40 and 60, 5 shared columns give 125 and both rows stay, while 6 give 150
          // and one goes. A row without width never competes.
          if (narrower <= 0 || CRecogBox::OverlapWidth(ba, bb) * 1000 / narrower < 150) {
            ++ib;
            continue;
          }
          const bool dropA = a.count < b.count || (a.count == b.count && ba.x >= bb.x);
          if (dropA) {
            EraseAt(groups[g], counts[g], ia);
            removedA = true;
            break;
          }
          EraseAt(groups[h], counts[h], ib);
          // Erasing an earlier row of the same group moves row a down one place, so its index
          // follows.
          if (h == g && ib < ia) --ia;
        }
      }
      // After a was erased, its slot already holds the next row to test.
      if (!removedA) ++ia;
    }
  }
}

void AddCandidate(CLocMgrKeySign& manager, const KeySignatureCandidate& c) {
  const int n = std::clamp(c.count, 0, KeySignatureCandidate::kMaxSigns);
  if (c.kind == KeySignatureCandidate::kNaturals) manager.AttachNaturals(c.stave, c.signs.data(), n);
  else manager.AddAccidentalItem(c.stave, c.kind == KeySignatureCandidate::kFlats ? 1 : 0, n, c.signs.data());
}

}  // namespace cant::recog
