/*
 * Keeps three lists in step for a note group: its member notes, the measures it is registered
 * with, and the notes it generated. Membership changes start at the note, which calls back AddNote
 * or RemoveNote, and these link or unlink the measure when its first member comes or its last one
 * goes. Generated notes are reused through a cursor over the run of one measure, and new ones are
 * inserted at the run's end. Deletion goes through DeleteGeneratedNote, with m_deleting set so
 * that OnEventDeleted leaves the list alone meanwhile.
 */
#include "midi/bridge/NoteGroup.h"

#include <algorithm>
#include <climits>
#include <tuple>

#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"

namespace {

int32_t SystemIndex(const CMidiMeasure* m) { return m && m->GetSystem() ? m->GetSystem()->GetIndex() : -1; }
int32_t TrackNumber(const CMidiMeasure* m) { return m && m->GetTrack() ? m->GetTrack()->GetGlobalIndex() : -1; }

// Order of m_measures: rising system, then falling track number. A missing system or track counts
// as -1.
bool MeasureBefore(const CMidiMeasure* a, const CMidiMeasure* b) {
  if (SystemIndex(a) != SystemIndex(b)) return SystemIndex(a) < SystemIndex(b);
  return TrackNumber(a) > TrackNumber(b);
}

// Only classes E (12 to 19) and F (20 and up) matter to IsNoteGroupEffective.
char PrecedenceClass(int32_t kind) {
  if (kind <= 2) return 'A';
  if (kind <= 7) return 'B';
  if (kind <= 10) return 'C';
  if (kind == 11) return 'D';
  if (kind <= 19) return 'E';
  return 'F';
}

}  // namespace

// Generated notes carry a pointer to this group, so they go first. The virtual calls made from
// here reach this class's own versions, as the derived part is already gone.
CMidiNoteGroup::~CMidiNoteGroup() {
  ClearGeneratedNotes(true);
  RemoveAllNotes();
  UnlinkAllMeasures();
}

// Relies on the members being in time order, as SortMembers leaves them.
int32_t CMidiNoteGroup::GetStartTime() const {
  return m_members.empty() ? 0 : m_members.front()->GetAbsoluteTime();
}

// The note lists the group first and then calls AddNote, which fills m_members; adding to the list
// directly would leave the note unaware of the group.
bool CMidiNoteGroup::AddMember(CMidiNote* note) {
  if (!note || !note->GetMeasure()) return false;
  return note->AddToGroup(this);
}

bool CMidiNoteGroup::RemoveMember(CMidiNote* note) { return note && note->RemoveFromGroup(this); }

void CMidiNoteGroup::AddNote(CMidiNote* note) {
  // Called by the note after it listed the group.
  if (!note || std::find(m_members.begin(), m_members.end(), note) != m_members.end()) return;
  CMidiMeasure* measure = note->GetMeasure();
  if (!measure) {
    note->RemoveFromGroup(this);  // keep both sides equal: no measure, no member
    return;
  }
  // Asked before the note is listed, since afterwards the answer would be true in every case.
  const bool had = HasMemberInMeasure(measure);
  m_members.push_back(note);
  SortMembers();
  if (!had) measure->AddNoteGroup(this);
}

// A note that has already lost its measure can't tell which link to drop, so all links are
// compared with the remaining members.
void CMidiNoteGroup::RemoveNote(CMidiNote* note) {
  m_members.remove(note);
  CMidiMeasure* measure = note ? note->GetMeasure() : nullptr;
  if (!measure) RefreshMeasureLinks();
  else if (!HasMemberInMeasure(measure)) measure->RemoveNoteGroup(this);
}

void CMidiNoteGroup::RemoveAllNotes() {
  while (!m_members.empty()) {
    CMidiNote* note = m_members.front();
    // Normally the note calls RemoveNote, which takes it off the list. If it refuses and is still
    // in front, it is popped here so that the loop ends.
    if (!note->RemoveFromGroup(this) && !m_members.empty() && m_members.front() == note) m_members.pop_front();
  }
}

