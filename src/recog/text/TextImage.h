#pragma once
// The 1-bit image of text recognition: region copies, one image per glyph component, and the
// blocks that other passes classify. Packed rows of 1 bit per pixel, stored bottom-up (image
// row y is stored row height - 1 - y), stride ceil(width / 8) rounded up to 4 bytes, the
// leftmost pixel in the top bit. A pixel is 1 when its bit is set; the readers of text
// recognition take 1 as ink.
#include <cstddef>
#include <cstdint>
#include <vector>

class CImage {
 public:
  CImage();
  CImage(int width, int height);
  CImage(const CImage& other);
  CImage& operator=(const CImage& other);
  virtual ~CImage();

  // A full copy of rows bottom-up in this layout (the caller keeps its buffer).
  static CImage FromPacked(int width, int height, const uint8_t* bottomUpRows, int stride);

  static int StrideFor(int width) { return ((width + 7) / 8 + 3) / 4 * 4; }

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return StrideFor(width_); }
  bool Empty() const { return bits_.empty(); }

  void Fill(int value);
  // Outside the image GetPixel answers 0 and SetPixel does nothing.
  int GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return (GetRow(y)[x >> 3] >> (7 - (x & 7))) & 1;
  }
  void SetPixel(int x, int y, int value) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t& b = GetRow(y)[x >> 3];
    const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
    if (value) b |= m; else b &= static_cast<uint8_t>(~m);
  }
  // Copies source pixel (i, j) to (x + i, y + j), clipped to this image on all four sides.
  void Paste(int x, int y, const CImage& source);
  // Sets clear bits and clears set bits over the whole image.
  void Invert();

  uint8_t* GetRow(int y) { return bits_.data() + static_cast<size_t>(height_ - 1 - y) * Stride(); }
  const uint8_t* GetRow(int y) const {
    return bits_.data() + static_cast<size_t>(height_ - 1 - y) * Stride();
  }
  // The byte distance from row y to row y + 1 (rows are stored bottom-up).
  int GetRowStep() const { return -Stride(); }
  // Stored rows, the bottom row first.
  uint8_t* Bits() { return bits_.data(); }
  const uint8_t* Bits() const { return bits_.data(); }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> bits_;
};
