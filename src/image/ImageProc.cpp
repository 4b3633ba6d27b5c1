/*
 * Pixel operations on ImageBuffer records: thresholds, depth changes, inversion, cropping,
 * reduction and rotation. Functions with a target check the source, let ImageAllocate size the
 * target, fill its rows, then copy the resolution. The in-place conversions build the result in a
 * zeroed local record and move its block into the caller's record only on success, so a failure
 * leaves the image as it was. A set bit means black while grey 0 means black, so going between 1
 * and 8 bits reverses the sense. The shear rotation at the end works differently: it shifts rows
 * and columns inside the existing pixel block and keeps its size.
 */
#include "image/ImageProc.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "image/ImageLibPrivate.h"

namespace cant {
namespace {

// The value is the number of degrees in one radian, so an angle in degrees is divided by it: 90 /
// 57.2958 = 1.5708.
constexpr double kRadiansPerDegree = 57.29577951308238;
constexpr double kPi = 3.14159265358979;

// Pixel 10 is in byte 1 and is moved down by 7 - 2 = 5 places. There is no range check here;
// callers keep x inside the row.
inline int GetBit(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetBit(uint8_t* row, int x) { row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7)); }
inline void ClearBit(uint8_t* row, int x) { row[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7))); }

// Only the depth is tested, so an 8-bit image with another palette passes too, and its indices are
// then taken as grey values.
bool Is8Bit(const ImageBuffer* image) { return image && image->dib && ImageGetBitCount(image) == 8; }
bool Is1Bit(const ImageBuffer* image) { return image && image->dib && ImageGetBitCount(image) == 1; }

// The resolution passes through whole dpi, so a raw metric value is not kept exactly: 11811 reads
// as 302 and is written as 302 * 39 = 11778.
void CopyDpi(ImageBuffer* target, const ImageBuffer* source) {
  ImageSetXDpi(target, ImageGetXDpi(source));
  ImageSetYDpi(target, ImageGetYDpi(source));
}

// Moves `from`'s data into `into` (whose old data is freed), keeping into's placement.
void TakeData(ImageBuffer* into, ImageBuffer* from) {
  // The old block has to go before its pointer is overwritten, or nothing would own it any more.
  ImageFreeData(into);
  into->dib = from->dib;
  into->bits = from->bits;
  into->stride = from->stride;
  into->topRow = from->topRow;
  // Ownership now lies with `into` alone; a pointer left here would let the same block be freed
  // twice.
  from->dib = from->bits = from->topRow = nullptr;
}

// Includes the padding of each row. Both factors are widened first, so the product of a large page
// is not computed in 32 bits.
size_t PixelBytes(const ImageBuffer* image) {
  return static_cast<size_t>(image->stride) * static_cast<size_t>(ImageGetHeight(image));
}

// Set bits of columns [x0, x1) of a 1-bit row, whole bytes at a time.
int CountBits(const uint8_t* row, int x0, int x1) {
  // An empty range must leave here: the masks below assume at least one column.
  if (x0 >= x1) return 0;
  int b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
  // For columns 3 to 12 (x0 = 3, x1 = 13) firstMask is 0x1F, five columns of byte 0, and lastMask
  // is 0xF8, five columns of byte 1: ten in all.
  uint8_t firstMask = static_cast<uint8_t>(0xFFu >> (x0 & 7));
  uint8_t lastMask = static_cast<uint8_t>(0xFFu << (7 - ((x1 - 1) & 7)));
  // When the range starts and ends in the same byte both masks apply to it at once; adding two
  // separate counts would count columns twice.
  if (b0 == b1) return std::popcount(static_cast<unsigned>(row[b0] & firstMask & lastMask));
  int n = std::popcount(static_cast<unsigned>(row[b0] & firstMask));
  for (int b = b0 + 1; b < b1; ++b)
    if (row[b]) n += std::popcount(static_cast<unsigned>(row[b]));
  return n + std::popcount(static_cast<unsigned>(row[b1] & lastMask));
}

// The 2 x 2 reduction table: four grey values for a byte and the byte below it.
const std::vector<std::array<uint8_t, 4>>& HalfTable() {
  // Built on the first call and kept for the life of the program; the language makes this
  // initialisation of a local static run once even with several threads.
  static const std::vector<std::array<uint8_t, 4>> table = [] {
    std::vector<std::array<uint8_t, 4>> t(65536);
    for (int upper = 0; upper < 256; ++upper)
      for (int lower = 0; lower < 256; ++lower) {
        auto& e = t[static_cast<size_t>(upper * 256 + lower)];
        for (int c = 0; c < 4; ++c) {
          // Value c covers the pixel pair 2c, 2c + 1 from the left, so the shifts are 6, 4, 2 and
          // 0.
          int shift = 6 - 2 * c;
          int set = std::popcount(static_cast<unsigned>((upper >> shift) & 3)) +
                    std::popcount(static_cast<unsigned>((lower >> shift) & 3));
          // Zero to four black pixels give 255, 191, 127, 63 and 0.
          e[static_cast<size_t>(c)] = static_cast<uint8_t>(((4 - set) * 255) >> 2);
        }
      }
    return t;
  }();
  return table;
}

// Maps a byte to its mirror image, for example 0x06 to 0x60, so that a half turn can reverse eight
// pixels with one lookup.
const std::array<uint8_t, 256>& BitReversal() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      int r = 0;
      for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r |= 0x80 >> i;
      t[static_cast<size_t>(b)] = static_cast<uint8_t>(r);
    }
    return t;
  }();
  return table;
}

