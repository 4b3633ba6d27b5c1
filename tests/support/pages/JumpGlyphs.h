#pragma once
// Blocks as the jump-sign search cuts them, composed from the music font: a coda (label 0), a
// segno (label 1), and blocks that are no jump sign (label 2: clefs, the common-time signs,
// fermatas, rests, ornaments, the pedal sign, heads with a stem piece, digits), each cut to
// its ink at spacings 12 to 25. Shared by the table's trainer and the test that holds the
// committed table to its accuracy.
#include <cstdint>
#include <functional>

#include "support/pages/MusicFont.h"
#include "support/pages/PageBitmap.h"

namespace cant::pages {

// Every block of the set made from `seed`; every fifth block is held out. `cut` holds ink.
void ForEachJumpGlyph(MusicFont& font, uint32_t seed,
                      const std::function<void(const PageBitmap& cut, int label, bool heldOut)>& take);

}  // namespace cant::pages
