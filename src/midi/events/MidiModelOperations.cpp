/*
 * Undoable changes to the structure of a MIDI song, built so that they still work after the
 * objects they name have been deleted and made again. An operation keeps the ids of its target and
 * the plain values it needs; Execute looks the target up afresh and gives false when it is not
 * found. CreateInverse copies song and path into the opposite operation, then sets the depth and
 * values that one needs. Deletions resolve down to the object itself, insertions only to its
 * parent, with the new object's id waiting in a deeper path slot. The factory at the end hands
 * these operations to the model, and the track removal combines several of them into one
 * transaction.
 */
#include "midi/events/MidiModelOperations.h"

#include <unordered_set>

#include "midi/events/MidiEventOperations.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/model/ModelSeams.h"
#include "undo/UndoTransaction.h"

// ---- Common ---------------------------------------------------------------------------------

void CMidiModelOperation::SetContext(IUndoDocument* document) {
  // The document's own MIDI form has precedence; a null document, or one without such a form,
  // falls back to the song the operation was built on.
  IMidiPathResolver* midi = document ? document->GetUndoMidi() : nullptr;
  SetMidi(midi ? midi : static_cast<IMidiPathResolver*>(m_ownSong));
}

// Null when no resolver is set or when the resolver is not a CMidi, so callers test the result.
CMidi* CMidiModelOperation::GetSong() const { return dynamic_cast<CMidi*>(GetMidi()); }

// Sets the fallback and the current resolver together, so that an operation can run even before
// SetContext is called.
void CMidiModelOperation::SetOwnSong(CMidi* song) {
  m_ownSong = song;
  SetMidi(song);
}

// The current resolver is copied as well as the fallback, so an inverse works on the same song
// even if that song came from a document. The depth is copied too, so an inverse that needs
// another depth must set it after this call.
void CMidiModelOperation::CopyTargetTo(CMidiModelOperation& other) const {
  other.GetPathIds() = GetPathIds();
  other.SetDepth(GetDepth());
  other.m_ownSong = m_ownSong;
  other.SetMidi(GetMidi());
}

// ---- Division -------------------------------------------------------------------------------

COpMidiDivisionChg::COpMidiDivisionChg(CMidi* song, int32_t division) : m_new(division) {
  SetOwnSong(song);
  SetDepth(0);
  // Read now, because Execute overwrites the song's division and the inverse needs the former one.
  m_old = song ? song->GetDivision() : division;
}

namespace {
// Every event of the song, part by part, track by track, measure by measure.
template <class F>
void ForEachEvent(CMidi& song, F&& f) {
  // The fixed order of this walk matters: COpMidiDivisionChg::Execute matches new events to
  // recorded ids purely by their position in it.
  for (int32_t p = 0; p < song.GetPartCount(); ++p) {
    CMidiPart* part = song.GetPart(p);
    for (int32_t t = 0; t < part->GetTrackCount(false); ++t) {
      CMidiTrack* track = part->GetTrack(size_t(t));
      for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = track->GetNextMeasure(m))
        for (CMidiTrackEvent* e : m->GetEvents()) f(e);
    }
  }
}
}  // namespace

// Finds the new pieces by comparing ids before and after the rescaling. With events 10 and 11
// before and 10, 11 and 57 after, only 57 counts as made and is recorded. If the next execution
// makes that piece as 83, it is given id 57 again.
bool COpMidiDivisionChg::Execute() {
  CMidi* song = GetSong();
  if (!song) return false;
  // Rescaling may split notes at bar ends: the pieces it makes get the same ids on every
  // execution, so that later operations of the history find them.
  std::unordered_set<int32_t> before;
  // Must run before SetDivision, since afterwards the old events could not be told from the new
  // pieces.
  ForEachEvent(*song, [&](CMidiTrackEvent* e) { before.insert(e->GetObjectId()); });
  song->SetDivision(m_new);
  std::vector<CMidiTrackEvent*> made;
  ForEachEvent(*song, [&](CMidiTrackEvent* e) {
    if (!before.count(e->GetObjectId())) made.push_back(e);
  });
  // A separate flag, because an empty id list is also a valid record: the first execution may have
  // split nothing.
  if (!m_madeRecorded) {
    for (CMidiTrackEvent* e : made) m_madeIds.push_back(e->GetObjectId());
    // Ids are handed back only when the number of pieces agrees with the record; otherwise a
    // pairing by position would mean nothing and the pieces keep their new ids.
    m_madeRecorded = true;
  } else if (made.size() == m_madeIds.size()) {
    for (size_t i = 0; i < made.size(); ++i) made[i]->SetObjectId(m_madeIds[i]);
  }
  return true;
}

