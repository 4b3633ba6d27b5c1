#pragma once
// The stave localisers of a page, one per page stave index 0..63, created on first use.
//
// Seam: the page localiser CLocPage embeds one CLocStaveSet and answers CLocPage::GetStave,
// CLocPage::GetExistingStave and CLocPage::CountStaves through it. Until the page localiser
// exists, the passes of this folder take the set directly.
#include <memory>

namespace cant::recog {

class CLocPage;
class CLocStave;

constexpr int kMaxLocStaves = 64;

class CLocStaveSet {
 public:
  explicit CLocStaveSet(CLocPage* owner = nullptr);
  ~CLocStaveSet();
  CLocStaveSet(const CLocStaveSet&) = delete;
  CLocStaveSet& operator=(const CLocStaveSet&) = delete;

  // The localiser of stave i, created on first use. CLocExc_BadNumStave for i outside
  // 0..63, CLocExc_NoMemory when it cannot be allocated.
  CLocStave* GetStave(int i);
  // The localiser of stave i or null; CLocExc_BadNumStave for i outside 0..63.
  CLocStave* GetExistingStave(int i) const;
  // Number of leading staves that exist: the index of the first missing one, or 64.
  int CountStaves() const;
  // Drops every localiser (the page ends). Their records are kept for the next page's
  // GetStave, which starts them afresh: a stave record is large, and allocating and
  // releasing it page after page costs every recognition thread page faults.
  void Clear();

 private:
  CLocPage* owner_;
  std::unique_ptr<CLocStave> staves_[kMaxLocStaves];
  std::unique_ptr<CLocStave> spare_[kMaxLocStaves];
};

}  // namespace cant::recog
