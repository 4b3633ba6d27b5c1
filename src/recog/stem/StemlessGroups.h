#pragma once
// What a group of stemless heads (a whole note or a chord of them) carries besides its heads
// before it joins its stave: the ledger lines between it and the stave and the augmentation
// dots behind it.

#include "base/Geometry.h"

namespace cant::recog {

class CLocStaveParams;
class CLocStem;
class IStemSymbolScans;
struct StemPageContext;

// Ledger lines between a head on `step` and its stave (none on the stave's steps 128 to
// 136), sought in the head's columns widened by a tenth of its width on both sides, from
// 0.3 spacings inside the head to half a spacing off the stave.
int CountStemlessLedgerLines(StemPageContext& page, int step, const CRect& head, const CLocStaveParams& params);

// The group's claim: the ledger count of its highest step measured at its last head, and
// that head's rectangle.
void ClaimStemlessLedgerLines(StemPageContext& page, CLocStem& group, const CLocStaveParams& params);

// Up to three dots right of the group's bounding rectangle, each a filled blob the dot test
// accepts, searched one after another from the last one's right column; the group's dot
// count and, with any dot, its dots' right edge are set. Answers the count.
int FindStemlessDots(IStemSymbolScans& scans, CLocStem& group, const CLocStaveParams& params);

}  // namespace cant::recog
