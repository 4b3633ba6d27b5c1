#pragma once
// The pictures of the palette buttons, made at run time and keyed by the buttons' bitmap ids:
// a button given base id b shows b (normal), b + 1 (checked), b + 2 (disabled) and b + 3
// (hover). Music symbols are music-font glyphs at the button's size, tempo words and other
// words are set in Liberation Serif; the three other looks are derived from the normal one.
#include <QCursor>
#include <QPixmap>
#include <QSize>

#include <span>
#include <string_view>

#include "base/WinTypes.h"

struct SmuflGlyph {
  const char* name;
  char32_t codePoint;
};

// The music-font glyphs the palette pictures and tool cursors use, by SMuFL name.
std::span<const SmuflGlyph> PaletteGlyphs();
// The code point of a glyph of that table; 0 when it has none.
char32_t PaletteGlyph(std::string_view name);

// True when the id is one of the pictures (any of the four looks of a known base).
bool HasPaletteLook(UINT bitmapId);
// The picture of a bitmap id at a size in device-independent pixels (null when unknown).
QPixmap PaletteLook(UINT bitmapId, QSize size, qreal devicePixelRatio = 1.0);
// Forgets the pictures drawn so far (they are drawn again on their next use).
void ClearPaletteLooks();
// The flyout marker drawn in a button's lower right corner (10 x 10).
QPixmap FlyoutMarker(qreal devicePixelRatio = 1.0);
// The base bitmap id of the button that shows a palette command (0 when none does).
UINT PaletteCommandBitmap(UINT command);

// The cursor of a tool cursor id (the tool with its delete, stem and beam offsets): the tool's
// picture beside an arrow; false when the id draws nothing.
bool MakeToolCursor(uint32_t id, QCursor& cursor);