std::unique_ptr<COperation> COpMidiDivisionChg::CreateInverse() const {
  // The inverse starts with m_old as its new division, and its own m_old is corrected below. For a
  // change from 480 to 960 it holds new 480 and old 960.
  auto op = std::make_unique<COpMidiDivisionChg>(nullptr, m_old);
  CopyTargetTo(*op);
  op->m_old = m_new;
  return op;
}

// ---- Instruments ----------------------------------------------------------------------------

CMidiInstrumentList* COpMidiInstrumentBase::GetInstrumentList() const {
  CMidi* song = GetSong();
  return song ? song->GetInstrumentList() : nullptr;
}

bool COpMidiInstrumentBase::ResolveInstrument(CMidiInstrument*& instrument) const {
  instrument = nullptr;
  CMidiInstrumentList* list = GetInstrumentList();
  if (!list) return false;
  // Instruments belong to the song and not to a part, so the part slot carries the instrument's id
  // here and the lookup goes through the list instead of ResolveTarget.
  const uint32_t id = GetPathIds()[kPart];
  if (id == 0) return true;
  instrument = list->FindById(static_cast<int32_t>(id));
  return instrument != nullptr;
}

namespace {
// Clears the other slots first, so that the path holds nothing but the instrument's id.
void FillInstrumentPath(CMidiAtomOperation::PathIds& ids, uint32_t id) {
  ids.fill(0);
  ids[CMidiAtomOperation::kPart] = id;
}
}  // namespace

COpMidiInstrumentChg::COpMidiInstrumentChg(CMidiInstrument* instrument, int32_t program)
    : m_new(static_cast<uint8_t>(program)) {
  SetDepth(0);
  if (!instrument) return;
  SetOwnSong(instrument->GetCMidi());
  FillInstrumentPath(GetPathIds(), static_cast<uint32_t>(instrument->GetObjectId()));
  // An instrument without a program of its own is recorded by the marker value, so that undo makes
  // it follow the staff again instead of fixing a number.
  m_old = instrument->HasProgram() ? static_cast<uint8_t>(instrument->GetProgram()) : CMidiInstrument::kFollowStaffProgram;
}

bool COpMidiInstrumentChg::Execute() {
  CMidiInstrument* instrument = nullptr;
  // Id 0 resolves successfully to no instrument, hence the second test.
  if (!ResolveInstrument(instrument) || !instrument) return false;
  instrument->SetProgram(m_new);
  return true;
}

// Execute reads only m_new; m_old is there for this swap. A change from 5 to 40 gives an inverse
// that sets 5 and remembers 40.
std::unique_ptr<COperation> COpMidiInstrumentChg::CreateInverse() const {
  std::unique_ptr<COpMidiInstrumentChg> op(new COpMidiInstrumentChg());
  CopyTargetTo(*op);
  op->m_old = m_new;
  op->m_new = m_old;
  return op;
}

COpMidiInstrumentDel::COpMidiInstrumentDel(CMidiInstrument* instrument) {
  SetDepth(0);
  if (!instrument) return;
  SetOwnSong(instrument->GetCMidi());
  FillInstrumentPath(GetPathIds(), static_cast<uint32_t>(instrument->GetObjectId()));
  // The values are taken while the instrument still exists: once it is removed, the inverse has
  // only this record to rebuild it from.
  m_values.program = static_cast<uint8_t>(instrument->GetProgram());
  m_values.port = instrument->GetPort();
  m_values.channel = static_cast<uint8_t>(instrument->GetChannel());
  m_values.locked = instrument->IsLocked() ? 1 : 0;
  m_values.percussion = instrument->IsPercussion() ? 1 : 0;
}

