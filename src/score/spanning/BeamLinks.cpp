/*
 * Works out how many strokes each stem of one beam piece shares with its neighbours, then raises
 * the count on one side where a partial beam must stick out.
 */
#include "score/spanning/BeamLinks.h"

#include <algorithm>

std::vector<BeamLinkEntry> BuildBeamLinkTable(const std::vector<BeamLinkStem>& stems, int32_t previousBeams,
                                              int32_t nextBeams, int32_t pieceWidth) {
  const size_t n = stems.size();
  std::vector<BeamLinkEntry> links(n + 2);
  if (previousBeams > 0) links[0].rightLinks = links[0].beamCount = previousBeams;
  if (nextBeams > 0) {
    links[n + 1].leftLinks = links[n + 1].beamCount = nextBeams;
    links[n + 1].x = pieceWidth;
  }
  for (size_t k = 1; k <= n; ++k) {
    links[k].beamCount = stems[k - 1].beams;
    links[k].x = stems[k - 1].x;
    links[k].hookLeft = !stems[k - 1].hooksRight;
  }
  for (size_t k = 1; k <= n; ++k) {
    links[k].leftLinks = std::min(links[k - 1].beamCount, links[k].beamCount);
    links[k].rightLinks = std::min(links[k + 1].beamCount, links[k].beamCount);
  }
  for (size_t k = 1; k <= n; ++k) {
    BeamLinkEntry& e = links[k];
    // Counts 1, 2, 1 give the middle stem one link on each side, so its second stroke becomes a
    // hook: leftLinks or rightLinks rises to 2.
    if (e.leftLinks == e.beamCount || e.rightLinks == e.beamCount) continue;
    // The last stem with nothing after it hooks left, whatever its flag says.
    if (k == n && links[n + 1].leftLinks == 0) e.leftLinks = e.beamCount;
    else if (k == 1 && links[0].rightLinks == 0) e.rightLinks = e.beamCount;
    else if (e.hookLeft) e.leftLinks = e.beamCount;
    else e.rightLinks = e.beamCount;
  }
  return links;
}
