#pragma once
// Runs staff detection on a test page through a real page context and keeps what it found.
#include <string>
#include <vector>

#include "recog/driver/PageContext.h"
#include "recog/staff/StaffDetection.h"
#include "support/pages/PageBitmap.h"

namespace cant::recog::test {

struct StaffResult {
  int result = 0;
  RecogStaveTable table;
  std::vector<RecogMessage> messages;
  std::vector<std::string> pageMessages;  // the page's report lines
  int Count() const { return table.staveCount; }
  const RecogStaveRecord& operator[](int i) const { return table.staves[i]; }
};

// `page`: one byte per pixel, 1 = ink, rows top first. `trackingFallback` as the recognition
// job sets it (tracking reads a page projection misread).
StaffResult DetectStaves(const cant::pages::PageBitmap& page, int dpi, bool tracking,
                         IRecogBarStrokeTest* bars = nullptr, bool trackingFallback = false);

// Drawing helpers on a page (top-down coordinates, exclusive right/bottom).
struct StaveDraw {
  int top = 0;         // first row of the top line
  int left = 0, right = 0;
  int lines = 5;
  int spacing = 20;    // between the lines' first rows
  int thickness = 3;
};
void DrawStave(cant::pages::PageBitmap& page, const StaveDraw& s);
// Note heads with stems on a line every 150 px of [from, to), so that a one-line stave has
// marks on it.
void DrawMarks(cant::pages::PageBitmap& page, int y, int from, int to);
// Row of line i's first row.
inline int LineTop(const StaveDraw& s, int i) { return s.top + i * s.spacing; }
// Centre row of line i as the detection reports it (within a pixel or two).
inline double LineCentre(const StaveDraw& s, int i) { return LineTop(s, i) + (s.thickness - 1) / 2.0; }

std::string Describe(const StaffResult& r);

// The page turned counter-clockwise by `degrees` about its centre (nearest neighbour): a
// line falling to the right is levelled by a positive angle.
cant::pages::PageBitmap Rotate(const cant::pages::PageBitmap& in, double degrees);

}  // namespace cant::recog::test

namespace cant::recog::test {

// A page context with encoded run tables and an empty stave table, for the passes of staff
// detection one at a time.
class StaffFixturePage {
 public:
  StaffFixturePage(const cant::pages::PageBitmap& page, int dpi);
  CRecogPageContext& Context() { return ctx_; }
  RecogStaveTable& Table() { return *ctx_.staveTable; }

 private:
  std::vector<uint8_t> bits_;
  CRecogPageContext ctx_;
};

}  // namespace cant::recog::test
