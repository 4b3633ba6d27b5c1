#include "midi/model/MidiMeasure.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/ClassCast.h"
#include "midi/model/EventAccess.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "undo/UndoTransaction.h"

using namespace midi_status;

namespace {
bool IsEndOfTrack(const CMidiTrackEvent* e) { return e->GetStatus() == kMeta && e->GetSubType() == kMetaEndOfTrack; }

bool Matches(const CMidiTrackEvent* e, int32_t status, int32_t subtype) {
  return e->GetStatus() == status && e->GetSubType() == subtype;
}

// Stable merge of [lo, mid) and [mid, hi): an element of the right run goes in front of
// the left run's next element only when before(right, left) holds.
template <class Before>
void MergeRuns(std::vector<CMidiTrackEvent*>& v, std::vector<CMidiTrackEvent*>& tmp, size_t lo, size_t mid,
               size_t hi, Before before) {
  size_t i = lo, j = mid, k = lo;
  while (i < mid && j < hi) tmp[k++] = before(v[j], v[i]) ? v[j++] : v[i++];
  while (i < mid) tmp[k++] = v[i++];
  while (j < hi) tmp[k++] = v[j++];
  std::copy(tmp.begin() + static_cast<std::ptrdiff_t>(lo), tmp.begin() + static_cast<std::ptrdiff_t>(hi),
            v.begin() + static_cast<std::ptrdiff_t>(lo));
}

using BeforeFn = bool (*)(const CMidiTrackEvent*, const CMidiTrackEvent*);

// An event with the time its order looks at first, kept beside it so that the sort reads
// the events themselves only where times are equal.
struct OrderEntry {
  CMidiTrackEvent* event;
  int32_t time;
  int32_t status;  // an event's status never changes
};

int32_t OrderTime(const CMidiTrackEvent* e, bool played) { return played ? e->GetPlayedTime() : e->GetTime(); }
BeforeFn OrderOf(bool played) { return played ? &CMidiMeasure::PlayedBefore : &CMidiMeasure::EventBefore; }

// Either order for two entries of equal time: the statuses kept in the entries decide it,
// except where the end of a track or two controllers are involved (the events are asked).
inline bool EqualTimeBefore(const OrderEntry& a, const OrderEntry& b, BeforeFn before) {
  if (b.status == kMeta || (a.status == kControl && b.status == kControl)) return before(a.event, b.event);
  if (a.status == kProgram) return true;
  return a.status == kNoteOff && b.status != kNoteOff;
}

// At equal times, an event other than a program change, a note-off or the sustain pedal
// goes before nothing but the end of a track (EqualTimeBefore).
inline bool GoesBeforeOnlyEndOfTrack(const OrderEntry& e) {
  if (e.status == kProgram || e.status == kNoteOff) return false;
  return e.status != kControl || e.event->GetSubType() != kSustainController;
}

// (The merge itself, once the head is known to move; out of line.)
[[gnu::noinline]] size_t MergeMoving(std::vector<OrderEntry>& v, std::vector<OrderEntry>& tmp, size_t lo, size_t mid,
                                     size_t hi, BeforeFn before, size_t* end);

// One merge of the bottom-up stable merge sort: [lo, mid) with [mid, hi), both runs in
// time order. Both orders put the smaller time first whenever times differ, so merging two
// runs in time order yields a run in time order; single elements are such runs, hence every
// run at every width is in time order, whatever the input. A merge changes nothing unless
// the right run's head goes in front of some element of the left run; in a run in time
// order those are the elements of greater time and, of equal time, the ones the order
// itself puts behind the head. Everything in front of the first such element stays, so
// the plain merge starts there. Returns where the changes start (hi when there are none);
// `end` receives where they end.
inline size_t MergeNode(std::vector<OrderEntry>& v, std::vector<OrderEntry>& tmp, size_t lo, size_t mid, size_t hi,
                        BeforeFn before, size_t* end) {
  const OrderEntry& head = v[mid];
  const OrderEntry& last = v[mid - 1];
  if (last.time < head.time) return hi;
  // A head that goes before nothing of its time but the end of a track moves only where
  // the left run ends with an end of a track of its time (every merged run holds those
  // behind all other events of their time). A time crowded with notes is thus passed over
  // at every width without a walk along its runs.
  if (last.time == head.time && GoesBeforeOnlyEndOfTrack(head) && (last.status != kMeta || !IsEndOfTrack(last.event)))
    return hi;
  return MergeMoving(v, tmp, lo, mid, hi, before, end);
}

size_t MergeMoving(std::vector<OrderEntry>& v, std::vector<OrderEntry>& tmp, size_t lo, size_t mid, size_t hi,
                   BeforeFn before, size_t* end) {
  const OrderEntry head = v[mid];
  auto first = std::lower_bound(v.begin() + static_cast<std::ptrdiff_t>(lo), v.begin() + static_cast<std::ptrdiff_t>(mid),
                                head.time, [](const OrderEntry& e, int32_t t) { return e.time < t; });
  size_t i = static_cast<size_t>(first - v.begin());
  while (i < mid && v[i].time == head.time && !EqualTimeBefore(head, v[i], before)) ++i;
  if (i == mid) return hi;
  const size_t start = i;
  // Where the right run goes on later than everything of the left run, the head alone goes
  // in front of the left run's rest and the merge turns [start, mid] by one place.
  if (mid + 1 >= hi || v[mid + 1].time > v[mid - 1].time) {
    std::rotate(v.begin() + static_cast<std::ptrdiff_t>(start), v.begin() + static_cast<std::ptrdiff_t>(mid),
                v.begin() + static_cast<std::ptrdiff_t>(mid + 1));
    *end = mid + 1;
    return start;
  }
  if (tmp.size() < hi - start) tmp.resize(hi - start);
  size_t j = mid, k = 0;
  while (i < mid && j < hi) {
    const bool right = v[j].time != v[i].time ? v[j].time < v[i].time : EqualTimeBefore(v[j], v[i], before);
    tmp[k++] = right ? v[j++] : v[i++];
  }
  while (i < mid) tmp[k++] = v[i++];
  // What is left of the right run is already in place.
  std::copy(tmp.begin(), tmp.begin() + static_cast<std::ptrdiff_t>(k), v.begin() + static_cast<std::ptrdiff_t>(start));
  *end = start + k;
  return start;
}

// What a sort of the event order may take for granted of its entries: where the end of a
// track stands. At equal times, an event other than a program change, a note-off or the
// sustain pedal goes before nothing but the end of a track (EqualTimeBefore).
struct PlainHeads {
  bool endOfTrack = false;          // an end of a track is listed...
  int32_t endOfTrackTime = 0;       // ...at this time (the only one)
  bool severalEndsOfTrack = false;  // nothing is taken for granted then
};

// Notes an entry where it is an end of a track (at the time the entry keeps).
inline void NoteEndOfTrack(PlainHeads& plain, const OrderEntry& e) {
  if (e.status != kMeta || !IsEndOfTrack(e.event)) return;
  plain.severalEndsOfTrack = plain.endOfTrack;
  plain.endOfTrack = true;
  plain.endOfTrackTime = e.time;
}

// The whole bottom-up stable merge sort; returns the index of the first entry that changed
// (the size when none did). A merge whose right run starts with a note-off behind nothing
// but note-offs of its time changes nothing and is passed over. With `plain`, so is a merge
// whose right run starts with an event of the left run's last time that goes before nothing
// but the end of a track, where no end of a track stands at that time.
size_t SkippingMergeSort(std::vector<OrderEntry>& v, std::vector<OrderEntry>& tmp, BeforeFn before,
                         const PlainHeads* plain = nullptr) {
  const size_t n = v.size();
  size_t firstChanged = n;
  if (plain && plain->severalEndsOfTrack) plain = nullptr;
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo + width < n; lo += 2 * width) {
      // (Runs that meet between different times, most of them, are passed over here.)
      const OrderEntry& last = v[lo + width - 1];
      const OrderEntry& head = v[lo + width];
      if (last.time < head.time) continue;
      if (plain && last.time == head.time && (!plain->endOfTrack || head.time != plain->endOfTrackTime) &&
          GoesBeforeOnlyEndOfTrack(head))
        continue;
      // A note-off goes before no note-off: where the left run's events of its time are all
      // note-offs, the merge changes nothing.
      if (head.status == kNoteOff && last.time == head.time) {
        size_t q = lo + width;
        while (q > lo && v[q - 1].time == head.time && v[q - 1].status == kNoteOff) --q;
        if (q == lo || v[q - 1].time != head.time) continue;
      }
      const size_t hi = std::min(lo + 2 * width, n);
      size_t end = 0;
      const size_t start = MergeNode(v, tmp, lo, lo + width, hi, before, &end);
      if (start < hi) firstChanged = std::min(firstChanged, start);
    }
  }
  return firstChanged;
}

int32_t ControlValue(const CMidiTrackEvent* e) { return static_cast<const CMidiControlEvent*>(e)->GetValue(); }

// The order's rules for events of equal time, taken one by one: Accepts answers false when
// the event goes before one listed ahead of it in the same time (Reset at each new time).
struct EqualTimeRules {
  bool seenEndOfTrack = false, seenAny = false, seenNotNoteOff = false, seenControl = false;
  int32_t maxControl = 0;

  void Reset() { *this = EqualTimeRules(); }
  bool Accepts(const CMidiTrackEvent* a) {
    const int32_t status = a->GetStatus();
    if (seenEndOfTrack) return false;
    if (status == kProgram && seenAny) return false;
    if (status == kControl && a->GetSubType() == kSustainController) {
      if (seenControl && ControlValue(a) < maxControl) return false;
    } else if (status == kNoteOff && seenNotNoteOff) {
      return false;
    }
    seenAny = true;
    if (IsEndOfTrack(a)) seenEndOfTrack = true;
    if (status != kNoteOff) seenNotNoteOff = true;
    if (status == kControl) {
      maxControl = seenControl ? std::max(maxControl, ControlValue(a)) : ControlValue(a);
      seenControl = true;
    }
    return true;
  }
};

// True when, in the run [s, e) of equal times, some event goes before one listed ahead of
// it in the event order.
bool HasInversion(const std::vector<OrderEntry>& v, size_t s, size_t e) {
  EqualTimeRules rules;
  for (size_t i = s; i < e; ++i)
    if (!rules.Accepts(v[i].event)) return true;
  return false;
}

// True when the equal-time run [s, e) must go through the merges of every sort: it holds an
// inversion, or two controllers, whose order depends on values that can change in place
// (the controller edits of the event list change number and value without moving the
// event).
bool MustMerge(const std::vector<OrderEntry>& v, size_t s, size_t e) {
  int controls = 0;
  for (size_t i = s; i < e && controls < 2; ++i)
    if (v[i].status == kControl) ++controls;
  return controls >= 2 || HasInversion(v, s, e);
}

// The controller numbers and values of the run [s, e), folded into one number.
uint64_t ControlSignature(const std::vector<OrderEntry>& v, size_t s, size_t e) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = s; i < e; ++i) {
    if (v[i].status != kControl) continue;
    const CMidiTrackEvent* a = v[i].event;
    h = (h ^ static_cast<uint32_t>(a->GetSubType())) * 1099511628211ull;
    h = (h ^ static_cast<uint32_t>(ControlValue(a))) * 1099511628211ull;
  }
  return h;
}

// Below this many events a measure sorts its whole list on every addition; above, it keeps
// an order cache.
constexpr size_t kOrderCacheMinEvents = 48;

// Scratch space of the list sorts, kept between calls: adding events one by one to a long
// measure would otherwise allocate it anew every time.
struct SortScratch {
  std::vector<OrderEntry> entries;
  std::vector<OrderEntry> tmp;
  std::vector<std::list<CMidiTrackEvent*>::iterator> nodes;
  std::vector<CMidiTrackEvent*> plain;
  std::vector<CMidiTrackEvent*> plainTmp;
};
SortScratch& Scratch() {
  thread_local SortScratch scratch;
  return scratch;
}
}  // namespace

// The order a long measure keeps between additions, so that adding an event costs about
// the events it passes, not the whole list.
//
// Adding appends the event and merge-sorts the whole list again. With the list as the
// last sort or insertion left it (in time order), most merges of that sort change nothing:
// a merge whose two runs meet between different times cannot, nor can one that meets inside
// a run of equal times in which no event goes before one listed ahead of it (no
// "inversion"); such runs are only ever merged in their listed order. What is left are the
// merges inside the equal-time runs that hold an inversion (a program change and a note-off
// at one tick, for one, go each before the other) or two controllers (whose values may
// change in place), and the one merge per width that holds the new event. Only those are
// made, each exactly as the plain sort makes it.
//
// The cache trusts the times it has seen: whoever changes the time of a listed event
// repositions the event, sorts the list or calls InvalidateEventOrder.
struct CMidiMeasure::OrderCache {
  std::vector<OrderEntry> entries;  // the listed events in list order, with their times
  std::vector<EventList::iterator> nodes;  // the list node of each position
  std::unordered_set<const CMidiTrackEvent*> members;
  // An equal-time run that must merge. Once all its merges are away from the block of the
  // new event and none of them changed anything, it is "settled": it is passed over until
  // it moves, is changed, or its controllers' numbers or values differ from `signature`.
  struct Run {
    size_t first;
    size_t second;
    bool settled = false;
    uint64_t signature = 0;
    bool operator<(const Run& o) const { return first < o.first; }
  };
  std::vector<Run> groups;
  std::vector<OrderEntry> tmp;
  std::vector<std::pair<size_t, size_t>> changed;
  std::vector<uint8_t> skip, moved, complete;
  std::vector<size_t> active;

