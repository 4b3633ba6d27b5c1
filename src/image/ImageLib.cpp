/*
 * Builds, copies, measures and frees the image record and the page sets made of such records. An
 * image's header, palette and pixels share one heap block, with rows stored bottom-up, and the
 * record holds pointers into it. Copies and DIB conversions obtain that block from ImageAllocate,
 * then fill in pixels and resolution. A set keeps its own record for each added page and frees the
 * pixel blocks along with itself. The byte limit, allocation test counter, message handlers and
 * message threshold are process-wide atomics, so changing one affects callers on every thread.
 */
#include "image/ImageLib.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/ImageProc.h"
#include "image/ImageLibPrivate.h"

namespace cant {
namespace {

// The dpi setters multiply by this and DpiOfStored divides by it, so both must use the same value
// for a resolution to survive the round trip.
constexpr int32_t kPelsPerDpi = 39;
constexpr size_t kDefaultMaxPixelBytes = size_t{1} << 30;

std::atomic<size_t> g_maxPixelBytes{kDefaultMaxPixelBytes};
// Negative means the hook is off. Zero or more is the number of allocations still allowed before
// they start to fail.
std::atomic<long> g_failAfter{-1};

// Ends the process. An installed handler that returns instead makes ImageFatalError return to its
// caller.
void DefaultFatal(const char* name, const char* format, va_list args) {
  std::fprintf(stderr, "%s: ", name ? name : "");
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, ".\n");
  std::exit(1);
}

void DefaultDiagnostic(const char* name, int level, const char* format, va_list args) {
  const char* prefix = level == 1 ? "**** " : level == 2 ? " *** " : level == 3 ? "  ** " : "   * ";
  std::fputs(prefix, stderr);
  if (name) std::fprintf(stderr, "%s: ", name);
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, ".\n");
}

std::atomic<ImageFatalHandler> g_fatal{&DefaultFatal};
std::atomic<ImageDiagnosticHandler> g_diag{&DefaultDiagnostic};
// Messages with a level above this are dropped, so the initial 1 lets level 2 and higher numbers
// go unseen.
std::atomic<int> g_threshold{1};

// The default covers both 8-bit types and also kImageWord, so a 16-bit image carries 256 palette
// entries between its header and its pixels.
int PaletteEntriesOfType(int type) {
  switch (type) {
    case kImageBilevel: return 2;
    case kImageRgb:
    case kImageRgbx: return 0;
    case kImageGrey4: return 16;
    default: return 256;
  }
}

int BitsOfType(int type) {
  switch (type) {
    case kImageBilevel: return 1;
    case kImageGrey:
    case kImagePalette8: return 8;
    case kImageRgb: return 24;
    case kImageGrey4: return 4;
    case kImageRgbx: return 32;
    case kImageWord: return 16;
    default: return 0;
  }
}

// Eight bits always give kImagePalette8 here. That is no loss, because ImageAllocate fills the
// same grey ramp for both 8-bit types and ImageGetType tells them apart by the palette.
int TypeOfBits(int bits) {
  switch (bits) {
    case 1: return kImageBilevel;
    case 4: return kImageGrey4;
    case 8: return kImagePalette8;
    case 16: return kImageWord;
    case 24: return kImageRgb;
    case 32: return kImageRgbx;
    default: return -1;
  }
}

int Brightness(const RGBQUAD& q) { return q.rgbBlue + q.rgbGreen + q.rgbRed; }

}  // namespace

// ---- allocation with the test hook ----
namespace image_detail {
// Takes one unit from the counter per permitted allocation. With 2 stored, two calls succeed (2 to
// 1 to 0) and the third fails, as do later ones until the counter is set again, because zero is
// never decremented.
bool AllocationAllowed() {
  long n = g_failAfter.load();
  while (n >= 0) {
    if (n == 0) return false;
    // A failed exchange reloads n with the current value, so the loop tests for zero again before
    // retrying and two threads cannot spend the same unit.
    if (g_failAfter.compare_exchange_weak(n, n - 1)) return true;
  }
  return true;
}
// A zero size is raised to one byte so that a null result always means failure, whatever the C
// library does for malloc(0). The two functions below do the same.
void* Malloc(size_t n) { return AllocationAllowed() ? std::malloc(n ? n : 1) : nullptr; }
void* Calloc(size_t n, size_t size) { return AllocationAllowed() ? std::calloc(n ? n : 1, size ? size : 1) : nullptr; }
void* Realloc(void* p, size_t n) { return AllocationAllowed() ? std::realloc(p, n ? n : 1) : nullptr; }
}  // namespace image_detail

