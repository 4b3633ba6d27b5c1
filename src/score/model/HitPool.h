#pragma once
// Pools of small fixed-size records addressed by 32-bit indices: hit rectangles, edit
// handles, controller points and staff markers. Rows, chunks and handles refer to each
// other by index while the pools grow; entries move when a pool grows, so nothing may keep
// a pointer to an entry across the taking of a new one.
//
// Each pool starts with 1000 entries and grows by 1000; free indices are kept on a stack
// (the first index handed out is 999, released indices are reused last-in first-out).
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

class CChunk;
namespace cant::render {
class CScorePainter;  // render/ScorePainter.h
}
using cant::render::CScorePainter;
class CStaff;
class CSystemLayout;
class CUndoTransaction;
class IStaffRow;
class CHitPool;
class CHandlePool;

// Swaps left/right and top/bottom so that left <= right and top <= bottom.
struct CPlainRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
void NormalizeRect(CPlainRect& rect);

// The free-index bookkeeping shared by every pool. Entries must be plain data: growing
// copies them bytewise.
template <class Entry>
class CIndexPool {
  static_assert(std::is_trivially_copyable_v<Entry>, "pool entries are copied bytewise");

 public:
  static constexpr int32_t kStep = 1000;

  CIndexPool() { Reserve(kStep); }
  CIndexPool(const CIndexPool&) = delete;
  CIndexPool& operator=(const CIndexPool&) = delete;

  // Grows to `count` entries (nothing when count < capacity); the new indices become free,
  // the highest on top.
  void Reserve(int32_t count) {
    if (count < m_capacity) return;
    auto entries = std::make_unique<Entry[]>(static_cast<size_t>(count));
    auto stack = std::make_unique<int32_t[]>(static_cast<size_t>(count));
    if (m_capacity > 0) {
      std::memcpy(static_cast<void*>(entries.get()), m_entries.get(), sizeof(Entry) * size_t(m_capacity));
      std::memcpy(stack.get(), m_freeStack.get(), sizeof(int32_t) * size_t(m_freeCount));
    }
    m_inUse.resize(static_cast<size_t>(count), false);
    for (int32_t i = m_capacity; i < count; ++i) stack[m_freeCount++] = i;
    m_capacity = count;
    m_entries = std::move(entries);
    m_freeStack = std::move(stack);
  }

  // The entry at an index, or null outside the pool.
  Entry* Get(int32_t index) {
    return index >= 0 && index < m_capacity ? &m_entries[index] : nullptr;
  }
  const Entry* Get(int32_t index) const {
    return index >= 0 && index < m_capacity ? &m_entries[index] : nullptr;
  }
  bool IsInUse(int32_t index) const { return index >= 0 && index < m_capacity && m_inUse[size_t(index)]; }
  int32_t GetCapacity() const { return m_capacity; }
  int32_t GetFreeCount() const { return m_freeCount; }

 protected:
  // Pops a free index (growing by 1000 when none is left).
  int32_t TakeIndex() {
    if (m_freeCount == 0) Reserve(m_capacity + kStep);
    const int32_t index = m_freeStack[--m_freeCount];
    m_inUse[size_t(index)] = true;
    return index;
  }
  // Pushes an index back. An index that is not in use is ignored: pushing it twice would
  // hand one entry to two holders and run the stack past its end.
  bool FreeIndex(int32_t index) {
    if (!IsInUse(index)) return false;
    m_inUse[size_t(index)] = false;
    m_freeStack[m_freeCount++] = index;
    return true;
  }

 private:
  std::unique_ptr<Entry[]> m_entries;
  std::unique_ptr<int32_t[]> m_freeStack;
  std::vector<bool> m_inUse;
  int32_t m_capacity = 0;
  int32_t m_freeCount = 0;
};

// ---- Hit rectangles -------------------------------------------------------------------------
class CHitRect {
 public:
  static constexpr int32_t kLyricItem = 0x10;
  static constexpr int32_t kBarlineItem = 0x20;

