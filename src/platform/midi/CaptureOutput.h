/*
 * Appends each message under a lock in order of arrival, so that one thread can copy or clear the
 * list while others send.
 */
#pragma once
// An output that records the timed message stream: (clock ms, tick, port, message).
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/midi/EngineTypes.h"

namespace cant::midi {

class CaptureOutput : public IMidiOutput {
 public:
  struct Entry {
    double ms;
    int32_t tick;
    int32_t port;
    uint32_t message;
  };
  void Send(uint32_t message, int64_t dueUs, int32_t tick, int32_t port) override {
    std::lock_guard<std::mutex> g(m_lock);
    // The fraction is kept: a due time of 1500 us is stored as 1.5 ms.
    m_entries.push_back({static_cast<double>(dueUs) / 1000.0, tick, port, message});
  }
  // Returns a copy, which later calls to Send do not change.
  std::vector<Entry> Entries() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_entries;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_entries.clear();
  }

 private:
  mutable std::mutex m_lock;
  std::vector<Entry> m_entries;
};

}  // namespace cant::midi
