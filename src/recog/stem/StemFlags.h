#pragma once
// Flags hanging from a stem's free end. The ordinary finder traces flag strokes right of the
// stem (or a band of thin ink) and lets the flag net read the count from a square around the
// stem end; the hymnal finder counts inked stretches right of the stem by their heights.
#include <cstdint>

#include "base/Geometry.h"

namespace cant::recog {

class CLocStaveParams;
struct StemPageContext;

// up: the stem points up and its flags hang from its top. The flag box is written when a
// flag was seen; the answer is the flag count (0 none).
int FindFlags(StemPageContext& page, const CRect& stem, bool up, CRect& flagBox, const CLocStaveParams& params);
int FindHymnalFlags(StemPageContext& page, const CRect& stem, bool up, CRect& flagBox, const CLocStaveParams& params);

// Steps, open for tests. Outliers above `limit` (and jumps of more than 5 after them) are
// dropped and, like every negative entry, filled in by interpolation.
void CleanRunProfile(int* profile, int n, int limit, bool removeOutliers);
// Flag lobes in the profile of the stem's rows (at most six); their joined box.
int FindFlagLobes(StemPageContext& page, const int* profile, int n, const CRect& stem, bool up, CRect& flagBox,
                  const CLocStaveParams& params);
bool FindFlagBand(StemPageContext& page, const CRect& stem, bool up, CRect& flagBox, const CLocStaveParams& params);

}  // namespace cant::recog
