// Start times of a measure's vertical events from the running ends of its four voices,
// grace-note timing, the rhythm check and the conversions between positions, durations and
// times.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

#include "base/PropertiesOwner.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiTrack.h"
#include "score/model/DurationChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"

namespace {
constexpr uint32_t kVert = ruz::MakeTag("vert");
constexpr int32_t kVoices = CVerticalEventChunk::kVoiceSlots;

// The chunk's own flag, not its tag: the passes read no other field of that part of a chunk.
bool IsRest(const CDurationChunk* chunk) { return chunk->IsRest(); }
// Breve, whole and half rests: they fill their voice up to the bar's length at most.
bool IsLongRest(const CDurationChunk* chunk) {
  const int32_t code = chunk->GetDurationCode();
  return IsRest(chunk) && code >= 1 && code <= 3;
}
int64_t Notated(const CDurationChunk* chunk) { return chunk->GetDuration(true); }
}  // namespace

void CMeasure::ResetEventTiming(CVerticalEventChunk* event) {
  event->SetGraceReduction(0);
  for (int32_t v = 0; v < kVoices; ++v)
    if (CDurationChunk* d = event->GetVoiceChunk(v)) d->SetGraceReduction(0);
}

namespace {
// One vertical event as the timing passes read it: its voices and their notated durations,
// taken once per pass.
struct TimedEvent {
  // Left unset: the collecting pass writes every field.
  TimedEvent() {}
  CVerticalEventChunk* event;
  CDurationChunk* voices[kVoices];
  int64_t notated[kVoices];
  bool grace;
};

// Appends the events of `chunks` from index `begin` on. With `resetGrace`, the events' and
// their voices' grace reductions are cleared on the way (each chunk is read once per pass; the
// notated lengths do not depend on the reductions).
void CollectTimedEvents(const std::vector<CMeasureChunk*>& chunks, std::vector<TimedEvent>& out,
                        bool resetGrace = false, size_t begin = 0) {
  CMeasureChunk* const* const stop = chunks.data() + chunks.size();
  for (CMeasureChunk* const* at = chunks.data() + begin; at != stop; ++at) {
    CMeasureChunk* chunk = *at;
    if (chunk->GetTag() != kVert) continue;
    auto* event = static_cast<CVerticalEventChunk*>(chunk);
    TimedEvent& t = out.emplace_back();
    t.event = event;
    t.grace = event->IsGrace();
    if (resetGrace) event->SetGraceReduction(0);
    for (int32_t v = 0; v < kVoices; ++v) {
      CDurationChunk* d = event->GetVoiceChunk(v);
      t.voices[v] = d;
      // Grace events are timed by their own passes: no pass here reads their lengths.
      t.notated[v] = d && !t.grace ? Notated(d) : 0;
      if (d && resetGrace) d->SetGraceReduction(0);
    }
  }
}

// What the start-time walk carries from one event to the next: the running end of each voice,
// and the index of the last event that held a value shorter than a half rest (-1: none).
struct RunningEnds {
  int64_t end[kVoices] = {0, 0, 0, 0};
  int64_t previous = -1;
};

}  // namespace

// The events the last timing pass of a batch read and the running ends after each of them.
struct MeasureBatchTimes {
  std::vector<TimedEvent> events;
  std::vector<RunningEnds> after;
  int64_t barLength = 0;
  // The lists hold a pass's result; a grace event was among the events (grace passes change
  // the times and reductions of other events: the next pass reads everything again).
  bool timed = false;
  bool anyGrace = false;
};

