/*
 * Turns Qt key events into the edit engine's key codes and key flags, then a key code into a
 * command number. The two VirtualKeyOf overloads build on each other: the event form tries the
 * plain form first and looks at the key's position only when that yields 0. CommandOfKey takes the
 * resulting code, finds its place in kKeyTable and reads the command at the same index, so the
 * command arrays depend on that string's order. A result of 0 means no key or no command
 * throughout.
 */
#include "view/edit/EditKeys.h"

#include <Qt>
#include <cstring>

namespace edit_keys {

namespace {

// Entry i belongs to character i of kKeyTable: '1' at index 0 gives 16401, 'A' at index 9 gives
// 32850.
constexpr UINT kPlain[] = {16401, 16402, 16403, 16404, 16405, 16406, 16407, 16408, 16400, 32850,
                           32776, 32845, 32848, 63547, 32900, 32936, 16456, 63502, 32855, 16510,
                           16425, 32837, 16499, 32853, 32849, 32878, 32901, 32879};
constexpr UINT kWithShift[] = {16423, 16424, 16425, 16426, 16427, 16428};
constexpr UINT kWithCtrl[] = {16420, 16418, 16416};
// The - 1 leaves out the string's closing null: 28 keys need 28 commands. A key added to only one
// side stops the build, but a swapped order does not.
static_assert(sizeof(kPlain) / sizeof(kPlain[0]) == sizeof(kKeyTable) - 1);

}  // namespace

int VirtualKeyOf(int qtKey) {
  // Qt's codes for these keys equal the ASCII digits and capitals, so they pass through unchanged.
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)) return qtKey;
  switch (qtKey) {
    case Qt::Key_Backspace: return kBack;
    case Qt::Key_Tab: return kTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return kReturn;
    case Qt::Key_Shift: return kShift;
    case Qt::Key_Control: return kControl;
    case Qt::Key_Escape: return kEscape;
    case Qt::Key_Space: return kSpace;
    case Qt::Key_PageUp: return kPrior;
    case Qt::Key_PageDown: return kNext;
    case Qt::Key_End: return kEnd;
    case Qt::Key_Home: return kHome;
    case Qt::Key_Left: return kLeft;
    case Qt::Key_Up: return kUp;
    case Qt::Key_Right: return kRight;
    case Qt::Key_Down: return kDown;
    case Qt::Key_Delete: return kDelete;
    default: return 0;
  }
}

int VirtualKeyOf(int qtKey, uint32_t nativeScanCode, Qt::KeyboardModifiers modifiers) {
  if (const int key = VirtualKeyOf(qtKey)) return key;
  // Without Shift a character such as '#' may have a key of its own, so it is not taken for a
  // digit.
  if (!(modifiers & Qt::ShiftModifier)) return 0;
  // The digit row: key codes 10 ('1') to 18 ('9'), then 19 ('0').
  if (nativeScanCode >= 10 && nativeScanCode <= 19) return nativeScanCode == 19 ? '0' : static_cast<int>('1' + nativeScanCode - 10);
  // Reached only with Shift held and a scan code outside 10 to 19.
  switch (qtKey) {
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    default: return 0;
  }
}

uint32_t FlagsOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  uint32_t flags = 0;
  if (buttons & Qt::LeftButton) flags |= 0x1;
  if (buttons & Qt::RightButton) flags |= 0x2;
  if (modifiers & Qt::ShiftModifier) flags |= 0x4;
  if (modifiers & Qt::ControlModifier) flags |= 0x8;
  return flags;
}

UINT CommandOfKey(int virtualKey, bool shift, bool ctrl) {
  // The upper bound keeps the cast to char from wrapping: 0x131 would otherwise become 0x31, the
  // key '1'.
  if (virtualKey <= 0 || virtualKey > 0x7F) return 0;
  // Keys missing from the table, such as '0' or 'E', give null here and so no command.
  const char* at = std::strchr(kKeyTable, static_cast<char>(virtualKey));
  if (!at || *at == '\0') return 0;
  const auto index = static_cast<size_t>(at - kKeyTable);
  // Shift is tested before Ctrl, so both together with '1' give 16423. Shift with '7' is index 6,
  // past the six entries, and gives 0 instead of falling back to the plain command.
  if (shift) return index < sizeof(kWithShift) / sizeof(kWithShift[0]) ? kWithShift[index] : 0;
  if (ctrl) return index < sizeof(kWithCtrl) / sizeof(kWithCtrl[0]) ? kWithCtrl[index] : 0;
  return kPlain[index];
}

}  // namespace edit_keys
