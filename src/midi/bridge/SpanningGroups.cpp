/*
 * Turns spanning marks into playback data, one MIDI measure per Apply call. The tempo, glissando,
 * trill and tremolo groups keep lists of what they generated: Apply walks a cursor over the
 * earlier items, takes them up again in order, adds more when they run out, deletes the surplus
 * and finally drops items lying in measures the group has left. The dynamics group sets velocities
 * on its members and the slur group changes member lengths. CreateSpanningNoteGroup is the entry
 * point; it makes slur groups itself and hands other marks to EnsurePerformingMarkGroup.
 */
#include "midi/bridge/SpanningGroups.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "midi/bridge/ArticulationGroups.h"
#include "midi/bridge/SpanningMarkGroups.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TremoloChunk.h"
#include "score/spanning/TrillChunk.h"

namespace {

// Callers add ticks in 64 bits and cut the result here, so a negative time becomes 0 and a sum too
// large for 32 bits becomes INT32_MAX.
int32_t ClampTick(int64_t tick) { return static_cast<int32_t>(std::clamp<int64_t>(tick, 0, INT32_MAX)); }
int32_t ClampVelocity(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 127)); }
// Adding 0.5 and truncating rounds halves up, so 2.5 gives 3; the clamp comes before the cast and
// turns negative values into 0.
int32_t RoundHalfUp(double v) { return static_cast<int32_t>(std::clamp(v + 0.5, 0.0, double(INT32_MAX))); }

// Gives null as soon as one link from event to bar to MIDI measure is absent; the covered-tick
// getters turn that into 0.
CMidiSystem* SystemOf(const CVerticalEventChunk* event) {
  IChunkMeasure* bar = event ? event->GetMeasure() : nullptr;
  CMidiMeasure* midi = bar ? bar->GetMidiMeasure() : nullptr;
  return midi ? midi->GetSystem() : nullptr;
}

// An event that sits in a measure has to leave through that measure: detaching is tried first and
// RemoveEvent is the fallback when it reports false. Plain delete is for events in no measure.
void DeleteEvent(CMidiTrackEvent* event) {
  if (!event) return;
  if (CMidiMeasure* m = event->GetMeasure()) {
    if (!event->DetachFromMeasure(m, true)) m->RemoveEvent(event, true);
  } else {
    delete event;
  }
}

// Falls back to 120 when the measure is null or belongs to no song, so callers can divide by the
// result in that case too.
int32_t DivisionOf(const CMidiMeasure* measure) {
  const CMidi* song = measure ? measure->GetSong() : nullptr;
  return song ? song->GetDivision() : 120;
}

}  // namespace

// ---- CMidiAccelerando -----------------------------------------------------------------------------

CMidiAccelerando::~CMidiAccelerando() {
  // The tempo events go first, while m_events and the overrides of this class still exist; a
  // virtual call made during this destructor still reaches OnEventDeleted below.
  ClearGeneratedEvents();
  RemoveAllNotes();
  UnlinkAllMeasures();
}

// The tempo events live in the conductor track, not in the covered staff, so the first measure of
// each member measure's system is added. Without it DropEventsOutsideMeasures would delete the
// events Apply has just placed.
void CMidiAccelerando::CollectMeasures(std::vector<CMidiMeasure*>& measures) const {
  CMidiNoteGroup::CollectMeasures(measures);
  std::vector<CMidiMeasure*> withConductors;
  for (CMidiMeasure* m : measures) {
    withConductors.push_back(m);
    CMidiMeasure* conductor = m->GetSystem() ? m->GetSystem()->GetFirstMeasure() : nullptr;
    if (conductor && conductor != m) withConductors.push_back(conductor);
  }
  measures.swap(withConductors);
}

void CMidiAccelerando::OnEventDeleted(CMidiTrackEvent* event) {
  // While the group deletes events itself they are already out of m_events, so the list is left
  // alone; a deletion from elsewhere must take the pointer out or it would dangle.
  if (!m_deletingEvents && event) m_events.remove(event);
  CMidiNoteGroup::OnEventDeleted(event);
}

