#pragma once
// A page of ink for the page localiser tests: boxes drawn with inclusive edges into a packed
// bitmap (rows bottom-up, a clear bit ink), then encoded into the page's run-length tables.
#include <cstdint>
#include <memory>
#include <vector>

#include "recog/driver/RecogBitmap.h"
#include "recog/driver/RunLengths.h"

namespace cant::recog::test {

struct InkPage {
  InkPage(int width, int height) : w(width), h(height), bits(size_t(PackedStride(width) * height), 0xFF) {}
  void Box(int l, int t, int r, int b) {
    for (int y = t; y <= b; ++y)
      for (int x = l; x <= r; ++x)
        bits[size_t((h - 1 - y) * PackedStride(w) + x / 8)] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  }
  // The run-length tables of the ink drawn so far.
  CRecogRunLengths& Encode() {
    format = RecogPageFormat{w, h, PackedStride(w), PackedStride(w) * h, 1};
    runs = std::make_unique<CRecogRunLengths>(&format, &sixth, &sixtyFourth);
    runs->EncodePage(format, bits.data());
    return *runs;
  }
  int w, h;
  std::vector<uint8_t> bits;
  RecogPageFormat format;
  int16_t sixth = 50, sixtyFourth = 4;
  std::unique_ptr<CRecogRunLengths> runs;
};

}  // namespace cant::recog::test