  CMidiMeasure::OrderCache& From(const std::vector<OrderEntry>& sorted, const std::vector<EventList::iterator>& at) {
    entries = sorted;
    nodes = at;
    members.clear();
    members.reserve(entries.size() * 2);
    for (const OrderEntry& e : entries) members.insert(e.event);
    groups.clear();
    for (size_t s = 0; s < entries.size();) {
      size_t e = s + 1;
      while (e < entries.size() && entries[e].time == entries[s].time) ++e;
      if (e - s > 1 && MustMerge(entries, s, e)) groups.push_back({s, e});
      s = e;
    }
    return *this;
  }

  // Adds x where appending it and sorting would put it, when no run of the list must merge
  // (the caller's part) and x makes no pair that the order would swap: then no merge of that
  // sort reorders the listed events (in time order, no pair of them is one the order would
  // swap), x goes in front of the first event of the left run it goes before in each merge
  // whose right run it heads, and nothing that stands behind it then goes in front of it.
  // The events x goes before are all the later ones and, of its own time, a tail of that
  // time's run: for a note-off those that are no note-offs (which stand behind the
  // note-offs), for anything else but a program change or a sustain pedal the end of the
  // track (which stands last; a run holds at most one controller, so values decide nothing).
  // x thus ends in front of that tail, whatever the merges' blocks. A note-off joining a run
  // that opens with a program change, a program change joining any run, a sustain pedal and
  // an end of a track are left to the merges (false, nothing changed). `insertNode(at, x)`
  // lists x in front of the node of position at.
  template <class InsertNodeFn>
  bool InsertQuiet(CMidiTrackEvent* x, InsertNodeFn insertNode) {
    const OrderEntry entry{x, x->GetTime(), x->GetStatus()};
    if (entry.status == kProgram || (entry.status == kControl && x->GetSubType() == kSustainController) ||
        (entry.status == kMeta && IsEndOfTrack(x)))
      return false;
    const auto from = std::lower_bound(entries.begin(), entries.end(), entry.time,
                                       [](const OrderEntry& e, int32_t t) { return e.time < t; });
    const auto to = std::upper_bound(from, entries.end(), entry.time,
                                     [](int32_t t, const OrderEntry& e) { return t < e.time; });
    if (entry.status == kNoteOff && from != to && from->status == kProgram) return false;
    const auto place = std::partition_point(from, to, [&entry](const OrderEntry& e) {
      return !EqualTimeBefore(entry, e, &CMidiMeasure::EventBefore);
    });
    const auto at = static_cast<size_t>(place - entries.begin());
    const auto node = insertNode(at, x);
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), entry);
    nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(at), node);
    members.insert(x);
    // (x may have made its run one that must merge: two controllers.)
    Inserted(at);
    return true;
  }

  // How many listed events stand at time t or later.
  size_t CountFrom(int32_t t) const {
    const auto from = std::lower_bound(entries.begin(), entries.end(), t,
                                       [](const OrderEntry& e, int32_t time) { return e.time < time; });
    return static_cast<size_t>(entries.end() - from);
  }

  bool InTimeOrderAround(size_t p) const {
    return (p == 0 || entries[p - 1].time <= entries[p].time) &&
           (p + 1 >= entries.size() || entries[p].time <= entries[p + 1].time);
  }

  // Looks again at the equal-time run that holds position p.
  void RefreshRunAt(size_t p) {
    if (p >= entries.size()) return;
    size_t s = p, e = p + 1;
    while (s > 0 && entries[s - 1].time == entries[p].time) --s;
    while (e < entries.size() && entries[e].time == entries[p].time) ++e;
    std::erase_if(groups, [&](const Run& g) { return g.first < e && s < g.second; });
    if (e - s > 1 && MustMerge(entries, s, e)) {
      const Run run{s, e};
      groups.insert(std::lower_bound(groups.begin(), groups.end(), run), run);
    }
  }

  // An entry came in at p (entries and nodes already hold it).
  void Inserted(size_t p) {
    bool nearRun = false;  // a run that must merge holds p or ends right in front of it
    for (auto& g : groups) {
      if (g.first >= p) {
        ++g.first;
        ++g.second;
        g.settled = false;
      } else if (g.second > p) {
        ++g.second;
        g.settled = false;
      }
      if (g.first <= p && p <= g.second) nearRun = true;
    }
    // An event that joins a run needing no merges from behind, and can neither be
    // inverted there nor counts as a controller, leaves it needing none: looking at the
    // whole run again (as long as the run) is spared. Many notes held through one bar all
    // come in at its start, one behind the other.
    if (!nearRun && JoinsQuietRunFromBehind(p)) return;
    RefreshRunAt(p);
  }

  bool JoinsQuietRunFromBehind(size_t p) const {
    if (p == 0 || p >= entries.size()) return false;
    const OrderEntry& x = entries[p];
    const OrderEntry& before = entries[p - 1];
    if (before.time != x.time || (p + 1 < entries.size() && entries[p + 1].time == x.time)) return false;
    if (x.status == kProgram || x.status == kControl || x.status == kNoteOff) return false;
    if (x.status == kMeta && IsEndOfTrack(x.event)) return false;
    return before.status != kMeta || !IsEndOfTrack(before.event);
  }

  // The entry at p went (entries and nodes already without it).
  void Removed(size_t p) {
    for (auto& g : groups) {
      if (g.first > p) {
        --g.first;
        --g.second;
        g.settled = false;
      } else if (g.second > p) {
        --g.second;
        g.settled = false;
      }
    }
    std::erase_if(groups, [](const Run& g) { return g.second - g.first < 2; });
    if (p > 0) RefreshRunAt(p - 1);
    RefreshRunAt(p);
  }

  // No run but the last time's must merge.
  bool StableButLast() const {
    if (groups.empty()) return true;
    if (groups.size() > 1) return false;
    const Run& g = groups.front();
    return g.second == entries.size() && (g.first == 0 || entries[g.first - 1].time != entries[g.first].time);
  }

  size_t FindFromBack(const CMidiTrackEvent* event) const {
    for (size_t i = entries.size(); i-- > 0;)
      if (entries[i].event == event) return i;
    return entries.size();
  }

  // The entry at p of an event whose time was changed in place and that is still to be
  // repositioned: a note being moved has its end event placed behind it first. When the new
  // time stands in time order between its neighbours, so does the list with the event where
  // it is: the entry takes the new time and the runs about it are looked at again. False,
  // with nothing changed, when it does not.
  bool Retime(size_t p) {
    const int32_t t = entries[p].event->GetTime();
    if (t == entries[p].time) return true;
    if ((p > 0 && entries[p - 1].time > t) || (p + 1 < entries.size() && t > entries[p + 1].time)) return false;
    entries[p].time = t;
    if (p > 0) RefreshRunAt(p - 1);
    RefreshRunAt(p);
    RefreshRunAt(p + 1);
    return true;
  }
};

void CMidiMeasure::InvalidateEventOrder() {
  Settle();
  m_order.reset();
  m_stable = false;
}

bool CMidiMeasure::AddEventInOrder(CMidiTrackEvent* x) {
  OrderCache& c = *m_order;
  if (c.members.count(x)) return false;
  if (c.groups.empty() && c.InsertQuiet(x, [this](size_t at, CMidiTrackEvent* e) {
        return InsertNode(at < m_order->nodes.size() ? m_order->nodes[at] : m_events.end(), e);
      }))
    return true;
  const size_t n = c.entries.size();
  const size_t count = n + 1;
  c.entries.push_back({x, x->GetTime(), x->GetStatus()});
  c.changed.clear();
  // Settled runs whose controllers are as they were need no merging.
  std::vector<uint8_t>& skip = c.skip;
  std::vector<uint8_t>& moved = c.moved;
  std::vector<uint8_t>& complete = c.complete;
  skip.assign(c.groups.size(), 0);
  moved.assign(c.groups.size(), 0);
  complete.assign(c.groups.size(), 1);
  for (size_t k = 0; k < c.groups.size(); ++k) {
    OrderCache::Run& g = c.groups[k];
    if (g.settled && ControlSignature(c.entries, g.first, g.second) == g.signature) skip[k] = 1;
    else g.settled = false;
  }
  auto merge = [&c](size_t lo, size_t mid, size_t hi) {
    size_t end = 0;
    const size_t start = MergeNode(c.entries, c.tmp, lo, mid, hi, &CMidiMeasure::EventBefore, &end);
    if (start < hi) c.changed.emplace_back(start, end);
  };
  std::vector<size_t>& active = c.active;
  active.clear();
  for (size_t k = 0; k < c.groups.size(); ++k)
    if (!skip[k]) active.push_back(k);
  for (size_t width = 1; width < count; width *= 2) {
    // The merges inside the runs that must merge, away from the new event's block.
    for (size_t k : active) {
      const OrderCache::Run& g = c.groups[k];
      size_t mid = (g.first / width + 1) * width;
      if ((mid / width) % 2 == 0) mid += width;
      for (; mid < g.second && mid + width <= n; mid += 2 * width) {
        const size_t before = c.changed.size();
        merge(mid - width, mid, mid + width);
        if (c.changed.size() != before) moved[k] = 1;
      }
      if (mid < g.second) complete[k] = 0;
    }
    // The merge of the block that holds the new event (appended at n).
    const size_t lo = n / (2 * width) * (2 * width);
    if (lo + width < count) merge(lo, lo + width, count);
  }
  // The list now gets the new event where it went; the list differs from the sorted entries
  // at most at positions a merge changed.
  size_t at = n;
  for (const auto& r : c.changed)
    for (size_t q = r.first; q < r.second; ++q)
      if (c.entries[q].event == x) at = q;
  auto node = InsertNode(at < n ? c.nodes[at] : m_events.end(), x);
  c.nodes.insert(c.nodes.begin() + static_cast<std::ptrdiff_t>(at), node);
  for (const auto& r : c.changed)
    for (size_t q = r.first; q < r.second; ++q)
      if (*c.nodes[q] != c.entries[q].event) *c.nodes[q] = c.entries[q].event;
  c.members.insert(x);
  // Runs merged without any change, all of whose merges were made, are settled, unless the
  // new event's merges touched them. (Both lists by position, swept together.)
  std::sort(c.changed.begin(), c.changed.end());
  size_t r = 0, reach = 0;
  for (size_t k = 0; k < c.groups.size(); ++k) {
    OrderCache::Run& g = c.groups[k];
    while (r < c.changed.size() && c.changed[r].first <= g.second) reach = std::max(reach, c.changed[r++].second);
    bool touched = moved[k] || !complete[k] || reach > g.first;
    if (touched) {
      g.settled = false;
    } else if (!skip[k]) {
      g.settled = true;
      g.signature = ControlSignature(c.entries, g.first, g.second);
    }
  }
  // The runs merged above may have lost or kept what makes them merge; the new event's run
  // is new.
  c.Inserted(at);
  std::erase_if(c.groups, [&c](const OrderCache::Run& g) { return !g.settled && !MustMerge(c.entries, g.first, g.second); });
  return true;
}

bool CMidiMeasure::RepositionInOrder(CMidiTrackEvent* event, CMidiTrackEvent* hint) {
  OrderCache& c = *m_order;
  const size_t self = c.FindFromBack(event);
  // The event's list node is kept aside and spliced back in: no node is freed and made again.
  EventList aside;
  aside.splice(aside.end(), m_events, c.nodes[self]);
  c.entries.erase(c.entries.begin() + static_cast<std::ptrdiff_t>(self));
  c.nodes.erase(c.nodes.begin() + static_cast<std::ptrdiff_t>(self));
  c.members.erase(event);
  c.Removed(self);
  const int32_t time = event->GetTime();
  size_t at = 0;
  bool appended = false;
  if (hint) {
    if (!c.members.count(hint)) {
      at = c.entries.size();
      appended = true;
    } else {
      // (A hint moved in place but still in time order where it stands would otherwise
      // look out of order in front of the event, and the order kept would be dropped.)
      at = c.FindFromBack(hint);
      c.Retime(at);
      ++at;
    }
  }
  if (!appended) {
    // Events of smaller times all go before it; among equal times the order decides.
    at = static_cast<size_t>(std::lower_bound(c.entries.begin() + static_cast<std::ptrdiff_t>(at), c.entries.end(), time,
                                              [](const OrderEntry& e, int32_t t) { return e.time < t; }) -
                             c.entries.begin());
    while (at < c.entries.size() && c.entries[at].time == time && EventBefore(c.entries[at].event, event)) ++at;
  }
  auto node = aside.begin();
  m_events.splice(at < c.entries.size() ? c.nodes[at] : m_events.end(), aside, node);
  c.entries.insert(c.entries.begin() + static_cast<std::ptrdiff_t>(at), {event, time, event->GetStatus()});
  c.nodes.insert(c.nodes.begin() + static_cast<std::ptrdiff_t>(at), node);
  c.members.insert(event);
  if (!c.InTimeOrderAround(at)) {
    // Out of time order (after a hint of a later time): the next addition sorts in full.
    m_order.reset();
  } else {
    c.Inserted(at);
  }
  return !appended;
}

