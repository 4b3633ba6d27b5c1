#pragma once
// The MIDI output ports and input devices, which of them are enabled, the state of the 16
// channels of every output port, and the allocation of the song's instruments to them.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "midi/model/ModelSeams.h"
#include "platform/midi/EngineTypes.h"

class CMidi;
class CMidiInstrument;

struct CMidiBankRecord {
  int32_t instrumentNameSet = 0;
  int32_t drumNameSet = 6;
  uint16_t percussionMask = 0x0200;
};

struct CMidiChannelRecord {
  uint16_t bank = 0;
  uint8_t program = 255;
  int32_t volume = 100;
  int32_t pan = 64;
  int8_t transpose = 0;
};

class CMidiDeviceEntry {
 public:
  explicit CMidiDeviceEntry(int32_t deviceId);
  int32_t GetDeviceId() const { return m_deviceId; }
  int32_t GetPortNumber() const { return m_deviceId + 1; }
  uint32_t GetPortMask() const;
  bool IsInMask(uint32_t mask) const { return (mask & GetPortMask()) != 0; }
  bool IsDrumChannel(int32_t channel) const;
  std::string GetName() const;
  void SendVolume() const;

  cant::midi::MidiOutCaps m_caps;
  uint32_t m_leftVolume = 0xFFFF;
  uint32_t m_rightVolume = 0xFFFF;
  std::vector<CMidiBankRecord> m_banks;
  CMidiChannelRecord m_channels[16];

 private:
  int32_t m_deviceId;
};

struct CMidiInputEntry {
  int32_t deviceId = 0;
  std::string name;
};

uint32_t PortMaskOfDevice(int32_t deviceId);
bool IsDeviceInMask(int32_t deviceId, uint32_t mask);
std::vector<CMidiDeviceEntry> EnumerateMidiOutputs();
std::vector<CMidiInputEntry> EnumerateMidiInputs();

class CMidiDeviceManager : public IMidiDeviceManager {
 public:
  CMidiDeviceManager();
  ~CMidiDeviceManager() override;
  static CMidiDeviceManager* Get();

  // IMidiDeviceManager.
  int32_t GetFirstOutputPort() const override;
  bool IsDrumChannel(int32_t port, int32_t channel) const override;
  bool IsRegistered(const CMidiInstrument* instrument) const override { return IsAcquired(instrument); }
  bool AllocateChannels(CMidi* song) override;
  void SetRecordPan(const CMidiInstrument* instrument, int32_t pan) override;
  void SetRecordVolume(const CMidiInstrument* instrument, int32_t volume) override;
  void SetRecordProgram(const CMidiInstrument* instrument, int32_t program) override;
  void SetRecordTranspose(const CMidiInstrument* instrument, int32_t transpose) override;
  bool GetRecord(const CMidiInstrument* instrument, int32_t& program, int32_t& volume, int32_t& pan,
                 int32_t& transpose) const override;
  uint32_t GetChannelColor(int32_t channel) const override;
  void ShowDeviceDialog() override;
  bool ShowPortDialog() override;
  // True while the dialog hooks are installed.
  bool HasInstrumentDialog() const override;
  bool HasPortDialog() const override;
  bool IsThruOn() const override;
  void SetThruOn(bool on) override;

  // Lists and masks.
  const std::vector<CMidiDeviceEntry>& GetOutputs() const { return m_outputs; }
  std::vector<CMidiDeviceEntry>& Outputs() { return m_outputs; }
  const std::vector<CMidiInputEntry>& GetInputs() const { return m_inputs; }
  uint32_t GetOutputMask() const { return m_outputMask; }
  uint32_t GetInputMask() const { return m_inputMask; }
  void SetOutputMask(uint32_t mask);
  void SetInputMask(uint32_t mask) { m_inputMask = mask; }
  uint32_t ReadOutputMask() const;
  uint32_t ReadInputMask() const;
  void SendOutputVolumes() const;
  void CopyChannelMaps(const std::vector<CMidiDeviceEntry>& entries);
  const CMidiChannelRecord* GetChannelRecord(int32_t port, int32_t channel) const;

