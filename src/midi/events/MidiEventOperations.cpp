/*
 * Carries out the undoable edits of MIDI events. Each Execute finds its target again from stored
 * ids, saves the state it is about to overwrite and changes the model; CreateInverse then builds
 * an operation that puts that state back. The value changes share one Execute, which calls Read of
 * the concrete class first and Write second. Insertion and deletion are each other's inverse and
 * pass the id, times, kind and contents between them. Except for an insertion, an inverse is only
 * useful after a successful Execute, because that is where the old state is recorded.
 */
#include "midi/events/MidiEventOperations.h"

#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/events/MidiSysExEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"

namespace {

// The list is reached through the song, so an event outside a song gives null.
CMidiInstrumentList* InstrumentListOf(CMidiTrackEvent& event) {
  CMidi* song = event.GetCMidi();
  return song ? song->GetInstrumentList() : nullptr;
}

// Turns the id an operation keeps back into an instrument. Null means either that none is wanted
// (a negative id) or that the id was not found; callers look at the sign of the id to tell the two
// apart.
CMidiInstrument* FindInstrument(CMidiTrackEvent& event, int32_t id) {
  if (id < 0) return nullptr;
  CMidiInstrumentList* list = InstrumentListOf(event);
  return list ? list->FindById(id) : nullptr;
}

}  // namespace

// ---- Addressing ----------------------------------------------------------------------------

CMidiEventOperation::CMidiEventOperation(const CMidiTrackEvent* event) {
  // Null is allowed for operations built as an inverse or by MakeSame: they start without a target
  // and get path, depth and song from CopyTargetTo.
  if (!event) return;
  BuildPath(event->GetMeasure(), GetPathIds());
  GetPathIds()[kEvent] = static_cast<uint32_t>(event->GetObjectId());
  m_ownSong = event->GetCMidi();
  SetMidi(m_ownSong);
}

// For an event that does not exist yet: the measure gives the path and eventId fills the last
// slot, so the same path leads to the event once it is inserted.
CMidiEventOperation::CMidiEventOperation(const CMidiMeasure* measure, uint32_t eventId) {
  BuildPath(measure, GetPathIds());
  GetPathIds()[kEvent] = eventId;
  m_ownSong = measure ? measure->GetSong() : nullptr;
  SetMidi(m_ownSong);
}

void CMidiEventOperation::BuildPath(const CMidiMeasure* measure, PathIds& ids) {
  // A part id of 0 marks an empty path. With a null measure it stays 0, and ResolveEvent and
  // ResolveMeasure then give up without a lookup.
  ids.fill(0);
  if (!measure) return;
  SetPathMeasure(measure, ids);
}

void CMidiEventOperation::SetContext(IUndoDocument* document) {
  IMidiPathResolver* midi = document ? document->GetUndoMidi() : nullptr;
  SetMidi(midi ? midi : m_ownSong);
}

CMidiTrackEvent* CMidiEventOperation::ResolveEvent() {
  SetDepth(4);
  if (GetPathIds()[kPart] == 0 || !ResolveTarget()) return nullptr;
  return static_cast<CMidiTrackEvent*>(GetPathObject(kEvent));
}

CMidiMeasure* CMidiEventOperation::ResolveMeasure() {
  // The lookup stops at the measure, because an insertion has no event to find yet. Depth 4 is put
  // back whether or not the measure was found, so that a copy made by CopyTargetTo leads to the
  // event.
  SetDepth(3);
  const bool found = GetPathIds()[kPart] != 0 && ResolveTarget();
  SetDepth(4);
  return found ? static_cast<CMidiMeasure*>(GetPathObject(kMeasure)) : nullptr;
}

// ---- Value changes -------------------------------------------------------------------------

