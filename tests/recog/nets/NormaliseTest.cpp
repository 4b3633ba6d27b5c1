/*
 * Follows a page box through NormaliseBoxPixels to the 29 x 29 canvas, and from there through
 * CanvasToInput to the net's input. A box keeps its proportions and is centred on white, while
 * pixels beyond the page read as black. The canvas is stored row by row, the input column by
 * column.
 */
#include "recog/nets/LearnedNet.h"

#include <gtest/gtest.h>

using namespace duzirir;

namespace {

std::vector<std::uint8_t> Canvas(const Image& page, int x, int y, int w, int h) {
  return NormaliseBoxPixels(page, x, y, w, h);
}

int At(const std::vector<std::uint8_t>& c, int x, int y) { return c[y * kNetInputSize + x]; }

}  // namespace

TEST(Normalise, WideBlackBoxIsCentredAndItsLastColumnNeverCounts) {
  Image page(100, 50, 255);
  // Column 57 of the box is white: with block means it must never reach the canvas.
  for (int y = 5; y < 34; ++y)
    for (int x = 10; x < 68; ++x) page.At(x, y) = (x - 10 == 57) ? 255 : 0;
  // 58 x 29 is halved to 29 wide and 15 high (14.5 rounded up), leaving (29 - 15) / 2 = 7 white
  // rows above. Were column 57 averaged in, the canvas's last column would be grey.
  const auto c = Canvas(page, 10, 5, 58, 29);
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 29; ++x) EXPECT_EQ(At(c, x, y), (y >= 7 && y < 22) ? 0 : 255) << x << "," << y;
}

TEST(Normalise, NarrowTallBoxIsReducedByBlockMeans) {
  Image page(10, 40, 255);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 10; ++x) page.At(x, y) = static_cast<std::uint8_t>(20 * x);
  // The scale is 29 / 40, so 10 columns become 7. Block {1,2} holds 20 and 40, mean 30.
  const auto c = Canvas(page, 0, 0, 10, 40);
  // 7 columns at offset 11; source column blocks {0} {1,2} {3} {4,5} {6} {7,8} {9}.
  const int expected[7] = {0, 30, 60, 90, 120, 150, 180};
  for (int y = 0; y < 29; ++y) {
    for (int x = 0; x < 29; ++x) {
      if (x >= 11 && x < 18) EXPECT_EQ(At(c, x, y), expected[x - 11]) << x << "," << y;
      else EXPECT_EQ(At(c, x, y), 255) << x << "," << y;
    }
  }
}

TEST(Normalise, ExactSizeIsCopiedAndOutsidePixelsReadBlack) {
  Image page(40, 40, 255);
  page.At(30, 30) = 77;
  // The box hangs 11 columns and 11 rows over the right and bottom edges.
  const auto c = Canvas(page, 22, 22, 29, 29);
  EXPECT_EQ(At(c, 8, 8), 77);
  EXPECT_EQ(At(c, 0, 0), 255);
  EXPECT_EQ(At(c, 17, 0), 255);
  // The page ends at column 39, which is canvas column 39 - 22 = 17.
  EXPECT_EQ(At(c, 18, 0), 0);
  EXPECT_EQ(At(c, 0, 18), 0);
  EXPECT_EQ(At(c, 28, 28), 0);
}

TEST(Normalise, SmallBoxesAreEnlargedByInterpolation) {
  Image page(20, 20, 255);
  page.At(3, 3) = 40;
  auto one = Canvas(page, 3, 3, 1, 1);
  for (auto v : one) EXPECT_EQ(v, 40);

  // 10 x 10, left column black, right column white: the end samples land on the canvas edges.
  for (int y = 0; y < 10; ++y) page.At(5, 5 + y) = 0;
  auto c = Canvas(page, 5, 5, 10, 10);
  for (int y = 0; y < 29; ++y) {
    EXPECT_EQ(At(c, 0, y), 0);
    EXPECT_EQ(At(c, 28, y), 255);
  }
  // Canvas column 2 falls at source position 2 * 9 / 28, about 0.64, between the black column and
  // its white neighbour.
  EXPECT_GT(At(c, 2, 10), 0);
  EXPECT_LT(At(c, 2, 10), 255);
}

TEST(Normalise, BoxOutsideThePageIsBlackAndEmptyBoxIsBlank) {
  Image page(10, 10, 255);
  auto c = Canvas(page, 100, 100, 58, 58);
  for (auto v : c) EXPECT_EQ(v, 0);
  for (auto v : Canvas(page, 0, 0, 0, 5)) EXPECT_EQ(v, 255);
}

TEST(Normalise, InputValuesAreOneMinusPixelOver128ByColumn) {
  std::vector<std::uint8_t> canvas(kNetInputCount, 255);
  canvas[3 * kNetInputSize + 5] = 0;  // column 5, row 3
  std::vector<float> in(kNetInputCount);
  CanvasToInput(canvas.data(), in.data());
  EXPECT_FLOAT_EQ(in[5 * kNetInputSize + 3], 1.0f);
  // White gives 1 - 255 / 128 = -0.9921875, so the input never quite reaches -1.
  EXPECT_FLOAT_EQ(in[0], -0.9921875f);
}

TEST(Normalise, MultiChannelCropIsRefusedWhenScaled) {
  Image page(40, 40, 255, 3);
  try {
    Canvas(page, 0, 0, 10, 10);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "only scaling grayscale images supported");
  }
}
