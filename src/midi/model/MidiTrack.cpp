#include "midi/model/MidiTrack.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/StringTable.h"
#include "midi/model/EventAccess.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "undo/UndoTransaction.h"

using namespace midi_status;

namespace {
// The longest bar whose order a note's first close checks before taking the short way.
constexpr size_t kQuickCloseMaxEvents = 64;
thread_local int t_quickLengthScopes = 0;
std::string Printf(const char* format, auto... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}
bool Matches(const CMidiTrackEvent* e, int32_t status, int32_t subtype) {
  return e->GetStatus() == status && e->GetSubType() == subtype;
}
}  // namespace

CMidiTrack::CMidiTrack(int32_t id, CMidiPart* part, bool conductor) : m_part(part), m_conductor(conductor ? 1 : 0) {
  m_objectId = id;
}

CMidiTrack::~CMidiTrack() {
  m_tearingDown = true;
  DeleteMeasures(true);
  // The measures' events went without counting themselves off one by one: every instrument
  // still listed gives the hint its last listing's release would have given.
  for (size_t i = 0, n = m_listings.size(); i < n; ++i) SendInstrumentHint();
  m_lastUse = m_lastListing = nullptr;
  m_uses.clear();
  m_listings.clear();
  if (CMidiTrackEvent* eot = m_endOfTrack) {
    m_endOfTrack = nullptr;
    if (!eot->GetMeasure()) delete eot;
  }
}

CMidi* CMidiTrack::GetSong() const { return m_part ? m_part->GetSong() : nullptr; }
IScoreStaffPartner* CMidiTrack::GetScoreStaff() const { return dynamic_cast<IScoreStaffPartner*>(GetSyncPartner()); }
bool CMidiTrack::IsAutoDrumTrack() const { return m_part && m_part->GetAutoDrumTrack() == this; }

// (Asked on every note a file's reader closes.)
inline bool CMidiTrack::KeepsProgramChanges() const {
  return (GetSyncPartner() && GetScoreStaff() != nullptr) || (m_part && m_part->GetAutoDrumTrack() == this);
}

int32_t CMidiTrack::GetGlobalIndex() const {
  return m_part ? m_part->GetFirstTrackNumber() + m_trackIndex : m_trackIndex;
}

std::string CMidiTrack::GetName() const {
  if (IScoreStaffPartner* staff = GetScoreStaff()) return staff->GetName();
  return m_name;
}

void CMidiTrack::SetName(const std::string& name) {
  m_name = name;
  if (IScoreStaffPartner* staff = GetScoreStaff())
    if (staff->GetName() != name) staff->SetName(name);
}

std::string CMidiTrack::GetDisplayName(bool shortForm) const {
  std::string name = GetName();
  CMidi* song = GetSong();
  unsigned index = static_cast<unsigned>(std::max(m_trackIndex, 0));
  if (shortForm || !song || song->GetPartCount() < 2) {
    if (name.empty()) return Printf(cant::LoadString(24758).c_str(), index);
    return Printf(cant::LoadString(24759).c_str(), index, name.c_str());
  }
  unsigned part = static_cast<unsigned>(song->IndexOfPart(m_part) + 1);
  if (name.empty()) return Printf(cant::LoadString(24756).c_str(), part, index);
  return Printf(cant::LoadString(24757).c_str(), part, index, name.c_str());
}

void CMidiTrack::SetNameFromTrackNameEvent() {
  // A track that is going has no name to keep (its track-name event would otherwise look
  // through the whole track for another one).
  if (m_tearingDown) return;
  auto* text = static_cast<CMidiMetaText*>(FindNextEvent(nullptr, kMeta, kMetaTrackName));
  SetName(text ? text->GetText() : std::string());
}

// ---- Measures ---------------------------------------------------------------------------

CMidiMeasure* CMidiTrack::GetFirstMeasure() const { return m_measures.First(); }
CMidiMeasure* CMidiTrack::GetLastMeasure() const { return m_measures.Last(); }
int32_t CMidiTrack::GetMeasureCount() const { return m_measures.Count(); }

CMidiMeasure* CMidiTrack::GetMeasureAt(int32_t position) const {
  if (position < 0) return nullptr;
  const int32_t count = GetMeasureCount();
  // From the nearer end: a growing song asks for its last bars.
  if (position < count && position >= count / 2) {
    CMidiMeasure* m = GetLastMeasure();
    for (int32_t i = count - 1; i > position && m; --i) m = m->GetPrevious();
    return m;
  }
  CMidiMeasure* m = GetFirstMeasure();
  for (int32_t i = 0; i < position && m; ++i) m = m->GetNext();
  return m;
}

CMidiMeasure* CMidiTrack::FindMeasureById(int32_t id) const {
  for (CMidiMeasure* m = GetFirstMeasure(); m; m = m->GetNext())
    if (m->GetObjectId() == id) return m;
  return nullptr;
}

CMidiMeasure* CMidiTrack::GetNextMeasure(const CMidiMeasure* measure) const { return measure ? measure->GetNext() : nullptr; }

void CMidiTrack::LinkMeasure(CMidiMeasure* measure, CMidiSystem* system, CMidiMeasure* before) {
  measure->SetSystem(system);
  if (system && m_trackIndex >= 0 && static_cast<size_t>(m_trackIndex) < system->GetSlotCount())
    system->SetMeasureSlot(static_cast<size_t>(m_trackIndex), measure);
  measure->SetTrack(this);
  m_measures.InsertBefore(measure, before);
  measure->RegisterInstrumentUses();
}

void CMidiTrack::AfterMeasureListChange() {
  if (!m_part || m_part->GetScorePart()) UpdateEndOfTrack();
}

bool CMidiTrack::AppendMeasure(CMidiMeasure* measure, CMidiSystem* system) {
  if (!measure) return false;
  if (m_part) m_part->RestartSongIfPlaying();
  if (!system && m_part) {
    system = m_part->GetSystem(GetMeasureCount());
    if (!system) system = m_part->AppendSystem(false);
  }
  LinkMeasure(measure, system, nullptr);
  AfterMeasureListChange();
  RegenerateAutoDrums(system);
  return true;
}

