/*
 * Turns computer keys into percussion notes for the playback engine. A Qt key becomes a
 * virtual-key code, MakeDrumKeyCode adds the modifier bits, and m_keys gives the note that
 * SendNote packs into an engine message. Enable must come first: it picks the mode and fixes the
 * output port, and until then key messages are ignored. In recording mode keys arrive through
 * FilterMessage; in preview mode it refuses them, so the caller uses OnKeyDown and OnKeyUp
 * directly. Assignments live in the application settings, one value per note, and reach them only
 * through SaveToSettings.
 */
#include "playback/record/DrumKitKeyMap.h"

#include <Qt>
#include <algorithm>
#include <array>

#include "base/PropertiesOwner.h"
#include "playback/MidiDeviceManager.h"
#include "playback/TimerBinding.h"

namespace {

// Not owned: the constructor sets it and the destructor clears it, so the latest map made is the
// current one.
CVDrumKitKeyMap* g_current = nullptr;
std::function<CVDrumKitKeyMap*()> g_source;

// The key is a code without modifier bits, so a default answers only when neither Shift nor Ctrl
// is held.
struct DefaultKey {
  int32_t note;
  uint16_t key;
};
// The US-layout virtual keys of z x c v a n m s , d j h b g f k.
constexpr std::array<DefaultKey, 16> kDefaults = {{{35, 'Z'},
                                                   {36, 'X'},
                                                   {38, 'C'},
                                                   {40, 'V'},
                                                   {41, 'A'},
                                                   {42, 'N'},
                                                   {44, 'M'},
                                                   {45, 'S'},
                                                   {46, 0xBC},
                                                   {48, 'D'},
                                                   {49, 'J'},
                                                   {51, 'H'},
                                                   {54, 'B'},
                                                   {63, 'G'},
                                                   {64, 'F'},
                                                   {81, 'K'}}};

// Shifted symbols need rows of their own because Qt reports the symbol typed, not the key: Shift+1
// arrives as Key_Exclam and must still give '1'.
struct QtToVirtual {
  int qt;
  uint16_t vk;
};
// Keys whose Qt code differs from the virtual key; letters, digits and the space bar share
// their codes.
constexpr QtToVirtual kQtKeys[] = {
    {Qt::Key_Comma, 0xBC},      {Qt::Key_Less, 0xBC},         {Qt::Key_Period, 0xBE},     {Qt::Key_Greater, 0xBE},
    {Qt::Key_Minus, 0xBD},      {Qt::Key_Underscore, 0xBD},   {Qt::Key_Equal, 0xBB},      {Qt::Key_Plus, 0xBB},
    {Qt::Key_Semicolon, 0xBA},  {Qt::Key_Colon, 0xBA},        {Qt::Key_Slash, 0xBF},      {Qt::Key_Question, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0},  {Qt::Key_AsciiTilde, 0xC0},   {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_BraceLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC},  {Qt::Key_Bar, 0xDC},          {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD},
    {Qt::Key_Apostrophe, 0xDE}, {Qt::Key_QuoteDbl, 0xDE},     {Qt::Key_Exclam, '1'},      {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'},  {Qt::Key_Dollar, '4'},        {Qt::Key_Percent, '5'},     {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},   {Qt::Key_Asterisk, '8'},      {Qt::Key_ParenLeft, '9'},   {Qt::Key_ParenRight, '0'},
    {Qt::Key_Backspace, 0x08},  {Qt::Key_Tab, 0x09},          {Qt::Key_Backtab, 0x09},    {Qt::Key_Return, 0x0D},
    {Qt::Key_Enter, 0x0D},      {Qt::Key_Shift, 0x10},        {Qt::Key_Control, 0x11},    {Qt::Key_Alt, 0x12},
    {Qt::Key_Pause, 0x13},      {Qt::Key_CapsLock, 0x14},     {Qt::Key_Escape, 0x1B},     {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22},   {Qt::Key_End, 0x23},          {Qt::Key_Home, 0x24},       {Qt::Key_Left, 0x25},
    {Qt::Key_Up, 0x26},         {Qt::Key_Right, 0x27},        {Qt::Key_Down, 0x28},       {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},
};

}  // namespace

// The mask keeps the virtual key out of the two modifier bits. For example Z (0x5A) gives 0x5A
// alone, 0x405A with Shift, 0x805A with Ctrl and 0xC05A with both, four codes that can play
// different notes.
uint16_t MakeDrumKeyCode(uint16_t virtualKey, bool shift, bool ctrl) {
  return static_cast<uint16_t>((virtualKey & kDrumKeyVirtualMask) | (shift ? kDrumKeyShift : 0) |
                               (ctrl ? kDrumKeyCtrl : 0));
}

uint16_t DefaultDrumKey(int32_t note) {
  for (const DefaultKey& d : kDefaults)
    if (d.note == note) return d.key;
  return 0;
}

uint16_t VirtualKeyOfQtKey(int qtKey) {
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) ||
      qtKey == Qt::Key_Space)
    return static_cast<uint16_t>(qtKey);
  // Both code ranges are contiguous, so an offset is enough: F5 gives 0x70 + 4 = 0x74.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return static_cast<uint16_t>(0x70 + (qtKey - Qt::Key_F1));
  for (const QtToVirtual& k : kQtKeys)
    if (k.qt == qtKey) return k.vk;
  return 0;
}