bool CMidiEventValueOperation::Execute() {
  CMidiTrackEvent* event = ResolveEvent();
  if (!event) return false;
  // The old values go into a local and are kept only after Write succeeded, so a failed change
  // leaves m_old and m_haveOld as they were. Read also checks the kind of event, which the
  // static_casts in the Write functions rely on. ApplyTo calls Write alone, so there the caller
  // must pass an event of the right kind.
  CMidiEventValues old;
  if (!Read(*event, old)) return false;
  if (!Write(*event, m_new)) return false;
  m_old = std::move(old);
  m_haveOld = true;
  // The change may have moved the event (time changes): its inverse addresses it there.
  if (event->GetMeasure()) {
    PathIds after{};
    BuildPath(event->GetMeasure(), after);
    after[kEvent] = static_cast<uint32_t>(event->GetObjectId());
    m_after = after;
  } else {
    // An event outside a measure has no new path to build, so the one it was found by stays.
    m_after = GetPathIds();
  }
  return true;
}

std::unique_ptr<COperation> CMidiEventValueOperation::CreateInverse() const {
  // Without a successful Execute there are no old values and so no inverse.
  if (!m_haveOld) return nullptr;
  auto op = MakeSame(m_old);
  // Must follow MakeSame, which copies the path from before the change.
  op->SetPath(m_after);
  return op;
}

// Accepts a key pressure too, as it derives from CMidiChannelPressure; Write then changes its
// pressure and leaves its key alone.
bool COpMidiChannelPressureChg::Read(CMidiTrackEvent& event, CMidiEventValues& out) const {
  auto* e = dynamic_cast<CMidiChannelPressure*>(&event);
  if (!e) return false;
  out.ints[0] = e->GetPressure();
  return true;
}
bool COpMidiChannelPressureChg::Write(CMidiTrackEvent& event, const CMidiEventValues& v) const {
  static_cast<CMidiChannelPressure&>(event).SetPressure(v.ints[0]);
  return true;
}

bool COpMidiKeyPressureChg::Read(CMidiTrackEvent& event, CMidiEventValues& out) const {
  auto* e = dynamic_cast<CMidiKeyPressure*>(&event);
  if (!e) return false;
  out.ints[0] = e->GetPressure();
  out.ints[1] = e->GetKey();
  return true;
}
bool COpMidiKeyPressureChg::Write(CMidiTrackEvent& event, const CMidiEventValues& v) const {
  auto& e = static_cast<CMidiKeyPressure&>(event);
  e.SetPressure(v.ints[0]);
  e.SetKey(v.ints[1]);
  return true;
}

bool COpMidiControlChg::Read(CMidiTrackEvent& event, CMidiEventValues& out) const {
  auto* e = dynamic_cast<CMidiControlEvent*>(&event);
  if (!e) return false;
  out.ints[0] = e->GetController();
  out.ints[1] = e->GetValue();
  return true;
}
bool COpMidiControlChg::Write(CMidiTrackEvent& event, const CMidiEventValues& v) const {
  auto& e = static_cast<CMidiControlEvent&>(event);
  // The controller comes first because the range of SetValue depends on it. Going from controller
  // 64 to controller 7 with value 8192, the reverse order would treat 8192 as a 7-bit value.
  e.SetController(v.ints[0]);
  e.SetValue(v.ints[1]);
  return true;
}

bool COpMidiPitchBendChg::Read(CMidiTrackEvent& event, CMidiEventValues& out) const {
  auto* e = dynamic_cast<CMidiPitchBend*>(&event);
  if (!e) return false;
  out.ints[0] = e->GetValue();
  return true;
}
bool COpMidiPitchBendChg::Write(CMidiTrackEvent& event, const CMidiEventValues& v) const {
  static_cast<CMidiPitchBend&>(event).SetValue(v.ints[0]);
  return true;
}