bool COpMidiInstrumentDel::Execute() {
  CMidiInstrument* instrument = nullptr;
  if (!ResolveInstrument(instrument) || !instrument) return false;
  // Events still pointing at it would be left with a freed instrument: refused.
  if (instrument->GetEventUseCount() > 0 || instrument->GetNoteUseCount() > 0) return false;
  GetInstrumentList()->RemoveInstrument(instrument);
  return true;
}

// The copied path keeps the id, so the instrument comes back under the one by which other
// operations name it.
std::unique_ptr<COperation> COpMidiInstrumentDel::CreateInverse() const {
  std::unique_ptr<COpMidiInstrumentIns> op(new COpMidiInstrumentIns());
  CopyTargetTo(*op);
  op->m_values = m_values;
  return op;
}

COpMidiInstrumentIns::COpMidiInstrumentIns(CMidi* song, uint32_t id, const MidiInstrumentValues& values)
    : m_values(values) {
  SetDepth(0);
  // The song may be null, as when the factory builds the operation. SetContext must then supply
  // one before Execute, which otherwise finds no instrument list and gives false.
  SetOwnSong(song);
  FillInstrumentPath(GetPathIds(), id);
}

bool COpMidiInstrumentIns::Execute() {
  CMidiInstrumentList* list = GetInstrumentList();
  const uint32_t id = GetPathIds()[kPart];
  // Id 0 stands for no instrument and cannot be given to a new one. An id already in the list is
  // refused, so that a lookup by id stays unambiguous.
  if (!list || id == 0 || list->FindById(static_cast<int32_t>(id))) return false;
  auto* instrument = new CMidiInstrument(static_cast<int32_t>(id), list);
  instrument->SetProgram(m_values.program);
  instrument->SetPort(m_values.port);
  instrument->SetChannel(m_values.channel);
  instrument->SetPercussion(m_values.percussion != 0);
  instrument->SetLocked(m_values.locked != 0);
  list->InsertInstrument(instrument);
  return true;
}

std::unique_ptr<COperation> COpMidiInstrumentIns::CreateInverse() const {
  std::unique_ptr<COpMidiInstrumentDel> op(new COpMidiInstrumentDel());
  CopyTargetTo(*op);
  // Passed on although the deletion does not read them when it runs: its own inverse needs them to
  // insert the instrument again.
  op->m_values = m_values;
  return op;
}

// ---- Tracks ---------------------------------------------------------------------------------

COpMidiTrackDel::COpMidiTrackDel(CMidiTrack* track) {
  SetDepth(2);
  if (!track) return;
  SetOwnSong(track->GetSong());
  SetPathTrack(track, GetPathIds());
  m_name = track->GetName();
  // The index is taken while the track is still in its part. Without a part it is -1, which the
  // insertion treats as "at the end".
  m_index = track->GetPart() ? track->GetPart()->GetTrackIndex(track->GetPart(), track) : -1;
}

bool COpMidiTrackDel::Execute() {
  SetDepth(2);
  // The system slot is not tested, because a track is named by its part and its own id alone.
  if (GetPathIds()[kPart] == 0 || GetPathIds()[kTrack] == 0 || !ResolveTarget()) return false;
  auto* part = static_cast<CMidiPart*>(GetPathObject(kPart));
  auto* track = static_cast<CMidiTrack*>(GetPathObject(kTrack));
  if (!part || !track) return false;
  part->RemoveTrack(track, true);
  return true;
}

std::unique_ptr<COperation> COpMidiTrackDel::CreateInverse() const {
  std::unique_ptr<COpMidiTrackIns> op(new COpMidiTrackIns());
  CopyTargetTo(*op);
  // When the insertion runs the track does not exist, so only the part may be resolved. The
  // track's id stays in the path as the id to give the new track.
  op->SetDepth(0);
  op->m_name = m_name;
  op->m_index = m_index;
  return op;
}

COpMidiTrackIns::COpMidiTrackIns(CMidiPart* part, uint32_t id, int32_t index, const std::string& name)
    : m_name(name), m_index(index) {
  SetDepth(0);
  if (!part) return;
  SetOwnSong(part->GetSong());
  SetPathPart(part, GetPathIds());
  // This slot lies below depth 0: it names the track to be made, not one to be found.
  GetPathIds()[kTrack] = id;
}

