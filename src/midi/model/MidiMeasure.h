#pragma once
// One track's share of one system: the track's events in that span, in event order, and
// the note groups that act on them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "midi/events/EventBlocks.h"
#include "midi/model/MidiObject.h"

class CMidi;
class CMidiPart;
class CMidiSystem;
class CMidiTrack;
class CMidiTrackEvent;
class CMidiNote;
class IMidiMeasureGroup;
class IDrumPatternSequence;
class IScoreMeasurePartner;

// The four values of a time signature.
struct CMidiTimeSignatureValues {
  int32_t numerator = 4;
  int32_t denominator = 4;
  int32_t clocksPerClick = 120;
  int32_t thirtySecondsPerQuarter = 8;
};
class CUndoTransaction;

class CMidiMeasure : public CMidiRangeSelectionObject, public ILinkedItem {
 public:
  using EventList = CMidiEventList;

  explicit CMidiMeasure(int32_t id);
  ~CMidiMeasure() override;

  // Measures come from the event blocks too (a song makes and frees them by the thousand).
  static void* operator new(std::size_t size) { return cant::midi_blocks::Allocate(size); }
  static void operator delete(void* block, std::size_t size) noexcept { cant::midi_blocks::Release(block, size); }

  // The event order: true when `a` goes before `b`. Not a strict weak ordering (a program
  // change and a note-off at one tick each go before the other), so the list is kept in
  // order by a stable merge and by insertion, never by std::sort.
  static bool EventBefore(const CMidiTrackEvent* a, const CMidiTrackEvent* b);
  static bool PlayedBefore(const CMidiTrackEvent* a, const CMidiTrackEvent* b);

  // Stable bottom-up merge sorts of a plain sequence by the event order (by the played
  // order when `played`). Both give the same result: the first merges every pair of runs at
  // every width; the second passes over the merges that cannot move anything and returns
  // the index of the first element whose event changed (the size when none did).
  static void MergeSortEventsPlain(std::vector<CMidiTrackEvent*>& events, bool played);
  static size_t MergeSortEvents(std::vector<CMidiTrackEvent*>& events, bool played);

  // Off: every measure appends each added event and sorts its whole list with the plain
  // merge sort, keeping nothing between additions; the reference the kept order is checked
  // against. On (the default): measures keep their order between additions and removals.
  static void SetKeepOrder(bool on);
  static bool KeepsOrder() { return s_keepOrder.load(); }

  // While alive on a thread, measures changed on that thread may append an added event
  // without sorting when that provably gives the order the sort would (see AddEvent). For
  // code that only places events through AddEvent, RepositionEvent and RemoveEvent and never
  // changes the time of a listed event in place (the file reader).
  class AppendScope {
   public:
    AppendScope();
    ~AppendScope();
    AppendScope(const AppendScope&) = delete;
    AppendScope& operator=(const AppendScope&) = delete;
  };
  // True while an AppendScope is alive on this thread.
  static bool InAppendScope() { return s_appendScopes > 0; }