bool CMidiMeasure::EventBefore(const CMidiTrackEvent* a, const CMidiTrackEvent* b) {
  if (a->GetTime() != b->GetTime()) return a->GetTime() < b->GetTime();
  if (IsEndOfTrack(b)) return true;
  if (a->GetStatus() == kProgram) return true;
  if (a->GetStatus() == kControl && a->GetSubType() == kSustainController && b->GetStatus() == kControl) {
    return static_cast<const CMidiControlEvent*>(a)->GetValue() < static_cast<const CMidiControlEvent*>(b)->GetValue();
  }
  if (a->GetStatus() == kNoteOff && b->GetStatus() != kNoteOff) return true;
  return false;
}

bool CMidiMeasure::PlayedBefore(const CMidiTrackEvent* a, const CMidiTrackEvent* b) {
  if (a->GetPlayedTime() != b->GetPlayedTime()) return a->GetPlayedTime() < b->GetPlayedTime();
  if (IsEndOfTrack(b)) return true;
  if (a->GetStatus() == kProgram) return true;
  if (a->GetStatus() == kNoteOff && b->GetStatus() != kNoteOff) return true;
  return false;
}

CMidiMeasure::CMidiMeasure(int32_t id) { m_objectId = id; }

CMidiMeasure::~CMidiMeasure() { DeleteAllEvents(true); }

CMidiPart* CMidiMeasure::GetPart() const { return m_track ? m_track->GetPart() : nullptr; }
CMidi* CMidiMeasure::GetSong() const {
  CMidiPart* part = GetPart();
  if (part) return part->GetSong();
  return m_system ? m_system->GetSong() : nullptr;
}
CMidiMeasure* CMidiMeasure::GetPrevious() const { return CMidiLinkedList<CMidiMeasure>::Prev(this); }
CMidiMeasure* CMidiMeasure::GetNext() const { return CMidiLinkedList<CMidiMeasure>::Next(this); }

IScoreMeasurePartner* CMidiMeasure::GetScoreMeasure() const {
  return dynamic_cast<IScoreMeasurePartner*>(GetSyncPartner());
}

void CMidiMeasure::RelayoutScoreMeasure(CUndoTransaction* transaction) {
  if (IScoreMeasurePartner* m = GetScoreMeasure()) m->RelayoutVerticals(transaction);
}

void CMidiMeasure::SetScoreRepeatLastUndoable(CUndoTransaction* transaction, bool on) {
  if (IScoreMeasurePartner* m = GetScoreMeasure()) m->MakeRepeatLastUndoable(transaction, on);
}

void CMidiMeasure::GetTimeSignature(CMidiTimeSignatureValues& out) const {
  if (!m_system) return;
  out.numerator = m_system->GetNumerator();
  out.denominator = m_system->GetDenominator();
  out.clocksPerClick = m_system->GetClocksPerClick();
  out.thirtySecondsPerQuarter = m_system->GetThirtySecondsPerQuarter();
}

int32_t CMidiMeasure::GetLengthTicks() const { return m_system ? m_system->GetLengthTicks() : 0; }
int32_t CMidiMeasure::GetBeatTicks() const { return m_system ? m_system->GetBeatTicks() : 0; }
int32_t CMidiMeasure::DurationToTicks(uint32_t duration) const {
  return m_system ? m_system->DurationToTicks(duration) : 0;
}

void CMidiMeasure::MergeSortEventsPlain(std::vector<CMidiTrackEvent*>& v, bool played) {
  const BeforeFn before = OrderOf(played);
  std::vector<CMidiTrackEvent*> tmp(v.size());
  for (size_t width = 1; width < v.size(); width *= 2) {
    for (size_t lo = 0; lo + width < v.size(); lo += 2 * width)
      MergeRuns(v, tmp, lo, lo + width, std::min(lo + 2 * width, v.size()), before);
  }
}

size_t CMidiMeasure::MergeSortEvents(std::vector<CMidiTrackEvent*>& events, bool played) {
  std::vector<OrderEntry> entries, tmp;
  entries.reserve(events.size());
  PlainHeads plain;
  for (CMidiTrackEvent* e : events) {
    entries.push_back({e, OrderTime(e, played), e->GetStatus()});
    NoteEndOfTrack(plain, entries.back());
  }
  const size_t first = SkippingMergeSort(entries, tmp, OrderOf(played), &plain);
  for (size_t i = first; i < entries.size(); ++i) events[i] = entries[i].event;
  return first;
}

void CMidiMeasure::SetKeepOrder(bool on) { s_keepOrder = on; }

namespace {

// True when the events at one time [s, e) of a list in time order would all stay where
// they are in every sort: none goes before one listed ahead of it, and at most one is a
// controller (controllers are ranked by values that may change in place).
template <class It>
bool GroupStable(It s, It e) {
  int controls = 0;
  bool endOfTrack = false, notNoteOff = false;
  for (It i = s; i != e; ++i) {
    const CMidiTrackEvent* a = *i;
    const int32_t status = a->GetStatus();
    if (endOfTrack) return false;
    if (status == kProgram && i != s) return false;
    if (status == kNoteOff && notNoteOff) return false;
    if (status == kControl && ++controls > 1) return false;
    if (IsEndOfTrack(a)) endOfTrack = true;
    if (status != kNoteOff) notNoteOff = true;
  }
  return true;
}

// True when the events [s, e) stand in time order and no merge of any sort would put one
// of them in front of one listed ahead of it (the order's rules for equal times, as in
// HasInversion, over a stretch of several times).
// (`except`, when given, is passed over as if it were not listed.)
template <class It>
bool InTimeOrderWithoutInversion(It s, It e, const CMidiTrackEvent* except = nullptr) {
  EqualTimeRules rules;
  int32_t time = 0;
  bool started = false;
  for (It i = s; i != e; ++i) {
    const CMidiTrackEvent* a = *i;
    if (a == except) continue;
    if (!started || a->GetTime() != time) {
      if (started && a->GetTime() < time) return false;
      started = true;
      time = a->GetTime();
      rules.Reset();
    }
    if (!rules.Accepts(a)) return false;
  }
  return true;
}

// The bottom-up merge sort of a list of `count` events whose last one, x, is new, over a
// region that starts at list index `first` and is held in `v` (x last), when no merge can
// reorder the region's own events: only x moves, and only in a merge whose right run it
// heads, in front of the first event of the left run that it goes before. (It never leaves
// the list's last run, so no run ever stands behind it.) Returns x's final list index.
size_t PlaceByMerges(const std::vector<CMidiTrackEvent*>& v, size_t first, size_t count) {
  const CMidiTrackEvent* x = v.back();
  size_t q = count - 1;
  for (size_t width = 1; width < count; width *= 2) {
    const size_t lo = q / (2 * width) * (2 * width);
    const size_t mid = lo + width;
    if (q != mid || mid <= first) continue;
    // In front of x the region's events stand unmoved.
    for (size_t i = std::max(lo, first); i < mid; ++i) {
      if (CMidiMeasure::EventBefore(x, v[i - first])) {
        q = i;
        break;
      }
    }
  }
  return q;
}

// Where an event stands in a list (each stands at most once), looked for from the back:
// the events the loading and editing code moves and removes are mostly recent ones.
CMidiMeasure::EventList::iterator FindFromBack(CMidiMeasure::EventList& list, const CMidiTrackEvent* event) {
  for (auto it = list.end(); it != list.begin();)
    if (*--it == event) return it;
  return list.end();
}

// List nodes of events that left a measure, kept on their thread for the next event that
// comes into one: while a song loads, note-offs are taken out and put back all the time.
// Once the thread's list is gone (the thread ends, or the program exits and a measure
// still goes), nodes come and go one by one.
constexpr size_t kSpareNodes = 256;
thread_local bool t_spareNodesGone = false;
struct SpareNodeList {
  CMidiMeasure::EventList nodes;
  ~SpareNodeList() { t_spareNodesGone = true; }
};
CMidiMeasure::EventList* SpareNodes() {
  if (t_spareNodesGone) return nullptr;
  thread_local SpareNodeList spare;
  return &spare.nodes;
}
}  // namespace

CMidiMeasure::EventList::iterator CMidiMeasure::InsertNode(EventList::iterator before, CMidiTrackEvent* event) {
  EventList* spareList = SpareNodes();
  if (!spareList || spareList->empty()) return m_events.insert(before, event);
  EventList& spare = *spareList;
  auto node = spare.begin();
  *node = event;
  m_events.splice(before, spare, node);
  return node;
}

void CMidiMeasure::EraseNode(EventList::iterator node) {
  EventList* spare = SpareNodes();
  if (!spare || spare->size() >= kSpareNodes) {
    m_events.erase(node);
    return;
  }
  *node = nullptr;
  spare->splice(spare->begin(), m_events, node);
}

CMidiMeasure::AppendScope::AppendScope() { ++s_appendScopes; }
CMidiMeasure::AppendScope::~AppendScope() { --s_appendScopes; }

// Longest stretch at the end of a stable list that AddToStableList merges itself.
constexpr size_t kMaxStableRegion = 64;

namespace {
// Among events that are neither program changes, sustain pedals nor meta events, the
// order is a plain ranking by time, then note-offs before everything else: sorting such
// events keeps the ones of equal rank in the order they came.
bool KeyedEvent(const CMidiTrackEvent* e) {
  const int32_t status = e->GetStatus();
  if (status == kControl) return e->GetSubType() != kSustainController;
  return status != kProgram && status != kMeta;
}
int32_t KeyRank(const CMidiTrackEvent* e) { return e->GetStatus() == kNoteOff ? 0 : 1; }
bool KeyBefore(int32_t ta, int32_t ra, int32_t tb, int32_t rb) { return ta != tb ? ta < tb : ra < rb; }

// Stable insertion sort by that ranking (the regions it sorts are short).
void StableSortKeyed(std::vector<CMidiTrackEvent*>& v) {
  for (size_t i = 1; i < v.size(); ++i) {
    CMidiTrackEvent* e = v[i];
    const int32_t t = e->GetTime(), r = KeyRank(e);
    size_t j = i;
    while (j > 0 && KeyBefore(t, r, v[j - 1]->GetTime(), KeyRank(v[j - 1]))) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = e;
  }
}
}  // namespace

// The common case of adding to a stable list while a file loads, decided without the
// merges of AddToStableList and with the same result. Either the event is later than
// everything listed and the last time's events stay where they are: it is appended. Or the
// event and the events of its time and later (at most kMaxStableRegion) are all ranked
// plainly (KeyedEvent) and stand in that ranking: the merges then make a stable sort by the
// ranking, which leaves the region as it is with the event behind the last one not ranked
// above it. False, with nothing changed, in every other case.
bool CMidiMeasure::AddToKeyedList(CMidiTrackEvent* x) {
  const int32_t t = x->GetTime();
  const size_t n = m_events.size();
  size_t region = 0, behind = 0;  // events of x's time and later; those of them that go behind x
  auto start = m_events.end();    // the first of them
  auto at = m_events.end();       // where x goes
  bool controls = false;
  if (m_events.empty() || m_events.back()->GetTime() < t) {
    if (m_tail.count > 1) {
      if (static_cast<size_t>(m_tail.count) > kMaxStableRegion) return false;
      if (!GroupStable(std::prev(m_events.end(), m_tail.count), m_events.end())) return false;
    }
  } else {
    if (!KeyedEvent(x)) return false;
    // (A long list counts the region on its kept order, without walking it.)
    if (m_order && m_order->CountFrom(t) > kMaxStableRegion) return false;
    const int32_t rank = KeyRank(x);
    controls = x->GetStatus() == kControl;
    bool placed = false;
    int32_t nextTime = 0, nextRank = 0;
    while (start != m_events.begin()) {
      const CMidiTrackEvent* e = *std::prev(start);
      const int32_t et = e->GetTime();
      if (et < t) break;
      if (e == x || ++region > kMaxStableRegion || !KeyedEvent(e)) return false;
      const int32_t er = KeyRank(e);
      // The region must stand in the ranking.
      if (region > 1 && KeyBefore(nextTime, nextRank, et, er)) return false;
      nextTime = et;
      nextRank = er;
      controls = controls || e->GetStatus() == kControl;
      --start;
      if (!placed && !KeyBefore(t, rank, et, er)) {
        at = std::next(start);
        placed = true;
      }
      if (!placed) ++behind;
    }
    if (!placed) at = start;
  }
  const auto node = InsertNode(at, x);
  if (at == start) start = node;
  // Every time of the region but the last stays stable unless it now holds two controllers.
  if (controls) {
    for (auto g = start; g != m_events.end();) {
      const int32_t gt = (*g)->GetTime();
      int count = 0;
      auto e = g;
      for (; e != m_events.end() && (*e)->GetTime() == gt; ++e) count += (*e)->GetStatus() == kControl ? 1 : 0;
      if (e != m_events.end() && count > 1) m_stable = false;
      g = e;
    }
  }
  if (m_order) {
    OrderCache& c = *m_order;
    const size_t first = n - region;
    const size_t p = n - behind;
    c.entries.insert(c.entries.begin() + static_cast<std::ptrdiff_t>(p), {x, t, x->GetStatus()});
    c.nodes.insert(c.nodes.begin() + static_cast<std::ptrdiff_t>(p), node);
    c.members.insert(x);
    for (size_t q = first; q < c.entries.size(); ++q)
      if (q == first || c.entries[q].time != c.entries[q - 1].time) c.RefreshRunAt(q);
  }
  RecountTail();
  KeepOrderIfLong();
  return true;
}

