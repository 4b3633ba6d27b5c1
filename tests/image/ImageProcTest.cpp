/*
 * Builds small images in memory with known pixels, runs image operations on them and compares the
 * results with values worked out by hand or by a slower reference. Most operations fill a separate
 * target made with ImageNew, so source and result can be compared; the invert and shear tests
 * change their image in place. In 1-bit images a set bit stands for black, the leftmost pixel is
 * the high bit of its byte, and rows are padded to four bytes. The tests share no state except the
 * diagnostic handler, which a test that replaces it has to put back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "image/ImageCImg.h"
#include "image/ImageLib.h"
#include "image/ImageProc.h"
#include "image/ImageTestUtil.h"

namespace cant {
namespace {

using test::Bit;
using test::ImagePtr;
using test::MakeImage;
using test::PutBit;

// Asks `value` for each pixel and keeps the low 8 bits of its answer, so a callback has to stay
// within 0 to 255 to get back what it returned.
ImagePtr GreyWith(int width, int height, const std::function<int(int, int)>& value) {
  ImagePtr img(MakeImage(width, height, kImageGrey));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) ImageGetRow(img.get(), y)[x] = static_cast<uint8_t>(value(x, y));
  return img;
}

TEST(ComputeAutoThreshold, KnownHistograms) {
  EXPECT_EQ(ComputeAutoThreshold(GreyWith(16, 16, [](int, int) { return 200; }).get()), 20);
  // Half the pixels are dark (30) and half light (220); the expected 50 lies between them, so a
  // cut there separates the two halves.
  EXPECT_EQ(ComputeAutoThreshold(GreyWith(16, 16, [](int x, int) { return x < 8 ? 30 : 220; }).get()), 50);
  // Whatever the page, never above 254.
  std::mt19937 rng(7);
  // The fixed seed repeats the same 20 pages on each run. Their pixels lie between 235 and 235 +
  // 20 = 255, which pushes the threshold towards its upper bound.
  for (int trial = 0; trial < 20; ++trial) {
    auto img = GreyWith(32, 8, [&](int, int) { return 235 + static_cast<int>(rng() % 21); });
    int t = ComputeAutoThreshold(img.get());
    EXPECT_GE(t, 20);
    EXPECT_LE(t, 254);
  }
  // The temporary image lives until the end of the full expression, so the raw pointer from get()
  // stays valid during the call.
  EXPECT_EQ(ComputeAutoThreshold(MakeImage(8, 8, kImageBilevel).get()), kImageUnsupported);
}

TEST(DepthConversion, GreyBilevelAndColour) {
  // Columns hold 0, 25, 50 and so on up to 225. With threshold 50 only columns 0 and 1 turn black:
  // the comparison is strict, so column 2, exactly 50, stays white.
  auto grey = GreyWith(10, 3, [](int x, int) { return x * 25; });
  ImageSetXDpi(grey.get(), 300);
  ImagePtr bw(ImageNew());
  ASSERT_EQ(ImageGreyToBilevel(bw.get(), grey.get(), 50), 0);
  EXPECT_EQ(ImageGetXDpi(bw.get()), 300);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(Bit(bw.get(), x, 1), x * 25 < 50 ? 1 : 0) << x;
  ImagePtr back(ImageNew());
  ASSERT_EQ(ImageBilevelToGrey(back.get(), bw.get()), 0);
  // Going back to grey gives only the two extremes: the black pixel at x = 0 becomes 0, the white
  // one at x = 9 becomes 255.
  EXPECT_EQ(ImageGetRow(back.get(), 2)[0], 0);
  EXPECT_EQ(ImageGetRow(back.get(), 2)[9], 255);

  ImagePtr rgb(MakeImage(2, 1, kImageRgb));
  uint8_t* p = ImageGetRow(rgb.get(), 0);
  p[0] = 10; p[1] = 20; p[2] = 31;  // (10 + 20 + 31) / 3 = 20
  ImagePtr g(ImageNew());
  ASSERT_EQ(ImageRgbToGrey(g.get(), rgb.get()), 0);
  EXPECT_EQ(ImageGetRow(g.get(), 0)[0], 20);

  ImagePtr words(MakeImage(2, 1, kImageWord));
  ImageGetRow(words.get(), 0)[2] = 99;
  // Source and target are the same image here, so the conversion has to replace the pixel data and
  // the bit count in place.
  ASSERT_EQ(ImageConvertToBilevel(words.get(), 100), 0);  // via grey: 99 < 100 is black
  EXPECT_EQ(ImageGetBitCount(words.get()), 1);
  EXPECT_EQ(Bit(words.get(), 1, 0), 1);
  // A type the conversion does not take is reported as kImageNoMemory, not as kImageUnsupported as
  // in the threshold test; callers that compare codes depend on the difference.
  EXPECT_EQ(ImageConvertToBilevel(MakeImage(2, 2, kImageGrey4).get(), 10), kImageNoMemory);
}

TEST(Invert, BilevelInvertsPaddingTooAndColourIsRefused) {
  ImagePtr bw(MakeImage(10, 2, kImageBilevel));
  ImageInvert(bw.get());
  // A row of 10 pixels takes 4 bytes, so byte 3 holds columns 24 to 31, which are all padding. It
  // starts as 0 and must be inverted with the rest.
  EXPECT_EQ(ImageGetRow(bw.get(), 0)[3], 0xFF);
  ImagePtr rgb(MakeImage(2, 2, kImageRgb));
  ImageGetRow(rgb.get(), 0)[0] = 7;
  // The refusal below may report a diagnostic, so a handler that does nothing takes its place
  // meanwhile. The previous handler is kept and put back, because the setting outlives this test.
  auto old = ImageSetDiagnosticHandler([](const char*, int, const char*, va_list) {});
  EXPECT_EQ(InvertImageData(rgb.get()), kImageUnsupported);
  ImageSetDiagnosticHandler(old);
  // A refused image must come back unchanged, not half inverted.
  EXPECT_EQ(ImageGetRow(rgb.get(), 0)[0], 7);
}

TEST(Utilities, UniformFillAndBlackRatio) {
  ImagePtr bw(MakeImage(10, 4, kImageBilevel));
  // Byte 1 holds columns 8 to 15. 0x3F leaves the bits of columns 8 and 9 clear and sets those of
  // 10 to 15, so every real pixel still has the same value.
  ImageGetRow(bw.get(), 0)[1] = 0x3F;  // padding pixels of row 0 (x >= 10) are ignored
  EXPECT_TRUE(ImageIsUniform(bw.get()));
  // The arguments are x, y, width, height and value: 4 columns by 2 rows gives the 8 set bits
  // counted below. Columns 8 and 9 do not enter the ratio, which is why the total is 4 rows of 8
  // bits.
  EXPECT_EQ(ImageFillBits(bw.get(), 0, 0, 4, 2, 1), 0);
  EXPECT_FALSE(ImageIsUniform(bw.get()));
  // Only the whole first byte of each row counts: 8 of 32 bits set.
  EXPECT_DOUBLE_EQ(ImageBlackRatio(bw.get()), 8.0 / 32.0);
  EXPECT_EQ(ImageFillBits(MakeImage(2, 2, kImageGrey).get(), 0, 0, 1, 1, 1), kImageNoMemory);
}

TEST(Crop, BitsAtAnyOffsetAndRangeChecks) {
  ImagePtr bw(MakeImage(40, 10, kImageBilevel));
  // Both marks lie inside the crop that starts at (13, 4): (13, 4) becomes (0, 0) and (21, 5)
  // becomes (8, 1). Column 13 is bit 5 of its byte, so the bits have to be shifted, and target
  // column 8 checks the carry into a second byte.
  PutBit(bw.get(), 13, 4, 1);
  PutBit(bw.get(), 21, 5, 1);
  ImagePtr part(ImageNew());
  ASSERT_EQ(ImageCrop(part.get(), bw.get(), 13, 4, 9, 2), 0);
  EXPECT_EQ(Bit(part.get(), 0, 0), 1);
  EXPECT_EQ(Bit(part.get(), 8, 1), 1);
  EXPECT_EQ(Bit(part.get(), 1, 0), 0);
  ImagePtr bad(ImageNew());
  // 35 + 6 = 41 passes the width of 40 by one column. The next call has a width of zero. Both are
  // refused rather than clipped.
  EXPECT_EQ(ImageCrop(bad.get(), bw.get(), 35, 0, 6, 1), kImageUnsupported);
  EXPECT_EQ(ImageCrop(bad.get(), bw.get(), 0, 0, 0, 1), kImageUnsupported);
}

TEST(Reduction, HalfSizeSetsAPixelOnlyWhenAllFourAreSet) {
  // Each 2 x 2 cell of the 22 x 4 source has (cell index % 5) set pixels: 0 to 4.
  ImagePtr bw(MakeImage(22, 4, kImageBilevel));
  for (int cy = 0; cy < 2; ++cy)
    for (int cx = 0; cx < 11; ++cx) {
      // Cells are numbered row by row, so n runs through 0 to 4 several times and the second row
      // starts at a different count (11 % 5 = 1).
      int n = (cy * 11 + cx) % 5;
      // Pixels are set in the order top-left, top-right, bottom-left, bottom-right; n = 3 leaves
      // only the bottom-right one clear.
      for (int k = 0; k < n; ++k) PutBit(bw.get(), 2 * cx + (k & 1), 2 * cy + (k >> 1), 1);
    }
  ImagePtr grey(ImageNew());
  ASSERT_EQ(ImageReduceToGrey(grey.get(), bw.get(), 11, 2), 0);
  // The expected grey is 255 * (4 - n) / 4 rounded down: one black pixel gives 191, two give 127,
  // three give 63.
  static const int kGrey[] = {255, 191, 127, 63, 0};
  ImagePtr half(ImageScaleBilevel(bw.get(), 11, 2, 20));
  ASSERT_TRUE(half);
  for (int cy = 0; cy < 2; ++cy)
    for (int cx = 0; cx < 11; ++cx) {
      int n = (cy * 11 + cx) % 5;
      EXPECT_EQ(ImageGetRow(grey.get(), cy)[cx], kGrey[n]) << cx << "," << cy;
      EXPECT_EQ(Bit(half.get(), cx, cy), n == 4 ? 1 : 0) << cx << "," << cy;
    }
}

TEST(Reduction, GeneralSizesAverageTheArea) {
  ImagePtr bw(MakeImage(9, 6, kImageBilevel));
  ImageFillBits(bw.get(), 0, 0, 3, 3, 1);  // top-left 3 x 3 block black
  ImagePtr grey(ImageNew());
  // Reducing 9 x 6 to 3 x 2 makes each target pixel cover exactly 3 x 3 source pixels, so the
  // black block fills the first one and does not touch the second.
  ASSERT_EQ(ImageReduceToGrey(grey.get(), bw.get(), 3, 2), 0);
  EXPECT_EQ(ImageGetRow(grey.get(), 0)[0], 0);
  EXPECT_EQ(ImageGetRow(grey.get(), 0)[1], 255);
  ImagePtr one(ImageNew());
  ASSERT_EQ(ImageReduceToGrey(one.get(), bw.get(), 1, 1), 0);
  // One target pixel covers all 54 source pixels, 9 of them black: 9 * 255 / 54 is 42 in integers,
  // which leaves 213.
  EXPECT_EQ(ImageGetRow(one.get(), 0)[0], 255 - 9 * 255 / 54);
}

// An asymmetric 1-bit test pattern and its pixel-exact rotations.
ImagePtr Pattern(int w, int h) {
  // The last column is fully set and the others are not, so a mirrored result or one turned the
  // wrong way does not match.
  ImagePtr img(MakeImage(w, h, kImageBilevel));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x * 7 + y * 3) % 5 == 0 || x == w - 1) PutBit(img.get(), x, y, 1);
  return img;
}

TEST(Rotate, QuarterAndHalfTurnsMapEveryPixel) {
  // Width 10 ends inside a byte and width 16 ends on a byte boundary, so both kinds of row end are
  // turned.
  for (int w : {10, 16}) {
    ImagePtr src = Pattern(w, 7);
    ImageSetXDpi(src.get(), 300);
    ImageSetYDpi(src.get(), 200);
    ImagePtr cw(ImageNew()), ccw(ImageNew()), half(ImageNew()), minus180(ImageNew());
    ASSERT_EQ(RotateImage(cw.get(), src.get(), 270, 1), 0);  // 270 is -90: clockwise
    ASSERT_EQ(RotateImage(ccw.get(), src.get(), 90, 1), 0);
    ASSERT_EQ(RotateImage(half.get(), src.get(), 180, 1), 0);
    ASSERT_EQ(RotateImage(minus180.get(), src.get(), -180, 1), 0);
    EXPECT_EQ(ImageGetWidth(cw.get()), 7);
    EXPECT_EQ(ImageGetHeight(cw.get()), w);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < w; ++x) {
        SCOPED_TRACE(testing::Message() << "w " << w << " x " << x << " y " << y);
        const int v = Bit(src.get(), x, y);
        // Clockwise, the top-left pixel (0, 0) lands at the top right (6, 0). Counter-clockwise,
        // the top-right pixel (w - 1, 0) lands at (0, 0).
        ASSERT_EQ(Bit(cw.get(), 6 - y, x), v);
        ASSERT_EQ(Bit(ccw.get(), y, w - 1 - x), v);
        ASSERT_EQ(Bit(half.get(), w - 1 - x, 6 - y), v);
        ASSERT_EQ(Bit(minus180.get(), w - 1 - x, 6 - y), v);
      }
    // The target keeps the source's dpi; the in-place form swaps them on quarter turns.
    EXPECT_EQ(ImageGetXDpi(cw.get()), 300);
    ASSERT_EQ(ImageRotateInPlace(src.get(), 90), 0);
    EXPECT_EQ(ImageGetXDpi(src.get()), 200);
    EXPECT_EQ(ImageGetYDpi(src.get()), 300);
  }
}

TEST(Rotate, GreyQuarterTurnAndUnsupportedTypes) {
  // The source rows are 0 1 2 and 3 4 5. Turned counter-clockwise they become 2 5, then 1 4, then
  // 0 3, which gives the two values checked.
  auto grey = GreyWith(3, 2, [](int x, int y) { return y * 3 + x; });
  ImagePtr ccw(ImageNew());
  ASSERT_EQ(RotateImage(ccw.get(), grey.get(), 90, 0), 0);
  EXPECT_EQ(ImageGetRow(ccw.get(), 0)[0], 2);  // the top-right pixel moves to the top-left
  EXPECT_EQ(ImageGetRow(ccw.get(), 2)[1], 3);
  auto old = ImageSetDiagnosticHandler([](const char*, int, const char*, va_list) {});
  ImagePtr rgb(MakeImage(3, 3, kImageRgb)), out(ImageNew());
  EXPECT_EQ(RotateImage(out.get(), rgb.get(), 90, 0), kImageUnsupported);
  EXPECT_EQ(RotateImage(out.get(), rgb.get(), 10, 0), kImageUnsupported);
  ImageSetDiagnosticHandler(old);
}

TEST(Rotate, TinyAngleOfAFullPageIsAPlainCopy) {
  // 0.001 degrees moves a point by about 3508 * 0.0000175 = 0.06 pixel over the whole height, far
  // less than half a pixel, so nothing may move.
  ImagePtr page(MakeImage(2480, 3508, kImageBilevel));
  ImageFillBits(page.get(), 100, 200, 300, 5, 1);
  ImagePtr out(ImageNew());
  ASSERT_EQ(RotateImage(out.get(), page.get(), 0.001, 1), 0);
  EXPECT_EQ(ImageGetWidth(out.get()), 2480);
  EXPECT_EQ(ImageGetHeight(out.get()), 3508);
  EXPECT_EQ(std::memcmp(out->bits, page->bits, static_cast<size_t>(page->stride) * 3508), 0);
}

TEST(Rotate, FreeAngleGrowsTheFrameAndMovesPixelsAboutTheCentre) {
  ImagePtr src(MakeImage(100, 60, kImageBilevel));
  ImageFillBits(src.get(), 45, 25, 10, 10, 1);  // a block around the centre
  PutBit(src.get(), 99, 30, 1);                 // right edge, middle row
  ImagePtr fwd(ImageNew()), res(ImageNew());
  ASSERT_EQ(RotateImage(fwd.get(), src.get(), 30, 1), 0);  // forward mapping
  ASSERT_EQ(RotateImage(res.get(), src.get(), 30, 0), 0);  // resampling, outside set
  const double a = 30 / 57.29577951308238;
  // The frame is the bounding box of the turned source, rounded: 30 + 86.6 gives a width of 117
  // and 50 + 51.96 a height of 102.
  const int W = static_cast<int>(60 * std::sin(a) + 100 * std::cos(a) + 0.5);
  const int H = static_cast<int>(100 * std::sin(a) + 60 * std::cos(a) + 0.5);
  for (auto* img : {fwd.get(), res.get()}) {
    EXPECT_EQ(ImageGetWidth(img), W);
    EXPECT_EQ(ImageGetHeight(img), H);
    EXPECT_EQ(Bit(img, W / 2, H / 2), 1);  // the centre stays
  }
  // Counter-clockwise: the right-edge pixel moves up by about 49 * sin(30) = 24.5 rows.
  int found = 0;
  // The pixel sits 49 columns right of the centre, so it should land about 49 * cos(30) = 42.4
  // columns right and 24.5 rows up. The window allows a few pixels of rounding around that spot,
  // yet the pixel must appear exactly once.
  for (int y = H / 2 - 28; y < H / 2 - 21; ++y)
    for (int x = W / 2 + 38; x < W / 2 + 46; ++x) found += Bit(fwd.get(), x, y);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(Bit(res.get(), 0, 0), 1);  // outside the source, fill 0 sets
  // The target records the turn in radians, although the call takes degrees.
  EXPECT_NEAR(fwd->angle, 30 * 3.14159265358979 / 180, 1e-12);
}

TEST(ShearRotate, KeepsSizeAndTurnsAboutTheCentre) {
  ImagePtr img(MakeImage(64, 64, kImageBilevel));
  ImageInvert(img.get());  // all set, as vacated pixels are
  ImageFillBits(img.get(), 30, 10, 4, 20, 0);  // a vertical clear bar above the centre
  // With 0 as the last argument the call returns 0 and must leave the pixels alone. Had it turned
  // them, the next call would complete a half turn and the bar would be vertical again, failing
  // the counts below.
  EXPECT_EQ(ImageShearRotate(img.get(), 90, 0), 0);
  ASSERT_EQ(ImageShearRotate(img.get(), 90, 1), 1);
  EXPECT_EQ(ImageGetWidth(img.get()), 64);
  // The bar now lies horizontally on one side of the centre.
  int clearLeft = 0, clearRight = 0, clearAbove = 0;
  // The bar has 4 * 20 = 80 clear pixels. Column 32 counts for neither side, and the limit of 70
  // leaves room for a few pixels there or outside the band.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      if (Bit(img.get(), x, y)) continue;
      if (y >= 28 && y <= 36 && x < 32) ++clearLeft;
      if (y >= 28 && y <= 36 && x > 32) ++clearRight;
      if (y < 26) ++clearAbove;
    }
  EXPECT_EQ(clearAbove, 0);
  EXPECT_GT(clearLeft + clearRight, 70);
  EXPECT_TRUE(clearLeft == 0 || clearRight == 0);
  // 8-bit rows work the same way; nothing is lost at 0 degrees.
  auto grey = GreyWith(9, 5, [](int x, int y) { return 1 + x + 9 * y; });
  ImagePtr copy(ImageNew());
  ImageCopy(copy.get(), grey.get());
  ImageShearRotate(grey.get(), 0, 1);
  EXPECT_EQ(std::memcmp(copy->bits, grey->bits, static_cast<size_t>(grey->stride) * 5), 0);
}

// The shear rotation against the three shears done pixel by pixel (each row, then each
// column, then each row again moved by its rounded amount, vacated pixels set in 1-bit rows and
// 0 otherwise, the rows' padding set in 1-bit rows): the same bytes, padding included, at small
// skews, steep turns and near a half turn, for widths that end inside a byte.
TEST(ShearRotate, SameBytesAsShearsPixelByPixel) {
  // Row length in bytes, rounded up to a multiple of 4: 37 pixels of 24 bits are 111 bytes and
  // take 112.
  const auto stride = [](int width, int bpp) { return static_cast<size_t>(((width * bpp + 31) >> 3) & ~3); };
  // Reads one pixel as a number: the single bit, or the bytes with the lowest first. `put` writes
  // in the same order, so a pixel moves without its channels being swapped.
  const auto get = [](const uint8_t* row, int x, int bpp) -> uint32_t {
    if (bpp == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
    uint32_t v = 0;
    for (int k = 0; k < bpp / 8; ++k) v |= static_cast<uint32_t>(row[x * (bpp / 8) + k]) << (8 * k);
    return v;
  };
  const auto put = [](uint8_t* row, int x, int bpp, uint32_t v) {
    if (bpp == 1) {
      const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>(v ? row[x >> 3] | m : row[x >> 3] & ~m);
      return;
    }
    for (int k = 0; k < bpp / 8; ++k) row[x * (bpp / 8) + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  // `px` is taken by value, so the shears work on a copy and the caller's bytes remain the input
  // for the tested function.
  const auto reference = [&](std::vector<uint8_t> px, int n, int r, int bpp, double degrees) {
    const size_t st = stride(n, bpp);
    const uint32_t vacated = bpp == 1 ? 1 : 0;
    const double theta = degrees / 180 * 3.14159265359;
    // A rotation equals three shears: rows by -tan(theta / 2), columns by sin(theta), then rows by
    // the first factor again. The order matters, since each shear works on the result of the one
    // before.
    const double f = -std::tan(theta / 2), g = std::sin(theta);
    const auto rowPass = [&] {
      for (int i = 0; i < r; ++i) {
        uint8_t* row = px.data() + static_cast<size_t>(i) * st;
        // Row r / 2 stays in place and the shift grows with the distance from it. Near a half turn
        // the tangent explodes: at 179.5 degrees it is about 229, so a row 14 away would move some
        // 3200 pixels. Clamping to n + 1 still empties the row and keeps the conversion to int in
        // range. The conversion cuts toward zero, so 3.2 gives 3 but -3.2 gives -2, and the
        // expected bytes depend on that.
        const int amount = static_cast<int>(std::clamp(f * (r / 2 - i) + 0.5, -(n + 1.0), n + 1.0));
        // The row is copied first, because writing shifted pixels in place would overwrite some
        // not yet read.
        std::vector<uint32_t> was(static_cast<size_t>(n));
        for (int x = 0; x < n; ++x) was[static_cast<size_t>(x)] = get(row, x, bpp);
        for (int x = 0; x < n; ++x)
          put(row, x, bpp, x - amount >= 0 && x - amount < n ? was[static_cast<size_t>(x - amount)] : vacated);
        if (bpp == 1) {
          for (size_t x = static_cast<size_t>(n); x < st * 8; ++x) put(row, static_cast<int>(x), 1, 1);
        } else {
          std::fill(row + static_cast<size_t>(n) * (bpp / 8), row + st, 0);
        }
      }
    };
    rowPass();
    for (int j = 0; j < n; ++j) {
      // No clamp is needed here: a sine is at most 1 in size, so a column moves by no more than
      // about n / 2.
      const int amount = static_cast<int>(g * (n / 2 - j) + 0.5);
      std::vector<uint32_t> was(static_cast<size_t>(r));
      for (int i = 0; i < r; ++i) was[static_cast<size_t>(i)] = get(px.data() + static_cast<size_t>(i) * st, j, bpp);
      for (int i = 0; i < r; ++i)
        put(px.data() + static_cast<size_t>(i) * st, j, bpp,
            i - amount >= 0 && i - amount < r ? was[static_cast<size_t>(i - amount)] : vacated);
    }
    rowPass();
    return px;
  };
  std::mt19937 random(11);
  for (const int bpp : {1, 8, 24})
    for (const auto& [n, r] : std::vector<std::pair<int, int>>{{37, 29}, {64, 50}, {101, 77}})
      for (const double degrees : {0.0, 0.7, -2.3, 30.0, 90.0, -135.0, 179.5}) {
        std::vector<uint8_t> px(stride(n, bpp) * static_cast<size_t>(r));
        // Random bytes fill the padding as well, so padding that is not rewritten shows up in the
        // comparison.
        for (uint8_t& b : px) b = static_cast<uint8_t>(random() & 0xFF);
        // The reference has to run first, because DibShearRotate overwrites `px`.
        const std::vector<uint8_t> expected = reference(px, n, r, bpp, degrees);
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = n;
        header.biHeight = r;
        header.biPlanes = 1;
        header.biBitCount = static_cast<uint16_t>(bpp);
        DibShearRotate(&header, px.data(), degrees);
        EXPECT_TRUE(px == expected) << bpp << " bits, " << n << " x " << r << ", " << degrees << " degrees";
      }
}

TEST(ClassifierImage, RowsTopFirst) {
  // Each value spells its position, 10 * y + x, so 24 at (4, 2) proves that y counts from the top
  // and that x and y are not swapped.
  auto grey = GreyWith(5, 3, [](int x, int y) { return 10 * y + x; });
  std::unique_ptr<ClassifierImage> holder;
  // `holder` owns the image and the returned pointer only refers to it, so the checks on `img`
  // come before `holder` is passed on again below.
  ClassifierImage* img = MakeDuzirirImage(holder, grey.get());
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width(), 5);
  EXPECT_EQ(img->height(), 3);
  EXPECT_EQ(img->spectrum(), 1);
  EXPECT_EQ((*img)(4, 2), 24);
  EXPECT_EQ((*img)(0, 0), 0);
  EXPECT_EQ(MakeDuzirirImage(holder, MakeImage(2, 2, kImageBilevel).get()), nullptr);
}

}  // namespace
}  // namespace cant
