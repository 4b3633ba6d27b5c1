#pragma once
// Root of every object of the score: chunks inside measures, the data objects of spanning
// marks, measures, staves, bar columns, parts and the score itself.
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "files/RuzStream.h"
#include "score/model/ScoreSyncObject.h"

class CScoreObject;
using CScoreObjectList = std::list<CScoreObject*>;
using CScoreObjectIdMap = std::map<uint32_t, CScoreObject*>;

class CScoreObject : public CScoreSyncObject {
 public:
  // Rows of object ids read with the record; row 0 holds the owner's id for every chunk.
  using LinkIdTable = std::vector<std::vector<uint32_t>>;

  CScoreObject(uint32_t tag, uint32_t id) : m_tag(tag), m_id(id) {}
  ~CScoreObject() override = default;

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

 protected:
  LinkIdTable m_linkIds;

 private:
  uint32_t m_tag;
  uint32_t m_id;
  bool m_selected = false;
  bool m_highlighted = false;
  bool m_savedSelection = false;
};