void CMidiAccelerando::ClearGeneratedEvents() { DeleteEventRange(m_events.begin(), m_events.end()); }

void CMidiAccelerando::DeleteEventRange(EventList::iterator first, EventList::iterator last) {
  // The pointers are copied before the erase because the iterators of the range are dead
  // afterwards; iterators to other list entries stay valid, which Apply relies on.
  std::vector<CMidiTrackEvent*> doomed(first, last);
  m_events.erase(first, last);
  m_deletingEvents = true;
  for (CMidiTrackEvent* e : doomed) DeleteEvent(e);
  m_deletingEvents = false;
}

void CMidiAccelerando::DropEventsOutsideMeasures() {
  std::vector<CMidiMeasure*> measures;
  CollectMeasures(measures);
  // Collected first and deleted afterwards, so that m_events does not change while it is being
  // iterated.
  std::vector<CMidiTrackEvent*> doomed;
  for (CMidiTrackEvent* e : m_events)
    if (std::find(measures.begin(), measures.end(), e->GetMeasure()) == measures.end()) doomed.push_back(e);
  for (CMidiTrackEvent* e : doomed) {
    m_events.remove(e);
    m_deletingEvents = true;
    DeleteEvent(e);
    m_deletingEvents = false;
  }
}

int32_t CMidiAccelerando::GetCoveredStartTick() const {
  const CVerticalEventChunk* first = m_change ? m_change->GetFirstCovered() : nullptr;
  const CMidiSystem* system = SystemOf(first);
  if (!system) return 0;
  // The event's time counts from the start of its bar, hence the system's start tick is added
  // before clamping.
  return ClampTick(int64_t(system->GetStartTicks()) + system->DurationToTicks(static_cast<uint32_t>(first->GetTime())));
}

int32_t CMidiAccelerando::GetCoveredEndTick() const {
  const CVerticalEventChunk* last = m_change ? m_change->GetLastCovered() : nullptr;
  const CMidiSystem* system = SystemOf(last);
  if (!system) return 0;
  return ClampTick(int64_t(system->GetStartTicks()) + system->DurationToTicks(static_cast<uint32_t>(last->GetTime())) +
                   system->DurationToTicks(static_cast<uint32_t>(last->GetMaxDuration(false))));
}

