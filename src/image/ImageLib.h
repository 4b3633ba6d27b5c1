#pragma once
// The image library: page images as packed device-independent bitmaps, with a C-style
// interface (records made and freed by library functions, integer result codes, no
// exceptions, no messages to the user).
//
// Buffer layout (what every consumer, recognition included, relies on):
//   ImageBuffer::dib   one heap block: BITMAPINFOHEADER (40 bytes), then biClrUsed RGBQUAD
//                      palette entries, then the pixel rows.
//   ImageBuffer::bits  first pixel row in memory = the BOTTOM row of the picture.
//   stride             bytes per row, ((width * bitsPerPixel + 31) >> 3) & ~3, i.e. every
//                      row padded to a multiple of 4 bytes. Padding bytes carry no pixels.
//   topRow             bits + (height - 1) * stride, the visual top row. Row y (0 = top)
//                      starts at topRow - y * stride; ImageGetRow(img, y) gives it and
//                      ImageGetRowStep(img) (= -stride) steps one row down the picture.
//   1-bit rows         pixel x is bit 7 - (x % 8) of byte x / 8 (most significant first).
//                      In this library a SET bit is a BLACK pixel (palette 0 white, 1 black).
//                      Images held by CGear follow the opposite convention (see Gear.h).
//   4-bit rows         two pixels a byte, the left one in the high nibble.
//   8-bit grey         0 black, 255 white (grey-ramp palette).
//   24/32-bit          blue, green, red (, unused) bytes per pixel.
//   Resolution         biXPelsPerMeter/biYPelsPerMeter hold dpi * 39 and read back / 39, so a
//                      dpi set here always reads back unchanged (a metric 11811 reads 302).
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace cant {

struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

struct ImageBuffer {
  uint8_t* dib;      // owned block: header, palette, rows
  uint8_t* bits;     // first row in memory (bottom row of the picture)
  int32_t stride;    // bytes per row, multiple of 4
  uint8_t* topRow;   // visual top row
  double originX;    // placement in the image this one was cut or rotated from
  double originY;
  double angle;      // radians
};

struct ImageSet {
  int32_t count;
  int32_t capacity;
  ImageBuffer** pages;
};

// Result codes.
enum : int {
  kImageOk = 0,
  kImageNoMemory = -1,       // out of memory, no image, or a depth the operation refuses
  kImageBmpWriteFailed = -2,
  kImageUnsupported = -4,    // unsupported image type or argument out of range
  kImageTiffCreateFailed = -5,
};

// Image type codes.
enum : int {
  kImageBilevel = 0,   // 1 bit
  kImageGrey = 1,      // 8 bit, grey ramp
  kImageRgb = 2,       // 24 bit
  kImagePalette8 = 3,  // 8 bit, another palette
  kImageGrey4 = 4,     // 4 bit
  kImageRgbx = 6,      // 32 bit
  kImageWord = 7,      // 16 bit
};

// Largest page a file may describe: wider or taller pages, or pixel blocks above the byte
// limit, are refused before anything is allocated.
constexpr int32_t kImageMaxDimension = 32767;
size_t ImageGetMaxPixelBytes();
// Lowers (or restores, with 0) the byte limit; the fuzz targets keep it small.
void ImageSetMaxPixelBytes(size_t bytes);
// True when a width x height page of the given depth stays within the limits.
bool ImageSizeAcceptable(int64_t width, int64_t height, int bitCount);

// ---- Diagnostics ----
using ImageFatalHandler = void (*)(const char* name, const char* format, va_list args);
using ImageDiagnosticHandler = void (*)(const char* name, int level, const char* format, va_list args);
void ImageFatalError(const char* name, const char* format, ...);
void ImageDiagnostic(const char* name, int level, const char* format, ...);
void ImageDiagnosticV(const char* name, int level, const char* format, va_list args);
// The handler runs only for messages whose level is at most the threshold (default 1).
int ImageGetDiagnosticThreshold();
void ImageSetDiagnosticThreshold(int level);
// Replace the handlers (null restores the default ones); returns the previous handler.
ImageFatalHandler ImageSetFatalHandler(ImageFatalHandler handler);
ImageDiagnosticHandler ImageSetDiagnosticHandler(ImageDiagnosticHandler handler);

// ---- Lifetime and identity ----
ImageBuffer* ImageNew();
int ImageAllocate(ImageBuffer* image, int height, int width, int type);
ImageBuffer* ImageCreateBilevel(int height, int width);
void ImageFreeData(ImageBuffer* image);
void ImageFree(ImageBuffer* image);
int ImageGetType(const ImageBuffer* image);
uint16_t ImageGetBitCount(const ImageBuffer* image);
int ImageCopy(ImageBuffer* target, const ImageBuffer* source);
ImageBuffer* ImageCopyRect(const ImageBuffer* image, int x, int y, int width, int height);

// ---- Measures and addressing ----
int ImageGetSize(const ImageBuffer* image, int* width, int* height);
int ImageGetWidth(const ImageBuffer* image);
int ImageGetHeight(const ImageBuffer* image);
int ImageGetStride(const ImageBuffer* image);
uint8_t* ImageGetRow(const ImageBuffer* image, int y);
int ImageGetRowStep(const ImageBuffer* image);
uint8_t* ImageGetBits(const ImageBuffer* image);
BITMAPINFOHEADER* ImageGetHeader(const ImageBuffer* image);
// The palette right behind the header (biClrUsed entries).
RGBQUAD* ImageGetPalette(const ImageBuffer* image);
int ImageGetXDpi(const ImageBuffer* image);
int ImageGetYDpi(const ImageBuffer* image);
void ImageSetXDpi(ImageBuffer* image, int dpi);
void ImageSetYDpi(ImageBuffer* image, int dpi);
void ImageSetXPelsRaw(ImageBuffer* image, int32_t value);
void ImageSetYPelsRaw(ImageBuffer* image, int32_t value);
// Copies placement (origin, angle) with the update rule for a derived image.
void ImageSetPlacement(ImageBuffer* target, const ImageBuffer* source, double dx, double dy, double angle);

// ---- Images from device-independent bitmaps ----
// The header must describe pixels at `bits` (stride x height bytes); `palette` may be null or
// must hold at least two entries when the header's colour count says so.
ImageBuffer* ImageFromDib(const BITMAPINFOHEADER* header, const RGBQUAD* palette, const uint8_t* bits);
// The same with the number of palette entries available (the file readers' form).
ImageBuffer* ImageFromDibChecked(const BITMAPINFOHEADER* header, const RGBQUAD* palette, int paletteEntries,
                                 const uint8_t* bits);
// A packed DIB in memory (header, palette, pixels), as the scanner and the clipboard give it.
// Every size is checked against `size`. 0 or -1.
int ImageFromDibHandle(const uint8_t* packedDib, size_t size, ImageBuffer* image);
ImageBuffer* ImageNewFromDibHandle(const uint8_t* packedDib, size_t size);
// Palette entries that follow the header of a packed DIB (biClrUsed, or 2^bits up to 8 bits).
int DibPaletteEntries(const BITMAPINFOHEADER* header);

// ---- Image sets ----
ImageSet* ImageSetNew();
// Takes over page's dib (the caller's record keeps its pointers but must not free them) and
// returns 0; on -1 (no memory) nothing changed and the caller still owns the dib.
int ImageSetAddPage(ImageSet* set, ImageBuffer* page);
int ImageSetGetCount(const ImageSet* set);
ImageBuffer* ImageSetGetPage(const ImageSet* set, int index);
void ImageSetFree(ImageSet* set);

// Test hook: after `n` more successful allocations every library allocation fails until
// reset with a negative value.
void ImageTestFailAllocationsAfter(long n);

}  // namespace cant
