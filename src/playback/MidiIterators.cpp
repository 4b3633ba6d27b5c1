/*
 * Walks MIDI events in time order, for one track or for many merged, in notated or played order. A
 * seek parks a track iterator just short of a tick; the Next after it puts it on an event. Within
 * a bar it steps from event to event, and EnterNeighbour moves it to the next system that
 * Neighbour names. The flat iterator keeps its track iterators sorted by time, so the front one is
 * current: Next advances that one, puts it back in its place and copies the position of the new
 * front.
 */
#include "playback/MidiIterators.h"

#include <algorithm>
#include <climits>

#include "midi/events/MidiTrackEvent.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"

namespace {
PlayOrderProvider g_playOrderProvider = nullptr;
}

void SetPlayOrderProvider(PlayOrderProvider provider) { g_playOrderProvider = provider; }
// Null means notated order to the iterators. A flat iterator keeps the orders it has made, so
// installing another provider later does not change those.
IPlayOrder* CreatePartPlayOrder(CMidiPart* part) { return g_playOrderProvider && part ? g_playOrderProvider(part) : nullptr; }

// The scan breaks off at the first start above the tick, so the starts must ascend. With starts 0,
// 480 and 960, tick 479 gives 0, 480 gives 1, 5000 gives 2 and -1 gives -1. Of entries with equal
// starts the later one wins.
int32_t FindPlayOrderEntry(const IPlayOrder* order, int32_t tick) {
  if (!order) return -1;
  int32_t found = -1;
  const int32_t n = order->GetEntryCount();
  for (int32_t i = 0; i < n; ++i) {
    if (order->GetEntryStart(i) <= tick) found = i;
    else break;
  }
  return found;
}

// ---- CMidiEventPos ------------------------------------------------------------------------

bool CMidiEventPos::Set(CMidiTrackEvent* e, int32_t i) {
  // Without a holder, GetMeasure and GetTick fall back to the event's own measure.
  holder = nullptr;
  event = e;
  index = i;
  return e != nullptr;
}

void CMidiEventPos::SetInMeasure(CMidiTrackEvent* e, CMidiMeasure* measure, int32_t i) {
  event = e;
  index = i;
  // The holder is set only where it adds something: for an event borrowed from another bar, or for
  // no event at all, which makes the position a marker.
  holder = (e && e->GetMeasure() == measure) ? nullptr : measure;
}

CMidiMeasure* CMidiEventPos::GetMeasure() const {
  if (holder) return holder;
  return event ? event->GetMeasure() : nullptr;
}

int32_t CMidiEventPos::GetTick() const {
  // A borrowed event sounds in the holder's bar, so its time within the bar is added to the start
  // of that system. An event at 120 of its bar, held by a bar starting at 960, gives 1080. These
  // are notated ticks, unlike the played ones of CMidiTrackIterator::GetTime.
  CMidiSystem* system = holder ? holder->GetSystem() : nullptr;
  if (system && event) return AddTicks(system->GetStartTicks(), event->GetTime());
  if (system) return system->GetStartTicks();
  return event ? event->GetAbsoluteTime() : 0;
}

CMidiPart* CMidiEventPos::GetPart() const {
  CMidiMeasure* m = GetMeasure();
  return m ? m->GetPart() : nullptr;
}

// ---- CMidiTrackIterator -------------------------------------------------------------------

CMidiTrackIterator::CMidiTrackIterator(bool forward, CMidiTrack* track, IPlayOrder* order, bool owns)
    : m_track(track), m_order(order), m_ownsOrder(owns), m_forward(forward) {}

CMidiTrackIterator::~CMidiTrackIterator() {
  // The flat iterator passes false here, because the tracks of a part share one order.
  if (m_ownsOrder) delete m_order;
}

CMidiMeasure* CMidiTrackIterator::GetTrackMeasure(CMidiSystem* system) const {
  if (!system || !m_track) return nullptr;
  CMidiMeasure* own = system->GetMeasureOfTrack(m_track);
  // Goes back over a whole run of repeat bars, so the third bar of such a run still finds the bar
  // with the notes. If every bar back to the first is marked, the track's own measure is used.
  for (CMidiMeasure* m = own; m; m = m->GetPrevious())
    if (!m->GetRepeatFlag()) return m;
  return own;
}

