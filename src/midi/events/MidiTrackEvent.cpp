/*
 * The base behaviour of events in a track: their links to measures, views, groups and instruments,
 * and the edits that go through undo operations. Times are stored relative to the start of the
 * event's system and become absolute on request. An event with a duration owns a separate end
 * event, which it creates, moves and removes as its measure, start or length changes. The end
 * event passes its messages and edits back to that owner. Instrument changes keep use counts on
 * both instrument and track, so they must go through SetInstrument or the matching release code.
 */
#include "midi/events/MidiTrackEvent.h"

#include <algorithm>
#include <cstdio>

#include "midi/events/EventBlocks.h"
#include "midi/events/EventSeams.h"
#include "midi/events/MidiByteStream.h"
#include "midi/events/MidiEventOperations.h"
#include "midi/events/MidiNote.h"
#include "midi/events/MidiParams.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "undo/UndoTransaction.h"

// ---- CMidiTrackEvent ---------------------------------------------------------------------

CMidiTrackEvent::~CMidiTrackEvent() {
  // The link is cleared before the callback, so code reached from the group already sees this
  // event as ungrouped.
  if (m_group) {
    IMidiEventGroup* group = m_group;
    m_group = nullptr;
    group->OnEventDeleted(this);
  }
  if (!m_viewRects.empty()) {
    // The view rectangles outlive the event, so they are told to let go of it before the map is
    // emptied.
    for (auto& entry : m_viewRects)
      if (entry.second) entry.second->ForgetEvent();
    m_viewRects.clear();
  }
  if (GetSyncPartner()) DetachSyncPartner();
}

bool CMidiTrackEvent::SetTime(int32_t ticks) {
  m_time = ticks;
  return true;
}

bool CMidiTrackEvent::SetPlayedTime(int32_t ticks) {
  m_playedTime = ticks;
  return true;
}

bool CMidiTrackEvent::SetTimes(int32_t notated, int32_t played) {
  SetTime(notated);
  SetPlayedTime(played);
  return true;
}

bool CMidiTrackEvent::AttachToMeasure(CMidiMeasure* measure) {
  // Refuses null and the measure it is already in. An event in a different measure has to be
  // detached first, because just the new measure is told here.
  if (!measure || m_measure == measure) return false;
  // Set before AddEvent, so the measure finds the event already linked to it.
  m_measure = measure;
  measure->AddEvent(this);
  return true;
}

bool CMidiTrackEvent::DetachFromMeasure(CMidiMeasure* measure, bool destroy) {
  if (!measure || m_measure != measure) return false;
  m_measure = nullptr;
  // The measure calls back here first; with the link cleared that call declines and the
  // measure drops the event from its list. Destruction stays with us.
  measure->RemoveEvent(this, false);
  // After this the event is gone; a caller that passed destroy must not use it again.
  if (destroy) delete this;
  return true;
}

bool CMidiTrackEvent::DropFromMeasure(CMidiMeasure* measure) { return LeaveMeasure(measure); }

CMidiSystem* CMidiTrackEvent::GetSystem() const { return m_measure ? m_measure->GetSystem() : nullptr; }

CMidiTrack* CMidiTrackEvent::GetTrack() const { return m_measure ? m_measure->GetTrack() : nullptr; }

CMidi* CMidiTrackEvent::GetCMidi() const {
  CMidiTrack* track = GetTrack();
  CMidiPart* part = track ? track->GetPart() : nullptr;
  return part ? part->GetSong() : nullptr;
}

int32_t CMidiTrackEvent::GetAbsoluteTime() const {
  CMidiSystem* system = GetSystem();
  // Without a system there is no start to add, so the relative time is returned as it is. With a
  // system starting at 1920, an event at 240 gives 2160.
  if (!system) return m_time;
  return AddTicks(system->GetStartTicks(), m_time);
}

int32_t CMidiTrackEvent::GetAbsolutePlayedTime() const {
  CMidiSystem* system = GetSystem();
  if (!system) return 0;
  return AddTicks(system->GetStartTicks(), m_playedTime);
}