// A long list keeps its order for finding, moving and removing events (as after a sort).
void CMidiMeasure::KeepOrderIfLong() {
  if (m_order || m_events.size() < kOrderCacheMinEvents) return;
  SortScratch& scratch = Scratch();
  scratch.entries.clear();
  scratch.nodes.clear();
  for (auto i = m_events.begin(); i != m_events.end(); ++i) {
    scratch.entries.push_back({*i, (*i)->GetTime(), (*i)->GetStatus()});
    scratch.nodes.push_back(i);
  }
  m_order = std::make_unique<OrderCache>();
  m_order->From(scratch.entries, scratch.nodes);
}

// Adding to a stable list. Appending the event and sorting the whole list again changes
// nothing before the first event of the event's time, nor before the last time's events
// when the event is later than all: every earlier time is in order and holds no pair the
// sort would swap, and its events are all earlier than anything behind them. So only that
// region at the end is merged, by exactly the merges the whole sort makes there (the same
// blocks, cut at the region's start). False when the list is not stable or the region is
// long (the caller sorts); `listed` when the event was listed already.
bool CMidiMeasure::AddToStableList(CMidiTrackEvent* x, bool* listed) {
  *listed = false;
  if (s_appendScopes == 0 || !m_stable || !s_keepOrder.load(std::memory_order_relaxed)) return false;
  if (AddToKeyedList(x)) return true;
  const int32_t t = x->GetTime();
  if (m_order && m_order->CountFrom(t) > kMaxStableRegion) return false;
  // The region: the events of x's time and later, or the last time's events when they are
  // not stable themselves.
  size_t region = 0;
  auto it = m_events.end();
  while (it != m_events.begin() && (*std::prev(it))->GetTime() >= t) {
    --it;
    if (*it == x) {
      *listed = true;
      return false;
    }
    if (++region > kMaxStableRegion) return false;
  }
  if (region == 0 && m_tail.count > 1) {
    if (static_cast<size_t>(m_tail.count) > kMaxStableRegion) return false;
    auto s = std::prev(m_events.end(), m_tail.count);
    if (!GroupStable(s, m_events.end())) {
      it = s;
      region = static_cast<size_t>(m_tail.count);
    }
  }
  const size_t n = m_events.size();
  const size_t first = n - region;
  const size_t count = n + 1;
  SortScratch& scratch = Scratch();
  std::vector<CMidiTrackEvent*>& v = scratch.plain;
  v.assign(it, m_events.end());
  v.push_back(x);
  if (region > 0 && std::all_of(v.begin(), v.end(), KeyedEvent)) {
    // Ranked plainly, the events come out of the merges in the one stable order of the
    // ranking, whatever order they stood in (a note's own note-off stands behind the note).
    StableSortKeyed(v);
  } else if (region > 0 && InTimeOrderWithoutInversion(v.begin(), v.end() - 1)) {
    // No merge can reorder the region's own events: only the new event moves, and only in
    // the merges whose right run it heads.
    const size_t q = PlaceByMerges(v, first, count);
    std::rotate(v.begin() + static_cast<std::ptrdiff_t>(q - first), v.end() - 1, v.end());
  } else {
    if (scratch.plainTmp.size() < v.size()) scratch.plainTmp.resize(v.size());
    for (size_t width = 1; width < count && v.size() > 1; width *= 2) {
      for (size_t lo = first / (2 * width) * (2 * width); lo + width < count; lo += 2 * width) {
        const size_t mid = lo + width;
        if (mid <= first) continue;  // nothing of the region on the left
        const size_t hi = std::min(lo + 2 * width, count);
        MergeRuns(v, scratch.plainTmp, std::max(lo, first) - first, mid - first, hi - first, &CMidiMeasure::EventBefore);
      }
    }
  }
  for (size_t i = 0; i < region; ++i, ++it) *it = v[i];
  auto node = InsertNode(m_events.end(), v.back());
  if (m_order) {
    OrderCache& c = *m_order;
    for (size_t i = 0; i < region; ++i) c.entries[first + i] = {v[i], v[i]->GetTime(), v[i]->GetStatus()};
    c.entries.push_back({v.back(), v.back()->GetTime(), v.back()->GetStatus()});
    c.nodes.push_back(node);
    c.members.insert(x);
    for (size_t p = first; p < c.entries.size(); ++p)
      if (p == first || c.entries[p].time != c.entries[p - 1].time) c.RefreshRunAt(p);
  }
  // Stable again when every time of the region but the last is (the region begins where a
  // time begins and ends with the list).
  for (auto s = v.begin(); s != v.end();) {
    auto e = s;
    while (e != v.end() && (*e)->GetTime() == (*s)->GetTime()) ++e;
    if (e != v.end() && !GroupStable(s, e)) m_stable = false;
    s = e;
  }
  RecountTail();
  KeepOrderIfLong();
  return true;
}

// Counts the events at the list's last time again (a stable list is in time order).
void CMidiMeasure::RecountTail() {
  m_tail = Tail{};
  if (m_events.empty()) {
    m_stable = true;
    return;
  }
  m_tail.time = m_events.back()->GetTime();
  for (auto it = m_events.rbegin(); it != m_events.rend() && (*it)->GetTime() == m_tail.time; ++it) ++m_tail.count;
}

// A stable list got one event at `at` by insertion (after taking it out elsewhere): still
// stable when the event stands in time order between its neighbours, its time's events stay
// stable unless they are the last, and so do the events of the time before the last (the
// last time's events were those when the event moved behind them).
void CMidiMeasure::CheckStableAround(EventList::iterator at) {
  if (!m_stable) return;
  const int32_t t = (*at)->GetTime();
  auto s = at, e = std::next(at);
  while (s != m_events.begin() && (*std::prev(s))->GetTime() == t) --s;
  while (e != m_events.end() && (*e)->GetTime() == t) ++e;
  if ((s != m_events.begin() && (*std::prev(s))->GetTime() > t) || (e != m_events.end() && (*e)->GetTime() < t) ||
      (e != m_events.end() && !GroupStable(s, e))) {
    m_stable = false;
    return;
  }
  RecountTail();
  auto lastStart = std::prev(m_events.end(), m_tail.count);
  if (lastStart != m_events.begin()) {
    auto before = std::prev(lastStart);
    const int32_t bt = (*before)->GetTime();
    while (before != m_events.begin() && (*std::prev(before))->GetTime() == bt) --before;
    if (!GroupStable(before, lastStart)) m_stable = false;
  }
}

bool CMidiMeasure::SortEventList(bool played, CMidiTrackEvent* added) {
  Settle();
  if (!s_keepOrder.load(std::memory_order_relaxed)) {
    if (added && std::find(m_events.begin(), m_events.end(), added) != m_events.end()) return false;
    std::vector<CMidiTrackEvent*> v(m_events.begin(), m_events.end());
    if (added) v.push_back(added);
    MergeSortEventsPlain(v, played);
    m_events.assign(v.begin(), v.end());
    m_order.reset();
    m_stable = false;
    return true;
  }
  SortScratch& s = Scratch();
  s.entries.clear();
  s.nodes.clear();
  // One walk both reads the current times (events may have been moved since the last
  // sort) and, for an addition, finds out whether the event is listed already.
  PlainHeads plain;
  for (auto it = m_events.begin(); it != m_events.end(); ++it) {
    if (*it == added) return false;
    s.entries.push_back({*it, OrderTime(*it, played), (*it)->GetStatus()});
    NoteEndOfTrack(plain, s.entries.back());
    s.nodes.push_back(it);
  }
  if (added) {
    s.nodes.push_back(InsertNode(m_events.end(), added));
    s.entries.push_back({added, OrderTime(added, played), added->GetStatus()});
    NoteEndOfTrack(plain, s.entries.back());
  }
  // The list nodes stay where they are; only the events they hold are rewritten, from the
  // first position that changed.
  const size_t first = SkippingMergeSort(s.entries, s.tmp, OrderOf(played), &plain);
  for (size_t i = first; i < s.entries.size(); ++i) *s.nodes[i] = s.entries[i].event;
  m_order.reset();
  // Sorted by time, the list is stable when the events of every time but the last are.
  m_stable = !played;
  for (size_t a = 0; m_stable && a < s.entries.size();) {
    size_t b = a + 1;
    while (b < s.entries.size() && s.entries[b].time == s.entries[a].time) ++b;
    if (b < s.entries.size() && b - a > 1 && MustMerge(s.entries, a, b)) m_stable = false;
    a = b;
  }
  if (m_stable) RecountTail();
  if (added && !played && s.entries.size() >= kOrderCacheMinEvents) {
    m_order = std::make_unique<OrderCache>();
    m_order->From(s.entries, s.nodes);
  }
  return true;
}

void CMidiMeasure::SortByTime() { SortEventList(false, nullptr); }
void CMidiMeasure::SortByPlayedTime() { SortEventList(true, nullptr); }

inline void CMidiMeasure::Register(CMidiTrackEvent* event, bool add) {
  if (!m_track) return;
  CMidiEvent* channel = event->AsChannelEvent();
  if (!channel || !channel->GetInstrument()) return;
  CMidiInstrument* instrument = channel->GetInstrument();
  if (event->GetStatus() == kNoteOn) {
    if (add) m_track->AddInstrumentListing(instrument);
    else m_track->ReleaseInstrumentListing(instrument);
  } else {
    if (add) m_track->AddInstrumentUse(instrument);
    else m_track->ReleaseInstrumentUse(instrument);
  }
}

// AddEventBehind's common case while a file loads: a note's end event, at the note's time,
// behind the note that was just listed last. Adding the end event alone would list it in
// front of the events of that time that are not note-offs (the note among them) when they
// all are ranked plainly and stand in that ranking (AddToKeyedList; the other events stay
// where they are), and the reposition behind the note then moves it to the end of the list:
// it is appended straight away. False, with nothing changed, in every other case.
bool CMidiMeasure::AppendBehindLast(CMidiTrackEvent* x) {
  if (s_appendScopes == 0 || !m_stable || !s_keepOrder.load(std::memory_order_relaxed)) return false;
  if (m_events.empty() || m_events.back() != m_behind) return false;
  const int32_t t = x->GetTime();
  if (m_behind->GetTime() != t || !KeyedEvent(x) || KeyRank(x) != 0) return false;
  size_t region = 0;
  int32_t nextRank = 0;
  for (auto it = m_events.end(); it != m_events.begin();) {
    const CMidiTrackEvent* e = *--it;
    if (e->GetTime() < t) break;
    if (e == x || ++region > kMaxStableRegion || !KeyedEvent(e)) return false;
    // (All of the region's events are at time t: the list is in time order.)
    const int32_t rank = KeyRank(e);
    if (region > 1 && rank > nextRank) return false;
    nextRank = rank;
  }
  const auto node = InsertNode(m_events.end(), x);
  if (m_order) {
    OrderCache& c = *m_order;
    c.entries.push_back({x, t, x->GetStatus()});
    c.nodes.push_back(node);
    c.members.insert(x);
    c.RefreshRunAt(c.entries.size() - 1);
    m_stable = c.StableButLast();
  }
  RecountTail();
  KeepOrderIfLong();
  return true;
}