// Writes the part of the tempo change that falls into this measure's system, so a change over
// several systems is finished by one call for each. Without a change or a conductor track all
// generated events go. When the covered range is empty, or the begin and end tempo are equal,
// nothing is placed and the old events of this conductor measure are deleted at the end.
void CMidiAccelerando::Apply(CMidiMeasure* measure) {
  CMidiSystem* system = measure ? measure->GetSystem() : nullptr;
  CMidiMeasure* conductor = system ? system->GetFirstMeasure() : nullptr;
  CMidiTrack* track = conductor ? conductor->GetTrack() : nullptr;
  if (!m_change || !track) {
    ClearGeneratedEvents();
    return;
  }
  // The events already in this conductor measure form a run in m_events. New ones are inserted
  // before runEnd, which keeps the run in one piece for the next call.
  auto here = [conductor](const CMidiTrackEvent* e) { return e && e->GetMeasure() == conductor; };
  auto cursor = std::find_if(m_events.begin(), m_events.end(), here);
  auto runEnd = cursor;
  while (runEnd != m_events.end() && here(*runEnd)) ++runEnd;

  const int64_t a = GetCoveredStartTick();
  const int64_t b = GetCoveredEndTick();
  if (a < b) {
    // The tempo in force at the start, passing over the events this group wrote itself.
    CMidiTrackEvent* baseEvent = track->FindLastEventBefore(ClampTick(a), kMidiMeta, kMetaTempo);
    const CMidiTrackEvent* firstOwn = m_events.empty() ? nullptr : m_events.front();
    // Moves on to a tempo event at tick a itself, but stops at the group's first own event;
    // otherwise a second Apply would scale its own output.
    for (CMidiTrackEvent* next = baseEvent ? track->FindNextEvent(baseEvent, kMidiMeta, kMetaTempo) : nullptr;
         next && next != firstOwn && next->GetAbsoluteTime() <= a;
         next = track->FindNextEvent(next, kMidiMeta, kMetaTempo))
      baseEvent = next;
    auto* base = dynamic_cast<CMidiTempo*>(baseEvent);
    // With no tempo event in the track the song's own is used, and failing that 120 beats per
    // minute, which is the same tempo as 500000 microseconds per beat.
    if (!base && track->GetSong()) base = track->GetSong()->GetTempoEvent();
    const int64_t bpm = base ? base->GetBpm() : 120;
    const int32_t baseMicroseconds = base ? base->GetMicroseconds() : 500000;
    const int64_t begin = m_change->GetBeginValue() * bpm / 100;
    const int64_t delta = m_change->GetEndValue() * bpm / 100 - begin;
    // A range shorter than 10 ticks gives a step of 0 and so no tempo events; the check below also
    // keeps the divisions by step from dividing by zero.
    const int64_t step = (b - a) / 10;
    const int64_t systemStart = system->GetStartTicks();
    const int64_t systemEnd = systemStart + system->GetLengthTicks();
    if (step > 0 && delta != 0) {
      // Starts on the grid counted from a, not from the system start, so that systems join without
      // a seam. With a = 0, step 100 and a system starting at 250, t becomes 200 and the first
      // event is at 300.
      int64_t t = a >= systemStart ? a : a + ((systemStart - a) / step) * step;
      CMidiTempo* placed = nullptr;
      // A grid point exactly on the system end is placed here; the next system begins with the
      // point after its start, so it is not written twice.
      for (t += step; t <= systemEnd && t <= b; t += step) {
        CMidiTempo* tempo = nullptr;
        if (cursor != runEnd) {
          tempo = dynamic_cast<CMidiTempo*>(*cursor++);
        }
        // The run is used up, so a new event joins it; cursor equals runEnd and stays there.
        if (!tempo) {
          CMidi* song = track->GetSong();
          tempo = new CMidiTempo(song ? song->NextObjectId() : 0);
          m_events.insert(runEnd, tempo);
        }
        tempo->SetGroup(this);
        // The divisor is one step short of the range, so the end tempo is reached one step before
        // b. From 120 to 60 over 1000 ticks, t = 100 gives 120 - 6 = 114 and t = 900 gives 60; the
        // event at 1000 is then set back to the base tempo.
        tempo->SetBpm(static_cast<int32_t>(begin + (t - a) * delta / (b - a - step)));
        // A new event is in no measure yet and gets times relative to the system start before it
        // is added; one taken up again is moved by absolute tick.
        if (!tempo->GetMeasure()) {
          const int32_t relative = ClampTick(t - systemStart);
          tempo->SetTimes(relative, relative);
          conductor->AddEvent(tempo);
        } else {
          track->MoveEvent(tempo, ClampTick(t), true);
        }
        placed = tempo;
      }
      // Back at the tempo in force at the last grid point.
      if (placed && systemEnd >= b) placed->SetMicroseconds(baseMicroseconds);
    }
  }
  // What is left of the run was not needed this time, for instance after the change became
  // shorter.
  DeleteEventRange(cursor, runEnd);
  DropEventsOutsideMeasures();
}

// ---- CMidiCrescendo -------------------------------------------------------------------------------

void CMidiCrescendo::Apply(CMidiMeasure* measure) {
  if (!m_dynamics || GetMembers().empty()) return;
  const int64_t begin = m_dynamics->GetBeginValue();
  const int64_t end = m_dynamics->GetEndValue();
  if (begin == end) return;
  // Start and end come from the first and last member over all bars, so bars handled in separate
  // calls lie on the same line. This needs the members in time order.
  const int64_t p = GetMembers().front()->GetAbsoluteTime();
  const int64_t q = GetMembers().back()->GetAbsoluteTime();
  for (CMidiNote* note : GetMembers()) {
    if (note->GetMeasure() != measure) continue;
    // From 40 to 100 over ticks 0 to 960, a note at 480 gets 40 + 480 * 60 / 960 = 70. When all
    // members start together the division is avoided and they get the begin velocity.
    const int64_t v = q - p < 1 ? begin : begin + (note->GetAbsoluteTime() - p) * (end - begin) / (q - p);
    const int32_t velocity = ClampVelocity(v);
    note->SetVelocities(velocity, velocity, false);
    note->SetReleaseVelocities(velocity, velocity, false);
  }
}

