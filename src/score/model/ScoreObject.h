#pragma once
// Root of every object of the score: chunks inside measures, the data objects of spanning
// marks, measures, staves, bar columns, parts and the score itself.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <list>
#include <type_traits>
#include <map>
#include <vector>

#include "base/RuzStream.h"
#include "score/model/InlineList.h"
#include "score/model/ScoreSyncObject.h"

class CScoreObject;
using CScoreObjectList = std::list<CScoreObject*>;
using CScoreObjectIdMap = std::map<uint32_t, CScoreObject*>;

// Objects by id for a whole file's link resolution: filled once, then only asked. One array
// of (id, object) entries sorted by id, and a direct index when the ids are dense (files
// number their objects from one counter), so that half a million objects cost two
// allocations instead of a tree node each.
class CScoreObjectIdTable {
 public:
  void Reserve(size_t count) { m_entries.reserve(count); }
  // Entries may come in any order; ids rising (the common case) need no sort.
  void Add(uint32_t id, CScoreObject* object) {
    if (!m_entries.empty() && id <= m_entries.back().first) m_sorted = false;
    m_entries.emplace_back(id, object);
  }
  // Makes the table ready to be asked. Of two entries with one id the later added is kept;
  // false when an id was met twice.
  bool Finish();
  // The object entered under `id`, or null.
  CScoreObject* Find(uint32_t id) const {
    if (!m_index.empty()) {
      const uint64_t at = uint64_t(id) - m_firstId;
      return at < m_index.size() ? m_index[size_t(at)] : nullptr;
    }
    return FindSorted(id);
  }
  size_t Size() const { return m_entries.size(); }
  void Clear();

 private:
  CScoreObject* FindSorted(uint32_t id) const;

  std::vector<std::pair<uint32_t, CScoreObject*>> m_entries;
  std::vector<CScoreObject*> m_index;  // m_index[id - m_firstId], when dense
  uint32_t m_firstId = 0;
  bool m_sorted = true;
};

// One row of a record's link-id table. The rows of almost every record hold at most four
// ids: those stay inside the object (a long score is half a million records, and one heap
// block per row made reading and freeing them a third of the load); longer rows (a staff's
// measures, a measure's chunks) go to the heap.
class CLinkIdRow : public CInlineList<uint32_t, 4> {
  using Base = CInlineList<uint32_t, 4>;

 public:
  CLinkIdRow() = default;
  CLinkIdRow(std::initializer_list<uint32_t> ids) : Base(ids) {}
  CLinkIdRow(const std::vector<uint32_t>& ids) { Assign(ids.data(), ids.size()); }
  CLinkIdRow& operator=(std::initializer_list<uint32_t> ids) {
    Assign(ids.begin(), ids.size());
    return *this;
  }
  CLinkIdRow& operator=(const std::vector<uint32_t>& ids) {
    Assign(ids.data(), ids.size());
    return *this;
  }

  // New ids are 0.
  void resize(size_t count) {
    reserve(count);
    uint32_t* ids = data();
    for (size_t i = size(); i < count; ++i) ids[i] = 0;
    m_size = uint32_t(count);
  }
  void assign(size_t count, uint32_t id) {
    m_size = 0;
    reserve(count);
    std::fill_n(data(), count, id);
    m_size = uint32_t(count);
  }
  template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
  void assign(It first, It last) {
    const auto count = size_t(std::distance(first, last));
    m_size = 0;
    reserve(count);
    uint32_t* ids = data();
    for (size_t i = 0; first != last; ++first, ++i) ids[i] = uint32_t(*first);
    m_size = uint32_t(count);
  }
};

// A record's rows of link ids, kept inside the object (no record has more than four rows).
class CLinkIdTable {
 public:
  static constexpr size_t kMaxRows = 4;
  using value_type = CLinkIdRow;
  using iterator = CLinkIdRow*;
  using const_iterator = const CLinkIdRow*;

  CLinkIdTable() = default;
  CLinkIdTable(const CLinkIdTable& other) { *this = other; }
  CLinkIdTable& operator=(const CLinkIdTable& other) {
    if (this == &other) return *this;
    resize(other.m_count);
    for (size_t i = 0; i < m_count; ++i) m_rows[i] = other.m_rows[i];
    return *this;
  }
  CLinkIdTable& operator=(std::initializer_list<CLinkIdRow> rows) {
    resize(rows.size());
    size_t i = 0;
    for (const CLinkIdRow& row : rows) m_rows[i++] = row;
    return *this;
  }

  size_t size() const { return m_count; }
  bool empty() const { return m_count == 0; }
  CLinkIdRow& operator[](size_t row) { return m_rows[row]; }
  const CLinkIdRow& operator[](size_t row) const { return m_rows[row]; }
  CLinkIdRow* begin() { return m_rows; }
  CLinkIdRow* end() { return m_rows + m_count; }
  const CLinkIdRow* begin() const { return m_rows; }
  const CLinkIdRow* end() const { return m_rows + m_count; }

