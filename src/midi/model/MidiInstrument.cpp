#include "midi/model/MidiInstrument.h"

#include <algorithm>
#include <map>

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "midi/model/EventAccess.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/model/ModelSeams.h"
#include "undo/UndoTransaction.h"

// ---- CMidiInstrument ----------------------------------------------------------------------

CMidiInstrument::CMidiInstrument(int32_t id, CMidiInstrumentList* owner) : m_owner(owner) { m_objectId = id; }

CMidiInstrument::~CMidiInstrument() {
  if (m_staff && m_staff->PeekVoiceInstrument(m_slot) == this) m_staff->SetVoiceInstrument(m_slot, nullptr);
  m_staff = nullptr;
  m_slot = -1;
}

CMidi* CMidiInstrument::GetCMidi() const { return m_owner ? m_owner->GetSong() : nullptr; }

IScoreStaffPartner* CMidiInstrument::GetStaff(int32_t* slot) const {
  if (slot) *slot = m_slot;
  return m_staff;
}

void CMidiInstrument::SetStaff(IScoreStaffPartner* staff, int32_t slot) {
  if (staff == m_staff && slot == m_slot) return;
  m_staff = staff;
  m_slot = slot;
  if (staff) staff->SetVoiceInstrument(slot, this);
}

void CMidiInstrument::CopySettings(const CMidiInstrument& other) {
  m_program = other.m_program;
  m_channel = other.m_channel;
  m_port = other.m_port;
  m_transpose = other.m_transpose;
  m_locked = other.m_locked;
  m_percussion = other.m_percussion;
}

bool CMidiInstrument::SamePortChannel(const CMidiInstrument* other) const {
  return !other || (other->m_port == m_port && other->m_channel == m_channel);
}

bool CMidiInstrument::IsPercussion() const { return m_staff ? m_staff->IsEntryPercussion() : m_percussion; }

int32_t CMidiInstrument::GetProgram() const {
  if (HasProgram()) return m_program;
  return m_staff ? m_staff->GetEntryProgram() : 0;
}

int32_t CMidiInstrument::GetCurrentProgram() const {
  return m_currentProgram != kFollowStaffProgram ? m_currentProgram : GetProgram();
}

int32_t CMidiInstrument::EntryTranspose() const { return m_staff ? m_staff->GetEntryTranspose() : 0; }

int32_t CMidiInstrument::GetTranspose() const { return HasOwnTranspose() ? m_transpose : EntryTranspose(); }

std::string CMidiInstrument::GetName() const { return m_staff ? m_staff->GetName() : m_name; }

void CMidiInstrument::SetName(const std::string& name) {
  m_name = name;
  if (m_staff && m_staff->GetName() != name) m_staff->SetName(name);
}

int32_t CMidiInstrument::GetColorIndex() const { return m_staff ? m_slot : m_channel; }

uint32_t CMidiInstrument::GetColor() const {
  if (m_staff) {
    IPropertiesOwner* settings = cant::GetAppProperties();
    const DWORD mode = settings ? settings->GetDword(160) & 3 : 0;
    if (mode == 1) return settings->GetPrefDword(1554 + static_cast<UINT>(std::max(m_slot, 0)));
    if (mode == 2) return m_staff->GetEntryColor();
    return 0;
  }
  IMidiDeviceManager* devices = GetMidiDeviceManagerService();
  return devices ? devices->GetChannelColor(m_channel % 16) : 0;
}

void CMidiInstrument::SetPan(int32_t value) {
  m_pan = value;
  m_panByConsole = true;
  if (IMidiDeviceManager* d = GetMidiDeviceManagerService()) d->SetRecordPan(this, value);
}

void CMidiInstrument::SetVolume(int32_t value) {
  m_volume = value;
  m_volumeByConsole = true;
  if (IMidiDeviceManager* d = GetMidiDeviceManagerService()) d->SetRecordVolume(this, value);
}

void CMidiInstrument::SetCurrentProgram(int32_t program) {
  m_currentProgram = static_cast<uint8_t>(program);
  if (IMidiDeviceManager* d = GetMidiDeviceManagerService())
    d->SetRecordProgram(this, m_currentProgram == kFollowStaffProgram ? GetProgram() : m_currentProgram);
}

void CMidiInstrument::SetTranspose(int32_t semitones) {
  m_transpose = (m_staff && semitones == EntryTranspose()) ? kFollowStaffTranspose : semitones;
  if (IMidiDeviceManager* d = GetMidiDeviceManagerService()) d->SetRecordTranspose(this, m_transpose);
}

