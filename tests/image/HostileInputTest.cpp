// Mangled TIFF and BMP files: every one is refused (or read within its declared size), none
// crashes, hangs or allocates beyond the limits. Runs under the address sanitizer in CI.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/Gear.h"
#include "image/ImageFile.h"
#include "image/ImageLib.h"
#include "image/ImageTestUtil.h"

namespace cant {
namespace {

using test::SetPtr;

// One 12-byte directory entry. Type 3 is a 16-bit and type 4 a 32-bit number; value holds the
// number itself or, when the values do not fit in four bytes, their offset in the file.
struct Tag {
  uint16_t tag, type;
  uint32_t count, value;
};

// Low byte first. The bytes must exist already: the string is overwritten, not grown.
void Put16(std::string& b, size_t at, uint32_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// Little-endian TIFF: header, pixel bytes at offset 8, then one directory.
std::string Tiff(const std::vector<Tag>& tags, const std::string& pixels, int32_t nextIfd = 0) {
  std::string b(8, '\0');
  b[0] = b[1] = 'I';
  b[2] = 42;
  b += pixels;
  // A TIFF directory has to start at an even offset.
  if (b.size() & 1) b += '\0';
  const uint32_t ifd = static_cast<uint32_t>(b.size());
  Put32(b, 4, ifd);
  // Two bytes for the entry count, 12 for each entry, four for the next directory's offset. The
  // nine tags of PageTags take 2 + 108 + 4 = 114 bytes, from byte 16 to the end at 130.
  b.resize(b.size() + 2 + 12 * tags.size() + 4);
  Put16(b, ifd, static_cast<uint32_t>(tags.size()));
  for (size_t i = 0; i < tags.size(); ++i) {
    const size_t at = ifd + 2 + 12 * i;
    Put16(b, at, tags[i].tag);
    Put16(b, at + 2, tags[i].type);
    Put32(b, at + 4, tags[i].count);
    // A single 16-bit value sits in the first two bytes of the four-byte field; the rest stays
    // zero.
    if (tags[i].type == 3 && tags[i].count == 1) Put16(b, at + 8, tags[i].value);
    else Put32(b, at + 8, tags[i].value);
  }
  // A negative nextIfd makes the directory its own successor; 0 ends the chain.
  Put32(b, ifd + 2 + 12 * tags.size(), nextIfd < 0 ? ifd : static_cast<uint32_t>(nextIfd));
  return b;
}

// A valid 16 x 4 1-bit uncompressed page, with one tag replaced or dropped.
std::vector<Tag> PageTags(uint16_t tag = 0, uint16_t type = 0, uint32_t count = 0, uint32_t value = 0,
                          bool drop = false) {
  // Tags stand in ascending order, as TIFF requires, and callers change some by position: 1 is the
  // height, 3 the compression, 7 the rows per strip, 8 the strip's byte count. The pixels start at
  // byte 8, and 16 pixels in 2 bytes times 4 rows make 8 bytes.
  std::vector<Tag> tags = {{256, 3, 1, 16}, {257, 3, 1, 4}, {258, 3, 1, 1}, {259, 3, 1, 1}, {262, 3, 1, 0},
                           {273, 4, 1, 8},  {277, 3, 1, 1}, {278, 3, 1, 4}, {279, 4, 1, 8}};
  for (auto it = tags.begin(); it != tags.end(); ++it)
    if (it->tag == tag) {
      if (drop) tags.erase(it);
      else *it = {tag, type, count, value};
      // The loop must stop here, since erase has made the iterator invalid.
      break;
    }
  return tags;
}

const std::string kPixels("\x80\x01\x40\x02\x20\x04\x10\x08", 8);

std::string Bmp(int32_t width, int32_t height, uint16_t bits, size_t pixelBytes) {
  // Up to 8 bits a palette of four-byte entries follows the headers, so pixels of 1 bit start at
  // 14 + 40 + 8 = 62. An odd depth such as 7 gets a matching palette too, which leaves the depth
  // itself as the fault.
  const uint32_t entries = bits <= 8 ? 1u << bits : 0;
  const uint32_t off = 14 + 40 + 4 * entries;
  std::string b(off + pixelBytes, '\0');
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 10, off);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<uint32_t>(width));
  Put32(b, 22, static_cast<uint32_t>(height));
  b[26] = 1;
  b[28] = static_cast<char>(bits);
  Put32(b, 46, entries);
  return b;
}

// Silences the library's diagnostics during a test and puts the former handler back, also after a
// failed assertion.
class HostileInput : public testing::Test {
 protected:
  void SetUp() override { old_ = ImageSetDiagnosticHandler([](const char*, int, const char*, va_list) {}); }
  void TearDown() override { ImageSetDiagnosticHandler(old_); }
  ImageDiagnosticHandler old_ = nullptr;
  std::filesystem::path dir_ = test::MakeTempDir("hostile");
};

// The control for the tests below: if these base files did not load, the refusal of their mangled
// copies would prove nothing.
TEST_F(HostileInput, TheHandMadeBaseFilesAreValid) {
  const std::string tif = Tiff(PageTags(), kPixels);
  SetPtr set(ImageSetLoadMemory(reinterpret_cast<const uint8_t*>(tif.data()), tif.size(), nullptr));
  ASSERT_TRUE(set);
  EXPECT_EQ(ImageGetRow(ImageSetGetPage(set.get(), 0), 0)[0], 0x80);
  const std::string bmp = Bmp(16, 4, 1, 16);
  SetPtr bset(ImageSetLoadMemory(reinterpret_cast<const uint8_t*>(bmp.data()), bmp.size(), nullptr));
  ASSERT_TRUE(bset);
}

TEST_F(HostileInput, MangledFilesAreRefused) {
  struct Case { const char* name; std::string bytes; };
  std::string truncated = Tiff(PageTags(), kPixels);
  // The directory runs from byte 16 to 130, so the cut falls among its entries.
  truncated.resize(40);
  std::string shortPixels = Bmp(16, 4, 1, 16);
  shortPixels.resize(shortPixels.size() - 1);
  std::string offPastEnd = Bmp(16, 4, 1, 16);
  Put32(offPastEnd, 10, 5000);
  std::string hugeHeader = Bmp(16, 4, 1, 16);
  Put32(hugeHeader, 14, 0xFFFFFFF0u);
  std::string paletteUnderflow = Bmp(16, 4, 1, 16);
  // Byte 20 lies inside the 54 header bytes, which leaves less than no room for a palette.
  Put32(paletteUnderflow, 10, 20);
  std::string bigSize = Bmp(16, 4, 1, 16);
  Put32(bigSize, 2, 1u << 30);
  const Case cases[] = {
      {"tiff width 2^31-1", Tiff(PageTags(256, 4, 1, 0x7FFFFFFF), kPixels)},
      {"tiff 100000 x 100000", Tiff(PageTags(257, 4, 1, 100000), kPixels)},
      {"tiff zero width", Tiff(PageTags(256, 3, 1, 0), kPixels)},
      {"tiff strip past end", Tiff(PageTags(273, 4, 1, 100000), kPixels)},
      {"tiff zero strips", Tiff(PageTags(273, 0, 0, 0, true), kPixels)},
      {"tiff 4 bits per sample", Tiff(PageTags(258, 3, 1, 4), kPixels)},
      {"tiff 16 bits per sample", Tiff(PageTags(258, 3, 1, 16), kPixels)},
      {"tiff 5 samples", Tiff(PageTags(277, 3, 1, 5), kPixels)},
      {"tiff 1 bit 3 samples", Tiff(PageTags(277, 3, 1, 3), kPixels)},
      {"tiff truncated", truncated},
      {"tiff directory past end", std::string("II*\0\xff\xff\0\0", 8)},
      {"tiff header only", std::string("II*\0", 4)},
      {"tiff g4 30000 x 30000 from 8 bytes",
       Tiff([] {
              // The row count per strip and the 8 data bytes stay as they were, far too little for
              // a page of this size.
              auto t = PageTags(256, 3, 1, 30000);
              t[1] = {257, 3, 1, 30000};
              t[3] = {259, 3, 1, 4};
              return t;
            }(),
            kPixels)},
      {"bmp width 2^31-1", Bmp(0x7FFFFFFF, 4, 1, 16)},
      {"bmp 100000 x 100000 24 bit", Bmp(100000, 100000, 24, 16)},
      {"bmp top-down (negative height)", Bmp(16, -4, 1, 16)},
      {"bmp zero width", Bmp(0, 4, 1, 16)},
      {"bmp 7 bits", Bmp(16, 4, 7, 16)},
      {"bmp pixels short", shortPixels},
      {"bmp offset past end", offPastEnd},
      {"bmp header size huge", hugeHeader},
      {"bmp palette underflow", paletteUnderflow},
      {"bmp size field beyond file", bigSize},
      {"bmp 17 bytes", std::string("BM\x11\0\0\0\0\0\0\0\x0e\0\0\0\0\0\0", 17)},
      {"empty", std::string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_EQ(ImageSetLoadMemory(data, c.bytes.size(), nullptr), nullptr);
    EXPECT_EQ(ImageSetLoadConvertedMemory(data, c.bytes.size(), 0, nullptr), nullptr);
    // The same through a file and the holder: the documented "no image" code.
    const std::string path = (dir_ / "bad.img").string();
    test::WriteFileBytes(path, c.bytes);
    CGear gear;
    EXPECT_EQ(gear.LoadImageFile(path.c_str(), 1, 0), kGearNoImage);
    // Starts at 7 so that the 0 below shows the function wrote it. A refused file is reported here
    // as kImageNoMemory, whatever the damage.
    int count = 7;
    EXPECT_EQ(ImageFileCountPages(path.c_str(), &count), kImageNoMemory);
    EXPECT_EQ(count, 0);
  }
}

// A Group 4 page of white rows: each row is one vertical-0 code, a 1 bit.
std::string WhiteG4Page(uint32_t side) {
  auto tags = PageTags(256, 3, 1, side);
  tags[1] = {257, 3, 1, side};
  tags[3] = {259, 3, 1, 4};
  tags[7] = {278, 4, 1, side};
  // One bit per row, rounded up to bytes, with 8 bytes to spare: 4000 rows give 508 bytes, 60000
  // rows 7508.
  const std::string codes((side + 7) / 8 + 8, '\xff');
  tags[8] = {279, 4, 1, static_cast<uint32_t>(codes.size())};
  return Tiff(tags, codes);
}

TEST_F(HostileInput, OversizedPagesAreRefusedBeforeTheirStripsAreDecoded) {
  // The same kind of file at a size the library takes: the page is read.
  const std::string small = WhiteG4Page(4000);
  SetPtr set(ImageSetLoadMemory(reinterpret_cast<const uint8_t*>(small.data()), small.size(), nullptr));
  ASSERT_TRUE(set);
  EXPECT_EQ(ImageGetWidth(ImageSetGetPage(set.get(), 0)), 4000);
  // Byte 499 is the last of a row of 4000 pixels, and white reads as 0, so the page was decoded to
  // its end.
  EXPECT_EQ(ImageGetRow(ImageSetGetPage(set.get(), 0), 3999)[499], 0);

  // 60000 x 60000 would decode into 450 MB: refused from its header, in a few megabytes.
  const std::string path = (dir_ / "huge.tif").string();
  test::WriteFileBytes(path, WhiteG4Page(60000));
  // The load is measured in a child process, apart from the memory this process has used already.
  const long peak = test::ChildPeakMegabytes([&] {
    uint16_t kind = 0;
    return ImageSetLoad(path.c_str(), &kind) == nullptr;
  });
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 100);
}

TEST_F(HostileInput, DirectoryLoopEndsAfterThePagesThereAre) {
  const std::string tif = Tiff(PageTags(), kPixels, -1);  // the next directory is itself
  SetPtr set(ImageSetLoadMemory(reinterpret_cast<const uint8_t*>(tif.data()), tif.size(), nullptr));
  ASSERT_TRUE(set);
  EXPECT_EQ(ImageSetGetCount(set.get()), 1);
}

TEST_F(HostileInput, WrongStripCountsNeverReadPastTheFile) {
  // Two strip offsets declared for one strip, pointing at an array inside the file.
  std::string pixels = kPixels + std::string("\x08\0\0\0\x08\0\0\0", 8);
  // The offset array lies at byte 16, after the header and the 8 pixel bytes, and holds two
  // entries. A count of 3 runs on into the directory at byte 24, and 1000 would need 4000 bytes,
  // well past the end of the file.
  for (uint32_t count : {0u, 2u, 3u, 1000u}) {
    SCOPED_TRACE(count);
    const std::string tif = Tiff(PageTags(273, 4, count, 16), pixels);
    SetPtr set(ImageSetLoadMemory(reinterpret_cast<const uint8_t*>(tif.data()), tif.size(), nullptr));
    // Refusing the file and reading it are both accepted, but a page that is read must have its
    // declared size.
    if (set) {
      EXPECT_EQ(ImageGetWidth(ImageSetGetPage(set.get(), 0)), 16);
      EXPECT_EQ(ImageGetHeight(ImageSetGetPage(set.get(), 0)), 4);
    }
  }
}

}  // namespace
}  // namespace cant