// Shared loop of the colour to grey conversions. `toGrey` gets a pointer to the first byte of a
// pixel and may read bits / 8 bytes from it. The depth must match exactly, because it sets the
// step from pixel to pixel.
template <typename PixelToGrey>
int ConvertToGreyWith(ImageBuffer* target, const ImageBuffer* source, int bits, PixelToGrey toGrey) {
  if (!source || !source->dib || ImageGetBitCount(source) != bits) return kImageUnsupported;
  const int w = ImageGetWidth(source), h = ImageGetHeight(source);
  int rc = ImageAllocate(target, h, w, kImageGrey);
  if (rc != 0) return rc;
  const int bytes = bits / 8;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = ImageGetRow(source, y);
    uint8_t* d = ImageGetRow(target, y);
    for (int x = 0; x < w; ++x) d[x] = toGrey(s + x * bytes);
    // Clears the padding, so the row's content does not depend on what the new block held.
    std::memset(d + w, 0, static_cast<size_t>(target->stride - w));
  }
  CopyDpi(target, source);
  return kImageOk;
}

// Covers only the types that have whole bytes of colour or word data; the callers deal with
// bilevel and grey images themselves.
int ToGreyByType(ImageBuffer* target, const ImageBuffer* source, int type) {
  switch (type) {
    case kImageRgb: return ImageRgbToGrey(target, source);
    case kImageRgbx: return ImageRgbxToGrey(target, source);
    case kImageWord: return ImageWordToGrey(target, source);
    default: return kImageUnsupported;
  }
}

// Returns the stored value, not a colour: an index for palette images, and blue in the lowest byte
// for 24 bits. The default case stands for 32 bits, since both users of this function reject other
// depths beforehand.
uint32_t GetPixel(const uint8_t* row, int x, int bpp) {
  switch (bpp) {
    case 1: return static_cast<uint32_t>(GetBit(row, x));
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    case 8: return row[x];
    case 16: return static_cast<uint32_t>(row[2 * x]) | (static_cast<uint32_t>(row[2 * x + 1]) << 8);
    case 24: return static_cast<uint32_t>(row[3 * x]) | (static_cast<uint32_t>(row[3 * x + 1]) << 8) |
                    (static_cast<uint32_t>(row[3 * x + 2]) << 16);
    default: {
      uint32_t v;
      // Copying the bytes avoids reading a byte buffer through a uint32_t pointer, which would
      // bring alignment and aliasing rules with it.
      std::memcpy(&v, row + 4 * static_cast<size_t>(x), 4);
      return v;
    }
  }
}

// Counterpart of GetPixel with the same byte order. Below 8 bits only the pixel's own bits change,
// so its neighbours in the byte survive.
void PutPixel(uint8_t* row, int x, int bpp, uint32_t v) {
  switch (bpp) {
    case 1:
      if (v) SetBit(row, x); else ClearBit(row, x);
      break;
    case 4: {
      uint8_t& b = row[x >> 1];
      b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (v & 0xF)) : static_cast<uint8_t>((b & 0x0F) | ((v & 0xF) << 4));
      break;
    }
    case 8: row[x] = static_cast<uint8_t>(v); break;
    case 16: row[2 * x] = static_cast<uint8_t>(v); row[2 * x + 1] = static_cast<uint8_t>(v >> 8); break;
    case 24:
      row[3 * x] = static_cast<uint8_t>(v);
      row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(v >> 16);
      break;
    default: std::memcpy(row + 4 * static_cast<size_t>(x), &v, 4); break;
  }
}

}  // namespace

// ---- thresholds and depth conversion ----
int ComputeAutoThreshold(const ImageBuffer* image) {
  if (!Is8Bit(image)) return kImageUnsupported;
  const int w = ImageGetWidth(image), h = ImageGetHeight(image);
  std::array<double, 256> count{};
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = ImageGetRow(image, y);
    for (int x = 0; x < w; ++x) count[row[x]] += 1.0;
  }
  const double n = static_cast<double>(w) * h;
  std::array<double, 256> p{};
  double m = 0, m2 = 0, total = 0;
  for (int i = 0; i < 256; ++i) {
    p[static_cast<size_t>(i)] = count[static_cast<size_t>(i)] / n;
    m += i * p[static_cast<size_t>(i)];
    m2 += static_cast<double>(i) * i * p[static_cast<size_t>(i)];
    total += p[static_cast<size_t>(i)];
  }
  // Variance of the grey values, as mean square minus squared mean. It does not depend on k, so it
  // is computed once.
  const double v = m2 - m * m;
  double p0 = 0, s0 = 0, best = 0;
  int bestK = 0;
  for (int k = 0; k < 256; ++k) {
    p0 += p[static_cast<size_t>(k)];
    s0 += k * p[static_cast<size_t>(k)];
    const double p1 = total - p0, s1 = m - s0;
    const double mu0 = p0 > 0 ? s0 / p0 : 0.0;
    // An empty upper class has no mean; 255 stands in for it and avoids a division by zero.
    const double mu1 = (k == 255 || p1 <= 0) ? 255.0 : s1 / p1;
    const double em = mu0 * p0 + mu1 * p1;
    const double em2 = mu0 * mu0 * p0 + mu1 * mu1 * p1;
    const double exm = mu0 * s0 + mu1 * s1;
    const double d = (em2 - em * em) * v;
    // d is the product of the two variances. It is 0 for a page of a single grey, where r stays 0
    // for each k and the function returns 20.
    const double r = d > 0 ? (exm - em * m) / std::sqrt(d) : 0.0;
    if (k == 0) {
      best = r;
    } else if (r > best) {
      // Only a strictly greater r replaces the best, so among equal splits the lowest k wins.
      best = r;
      bestK = k;
    }
  }
  // The offset moves the cut 20 levels towards white, so 120 gives 140. The cap matters from 235
  // up: ImageGreyToBilevel blackens values below the threshold, so 254 and 255 still come out
  // white.
  return std::min(bestK + 20, 254);
}

