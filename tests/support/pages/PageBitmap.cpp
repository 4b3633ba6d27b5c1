/*
 * Edits and counts pixels of a page held as one byte per pixel, row by row, and moves such pages
 * to and from TIFF files. Writing packs eight pixels into a byte for Group 4 compression; reading
 * unpacks 1-bit rows or thresholds 8-bit grey ones, so loaded pixels are 0 or 1 with 1 as ink.
 * Both directions install the libtiff handlers and clear the thread's message first, so that Fail
 * can add libtiff's own reason to an error.
 */
#include "support/pages/PageBitmap.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace cant::pages {

// right and bottom are exclusive. Clipping to the page lets callers pass boxes that stick out:
// columns -5 to 3 fill 0, 1 and 2. A box wholly outside or turned inside out fills nothing.
void PageBitmap::FillRect(int left, int top, int right, int bottom, bool black) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width_);
  bottom = std::min(bottom, height_);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) px_[size_t(y) * size_t(width_) + size_t(x)] = black ? 1 : 0;
}

int64_t PageBitmap::CountBlack(int left, int top, int right, int bottom) const {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width_);
  bottom = std::min(bottom, height_);
  int64_t n = 0;
  for (int y = top; y < bottom; ++y) {
    const uint8_t* row = px_.data() + size_t(y) * size_t(width_);
    // Any nonzero byte counts as black, not just 1.
    for (int x = left; x < right; ++x) n += row[x] != 0;
  }
  return n;
}

namespace {

// libtiff reports through process-wide handlers; collect the last message of this thread's
// call instead of letting it print.
thread_local std::string t_tiffMessage;
// Each error replaces the previous one, so the last is kept; text beyond the buffer is cut off by
// vsnprintf.
void TiffHandler(const char* module, const char* fmt, va_list ap) {
  char buf[512];
  vsnprintf(buf, sizeof buf, fmt, ap);
  t_tiffMessage = std::string(module ? module : "tiff") + ": " + buf;
}
// The handlers apply to the whole process, so they are set once even when several threads read or
// write pages. Warnings are silenced.
void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(TiffHandler);
    TIFFSetWarningHandler(nullptr);
  });
}
// Returns false so that a bool function can fail in one statement; a null error drops the message.
bool Fail(std::string* error, const std::string& what) {
  if (error) *error = t_tiffMessage.empty() ? what : what + " (" + t_tiffMessage + ")";
  return false;
}

}  // namespace

bool WriteG4Tiff(const std::filesystem::path& path, const PageBitmap& page, double dpi, std::string* error) {
  InstallHandlers();
  // Without this, a failure that libtiff does not report would show the text of an earlier one.
  t_tiffMessage.clear();
  if (page.Empty()) return Fail(error, "empty page");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return Fail(error, "cannot create " + path.string());
  const int w = page.Width(), h = page.Height();
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  // White is 0 here, so a set bit is ink, just as in the bitmap, and no inversion is needed.
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(dpi));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(dpi));
  std::vector<uint8_t> row(size_t((w + 7) / 8));
  const auto& px = page.Pixels();
  bool ok = true;
  for (int y = 0; y < h && ok; ++y) {
    // The packing below only sets bits, so ink from the previous row would remain without this.
    std::fill(row.begin(), row.end(), 0);
    const uint8_t* src = px.data() + size_t(y) * size_t(w);
    // The leftmost pixel goes into the highest bit: x = 10 sets 0x20 in byte 1.
    for (int x = 0; x < w; ++x)
      if (src[x]) row[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
    ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
  }
  // Closed before the check, so that the file is no longer open when a partly written one is
  // removed.
  TIFFClose(tif);
  if (!ok) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return Fail(error, "cannot write " + path.string());
  }
  return true;
}

std::optional<LoadedPage> ReadTiffPage(const std::filesystem::path& path, std::string* error) {
  InstallHandlers();
  t_tiffMessage.clear();
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) {
    Fail(error, "cannot open " + path.string());
    return std::nullopt;
  }
  // Closes the file on every return below, including the failures.
  struct Closer {
    TIFF* t;
    ~Closer() { TIFFClose(t); }
  } closer{tif};
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photo = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG, unit = RESUNIT_INCH;
  float xres = 0, yres = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  // A file that does not state its photometric meaning is read as white-is-zero.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo)) photo = PHOTOMETRIC_MINISWHITE;
  // A4 at 600 dpi is about 5000 x 7000; anything far beyond is not a test page.
  if (w == 0 || h == 0 || w > 20000 || h > 20000) {
    Fail(error, "unreasonable image size");
    return std::nullopt;
  }
  if (spp != 1 || (bps != 1 && bps != 8) || (photo != PHOTOMETRIC_MINISWHITE && photo != PHOTOMETRIC_MINISBLACK)) {
    Fail(error, "not a bilevel or grey page");
    return std::nullopt;
  }
  LoadedPage out;
  out.bitmap = PageBitmap(int(w), int(h));
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres)) out.dpi_x = xres;
  if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres)) out.dpi_y = yres;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  // Pixels per centimetre become pixels per inch: 236.22 becomes about 600.
  if (unit == RESUNIT_CENTIMETER) {
    out.dpi_x *= 2.54;
    out.dpi_y *= 2.54;
  }
  const tmsize_t lineBytes = TIFFScanlineSize(tif);
  // The pixel loop reads this many bytes of each row, so a shorter scanline is refused before the
  // buffer is sized from it.
  const size_t need = bps == 1 ? (size_t(w) + 7) / 8 : size_t(w);
  if (lineBytes <= 0 || size_t(lineBytes) < need) {
    Fail(error, "bad scanline size");
    return std::nullopt;
  }
  std::vector<uint8_t> row(static_cast<size_t>(lineBytes));
  auto& px = out.bitmap.Pixels();
  for (uint32_t y = 0; y < h; ++y) {
    if (TIFFReadScanline(tif, row.data(), y, 0) != 1) {
      Fail(error, "cannot read row " + std::to_string(y));
      return std::nullopt;
    }
    uint8_t* dst = px.data() + size_t(y) * size_t(w);
    for (uint32_t x = 0; x < w; ++x) {
      bool ink;
      if (bps == 1) {
        const bool bit = (row[x >> 3] >> (7 - (x & 7))) & 1;  // libtiff hands rows MSB first
        ink = photo == PHOTOMETRIC_MINISWHITE ? bit : !bit;
      } else {
        // Grey is split at 128: where 0 is black, 127 is ink and 128 is paper; where 0 is white,
        // 128 is already ink.
        ink = photo == PHOTOMETRIC_MINISWHITE ? row[x] >= 128 : row[x] < 128;
      }
      dst[x] = ink ? 1 : 0;
    }
  }
  return out;
}

}  // namespace cant::pages
