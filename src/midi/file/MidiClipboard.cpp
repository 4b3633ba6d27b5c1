/*
 * Copies the marked events of a part or track into a small song of its own, deletes them for a
 * cut, and pastes that song at a tick position. A copy runs from BeginContent through CopySystems
 * and CopyEvents to Commit, which replaces the old content, or Discard, which keeps it. Paste maps
 * tracks and instruments, prepares the range, then runs PasteTrackAt per repetition. The two maps
 * change meaning: copying leads from content track to source track and from source instrument to
 * clone, pasting from content track to target track and from clone to target instrument.
 */
#include "midi/file/MidiClipboard.h"

#include <algorithm>
#include <climits>

#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/model/ModelSeams.h"
#include "undo/UndoTransaction.h"

namespace {

constexpr uint32_t kStepPaste = 44093;
constexpr uint32_t kStepCut = 44183;

// A note tied to an earlier one. The head of the chain stands for all of it, so copy, cut and
// paste skip these and use the head's tied duration.
bool IsContinuation(const CMidiTrackEvent* e) {
  auto* note = dynamic_cast<const CMidiNote*>(e);
  return note && note->GetTiePrevious();
}
// Also true of the end event of an owner that closes with note off, since an end event takes its
// owner's closing status. Such events follow their note and are not handled by themselves.
bool IsNoteOff(const CMidiTrackEvent* e) { return e->GetStatus() == 0x80; }
bool IsEndOfTrack(const CMidiTrackEvent* e) { return dynamic_cast<const CMidiMetaEOT*>(e) != nullptr; }

// Zero means that neither notes nor other events use the instrument, so it is neither cloned into
// the content nor mapped on paste.
int32_t UseCount(const CMidiInstrument* i) { return i->GetEventUseCount() + i->GetNoteUseCount(); }

// Returns a list of its own rather than the measure's, because DeleteSelection removes events from
// the measure while it walks the result.
std::vector<CMidiTrackEvent*> EventsToHandle(const CMidiMeasure* m) {
  std::vector<CMidiTrackEvent*> out;
  for (CMidiTrackEvent* e : m->GetEvents())
    if (!IsNoteOff(e) && !IsContinuation(e)) out.push_back(e);
  return out;
}

// The instrument link a copy of the event follows: a channel event's instrument, or an
// instrument-name text's own link.
CMidiInstrument* InstrumentOf(CMidiTrackEvent* e) {
  if (auto* channel = dynamic_cast<CMidiEvent*>(e)) return channel->GetInstrument();
  if (auto* name = dynamic_cast<CMidiInstrumentNameText*>(e)) return name->GetInstrument();
  return nullptr;
}
void SetInstrumentOf(CMidiTrackEvent* e, CMidiInstrument* instrument) {
  if (auto* channel = dynamic_cast<CMidiEvent*>(e))
    channel->SetInstrument(instrument);
  else if (auto* name = dynamic_cast<CMidiInstrumentNameText*>(e))
    name->SetInstrumentLink(instrument);
}

// Runs the steps of a cut or paste in the document's transaction (when the song has one)
// and, for a part mirrored by the score, note operations in a private transaction without
// history.
class StepScope {
 public:
  // A song without a document leaves both pointers null, and the steps then run with a null
  // transaction. With a score link the private transaction shares the document's id counter, so
  // both draw from one sequence.
  StepScope(CMidi* song, bool scoreLinked, uint32_t stepId) : m_document(song->GetUndoTransaction()) {
    if (m_document) m_document->Begin(stepId);
    if (m_document && scoreLinked) {
      m_private = std::make_unique<CUndoTransaction>(m_document->GetDocument(), nullptr, m_document->GetIdCounter());
      m_private->Begin(stepId);
    }
  }
  // A scope left without Finish rolls back, so an early return cannot keep half a step.
  ~StepScope() {
    if (!m_done) Finish(false);
  }
  CUndoTransaction* Document() const { return m_document; }
  // Falls back to the document's transaction when there is no private one, so callers can pass
  // note operations here whether or not the score is linked.
  CUndoTransaction* Operations() const { return m_private ? m_private.get() : m_document; }
  // Closes the private transaction before the document's, the reverse of the order in which they
  // were begun.
  void Finish(bool ok) {
    m_done = true;
    if (m_private) ok ? m_private->End() : m_private->Rollback();
    if (m_document) ok ? m_document->End() : m_document->Rollback();
  }

 private:
  CUndoTransaction* m_document;
  std::unique_ptr<CUndoTransaction> m_private;
  bool m_done = false;
};

}  // namespace

