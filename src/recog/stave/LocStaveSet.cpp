/*
 * Hands out stave localisers by index, building each on first request and recycling it from page
 * to page. Clear moves the live records to the spare slots, and the next GetStave for that index
 * restarts the spare instead of allocating.
 */
#include "recog/stave/LocStaveSet.h"

#include <new>

#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {

CLocStaveSet::CLocStaveSet(CLocPage* owner) : owner_(owner) {}
// Defined here because unique_ptr needs the complete CLocStave to delete it, and the header only
// declares that type.
CLocStaveSet::~CLocStaveSet() = default;

CLocStave* CLocStaveSet::GetStave(int i) {
  if (i < 0 || i >= kMaxLocStaves) throw CLocExc_BadNumStave(i);
  if (!staves_[i]) {
    if (spare_[i]) {
      // A record of an earlier page, started afresh: only what that page used is reset.
      staves_[i] = std::move(spare_[i]);
      staves_[i]->Restart(owner_, i);
    } else {
      try {
        staves_[i] = std::make_unique<CLocStave>(owner_, i);
      } catch (const std::bad_alloc&) {
        throw CLocExc_NoMemory();
      }
    }
  }
  return staves_[i].get();
}

CLocStave* CLocStaveSet::GetExistingStave(int i) const {
  if (i < 0 || i >= kMaxLocStaves) throw CLocExc_BadNumStave(i);
  return staves_[i].get();
}

int CLocStaveSet::CountStaves() const {
  for (int i = 0; i < kMaxLocStaves; ++i)
    if (!staves_[i]) return i;
  return kMaxLocStaves;
}

// Pointers from GetStave must not be used after this, as the record may be restarted for another
// page. Slots unused on this page keep their older spare.
void CLocStaveSet::Clear() {
  for (int i = 0; i < kMaxLocStaves; ++i)
    if (staves_[i]) spare_[i] = std::move(staves_[i]);
}

}  // namespace cant::recog
