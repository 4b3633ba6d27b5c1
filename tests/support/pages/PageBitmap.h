#pragma once
// A 1-bit page image for test equipment: one byte per pixel (1 = ink), rows top first.
// Kept apart from the application's image library so that test pages can be made and
// checked while that library is still changing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cant::pages {

class PageBitmap {
 public:
  PageBitmap() = default;
  PageBitmap(int width, int height) : width_(width), height_(height), px_(size_t(width) * size_t(height), 0) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ <= 0 || height_ <= 0; }

  bool Black(int x, int y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_ && px_[size_t(y) * size_t(width_) + size_t(x)] != 0;
  }
  void Set(int x, int y, bool black = true) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) px_[size_t(y) * size_t(width_) + size_t(x)] = black ? 1 : 0;
  }
  // Fills columns [left, right) of rows [top, bottom), clipped to the page.
  void FillRect(int left, int top, int right, int bottom, bool black = true);

  // Black pixels in the window [left, right) x [top, bottom), clipped to the page.
  int64_t CountBlack(int left, int top, int right, int bottom) const;
  int64_t CountBlack() const { return CountBlack(0, 0, width_, height_); }

  const std::vector<uint8_t>& Pixels() const { return px_; }
  std::vector<uint8_t>& Pixels() { return px_; }

  bool operator==(const PageBitmap& o) const { return width_ == o.width_ && height_ == o.height_ && px_ == o.px_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> px_;
};

// A page as read from a file: the bitmap and its resolution (0 when the file gives none).
struct LoadedPage {
  PageBitmap bitmap;
  double dpi_x = 0;
  double dpi_y = 0;
};

// Writes a single-page, single-strip, min-is-white CCITT Group 4 TIFF with the resolution
// in inches. No date is written, so equal bitmaps give byte-identical files.
bool WriteG4Tiff(const std::filesystem::path& path, const PageBitmap& page, double dpi, std::string* error = nullptr);

// Reads the first page of a bilevel TIFF (any compression libtiff decodes, either photometric
// interpretation, either fill order). 8-bit grey pages are thresholded at 128. Nothing else
// is accepted.
std::optional<LoadedPage> ReadTiffPage(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace cant::pages