bool COpMidiTrackIns::Execute() {
  SetDepth(0);
  if (GetPathIds()[kPart] == 0 || GetPathIds()[kTrack] == 0 || !ResolveTarget()) return false;
  auto* part = static_cast<CMidiPart*>(GetPathObject(kPart));
  const auto id = static_cast<int32_t>(GetPathIds()[kTrack]);
  // A track with this id already in the part means the insertion has been done or the id is taken;
  // a second one would make the path ambiguous.
  if (!part || part->FindTrackById(id)) return false;
  auto* track = new CMidiTrack(id, part, false);
  track->SetName(m_name);
  const int32_t count = part->GetTrackCount(false);
  // A negative index or one past the end appends. With 3 tracks, -1 and 5 both become 3, while 1
  // stays 1.
  const size_t index = static_cast<size_t>(m_index < 0 || m_index > count ? count : m_index);
  part->InsertTrack(index, track);
  return true;
}

std::unique_ptr<COperation> COpMidiTrackIns::CreateInverse() const {
  std::unique_ptr<COpMidiTrackDel> op(new COpMidiTrackDel());
  CopyTargetTo(*op);
  // Now the track has to be found as well, so the path is resolved down to its level.
  op->SetDepth(2);
  op->m_name = m_name;
  op->m_index = m_index;
  return op;
}

// ---- Systems --------------------------------------------------------------------------------

COpMidiSystemIns::COpMidiSystemIns(CMidiPart* part, uint32_t id, int32_t index) : m_index(index) {
  SetDepth(0);
  if (!part) return;
  SetOwnSong(part->GetSong());
  SetPathPart(part, GetPathIds());
  // As with tracks, the id of the object to be made sits below the resolved depth.
  GetPathIds()[kSystem] = id;
}

bool COpMidiSystemIns::Execute() {
  SetDepth(0);
  if (GetPathIds()[kPart] == 0 || GetPathIds()[kSystem] == 0 || !ResolveTarget()) return false;
  auto* part = static_cast<CMidiPart*>(GetPathObject(kPart));
  const auto id = static_cast<int32_t>(GetPathIds()[kSystem]);
  if (!part || part->FindSystemById(id)) return false;
  // The part makes and places the system itself; a null result is reported as failure.
  return part->CreateSystem(id, m_index, false) != nullptr;
}

std::unique_ptr<COperation> COpMidiSystemIns::CreateInverse() const {
  std::unique_ptr<COpMidiSystemDel> op(new COpMidiSystemDel());
  CopyTargetTo(*op);
  op->SetDepth(1);
  // The deletion does not use the index itself, but hands it back to the insertion that undoes it,
  // so the system returns to the same place.
  op->m_index = m_index;
  return op;
}

bool COpMidiSystemDel::Execute() {
  SetDepth(1);
  if (GetPathIds()[kPart] == 0 || GetPathIds()[kSystem] == 0 || !ResolveTarget()) return false;
  auto* part = static_cast<CMidiPart*>(GetPathObject(kPart));
  auto* system = static_cast<CMidiSystem*>(GetPathObject(kSystem));
  if (!part || !system) return false;
  // The system is first taken out of the part and then freed here, so the part does not keep a
  // pointer to a deleted object.
  part->RemoveSystem(system, false);
  delete system;
  return true;
}

std::unique_ptr<COperation> COpMidiSystemDel::CreateInverse() const {
  std::unique_ptr<COpMidiSystemIns> op(new COpMidiSystemIns());
  CopyTargetTo(*op);
  op->SetDepth(0);
  op->m_index = m_index;
  return op;
}

// ---- Measures -------------------------------------------------------------------------------

COpMidiMeasureDel::COpMidiMeasureDel(CMidiMeasure* measure) {
  SetDepth(3);
  if (!measure) return;
  SetOwnSong(measure->GetSong());
  SetPathMeasure(measure, GetPathIds());
}