bool CMidiTrackEvent::IsInScoreMeasure() const { return m_measure && m_measure->GetSyncPartner() != nullptr; }

// Refused just when the caller is editing and the event belongs to a group.
bool CMidiTrackEvent::CanEdit(bool editing) const { return !(editing && m_group); }

std::unique_ptr<CMidiParam> CMidiTrackEvent::CreateParam(int32_t column) {
  if (column != 2) return nullptr;
  return std::make_unique<CMidiTimeParam>(this, 2, GetParamName(2));
}

bool CMidiTrackEvent::ApplyParam(CUndoTransaction* transaction, CMidiParam* param) {
  auto* time = dynamic_cast<CMidiTimeParam*>(param);
  // A duration parameter is also a time parameter by inheritance, so it has to be ruled out by
  // name or a length would be taken for a start time.
  if (!time || time->GetIndex() != 2 || dynamic_cast<CMidiDurationParam*>(param) || !m_measure) return false;
  if (transaction) transaction->Begin(kStrChangeNoteStartTime);
  ChangeTime(transaction, time->GetValue());
  // The move can change the measure, so it is tested again. At the new position another instrument
  // may apply, which matters where no score partner is involved.
  if (m_measure && !m_measure->GetSyncPartner()) OnInstrumentChanged(transaction);
  if (transaction) transaction->End();
  return true;
}

std::string CMidiTrackEvent::GetParamName(int32_t column) const {
  switch (column) {
    case 0: return "Status";
    case 1: return IsInScoreMeasure() ? "Voice" : "Channel";
    case 2: return "Time";
    case 3: return "Duration";
    case 4: return "Pitch";
    case 5: return "P1";
    case 6: return "P2";
    case 7: return "P3";
    case 8: return "P4";
    case 9: return "P5";
    default: return {};
  }
}

std::string CMidiTrackEvent::FormatParam(int32_t column, int32_t mode) const {
  if (column == 0) return GetStatusName(m_status);
  if (column == 2) {
    // A temporary parameter does the formatting, so the text matches what an editor of this column
    // shows. It needs a non-const pointer but does not change the event.
    CMidiTimeParam param(const_cast<CMidiTrackEvent*>(this), 2, {});
    param.SetTimeKind(mode);
    param.SetValue(GetAbsoluteTimeOfMode(mode));
    return param.FormatValue();
  }
  return {};
}

bool CMidiTrackEvent::ChangeTime(CUndoTransaction* transaction, int32_t ticks) {
  // The ticks are absolute and are compared with the notated time, not the played one.
  if (ticks == GetAbsoluteTime()) return true;
  auto* owner = dynamic_cast<IMidiEventOwner*>(GetSyncPartner());
  if (owner && m_measure) {
    CMidiTrack* track = GetTrack();
    CMidiPart* part = track ? track->GetPart() : nullptr;
    CMidiSystem* system = part ? part->FindSystemAt(ticks, false) : nullptr;
    // No system covers the target time: the move is refused before anything has changed.
    if (!system) return false;
    // The owner wants a position inside the system: a target of 2160 in a system starting at 1920
    // passes 240. Negating in 64 bits keeps the smallest start value from overflowing.
    owner->MoveToMidiPosition(transaction, system,
                              system->TicksToDuration(AddTicks(ticks, -int64_t{system->GetStartTicks()})));
  } else if (transaction) {
    // Without an owner the move exists solely as an operation, so a null transaction makes the
    // call fail.
    transaction->Add(std::make_unique<COpMidiEventTimeChg>(this, ticks));
  } else {
    return false;
  }
  // The event may have moved to another track's measure: ask again.
  if (CMidiTrack* track = GetTrack()) track->UpdateEndOfTrack();
  return true;
}

bool CMidiTrackEvent::Delete(CUndoTransaction* transaction) {
  // Taken first, because afterwards the event may have left its measure or been destroyed. From
  // there on just local variables are used.
  CMidiTrack* track = GetTrack();
  bool result = false;
  if (transaction) {
    result = transaction->Add(std::make_unique<COpMidiEventDel>(this));
  } else if (m_measure) {
    result = DetachFromMeasure(m_measure, true);
  }
  if (track) track->UpdateEndOfTrack();
  return result;
}

