#pragma once
// The bits of the edit mode word (CPaletteManager::GetModeFlags). The modes under
// kExclusiveMask form a group of which at most one is set; the others are switches.
#include <cstdint>

namespace palette_mode {
constexpr uint32_t kStemUp = 0x1;          // new notes take the opposite stem
constexpr uint32_t kStemDown = 0x2;        // note cursors show the flipped stem
constexpr uint32_t kSharedCursor = 0x4;    // the cursor is the zoom cursor or the arrow
constexpr uint32_t kTemporaryTool = 0x8;
constexpr uint32_t kInsert = 0x10;
constexpr uint32_t kDeleteByGroup = 0x40;
constexpr uint32_t kSelect = 0x100;
constexpr uint32_t kSelectOther = 0x200;   // set by no command; looks like Select
constexpr uint32_t kVoice = 0x400;
constexpr uint32_t kZoom = 0x800;
constexpr uint32_t kPaste = 0x1000;
constexpr uint32_t kPasteReplace = 0x2000;
constexpr uint32_t kToolRestore = 0x4000;  // tools chosen by the program: no value dialogs
constexpr uint32_t kNudge = 0x8000;
constexpr uint32_t kHiddenSymbols = 0x10000;
constexpr uint32_t kProperties = 0x100000;
constexpr uint32_t kHand = 0x200000;
constexpr uint32_t kAutoSpacing = 0x400000;
constexpr uint32_t kAutoBeaming = 0x800000;
constexpr uint32_t kProgramChange = 0x1000000;
constexpr uint32_t kExclusiveMask = 0x130BF58;
}  // namespace palette_mode
