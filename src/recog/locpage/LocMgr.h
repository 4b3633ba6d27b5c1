#pragma once
// Base of the page localiser's per-kind item managers (barlines, key and time signatures,
// clefs, beams, rests, ...). Localisers add found items; the page localiser sorts the
// managers, erases their items in the page mask and finally commits every item to the score
// builder. Each kind says how one item becomes a score object (EmitItem).
#include <cstdint>
#include <memory>
#include <vector>

#include "base/Geometry.h"

struct CRecogBox;

namespace cant::recog {

class CLocMask;
class CLocPage;
class CRecogScoreBuilder;

class CLocMgr {
 public:
  // Head of every item: the page-wide stave index (0 = top stave of the page) and the box in
  // page pixels (right and bottom one past the last pixel). Items are owned by the manager;
  // each kind's record derives from this head.
  struct TLocMgrData {
    int key = 0;
    CRect rect;
    virtual ~TLocMgrData() = default;
  };
  struct TValueItem : TLocMgrData {
    int value = 0;
  };
  struct TFlaggedValueItem : TLocMgrData {
    int value = 0;
    uint8_t flag = 0;
  };
  template <class Payload>
  struct TPayloadItem : TLocMgrData {
    Payload payload{};
  };

  explicit CLocMgr(CLocPage* owner);
  virtual ~CLocMgr();
  CLocMgr(const CLocMgr&) = delete;
  CLocMgr& operator=(const CLocMgr&) = delete;

  // Order of items i and j: by key ascending; within a key the larger left edge first.
  int Compare(int i, int j) const;
  void Swap(int i, int j);
  int GetCount() const { return static_cast<int>(items_.size()); }
  // Turns item i into a score object on the builder's cursor; nothing in the base.
  virtual void EmitItem(int i, CRecogScoreBuilder& builder, int cursor);
  virtual void RemoveAll();
  // Selection sort in Compare order. Kinds may make it empty; the commit still sorts.
  virtual void Sort();
  // Sorts (always with the base order) and emits every item, selecting the item's stave on
  // the cursor whenever the key changes.
  virtual void CommitAll(CRecogScoreBuilder& builder, int cursor);
  // Erases every item's box in the page mask.
  virtual void AddRectsToMask(CLocMask& mask);
  // The largest overlap area between the box and an item's box; 0 when none overlaps.
  virtual int MaxItemArea(const CRecogBox& box) const;

  // Item i; throws CLocExc_BadNum carrying i outside 0 .. count - 1.
  TLocMgrData* GetItem(int i) const;
  void AddBoxItem(int key, const CRect& rect);
  void AddValueItem(int key, const CRect& rect, int value);
  // Takes item i out of the list and hands it to the caller; CLocExc_BadNum outside the list.
  std::unique_ptr<TLocMgrData> RemoveAt(int i);
  template <class Payload>
  void AddItem(int key, const CRect& rect, const Payload& payload) {
    auto item = std::make_unique<TPayloadItem<Payload>>();
    item->key = key;
    item->rect = rect;
    item->payload = payload;
    items_.push_back(std::move(item));
  }
  // Inserts a flagged value item so that the list stays ascending by key, then by left edge;
  // before existing items with the same key and left edge.
  void InsertItemSorted(int key, const CRect& rect, uint8_t flag, int value);

  CLocPage* Owner() const { return owner_; }

 protected:
  void BaseSort();
  std::vector<std::unique_ptr<TLocMgrData>> items_;

 private:
  CLocPage* owner_;
};

}  // namespace cant::recog
