#pragma once
// The keys of the notation view as the edit engine reads them: the window's virtual key codes
// and key flags, and the commands the letter and digit keys choose.
#include <cstdint>

#include <QtCore/qnamespace.h>

#include "base/WinTypes.h"

namespace edit_keys {

constexpr int kBack = 8;
constexpr int kTab = 9;
constexpr int kReturn = 13;
constexpr int kShift = 16;
constexpr int kControl = 17;
constexpr int kEscape = 27;
constexpr int kSpace = 32;
constexpr int kPrior = 33;
constexpr int kNext = 34;
constexpr int kEnd = 35;
constexpr int kHome = 36;
constexpr int kLeft = 37;
constexpr int kUp = 38;
constexpr int kRight = 39;
constexpr int kDown = 40;
constexpr int kDelete = 46;

// The keys of the command tables, in table order.
constexpr const char kKeyTable[] = "123456789ABCDFGHILOPRSTUVXYZ";

// The virtual key code of a Qt key (digits and letters are their upper-case characters, the
// keypad digits count as digits); 0 for keys the engine does not know.
int VirtualKeyOf(int qtKey);
// The same for a key event, where Shift may have turned a digit key into another character:
// Qt names the character ('#' for Shift+3 on a US keyboard, '§' on a German one), so the
// digit row is known by its key code (X11 and Wayland key codes 10 to 19), else by the
// US keyboard's shifted digits.
int VirtualKeyOf(int qtKey, uint32_t nativeScanCode, Qt::KeyboardModifiers modifiers);

// The edit engine's key flags (left 0x1, right 0x2, Shift 0x4, Ctrl 0x8) of Qt's state.
uint32_t FlagsOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

// The command the key chooses alone, with Shift (the first six keys) or with Ctrl (the first
// three); 0 when the key has none.
UINT CommandOfKey(int virtualKey, bool shift, bool ctrl);

// The keys with which the notation view sends its document's transport: the space bar plays
// and pauses (32922), the comma rewinds (32871).
struct TransportKey {
  int qtKey;
  UINT command;
};
constexpr TransportKey kTransportKeys[] = {{Qt::Key_Space, 32922}, {Qt::Key_Comma, 32871}};
// The transport command of a Qt key; 0 for other keys.
constexpr UINT TransportCommandOfKey(int qtKey) {
  for (const TransportKey& k : kTransportKeys)
    if (k.qtKey == qtKey) return k.command;
  return 0;
}

}  // namespace edit_keys