void ImageTestFailAllocationsAfter(long n) { g_failAfter.store(n); }

size_t ImageGetMaxPixelBytes() { return g_maxPixelBytes.load(); }
// Zero restores the default limit.
void ImageSetMaxPixelBytes(size_t bytes) { g_maxPixelBytes.store(bytes ? bytes : kDefaultMaxPixelBytes); }

// The byte limit applies to the pixel rows alone, without header and palette. A bit count of 0,
// which BitsOfType gives for an unknown type, is refused here.
bool ImageSizeAcceptable(int64_t width, int64_t height, int bitCount) {
  if (width < 1 || height < 1 || width > kImageMaxDimension || height > kImageMaxDimension) return false;
  if (bitCount < 1 || bitCount > 32) return false;
  // Rounds a row up to a multiple of four bytes. A 1-bit row of 33 pixels gives 64 >> 3 = 8 bytes,
  // and a 24-bit row of 5 pixels gives 151 >> 3 = 18, masked to 16. ImageAllocate and
  // ImageFromDibHandle repeat this formula, and the three must agree.
  int64_t stride = ((width * bitCount + 31) >> 3) & ~int64_t{3};
  return static_cast<uint64_t>(stride) * static_cast<uint64_t>(height) <= g_maxPixelBytes.load();
}

// ---- diagnostics ----
void ImageFatalError(const char* name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  g_fatal.load()(name, format, args);
  va_end(args);
}

void ImageDiagnosticV(const char* name, int level, const char* format, va_list args) {
  if (g_threshold.load() < level) return;
  g_diag.load()(name, level, format, args);
}

void ImageDiagnostic(const char* name, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ImageDiagnosticV(name, level, format, args);
  va_end(args);
}

int ImageGetDiagnosticThreshold() { return g_threshold.load(); }
void ImageSetDiagnosticThreshold(int level) { g_threshold.store(level); }
// Returns the previous handler so that a caller can put it back later. Null installs the default,
// so the stored pointer can be called without a test.
ImageFatalHandler ImageSetFatalHandler(ImageFatalHandler handler) {
  return g_fatal.exchange(handler ? handler : &DefaultFatal);
}
ImageDiagnosticHandler ImageSetDiagnosticHandler(ImageDiagnosticHandler handler) {
  return g_diag.exchange(handler ? handler : &DefaultDiagnostic);
}

// ---- lifetime ----
ImageBuffer* ImageNew() { return static_cast<ImageBuffer*>(image_detail::Calloc(1, sizeof(ImageBuffer))); }

// Gives the record a new block and releases its old one. Everything that can fail comes before the
// release, so on an error the record still holds its former image. The record must be zeroed, as
// ImageNew leaves it, or already hold a block from here, since its old pointer is passed to free.
int ImageAllocate(ImageBuffer* image, int height, int width, int type) {
  if (!image || type < 0 || type == 5 || type > 7) return kImageUnsupported;
  const int bitCount = BitsOfType(type);
  if (width < 1 || height < 1) return kImageUnsupported;
  if (!ImageSizeAcceptable(width, height, bitCount)) return kImageNoMemory;
  const int entries = PaletteEntriesOfType(type);
  const size_t headerBytes = sizeof(BITMAPINFOHEADER) + 4u * static_cast<size_t>(entries);
  const int32_t stride = static_cast<int32_t>(((static_cast<int64_t>(width) * bitCount + 31) >> 3) & ~int64_t{3});
  const size_t pixelBytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
  auto* block = static_cast<uint8_t*>(image_detail::Malloc(headerBytes + pixelBytes));
  if (!block) return kImageNoMemory;
  // Only header and palette are cleared. The pixel bytes stay indeterminate, and the caller has to
  // fill them before reading.
  std::memset(block, 0, headerBytes);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(block);
  h->biSize = 40;
  h->biWidth = width;
  h->biHeight = height;
  h->biPlanes = 1;
  h->biBitCount = static_cast<uint16_t>(bitCount);
  h->biCompression = 0;
  h->biSizeImage = static_cast<uint32_t>(pixelBytes);
  // 7800 is 200 x 39, so a new image reads back as 200 dpi until a caller sets something else.
  h->biXPelsPerMeter = 7800;
  h->biYPelsPerMeter = 7800;
  h->biClrUsed = h->biClrImportant = static_cast<uint32_t>(entries);
  auto* pal = reinterpret_cast<RGBQUAD*>(block + sizeof(BITMAPINFOHEADER));
  if (type == kImageBilevel) {
    // Entry 0 is white and entry 1 black. ImageFromDibHandle compares a 1-bit source's palette
    // with this order to decide whether its pixels need inverting.
    pal[0] = {255, 255, 255, 0};
    pal[1] = {0, 0, 0, 0};
  } else if (type == kImageGrey4) {
    for (int i = 0; i < 16; ++i) {
      // The factor 17 spreads 16 levels over the full byte range: 0 gives 0, 1 gives 17 and 15
      // gives 255.
      auto v = static_cast<uint8_t>(17 * i);
      pal[i] = {v, v, v, 0};
    }
  } else {
    for (int i = 0; i < entries; ++i) {
      auto v = static_cast<uint8_t>(i);
      pal[i] = {v, v, v, 0};
    }
  }
  ImageFreeData(image);
  image->dib = block;
  image->bits = block + headerBytes;
  image->stride = stride;
  // The top row is the last one in memory. With height 3 and stride 4 it starts at bits + 8, and
  // row 2, the bottom one, at bits.
  image->topRow = image->bits + static_cast<size_t>(height - 1) * static_cast<size_t>(stride);
  image->originX = image->originY = image->angle = 0.0;
  return kImageOk;
}