bool CMidiTrack::InsertMeasure(int32_t position, CMidiMeasure* measure, CMidiSystem* system) {
  if (!measure || position < 0 || position > GetMeasureCount()) return false;
  if (m_part) m_part->RestartSongIfPlaying();
  if (!system && m_part) system = m_part->GetSystem(position);
  // Appending (what a growing song does bar after bar) needs no walk of the bars.
  LinkMeasure(measure, system, position == GetMeasureCount() ? nullptr : GetMeasureAt(position));
  AfterMeasureListChange();
  RegenerateAutoDrums(system);
  return true;
}

bool CMidiTrack::RemoveMeasure(CMidiMeasure* measure, bool shift, bool del) {
  if (!measure || measure->GetTrack() != this) return false;
  if (m_part) m_part->RestartSongIfPlaying();
  if (m_endOfTrack && m_endOfTrack->GetMeasure() == measure) {
    CMidiTrackEvent* eot = m_endOfTrack;
    m_endOfTrack = nullptr;
    measure->RemoveEvent(eot, true);
  }
  if (del) measure->DeleteAllEvents(true);
  else measure->UnregisterInstrumentUses();
  m_measures.Unlink(measure);
  measure->SetTrack(nullptr);
  if (m_part && m_part->GetUpdateQueue()) m_part->GetUpdateQueue()->Remove(measure);
  CMidiSystem* system = measure->GetSystem();
  size_t slot = static_cast<size_t>(std::max(m_trackIndex, 0));
  if (system && shift) {
    while (CMidiSystem* next = system->GetNext()) {
      if (slot < system->GetSlotCount() && slot < next->GetSlotCount()) {
        CMidiMeasure* moved = next->GetMeasureAt(slot);
        system->SetMeasureSlot(slot, moved);
        if (moved) moved->SetSystem(system);
        next->SetMeasureSlot(slot, nullptr);
      }
      system = next;
    }
  }
  if (system && slot < system->GetSlotCount() && (shift || system->GetMeasureAt(slot) == measure))
    system->SetMeasureSlot(slot, nullptr);
  if (del) delete measure;
  AfterMeasureListChange();
  return true;
}

void CMidiTrack::DeleteMeasures(bool del) {
  while (CMidiMeasure* m = m_measures.First()) {
    m_measures.Unlink(m);
    if (m_endOfTrack && m_endOfTrack->GetMeasure() == m) m_endOfTrack = nullptr;
    CMidiSystem* system = m->GetSystem();
    if (system && m_trackIndex >= 0 && static_cast<size_t>(m_trackIndex) < system->GetSlotCount() &&
        system->GetMeasureAt(static_cast<size_t>(m_trackIndex)) == m)
      system->SetMeasureSlot(static_cast<size_t>(m_trackIndex), nullptr);
    if (del) {
      m->DeleteAllEvents(true);
      delete m;
    } else {
      m->SetTrack(nullptr);
    }
  }
}

CMidiMeasure* CMidiTrack::GetSystemMeasureAt(int32_t tick, bool startExclusive) const {
  if (!m_part) return nullptr;
  CMidiSystem* s = m_part->FindSystemAt(tick, startExclusive);
  return s ? s->GetMeasureOfTrack(this) : nullptr;
}

// ---- Events -----------------------------------------------------------------------------

CMidiTrackEvent* CMidiTrack::FindLastEventBefore(int32_t tick, int32_t status, int32_t dataByte) const {
  CMidiMeasure* m = GetSystemMeasureAt(tick, false);
  if (!m) m = GetSystemMeasureAt(tick, true);
  if (!m) {
    // No measure in that system: start from the last measure that begins before the tick.
    for (CMidiMeasure* c = GetLastMeasure(); c; c = c->GetPrevious()) {
      if (c->GetSystem() && c->GetSystem()->GetStartTicks() < tick) {
        m = c;
        break;
      }
    }
  }
  for (; m; m = m->GetPrevious()) {
    int64_t start = m->GetSystem() ? m->GetSystem()->GetStartTicks() : 0;
    int64_t relative = std::clamp<int64_t>(int64_t{tick} - start, INT32_MIN, INT32_MAX);
    if (CMidiTrackEvent* e = m->FindLastMatchingBefore(static_cast<int32_t>(relative), status, dataByte)) return e;
  }
  return nullptr;
}

CMidiTrackEvent* CMidiTrack::FindEventAt(int32_t tick, int32_t status, int32_t dataByte) const {
  CMidiTrackEvent* before = FindLastEventBefore(tick, status, dataByte);
  CMidiTrackEvent* next = FindNextEvent(before, status, dataByte);
  while (next && next->GetAbsoluteTime() < tick) next = FindNextEvent(next, status, dataByte);
  return next && next->GetAbsoluteTime() == tick ? next : nullptr;
}

CMidiTrackEvent* CMidiTrack::GetNextEvent(CMidiTrackEvent* event) const {
  CMidiMeasure* m = event ? event->GetMeasure() : GetFirstMeasure();
  if (event && (!m || m->GetTrack() != this)) return nullptr;
  CMidiTrackEvent* e = event ? m->GetNextEvent(event) : nullptr;
  if (!event && m) e = m->GetNextEvent(nullptr);
  while (!e && m) {
    m = m->GetNext();
    if (m) e = m->GetNextEvent(nullptr);
  }
  return e;
}

CMidiTrackEvent* CMidiTrack::FindNextEvent(CMidiTrackEvent* event, int32_t status, int32_t dataByte) const {
  CMidiTrackEvent* e = GetNextEvent(event);
  while (e && !Matches(e, status, dataByte)) e = GetNextEvent(e);
  return e;
}