CVDrumKitKeyMap::CVDrumKitKeyMap() {
  g_current = this;
  LoadFromSettings();
}

// A newer map may have taken over g_current, and destroying an older one must not clear it.
CVDrumKitKeyMap::~CVDrumKitKeyMap() {
  if (g_current == this) g_current = nullptr;
  m_enabled = false;
}

CVDrumKitKeyMap* CVDrumKitKeyMap::Current() { return g_current; }

void CVDrumKitKeyMap::Enable(bool recording) {
  m_enabled = true;
  m_recording = recording;
  // The port is looked up only here, so a later change of the outputs takes effect at the next
  // Enable. Without a device manager it stays -1 and SendNote passes an empty port mask.
  const CMidiDeviceManager* devices = CMidiDeviceManager::Get();
  m_outputPort = devices ? devices->GetFirstOutputPort() : -1;
}

// Leaves the map empty when there are no settings. A stored 0 means the note has no key; if two
// notes store the same key, the higher note wins because it is read last.
void CVDrumKitKeyMap::LoadFromSettings() {
  m_keys.clear();
  const IPropertiesOwner* settings = cant::GetAppProperties();
  if (!settings) return;
  for (int32_t note = 0; note < 128; ++note) {
    const auto key = static_cast<uint16_t>(settings->GetDword(kFirstDrumKeySetting + static_cast<uint32_t>(note)));
    if (key != 0) m_keys[key] = static_cast<uint8_t>(note);
  }
}

void CVDrumKitKeyMap::SaveToSettings() const {
  IPropertiesOwner* settings = cant::GetAppProperties();
  if (!settings) return;
  // Clears all 128 values first, since a note that has lost its key is absent from m_keys and its
  // old key would return at the next load.
  for (uint32_t note = 0; note < 128; ++note) settings->SetDword(kFirstDrumKeySetting + note, 0);
  for (const auto& [key, note] : m_keys) settings->SetDword(kFirstDrumKeySetting + note, key);
}

void CVDrumKitKeyMap::ResetToDefaults() {
  m_keys.clear();
  for (int32_t note = 0; note < 128; ++note)
    if (const uint16_t key = DefaultDrumKey(note)) m_keys[key] = static_cast<uint8_t>(note);
}

std::vector<std::pair<uint16_t, uint8_t>> CVDrumKitKeyMap::GetEntries() const {
  std::vector<std::pair<uint16_t, uint8_t>> entries(m_keys.begin(), m_keys.end());
  // The hash map has no order of its own. Pairs compare by key code first, so plain keys come
  // before those with Shift (from 0x4000) and those with Ctrl (from 0x8000).
  std::sort(entries.begin(), entries.end());
  return entries;
}

