/*
 * Keeps the MIDI output ports with their 16 channel records each, the masks of enabled ports and
 * inputs, and the register of which instruments hold which channel. Port 0 is the mapper (device
 * -1) and port n is device n - 1; the same number is the index in m_outputs and the bit in the
 * masks. An instrument is acquired before its channel can be written: m_counts nests its
 * acquisitions, m_users lists the holders of each channel, and program 255 in a record marks the
 * channel free. A change goes into the record first, then to the instruments that hold the
 * channel, then to the document's views.
 */
#include "playback/MidiDeviceManager.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "base/PropertiesOwner.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "platform/Profile.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPlayer.h"
#include "playback/TimerBinding.h"

namespace {
CMidiDeviceManager* g_manager = nullptr;
// The hooks are function-local statics, created on first use and independent of any manager, so a
// dialog can be installed before a manager exists.
CMidiDeviceManager::DeviceDialogHook& DeviceHook() {
  static CMidiDeviceManager::DeviceDialogHook hook;
  return hook;
}
CMidiDeviceManager::InstrumentSettingsHook& InstrumentHook() {
  static CMidiDeviceManager::InstrumentSettingsHook hook;
  return hook;
}
constexpr uint32_t kSetModWheelVelocity = 1825;
constexpr const char* kSection = "Midi Devs";

// Splits a newline-separated list and drops empty names, so a trailing newline adds nothing:
// "A\n\nB\n" gives A and B.
std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}
}  // namespace

// Device -1 has bit 0, device 0 has bit 1 and device 30 has bit 31.
uint32_t PortMaskOfDevice(int32_t deviceId) {
  if (deviceId == -1) return 1;
  // Ports past bit 31 cannot be addressed: they have no bit.
  if (deviceId < -1 || deviceId + 1 > 31) return 0;
  return 1u << (deviceId + 1);
}

bool IsDeviceInMask(int32_t deviceId, uint32_t mask) {
  if (deviceId == -1) return mask & 1;
  return (PortMaskOfDevice(deviceId) & mask) != 0;
}

// ---- CMidiDeviceEntry ------------------------------------------------------------------------

CMidiDeviceEntry::CMidiDeviceEntry(int32_t deviceId) : m_banks(1), m_deviceId(deviceId) {
  // The mapper's capabilities are filled in by hand instead of being queried from the engine.
  if (deviceId == -1) {
    cant::midi::CopyCapsName(m_caps.name, "MIDI Mapper");
    m_caps.technology = 5;
    m_caps.voices = 16;
    m_caps.notes = 1;
    m_caps.channelMask = 0xFFFF;
    m_caps.support = 2;
  } else if (DllMidiOutGetDevCaps(static_cast<uint32_t>(deviceId), &m_caps, sizeof m_caps) != 0) {
    // A failed query leaves nothing half written. The entry itself stays in the list, because
    // dropping it would shift the index of every later port.
    m_caps = cant::midi::MidiOutCaps{};
  }
}

uint32_t CMidiDeviceEntry::GetPortMask() const { return PortMaskOfDevice(m_deviceId); }

bool CMidiDeviceEntry::IsDrumChannel(int32_t channel) const {
  if (channel < 0 || channel > 15) return false;
  // A bank number beyond the list falls back to bank 0. The mask then has one bit per channel; its
  // default 0x0200 makes channel 9 the drum channel.
  const size_t bank = m_channels[channel].bank < m_banks.size() ? m_channels[channel].bank : 0;
  if (m_banks.empty()) return channel == 9;
  return (m_banks[bank].percussionMask >> channel) & 1;
}

// The length is bounded by the array because a name that fills it may lack a terminating zero.
std::string CMidiDeviceEntry::GetName() const { return std::string(m_caps.name, strnlen(m_caps.name, sizeof m_caps.name)); }

void CMidiDeviceEntry::SendVolume() const {
  const int32_t port = GetPortNumber();
  DllMidiMessage(PackDllPortCommand(0x83, port, m_leftVolume), 0);
  DllMidiMessage(PackDllPortCommand(0x84, port, m_rightVolume), 0);
  // The louder side as a percentage: 0xFFFF gives 100 and 0x8000 gives 50. The product of at most
  // 6553500 fits in 32 bits.
  DllMidiMessage(PackDllPortCommand(0x85, port, std::max(m_leftVolume, m_rightVolume) * 100 / 0xFFFF), 0);
}

