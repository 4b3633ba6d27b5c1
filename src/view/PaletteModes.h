#pragma once
// The palette mode word and the checked palette tool as the document, the view and the edit
// engine read and set them.
//
// Seam: CPaletteManager (the tool palettes of the windows-and-palettes issue) is meant to
// fill this; until it lands the word and the checked tool are kept here.
#include <cstdint>

namespace palette_mode {
constexpr uint32_t kStemUp = 0x1;
constexpr uint32_t kStemDown = 0x2;
constexpr uint32_t kTemporaryTool = 0x8;
constexpr uint32_t kInsert = 0x10;
constexpr uint32_t kDeleteByGroup = 0x40;
constexpr uint32_t kSelect = 0x100;
constexpr uint32_t kVoice = 0x400;
constexpr uint32_t kZoom = 0x800;
constexpr uint32_t kPaste = 0x1000;
constexpr uint32_t kPasteReplace = 0x2000;
constexpr uint32_t kNudge = 0x8000;
constexpr uint32_t kHiddenSymbols = 0x10000;
constexpr uint32_t kProperties = 0x100000;
constexpr uint32_t kHand = 0x200000;
constexpr uint32_t kAutoSpacing = 0x400000;
constexpr uint32_t kAutoBeaming = 0x800000;
constexpr uint32_t kProgramChange = 0x1000000;
constexpr uint32_t kExclusiveMask = 0x130BF58;
}  // namespace palette_mode

class IPaletteModes {
 public:
  virtual ~IPaletteModes() = default;
  virtual uint32_t GetMode() const = 0;
  // Sets the bits of `mode`; with a mask, first clears the bits of the mask.
  virtual void SelectMode(uint32_t mode, uint32_t exclusiveMask) = 0;
  virtual void ClearMode(uint32_t mode) = 0;
  // The checked exclusive tool (commands 16400 to 16573), 0 when none.
  virtual uint32_t GetCheckedTool() const = 0;
  virtual void SetCheckedTool(uint32_t command) = 0;
};

// The installed palette modes (never null: a plain word until the palettes install theirs).
IPaletteModes& GetPaletteModes();
// Installs another (null: the plain word again). The caller keeps ownership.
void SetPaletteModes(IPaletteModes* modes);
