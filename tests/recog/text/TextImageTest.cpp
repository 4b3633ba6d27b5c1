/*
 * Checks how CImage stores one-bit pixels in padded, bottom-up rows, and that reading, writing and
 * pasting stop at its edges.
 */
#include <gtest/gtest.h>

#include "recog/text/TextImage.h"

TEST(TextImage, StrideAndLayout) {
  // 9 pixels fill 2 bytes and 33 fill 5; padding to a multiple of four gives 4 and 8.
  EXPECT_EQ(CImage(9, 2).Stride(), 4);
  EXPECT_EQ(CImage(33, 2).Stride(), 8);
  CImage img(9, 3);
  img.SetPixel(0, 0, 1);
  // Pixel (0, 0) is the top bit of the first byte of the last stored row.
  EXPECT_EQ(img.Bits()[2 * img.Stride()], 0x80);
  EXPECT_EQ(img.GetRowStep(), -4);
  EXPECT_EQ(img.GetRow(1) - img.GetRow(0), img.GetRowStep());
}

TEST(TextImage, OutsideIsPaperAndUntouched) {
  CImage img(5, 5);
  img.SetPixel(-1, 0, 1);
  img.SetPixel(5, 5, 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(img.GetPixel(x, y), 0);
  // With every pixel set, a read clamped to the nearest edge would give 1, not 0.
  img.Fill(1);
  EXPECT_EQ(img.GetPixel(-1, 2), 0);
  EXPECT_EQ(img.GetPixel(2, 7), 0);
}

TEST(TextImage, PasteClipsOnEverySide) {
  CImage src(10, 10);
  src.Fill(1);
  // At 95 only rows and columns 95 to 99 land inside, 5 x 5 = 25; x = 100 is already past the last
  // column.
  struct Case { int x, y, expected; } cases[] = {{95, 95, 25}, {-5, -5, 25}, {-5, 95, 25}, {0, 0, 100}, {100, 0, 0}};
  for (const Case& c : cases) {
    CImage dst(100, 100);
    dst.Paste(c.x, c.y, src);
    int n = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) n += dst.GetPixel(x, y);
    EXPECT_EQ(n, c.expected) << c.x << "," << c.y;
  }
  CImage dst(100, 100);
  dst.Paste(95, 95, src);
  EXPECT_EQ(dst.GetPixel(95, 95), 1);
  EXPECT_EQ(dst.GetPixel(94, 99), 0);
}