// The threshold is exclusive: a pixel equal to it becomes white. With 0 the whole page is white,
// with 256 it is black.
int ImageGreyToBilevel(ImageBuffer* target, const ImageBuffer* grey, int threshold) {
  if (!Is8Bit(grey)) return kImageUnsupported;
  const int w = ImageGetWidth(grey), h = ImageGetHeight(grey);
  int rc = ImageAllocate(target, h, w, kImageBilevel);
  if (rc != 0) return rc;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = ImageGetRow(grey, y);
    uint8_t* d = ImageGetRow(target, y);
    // The loop below only sets bits, so the row has to start all white; this clears the padding
    // too.
    std::memset(d, 0, static_cast<size_t>(target->stride));
    for (int x = 0; x < w; ++x)
      if (s[x] < threshold) d[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
  }
  CopyDpi(target, grey);
  return kImageOk;
}

int ImageBilevelToGrey(ImageBuffer* target, const ImageBuffer* bilevel) {
  if (!Is1Bit(bilevel)) return kImageUnsupported;
  const int w = ImageGetWidth(bilevel), h = ImageGetHeight(bilevel);
  int rc = ImageAllocate(target, h, w, kImageGrey);
  if (rc != 0) return rc;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = ImageGetRow(bilevel, y);
    uint8_t* d = ImageGetRow(target, y);
    // The sense flips here: a set bit is black, and black is 0 in grey.
    for (int x = 0; x < w; ++x) d[x] = GetBit(s, x) ? 0 : 255;
    std::memset(d + w, 0, static_cast<size_t>(target->stride - w));
  }
  CopyDpi(target, bilevel);
  return kImageOk;
}

// Unweighted mean of the three channels, rounded down, so pure red gives 255 / 3 = 85. The sum is
// formed in int and cannot overflow a byte.
int ImageRgbToGrey(ImageBuffer* target, const ImageBuffer* rgb) {
  return ConvertToGreyWith(target, rgb, 24, [](const uint8_t* p) { return static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3); });
}
// Same mean as for 24 bits; the fourth byte of the pixel is skipped.
int ImageRgbxToGrey(ImageBuffer* target, const ImageBuffer* rgbx) {
  return ConvertToGreyWith(target, rgbx, 32, [](const uint8_t* p) { return static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3); });
}
// Takes the first byte in memory, which GetPixel treats as the low one: a word 0x1234 becomes grey
// 0x34.
int ImageWordToGrey(ImageBuffer* target, const ImageBuffer* words) {
  return ConvertToGreyWith(target, words, 16, [](const uint8_t* p) { return p[0]; });
}

// Consumes its argument whatever the outcome: `rgb` is freed even when null is returned, so
// callers must replace their pointer by the result and not use the old one again.
ImageBuffer* ImageReplaceByGrey(ImageBuffer* rgb) {
  ImageBuffer* grey = ImageNew();
  if (grey && ImageRgbToGrey(grey, rgb) != 0) {
    ImageFree(grey);
    grey = nullptr;
  }
  ImageFree(rgb);
  return grey;
}

// Colour and word images take two steps, first to a local grey image, then through the threshold.
// Refused types and failed allocations both come back as kImageNoMemory, so the code does not tell
// them apart.
int ImageConvertToBilevel(ImageBuffer* image, int threshold) {
  const int type = ImageGetType(image);
  if (type == kImageBilevel) return kImageOk;
  ImageBuffer grey{}, bilevel{};
  const ImageBuffer* source = image;
  if (type == kImageRgb || type == kImageRgbx || type == kImageWord) {
    if (ToGreyByType(&grey, image, type) != 0) return kImageNoMemory;
    source = &grey;
  } else if (type != kImageGrey) {
    return kImageNoMemory;
  }
  int rc = ImageGreyToBilevel(&bilevel, source, threshold);
  // `source` may point at this record, so it can only be freed after the threshold step. When the
  // image was grey already, the record is still zeroed.
  ImageFreeData(&grey);
  if (rc != 0) return kImageNoMemory;
  TakeData(image, &bilevel);
  return kImageOk;
}

// Bilevel, 24-bit, 32-bit and 16-bit images are converted; 4-bit and palette images are refused
// with kImageNoMemory.
int ImageConvertToGrey(ImageBuffer* image) {
  const int type = ImageGetType(image);
  if (type == kImageGrey) return kImageOk;
  ImageBuffer grey{};
  int rc;
  if (type == kImageBilevel) rc = ImageBilevelToGrey(&grey, image);
  else if (type == kImageRgb || type == kImageRgbx || type == kImageWord) rc = ToGreyByType(&grey, image, type);
  else return kImageNoMemory;
  if (rc != 0) return kImageNoMemory;
  // Moves only the pixel data, so the image keeps its origin and angle.
  TakeData(image, &grey);
  return kImageOk;
}

// ---- inversion and utilities ----
int ImageInvert(ImageBuffer* image) {
  InvertImageData(image);
  return 0;
}

int InvertImageData(ImageBuffer* image) {
  const int type = ImageGetType(image);
  if (type == kImageBilevel) {
    uint8_t* p = image->bits;
    // Runs over the block in memory order, since row order does not matter here. The padding bits
    // are inverted as well.
    for (size_t i = 0, n = PixelBytes(image); i < n; ++i) p[i] = static_cast<uint8_t>(~p[i]);
    return 0;
  }
  if (type == kImageGrey) {
    const int w = ImageGetWidth(image), h = ImageGetHeight(image);
    // Goes row by row up to the width, so unlike in the bilevel case the padding bytes keep their
    // values.
    for (int y = 0; y < h; ++y) {
      uint8_t* row = ImageGetRow(image, y);
      for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(255 - row[x]);
    }
    return 0;
  }
  ImageDiagnostic("Invert", 1, "Image type not handled");
  return kImageUnsupported;
}

// Clips the rectangle to the image instead of refusing it: x = -5 with width 10 fills columns 0 to
// 4. A rectangle wholly outside changes nothing and still returns kImageOk.
int ImageFillBits(ImageBuffer* image, int x, int y, int width, int height, int set) {
  if (!Is1Bit(image)) return kImageNoMemory;
  const int w = ImageGetWidth(image), h = ImageGetHeight(image);
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  // The sum is formed in 64 bits, so a very large width cannot overflow before the clipping.
  const int x1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(x) + width, w));
  const int y1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(y) + height, h));
  for (int yy = y0; yy < y1; ++yy) {
    uint8_t* row = ImageGetRow(image, yy);
    for (int xx = x0; xx < x1; ++xx) {
      if (set) SetBit(row, xx); else ClearBit(row, xx);
    }
  }
  return kImageOk;
}