int32_t CMidiTrackIterator::OffsetOf(CMidiSystem* system, int32_t index) const {
  if (m_order) return index >= 0 ? m_order->GetEntryStart(index) : 0;
  return system ? system->GetStartTicks() : 0;
}

// Names the system one step away without moving the iterator. With no current system it gives the
// first one forwards and the last one backwards, which is how a walk begins. False ends the walk,
// also when an entry has no system.
bool CMidiTrackIterator::Neighbour(bool forward, CMidiSystem*& system, int32_t& index, int32_t& offset) const {
  if (m_order) {
    const int32_t n = m_order->GetEntryCount();
    int32_t i = m_system ? m_index + (forward ? 1 : -1) : (forward ? 0 : n - 1);
    if (i < 0 || i >= n) return false;
    index = i;
    system = m_order->GetEntrySystem(i);
    offset = m_order->GetEntryStart(i);
    return system != nullptr;
  }
  CMidiPart* part = m_track ? m_track->GetPart() : nullptr;
  if (!part) return false;
  if (m_system) system = forward ? m_system->GetNext() : m_system->GetPrevious();
  else system = forward ? part->GetFirstSystem() : part->GetLastSystem();
  index = -1;
  offset = system ? system->GetStartTicks() : 0;
  return system != nullptr;
}

CMidiSystem* CMidiTrackIterator::GetAdjacentSystem() const {
  if (!m_system) return nullptr;
  if (m_order) {
    const int32_t i = m_index + (m_forward ? -1 : 1);
    return i >= 0 && i < m_order->GetEntryCount() ? m_order->GetEntrySystem(i) : nullptr;
  }
  return m_forward ? m_system->GetPrevious() : m_system->GetNext();
}

void CMidiTrackIterator::TakeCurrent() {
  CMidiMeasure* own = m_system ? m_system->GetMeasureOfTrack(m_track) : nullptr;
  // The position names the bar being played, while m_it may run through the events of an earlier
  // bar that this one repeats.
  m_pos.SetInMeasure(*m_it, own, 1);
}

// Puts the iterator in a bar but on no event. As m_hasEvent is false, the next Step leaves this
// bar instead of reading m_it, which may still belong to another list.
void CMidiTrackIterator::ParkIn(CMidiSystem* system, int32_t index, int32_t offset) {
  m_system = system;
  m_index = index;
  m_offset = offset;
  m_measure = GetTrackMeasure(system);
  m_hasEvent = false;
  m_marker = false;
  m_pos.Clear();
}

// Moves on until a bar gives something to report, passing over empty ones. Each pass parks in the
// bar it found, because Neighbour counts on from m_system and m_index.
bool CMidiTrackIterator::EnterNeighbour() {
  CMidiSystem* old = m_system;
  for (;;) {
    CMidiSystem* system = nullptr;
    int32_t index = -1, offset = 0;
    if (!Neighbour(m_forward, system, index, offset)) {
      // Clearing the system, the position and m_beforeStart together is what IsAtEnd and Step
      // recognise as the end.
      m_system = nullptr;
      m_measure = nullptr;
      m_hasEvent = false;
      m_marker = false;
      m_offset = 0;
      m_pos.Clear();
      m_beforeStart = false;
      return false;
    }
    // It is a jump when the system reached is not the notated neighbour of the one left. Going
    // from bar 4 back to bar 1 is a jump, from bar 4 to bar 5 is not. The first bar entered from
    // no system never counts as one.
    const bool jump = old && (m_forward ? old->GetNext() : old->GetPrevious()) != system;
    ParkIn(system, index, offset);
    m_jump = jump;
    const bool empty = !m_measure || m_measure->GetEvents().empty();
    if (jump) {
      // A marker at the start of the bar reached by the jump, even when the bar is empty.
      m_marker = true;
      m_pos.holder = system->GetMeasureOfTrack(m_track);
      if (!m_pos.holder) m_pos.holder = m_measure;
      if (!empty) {
        // The first event is only made ready here. Step finds the marker set, clears it and then
        // takes this event without advancing, so it is not lost behind the marker.
        m_it = m_forward ? m_measure->GetEvents().begin() : std::prev(m_measure->GetEvents().end());
        m_hasEvent = true;
      }
      if (m_pos.holder) return true;
    }
    if (!empty) {
      m_it = m_forward ? m_measure->GetEvents().begin() : std::prev(m_measure->GetEvents().end());
      m_hasEvent = true;
      TakeCurrent();
      return true;
    }
    // An empty bar that was passed over becomes the bar left, so the next jump test compares true
    // neighbours.
    old = system;
  }
}