// A copy under construction. It has no destructor of its own, so each path after BeginContent must
// end in Commit or Discard, which settle who owns the song and the list.
struct CMidiClipboard::NewContent {
  CMidi* song = nullptr;
  CMidiInstrumentList* list = nullptr;
  CMidiPart* part = nullptr;
  // The list in use before the copy: Commit frees it, Discard puts it back.
  CMidiInstrumentList* previousList = nullptr;
  // Events really placed in the content, without the skipped ones; CopyTrack takes zero as a
  // failure.
  int32_t copied = 0;
};

CMidiClipboard::CMidiClipboard() : m_instruments(new CMidiInstrumentList(nullptr)) {}

// The song goes before the instruments because its events still refer to them; Commit and Discard
// keep the same order.
CMidiClipboard::~CMidiClipboard() {
  delete m_content;
  if (m_instruments) {
    m_instruments->DeleteAll();
    delete m_instruments;
  }
}

// Content without a system counts as empty too. Paste relies on this check before it takes part 0.
bool CMidiClipboard::IsEmpty() const {
  return !m_content || m_content->GetPartCount() == 0 || !m_content->GetPart(0)->GetFirstSystem();
}

bool CMidiClipboard::BeginContent(CMidi* source, CMidiPart* sourcePart, NewContent& c) {
  c.previousList = m_instruments;
  c.list = new CMidiInstrumentList(nullptr);
  m_instrumentMap.clear();
  if (CMidiInstrumentList* sourceList = source ? source->GetInstrumentList() : nullptr) {
    for (CMidiInstrument* instrument : sourceList->GetInstruments()) {
      // Instruments left out here are missing from the map, and a lookup for one of them yields
      // null in CopyEvent.
      if (UseCount(instrument) <= 0) continue;
      CMidiInstrument* clone = instrument->Clone();
      c.list->InsertInstrument(clone);
      m_instrumentMap[instrument] = clone;
    }
  }
  c.song = new CMidi();
  // Drops the parts a new song starts with, so that the copied part becomes part 0, the one the
  // other methods ask for.
  c.song->RemoveAllParts();
  c.song->SetInstrumentList(c.list);
  c.list->SetCMidi(c.song);
  // Bar lengths in the copy are counted at the source's division.
  if (source) c.song->SetDivision(source->GetDivision());
  c.part = new CMidiPart(sourcePart->GetObjectId(), c.song);
  c.song->InsertPart(0, c.part);
  CMidiTrack* sourceConductor = sourcePart->GetConductorTrack();
  // The content has a conductor track at index 0 even when the source has none, which is why Paste
  // starts its loop over ordinary tracks at 1. A null source in the map then makes the copy leave
  // that track without events.
  auto* conductor = new CMidiTrack(sourceConductor ? sourceConductor->GetObjectId() : 0, c.part, true);
  c.part->InsertTrack(0, conductor);
  m_trackMap.clear();
  m_trackMap[conductor] = sourceConductor;
  return true;
}

// Rebuilds the systems from first to last, both included, with a measure for each content track.
// The tracks must therefore be in the part and in m_trackMap before this runs.
void CMidiClipboard::CopySystems(NewContent& c, CMidiSystem* first, CMidiSystem* last) {
  for (CMidiSystem* s = first; s; s = s->GetNext()) {
    CMidiSystem* copy = c.part->CreateSystem(s->GetObjectId(), c.part->GetSystemCount(), false);
    copy->SetBarCount(s->GetBarCount());
    copy->SetTimeSignature(s->GetNumerator(), s->GetDenominator(), s->GetClocksPerClick(),
                           s->GetThirtySecondsPerQuarter());
    for (int32_t t = 0; t < c.part->GetTrackCount(); ++t) {
      CMidiTrack* track = c.part->GetTrack(static_cast<size_t>(t));
      // Asks with count first, since operator[] alone would add a null entry for an unknown track.
      CMidiTrack* source = m_trackMap.count(track) ? m_trackMap[track] : nullptr;
      CMidiMeasure* sourceMeasure = source ? s->GetMeasureOfTrack(source) : nullptr;
      // The measure is appended even when the source has none, so that the content's tracks keep
      // the same number of bars as its systems.
      track->AppendMeasure(new CMidiMeasure(sourceMeasure ? sourceMeasure->GetObjectId() : 0), copy);
    }
    if (s == last) break;
  }
}