bool COpMidiPChChg::Read(CMidiTrackEvent& event, CMidiEventValues& out) const {
  auto* e = dynamic_cast<CMidiProgramChange*>(&event);
  if (!e) return false;
  out.ints[0] = e->GetProgram();
  out.ints[1] = e->FollowsInstrument() ? 1 : 0;
  return true;
}
bool COpMidiPChChg::Write(CMidiTrackEvent& event, const CMidiEventValues& v) const {
  auto& e = static_cast<CMidiProgramChange&>(event);
  e.SetFollowsInstrument(v.ints[1] != 0);
  e.SetProgram(v.ints[0]);
  return true;
}

bool COpMidiMetaDataChg::Read(CMidiTrackEvent& event, CMidiEventValues& out) const {
  auto* e = dynamic_cast<CMidiMetaData*>(&event);
  if (!e) return false;
  e->GetData(out.bytes);
  return true;
}
bool COpMidiMetaDataChg::Write(CMidiTrackEvent& event, const CMidiEventValues& v) const {
  return static_cast<CMidiMetaData&>(event).SetData(v.bytes);
}

// One piece speaks for the whole tie chain, since Write gives every piece the same pitch; an undo
// likewise sets the entire chain.
bool COpMidiNoteChg::Read(CMidiTrackEvent& event, CMidiEventValues& out) const {
  auto* e = dynamic_cast<CMidiNote*>(&event);
  if (!e) return false;
  out.ints[0] = e->GetPitch();
  out.ints[1] = e->GetVelocity();
  out.ints[2] = e->GetPlayedVelocity();
  return true;
}
bool COpMidiNoteChg::Write(CMidiTrackEvent& event, const CMidiEventValues& v) const {
  auto& note = static_cast<CMidiNote&>(event);
  // One sounding note: every piece of the chain keeps the same pitch and velocity.
  for (CMidiNote* n = note.GetFirstTied(); n; n = n->GetTieNext()) n->SetPitch(v.ints[0]);
  note.SetVelocities(v.ints[1], v.ints[2], true);
  return true;
}

bool COpMidiTempoChg::Read(CMidiTrackEvent& event, CMidiEventValues& out) const {
  auto* e = dynamic_cast<CMidiTempo*>(&event);
  if (!e) return false;
  out.ints[0] = e->GetMicroseconds();
  return true;
}
bool COpMidiTempoChg::Write(CMidiTrackEvent& event, const CMidiEventValues& v) const {
  static_cast<CMidiTempo&>(event).SetMicroseconds(v.ints[0]);
  return true;
}

bool COpMidiTimeSignatureChg::Read(CMidiTrackEvent& event, CMidiEventValues& out) const {
  auto* e = dynamic_cast<CMidiTimeSignature*>(&event);
  // The numbers of a time signature live in its system, so one that is not attached has nothing to
  // read.
  if (!e || !e->GetSystem()) return false;
  out.ints[0] = e->GetNumerator();
  out.ints[1] = e->GetDenominator();
  out.ints[2] = e->GetClocks();
  out.ints[3] = e->GetThirtySeconds();
  return true;
}
bool COpMidiTimeSignatureChg::Write(CMidiTrackEvent& event, const CMidiEventValues& v) const {
  CMidiSystem* system = event.GetSystem();
  // Checked before the system is touched: 0/4 is turned down and the old signature stays.
  if (!system || v.ints[0] < 1 || v.ints[1] < 1) return false;
  system->SetTimeSignature(v.ints[0], v.ints[1], v.ints[2], v.ints[3]);
  return true;
}

bool COpMidiKeySignatureChg::Read(CMidiTrackEvent& event, CMidiEventValues& out) const {
  auto* e = dynamic_cast<CMidiMetaKeySignature*>(&event);
  if (!e) return false;
  out.ints[0] = e->GetKey();
  out.ints[1] = e->GetMode();
  return true;
}
bool COpMidiKeySignatureChg::Write(CMidiTrackEvent& event, const CMidiEventValues& v) const {
  auto& e = static_cast<CMidiMetaKeySignature&>(event);
  e.SetKey(v.ints[0]);
  e.SetMode(v.ints[1]);
  return true;
}

