/*
 * Paces render blocks on a wrapping millisecond clock and holds short messages until a block picks
 * them up. OnTick yields a frame count once more than a period has passed and carries the excess
 * over. Take only copies the messages, so Remove must follow with the same count.
 */
#include "playback/vst/PlayerEngine.h"

#include <algorithm>

namespace cant::vst {

bool CPlayerEngineTimer::Start(uint32_t periodMs, uint32_t nowMs, uint32_t minimumPeriodMs) {
  if (periodMs == 0 || periodMs < minimumPeriodMs) return false;
  m_period = periodMs;
  m_tickDelay = std::max(periodMs / 10, minimumPeriodMs);
  m_lastFire = nowMs;
  m_carry = 0;
  return true;
}

std::optional<uint32_t> CPlayerEngineTimer::OnTick(uint32_t nowMs) {
  if (m_period == 0) return std::nullopt;
  uint32_t elapsed = nowMs - m_lastFire;
  if (nowMs < elapsed) {
    // The clock wrapped.
    m_lastFire = 0;
    elapsed = nowMs;
  }
  // With a 20 ms period, 22 ms elapsed yields 882 frames and carries 2, so the next block is due
  // after more than 18 ms.
  if (elapsed + m_carry <= m_period) return std::nullopt;
  m_lastFire = nowMs;
  m_carry = elapsed + m_carry - m_period;
  return static_cast<uint32_t>(uint64_t{m_period} * kSampleRate / 1000);
}

bool CEngineEventQueue::Queue(uint32_t message, uint32_t timeMs) {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_events.size() >= kCapacity) return false;
  m_events.emplace_back(message, timeMs);
  return true;
}

size_t CEngineEventQueue::GetCount() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_events.size();
}

std::vector<std::pair<uint32_t, uint32_t>> CEngineEventQueue::Take(uint32_t blockMs, uint32_t frames) const {
  // Copied under the lock: the player appends from other threads.
  std::vector<std::pair<uint32_t, uint32_t>> events;
  {
    std::lock_guard<std::mutex> g(m_lock);
    events = m_events;
  }
  for (auto& [message, time] : events) {
    // An arrival 5 ms after the stamp lands on frame 220; one just before it wraps to a huge
    // delta, which the clamp catches.
    uint32_t delta = (time - blockMs) * 44u;
    if (frames > 0 && delta >= frames) delta = frames - 1;
    time = delta;
  }
  return events;
}

void CEngineEventQueue::Remove(size_t count) {
  std::lock_guard<std::mutex> g(m_lock);
  m_events.erase(m_events.begin(), m_events.begin() + static_cast<std::ptrdiff_t>(std::min(count, m_events.size())));
}

}  // namespace cant::vst