void CMidiInstrument::ReadChannelState() {
  IMidiDeviceManager* d = GetMidiDeviceManagerService();
  int32_t program = 0, volume = 0, pan = 0, transpose = 0;
  if (!d || !d->GetRecord(this, program, volume, pan, transpose)) return;
  m_currentProgram = static_cast<uint8_t>(program);
  m_volume = volume;
  m_pan = pan;
  m_transpose = (m_staff && transpose == EntryTranspose()) ? kFollowStaffTranspose : transpose;
}

void CMidiInstrument::ReadProgramFromTrack(CMidiTrack* track, int32_t tick) {
  m_currentProgram = kFollowStaffProgram;
  if (!track) return;
  for (CMidiTrackEvent* e = track->FindLastEventBefore(AddTicks(tick, 1), midi_status::kProgram, 0); e;
       e = track->FindPreviousEvent(e, midi_status::kProgram, 0)) {
    auto* program = static_cast<CMidiProgramChange*>(e);
    if (program->GetInstrument() != this) continue;
    if (!program->FollowsInstrument()) m_currentProgram = static_cast<uint8_t>(program->GetProgram());
    return;
  }
}

namespace {
// The 7-bit value of the latest control change of a controller on the track at or before
// the tick that plays on the instrument; `fallback` when there is none.
int32_t ReadControllerFromTrack(const CMidiInstrument* instrument, CMidiTrack* track, int32_t tick, int32_t controller,
                                int32_t fallback) {
  if (!track) return fallback;
  for (CMidiTrackEvent* e = track->FindLastEventBefore(AddTicks(tick, 1), midi_status::kControl, controller); e;
       e = track->FindPreviousEvent(e, midi_status::kControl, controller)) {
    auto* control = static_cast<CMidiControlEvent*>(e);
    if (control->GetInstrument() == instrument) return (control->GetValue() >> 7) & 0x7F;
  }
  return fallback;
}
}  // namespace

void CMidiInstrument::ReadPanFromTrack(CMidiTrack* track, int32_t tick) {
  m_pan = ReadControllerFromTrack(this, track, tick, midi_status::kPanController, 64);
  if (IMidiDeviceManager* d = GetMidiDeviceManagerService()) d->SetRecordPan(this, m_pan);
  m_panByConsole = false;
}

void CMidiInstrument::ReadVolumeFromTrack(CMidiTrack* track, int32_t tick) {
  m_volume = ReadControllerFromTrack(this, track, tick, midi_status::kVolumeController, 100);
  if (IMidiDeviceManager* d = GetMidiDeviceManagerService()) d->SetRecordVolume(this, m_volume);
  m_volumeByConsole = false;
}

bool CMidiInstrument::IsMuted() const {
  CMidiInstrument* solo = m_owner ? m_owner->GetSoloInstrument() : nullptr;
  if (solo) return !SamePortChannel(solo);
  return m_muted;
}

bool CMidiInstrument::IsSolo() const {
  CMidiInstrument* solo = m_owner ? m_owner->GetSoloInstrument() : nullptr;
  return solo && SamePortChannel(solo);
}

void CMidiInstrument::SetSolo(bool on) {
  if (!m_owner) return;
  if (on) {
    m_owner->SetSoloInstrument(this);
  } else if (CMidiInstrument* solo = m_owner->GetSoloInstrument(); solo && SamePortChannel(solo)) {
    m_owner->SetSoloInstrument(nullptr);
  }
}

void CMidiInstrument::SetMuted(bool on) {
  m_muted = on;
  if (!m_owner) return;
  for (CMidiInstrument* other : m_owner->GetInstruments())
    if (other != this && SamePortChannel(other)) other->m_muted = on;
}

void CMidiInstrument::SendController(int32_t controller, int32_t value) {
  if (IMidiPlayback* playback = GetMidiPlaybackWindow())
    playback->SendShortMessage(static_cast<uint8_t>(0xB0 | (m_channel & 0x0F)), static_cast<uint8_t>(controller & 0x7F),
                               static_cast<uint8_t>(value & 0x7F));
}

void CMidiInstrument::SendAllNotesOff() { SendController(123, 0); }
void CMidiInstrument::SendSustainOff() { SendController(64, 0); }

void CMidiInstrument::SendChannelState() {
  IMidiPlayback* playback = GetMidiPlaybackWindow();
  if (!playback) return;
  int32_t flags = 0;
  if (m_panByConsole) flags |= 4;
  if (m_volumeByConsole) flags |= 2;
  if (IsMuted()) flags |= 0x80;
  playback->SendDllCommand(0x81, m_port, m_channel, flags);
}

void CMidiInstrument::SendSetup() {
  IMidiPlayback* playback = GetMidiPlaybackWindow();
  if (!playback) return;
  SendController(121, 0);
  playback->SendShortMessage(static_cast<uint8_t>(0xC0 | (m_channel & 0x0F)),
                             static_cast<uint8_t>(GetCurrentProgram() & 0x7F), 0);
  playback->SendDllCommand(0x82, m_port, m_channel, GetTranspose() & 0xFFF);
  SendController(10, m_pan);
  SendController(7, m_volume);
  SendChannelState();
}