// ---- CMidiSlur ------------------------------------------------------------------------------------

void CMidiSlur::Rebuild() {
  // Without a slur the present members are kept; with one they are taken afresh, leaving out notes
  // that have no MIDI note in a measure.
  if (m_slur) {
    RemoveAllNotes();
    for (CStemChunk* stem : m_slur->GetCoveredStems())
      for (CNoteChunk* n : stem->GetNotes())
        if (auto* midi = dynamic_cast<CMidiNote*>(n->GetSyncPartner()); midi && midi->GetMeasure()) AddMember(midi);
  }
  CMidiNoteGroup::Rebuild();
}

void CMidiSlur::RemoveNote(CMidiNote* note) {
  // Membership is read before the base class removes the note, since afterwards it can no longer
  // be told. The tied pieces generated in its measure go with it.
  const bool member = note && std::find(GetMembers().begin(), GetMembers().end(), note) != GetMembers().end();
  CMidiNoteGroup::RemoveNote(note);
  if (member && note->GetMeasure()) DeleteGeneratedNotesInMeasure(note->GetMeasure(), true);
}

void CMidiSlur::Apply(CMidiMeasure* measure) {
  CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
  if (!m_slur || !track) return;
  int64_t slurEnd = 0;
  // The latest end over all members, in whatever bar they are, is the limit for lengthening.
  for (const CMidiNote* n : GetMembers()) slurEnd = std::max<int64_t>(slurEnd, int64_t(n->GetAbsoluteTime()) + n->GetDuration());
  const int32_t percent = m_slur->IsExtendDurationOff() ? 0 : m_slur->GetExtendDurationValue();
  // Runs over a copy, so a change to the member list while lengths are set cannot disturb the
  // loop.
  for (CMidiNote* note : std::vector<CMidiNote*>(GetMembers().begin(), GetMembers().end())) {
    // A note tied onward is left alone, as is one for which this group is not the effective one.
    if (note->GetMeasure() != measure || note->GetTieNext() || !IsNoteGroupEffective(note->GetGroups(), this)) continue;
    int64_t d = note->GetDuration();
    // With 50 percent a note of 480 ticks becomes 720; if the slur ends 600 ticks after the note's
    // start it gets 600. With extension off the length stays 480 and is still passed on.
    d += int64_t(percent) * d / 100;
    if (note->GetAbsoluteTime() + d > slurEnd) d = slurEnd - note->GetAbsoluteTime();
    if (d <= 0) continue;
    SetMemberLength(track, note, d);
  }
  SortGeneratedNotes();
}

// ---- CMidiGlissando -------------------------------------------------------------------------------

void CMidiGlissando::RemoveNote(CMidiNote* note) {
  const bool member = note && std::find(GetMembers().begin(), GetMembers().end(), note) != GetMembers().end();
  CMidiNoteGroup::RemoveNote(note);
  // With one of its two notes gone the glissando cannot be performed, so the generated notes of
  // all bars are deleted.
  if (member) ClearGeneratedNotes(true);
}

int32_t CMidiGlissando::GetStartTime() const {
  CNoteChunk* start = m_glissando ? m_glissando->GetStartNote() : nullptr;
  auto* midi = start ? dynamic_cast<CMidiNote*>(start->GetSyncPartner()) : nullptr;
  return midi ? midi->GetAbsoluteTime() : 0;
}