namespace {

// The lists the timing passes of a thread reuse, so that no pass allocates once they have
// grown. The slot is plain data, readable on its thread at any time; the lists it points to
// are freed when the thread's destructors run (for the main thread, at exit, before the static
// destructors), and a pass after that (a score taken apart by a static destructor) works on
// lists of its own.
struct ThreadLists {
  std::vector<TimedEvent>* events;
  std::vector<CVerticalEventChunk*>* following;
  MeasureBatchTimes* spare;  // a batch's lists, kept for the next batch
  bool gone;
};
thread_local constinit ThreadLists t_lists{nullptr, nullptr, nullptr, false};

struct ThreadListsOwner {
  ~ThreadListsOwner() {
    delete t_lists.events;
    delete t_lists.following;
    delete t_lists.spare;
    t_lists = {nullptr, nullptr, nullptr, true};
  }
};

// False once the thread's destructors have run; registers the owner on first use.
bool ThreadListsLive() {
  if (t_lists.gone) return false;
  thread_local ThreadListsOwner owner;
  (void)owner;
  return true;
}

// (A list in its slot is live: the owner empties the slots as it goes.)
template <typename T>
std::vector<T>* ThreadList(std::vector<T>*& slot) {
  if (slot) return slot;
  if (!ThreadListsLive()) return nullptr;
  slot = new std::vector<T>;
  return slot;
}

MeasureBatchTimes* TakeBatchTimes() {
  if (ThreadListsLive() && t_lists.spare) return std::exchange(t_lists.spare, nullptr);
  return new MeasureBatchTimes;
}

// Keeps the events of the last pass up to the first one at `from` or the first that is not
// where that pass found it, and reads the events from there on again; answers how many it kept.
size_t CollectEventsFrom(const std::vector<CMeasureChunk*>& chunks, MeasureBatchTimes& kept, int32_t from) {
  size_t index = 0, same = 0;
  for (; index < chunks.size(); ++index) {
    const CMeasureChunk* chunk = chunks[index];
    if (chunk->GetTag() != kVert) continue;
    if (chunk->GetPosition() >= from || same == kept.events.size() || kept.events[same].event != chunk) break;
    ++same;
  }
  kept.events.resize(same);
  kept.after.resize(same);
  CollectTimedEvents(chunks, kept.events, true, index);
  return same;
}

void KeepEnds(std::vector<RunningEnds>& after, const int64_t (&end)[kVoices], int64_t previous) {
  RunningEnds& r = after.emplace_back();
  std::copy(std::begin(end), std::end(end), r.end);
  r.previous = previous;
}

// The start times of events[first..], from the running ends `run` the events before them
// left (updated to those after the last event); with `after`, the running ends after each event
// are appended to it. Answers whether a grace event was among them.
template <bool Keep>
bool WalkStartTimes(const std::vector<TimedEvent>& events, size_t first, int64_t barLength, RunningEnds& run,
                    std::vector<RunningEnds>* after) {
  int64_t end[kVoices] = {run.end[0], run.end[1], run.end[2], run.end[3]};
  const TimedEvent* previous = run.previous >= 0 ? &events[static_cast<size_t>(run.previous)] : nullptr;
  const TimedEvent* const base = events.data();
  bool anyGrace = false;
  const TimedEvent* const stop = events.data() + events.size();
  for (const TimedEvent* at = events.data() + first; at != stop; ++at) {
    const TimedEvent& e = *at;
    if (e.grace) {
      anyGrace = true;
      if constexpr (Keep) KeepEnds(*after, end, previous ? previous - base : -1);
      continue;
    }
    int64_t start = 0;
    bool anyVoice = false, anyShort = false;
    int32_t lastLong = -1;
    for (int32_t v = 0; v < kVoices; ++v) {
      if (!e.voices[v]) continue;
      anyVoice = true;
      start = std::max(start, end[v]);
      if (IsLongRest(e.voices[v]))
        lastLong = v;
      else
        anyShort = true;
    }
    if (previous && previous->event->GetTime() >= start) {
      // An event never starts before the earliest end among the previous event's voices.
      int64_t earliest = INT64_MAX;
      for (int32_t v = 0; v < kVoices; ++v)
        if (previous->voices[v]) earliest = std::min(earliest, previous->event->GetTime() + previous->notated[v]);
      if (earliest != INT64_MAX && start < earliest) start = earliest;
    }
    const int64_t time = anyVoice && !anyShort ? end[lastLong] : start;
    e.event->SetTime(static_cast<int32_t>(time));
    for (int32_t v = 0; v < kVoices; ++v) {
      CDurationChunk* d = e.voices[v];
      if (!d) continue;
      if (IsLongRest(d))
        end[v] += std::min(e.notated[v], barLength);
      else
        end[v] = start + e.notated[v];
    }
    if (anyShort) previous = &e;
    if constexpr (Keep) KeepEnds(*after, end, previous ? previous - base : -1);
  }
  std::copy(std::begin(end), std::end(end), run.end);
  run.previous = previous ? previous - base : -1;
  return anyGrace;
}

// The rhythm check over collected events (see CMeasure::CheckRhythm).
bool CheckVoices(const std::vector<TimedEvent>& events, int64_t barLength, bool metric, bool& out) {
  int64_t v[kVoices] = {-1, -1, -1, -1};
  int64_t c = -1;
  int32_t count = 0;
  bool lastHeldWholeRest = false;
  for (const TimedEvent& e : events) {
    if (e.grace) continue;
    int32_t occupied = 0;
    for (int32_t j = 0; j < kVoices; ++j)
      if (e.voices[j]) ++occupied;
    lastHeldWholeRest = false;
    const int64_t start = int64_t(e.event->GetTime()) - e.event->GetGraceReduction();
    for (int32_t j = 0; j < kVoices; ++j) {
      CDurationChunk* k = e.voices[j];
      if (!k) continue;
      const int32_t code = k->GetDurationCode();
      const bool rest = IsRest(k);
      if (v[j] == -1 && rest && code == 2) {
        v[j] = e.notated[j];
        c = v[0];
        lastHeldWholeRest = true;
        continue;
      }
      if (!rest || code > 3) {
        bool fillsAll = j == 0 && rest && occupied == 1;
        for (int32_t other = 1; fillsAll && other < kVoices; ++other)
          if (v[other] != -1 && v[other] != c) fillsAll = false;
        if (fillsAll) {
          // A short rest alone in voice 0 brings every voice in use to its end.
          c = start + e.notated[j];
          v[0] = c;
          for (int64_t& end : v)
            if (end != -1) end = c;
          continue;
        }
        if (v[j] != -1 && v[j] != start) return true;  // a gap or an overlap in voice j
        v[j] = start + e.notated[j];
      } else {
        v[j] = std::max<int64_t>(v[j], 0) + e.notated[j];
      }
      c = v[0];
    }
    ++count;
  }
  if ((count == 1 && lastHeldWholeRest) || barLength == -1) return false;
  for (int64_t end : v) {
    if (end == -1 || std::llabs(end - barLength) <= 4) continue;
    if (metric) return true;
    out = true;
  }
  return false;
}
}  // namespace

