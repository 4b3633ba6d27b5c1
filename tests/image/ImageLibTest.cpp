/*
 * Checks the image library's buffers with Google Test: allocation layout by type, resolution
 * storage, copying and cropping, import of device-independent bitmaps, page sets and diagnostics.
 * Tests make an image, change pixels or header fields through the library's accessors, then
 * compare raw memory and return codes with hand-worked numbers. PackedDib builds the input for the
 * import tests, and CapturedDiagnostic collects messages for the last one. The allocation-failure
 * switch, diagnostic handler and threshold outlive a single call, so the tests that change them
 * also set them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <vector>

#include "image/ImageLib.h"
#include "image/ImageProc.h"
#include "image/ImageTestUtil.h"

namespace cant {
namespace {

using test::ImagePtr;
using test::MakeImage;

// Rows are padded to whole 4-byte units, so the widths sit around the boundaries: 32 one-bit
// pixels fill 4 bytes exactly, while 33 need 8. Three 24-bit pixels take 9 bytes and are padded to
// 12.
TEST(ImageAllocate, StrideHeaderAndPaletteByType) {
  struct Case { int type, width, bits, stride, entries; };
  const Case cases[] = {
      {kImageBilevel, 1, 1, 4, 2},  {kImageBilevel, 33, 1, 8, 2}, {kImageBilevel, 32, 1, 4, 2},
      {kImageGrey, 5, 8, 8, 256},   {kImageRgb, 3, 24, 12, 0},   {kImageGrey4, 9, 4, 8, 16},
      {kImageRgbx, 2, 32, 8, 0},    {kImageWord, 3, 16, 8, 256}, {kImagePalette8, 4, 8, 4, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " width " << c.width);
    ImagePtr img(ImageNew());
    ASSERT_EQ(ImageAllocate(img.get(), 7, c.width, c.type), 0);
    const BITMAPINFOHEADER* h = ImageGetHeader(img.get());
    EXPECT_EQ(img->stride, c.stride);
    EXPECT_EQ(h->biSize, 40u);
    EXPECT_EQ(h->biBitCount, c.bits);
    EXPECT_EQ(h->biClrUsed, static_cast<uint32_t>(c.entries));
    EXPECT_EQ(h->biSizeImage, static_cast<uint32_t>(c.stride * 7));
    // Header, palette and pixels share one block: 40 header bytes, then 4 bytes for each palette
    // entry, then the pixels. For a bilevel image the pixels start at byte 48, for a 24-bit one at
    // byte 40.
    EXPECT_EQ(img->bits, img->dib + 40 + 4 * c.entries);
    // Rows are stored bottom-up. With height 7, row 0 lies six strides into the pixels and row 6
    // at their start, which is why stepping to the next row down subtracts a stride.
    EXPECT_EQ(img->topRow, img->bits + 6 * c.stride);
    EXPECT_EQ(ImageGetRow(img.get(), 6), img->bits);
    EXPECT_EQ(ImageGetRowStep(img.get()), -c.stride);
    EXPECT_EQ(ImageGetXDpi(img.get()), 200);
    // Type 3 is allocated with the grey ramp, so it reads back as 8-bit grey.
    EXPECT_EQ(ImageGetType(img.get()), c.type == kImagePalette8 ? kImageGrey : c.type);
  }
}

// Bilevel index 0 is white and 1 is black. The 16 grey levels are spaced by 17, so entry 3 is 51
// and entry 15 reaches 255.
TEST(ImageAllocate, PalettesOfTheTypes) {
  ImagePtr bw(MakeImage(8, 1, kImageBilevel)), g4(MakeImage(8, 1, kImageGrey4));
  const RGBQUAD* p = ImageGetPalette(bw.get());
  EXPECT_EQ(p[0].rgbRed, 255);
  EXPECT_EQ(p[1].rgbRed, 0);
  EXPECT_EQ(ImageGetPalette(g4.get())[15].rgbGreen, 255);
  EXPECT_EQ(ImageGetPalette(g4.get())[3].rgbBlue, 51);
}

TEST(ImageAllocate, InvalidTypesAllocateNothing) {
  for (int type : {5, 8, -1}) {
    ImagePtr img(ImageNew());
    EXPECT_EQ(ImageAllocate(img.get(), 10, 10, type), kImageUnsupported);
    EXPECT_EQ(img->dib, nullptr);
    EXPECT_EQ(ImageGetType(img.get()), kImageUnsupported);
  }
}

TEST(ImageAllocate, AbsurdSizesAreRefused) {
  ImagePtr img(ImageNew());
  EXPECT_EQ(ImageAllocate(img.get(), kImageMaxDimension + 1, 10, kImageBilevel), kImageNoMemory);
  // 90000 * 90000 * 4 is 32,400,000,000 bytes, which does not fit in 32 bits; a size that wrapped
  // round could look small enough to allocate.
  EXPECT_EQ(ImageAllocate(img.get(), 90000, 90000, kImageRgbx), kImageNoMemory);  // 32 GB
  EXPECT_EQ(img->dib, nullptr);
}

TEST(ImageDpi, StoredTimes39AndReadBackDividedBy39) {
  ImagePtr img(MakeImage(10, 10, kImageBilevel));
  ImageSetXDpi(img.get(), 300);
  // 300 * 39 = 11700. The true metric factor of about 39.37 would give 11811, so the two kinds of
  // stored value have to be read back differently.
  EXPECT_EQ(ImageGetHeader(img.get())->biXPelsPerMeter, 11700);
  EXPECT_EQ(ImageGetXDpi(img.get()), 300);
  // Pixels per metre the library did not store (a BMP file's, a scanner's) are rounded to
  // the nearest dpi with the true factor: the exact metric value of 300 dpi reads 300.
  for (auto [pels, dpi] : {std::pair{11811, 300}, {11812, 300}, {2835, 72}, {3780, 96}, {7874, 200}, {23622, 600}}) {
    ImageSetYPelsRaw(img.get(), pels);
    EXPECT_EQ(ImageGetYDpi(img.get()), dpi) << pels;
  }
  // A copy keeps whole dpi.
  ImageSetYPelsRaw(img.get(), 11811);
  ImagePtr copy(ImageNew());
  ASSERT_EQ(ImageCopy(copy.get(), img.get()), 0);
  EXPECT_EQ(ImageGetHeader(copy.get())->biYPelsPerMeter, 300 * 39);
}

TEST(ImageGetType, EightBitWithAnotherPaletteIsType3) {
  ImagePtr img(MakeImage(4, 4, kImageGrey));
  // One changed entry is enough: the pixels and bit depth stay the same, yet the reported type
  // changes, so it depends on the palette's contents.
  ImageGetPalette(img.get())[7].rgbRed = 0;
  EXPECT_EQ(ImageGetType(img.get()), kImagePalette8);
}

TEST(ImageCopy, CopiesPixelsPaletteAndPlacement) {
  ImagePtr img(MakeImage(13, 5, kImageBilevel));
  // Sets the last pixel of the last row, so a copy that stops short in either direction fails the
  // comparison. The stride is 4 here, and all 20 bytes are compared, row padding included.
  test::PutBit(img.get(), 12, 4, 1);
  img->originX = 3.5;
  img->angle = 0.25;
  ImagePtr copy(ImageNew());
  ASSERT_EQ(ImageCopy(copy.get(), img.get()), 0);
  EXPECT_EQ(std::memcmp(copy->bits, img->bits, static_cast<size_t>(img->stride) * 5), 0);
  EXPECT_EQ(copy->originX, 3.5);
  EXPECT_EQ(copy->angle, 0.25);
}

TEST(ImageCopyRect, CutsAtTheEdgesAndRefusesOutsideOrigins) {
  ImagePtr img(MakeImage(20, 10, kImageGrey));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) ImageGetRow(img.get(), y)[x] = static_cast<uint8_t>(y * 20 + x);
  // Only columns 15 to 19 and rows 8 to 9 exist, so the 10 by 10 request shrinks to 5 by 2. Pixel
  // (4, 1) of the part is source pixel (19, 9), value 199. The origin moves by minus the offset,
  // which keeps the part's place relative to its source.
  ImagePtr part(ImageCopyRect(img.get(), 15, 8, 10, 10));
  ASSERT_TRUE(part);
  EXPECT_EQ(ImageGetWidth(part.get()), 5);
  EXPECT_EQ(ImageGetHeight(part.get()), 2);
  EXPECT_EQ(ImageGetRow(part.get(), 1)[4], 9 * 20 + 19);
  EXPECT_EQ(part->originX, -15);
  EXPECT_EQ(part->originY, -8);
  // An offset equal to the width or height is already outside, since the last valid column is 19
  // and the last valid row 9.
  EXPECT_EQ(ImageCopyRect(img.get(), 20, 0, 5, 5), nullptr);
  EXPECT_EQ(ImageCopyRect(img.get(), -1, 0, 5, 5), nullptr);
  EXPECT_EQ(ImageCopyRect(img.get(), 0, 10, 5, 5), nullptr);
}

// A packed DIB in memory: header, palette, pixels.
std::vector<uint8_t> PackedDib(int bits, int width, int height, std::vector<RGBQUAD> palette, int32_t pels,
                               uint8_t fill) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<uint16_t>(bits);
  h.biClrUsed = static_cast<uint32_t>(palette.size());
  h.biXPelsPerMeter = h.biYPelsPerMeter = pels;
  const int stride = ((width * bits + 31) >> 3) & ~3;
  // The whole buffer takes the fill value first; header and palette are then written over its
  // start, so only the pixel rows and their padding keep it.
  std::vector<uint8_t> out(40 + 4 * palette.size() + static_cast<size_t>(stride) * height, fill);
  std::memcpy(out.data(), &h, 40);
  if (!palette.empty()) std::memcpy(out.data() + 40, palette.data(), 4 * palette.size());
  return out;
}

TEST(ImageFromDibHandle, ScannerBitmapAt300DpiReads300AndIsInvertedWhenEntry0IsDark) {
  auto dib = PackedDib(1, 16, 2, {{0, 0, 0, 0}, {255, 255, 255, 0}}, 11811, 0xF0);
  ImagePtr img(ImageNewFromDibHandle(dib.data(), dib.size()));
  ASSERT_TRUE(img);
  EXPECT_EQ(ImageGetXDpi(img.get()), 300);
  EXPECT_EQ(ImageGetYDpi(img.get()), 300);
  // Entry 0 is black in this bitmap but white in the library's bilevel images, so the bits are
  // flipped to keep the picture the same: 0xF0 becomes 0x0F.
  EXPECT_EQ(ImageGetRow(img.get(), 0)[0], 0x0F);
  // Truncated pixels and unknown depths are refused.
  EXPECT_EQ(ImageNewFromDibHandle(dib.data(), dib.size() - 1), nullptr);
  // This buffer is complete for its size, so the refusal comes from the 2-bit depth and not from
  // missing bytes.
  auto odd = PackedDib(2, 16, 2, {}, 0, 0);
  EXPECT_EQ(ImageNewFromDibHandle(odd.data(), odd.size()), nullptr);
}

TEST(ImageFromDib, EightBitInvertedOnlyWithAnAscendingPalette) {
  std::vector<RGBQUAD> up(256), down(256);
  for (int i = 0; i < 256; ++i) {
    auto v = static_cast<uint8_t>(i), w = static_cast<uint8_t>(255 - i);
    up[static_cast<size_t>(i)] = {v, v, v, 0};
    down[static_cast<size_t>(i)] = {w, w, w, 0};
  }
  for (bool ascending : {true, false}) {
    auto dib = PackedDib(8, 4, 1, ascending ? up : down, 7800, 10);
    auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
    ImagePtr img(ImageFromDib(h, reinterpret_cast<const RGBQUAD*>(dib.data() + 40), dib.data() + 40 + 1024));
    ASSERT_TRUE(img);
    // With the ascending palette the fill value 10 becomes 255 - 10 = 245; with the descending one
    // it is kept as it is.
    EXPECT_EQ(ImageGetRow(img.get(), 0)[0], ascending ? 245 : 10);
    EXPECT_EQ(ImageGetType(img.get()), kImageGrey);  // the bitmap's palette is not kept
  }
}

TEST(ImageSet, GrowsBy128AndOwnsItsPages) {
  ImageSet* set = ImageSetNew();
  ASSERT_TRUE(set);
  for (int i = 0; i < 129; ++i) {
    // The local record ends with each pass, but its pixel block now belongs to the set and must
    // not be freed here. originX marks the page so that it can be recognised after the array has
    // grown.
    ImageBuffer page{};
    ASSERT_EQ(ImageAllocate(&page, 1, 1, kImageBilevel), 0);
    page.originX = i;
    ASSERT_EQ(ImageSetAddPage(set, &page), 0);
    EXPECT_EQ(set->capacity, i < 128 ? 128 : 256);
  }
  EXPECT_EQ(ImageSetGetCount(set), 129);
  EXPECT_EQ(ImageSetGetPage(set, 128)->originX, 128);
  ImageSetFree(set);
}

TEST(ImageSet, OutOfMemoryWhileGrowingIsReturnedToTheCaller) {
  ImageSet* set = ImageSetNew();
  ImageBuffer page{};
  ASSERT_EQ(ImageAllocate(&page, 4, 4, kImageBilevel), 0);
  // The argument is the number of allocations that still succeed before the rest fail; -1 switches
  // failing off. With 0 the page array itself cannot be made.
  ImageTestFailAllocationsAfter(0);
  EXPECT_EQ(ImageSetAddPage(set, &page), kImageNoMemory);
  ImageTestFailAllocationsAfter(1);  // the array grows, the page record cannot be made
  EXPECT_EQ(ImageSetAddPage(set, &page), kImageNoMemory);
  ImageTestFailAllocationsAfter(-1);
  EXPECT_EQ(ImageSetGetCount(set), 0);
  // The caller still owns its page and can add it once memory is back.
  ASSERT_EQ(ImageSetAddPage(set, &page), 0);
  EXPECT_EQ(ImageSetGetCount(set), 1);
  ImageSetFree(set);
}

TEST(ImageAllocate, OutOfMemoryGivesMinusOne) {
  // The image record is made before failures are switched on, so that the pixel allocation is what
  // fails.
  ImagePtr img(ImageNew());
  ImageTestFailAllocationsAfter(0);
  EXPECT_EQ(ImageAllocate(img.get(), 10, 10, kImageGrey), kImageNoMemory);
  EXPECT_EQ(ImageCreateBilevel(10, 10), nullptr);
  ImageTestFailAllocationsAfter(-1);
}

// The handler is a plain function with no context argument, so the messages go into a static list
// that must be cleared before use. The arguments are formatted at once because a va_list is valid
// only during the call. Text beyond 255 characters is cut off.
struct CapturedDiagnostic {
  static inline std::vector<std::pair<int, std::string>> seen;
  static void Handler(const char* name, int level, const char* format, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    seen.emplace_back(level, std::string(name ? name : "") + ": " + text);
  }
};

TEST(ImageDiagnostic, ThresholdFiltersLevels) {
  auto old = ImageSetDiagnosticHandler(&CapturedDiagnostic::Handler);
  CapturedDiagnostic::seen.clear();
  ImagePtr rgb(MakeImage(2, 2, kImageRgb));
  EXPECT_EQ(InvertImageData(rgb.get()), kImageUnsupported);
  ImagePtr grey(MakeImage(4, 4, kImageGrey)), rotated(ImageNew());
  RotateImage(rotated.get(), grey.get(), 10, 1);  // level-3 trace, filtered at threshold 1
  ASSERT_EQ(CapturedDiagnostic::seen.size(), 1u);
  EXPECT_EQ(CapturedDiagnostic::seen[0], std::make_pair(1, std::string("Invert: Image type not handled")));
  // A message passes when its level is not above the threshold, so the same rotation that was
  // silent at 1 now adds its level-3 trace as the second entry.
  ImageSetDiagnosticThreshold(3);
  ImagePtr rotated2(ImageNew());
  RotateImage(rotated2.get(), grey.get(), 10, 1);
  // Threshold and handler are put back before the next ASSERT, which leaves the test at once if it
  // fails.
  ImageSetDiagnosticThreshold(1);
  ImageSetDiagnosticHandler(old);
  ASSERT_EQ(CapturedDiagnostic::seen.size(), 2u);
  EXPECT_EQ(CapturedDiagnostic::seen[1].first, 3);
}

}  // namespace
}  // namespace cant
