#pragma once
// Pages for the scan tests: generated staves in the held convention (clear bits are ink),
// the engraved corpus page, and PNM files for the file-serving scanner.
#include <string>

#include "image/Gear.h"

namespace cant::scantest {

struct StaffLayout {
  int width = 2480;
  int height = 3508;
  int spacing = 21;      // between line centres
  int thickness = 3;
  int lines = 5;
  int staves = 8;
  int staffGap = 200;    // from one staff's top line to the next staff's
  int firstTop = 500;
  int xFrom = 150;
  int xTo = -1;          // -1: width - 150
  double slope = 0.0;    // rows per column (positive: falling to the right)
  int dpi = 300;
};

// A new held slot with the staves drawn (null when out of memory).
HeldSlot MakeStaffPage(const StaffLayout& layout);
HeldSlot MakeBlankPage(int width, int height);
// The engraved corpus page, held.
HeldSlot LoadCorpusPage();
std::string CorpusPagePath();
// Writes a held 1-bit page as a PBM (ink black) or a grey image as PGM.
bool WritePnm(HeldSlot slot, const std::string& path);
// Reads a PNM of 1 or 8 bits into a library image (set = black for 1 bit); null on failure.
ImageBuffer* ReadPnm(const std::string& path);
// Pixels equal, row by row (1-bit pages in the held convention on both sides).
bool SamePixels(const ImageBuffer* a, const ImageBuffer* b);
// Rotation of a held page about its centre (positive: clockwise), into a new slot.
HeldSlot RotatedCopy(HeldSlot slot, double degrees);
void FreeSlot(HeldSlot& slot);

}  // namespace cant::scantest