void MeasureBatchTimesRelease::operator()(MeasureBatchTimes* times) const {
  times->events.clear();
  times->after.clear();
  times->timed = false;
  if (ThreadListsLive() && !t_lists.spare) {
    t_lists.spare = times;
    return;
  }
  delete times;
}

int32_t CMeasure::ComputeTimes(bool skipGrace) {
  // A pass of times only (a builder about to look an event up inside a batch) starts where
  // the batch's changes begin.
  return ComputeTimesFrom(m_timesOnly ? m_timesFrom : 0, skipGrace);
}

void CMeasure::CloseBatchTimes() {
  if (m_timesPending || m_timesPartial) {
    m_timesPending = false;
    m_timesPartial = false;
    ComputeTimesFrom(m_timesFrom, false);
  }
  m_batchTimes.reset();
  m_timesFrom = kNoContextChange;
}

int32_t CMeasure::ComputeTimesFrom(int32_t from, bool skipGrace) {
  CTimeSignatureChunk* signature = GetTimeSignature();
  const int64_t barLength = signature ? signature->GetBarDuration() : 0x7FFFFFFF;
  // Inside a batch (and in the pass that closes it) the events and the running ends after
  // each are kept for the next pass.
  if (!m_batchTimes && m_batchDepth > 0) m_batchTimes.reset(TakeBatchTimes());
  MeasureBatchTimes* kept = m_batchTimes.get();
  std::vector<TimedEvent> own;
  std::vector<TimedEvent>* list = kept ? &kept->events : ThreadList(t_lists.events);
  std::vector<TimedEvent>& events = list ? *list : own;
  size_t first = 0;
  if (kept && kept->timed && !kept->anyGrace && kept->barLength == barLength && from > 0) {
    first = CollectEventsFrom(m_chunks, *kept, from);
  } else {
    events.clear();
    if (kept) kept->after.clear();
    CollectTimedEvents(m_chunks, events, true);
  }
  RunningEnds run = first > 0 ? kept->after[first - 1] : RunningEnds{};
  const bool anyGrace = kept ? WalkStartTimes<true>(events, first, barLength, run, &kept->after)
                             : WalkStartTimes<false>(events, first, barLength, run, nullptr);
  if (kept) {
    kept->timed = true;
    kept->anyGrace = anyGrace;
    kept->barLength = barLength;
  }
  m_timesFrom = kNoContextChange;
  uint32_t content = 0;
  for (int64_t e : run.end) content = std::max(content, static_cast<uint32_t>(e));
  const uint32_t contentBefore = m_contentDuration;
  m_contentDuration = content;
  // (The events before `first` hold no grace event: else the walk started at 0.)
  const bool timeGraces = !skipGrace && anyGrace;
  if (m_timesOnly) {
    if (timeGraces) TimeGraceEventsOf(&events);
    return m_rhythmError ? 1 : 0;
  }
  if (m_system) m_system->UpdateContentDuration(contentBefore, content);
  if (timeGraces) TimeGraceEventsOf(&events);
  QueueMidiUpdate();
  bool out = false;
  m_rhythmError = CheckRhythmOf(&events, out);
  if (out && m_system) {
    m_system->MarkAllRhythmErrors();
    return 1;
  }
  return m_rhythmError ? 1 : 0;
}