bool CMidiClipboard::CopyEvent(NewContent& c, CMidiTrackEvent* event, CMidiTrack* contentTrack,
                               CMidiMeasure* contentMeasure) {
  // Skipped kinds answer true: false is kept for a note that could not be placed, and that gives
  // up the whole copy. Events generated by a note group are not copied.
  if (event->GetGroup() || IsContinuation(event) || IsNoteOff(event) || IsEndOfTrack(event)) return true;
  CMidiTrackEvent* clone = event->Clone();
  if (!clone) return true;
  // The copy holds the source's played values in both sets.
  clone->SetTimes(event->GetPlayedTime(), event->GetPlayedTime());
  if (CMidiInstrument* instrument = InstrumentOf(event)) {
    auto it = m_instrumentMap.find(instrument);
    SetInstrumentOf(clone, it == m_instrumentMap.end() ? nullptr : it->second);
  }
  if (auto* note = dynamic_cast<CMidiNote*>(clone)) {
    // MoveNote takes an absolute tick, so the content system's start is added to the time within
    // the system. With a system start of 1920 and a played time of 240 the note goes to 2160.
    const int32_t start = contentMeasure->GetSystem()->GetStartTicks() + event->GetPlayedTime();
    // The played length of the whole tie chain, since its continuations are not copied. The cast
    // holds because the clone of this event is a note.
    const int32_t duration = static_cast<CMidiNote*>(event)->GetTiedDuration(1);
    // The note must stand in a measure before the content track can move it and give it its
    // length.
    contentMeasure->AddEvent(note);
    if (!contentTrack->MoveNote(note, start, duration)) return false;
  } else {
    contentMeasure->AddEvent(clone);
  }
  ++c.copied;
  return true;
}

bool CMidiClipboard::CopyEvents(NewContent& c, CMidiTrack* contentTrack, CMidiTrack* sourceTrack, CMidiSystem* first,
                                CMidiSystem* last) {
  // Content systems were made one for one from `first`, so stepping both lists together keeps the
  // bars matched.
  CMidiSystem* target = c.part->GetFirstSystem();
  for (CMidiSystem* s = first; s && target; s = s->GetNext(), target = target->GetNext()) {
    CMidiMeasure* source = s->GetMeasureOfTrack(sourceTrack);
    CMidiMeasure* copy = target->GetMeasureOfTrack(contentTrack);
    if (source && copy) {
      const std::vector<CMidiTrackEvent*> events(source->GetEvents().begin(), source->GetEvents().end());
      for (CMidiTrackEvent* e : events)
        if (e->IsOperationMarked() && !CopyEvent(c, e, contentTrack, copy)) return false;
    }
    if (s == last) break;
  }
  return true;
}

void CMidiClipboard::Commit(NewContent& c) {
  // From here the clipboard owns the new song and list. The old song is deleted first, while the
  // instruments its events use still exist.
  delete m_content;
  if (c.previousList && c.previousList != c.list) {
    c.previousList->DeleteAll();
    delete c.previousList;
  }
  m_content = c.song;
  m_instruments = c.list;
  ComputeStartAndLength();
}

// Frees the unfinished copy and leaves m_content untouched, so the earlier content can still be
// pasted. Both maps are emptied because they point into what was just deleted.
void CMidiClipboard::Discard(NewContent& c) {
  delete c.song;
  if (c.list) {
    c.list->DeleteAll();
    delete c.list;
  }
  m_instruments = c.previousList;
  m_instrumentMap.clear();
  m_trackMap.clear();
}

// Measures from the earliest event to the latest event of all tracks, end events included. A lone
// note at 480 whose end event stands at 720 gives a start of 480 and a length of 240, while a lone
// controller gives length 0. Without events both stay 0.
void CMidiClipboard::ComputeStartAndLength() {
  m_start = m_length = 0;
  if (!m_content || m_content->GetPartCount() == 0) return;
  CMidiPart* part = m_content->GetPart(0);
  int64_t start = INT64_MAX, end = INT64_MIN;
  for (int32_t t = 0; t < part->GetTrackCount(); ++t) {
    CMidiTrack* track = part->GetTrack(static_cast<size_t>(t));
    CMidiTrackEvent* firstEvent = nullptr;
    CMidiTrackEvent* lastEvent = nullptr;
    for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext()) {
      if (m->GetEvents().empty()) continue;
      // A measure keeps its events in order of notated time, so the front of the first filled
      // measure and the back of the last one bound the track.
      if (!firstEvent) firstEvent = m->GetEvents().front();
      lastEvent = m->GetEvents().back();
    }
    if (!firstEvent) continue;
    start = std::min<int64_t>(start, firstEvent->GetAbsoluteTime());
    end = std::max<int64_t>(end, lastEvent->GetAbsoluteTime());
  }
  if (start != INT64_MAX && end >= start) {
    m_start = static_cast<int32_t>(start);
    m_length = static_cast<int32_t>(end - start);
  }
}

