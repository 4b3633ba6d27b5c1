#pragma once
// Search zones of a stave: above it, on it and below it, for the whole stave or for one bar.
// A zone ends a quarter of the way into the gap towards a neighbouring stave, or at the page.
#include <cstdint>
#include <vector>

#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CRecogPageContext;
struct CStaveLineSet;
struct RecogBarlineRecord;

struct CRecogZoneSet {
  int16_t leftLimit = 0;  // a bar zone never starts left of it (end of the stave's header)
  ShortRect above;
  ShortRect on;
  ShortRect below;
};

// The stave being measured and its neighbours, as indices into the page's stave table
// (-1: none). skipMarks, when given, holds one mark per stave; a marked stave is passed
// over when a bar zone looks for the stave above.
struct CRecogZoneStaves {
  int above = -1;
  int current = 0;
  int below = -1;
  const uint8_t* skipMarks = nullptr;
};

// Zones over the whole stave. `left` and `right` receive the stave's lines at its ends.
// Always 1. The stave cursor is left as it was found.
int ComputeStaveZones(CRecogPageContext& ctx, const CRecogZoneStaves& staves, CStaveLineSet& left,
                      CStaveLineSet& right, CRecogZoneSet& zones);

// Zones of bar b (between barline b - 1 and barline b; bar 1 starts at the stave's left end,
// bar BarCount(bars) ends at its right end). 0, nothing written, when the bar's left
// barline lies within one line spacing of the stave's right end; else 1.
int ComputeBarZones(CRecogPageContext& ctx, int b, const CRecogZoneStaves& staves, CStaveLineSet& left,
                    CStaveLineSet& right, CRecogZoneSet& zones, const RecogBarlineRecord& bars);
int FirstBarIndex(const RecogBarlineRecord& bars);
int LastBarIndex(const RecogBarlineRecord& bars);

// The zone sets a stave's segment scanners walk: one per bar of `bars` in order, up to the
// first bar ComputeBarZones skips, then the stave's own. On a sloped or bent stave a bar's
// zones follow the lines over that bar, where the stave's own zones, measured at its two
// ends, may leave its middle. Without a barline list, the stave's own alone.
void ComputeScanZoneSets(CRecogPageContext& ctx, const CRecogZoneStaves& staves, const RecogBarlineRecord* bars,
                         std::vector<CRecogZoneSet>& out);

}  // namespace cant::recog