bool CMeasure::CheckRhythm(bool& out) const { return CheckRhythmOf(nullptr, out); }

bool CMeasure::CheckRhythmOf(const void* collected, bool& out) const {
  out = false;
  if (!m_staff || m_staff->IsOssia() || !m_system || m_repeatLast || m_system->GetMultiRestCount() != 0) return false;
  CTimeSignatureChunk* signature = GetTimeSignature();
  const bool metric = m_system->GetPerformanceFlag() && signature;
  int64_t barLength;
  if (metric) {
    barLength = signature->GetBarDuration();
  } else {
    if (m_system->HasRhythmErrorAbove(GetRowIndex())) return true;
    barLength = m_system->GetContentDuration();
  }
  if (collected) return CheckVoices(*static_cast<const std::vector<TimedEvent>*>(collected), barLength, metric, out);
  std::vector<TimedEvent> events;
  CollectTimedEvents(m_chunks, events);
  return CheckVoices(events, barLength, metric, out);
}

void CMeasure::TimeGraceEvents() {
  std::vector<TimedEvent> events;
  CollectTimedEvents(m_chunks, events);
  TimeGraceEventsOf(&events);
}

void CMeasure::TimeGraceEventsOf(const void* collected) {
  const auto& events = *static_cast<const std::vector<TimedEvent>*>(collected);
  bool any = false;
  for (const TimedEvent& e : events) {
    if (!e.grace) continue;
    e.event->SetTime(-1);
    any = true;
  }
  if (!any) return;
  // Only "On the Beat" (0) puts grace notes on the beat; a document that does not hold the
  // setting sounds them before it, as a new document does.
  bool beforeBeat = true;
  if (IPropertiesOwner* properties = GetProperties()) beforeBeat = properties->GetPrefInt(kSettingGraceBeforeBeat) != 0;
  if (beforeBeat) {
    TimeGraceEventsBeforeBeat(collected, false);
    TimeGraceEventsOnBeat(collected);
  } else {
    // Grace notes written after a note take their time from its end in any case.
    TimeGraceEventsBeforeBeat(collected, true);
    TimeGraceEventsOnBeat(collected);
    TimeGraceEventsBeforeBeat(collected, false);
  }
}

void CMeasure::TimeGraceEventsOnBeat(const void* collected) {
  const auto& events = *static_cast<const std::vector<TimedEvent>*>(collected);
  if (std::none_of(events.begin(), events.end(),
                   [](const TimedEvent& e) { return e.grace && e.event->GetTime() == -1; }))
    return;
  // The next event that is not a grace event, after each event (one backward walk).
  std::vector<CVerticalEventChunk*> own;
  std::vector<CVerticalEventChunk*>* list = ThreadList(t_lists.following);
  std::vector<CVerticalEventChunk*>& nextMain = list ? *list : own;
  nextMain.assign(events.size(), nullptr);
  CVerticalEventChunk* following = nullptr;
  for (size_t index = events.size(); index-- > 0;) {
    nextMain[index] = following;
    if (!events[index].grace) following = events[index].event;
  }
  for (size_t index = 0; index < events.size(); ++index) {
    CVerticalEventChunk* grace = events[index].event;
    if (!events[index].grace || grace->GetTime() != -1) continue;
    CVerticalEventChunk* main = nextMain[index];
    if (!main) continue;
    grace->SetTime(main->GetTime());
    const int32_t taken = grace->GetMaxDuration(true);
    main->SetGraceReduction(main->GetGraceReduction() + taken);
    main->SetTime(main->GetTime() + taken);
  }
}

