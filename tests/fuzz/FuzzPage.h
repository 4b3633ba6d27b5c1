#pragma once
// What the page fuzz targets share: reading numbers from the fuzz input, and a packed 1-bit
// page (bottom-up rows, 0 = ink) drawn in one of five adversarial ways.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "recog/driver/RecogBitmap.h"

namespace cant::fuzz {

// Numbers taken two bytes at a time from the input, wrapping round at its end.
struct FuzzInput {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  int Next(int mod) {
    if (size == 0) return 0;
    const int v = data[pos % size] | (data[(pos + 1) % size] << 8);
    pos += 2;
    return mod > 0 ? v % mod : v;
  }
};

class FuzzPage {
 public:
  FuzzPage(int w, int h)
      : w_(w), h_(h), stride_(cant::recog::PackedStride(w)), bits_(static_cast<size_t>(stride_) * h, 0xFF) {}
  void Ink(int x, int y) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    bits_[static_cast<size_t>(h_ - 1 - y) * stride_ + (x >> 3)] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
  }
  void Fill(int l, int t, int r, int b) {
    for (int y = std::max(t, 0); y < std::min(b, h_); ++y)
      for (int x = std::max(l, 0); x < std::min(r, w_); ++x) Ink(x, y);
  }
  std::vector<uint8_t>& Bits() { return bits_; }
  int Stride() const { return stride_; }

 private:
  int w_, h_, stride_;
  std::vector<uint8_t> bits_;
};

// Draws the page in mode 0 to 4: the input's raw bytes; staves of random geometry with
// strokes and noise; dense stripes (more line candidates than any list holds); blocks and
// borders; a checkerboard of random cell size.
inline void DrawAdversarialPage(FuzzInput& in, FuzzPage& page, int width, int height, int mode) {
  switch (mode) {
    case 0:
      for (size_t i = 0; i < page.Bits().size(); ++i) page.Bits()[i] = in.data[(6 + i) % in.size];
      break;
    case 1: {
      const int staves = 1 + in.Next(12);
      for (int s = 0; s < staves; ++s) {
        const int top = in.Next(height), left = in.Next(width), right = left + in.Next(width);
        const int lines = 1 + in.Next(8), spacing = 2 + in.Next(40), thick = 1 + in.Next(10);
        for (int l = 0; l < lines; ++l) page.Fill(left, top + l * spacing, right, top + l * spacing + thick);
      }
      for (int k = in.Next(30); k > 0; --k) {
        const int x = in.Next(width), y = in.Next(height);
        page.Fill(x, y, x + 1 + in.Next(20), y + in.Next(height));
      }
      for (int k = in.Next(2000); k > 0; --k) page.Ink(in.Next(width), in.Next(height));
      break;
    }
    case 2: {
      const int period = 2 + in.Next(6);
      for (int y = 0; y < height; y += period) page.Fill(0, y, width, y + 1 + in.Next(period));
      break;
    }
    case 3:
      for (int k = 1 + in.Next(6); k > 0; --k) {
        const int x = in.Next(width), y = in.Next(height);
        page.Fill(x, y, x + in.Next(width), y + in.Next(height));
      }
      break;
    default: {
      const int cell = 1 + in.Next(16);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if (((x / cell) + (y / cell)) & 1) page.Ink(x, y);
      break;
    }
  }
}

}  // namespace cant::fuzz
