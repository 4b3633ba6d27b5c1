#pragma once
// Glyphs as the grace-note pass beside stems cuts them, composed from the music font: small
// eighth or quarter notes with their stem up (with a slash: label 1, without: label 2) and
// glyphs that are no grace note (label 0: accidentals, a hollow head, a clef, a rest, a flag,
// plain strokes, full-size heads with a stem piece), each cut one hollow-head width around
// its tallest column over the rows with ink there. Shared by the table's trainer and the test
// that holds the committed table to its accuracy.
#include <cstdint>
#include <functional>

#include "support/pages/MusicFont.h"
#include "support/pages/PageBitmap.h"

namespace cant::pages {

// Every glyph of the set made from `seed`: spacings 12 to 25, twelve rounds; every fifth
// glyph is held out. `cut` holds ink as 1.
void ForEachStemlessGlyph(MusicFont& font, uint32_t seed,
                          const std::function<void(const PageBitmap& cut, int label, bool heldOut)>& take);

}  // namespace cant::pages