CMidiTrackEvent* CMidiTrack::GetPreviousEvent(CMidiTrackEvent* event) const {
  CMidiMeasure* m = event ? event->GetMeasure() : GetLastMeasure();
  if (event && (!m || m->GetTrack() != this)) return nullptr;
  CMidiTrackEvent* e = m ? m->GetPreviousEvent(event) : nullptr;
  while (!e && m) {
    m = m->GetPrevious();
    if (m) e = m->GetPreviousEvent(nullptr);
  }
  return e;
}

CMidiTrackEvent* CMidiTrack::FindPreviousEvent(CMidiTrackEvent* event, int32_t status, int32_t dataByte) const {
  CMidiTrackEvent* e = GetPreviousEvent(event);
  while (e && !Matches(e, status, dataByte)) e = GetPreviousEvent(e);
  return e;
}

CMidiSystem* CMidiTrack::TargetSystemFor(int32_t tick, bool endInclusive, CMidiSystem* near) {
  return m_part ? m_part->EnsureSystemAt(tick, endInclusive, near) : nullptr;
}

bool CMidiTrack::MoveEvent(CMidiTrackEvent* event, int32_t tick, bool endInclusive) {
  if (!event) return false;
  if (auto* note = dynamic_cast<CMidiNote*>(event)) return MoveNote(note, tick, -1);
  return PlaceEventAt(event, tick, endInclusive);
}

bool CMidiTrack::PlaceEvent(CMidiTrackEvent* event, int32_t tick) { return PlaceEventAt(event, tick, false); }

bool CMidiTrack::PlaceEventAt(CMidiTrackEvent* event, int32_t tick, bool endInclusive) {
  if (!event) return false;
  CMidiMeasure* own = event->GetMeasure();
  if (own && own->GetTrack() == this && event->GetAbsoluteTime() == tick) return true;
  if (own && own->GetTrack() == this && own->GetSystem()) {
    const int64_t start = own->GetSystem()->GetStartTicks();
    const int64_t end = start + own->GetLengthTicks() + (endInclusive ? 1 : 0);
    if (start <= tick && tick < end) {
      const int32_t relative = static_cast<int32_t>(tick - start);
      if (event->GetTime() == relative) return false;
      event->SetTimes(relative, relative);
      own->RepositionEvent(event, nullptr);
      return true;
    }
  }
  // Find the target before taking the event out, so that an event with nowhere to go
  // stays where it is instead of being lost.
  // Looked for from the event's own bar: an end of track moving on as bars are appended
  // would otherwise walk from the part's end to every new bar.
  CMidiSystem* system =
      TargetSystemFor(tick, endInclusive, own && own->GetTrack() == this ? own->GetSystem() : nullptr);
  CMidiMeasure* target = system ? system->GetMeasureOfTrack(this) : nullptr;
  if (!target) return false;
  if (own) own->RemoveEvent(event, false);
  const int32_t relative = static_cast<int32_t>(std::clamp<int64_t>(int64_t{tick} - system->GetStartTicks(), 0, INT32_MAX));
  event->SetTimes(relative, relative);
  target->AddEvent(event);
  return true;
}

bool CMidiTrack::MoveNote(CMidiNote* note, int32_t tick, int32_t duration) {
  if (!note) return false;
  if (duration < 0) duration = note->GetTiedDuration(0);
  CMidiMeasure* own = note->GetMeasure();
  if (own && own->GetTrack() == this && note->GetAbsoluteTime() == tick && note->GetTiedDuration(0) == duration)
    return true;
  bool placed = false;
  if (own && own->GetTrack() == this && own->GetSystem()) {
    const int64_t start = own->GetSystem()->GetStartTicks();
    if (start <= tick && tick < start + own->GetLengthTicks()) {
      const int32_t relative = static_cast<int32_t>(tick - start);
      if (note->GetTime() != relative) {
        note->SetTimes(relative, relative);
        own->RepositionEvent(note, nullptr);
      }
      placed = true;
    }
  }
  if (!placed) {
    CMidiSystem* system = TargetSystemFor(tick, false, own && own->GetTrack() == this ? own->GetSystem() : nullptr);
    CMidiMeasure* target = system ? system->GetMeasureOfTrack(this) : nullptr;
    if (!target) return false;
    if (own) own->RemoveEvent(note, false);
    const int32_t relative =
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{tick} - system->GetStartTicks(), 0, INT32_MAX));
    note->SetTimes(relative, relative);
    target->AddEvent(note);
  }
  return SetNoteDuration(note, duration);
}

// A note of two pieces whose first piece has come into the bar of its second (the
// preparation of a conversion moves a note whose start rounds into the next bar) and whose
// new length ends in that bar. The general way takes the note-off out, sets the first piece's
// length (when it changes, the second piece, left without a note-off, makes one: an object
// id), deletes the second piece (the first, now the last, makes a note-off of its own:
// another id), drops that one and lists the chain's note-off behind the first piece. In a bar
// of notes and note-offs only, standing in time order with note-offs first at a tick (a
// strict ranking: every listing of the general way is a stable sort that leaves the others
// where they are), that is: the second piece gone, the note-off where the move behind the
// first piece at its new end puts it, and the same ids taken. False, with nothing changed,
// in every other case.
bool CMidiTrack::CollapseTieIntoFirst(CMidiNote* note, CMidiDurationEndEvent* end, int64_t length) {
  if (t_quickLengthScopes == 0 || !CMidiMeasure::KeepsOrder()) return false;
  CMidiMeasure* measure = note->GetMeasure();
  CMidiNote* second = note->GetTieNext();
  if (!second || second->GetTieNext() || note->GetTiePrevious() || second->GetMeasure() != measure ||
      note->GetEndEvent() || second->GetEndEvent() != end || end->GetOwner() != second || second->GetDuration() < 0 ||
      end->GetMeasure() != measure || note->GetSyncPartner() || second->GetSyncPartner() || second->HasGroups() ||
      second->GetGroup() || second->GetOrnamentPrevious() || second->GetOrnamentNext() || length <= 0 ||
      int64_t{measure->GetLengthTicks()} - note->GetTime() < length || KeepsProgramChanges())
    return false;
  if (!measure->IsInOrderWithout(end, kQuickCloseMaxEvents)) return false;
  for (const CMidiTrackEvent* e : measure->GetEvents())
    if (e->GetStatus() != kNoteOn && e->GetStatus() != kNoteOff) return false;
  const auto last = static_cast<int32_t>(length);
  const int ids = note->GetDuration() != last ? 2 : 1;
  // The first piece takes its length while the second still holds the note-off (nothing to
  // move then), and the note-off goes over to it, moved once to the new end, before the
  // second goes (which would otherwise make the first piece a note-off of its own).
  note->SetDurations(last, last);
  second->AttachEndEvent(nullptr);
  note->AttachEndEvent(end);
  measure->RemoveEvent(second, true);
  if (CMidi* song = GetSong())
    for (int i = 0; i < ids; ++i) song->NextObjectId();
  end->SetMainNote(nullptr);
  return true;
}