ImageBuffer* ImageCreateBilevel(int height, int width) {
  ImageBuffer* image = ImageNew();
  if (!image) return nullptr;
  if (ImageAllocate(image, height, width, kImageBilevel) != 0) {
    ImageFree(image);
    return nullptr;
  }
  return image;
}

// Leaves the record itself, its origin and its angle in place, so it can be passed to
// ImageAllocate again. Calling it twice does no harm because the pointers are cleared.
void ImageFreeData(ImageBuffer* image) {
  if (!image) return;
  std::free(image->dib);
  image->dib = image->bits = image->topRow = nullptr;
  image->stride = 0;
}

void ImageFree(ImageBuffer* image) {
  if (!image) return;
  std::free(image->dib);
  std::free(image);
}

// Needs an image with a block, as there is no null test. A biClrUsed of 0 counts as 256, and a
// shorter palette is refused first so that the loop stays inside the entries present.
bool PaletteIsGreyRamp(const ImageBuffer* image) {
  const BITMAPINFOHEADER* h = ImageGetHeader(image);
  uint32_t entries = h->biClrUsed ? h->biClrUsed : 256;
  if (entries < 256) return false;
  const RGBQUAD* pal = ImageGetPalette(image);
  for (int i = 0; i < 256; ++i)
    if (pal[i].rgbBlue != i || pal[i].rgbGreen != i || pal[i].rgbRed != i) return false;
  return true;
}

// Grey and palette images both have 8 bits, so the answer depends on the palette contents.
// Changing one entry of a grey ramp turns the image into kImagePalette8.
int ImageGetType(const ImageBuffer* image) {
  if (!image || !image->dib) return kImageUnsupported;
  switch (ImageGetHeader(image)->biBitCount) {
    case 1: return kImageBilevel;
    case 4: return kImageGrey4;
    case 8: return PaletteIsGreyRamp(image) ? kImageGrey : kImagePalette8;
    case 16: return kImageWord;
    case 24: return kImageRgb;
    case 32: return kImageRgbx;
    default: return kImageUnsupported;
  }
}

uint16_t ImageGetBitCount(const ImageBuffer* image) {
  if (!image || !image->dib) return 0;
  return ImageGetHeader(image)->biBitCount;
}

