/*
 * One process-wide atomic flag, off until it is set; the guard swaps its value in and puts the
 * earlier one back, so nested guards unwind in order.
 */
#include "midi/bridge/ScoreMidiSync.h"

#include <atomic>

namespace {
std::atomic<bool>& SyncSwitch() {
  static std::atomic<bool> on{false};
  return on;
}
}  // namespace

bool IsScoreMidiSyncEnabled() { return SyncSwitch().load(); }
void EnableScoreMidiSync() { SyncSwitch().store(true); }
void SetScoreMidiSync(bool on) { SyncSwitch().store(on); }

CScoreMidiSyncScope::CScoreMidiSyncScope(bool on) : m_previous(SyncSwitch().exchange(on)) {}
CScoreMidiSyncScope::~CScoreMidiSyncScope() { SyncSwitch().store(m_previous); }