// A lone note closed while a file loads that reaches past its bar, where its bar keeps flat
// records (or takes its list up as records again) and every bar it reaches into takes the
// piece as a record, or where such a bar is a list that every sort leaves as it is but for
// the event added (CMidiMeasure::PassesEventThrough: the bars a file's reader has left,
// which a note held long is closed across). The general way below takes the note-off out,
// then piece by piece makes the cut piece an end event of its own (an object id; listed
// behind it, which settles the bar's out-of-rank record, or takes the list up as records),
// makes the next piece (an id), lists it in the next bar, where it makes an end event too
// (an id), ties the two (the cut piece's end event goes) and at last lists the chain's
// note-off behind the last piece in place of that piece's own. In bars of flat records, and
// in such lists, an end event listed and taken out again leaves the others where they were
// (end events count no instrument), so the same comes of: the note-off taken out, the first
// bar prepared as that end event would leave it, each piece made and listed holding the
// note-off out of any measure, the ids taken, and the note-off listed once behind the last
// piece. False in every other case, with nothing changed or (when the first bar can neither
// keep records nor pass an end event through) with the note-off taken out, where the general
// way goes on.
bool CMidiTrack::CutAcrossFlatBars(CMidiNote* note, CMidiDurationEndEvent* end, int64_t length) {
  if (!CMidiMeasure::InAppendScope() || !CMidiMeasure::KeepsOrder()) return false;
  CMidiMeasure* measure = note->GetMeasure();
  if (end->GetMeasure() != measure || end->GetOwner() != note || note->GetEndEvent() != end ||
      note->GetTieNext() || note->GetTiePrevious() || note->GetSyncPartner() || note->HasGroups() || note->GetGroup() ||
      note->GetOrnamentPrevious() || note->GetOrnamentNext() || note->GetDuration() < 0 || KeepsProgramChanges())
    return false;
  const int64_t first = int64_t{measure->GetLengthTicks()} - note->GetTime();
  if (first <= 0 || first >= length) return false;
  // Every bar the note reaches into is there, has ticks and takes the piece as a record, or
  // is a list that an end event passes through without a trace (which a note-on, listed
  // first, leaves it: it goes before nothing but an end of the track, which goes before
  // nothing at its time).
  {
    const bool noteOn = note->GetStatus() == kNoteOn;
    int64_t room = first, left = length;
    for (const CMidiMeasure* m = measure; room < left;) {
      m = m->GetNext();
      if (!m || !(m->CanAddFlat(note) || (noteOn && m->PassesEventThrough()))) return false;
      left -= room;
      room = m->GetLengthTicks();
      if (room <= 0) return false;
    }
  }
  // The note-off taken out as the general way takes it out first (which finds it out of
  // every measure when the measure cannot keep records, and goes on from there).
  note->AttachEndEvent(nullptr);
  measure->RemoveEvent(end, false);
  if (!measure->PrepareFlatCut(end) && !measure->PassesEventThrough()) return false;
  // (The id of the cut piece's own end event.)
  CMidi* song = GetSong();
  if (song) song->NextObjectId();
  CMidiNote* piece = note;
  CMidiMeasure* m = measure;
  int64_t room = first, left = length;
  while (room < left) {
    CMidiMeasure* next = m->GetNext();
    auto* continuation = new CMidiNote(song ? song->NextObjectId() : 0, *piece);
    continuation->SetTimes(0, 0);
    continuation->SetInstrument(piece->GetInstrument());
    // Holding the note-off (out of any measure), the piece makes none when listed.
    piece->AttachEndEvent(nullptr);
    continuation->AttachEndEvent(end);
    next->AddEvent(continuation);
    if (song) song->NextObjectId();
    piece->SetTieNext(continuation);
    const auto cut = static_cast<int32_t>(room);
    piece->SetDurations(cut, cut);
    left -= room;
    room = next->GetLengthTicks();
    piece = continuation;
    m = next;
  }
  const auto last = static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX));
  piece->SetDurations(last, last);
  piece->AttachEndEvent(end);
  end->SetMainNote(note);
  return true;
}

CMidiTrack::QuickLengthScope::QuickLengthScope() { ++t_quickLengthScopes; }
CMidiTrack::QuickLengthScope::~QuickLengthScope() { --t_quickLengthScopes; }

bool CMidiTrack::CloseNoteInBar(CMidiNote* note, int32_t duration) {
  CMidiMeasure* measure = note->GetMeasure();
  CMidiDurationEndEvent* end = note->GetEndEvent();
  // (The conditions of SetNoteDuration's one-step move, the note ending in its bar.)
  if (!end || !measure || measure->GetTrack() != this || !measure->IsFlat() || !CMidiMeasure::InAppendScope() ||
      !CMidiMeasure::KeepsOrder() || end->GetMeasure() != measure || end->GetOwner() != note || note->GetTieNext() ||
      note->GetTiePrevious() || note->GetSyncPartner() || duration <= 0 || duration == note->GetDuration() ||
      KeepsProgramChanges())
    return SetNoteDuration(note, duration);
  measure->PrepareFlatClose();
  if (note->GetPlayedDuration() != duration) note->SetLengthBehind(duration);
  else note->SetDurations(duration, duration);
  if (CMidi* song = m_part ? m_part->GetSong() : nullptr) song->NextObjectId();
  end->SetMainNote(nullptr);
  return true;
}