bool CMidiClipboard::CopyPart(CMidiPart* part) {
  if (!part) return false;
  CMidiSystem* first = part->GetFirstSystem();
  while (first && !first->FindOperationMarkedTrackRange(nullptr, nullptr)) first = first->GetNext();
  if (!first) return false;
  // This search needs no null check for its end: it stops at `first` at the latest, which is known
  // to hold a mark.
  CMidiSystem* last = part->GetLastSystem();
  while (last != first && !last->FindOperationMarkedTrackRange(nullptr, nullptr)) last = last->GetPrevious();
  int32_t low = INT32_MAX, high = 0;
  for (CMidiSystem* s = first; s; s = s->GetNext()) {
    // Starts behind the conductor track, whose marks widen the range of systems but not the range
    // of tracks.
    for (int32_t t = 1; t < part->GetTrackCount(); ++t) {
      CMidiMeasure* m = s->GetMeasureOfTrack(part->GetTrack(static_cast<size_t>(t)));
      if (m && m->HasOperationMarkedEvent()) {
        low = std::min(low, t);
        high = std::max(high, t);
      }
    }
    if (s == last) break;
  }
  // Zero stands for marks on the conductor track alone; no ordinary track is then added to the
  // content.
  if (low == INT32_MAX) low = high = 0;

  NewContent c;
  BeginContent(part->GetSong(), part, c);
  if (low > 0) {
    // Tracks between the outermost marked ones come along even without marks, which keeps their
    // distance on paste. Marks on tracks 2 and 4 give three content tracks, the middle one with
    // empty bars.
    for (int32_t t = low; t <= high; ++t) {
      CMidiTrack* source = part->GetTrack(static_cast<size_t>(t));
      if (source->IsConductor()) continue;
      auto* track = new CMidiTrack(source->GetObjectId(), c.part, false);
      c.part->AppendTrack(track);
      m_trackMap[track] = source;
    }
  }
  m_firstTrackIndex = low;
  CopySystems(c, first, last);
  for (int32_t t = 0; t < c.part->GetTrackCount(); ++t) {
    CMidiTrack* track = c.part->GetTrack(static_cast<size_t>(t));
    CMidiTrack* source = m_trackMap[track];
    if (source && !CopyEvents(c, track, source, first, last)) {
      Discard(c);
      return false;
    }
  }
  Commit(c);
  return true;
}

bool CMidiClipboard::CopyTrack(CMidiTrack* sourceTrack) {
  CMidiPart* part = sourceTrack ? sourceTrack->GetPart() : nullptr;
  if (!part) return false;
  CMidiMeasure* firstMeasure = sourceTrack->GetFirstMeasure();
  while (firstMeasure && !firstMeasure->HasOperationMarkedEvent()) firstMeasure = firstMeasure->GetNext();
  if (!firstMeasure) return false;
  CMidiMeasure* lastMeasure = sourceTrack->GetLastMeasure();
  while (lastMeasure != firstMeasure && !lastMeasure->HasOperationMarkedEvent()) lastMeasure = lastMeasure->GetPrevious();

  NewContent c;
  BeginContent(part->GetSong(), part, c);
  // BeginContent has already made and mapped the conductor track, so only an ordinary track needs
  // one added.
  CMidiTrack* contentTrack = c.part->GetConductorTrack();
  if (!sourceTrack->IsConductor()) {
    contentTrack = new CMidiTrack(sourceTrack->GetObjectId(), c.part, false);
    c.part->AppendTrack(contentTrack);
    m_trackMap[contentTrack] = sourceTrack;
  }
  m_firstTrackIndex = sourceTrack->GetTrackIndex();
  CopySystems(c, firstMeasure->GetSystem(), lastMeasure->GetSystem());
  // A mark found above may belong to events that CopyEvent skips. A copy with nothing in it is
  // dropped, so it does not replace the earlier content.
  if (!CopyEvents(c, contentTrack, sourceTrack, firstMeasure->GetSystem(), lastMeasure->GetSystem()) ||
      c.copied == 0) {
    Discard(c);
    return false;
  }
  Commit(c);
  return true;
}