// Target and source must be different records, because ImageAllocate replaces the target's block
// before the source rows are read. On failure the target keeps what it had.
int ImageCopy(ImageBuffer* target, const ImageBuffer* source) {
  if (!target || !source || !source->dib) return kImageNoMemory;
  const int type = ImageGetType(source);
  const int w = ImageGetWidth(source), h = ImageGetHeight(source);
  int rc = ImageAllocate(target, h, w, type);
  if (rc != 0) return rc;
  const BITMAPINFOHEADER* sh = ImageGetHeader(source);
  if (sh->biBitCount <= 8) {
    uint32_t entries = sh->biClrUsed ? sh->biClrUsed : (1u << sh->biBitCount);
    uint32_t room = ImageGetHeader(target)->biClrUsed;
    // The target has room only for the entries its type was allocated with; more would run into
    // its pixels.
    if (entries > room) entries = room;
    std::memcpy(ImageGetPalette(target), ImageGetPalette(source), 4u * entries);
  }
  // One copy serves for all rows because both images have the same width and depth and therefore
  // the same stride.
  std::memcpy(target->bits, source->bits, static_cast<size_t>(source->stride) * static_cast<size_t>(h));
  // Going through dpi normalises the stored value: a source holding 11811 reads as 300 and is
  // stored in the copy as 11700.
  ImageSetXDpi(target, ImageGetXDpi(source));
  ImageSetYDpi(target, ImageGetYDpi(source));
  target->originX = source->originX;
  target->originY = source->originY;
  target->angle = source->angle;
  return kImageOk;
}

// Clips the rectangle at the right and bottom edges only: on an image 100 wide, x = 90 with width
// 20 becomes width 10. A negative x or y, or a width that clipping made zero or less, goes on to
// ImageCrop, whose nonzero result becomes null here. The caller owns the returned image.
ImageBuffer* ImageCopyRect(const ImageBuffer* image, int x, int y, int width, int height) {
  if (!image || !image->dib) return nullptr;
  const int w = ImageGetWidth(image), h = ImageGetHeight(image);
  // The sum is formed in 64 bits so that a huge width cannot overflow and slip past the test.
  if (static_cast<int64_t>(x) + width > w) width = w - x;
  if (static_cast<int64_t>(y) + height > h) height = h - y;
  ImageBuffer* out = ImageNew();
  if (!out) return nullptr;
  if (ImageCrop(out, image, x, y, width, height) != 0) {
    ImageFree(out);
    return nullptr;
  }
  return out;
}

// ---- measures ----
int ImageGetSize(const ImageBuffer* image, int* width, int* height) {
  int w = ImageGetWidth(image), h = ImageGetHeight(image);
  if (width) *width = w;
  if (height) *height = h;
  return h;
}
int ImageGetWidth(const ImageBuffer* image) { return image && image->dib ? ImageGetHeader(image)->biWidth : 0; }
int ImageGetHeight(const ImageBuffer* image) { return image && image->dib ? ImageGetHeader(image)->biHeight : 0; }
int ImageGetStride(const ImageBuffer* image) { return image ? image->stride : 0; }
// Row 0 is the top of the picture, and lower rows lie at lower addresses, hence the subtraction.
// Neither the image nor y is checked.
uint8_t* ImageGetRow(const ImageBuffer* image, int y) {
  return image->topRow - static_cast<ptrdiff_t>(y) * image->stride;
}
// Negative on purpose: adding it to a row pointer moves one row down the picture.
int ImageGetRowStep(const ImageBuffer* image) { return -image->stride; }
uint8_t* ImageGetBits(const ImageBuffer* image) { return image ? image->bits : nullptr; }
BITMAPINFOHEADER* ImageGetHeader(const ImageBuffer* image) {
  return image ? reinterpret_cast<BITMAPINFOHEADER*>(image->dib) : nullptr;
}
// For 24-bit and 32-bit images allocated here the palette is empty, so this pointer is already
// that of the first pixel row and must not be used for entries.
RGBQUAD* ImageGetPalette(const ImageBuffer* image) {
  return image && image->dib ? reinterpret_cast<RGBQUAD*>(image->dib + sizeof(BITMAPINFOHEADER)) : nullptr;
}
namespace {

// The library stores dpi x 39, which reads back exactly. A value it did not store (a BMP
// file's or a scanner's pixels per metre) is converted with the true factor and rounded, so
// that the 11811 of 300 dpi reads 300, not 302.
int DpiOfStored(int32_t pels) {
  // Multiples of 39 are taken as the library's own values. Without this branch a stored 11700
  // would convert to 297 instead of 300.
  if (pels % kPelsPerDpi == 0) return pels / kPelsPerDpi;
  return static_cast<int>(std::lround(pels * 0.0254));
}

}  // namespace