// Compares stored values with the top left pixel. Two palette entries of the same colour therefore
// count as different, and so does a differing fourth byte at 32 bits. False is also the answer for
// a null image or an unknown depth.
bool ImageIsUniform(const ImageBuffer* image) {
  if (!image || !image->dib) return false;
  const int bpp = ImageGetBitCount(image);
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  const int w = ImageGetWidth(image), h = ImageGetHeight(image);
  const uint32_t first = GetPixel(ImageGetRow(image, 0), 0, bpp);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = ImageGetRow(image, y);
    for (int x = 0; x < w; ++x)
      if (GetPixel(row, x, bpp) != first) return false;
  }
  return true;
}

double ImageBlackRatio(const ImageBuffer* image) {
  if (!Is1Bit(image)) return 0.0;
  const int w = ImageGetWidth(image), h = ImageGetHeight(image);
  // Only whole bytes are looked at: a width of 20 gives 2 bytes, so columns 16 to 19 are left out
  // of both the count and the total. Widths below 8 use one byte and count it as 8 pixels.
  const int bytes = std::max(w, 8) / 8;
  uint64_t set = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = ImageGetRow(image, y);
    for (int b = 0; b < bytes; ++b) set += static_cast<uint64_t>(std::popcount(static_cast<unsigned>(row[b])));
  }
  return static_cast<double>(set) / (static_cast<double>(bytes) * 8.0 * h);
}

// The rectangle must lie fully inside the image; unlike ImageFillBits, nothing is clipped. 4-bit
// images are refused.
int ImageCrop(ImageBuffer* target, const ImageBuffer* image, int x, int y, int width, int height) {
  if (!image || !image->dib || !target) return kImageUnsupported;
  const int w = ImageGetWidth(image), h = ImageGetHeight(image);
  if (x < 0 || y < 0 || width < 1 || height < 1 || static_cast<int64_t>(x) + width > w ||
      static_cast<int64_t>(y) + height > h)
    return kImageUnsupported;
  const int type = ImageGetType(image);
  int bytes;
  switch (type) {
    // Zero marks the type whose pixels are smaller than a byte and sends it down the bit path
    // below.
    case kImageBilevel: bytes = 0; break;
    case kImageGrey:
    case kImagePalette8: bytes = 1; break;
    case kImageRgb: bytes = 3; break;
    case kImageRgbx: bytes = 4; break;
    case kImageWord: bytes = 2; break;
    default: return kImageUnsupported;
  }
  int rc = ImageAllocate(target, height, width, type);
  if (rc != 0) return rc;
  for (int yy = 0; yy < height; ++yy) {
    const uint8_t* s = ImageGetRow(image, y + yy);
    uint8_t* d = ImageGetRow(target, yy);
    std::memset(d, 0, static_cast<size_t>(target->stride));
    if (bytes == 0) {
      // When x is a multiple of 8 the source and target bits line up and whole bytes can be
      // copied.
      if ((x & 7) == 0) {
        std::memcpy(d, s + (x >> 3), static_cast<size_t>((width + 7) >> 3));
        // The last byte copied may hold pixels from right of the rectangle. For width 10 the mask
        // is 0xC0, which keeps the two wanted pixels and clears the rest.
        if (width & 7) d[width >> 3] &= static_cast<uint8_t>(0xFF00u >> (width & 7));
      } else {
        for (int xx = 0; xx < width; ++xx)
          if (GetBit(s, x + xx)) SetBit(d, xx);
      }
    } else {
      std::memcpy(d, s + static_cast<size_t>(x) * bytes, static_cast<size_t>(width) * bytes);
    }
  }
  // The copied bytes are indices, which mean nothing without the source's colours.
  if (type == kImagePalette8)
    std::memcpy(ImageGetPalette(target), ImageGetPalette(image), 256 * sizeof(RGBQUAD));
  CopyDpi(target, image);
  // The offset tells where the source's top left corner lies as seen from the new image, hence the
  // minus signs. RotateImage passes its offsets in the same sense.
  ImageSetPlacement(target, image, -x, -y, 0.0);
  return kImageOk;
}