// The mapper must come first and the devices in ascending order, so that index and port number
// agree. The limit of 31 devices plus the mapper fills the 32 mask bits exactly.
std::vector<CMidiDeviceEntry> EnumerateMidiOutputs() {
  std::vector<CMidiDeviceEntry> outputs;
  outputs.emplace_back(-1);
  const uint32_t count = std::min<uint32_t>(DllMidiOutGetNumDevs(), 31);
  for (uint32_t id = 0; id < count; ++id) outputs.emplace_back(static_cast<int32_t>(id));
  return outputs;
}

// Inputs have no mapper entry, so here the index is the device id, while the mask bit is still the
// id plus 1.
std::vector<CMidiInputEntry> EnumerateMidiInputs() {
  std::vector<CMidiInputEntry> inputs;
  const uint32_t count = std::min<uint32_t>(DllMidiInGetNumDevs(), 31);
  for (uint32_t id = 0; id < count; ++id) inputs.push_back({static_cast<int32_t>(id), DllMidiInGetName(id)});
  return inputs;
}

// ---- CMidiDeviceManager ------------------------------------------------------------------------

CMidiDeviceManager::CMidiDeviceManager() {
  g_manager = this;
  SetMidiPlaybackServices(GetMidiPlaybackWindow(), this, &CreateMidiPlayer);
  // The lists come before the masks, because the stored choice is a list of names that has to be
  // looked up in them.
  m_outputs = EnumerateMidiOutputs();
  m_outputMask = ReadOutputMask();
  m_inputs = EnumerateMidiInputs();
  m_inputMask = ReadInputMask();
  if (m_outputMask == 0) m_outputMask = 1;
  DllEnableSound(m_outputMask);
}

CMidiDeviceManager::~CMidiDeviceManager() {
  m_outputs.clear();
  m_inputs.clear();
  // If a later manager has taken over the registration, destroying this one must not remove it.
  if (g_manager == this) {
    g_manager = nullptr;
    SetMidiPlaybackServices(GetMidiPlaybackWindow(), nullptr, &CreateMidiPlayer);
  }
}

CMidiDeviceManager* CMidiDeviceManager::Get() { return g_manager; }
void CMidiDeviceManager::SetDialogHooks(DeviceDialogHook devices, InstrumentSettingsHook instruments) {
  DeviceHook() = std::move(devices);
  InstrumentHook() = std::move(instruments);
}

void CMidiDeviceManager::SetInstrumentSettingsHook(InstrumentSettingsHook instruments) {
  InstrumentHook() = std::move(instruments);
}

void CMidiDeviceManager::SetDeviceDialogHook(DeviceDialogHook devices) { DeviceHook() = std::move(devices); }

// Devices are remembered by name, so the choice still holds when their numbers change. Stored
// names that are not present are ignored; if none is found, the mapper alone is enabled.
uint32_t CMidiDeviceManager::ReadOutputMask() const {
  std::string value = cant::GetProfileString(kSection, "OutDevNames", "");
  // With nothing stored, an output called "VST plugins" is preferred to the mapper if there is
  // one.
  if (value.empty())
    for (const auto& o : m_outputs)
      if (o.GetName() == "VST plugins") value = "VST plugins\n";
  uint32_t mask = 0;
  for (const std::string& name : SplitNames(value))
    for (const auto& o : m_outputs)
      if (o.GetName() == name) {
        mask |= o.GetPortMask();
        // Of several outputs with the same name only the first is enabled.
        break;
      }
  return mask ? mask : 1;
}

uint32_t CMidiDeviceManager::ReadInputMask() const {
  const std::string value = cant::GetProfileString(kSection, "InpDevNames", "");
  uint32_t mask = 0;
  for (const std::string& name : SplitNames(value))
    for (const auto& in : m_inputs)
      if (in.name == name) {
        mask |= in.deviceId < 31 ? 1u << (in.deviceId + 1) : 0;
        break;
      }
  // Bit 1 is device 0, so the first input is used when no stored name matches. Without any inputs
  // the mask stays 0.
  if (!mask && !m_inputs.empty()) mask = 2;
  return mask;
}

