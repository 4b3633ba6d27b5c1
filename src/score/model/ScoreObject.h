#pragma once
// Root of every object of the score: chunks inside measures, the data objects of spanning
// marks, measures, staves, bar columns, parts and the score itself.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "files/RuzStream.h"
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

class CScoreObject : public CScoreSyncObject {
 public:
  // Rows of object ids read with the record; row 0 holds the owner's id for every chunk.
  using LinkIdTable = std::vector<std::vector<uint32_t>>;

  CScoreObject(uint32_t tag, uint32_t id) : m_tag(tag), m_id(id) {}
  ~CScoreObject() override = default;

  // Score objects come from a pool of fixed-size blocks per object size: a long score is
  // hundreds of thousands of small objects made and freed together, which the general heap
  // serves slowly. Freed blocks are kept for the next objects (the pool does not shrink).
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
  // lacks are skipped.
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