// ---- Flat records --------------------------------------------------------------------
//
// Among events ranked plainly (FlatEvent) the per-event insertion keeps the list sorted by
// the ranking after every addition (the merges of a strict ranking make a stable sort), so
// the list is that ranking with ties in the order the insertions left them. Two moves place
// events otherwise:
// - an addition goes behind every event of its rank: it takes the next number from the back;
// - a move behind an event ranked before it (a note's end event behind its note, at the
//   note's end) walks from there past everything ranked before it, so it goes in front of
//   every event of its rank: it takes the next number from the front;
// - a move behind an event ranked after it (an end event at its note's own time) leaves it
//   right behind that event, out of rank ("pending"), until the next addition sorts it
//   behind every event of its rank (all of which stand ahead of it).
// At most one event is out of rank at a time; anything the records cannot say lists them
// first and goes the usual way.
struct CMidiMeasure::FlatState {
  struct Record {
    CMidiTrackEvent* event;
    int64_t seq;
    int32_t time;  // as listed or last moved (an event whose time changes without a move keeps its place)
    int32_t rank;  // KeyRank of the event
  };
  std::vector<Record> records;
  int64_t back = 0;
  int64_t front = 0;
  CMidiTrackEvent* pending = nullptr;  // out of rank, right behind `anchor`
  CMidiTrackEvent* anchor = nullptr;
  size_t slot = 0;  // in the thread's list of flat measures
  // The events in list order while the measure replays the list (m_replay).
  std::vector<OrderEntry> list;

  size_t FindListed(const CMidiTrackEvent* event) const {
    for (size_t i = list.size(); i-- > 0;)
      if (list[i].event == event) return i;
    return list.size();
  }

  size_t FindFromBack(const CMidiTrackEvent* event) const {
    for (size_t i = records.size(); i-- > 0;)
      if (records[i].event == event) return i;
    return records.size();
  }
};

namespace {
// What the flat records take: the events ranked plainly, and meta events other than the end
// of a track (every other event goes before that; the rest rank a meta event as they rank a
// note).
bool FlatEvent(const CMidiTrackEvent* e) {
  if (e->GetStatus() == kMeta) return e->GetSubType() != kMetaEndOfTrack;
  return KeyedEvent(e);
}

thread_local int t_flatScopes = 0;
thread_local std::vector<CMidiMeasure*>* t_flatMeasures = nullptr;

// Record lists of measures listed already, kept for the next measures of the scope's thread
// (a song makes one per bar and track); given up when the outermost scope ends.
constexpr size_t kSpareFlatStates = 64;
thread_local std::vector<CMidiMeasure::FlatState*>* t_spareFlat = nullptr;
}  // namespace

CMidiMeasure::FlatScope::FlatScope() {
  if (t_flatScopes++ > 0) return;
  t_flatMeasures = new std::vector<CMidiMeasure*>();
  t_spareFlat = new std::vector<FlatState*>();
}

CMidiMeasure::FlatScope::~FlatScope() {
  if (--t_flatScopes > 0) return;
  std::vector<CMidiMeasure*>* measures = t_flatMeasures;
  for (size_t i = 0; i < measures->size(); ++i)
    if (CMidiMeasure* m = (*measures)[i]) m->ListFlat();
  t_flatMeasures = nullptr;
  delete measures;
  for (FlatState* f : *t_spareFlat) delete f;
  delete t_spareFlat;
  t_spareFlat = nullptr;
}

void CMidiMeasure::ResolveFlatPending() {
  FlatState& f = *m_flat;
  if (!f.pending) return;
  const size_t i = f.FindFromBack(f.pending);
  if (i < f.records.size()) f.records[i].seq = ++f.back;
  f.pending = f.anchor = nullptr;
}

bool CMidiMeasure::PrepareFlatCut(CMidiTrackEvent* end) {
  // (As AddFlat for a note-off, without the record.)
  if (m_replay || (!m_flat && !StartFlat(end))) return false;
  ResolveFlatPending();
  return true;
}

bool CMidiMeasure::PassesEventThrough() const {
  if (m_flat || !s_keepOrder.load(std::memory_order_relaxed)) return false;
  // (The kept order's runs that must merge hold every such pair, and two controllers of a
  // time besides.)
  if (m_order) return m_order->groups.empty();
  return InTimeOrderWithoutInversion(m_events.begin(), m_events.end());
}

bool CMidiMeasure::CanAddFlat(const CMidiTrackEvent* x) const {
  if (!FlatEvent(x)) return false;
  if (m_flat) return !m_replay;
  return t_flatScopes > 0 && s_appendScopes > 0 && m_events.empty() && s_keepOrder.load(std::memory_order_relaxed);
}

inline bool CMidiMeasure::AddFlat(CMidiTrackEvent* x) {
  if (!FlatEvent(x) || m_replay) return false;
  if (!m_flat && !StartFlat(x)) return false;
  FlatState& f = *m_flat;
  if (f.pending) ResolveFlatPending();
  f.records.push_back({x, ++f.back, x->GetTime(), KeyRank(x)});
  return true;
}

void CMidiMeasure::AddFlatEvent(CMidiTrackEvent* event, CMidiTrackEvent* behind) {
  if (!AddFlat(event)) {
    // (Only after CanAddFlat.)
    AddEvent(event);
  } else {
    Register(event, true);
    // A note's end event recorded behind its note, the record just before it: the move
    // behind the note decided here as RepositionFlat decides it (nothing is pending once
    // an event has been recorded).
    FlatState& f = *m_flat;
    const size_t n = f.records.size();
    if (behind && behind != event && n >= 2 && f.records[n - 2].event == behind && !f.pending &&
        !event->HasDuration()) {
      const int32_t t = event->GetTime(), r = KeyRank(event);
      const int32_t ht = behind->GetTime(), hr = KeyRank(behind);
      if (KeyBefore(ht, hr, t, r)) {
        f.records[n - 1].seq = --f.front;
        f.records[n - 1].time = t;
        return;
      }
      if (KeyBefore(t, r, ht, hr)) {
        f.records[n - 1].time = t;
        f.pending = event;
        f.anchor = behind;
        return;
      }
    }
  }
  if (behind) RepositionEvent(event, behind);
}

// A flat state from the spares (or a new one) for this measure, which the scope will list.
void CMidiMeasure::TakeFlatState() {
  m_order.reset();
  if (!t_spareFlat->empty()) {
    m_flat.reset(t_spareFlat->back());
    t_spareFlat->pop_back();
  } else {
    m_flat = std::make_unique<FlatState>();
    m_flat->records.reserve(16);
  }
  m_flat->slot = t_flatMeasures->size();
  t_flatMeasures->push_back(this);
}

// The first record of a measure: its flat state taken from the spares (or made), and the
// events it lists already taken up as records when they stand in the ranking. False when the
// measure cannot keep records now. (Apart from AddFlat, which runs per event.)
bool CMidiMeasure::StartFlat(CMidiTrackEvent* x) {
  if (t_flatScopes == 0 || s_appendScopes == 0 || !s_keepOrder.load(std::memory_order_relaxed)) return false;
  // A measure whose records were listed because something looked at the list takes up
  // records again, once, when its list is in the ranking (each event numbered from the
  // back in list order gives that list again).
  if (!m_events.empty()) {
    if (!m_flatAgain) return false;
    m_flatAgain = false;
    const CMidiTrackEvent* previous = nullptr;
    for (const CMidiTrackEvent* e : m_events) {
      if (e == x || !FlatEvent(e)) return false;
      if (previous && KeyBefore(e->GetTime(), KeyRank(e), previous->GetTime(), KeyRank(previous))) return false;
      previous = e;
    }
  }
  TakeFlatState();
  while (!m_events.empty()) {
    const CMidiTrackEvent* e = m_events.front();
    m_flat->records.push_back({m_events.front(), ++m_flat->back, e->GetTime(), KeyRank(e)});
    EraseNode(m_events.begin());
  }
  return true;
}

void CMidiMeasure::AddFlatEndEvent(CMidiTrackEvent* end, CMidiTrackEvent* owner) {
  // The common case, decided as AddFlatEvent decides it: the owner recorded last, nothing out
  // of rank, a note-off at the owner's time, which is no note-off; the end event is recorded
  // and stays right behind its owner until the next addition.
  FlatState* f = m_flat.get();
  if (f && !f->pending && !f->records.empty() && f->records.back().event == owner && owner != end &&
      end->GetStatus() == kNoteOff && owner->GetStatus() != kNoteOff && end->GetTime() == owner->GetTime() &&
      !end->HasDuration()) {
    f->records.push_back({end, ++f->back, end->GetTime(), KeyRank(end)});
    Register(end, true);
    f->pending = end;
    f->anchor = owner;
    return;
  }
  AddFlatEvent(end, owner);
}


// 1 when the move was made on the records, 0 when the event is not listed (nothing
// happens), -1 when the records cannot say where it goes.
int CMidiMeasure::RepositionFlat(CMidiTrackEvent* e, CMidiTrackEvent* hint) {
  if (m_replay) return ReplayReposition(e, hint);
  FlatState& f = *m_flat;
  if (!hint || hint == e || e->HasDuration() || hint == f.pending) return -1;
  const size_t i = f.FindFromBack(e);
  if (i == f.records.size()) return 0;
  // (An end event moved behind its note mostly stands right behind it still.)
  if ((i == 0 || f.records[i - 1].event != hint) && f.FindFromBack(hint) == f.records.size()) return -1;
  const int32_t t = e->GetTime(), r = KeyRank(e);
  const int32_t ht = hint->GetTime(), hr = KeyRank(hint);
  if (KeyBefore(ht, hr, t, r)) {
    if (f.pending == e) f.pending = f.anchor = nullptr;
    f.records[i].seq = --f.front;
    f.records[i].time = t;
    return 1;
  }
  if (KeyBefore(t, r, ht, hr)) {
    if (f.pending && f.pending != e) return -1;
    f.records[i].time = t;
    f.pending = e;
    f.anchor = hint;
    return 1;
  }
  return -1;
}

namespace {
bool RecordBefore(const CMidiMeasure::FlatState::Record& a, const CMidiMeasure::FlatState::Record& b) {
  if (a.time != b.time) return a.time < b.time;
  if (a.rank != b.rank) return a.rank < b.rank;
  return a.seq < b.seq;
}

// Puts records in order by (time, rank, number); no two have the same number. They mostly
// stand in order already (events come in time order; a note's end event stands a few records
// from where it goes), so an insertion sort, handing over to std::sort when it has moved
// records more than a few times their count.
void SortRecords(std::vector<CMidiMeasure::FlatState::Record>& v) {
  const size_t n = v.size();
  const size_t limit = 4 * n + 32;
  size_t moves = 0;
  for (size_t i = 1; i < n; ++i) {
    if (!RecordBefore(v[i], v[i - 1])) continue;
    const CMidiMeasure::FlatState::Record r = v[i];
    size_t j = i;
    do {
      v[j] = v[j - 1];
      --j;
      ++moves;
    } while (j > 0 && RecordBefore(r, v[j - 1]));
    v[j] = r;
    if (moves > limit) {
      std::sort(v.begin(), v.end(), RecordBefore);
      return;
    }
  }
}
}  // namespace

void CMidiMeasure::ListFlat() {
  std::unique_ptr<FlatState> flat = std::move(m_flat);
  if (!flat) return;
  if (t_flatMeasures && flat->slot < t_flatMeasures->size() && (*t_flatMeasures)[flat->slot] == this)
    (*t_flatMeasures)[flat->slot] = nullptr;
  // (The out-of-rank event is sorted with the rest but listed right behind its anchor.)
  SortRecords(flat->records);
  // (InsertNode at the end, with the spare nodes looked up once for the whole list.)
  EventList* spare = SpareNodes();
  auto append = [this, spare](CMidiTrackEvent* e) {
    if (!spare || spare->empty()) {
      m_events.push_back(e);
      return;
    }
    auto node = spare->begin();
    *node = e;
    m_events.splice(m_events.end(), *spare, node);
  };
  CMidiTrackEvent* const pending = flat->pending;
  for (const FlatState::Record& r : flat->records) {
    if (r.event == pending) continue;
    append(r.event);
    if (pending && r.event == flat->anchor) append(pending);
  }
  for (const OrderEntry& e : flat->list) append(e.event);
  m_replay = false;
  if (t_spareFlat && t_spareFlat->size() < kSpareFlatStates) {
    flat->records.clear();
    flat->list.clear();
    flat->back = flat->front = 0;
    flat->pending = flat->anchor = nullptr;
    t_spareFlat->push_back(flat.release());
  }
  m_order.reset();
  m_stable = false;
  RecountTail();
  m_stable = m_events.empty();
  m_flatAgain = t_flatScopes > 0;
}