  // While alive on a thread (inside an AppendScope), a measure that gets its first event
  // ranked plainly (see AddEvent) keeps its events as flat records instead of a sorted
  // list: each record carries the rank the per-event insertion would give it (time, then
  // note-offs first, then the order in which the insertions and moves put it), so adding,
  // moving a note's end event behind its note and removing cost a record each. The list is
  // made once, in that order, when the scope ends or when anything else looks at or changes
  // it (an event not ranked plainly, a search, a sort). For code that keeps to what an
  // AppendScope asks and adds only events new to the measure (the file reader).
  class FlatScope {
   public:
    FlatScope();
    ~FlatScope();
    FlatScope(const FlatScope&) = delete;
    FlatScope& operator=(const FlatScope&) = delete;
  };
  bool IsFlat() const { return m_flat != nullptr && !m_replay; }
  // Lists the flat records now (a bar the reader has left: its list is made while it is
  // still fresh in memory, and its records serve the next bar).
  void ListRecords() { Settle(); }
  // For a note's first close while its measure is flat: true when the measure is flat (it
  // then settles the addition its next insertion would settle first).
  bool PrepareFlatClose() {
    if (!m_flat || m_replay) return false;
    ResolveFlatPending();
    return true;
  }
  // For a note cut at the end of this measure while its end event `end` is out of every
  // measure: what listing a new end event there and taking it out again leaves of the
  // measure, where that is all it leaves: a flat measure settles its out-of-rank record, a
  // listed one whose list stands in the ranking takes it up as records again (as that
  // addition would). False when the measure cannot keep records then (a listed one has
  // then given up taking records up again, as the addition would have it).
  bool PrepareFlatCut(CMidiTrackEvent* end);
  // True when the measure is listed (no flat records) and any event listed here and taken
  // out again, moves and all, leaves the list as it was: every sort of the list then moves
  // nothing but the new event. So it is when the list stands in time order and no event goes
  // before one listed ahead of it at its time (for the kept order: no run must merge). For a
  // note cut at bar lines, whose pieces' own end events are made and dropped again as the
  // next piece is tied on.
  bool PassesEventThrough() const;
  // True when AddEvent would keep `event` as a flat record.
  bool CanAddFlat(const CMidiTrackEvent* event) const;
  // What AddEvent does for such an event that links itself to the measure (and, with
  // `behind`, the RepositionEvent behind that event that follows).
  void AddFlatEvent(CMidiTrackEvent* event, CMidiTrackEvent* behind);
  // AddFlatEvent(end, owner) for a note's end event made right after its note was recorded.
  void AddFlatEndEvent(CMidiTrackEvent* end, CMidiTrackEvent* owner);

  CMidiTrack* GetTrack() const { return m_track; }
  void SetTrack(CMidiTrack* track) { m_track = track; }
  CMidiSystem* GetSystem() const { return m_system; }
  void SetSystem(CMidiSystem* system) { m_system = system; }
  CMidiPart* GetPart() const;
  CMidi* GetSong() const;
  bool HasScorePartner() const { return GetSyncPartner() != nullptr; }
  IScoreMeasurePartner* GetScoreMeasure() const;
  void RelayoutScoreMeasure(CUndoTransaction* transaction);
  void SetScoreRepeatLastUndoable(CUndoTransaction* transaction, bool on);
  void GetTimeSignature(CMidiTimeSignatureValues& out) const;
  CMidiMeasure* GetPrevious() const;
  CMidiMeasure* GetNext() const;

  int32_t GetLengthTicks() const;
  int32_t GetBeatTicks() const;
  int32_t DurationToTicks(uint32_t duration) const;