void CMidiInstrument::Delete(CUndoTransaction* transaction) {
  IMidiOperationFactory* ops = GetMidiOperationFactory();
  if (!transaction || !ops) return;  // needs the MIDI undo operations
  transaction->Begin(44180);
  transaction->Add(ops->InstrumentDel(this));
  transaction->End();
}

void CMidiInstrument::ChangeProgram(CUndoTransaction* transaction, int32_t program) {
  if (program == GetProgram()) return;
  if (!transaction) return;
  IMidiOperationFactory* ops = GetMidiOperationFactory();
  if (!m_staff && !ops) return;  // needs the MIDI undo operations
  transaction->Begin(44144);
  // A staff's instrument is its voice slot's: the staff records the change.
  if (m_staff)
    m_staff->SetVoiceInstrumentUndoable(transaction, m_slot, program);
  else
    transaction->Add(ops->InstrumentChg(this, program));
  transaction->End();
}

void CMidiInstrument::SetControllerOnTracks(CUndoTransaction* transaction, int32_t tick, int32_t controller,
                                            int32_t value) {
  CMidi* song = GetCMidi();
  if (!m_owner || !m_owner->GetDocument() || !song || !transaction) return;
  transaction->Begin(44147);
  for (CMidiTrack* track = song->GetNextTrack(nullptr); track; track = song->GetNextTrack(track)) {
    if (track->GetInstrumentUseCount(this) < 1) continue;
    bool done = false;
    for (CMidiTrackEvent* e = track->FindEventAt(tick, midi_status::kControl, controller);
         e && e->GetAbsoluteTime() == tick; e = track->FindNextEvent(e, midi_status::kControl, controller)) {
      auto* control = static_cast<CMidiControlEvent*>(e);
      if (control->GetInstrument() != this) continue;
      control->ChangeValue(transaction, controller, value);
      done = true;
      break;
    }
    if (done) continue;
    CMidiMeasure* measure = track->GetSystemMeasureAt(tick, false);
    if (!measure || !measure->GetSystem()) continue;
    InsertControlEvent(transaction, measure, this, tick - measure->GetSystem()->GetStartTicks(), controller, value);
  }
  transaction->End();
}

CMidiInstrument* CMidiInstrument::Clone() const {
  auto* copy = new CMidiInstrument(m_objectId, nullptr);
  copy->m_program = static_cast<uint8_t>(GetProgram());
  copy->m_slot = m_slot;
  copy->m_port = m_port;
  copy->m_channel = m_channel;
  copy->m_locked = m_locked;
  copy->m_percussion = IsPercussion();
  copy->m_name = GetName();
  copy->SetTranspose(GetTranspose());
  return copy;
}

// ---- CMidiInstrumentList ---------------------------------------------------------------------

CMidiInstrumentList::CMidiInstrumentList(IMidiDocument* document) : m_document(document) {}

CMidiInstrumentList::~CMidiInstrumentList() { DeleteAll(); }

uint32_t CMidiInstrumentList::NextId() {
  std::atomic<uint32_t>* counter = m_document ? m_document->GetObjectIdCounter() : nullptr;
  return counter ? ++*counter : 0;
}

void CMidiInstrumentList::SetSoloInstrument(CMidiInstrument* instrument) {
  if (!instrument || instrument->GetOwner() == this) m_solo = instrument;
}

CMidiInstrument* CMidiInstrumentList::AddInstrument() {
  auto* instrument = new CMidiInstrument(static_cast<int32_t>(NextId()), this);
  m_instruments.push_back(instrument);
  return instrument;
}

void CMidiInstrumentList::InsertInstrument(CMidiInstrument* instrument) {
  if (!instrument || std::find(m_instruments.begin(), m_instruments.end(), instrument) != m_instruments.end()) return;
  instrument->SetOwner(this);
  if (instrument->GetObjectId() == -1) instrument->SetObjectId(static_cast<int32_t>(NextId()));
  m_instruments.push_back(instrument);
}

void CMidiInstrumentList::RemoveInstrument(CMidiInstrument* instrument) {
  auto it = std::find(m_instruments.begin(), m_instruments.end(), instrument);
  if (it == m_instruments.end()) return;
  m_instruments.erase(it);
  if (m_solo == instrument) m_solo = nullptr;
  if (m_percussion == instrument) m_percussion = nullptr;
  delete instrument;
}

CMidiInstrument* CMidiInstrumentList::FindById(int32_t id) const {
  for (CMidiInstrument* i : m_instruments)
    if (i->GetObjectId() == id) return i;
  return nullptr;
}

