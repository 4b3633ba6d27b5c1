#pragma once
// Page-image files for the page-image tests and benchmark: multi-page 1-bit TIFF files
// written with libtiff (CCITT G4, as scanners write them) and BMP files written by Qt.
#include <cstdint>
#include <string>
#include <vector>

#include <QImage>
#include <tiffio.h>

namespace tree_test {

// Writes `pages` pages of width x height pixels at `dpi`; page p has a black bar p + 1
// pixels high at its top so pages can be told apart. False when the file cannot be written.
inline bool WriteBilevelTiff(const std::string& path, int32_t pages, uint32_t width, uint32_t height, float dpi) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  const size_t rowBytes = (width + 7) / 8;
  std::vector<uint8_t> row(rowBytes);
  for (int32_t p = 0; p < pages; ++p) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, dpi);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, dpi);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tiff, TIFFTAG_PAGENUMBER, p, pages);
    for (uint32_t y = 0; y < height; ++y) {
      const bool bar = y <= static_cast<uint32_t>(p);
      const bool staffLine = y % 40 == 20;
      std::fill(row.begin(), row.end(), bar ? 0xFF : 0x00);
      if (staffLine)
        for (size_t i = rowBytes / 8; i < rowBytes - rowBytes / 8; ++i) row[i] = 0xFF;
      if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0) {
        TIFFClose(tiff);
        return false;
      }
    }
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
  return true;
}

inline bool WriteGreyBmp(const std::string& path, int width, int height, int dpi) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int x = 0; x < width; ++x) image.setPixel(x, 0, qRgb(0, 0, 0));
  image.setDotsPerMeterX(static_cast<int>(dpi / 0.0254 + 0.5));
  image.setDotsPerMeterY(static_cast<int>(dpi / 0.0254 + 0.5));
  return image.save(QString::fromStdString(path), "BMP");
}

}  // namespace tree_test