// ---- reduction ----
int ImageReduceToGrey(ImageBuffer* target, const ImageBuffer* bilevel, int width, int height) {
  if (!Is1Bit(bilevel)) return kImageNoMemory;
  if (width < 1 || height < 1) return kImageUnsupported;
  const int w = ImageGetWidth(bilevel), h = ImageGetHeight(bilevel);
  int rc = ImageAllocate(target, height, width, kImageGrey);
  if (rc != 0) return rc;
  // Both halves are rounded down, so an odd last column or row is dropped. Rounding differs
  // slightly between the branches: one black pixel of four gives 191 here and 255 - 63 = 192 in
  // the general branch.
  if (width == w / 2 && height == h / 2) {
    const auto& table = HalfTable();
    const int groups = width / 4;
    for (int i = 0; i < height; ++i) {
      const uint8_t* r0 = ImageGetRow(bilevel, 2 * i);
      const uint8_t* r1 = ImageGetRow(bilevel, 2 * i + 1);
      uint8_t* d = ImageGetRow(target, i);
      for (int b = 0; b < groups; ++b)
        std::memcpy(d + 4 * b, table[static_cast<size_t>(r0[b] << 8 | r1[b])].data(), 4);
      // Up to three pixels remain after the groups of four; they use the table's formula, so no
      // seam shows.
      for (int x = 4 * groups; x < width; ++x) {
        int set = GetBit(r0, 2 * x) + GetBit(r0, 2 * x + 1) + GetBit(r1, 2 * x) + GetBit(r1, 2 * x + 1);
        d[x] = static_cast<uint8_t>(((4 - set) * 255) >> 2);
      }
      std::memset(d + width, 0, static_cast<size_t>(target->stride - width));
    }
  } else {
    std::vector<int> xb(static_cast<size_t>(width) + 1), yb(static_cast<size_t>(height) + 1);
    // Cell borders rounded down: 10 columns to 4 gives 0, 2, 5, 7, 10, so cells are 2, 3, 2 and 3
    // wide and together cover each column once. The product is 64-bit to avoid overflow.
    for (int i = 0; i < width; ++i) xb[static_cast<size_t>(i)] = static_cast<int>(static_cast<int64_t>(i) * w / width);
    xb[static_cast<size_t>(width)] = w;
    for (int j = 0; j < height; ++j) yb[static_cast<size_t>(j)] = static_cast<int>(static_cast<int64_t>(j) * h / height);
    yb[static_cast<size_t>(height)] = h;
    std::vector<int> sums(static_cast<size_t>(width));
    for (int j = 0; j < height; ++j) {
      const int y0 = yb[static_cast<size_t>(j)];
      // When enlarging, neighbouring borders can coincide. Taking at least one row keeps the area
      // above zero, and source rows simply repeat: 2 rows to 4 reads rows 0, 0, 1, 1.
      const int y1 = std::min(std::max(yb[static_cast<size_t>(j) + 1], y0 + 1), h);
      std::fill(sums.begin(), sums.end(), 0);
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = ImageGetRow(bilevel, y);
        for (int i = 0; i < width; ++i) {
          const int x0 = xb[static_cast<size_t>(i)];
          const int x1 = std::min(std::max(xb[static_cast<size_t>(i) + 1], x0 + 1), w);
          sums[static_cast<size_t>(i)] += CountBits(row, x0, x1);
        }
      }
      uint8_t* d = ImageGetRow(target, j);
      for (int i = 0; i < width; ++i) {
        // These limits must match those used for the sums above, or the count and the area would
        // describe different cells.
        const int x0 = xb[static_cast<size_t>(i)];
        const int x1 = std::min(std::max(xb[static_cast<size_t>(i) + 1], x0 + 1), w);
        const int64_t area = static_cast<int64_t>(x1 - x0) * (y1 - y0);
        // One black pixel in a 2 x 3 cell gives 255 - 255 / 6 = 213; a fully black cell gives 0.
        d[i] = static_cast<uint8_t>(255 - sums[static_cast<size_t>(i)] * int64_t{255} / area);
      }
      std::memset(d + width, 0, static_cast<size_t>(target->stride - width));
    }
  }
  CopyDpi(target, bilevel);
  return kImageOk;
}

// Scales through a grey image and thresholds it. When halving with threshold 128, two black pixels
// of four give 127 and stay black, while one gives 191 and turns white. The caller owns the
// result; null means a step failed.
ImageBuffer* ImageScaleBilevel(const ImageBuffer* bilevel, int width, int height, int threshold) {
  ImageBuffer grey{};
  if (ImageReduceToGrey(&grey, bilevel, width, height) != 0) {
    ImageFreeData(&grey);
    return nullptr;
  }
  ImageBuffer* out = ImageNew();
  if (out && ImageGreyToBilevel(out, &grey, threshold) != 0) {
    ImageFree(out);
    out = nullptr;
  }
  ImageFreeData(&grey);
  return out;
}

