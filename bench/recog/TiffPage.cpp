/*
 * Turns a bilevel page, read from a file or drawn in memory, into a packed bitmap whose rows run
 * bottom-up and whose set bits are paper. Both loaders and the synthetic page follow one path:
 * fill the buffer with 0xFF, write or clear bits row by row, then let FinishView describe the
 * result. A build without the image library sends LoadBilevelPage to the libtiff loader. The page
 * is usable only after a loader returns true, because the buffer may be replaced before a later
 * step fails.
 */
#include "TiffPage.h"

#include <tiffio.h>

#ifdef CANT_RECOG_TOOLS_IMAGE_LIBRARY
#include "image/ImageFile.h"
#include "image/ImageLib.h"
#endif

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>

namespace cant::recog::tools {

namespace {

void QuietHandler(const char*, const char*, va_list) {}

void FinishView(LoadedPage& page, int width, int height, int dpi) {
  page.view = {};
  // The view borrows the vector's storage, so this runs after the buffer has its final size;
  // resizing or reassigning the bits later leaves the pointer stale.
  page.view.bits = page.bits.data();
  page.view.width = width;
  page.view.height = height;
  page.view.stride = PackedStride(width);
  // Whole-number approximation of 39.37 inches per metre: 300 dpi is stored as 11700.
  page.view.xPelsPerMeter = page.view.yPelsPerMeter = dpi * 39;
}

}  // namespace

#ifdef CANT_RECOG_TOOLS_IMAGE_LIBRARY
// Through the image library, as the program loads pages. Its 1-bit images keep ink as set
// bits; recognition reads paper as set bits, so the pixels are inverted on the copy.
bool LoadBilevelPage(const std::string& path, LoadedPage& page, std::string& error) {
  uint16_t kind = 0;
  // The set owns the page fetched from it, so it has to live until the last row is copied; the
  // deleter then covers every return.
  std::unique_ptr<cant::ImageSet, void (*)(cant::ImageSet*)> set(cant::ImageSetLoad(path.c_str(), &kind),
                                                                  cant::ImageSetFree);
  const cant::ImageBuffer* image = set && cant::ImageSetGetCount(set.get()) > 0 ? cant::ImageSetGetPage(set.get(), 0) : nullptr;
  if (!image) {
    error = "cannot load " + path;
    return false;
  }
  const int width = cant::ImageGetWidth(image), height = cant::ImageGetHeight(image);
  if (cant::ImageGetType(image) != cant::kImageBilevel || width <= 0 || height <= 0 || width > kMaxPageSide ||
      height > kMaxPageSide || cant::ImageGetStride(image) != PackedStride(width)) {
    error = "not a 1-bit page of at most 32767 pixels a side: " + path;
    return false;
  }
  const int stride = PackedStride(width);
  page.bits.assign(static_cast<size_t>(stride) * height, 0xFF);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = cant::ImageGetRow(image, y);
    uint8_t* row = page.bits.data() + static_cast<size_t>(height - 1 - y) * stride;
    for (int i = 0; i < (width + 7) / 8; ++i) row[i] = static_cast<uint8_t>(~src[i]);
    // The inversion also touches unused bits of the last byte, so they are forced back to paper.
    // At width 10 the mask is 0xFF >> 2 = 0x3F, covering the last six bits of byte 1.
    if (width % 8) row[width / 8] |= static_cast<uint8_t>(0xFF >> (width % 8));
  }
  const int dpi = (cant::ImageGetXDpi(image) + cant::ImageGetYDpi(image)) / 2;
  FinishView(page, width, height, dpi);
  return true;
}
#else
bool LoadBilevelPage(const std::string& path, LoadedPage& page, std::string& error) {
  return LoadBilevelTiff(path, page, error);
}
#endif