// One rectangle is kept per view; a second call for the same view replaces the first. The map does
// not own them.
void CMidiTrackEvent::SetViewRect(const void* view, IMidiViewRect* rect) { m_viewRects[view] = rect; }

IMidiViewRect* CMidiTrackEvent::FindViewRect(const void* view) const {
  auto it = m_viewRects.find(view);
  return it == m_viewRects.end() ? nullptr : it->second;
}

void CMidiTrackEvent::RemoveViewRect(const void* view) { m_viewRects.erase(view); }

std::string CMidiTrackEvent::GetStatusName(int32_t statusWord) {
  switch (statusWord) {
    case 0x80: return "Note Off";
    case 0x90: return "Note On";
    case 0xA0: return "Poly. key press.";
    case 0xB0: return "Control Change";
    case 0xC0: return "Program Change";
    case 0xD0: return "Channel Presure";
    case 0xE0: return "Pitch Bend Change";
    case 0xF0:
    case 0xF7: return "System Exclusive";
    case 0xFF: return "Meta Event";
    default: return {};
  }
}

// ---- CMidiEvent ----------------------------------------------------------------------------

CMidiEvent::~CMidiEvent() {
  // The destructor gives back the use that SetInstrument counted. Which path runs depends on
  // whether a track still has to be told.
  if (m_instrument && !m_measure) {
    // Out of every measure (the usual end): no track to count off and no song to revalidate.
    m_instrument->AddEventUse(-1);
    m_instrument = nullptr;
  } else if (m_instrument) {
    // Still in a measure: the track's count has to go down as well, and the channels are checked
    // again once the instrument is released.
    CountInstrument(m_instrument, -1);
    m_instrument = nullptr;
    RevalidateChannels();
  }
}

// Returns 0 if the event could not leave this measure, 1 if it left but still has links, and the
// given size once nothing is left for the destructor to release.
std::size_t CMidiEvent::DropLeafWithTrack(CMidiMeasure* measure, std::size_t size) {
  if (!LeaveMeasure(measure)) return 0;
  if (!HasNoLinks()) return 1;
  // What the destructor would do for an event out of every measure.
  if (m_instrument) {
    m_instrument->AddEventUse(-1);
    m_instrument = nullptr;
  }
  return size;
}

uint32_t CMidiEvent::GetStatusWord(int32_t index) const {
  if (!m_instrument) return static_cast<uint32_t>(m_status);
  // Port in the top byte, channel in the low four bits, status in between: port 2, channel 3 and
  // status 0x90 give 0x02000093.
  return static_cast<uint32_t>(m_instrument->GetPort()) << 24 | static_cast<uint32_t>(m_instrument->GetChannel() & 0x0F) |
         static_cast<uint32_t>(m_status);
}

int32_t CMidiEvent::GetTranspose() const { return m_instrument ? m_instrument->GetTranspose() : 0; }

// Keeps the instrument's count and the track's count in step. The instrument must not be null, and
// the event must still be in its measure for the track to be found.
void CMidiEvent::CountInstrument(CMidiInstrument* instrument, int32_t delta) {
  instrument->AddEventUse(delta);
  if (CMidiTrack* track = GetTrack()) {
    if (delta > 0) track->AddInstrumentUse(instrument);
    else track->ReleaseInstrumentUse(instrument);
  }
}

void CMidiEvent::RevalidateChannels() {
  if (CMidi* song = GetCMidi())
    if (CMidiInstrumentList* list = song->GetInstrumentList()) list->ValidateChannels();
}

void CMidiEvent::SetInstrument(CMidiInstrument* instrument) {
  if (instrument == m_instrument) return;
  // The old use is released before the new one is counted, and the channels are validated last,
  // when the pointer and both counts agree.
  if (m_instrument) CountInstrument(m_instrument, -1);
  m_instrument = instrument;
  if (m_instrument) CountInstrument(m_instrument, +1);
  RevalidateChannels();
}

