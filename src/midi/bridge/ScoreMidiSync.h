#pragma once
// The application-wide switch that lets score edits reach the MIDI form. Off at start; turned
// on when a score is attached to its song, and off for the time of a measure rebuild.

// True while score edits rebuild their MIDI partners.
bool IsScoreMidiSyncEnabled();
void EnableScoreMidiSync();
void SetScoreMidiSync(bool on);

// Sets the switch for the lifetime of the guard and restores the previous state on every
// path out of the scope (return, exception).
class CScoreMidiSyncScope {
 public:
  explicit CScoreMidiSyncScope(bool on);
  ~CScoreMidiSyncScope();
  CScoreMidiSyncScope(const CScoreMidiSyncScope&) = delete;
  CScoreMidiSyncScope& operator=(const CScoreMidiSyncScope&) = delete;

 private:
  bool m_previous;
};