void CMeasure::TimeGraceEventsBeforeBeat(const void* collected, bool afterNotesOnly) {
  const auto& events = *static_cast<const std::vector<TimedEvent>*>(collected);
  // Before a grace event, each of its voices looks back to the last chunk of that voice that
  // belongs to an event that is not a grace event (none where the nearest chunk has no owner
  // event). Chunks owned by grace events are passed over. The search runs over the
  // collected events only, for the voices grace events use.
  auto lastBefore = [&events](size_t index, int32_t voice, int64_t& notated) -> CDurationChunk* {
    while (index-- > 0) {
      const TimedEvent& e = events[index];
      CDurationChunk* d = e.voices[voice];
      if (!d) continue;
      CVerticalEventChunk* owner = d->GetOwnerEvent();
      if (!owner) return nullptr;
      // The collecting pass read the event's grace flag and, off grace events, the length.
      if (owner == e.event) {
        if (e.grace) continue;
        notated = e.notated[voice];
        return d;
      }
      if (owner->IsGrace()) continue;
      notated = Notated(d);
      return d;
    }
    return nullptr;
  };
  CVerticalEventChunk* main = nullptr;
  for (size_t index = events.size(); index-- > 0;) {
    CVerticalEventChunk* grace = events[index].event;
    if (!events[index].grace) {
      main = grace;
      continue;
    }
    if (grace->GetTime() != -1) continue;
    if (afterNotesOnly && grace->GetGraceKind() != CVerticalEventChunk::kGraceAfter) continue;
    // The chunks found before the grace event, in voice order (mostly one).
    struct Before {
      CDurationChunk* chunk;
      int64_t notatedEnd;
      int64_t playedEnd;
    };
    Before before[kVoices];
    int32_t found = 0;
    for (int32_t i = 0; i < kVoices; ++i) {
      if (!events[index].voices[i]) continue;
      int64_t notated = 0;
      CDurationChunk* p = lastBefore(index, i, notated);
      if (!p) continue;
      const int64_t t = p->GetOwnerEvent()->GetTime();
      before[found++] = {p, t + notated, t + notated - p->GetGraceReduction()};
    }
    const int64_t f = grace->GetMaxDuration(true);
    int64_t g = main ? main->GetTime() : int64_t(m_contentDuration);
    // A voice with nothing before the grace event ends at 0.
    if (found < kVoices) g = std::max<int64_t>(g, 0);
    for (int32_t k = 0; k < found; ++k) g = std::max(g, before[k].notatedEnd);
    int64_t t = g;
    for (int32_t k = 0; k < found; ++k)
      if (before[k].notatedEnd == g) t = std::min(t, before[k].playedEnd);
    if (t == 0) continue;  // left for the other pass
    grace->SetTime(static_cast<int32_t>(t - f));
    for (int32_t k = 0; k < found; ++k)
      if (before[k].notatedEnd == g) before[k].chunk->SetGraceReduction(static_cast<int32_t>(before[k].notatedEnd + f - t));
  }
}

int32_t CMeasure::PositionToDuration(int32_t position) const {
  return static_cast<int32_t>(int64_t(position) * GetBarDuration() / kBarEnd);
}

int32_t CMeasure::DurationToPosition(int32_t duration) const {
  const int32_t bar = GetBarDuration();
  if (bar < 1) return 0;
  return static_cast<int32_t>(int64_t(duration) * kBarEnd / bar);
}

int32_t CMeasure::TimeToPosition(int32_t time) const {
  const CVerticalEventChunk* before = nullptr;
  const CVerticalEventChunk* at = nullptr;
  for (CMeasureChunk* chunk : m_chunks) {
    if (chunk->GetTag() != kVert) continue;
    auto* event = static_cast<CVerticalEventChunk*>(chunk);
    if (static_cast<uint32_t>(event->GetTime()) < static_cast<uint32_t>(time)) {
      before = event;
    } else {
      at = event;
      break;
    }
  }
  const int64_t b = before ? uint32_t(before->GetTime()) : 0;
  const int64_t c = before ? before->GetPosition() : 0;
  const int64_t d = at ? uint32_t(at->GetTime()) : GetBarDuration();
  const int64_t e = at ? at->GetPosition() : kBarEnd;
  if (b == d) return 0;
  const int64_t answer = c + (e - c) * (int64_t(time) - b) / (d - b);
  return answer < 0 ? 0 : static_cast<int32_t>(answer);
}