int32_t CMidiEvent::GetChannel() const {
  if (auto* owner = dynamic_cast<IMidiEventOwner*>(GetSyncPartner())) {
    const int32_t voice = owner->GetOwnerVoice();
    // For an event with a score owner, a voice from 0 to 3 stands in for the channel. Any other
    // voice falls through to the instrument, and -1 means there is none.
    if (voice >= 0 && voice <= 3) return voice;
  }
  return m_instrument ? m_instrument->GetChannel() : -1;
}

void CMidiEvent::NotifyScoreChunk(CUndoTransaction* transaction, int32_t voice) {
  if (auto* owner = dynamic_cast<IMidiEventOwner*>(GetSyncPartner())) owner->ChangeOwnerVoice(transaction, voice);
}

void CMidiEvent::ChangeChannel(CUndoTransaction* transaction, int32_t channel) {
  if (transaction) transaction->Add(std::make_unique<COpMidiEventChanChg>(this, channel));
}

void CMidiEvent::ChangeInstrument(CUndoTransaction* transaction, CMidiInstrument* instrument) {
  if (instrument == m_instrument) return;
  // With no history to record into, the change is made at once.
  if (!transaction || !transaction->GetHistory()) {
    DoChangeEventInstrument(this, instrument);
    return;
  }
  CMidiEventValues values;
  // The operation refers to the instrument by object id, with -1 standing for none.
  values.ints[0] = instrument ? instrument->GetObjectId() : -1;
  transaction->Add(std::make_unique<COpMidiEventInstrChg>(this, std::move(values)));
}

void CMidiEvent::OnInstrumentChanged(CUndoTransaction* transaction) {
  CMidiTrack* track = GetTrack();
  if (!track || !m_instrument) return;
  CMidiPart* part = track->GetPart();
  if (!part) return;
  // Looks for the instrument that applies before this event on the same port and channel, and
  // switches if it is a different one. Finding none leaves the present instrument.
  CMidiInstrument* found = part->FindInstrumentBefore(this, m_instrument->GetPort(), m_instrument->GetChannel());
  if (found && found != m_instrument) ChangeInstrument(transaction, found);
}

bool CMidiEvent::Delete(CUndoTransaction* transaction) {
  // Released while the event still exists; the base call may destroy it.
  ChangeInstrument(transaction, nullptr);
  return CMidiTrackEvent::Delete(transaction);
}

void CMidiEvent::RelayoutScoreMeasure(CUndoTransaction* transaction) {
  // The score measure re-lays out its vertical events through its own MIDI bridge; nothing
  // to do here until the score tree provides it.
  (void)transaction;
}

std::unique_ptr<CMidiParam> CMidiEvent::CreateParam(int32_t column) {
  if (column == 1) return std::make_unique<CMidiChannelParam>(GetChannel(), this, 1, GetParamName(1));
  return CMidiTrackEvent::CreateParam(column);
}

bool CMidiEvent::ApplyParam(CUndoTransaction* transaction, CMidiParam* param) {
  auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
  if (numeric && param->GetIndex() == 1 && !dynamic_cast<CMidiTimeParam*>(param)) {
    const int32_t value = numeric->GetValue();
    if (GetSyncPartner()) {
      if (transaction) transaction->Begin(kStrChangeVoice);
      // The value wraps into 0 to 3. The second remainder is needed because C++ keeps the sign: -1
      // gives 3, and 5 gives 1.
      NotifyScoreChunk(transaction, ((value % 4) + 4) % 4);
      RelayoutScoreMeasure(transaction);
    } else {
      if (transaction) transaction->Begin(kStrChangeMidiChannel);
      // The same wrap over sixteen channels: 16 gives 0 and -1 gives 15.
      ChangeChannel(transaction, ((value % 16) + 16) % 16);
    }
    if (transaction) transaction->End();
    return true;
  }
  return CMidiTrackEvent::ApplyParam(transaction, param);
}