bool COpMidiMetaNumberChg::Read(CMidiTrackEvent& event, CMidiEventValues& out) const {
  auto* e = dynamic_cast<CMidiMetaNumber*>(&event);
  if (!e) return false;
  // Keeps the bits rather than the number: 4294967295 is held as -1, and the cast in Write turns
  // it back.
  out.ints[0] = static_cast<int32_t>(e->GetValue());
  return true;
}
bool COpMidiMetaNumberChg::Write(CMidiTrackEvent& event, const CMidiEventValues& v) const {
  static_cast<CMidiMetaNumber&>(event).SetValue(static_cast<uint32_t>(v.ints[0]));
  return true;
}

bool COpMidiSMPTEChg::Read(CMidiTrackEvent& event, CMidiEventValues& out) const {
  auto* e = dynamic_cast<CMidiMetaSMPTE*>(&event);
  if (!e) return false;
  out.ints[0] = static_cast<int32_t>(e->GetPacked());
  out.ints[1] = e->GetSubFrames();
  return true;
}
bool COpMidiSMPTEChg::Write(CMidiTrackEvent& event, const CMidiEventValues& v) const {
  static_cast<CMidiMetaSMPTE&>(event).SetOffset(static_cast<uint32_t>(v.ints[0]), static_cast<uint8_t>(v.ints[1]));
  return true;
}

bool COpMidiTextChg::Read(CMidiTrackEvent& event, CMidiEventValues& out) const {
  auto* e = dynamic_cast<CMidiMetaText*>(&event);
  if (!e) return false;
  e->GetText(out.text);
  return true;
}
bool COpMidiTextChg::Write(CMidiTrackEvent& event, const CMidiEventValues& v) const {
  static_cast<CMidiMetaText&>(event).SetText(v.text);
  return true;
}

bool COpMidiTextInstrChg::Read(CMidiTrackEvent& event, CMidiEventValues& out) const {
  auto* e = dynamic_cast<CMidiInstrumentNameText*>(&event);
  if (!e) return false;
  // Holds the object id instead of a pointer, so that FindInstrument looks the instrument up anew
  // on each execution; -1 stands for none.
  out.ints[0] = e->GetInstrument() ? e->GetInstrument()->GetObjectId() : -1;
  return true;
}
bool COpMidiTextInstrChg::Write(CMidiTrackEvent& event, const CMidiEventValues& v) const {
  CMidiInstrument* instrument = FindInstrument(event, v.ints[0]);
  // An id that is wanted but not found fails here, before the link is touched. Without this test a
  // missing instrument would pass for a request to have none.
  if (v.ints[0] >= 0 && !instrument) return false;
  static_cast<CMidiInstrumentNameText&>(event).SetInstrumentLink(instrument);
  return true;
}

bool COpMidiSysExChg::Read(CMidiTrackEvent& event, CMidiEventValues& out) const {
  auto* e = dynamic_cast<CMidiSysExEvent*>(&event);
  if (!e) return false;
  // Raw data pairs with the qualified SetData call in Write. With GetData here, the kind byte of a
  // system-common event would end up among the raw bytes.
  out.bytes = e->GetRawData();
  return true;
}
bool COpMidiSysExChg::Write(CMidiTrackEvent& event, const CMidiEventValues& v) const {
  // The raw data, without the kind byte a system-common event's GetData puts first.
  auto& e = static_cast<CMidiSysExEvent&>(event);
  return e.CMidiSysExEvent::SetData(v.bytes);
}

