/*
 * Turns the object ids read with a record into calls on the objects themselves, and supplies the
 * memory those objects live in. A CScoreObjectIdTable is filled with Add, closed with Finish and
 * then asked through Find; ResolveLinkTable looks up each nonzero id of an object's link rows
 * there, or in a plain map, and passes what it finds to the virtual ResolveLink. Allocation goes
 * through a block pool unless the address sanitizer is on.
 */
#include "score/model/ScoreObject.h"
#include "score/model/BlockPool.h"

#include <algorithm>
#include <new>

namespace {

// Hands every object the table names to ResolveLink, row by row. The ids are copied first
// (ResolveLink may change the table: a chunk resetting its links), onto the stack when they
// are few, as they are for almost every object.
template <class Find>
void ResolveEach(CScoreObject& object, const CScoreObject::LinkIdTable& rows, Find find) {
  constexpr size_t kLocal = 32;
  size_t count = 0;
  for (const auto& row : rows) count += row.size();
  uint32_t local[kLocal];
  std::vector<uint32_t> spill;
  uint32_t* ids = local;
  if (count > kLocal) {
    // Sized once before the copy, so `ids` stays valid throughout the loops below.
    spill.resize(count);
    ids = spill.data();
  }
  size_t n = 0;
  for (const auto& row : rows)
    for (uint32_t id : row) ids[n++] = id;
  for (size_t i = 0; i < n; ++i) {
    if (ids[i] == 0) continue;  // "none"
    if (CScoreObject* other = find(ids[i])) object.ResolveLink(other);
  }
}

}  // namespace

void CScoreObject::ResolveLinkTable(const CScoreObjectIdMap& map) {
  ResolveEach(*this, m_linkIds, [&map](uint32_t id) -> CScoreObject* {
    const auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
  });
}

void CScoreObject::ResolveLinkTable(const CScoreObjectIdTable& table) {
  ResolveEach(*this, m_linkIds, [&table](uint32_t id) { return table.Find(id); });
}

// Needed again after any later Add: Find goes by m_index while it is filled, and Add does not
// update it.
bool CScoreObjectIdTable::Finish() {
  m_index.clear();
  bool unique = true;
  // Add clears m_sorted for an id not above the last one, so a set flag also means that no id
  // occurs twice.
  if (!m_sorted) {
    // Stable: of equal ids the later added stays last, and is the one kept.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Compacts in place: ids 3, 5, 5, 8 end as 3, 5, 8 with kept = 3, the second 5 overwriting the
    // first.
    size_t kept = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (kept > 0 && m_entries[kept - 1].first == m_entries[i].first) {
        unique = false;
        m_entries[kept - 1] = m_entries[i];
        continue;
      }
      m_entries[kept++] = m_entries[i];
    }
    m_entries.resize(kept);
    m_sorted = true;
  }
  if (m_entries.empty()) return unique;
  // A direct index when it is at most four times as long as the entries.
  const uint64_t first = m_entries.front().first;
  // Computed in 64 bits, since ids from 0 to 0xFFFFFFFF span 2^32, which a uint32_t cannot hold.
  const uint64_t span = uint64_t(m_entries.back().first) - first + 1;
  // Ids 10, 11 and 17 span 8 slots, within 4 * 3 = 12, so they get an index with null in its five
  // gaps; 10 and 30 span 21, over 8, and are left to FindSorted.
  if (span <= 4 * uint64_t(m_entries.size())) {
    m_firstId = uint32_t(first);
    m_index.assign(size_t(span), nullptr);
    for (const auto& [id, object] : m_entries) m_index[size_t(id - first)] = object;
  }
  return unique;
}

CScoreObject* CScoreObjectIdTable::FindSorted(uint32_t id) const {
  const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                                   [](const auto& entry, uint32_t value) { return entry.first < value; });
  return it != m_entries.end() && it->first == id ? it->second : nullptr;
}

void CScoreObjectIdTable::Clear() {
  m_entries.clear();
  m_entries.shrink_to_fit();
  m_index.clear();
  m_index.shrink_to_fit();
  m_firstId = 0;
  m_sorted = true;
}

bool CScoreObject::LinkTableContains(size_t row, uint32_t id) const {
  if (row >= m_linkIds.size()) return false;
  const auto& ids = m_linkIds[row];
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

uint32_t CScoreObject::GetFirstLinkId() const {
  if (m_linkIds.empty() || m_linkIds[0].empty()) return 0;
  return m_linkIds[0][0];
}

void CScoreObject::SetFirstLinkId(uint32_t id) {
  if (m_linkIds.size() != 3) ResetLinkIds();
  // ResetLinkIds is virtual, so an override may leave the table without rows; row 0 must exist
  // before it is written.
  if (m_linkIds.empty()) m_linkIds.resize(1);
  if (m_linkIds[0].empty())
    m_linkIds[0].push_back(id);
  else
    m_linkIds[0][0] = id;
}

// ---- The object pool ---------------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
#define CANT_SCORE_OBJECT_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CANT_SCORE_OBJECT_POOL 0
#endif
#endif
#ifndef CANT_SCORE_OBJECT_POOL
#define CANT_SCORE_OBJECT_POOL 1
#endif

#if CANT_SCORE_OBJECT_POOL
namespace {
using ObjectPool = score_model::CBlockPool<CScoreObject>;
}  // namespace
#endif

void* CScoreObject::operator new(std::size_t size) {
#if CANT_SCORE_OBJECT_POOL
  // Blocks are laid out in steps of kGrain, which must therefore satisfy the strictest ordinary
  // alignment.
  static_assert(alignof(std::max_align_t) <= ObjectPool::kGrain);
  if (ObjectPool::Pooled(size)) return ObjectPool::Allocate(size);
#endif
  return ::operator new(size);
}

void CScoreObject::operator delete(void* block, std::size_t size) {
  if (!block) return;
#if CANT_SCORE_OBJECT_POOL
  // The virtual destructor makes `size` that of the complete object, so this test decides as
  // operator new did and the block returns to where it came from.
  if (ObjectPool::Pooled(size)) {
    ObjectPool::Release(block, size);
    return;
  }
#endif
  ::operator delete(block);
}

size_t CScoreObject::PooledBytesInUse() {
#if CANT_SCORE_OBJECT_POOL
  return ObjectPool::InUse();
#else
  return 0;
#endif
}