bool CMidiTrackIterator::Step() {
  const bool wasBefore = m_beforeStart;
  m_beforeStart = false;
  if (!m_system) {
    if (!wasBefore && !m_marker) return false;  // at the end
    return EnterNeighbour();
  }
  if (m_marker) {
    m_marker = false;
    if (m_hasEvent) {
      TakeCurrent();
      return true;
    }
    return EnterNeighbour();
  }
  // Parked in an empty bar, or in the bar next to the target by a seek: there is no event to step
  // from.
  if (!m_hasEvent) return EnterNeighbour();
  const auto& events = m_measure->GetEvents();
  if (m_forward) {
    ++m_it;
    if (m_it == events.end()) return EnterNeighbour();
  } else {
    // Going backwards, the start must be tested before the decrement, since an iterator at begin()
    // must not be decremented.
    if (m_it == events.begin()) return EnterNeighbour();
    --m_it;
  }
  TakeCurrent();
  return true;
}

bool CMidiTrackIterator::Next() {
  if (IsAtEnd()) return false;
  return Step();
}

// Takes a played tick when there is a play order, otherwise a notated one. The next step then
// gives the first event at or after the tick forwards, or the last one before it backwards.
void CMidiTrackIterator::Seek(int32_t kind, int32_t tick) {
  m_beforeStart = true;
  m_jump = false;
  m_marker = false;
  m_hasEvent = false;
  m_pos.Clear();
  CMidiSystem* system = nullptr;
  int32_t index = -1;
  // Backwards the tick itself is excluded. Tick 960 on a bar line therefore looks up 959 and lands
  // in the bar that ends there.
  const int32_t t = m_forward ? tick : tick - 1;
  if (m_order) {
    index = FindPlayOrderEntry(m_order, t);
    if (index >= 0) system = m_order->GetEntrySystem(index);
  } else if (CMidiPart* part = m_track ? m_track->GetPart() : nullptr) {
    system = part->FindSystemAt(t, false);
    // A system that starts after the tick does not contain it, so it is dropped.
    if (system && t < system->GetStartTicks()) system = nullptr;
  }
  if (!system) {
    m_system = nullptr;
    m_measure = nullptr;
    m_index = -1;
    m_offset = 0;
    if (!m_forward) m_beforeStart = true;
    return;
  }
  ParkIn(system, index, OffsetOf(system, index));
  SeekInSystem(kind, tick - m_offset);
}

// Here the tick counts from the start of the bar. The iterator is placed one event short of the
// target, because Step advances before it takes an event. With events at 0, 240 and 480 and tick
// 240, forwards parks on 0 and then steps to 240; backwards parks on 240 and then steps to 0.
void CMidiTrackIterator::SeekInSystem(int32_t kind, int32_t tick) {
  m_hasEvent = false;
  m_pos.Clear();
  if (!m_measure || m_measure->GetEvents().empty()) return;  // parked in an empty bar
  const auto& events = m_measure->GetEvents();
  if (m_forward) {
    auto found = events.end();
    // No early exit: the last match in list order counts, so the following step passes every event
    // that is before the tick.
    for (auto it = events.begin(); it != events.end(); ++it)
      if ((*it)->GetTimeOfMode(kind) < tick) found = it;
    if (found != events.end()) {
      m_it = found;
      m_hasEvent = true;
      TakeCurrent();
      return;
    }
  } else {
    for (auto it = events.begin(); it != events.end(); ++it)
      if ((*it)->GetTimeOfMode(kind) >= tick) {
        m_it = it;
        m_hasEvent = true;
        TakeCurrent();
        return;
      }
  }
  // Nothing on this side of the tick here: park at the far end of the neighbouring system
  // against the direction, so that the next step enters this one.
  CMidiSystem* system = nullptr;
  int32_t index = -1, offset = 0;
  // The direction is turned around for Neighbour only. With no bar on that side the system becomes
  // null, and the next step enters from the very start of the walk.
  const bool saved = m_forward;
  if (Neighbour(!saved, system, index, offset)) {
    ParkIn(system, index, offset);
  } else {
    m_system = nullptr;
    m_measure = nullptr;
    m_index = -1;
    m_offset = 0;
  }
}

