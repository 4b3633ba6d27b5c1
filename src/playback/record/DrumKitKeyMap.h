#pragma once
// The computer-keyboard drum map: keys of the computer keyboard play percussion notes, either
// at once on the first percussion channel (trying sounds in the virtual drum kit dialog) or
// as drum-kit commands to the engine, which the recorder takes in (recording from the keys).
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "midi/model/ModelSeams.h"

class CMidiDeviceEntry;

// Key code: the Windows virtual-key code in bits 0..13, 0x4000 with Shift, 0x8000 with Ctrl.
constexpr uint16_t kDrumKeyShift = 0x4000;
constexpr uint16_t kDrumKeyCtrl = 0x8000;
constexpr uint16_t kDrumKeyVirtualMask = 0x3FFF;
constexpr uint32_t kFirstDrumKeySetting = 1301;  // 1301 + note, notes 0..127
constexpr int32_t kDrumKeyVelocity = 85;
constexpr uint16_t kVirtualKeySpace = 0x20;

uint16_t MakeDrumKeyCode(uint16_t virtualKey, bool shift, bool ctrl);
// The key code that plays `note` by default, 0 for none.
uint16_t DefaultDrumKey(int32_t note);
// The Windows virtual-key code of a Qt key (US layout; shifted symbols give the key they
// are on), 0 for keys without one.
uint16_t VirtualKeyOfQtKey(int qtKey);

// One key message as the keyboard reports it.
struct DrumKeyMessage {
  enum class Kind { KeyDown, KeyUp, Other };
  Kind kind = Kind::Other;
  uint16_t virtualKey = 0;
  bool shift = false;
  bool ctrl = false;
  bool autoRepeat = false;  // a repeat of a key that is held (the previous-key-state flag)
};

class CVDrumKitKeyMap : public IKeyboardNoteMap {
 public:
  CVDrumKitKeyMap();
  ~CVDrumKitKeyMap() override;
  CVDrumKitKeyMap(const CVDrumKitKeyMap&) = delete;
  CVDrumKitKeyMap& operator=(const CVDrumKitKeyMap&) = delete;

  // The living map, null when none exists.
  static CVDrumKitKeyMap* Current();

  // Preview mode (false) sounds the notes at once; recording mode hands them to the
  // recorder. The output port is the first enabled one at this moment.
  void Enable(bool recording);
  void Disable() { m_enabled = false; }
  bool IsEnabled() const { return m_enabled; }
  bool IsRecordingMode() const { return m_recording; }

  void LoadFromSettings();
  void SaveToSettings() const;
  void ResetToDefaults();
  // The assignments as (key code, note) pairs, in key order; and replacing them (the dialog's
  // list box).
  std::vector<std::pair<uint16_t, uint8_t>> GetEntries() const;
  void SetEntries(const std::vector<std::pair<uint16_t, uint8_t>>& entries);
  // The note of a key code, -1 for none.
  int32_t NoteOfKey(uint16_t key) const;

  // Offered every key message of the program: true when the map took it (recording mode
  // takes every key but the space bar, which stays with play/pause).
  bool FilterMessage(const DrumKeyMessage& message);
  void OnKeyDown(const DrumKeyMessage& message);
  void OnKeyUp(const DrumKeyMessage& message);

 private:
  void SendNote(uint16_t key, bool on);

  bool m_enabled = false;
  bool m_recording = false;
  int32_t m_outputPort = -1;  // index of the output entry, -1 = none
  std::unordered_map<uint16_t, uint8_t> m_keys;
};

// Where the recorder finds the map (the application makes it on first use); null answers
// are allowed.
void SetDrumKitKeyMapSource(std::function<CVDrumKitKeyMap*()> source);
CVDrumKitKeyMap* GetDrumKitKeyMap();
