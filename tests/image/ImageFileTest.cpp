/*
 * Checks how TIFF and BMP files are written and read, against libtiff, command-line image programs
 * and files built byte by byte. A test puts a file into its own temporary folder, loads it at its
 * own depth (ImageSetLoad) or as 1 bit (ImageSetLoadConverted), and compares pixels, resolution
 * and the reported kind; in 1-bit pages a set bit is black. The diagnostic handler and the
 * threshold asker are shared by the whole process, so a test that replaces one puts the old one
 * back, before its assertions where it can.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <functional>
#include <vector>

#include <QImage>

#include "image/ImageFile.h"
#include "image/ImageLib.h"
#include "image/ImageProc.h"
#include "image/ImageTestUtil.h"

namespace cant {
namespace {

namespace fs = std::filesystem;
using test::Bit;
using test::ImagePtr;
using test::MakeImage;
using test::PutBit;
using test::Quote;
using test::Sh;
using test::SetPtr;

class ImageFileTest : public testing::Test {
 protected:
  fs::path dir_ = test::MakeTempDir("img");
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  // A small PBM: black pixels at (0, 0) and (width - 1, height - 1) plus a diagonal.
  std::string Pbm(const std::string& name, int w, int h) const {
    // Plain PBM is text in which 1 is black, the same sense as the library's set bits, so
    // ExpectPbmPattern can use the same condition.
    std::string text = "P1\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        text += (x == 0 && y == 0) || (x == w - 1 && y == h - 1) || x == y ? "1 " : "0 ";
      text += "\n";
    }
    test::WriteFileBytes(P(name), text);
    return P(name);
  }
  // An ASSERT that fails in here leaves this function but not the calling test, which runs on.
  static void ExpectPbmPattern(const ImageBuffer* page, int w, int h) {
    ASSERT_EQ(ImageGetBitCount(page), 1);
    ASSERT_EQ(ImageGetWidth(page), w);
    ASSERT_EQ(ImageGetHeight(page), h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(Bit(page, x, y), (x == 0 && y == 0) || (x == w - 1 && y == h - 1) || x == y ? 1 : 0)
            << x << "," << y;
  }
};

// A 1-bit page in the library's convention with a recognisable pattern.
ImagePtr PatternPage(int w, int h, int dpi) {
  ImagePtr page = MakeImage(w, h, kImageBilevel);
  // The pattern moves two columns per row: row 0 sets x = 0, 7, 14, row 1 sets x = 5, 12. Rows
  // that are swapped with their neighbours or shifted therefore do not compare equal.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x + 2 * y) % 7 == 0) PutBit(page.get(), x, y, 1);
  ImageSetXDpi(page.get(), dpi);
  ImageSetYDpi(page.get(), dpi);
  return page;
}

// Compares what belongs to the pixels and leaves out padding, whose content may differ between a
// page made in memory and one read from a file. Both pages need a width of at least one pixel,
// since the last used byte is handled on its own.
bool SamePixels(const ImageBuffer* a, const ImageBuffer* b) {
  if (ImageGetWidth(a) != ImageGetWidth(b) || ImageGetHeight(a) != ImageGetHeight(b) ||
      ImageGetBitCount(a) != ImageGetBitCount(b))
    return false;
  const size_t used = (static_cast<size_t>(ImageGetWidth(a)) * ImageGetBitCount(a) + 7) / 8;
  for (int y = 0; y < ImageGetHeight(a); ++y) {
    const uint8_t *ra = ImageGetRow(a, y), *rb = ImageGetRow(b, y);
    if (std::memcmp(ra, rb, used - 1) != 0) return false;
    const int tail = (ImageGetWidth(a) * ImageGetBitCount(a)) % 8;
    // Keeps the leading bits of the last byte. At 33 pixels of 1 bit, used is 5 and tail is 1:
    // 0xFF00 >> 1 is 0x7F80, whose low byte 0x80 keeps one pixel. With no tail the whole byte
    // counts.
    const uint8_t mask = tail ? static_cast<uint8_t>(0xFF00 >> tail) : 0xFF;
    if ((ra[used - 1] & mask) != (rb[used - 1] & mask)) return false;
  }
  return true;
}

TEST_F(ImageFileTest, G4SaveWritesTheDocumentedTags) {
  // The pages differ in size and resolution, so a tag carried over from the first page to the
  // second shows. Neither width is a multiple of 8.
  ImagePtr a = PatternPage(50, 30, 300), b = PatternPage(17, 9, 150);
  ImageBuffer* pages[] = {a.get(), b.get()};
  ASSERT_EQ(ImageSaveArray(P("out.tif").c_str(), pages, 2, kSaveTiffG4), 0);

  TIFF* tif = TIFFOpen(P("out.tif").c_str(), "r");
  ASSERT_TRUE(tif);
  for (int page = 0; page < 2; ++page) {
    SCOPED_TRACE(page);
    // Photometric starts at 9 because the expected value, min-is-white, is 0: a missing tag would
    // otherwise pass.
    uint16_t bps = 0, photometric = 9, compression = 0, unit = 0;
    uint32_t rowsPerStrip = 0;
    float xres = 0;
    // TIFFGetField hands out pointers into memory the open TIFF owns. They are not to be freed,
    // nor used after the next TIFFReadDirectory.
    char* software = nullptr;
    char* when = nullptr;
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps));
    EXPECT_EQ(bps, 1);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
    // The whole page is one strip, so the rows per strip equal the page height, 30 and 9.
    EXPECT_EQ(TIFFNumberOfStrips(tif), 1u);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    EXPECT_EQ(rowsPerStrip, page == 0 ? 30u : 9u);
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_SOFTWARE, &software));
    EXPECT_STREQ(software, "PELIX");
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_DATETIME, &when));
    int year, month, day, hh, mm, ss;
    // TIFF writes a date as year:month:day hour:minute:second; all six numbers must be there.
    ASSERT_EQ(std::sscanf(when, "%d:%d:%d %d:%d:%d", &year, &month, &day, &hh, &mm, &ss), 6) << when;
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres));
    EXPECT_EQ(xres, page == 0 ? 300.f : 150.f);
    // The unit tag is left out. The reader then takes the values as per inch, as the 150 dpi of
    // the second page confirms at the end.
    EXPECT_FALSE(TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit));
    // Only the first page has a successor; the read after the loop must find no third directory.
    if (page == 0) {
      ASSERT_EQ(TIFFReadDirectory(tif), 1);
    }
  }
  EXPECT_EQ(TIFFReadDirectory(tif), 0);
  TIFFClose(tif);

  // Another program reads it, and so do we, page by page.
  EXPECT_TRUE(Sh("tiffinfo -D " + Quote(P("out.tif")) + " >/dev/null"));
  uint16_t kind = 0;
  SetPtr set(ImageSetLoad(P("out.tif").c_str(), &kind));
  ASSERT_TRUE(set);
  // For a TIFF the kind handed back is the number of its compression.
  EXPECT_EQ(kind, COMPRESSION_CCITTFAX4);
  ASSERT_EQ(ImageSetGetCount(set.get()), 2);
  EXPECT_TRUE(SamePixels(ImageSetGetPage(set.get(), 0), a.get()));
  EXPECT_TRUE(SamePixels(ImageSetGetPage(set.get(), 1), b.get()));
  EXPECT_EQ(ImageGetXDpi(ImageSetGetPage(set.get(), 1)), 150);
}

TEST_F(ImageFileTest, EverySaveCodeRoundTripsAndUnknownCodesWriteNothing) {
  ImagePtr bw = PatternPage(33, 5, 200);
  ImagePtr grey = MakeImage(7, 3, kImageGrey);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) ImageGetRow(grey.get(), y)[x] = static_cast<uint8_t>(30 * x + y);
  // Group 4 codes pixels of 1 bit only, so greyToo is false for its two codes and the grey page is
  // left out.
  struct Case { int code; uint16_t compression; bool greyToo; };
  // Two save codes lead to each of the four compressions; the second column is what the file must
  // report when it is read back.
  const Case cases[] = {{1, 1, true}, {40, 1, true}, {4, 4, false}, {262184, 4, false}, {5, 5, true},
                        {524328, 5, true}, {32773, 32773, true}, {65576, 32773, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string path = P("code" + std::to_string(c.code) + ".tif");
    ImageBuffer* pages[] = {bw.get(), grey.get()};
    ASSERT_EQ(ImageSaveArray(path.c_str(), pages, c.greyToo ? 2 : 1, c.code), 0);
    uint16_t kind = 0;
    SetPtr set(ImageSetLoad(path.c_str(), &kind));
    ASSERT_TRUE(set);
    EXPECT_EQ(kind, c.compression);
    ASSERT_EQ(ImageSetGetCount(set.get()), c.greyToo ? 2 : 1);
    EXPECT_TRUE(SamePixels(ImageSetGetPage(set.get(), 0), bw.get()));
    if (c.greyToo) {
      EXPECT_TRUE(SamePixels(ImageSetGetPage(set.get(), 1), grey.get()));
    }
  }
  ImageBuffer* pages[] = {bw.get()};
  // An unknown code is refused before anything is created, so not even an empty file remains.
  EXPECT_EQ(ImageSaveArray(P("bad.tif").c_str(), pages, 1, 77), kImageUnsupported);
  EXPECT_FALSE(fs::exists(P("bad.tif")));
}

TEST_F(ImageFileTest, ResolutionRules) {
  REQUIRE_TOOL("pnmtotiff");
  const std::string pbm = Pbm("r.pbm", 40, 20);
  // Values are rounded to whole dpi, so 299.6 and 300.4 both read 300, and with no resolution
  // option the page reads 200. In the last case the 2 : 1 ratio of 100 to 50 is kept on top of the
  // 10 dpi, which gives 20 by 10.
  struct Case { std::string options; int xdpi, ydpi; };
  const Case cases[] = {
      // 118.11 per centimetre is 299.9994 per inch: a 300-dpi file reads 300.
      {"-xresolution=118.11 -yresolution=118.11 -resolutionunit=centimeter", 300, 300},
      {"-xresolution=299.6 -yresolution=300.4 -resolutionunit=inch", 300, 300},
      {"", 200, 200},
      {"-xresolution=300 -yresolution=600 -resolutionunit=inch", 300, 600},
      // No absolute unit: the page is four inches wide (40 / 4 = 10 dpi), aspect kept.
      {"-xresolution=100 -yresolution=50 -resolutionunit=none", 20, 10},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string tif = P("r" + std::to_string(i++) + ".tif");
    ASSERT_TRUE(Sh("pnmtotiff " + c.options + " " + Quote(pbm) + " > " + Quote(tif)));
    SetPtr set(ImageSetLoad(tif.c_str(), nullptr));
    ASSERT_TRUE(set);
    EXPECT_EQ(ImageGetXDpi(ImageSetGetPage(set.get(), 0)), c.xdpi);
    EXPECT_EQ(ImageGetYDpi(ImageSetGetPage(set.get(), 0)), c.ydpi);
  }
}

TEST_F(ImageFileTest, ABmpOfThreeHundredDpiFromAnotherProgramReadsThreeHundred) {
  const std::string bmp = P("r.bmp");
  // 300 dpi as other programs write it: 11811 pixels per metre.
  const std::string bytes = test::OneBitBmp(16, 4, 0, 11811);
  test::WriteFileBytes(bmp, bytes);
  SetPtr set(ImageSetLoad(bmp.c_str(), nullptr));
  ASSERT_TRUE(set);
  // 11811 / 39.37 is 300, whereas dividing by 39 would give 302. The corpus test at the end needs
  // 11700 to read as 300 too, so a change to this conversion must satisfy both.
  EXPECT_EQ(ImageGetXDpi(ImageSetGetPage(set.get(), 0)), 300);
  EXPECT_EQ(ImageGetYDpi(ImageSetGetPage(set.get(), 0)), 300);
}

TEST_F(ImageFileTest, PhotometricOfOneBitPagesGivesSetBitsBlack) {
  REQUIRE_TOOL("pnmtotiff");
  const std::string pbm = Pbm("p.pbm", 12, 6);
  // The first two options store the same picture with opposite bit meanings, the others change the
  // compression; all must give the one pattern with black set.
  for (std::string option : {"-minisblack", "-miniswhite", "-g4", "-packbits", "-lzw"}) {
    SCOPED_TRACE(option);
    ASSERT_TRUE(Sh("pnmtotiff " + option + " " + Quote(pbm) + " > " + Quote(P("p.tif"))));
    SetPtr set(ImageSetLoad(P("p.tif").c_str(), nullptr));
    ASSERT_TRUE(set);
    ExpectPbmPattern(ImageSetGetPage(set.get(), 0), 12, 6);
  }
}

// Collects messages as "level text". The handler is a plain function pointer and can carry no
// state, hence the static list, which a test has to clear before use.
struct Diagnostics {
  static inline std::vector<std::string> seen;
  static void Handler(const char*, int level, const char* format, va_list args) {
    char text[256];
    // Text past 255 characters is cut, which keeps a long message inside the buffer.
    std::vsnprintf(text, sizeof text, format, args);
    seen.push_back(std::to_string(level) + " " + text);
  }
};

TEST_F(ImageFileTest, OrientationFourPutsTheFirstStoredRowAtTheBottom) {
  REQUIRE_TOOL("tiffset");
  const std::string pbm = Pbm("o.pbm", 12, 6);
  ASSERT_TRUE(Sh("pnmtotiff -miniswhite " + Quote(pbm) + " > " + Quote(P("o4.tif"))));
  // The copy is made before either file is tagged, so the two differ in tag 274, the orientation,
  // and in nothing else.
  ASSERT_TRUE(Sh("cp " + Quote(P("o4.tif")) + " " + Quote(P("o3.tif"))));
  ASSERT_TRUE(Sh("tiffset -s 274 4 " + Quote(P("o4.tif"))));
  ASSERT_TRUE(Sh("tiffset -s 274 3 " + Quote(P("o3.tif"))));
  SetPtr flipped(ImageSetLoad(P("o4.tif").c_str(), nullptr));
  ASSERT_TRUE(flipped);
  const ImageBuffer* page = ImageSetGetPage(flipped.get(), 0);
  // Stored row y is shown at row 5 - y. The corner (0, 0) goes to (0, 5) and (11, 5) to (11, 0),
  // while (0, 0) now shows the white stored pixel (0, 5).
  EXPECT_EQ(Bit(page, 0, 5), 1);  // stored (0, 0)
  EXPECT_EQ(Bit(page, 11, 0), 1);  // stored (11, 5)
  EXPECT_EQ(Bit(page, 0, 0), 0);

  // Orientation 3 is read as if it were 1, with a warning.
  auto old = ImageSetDiagnosticHandler(&Diagnostics::Handler);
  // The threshold is 2 just for the load whose level 2 warning is wanted, and goes back to 1 right
  // after it.
  ImageSetDiagnosticThreshold(2);
  Diagnostics::seen.clear();
  SetPtr plain(ImageSetLoad(P("o3.tif").c_str(), nullptr));
  ImageSetDiagnosticThreshold(1);
  // The old handler returns before the assertions, so a failing one cannot leave this test's
  // handler in place for later tests.
  ImageSetDiagnosticHandler(old);
  ASSERT_TRUE(plain);
  ExpectPbmPattern(ImageSetGetPage(plain.get(), 0), 12, 6);
  EXPECT_NE(std::find(Diagnostics::seen.begin(), Diagnostics::seen.end(), "2 Orientation non geree: 3"),
            Diagnostics::seen.end());
}

TEST_F(ImageFileTest, MultiPageFileFromAnotherProgramRoundTripsPageByPage) {
  REQUIRE_TOOL("tiffcp");
  std::string parts;
  // Three different sizes make a page that is lost or out of order fail the size check at once.
  const int sizes[][2] = {{12, 6}, {30, 40}, {9, 9}};
  for (int i = 0; i < 3; ++i) {
    const std::string tif = P("m" + std::to_string(i) + ".tif");
    ASSERT_TRUE(Sh("pnmtotiff -g4 " + Quote(Pbm("m.pbm", sizes[i][0], sizes[i][1])) + " > " + Quote(tif)));
    parts += Quote(tif) + " ";
  }
  ASSERT_TRUE(Sh("tiffcp " + parts + Quote(P("multi.tif"))));
  SetPtr set(ImageSetLoad(P("multi.tif").c_str(), nullptr));
  ASSERT_TRUE(set);
  ASSERT_EQ(ImageSetGetCount(set.get()), 3);
  for (int i = 0; i < 3; ++i) ExpectPbmPattern(ImageSetGetPage(set.get(), i), sizes[i][0], sizes[i][1]);
  // Starts at -1, a count no file has, so the 3 must come from the call.
  int count = -1;
  EXPECT_EQ(ImageFileCountPages(P("multi.tif").c_str(), &count), 0);
  EXPECT_EQ(count, 3);

  // The set goes out through the library's own writer and back in, and is compared with the pages
  // first read from the other program's file.
  ASSERT_EQ(ImageSetSave(P("again.tif").c_str(), set.get(), kSaveTiffG4), 0);
  SetPtr again(ImageSetLoad(P("again.tif").c_str(), nullptr));
  ASSERT_TRUE(again);
  ASSERT_EQ(ImageSetGetCount(again.get()), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(SamePixels(ImageSetGetPage(again.get(), i), ImageSetGetPage(set.get(), i))) << i;
}

TEST_F(ImageFileTest, DepthsOfTiffPages) {
  REQUIRE_TOOL("pgmramp");
  // A largest level of 15 makes the program store 4 bits per sample, a depth the reader refuses.
  ASSERT_TRUE(Sh("pgmramp -lr 16 4 | pnmdepth 15 | pnmtotiff > " + Quote(P("g4bit.tif"))));
  EXPECT_EQ(ImageSetLoad(P("g4bit.tif").c_str(), nullptr), nullptr);  // 4 bits per sample

  // 8-bit grey: kept at its depth by the plain load, thresholded by the converting load.
  ASSERT_TRUE(Sh("pgmramp -lr 16 4 | pnmtotiff -lzw > " + Quote(P("grey.tif"))));
  SetPtr grey(ImageSetLoad(P("grey.tif").c_str(), nullptr));
  ASSERT_TRUE(grey);
  const ImageBuffer* g = ImageSetGetPage(grey.get(), 0);
  EXPECT_EQ(ImageGetType(g), kImageGrey);
  // The ramp runs from black on the left to white on the right, so grey level 0 is black. In the
  // converted page below the same left pixel becomes a set bit.
  EXPECT_EQ(ImageGetRow(g, 0)[0], 0);
  EXPECT_EQ(ImageGetRow(g, 0)[15], 255);
  SetPtr bw(ImageSetLoadConverted(P("grey.tif").c_str(), 0, nullptr));
  ASSERT_TRUE(bw);
  const ImageBuffer* b = ImageSetGetPage(bw.get(), 0);
  EXPECT_EQ(ImageGetBitCount(b), 1);
  EXPECT_EQ(Bit(b, 0, 0), 1);
  EXPECT_EQ(Bit(b, 15, 0), 0);

  // 24-bit colour reads as type 2 and converts through grey.
  ASSERT_TRUE(Sh("ppmmake rgb:10/20/30 5 4 | pnmtotiff -truecolor > " + Quote(P("rgb.tif"))));
  SetPtr rgb(ImageSetLoad(P("rgb.tif").c_str(), nullptr));
  ASSERT_TRUE(rgb);
  EXPECT_EQ(ImageGetType(ImageSetGetPage(rgb.get(), 0)), kImageRgb);
  SetPtr rgbBw(ImageSetLoadConverted(P("rgb.tif").c_str(), 0, nullptr));
  ASSERT_TRUE(rgbBw);
  EXPECT_EQ(ImageGetBitCount(ImageSetGetPage(rgbBw.get(), 0)), 1);
}

TEST_F(ImageFileTest, ConvertingLoadAsksForTheThresholdWhenToldTo) {
  REQUIRE_TOOL("pgmramp");
  ASSERT_TRUE(Sh("pgmramp -lr 16 2 | pnmtotiff > " + Quote(P("ask.tif"))));
  // Static because the asker is passed as a plain function pointer, so the lambda cannot capture a
  // local variable.
  static int offered = -1;
  auto old = ImageSetThresholdAsker([](int t) {
    offered = t;
    return 1;  // only level 0 becomes black
  });
  // The last argument, 1, asks for the threshold; the converting load after it passes 0 and must
  // decide on its own.
  SetPtr asked(ImageSetLoadTiff(P("ask.tif").c_str(), 1));
  SetPtr notAsked(ImageSetLoadConverted(P("ask.tif").c_str(), 0, nullptr));
  ImageSetThresholdAsker(old);
  ASSERT_TRUE(asked);
  ASSERT_TRUE(notAsked);
  EXPECT_GE(offered, 20);
  // The 16 columns rise in steps of 255 / 15 = 17. A threshold of 1 blackens just column 0, so 1 /
  // 16 of the page.
  EXPECT_DOUBLE_EQ(ImageBlackRatio(ImageSetGetPage(asked.get(), 0)), 1.0 / 16);
  // An automatic threshold of 20 or more also takes in the second column, level 17, so more than 1
  // / 16 is black.
  EXPECT_GT(ImageBlackRatio(ImageSetGetPage(notAsked.get(), 0)), 1.0 / 16);
}

TEST_F(ImageFileTest, BmpDepthsFromAnotherProgram) {
  REQUIRE_TOOL("ppmtobmp");
  // 1 bit
  ASSERT_TRUE(Sh("ppmtobmp " + Quote(Pbm("b.pbm", 13, 7)) + " > " + Quote(P("b1.bmp"))));
  uint16_t kind = 0;
  SetPtr one(ImageSetLoad(P("b1.bmp").c_str(), &kind));
  ASSERT_TRUE(one);
  EXPECT_EQ(kind, kFileKindBmp);
  ExpectPbmPattern(ImageSetGetPage(one.get(), 0), 13, 7);
  // 8 bit grey; the palette is in the order the program met the levels.
  ASSERT_TRUE(Sh("pgmramp -lr 256 3 | ppmtobmp -bpp=8 > " + Quote(P("b8.bmp"))));
  SetPtr eight(ImageSetLoad(P("b8.bmp").c_str(), nullptr));
  ASSERT_TRUE(eight);
  const ImageBuffer* g = ImageSetGetPage(eight.get(), 0);
  EXPECT_EQ(ImageGetType(g), kImageGrey);
  // In a ramp of 256 columns the level equals the column. Reading x back shows that the palette
  // was applied: raw indices would follow the order in which the program met the colours.
  for (int x = 0; x < 256; x += 51) EXPECT_EQ(ImageGetRow(g, 2)[x], x);
  // 24 bit: read at its depth, and made 1-bit through grey
  ASSERT_TRUE(Sh("ppmmake rgb:10/20/30 5 4 | ppmtobmp -bpp=24 > " + Quote(P("b24.bmp"))));
  SetPtr rgb(ImageSetLoad(P("b24.bmp").c_str(), nullptr));
  ASSERT_TRUE(rgb);
  const ImageBuffer* c = ImageSetGetPage(rgb.get(), 0);
  EXPECT_EQ(ImageGetType(c), kImageRgb);
  // A BMP stores blue, green, red, and the page keeps that order: 0x30 is the blue of
  // rgb:10/20/30.
  EXPECT_EQ(ImageGetRow(c, 3)[0], 0x30);  // blue first
  EXPECT_EQ(ImageGetRow(c, 3)[2], 0x10);
  SetPtr rgbBw(ImageSetLoadConverted(P("b24.bmp").c_str(), 0, nullptr));
  ASSERT_TRUE(rgbBw) << ImageLastLoadError();
  EXPECT_EQ(ImageGetBitCount(ImageSetGetPage(rgbBw.get(), 0)), 1);
  SetPtr bw(ImageSetLoadConverted(P("b8.bmp").c_str(), 0, nullptr));
  ASSERT_TRUE(bw);
  EXPECT_EQ(ImageGetBitCount(ImageSetGetPage(bw.get(), 0)), 1);
}

// A BMP header by hand, for compressed and hostile variants.
std::string BmpBytes(int32_t width, int32_t height, uint16_t bits, uint32_t compression, size_t pixelBytes) {
  // Depths up to 8 bits carry a full palette, so 8 bits put the pixels at 54 + 4 x 256 = 1078;
  // deeper pages have none and start at 54.
  const uint32_t entries = bits <= 8 ? 1u << bits : 0;
  const uint32_t off = 14 + 40 + 4 * entries;
  std::string b(off + pixelBytes, '\0');
  auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i)); };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, off);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  b[26] = 1;
  b[28] = static_cast<char>(bits);
  put32(30, compression);
  put32(46, entries);
  // Entry 0 is black and the others are white. The fourth byte of an entry stays 0.
  for (uint32_t i = 0; i < entries; ++i) b[54 + 4 * i] = b[55 + 4 * i] = b[56 + 4 * i] = static_cast<char>(i ? 255 : 0);
  return b;
}

TEST_F(ImageFileTest, PaletteTiffPagesReadAsTheirGreyLevels) {
  REQUIRE_TOOL("pnmtotiff");
  // Few colours: the program writes a palette page.
  ASSERT_TRUE(Sh("ppmmake rgb:30/60/90 3 2 | pnmtotiff > " + Quote(P("pal.tif"))));
  SetPtr set(ImageSetLoad(P("pal.tif").c_str(), nullptr));
  ASSERT_TRUE(set);
  // The grey level is the plain mean of the three colours: (48 + 96 + 144) / 3 = 96.
  EXPECT_EQ(ImageGetRow(ImageSetGetPage(set.get(), 0), 1)[2], (0x30 + 0x60 + 0x90) / 3);
}

TEST_F(ImageFileTest, EightBitBmpWithEitherRampReadsZeroAsBlack) {
  for (bool ascending : {true, false}) {
    std::string b = BmpBytes(4, 1, 8, 0, 4);
    // Overwrites the palette with a rising or a falling grey ramp, so the same index stands for
    // two different levels.
    for (int i = 0; i < 256; ++i) {
      const char v = static_cast<char>(ascending ? i : 255 - i);
      b[54 + 4 * i] = b[55 + 4 * i] = b[56 + 4 * i] = v;
    }
    // The first pixel, right after the 1024 palette bytes, gets index 10. The rising ramp makes it
    // level 10, the falling one 255 - 10 = 245.
    b[54 + 1024] = 10;
    test::WriteFileBytes(P("ramp.bmp"), b);
    SetPtr set(ImageSetLoad(P("ramp.bmp").c_str(), nullptr));
    ASSERT_TRUE(set);
    EXPECT_EQ(ImageGetRow(ImageSetGetPage(set.get(), 0), 0)[0], ascending ? 10 : 245);
  }
}

TEST_F(ImageFileTest, CompressedBmpIsReportedAndCountsAsMinus2040) {
  // One written by another program, and one by hand.
  const std::string real = (test::TestDataDir() / "image" / "rle8.bmp").string();
  uint16_t realKind = 0;
  // The load gives no pages but still reports the kind, which is how a caller can tell a
  // compressed BMP from a damaged file.
  EXPECT_EQ(ImageSetLoad(real.c_str(), &realKind), nullptr);
  EXPECT_EQ(realKind, kFileKindCompressedBmp);
  int realCount = 3;
  EXPECT_EQ(ImageFileCountPages(real.c_str(), &realCount), kImageCompressedBmp);
  test::WriteFileBytes(P("rle.bmp"), BmpBytes(4, 2, 8, 1, 16));
  uint16_t kind = 0;
  EXPECT_EQ(ImageSetLoad(P("rle.bmp").c_str(), &kind), nullptr);
  EXPECT_EQ(kind, kFileKindCompressedBmp);
  // Cleared again so that the value left by the load above cannot satisfy the next check.
  kind = 0;
  EXPECT_EQ(ImageSetLoadConverted(P("rle.bmp").c_str(), 0, &kind), nullptr);
  EXPECT_EQ(kind, kFileKindCompressedBmp);
  int count = 5;
  EXPECT_EQ(ImageFileCountPages(P("rle.bmp").c_str(), &count), kImageCompressedBmp);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ImageFileCountPages(P("missing.bmp").c_str(), &count), kImageNoMemory);
  // A null count is refused as such: the same file gave kImageCompressedBmp when a count was
  // passed.
  EXPECT_EQ(ImageFileCountPages(P("rle.bmp").c_str(), nullptr), kImageNoMemory);
}

// Pixels of 16 and 32 bits with colour masks (compression 3), as image programs write colour
// pages: each colour is read from the bits its mask names, in the masks' own order too. The
// pages of the files hold a row of black, red, green and blue over white, grey and two colours.
TEST_F(ImageFileTest, BmpPixelsWithColourMasksAreRead) {
  struct Pixel {
    uint8_t red, green, blue;
  };
  // Pages of 32 bits keep four bytes per pixel with blue first, so red is byte 2.
  const auto pixel = [](const ImageBuffer* page, int x, int y) {
    const uint8_t* p = ImageGetRow(page, y) + 4 * x;
    return Pixel{p[2], p[1], p[0]};
  };
  const auto same = [](Pixel a, Pixel b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; };
  for (const char* file : {"bitfields32.bmp", "bitfields16.bmp"}) {
    SCOPED_TRACE(file);
    const std::string path = (test::TestDataDir() / "image" / file).string();
    uint16_t kind = 0;
    SetPtr set(ImageSetLoad(path.c_str(), &kind));
    ASSERT_TRUE(set) << ImageLastLoadError();
    EXPECT_EQ(kind, kFileKindBmp);
    const ImageBuffer* page = ImageSetGetPage(set.get(), 0);
    ASSERT_EQ(ImageGetWidth(page), 4);
    ASSERT_EQ(ImageGetHeight(page), 3);
    // The 16-bit file is widened to 32 bits as well, so one pixel reader serves both files.
    ASSERT_EQ(ImageGetBitCount(page), 32);
    EXPECT_TRUE(same(pixel(page, 0, 0), {0, 0, 0}));
    // Three masks cannot all have 8 bits within a 16-bit pixel, so a full narrow field has to be
    // stretched to 255 and not merely shifted into place.
    EXPECT_TRUE(same(pixel(page, 1, 0), {255, 0, 0}));
    EXPECT_TRUE(same(pixel(page, 2, 0), {0, 255, 0}));
    EXPECT_TRUE(same(pixel(page, 3, 0), {0, 0, 255}));
    EXPECT_TRUE(same(pixel(page, 0, 1), {255, 255, 255}));
    EXPECT_TRUE(same(pixel(page, 3, 2), {0, 0, 0}));
    // Made black and white, as recognition reads it: white paper, black ink.
    SetPtr bilevel(ImageSetLoadConverted(path.c_str(), 0, nullptr));
    ASSERT_TRUE(bilevel) << ImageLastLoadError();
    EXPECT_EQ(Bit(ImageSetGetPage(bilevel.get(), 0), 0, 0), 1);
    EXPECT_EQ(Bit(ImageSetGetPage(bilevel.get(), 0), 0, 1), 0);
    // Cut short, it is said to be cut.
    const std::string bytes = test::ReadFileBytes(path);
    test::WriteFileBytes(P("cut.bmp"), bytes.substr(0, bytes.size() - 20));
    kind = 0;
    EXPECT_EQ(SetPtr(ImageSetLoad(P("cut.bmp").c_str(), &kind)), nullptr);
    EXPECT_EQ(kind, kFileKindBmp);
    EXPECT_NE(std::string(ImageLastLoadError()).find("(it is cut short)"), std::string::npos) << ImageLastLoadError();
    EXPECT_EQ(ImageFileDiagnose(P("cut.bmp").c_str()), kImageFileDamaged);
  }
  // Masks after a 40-byte info header, with red in the low byte: red, green, blue, white.
  std::string b = BmpBytes(4, 1, 32, 3, 12 + 16);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  // BmpBytes put the pixel offset at 54, where the masks now lie; the pixels start at 66.
  put32(10, 14 + 40 + 12);
  put32(54, 0x000000FF);
  put32(58, 0x0000FF00);
  put32(62, 0x00FF0000);
  // The pixel values equal the masks in turn, so each lights one full colour. A reader that
  // ignored the masks would take the low byte for blue and swap the first and third pixel.
  put32(66, 0x000000FF);
  put32(70, 0x0000FF00);
  put32(74, 0x00FF0000);
  put32(78, 0x00FFFFFF);
  test::WriteFileBytes(P("rgb-order.bmp"), b);
  SetPtr set(ImageSetLoad(P("rgb-order.bmp").c_str(), nullptr));
  ASSERT_TRUE(set) << ImageLastLoadError();
  const ImageBuffer* page = ImageSetGetPage(set.get(), 0);
  EXPECT_TRUE(same(pixel(page, 0, 0), {255, 0, 0}));
  EXPECT_TRUE(same(pixel(page, 1, 0), {0, 255, 0}));
  EXPECT_TRUE(same(pixel(page, 2, 0), {0, 0, 255}));
  EXPECT_TRUE(same(pixel(page, 3, 0), {255, 255, 255}));
}

TEST_F(ImageFileTest, BmpSaveWritesTheFirstPageOnly) {
  ImagePtr a = PatternPage(21, 11, 300), b = PatternPage(5, 5, 300), c = PatternPage(6, 6, 300);
  ImageBuffer* pages[] = {a.get(), b.get(), c.get()};
  ASSERT_EQ(ImageSaveArray(P("three.bmp").c_str(), pages, 3, kSaveBmp), 0);
  const std::string bytes = test::ReadFileBytes(P("three.bmp"));
  // Two headers of 14 and 40 bytes, two palette entries of 4, and 11 rows: 21 pixels need 3 bytes,
  // padded to 4. That makes 106 bytes, with no trace of the other two pages.
  ASSERT_EQ(bytes.size(), 14u + 40 + 8 + 4 * 11);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  if (test::HaveTool("bmptopnm")) {
    ASSERT_TRUE(Sh("bmptopnm " + Quote(P("three.bmp")) + " > " + Quote(P("three.pbm"))));
    EXPECT_EQ(test::ReadFileBytes(P("three.pbm")).substr(0, 9), "P4\n21 11\n");
  }
  SetPtr set(ImageSetLoad(P("three.bmp").c_str(), nullptr));
  ASSERT_TRUE(set);
  ASSERT_EQ(ImageSetGetCount(set.get()), 1);
  EXPECT_TRUE(SamePixels(ImageSetGetPage(set.get(), 0), a.get()));
  EXPECT_EQ(ImageGetXDpi(ImageSetGetPage(set.get(), 0)), 300);
}

TEST_F(ImageFileTest, SavingReplacesTheFileAndNeverWritesIntoIt) {
  ImagePtr page = PatternPage(16, 16, 200);
  const std::string path = P("keep.tif");
  test::WriteFileBytes(path, "old contents");
  // A second name for the old file: writing into it in place would change this one too.
  ASSERT_EQ(::link(path.c_str(), P("link.tif").c_str()), 0);
  ASSERT_EQ(ImageSaveTiff(path.c_str(), page.get(), 4), 0);
  // The other name still shows the old bytes, so the save made a new file and moved the name
  // keep.tif over to it.
  EXPECT_EQ(test::ReadFileBytes(P("link.tif")), "old contents");
  SetPtr set(ImageSetLoad(path.c_str(), nullptr));
  ASSERT_TRUE(set);
  // A save that cannot write a page leaves the previous file as it was.
  ImagePtr rgb = MakeImage(4, 4, kImageRgb);
  ImageBuffer* pages[] = {rgb.get()};
  auto old = ImageSetDiagnosticHandler([](const char*, int, const char*, va_list) {});
  // A colour page cannot be saved by either call. Both have to find that out without touching the
  // file already under that name.
  EXPECT_NE(ImageSaveArray(P("link.tif").c_str(), pages, 1, kSaveTiffNone), 0);
  EXPECT_EQ(ImageSaveTiff(P("link.tif").c_str(), rgb.get(), 4), kImageUnsupported);
  ImageSetDiagnosticHandler(old);
  EXPECT_EQ(test::ReadFileBytes(P("link.tif")), "old contents");
  // No temporary files are left behind.
  int files = 0;
  for (auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  // Just keep.tif and link.tif; a leftover from a failed save would raise the count.
  EXPECT_EQ(files, 2);
  // A folder that cannot be written gives the creation error.
  EXPECT_EQ(ImageSaveTiff((dir_ / "no" / "such.tif").string().c_str(), page.get(), 4), kImageTiffCreateFailed);
  ImageSet* one = ImageSetNew();
  ImageBuffer copy{};
  ImageCopy(&copy, page.get());
  ImageSetAddPage(one, &copy);
  // The same missing folder gives a different error for each writer: ImageSetSave returns
  // kImageNoMemory for Group 4, where ImageSaveTiff above gave the creation error, and LZW and BMP
  // have their own codes. Callers that compare codes depend on this.
  EXPECT_EQ(ImageSetSave((dir_ / "no" / "such.tif").string().c_str(), one, kSaveTiffG4), kImageNoMemory);
  EXPECT_EQ(ImageSetSave((dir_ / "no" / "such.tif").string().c_str(), one, kSaveTiffLzw), kImageTiffCreateFailed);
  EXPECT_EQ(ImageSetSave((dir_ / "no" / "such.bmp").string().c_str(), one, kSaveBmp), kImageBmpWriteFailed);
  ImageSetFree(one);
}

TEST_F(ImageFileTest, LibtiffMessagesDoNotReachStandardError) {
  // The header leads to a directory at byte 8 that claims 65535 entries, and the file ends there,
  // so libtiff has something to complain about.
  test::WriteFileBytes(P("junk.tif"), std::string("II*\0\x08\0\0\0\xff\xff", 10));
  testing::internal::CaptureStderr();
  EXPECT_EQ(ImageSetLoad(P("junk.tif").c_str(), nullptr), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "");
  // The message is not lost: it is kept for the caller to fetch instead of being printed.
  EXPECT_STRNE(ImageLastTiffError(), "");
}

// A load that gives nothing says why, in the words of the reader the file's first bytes
// choose: a damaged BMP file is refused by the BMP reader (never in libtiff's words about a
// bad TIFF header), a damaged TIFF by libtiff, any other file as what it is. Every set load
// and every kind of BMP damage; the reason carries no raw byte of the file.
TEST_F(ImageFileTest, AFailedLoadSaysWhyInTheWordsOfTheReaderTheFileChooses) {
  const std::string bmp = test::OneBitBmp(32, 32);  // 62 bytes of headers, 128 of pixels
  // Changes one field in a copy of the good file, so each case has a single fault and its reason
  // must name that one.
  auto with32 = [&](size_t at, uint32_t v) {
    std::string b = bmp;
    std::memcpy(&b[at], &v, 4);
    return b;
  };
  auto with16 = [&](size_t at, uint16_t v) {
    std::string b = bmp;
    std::memcpy(&b[at], &v, 2);
    return b;
  };
  const std::string tiff = test::ReadFileBytes(test::TestDataDir() / "image" / "fuzz" / "g4.tif");
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;  // the start of the reason
  };
  // The order of the reader's checks matters. Cut to 100 bytes, the file first fails on its size
  // field of 190; with that field set to 100 as well, the pixel check is reached and finds 100 -
  // 62 = 38 of the 128 bytes.
  const Case cases[] = {
      {"BMP cut in its headers", bmp.substr(0, 30), "the file ends inside the BMP headers, after 30 of their 54 bytes"},
      {"BMP cut in its pixels", bmp.substr(0, 100),
       "its header gives a file of 190 bytes, but the file has 100 (it is cut short)"},
      {"BMP with too few pixels", with32(2, 100).substr(0, 100),
       "its pixels end after 38 of the 128 bytes that 32 x 32 pixels of 1 bit need (it is cut short)"},
      {"BMP pixels past the end", with32(10, 4000), "its header puts the pixels at byte 4000, past the end of the file"},
      {"BMP pixels inside the headers", with32(10, 20), "its header puts the pixels at byte 20, inside its own headers"},
      {"BMP info header size", with32(14, 12), "its info header gives a size of 12 bytes"},
      {"BMP compressed", with32(30, 1), "its pixels are compressed (compression 1), which is not read"},
      {"BMP colour masks on pixels of 1 bit", with32(30, 3),
       "its pixels of 1 bit have colour masks (compression 3), which only pixels of 16 or 32 bits have"},
      {"BMP no height", with32(22, 0), "its size of 32 x 0 pixels is not read"},
      {"BMP bit count", with16(28, 3), "its pixels have 3 bits each, which no BMP file has"},
      {"BMP too large", with32(18, 0x7FFFFFFF), "its page of 2147483647 x 32 pixels is larger than a page may be"},
      {"TIFF cut short", tiff.substr(0, 20), "the TIFF reader says: "},
      {"TIFF header only", tiff.substr(0, 6), "the TIFF reader says: Cannot read TIFF header"},
      {"empty", "", "the file is empty"},
      {"words", "words, not pixels\n", "it is not a TIFF or BMP file"},
      {"a PNG file", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "it is a PNG file, not a TIFF or BMP file"},
      {"a PDF file", "%PDF-1.4\n%\xe9\xff\n", "it is a PDF file, not a TIFF or BMP file"},
  };
  using Load = std::function<ImageSet*(const std::string&)>;
  const std::pair<const char*, Load> loads[] = {
      {"ImageSetLoad", [&](const std::string& path) { return ImageSetLoad(path.c_str(), nullptr); }},
      {"ImageSetLoadConverted", [&](const std::string& path) { return ImageSetLoadConverted(path.c_str(), 0, nullptr); }},
      {"ImageSetLoadMemory",
       [&](const std::string& path) {
         // The bytes are held in a local string so that they stay alive until the load has
         // returned.
         const std::string b = test::ReadFileBytes(path);
         return ImageSetLoadMemory(reinterpret_cast<const uint8_t*>(b.data()), b.size(), nullptr);
       }},
  };
  for (const Case& c : cases) {
    test::WriteFileBytes(P("page"), c.bytes);
    for (const auto& [loadName, load] : loads) {
      SCOPED_TRACE(std::string(c.name) + " through " + loadName);
      // Wrapped in SetPtr so that a set returned against expectation is still freed.
      EXPECT_EQ(SetPtr(load(P("page"))), nullptr);
      // Copied at once, because the next load replaces the reason.
      const std::string reason = ImageLastLoadError();
      // rfind with position 0 tests whether the text starts with the expected words; what follows
      // them may vary.
      EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
      // libtiff's own complaint about a wrong magic number speaks of MDI files, so this word would
      // give away that the file had been handed to the wrong reader.
      EXPECT_EQ(reason.find("MDI"), std::string::npos) << reason;
      if (c.bytes.rfind("BM", 0) == 0) EXPECT_EQ(reason.find("TIFF"), std::string::npos) << reason;
      // Printable ASCII only. Where char is signed, bytes from 0x80 up are negative and fail the
      // first comparison.
      for (const char ch : reason) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << reason;
    }
  }
  // The BMP readers say the same; a file that cannot be opened says so; a load that works
  // leaves no reason behind.
  test::WriteFileBytes(P("cut.bmp"), bmp.substr(0, 100));
  EXPECT_EQ(SetPtr(ImageLoadBmp(P("cut.bmp").c_str(), nullptr)), nullptr);
  EXPECT_EQ(std::string(ImageLastLoadError()).rfind("its header gives a file of 190 bytes", 0), 0u);
  EXPECT_EQ(SetPtr(ImageLoadBmpBilevel(P("cut.bmp").c_str(), nullptr)), nullptr);
  EXPECT_EQ(std::string(ImageLastLoadError()).rfind("its header gives a file of 190 bytes", 0), 0u);
  EXPECT_EQ(SetPtr(ImageSetLoad(P("missing.bmp").c_str(), nullptr)), nullptr);
  EXPECT_EQ(std::string(ImageLastLoadError()).rfind("it cannot be opened: ", 0), 0u) << ImageLastLoadError();
  test::WriteFileBytes(P("good.bmp"), bmp);
  EXPECT_NE(SetPtr(ImageSetLoad(P("good.bmp").c_str(), nullptr)), nullptr);
  // A successful load clears the reason, so an old failure cannot be taken for a new one.
  EXPECT_STREQ(ImageLastLoadError(), "");
}

// A colour BMP page (a scan saved in colour) becomes a page of the converting loads (those of
// recognition) just as the image window makes it black and white with its default
// threshold: grey first, then the automatic threshold of that grey page.
TEST_F(ImageFileTest, AColourBmpBecomesBlackAndWhiteAsTheImageWindowMakesIt) {
  // Dark blue strokes on cream paper, with a reddish smudge between the two.
  QImage colour(40, 24, QImage::Format_RGB888);
  colour.fill(QColor(250, 240, 210));
  // Four stroke rows, y = 4, 9, 14 and 19, each 36 pixels long from x = 2 to 37; the smudge on row
  // 12 touches none of them.
  for (int y = 4; y < 20; y += 5)
    for (int x = 2; x < 38; ++x) colour.setPixelColor(x, y, QColor(20, 30, 90));
  for (int x = 10; x < 20; ++x) colour.setPixelColor(x, 12, QColor(230, 170, 160));
  for (const int depth : {24, 32}) {
    SCOPED_TRACE(depth);
    const std::string path = P("colour" + std::to_string(depth) + ".bmp");
    ASSERT_TRUE((depth == 24 ? colour : colour.convertToFormat(QImage::Format_RGB32))
                    .save(QString::fromStdString(path), "BMP"));
    uint16_t kind = 0;
    SetPtr converted(ImageSetLoadConverted(path.c_str(), 0, &kind));
    ASSERT_TRUE(converted) << ImageLastLoadError();
    EXPECT_EQ(kind, kFileKindBmp);
    const ImageBuffer* page = ImageSetGetPage(converted.get(), 0);
    ASSERT_EQ(ImageGetBitCount(page), 1);
    // The image window: the page read at its depth, a grey copy, the default threshold.
    SetPtr read(ImageSetLoad(path.c_str(), nullptr));
    ASSERT_TRUE(read);
    // A copy of the full page, since the conversion to grey changes the image it is given.
    ImagePtr grey(ImageCopyRect(ImageSetGetPage(read.get(), 0), 0, 0, 40, 24));
    ASSERT_EQ(ImageConvertToGrey(grey.get()), 0);
    ImagePtr shown(ImageNew());
    ASSERT_EQ(ImageGreyToBilevel(shown.get(), grey.get(), ComputeAutoThreshold(grey.get()) & 0xFF), 0);
    int strokes = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 40; ++x) {
        // Pixel by pixel the converting load has to match the separate steps, so a change to the
        // threshold on one side alone fails here.
        ASSERT_EQ(Bit(page, x, y), Bit(shown.get(), x, y)) << x << "," << y;
        strokes += Bit(page, x, y);
      }
    // 4 x 36 = 144 black pixels. Two wrongly converted pages could agree with each other; this
    // count ties the result to the drawing.
    EXPECT_EQ(strokes, 4 * 36);  // the strokes are black, the paper and the smudge white
  }
}

TEST(ImageFileSeeds, EveryLayoutOfTheSeedFilesReads) {
  const fs::path seeds = test::TestDataDir() / "image" / "fuzz";
  auto load = [&](const char* name) {
    return SetPtr(ImageSetLoad((seeds / name).string().c_str(), nullptr));
  };
  // Takes whatever lies in the folder, so a seed file added later has to be one that loads.
  for (auto& e : fs::directory_iterator(seeds)) EXPECT_TRUE(load(e.path().filename().c_str())) << e.path();
  // Separate sample planes are interleaved into the same pixels as the contiguous file.
  SetPtr contiguous = load("rgb.tif"), planar = load("rgb-planar.tif");
  // The pointers are used right below, so a seed that fails to load must stop the test here.
  ASSERT_TRUE(contiguous && planar);
  EXPECT_TRUE(SamePixels(ImageSetGetPage(contiguous.get(), 0), ImageSetGetPage(planar.get(), 0)));
  // Samples keep the file's order (red first) rather than the bitmap's blue first.
  EXPECT_EQ(ImageGetRow(ImageSetGetPage(planar.get(), 0), 3)[0], 0x20);
  // Orientation 4 turns the rows upside down; compression and photometric do not matter.
  SetPtr g4 = load("g4.tif"), flipped = load("orient4.tif"), plain = load("none-minisblack.tif");
  ASSERT_TRUE(g4 && flipped && plain);
  const ImageBuffer* a = ImageSetGetPage(g4.get(), 0);
  const ImageBuffer* b = ImageSetGetPage(flipped.get(), 0);
  EXPECT_TRUE(SamePixels(a, ImageSetGetPage(plain.get(), 0)));
  // Row y of the plain page has to equal row height - 1 - y of the turned one, with the columns
  // left as they are.
  for (int y = 0; y < ImageGetHeight(a); ++y)
    for (int x = 0; x < ImageGetWidth(a); ++x) ASSERT_EQ(Bit(a, x, y), Bit(b, x, ImageGetHeight(a) - 1 - y));
  SetPtr multi = load("multi.tif");
  ASSERT_EQ(ImageSetGetCount(multi.get()), 2);
  EXPECT_EQ(ImageGetXDpi(ImageSetGetPage(multi.get(), 0)), 300);
  // The second page gives 118.11 per centimetre: 300 dpi too.
  EXPECT_EQ(ImageGetXDpi(ImageSetGetPage(multi.get(), 1)), 300);
}

TEST(ImageFileCorpus, RealScoresLoadAt300Dpi) {
  const fs::path pages = test::TestDataDir() / "pages" / "corpus" / "pages";
  ASSERT_TRUE(fs::is_directory(pages)) << pages;
  int seen = 0;
  for (auto& e : fs::directory_iterator(pages)) {
    // At most two pages are read, to keep the test short; which two depends on the folder's
    // listing order, which is not fixed.
    if (e.path().extension() != ".tif" || seen >= 2) continue;
    ++seen;
    uint16_t kind = 0;
    SetPtr set(ImageSetLoadConverted(e.path().string().c_str(), 0, &kind));
    ASSERT_TRUE(set) << e.path();
    EXPECT_EQ(kind, COMPRESSION_CCITTFAX4);
    const ImageBuffer* page = ImageSetGetPage(set.get(), 0);
    // Stored as 300 * 39; recognition, dividing by 39.37, works at 297 dpi.
    EXPECT_EQ(ImageGetXDpi(page), 300);
    EXPECT_EQ(ImageGetHeader(page)->biXPelsPerMeter, 11700);
    const double ink = ImageBlackRatio(page);
    // The bounds tell ink from paper: a printed page is mostly white, so one with its bits the
    // wrong way round would lie far above 0.3, and an empty one would fall below the lower bound.
    EXPECT_GT(ink, 0.0005);
    EXPECT_LT(ink, 0.3);
  }
}

}  // namespace
}  // namespace cant
