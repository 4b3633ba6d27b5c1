#pragma once
// Plain views of the page images recognition works on. The images themselves belong to the
// image library; recognition only reads them (and, during preparation, inverts the grey
// image in place), so it does not depend on the library.
#include <cstdint>

namespace cant::recog {

// A 1-bit packed device-independent bitmap: rows bottom-up (the first stored row is the
// bottom of the page), each `stride` bytes, the leftmost pixel in the top bit of a byte.
// A set bit is paper, a clear bit ink. The resolution fields hold what the image header
// holds: dots per inch x 39.
struct RecogBitmapView {
  const uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
};

// An 8-bit grey image, rows bottom-up, `stride` bytes each.
struct RecogGreyView {
  uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

// Bytes per row of a packed 1-bit bitmap of the given width (rounded up to 4 bytes).
constexpr int PackedStride(int width) { return ((width + 31) >> 3) & 0xFFFC; }

// One row of a packed 1-bit bitmap as bytes: 255 for a set bit (paper), 0 for a clear one
// (ink), `width` bytes written to `out`. Byte by byte through a table, not bit by bit.
void ExpandBitRow(const uint8_t* bits, int width, uint8_t* out);

// How often the colour changes from one pixel to the next along the rows of a packed 1-bit
// bitmap (about twice its horizontal ink runs), whichever polarity the bits are in and
// whatever the padding at the ends of the rows holds; rows 0, rowStep, 2 rowStep ... only. A
// cheap measure, known before a page is recognised, of how much work recognising it takes
// (one row in 8 ranks pages as well as every row, at an eighth of the cost): the recognition
// job starts the dearest pages first by it.
uint64_t CountRowTransitions(const RecogBitmapView& view, int rowStep = 1);
// Turns packed 1-bit rows whose set bits are ink (the image library's) into recognition's
// form in place: a set bit is paper, and so are the bits past the width and the row padding.
void MakePaperSetBits(uint8_t* bits, int width, int height, int stride);

// Lone pixels of a page in recognition's form (a set bit paper): specks, ink pixels with no
// ink among their eight neighbours, and pin-holes, paper pixels with ink on their four sides.
// A clean engraved page has next to none of either; on a noisy scan or fax the pin-holes cut
// beams, stems and noteheads into pieces and the specks pose as dots.
struct RecogLonePixels {
  uint64_t specks = 0;
  uint64_t holes = 0;
};
RecogLonePixels CountLonePixels(const RecogBitmapView& view);
// Turns the specks into paper and fills the pin-holes with ink, in place. Both tests read the
// page as it was, so the result does not depend on the order of the rows. Returns what it
// changed.
RecogLonePixels CleanLonePixels(uint8_t* bits, int width, int height, int stride);

// Largest page side the run tables can encode (positions are 16-bit words).
constexpr int kMaxPageSide = 32767;

// The 1-bit page bitmap as the run encoder sees it.
struct RecogPageFormat {
  int width = 0;
  int height = 0;
  int stride = 0;
  int32_t byteSize = 0;
  int blackIsZero = 1;  // 1: a clear bit is black; 0: bits are inverted before encoding
};

}  // namespace cant::recog
