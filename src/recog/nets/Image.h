#pragma once
// The page image as the engine reads it: one or more channels of 8-bit values, rows one after
// another, pixel (x, y) of channel 0 at index y * width + x; 0 is black and 255 white.
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

namespace duzirir {

struct Image {
  int width = 0;
  int height = 0;
  int channels = 1;
  std::vector<std::uint8_t> pixels;  // channels planes of width * height bytes

  // Instead of pixels, channel 0 may be a packed 1-bit page the image only points at (its
  // owner keeps it alive and unchanged while the image is in use): a set bit reads 255, a
  // clear bit 0, row y of the image is `bitsStride` bytes from the previous one, stored from
  // the bottom when bitsBottomUp. An eighth of the memory of the 8-bit form, and nothing to
  // expand before the first question.
  const std::uint8_t* bits = nullptr;
  int bitsStride = 0;
  bool bitsBottomUp = false;

  Image() = default;
  Image(int w, int h, std::uint8_t fill = 255, int ch = 1)
      : width(w), height(h), channels(ch),
        pixels(static_cast<std::size_t>(w) * h * ch, fill) {}

  std::uint8_t At(int x, int y) const {
    if (bits) {
      const std::uint8_t* row = BitRow(y);
      return (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    }
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
  // Writable pixels exist only in the 8-bit form.
  std::uint8_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  // Channel 0's pixels x .. x + n - 1 of row y (all on the image) into out.
  void ReadRow(int x, int y, int n, std::uint8_t* out) const {
    if (!bits) {
      const std::uint8_t* p = pixels.data() + static_cast<std::size_t>(y) * width + x;
      for (int i = 0; i < n; ++i) out[i] = p[i];
      return;
    }
    const std::uint8_t* row = BitRow(y);
    for (int i = 0; i < n; ++i, ++x) out[i] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
  }
  // Row y of the packed 1-bit form (only when bits is set); pixel x is bit 0x80 >> (x & 7) of
  // byte x >> 3, set for paper.
  const std::uint8_t* PackedRow(int y) const { return BitRow(y); }

 private:
  const std::uint8_t* BitRow(int y) const {
    const int r = bitsBottomUp ? height - 1 - y : y;
    return bits + static_cast<std::size_t>(r) * static_cast<std::size_t>(bitsStride);
  }
};

using ImagePtr = boost::shared_ptr<Image>;

}  // namespace duzirir
