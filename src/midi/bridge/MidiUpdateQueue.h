#pragma once
// The per-part queue of MIDI measures whose score partners changed. A flush recalculates
// them in a fixed order: by bar column, and within a column from the highest track down to
// the conductor track.
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <unordered_map>

#include "midi/model/MidiPart.h"

class CMidiUpdateQueue : public IMidiUpdateQueue {
 public:
  CMidiUpdateQueue() = default;
  ~CMidiUpdateQueue() override = default;

  void Enqueue(CMidiMeasure* measure) override;
  void Remove(CMidiMeasure* measure) override;
  void Flush(bool full) override;

  // A queued measure with its place in the order, taken when it was queued: bar column,
  // then track from the highest down, then the order of queueing.
  struct Entry {
    int32_t system;
    int32_t track;
    uint64_t sequence;
    CMidiMeasure* measure;
  };
  struct EntryOrder {
    bool operator()(const Entry& a, const Entry& b) const {
      if (a.system != b.system) return a.system < b.system;
      if (a.track != b.track) return a.track > b.track;
      return a.sequence < b.sequence;
    }
  };
  using Queue = std::set<Entry, EntryOrder>;

  const Queue& GetQueued() const { return m_queued; }
  const std::list<CMidiMeasure*>& GetPending() const { return m_pending; }

 private:
  Queue m_queued;                      // each measure once
  std::list<CMidiMeasure*> m_pending;  // queued and not yet expanded, newest first
  std::unordered_map<CMidiMeasure*, Queue::iterator> m_members;  // the measures of m_queued
  uint64_t m_sequence = 0;
};

// Gives the part its own update queue (kept for the part's lifetime) unless it has one.
IMidiUpdateQueue* EnsureUpdateQueue(CMidiPart* part);