void CMidiTrackIterator::Reset(bool forward, int32_t kind, int32_t tick) {
  m_forward = forward;
  Seek(kind, tick);
}

// Seeks by notated tick even when a play order is used, so a bar played several times is found at
// its first playing.
void CMidiTrackIterator::SeekBar(int32_t kind, int32_t tick) {
  m_beforeStart = true;
  m_jump = false;
  m_marker = false;
  m_hasEvent = false;
  m_pos.Clear();
  CMidiPart* part = m_track ? m_track->GetPart() : nullptr;
  CMidiSystem* system = part ? part->FindSystemAt(tick, false) : nullptr;
  if (!system) {
    m_system = nullptr;
    m_measure = nullptr;
    return;
  }
  int32_t index = -1;
  int32_t offset = system->GetStartTicks();
  if (m_order) {
    // The first entry of that bar column; else the nearest column that is played.
    const int32_t n = m_order->GetEntryCount();
    const int32_t column = part->GetSystemIndex(system);
    int32_t best = -1, bestDistance = INT_MAX;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t c = part->GetSystemIndex(m_order->GetEntrySystem(i));
      const int32_t d = m_forward ? c - column : column - c;
      // Only columns at or beyond the wanted one in the walking direction count, and the strict
      // comparison keeps the earliest entry. For played columns 0, 1, 0, 1, 3, column 1 gives
      // entry 1, and column 2 forwards gives entry 4.
      if (d >= 0 && d < bestDistance) {
        best = i;
        bestDistance = d;
      }
    }
    if (best >= 0) {
      index = best;
      system = m_order->GetEntrySystem(best);
      offset = m_order->GetEntryStart(best);
    }
  }
  // The tick is notated, so the notated start is subtracted, not the played offset. If a later
  // column was chosen the result is negative, and the walk begins at the first event of that bar.
  const int32_t notatedStart = system->GetStartTicks();
  ParkIn(system, index, offset);
  SeekInSystem(kind, tick - notatedStart);
}

void CMidiTrackIterator::ResetToBar(bool forward, int32_t kind, int32_t tick) {
  m_forward = forward;
  SeekBar(kind, tick);
}

// Turning around swaps the two ends: before the start becomes at the end, and the reverse. Between
// them the position stays, and the next step goes the other way.
void CMidiTrackIterator::SetForward(bool forward) {
  if (forward == m_forward) return;
  if (m_beforeStart && !m_system) {
    m_beforeStart = false;
    m_pos.Clear();
  } else if (IsAtEnd()) {
    m_beforeStart = true;
    m_pos.Clear();
  }
  m_forward = forward;
}

int32_t CMidiTrackIterator::GetTime(int32_t kind) const {
  // The extreme values make the flat iterator sort tracks that have not started first and finished
  // ones last, in either direction.
  if (m_beforeStart) return m_forward ? INT32_MIN : INT32_MAX;
  if (IsAtEnd()) return m_forward ? INT32_MAX : INT32_MIN;
  // A marker has no event time, so it takes the edge of the bar where the walk enters: the start
  // forwards, the end backwards.
  if (!m_pos.event) return m_forward ? m_offset : AddTicks(m_offset, m_system ? m_system->GetLengthTicks() : 0);
  return AddTicks(m_offset, m_pos.event->GetTimeOfMode(kind));
}

// ---- CMidiFlatIterator --------------------------------------------------------------------

CMidiFlatIterator::CMidiFlatIterator(bool forward, CMidi* midi, bool usePlayOrders)
    : m_ownsOrders(true), m_usePlayOrders(usePlayOrders), m_forward(forward) {
  if (!midi) return;
  for (int32_t p = 0; p < midi->GetPartCount(); ++p) {
    CMidiPart* part = midi->GetPart(p);
    IPlayOrder* order = usePlayOrders ? CreatePartPlayOrder(part) : nullptr;
    // Null orders are stored too, so that the index in m_orders stays the part index.
    m_orders.push_back(order);
    for (int32_t t = 0; t < part->GetTrackCount(); ++t)
      m_tracks.push_back(new CMidiTrackIterator(forward, part->GetTrack(static_cast<size_t>(t)), order, false));
  }
}

