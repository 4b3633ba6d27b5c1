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

// True when `a` is recalculated before `b`.
bool SortsBefore(const CMidiMeasure* a, const CMidiMeasure* b) {
  const int32_t sa = SystemIndexOf(a), sb = SystemIndexOf(b);
  if (sa != sb) return sa < sb;
  return TrackIndexOf(a) > TrackIndexOf(b);
}

}  // namespace

void CMidiUpdateQueue::Enqueue(CMidiMeasure* measure) {
  if (!measure || !m_members.insert(measure).second) return;
  m_pending.push_front(measure);
  auto at = m_queued.begin();
  while (at != m_queued.end() && !SortsBefore(measure, *at)) ++at;
  m_queued.insert(at, measure);
}

void CMidiUpdateQueue::Remove(CMidiMeasure* measure) {
  if (m_members.erase(measure) == 0) return;
  m_queued.remove(measure);
  m_pending.remove(measure);
}

void CMidiUpdateQueue::Flush(bool full) {
  if (m_queued.empty()) return;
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
  const std::vector<CMidiMeasure*> order(m_queued.begin(), m_queued.end());
  CMidiMeasure* front = order.front();
  if (CMidiTrack* track = front->GetTrack())
    if (CMidiPart* part = track->GetPart())
      if (CMidi* song = part->GetSong()) song->EnsureTempoEvent();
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
  if (full)
    for (CMidiMeasure* m : order)
      if (m_members.count(m)) m->ApplyNoteGroups();
  m_queued.clear();
  m_members.clear();
  m_pending.clear();
}

IMidiUpdateQueue* EnsureUpdateQueue(CMidiPart* part) {
  if (!part) return nullptr;
  if (!part->GetUpdateQueue()) part->AdoptUpdateQueue(std::make_unique<CMidiUpdateQueue>());
  return part->GetUpdateQueue();
}