CUndoTransaction* CMidiClipboard::EventTransaction(const CMidiTrack* track) const {
  // A staff's track is rebuilt from its notation by the caller: none of its events' edits
  // is recorded.
  return track && track->GetScoreStaff() ? m_operationTransaction : m_transaction;
}

// True means the event was dealt with, which includes those left in place: the end of track and a
// program change that follows its instrument. False makes DeleteSelection roll the step back.
bool CMidiClipboard::DeleteEvent(CMidiTrackEvent* event, CMidiMeasure* measure) {
  if (auto* program = dynamic_cast<CMidiProgramChange*>(event); program && program->FollowsInstrument()) return true;
  if (IsEndOfTrack(event)) return true;
  // Generated events are detached and destroyed without a transaction, so this removal is not
  // recorded as an undo operation of its own.
  if (event->GetGroup()) return event->DetachFromMeasure(measure, true);
  if (dynamic_cast<CMidiNote*>(event)) return event->Delete(m_operationTransaction);
  return event->Delete(EventTransaction(measure->GetTrack()));
}

bool CMidiClipboard::DeleteSelection(CMidiPart* part, CMidiTrack* onlyTrack) {
  CMidi* song = part->GetSong();
  const bool scoreLinked = onlyTrack ? onlyTrack->GetScoreStaff() != nullptr : part->GetScorePart() != nullptr;
  StepScope step(song, scoreLinked, kStepCut);
  m_transaction = step.Document();
  m_operationTransaction = step.Operations();
  m_touchedMeasures.clear();
  bool ok = true;
  for (int32_t t = 0; ok && t < part->GetTrackCount(); ++t) {
    CMidiTrack* track = part->GetTrack(static_cast<size_t>(t));
    if (onlyTrack && track != onlyTrack) continue;
    for (CMidiMeasure* m = track->GetFirstMeasure(); ok && m; m = m->GetNext()) {
      bool deleted = false;
      // Only heads of tie chains are in this list, so the mark on the head decides for the chain.
      for (CMidiTrackEvent* e : EventsToHandle(m)) {
        if (!e->IsOperationMarked()) continue;
        if (!DeleteEvent(e, m)) {
          ok = false;
          break;
        }
        deleted = true;
      }
      if (deleted) m_touchedMeasures.push_back(m);
    }
  }
  if (ok && !onlyTrack) {
    // Orders the measures by system, and within a system from the highest track index down.
    // Measures of track 1 in systems 0 and 1 and of track 2 in system 0 come out as track 2 system
    // 0, track 1 system 0, track 1 system 1. A single track is already in system order.
    std::stable_sort(m_touchedMeasures.begin(), m_touchedMeasures.end(), [](CMidiMeasure* a, CMidiMeasure* b) {
      const int32_t sa = a->GetSystem()->GetIndex(), sb = b->GetSystem()->GetIndex();
      if (sa != sb) return sa < sb;
      return a->GetTrack()->GetTrackIndex() > b->GetTrack()->GetTrackIndex();
    });
  }
  step.Finish(ok);
  // The operations pointer may lead to the transaction owned by `step`, so it must not outlive
  // this call.
  m_transaction = m_operationTransaction = nullptr;
  return ok;
}

bool CMidiClipboard::CutPart(CMidiPart* part) {
  if (!part) return false;
  CopyPart(part);
  return DeleteSelection(part, nullptr);
}

bool CMidiClipboard::CutTrack(CMidiTrack* track) {
  // DeleteSelection uses the part without a check, so a track outside any part is turned away
  // here.
  if (!track || !track->GetPart()) return false;
  CopyTrack(track);
  return DeleteSelection(track->GetPart(), track);
}