bool CMidiNoteGroup::HasMemberInMeasure(const CMidiMeasure* measure) const {
  return std::any_of(m_members.begin(), m_members.end(), [measure](const CMidiNote* n) { return n->GetMeasure() == measure; });
}

// The list sort is stable: notes with equal system and time keep the order in which they were
// added.
void CMidiNoteGroup::SortMembers() {
  m_members.sort([](const CMidiNote* a, const CMidiNote* b) {
    const CMidiMeasure* ma = a->GetMeasure();
    const CMidiMeasure* mb = b->GetMeasure();
    return std::make_tuple(SystemIndex(ma), a->GetTime()) < std::make_tuple(SystemIndex(mb), b->GetTime());
  });
}

// The measure is listed before it is told, so a call back into AddMeasure finds it there and
// returns false instead of recursing.
bool CMidiNoteGroup::AddMeasure(CMidiMeasure* measure) {
  if (!measure || std::find(m_measures.begin(), m_measures.end(), measure) != m_measures.end()) return false;
  m_measures.insert(std::upper_bound(m_measures.begin(), m_measures.end(), measure, MeasureBefore), measure);
  measure->AddNoteGroup(this);
  return true;
}

// Erased before the measure is told, for the same reason as in AddMeasure.
bool CMidiNoteGroup::RemoveMeasure(CMidiMeasure* measure) {
  auto it = std::find(m_measures.begin(), m_measures.end(), measure);
  if (it == m_measures.end()) return false;
  m_measures.erase(it);
  measure->RemoveNoteGroup(this);
  return true;
}

void CMidiNoteGroup::UnlinkAllMeasures() {
  while (!m_measures.empty()) RemoveMeasure(m_measures.front());
}

// Only neighbouring repeats are skipped: members in measures A, A, B give A, B, but A, B, A gives
// A twice. Callers must cope with a repeat, as AddMeasure does.
void CMidiNoteGroup::CollectMeasures(std::vector<CMidiMeasure*>& measures) const {
  measures.clear();
  const CMidiMeasure* previous = nullptr;
  for (const CMidiNote* n : m_members) {
    CMidiMeasure* m = n->GetMeasure();
    if (m && m != previous) measures.push_back(m);
    previous = m;
  }
}

// Only drops links without a member; it adds none. The loop runs over a copy because RemoveMeasure
// erases from m_measures.
void CMidiNoteGroup::RefreshMeasureLinks() {
  std::vector<CMidiMeasure*> keep;
  CollectMeasures(keep);
  for (CMidiMeasure* m : std::vector<CMidiMeasure*>(m_measures))
    if (std::find(keep.begin(), keep.end(), m) == keep.end()) RemoveMeasure(m);
}

void CMidiNoteGroup::Rebuild() {
  RefreshMeasureLinks();
  std::vector<CMidiMeasure*> measures;
  CollectMeasures(measures);
  for (CMidiMeasure* m : measures) AddMeasure(m);
}

void CMidiNoteGroup::QueueMemberMeasures() {
  const CMidiMeasure* previous = nullptr;
  for (CMidiNote* n : m_members) {
    CMidiMeasure* m = n->GetMeasure();
    if (m && m != previous) m->QueueUpdate(false);
    previous = m;
  }
}

void CMidiNoteGroup::QueueMeasureUpdate(CMidiMeasure* measure) {
  if (measure) measure->QueueUpdate(false);
}

// While the group deletes notes itself it takes them off the list first, so the notice is ignored.
// The status test comes before the cast because only a note event may be cast to CMidiNote.
void CMidiNoteGroup::OnEventDeleted(CMidiTrackEvent* event) {
  if (m_deleting || !event || event->GetStatus() != kMidiNoteOn) return;
  m_generated.remove(static_cast<CMidiNote*>(event));
}