void CMidiGlissando::Apply(CMidiMeasure* measure) {
  if (!m_glissando) {
    ClearGeneratedNotes(true);
    return;
  }
  // The cursor covers the generated notes of every bar, because a single call performs the whole
  // glissando.
  auto cursor = GetGeneratedNotesBegin();
  const auto runEnd = GetGeneratedNotesEnd();
  CNoteChunk* startNote = m_glissando->GetStartNote();
  CNoteChunk* endNote = m_glissando->GetEndNote();
  CMidiNote* a = startNote ? dynamic_cast<CMidiNote*>(startNote->GetSyncPartner()) : nullptr;
  CMidiNote* b = endNote ? dynamic_cast<CMidiNote*>(endNote->GetSyncPartner()) : nullptr;
  CMidiTrack* track = a ? a->GetTrack() : nullptr;
  if (a && b && track && a->GetMeasure() && b->GetMeasure()) {
    // In another bar than the start note's, the start note's bar performs it.
    if (a->GetMeasure() != b->GetMeasure() && a->GetMeasure() != measure) return;
    const int64_t tA = a->GetAbsoluteTime();
    int64_t tB = b->GetAbsoluteTime();
    const int32_t pA = a->GetPitch();
    const int32_t pB = b->GetPitch();
    // Ties at the joining ends, another effective group, an interval of at most one semitone or no
    // time between the notes rule out the run; the code then goes straight to deleting the old
    // generated notes.
    if (!a->GetTieNext() && !b->GetTiePrevious() && IsNoteGroupEffective(a->GetGroups(), this) &&
        IsNoteGroupEffective(b->GetGroups(), this) && std::abs(pB - pA) > 1 && tB > tA) {
      // An end note that starts another glissando gives that one half of its length.
      if (const INoteLink* next = endNote->GetGlissando(1); next && next != m_glissando) tB -= b->GetDuration() / 2;
      const int32_t n = std::abs(pB - pA);
      const int32_t dir = pB > pA ? 1 : -1;
      // From pitch 60 to 64 over 480 ticks there are 4 steps of 120: the start note keeps 120
      // ticks, and 61, 62 and 63 begin at 120, 240 and 360.
      const double timeStep = double(tB - tA) / n;
      const double velocityStep = double(b->GetVelocity() - a->GetVelocity()) / n;
      const int32_t firstLength = static_cast<int32_t>(std::ceil(timeStep));
      // Saved and put back, so that shortening the start note leaves its played time and duration
      // as they were.
      const int32_t playedTime = a->GetPlayedTime();
      const int32_t playedDuration = a->GetPlayedDuration();
      track->SetNoteDuration(a, firstLength);
      a->SetPlayedTime(playedTime);
      a->SetPlayedDuration(playedDuration);
      int64_t previousEnd = tA + firstLength;
      // The exact position is carried as a double and rounded for each note, so rounding errors do
      // not add up along the run.
      double exact = double(previousEnd) + timeStep;
      double velocity = a->GetVelocity();
      CMidiNote* previous = a;
      for (int32_t pitch = pA + dir; pitch != pB; pitch += dir) {
        const int64_t end = static_cast<int64_t>(exact + 0.5);
        // With steps shorter than a tick two ends can round to the same tick; that semitone is
        // left out instead of getting length 0.
        if (end != previousEnd) {
          CMidiNote* note = PlaceGeneratedNote(cursor, runEnd, *a, a->GetMeasure());
          note->SetPitch(pitch);
          track->MoveNote(note, ClampTick(previousEnd), static_cast<int32_t>(end - previousEnd));
          note->SetVelocity(ClampVelocity(static_cast<int64_t>(velocity + 0.5)), true);
          previous->SetOrnamentNext(note);
          // A note that crosses a bar line goes on in tied pieces, which must belong to the group
          // as well to be cleaned up with it.
          for (CMidiNote* piece = note->GetTieNext(); piece; piece = piece->GetTieNext()) AdoptGeneratedNote(piece);
          previousEnd = end;
          previous = note;
        }
        exact += timeStep;
        velocity += velocityStep;
      }
    }
  }
  DeleteGeneratedNoteRange(cursor, runEnd, true);
  DropNotesOutsideMeasures(true);
}