bool CMidiClipboard::PasteTrackAt(CMidiTrack* contentTrack, CMidiTrack* targetTrack, int64_t position) {
  CMidiMeasure* measure = targetTrack->GetSystemMeasureAt(static_cast<int32_t>(position), false);
  if (!measure) return true;
  for (CMidiMeasure* source = contentTrack->GetFirstMeasure(); source; source = source->GetNext()) {
    const std::vector<CMidiTrackEvent*> events(source->GetEvents().begin(), source->GetEvents().end());
    for (CMidiTrackEvent* e : events) {
      // Shifts the content so that its first event lands on `position`. With m_start 480 and
      // position 1920, an event at 720 goes to 2160.
      const int64_t t = int64_t{e->GetAbsoluteTime()} + position - m_start;
      if (t < 0) continue;
      // The target measure only moves forward, which works because the content is walked in time
      // order. When the target track runs out of measures, the remaining events are dropped and
      // the paste still counts as done.
      while (t >= int64_t{measure->GetSystem()->GetStartTicks()} + measure->GetLengthTicks()) {
        measure = measure->GetNext();
        if (!measure) return true;
      }
      if (IsContinuation(e) || IsNoteOff(e) || IsEndOfTrack(e) || dynamic_cast<CMidiTimeSignature*>(e)) continue;
      if (dynamic_cast<CMidiProgramChange*>(e) && measure->HasScorePartner()) continue;
      // CopyTo and CopyToAt take the time within the target system: tick 2160 in a system starting
      // at 1920 becomes 240.
      const int32_t offset = static_cast<int32_t>(t - measure->GetSystem()->GetStartTicks());
      // The copy is made with the target's instrument; the content keeps its own.
      CMidiInstrument* own = InstrumentOf(e);
      if (own) {
        auto it = m_instrumentMap.find(own);
        SetInstrumentOf(e, it == m_instrumentMap.end() ? nullptr : it->second);
      }
      if (auto* note = dynamic_cast<CMidiNote*>(e))
        note->CopyToAt(m_operationTransaction, measure, offset, note->GetTiedDuration(0));
      else
        e->CopyTo(EventTransaction(targetTrack), measure, offset);
      // The map is keyed by the content's instruments. Without putting the own one back, the next
      // repetition would look up a target instrument and find nothing.
      if (own) SetInstrumentOf(e, own);
    }
  }
  return true;
}

// Empties a range for a replacing paste. Notes are cut at its borders, so the parts that sound
// outside it remain; other events are deleted or kept whole.
bool CMidiClipboard::ClearRange(CMidiTrack* track, int32_t position, int32_t end) {
  for (CMidiMeasure* m = track->GetSystemMeasureAt(position, false); m; m = m->GetNext()) {
    if (m->GetSystem()->GetStartTicks() >= end) break;
    std::vector<CMidiTrackEvent*> events;
    for (CMidiTrackEvent* e : m->GetEvents()) {
      auto* note = dynamic_cast<CMidiNote*>(e);
      // A continuation stays in the list when its predecessor is in another measure, since a chain
      // reaching in from before the range is met only through it. Within one measure the first
      // note of the chain is enough.
      if (IsNoteOff(e) || (note && note->GetTiePrevious() && note->GetTiePrevious()->GetMeasure() == m)) continue;
      events.push_back(e);
    }
    for (CMidiTrackEvent* e : events) {
      if (dynamic_cast<CMidiProgramChange*>(e) || IsEndOfTrack(e)) continue;
      auto* note = dynamic_cast<CMidiNote*>(e);
      CMidiNote* head = note ? note->GetFirstTied() : nullptr;
      const int64_t start = head ? head->GetAbsolutePlayedTime() : e->GetAbsolutePlayedTime();
      // A note lasts to the end of its tie chain; any other event is a point with equal start and
      // stop.
      const int64_t stop = head ? start + head->GetTiedDuration(1) : start;
      if (stop < position || start > end) continue;
      if (e->GetGroup()) {
        e->DetachFromMeasure(m, true);
        continue;
      }
      if (head) {
        if (start < position) {
          // The note spans the whole range and is split. For a range of 960 to 1920 and a note
          // from 480 to 2400, a copy of 480 ticks is made at 1920, then the head is shortened to
          // 480. The copy comes first, while the head still has its full length.
          if (stop > end) {
            CMidiMeasure* at = track->GetSystemMeasureAt(end, false);
            if (at) head->CopyToAt(m_operationTransaction, at, end - at->GetSystem()->GetStartTicks(),
                                   static_cast<int32_t>(stop - end));
          }
          head->ChangeDuration(m_operationTransaction, static_cast<int32_t>(position - start));
        } else if (stop > end) {
          // Only the end sticks out, so the note now starts at the end of the range: 1200 to 2400
          // becomes 1920 to 2400.
          head->ChangeTimeAndDuration(m_operationTransaction, end, static_cast<int32_t>(stop - end));
        } else if (!head->Delete(m_operationTransaction)) {
          return false;
        }
      } else if (start >= position && !e->Delete(EventTransaction(track))) {
        return false;
      }
    }
  }
  return true;
}