bool CMidiTrack::SetNoteDuration(CMidiNote* note, int32_t duration) {
  CMidiMeasure* measure = note ? note->GetMeasure() : nullptr;
  if (!measure || measure->GetTrack() != this) return false;
  int64_t remaining = std::max(duration, 0);
  // (A note that ends within its own bar needs no bar made.)
  // (The bar's length is asked once: working it out from the meter takes a division.)
  const CMidiSystem* own = measure->GetSystem();
  const int32_t ownLength = own ? own->GetLengthTicks() : 0;
  if (m_part) {
    // (The note's absolute time, as GetAbsoluteTime gives it.)
    const int32_t at = own ? AddTicks(own->GetStartTicks(), note->GetTime()) : note->GetAbsoluteTime();
    if (!own || int64_t{at} + remaining > own->GetEndTicks(ownLength)) m_part->EnsureSystemAt(AddTicks(at, remaining), true, measure->GetSystem());
  }

  // The chain's note-off is kept aside while the pieces are cut, and goes to the new last
  // piece at the end.
  CMidiDurationEndEvent* end = note->GetLastTiedEnd();
  // A note closed for the first time while a file loads, ending in its own bar: its
  // note-off, set at the note's start until now, is moved straight to its end. The general
  // way below takes it out, lists it at its end, moves it behind the note, takes it out and
  // lists it again; where the rest of the list holds no pair a sort would swap, each of those
  // listings leaves the rest where it is and the move behind the note decides alone, so the
  // one move gives the same list (and the object id the general way takes is taken). A
  // measure holding flat records is such a list once its out-of-rank event is settled. The
  // same holds for any new length of a lone note ending in its bar, which the preparation of
  // a conversion sets inside a QuickLengthScope. With the measures' kept order off (the
  // reference the kept order is checked against), never.
  if (end && (CMidiMeasure::InAppendScope() || t_quickLengthScopes > 0) && CMidiMeasure::KeepsOrder() &&
      end->GetMeasure() == measure && end->GetOwner() == note &&
      note->GetEndEvent() == end && !note->GetTieNext() && !note->GetTiePrevious() && !note->GetSyncPartner() &&
      remaining > 0 && remaining != note->GetDuration() &&
      int64_t{ownLength} - note->GetTime() >= remaining && !KeepsProgramChanges() &&
      (measure->PrepareFlatClose() || measure->IsInOrderWithout(end, kQuickCloseMaxEvents))) {
    const auto length = static_cast<int32_t>(remaining);
    if (measure->IsFlat() && note->GetPlayedDuration() != length) note->SetLengthBehind(length);
    else note->SetDurations(length, length);
    if (CMidi* song = GetSong()) song->NextObjectId();
    end->SetMainNote(nullptr);
    return true;
  }
  if (end && CollapseTieIntoFirst(note, end, remaining)) return true;
  if (end && CutAcrossFlatBars(note, end, remaining)) return true;
  if (end) {
    if (CMidiDurationEvent* owner = end->GetOwner()) owner->AttachEndEvent(nullptr);
    if (CMidiMeasure* m = end->GetMeasure()) m->RemoveEvent(end, false);
  }

  CMidiNote* piece = note;
  int64_t room = int64_t{measure->GetLengthTicks()} - note->GetTime();
  while (room < remaining) {
    CMidiMeasure* next = piece->GetMeasure() ? piece->GetMeasure()->GetNext() : nullptr;
    if (!next) break;  // no bar to continue in: the last piece keeps the rest
    const int32_t cut = static_cast<int32_t>(std::max<int64_t>(room, 0));
    piece->SetDurations(cut, cut);
    CMidiNote* continuation = piece->GetTieNext();
    if (!continuation) {
      CMidi* song = GetSong();
      continuation = new CMidiNote(song ? song->NextObjectId() : 0, *piece);
      continuation->SetTimes(0, 0);
      continuation->SetInstrument(piece->GetInstrument());
      next->AddEvent(continuation);
      piece->SetTieNext(continuation);
    } else {
      continuation->SetInstrument(piece->GetInstrument());
      if (continuation->GetMeasure() == next) {
        continuation->SetTimes(0, 0);
        next->RepositionEvent(continuation, nullptr);
      } else {
        if (CMidiMeasure* m = continuation->GetMeasure()) m->RemoveEvent(continuation, false);
        continuation->SetTimes(0, 0);
        next->AddEvent(continuation);
      }
    }
    remaining -= room;
    room = next->GetLengthTicks();
    piece = continuation;
  }
  const int32_t last = static_cast<int32_t>(std::min<int64_t>(remaining, INT32_MAX));
  // A last piece without an end event makes one when its length is set; the chain's own
  // note-off, taken out above, is that one (no new object comes and goes). It then leaves
  // and comes back as the made one did, and the object id the made one took is taken.
  const bool offer = end && !end->GetMeasure() && !piece->GetEndEvent() && !piece->GetTieNext();
  if (offer) CMidiDurationEvent::OfferEndEvent(end);
  piece->SetDurations(last, last);
  const bool reused = offer && CMidiDurationEvent::OfferEndEvent(nullptr) && piece->GetEndEvent() == end;
  if (reused) {
    if (CMidi* song = GetSong()) song->NextObjectId();
    if (CMidiMeasure* m = end->GetMeasure()) end->DetachFromMeasure(m, false);
  }

  std::vector<CMidiNote*> extra;
  for (CMidiNote* n = piece->GetTieNext(); n; n = n->GetTieNext()) extra.push_back(n);
  for (CMidiNote* n : extra) {
    if (CMidiMeasure* m = n->GetMeasure()) m->RemoveEvent(n, true);
    else delete n;
  }

  if (end) {
    if (piece->GetEndEvent() && piece->GetEndEvent() != end) piece->RemoveEndEvent();
    piece->AttachEndEvent(end);
    end->SetMainNote(piece != note->GetFirstTied() ? note->GetFirstTied() : nullptr);
  }
  return true;
}

