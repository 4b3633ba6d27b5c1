/*
 * Keeps the two-way link between a control chunk and its MIDI events, with the list changed before
 * the event is told, so a call back finds it settled.
 */
#include "score/model/ControlChange.h"

#include <algorithm>

// Each removal erases the front entry, which ends the loop.
IControlChange::~IControlChange() {
  while (!m_controlEvents.empty()) RemoveControlEvent(m_controlEvents.front());
}

void IControlChange::AddControlEvent(IControlEventLink* event, int32_t index) {
  if (!event) return;
  if (std::find(m_controlEvents.begin(), m_controlEvents.end(), event) != m_controlEvents.end()) return;
  m_controlEvents.push_back(event);
  event->SetControlOwner(this, index);
}

void IControlChange::RemoveControlEvent(IControlEventLink* event) {
  const auto it = std::find(m_controlEvents.begin(), m_controlEvents.end(), event);
  if (it == m_controlEvents.end()) return;
  m_controlEvents.erase(it);
  event->SetControlOwner(nullptr, -1);
}
