#include <gtest/gtest.h>

#include "recog/text/GlyphFeatures.h"
#include "recog/text/TextImage.h"

namespace {
CImage Block(int w, int h, int x0, int y0, int bw, int bh) {
  CImage img(w, h);
  for (int y = y0; y < y0 + bh; ++y)
    for (int x = x0; x < x0 + bw; ++x) img.SetPixel(x, y, 1);
  return img;
}
CVector Features(CNormalizedPictureInterface& pic, const CImage& img, int w, int h) {
  pic.AttachNormalized(&img, 0, 0, w, h, 0, 0);
  CGlyphFeatureExtractor ex;
  ex.SetPicture(&pic);
  ex.ComputeMaps(0);
  CVector f(183);
  ex.FillFeatures(183, f);
  return f;
}
}  // namespace

TEST(GlyphFeatures, RoundDecimal) {
  const struct { double v; int r; } cases[] = {{2.5, 2}, {2.55, 2}, {2.56, 3}, {2.6, 3}, {0.96, 1},
                                               {-1.7, -1}, {-2.5, -2}, {5.96, 6}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(RoundDecimal(c.v), c.r) << c.v;
}

TEST(GlyphFeatures, TrimThresholdByWidth) {
  // Rows holding exactly 2 ink pixels are thin at right - left = 25 (threshold 2) ... and
  // thin at 26 as well (threshold 3); 3 pixels are ink at 25 but thin from 26.
  for (int width : {26, 27, 40}) {
    const int span = width - 1;
    CImage img(width, 20);
    for (int x = 0; x < width; ++x)
      for (int y = 5; y < 15; ++y) img.SetPixel(x, y, 1);
    for (int x = 0; x < 3; ++x) img.SetPixel(x, 1, 1);  // a row of 3 ink pixels at the top
    CNormalizedPictureInterface pic;
    pic.AttachNormalized(&img, 0, 0, width, 20, 0, 0);
    EXPECT_EQ(pic.GetTop(), span == 25 ? 1 : 5) << width;
    EXPECT_EQ(pic.GetBottom(), 14);
  }
}

TEST(GlyphFeatures, FeatureZero) {
  CNormalizedPictureInterface pic;
  CImage dash = Block(40, 3, 0, 0, 40, 3);
  EXPECT_EQ(Features(pic, dash, 40, 3).GetAt(0), 0);
  CImage bar = Block(1, 60, 0, 0, 1, 60);
  EXPECT_EQ(Features(pic, bar, 1, 60).GetAt(0), 99);
  CNormalizedPictureInterfaceOld old;
  CImage tall = Block(5, 40, 0, 0, 5, 40);
  old.AttachImage(&tall);
  CGlyphFeatureExtractor ex;
  ex.SetPicture(&old);
  ex.ComputeMaps(0);
  CVector f(183);
  ex.FillFeatures(183, f);
  EXPECT_EQ(f.GetAt(0), 10);
}

TEST(GlyphFeatures, SinglePixelGivesTheBlock) {
  // A box 6 wide whose only ink is one pixel away from its last column.
  CImage img(6, 8);
  img.SetPixel(3, 4, 1);
  CNormalizedPictureInterface pic;
  CVector f = Features(pic, img, 6, 8);
  EXPECT_EQ(pic.GetTop(), 4);
  EXPECT_EQ(pic.GetBottom(), 4);
  EXPECT_DOUBLE_EQ(pic.GetScale(), 2.0 / 64);
  int n = 0;
  for (int X = 0; X < 64; ++X)
    for (int Y = 0; Y < 64; ++Y) {
      const int v = pic.IsBlack(X, Y);
      n += v;
      if (v) {
        EXPECT_TRUE(X >= 1 && X <= 49 && Y >= 1 && Y <= 49);
      }
    }
  EXPECT_EQ(n, 49 * 49);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(f.GetAt(i), 49) << i;
}

TEST(GlyphFeatures, DirectionLabelsAndProfiles) {
  CNormalizedPictureInterface pic;
  CImage img = Block(20, 20, 0, 0, 20, 20);
  CVector f = Features(pic, img, 20, 20);
  // A full square: every profile bin is near 0, every value within its nominal range.
  for (int i = 0; i < 183; ++i) {
    EXPECT_GE(f.GetAt(i), 0) << i;
    EXPECT_EQ(f.GetAt(i), static_cast<int>(f.GetAt(i))) << i;
  }
  EXPECT_LE(f.GetAt(117), 2048);
  // Empty bands give shares of 0, never a division by zero.
  CImage empty(10, 10);
  CVector e = Features(pic, empty, 10, 10);
  for (int i = 69; i <= 100; ++i) EXPECT_EQ(e.GetAt(i), 0);
}