  // Events.
  bool AddEvent(CMidiTrackEvent* event);
  bool RemoveEvent(CMidiTrackEvent* event, bool del);
  void RepositionEvent(CMidiTrackEvent* event, CMidiTrackEvent* hint) {
    // (A move the flat records can say costs a record; anything else lists them first.)
    if (m_flat && RepositionFlat(event, hint) >= 0) return;
    RepositionListed(event, hint);
  }
  // Lists an event that stands in no measure (a note's end event) and repositions it
  // behind `owner`: the same as attaching it and RepositionEvent(event, owner).
  void AddEventBehind(CMidiTrackEvent* event, CMidiTrackEvent* owner);
  void SortByTime();
  void SortByPlayedTime();
  // For code that changes the time of listed events without repositioning them: the next
  // AddEvent then sorts the whole list again by the times the events have now, as it would
  // have without the order the measure keeps between additions.
  void InvalidateEventOrder();
  const EventList& GetEvents() const {
    Settle();
    return m_events;
  }
  int32_t GetEventCount() const {
    Settle();
    return static_cast<int32_t>(m_events.size());
  }
  bool ContainsEvent(const CMidiTrackEvent* event) const;
  // True when the list holds at most `limit` events and, leaving `except` out, stands in
  // time order with no pair that a sort of the list would swap.
  bool IsInOrderWithout(const CMidiTrackEvent* except, size_t limit) const;
  CMidiTrackEvent* FindEventById(int32_t id) const;
  CMidiTrackEvent* GetNextEvent(const CMidiTrackEvent* event) const;
  CMidiTrackEvent* GetPreviousEvent(const CMidiTrackEvent* event) const;
  CMidiTrackEvent* FindNextMatching(const CMidiTrackEvent* after, int32_t status, int32_t subtype) const;
  CMidiTrackEvent* FindPreviousMatching(const CMidiTrackEvent* before, int32_t status, int32_t subtype) const;
  CMidiTrackEvent* FindFirstMatchingFrom(int32_t tick, int32_t status, int32_t subtype) const;
  CMidiTrackEvent* FindLastMatchingBefore(int32_t tick, int32_t status, int32_t subtype) const;
  CMidiTrackEvent* FindFirstEventFrom(int32_t tick, int32_t byPlayed) const;
  CMidiTrackEvent* FindLastEventBefore(int32_t tick, int32_t byPlayed) const;
  CMidiNote* FindNoteAt(int32_t tick, int32_t key) const;
  bool IsAnyMarked() const;
  bool HasOperationMarkedEvent() const;
  void CollectNoteKeys(int32_t& keySum, int32_t& count, bool* keyTable) const;
  void UpdateKeyRange();
  int32_t GetLowestKey() const { return m_lowKey; }
  int32_t GetHighestKey() const { return m_highKey; }
  void UpdateVoiceFlags();
  bool IsVoiceUsed(int32_t voice) const { return voice >= 0 && voice < 4 && m_voiceUsed[voice] != 0; }
  bool GetRepeatFlag() const { return m_repeat; }
  void SetRepeatFlag(bool on) { m_repeat = on; }
  void DetachEventPartners();
  void RegisterInstrumentUses();
  void UnregisterInstrumentUses();

  // Key signature of this measure's track in the system.
  CMidiTrackEvent* GetKeySignatureEvent(bool fallback) const;
  void SetKeySignature(int32_t key, int32_t mode);
  void RemoveKeySignature();

  // Note groups acting on the measure, sorted by kind, then start time.
  bool AddNoteGroup(IMidiMeasureGroup* group);
  bool RemoveNoteGroup(IMidiMeasureGroup* group);
  void RemoveAllNoteGroups();
  const std::list<IMidiMeasureGroup*>& GetNoteGroups() const { return m_noteGroups; }
  void ApplyNoteGroups();
  // Rebuilds the events from their score partners (the score-to-MIDI bridge); with `full`
  // the note groups and styles then perform.
  void Recalculate(bool full);

  CMidiTrackEvent* SetKeySignatureUndoable(CUndoTransaction* transaction, int32_t key, int32_t mode);
  // A cleared score bar's partner deletes its own events (not those of score chunks or note groups),
  // keeping the end of the track and program changes kept with the staff's instrument.
  void ClearEventsUndoable(CUndoTransaction* transaction);
  void DeleteEventsUndoable(CUndoTransaction* transaction);
  void DeleteUndoable(CUndoTransaction* transaction);

  void QueueUpdate(bool notify);
  void FlushPendingUpdates(bool full);
  void DeleteAllEvents(bool del);
  void TransposeNotes(CUndoTransaction* transaction, int32_t semitones, bool markedOnly);
  void DistributeEvents(const std::vector<CMidiTrack*>& trackTable, CMidiTrack* defaultTrack);
  // firstBar: the bar number the measure's system starts at, when the caller knows it
  // (-1: counted from the part's first system).
  void FillAutoDrums(IDrumPatternSequence* patterns, int32_t firstBar = -1);
  void ResolveNoteOverlaps();
  void RemoveDuplicateTempos();

  void SelectAll(bool flag) override;
  void DeselectAll(bool flag) override;
  void MarkRange(int32_t start, int32_t end, uint32_t channelMask) override;
  void MarkAll(bool flag) override;
  void UnmarkAll(bool flag) override;
  void SetOperationMarkAll(bool value, bool flag) override;
  void TakeMarkForOperationAll(bool flag) override;

 private:
  // Merge-sorts the list in place; with `added` (not yet listed) appended first. False
  // when `added` is already listed (nothing changes then).
  bool SortEventList(bool played, CMidiTrackEvent* added);

