/*
 * Finds the entry whose id range covers a command and runs its handler or its update handler.
 * Mapping the same first id again replaces the entry.
 */
#include "app/framework/CmdTarget.h"

const CCmdTarget::Entry* CCmdTarget::Find(UINT id) const {
  // upper_bound finds the first range that starts after id, so the range before it is the only
  // candidate. Ranges must therefore not overlap. With one range from 40270 to 40286, id 40275
  // steps back to 40270 and passes the check against last.
  auto it = m_map.upper_bound(id);
  if (it == m_map.begin()) return nullptr;
  --it;
  if (id > it->second.last) return nullptr;
  return &it->second;
}

bool CCmdTarget::OnCmdMsg(UINT id) {
  const Entry* e = Find(id);
  if (!e || !e->handler) return false;
  Handler h = e->handler;  // the handler may remap commands of this target
  h(id);
  return true;
}

bool CCmdTarget::OnUpdateCmdMsg(CCmdUI& ui) {
  const Entry* e = Find(ui.GetId());
  if (!e) return false;
  if (e->update) e->update(ui);
  return true;
}

bool CCmdTarget::HasCommand(UINT id) const { return Find(id) != nullptr; }

bool CCmdTarget::HasHandler(UINT id) const {
  const Entry* e = Find(id);
  return e && e->handler;
}

void CCmdTarget::MapCommand(UINT id, Handler handler, UpdateHandler update) {
  MapCommandRange(id, id, std::move(handler), std::move(update));
}

void CCmdTarget::MapCommandRange(UINT first, UINT last, Handler handler, UpdateHandler update) {
  m_map[first] = Entry{last, std::move(handler), std::move(update)};
}

void CCmdTarget::MapUpdate(UINT id, UpdateHandler update) {
  auto it = m_map.find(id);
  if (it != m_map.end()) {
    it->second.update = std::move(update);
    return;
  }
  m_map[id] = Entry{id, {}, std::move(update)};
}