void CMidiDeviceManager::SetOutputMask(uint32_t mask) {
  // The output mask is kept non-zero, so at least the mapper's port is enabled.
  m_outputMask = mask ? mask : 1;
  DllEnableSound(m_outputMask);
}

void CMidiDeviceManager::SendOutputVolumes() const {
  for (const auto& o : m_outputs)
    if (o.IsInMask(m_outputMask)) o.SendVolume();
}

// Takes over the bank records only, matched by port number and not by position; volumes and
// channel records of the own entries stay as they are.
void CMidiDeviceManager::CopyChannelMaps(const std::vector<CMidiDeviceEntry>& entries) {
  for (const auto& e : entries)
    for (auto& mine : m_outputs)
      if (mine.GetPortNumber() == e.GetPortNumber()) mine.m_banks = e.m_banks;
}

int32_t CMidiDeviceManager::GetFirstOutputPort() const {
  // This test also guarantees that the loop ends. A mask of 6 gives port 1.
  if (m_outputMask == 0) return -1;
  int32_t port = 0;
  while (!((m_outputMask >> port) & 1)) ++port;
  return port;
}

bool CMidiDeviceManager::IsDrumChannel(int32_t port, int32_t channel) const {
  // For a port that is not in the list, the usual MIDI drum channel is assumed (9 counted from 0).
  if (port < 0 || static_cast<size_t>(port) >= m_outputs.size()) return channel == 9;
  return m_outputs[static_cast<size_t>(port)].IsDrumChannel(channel);
}

const CMidiChannelRecord* CMidiDeviceManager::GetChannelRecord(int32_t port, int32_t channel) const {
  if (port < 0 || static_cast<size_t>(port) >= m_outputs.size() || channel < 0 || channel > 15) return nullptr;
  return &m_outputs[static_cast<size_t>(port)].m_channels[channel];
}

uint32_t CMidiDeviceManager::GetChannelColor(int32_t channel) const {
  IPropertiesOwner* p = cant::GetAppProperties();
  // The double remainder brings negative channels into 0 to 15 as well: -1 becomes 15 and reads
  // setting 1299. Without application properties the colour is 0.
  return p ? p->GetPrefDword(1284 + static_cast<uint32_t>(((channel % 16) + 16) % 16)) : 0;
}

// The shell's commands: "&Instrument Settings..." and "Midi &Devices...".
void CMidiDeviceManager::ShowDeviceDialog() { EditInstrumentSettings(); }
bool CMidiDeviceManager::ShowPortDialog() { return RunDeviceDialog(); }
bool CMidiDeviceManager::HasInstrumentDialog() const { return static_cast<bool>(InstrumentHook()); }
bool CMidiDeviceManager::HasPortDialog() const { return static_cast<bool>(DeviceHook()); }

void CMidiDeviceManager::EditInstrumentSettings() {
  if (!InstrumentHook()) return;
  // The dialog works on a copy, so cancelling changes nothing. On OK only the bank records are
  // taken from it.
  std::vector<CMidiDeviceEntry> copy = m_outputs;
  if (InstrumentHook()(copy)) CopyChannelMaps(copy);
}

bool CMidiDeviceManager::RunDeviceDialog() {
  if (!DeviceHook()) return false;
  DeviceChoice choice;
  choice.outputs = m_outputs;
  choice.inputs = m_inputs;
  choice.outputMask = m_outputMask;
  choice.inputMask = m_inputMask;
  IPropertiesOwner* settings = cant::GetAppProperties();
  choice.modWheelVelocity = settings && settings->GetBool(kSetModWheelVelocity);
  if (!DeviceHook()(choice)) return false;
  return ApplyDeviceChoice(choice);
}