bool LoadBilevelTiff(const std::string& path, LoadedPage& page, std::string& error) {
  // libtiff keeps its handlers per process, so this silences messages for other users of the
  // library too; failures are reported through the error string instead.
  TIFFSetWarningHandler(QuietHandler);
  TIFFSetErrorHandler(QuietHandler);
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "r"), TIFFClose);
  if (!tif) {
    error = "cannot open " + path;
    return false;
  }
  uint32_t width = 0, height = 0;
  // An absent tag leaves these values untouched in a plain TIFFGetField, so a file without a
  // photometric tag is read as min-is-white and one without resolution ends with 0 dpi.
  uint16_t bits = 0, samples = 1, photometric = PHOTOMETRIC_MINISWHITE, unit = RESUNIT_INCH;
  float xres = 0, yres = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
  TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres);
  TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yres);
  if (bits != 1 || samples != 1 || width == 0 || height == 0 || width > kMaxPageSide || height > kMaxPageSide) {
    error = "not a 1-bit page of at most 32767 pixels a side: " + path;
    return false;
  }
  double dpi = (xres + yres) / 2;
  // Dots per centimetre become dots per inch: 118.11 turns into about 300.
  if (unit == RESUNIT_CENTIMETER) dpi *= 2.54;
  const int stride = PackedStride(static_cast<int>(width));
  const tmsize_t scan = TIFFScanlineSize(tif.get());
  // Each decoded line is copied whole into one row, so a longer line would run into the
  // neighbouring row. A shorter one leaves the remaining padding at 0xFF.
  if (scan <= 0 || scan > stride) {
    error = "unexpected scan line size in " + path;
    return false;
  }
  page.bits.assign(static_cast<size_t>(stride) * height, 0xFF);
  std::vector<uint8_t> line(static_cast<size_t>(scan));
  // Paper must end up as set bits: min-is-white stores paper as 0.
  const uint8_t invert = photometric == PHOTOMETRIC_MINISWHITE ? 0xFF : 0x00;
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tif.get(), line.data(), y, 0) < 0) {
      error = "cannot read row " + std::to_string(y) + " of " + path;
      return false;
    }
    uint8_t* row = page.bits.data() + static_cast<size_t>(height - 1 - y) * stride;  // bottom-up
    for (tmsize_t i = 0; i < scan; ++i) row[i] = static_cast<uint8_t>(line[static_cast<size_t>(i)] ^ invert);
    // Pixels past the width in the last byte are paper.
    if (width % 8) row[width / 8] |= static_cast<uint8_t>(0xFF >> (width % 8));
  }
  FinishView(page, static_cast<int>(width), static_cast<int>(height), static_cast<int>(dpi + 0.5));
  return true;
}

void MakeSyntheticPage(int width, int height, int dpi, LoadedPage& page) {
  const int stride = PackedStride(width);
  page.bits.assign(static_cast<size_t>(stride) * height, 0xFF);
  // Clears a rectangle to ink, excluding x1 and y1 and clipping to the page, so callers may pass
  // coordinates over the edge. The leftmost pixel is the high bit: x = 10 clears 0x20 in byte 1.
  auto ink = [&](int x0, int y0, int x1, int y1) {
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y) {
      uint8_t* row = page.bits.data() + static_cast<size_t>(height - 1 - y) * stride;
      for (int x = std::max(0, x0); x < std::min(width, x1); ++x) row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
  };
  // Every other distance scales from this: 300 dpi gives 25 pixels. It must not be 0, so dpi has
  // to be at least 12, or the loops below would not advance.
  const int space = dpi / 12;  // about 2 mm between stave lines
  const int margin = dpi / 2;
  uint32_t seed = 12345;
  // Fixed seed and wrapping unsigned arithmetic give the same 0 to 32767 sequence on each run;
  // adding or reordering draws changes everything placed afterwards.
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int top = margin; top + 4 * space < height - margin; top += 10 * space) {
    for (int l = 0; l < 5; ++l) ink(margin, top + l * space, width - margin, top + l * space + 3);
    ink(margin, top, margin + 4, top + 4 * space + 3);
    ink(width - margin - 4, top, width - margin, top + 4 * space + 3);
    for (int x = margin + 2 * space; x < width - margin - space; x += 3 * space / 2) {
      // Nine half-space positions, from the top line (0) to the bottom line (8). With a space of
      // 25, position 3 puts the head from top + 25 to top + 50.
      const int pos = static_cast<int>(next() % 9);
      const int y = top + pos * space / 2 - space / 2;
      ink(x, y, x + space + space / 3, y + space);               // note head
      ink(x + space + space / 3 - 3, y - 3 * space, x + space + space / 3, y + space / 2);  // stem
    }
  }
  for (int i = 0; i < 4000; ++i) {  // specks
    const int x = static_cast<int>(next() % width), y = static_cast<int>(next() % height);
    ink(x, y, x + 2, y + 2);
  }
  FinishView(page, width, height, dpi);
}

}  // namespace cant::recog::tools