bool COpMidiEventInstrChg::Read(CMidiTrackEvent& event, CMidiEventValues& out) const {
  auto* e = dynamic_cast<CMidiEvent*>(&event);
  if (!e) return false;
  out.ints[0] = e->GetInstrument() ? e->GetInstrument()->GetObjectId() : -1;
  return true;
}
bool COpMidiEventInstrChg::Write(CMidiTrackEvent& event, const CMidiEventValues& v) const {
  CMidiInstrument* instrument = FindInstrument(event, v.ints[0]);
  // A negative id means no instrument, while an id from 0 up must be found.
  if (v.ints[0] >= 0 && !instrument) return false;
  DoChangeEventInstrument(&event, instrument);
  return true;
}

bool COpMidiEventDurationChg::Read(CMidiTrackEvent& event, CMidiEventValues& out) const {
  auto* e = dynamic_cast<CMidiNote*>(&event);
  if (!e) return false;
  out.ints[0] = e->GetTiedDuration(0);
  return true;
}
bool COpMidiEventDurationChg::Write(CMidiTrackEvent& event, const CMidiEventValues& v) const {
  // The duration is that of the whole chain, so it is set from the first piece. Within a track,
  // the track spreads it over the measures; a loose note gets the number for both of its
  // durations.
  CMidiNote* first = static_cast<CMidiNote&>(event).GetFirstTied();
  if (CMidiTrack* track = first->GetTrack()) return track->SetNoteDuration(first, v.ints[0]);
  return first->SetDurations(v.ints[0], v.ints[0]);
}

bool COpMidiEventTimeDurationChg::Read(CMidiTrackEvent& event, CMidiEventValues& out) const {
  auto* e = dynamic_cast<CMidiNote*>(&event);
  if (!e) return false;
  CMidiNote* first = e->GetFirstTied();
  out.ints[0] = first->GetAbsoluteTime();
  out.ints[1] = first->GetTiedDuration(0);
  return true;
}
bool COpMidiEventTimeDurationChg::Write(CMidiTrackEvent& event, const CMidiEventValues& v) const {
  CMidiNote* first = static_cast<CMidiNote&>(event).GetFirstTied();
  CMidiTrack* track = first->GetTrack();
  // Placing a note at an absolute time needs the track's measures, so a loose note is refused
  // here, unlike in the duration change.
  if (!track) return false;
  return track->MoveNote(first, v.ints[0], v.ints[1]);
}

// ---- Channel ---------------------------------------------------------------------------------

bool COpMidiEventChanChg::Execute() {
  auto* event = dynamic_cast<CMidiEvent*>(ResolveEvent());
  // A dynamic_cast of null gives null, so a failed lookup and an event that is no channel event
  // both end here. Channels count from 0, so 15 is the last.
  if (!event || m_channel < 0 || m_channel > 15) return false;
  CMidiInstrumentList* list = InstrumentListOf(*event);
  if (!list) return false;
  CMidiInstrument* instrument = list->FindByChannel(m_channel);
  if (!instrument) {
    instrument = list->AddInstrument();
    if (!instrument) return false;
    // Without its channel the new instrument would not be found by FindByChannel the next time
    // this channel is asked for.
    instrument->SetChannel(m_channel);
  }
  // Has to be read before the change, as the inverse has nothing else to go by.
  m_oldInstrumentId = event->GetInstrument() ? event->GetInstrument()->GetObjectId() : -1;
  DoChangeEventInstrument(event, instrument);
  return true;
}

std::unique_ptr<COperation> COpMidiEventChanChg::CreateInverse() const {
  CMidiEventValues values;
  values.ints[0] = m_oldInstrumentId;
  // The inverse is an instrument change because a channel number could not bring back an event
  // that had no instrument (-1).
  auto op = std::make_unique<COpMidiEventInstrChg>(nullptr, std::move(values));
  CopyTargetTo(*op);
  return op;
}

// ---- Time ------------------------------------------------------------------------------------

