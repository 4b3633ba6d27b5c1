#pragma once
// The two halves of the link between a score object and its counterpart in the score's
// MIDI form. The link is two-way (S points at M and M at S) and never owning; each side
// has at most one partner.
//
// Unlike a bare pointer swap, linking either side to an object that already has another
// partner first detaches that previous partner, and destroying either side clears the
// other's pointer, so no object is ever left pointing at a partner that is gone.

class CMidiSyncObject;

class CScoreSyncObject {
 public:
  CScoreSyncObject() = default;
  virtual ~CScoreSyncObject();
  CScoreSyncObject(const CScoreSyncObject&) = delete;
  CScoreSyncObject& operator=(const CScoreSyncObject&) = delete;

  // Unlinks both sides; returns the previous partner (null when there was none).
  virtual CMidiSyncObject* DetachSyncPartner();

  // Makes this object and `partner` partners. Null: only this side forgets its partner;
  // the former partner keeps pointing here until it is detached or destroyed.
  void SetSyncPartner(CMidiSyncObject* partner);
  CMidiSyncObject* GetSyncPartner() const { return m_syncPartner; }

 private:
  friend class CMidiSyncObject;
  CMidiSyncObject* m_syncPartner = nullptr;
};

class CMidiSyncObject {
 public:
  CMidiSyncObject() = default;
  virtual ~CMidiSyncObject();
  CMidiSyncObject(const CMidiSyncObject&) = delete;
  CMidiSyncObject& operator=(const CMidiSyncObject&) = delete;

  // Unlinks both sides; returns the previous partner. Note groups may replace it to forget
  // only their own side.
  virtual CScoreSyncObject* DetachSyncPartner();

  // The mirror of CScoreSyncObject::SetSyncPartner.
  void SetSyncPartner(CScoreSyncObject* partner);
  CScoreSyncObject* GetSyncPartner() const { return m_syncPartner; }

 private:
  friend class CScoreSyncObject;
  CScoreSyncObject* m_syncPartner = nullptr;
};