  // Acquisition.
  bool IsAcquired(const CMidiInstrument* instrument) const;
  bool AcquireAt(int32_t port, int32_t channel, CMidiInstrument* instrument);
  void Acquire(CMidiInstrument* instrument);
  bool AcquireAll(CMidi* midi);
  void Release(CMidiInstrument* instrument);
  void ReleaseAll(CMidi* midi);
  void SetChannelVolume(int32_t value, CMidiInstrument* instrument);
  void SetChannelPan(int32_t value, CMidiInstrument* instrument);
  void SetChannelTranspose(int32_t value, CMidiInstrument* instrument);
  void SetChannelProgram(int32_t value, CMidiInstrument* instrument);
  void RefreshChannelUsers(int32_t port, int32_t channel);
  bool MoveInstrument(CMidiInstrument* instrument, int32_t port, int32_t channel);

  // Channel search over the enabled ports.
  using Key = std::pair<int32_t, int32_t>;  // port, channel
  using Table = std::multimap<Key, CMidiInstrument*>;
  std::pair<int32_t, int32_t> CountChannels() const;
  bool FindFirstChannelOfKind(bool percussion, int32_t& port, int32_t& channel) const;
  bool FindNextChannelOfKind(int32_t& port, int32_t& channel, bool percussion) const;
  bool FindFirstFreeChannel(int32_t& port, int32_t& channel, bool percussion, const Table& table) const;
  bool FindNextFreeChannel(int32_t& port, int32_t& channel, bool percussion, const Table& table) const;
  bool FindFreeChannel(bool percussion, int32_t& port, int32_t& channel) const;

  // What the device dialog edits: copies of the lists (bank records, volumes and channel
  // records travel along), the enabled masks and the modulation-wheel choice (setting 1825).
  struct DeviceChoice {
    std::vector<CMidiDeviceEntry> outputs;
    std::vector<CMidiInputEntry> inputs;
    uint32_t outputMask = 1;
    uint32_t inputMask = 0;
    bool modWheelVelocity = false;
  };
  // The device dialog (menu "Midi &Devices..."): the dialog edits the choice, then it is
  // applied. False when cancelled or when MIDI thru could not be switched.
  bool RunDeviceDialog();
  bool ApplyDeviceChoice(const DeviceChoice& choice);
  // The instrument settings dialog: edits the outputs' bank records.
  void EditInstrumentSettings();

  // Filled by the device dialog (CMidiDeviceDlg) and the instrument settings dialog of the
  // MIDI dialogs: each runs modally on the given copy and answers true for OK.
  using DeviceDialogHook = std::function<bool(DeviceChoice& choice)>;
  using InstrumentSettingsHook = std::function<bool(std::vector<CMidiDeviceEntry>& outputs)>;
  static void SetDialogHooks(DeviceDialogHook devices, InstrumentSettingsHook instruments);
  // The instrument settings alone (the devices' dialog stays as it is).
  static void SetInstrumentSettingsHook(InstrumentSettingsHook instruments);
  // The devices' dialog alone (the instrument settings stay as they are).
  static void SetDeviceDialogHook(DeviceDialogHook devices);

 private:
  enum class Kind { Melodic, Percussion };
  bool IsOfKind(int32_t port, int32_t channel, bool percussion) const;
  bool Search(int32_t& port, int32_t& channel, bool percussion, const Table* table, bool fromStart) const;
  Table BuildLockedTable(CMidi* midi, bool percussion);
  bool AssignEach(CMidi* midi, bool percussion, bool notesFirst);
  bool AssignDrumSingle(CMidi* midi);
  bool AssignMelodicShared(CMidi* midi);
  // The melodic then the percussion strategy that the counts of used and sounding
  // instruments choose.
  bool AssignAll(CMidi* midi);
  void Notify(const CMidiInstrument* instrument, int32_t code) const;
  CMidiChannelRecord* RecordOf(const CMidiInstrument* instrument);
  template <class F>
  void WriteChannel(const CMidiInstrument* instrument, int32_t code, F write);

  std::vector<CMidiDeviceEntry> m_outputs;
  uint32_t m_outputMask = 1;
  std::vector<CMidiInputEntry> m_inputs;
  uint32_t m_inputMask = 0;
  std::map<const CMidiInstrument*, int32_t> m_counts;
  std::multimap<Key, CMidiInstrument*> m_users;
};

// Installs the playback services: the player factory of the MIDI model, the factories of
// the application shell and the message handler of the engine binding.
void InstallPlaybackServices();