// Takes the measure into replaying the list: from its flat records (in the order they would
// be listed), or when it holds nothing yet. False when neither holds, or outside the scopes.
bool CMidiMeasure::StartReplay() {
  if (t_flatScopes == 0 || s_appendScopes == 0 || !s_keepOrder.load(std::memory_order_relaxed)) return false;
  if (m_flat) {
    FlatState& f = *m_flat;
    SortRecords(f.records);
    f.list.clear();
    for (const FlatState::Record& r : f.records) {
      if (r.event == f.pending) continue;
      f.list.push_back({r.event, r.event->GetTime(), r.event->GetStatus()});
      if (f.pending && r.event == f.anchor) f.list.push_back({f.pending, f.pending->GetTime(), f.pending->GetStatus()});
    }
    f.records.clear();
    f.pending = f.anchor = nullptr;
    m_replay = true;
    return true;
  }
  if (!m_events.empty()) return false;
  TakeFlatState();
  m_replay = true;
  return true;
}

// As SortEventList adds an event: appended and the whole list merge-sorted by the times the
// events have now. False when it is listed already (nothing changes then).
bool CMidiMeasure::ReplayAdd(CMidiTrackEvent* x) {
  std::vector<OrderEntry>& list = m_flat->list;
  PlainHeads plain;
  for (OrderEntry& e : list) {
    if (e.event == x) return false;
    e.time = e.event->GetTime();
    NoteEndOfTrack(plain, e);
  }
  list.push_back({x, x->GetTime(), x->GetStatus()});
  NoteEndOfTrack(plain, list.back());
  SkippingMergeSort(list, Scratch().tmp, &CMidiMeasure::EventBefore, &plain);
  return true;
}

// As RepositionListed moves an event in a list it keeps no order for: behind `hint` (at the
// end when the hint is not listed), then past every event that goes before it. 0 when the
// event is not listed.
int CMidiMeasure::ReplayReposition(CMidiTrackEvent* e, CMidiTrackEvent* hint) {
  std::vector<OrderEntry>& list = m_flat->list;
  const size_t self = m_flat->FindListed(e);
  if (self == list.size()) return 0;
  const OrderEntry entry{e, e->GetTime(), e->GetStatus()};
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(self));
  size_t at = 0;
  if (hint) {
    const size_t h = m_flat->FindListed(hint);
    if (h == list.size()) {
      list.push_back(entry);
      return 1;
    }
    at = h + 1;
  }
  while (at < list.size() && EventBefore(list[at].event, e)) ++at;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), entry);
  if (e->HasDuration()) {
    auto* duration = static_cast<CMidiDurationEvent*>(e);
    if (CMidiTrackEvent* end = duration->GetEndEvent(); end && ContainsEvent(end)) RepositionEvent(end, e);
  }
  return 1;
}

void CMidiMeasure::AddEventBehind(CMidiTrackEvent* event, CMidiTrackEvent* owner) {
  if (!event) return;
  m_behind = owner;
  m_behindEvent = event;
  m_behindTaken = false;
  if (!event->GetMeasure()) event->AttachToMeasure(this);
  const bool taken = m_behindTaken;
  m_behind = m_behindEvent = nullptr;
  m_behindTaken = false;
  if (!taken && event->GetMeasure() == this) RepositionEvent(event, owner);
}

bool CMidiMeasure::AddEvent(CMidiTrackEvent* event) {
  if (!event) return false;
  if (event->AttachToMeasure(this)) return true;
  if (AddFlat(event)) {
    if (event == m_behindEvent) m_behindEvent = nullptr;
    Register(event, true);
    return true;
  }
  if (m_replay || StartReplay()) {
    if (event == m_behindEvent) m_behindEvent = nullptr;
    if (!ReplayAdd(event)) return true;
    Register(event, true);
    if (m_track && IsEndOfTrack(event)) m_track->AdoptEndOfTrack(event);
    return true;
  }
  Settle();
  if (event == m_behindEvent) {
    // Only the event AddEventBehind attaches, and only in this one addition.
    m_behindEvent = nullptr;
    if (AppendBehindLast(event)) {
      m_behindTaken = true;
      Register(event, true);
      if (m_track && IsEndOfTrack(event)) m_track->AdoptEndOfTrack(event);
      return true;
    }
  }
  // Appended, then the whole list sorted again: an event equal in order to others ends up
  // after them. Where that provably leaves the list as it is with the event at its end,
  // the event is only appended.
  bool listed = false;
  if (AddToStableList(event, &listed)) {
  } else if (listed || (m_order ? !AddEventInOrder(event) : !SortEventList(false, event))) {
    return true;
  } else if (m_order) {
    m_stable = m_order->StableButLast();
    if (m_stable) RecountTail();
  }
  Register(event, true);
  if (m_track && IsEndOfTrack(event)) m_track->AdoptEndOfTrack(event);
  return true;
}

bool CMidiMeasure::RemoveEvent(CMidiTrackEvent* event, bool del) {
  if (!event) return false;
  if (event->DetachFromMeasure(this, del)) return true;
  bool listed = false;
  if (m_flat && event == m_flat->anchor) Settle();
  if (m_replay) {
    FlatState& f = *m_flat;
    const size_t at = f.FindListed(event);
    if (at < f.list.size()) {
      f.list.erase(f.list.begin() + static_cast<std::ptrdiff_t>(at));
      listed = true;
    }
  } else if (m_flat) {
    FlatState& f = *m_flat;
    const size_t at = f.FindFromBack(event);
    if (at < f.records.size()) {
      f.records.erase(f.records.begin() + static_cast<std::ptrdiff_t>(at));
      if (f.pending == event) f.pending = f.anchor = nullptr;
      listed = true;
    }
  } else if (m_order) {
    // The order kept for the next addition stays: the list without the event is still in
    // time order, and only the runs at or behind its place need looking at again.
    if (m_order->members.count(event)) {
      OrderCache& c = *m_order;
      const size_t at = c.FindFromBack(event);
      EraseNode(c.nodes[at]);
      c.entries.erase(c.entries.begin() + static_cast<std::ptrdiff_t>(at));
      c.nodes.erase(c.nodes.begin() + static_cast<std::ptrdiff_t>(at));
      c.members.erase(event);
      c.Removed(at);
      listed = true;
    }
  } else if (auto it = m_clearing ? std::find(m_events.begin(), m_events.end(), event) : FindFromBack(m_events, event);
             it != m_events.end()) {
    // (While the measure empties itself from the front, what goes with an event is near the front.)
    EraseNode(it);
    listed = true;
  }
  // Fewer events keep a stable list stable; when the last time loses its last event, the
  // time before becomes the last.
  if (listed && m_stable && m_tail.count > 0 && event->GetTime() == m_tail.time && --m_tail.count == 0)
    RecountTail();
  if (listed) {
    const CMidiPart* part = m_track ? m_track->GetPart() : nullptr;
    if (CMidi* song = part ? part->GetSong() : GetSong())
      if (IMidiPlayer* player = song->PeekPlayer()) player->ForgetEvent(event);
    // A track being destroyed drops its counts whole (and gives the hints they owe).
    if (!m_clearing || !m_track || !m_track->IsTearingDown()) Register(event, false);
  }
  // An event that stands in another measure is that measure's to delete.
  if (del && !event->GetMeasure()) delete event;
  return true;
}

void CMidiMeasure::RepositionListed(CMidiTrackEvent* event, CMidiTrackEvent* hint) {
  Settle();
  if (m_order) {
    if (!m_order->members.count(event)) return;
    const bool placed = RepositionInOrder(event, hint);
    m_stable = m_order && m_order->StableButLast();
    if (m_stable) RecountTail();
    if (!placed) return;
  } else {
    auto self = FindFromBack(m_events, event);
    if (self == m_events.end()) return;
    // The node is kept aside and spliced back in where the event goes.
    EventList aside;
    aside.splice(aside.end(), m_events, self);
    auto it = m_events.begin();
    if (hint) {
      it = FindFromBack(m_events, hint);
      if (it == m_events.end()) {
        m_events.splice(m_events.end(), aside, self);
        CheckStableAround(self);
        return;
      }
      ++it;
    }
    while (it != m_events.end() && EventBefore(*it, event)) ++it;
    m_events.splice(it, aside, self);
    CheckStableAround(self);
  }
  if (event->HasDuration()) {
    auto* duration = static_cast<CMidiDurationEvent*>(event);
    if (CMidiTrackEvent* end = duration->GetEndEvent(); end && ContainsEvent(end)) RepositionEvent(end, event);
  }
}

bool CMidiMeasure::IsInOrderWithout(const CMidiTrackEvent* except, size_t limit) const {
  if (m_replay) {
    const std::vector<OrderEntry>& list = m_flat->list;
    if (list.size() > limit) return false;
    std::vector<CMidiTrackEvent*>& v = Scratch().plain;
    v.clear();
    for (const OrderEntry& e : list) v.push_back(e.event);
    return InTimeOrderWithoutInversion(v.begin(), v.end(), except);
  }
  Settle();
  if (m_events.size() > limit) return false;
  if (m_stable && !m_events.empty()) {
    // A stable list is in time order and every time but the last holds no pair a sort
    // would swap, with or without any one of its events: only the last time is looked at.
    const int32_t last = m_events.back()->GetTime();
    auto s = m_events.end();
    while (s != m_events.begin() && (*std::prev(s))->GetTime() == last) --s;
    return InTimeOrderWithoutInversion(s, m_events.end(), except);
  }
  return InTimeOrderWithoutInversion(m_events.begin(), m_events.end(), except);
}

bool CMidiMeasure::ContainsEvent(const CMidiTrackEvent* event) const {
  if (m_replay) return m_flat->FindListed(event) < m_flat->list.size();
  if (m_flat) return m_flat->FindFromBack(event) < m_flat->records.size();
  if (m_order) return m_order->members.count(event) != 0;
  return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
}

CMidiTrackEvent* CMidiMeasure::FindEventById(int32_t id) const {
  Settle();
  for (CMidiTrackEvent* e : m_events)
    if (e->GetObjectId() == id) return e;
  return nullptr;
}

CMidiTrackEvent* CMidiMeasure::GetNextEvent(const CMidiTrackEvent* event) const {
  Settle();
  if (!event) return m_events.empty() ? nullptr : m_events.front();
  auto it = std::find(m_events.begin(), m_events.end(), event);
  if (it == m_events.end() || ++it == m_events.end()) return nullptr;
  return *it;
}

CMidiTrackEvent* CMidiMeasure::GetPreviousEvent(const CMidiTrackEvent* event) const {
  Settle();
  if (!event) return m_events.empty() ? nullptr : m_events.back();
  auto it = std::find(m_events.begin(), m_events.end(), event);
  if (it == m_events.end() || it == m_events.begin()) return nullptr;
  return *--it;
}

CMidiTrackEvent* CMidiMeasure::FindNextMatching(const CMidiTrackEvent* after, int32_t status, int32_t subtype) const {
  Settle();
  auto it = m_events.begin();
  if (after) {
    it = std::find(m_events.begin(), m_events.end(), after);
    if (it == m_events.end()) return nullptr;
    ++it;
  }
  for (; it != m_events.end(); ++it)
    if (Matches(*it, status, subtype)) return *it;
  return nullptr;
}

CMidiTrackEvent* CMidiMeasure::FindPreviousMatching(const CMidiTrackEvent* before, int32_t status,
                                                    int32_t subtype) const {
  Settle();
  auto it = m_events.end();
  if (before) {
    it = std::find(m_events.begin(), m_events.end(), before);
    if (it == m_events.end()) return nullptr;
  }
  while (it != m_events.begin()) {
    --it;
    if (Matches(*it, status, subtype)) return *it;
  }
  return nullptr;
}

CMidiTrackEvent* CMidiMeasure::FindFirstMatchingFrom(int32_t tick, int32_t status, int32_t subtype) const {
  Settle();
  for (CMidiTrackEvent* e : m_events)
    if (e->GetTime() >= tick && Matches(e, status, subtype)) return e;
  return nullptr;
}

CMidiTrackEvent* CMidiMeasure::FindLastMatchingBefore(int32_t tick, int32_t status, int32_t subtype) const {
  Settle();
  CMidiTrackEvent* found = nullptr;
  for (CMidiTrackEvent* e : m_events) {
    if (e->GetTime() >= tick) break;
    if (Matches(e, status, subtype)) found = e;
  }
  return found;
}

CMidiTrackEvent* CMidiMeasure::FindFirstEventFrom(int32_t tick, int32_t byPlayed) const {
  Settle();
  for (CMidiTrackEvent* e : m_events)
    if ((byPlayed == 1 ? e->GetPlayedTime() : e->GetTime()) >= tick) return e;
  return nullptr;
}

CMidiTrackEvent* CMidiMeasure::FindLastEventBefore(int32_t tick, int32_t byPlayed) const {
  Settle();
  CMidiTrackEvent* found = nullptr;
  for (CMidiTrackEvent* e : m_events) {
    if ((byPlayed == 1 ? e->GetPlayedTime() : e->GetTime()) >= tick) break;
    found = e;
  }
  return found;
}

