#pragma once
// The fixed rank of every object tag, used to sort the objects of a part read back from a
// byte stream (part copies, the score clipboard) so that containers come before what they
// hold and each spanning mark's pieces, data object and anchors come in a fixed order.
#include <cstdint>
#include <list>
#include <map>

#include "files/RuzChunkFactory.h"

class CChunkTagOrder {
 public:
  static constexpr int kEntryCount = 77;

  // The rank of a tag; a tag without an entry ranks kEntryCount (with 'pdv~').
  static int GetOrder(uint32_t tag);
  // The table (built once, before main).
  static const std::map<uint32_t, int>& Table();

 private:
  static std::map<uint32_t, int> Build();
};

// Stable sort of objects read back by the rank of their tags.
template <class Obj>
void SortByChunkTagOrder(std::list<Obj*>& objects) {
  StdPtrList::Sort(objects, [](uint32_t tag) { return CChunkTagOrder::GetOrder(tag); });
}