int32_t CMidiTrack::GetLastEventTime() const {
  for (CMidiMeasure* m = GetLastMeasure(); m; m = m->GetPrevious()) {
    if (m->GetEvents().empty()) continue;
    CMidiTrackEvent* e = m->GetEvents().back();
    return std::max(e->GetAbsoluteTime(), e->GetAbsolutePlayedTime());
  }
  return 0;
}

void CMidiTrack::SetEndOfTrack(int32_t tick) {
  if (!m_endOfTrack) {
    CMidi* song = GetSong();
    m_endOfTrack = new CMidiMetaEOT(song ? song->NextObjectId() : 0);
  }
  CMidiTrackEvent* eot = m_endOfTrack;
  if (!MoveEvent(eot, tick, true) && !eot->GetMeasure() && eot->GetAbsoluteTime() != tick) {
    // Nowhere to stand (no measure on this track there): the event is not kept.
    m_endOfTrack = nullptr;
    delete eot;
  }
}

void CMidiTrack::UpdateEndOfTrack() {
  if (m_part && !m_part->GetScorePart()) return;
  CMidiMeasure* last = GetLastMeasure();
  if (!last || !last->GetSystem()) return;
  SetEndOfTrack(last->GetSystem()->GetEndTicks());
}

void CMidiTrack::ForgetEndOfTrack(CMidiTrackEvent* event) {
  if (event == m_endOfTrack) m_endOfTrack = nullptr;
}

// ---- Instruments --------------------------------------------------------------------------

int32_t CMidiTrack::GetInstrumentUseCount(CMidiInstrument* instrument) const {
  auto it = m_uses.find(instrument);
  return it == m_uses.end() ? 0 : it->second;
}


// A track's events mostly share one instrument: each count keeps the entry it touched last
// (a map entry stays where it is until it is erased), so a note placed or removed looks
// nothing up in the maps.
namespace {
template <class Map>
typename Map::value_type* CountEntry(Map& map, typename Map::value_type*& last, CMidiInstrument* instrument,
                                     bool make) {
  if (last && last->first == instrument) return last;
  auto it = make ? map.try_emplace(instrument, 0).first : map.find(instrument);
  if (it == map.end()) return nullptr;
  last = &*it;
  return last;
}
template <class Map>
void EraseCount(Map& map, typename Map::value_type*& last, CMidiInstrument* instrument) {
  if (last && last->first == instrument) last = nullptr;
  map.erase(instrument);
}
}  // namespace

void CMidiTrack::AddInstrumentUse(CMidiInstrument* instrument) {
  if (!instrument) return;
  int32_t count = ++CountEntry(m_uses, m_lastUse, instrument, true)->second;
  if (count < 2) EnsureProgramChangeFor(instrument);
}

void CMidiTrack::ReleaseInstrumentUse(CMidiInstrument* instrument) {
  auto* entry = CountEntry(m_uses, m_lastUse, instrument, false);
  if (!entry) return;
  int32_t count = std::max(entry->second - 1, 0);
  if (count == 0) EraseCount(m_uses, m_lastUse, instrument);
  else entry->second = count;
  if (count < 2) RemoveProgramChangeFor(instrument);
}

void CMidiTrack::SendInstrumentHint() {
  CMidi* song = GetSong();
  if (song && song->GetDocument()) song->GetDocument()->UpdateMidiViews(nullptr, 19, nullptr);
}

void CMidiTrack::AddInstrumentListingFound(CMidiInstrument* instrument) {
  if (!instrument) return;
  AddInstrumentUse(instrument);
  if (++CountEntry(m_listings, m_lastListing, instrument, true)->second == 1) SendInstrumentHint();
}

void CMidiTrack::ReleaseInstrumentListing(CMidiInstrument* instrument) {
  if (!instrument) return;
  ReleaseInstrumentUse(instrument);
  auto* entry = CountEntry(m_listings, m_lastListing, instrument, false);
  if (!entry) return;
  if (--entry->second <= 0) {
    EraseCount(m_listings, m_lastListing, instrument);
    SendInstrumentHint();
  }
}

CMidiInstrument* CMidiTrack::GetInstrument() const {
  if (auto* e = dynamic_cast<CMidiEvent*>(FindNextEvent(nullptr, kProgram, 0))) return e->GetInstrument();
  if (auto* e = dynamic_cast<CMidiEvent*>(FindNextEvent(nullptr, kNoteOn, 0))) return e->GetInstrument();
  if (IScoreStaffPartner* staff = GetScoreStaff()) return staff->GetVoiceInstrument(0);
  if (!m_uses.empty()) return m_uses.begin()->first;
  return nullptr;
}

CMidiInstrument* CMidiTrack::GetInstrumentAt(int32_t tick) const {
  if (GetScoreStaff()) return GetInstrument();
  auto* e = dynamic_cast<CMidiEvent*>(FindLastEventBefore(AddTicks(tick, 1), kProgram, 0));
  return e ? e->GetInstrument() : nullptr;
}

CMidiTrackEvent* CMidiTrack::FindProgramChangeAt(int32_t tick, int32_t port, int32_t channel) const {
  for (CMidiTrackEvent* e = FindLastEventBefore(AddTicks(tick, 1), kProgram, 0); e;
       e = FindPreviousEvent(e, kProgram, 0)) {
    auto* program = dynamic_cast<CMidiEvent*>(e);
    CMidiInstrument* instrument = program ? program->GetInstrument() : nullptr;
    if (instrument && instrument->GetPort() == port && instrument->GetChannel() == channel) return e;
  }
  return nullptr;
}