CMidiNote* CMidiMeasure::FindNoteAt(int32_t tick, int32_t key) const {
  Settle();
  for (CMidiTrackEvent* e : m_events) {
    if (e->GetStatus() != kNoteOn || e->GetTime() != tick) continue;
    auto* note = dynamic_cast<CMidiNote*>(e);
    if (note && note->GetPitch() == key) return note;
  }
  return nullptr;
}

bool CMidiMeasure::IsAnyMarked() const {
  Settle();
  if (IsMarked()) return true;
  return std::any_of(m_events.begin(), m_events.end(), [](CMidiTrackEvent* e) { return e->IsMarked(); });
}

bool CMidiMeasure::HasOperationMarkedEvent() const {
  Settle();
  return std::any_of(m_events.begin(), m_events.end(), [](CMidiTrackEvent* e) { return e->IsOperationMarked(); });
}

void CMidiMeasure::CollectNoteKeys(int32_t& keySum, int32_t& count, bool* keyTable) const {
  Settle();
  for (CMidiTrackEvent* e : m_events) {
    auto* note = e->GetStatus() == kNoteOn ? ClassCast<CMidiNote>(e) : nullptr;
    if (!note) continue;
    keySum += note->GetPitch();
    ++count;
    if (keyTable) keyTable[static_cast<uint32_t>(note->GetPitch()) % 256] = true;
  }
}

void CMidiMeasure::UpdateKeyRange() {
  Settle();
  m_lowKey = m_highKey = -1;
  bool first = true;
  for (CMidiTrackEvent* e : m_events) {
    auto* note = e->GetStatus() == kNoteOn ? ClassCast<CMidiNote>(e) : nullptr;
    if (!note) continue;
    if (first) {
      m_lowKey = m_highKey = note->GetPitch();
      first = false;
      continue;
    }
    if (note->GetDuration() <= 0) break;
    m_lowKey = std::min(m_lowKey, note->GetPitch());
    m_highKey = std::max(m_highKey, note->GetPitch());
  }
}

void CMidiMeasure::UpdateVoiceFlags() {
  Settle();
  std::fill(std::begin(m_voiceUsed), std::end(m_voiceUsed), 0);
  for (CMidiTrackEvent* e : m_events) {
    auto* note = e->GetStatus() == kNoteOn ? ClassCast<CMidiNote>(e) : nullptr;
    if (!note) continue;
    int32_t voice = note->GetVoice();
    if (voice >= 0 && voice < 4) m_voiceUsed[voice] = 1;
  }
}

void CMidiMeasure::DetachEventPartners() {
  Settle();
  for (CMidiTrackEvent* e : m_events) e->DetachSyncPartner();
}

void CMidiMeasure::RegisterInstrumentUses() {
  Settle();
  for (CMidiTrackEvent* e : m_events) Register(e, true);
}

void CMidiMeasure::UnregisterInstrumentUses() {
  Settle();
  for (CMidiTrackEvent* e : m_events) Register(e, false);
}

int32_t CMidiMeasure::TrackSlot() const {
  if (!m_track || !m_track->GetPart() || !m_system) return -1;
  return m_track->GetTrackIndex();
}

CMidiTrackEvent* CMidiMeasure::GetKeySignatureEvent(bool fallback) const {
  int32_t slot = TrackSlot();
  if (slot < 0) return nullptr;
  CMidiTrackEvent* e = m_system->GetKeySignatureEvent(static_cast<size_t>(slot));
  if (!e && fallback) e = m_system->GetKeySignatureEvent(0);
  return e;
}

void CMidiMeasure::SetKeySignature(int32_t key, int32_t mode) {
  int32_t slot = TrackSlot();
  if (slot >= 0) m_system->SetKeySignature(static_cast<size_t>(slot), key, mode);
}

void CMidiMeasure::RemoveKeySignature() {
  int32_t slot = TrackSlot();
  if (slot >= 0) m_system->RemoveKeySignature(static_cast<size_t>(slot));
}

void CMidiMeasure::SortNoteGroups() {
  // A few groups per measure: insertion keeps equal groups in their order.
  std::vector<IMidiMeasureGroup*> v(m_noteGroups.begin(), m_noteGroups.end());
  for (size_t i = 1; i < v.size(); ++i) {
    IMidiMeasureGroup* g = v[i];
    size_t j = i;
    auto less = [](IMidiMeasureGroup* a, IMidiMeasureGroup* b) {
      if (a->GetKind() != b->GetKind()) return a->GetKind() < b->GetKind();
      return a->GetStartTime() < b->GetStartTime();
    };
    while (j > 0 && less(g, v[j - 1])) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = g;
  }
  m_noteGroups.assign(v.begin(), v.end());
}

bool CMidiMeasure::AddNoteGroup(IMidiMeasureGroup* group) {
  if (!group) return false;
  if (group->AddMeasure(this)) return true;
  if (std::find(m_noteGroups.begin(), m_noteGroups.end(), group) != m_noteGroups.end()) return false;
  m_noteGroups.push_back(group);
  SortNoteGroups();
  return true;
}

bool CMidiMeasure::RemoveNoteGroup(IMidiMeasureGroup* group) {
  if (!group) return false;
  if (!group->RemoveMeasure(this)) m_noteGroups.remove(group);
  return true;
}

void CMidiMeasure::RemoveAllNoteGroups() {
  while (!m_noteGroups.empty()) {
    IMidiMeasureGroup* g = m_noteGroups.front();
    RemoveNoteGroup(g);
    // A group that answers neither way must not keep the loop going.
    if (!m_noteGroups.empty() && m_noteGroups.front() == g) m_noteGroups.pop_front();
  }
}

void CMidiMeasure::ApplyNoteGroups() {
  Settle();
  if (!m_track) return;
  m_track->GetStyles().ApplyStyles(this);
  SortNoteGroups();
  std::vector<IMidiMeasureGroup*> groups(m_noteGroups.begin(), m_noteGroups.end());
  for (IMidiMeasureGroup* g : groups) g->Apply(this);
  m_track->GetStyles().AfterGroups(this);
  if (!m_noteGroups.empty()) {
    ResolveNoteOverlaps();
    RemoveDuplicateTempos();
  }
  SortByTime();
}

void CMidiMeasure::Recalculate(bool full) {
  Settle();
  std::vector<CMidiTrackEvent*> events;
  for (CMidiTrackEvent* e : m_events)
    if (!e->IsGenerated() && e->GetStatus() != kNoteOff) events.push_back(e);
  if (IMidiScoreBridge* bridge = GetMidiScoreBridge())
    for (CMidiTrackEvent* e : events) bridge->RefreshEventFromScore(e);
  if (full) ApplyNoteGroups();
  else SortByTime();
}

void CMidiMeasure::QueueUpdate(bool notify) {
  CMidiPart* part = GetPart();
  if (part && part->GetUpdateQueue()) part->GetUpdateQueue()->Enqueue(this);
  if (notify) {
    if (m_track) m_track->GetStyles().QueueMeasureUpdate(this);
    std::vector<IMidiMeasureGroup*> groups(m_noteGroups.begin(), m_noteGroups.end());
    for (IMidiMeasureGroup* g : groups) g->QueueMeasureUpdate(this);
  }
}

void CMidiMeasure::FlushPendingUpdates(bool full) {
  if (m_track) m_track->FlushPendingUpdates(full);
}

void CMidiMeasure::DeleteAllEvents(bool del) {
  if (m_events.empty() && !m_flat && m_noteGroups.empty()) {
    // (A measure being deleted that its track has emptied already.)
    m_order.reset();
    RecountTail();
    return;
  }
  Settle();
  RemoveAllNoteGroups();
  // Everything goes, front first: the kept order would only be searched from the back.
  m_order.reset();
  struct Clearing {
    bool& flag;
    bool was;
    ~Clearing() { flag = was; }
  } clearing{m_clearing, m_clearing};
  m_clearing = true;
  if (del) DropEvents();
  // (What is left: the events of a measure that only unlists them, and any listed while
  // the events were dropped.)
  while (!m_events.empty()) {
    CMidiTrackEvent* e = m_events.front();
    if (!e->DetachFromMeasure(this, del)) {
      // The event does not know it stands here: take it out directly.
      RemoveEvent(e, del);
    }
    if (!m_events.empty() && m_events.front() == e) {
      m_events.pop_front();
      m_order.reset();
      m_stable = false;
    }
  }
  RecountTail();
}

// All listed events leave and are deleted, front first, with what each one's leaving does
// (the player forgets it, the track counts it off unless the track goes whole, its class's
// own leaving): each is taken off the front of the list instead of being detached and then
// looked for and unlisted, and an end event in this measure is dropped in its turn instead
// of being looked for when its owner goes.
void CMidiMeasure::DropEvents() {
  if (m_events.empty()) return;
  // (Nothing below keeps the order's bookkeeping: the list only shrinks from the front.)
  m_order.reset();
  m_stable = false;
  const CMidiPart* part = m_track ? m_track->GetPart() : nullptr;
  CMidi* song = part ? part->GetSong() : GetSong();
  IMidiPlayer* player = song ? song->PeekPlayer() : nullptr;
  const bool count = m_track && !m_track->IsTearingDown();
  if (!count) {
    // Nothing is counted off the track: an event whose destructors have nothing left to do
    // once it has left gives its block back without them. The list nodes of such events
    // stay until the list is cleared at the end (nothing such an event's leaving does looks
    // at the list, and a player moving on from it finds the events behind it); before an
    // event that leaves any other way they are taken off the front, so that it sees the
    // list the one-by-one way leaves.
    cant::midi_blocks::Releaser release;
    auto next = m_events.begin();
    while (next != m_events.end()) {
      CMidiTrackEvent* e = *next;
      const std::size_t left = e->DropWithTrack(this);
      if (left > 1) {
        ++next;
        if (player) player->ForgetEvent(e);
        release(e, left);
        continue;
      }
      while (m_events.begin() != next) m_events.pop_front();
      if (left == 0) {
        if (!e->DetachFromMeasure(this, true)) RemoveEvent(e, true);
        if (!m_events.empty() && m_events.front() == e) m_events.pop_front();
      } else {
        m_events.pop_front();
        if (player) player->ForgetEvent(e);
        delete e;
      }
      next = m_events.begin();
    }
    m_events.clear();
    return;
  }
  while (!m_events.empty()) {
    CMidiTrackEvent* e = m_events.front();
    if (!e->DropFromMeasure(this)) {
      // Leaving takes more for this event, or it does not know it stands here.
      if (!e->DetachFromMeasure(this, true)) RemoveEvent(e, true);
      if (!m_events.empty() && m_events.front() == e) m_events.pop_front();
      continue;
    }
    m_events.pop_front();
    if (player) player->ForgetEvent(e);
    if (count) Register(e, false);
    delete e;
  }
}

void CMidiMeasure::TransposeNotes(CUndoTransaction* transaction, int32_t semitones, bool markedOnly) {
  Settle();
  std::vector<CMidiNote*> notes;
  for (CMidiTrackEvent* e : m_events) {
    auto* note = e->GetStatus() == kNoteOn ? ClassCast<CMidiNote>(e) : nullptr;
    if (note && !note->IsGenerated() && !note->GetTiePrevious()) notes.push_back(note);
  }
  for (CMidiNote* note : notes) {
    if (markedOnly && !note->IsMarked()) continue;
    int64_t key = std::clamp<int64_t>(int64_t{note->GetPitch()} + semitones, 0, 127);
    note->ChangePitch(transaction, static_cast<int32_t>(key));
  }
}

void CMidiMeasure::DistributeEvents(const std::vector<CMidiTrack*>& table, CMidiTrack* defaultTrack) {
  Settle();
  CMidiPart* part = GetPart();
  if (!part || !m_system) return;
  CMidiTrack* conductor = part->GetConductorTrack();
  std::vector<CMidiTrackEvent*> events;
  for (CMidiTrackEvent* e : m_events)
    if (e->GetStatus() != kNoteOff) events.push_back(e);
  for (CMidiTrackEvent* e : events) {
    CMidiTrack* target = defaultTrack;
    if (auto* channel = dynamic_cast<CMidiEvent*>(e); channel && channel->GetInstrument()) {
      size_t c = static_cast<size_t>(channel->GetInstrument()->GetChannel());
      target = c < table.size() ? table[c] : defaultTrack;
    } else if (e->GetStatus() == kMeta) {
      switch (e->GetSubType()) {
        case kMetaEndOfTrack:
          target = m_track;
          break;
        case kMetaTempo:
        case kMetaTimeSignature:
          target = conductor;
          break;
        case kMetaKeySignature: {
          target = conductor;
          auto* key = static_cast<CMidiMetaKeySignature*>(e);
          for (size_t slot = 0; slot < m_system->GetSlotCount(); ++slot) {
            CMidiMeasure* other = m_system->GetMeasureAt(slot);
            if (other && other != this && static_cast<int32_t>(slot) != 0)
              m_system->SetKeySignature(slot, key->GetKey(), key->GetMode());
          }
          break;
        }
        case kMetaInstrumentName: {
          auto* name = dynamic_cast<CMidiInstrumentNameText*>(e);
          CMidiInstrument* instrument = name ? name->GetInstrument() : nullptr;
          if (instrument && static_cast<size_t>(instrument->GetChannel()) < table.size())
            target = table[static_cast<size_t>(instrument->GetChannel())];
          break;
        }
        default:
          break;
      }
    }
    if (!target || target == m_track) continue;
    CMidiMeasure* destination = m_system->GetMeasureOfTrack(target);
    if (!destination || destination == this) continue;
    RemoveEvent(e, false);
    destination->AddEvent(e);
  }
}