  // Rows beyond the new count are emptied; new rows are empty. At most kMaxRows.
  void resize(size_t count) {
    assert(count <= kMaxRows);
    if (count > kMaxRows) count = kMaxRows;
    for (size_t i = count; i < m_count; ++i) m_rows[i] = CLinkIdRow();
    m_count = uint32_t(count);
  }
  void assign(size_t count, const CLinkIdRow& row) {
    resize(count);
    for (size_t i = 0; i < m_count; ++i) m_rows[i] = row;
  }
  void clear() { resize(0); }

 private:
  CLinkIdRow m_rows[kMaxRows];
  uint32_t m_count = 0;
};

class CScoreObject : public CScoreSyncObject {
 public:
  // Rows of object ids read with the record; row 0 holds the owner's id for every chunk.
  using LinkIdTable = CLinkIdTable;

  CScoreObject(uint32_t tag, uint32_t id) : m_tag(tag), m_id(id) {}
  ~CScoreObject() override = default;

  // Score objects come from a pool of fixed-size blocks per size (score_model::CBlockPool): a
  // long score is hundreds of thousands of small objects made and freed together. Freed blocks
  // are kept (the pool does not shrink), each thread keeps blocks of its own (no lock a block).
  // Builds with the address sanitizer use the general heap, so that it checks every object.
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size);
  // Bytes of pooled blocks held by live objects (all objects, in sanitizer builds: 0).
  static size_t PooledBytesInUse();

  virtual int32_t GetSubtype() const { return 0; }
  virtual bool IsSelected() const { return m_selected; }
  virtual void Select() { m_selected = true; }
  virtual void Deselect() { m_selected = false; }
  virtual bool IsHighlighted() const { return m_highlighted; }
  virtual void Highlight() { m_highlighted = true; }
  virtual void Unhighlight() { m_highlighted = false; }
  virtual bool GetSavedSelection() const { return m_savedSelection; }
  virtual void SetSavedSelection(bool value) { m_savedSelection = value; }
  // Copies the selected flag into the saved-selection flag and returns it.
  virtual bool SaveSelection() {
    m_savedSelection = IsSelected();
    return m_savedSelection;
  }
  virtual void ReadBody(RuzStreamReader& reader) {}
  // Writes the object's record and the records that follow it (chunks, spanning-mark data
  // objects). Parts, staves, columns and measures have writers of their own.
  virtual void WriteRecord(RuzStreamWriter& writer, bool selectionOnly) {}
  // Called once per object named in the link-id table after loading.
  virtual void ResolveLink(CScoreObject* object) {}
  // True when the object has removed and deleted itself (an empty container); it may add
  // itself to `removed` first.
  virtual bool DeleteIfEmpty(CScoreObjectList* removed) { return false; }
  virtual void FinishLoad() {}
  // Appends the object (containers: and what they own) to the list.
  virtual void CollectInto(CScoreObjectList& list) { list.push_back(this); }
  // Gives the link-id table its three rows (rows already there keep their ids).
  virtual void ResetLinkIds() { m_linkIds.resize(3); }

  // Hands every object the link-id table names, row by row, to ResolveLink; ids the map
  // lacks are skipped, and so is id 0, which names nothing (a record with id 0, as a damaged
  // file can hold, is named by no link).
  void ResolveLinkTable(const CScoreObjectIdMap& map);
  void ResolveLinkTable(const CScoreObjectIdTable& table);
  bool LinkTableContains(size_t row, uint32_t id) const;
  // The first id of row 0 (the owner id read from the file); 0 when there is none.
  uint32_t GetFirstLinkId() const;
  // Makes `id` the first id of row 0, resetting the table first unless it has three rows.
  void SetFirstLinkId(uint32_t id);
  LinkIdTable& LinkIds() { return m_linkIds; }
  const LinkIdTable& LinkIds() const { return m_linkIds; }

  uint32_t GetTag() const { return m_tag; }
  uint32_t GetObjectId() const { return m_id; }
  void SetObjectId(uint32_t id) { m_id = id; }

  // A scratch mark for one walk over many objects (which of them a container holds, say):
  // whoever sets marks clears them before handing the objects on. Not saved, not copied.
  bool HasWalkMark() const { return m_walkMark; }
  void SetWalkMark(bool mark) { m_walkMark = mark; }

 protected:
  LinkIdTable m_linkIds;

 private:
  uint32_t m_tag;
  uint32_t m_id;
  bool m_selected = false;
  bool m_highlighted = false;
  bool m_savedSelection = false;
  bool m_walkMark = false;
};