bool COpMidiMeasureDel::Execute() {
  SetDepth(3);
  if (GetPathIds()[kPart] == 0 || GetPathIds()[kMeasure] == 0 || !ResolveTarget()) return false;
  auto* track = static_cast<CMidiTrack*>(GetPathObject(kTrack));
  auto* measure = static_cast<CMidiMeasure*>(GetPathObject(kMeasure));
  if (!track || !measure) return false;
  // The track may refuse the removal, and its answer becomes the result of the operation.
  return track->RemoveMeasure(measure, false, true);
}

// Only ids are carried over. The measure's events are not recorded here, and its place needs no
// index, since COpMidiMeasureIns works it out from the system.
std::unique_ptr<COperation> COpMidiMeasureDel::CreateInverse() const {
  std::unique_ptr<COpMidiMeasureIns> op(new COpMidiMeasureIns());
  CopyTargetTo(*op);
  op->SetDepth(2);
  return op;
}

COpMidiMeasureIns::COpMidiMeasureIns(CMidiTrack* track, CMidiSystem* system, uint32_t id) {
  SetDepth(2);
  if (!track || !system) return;
  SetOwnSong(track->GetSong());
  // A measure lies where a track and a system meet, so the path has to name both.
  SetPathTrack(track, GetPathIds());
  SetPathSystem(system, GetPathIds(), false);
  GetPathIds()[kMeasure] = id;
}

bool COpMidiMeasureIns::Execute() {
  SetDepth(2);
  const PathIds& ids = GetPathIds();
  if (ids[kPart] == 0 || ids[kSystem] == 0 || ids[kTrack] == 0 || ids[kMeasure] == 0 || !ResolveTarget())
    return false;
  auto* part = static_cast<CMidiPart*>(GetPathObject(kPart));
  auto* system = static_cast<CMidiSystem*>(GetPathObject(kSystem));
  auto* track = static_cast<CMidiTrack*>(GetPathObject(kTrack));
  // A track has at most one measure in a system, so an occupied place is refused.
  if (!part || !system || !track || system->GetMeasureOfTrack(track)) return false;
  // The measure goes before the track's first measure of a later system.
  const int32_t systemIndex = part->GetSystemIndex(system);
  // The system's index cannot serve as the position, because the track may lack measures in some
  // systems. If it has measures in systems 0 and 3 and one is added for system 2, the loop counts
  // the first, stops at the second and gives position 1. A measure without a system is counted and
  // passed over.
  int32_t position = 0;
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = track->GetNextMeasure(m)) {
    CMidiSystem* s = m->GetSystem();
    if (s && part->GetSystemIndex(s) > systemIndex) break;
    ++position;
  }
  auto* measure = new CMidiMeasure(static_cast<int32_t>(ids[kMeasure]));
  // The track takes the measure over only on success; after a refusal it still belongs to this
  // method and must be freed.
  if (!track->InsertMeasure(position, measure, system)) {
    delete measure;
    return false;
  }
  return true;
}

std::unique_ptr<COperation> COpMidiMeasureIns::CreateInverse() const {
  std::unique_ptr<COpMidiMeasureDel> op(new COpMidiMeasureDel());
  CopyTargetTo(*op);
  // The measure exists by the time the inverse runs, so it is resolved too, one level deeper than
  // for the insertion.
  op->SetDepth(3);
  return op;
}

// ---- A system's time signature ---------------------------------------------------------------

COpMidiSystemTimeSignatureChg::COpMidiSystemTimeSignatureChg(CMidiSystem* system, int32_t n, int32_t d, int32_t c,
                                                             int32_t t)
    : m_new{n, d, c, t} {
  SetDepth(1);
  if (!system) return;
  SetOwnSong(system->GetPart() ? system->GetPart()->GetSong() : nullptr);
  SetPathSystem(system, GetPathIds(), true);
  m_old[0] = system->GetNumerator();
  m_old[1] = system->GetDenominator();
  m_old[2] = system->GetClocksPerClick();
  m_old[3] = system->GetThirtySecondsPerQuarter();
}

namespace {
// Accepts a null part, so that Restore needs to test only the system it gets back.
CMidiSystem* SystemById(CMidiPart* part, int32_t id) { return part ? part->FindSystemById(id) : nullptr; }
}  // namespace