// ---- rotation ----
namespace {

// Exact turns that only move pixels, for `which` equal to 90, -90 or 180. At 90 the right edge
// becomes the top (anticlockwise), at -90 the left edge does.
int QuarterOrHalfTurn(ImageBuffer* target, const ImageBuffer* source, int which) {
  const int type = ImageGetType(source);
  if (type != kImageBilevel && type != kImageGrey) {
    ImageDiagnostic("Rotate", 1, "Image type not supported");
    return kImageUnsupported;
  }
  const int w = ImageGetWidth(source), h = ImageGetHeight(source);
  const bool half = which == 180;
  // ImageAllocate takes the height first, so a quarter turn passes the source width as the new
  // height.
  int rc = half ? ImageAllocate(target, h, w, type) : ImageAllocate(target, w, h, type);
  if (rc != 0) return rc;
  // The two resolutions are not exchanged for quarter turns here; ImageRotateInPlace does that for
  // its own result.
  CopyDpi(target, source);
  // The bilevel loops may write only black pixels, so the target has to start white.
  std::memset(target->bits, 0, PixelBytes(target));
  if (type == kImageBilevel) {
    // Reversing whole bytes works only when the width fills them; otherwise the padding bits would
    // land at the start of the row.
    if (half && (w & 7) == 0) {
      const auto& rev = BitReversal();
      const int bytes = w / 8;
      for (int y = 0; y < h; ++y) {
        const uint8_t* s = ImageGetRow(source, h - 1 - y);
        uint8_t* d = ImageGetRow(target, y);
        for (int b = 0; b < bytes; ++b) d[b] = rev[s[bytes - 1 - b]];
      }
    } else {
      const int bytes = (w + 7) / 8;
      for (int sy = 0; sy < h; ++sy) {
        const uint8_t* s = ImageGetRow(source, sy);
        for (int b = 0; b < bytes; ++b) {
          uint8_t v = s[b];
          if (!v) continue;
          for (int bit = 0; bit < 8; ++bit) {
            if (!(v & (0x80 >> bit))) continue;
            const int sx = b * 8 + bit;
            // Bits from here on are padding, not pixels, and would give target positions outside
            // the image.
            if (sx >= w) break;
            if (which == -90) SetBit(ImageGetRow(target, sx), h - 1 - sy);
            else if (which == 90) SetBit(ImageGetRow(target, w - 1 - sx), sy);
            else SetBit(ImageGetRow(target, h - 1 - sy), w - 1 - sx);
          }
        }
      }
    }
  } else {
    for (int sy = 0; sy < h; ++sy) {
      const uint8_t* s = ImageGetRow(source, sy);
      for (int sx = 0; sx < w; ++sx) {
        if (which == -90) ImageGetRow(target, sx)[h - 1 - sy] = s[sx];
        else if (which == 90) ImageGetRow(target, w - 1 - sx)[sy] = s[sx];
        else ImageGetRow(target, h - 1 - sy)[w - 1 - sx] = s[sx];
      }
    }
  }
  // As in the crop, the offsets say where the source's top left corner ends up: at (0, w), (h, 0)
  // or (w, h).
  if (which == 90) ImageSetPlacement(target, source, 0, w, 1.570796326794895);
  else if (which == -90) ImageSetPlacement(target, source, h, 0, -1.570796326794895);
  else ImageSetPlacement(target, source, w, h, kPi);
  return kImageOk;
}

// Truncation toward zero of a value known to be finite; false when it is outside [0, limit).
inline bool TruncIndex(double v, int limit, int* out) {
  // The range is tested before the cast, since converting an out of range double to int is
  // undefined. Values between -1 and 0 pass and become 0.
  if (!(v > -1.0) || !(v < limit)) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

// Positive angles turn anticlockwise. The target grows to hold the turned page, and `fill` chooses
// the ground: 0 gives black, other values white. Bilevel and grey images can be turned by any
// finite angle; other types only get as far as ImageCopy at 0 degrees.
int RotateImage(ImageBuffer* target, const ImageBuffer* image, double degrees, int fill) {
  ImageDiagnostic("Rotate", 3, "Rotation d'image d'un angle = %f", degrees);
  if (!image || !image->dib || !target || !std::isfinite(degrees)) return kImageUnsupported;
  // One full turn is added or removed, so 270 becomes -90 and -180 becomes 180. This lets the
  // exact comparisons below catch the turns that need no trigonometry.
  if (degrees > 180) degrees -= 360;
  else if (degrees <= -180) degrees += 360;
  if (degrees == -90) return QuarterOrHalfTurn(target, image, -90);
  if (degrees == 90) return QuarterOrHalfTurn(target, image, 90);
  if (degrees == 180) return QuarterOrHalfTurn(target, image, 180);
  if (degrees == 0) return ImageCopy(target, image);

  const int type = ImageGetType(image);
  const int w = ImageGetWidth(image), h = ImageGetHeight(image);
  const double a = degrees / kRadiansPerDegree, c = std::cos(a), s = std::sin(a);
  // Bounding box of the turned page, rounded: 200 x 100 at 30 degrees gives 223 x 187.
  const int W = static_cast<int>(h * std::fabs(s) + w * std::fabs(c) + 0.5);
  const int H = static_cast<int>(w * std::fabs(s) + h * std::fabs(c) + 0.5);
  // Position of the source's top left corner in the target, found by turning it about the centre;
  // stored as placement at the end.
  const double dx = W / 2.0 - (w / 2.0) * c - (h / 2.0) * s;
  const double dy = H / 2.0 - (h / 2.0) * c + (w / 2.0) * s;
  const double angle = degrees * kPi / 180;

  // Walks the source and places each black pixel at its turned position. White bytes are skipped,
  // so mostly white pages go quickly, and target pixels that nothing lands on stay white.
  if (fill && type == kImageBilevel) {
    // If the rounded size is unchanged, the image is copied without turning; 100 x 100 at 0.1
    // degrees is such a case.
    if (W == w && H == h) return ImageCopy(target, image);
    int rc = ImageAllocate(target, H, W, kImageBilevel);
    if (rc != 0) return rc;
    std::memset(target->bits, 0, PixelBytes(target));
    const int bytes = (w + 7) / 8;
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = ImageGetRow(image, y);
      // The parts of the position that depend only on the row, computed once for each row.
      const double colBase = W / 2.0 + s * (y - h / 2.0);
      const double rowBase = H / 2.0 + c * (y - h / 2.0);
      for (int b = 0; b < bytes; ++b) {
        const uint8_t v = row[b];
        if (!v) continue;
        for (int bit = 0; bit < 8; ++bit) {
          if (!(v & (0x80 >> bit))) continue;
          const int x = b * 8 + bit;
          if (x >= w) break;
          const double rx = x - w / 2.0;
          int tx, ty;
          if (TruncIndex(colBase + c * rx, W, &tx) && TruncIndex(rowBase - s * rx, H, &ty))
            SetBit(ImageGetRow(target, ty), tx);
        }
      }
    }
  } else {
    if (type != kImageBilevel && type != kImageGrey) {
      ImageDiagnostic("Rotate", 1, "Image type not supported");
      return kImageUnsupported;
    }
    int rc = ImageAllocate(target, H, W, type);
    if (rc != 0) return rc;
    std::memset(target->bits, 0, PixelBytes(target));
    // Works the other way round: each target pixel is traced back to the nearest source pixel, so
    // each one gets a value. Adding 0.5 before the truncation does the rounding.
    const int hw = w / 2, hh = h / 2;
    for (int i = 0; i < H; ++i) {
      const int B = i - H / 2;
      uint8_t* d = ImageGetRow(target, i);
      for (int j = 0; j < W; ++j) {
        const int C = j - W / 2;
        int sx, sy;
        const bool inside = TruncIndex(hw + B * s + C * c + 0.5, w, &sx) && TruncIndex(hh + B * c - C * s + 0.5, h, &sy);
        if (type == kImageBilevel) {
          // Bilevel images reach this branch only with fill 0, so pixels outside the source are
          // set, meaning black.
          const bool set = inside ? GetBit(ImageGetRow(image, sy), sx) != 0 : fill == 0;
          if (set) SetBit(d, j);
        } else {
          d[j] = inside ? ImageGetRow(image, sy)[sx] : (fill == 0 ? 0 : 255);
        }
      }
    }
  }
  CopyDpi(target, image);
  ImageSetPlacement(target, image, dx, dy, angle);
  return kImageOk;
}

// Turns with a white ground and replaces the image only on success. Any failure is reported as
// kImageNoMemory and leaves the image untouched.
int ImageRotateInPlace(ImageBuffer* image, double degrees) {
  if (!image || !image->dib) return kImageNoMemory;
  ImageBuffer rotated{};
  if (RotateImage(&rotated, image, degrees, 1) != 0) {
    ImageFreeData(&rotated);
    return kImageNoMemory;
  }
  // Repeats RotateImage's reduction of the angle, so that 270 is recognised as a quarter turn as
  // well.
  double d = degrees;
  if (d > 180) d -= 360;
  else if (d <= -180) d += 360;
  if (d == 90 || d == -90) {
    // After a quarter turn the old horizontal direction runs vertically, so the resolutions change
    // places. They are read from `image`, so this has to come before its data is freed.
    ImageSetXDpi(&rotated, ImageGetYDpi(image));
    ImageSetYDpi(&rotated, ImageGetXDpi(image));
  }
  // The whole record is then overwritten, placement included, unlike in TakeData, which keeps the
  // old origin and angle.
  ImageFreeData(image);
  *image = rotated;
  return kImageOk;
}

// ---- three-shear rotation ----
namespace {

// A view of a pixel block owned by the caller. Rows are numbered in memory order, so row 0 is the
// bottom of the picture in a bottom-up bitmap.
struct ShearRows {
  uint8_t* pixels;
  int width, height, bpp;
  size_t stride;
  uint8_t* Row(int i) const { return pixels + static_cast<size_t>(i) * stride; }
  // Value for pixels with no source: all ones at 1 and 4 bits, zero at larger depths. The palette
  // is not consulted.
  uint32_t Vacated() const { return bpp == 1 ? 1u : bpp == 4 ? 0xFu : 0u; }