std::string CMidiEvent::FormatParam(int32_t column, int32_t mode) const {
  // Channels and voices count from 0 inside and from 1 on screen, so an event without an
  // instrument shows "0".
  if (column == 1) return std::to_string(GetChannel() + 1);
  return CMidiTrackEvent::FormatParam(column, mode);
}

// ---- CMidiDurationEvent --------------------------------------------------------------------

CMidiDurationEvent::~CMidiDurationEvent() {
  if (m_endEvent && m_endEvent->GetOwner() == this) {
    // Both links are cut before the end event is deleted; otherwise its destructor would reach
    // back into this half-destroyed owner.
    CMidiDurationEndEvent* end = m_endEvent;
    m_endEvent = nullptr;
    end->SetOwner(nullptr);
    // An end event in a measure has to leave it before deletion, or the measure would keep a
    // dangling pointer.
    if (CMidiMeasure* measure = end->GetMeasure()) end->DetachFromMeasure(measure, true);
    else delete end;
  }
}

void CMidiDurationEvent::PlaceEndEvent(bool resort) {
  if (!m_endEvent || m_endEvent->GetOwner() != this) return;
  // The qualified calls write the end's fields directly, without virtual dispatch. A start of 480
  // with duration 240 puts the end at 720.
  m_endEvent->CMidiTrackEvent::SetTime(AddTicks(m_time, m_duration));
  m_endEvent->CMidiTrackEvent::SetPlayedTime(AddTicks(m_playedTime, m_playedDuration));
  // Reordering applies when both events share a measure. The setters for notated values ask for
  // it, those for played values do not.
  if (resort && m_measure && m_endEvent->GetMeasure() == m_measure) m_measure->RepositionEvent(m_endEvent, this);
}

bool CMidiDurationEvent::SetTime(int32_t ticks) {
  if (ticks == m_time) return true;
  m_time = ticks;
  // The order matters: this call may create or remove the end event, and the next one moves an end
  // that already existed.
  UpdateEndEvent();
  PlaceEndEvent(true);
  return true;
}

bool CMidiDurationEvent::SetDuration(int32_t ticks) {
  if (ticks == m_duration) return true;
  m_duration = ticks;
  UpdateEndEvent();
  PlaceEndEvent(true);
  return true;
}

bool CMidiDurationEvent::SetPlayedTime(int32_t ticks) {
  if (ticks == m_playedTime) return true;
  m_playedTime = ticks;
  PlaceEndEvent(false);
  return true;
}

bool CMidiDurationEvent::SetPlayedDuration(int32_t ticks) {
  if (ticks == m_playedDuration) return true;
  m_playedDuration = ticks;
  PlaceEndEvent(false);
  return true;
}

void CMidiDurationEvent::SetTimeAndDuration(int32_t time, int32_t duration) {
  m_time = time;
  m_duration = duration;
  UpdateEndEvent();
  PlaceEndEvent(true);
}

void CMidiDurationEvent::SetLengthBehind(int32_t length) {
  // Sets notated and played length together and moves an existing end event, but does not create
  // or remove one, unlike SetDuration.
  m_duration = m_playedDuration = length;
  if (!m_endEvent || m_endEvent->GetOwner() != this) return;
  m_endEvent->CMidiTrackEvent::SetTime(AddTicks(m_time, m_duration));
  m_endEvent->CMidiTrackEvent::SetPlayedTime(AddTicks(m_playedTime, m_playedDuration));
  if (m_measure && m_endEvent->GetMeasure() == m_measure) m_measure->RepositionEvent(m_endEvent, this);
}

bool CMidiDurationEvent::SetDurations(int32_t notated, int32_t played) {
  SetDuration(notated);
  SetPlayedDuration(played);
  return true;
}

bool CMidiDurationEvent::AttachToMeasure(CMidiMeasure* measure) {
  if (!CMidiEvent::AttachToMeasure(measure)) return false;
  // Runs after the event has joined the measure, because a new end event is added behind it there.
  UpdateEndEvent();
  return true;
}