// ---- CMidiTrill -----------------------------------------------------------------------------------

void CMidiTrill::Apply(CMidiMeasure* measure) {
  if (!m_trill) {
    ClearGeneratedNotes(true);
    return;
  }
  // Unlike the glissando, a trill is performed bar by bar, so only the generated notes of this
  // measure are taken up again.
  auto cursor = FindFirstGeneratedInMeasure(measure);
  const auto runEnd = FindEndOfGeneratedRun(measure);
  const int32_t division = DivisionOf(measure);
  CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
  for (CMidiNote* note : std::vector<CMidiNote*>(GetMembers().begin(), GetMembers().end())) {
    auto* score = dynamic_cast<CNoteChunk*>(note->GetSyncPartner());
    if (!score || !track || note->GetMeasure() != measure || !IsNoteGroupEffective(note->GetGroups(), this)) continue;
    CMidiNote* tieNext = note->GetTieNext();
    // The tie is taken off while the note is cut up and is joined to the last piece afterwards.
    if (tieNext) note->SetTieNext(nullptr);
    const int64_t f = std::max(note->GetDuration(), 1);
    // With division 120, trill value 4 and a note of 110 ticks this is 1.83, rounded up to 2
    // pairs, which gives pieces of 110 / 4 = 27 ticks.
    const int64_t pairs =
        static_cast<int64_t>(std::ceil(double(f) / double(division) * double(m_trill->GetTrillValue()) * 0.5));
    const int64_t piece = pairs > 0 ? f / (2 * pairs) : 0;
    const int32_t upper = GetKeyForPitchWord(*score, score->GetPitchWord() + 1, m_trill->GetAccidental());
    CMidiNote* last = note;
    // A note too short for pieces of at least one tick stays whole.
    if (piece > 0 && piece < f) {
      const int64_t start = note->GetAbsoluteTime();
      const int32_t key = note->GetPitch();
      std::vector<OrnamentPiece> pieces;
      int64_t counter = 1;
      // The note itself is the first piece, so the list starts one piece later and odd entries are
      // the upper note: in the example upper at 27, main at 54, upper at 81. The last is then
      // lengthened from 27 to 29 ticks to end at 110.
      for (int64_t position = start + piece; position + piece <= start + f; position += piece, ++counter)
        pieces.push_back({position, static_cast<int32_t>(piece), counter % 2 == 1 ? upper : key});
      last = PlayOrnament(cursor, runEnd, note, measure, static_cast<int32_t>(piece), pieces);
      // The last piece takes what is left of the note.
      const int64_t lastEnd = int64_t(last->GetAbsoluteTime()) + last->GetDuration();
      if (last != note && lastEnd != start + f)
        track->SetNoteDuration(last, static_cast<int32_t>(start + f - last->GetAbsoluteTime()));
    }
    if (tieNext) {
      // A tie needs equal pitch and touching times; when the trill ends on the other pitch the
      // following note is linked as the next of the ornament instead.
      if (last != note && (last->GetPitch() != tieNext->GetPitch() ||
                           int64_t(last->GetAbsoluteTime()) + last->GetDuration() != tieNext->GetAbsoluteTime()))
        last->SetOrnamentNext(tieNext);
      else
        last->SetTieNext(tieNext);
    }
  }
  DeleteGeneratedNoteRange(cursor, runEnd, true);
  DropNotesOutsideMeasures(true);
}

// ---- CMidiAltTremolo ------------------------------------------------------------------------------

void CMidiAltTremolo::RemoveNote(CMidiNote* note) {
  const bool member = note && std::find(GetMembers().begin(), GetMembers().end(), note) != GetMembers().end();
  CMidiNoteGroup::RemoveNote(note);
  if (member) ClearGeneratedNotes(true);
}