// With ties, the whole rest of the tie chain is deleted, including pieces that are not in
// m_generated. The next note is read and the tie cut before the current one goes, and the note
// leaves the list before its memory does.
void CMidiNoteGroup::DeleteGeneratedNote(CMidiNote* note, bool withTies) {
  while (note) {
    CMidiNote* next = withTies ? note->GetTieNext() : nullptr;
    if (next) note->SetTieNext(nullptr);
    m_generated.remove(note);
    if (CMidiMeasure* m = note->GetMeasure()) {
      if (!note->DetachFromMeasure(m, true)) m->RemoveEvent(note, true);
    } else {
      delete note;
    }
    note = next;
  }
}

// Takes the front afresh each time, because deleting one note with its ties may remove several
// list entries.
void CMidiNoteGroup::ClearGeneratedNotes(bool withTies) {
  m_deleting = true;
  while (!m_generated.empty()) DeleteGeneratedNote(m_generated.front(), withTies);
  m_deleting = false;
}

// The notes are gathered first, since deleting changes the list. Each pointer is then looked up
// again before use: an earlier tie chain may already have deleted that note, and the lookup
// compares the pointer without reading through it.
void CMidiNoteGroup::DeleteGeneratedNotesInMeasure(CMidiMeasure* measure, bool withTies) {
  m_deleting = true;
  std::vector<CMidiNote*> doomed;
  for (CMidiNote* n : m_generated)
    if (n && n->GetMeasure() == measure) doomed.push_back(n);
  for (CMidiNote* n : doomed)
    if (std::find(m_generated.begin(), m_generated.end(), n) != m_generated.end()) DeleteGeneratedNote(n, withTies);
  m_deleting = false;
}

// Notes without a measure count as outside, and an empty measure list deletes all generated notes.
void CMidiNoteGroup::DeleteGeneratedNotesOutside(const std::vector<CMidiMeasure*>& measures, bool withTies) {
  m_deleting = true;
  std::vector<CMidiNote*> doomed;
  for (CMidiNote* n : m_generated)
    if (n && std::find(measures.begin(), measures.end(), n->GetMeasure()) == measures.end()) doomed.push_back(n);
  for (CMidiNote* n : doomed)
    if (std::find(m_generated.begin(), m_generated.end(), n) != m_generated.end()) DeleteGeneratedNote(n, withTies);
  m_deleting = false;
}

void CMidiNoteGroup::DeleteGeneratedNoteRange(NoteList::iterator first, NoteList::iterator last, bool withTies) {
  // Copied because deleting a note invalidates its iterator, possibly the one the range would step
  // to next. The note at last is not included.
  std::vector<CMidiNote*> doomed(first, last);
  m_deleting = true;
  for (CMidiNote* n : doomed)
    if (std::find(m_generated.begin(), m_generated.end(), n) != m_generated.end()) DeleteGeneratedNote(n, withTies);
  m_deleting = false;
}

CMidiNoteGroup::NoteList::iterator CMidiNoteGroup::FindFirstGeneratedInMeasure(const CMidiMeasure* measure) {
  return std::find_if(m_generated.begin(), m_generated.end(),
                      [measure](const CMidiNote* n) { return n && n->GetMeasure() == measure; });
}

// Answers the first note after the measure's first unbroken run. For notes in measures 1, 1, 2, 2,
// 3 and measure 2 it is the one in 3. Without notes in the measure it is the list's end, as with
// FindFirstGeneratedInMeasure, so new notes are then appended.
CMidiNoteGroup::NoteList::iterator CMidiNoteGroup::FindEndOfGeneratedRun(const CMidiMeasure* measure) {
  bool inRun = false;
  for (auto it = m_generated.begin(); it != m_generated.end(); ++it) {
    if (!*it) continue;
    const bool here = (*it)->GetMeasure() == measure;
    if (inRun && !here) return it;
    inRun = inRun || here;
  }
  return m_generated.end();
}

void CMidiNoteGroup::DropNotesOutsideMeasures(bool withTies) {
  std::vector<CMidiMeasure*> measures;
  CollectMeasures(measures);
  DeleteGeneratedNotesOutside(measures, withTies);
}

