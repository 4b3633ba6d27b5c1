#pragma once
// The timing side of the instrument player's render engine: the engine timer, which asks
// for one block per render period on the engine's clock, and the event queue, whose short
// messages the next block hands to the plug-ins at frames after the block's time stamp.
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace cant::vst {

constexpr uint32_t kSampleRate = 44100;
constexpr uint32_t kMaxBlockFrames = 4410;

// Ticks every few milliseconds and decides when a render period has passed. Times are the
// engine clock's milliseconds (unsigned, wrapping).
class CPlayerEngineTimer {
 public:
  // False when the period is below the clock's minimum period.
  bool Start(uint32_t periodMs, uint32_t nowMs, uint32_t minimumPeriodMs = 1);
  void Stop() { m_period = 0; }
  bool IsRunning() const { return m_period != 0; }
  uint32_t GetPeriod() const { return m_period; }
  // The interval between ticks: a tenth of the period, at least the minimum period.
  uint32_t GetTickDelay() const { return m_tickDelay; }
  uint32_t GetCarry() const { return m_carry; }
  // One tick at `nowMs`: the frames of the block to render when a period has passed
  // (elapsed time and the carried overshoot above the period), else none.
  std::optional<uint32_t> OnTick(uint32_t nowMs);

 private:
  uint32_t m_period = 0;
  uint32_t m_tickDelay = 0;
  uint32_t m_lastFire = 0;
  uint32_t m_carry = 0;
};

// The short messages waiting for the next block, each with its arrival time (ms).
class CEngineEventQueue {
 public:
  static constexpr size_t kCapacity = 1000;
  // False when the queue is full.
  bool Queue(uint32_t message, uint32_t timeMs);
  size_t GetCount() const;
  // The events waiting now, each with its frame in a block of `frames` stamped `blockMs`:
  // (arrival - stamp) x 44 frames, an event that arrived before the stamp (or past the
  // block) on the block's last frame. They stay queued until Remove.
  std::vector<std::pair<uint32_t, uint32_t>> Take(uint32_t blockMs, uint32_t frames) const;
  // Removes the first `count` events (those a block has taken).
  void Remove(size_t count);

 private:
  mutable std::mutex m_lock;
  std::vector<std::pair<uint32_t, uint32_t>> m_events;  // message, arrival
};

}  // namespace cant::vst