bool COpMidiSystemTimeSignatureChg::Execute() {
  SetDepth(1);
  if (GetPathIds()[kPart] == 0 || GetPathIds()[kSystem] == 0 || !ResolveTarget()) return false;
  auto* system = static_cast<CMidiSystem*>(GetPathObject(kSystem));
  if (!system) return false;
  // An inverse has the same type and target but runs the other way: it puts back recorded values
  // and does not apply m_new.
  if (m_restore) return Restore();
  // A repeated execution records afresh; without this the systems would be listed twice.
  m_reached.clear();
  // Records the values before SetTimeSignature overwrites them. The first system is always
  // included, even with an event of its own; a later one with an event ends the walk. With events
  // in systems 0 and 3, a change to system 1 records 1 and 2, and a change to system 0 records 0,
  // 1 and 2.
  for (CMidiSystem* s = system; s; s = s->GetNext()) {
    if (s != system && s->FindTimeSignatureEvent()) break;
    m_reached.push_back({s->GetObjectId(),
                         {s->GetNumerator(), s->GetDenominator(), s->GetClocksPerClick(), s->GetThirtySecondsPerQuarter()},
                         s->FindTimeSignatureEvent() != nullptr});
  }
  // Has to be asked before the change, because afterwards an event that was already there looks
  // the same as one just made.
  const bool hadEvent = system->FindTimeSignatureEvent() != nullptr;
  system->SetTimeSignature(m_new[0], m_new[1], m_new[2], m_new[3]);
  // Stays null if the system had an event before, so an existing event keeps its id.
  CMidiTrackEvent* event = hadEvent ? nullptr : system->FindTimeSignatureEvent();
  if (event) {
    // The event the change made: the same id on every execution.
    if (m_createdEventId >= 0)
      event->SetObjectId(m_createdEventId);
    else
      m_createdEventId = event->GetObjectId();
  }
  return true;
}

// Relies on Execute having resolved the path and checked the system. The event made by the change
// goes first, found by its recorded id, and then the recorded systems get their values back.
bool COpMidiSystemTimeSignatureChg::Restore() {
  auto* part = static_cast<CMidiPart*>(GetPathObject(kPart));
  auto* system = static_cast<CMidiSystem*>(GetPathObject(kSystem));
  if (m_createdEventId >= 0) {
    if (CMidiMeasure* first = system->GetFirstMeasure())
      for (CMidiTrackEvent* e : first->GetEvents())
        if (e->GetObjectId() == m_createdEventId) {
          // The search stops here, so the loop does not walk on through events that have just
          // changed.
          first->RemoveEvent(e, true);
          break;
        }
  }
  // In order: each system takes its values (carried on to the later ones, which take theirs
  // next), and an event that setting made where there was none goes again.
  for (const Reached& r : m_reached) {
    CMidiSystem* s = SystemById(part, r.systemId);
    // A system that no longer exists is passed over, and the others are still restored.
    if (!s) continue;
    s->SetTimeSignature(r.values[0], r.values[1], r.values[2], r.values[3]);
    // Only systems that had no event lose one here; an event that was there before stays, with its
    // former values.
    if (!r.hadEvent)
      if (CMidiTrackEvent* made = s->FindTimeSignatureEvent())
        if (CMidiMeasure* measure = made->GetMeasure()) measure->RemoveEvent(made, true);
  }
  return true;
}

// Call it after Execute, which fills the list of reached systems and the id of the made event; an
// inverse taken earlier would have nothing to put back.
std::unique_ptr<COperation> COpMidiSystemTimeSignatureChg::CreateInverse() const {
  std::unique_ptr<COpMidiSystemTimeSignatureChg> op(new COpMidiSystemTimeSignatureChg());
  CopyTargetTo(*op);
  // Restore does not read these values, but the inverse of the inverse does. For a change from 4/4
  // to 3/4 the inverse holds 4/4 as new, and swapping again brings 3/4 back as the value to set.
  for (int i = 0; i < 4; ++i) {
    op->m_old[i] = m_new[i];
    op->m_new[i] = m_old[i];
  }
  if (m_restore) return op;  // undoing the undo: the change again, as first recorded
  op->m_restore = true;
  op->m_reached = m_reached;
  op->m_createdEventId = m_createdEventId;
  return op;
}

// ---- Removing a whole track ----------------------------------------------------------------------