int ImageGetXDpi(const ImageBuffer* image) { return image && image->dib ? DpiOfStored(ImageGetHeader(image)->biXPelsPerMeter) : 0; }
int ImageGetYDpi(const ImageBuffer* image) { return image && image->dib ? DpiOfStored(ImageGetHeader(image)->biYPelsPerMeter) : 0; }
void ImageSetXDpi(ImageBuffer* image, int dpi) {
  if (image && image->dib) ImageGetHeader(image)->biXPelsPerMeter = dpi * kPelsPerDpi;
}
void ImageSetYDpi(ImageBuffer* image, int dpi) {
  if (image && image->dib) ImageGetHeader(image)->biYPelsPerMeter = dpi * kPelsPerDpi;
}
// Stores pixels per metre as given, without the factor 39, which lets ImageFromDibChecked keep a
// source's own value for DpiOfStored to interpret.
void ImageSetXPelsRaw(ImageBuffer* image, int32_t value) {
  if (image && image->dib) ImageGetHeader(image)->biXPelsPerMeter = value;
}
void ImageSetYPelsRaw(ImageBuffer* image, int32_t value) {
  if (image && image->dib) ImageGetHeader(image)->biYPelsPerMeter = value;
}

// Rotates the source's origin by a, in radians, then shifts it by dx and dy; the angles add up. An
// origin of (10, 0) with a quarter turn becomes (dx, dy - 10). The pixels are untouched, and
// target may be source because the old origin is read first.
void ImageSetPlacement(ImageBuffer* target, const ImageBuffer* source, double dx, double dy, double a) {
  const double c = std::cos(a), s = std::sin(a);
  const double ox = source->originX, oy = source->originY;
  target->angle = source->angle + a;
  target->originX = c * ox + s * oy + dx;
  target->originY = c * oy - s * ox + dy;
}

// ---- DIBs ----
int DibPaletteEntries(const BITMAPINFOHEADER* header) {
  // A stated count wins at any depth. Zero means a full palette up to 8 bits, so 4 bits give 16,
  // and none above that.
  if (header->biClrUsed) return static_cast<int>(header->biClrUsed);
  return header->biBitCount <= 8 ? 1 << header->biBitCount : 0;
}

ImageBuffer* ImageFromDibChecked(const BITMAPINFOHEADER* header, const RGBQUAD* palette, int paletteEntries,
                                 const uint8_t* bits) {
  if (!header || !bits) return nullptr;
  const int type = TypeOfBits(header->biBitCount);
  if (type < 0) return nullptr;
  if (header->biWidth < 1 || header->biHeight < 1) return nullptr;
  ImageBuffer* image = ImageNew();
  if (!image) return nullptr;
  if (ImageAllocate(image, header->biHeight, header->biWidth, type) != 0) {
    ImageFree(image);
    return nullptr;
  }
  // The size of the source is not known here, so the caller must guarantee that bits covers stride
  // x height bytes, with rows bottom-up and padded to four bytes.
  std::memcpy(image->bits, bits, static_cast<size_t>(image->stride) * static_cast<size_t>(header->biHeight));
  ImageSetXPelsRaw(image, header->biXPelsPerMeter);
  ImageSetYPelsRaw(image, header->biYPelsPerMeter);
  if (palette && paletteEntries >= 2 && Brightness(palette[0]) < Brightness(palette[1])) ImageInvert(image);
  return image;
}

ImageBuffer* ImageFromDib(const BITMAPINFOHEADER* header, const RGBQUAD* palette, const uint8_t* bits) {
  if (!header) return nullptr;
  int entries = header->biBitCount <= 8 ? DibPaletteEntries(header) : static_cast<int>(header->biClrUsed);
  return ImageFromDibChecked(header, palette, entries, bits);
}

