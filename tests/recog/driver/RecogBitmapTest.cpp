// The colour-change count the recognition job ranks its pages by: every pair of neighbouring
// pixels inside the row counts once, the row's padding never, and either polarity gives the
// same count.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "recog/driver/RecogBitmap.h"

namespace cant::recog {
namespace {

bool Bit(const std::vector<uint8_t>& bits, int stride, int x, int y) {
  return (bits[size_t(y) * size_t(stride) + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
}

uint64_t CountByPixel(const std::vector<uint8_t>& bits, int width, int height, int stride) {
  uint64_t n = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x + 1 < width; ++x) n += Bit(bits, stride, x, y) != Bit(bits, stride, x + 1, y);
  return n;
}

TEST(RowTransitions, MatchAPixelByPixelCountOnEveryWidthWhateverThePaddingAndPolarity) {
  std::mt19937 random(7);
  // Widths around the byte and 64-bit word edges, and a wide row; ink sparse and dense.
  for (int width : {1, 2, 7, 8, 9, 15, 16, 17, 63, 64, 65, 66, 127, 128, 129, 191, 200, 2551}) {
    for (int density : {2, 50, 98}) {
      SCOPED_TRACE(testing::Message() << "width " << width << " ink " << density << " %");
      const int height = 5;
      const int stride = PackedStride(width) + 4;  // room past the row's bytes
      std::vector<uint8_t> bits(size_t(stride) * height);
      for (uint8_t& b : bits) b = 0xFF;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if (int(random() % 100) < density) bits[size_t(y) * stride + size_t(x >> 3)] &= uint8_t(~(0x80u >> (x & 7)));
      // Garbage in the padding after the last pixel of each row.
      for (int y = 0; y < height; ++y)
        for (int x = width; x < stride * 8; ++x)
          if (random() & 1) bits[size_t(y) * stride + size_t(x >> 3)] ^= uint8_t(0x80u >> (x & 7));
      const uint64_t expected = CountByPixel(bits, width, height, stride);
      EXPECT_EQ(CountRowTransitions({bits.data(), width, height, stride, 0, 0}), expected);
      std::vector<uint8_t> inverted(bits);
      for (uint8_t& b : inverted) b = uint8_t(~b);
      EXPECT_EQ(CountRowTransitions({inverted.data(), width, height, stride, 0, 0}), expected);
      // Every other row: rows 0, 2 and 4 of the five.
      uint64_t even = 0;
      for (int y = 0; y < height; y += 2) even += CountByPixel({bits.begin() + y * stride, bits.begin() + (y + 1) * stride}, width, 1, stride);
      EXPECT_EQ(CountRowTransitions({bits.data(), width, height, stride, 0, 0}, 2), even);
    }
  }
}

TEST(RowTransitions, KnownRowsAndEmptyViews) {
  // 0xF0 0x0F: paper x4, ink x8, paper x4 -> 2 changes; an all-paper row none.
  std::vector<uint8_t> bits = {0xF0, 0x0F, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
  EXPECT_EQ(CountRowTransitions({bits.data(), 16, 2, 4, 0, 0}), 2u);
  EXPECT_EQ(CountRowTransitions({bits.data(), 12, 1, 4, 0, 0}), 1u);  // the change at 4 only
  EXPECT_EQ(CountRowTransitions({nullptr, 16, 2, 4, 0, 0}), 0u);
  EXPECT_EQ(CountRowTransitions({bits.data(), 1, 2, 4, 0, 0}), 0u);
  EXPECT_EQ(CountRowTransitions({bits.data(), 16, 0, 4, 0, 0}), 0u);
  EXPECT_EQ(CountRowTransitions({bits.data(), 16, 2, 4, 0, 0}, 0), 0u);  // no row step
  EXPECT_EQ(CountRowTransitions({bits.data(), 16, 2, 4, 0, 0}, 2), 2u);  // the first row only
  EXPECT_EQ(CountRowTransitions({bits.data(), 64, 1, 4, 0, 0}), 0u);  // rows shorter than the width: not counted
}

}  // namespace
}  // namespace cant::recog