void CMidiAltTremolo::Apply(CMidiMeasure* measure) {
  // Performing needs exactly two members; anything else, such as an incomplete tremolo, leaves no
  // generated notes.
  if (!m_tremolo || GetMembers().size() != 2) {
    ClearGeneratedNotes(true);
    return;
  }
  CMidiNote* a = GetMembers().front();
  CMidiNote* b = GetMembers().back();
  const int64_t tA = a->GetAbsoluteTime();
  // The two notes must touch and have no tie at the joint, as the strokes fill both lengths
  // without a gap.
  if (a->GetTieNext() || b->GetTiePrevious() || tA + a->GetDuration() != b->GetAbsoluteTime()) {
    ClearGeneratedNotes(true);
    return;
  }
  CMidiTrack* track = a->GetTrack();
  const int32_t strokes = m_tremolo->GetStrokes();
  // The first note's bar performs both notes, so calls for other bars do nothing. The upper limit
  // on strokes keeps the shift below in range.
  if (a->GetMeasure() != measure || !track || strokes < 0 || strokes > 30) return;
  const int64_t total = int64_t(a->GetDuration()) + b->GetDuration();
  const double step = double(DivisionOf(measure)) / double(int64_t{1} << strokes);
  const int32_t length = static_cast<int32_t>(step - step / 3 + 0.5);
  // With division 120, 2 strokes and two notes of 120 ticks the step is 30 and the length 20.
  // Copies start at 30 to 180, and the second note itself takes the last place at 210.
  const double lastStart = double(tA + total) - step;
  auto cursor = GetGeneratedNotesBegin();
  const auto runEnd = GetGeneratedNotesEnd();
  const int32_t played = a->GetPlayedDuration();
  track->SetNoteDuration(a, length);
  a->SetPlayedDuration(played);
  double position = double(tA) + step;
  CMidiNote* previous = a;
  // The count starts at 2 because the first note is stroke 1; even strokes take the pitch of the
  // second note, odd ones that of the first.
  for (int64_t counter = 2; position < lastStart; ++counter, position += step) {
    const CMidiNote& source = counter % 2 == 0 ? *b : *a;
    const int32_t key = source.GetPitch();
    CMidiNote* copy = PlaceGeneratedNote(cursor, runEnd, source, a->GetMeasure());
    copy->SetPitch(key);
    track->MoveNote(copy, RoundHalfUp(position), length);
    previous->SetOrnamentNext(copy);
    previous = copy;
  }
  CMidiNote* tieNext = b->GetTieNext();
  // Taken off before the second note moves to the last stroke, then joined again below according
  // to where that stroke ends.
  if (tieNext) b->SetTieNext(nullptr);
  const int32_t bPlayedTime = b->GetPlayedTime();
  const int32_t bPlayedDuration = b->GetPlayedDuration();
  track->MoveNote(b, RoundHalfUp(position), length);
  b->SetPlayedTime(bPlayedTime);
  b->SetPlayedDuration(bPlayedDuration);
  previous->SetOrnamentNext(b);
  if (tieNext) {
    // The shortened stroke usually stops before the following note, in the example at 230 instead
    // of 240, and is then linked as an ornament rather than tied.
    if (int64_t(b->GetAbsoluteTime()) + b->GetDuration() == tieNext->GetAbsoluteTime())
      b->SetTieNext(tieNext);
    else
      b->SetOrnamentNext(tieNext);
  }
  DeleteGeneratedNoteRange(cursor, runEnd, true);
  DropNotesOutsideMeasures(true);
}

// ---- Creation -------------------------------------------------------------------------------------

void CreateSpanningNoteGroup(CLongChunkData* data) {
  // A null mark fails this cast and those in EnsurePerformingMarkGroup, so nothing happens.
  if (auto* slur = dynamic_cast<CSlurChunkData*>(data)) {
    // A group of another type is replaced; an existing slur group is kept with its generated notes
    // and only updated.
    if (!dynamic_cast<CMidiSlur*>(slur->GetMidiGroup())) slur->SetMidiGroup(std::make_unique<CMidiSlur>(slur));
    slur->UpdateMidiGroup();
    return;
  }
  EnsurePerformingMarkGroup(data);
}