  void SetPadding(uint8_t* row) const {
    const size_t used = (static_cast<size_t>(width) * bpp + 7) / 8;
    const bool subByte = bpp < 8;
    if (subByte) {
      // At 1 bit and width 13, two bytes are used and five bits of the second hold pixels, so its
      // low three bits are set and the rest of the stride becomes 0xFF.
      const int usedBits = (width * bpp) & 7;
      if (usedBits) row[used - 1] = static_cast<uint8_t>(row[used - 1] | (0xFFu >> usedBits));
    }
    std::memset(row + used, subByte ? 0xFF : 0, stride - used);
  }

  // Pixel x of row i takes pixel x - amount of the row; pixels shifted in are vacated.
  void ShiftRow(int i, int amount, std::vector<uint32_t>& tmp, std::vector<uint8_t>& scratch) const {
    uint8_t* row = Row(i);
    if (amount != 0) {
      if (bpp >= 8) {
        // Whole bytes a pixel, vacated pixels 0.
        const size_t b = static_cast<size_t>(bpp / 8), n = static_cast<size_t>(width);
        const size_t a = static_cast<size_t>(std::abs(amount));
        // Needed before the moves below: with a shift larger than the width, n - a would wrap
        // around as an unsigned value.
        if (a >= n) {
          std::memset(row, 0, n * b);
        } else if (amount > 0) {
          // Source and destination overlap within the row, which memmove allows and memcpy does
          // not.
          std::memmove(row + a * b, row, (n - a) * b);
          std::memset(row, 0, a * b);
        } else {
          std::memmove(row, row + a * b, (n - a) * b);
          std::memset(row + (n - a) * b, 0, a * b);
        }
      } else if (bpp == 1) {
        ShiftBitRow(row, amount, scratch);
      } else {
        // The row is read out first, because writing in place would overwrite pixels still to be
        // moved. `tmp` must hold at least `width` entries.
        for (int x = 0; x < width; ++x) tmp[static_cast<size_t>(x)] = GetPixel(row, x, bpp);
        for (int x = 0; x < width; ++x) {
          const int from = x - amount;
          PutPixel(row, x, bpp, from >= 0 && from < width ? tmp[static_cast<size_t>(from)] : Vacated());
        }
      }
    }
    SetPadding(row);
  }

  // A 1-bit row shifted eight pixels at a time: the row is read from a copy with set (vacated)
  // bits on both sides and past its width. Bits past the width come out undefined (the
  // caller's SetPadding sets them).
  void ShiftBitRow(uint8_t* row, int amount, std::vector<uint8_t>& scratch) const {
    const int used = (width + 7) / 8;
    const int margin = used + 2;  // bytes: more than the largest shift (width + 1 pixels)
    scratch.assign(static_cast<size_t>(used + 2 * margin), 0xFF);
    uint8_t* copy = scratch.data() + margin;
    std::memcpy(copy, row, static_cast<size_t>(used));
    // The bits past the width must count as vacated too, since a shift to the left brings them
    // into the visible part.
    if (width & 7) copy[used - 1] = static_cast<uint8_t>(copy[used - 1] | (0xFFu >> (width & 7)));
    for (int k = 0; k < used; ++k) {
      // Source pixels 8k - amount .. 8k - amount + 7, counted from the start of the scratch.
      const int from = 8 * (k + margin) - amount;
      const int q = from >> 3, r = from & 7;
      const uint8_t* p = scratch.data() + q;
      row[k] = r ? static_cast<uint8_t>((p[0] << r) | (p[1] >> (8 - r))) : p[0];
    }
  }

  // Moves one column pixel by pixel through `tmp`, which must hold `height` entries. Used for
  // 4-bit images, which ShiftColumnSpan does not handle.
  void ShiftColumn(int j, int amount, std::vector<uint32_t>& tmp) const {
    if (amount == 0) return;
    for (int i = 0; i < height; ++i) tmp[static_cast<size_t>(i)] = GetPixel(Row(i), j, bpp);
    for (int i = 0; i < height; ++i) {
      const int from = i - amount;
      PutPixel(Row(i), j, bpp, from >= 0 && from < height ? tmp[static_cast<size_t>(from)] : Vacated());
    }
  }