CMidiNote* CMidiNoteGroup::PlaceGeneratedNote(NoteList::iterator& cursor, NoteList::iterator runEnd,
                                              const CMidiNote& source, CMidiMeasure* measure) {
  CMidiNote* note;
  if (cursor == runEnd) {
    CMidi* song = measure ? measure->GetSong() : nullptr;
    note = new CMidiNote(song ? song->NextObjectId() : 0, source);
    note->CopyValues(source);
    note->SetGroup(this);
    // Inserting into a list leaves both iterators valid and still equal, so further new notes
    // follow this one in order.
    m_generated.insert(runEnd, note);
    if (measure) measure->AddEvent(note);
  } else {
    // A reused note is already in a measure and gets no AddEvent; its time is the caller's to set.
    note = *cursor++;
    note->CopyValues(source);
    note->SetGroup(this);
  }
  return note;
}

// Without a note or track nothing changes. Two pieces P1 and P2 give the chain note, P1, P2 and
// the answer P2, to which a caller can link what follows.
CMidiNote* CMidiNoteGroup::PlayOrnament(NoteList::iterator& cursor, NoteList::iterator runEnd, CMidiNote* note,
                                        CMidiMeasure* measure, int32_t length,
                                        const std::vector<OrnamentPiece>& pieces) {
  CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
  if (!note || !track) return note;
  const int32_t played = note->GetPlayedDuration();
  track->SetNoteDuration(note, length);
  note->SetPlayedDuration(played);
  CMidiNote* previous = note;
  for (const OrnamentPiece& piece : pieces) {
    // Copied after the cut, so the piece starts from the shortened note; pitch, start and length
    // are then its own.
    CMidiNote* copy = PlaceGeneratedNote(cursor, runEnd, *note, measure);
    copy->SetPitch(piece.pitch);
    track->MoveNote(copy, static_cast<int32_t>(std::clamp<int64_t>(piece.start, 0, INT32_MAX)), piece.length);
    previous->SetOrnamentNext(copy);
    previous = copy;
  }
  return previous;
}

void CMidiNoteGroup::AdoptGeneratedNote(CMidiNote* note) {
  if (!note) return;
  note->SetGroup(this);
  if (std::find(m_generated.begin(), m_generated.end(), note) == m_generated.end()) m_generated.push_back(note);
}

// Every note in the tie chain after the member is adopted, without a test for notes of the score.
// Call it only for a note that has no forward tie yet, as Swing does.
void CMidiNoteGroup::SetMemberLength(CMidiTrack* track, CMidiNote* note, int64_t ticks) {
  const int32_t played = note->GetPlayedDuration();
  track->SetNoteDuration(note, static_cast<int32_t>(std::min<int64_t>(ticks, INT32_MAX)));
  note->SetPlayedDuration(played);
  for (CMidiNote* piece = note->GetTieNext(); piece; piece = piece->GetTieNext()) AdoptGeneratedNote(piece);
}

void CMidiNoteGroup::SortGeneratedNotes() {
  m_generated.sort([](const CMidiNote* a, const CMidiNote* b) {
    return std::make_tuple(SystemIndex(a->GetMeasure()), a->GetTime()) <
           std::make_tuple(SystemIndex(b->GetMeasure()), b->GetTime());
  });
}

// With kinds 12 and 15 listed in that order, 12 acts and 15 doesn't. Listed as 15, 12, both act,
// because 12 is not stopped by its own class. A kind of 20 or more stops either one only when it
// is listed before it. A group of this class that isn't listed at all doesn't act.
bool IsNoteGroupEffective(const std::vector<IMidiEventGroup*>& noteGroups, const IMidiEventGroup* group) {
  if (!group || PrecedenceClass(group->GetKind()) != 'E') return true;
  for (const IMidiEventGroup* g : noteGroups) {
    if (g == group) return true;
    const char c = PrecedenceClass(g->GetKind());
    if (c == 'F' || (c == 'E' && group->GetKind() != 12)) return false;
  }
  return false;
}