CMidiFlatIterator::CMidiFlatIterator(bool forward, CMidiPart* part, IPlayOrder* order, bool owns)
    : m_ownsOrders(owns), m_usePlayOrders(order != nullptr), m_forward(forward) {
  if (!part) return;
  // Pads with nulls up to the part's own index: part 2 gives null, null, order, and
  // GetPartOrder(2) finds it.
  m_orders.assign(static_cast<size_t>(part->GetPartIndex()) + 1, nullptr);
  m_orders.back() = order;
  for (int32_t t = 0; t < part->GetTrackCount(); ++t)
    m_tracks.push_back(new CMidiTrackIterator(forward, part->GetTrack(static_cast<size_t>(t)), order, false));
}

CMidiFlatIterator::~CMidiFlatIterator() {
  for (auto* t : m_tracks) delete t;
  if (m_ownsOrders)
    for (auto* o : m_orders) delete o;
}

IPlayOrder* CMidiFlatIterator::GetPartOrder(int32_t partIndex) const {
  return partIndex >= 0 && static_cast<size_t>(partIndex) < m_orders.size() ? m_orders[static_cast<size_t>(partIndex)]
                                                                           : nullptr;
}

// Equal times need a fixed order. Within one part, the bar reached first in the walking direction
// goes first, so an event at the very end of a bar stays ahead of the next bar's start. Then
// markers go before events, and last the lower global track index wins, in both directions.
bool CMidiFlatIterator::IsBefore(const CMidiTrackIterator* a, const CMidiTrackIterator* b) const {
  const int32_t ta = a->GetTime(m_kind), tb = b->GetTime(m_kind);
  if (ta != tb) return m_forward ? ta < tb : ta > tb;
  CMidiPart* pa = a->GetTrack() ? a->GetTrack()->GetPart() : nullptr;
  CMidiPart* pb = b->GetTrack() ? b->GetTrack()->GetPart() : nullptr;
  if (a->IsValid() && b->IsValid() && pa && pa == pb) {
    int32_t ia, ib;
    if (a->GetPlayOrder() || b->GetPlayOrder()) {
      ia = a->GetPlayOrderIndex();
      ib = b->GetPlayOrderIndex();
    } else {
      ia = a->GetSystem() ? pa->GetSystemIndex(a->GetSystem()) : -1;
      ib = b->GetSystem() ? pb->GetSystemIndex(b->GetSystem()) : -1;
    }
    if (ia != ib) return m_forward ? ia < ib : ia > ib;
    const bool ma = !a->GetPosition().event, mb = !b->GetPosition().event;
    if (ma != mb) return ma;
  }
  const int32_t ga = a->GetTrack() ? a->GetTrack()->GetGlobalIndex() : 0;
  const int32_t gb = b->GetTrack() ? b->GetTrack()->GetGlobalIndex() : 0;
  return ga < gb;
}

void CMidiFlatIterator::Sort() {
  std::stable_sort(m_tracks.begin(), m_tracks.end(),
                   [this](const CMidiTrackIterator* a, const CMidiTrackIterator* b) { return IsBefore(a, b); });
}

// Needs the other tracks to be sorted already, as only the moved one is placed by binary search.
// It goes behind those that compare equal.
void CMidiFlatIterator::Reinsert(size_t from) {
  CMidiTrackIterator* moved = m_tracks[from];
  m_tracks.erase(m_tracks.begin() + static_cast<std::ptrdiff_t>(from));
  auto at = std::upper_bound(m_tracks.begin(), m_tracks.end(), moved,
                             [this](const CMidiTrackIterator* a, const CMidiTrackIterator* b) { return IsBefore(a, b); });
  m_tracks.insert(at, moved);
}

void CMidiFlatIterator::CopyHead() {
  if (m_tracks.empty()) m_pos.Clear();
  else m_pos = m_tracks.front()->GetPosition();
}

CMidiTrackIterator* CMidiFlatIterator::GetCurrent() const { return m_tracks.empty() ? nullptr : m_tracks.front(); }

void CMidiFlatIterator::Seek(int32_t kind, int32_t tick) {
  m_kind = kind;
  for (auto* t : m_tracks) t->Seek(kind, tick);
  Sort();
  CopyHead();
}

void CMidiFlatIterator::Reset(bool forward, int32_t kind, int32_t tick) {
  m_forward = forward;
  m_kind = kind;
  for (auto* t : m_tracks) t->Reset(forward, kind, tick);
  Sort();
  CopyHead();
}

void CMidiFlatIterator::SeekBar(int32_t kind, int32_t tick) {
  m_kind = kind;
  for (auto* t : m_tracks) t->SeekBar(kind, tick);
  Sort();
  CopyHead();
}