int32_t CMeasure::TimeToPositionInterpolated(int32_t time) const {
  int32_t c = 0, d = 0, e = kBarEnd;
  int32_t b = GetBarDuration();
  for (CMeasureChunk* chunk : m_chunks) {
    if (chunk->GetTag() != kVert) continue;
    auto* event = static_cast<CVerticalEventChunk*>(chunk);
    if (event->GetTime() > time) break;
    c = event->GetPosition();
    d = event->GetTime();
  }
  for (auto it = m_chunks.rbegin(); it != m_chunks.rend(); ++it) {
    if ((*it)->GetTag() != kVert) continue;
    auto* event = static_cast<CVerticalEventChunk*>(*it);
    if (event->GetTime() < time) break;
    e = event->GetPosition();
    b = event->GetTime();
  }
  if (c == e) return c;
  if (int64_t(b) - d < 1) return (c + e) / 2;
  return static_cast<int32_t>(c + double(int64_t(time) - d) / double(int64_t(b) - d) * (e - c));
}

int32_t CMeasure::GetLeadSpacePosition() const {
  const int32_t width = GetSystemWidth();
  if (width == 0) return 0;
  return static_cast<int32_t>(double(m_lineSpacing * 9 / 8) * kBarEnd / width);
}

int32_t CMeasure::GetLeadSpacePositionInContent() const {
  const int32_t width = GetSystemContentWidth();
  if (width == 0) return 0;
  return static_cast<int32_t>(double(m_placementLineSpacing * 9 / 8) * kBarEnd / width);
}

namespace {
thread_local int t_neighbourRelayoutSuspended = 0;
thread_local int t_columnTimingSuspended = 0;
// How deep a relayout runs inside the relayout of the bars before it.
thread_local int t_relayoutChainDepth = 0;

// Which chunk stands in which voice slot of each event.
std::vector<CDurationChunk*> VoiceSlots(const std::vector<CVerticalEventChunk*>& events) {
  std::vector<CDurationChunk*> slots;
  slots.reserve(events.size() * CVerticalEventChunk::kVoiceSlots);
  for (const CVerticalEventChunk* event : events)
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) slots.push_back(event->GetVoiceChunk(slot));
  return slots;
}
}  // namespace

CMeasure::ColumnTimingSuspension::ColumnTimingSuspension() { ++t_columnTimingSuspended; }
CMeasure::ColumnTimingSuspension::~ColumnTimingSuspension() { --t_columnTimingSuspended; }

CMeasure::NeighbourRelayoutSuspension::NeighbourRelayoutSuspension() { ++t_neighbourRelayoutSuspended; }
CMeasure::NeighbourRelayoutSuspension::~NeighbourRelayoutSuspension() { --t_neighbourRelayoutSuspended; }

void CMeasure::RelayoutVerticals(CUndoTransaction* transaction, bool graceOnly, bool noNeighbours) {
  if (IsOnTablatureStaff()) return;
  if (t_neighbourRelayoutSuspended > 0) noNeighbours = true;
  std::vector<CVerticalEventChunk*> events;
  CollectVerticalEvents(events);
  const std::vector<CDurationChunk*> before = VoiceSlots(events);
  if (!graceOnly)
    for (CVerticalEventChunk* event : events)
      if (!event->IsGrace()) event->AssignVoicesUndoable(transaction, true);
  for (auto it = events.rbegin(); it != events.rend(); ++it)
    if ((*it)->IsGrace()) (*it)->AssignVoicesUndoable(transaction, true);
  // The next bar's voices continue this bar's: it is laid out again after the bar that was
  // changed, and a bar reached that way passes on only when its own voices moved (the bars
  // after an unchanged one see what they saw before).
  const bool passOn = t_relayoutChainDepth == 0 || VoiceSlots(events) != before;
  if (!graceOnly && !noNeighbours) {
    ++t_relayoutChainDepth;
    if (CMeasure* next = GetNextInStaff()) next->RelayoutVerticals(transaction, false, !passOn);
    if (CMeasure* prev = GetPrevInStaff()) prev->RelayoutVerticals(transaction, true, true);
    --t_relayoutChainDepth;
  }
  if (m_system && t_columnTimingSuspended == 0)
    m_system->ComputeVerticalTimes();
  else
    ComputeTimes(false);
  if (CMidiMeasure* midi = GetMidiMeasure())
    if (CMidiTrack* track = midi->GetTrack()) track->FlushPendingUpdates(true);
}
