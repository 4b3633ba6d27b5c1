#pragma once
// A beam group made by hand on a page localiser's stave: two stems joined at their upper ends
// by beams, for the tests of what lies on a group's beams.
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocPage.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog::test {

// Up-stems at columns x0 .. x0 + 3 and x1 - 3 .. x1 reaching from `beamTop` down to `stemBottom`
// on stave 0, grouped under beams whose ink the stem ends meet from `beamTop` to
// `beamTop + depth - 1`, the outer beam `thickness` rows. Returns false when the page did not
// take them.
inline bool AddUpBeamGroup(CLocPage& page, RecogStaveTable& table, int x0, int x1, int beamTop, int stemBottom,
                           int thickness, int depth) {
  CLocStave* stave = page.GetStave(0);
  stave->params.stave = &table.staves[0];
  stave->AddStem(CRect(x0, beamTop, x0 + 3, stemBottom));
  stave->AddStem(CRect(x1 - 3, beamTop, x1, stemBottom));
  if (stave->StemCount() != 2) return false;
  CLocBeamStub stub;
  stub.firstLineY = beamTop;
  stub.lastLeftLineY = stub.lastRightLineY = beamTop + depth - 1;
  const int beams = depth > thickness ? 2 : 1;
  for (int k = 0; k < 2; ++k) {
    CLocStem& stem = *page.GetStem(0, k);
    stem.topStub = stub;
    // The left stem meets its beams on its right, the right one on its left.
    (stem.stemRect.left == x0 ? stem.topStub.rightCount : stem.topStub.leftCount) = beams;
  }
  CLocSegment line;
  line.valid = 1;
  line.x0 = x0 + 3;
  line.x1 = x1 - 3;
  line.y0 = line.y1 = beamTop;
  line.thickness = thickness;
  line.beamCount = beams;
  page.beams.NewGroup(line, 0, 0, 0);
  return page.beams.Group(page.beams.GroupCount() - 1).AddStem(0, 1, 0) == 1;
}

}  // namespace cant::recog::test