// The steps are not undone on failure: the wheel setting and both lists are already stored when
// playback or the thru stop fails, while the masks are still the old ones.
bool CMidiDeviceManager::ApplyDeviceChoice(const DeviceChoice& choice) {
  if (IPropertiesOwner* settings = cant::GetAppProperties()) settings->SetBool(kSetModWheelVelocity, choice.modWheelVelocity);
  m_inputs = choice.inputs;
  m_outputs = choice.outputs;
  if (!CMidiPlayback::Get(true)) return false;
  // Thru is stopped while the ports change; when it cannot be, the masks stay.
  if (!DllStopEcho() && IsTimerDllLoaded()) return false;
  CopyChannelMaps(choice.outputs);
  SetOutputMask(choice.outputMask);
  m_inputMask = choice.inputMask;
  // The echo takes its ports as arguments, so it is started again only after both masks are in
  // place, and only if thru is on.
  if (::IsThruOn() && IsTimerDllLoaded() && !DllStartEcho(m_inputMask, m_outputMask)) return false;
  return true;
}

// The leading :: selects the free function; without it the member would call itself.
bool CMidiDeviceManager::IsThruOn() const { return ::IsThruOn(); }
void CMidiDeviceManager::SetThruOn(bool on) {
  if (IPropertiesOwner* p = cant::GetAppProperties()) p->SetBool(1429, on);
}

// ---- Acquisition -----------------------------------------------------------------------------

bool CMidiDeviceManager::IsAcquired(const CMidiInstrument* instrument) const {
  return instrument && m_counts.count(instrument) != 0;
}

CMidiChannelRecord* CMidiDeviceManager::RecordOf(const CMidiInstrument* instrument) {
  const int32_t port = instrument->GetPort(), channel = instrument->GetChannel();
  if (port < 0 || static_cast<size_t>(port) >= m_outputs.size() || channel < 0 || channel > 15) return nullptr;
  return &m_outputs[static_cast<size_t>(port)].m_channels[channel];
}

// Binds an instrument to a given channel without asking whether it is free. With a null instrument
// it only marks the channel free.
bool CMidiDeviceManager::AcquireAt(int32_t port, int32_t channel, CMidiInstrument* instrument) {
  if (!instrument) {
    if (port >= 0 && static_cast<size_t>(port) < m_outputs.size() && channel >= 0 && channel < 16)
      m_outputs[static_cast<size_t>(port)].m_channels[channel].program = 255;
    return true;
  }
  // The position has to be set first, because RecordOf finds the record through the instrument's
  // own port and channel.
  instrument->SetPort(port);
  instrument->SetChannel(channel);
  if (CMidiChannelRecord* r = RecordOf(instrument)) {
    // Masking to 7 bits keeps a real program within 0 to 127, so it cannot be mistaken for the
    // free marker 255.
    r->program = static_cast<uint8_t>(instrument->GetCurrentProgram() & 0x7F);
    r->transpose = static_cast<int8_t>(instrument->GetTranspose());
    r->pan = instrument->GetPan();
    r->volume = instrument->GetVolume();
  }
  // Starts the count afresh, so callers check first that the instrument is not yet acquired. A
  // second call would lose the count and leave two entries in m_users.
  m_counts[instrument] = 1;
  m_users.emplace(Key{port, channel}, instrument);
  instrument->SendSetup();
  return true;
}

// Calls nest: an instrument that is already held only has its count raised, and each call needs
// its own Release.
void CMidiDeviceManager::Acquire(CMidiInstrument* instrument) {
  if (!instrument) return;
  if (auto it = m_counts.find(instrument); it != m_counts.end()) {
    ++it->second;
    return;
  }
  // A locked instrument keeps its place even if another one holds that channel; m_users allows
  // several holders.
  if (instrument->IsLocked()) {
    AcquireAt(instrument->GetPort(), instrument->GetChannel(), instrument);
    return;
  }
  // The channel the song's allocation gave the instrument, while it is free: a note sounded
  // in preview (a note entered in the score) leaves the staff where it plays. Moved to
  // another channel, the instrument would play there with another staff after the preview.
  const int32_t ownPort = instrument->GetPort(), ownChannel = instrument->GetChannel();
  // The range tests guard the shift and the unchecked indexing that follow them.
  if (ownPort >= 0 && static_cast<size_t>(ownPort) < std::min<size_t>(m_outputs.size(), 32) &&
      ((m_outputMask >> ownPort) & 1) && ownChannel >= 0 && ownChannel < 16 &&
      IsOfKind(ownPort, ownChannel, instrument->IsPercussion()) &&
      m_outputs[static_cast<size_t>(ownPort)].m_channels[ownChannel].program == 255) {
    AcquireAt(ownPort, ownChannel, instrument);
    return;
  }
  int32_t port = 0, channel = 0;
  // With every channel taken, the instrument shares port 0, channel 0 with whoever is there.
  if (!FindFreeChannel(instrument->IsPercussion(), port, channel)) port = channel = 0;
  AcquireAt(port, channel, instrument);
}

