#pragma once
// The object factory: turns a run of tagged records into score objects, one per known
// record, in file order; and the services run on its list (sorting by tag rank, the id
// map, fresh ids from the document's counter).
//
// The score objects themselves (CScoreObject and everything derived from it) live in the
// score libraries above this one. The factory therefore never touches an object itself:
// each class registers a creator that constructs the object with the record's id and
// lets it read its own body. Registration happens in one place per library, before the
// first file is read (see RuzObjectTable::Global).
//
// The services that need an object's id or tag are templates; they ask the object for
//   uint32_t GetObjectId() const;   void SetObjectId(uint32_t id);   uint32_t GetTag() const;
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/RuzStream.h"

class CScoreObject;

// The header of one record, as the factory hands it to a creator.
struct RuzRecordHeader {
  uint32_t tag = 0;
  uint16_t length = 0;   // the whole record, header included
  uint32_t id = 0;
  int32_t start = 0;     // offset of the tag in the image
};

// Constructs the object of a record (with the record's id and the class's further
// constructor arguments) and reads its body from the reader, which is limited to the
// record. Returns the new object; the factory appends it to the caller's list whatever the
// body read did, so the caller owns it in every case. Returning null means the object
// could not be made (the read then fails).
using RuzObjectCreator = CScoreObject* (*)(const RuzRecordHeader& header, RuzStreamReader& reader);

// How a run of records was read.
enum class RuzReadStatus {
  Complete,      // every record up to the end of the image was read
  ZeroLength,    // a record of length 0: a corrupt file
  Corrupt,       // a record shorter than its header, running past the end of the image, or
                 // a body that tried to read beyond its record
  NoCreator,     // a record of a known class that no library has registered yet
};

// The string id of the message a load shows for a status (0 for Complete): 162 "File
// corrupted" for every failure.
uint32_t RuzReadStatusMessageId(RuzReadStatus status);

// A table from record tag to creator. The product table (Global) holds exactly the tags
// the score file format knows; tests make tables of their own.
class RuzObjectTable {
 public:
  // An open table: any tag may be added (tests, private formats).
  RuzObjectTable() = default;

  // The product table. It accepts only the tags of the score file format (IsKnownTag).
  static RuzObjectTable& Global();

  // The 62 tags of the score file format, in the order the format lists them.
  static const std::vector<uint32_t>& KnownTags();
  static bool IsKnownTag(uint32_t tag);

  // Enters a creator for a tag. False when the tag is not allowed in this table (the global
  // table takes only known tags) or the creator is null. A second registration of a tag
  // replaces the first.
  bool Register(uint32_t tag, RuzObjectCreator creator);

  // The creator of a tag, or null.
  RuzObjectCreator Find(uint32_t tag) const;
  // True when the tag is one this table is meant to build (a registered tag, or for the
  // global table a known tag whose class may not be registered yet).
  bool Expects(uint32_t tag) const;

 private:
  explicit RuzObjectTable(bool restricted) : m_restricted(restricted) {}
  bool m_restricted = false;
  mutable std::mutex m_mutex;
  std::unordered_map<uint32_t, RuzObjectCreator> m_creators;
};

// The record walker under the factory: for each record from the reader's position to the
// end of its image, calls visit(header) with the reader limited to the record's body.
// Unknown records are the visitor's business (it simply does not read them).
// visit returns false to stop with NoCreator. The reader ends after the last record read
// (on ZeroLength: just after that record's tag and length).
RuzReadStatus RuzWalkRecords(RuzStreamReader& reader,
                             const std::function<bool(const RuzRecordHeader&)>& visit);

// A record's tag for a message: its four characters in quotes, any that is not printable as
// \xNN.
std::string RuzTagText(uint32_t tag);