  // What AddEvent and RepositionEvent keep between calls so that they need not walk and
  // sort the whole list: see MidiMeasure.cpp.
  struct OrderCache;
  bool AddEventInOrder(CMidiTrackEvent* event);
  bool RepositionInOrder(CMidiTrackEvent* event, CMidiTrackEvent* hint);
  std::unique_ptr<OrderCache> m_order;

  // The flat records of a FlatScope (see there); null once listed.
 public:
  struct FlatState;

 private:
  std::unique_ptr<FlatState> m_flat;
  // Whether measures keep their order (SetKeepOrder), and the AppendScopes alive on this
  // thread (asked on every note a file's reader closes).
  static constinit inline std::atomic<bool> s_keepOrder{true};
  static constinit inline thread_local int s_appendScopes = 0;
  bool m_flatAgain = false;  // listed by a look at the list while the scope lasts
  // A bar holding events the records do not take: while the scope lasts, its events are
  // kept in list order beside the measure and every addition and move is made there as
  // the list would make it, the list itself made once at the end.
  bool m_replay = false;
  bool StartReplay();
  bool ReplayAdd(CMidiTrackEvent* event);
  int ReplayReposition(CMidiTrackEvent* event, CMidiTrackEvent* hint);
  void Settle() const {
    if (m_flat) const_cast<CMidiMeasure*>(this)->ListFlat();
  }
  void ListFlat();
  // (Inline where a note and its end event are recorded.)
  [[gnu::always_inline]] inline bool AddFlat(CMidiTrackEvent* event);
  [[gnu::noinline]] bool StartFlat(CMidiTrackEvent* event);
  void TakeFlatState();
  int RepositionFlat(CMidiTrackEvent* event, CMidiTrackEvent* hint);
  void ResolveFlatPending();
  void RepositionListed(CMidiTrackEvent* event, CMidiTrackEvent* hint);

  // What AddEvent knows of the list without looking at it: `m_stable` when the list is in
  // time order and the events of every time but the last would stay where they are in every
  // sort (none goes before one listed ahead of it; at most one controller, as controllers
  // are ranked by values that may change in place). The last time and its event count.
  struct Tail {
    int32_t time = 0;
    int32_t count = 0;
  };
  bool AddToStableList(CMidiTrackEvent* event, bool* listed);
  bool AppendBehindLast(CMidiTrackEvent* event);
  bool AddToKeyedList(CMidiTrackEvent* event);
  void KeepOrderIfLong();
  void RecountTail();
  void CheckStableAround(EventList::iterator at);
  bool m_stable = true;
  Tail m_tail;
  // Listing and unlisting one event; the nodes are recycled between measures.
  EventList::iterator InsertNode(EventList::iterator before, CMidiTrackEvent* event);
  void EraseNode(EventList::iterator node);
  int32_t TrackSlot() const;
  void SortNoteGroups();
  [[gnu::always_inline]] inline void Register(CMidiTrackEvent* event, bool add);

  CMidiTrack* m_track = nullptr;
  CMidiSystem* m_system = nullptr;
  EventList m_events;
  std::list<IMidiMeasureGroup*> m_noteGroups;
  int32_t m_lowKey = -1;
  int32_t m_highKey = -1;
  bool m_repeat = false;
  bool m_clearing = false;  // DeleteAllEvents is at work
  // DeleteAllEvents's deleting: each event taken off the front and dropped.
  void DropEvents();
  // What AddEventBehind is placing, and behind which owner; `m_behindTaken` when AddEvent
  // placed it there itself.
  bool m_behindTaken = false;
  CMidiTrackEvent* m_behindEvent = nullptr;
  CMidiTrackEvent* m_behind = nullptr;
  int32_t m_voiceUsed[4] = {0, 0, 0, 0};
};

// Undo step "Add midi measure": the track's measure in the system, made through the undo
// operation; null when it could not be made.
CMidiMeasure* InsertMidiMeasureUndoable(CUndoTransaction* transaction, CMidiTrack* track, CMidiSystem* system);