bool CMidiDurationEvent::DetachFromMeasure(CMidiMeasure* measure, bool destroy) {
  if (!measure || m_measure != measure) return false;
  // The destructor takes care of the end event in this case, and nothing may touch this object
  // after the call.
  if (destroy) return CMidiEvent::DetachFromMeasure(measure, true);
  CMidiEvent::DetachFromMeasure(measure, false);
  // The measure link is now empty, so this removes the end event.
  UpdateEndEvent();
  return true;
}

bool CMidiDurationEvent::DropFromMeasure(CMidiMeasure* measure) {
  if (!measure || m_measure != measure) return false;
  // An end event in the same measure is dropped there in its turn: it no longer goes with
  // this event (which would have the measure look for it in its list).
  if (CMidiDurationEndEvent* end = m_endEvent; end && end->GetOwner() == this && end->GetMeasure() == measure) {
    // Both directions are cut, so neither event refers to the other when they are dropped one by
    // one. An end event in another measure stays linked.
    m_endEvent = nullptr;
    end->SetOwner(nullptr);
  }
  return CMidiEvent::DropFromMeasure(measure);
}

// Keeps the rule that an end event exists while the event is in a measure and its duration is not
// negative; zero still has one. An existing end is not moved here, so callers follow with
// PlaceEndEvent.
void CMidiDurationEvent::UpdateEndEvent() {
  if (!m_measure) {
    RemoveEndEvent();
    return;
  }
  if (m_duration >= 0) {
    if (!m_endEvent) AttachEndEvent(CreateEndEvent());
    return;
  }
  RemoveEndEvent();
}

void CMidiDurationEvent::AttachEndEvent(CMidiDurationEndEvent* end) {
  m_endEvent = end;
  if (!end) return;
  end->SetOwner(this);
  // The times are set before the end joins or moves within the measure, so it is placed by its
  // final position.
  end->CMidiTrackEvent::SetTime(AddTicks(m_time, m_duration));
  end->CMidiTrackEvent::SetPlayedTime(AddTicks(m_playedTime, m_playedDuration));
  if (m_measure) {
    // A new end has no measure yet, while an offered one may already be in this measure and then
    // just changes place. One that sits in a different measure stays there.
    if (!end->GetMeasure()) {
      m_measure->AddEventBehind(end, this);
    } else if (end->GetMeasure() == m_measure) {
      m_measure->RepositionEvent(end, this);
    }
  }
}

namespace {
// Holds one end event per thread until the next CreateEndEvent on that thread picks it up.
thread_local CMidiDurationEndEvent* t_offeredEnd = nullptr;
}  // namespace

// Returns true if the slot was empty, meaning no earlier offer was still waiting. The new offer
// takes the slot in either case, and null clears it.
bool CMidiDurationEvent::OfferEndEvent(CMidiDurationEndEvent* end) {
  const bool taken = t_offeredEnd == nullptr;
  t_offeredEnd = end;
  return taken;
}

CMidiDurationEndEvent* CMidiDurationEvent::CreateEndEvent() {
  if (CMidiDurationEndEvent* offered = t_offeredEnd) {
    // Emptied at once, so the same end event cannot go to two owners.
    t_offeredEnd = nullptr;
    offered->SetOwner(this);
    offered->SetMainNote(nullptr);
    return offered;
  }
  CMidi* song = GetCMidi();
  // Without a song there is no source of ids, and the end event gets 0.
  return new CMidiDurationEndEvent(song ? song->NextObjectId() : 0, this);
}

void CMidiDurationEvent::RemoveEndEvent() {
  CMidiDurationEndEvent* end = m_endEvent;
  // Unlinked on both sides first, so the end's destructor does not come back to this owner.
  m_endEvent = nullptr;
  if (!end) return;
  end->SetOwner(nullptr);
  if (CMidiMeasure* measure = end->GetMeasure()) end->DetachFromMeasure(measure, true);
  else delete end;
}