bool CMidiClipboard::MoveEvents(CMidiTrack* track, int32_t position, int32_t total) {
  CMidiMeasure* first = track->GetSystemMeasureAt(position, false);
  if (!first) return true;
  CMidiMeasure* last = track->GetSystemMeasureAt(position + total, false);
  if (!last) last = track->GetLastMeasure();
  // Works from the back, in measures and in events, so that an event shifted later lands in ground
  // already covered and is not shifted twice.
  for (CMidiMeasure* m = last; m; m = m->GetPrevious()) {
    const bool startsBefore = m->GetSystem()->GetStartTicks() <= position;
    std::vector<CMidiTrackEvent*> events;
    for (CMidiTrackEvent* e : m->GetEvents()) {
      auto* note = dynamic_cast<CMidiNote*>(e);
      if (IsNoteOff(e) || IsContinuation(e) || (startsBefore && note && note->GetTieNext())) continue;
      events.push_back(e);
    }
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      CMidiTrackEvent* e = *it;
      if (dynamic_cast<CMidiProgramChange*>(e) || IsEndOfTrack(e)) continue;
      auto* note = dynamic_cast<CMidiNote*>(e);
      const int64_t start = e->GetAbsolutePlayedTime();
      const int64_t stop = note ? start + note->GetTiedDuration(1) : start;
      if (stop < position) continue;
      if (e->GetGroup()) {
        e->DetachFromMeasure(m, true);
        continue;
      }
      if (note) {
        if (start >= position) {
          note->ChangeTimeAndDuration(m_operationTransaction, static_cast<int32_t>(start + total),
                                      note->GetTiedDuration(1));
        } else if (stop > position) {
          // The note sounds across the insertion point and is split there. With position 960 and
          // total 480, a note from 720 to 1200 leaves 240 ticks in place and gets a copy of 240
          // ticks at 1440.
          CMidiMeasure* at = track->GetSystemMeasureAt(position + total, false);
          if (at) note->CopyToAt(m_operationTransaction, at, position + total - at->GetSystem()->GetStartTicks(),
                                 static_cast<int32_t>(stop - position));
          note->ChangeDuration(m_operationTransaction, static_cast<int32_t>(position - start));
        }
      } else if (start >= position) {
        e->ChangeTime(EventTransaction(track), static_cast<int32_t>(start + total));
      }
    }
    if (m == first) break;
  }
  return true;
}