CMidiInstrument* CMidiTrack::FindInstrumentAt(int32_t tick, int32_t port, int32_t channel) const {
  auto* e = dynamic_cast<CMidiEvent*>(FindProgramChangeAt(tick, port, channel));
  return e ? e->GetInstrument() : nullptr;
}

void CMidiTrack::EnsureProgramChangeFor(CMidiInstrument* instrument) {
  if (!KeepsProgramChanges() || !instrument) return;
  for (CMidiTrackEvent* e = FindNextEvent(nullptr, kProgram, 0); e; e = FindNextEvent(e, kProgram, 0)) {
    auto* program = static_cast<CMidiProgramChange*>(e);
    if (program->FollowsInstrument() && program->GetInstrument() == instrument) return;
  }
  CMidiMeasure* first = GetFirstMeasure();
  if (!first) return;
  CMidi* song = GetSong();
  auto* program = new CMidiProgramChange(song ? song->NextObjectId() : 0);
  program->SetTimes(0, 0);
  program->SetFollowsInstrument(true);
  first->AddEvent(program);
  program->SetInstrument(instrument);
}

void CMidiTrack::RemoveProgramChangeFor(CMidiInstrument* instrument) {
  if (!KeepsProgramChanges() || !instrument) return;
  for (CMidiTrackEvent* e = FindNextEvent(nullptr, kProgram, 0); e; e = FindNextEvent(e, kProgram, 0)) {
    auto* program = static_cast<CMidiProgramChange*>(e);
    if (program->FollowsInstrument() && program->GetInstrument() == instrument) {
      program->GetMeasure()->RemoveEvent(program, true);
      return;
    }
  }
}

void CMidiTrack::RegenerateAutoDrums(CMidiSystem* system) {
  CMidi* song = GetSong();
  IScoreSongPartner* score = song ? song->GetScore() : nullptr;
  if (!IsAutoDrumTrack() || !score || !system) return;
  IDrumPatternSequence* patterns = score->GetDrumPatterns();
  if (!patterns || !patterns->SeekElementContaining(system->GetIndex())) return;
  int32_t bar = system->GetIndex();
  // The bar number each system starts at, counted once from the first and then carried on.
  int32_t firstBar = -1;
  const CMidiSystem* expected = nullptr;
  for (CMidiMeasure* m = system->GetMeasureOfTrack(this); m; m = m->GetNext(), ++bar) {
    if (bar > patterns->GetElementLastBar() && !patterns->NextElement()) break;
    CMidiSystem* at = m->GetSystem();
    if (firstBar < 0 || at != expected) firstBar = m_part && at ? std::max(m_part->GetFirstBarOfSystem(at), 0) : 0;
    m->FillAutoDrums(patterns, firstBar);
    if (!at) continue;
    firstBar += at->GetBarCount();
    expected = at->GetNext();
  }
}

void CMidiTrack::ChangeDivision(int32_t oldDivision, int32_t newDivision) {
  const bool scoreLinked = m_part && m_part->GetScorePart();
  if (GetScoreStaff() || IsAutoDrumTrack() || (IsConductor() && scoreLinked)) {
    for (CMidiMeasure* m = GetFirstMeasure(); m; m = m->GetNext()) m->QueueUpdate(false);
    return;
  }
  struct Placed {
    CMidiTrackEvent* event;
    int64_t time;
  };
  std::vector<Placed> placed;
  int64_t offset = 0;
  for (CMidiMeasure* m = GetFirstMeasure(); m; m = m->GetNext()) {
    for (CMidiTrackEvent* e : m->GetEvents()) {
      if (e->GetStatus() == kNoteOff) continue;
      if (auto* note = dynamic_cast<CMidiNote*>(e); note && note->GetTiePrevious()) continue;
      placed.push_back({e, offset + e->GetTime()});
    }
    if (m->GetSystem()) offset += m->GetSystem()->GetMeterLengthTicks(oldDivision);
  }
  // Every event gets a time that no measure has seen before it is placed again.
  for (CMidiMeasure* m = GetFirstMeasure(); m; m = m->GetNext()) m->InvalidateEventOrder();
  for (const Placed& p : placed) {
    const int32_t t = static_cast<int32_t>(std::clamp<int64_t>(p.time, 0, INT32_MAX - 1));
    p.event->SetTime(t + 1);
    if (auto* note = dynamic_cast<CMidiNote*>(p.event)) {
      MoveNote(note, t, note->GetTiedDuration(0));
    } else {
      const bool isEnd = p.event->GetStatus() == kMeta && p.event->GetSubType() == kMetaEndOfTrack;
      MoveEvent(p.event, t, isEnd);
    }
  }
}

void CMidiTrack::AddStyle(CMidiStyle* style) {
  if (IsConductor() || IsAutoDrumTrack() || !style) return;
  m_styles.AddStyle(style);
  RefreshStyles();
}

void CMidiTrack::RemoveStyle(int32_t kind) {
  if (IsConductor() || IsAutoDrumTrack()) return;
  m_styles.RemoveStyle(kind);
  RefreshStyles();
}

void CMidiTrack::RefreshStyles() {
  if (IsConductor() || IsAutoDrumTrack()) return;
  for (CMidiMeasure* m = GetFirstMeasure(); m; m = m->GetNext()) m->QueueUpdate(false);
  FlushPendingUpdates(true);
}

void CMidiTrack::UpdateNoteRange() {
  m_lowKey = m_highKey = -1;
  for (CMidiMeasure* m = GetFirstMeasure(); m; m = m->GetNext()) {
    m->UpdateKeyRange();
    if (m->GetLowestKey() < 0) continue;
    if (m_lowKey < 0) {
      m_lowKey = m->GetLowestKey();
      m_highKey = m->GetHighestKey();
    } else {
      m_lowKey = std::min(m_lowKey, m->GetLowestKey());
      m_highKey = std::max(m_highKey, m->GetHighestKey());
    }
  }
}

void CMidiTrack::FlushPendingUpdates(bool full) {
  if (m_part) m_part->FlushPendingUpdates(full);
}