bool COpMidiEventTimeChg::Execute() {
  CMidiTrackEvent* event = ResolveEvent();
  if (!event) return false;
  m_oldTicks = event->GetAbsoluteTime();
  CMidiTrack* track = event->GetTrack();
  // The flag counts only for the end-of-track event of this very track; with another event it is
  // ignored and the move is an ordinary one.
  if (m_endOfTrack && track && event == track->GetEndOfTrack()) {
    track->SetEndOfTrack(m_ticks);
  } else if (track) {
    if (!track->MoveEvent(event, m_ticks, false)) return false;
  } else {
    // Without a track there are no measures to choose from, so both times take the tick as it
    // stands.
    event->SetTimes(m_ticks, m_ticks);
  }
  BuildPath(event->GetMeasure(), m_after);
  m_after[kEvent] = static_cast<uint32_t>(event->GetObjectId());
  return true;
}

std::unique_ptr<COperation> COpMidiEventTimeChg::CreateInverse() const {
  auto op = std::make_unique<COpMidiEventTimeChg>(nullptr, m_oldTicks, m_endOfTrack);
  CopyTargetTo(*op);
  // Replaces the path just copied, which is the one from before the move.
  op->SetPath(m_after);
  return op;
}

// ---- Insertion and deletion ----------------------------------------------------------------

COpMidiEventIns::COpMidiEventIns(const CMidiMeasure* measure, uint32_t id, int32_t time, int32_t status,
                                 int32_t subtype)
    : CMidiEventOperation(measure, id), m_id(id), m_time(time), m_playedTime(time), m_status(status),
      m_subtype(subtype) {}

bool COpMidiEventIns::Execute() {
  CMidiMeasure* measure = ResolveMeasure();
  // An id already present in the measure is refused, since operations find events by id and a
  // second one would make the lookup ambiguous.
  if (!measure || measure->FindEventById(static_cast<int32_t>(m_id))) return false;
  CMidiTrackEvent* event = CreateMidiEvent(static_cast<int32_t>(m_id), m_status, m_subtype);
  if (!event) return false;
  // Times and channel values are set first, so the measure receives the event with its position
  // already known.
  event->SetTimes(m_time, m_playedTime);
  if (m_hasValues) WriteChannelValues(*event, m_values);
  measure->AddEvent(event);
  // After attaching: a time signature keeps its values in its system.
  if (m_hasData) {
    if (auto* meta = dynamic_cast<CMidiMetaEvent*>(event)) meta->SetData(m_data);
    else if (auto* sysex = dynamic_cast<CMidiSysExEvent*>(event)) sysex->SetData(m_data);
  }
  return true;
}

std::unique_ptr<COperation> COpMidiEventIns::CreateInverse() const {
  // Only the target is copied. The deletion records the contents itself when it runs, so a redo
  // brings back what the event held at that moment.
  auto op = std::make_unique<COpMidiEventDel>(nullptr);
  CopyTargetTo(*op);
  return op;
}

COpMidiEventDel::COpMidiEventDel(const CMidiTrackEvent* event)
    : CMidiEventOperation(event), m_id(event ? static_cast<uint32_t>(event->GetObjectId()) : 0) {}

bool COpMidiEventDel::Execute() {
  CMidiTrackEvent* event = ResolveEvent();
  if (!event || !event->GetMeasure()) return false;
  // Everything the inverse needs is copied before the event is detached, because no pointer to the
  // event is kept.
  m_id = static_cast<uint32_t>(event->GetObjectId());
  m_time = event->GetTime();
  m_playedTime = event->GetPlayedTime();
  m_status = event->GetStatus();
  m_subtype = event->GetSubType();
  // Contents travel in one of two forms: bytes for meta and system-exclusive events, integers for
  // channel events. The flag is cleared first because the operation can be executed again.
  m_hasData = false;
  if (auto* meta = dynamic_cast<CMidiMetaEvent*>(event)) {
    meta->GetData(m_data);
    m_hasData = true;
  } else if (auto* sysex = dynamic_cast<CMidiSysExEvent*>(event)) {
    sysex->GetData(m_data);
    m_hasData = true;
  }
  m_hasValues = ReadChannelValues(*event, m_values);
  return event->DetachFromMeasure(event->GetMeasure(), true);
}

