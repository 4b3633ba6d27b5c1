/*
 * Decides whether a blob near a stave is a digit from 1 to 5 and keeps it with its value.
 * AddIfDigit runs the tests on position, size and text first and asks the net last, about an
 * enlarged square around the blob.
 */
#include "recog/times/LocDigitList.h"

#include <algorithm>

#include "recog/locpage/LocPage.h"
#include "recog/stave/LocStaveParams.h"

namespace cant::recog {

namespace {

constexpr int kTextCodeOne = 18;   // '1' - 31
constexpr int kTextCodeFive = 22;  // '5' - 31
constexpr int kNetReject = 171;

// Whether an item's x-range and the box's share more than an edge.
bool SharesColumns(const CRect& r, const CRecogBox& box) { return r.left < box.x + box.width && box.x < r.right; }

}  // namespace

// With s 20 a box passes at 5 to 26 wide and 15 to 32 high.
bool IsDigitSizedBox(const CRecogBox& box, int s) {
  return box.width >= (s + 2) / 4 && box.width <= (13 * s + 5) / 10 && box.height >= (3 * s + 2) / 4 &&
         box.height <= (16 * s + 1) / 10 && box.height >= box.width;
}

CRecogBox CLocDigitList::GetSquareAround(const CRecogBox& box) const {
  const int m = std::max(box.width, box.height);
  // Half as large again as the longer side, to give the net a margin: m 20 gives side 30 and half
  // 15.
  const int side = (6 * m + 2) / 4, half = (6 * m + 2) / 8;
  const CRecogBox square{(box.width + 2 * box.x - 1) / 2 - half, (box.height + 2 * box.y - 1) / 2 - half, side, side};
  if (!page_ || !page_->IsBoxInPage(square)) return CRecogBox{};
  return square;
}

bool CLocDigitList::IsClearOfStaveStartSymbols(const CRecogBox& box, int stave) const {
  if (!page_) return true;
  const CLocMgr* managers[] = {&page_->clefs, &page_->keySignatures, &page_->timeSignatures};
  for (const CLocMgr* mgr : managers) {
    for (int i = 0; i < mgr->GetCount(); ++i) {
      const CLocMgr::TLocMgrData* item = mgr->GetItem(i);
      if (item->key == stave && SharesColumns(item->rect, box)) return false;
    }
  }
  return true;
}

bool CLocDigitList::IsInsideText(const CRecogBox& box) const {
  if (!words_) return false;
  const long long area = static_cast<long long>(box.width) * box.height;
  if (area <= 0) return false;
  for (const CLocTextWord& word : *words_) {
    const std::string& t = word.text;
    // A word of one character is passed over, so a digit that the text reader also saw is not
    // ruled out by itself.
    if (t.size() <= 1 || t[0] == '*') continue;
    // Words of two or three characters block a digit only when they begin with '3'.
    const bool counts = t.size() > 3 || t[0] == '3';
    if (!counts) continue;
    const long long overlap = CRecogBox::OverlapArea(box, word.box);
    // Measured against the blob's own area, so a long word counts fully; three quarters covered is
    // enough.
    if (overlap * 1000 / area >= 750) return true;
  }
  return false;
}

bool CLocDigitList::AddIfDigit(const CRecogBox& box, int stave, const CLocStaveParams& params) {
  if (!page_ || !page_->IsBoxInPage(box)) return false;
  if (stave < 0 || stave >= page_->CountStaves()) return false;
  if (!IsClearOfStaveStartSymbols(box, stave)) return false;
  if (!IsDigitSizedBox(box, params.LineSpacing())) return false;
  if (IsInsideText(box)) return false;
  const CRecogBox square = GetSquareAround(box);
  // A zero width is GetSquareAround's sign that the square left the page.
  if (square.width <= 0 || !net_) return false;
  CRecogBox answered;
  const int code = net_->ClassifySingleDigit(square, answered);
  if (answered.width <= 0 || answered.height <= 0 || code == 0 || code == kNetReject) return false;
  if (code < kTextCodeOne || code > kTextCodeFive) return false;
  // Code 18 becomes 1 and 22 becomes 5. The blob's own box is stored, not the enlarged square or
  // the answered box.
  items_.push_back({box, code - 17});
  return true;
}

}  // namespace cant::recog
