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

  Image() = default;
  Image(int w, int h, std::uint8_t fill = 255, int ch = 1)
      : width(w), height(h), channels(ch),
        pixels(static_cast<std::size_t>(w) * h * ch, fill) {}

  std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  std::uint8_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

using ImagePtr = boost::shared_ptr<Image>;

}  // namespace duzirir
