#pragma once
// The link table of one beam piece: how many beam strokes join each stem to its
// neighbours and where partial beams (hooks) go.
#include <cstdint>
#include <vector>

struct BeamLinkEntry {
  int32_t x = 0;
  int32_t leftLinks = 0;
  int32_t rightLinks = 0;
  int32_t beamCount = 0;
  bool hookLeft = false;
};

struct BeamLinkStem {
  int32_t x = 0;
  int32_t beams = 0;         // duration code - 4: eighth 1, sixteenth 2, ...
  bool hooksRight = true;    // the stem's partial-beam direction flag
};

// Entries 0 .. n + 1: the entry before the first stem stands for the last stem of the
// nearest earlier piece with stems (previousBeams, 0 without one), the entry after the last
// for the first stem of the nearest later piece (nextBeams, standing at pieceWidth).
std::vector<BeamLinkEntry> BuildBeamLinkTable(const std::vector<BeamLinkStem>& stems, int32_t previousBeams,
                                              int32_t nextBeams, int32_t pieceWidth);
