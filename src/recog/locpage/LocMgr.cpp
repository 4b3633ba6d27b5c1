/*
 * Keeps a list of owned items, each with a key and a rectangle, and hands them to a score builder
 * grouped by key. Items are appended in call order or inserted in place; CommitAll sorts them
 * itself before it walks the list. The rectangles also serve to erase the items from a page mask
 * and to measure their overlap with a box.
 */
#include "recog/locpage/LocMgr.h"

#include <algorithm>

#include "recog/driver/RecogGeometry.h"
#include "recog/locpage/LocMask.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/stave/LocExceptions.h"

namespace cant::recog {

CLocMgr::CLocMgr(CLocPage* owner) : owner_(owner) { CLocMgr::RemoveAll(); }

CLocMgr::~CLocMgr() = default;

// A negative result puts item i before item j, and BaseSort looks at nothing else. Keys ascend;
// within one key the larger left comes first.
int CLocMgr::Compare(int i, int j) const {
  const TLocMgrData& a = *items_.at(static_cast<size_t>(i));
  const TLocMgrData& b = *items_.at(static_cast<size_t>(j));
  if (a.key < b.key) return -1;
  if (a.key == b.key) return a.rect.left > b.rect.left ? -1 : 0;
  return a.rect.left == b.rect.left ? 0 : 1;
}

void CLocMgr::Swap(int i, int j) { std::swap(items_.at(static_cast<size_t>(i)), items_.at(static_cast<size_t>(j))); }

void CLocMgr::EmitItem(int, CRecogScoreBuilder&, int) {}

void CLocMgr::RemoveAll() {
  items_.clear();
  items_.shrink_to_fit();
}

void CLocMgr::BaseSort() {
  const int n = GetCount();
  for (int i = 0; i + 1 < n; ++i) {
    int m = i;
    for (int j = i + 1; j < n; ++j)
      if (Compare(j, m) < 0) m = j;
    if (m != i) Swap(m, i);
  }
}

void CLocMgr::Sort() { BaseSort(); }

void CLocMgr::CommitAll(CRecogScoreBuilder& builder, int cursor) {
  BaseSort();
  const int n = GetCount();
  for (int i = 0; i < n; ++i) {
    // Sorting has brought equal keys together, so each stave is selected once: keys 1, 1, 3 select
    // at items 0 and 2.
    if (i == 0 || items_[static_cast<size_t>(i)]->key != items_[static_cast<size_t>(i - 1)]->key)
      builder.SelectPageStave(cursor, items_[static_cast<size_t>(i)]->key);
    EmitItem(i, builder, cursor);
  }
}

void CLocMgr::AddRectsToMask(CLocMask& mask) {
  for (const auto& item : items_) mask.FillBox(item->rect);
}

// Measures the largest overlap with `box`, not the size of an item; 0 when the list is empty.
int CLocMgr::MaxItemArea(const CRecogBox& box) const {
  int best = 0;
  for (const auto& item : items_) {
    CRecogBox itemBox;
    RectToXYWH(itemBox, item->rect);
    best = std::max(best, CRecogBox::OverlapArea(box, itemBox));
  }
  return best;
}

CLocMgr::TLocMgrData* CLocMgr::GetItem(int i) const {
  if (i < 0 || i >= GetCount()) {
    CLocExc_BadNum e;
    e.index = i;
    throw e;
  }
  return items_[static_cast<size_t>(i)].get();
}

void CLocMgr::AddBoxItem(int key, const CRect& rect) {
  auto item = std::make_unique<TLocMgrData>();
  item->key = key;
  item->rect = rect;
  items_.push_back(std::move(item));
}

// Ownership passes to the caller before the emptied slot is erased; later items move down by one
// index.
std::unique_ptr<CLocMgr::TLocMgrData> CLocMgr::RemoveAt(int i) {
  GetItem(i);  // index check
  std::unique_ptr<TLocMgrData> out = std::move(items_[static_cast<size_t>(i)]);
  items_.erase(items_.begin() + i);
  return out;
}

void CLocMgr::AddValueItem(int key, const CRect& rect, int value) {
  auto item = std::make_unique<TValueItem>();
  item->key = key;
  item->rect = rect;
  item->value = value;
  items_.push_back(std::move(item));
}

void CLocMgr::InsertItemSorted(int key, const CRect& rect, uint8_t flag, int value) {
  auto item = std::make_unique<TFlaggedValueItem>();
  item->key = key;
  item->rect = rect;
  item->flag = flag;
  item->value = value;
  size_t at = 0;
  // Searches from the back for the last item that belongs before the new one; if none does, it
  // goes to the front. An item with the same key and left ends up after the new one.
  for (size_t k = items_.size(); k-- > 0;) {
    const TLocMgrData& e = *items_[k];
    if (e.key < key || (e.key == key && e.rect.left < rect.left)) {
      at = k + 1;
      break;
    }
  }
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
}

}  // namespace cant::recog