bool RemoveMidiTrackUndoable(CUndoTransaction* transaction, CMidiTrack* track) {
  // The conductor track cannot be removed. All refusals come before Begin, so none of them leaves
  // a transaction open.
  if (!transaction || !track || !track->GetPart() || track->IsConductor()) return false;
  transaction->Begin(44171);
  // The measures go first (their events with them), so that undo brings the empty track
  // back before its measures and their events.
  std::vector<CMidiMeasure*> measures;
  // The measures are collected first, because deleting them during the walk would take away the
  // one GetNextMeasure starts from.
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = track->GetNextMeasure(m)) measures.push_back(m);
  // Deleted from last to first, so that undo, which runs backwards, restores them from first to
  // last.
  for (auto it = measures.rbegin(); it != measures.rend(); ++it) (*it)->DeleteUndoable(transaction);
  // Built while the track is still in its part, since the constructor reads its name, index and
  // path.
  const bool removed = transaction->Add(std::make_unique<COpMidiTrackDel>(track));
  // Reached whether or not the track was removed, so each Begin has its End.
  transaction->End();
  return removed;
}

// ---- The factory the MIDI model records through ------------------------------------------------

namespace {

// Where a method takes a target object, a null one gives a null operation, so callers have to
// check what they receive.
class MidiOperationFactory final : public IMidiOperationFactory {
 public:
  std::unique_ptr<COperation> DivisionChg(CMidi* song, int32_t division) override {
    if (!song) return nullptr;
    return std::make_unique<COpMidiDivisionChg>(song, division);
  }
  std::unique_ptr<COperation> SystemIns(CMidiPart* part, uint32_t id, int32_t index) override {
    if (!part) return nullptr;
    return std::make_unique<COpMidiSystemIns>(part, id, index);
  }
  std::unique_ptr<COperation> MeasureIns(CMidiTrack* track, CMidiSystem* system, uint32_t id) override {
    if (!track || !system) return nullptr;
    return std::make_unique<COpMidiMeasureIns>(track, system, id);
  }
  std::unique_ptr<COperation> MeasureDel(CMidiMeasure* measure) override {
    // A measure outside a track is refused too, since its deletion is resolved through the track.
    if (!measure || !measure->GetTrack()) return nullptr;
    return std::make_unique<COpMidiMeasureDel>(measure);
  }
  std::unique_ptr<COperation> TimeSignatureChg(CMidiSystem* system, int32_t n, int32_t d, int32_t c,
                                               int32_t t) override {
    if (!system) return nullptr;
    return std::make_unique<COpMidiSystemTimeSignatureChg>(system, n, d, c, t);
  }
  // The only method here without a target object to test, so it always returns an operation;
  // whether the id is free is decided in Execute.
  std::unique_ptr<COperation> InstrumentIns(uint32_t id, int32_t program, int32_t port, int32_t channel,
                                            bool percussion, bool locked) override {
    MidiInstrumentValues values;
    values.program = static_cast<uint8_t>(program);
    values.port = port;
    values.channel = static_cast<uint8_t>(channel);
    values.percussion = percussion ? 1 : 0;
    values.locked = locked ? 1 : 0;
    // The song comes from the transaction's document.
    return std::make_unique<COpMidiInstrumentIns>(nullptr, id, values);
  }
  std::unique_ptr<COperation> InstrumentDel(CMidiInstrument* instrument) override {
    if (!instrument) return nullptr;
    return std::make_unique<COpMidiInstrumentDel>(instrument);
  }
  std::unique_ptr<COperation> InstrumentChg(CMidiInstrument* instrument, int32_t program) override {
    if (!instrument) return nullptr;
    return std::make_unique<COpMidiInstrumentChg>(instrument, program);
  }
  std::unique_ptr<COperation> TrackIns(CMidiPart* part, uint32_t id, int32_t index, const std::string& name) override {
    if (!part) return nullptr;
    return std::make_unique<COpMidiTrackIns>(part, id, index, name);
  }
};

}  // namespace

void InstallMidiOperationFactory() {
  // The setter is given a plain pointer, so the factory must outlive the call. Being static, it
  // does, and a repeated call installs the same object.
  static MidiOperationFactory factory;
  SetMidiOperationFactory(&factory);
}
