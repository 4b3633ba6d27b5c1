/*
 * Collects MIDI measures that need recalculating and handles them in one pass. Three containers
 * work together: m_pending lists measures whose systems are still to be expanded, m_queued holds
 * the sorted entries, and m_members maps a measure to its entry, which stops duplicates and shows
 * during a flush whether a measure is still queued.
 */
#include "midi/bridge/MidiUpdateQueue.h"

#include <algorithm>
#include <vector>

#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"

namespace {

int32_t SystemIndexOf(const CMidiMeasure* m) { return m->GetSystem() ? m->GetSystem()->GetIndex() : -1; }
int32_t TrackIndexOf(const CMidiMeasure* m) { return m->GetTrack() ? m->GetTrack()->GetGlobalIndex() : -1; }

}  // namespace

void CMidiUpdateQueue::Enqueue(CMidiMeasure* measure) {
  if (!measure || m_members.count(measure)) return;
  m_pending.push_front(measure);
  // The stored iterator lets Remove erase the entry even if the measure's system or track index
  // has changed since it was queued.
  m_members.emplace(measure, m_queued.insert({SystemIndexOf(measure), TrackIndexOf(measure), m_sequence++, measure}).first);
}

void CMidiUpdateQueue::Remove(CMidiMeasure* measure) {
  auto it = m_members.find(measure);
  if (it == m_members.end()) return;
  m_queued.erase(it->second);
  m_members.erase(it);
  m_pending.remove(measure);
}

void CMidiUpdateQueue::Flush(bool full) {
  if (m_queued.empty()) return;
  // Also queues the first measure of each affected system. That can add to m_pending, hence the
  // swap and the outer loop; it ends because Enqueue ignores measures that are already members.
  while (!m_pending.empty()) {
    std::list<CMidiMeasure*> taken;
    taken.swap(m_pending);
    for (CMidiMeasure* m : taken) {
      if (full) m->QueueUpdate(true);
      if (CMidiSystem* system = m->GetSystem())
        if (CMidiMeasure* first = system->GetFirstMeasure()) Enqueue(first);
    }
  }
  // Snapshot: recalculation must not see measures queued while it runs as part of this pass.
  std::vector<CMidiMeasure*> order;
  order.reserve(m_queued.size());
  for (const Entry& e : m_queued) order.push_back(e.measure);
  CMidiMeasure* front = order.front();
  if (CMidiTrack* track = front->GetTrack())
    if (CMidiPart* part = track->GetPart())
      if (CMidi* song = part->GetSong()) song->EnsureTempoEvent();
  // Start ticks are updated at most once per flush, at the first measure in order whose system has
  // no length of its own, and before that measure is recalculated.
  bool startsUpdated = false;
  for (CMidiMeasure* m : order) {
    if (!m_members.count(m)) continue;  // removed (deleted) while the flush ran
    CMidiSystem* system = m->GetSystem();
    if (!startsUpdated && system && !system->HasOwnLength()) {
      system->UpdateStartTicks();
      startsUpdated = true;
    }
    m->Recalculate(false);
  }
  // Note groups wait for a second pass, after the recalculation of the whole snapshot. Membership
  // is tested again because a measure may have been removed in between.
  if (full)
    for (CMidiMeasure* m : order)
      if (m_members.count(m)) m->ApplyNoteGroups();
  m_queued.clear();
  m_members.clear();
  m_pending.clear();
}

IMidiUpdateQueue* EnsureUpdateQueue(CMidiPart* part) {
  if (!part) return nullptr;
  // The part owns the queue, which is created on first request.
  if (!part->GetUpdateQueue()) part->AdoptUpdateQueue(std::make_unique<CMidiUpdateQueue>());
  return part->GetUpdateQueue();
}
