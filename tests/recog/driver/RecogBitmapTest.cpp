// The colour-change count the recognition job ranks its pages by: every pair of neighbouring
// pixels inside the row counts once, the row's padding never, and either polarity gives the
// same count. The lone pixels a noisy page is cleaned of.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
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

// Lone pixels: a speck (ink with no ink among its eight neighbours) goes, a pin-hole (paper
// with ink on its four sides) is filled, each judged on the page as it was; on every width,
// whatever the row padding holds, and a pixel at the page's edge is never a pin-hole.
std::vector<uint8_t> CleanByPixel(const std::vector<uint8_t>& bits, int width, int height, int stride,
                                  uint64_t* specks, uint64_t* holes) {
  const auto ink = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < width && y < height && !Bit(bits, stride, x, y);
  };
  std::vector<uint8_t> out(bits);
  *specks = *holes = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int around = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) around += (dx || dy) && ink(x + dx, y + dy);
      uint8_t& byte = out[size_t(y) * size_t(stride) + size_t(x >> 3)];
      const uint8_t bit = uint8_t(0x80u >> (x & 7));
      if (ink(x, y) && around == 0) {
        byte |= bit;
        ++*specks;
      } else if (!ink(x, y) && ink(x - 1, y) && ink(x + 1, y) && ink(x, y - 1) && ink(x, y + 1)) {
        byte &= uint8_t(~bit);
        ++*holes;
      }
    }
  return out;
}

TEST(LonePixels, CleaningMatchesAPixelByPixelReadingOnEveryWidth) {
  std::mt19937 random(11);
  for (int width : {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 64, 65, 200}) {
    for (int density : {1, 3, 50, 80, 97}) {
      SCOPED_TRACE(testing::Message() << "width " << width << " ink " << density << " %");
      const int height = 7;
      const int stride = PackedStride(width);
      std::vector<uint8_t> bits(size_t(stride) * height, 0xFF);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if (int(random() % 100) < density) bits[size_t(y) * stride + size_t(x >> 3)] &= uint8_t(~(0x80u >> (x & 7)));
      uint64_t specks = 0, holes = 0;
      const std::vector<uint8_t> expected = CleanByPixel(bits, width, height, stride, &specks, &holes);
      const RecogLonePixels counted = CountLonePixels({bits.data(), width, height, stride, 0, 0});
      EXPECT_EQ(counted.specks, specks);
      EXPECT_EQ(counted.holes, holes);
      std::vector<uint8_t> cleaned(bits);
      const RecogLonePixels changed = CleanLonePixels(cleaned.data(), width, height, stride);
      EXPECT_EQ(changed.specks, specks);
      EXPECT_EQ(changed.holes, holes);
      EXPECT_EQ(cleaned, expected);  // the padding stays paper
    }
  }
}

TEST(LonePixels, SpecksGoAndPinHolesCloseWhileStrokesAndNotchesStay) {
  // '#' ink, '.' paper, one row a string.
  const std::vector<std::string> page = {
      "..........#.....",  // a speck on the top edge
      ".####..........#",  // a beam with a pin-hole below; a speck on the right edge
      ".####....##.....",  // a pair of ink pixels: no speck
      ".##.#...........",  // the pin-hole
      ".####...#.#.....",  // two specks side by side but not touching: both go
      ".##.#...........",  // a notch open below: stays
      "....#......#....",  // joined to the stroke above; touching the pixel below at a corner
      "............#...",  // both stay
  };
  const int width = 16, height = int(page.size()), stride = PackedStride(width);
  std::vector<uint8_t> bits(size_t(stride) * size_t(height), 0xFF);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (page[size_t(y)][size_t(x)] == '#') bits[size_t(y) * stride + size_t(x >> 3)] &= uint8_t(~(0x80u >> (x & 7)));
  const RecogLonePixels changed = CleanLonePixels(bits.data(), width, height, stride);
  EXPECT_EQ(changed.specks, 4u);
  EXPECT_EQ(changed.holes, 1u);
  const std::vector<std::string> expected = {
      "................", ".####...........", ".####....##.....", ".####...........",
      ".####...........", ".##.#...........", "....#......#....", "............#...",
  };
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) row += Bit(bits, stride, x, y) ? '.' : '#';
    EXPECT_EQ(row, expected[size_t(y)]) << "row " << y;
  }
  EXPECT_EQ(CountLonePixels({bits.data(), width, height, stride, 0, 0}).specks, 0u);
  EXPECT_EQ(CleanLonePixels(nullptr, width, height, stride).specks, 0u);
}

}  // namespace
}  // namespace cant::recog