std::unique_ptr<COperation> COpMidiEventDel::CreateInverse() const {
  auto op = std::make_unique<COpMidiEventIns>(nullptr, m_id, m_time, m_status, m_subtype);
  CopyTargetTo(*op);
  // The constructor sets both times to m_time, so a played time that differs has to be put in
  // afterwards.
  op->SetPlayedTime(m_playedTime);
  if (m_hasData) op->SetData(m_data);
  if (m_hasValues) op->SetChannelValues(m_values);
  return op;
}

// The slots follow the order of the matching value operations, and WriteChannelValues expects the
// same layout. Unused slots become 0; bytes and text are left alone.
bool ReadChannelValues(const CMidiTrackEvent& event, CMidiEventValues& out) {
  // Key pressure is tested before its base class; the other way round it would match as a channel
  // pressure and lose its key.
  if (auto* e = dynamic_cast<const CMidiKeyPressure*>(&event)) {
    out.ints = {e->GetPressure(), e->GetKey(), 0, 0, 0};
  } else if (auto* e = dynamic_cast<const CMidiChannelPressure*>(&event)) {
    out.ints = {e->GetPressure(), 0, 0, 0, 0};
  } else if (auto* e = dynamic_cast<const CMidiControlEvent*>(&event)) {
    out.ints = {e->GetController(), e->GetValue(), 0, 0, 0};
  } else if (auto* e = dynamic_cast<const CMidiPitchBend*>(&event)) {
    out.ints = {e->GetValue(), 0, 0, 0, 0};
  } else if (auto* e = dynamic_cast<const CMidiProgramChange*>(&event)) {
    out.ints = {e->GetProgram(), e->FollowsInstrument() ? 1 : 0, 0, 0, 0};
  } else {
    return false;
  }
  return true;
}

bool WriteChannelValues(CMidiTrackEvent& event, const CMidiEventValues& v) {
  if (auto* e = dynamic_cast<CMidiKeyPressure*>(&event)) {
    e->SetPressure(v.ints[0]);
    e->SetKey(v.ints[1]);
  } else if (auto* e = dynamic_cast<CMidiChannelPressure*>(&event)) {
    e->SetPressure(v.ints[0]);
  } else if (auto* e = dynamic_cast<CMidiControlEvent*>(&event)) {
    // Controller before value here too, because SetValue depends on it.
    e->SetController(v.ints[0]);
    e->SetValue(v.ints[1]);
  } else if (auto* e = dynamic_cast<CMidiPitchBend*>(&event)) {
    e->SetValue(v.ints[0]);
  } else if (auto* e = dynamic_cast<CMidiProgramChange*>(&event)) {
    e->SetProgram(v.ints[0]);
    e->SetFollowsInstrument(v.ints[1] != 0);
  } else {
    return false;
  }
  return true;
}

// Sets both times to the same tick and uses the id as given, so the caller has to supply one that
// is not yet taken. Null comes back without a measure or for a status that CreateMidiEvent does
// not know.
CMidiTrackEvent* DoInsertMidiEvent(CMidiMeasure* measure, uint32_t id, int32_t time, int32_t status,
                                   int32_t subtype) {
  if (!measure) return nullptr;
  CMidiTrackEvent* event = CreateMidiEvent(static_cast<int32_t>(id), status, subtype);
  if (!event) return nullptr;
  event->SetTimes(time, time);
  measure->AddEvent(event);
  return event;
}

// Events that are not channel events, and null, are passed over without a result, so a caller that
// needs to know must test the kind itself.
void DoChangeEventInstrument(CMidiTrackEvent* event, CMidiInstrument* instrument) {
  if (auto* channelEvent = dynamic_cast<CMidiEvent*>(event)) channelEvent->SetInstrument(instrument);
}