  void Init(CHitPool* pool, int32_t index);
  // Stores the normalised rectangle of the two corners, the value and the owner, and
  // registers the entry with the owner.
  void Set(CChunk* owner, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t value);
  void SetOwner(CChunk* owner);
  // The owner and the row forget the entry; the pool pointer is cleared.
  void Release();
  // The owner's answer whether the current tool applies to it; false without owner.
  bool AcceptsTool(uint32_t toolFlags, int32_t toolId, int32_t mode) const;
  void DrawOwner(CScorePainter& painter, int32_t flags, bool clip, int32_t arg);
  // The owner draws itself through every hit rectangle it holds, flag 8 set for those on
  // the given row (all when null).
  void RedrawOwner(CScorePainter& painter, const IStaffRow* onRow, int32_t flags, int32_t arg);
  void Highlight();
  void Unhighlight();
  // The owner registers its handles, except without a row, or a barline on an ossia row.
  void AddOwnerHandles(CHandlePool& handlePool, std::vector<int32_t>& handleList);
  // The line distance of the row (0 without one).
  int32_t GetUnitSize() const;
  bool IsCentreBelow(int32_t value) const { return (int64_t(low) + high) / 2 < value; }
  bool Overlaps(const CHitRect& other) const;

  int32_t left = 0, low = 0, right = 0, high = 0;
  IStaffRow* row = nullptr;
  CChunk* owner = nullptr;
  CHitPool* pool = nullptr;
  int32_t index = -1;
  int32_t value = 0;
  int32_t flags = 0;
  int32_t extra[3] = {0, 0, 0};
};

class CHitPool : public CIndexPool<CHitRect> {
 public:
  // Takes a free entry, initialised with this pool and its index; returns the index.
  int32_t NewRect();
  // Releases the entry (owner and row forget it) and frees its index.
  void ReleaseRect(int32_t index);
};

// ---- Edit handles ------------------------------------------------------------------------------
class CEditHandle {
 public:
  static constexpr int32_t kRowRelative = 2;  // flags: the drag passes x relative to the row

  struct Key {
    uint32_t ownerId = 0;
    int32_t yMode = 0;
    int32_t kind = 0;
    bool operator==(const Key&) const = default;
  };

  void Init(CHandlePool* pool, int32_t index);
  // Stores the values and registers the handle with the owner.
  void Set(int32_t x, int32_t y, int32_t yMode, CChunk* owner, int32_t kind);
  // The owner and the row forget the handle; a partner loses its link.
  void Release();
  // Pairs the two handles both ways, each first dropping its previous partner.
  void SetNext(CEditHandle& other);
  CEditHandle* GetPartner() const;
  Key GetKey() const;
  bool MovesWithSelection() const;
  void Drag(int32_t x, int32_t y, CUndoTransaction* undo);
  void DragBy(int32_t dx, int32_t dy, CUndoTransaction* undo) { Drag(x + dx, y + dy, undo); }
  void MoveTo(int32_t x, int32_t y, CUndoTransaction* undo);
  void EndDrag();

  CHandlePool* pool = nullptr;
  int32_t index = -1;
  IStaffRow* row = nullptr;
  CChunk* owner = nullptr;
  int32_t kind = 0;
  int32_t yMode = 0;
  int32_t partner = -1;
  int32_t x = 0;
  int32_t y = 0;
  int32_t margin = 0;
  int32_t flags = 0;
  int32_t drawnX = 0, drawnY = 0;

 private:
  void SetCoveredStemsHighlighted(bool on);
};

class CHandlePool : public CIndexPool<CEditHandle> {
 public:
  int32_t NewHandle();
  void ReleaseHandle(int32_t index);
};

// ---- Controller points and staff markers -----------------------------------------------------
class CControllerPointPool;
struct CControllerPoint {
  int32_t left = 0, low = 0, right = 0, high = 0;
  IStaffRow* row = nullptr;
  void* owner = nullptr;  // the controller that drew the point
  CControllerPointPool* pool = nullptr;
  int32_t index = -1;
  int32_t value = 0;
  int32_t flags = 0;
};

class CControllerPointPool : public CIndexPool<CControllerPoint> {
 public:
  int32_t NewPoint();
  void ReleasePoint(int32_t index);
};

class CStaffMarkerPool;
struct CStaffMarker {
  CStaff* staff = nullptr;
  IStaffRow* row = nullptr;  // null when the staff is not shown on the line
  CSystemLayout* line = nullptr;
  CStaffMarkerPool* pool = nullptr;
  int32_t index = -1;
  int32_t x = 0, y = 0;
  int32_t drawnLeft = 0, drawnTop = 0, drawnRight = 0, drawnBottom = 0;
};

class CStaffMarkerPool : public CIndexPool<CStaffMarker> {
 public:
  int32_t NewMarker();
  void ReleaseMarker(int32_t index);
};