  // Columns [first, end), all shifted by the same amount (row i takes row i - amount), from a
  // copy of the whole image: 1 bit or whole bytes a pixel.
  void ShiftColumnSpan(int first, int end, int amount, const std::vector<uint8_t>& copy) const {
    if (amount == 0) return;
    for (int i = 0; i < height; ++i) {
      // Rows are read from the copy because row `from` in the image itself may already have been
      // overwritten.
      const int from = i - amount;
      const uint8_t* src = from >= 0 && from < height ? copy.data() + static_cast<size_t>(from) * stride : nullptr;
      uint8_t* dst = Row(i);
      if (bpp >= 8) {
        const size_t b = static_cast<size_t>(bpp / 8);
        const size_t at = static_cast<size_t>(first) * b, count = static_cast<size_t>(end - first) * b;
        if (src) std::memcpy(dst + at, src + at, count);
        else std::memset(dst + at, 0, count);
        continue;
      }
      // 1 bit: the span's bits of each byte it covers; vacated bits set.
      for (int byte = first >> 3; byte <= (end - 1) >> 3; ++byte) {
        // Part of this byte that belongs to the span. For columns 3 to 12 it is 3 to 8 in byte 0
        // and 0 to 5 in byte 1, giving the masks 0x1F and 0xF8.
        const int lo = std::max(first, byte * 8) - byte * 8, hi = std::min(end, byte * 8 + 8) - byte * 8;
        const uint8_t mask = static_cast<uint8_t>((0xFFu >> lo) & (0xFFu << (8 - hi)));
        const uint8_t value = src ? src[byte] : 0xFF;
        // Bits outside the mask belong to neighbouring spans with another shift and must stay as
        // they are.
        dst[byte] = static_cast<uint8_t>((dst[byte] & ~mask) | (value & mask));
      }
    }
  }
};

}  // namespace

// Wraps bare 1-bit rows in a temporary header. `pixels` must not be null: DibShearRotate would
// then look for the rows behind the header, which here is a local variable. Rows must be padded to
// 4 bytes.
void PackedBilevelShearRotate(uint8_t* pixels, int width, int height, int32_t xPelsPerMeter, int32_t yPelsPerMeter,
                              double degrees) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 1;
  header.biXPelsPerMeter = xPelsPerMeter;
  header.biYPelsPerMeter = yPelsPerMeter;
  DibShearRotate(&header, pixels, degrees);
}

// Turns the picture in place with three shears: rows by -tan(angle / 2), columns by sin(angle),
// then rows again, which together make a rotation. Pixels are only shifted, not blended. The size
// stays the same, so what moves past an edge is lost. Unusable arguments return without any
// change.
void DibShearRotate(BITMAPINFOHEADER* header, uint8_t* pixels, double degrees) {
  if (!header || header->biWidth < 1 || header->biHeight < 1 || !std::isfinite(degrees)) return;
  const int bpp = header->biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return;
  // Without a pixel pointer the header must start a packed bitmap. A 1-bit one with biClrUsed 0
  // has two palette entries, so its pixels start at 40 + 8 = 48 bytes.
  if (!pixels) {
    int entries = static_cast<int>(header->biClrUsed);
    if (!entries && bpp <= 8) entries = 1 << bpp;
    pixels = reinterpret_cast<uint8_t*>(header) + header->biSize + 4 * static_cast<size_t>(entries);
  }
  ShearRows rows{pixels, header->biWidth, header->biHeight, bpp,
                 static_cast<size_t>(((static_cast<int64_t>(header->biWidth) * bpp + 31) >> 3) & ~int64_t{3})};
  const double theta = degrees / 180 * 3.14159265359;
  const double f = -std::tan(theta / 2), g = std::sin(theta);
  const int n = rows.width, r = rows.height;
  // Shared by row and column shifts, so it is sized for the longer side.
  std::vector<uint32_t> tmp(static_cast<size_t>(std::max(n, r)));
  std::vector<uint8_t> scratch;
  auto rowPass = [&] {
    for (int i = 0; i < r; ++i) {
      // Near a half turn the shear grows without bound; beyond the width all pixels leave.
      const double amount = std::clamp(f * (r / 2 - i) + 0.5, -(n + 1.0), n + 1.0);
      // The cast drops the fraction. At 30 degrees with 100 rows, row 0 gets -13.4 + 0.5, so -12,
      // while the middle row does not move.
      rows.ShiftRow(i, static_cast<int>(amount), tmp, scratch);
    }
  };
  rowPass();
  // The sine is at most 1 in size, so the shift stays near half the width and needs no clamp.
  const auto columnAmount = [&](int j) { return static_cast<int>(g * (n / 2 - j) + 0.5); };
  if (bpp == 4) {
    for (int j = 0; j < n; ++j) rows.ShiftColumn(j, columnAmount(j), tmp);
  } else {
    // Neighbouring columns mostly shift alike: each stretch of equal shifts moves at once.
    const std::vector<uint8_t> copy(rows.pixels, rows.pixels + rows.stride * static_cast<size_t>(r));
    // The copy is taken after the first row pass, so the columns start from the sheared rows.
    for (int j = 0; j < n;) {
      const int amount = columnAmount(j);
      int e = j + 1;
      while (e < n && columnAmount(e) == amount) ++e;
      rows.ShiftColumnSpan(j, e, amount, copy);
      j = e;
    }
  }
  // The third shear repeats the first one with the same amounts; without it the picture would stay
  // slanted.
  rowPass();
}

// Returns 1 when the rotation was called for and 0 when it was switched off or there is no image.
// DibShearRotate reports nothing, so 1 does not show that pixels moved. Size, resolution and
// placement stay unchanged.
int ImageShearRotate(ImageBuffer* image, double degrees, int enable) {
  if (!enable || !image || !image->dib) return 0;
  DibShearRotate(ImageGetHeader(image), image->bits, degrees);
  return 1;
}

}  // namespace cant
