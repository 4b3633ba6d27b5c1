#pragma once
// Bases of every object of the MIDI model: the object id and the three view flags
// (selected, marked, operation-marked), the tick range and recursive selection of the
// containers (song, part, track, measure), and the intrusive list links that chain a
// part's systems and a track's measures.
#include <cstdint>

#include "score/model/MidiSyncObject.h"

class CMidiObject : public CMidiSyncObject {
 public:
  ~CMidiObject() override = default;

  virtual bool IsSelected() const { return m_selected; }
  virtual void Select() { m_selected = true; }
  virtual void Deselect() { m_selected = false; }
  virtual bool IsMarked() const { return m_marked; }
  virtual void Mark() { m_marked = true; }
  virtual void Unmark() { m_marked = false; }
  virtual bool IsOperationMarked() const { return m_operationMarked; }
  virtual void SetOperationMarked(bool value) { m_operationMarked = value; }
  // The operation mark becomes the marked flag; returns the operation mark. All three
  // steps go through the virtual calls so that overrides take part.
  virtual bool TakeMarkForOperation() {
    SetOperationMarked(IsMarked());
    return IsOperationMarked();
  }

  int32_t GetObjectId() const { return m_objectId; }
  void SetObjectId(int32_t id) { m_objectId = id; }
  // Pairs the object with its score counterpart (null: forgets it).
  void SetScorePartner(CScoreSyncObject* partner) { SetSyncPartner(partner); }

 protected:
  CMidiObject() = default;

  int32_t m_objectId = -1;
  bool m_selected = false;
  bool m_marked = false;
  bool m_operationMarked = false;
};

// A container with a tick range that hands selection and marking down to its children.
// `flag` tells whether the container itself changes too; it is passed on unchanged, so
// that with false only the events at the leaves change.
class CMidiRangeSelectionObject : public CMidiObject {
 public:
  virtual void SelectAll(bool flag) = 0;
  virtual void DeselectAll(bool flag) = 0;
  // channelMask: bit n set = channel events on channel n may be marked.
  virtual void MarkRange(int32_t start, int32_t end, uint32_t channelMask) = 0;
  virtual void MarkAll(bool flag) = 0;
  virtual void UnmarkAll(bool flag) = 0;
  virtual void SetOperationMarkAll(bool value, bool flag) = 0;
  virtual void TakeMarkForOperationAll(bool flag) = 0;

  int32_t GetRangeStart() const { return m_rangeStart; }
  int32_t GetRangeEnd() const { return m_rangeEnd; }

 protected:
  CMidiRangeSelectionObject() = default;
  void SetRange(int32_t start, int32_t end) {
    m_rangeStart = start;
    m_rangeEnd = end;
  }
  void ClearRange() { SetRange(-1, -1); }

  int32_t m_rangeStart = -1;
  int32_t m_rangeEnd = -1;
};

// Item of an intrusive doubly linked list. The owner of a list keeps its first and last
// item and a count (CMidiLinkedList below).
class ILinkedItem {
 public:
  virtual ~ILinkedItem() = default;
  ILinkedItem* m_next = nullptr;
  ILinkedItem* m_prev = nullptr;
};

// The head, tail and count of an ILinkedItem chain of objects of type T (T derives from
// ILinkedItem, so a link converts back to its object with a static_cast).
template <class T>
class CMidiLinkedList {
 public:
  T* First() const { return static_cast<T*>(m_first); }
  T* Last() const { return static_cast<T*>(m_last); }
  int32_t Count() const { return m_count; }
  static T* Next(const T* item) { return item ? static_cast<T*>(static_cast<const ILinkedItem*>(item)->m_next) : nullptr; }
  static T* Prev(const T* item) { return item ? static_cast<T*>(static_cast<const ILinkedItem*>(item)->m_prev) : nullptr; }

  // Links `item` in before `before`, or at the end when `before` is null.
  void InsertBefore(T* item, T* before) {
    ILinkedItem* n = item;
    ILinkedItem* b = before;
    n->m_next = b;
    n->m_prev = b ? b->m_prev : m_last;
    if (n->m_prev) n->m_prev->m_next = n; else m_first = n;
    if (b) b->m_prev = n; else m_last = n;
    ++m_count;
  }
  void Append(T* item) { InsertBefore(item, nullptr); }
  // Unlinks `item` (which must be in this list); its own links are cleared.
  void Unlink(T* item) {
    ILinkedItem* n = item;
    if (n->m_prev) n->m_prev->m_next = n->m_next; else m_first = n->m_next;
    if (n->m_next) n->m_next->m_prev = n->m_prev; else m_last = n->m_prev;
    n->m_next = n->m_prev = nullptr;
    --m_count;
  }
  // Forgets every item without touching them.
  void Clear() {
    m_first = m_last = nullptr;
    m_count = 0;
  }

 private:
  ILinkedItem* m_first = nullptr;
  ILinkedItem* m_last = nullptr;
  int32_t m_count = 0;
};