void CMidiMeasure::ResolveNoteOverlaps() {
  Settle();
  // Notes are moved here without being repositioned; the caller sorts afterwards.
  InvalidateEventOrder();
  std::vector<CMidiNote*> notes;
  for (CMidiTrackEvent* e : m_events) {
    auto* note = e->GetStatus() == kNoteOn ? ClassCast<CMidiNote>(e) : nullptr;
    if (!note) continue;
    CMidiNote* prev = note->GetTiePrevious();
    if (prev && prev->GetMeasure() == this) continue;
    notes.push_back(note);
  }
  CMidiNote* table[4][128] = {};
  for (CMidiNote* s : notes) {
    CMidiInstrument* instrument = s->GetInstrument();
    int32_t slot = -1;
    if (!instrument || !instrument->GetStaff(&slot) || slot < 0 || slot > 3) continue;
    int32_t key = std::clamp(s->GetPitch(), 0, 127);
    CMidiNote* e = table[slot][key];
    bool removed = false;
    if (e && s->GetTime() < int64_t{e->GetTime()} + e->GetDuration()) {
      const int32_t eEnd = AddTicks(e->GetTime(), e->GetDuration());
      CMidiNote* adjust = nullptr;
      int64_t length = 0;
      if (s->IsGenerated()) {
        adjust = s;
        if (!s->GetTiePrevious()) {
          length = int64_t{s->GetTime()} + s->GetDuration() - eEnd;
          s->SetTime(eEnd);
        }
      } else if (e->IsGenerated()) {
        adjust = e;
        length = e->GetTieNext() ? 0 : int64_t{s->GetTime()} - e->GetTime();
      } else if (e->HasGroups() && !e->GetTieNext()) {
        if (int64_t{s->GetTime()} - e->GetTime() >= 1) e->SetDuration(s->GetTime() - e->GetTime());
      } else if (s->HasGroups() && !s->GetTiePrevious() && int64_t{s->GetTime()} + s->GetDuration() > eEnd) {
        int64_t rest = int64_t{s->GetTime()} + s->GetDuration() - eEnd;
        s->SetTime(eEnd);
        s->SetDuration(static_cast<int32_t>(rest));
      }
      if (adjust) {
        if (length >= 1) {
          adjust->SetDuration(static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX)));
        } else if (adjust->IsGenerated()) {
          CMidiNote* prev = adjust->GetTiePrevious();
          CMidiNote* next = adjust->GetTieNext();
          RemoveEvent(adjust, true);
          if (prev && next) prev->SetTieNext(next);
          if (adjust == s) removed = true;
          else table[slot][key] = nullptr;
        }
      }
    }
    if (removed) table[slot][key] = nullptr;
    else table[slot][key] = s;
  }
}

void CMidiMeasure::RemoveDuplicateTempos() {
  Settle();
  std::vector<CMidiTrackEvent*> tempos;
  for (CMidiTrackEvent* e : m_events)
    if (Matches(e, kMeta, kMetaTempo)) tempos.push_back(e);
  size_t i = 0;
  while (i < tempos.size()) {
    size_t j = i;
    while (j + 1 < tempos.size() && tempos[j + 1]->GetTime() == tempos[i]->GetTime()) ++j;
    for (size_t k = i; k < j; ++k)
      if (tempos[k]->IsGenerated()) RemoveEvent(tempos[k], true);
    i = j + 1;
  }
}

void CMidiMeasure::SelectAll(bool flag) {
  Settle();
  if (flag) Select();
  for (CMidiTrackEvent* e : m_events) e->Select();
}

void CMidiMeasure::DeselectAll(bool flag) {
  Settle();
  for (CMidiTrackEvent* e : m_events) e->Deselect();
  if (flag) Deselect();
}

void CMidiMeasure::MarkRange(int32_t start, int32_t end, uint32_t channelMask) {
  Settle();
  if (start < GetLengthTicks()) SetRange(start, end);
  else ClearRange();
  Mark();
  for (CMidiTrackEvent* e : m_events) {
    if (m_rangeStart >= 0 && e->GetTime() < m_rangeStart) continue;
    if (m_rangeEnd >= 0 && e->GetTime() > m_rangeEnd) break;
    auto* channel = dynamic_cast<CMidiEvent*>(e);
    if (!channel) {
      e->Mark();
      continue;
    }
    int32_t c = channel->GetChannel();
    if (c >= 0 && c < 32 && (channelMask & (1u << c))) e->Mark();
  }
}

void CMidiMeasure::MarkAll(bool flag) {
  Settle();
  ClearRange();
  if (flag) Mark();
  for (CMidiTrackEvent* e : m_events) e->Mark();
}

void CMidiMeasure::UnmarkAll(bool flag) {
  Settle();
  ClearRange();
  for (CMidiTrackEvent* e : m_events) e->Unmark();
  if (flag) Unmark();
}

void CMidiMeasure::SetOperationMarkAll(bool value, bool flag) {
  Settle();
  for (CMidiTrackEvent* e : m_events) e->SetOperationMarked(value);
  if (flag) SetOperationMarked(value);
}

void CMidiMeasure::TakeMarkForOperationAll(bool flag) {
  Settle();
  for (CMidiTrackEvent* e : m_events) e->TakeMarkForOperation();
  if (flag) TakeMarkForOperation();
}

void CMidiMeasure::FillAutoDrums(IDrumPatternSequence* patterns, int32_t knownFirstBar) {
  Settle();
  CMidi* song = GetSong();
  CMidiInstrumentList* list = song ? song->GetInstrumentList() : nullptr;
  CMidiInstrument* drums = list ? list->GetPercussionInstrument() : nullptr;
  const bool first = GetPrevious() == nullptr;
  CMidiControlEvent* keep[2] = {nullptr, nullptr};  // pan, volume
  if (first) {
    const int32_t controllers[2] = {kPanController, kVolumeController};
    for (int i = 0; i < 2; ++i) {
      if (auto* e = static_cast<CMidiControlEvent*>(FindNextMatching(nullptr, kControl, controllers[i]))) {
        RemoveEvent(e, false);
        keep[i] = e;
      } else if (drums) {
        keep[i] = new CMidiControlEvent(song->NextObjectId());
        keep[i]->SetController(controllers[i]);
        // The controller's message carries the high 7 bits of its 14-bit value.
        keep[i]->SetHighPart(i == 0 ? drums->GetPan() : drums->GetVolume());
        keep[i]->SetInstrument(drums);
      }
    }
  }
  DeleteAllEvents(true);
  if (!patterns || !m_system) {
    // Nothing takes the pan and volume events any more: free them.
    for (CMidiControlEvent* e : keep) delete e;
    return;
  }
  for (CMidiControlEvent* e : keep)
    if (e) e->AttachToMeasure(this);
  const int32_t barTicks = m_system->GetBarTicks();
  const int32_t numerator = m_system->GetNumerator();
  CMidiPart* part = GetPart();
  const int32_t firstBar =
      knownFirstBar >= 0 ? knownFirstBar : (part ? std::max(part->GetFirstBarOfSystem(m_system), 0) : 0);
  int64_t offset = 0;
  // Only new events are added, through AddEvent: the list is made once, at the end.
  AppendScope append;
  FlatScope flat;
  for (int32_t bar = 0; bar < m_system->GetBarCount(); ++bar, offset += barTicks) {
    for (const IDrumPatternSequence::Hit& hit : patterns->HitsAtBar(firstBar + bar, barTicks, numerator)) {
      if (hit.start >= barTicks) break;
      const int32_t length = std::min(hit.length, barTicks - hit.start);
      if (length < 1 || !drums) continue;
      auto* note = new CMidiNote(song->NextObjectId(), hit.key, hit.velocity,
                                 static_cast<int32_t>(std::min<int64_t>(offset + hit.start, INT32_MAX)), length);
      note->SetInstrument(drums);
      AddEvent(note);
    }
  }
}

CMidiTrackEvent* CMidiMeasure::SetKeySignatureUndoable(CUndoTransaction* transaction, int32_t key, int32_t mode) {
  if (IScoreMeasurePartner* score = GetScoreMeasure()) {
    score->SetKeySignatureUndoable(transaction, key < 0 ? -key : key, key == 0 ? 0 : (key < 0 ? 32 : 128));
    auto* event = static_cast<CMidiMetaKeySignature*>(GetKeySignatureEvent(false));
    if (event && event->GetMeasure() && event->GetMode() != mode) event->ChangeMode(transaction, mode);
    return event;
  }
  if (auto* current = static_cast<CMidiMetaKeySignature*>(GetKeySignatureEvent(false));
      current && m_system && TrackSlot() >= 0) {
    if (current->GetKey() != key || current->GetMode() != mode) current->ChangeKeyAndMode(transaction, key, mode);
    return current;
  }
  InsertKeySignatureEvent(transaction, this, 0, key, mode);
  return nullptr;
}

namespace {
// The end of the track and a program change kept with the staff's instrument outlive a cleared bar.
bool StaysInClearedBar(CMidiTrackEvent* e) {
  auto* program = e->GetStatus() == kProgram ? dynamic_cast<CMidiProgramChange*>(e) : nullptr;
  if (program && program->FollowsInstrument()) return true;
  return e->GetStatus() == kMeta && e->GetSubType() == kMetaEndOfTrack;
}
}  // namespace

void CMidiMeasure::ClearEventsUndoable(CUndoTransaction* transaction) {
  Settle();
  std::vector<CMidiTrackEvent*> tried;  // undoable deletions that did not take the event out
  for (;;) {
    CMidiTrackEvent* victim = nullptr;
    for (CMidiTrackEvent* e : m_events) {
      // Events of score chunks and note groups leave with them; note-offs with their notes.
      if (e->IsGenerated() || e->GetSyncPartner() || e->GetStatus() == kNoteOff || StaysInClearedBar(e)) continue;
      if (std::find(tried.begin(), tried.end(), e) != tried.end()) continue;
      victim = e;
      break;
    }
    if (!victim) break;
    victim->Delete(transaction);
    if (ContainsEvent(victim)) tried.push_back(victim);
  }
}

void CMidiMeasure::DeleteEventsUndoable(CUndoTransaction* transaction) {
  Settle();
  RemoveAllNoteGroups();
  const bool staffTrack = m_track && m_track->GetScoreStaff();
  std::vector<CMidiTrackEvent*> tried;  // undoable deletions that did not take the event out
  for (;;) {
    CMidiTrackEvent* victim = nullptr;
    for (CMidiTrackEvent* e : m_events) {
      if (staffTrack && StaysInClearedBar(e)) continue;
      if (e->GetStatus() == kNoteOff) continue;  // note-offs leave with their notes
      if (std::find(tried.begin(), tried.end(), e) != tried.end()) continue;
      victim = e;
      break;
    }
    if (!victim) break;
    if (victim->IsGenerated()) {
      if (!victim->DetachFromMeasure(this, true)) RemoveEvent(victim, true);
    } else {
      victim->Delete(transaction);
      if (ContainsEvent(victim)) tried.push_back(victim);
    }
  }
}

void CMidiMeasure::DeleteUndoable(CUndoTransaction* transaction) {
  IMidiOperationFactory* ops = GetMidiOperationFactory();
  if (!transaction || !ops) return;  // the measure goes through an undo operation of its own
  transaction->Begin(44177);
  CMidiTrack* track = m_track;
  DeleteEventsUndoable(transaction);
  transaction->Add(ops->MeasureDel(this));
  if (track) track->UpdateEndOfTrackUndoable(transaction, false);
  transaction->End();
}

CMidiMeasure* InsertMidiMeasureUndoable(CUndoTransaction* transaction, CMidiTrack* track, CMidiSystem* system) {
  IMidiOperationFactory* ops = GetMidiOperationFactory();
  if (!transaction || !ops || !track || !system) return nullptr;
  transaction->Begin(44176);
  transaction->Add(ops->MeasureIns(track, system, transaction->NewObjectId()));
  track->UpdateEndOfTrackUndoable(transaction, false);
  transaction->End();
  return system->GetMeasureOfTrack(track);
}