// Reads a header, palette and pixels lying in one buffer of size bytes. Each offset is checked
// against size before anything is read there, and every failure gives kImageNoMemory with the
// image's former contents kept.
int ImageFromDibHandle(const uint8_t* packedDib, size_t size, ImageBuffer* image) {
  if (!packedDib || !image || size < sizeof(BITMAPINFOHEADER)) return kImageNoMemory;
  BITMAPINFOHEADER h;
  // The header is copied out because packedDib need not be aligned for the structure.
  std::memcpy(&h, packedDib, sizeof h);
  int type;
  switch (h.biBitCount) {
    case 1: type = kImageBilevel; break;
    case 4: type = kImageGrey4; break;
    case 8: type = kImagePalette8; break;
    case 24: type = kImageRgb; break;
    case 32: type = kImageRgbx; break;
    default: return kImageNoMemory;
  }
  // Headers longer than 40 bytes are accepted, which is why the palette is looked for at biSize
  // and not at a fixed offset.
  if (h.biSize < 40 || h.biSize > size || h.biCompression != 0) return kImageNoMemory;
  if (h.biWidth < 1 || h.biHeight < 1 || !ImageSizeAcceptable(h.biWidth, h.biHeight, h.biBitCount)) return kImageNoMemory;
  // Counted in 64 bits, so that even the largest biClrUsed cannot wrap when multiplied by 4 and
  // pass the size test below.
  const uint64_t entries = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount)) : 0;
  const uint64_t paletteAt = h.biSize;
  const uint64_t pixelsAt = paletteAt + 4 * entries;
  const int64_t stride = ((static_cast<int64_t>(h.biWidth) * h.biBitCount + 31) >> 3) & ~int64_t{3};
  // A 1-bit image of 10 x 2 with a 40-byte header and two palette entries has its pixels at 48 and
  // a stride of 4, so it needs 56 bytes.
  if (pixelsAt + static_cast<uint64_t>(stride) * static_cast<uint64_t>(h.biHeight) > size) return kImageNoMemory;
  if (ImageAllocate(image, h.biHeight, h.biWidth, type) != 0) return kImageNoMemory;
  std::memcpy(image->bits, packedDib + pixelsAt, static_cast<size_t>(stride) * static_cast<size_t>(h.biHeight));
  const double xdpi = h.biXPelsPerMeter / 39.37007874015748 + 0.5;
  const double ydpi = h.biYPelsPerMeter / 39.37007874015748 + 0.5;
  // Adding 0.5 and truncating rounds, so 11811 gives 300. The bounds keep the cast to int and the
  // later product with 39 in range; a negative or absurd resolution becomes 0.
  ImageSetXDpi(image, xdpi > 0 && xdpi < 1e6 ? static_cast<int>(xdpi) : 0);
  ImageSetYDpi(image, ydpi > 0 && ydpi < 1e6 ? static_cast<int>(ydpi) : 0);
  if (h.biBitCount == 1 && entries >= 2) {
    RGBQUAD pal[2];
    std::memcpy(pal, packedDib + paletteAt, sizeof pal);
    // A palette of black then white compares 0 < 765 and leads to inversion, which brings the
    // pixels to the white-first order ImageAllocate wrote.
    if (Brightness(pal[0]) < Brightness(pal[1])) ImageInvert(image);
  }
  return kImageOk;
}

ImageBuffer* ImageNewFromDibHandle(const uint8_t* packedDib, size_t size) {
  ImageBuffer* image = ImageNew();
  if (!image) return nullptr;
  if (ImageFromDibHandle(packedDib, size, image) != 0) {
    ImageFree(image);
    return nullptr;
  }
  return image;
}

// ---- sets ----
ImageSet* ImageSetNew() { return static_cast<ImageSet*>(image_detail::Calloc(1, sizeof(ImageSet))); }

// On success the set's new record points at the same pixel block as page, and ImageSetFree will
// free that block. The caller may then dispose of its own record only, not of the pixels.
int ImageSetAddPage(ImageSet* set, ImageBuffer* page) {
  if (!set || !page) return kImageNoMemory;
  // A full set grows; when memory is short the caller gets -1 and keeps its page.
  if (set->count >= set->capacity) {
    if (set->capacity > INT32_MAX - 128) return kImageNoMemory;
    const int32_t grown = set->capacity + 128;
    // The result goes into a separate pointer because a failed reallocation leaves the old array
    // valid, and the set must keep it.
    auto* pages = static_cast<ImageBuffer**>(
        image_detail::Realloc(set->pages, sizeof(ImageBuffer*) * static_cast<size_t>(grown)));
    if (!pages) return kImageNoMemory;
    set->pages = pages;
    set->capacity = grown;
  }
  ImageBuffer* record = ImageNew();
  // The array may have grown by now, but count is unchanged, so the set is still consistent.
  if (!record) return kImageNoMemory;
  *record = *page;
  set->pages[set->count++] = record;
  return kImageOk;
}

int ImageSetGetCount(const ImageSet* set) { return set ? set->count : 0; }
// Neither set nor index is checked. The page still belongs to the set.
ImageBuffer* ImageSetGetPage(const ImageSet* set, int index) { return set->pages[index]; }

// Pages go before the array that lists them. Page pointers obtained from ImageSetGetPage are
// invalid afterwards.
void ImageSetFree(ImageSet* set) {
  if (!set) return;
  for (int i = 0; i < set->count; ++i) ImageFree(set->pages[i]);
  std::free(set->pages);
  std::free(set);
}

}  // namespace cant
