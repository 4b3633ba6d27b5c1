#pragma once
// What a group of stemless heads (a whole note or a chord of them) carries besides its heads
// before it joins its stave: the augmentation dots behind it.

namespace cant::recog {

class CLocStaveParams;
class CLocStem;
class IStemSymbolScans;

// Up to three dots right of the group's bounding rectangle, each a filled blob the dot test
// accepts, searched one after another from the last one's right column; the group's dot
// count and, with any dot, its dots' right edge are set. Answers the count.
int FindStemlessDots(IStemSymbolScans& scans, CLocStem& group, const CLocStaveParams& params);

}  // namespace cant::recog
