#pragma once
// The per-part queue of MIDI measures whose score partners changed. A flush recalculates
// them in a fixed order: by bar column, and within a column from the highest track down to
// the conductor track.
#include <list>
#include <memory>
#include <unordered_set>

#include "midi/model/MidiPart.h"

class CMidiUpdateQueue : public IMidiUpdateQueue {
 public:
  CMidiUpdateQueue() = default;
  ~CMidiUpdateQueue() override = default;

  void Enqueue(CMidiMeasure* measure) override;
  void Remove(CMidiMeasure* measure) override;
  void Flush(bool full) override;

  const std::list<CMidiMeasure*>& GetQueued() const { return m_queued; }
  const std::list<CMidiMeasure*>& GetPending() const { return m_pending; }

 private:
  std::list<CMidiMeasure*> m_queued;   // sorted, each measure once
  std::list<CMidiMeasure*> m_pending;  // queued and not yet expanded, newest first
  std::unordered_set<CMidiMeasure*> m_members;  // the measures of m_queued
};

// Gives the part its own update queue (kept for the part's lifetime) unless it has one.
IMidiUpdateQueue* EnsureUpdateQueue(CMidiPart* part);