bool CMidiFlatIterator::Next() {
  if (m_tracks.empty()) {
    m_pos.Clear();
    return false;
  }
  // After a seek each track is still before its start and sorts to the front, so the first call
  // steps all of them before it can tell which is earliest. With three tracks that is three steps;
  // later calls take one.
  do {
    m_tracks.front()->Next();
    Reinsert(0);
  } while (m_tracks.front()->IsBeforeStart());
  CopyHead();
  return !m_tracks.front()->IsAtEnd();
}

CMidiSystem* CMidiFlatIterator::GetSystem() const { return m_tracks.empty() ? nullptr : m_tracks.front()->GetSystem(); }

int32_t CMidiFlatIterator::GetTime(int32_t kind) const {
  if (m_tracks.empty()) return m_forward ? INT32_MAX : INT32_MIN;
  return m_tracks.front()->GetTime(kind);
}

bool CMidiFlatIterator::IsBeforeStart() const { return !m_tracks.empty() && m_tracks.front()->IsBeforeStart(); }
bool CMidiFlatIterator::IsAtEnd() const { return m_tracks.empty() || m_tracks.front()->IsAtEnd(); }

void CMidiFlatIterator::SetForward(bool forward) {
  if (forward == m_forward) return;
  m_forward = forward;
  for (size_t i = 0; i < m_tracks.size(); ++i) {
    m_tracks[i]->SetForward(forward);
    // The front track stays on the current event. The others stand on events still to come in the
    // old direction, so one step takes them back across the current time. With the front at 100
    // and another track at 120 whose previous event is at 80, turning back gives 100, then 80.
    if (i > 0) m_tracks[i]->Next();
  }
  // Compares time only and relies on the stable sort, so the current track stays ahead of others
  // at the same time.
  std::stable_sort(m_tracks.begin(), m_tracks.end(), [forward](const CMidiTrackIterator* a, const CMidiTrackIterator* b) {
    return forward ? a->GetNotatedTime() < b->GetNotatedTime() : a->GetNotatedTime() > b->GetNotatedTime();
  });
  CopyHead();
}

// Needed after the set of tracks changes: a track just added is still before its start and sorts
// first, so one step puts it on an event.
void CMidiFlatIterator::StepIfHeadInvalid() {
  if (!m_tracks.empty() && !m_tracks.front()->IsValid()) {
    m_tracks.front()->Next();
    Reinsert(0);
  }
  CopyHead();
}

void CMidiFlatIterator::AddTrack(CMidiTrack* track) {
  if (!track || !track->GetPart()) return;
  const int32_t p = track->GetPart()->GetPartIndex();
  if (p >= 0 && static_cast<size_t>(p) >= m_orders.size()) m_orders.resize(static_cast<size_t>(p) + 1, nullptr);
  if (m_usePlayOrders && p >= 0 && !m_orders[static_cast<size_t>(p)])
    m_orders[static_cast<size_t>(p)] = CreatePartPlayOrder(track->GetPart());
  // Read before the new track joins, which could change the front. A walk not yet begun, or
  // finished, gives an extreme value, and the new track then seeks to 0.
  const int32_t now = GetNotatedTime();
  auto* it = new CMidiTrackIterator(m_forward, track, p >= 0 ? m_orders[static_cast<size_t>(p)] : nullptr, false);
  it->Seek(m_kind, now == INT32_MIN || now == INT32_MAX ? 0 : now);
  m_tracks.push_back(it);
  Sort();
  StepIfHeadInvalid();
}

// The part's play order stays in m_orders, since other tracks of the part may still use it.
void CMidiFlatIterator::RemoveTrack(CMidiTrack* track) {
  auto it = std::find_if(m_tracks.begin(), m_tracks.end(), [track](auto* t) { return t->GetTrack() == track; });
  if (it == m_tracks.end()) return;
  delete *it;
  m_tracks.erase(it);
  Sort();
  StepIfHeadInvalid();
}

// Tracks standing on the event are moved off it. Next steps on from m_it, so the event's place in
// its list must still be valid when this is called.
void CMidiFlatIterator::OnEventRemoved(CMidiTrackEvent* event) {
  for (auto* t : m_tracks)
    if (t->GetPosition().event == event) t->Next();
  Sort();
  StepIfHeadInvalid();
}