class RuzChunkFactory {
 public:
  // Reads every record from the reader's position to the end of its image through the
  // global table, appending one object per known record in file order. True when the end
  // is reached; false on a corrupt record (the objects read so far stay in the list and
  // belong to the caller, as does an object whose body read failed).
  static bool ReadObjects(std::list<CScoreObject*>& objects, RuzStreamReader& reader);
  // The same with a status and a table of the caller's choice.
  static RuzReadStatus ReadObjects(std::list<CScoreObject*>& objects, RuzStreamReader& reader,
                                   const RuzObjectTable& table);
  // The same through the global table into a vector, handing each object to `each` as soon
  // as it is made (while it is fresh in the cache), when `each` is set. On a failure
  // `problem` (when set) tells which record is wrong, where, and how.
  static bool ReadObjects(std::vector<CScoreObject*>& objects, RuzStreamReader& reader,
                          const std::function<void(CScoreObject*)>& each, std::string* problem = nullptr);
};

// Builds a creator for a class constructed as T(id, args...) with a ReadBody(reader):
//   table.Register(ruz::MakeTag("meas"), RuzCreate<CMeasure>);
//   table.Register(ruz::MakeTag("stem"), [](const RuzRecordHeader& h, RuzStreamReader& r) {
//     return RuzMakeAndRead<CStemChunk>(r, h.id, 4, 0); });
template <class T, class... Args>
CScoreObject* RuzMakeAndRead(RuzStreamReader& reader, Args&&... args) {
  T* object = new T(std::forward<Args>(args)...);
  object->ReadBody(reader);
  return object;
}
template <class T>
CScoreObject* RuzCreate(const RuzRecordHeader& header, RuzStreamReader& reader) {
  return RuzMakeAndRead<T>(reader, header.id);
}

namespace StdPtrList {
// Stable sort of the list by the rank of each object's tag, smallest first (objects of
// equal rank keep their order). rankOfTag is the chunk-tag order of the painter.
template <class Obj, class RankOfTag>
void Sort(std::list<Obj*>& objects, RankOfTag rankOfTag) {
  objects.sort([&](const Obj* a, const Obj* b) {
    return rankOfTag(a->GetTag()) < rankOfTag(b->GetTag());
  });  // std::list::sort is a stable merge sort
}
}  // namespace StdPtrList

// Empties the map and enters every object under its id; of two objects with the same id
// the later one in the list is kept.
template <class Obj>
void BuildObjectIdMap(const std::list<Obj*>& objects, std::map<uint32_t, Obj*>& map) {
  map.clear();
  for (Obj* object : objects) map[object->GetObjectId()] = object;
}

// Gives every object of a list a fresh id from the document's counter. The counter only
// ever grows: ids given out before stay unique.
class RuzIdRenumberer {
 public:
  explicit RuzIdRenumberer(std::atomic<uint32_t>* counter) : m_counter(counter) {}

  // The counter's next value (incremented first). Id 0 means "no object" in files, so the
  // counter skips it should it ever wrap.
  uint32_t NextId() {
    uint32_t id = ++*m_counter;
    while (id == 0) id = ++*m_counter;
    return id;
  }

  template <class Obj>
  void Renumber(std::list<Obj*>& objects) {
    for (Obj* object : objects) object->SetObjectId(NextId());
  }
  // The same for a vector: the ids are taken from the counter as one block (one by one
  // should the block wrap through 0). Null entries are passed over.
  template <class Obj>
  void Renumber(std::vector<Obj*>& objects) {
    const auto count = static_cast<uint32_t>(objects.size());
    const uint32_t first = m_counter->fetch_add(count) + 1;
    if (objects.size() > UINT32_MAX || uint64_t(first) + count > uint64_t(UINT32_MAX) + 1 || first == 0) {
      // The block wraps (or the vector is absurdly long): ids one by one, skipping 0. The
      // block taken stays unused, so no id is handed out twice.
      for (Obj* object : objects)
        if (object) object->SetObjectId(NextId());
      return;
    }
    uint32_t id = first;
    for (Obj* object : objects)
      if (object) object->SetObjectId(id++);
  }

 private:
  std::atomic<uint32_t>* m_counter;
};