// ---- Recursive selection --------------------------------------------------------------------

void CMidiTrack::SelectAll(bool flag) {
  if (flag) Select();
  for (CMidiMeasure* m = GetFirstMeasure(); m; m = m->GetNext()) m->SelectAll(flag);
}

void CMidiTrack::DeselectAll(bool flag) {
  for (CMidiMeasure* m = GetFirstMeasure(); m; m = m->GetNext()) m->DeselectAll(flag);
  if (flag) Deselect();
}

void CMidiTrack::MarkRange(int32_t start, int32_t end, uint32_t channelMask) {
  if (m_part && start >= m_part->GetLengthTicks()) ClearRange();
  else SetRange(start, end);
  Mark();
  for (CMidiMeasure* m = GetFirstMeasure(); m; m = m->GetNext()) {
    if (!m->GetSystem()) continue;
    const int64_t s = m->GetSystem()->GetStartTicks();
    const int64_t e = m->GetSystem()->GetEndTicks();
    if (m_rangeEnd >= 0 && s >= m_rangeEnd) break;
    if (m_rangeStart < 0 || m_rangeStart < e) {
      auto rel = [s](int32_t v) {
        return v < 0 ? v : static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} - s, INT32_MIN, INT32_MAX));
      };
      m->MarkRange(rel(m_rangeStart), rel(m_rangeEnd), channelMask);
    }
  }
}

void CMidiTrack::MarkAll(bool flag) {
  ClearRange();
  if (flag) Mark();
  for (CMidiMeasure* m = GetFirstMeasure(); m; m = m->GetNext()) m->MarkAll(flag);
}

void CMidiTrack::UnmarkAll(bool flag) {
  ClearRange();
  for (CMidiMeasure* m = GetFirstMeasure(); m; m = m->GetNext()) m->UnmarkAll(flag);
  if (flag) Unmark();
}

void CMidiTrack::SetOperationMarkAll(bool value, bool flag) {
  for (CMidiMeasure* m = GetFirstMeasure(); m; m = m->GetNext()) m->SetOperationMarkAll(value, flag);
  if (flag) SetOperationMarked(value);
}

void CMidiTrack::TakeMarkForOperationAll(bool flag) {
  for (CMidiMeasure* m = GetFirstMeasure(); m; m = m->GetNext()) m->TakeMarkForOperationAll(flag);
  if (flag) TakeMarkForOperation();
}

bool CMidiTrack::IsAnyMarked() const {
  if (IsMarked()) return true;
  for (CMidiMeasure* m = GetFirstMeasure(); m; m = m->GetNext())
    if (m->IsAnyMarked()) return true;
  return false;
}

// ---- Undoable edits -------------------------------------------------------------------------

CMidiMeasure* CMidiTrack::CreateSystemMeasureAt(CUndoTransaction* transaction, int32_t tick, bool exclusive) {
  CMidiSystem* s = m_part ? m_part->EnsureSystemAtUndoable(transaction, tick, exclusive) : nullptr;
  return s ? s->GetMeasureOfTrack(this) : nullptr;
}

CMidiTrackEvent* CMidiTrack::UpdateEndOfTrackUndoable(CUndoTransaction* transaction, bool toBarEnd) {
  if (!m_part || m_part->GetScorePart()) {
    UpdateEndOfTrack();
    return m_endOfTrack;
  }
  int32_t tick = GetLastEventTime();
  CMidiMeasure* measure = GetSystemMeasureAt(tick, true);
  if (!measure || !measure->GetSystem()) return m_endOfTrack;
  CMidiSystem* system = measure->GetSystem();
  if (toBarEnd) tick = system->GetEndTicks();
  if (m_endOfTrack) {
    m_endOfTrack->ChangeTime(transaction, tick);
  } else {
    m_endOfTrack = InsertEndOfTrackEvent(transaction, measure, tick - system->GetStartTicks());
  }
  return m_endOfTrack;
}

void CMidiTrack::SetNameUndoable(CUndoTransaction* transaction, const std::string& name) {
  if (IScoreStaffPartner* staff = GetScoreStaff()) {
    staff->SetNamesUndoable(transaction, name);
    return;
  }
  if (auto* text = dynamic_cast<CMidiMetaText*>(FindNextEvent(nullptr, kMidiMeta, kMetaTrackName))) {
    text->ChangeText(transaction, name);
    return;
  }
  if (CMidiMeasure* first = GetFirstMeasure()) InsertTextEvent(transaction, kMetaTrackName, first, 0, name);
}

void CMidiTrack::ReassignInstruments(CUndoTransaction* transaction) {
  if (!transaction) return;
  transaction->Begin(44140);
  std::map<std::pair<int32_t, int32_t>, CMidiInstrument*> byKey;
  std::vector<CMidiTrackEvent*> events;
  for (CMidiMeasure* m = GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* e : m->GetEvents()) events.push_back(e);
  std::stable_sort(events.begin(), events.end(), [](CMidiTrackEvent* a, CMidiTrackEvent* b) {
    return a->GetAbsoluteTime() < b->GetAbsoluteTime();
  });
  for (CMidiTrackEvent* e : events) {
    auto* channel = dynamic_cast<CMidiEvent*>(e);
    CMidiInstrument* instrument = channel ? channel->GetInstrument() : nullptr;
    if (!instrument) continue;
    const std::pair<int32_t, int32_t> key{instrument->GetPort(), instrument->GetChannel()};
    if (e->GetStatus() == kProgram) {
      byKey[key] = instrument;
      continue;
    }
    CMidiInstrument* found = nullptr;
    if (auto it = byKey.find(key); it != byKey.end()) found = it->second;
    if (!found && m_part) found = m_part->FindInstrumentBefore(e, key.first, key.second);
    if (!found) found = GetInstrumentAt(e->GetAbsoluteTime());
    if (found && found != instrument) channel->ChangeInstrument(transaction, found);
  }
  transaction->End();
}