bool CMidiDeviceManager::AcquireAll(CMidi* midi) {
  CMidiInstrumentList* list = midi ? midi->GetInstrumentList() : nullptr;
  if (!list) return false;
  bool ok = midi->ValidateInstrumentChannels();
  // Instruments already held are skipped, so their counts do not rise. AcquireAt stands before "&&
  // ok" so that it still runs for the rest after an earlier failure.
  for (CMidiInstrument* instrument : list->GetInstruments())
    if (instrument->GetEventUseCount() > 0 && !IsAcquired(instrument))
      ok = AcquireAt(instrument->GetPort(), instrument->GetChannel(), instrument) && ok;
  return ok;
}

void CMidiDeviceManager::Release(CMidiInstrument* instrument) {
  auto it = m_counts.find(instrument);
  if (it == m_counts.end()) return;
  if (--it->second > 0) return;
  m_counts.erase(it);
  Key key{-1, -1};
  // m_users is sorted by channel, so an instrument has to be searched for linearly. The place to
  // free is taken from this entry, which records where the instrument was registered.
  for (auto u = m_users.begin(); u != m_users.end(); ++u)
    if (u->second == instrument) {
      key = u->first;
      m_users.erase(u);
      break;
    }
  // The channel becomes free only when its last holder has gone: if two instruments share it, the
  // first release leaves the record alone. The key stays -1, -1 when no entry was found, and
  // nothing is freed.
  if (key.first >= 0 && m_users.count(key) == 0 && static_cast<size_t>(key.first) < m_outputs.size() &&
      key.second >= 0 && key.second < 16)
    m_outputs[static_cast<size_t>(key.first)].m_channels[key.second].program = 255;
}

void CMidiDeviceManager::ReleaseAll(CMidi* midi) {
  CMidiInstrumentList* list = midi ? midi->GetInstrumentList() : nullptr;
  if (!list) return;
  // Gives back one acquisition per instrument; one that was acquired twice remains held.
  for (CMidiInstrument* instrument : list->GetInstruments()) Release(instrument);
}

void CMidiDeviceManager::Notify(const CMidiInstrument* instrument, int32_t code) const {
  CMidi* midi = instrument ? instrument->GetCMidi() : nullptr;
  if (IMidiDocument* document = midi ? midi->GetDocument() : nullptr) document->UpdateMidiViews(nullptr, code, nullptr);
}

// Common path of the channel setters. Instruments that are null, not acquired or outside the port
// list are passed over. The holders re-read the record before the views are told, otherwise the
// views could draw old values.
template <class F>
void CMidiDeviceManager::WriteChannel(const CMidiInstrument* instrument, int32_t code, F write) {
  if (!IsAcquired(instrument)) return;
  CMidiChannelRecord* r = RecordOf(instrument);
  if (!r) return;
  write(*r);
  RefreshChannelUsers(instrument->GetPort(), instrument->GetChannel());
  Notify(instrument, code);
}

void CMidiDeviceManager::SetChannelVolume(int32_t value, CMidiInstrument* instrument) {
  WriteChannel(instrument, 15, [value](CMidiChannelRecord& r) { r.volume = value; });
}
void CMidiDeviceManager::SetChannelPan(int32_t value, CMidiInstrument* instrument) {
  WriteChannel(instrument, 16, [value](CMidiChannelRecord& r) { r.pan = value; });
}
void CMidiDeviceManager::SetChannelTranspose(int32_t value, CMidiInstrument* instrument) {
  WriteChannel(instrument, 17, [value](CMidiChannelRecord& r) { r.transpose = static_cast<int8_t>(value); });
}
void CMidiDeviceManager::SetChannelProgram(int32_t value, CMidiInstrument* instrument) {
  if (!instrument) return;
  // Without a held channel there is no record to write. The program is part of the key by which
  // melodic instruments may share channels, so the song's allocation is computed again instead.
  if (!IsAcquired(instrument)) {
    if (CMidi* midi = instrument->GetCMidi()) AllocateChannels(midi);
    Notify(instrument, 18);
    return;
  }
  WriteChannel(instrument, 18, [value](CMidiChannelRecord& r) { r.program = static_cast<uint8_t>(value); });
}