void CVDrumKitKeyMap::SetEntries(const std::vector<std::pair<uint16_t, uint8_t>>& entries) {
  m_keys.clear();
  // A key listed twice keeps its last note. The mask holds notes within 0..127, so 130 would
  // become 2.
  for (const auto& [key, note] : entries) m_keys[key] = static_cast<uint8_t>(note & 0x7F);
}

// The answer for an unknown key is -1 and not 0, because 0 is a valid note.
int32_t CVDrumKitKeyMap::NoteOfKey(uint16_t key) const {
  const auto it = m_keys.find(key);
  return it == m_keys.end() ? -1 : it->second;
}

// In recording mode a key press or release is taken even when no note is assigned to it or it is a
// repeat; SendNote or OnKeyDown then drops it silently.
bool CVDrumKitKeyMap::FilterMessage(const DrumKeyMessage& message) {
  if (!m_enabled || !m_recording || message.virtualKey == kVirtualKeySpace) return false;
  switch (message.kind) {
    case DrumKeyMessage::Kind::KeyDown:
      OnKeyDown(message);
      return true;
    case DrumKeyMessage::Kind::KeyUp:
      OnKeyUp(message);
      return true;
    case DrumKeyMessage::Kind::Other:
      break;
  }
  return false;
}

void CVDrumKitKeyMap::OnKeyDown(const DrumKeyMessage& message) {
  // A held key sounds once: its repeats must not send further note-ons before the release.
  if (!m_enabled || message.autoRepeat) return;
  SendNote(MakeDrumKeyCode(message.virtualKey, message.shift, message.ctrl), true);
}

void CVDrumKitKeyMap::OnKeyUp(const DrumKeyMessage& message) {
  if (!m_enabled) return;
  SendNote(MakeDrumKeyCode(message.virtualKey, message.shift, message.ctrl), false);
}

void CVDrumKitKeyMap::SendNote(uint16_t key, bool on) {
  const int32_t note = NoteOfKey(key);
  if (note < 0) return;
  // A MIDI short message: status in the low byte, then note, then velocity. Note 36 pressed gives
  // 0x552490, as velocity 85 is 0x55; a release differs only in its status, 0x80.
  const uint32_t shortMessage =
      (on ? 0x90u : 0x80u) | static_cast<uint32_t>(note) << 8 | static_cast<uint32_t>(kDrumKeyVelocity) << 16;
  const CMidiDeviceManager* devices = CMidiDeviceManager::Get();
  uint32_t message = 0;
  if (m_recording) {
    // Forces the channel nibble to 9, the General MIDI percussion channel, so 0x552490 becomes
    // 0x552499. The command code then fills the top byte.
    message = PackDllMessage(cant::midi::kCmdDrumKit, (shortMessage & ~0x06u) | 0x09u);
  } else {
    // Preview needs a real percussion channel and sends nothing without one. The port goes in the
    // top byte and the channel in the low nibble: port 1, channel 9 turns 0x552490 into
    // 0x01552499.
    int32_t port = 0;
    int32_t channel = 0;
    if (!devices || !devices->FindFirstChannelOfKind(true, port, channel)) return;
    message = (shortMessage & 0xFFFFF0u) | static_cast<uint32_t>(port) << 24 | static_cast<uint32_t>(channel);
  }
  uint32_t portBit = 0;
  // The index dates from Enable and the output list may be shorter by now, so it is checked again;
  // a port that is gone leaves the mask 0.
  if (devices && m_outputPort >= 0 && static_cast<size_t>(m_outputPort) < devices->GetOutputs().size())
    portBit = devices->GetOutputs()[static_cast<size_t>(m_outputPort)].GetPortMask();
  DllMidiMessage(message, static_cast<int32_t>(portBit));
}

void SetDrumKitKeyMapSource(std::function<CVDrumKitKeyMap*()> source) { g_source = std::move(source); }

// A living map takes precedence, so the source is asked only when there is none. Callers must
// accept null.
CVDrumKitKeyMap* GetDrumKitKeyMap() {
  if (CVDrumKitKeyMap* map = CVDrumKitKeyMap::Current()) return map;
  return g_source ? g_source() : nullptr;
}
