#include "score/model/ScoreSyncObject.h"

CScoreSyncObject::~CScoreSyncObject() {
  if (m_syncPartner && m_syncPartner->m_syncPartner == this) m_syncPartner->m_syncPartner = nullptr;
  m_syncPartner = nullptr;
}

CMidiSyncObject* CScoreSyncObject::DetachSyncPartner() {
  CMidiSyncObject* old = m_syncPartner;
  // Only clear the partner's pointer when it still points here: a partner that has been
  // linked elsewhere meanwhile keeps its new link.
  if (old && old->m_syncPartner == this) old->m_syncPartner = nullptr;
  m_syncPartner = nullptr;
  return old;
}

void CScoreSyncObject::SetSyncPartner(CMidiSyncObject* partner) {
  if (m_syncPartner == partner) return;
  if (m_syncPartner && partner) m_syncPartner->DetachSyncPartner();
  m_syncPartner = partner;
  if (!partner) return;
  if (partner->m_syncPartner != this) {
    // The new partner may still be linked to another score object; that object must not
    // keep pointing at it (done here directly: a partner's own DetachSyncPartner may be
    // one that forgets only its own side).
    CScoreSyncObject* previous = partner->m_syncPartner;
    if (previous && previous->m_syncPartner == partner) previous->m_syncPartner = nullptr;
    partner->m_syncPartner = this;
  }
}

CMidiSyncObject::~CMidiSyncObject() {
  if (m_syncPartner && m_syncPartner->m_syncPartner == this) m_syncPartner->m_syncPartner = nullptr;
  m_syncPartner = nullptr;
}

CScoreSyncObject* CMidiSyncObject::DetachSyncPartner() {
  CScoreSyncObject* old = m_syncPartner;
  if (old && old->m_syncPartner == this) old->m_syncPartner = nullptr;
  m_syncPartner = nullptr;
  return old;
}

void CMidiSyncObject::SetSyncPartner(CScoreSyncObject* partner) {
  if (m_syncPartner == partner) return;
  if (!partner) {
    m_syncPartner = nullptr;
    return;
  }
  // Let go of the previous score partner first, so it does not keep pointing here.
  CScoreSyncObject* previous = m_syncPartner;
  if (previous && previous->m_syncPartner == this) previous->m_syncPartner = nullptr;
  m_syncPartner = partner;
  partner->SetSyncPartner(this);
}
