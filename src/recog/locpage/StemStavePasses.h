#pragma once
// The stave localiser's passes as a recognition thread runs them: the stem pass of every
// stave with the page's recognition engine (its nets read an 8-bit copy of the page made
// when the page's symbol stage begins), the stem chain's splitting, overlaps and finishing,
// the marks of stems, heads and accidentals in the page mask, and the commit of every stem
// with its notes into the score builder.
#include <memory>

namespace cant::recog {

class ILocStavePasses;
struct StemPassCounts;

// One per recognition thread (RecogJobOptions::makeStavePasses).
std::unique_ptr<ILocStavePasses> MakeStemStavePasses();

// What the stem pass found on the pages since the passes were made (summed over staves).
StemPassCounts StemStavePassTotals(const ILocStavePasses& passes);

}  // namespace cant::recog
