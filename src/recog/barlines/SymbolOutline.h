#pragma once
// Symbol-shape test of a window: does the black shape inside it look like a compact symbol
// (a note head on a stem, a flag, a clef's curl) rather than a plain vertical stroke? The
// barline stage drops gap pieces that do; the blob classifier of the symbol stage asks the
// same question.
#include "recog/driver/RunLengths.h"

namespace cant::recog {

// Window as left, top, right, bottom (exclusive), inside the page. Only windows at least
// twice as tall as wide are judged; any other window answers false.
bool HasSymbolOutline(const CRecogRunLengths& runs, const ShortRect& window);

}  // namespace cant::recog