void CMidiDeviceManager::SetRecordPan(const CMidiInstrument* instrument, int32_t pan) {
  SetChannelPan(pan, const_cast<CMidiInstrument*>(instrument));
}
void CMidiDeviceManager::SetRecordVolume(const CMidiInstrument* instrument, int32_t volume) {
  SetChannelVolume(volume, const_cast<CMidiInstrument*>(instrument));
}
void CMidiDeviceManager::SetRecordProgram(const CMidiInstrument* instrument, int32_t program) {
  SetChannelProgram(program, const_cast<CMidiInstrument*>(instrument));
}
void CMidiDeviceManager::SetRecordTranspose(const CMidiInstrument* instrument, int32_t transpose) {
  // The instrument's own transpose goes into the record, so callers change the instrument before
  // calling this. The argument counts only for a null instrument, which the setter then ignores.
  SetChannelTranspose(instrument ? instrument->GetTranspose() : transpose, const_cast<CMidiInstrument*>(instrument));
}

// On false the four results are left untouched, so callers must not read them without having set
// them.
bool CMidiDeviceManager::GetRecord(const CMidiInstrument* instrument, int32_t& program, int32_t& volume, int32_t& pan,
                                   int32_t& transpose) const {
  if (!IsAcquired(instrument)) return false;
  const CMidiChannelRecord* r = GetChannelRecord(instrument->GetPort(), instrument->GetChannel());
  if (!r) return false;
  program = r->program;
  volume = r->volume;
  pan = r->pan;
  transpose = r->transpose;
  return true;
}

void CMidiDeviceManager::RefreshChannelUsers(int32_t port, int32_t channel) {
  auto range = m_users.equal_range(Key{port, channel});
  // The holders are copied first, so no iterator into m_users is in use while instruments run
  // their own code.
  std::vector<CMidiInstrument*> users;
  for (auto it = range.first; it != range.second; ++it) users.push_back(it->second);
  for (CMidiInstrument* u : users) u->ReadChannelState();
}

bool CMidiDeviceManager::MoveInstrument(CMidiInstrument* instrument, int32_t port, int32_t channel) {
  if (!instrument || port < 0 || static_cast<size_t>(port) >= m_outputs.size() || channel < 0 || channel > 15)
    return false;
  const bool acquired = IsAcquired(instrument);
  if (acquired) {
    const uint32_t from = PackPortChannel(instrument->GetPort(), instrument->GetChannel());
    const uint32_t to = PackPortChannel(port, channel);
    // The engine is told of the move, and the notes are stopped, while the instrument still
    // carries its old port and channel.
    if (from != to) DllMidiMessage(PackDllCommand12x12(0x9C, static_cast<int32_t>(from), static_cast<int32_t>(to)), 0);
    instrument->SendAllNotesOff();
    // The entry's key is the channel, so moving means removing it and adding it under the new key;
    // m_counts is keyed by instrument and needs no change.
    for (auto it = m_users.begin(); it != m_users.end(); ++it)
      if (it->second == instrument) {
        m_users.erase(it);
        break;
      }
    m_users.emplace(Key{port, channel}, instrument);
  }
  // The target channel decides whether the instrument is percussion, so moving to a drum channel
  // turns a melodic instrument into a drum one and the reverse.
  instrument->SetPercussion(m_outputs[static_cast<size_t>(port)].IsDrumChannel(channel));
  instrument->SetPort(port);
  instrument->SetChannel(channel);
  // Sent after the new position is set, and only for an instrument that holds a channel.
  if (acquired) instrument->SendSetup();
  return true;
}

void InstallPlaybackServices() {
  SetMidiPlaybackServices(GetMidiPlaybackWindow(), GetMidiDeviceManagerService(), &CreateMidiPlayer);
}
