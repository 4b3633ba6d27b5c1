#include "score/model/ScoreObject.h"

#include <algorithm>

void CScoreObject::ResolveLinkTable(const CScoreObjectIdMap& map) {
  // A copy: ResolveLink may change the table (a chunk resetting its links).
  const LinkIdTable rows = m_linkIds;
  for (const auto& row : rows) {
    for (uint32_t id : row) {
      const auto it = map.find(id);
      if (it != map.end() && it->second) ResolveLink(it->second);
    }
  }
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
  if (m_linkIds.empty()) m_linkIds.resize(1);
  if (m_linkIds[0].empty())
    m_linkIds[0].push_back(id);
  else
    m_linkIds[0][0] = id;
}