std::string CMidiDurationEvent::FormatTicks(int32_t ticks) const {
  CMidiSystem* system = GetSystem();
  if (!system) return {};
  int32_t bars = 0, beats = 0, rest = 0;
  system->TicksToBarBeatTick(ticks, &bars, &beats, &rest);
  char text[64];
  // One bar, two beats and 30 ticks read "1:2:0030".
  std::snprintf(text, sizeof text, "%d:%d:%04d", bars, beats, rest);
  return text;
}

std::string CMidiDurationEvent::FormatParam(int32_t column, int32_t mode) const {
  if (column == 3) return FormatTicks(GetDurationOfMode(mode));
  return CMidiEvent::FormatParam(column, mode);
}

// ---- CMidiDurationEndEvent -----------------------------------------------------------------

CMidiDurationEndEvent::~CMidiDurationEndEvent() {
  // The owner may have a different end event by now, so its link is cleared just when it still
  // points here.
  if (m_owner && m_owner->m_endEvent == this) m_owner->m_endEvent = nullptr;
}

std::size_t CMidiDurationEndEvent::DropWithTrack(CMidiMeasure* measure) {
  // The results mean the same as in DropLeafWithTrack: 0 for not removed, 1 for links remaining,
  // the object's size when the destructor has nothing left to do.
  if (!LeaveMeasure(measure)) return 0;
  if (!HasNoLinks()) return 1;
  // What the destructor would do.
  if (m_owner && m_owner->m_endEvent == this) m_owner->m_endEvent = nullptr;
  return sizeof(CMidiDurationEndEvent);
}

int32_t CMidiDurationEndEvent::GetMessageCount() const { return m_owner ? m_owner->GetMessageCount() : 0; }

uint32_t CMidiDurationEndEvent::GetStatusWord(int32_t index) const {
  // The owner answers for both events and tells them apart by the sign of the index: message 1 of
  // the end is asked for as -1.
  return m_owner ? m_owner->GetStatusWord(-index) : static_cast<uint32_t>(m_status);
}

uint32_t CMidiDurationEndEvent::GetShortMessage(int32_t index) const {
  return m_owner ? m_owner->GetShortMessage(-index) : 0;
}

bool CMidiDurationEndEvent::WriteToStream(CMidiByteStream& stream, int32_t mode) const {
  // An end without an owner writes nothing, and that counts as success so the rest of the track
  // can go on.
  if (!m_owner) return true;
  // When the owner is not editable in this mode, the main note writes the end in its place.
  if (m_mainNote && !m_owner->CanEdit(mode != 0)) return m_mainNote->WriteEndToStream(stream, mode);
  return m_owner->WriteEndToStream(stream, mode);
}

bool CMidiDurationEndEvent::CanEdit(bool editing) const {
  // A main note makes the end editable even where its owner is not, but without an owner it is not
  // editable at all.
  return m_owner && (m_mainNote || m_owner->CanEdit(editing));
}

bool CMidiDurationEndEvent::ApplyParam(CUndoTransaction* transaction, CMidiParam* param) {
  auto* note = dynamic_cast<CMidiNote*>(m_owner);
  if (!note || !param) return false;
  // Edits go to the first note of the tie chain, whose duration covers the whole chain.
  CMidiNote* first = note->GetFirstTied();
  if (param->GetIndex() == 2) {
    auto* time = dynamic_cast<CMidiTimeParam*>(param);
    if (!time || dynamic_cast<CMidiDurationParam*>(param)) return false;
    // Moving the end means changing the length: an end dragged to 2400 on a chain starting at 1920
    // gives 480. The 64-bit difference cannot overflow.
    const int64_t duration = int64_t{time->GetValue()} - first->GetAbsoluteTimeOfMode(time->GetTimeKind());
    CMidiDurationParam durationParam(first, 3, first->GetParamName(3));
    durationParam.SetTimeKind(0);
    // An end placed before the start gives length 0. The range is settled here, so the plain base
    // setter is enough.
    durationParam.CMidiNumericParam::SetValue(static_cast<int32_t>(std::clamp<int64_t>(duration, 0, INT32_MAX)));
    return first->ApplyParam(transaction, &durationParam);
  }
  return first->ApplyParam(transaction, param);
}