CMidiInstrument* CMidiInstrumentList::FindByChannel(int32_t channel) {
  ValidateChannels();
  for (CMidiInstrument* i : m_instruments)
    if (i->GetChannel() == channel) return i;
  return nullptr;
}

CMidiInstrument* CMidiInstrumentList::GetPercussionInstrument() {
  if (!m_percussion) {
    m_percussion = AddInstrument();
    m_percussion->SetName(cant::LoadString(63037));
    m_percussion->SetPercussion(true);
    m_percussion->SetProgram(0);
    m_percussion->SetTranspose(0);
  }
  return m_percussion;
}

CMidiInstrument* CMidiInstrumentList::GetInstrumentForChannel(CUndoTransaction* transaction, CMidiTrack* track,
                                                              int32_t n, int32_t program, bool percussion) {
  if (track)
    if (IScoreStaffPartner* staff = track->GetScoreStaff()) return staff->GetVoiceInstrument(std::clamp(n, 0, 3));
  n = std::clamp(n, 0, 15);
  if (CMidiInstrument* found = FindByChannel(n)) return found;
  IMidiDeviceManager* devices = GetMidiDeviceManagerService();
  CMidiInstrument* created = CMidi::CreateInstrument(transaction, m_song, program,
                                                     devices ? devices->GetFirstOutputPort() : 0, n, percussion, true);
  if (created) created->SetTranspose(0);
  return created;
}

bool CMidiInstrumentList::ValidateChannels() {
  if (!m_document) return true;
  IMidiDeviceManager* devices = GetMidiDeviceManagerService();
  if (devices)
    for (CMidiInstrument* i : m_instruments)
      if (devices->IsRegistered(i)) return false;
  bool any = false;
  for (CMidiInstrument* i : m_instruments) {
    any = any || i->NeedsAllocation();
    i->SetNeedsAllocation(false);
  }
  if (!any) return true;
  SortInstruments();
  if (m_song && devices) return devices->AllocateChannels(m_song);
  return true;
}

void CMidiInstrumentList::SortInstruments() {
  auto before = [](CMidiInstrument* a, CMidiInstrument* b) {
    int32_t slotA = -1, slotB = -1;
    IScoreStaffPartner* sa = a->GetStaff(&slotA);
    IScoreStaffPartner* sb = b->GetStaff(&slotB);
    if (sa && !sb) return true;
    if (!sa && sb) return false;
    if (sa && sb) {
      if (sa == sb) return slotA < slotB;
      if (sa->GetPartIndex() != sb->GetPartIndex()) return sa->GetPartIndex() < sb->GetPartIndex();
      return sa->GetIndexInPart() < sb->GetIndexInPart();
    }
    if (a->GetPort() != b->GetPort()) return a->GetPort() < b->GetPort();
    return a->GetChannel() < b->GetChannel();
  };
  std::stable_sort(m_instruments.begin(), m_instruments.end(), before);
}

void CMidiInstrumentList::MarkAllForAllocation() {
  for (CMidiInstrument* i : m_instruments) i->SetNeedsAllocation(true);
}

void CMidiInstrumentList::DeleteIdleInstruments(CUndoTransaction* transaction) {
  if (!transaction) return;
  transaction->Begin(0);
  std::vector<CMidiInstrument*> copy = m_instruments;
  for (CMidiInstrument* i : copy)
    if (i->GetEventUseCount() == 0 && i != m_percussion) i->Delete(transaction);
  transaction->End();
}

void CMidiInstrumentList::ReadChannelStateFromTracks(int32_t tick) {
  if (!m_song) return;
  std::map<CMidiInstrument*, CMidiTrack*> trackOf;
  for (CMidiTrack* t = m_song->GetNextTrack(nullptr); t; t = m_song->GetNextTrack(t))
    for (const auto& [instrument, count] : t->GetInstrumentUses())
      if (count > 0) trackOf[instrument] = t;
  for (CMidiInstrument* i : m_instruments) {
    if (i->GetEventUseCount() <= 0) continue;
    auto it = trackOf.find(i);
    CMidiTrack* track = it == trackOf.end() ? nullptr : it->second;
    i->ReadPanFromTrack(track, tick);
    i->ReadVolumeFromTrack(track, tick);
    i->ReadProgramFromTrack(track, tick);
  }
}

void CMidiInstrumentList::SendSetupForUsed() {
  for (CMidiInstrument* i : m_instruments)
    if (i->GetEventUseCount() != 0) i->SendSetup();
}

void CMidiInstrumentList::SendSustainOffAll() {
  for (CMidiInstrument* i : m_instruments) i->SendSustainOff();
}

void CMidiInstrumentList::DeleteAll() {
  std::vector<CMidiInstrument*> all;
  all.swap(m_instruments);
  m_solo = nullptr;
  m_percussion = nullptr;
  for (CMidiInstrument* i : all) delete i;
}