bool CMidiClipboard::Paste(CMidiPart* target, int32_t repetitions, int32_t position, int32_t firstTrack, int32_t mode,
                           bool intoOneTrack, bool asNewTracks) {
  if (IsEmpty() || !target || repetitions < 1 || position < 0) return false;
  // The pasted range must stay within the tick range; checked before anything changes.
  const int64_t total64 = int64_t{m_length} * repetitions;
  // Making room lengthens the part by the pasted total; the other modes need the part to reach
  // only the end of the pasted range. The sums are made in 64 bits so that the comparison sees the
  // true value and the later narrowing is exact.
  const int64_t needed = mode == kMoveToMakeRoom ? int64_t{target->GetLengthTicks()} + total64 : position + total64;
  if (total64 > INT32_MAX || needed > INT32_MAX) return false;
  const int32_t total = static_cast<int32_t>(total64);

  CMidi* song = target->GetSong();
  CMidiPart* content = m_content->GetPart(0);
  StepScope step(song, target->GetScorePart() != nullptr, kStepPaste);
  m_transaction = step.Document();
  m_operationTransaction = step.Operations();
  // Rolls back and clears the pointers, then answers false so that callers can return it directly.
  auto fail = [&] {
    step.Finish(false);
    m_transaction = m_operationTransaction = nullptr;
    return false;
  };

  // Tracks.
  m_trackMap.clear();
  int32_t index = asNewTracks ? target->GetTrackCount() : firstTrack;
  for (int32_t t = 1; t < content->GetTrackCount(); ++t) {
    // Content tracks beyond the last target track stay unmapped and are not pasted; the others
    // still are.
    if (index >= target->GetTrackCount()) {
      // New tracks come with a new staff, which the score tree makes.
      if (asNewTracks) return fail();
      break;
    }
    if (index < 0) return fail();
    m_trackMap[content->GetTrack(static_cast<size_t>(t))] = target->GetTrack(static_cast<size_t>(index));
    // With intoOneTrack the index stands still, so all ordinary content tracks map to the same
    // target track.
    if (!intoOneTrack) ++index;
  }
  m_trackMap[content->GetConductorTrack()] = target->GetConductorTrack();

  // Systems.
  const int32_t end = mode == kAddToExisting || mode == kReplaceExisting ? position + total
                      : mode == kMoveToMakeRoom                          ? static_cast<int32_t>(needed)
                                                                         : position;
  const int32_t systemsBefore = target->GetSystemCount();
  target->EnsureSystemAtUndoable(m_transaction, end, true);
  // Without the MIDI undo operations (none installed, or a song of no document) the systems
  // are made directly; a failing paste takes them away again, as the rollback cannot.
  // The range's first tick needs its system too, also when the range is empty.
  const bool direct = target->GetLengthTicks() < end || target->GetLengthTicks() <= position;
  if (direct) {
    target->EnsureSystemAt(end, true);
    target->EnsureSystemAt(position, false);
  }
  // For failures after systems may have been added. The transactions roll back first; whatever
  // still exceeds the earlier count is then taken from the end, and each removed system is deleted
  // here.
  auto failDirect = [&] {
    fail();
    while (direct && target->GetSystemCount() > systemsBefore) {
      CMidiSystem* added = target->GetLastSystem();
      target->RemoveSystem(added, true);
      delete added;
    }
    return false;
  };
  // Neither way of adding systems reports a result that is checked, so the length reached decides.
  if (target->GetLengthTicks() < end) return failDirect();
  if (!target->PrepareRange(m_transaction, position, position + total)) return failDirect();
  m_touchedMeasures.clear();
  if (mode == kReplaceExisting) {
    for (auto& [from, to] : m_trackMap)
      if (to && !ClearRange(to, position, position + total)) return failDirect();
  } else if (mode == kMoveToMakeRoom) {
    for (int32_t t = 0; t < target->GetTrackCount(); ++t)
      if (!MoveEvents(target->GetTrack(static_cast<size_t>(t)), position, total)) return failDirect();
  } else {
    // Nothing is cleared or moved in this branch. It records the mapped tracks' measures from the
    // position on, including those of a system that starts exactly at the end of the range.
    for (CMidiSystem* s = target->FindSystemAt(position, false); s; s = s->GetNext()) {
      if (s->GetStartTicks() > position + total) break;
      for (auto& [from, to] : m_trackMap)
        if (CMidiMeasure* m = to ? s->GetMeasureOfTrack(to) : nullptr) m_touchedMeasures.push_back(m);
    }
  }

  // Instruments.
  m_instrumentMap.clear();
  CMidiInstrumentList* targetList = song->GetInstrumentList();
  for (CMidiInstrument* instrument : m_instruments->GetInstruments()) {
    if (UseCount(instrument) <= 0) continue;
    if (song->GetScore()) {
      // A score's instruments belong to its staves: the staff of the target track that
      // takes the instrument's first user gives its instrument for the same voice slot.
      CMidiInstrument* mapped = nullptr;
      for (int32_t t = 0; t < content->GetTrackCount() && !mapped; ++t) {
        CMidiTrack* from = content->GetTrack(static_cast<size_t>(t));
        if (from->GetInstrumentUseCount(instrument) <= 0) continue;
        CMidiTrack* to = m_trackMap.count(from) ? m_trackMap[from] : nullptr;
        IScoreStaffPartner* staff = to ? to->GetScoreStaff() : nullptr;
        int32_t slot = -1;
        instrument->GetStaff(&slot);
        if (staff && slot >= 0) mapped = staff->GetVoiceInstrument(slot);
        // The first track that uses the instrument decides, even when its target has no staff or
        // the slot is unknown. The instrument then maps to null, and the pasted events get none.
        break;
      }
      m_instrumentMap[instrument] = mapped;
      continue;
    }
    // Matched by channel alone: an instrument of the target on that channel is taken even if its
    // program or port differs. One is created only when the channel has none.
    CMidiInstrument* mapped = targetList ? targetList->FindByChannel(instrument->GetChannel()) : nullptr;
    if (!mapped) {
      mapped = CMidi::CreateInstrument(m_transaction, song, instrument->GetProgram(), instrument->GetPort(),
                                       instrument->GetChannel(), instrument->IsPercussion(), instrument->IsLocked());
      if (!mapped) return failDirect();
    }
    m_instrumentMap[instrument] = mapped;
  }

  for (int32_t r = 0; r < repetitions; ++r) {
    // Repetitions follow at intervals of m_length: position 1920 and length 960 give 1920, 2880
    // and 3840. With length 0 they all fall on the same tick.
    const int64_t at = position + int64_t{r} * m_length;
    for (auto& [from, to] : m_trackMap) {
      if (!to || to->IsConductor()) continue;  // the part's conductor track takes no pasted events
      if (!PasteTrackAt(from, to, at)) return failDirect();
    }
  }
  step.Finish(true);
  m_transaction = m_operationTransaction = nullptr;
  return true;
}
