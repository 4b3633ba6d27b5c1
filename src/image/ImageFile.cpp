#include "image/ImageFile.h"

#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "base/StringTable.h"
#include <vector>

#include "image/ImageLibPrivate.h"
#include "image/ImageProc.h"

namespace cant {

struct TiffFile {
  TIFF* tif = nullptr;
  int32_t writing = 0;
  void* pages = nullptr;  // unused, kept null
  std::unique_ptr<QIODevice> device;
  QByteArray memory;   // the bytes a memory reader works on
  std::string target;  // a file being written: where it goes when complete
};

namespace {

constexpr const char* kSoftware = "PELIX";
thread_local std::string t_lastTiffError;
// Why the last load on this thread failed; the first libtiff error met by that load.
thread_local std::string t_loadError;
thread_local std::string t_loadTiffError;
std::atomic<ImageThresholdAsker> g_asker{nullptr};

QString FromPath(const char* path) { return QString::fromUtf8(path); }

// ---- libtiff client I/O over a QIODevice ----
QIODevice* Dev(thandle_t h) { return static_cast<TiffFile*>(h)->device.get(); }
tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) { return static_cast<tmsize_t>(Dev(h)->read(static_cast<char*>(buf), size)); }
tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t size) {
  return static_cast<tmsize_t>(Dev(h)->write(static_cast<const char*>(buf), size));
}
toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  QIODevice* d = Dev(h);
  const int64_t base = whence == SEEK_CUR ? d->pos() : whence == SEEK_END ? d->size() : 0;
  // Offsets come from the file and may be anything; keep the sum inside int64_t.
  if (off > static_cast<toff_t>(INT64_MAX / 2)) return static_cast<toff_t>(-1);
  const int64_t target = base + static_cast<int64_t>(off);
  // A reader never seeks past the end (the file's offsets may point anywhere).
  if (target < 0 || (!d->isWritable() && target > d->size()) || !d->seek(target)) return static_cast<toff_t>(-1);
  return static_cast<toff_t>(target);
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<toff_t>(Dev(h)->size()); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// A load starts with no reason for a failure; the first reason given is kept (the later
// ones follow from it).
void BeginLoad() {
  t_loadError.clear();
  t_loadTiffError.clear();
}
void LoadFails(const std::string& reason) {
  if (t_loadError.empty()) t_loadError = reason;
}
// Ends a load that gave nothing: a reason is always left, libtiff's when the TIFF reader
// gave up without one of its own.
void EndFailedLoad(const char* fallback) {
  if (!t_loadError.empty()) return;
  t_loadError = t_loadTiffError.empty() ? std::string(fallback) : "the TIFF reader says: " + t_loadTiffError;
}

// libtiff's messages never reach the standard error stream: errors are remembered for the
// caller and passed on as diagnostics below the default threshold.
int TiffErrorHandler(TIFF* tif, void*, const char* module, const char* fmt, va_list ap) {
  char text[512];
  va_list copy;
  va_copy(copy, ap);
  std::vsnprintf(text, sizeof text, fmt, copy);
  va_end(copy);
  t_lastTiffError = text;
  if (t_loadTiffError.empty()) {
    // The caller names the file; libtiff's name for it ("memory" for bytes) is left out.
    std::string reason = text;
    if (const char* name = tif ? TIFFFileName(tif) : nullptr; name && *name) {
      const std::string prefix = std::string(name) + ": ";
      if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
    }
    t_loadTiffError = cant::EscapeUnprintable(reason);
  }
  ImageDiagnostic(module, 2, "%s", text);
  return 1;
}
int TiffWarningHandler(TIFF*, void*, const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  ImageDiagnostic(module, 3, "%s", text);
  return 1;
}

void SilenceGlobalHandlers() {
  static const bool once = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)once;
}

TiffFile* OpenOn(std::unique_ptr<TiffFile> file, const char* name, const char* mode) {
  SilenceGlobalHandlers();
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, &TiffErrorHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, &TiffWarningHandler, nullptr);
  // No single buffer of libtiff may exceed what a page of the largest accepted size needs.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(ImageGetMaxPixelBytes() + (1u << 20)));
  file->tif = TIFFClientOpenExt(name, mode, file.get(), &ReadProc, &WriteProc, &SeekProc, &CloseProc, &SizeProc,
                                &MapProc, &UnmapProc, opts);
  TIFFOpenOptionsFree(opts);
  if (!file->tif) return nullptr;
  return file.release();
}

ImageSet* LoadAllTiffPages(TiffFile* file, bool convert, int ask, uint16_t* fileKind);

// Permissions of a new file: those of the file it replaces, else 0666 less the umask.
mode_t NewFileMode(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 0644;
}

// Puts a completely written temporary file in place of the target in one step.
bool CommitTemporary(QTemporaryFile* tmp, const std::string& target) {
  if (!tmp->flush() || ::fsync(tmp->handle()) != 0) return false;
  if (::fchmod(tmp->handle(), NewFileMode(target)) != 0) return false;
  const QByteArray from = QFile::encodeName(tmp->fileName());
  if (::rename(from.constData(), target.c_str()) != 0) return false;
  tmp->setAutoRemove(false);
  return true;
}

// ---- BMP ----
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool ReadWholeFile(const char* path, QByteArray* bytes) {
  if (!path) return false;
  QFile f(FromPath(path));
  if (!f.open(QIODevice::ReadOnly)) return false;
  const qint64 size = f.size();
  *bytes = f.readAll();
  return bytes->size() == size;
}

// Makes a page 1-bit for the converting loads; null when its type cannot be converted.
ImageBuffer* MakeBilevel(ImageBuffer* page, int ask) {
  int type = ImageGetType(page);
  if (type == kImageBilevel) return page;
  const int bits = ImageGetBitCount(page);
  auto fail = [&](const char* why) -> ImageBuffer* {
    LoadFails("its page of " + std::to_string(bits) + " bits a pixel " + why);
    ImageFree(page);
    return nullptr;
  };
  if (type == kImageRgb || type == kImageRgbx || type == kImageWord) {
    if (ImageConvertToGrey(page) != 0) return fail("cannot be made grey (not enough memory)");
    type = kImageGrey;
  }
  if (type != kImageGrey) return fail("cannot be made black and white");
  int t = ComputeAutoThreshold(page);
  if (ask) {
    if (ImageThresholdAsker asker = g_asker.load()) t = asker(t);
  }
  ImageBuffer* bilevel = ImageNew();
  if (!bilevel || ImageGreyToBilevel(bilevel, page, t) != 0) {
    ImageFree(bilevel);
    return fail("cannot be made black and white (not enough memory)");
  }
  bilevel->originX = page->originX;
  bilevel->originY = page->originY;
  bilevel->angle = page->angle;
  ImageFree(page);
  return bilevel;
}

// Adds a page record to a set, freeing the record (its data goes to the set).
bool AddOwnedPage(ImageSet* set, ImageBuffer* page) {
  if (ImageSetAddPage(set, page) != 0) {
    ImageFree(page);
    return false;
  }
  std::free(page);
  return true;
}

ImageSet* OnePageSet(ImageBuffer* page) {
  if (!page) return nullptr;
  ImageSet* set = ImageSetNew();
  if (!set) {
    ImageFree(page);
    return nullptr;
  }
  if (!AddOwnedPage(set, page)) {
    ImageSetFree(set);
    return nullptr;
  }
  return set;
}

// An 8-bit page whose pixels are palette indices: each index stands for its entry's grey
// level, so grey bitmaps read right whatever order their palette has (a ramp from black to
// white, from white to black, or the order a program met the levels in).
ImageBuffer* GreyPageThroughPalette(const BITMAPINFOHEADER& h, const std::vector<RGBQUAD>& pal, const uint8_t* bits) {
  uint8_t lut[256];
  for (int i = 0; i < 256; ++i) {
    if (pal.empty()) lut[i] = static_cast<uint8_t>(i);
    else if (static_cast<size_t>(i) < pal.size()) lut[i] = static_cast<uint8_t>((pal[i].rgbBlue + pal[i].rgbGreen + pal[i].rgbRed) / 3);
    else lut[i] = 0;
  }
  ImageBuffer* page = ImageNew();
  if (!page || ImageAllocate(page, h.biHeight, h.biWidth, kImageGrey) != 0) {
    ImageFree(page);
    return nullptr;
  }
  const size_t stride = static_cast<size_t>(page->stride);
  for (int r = 0; r < h.biHeight; ++r) {
    const uint8_t* src = bits + static_cast<size_t>(r) * stride;
    uint8_t* dst = page->bits + static_cast<size_t>(r) * stride;
    for (int x = 0; x < h.biWidth; ++x) dst[x] = lut[src[x]];
    std::memset(dst + h.biWidth, 0, stride - static_cast<size_t>(h.biWidth));
  }
  ImageSetXPelsRaw(page, h.biXPelsPerMeter);
  ImageSetYPelsRaw(page, h.biYPelsPerMeter);
  return page;
}

std::string Num(uint64_t n) { return std::to_string(n); }

// The compression of pixels that stand uncompressed beside masks that say which bits of a
// pixel hold red, green and blue (16 and 32 bits a pixel).
constexpr uint32_t kBmpBitfields = 3;

// A BMP file's headers as the reader takes them.
struct BmpHeaders {
  BITMAPINFOHEADER h{};
  uint32_t offBits = 0;
  uint32_t masks[3] = {};  // red, green, blue (with bitfields)
  uint64_t stride = 0;
  uint64_t needed = 0;     // stride x height
  bool compressed = false; // refused for its compression
};

// Checks the headers of a BMP file as the reader reads it: the reason it is not read, or an
// empty text.
std::string CheckBmpHeaders(const uint8_t* data, size_t size, BmpHeaders& out) {
  if (!data || size < 2 || data[0] != 'B' || data[1] != 'M') return "it is no BMP file";
  if (size < 14 + 40) return "the file ends inside the BMP headers, after " + Num(size) + " of their 54 bytes";
  const uint32_t bfSize = Le32(data + 2);
  const uint32_t offBits = Le32(data + 10);
  if (bfSize > size)
    return "its header gives a file of " + Num(bfSize) + " bytes, but the file has " + Num(size) + " (it is cut short)";
  if (offBits >= size)
    return "its header puts the pixels at byte " + Num(offBits) + ", past the end of the file (" + Num(size) +
           " bytes)";
  BITMAPINFOHEADER& h = out.h;
  std::memcpy(&h, data + 14, sizeof h);
  out.offBits = offBits;
  if (h.biSize < 40 || h.biSize > size - 14)
    return "its info header gives a size of " + Num(h.biSize) + " bytes, which no BMP info header has";
  const int bpp = h.biBitCount;
  const bool bitfields = h.biCompression == kBmpBitfields;
  if (h.biCompression != 0 && !bitfields) {
    out.compressed = true;
    return "its pixels are compressed (compression " + Num(h.biCompression) + "), which is not read";
  }
  if (bitfields && bpp != 16 && bpp != 32)
    return "its pixels of " + std::to_string(bpp) + (bpp == 1 ? " bit" : " bits") +
           " have colour masks (compression 3), which only pixels of 16 or 32 bits have";
  // Masks in a 40-byte info header follow it; a longer one holds them.
  const uint64_t headersEnd = 14u + uint64_t(h.biSize) + (bitfields && h.biSize < 52 ? 12 : 0);
  if (offBits < headersEnd)
    return "its header puts the pixels at byte " + Num(offBits) + ", inside its own headers";
  if (h.biWidth < 1 || h.biHeight < 1)
    return "its size of " + std::to_string(h.biWidth) + " x " + std::to_string(h.biHeight) +
           " pixels is not read (width and height must be above 0)";
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return "its pixels have " + std::to_string(bpp) + " bits each, which no BMP file has";
  if (bitfields) {
    for (int i = 0; i < 3; ++i) out.masks[i] = Le32(data + 14 + 40 + 4 * i);
    const uint32_t any = out.masks[0] | out.masks[1] | out.masks[2];
    if (!out.masks[0] || !out.masks[1] || !out.masks[2] || (bpp == 16 && (any >> 16)))
      return "its colour masks (compression 3) do not each name bits of the pixel";
  }
  // Pixels with colour masks are read into pixels of 32 bits.
  if (!ImageSizeAcceptable(h.biWidth, h.biHeight, bitfields ? 32 : bpp))
    return "its page of " + std::to_string(h.biWidth) + " x " + std::to_string(h.biHeight) +
           " pixels is larger than a page may be";
  out.stride = ((static_cast<uint64_t>(h.biWidth) * bpp + 31) >> 3) & ~uint64_t{3};
  out.needed = out.stride * static_cast<uint64_t>(h.biHeight);
  if (static_cast<uint64_t>(size) - offBits < out.needed)
    return "its pixels end after " + Num(static_cast<uint64_t>(size) - offBits) + " of the " + Num(out.needed) +
           " bytes that " + std::to_string(h.biWidth) + " x " + std::to_string(h.biHeight) + " pixels of " +
           std::to_string(bpp) + (bpp == 1 ? " bit" : " bits") + " need (it is cut short)";
  return {};
}

// Pixels with colour masks as pixels of 32 bits (blue, green, red, 0), each colour scaled from
// the bits its mask gives it to 8 bits.
std::vector<uint8_t> UnmaskedPixels(const BmpHeaders& b, const uint8_t* bits) {
  const int width = b.h.biWidth, height = b.h.biHeight, bytes = b.h.biBitCount / 8;
  uint32_t shift[3], top[3];
  for (int i = 0; i < 3; ++i) {
    shift[i] = static_cast<uint32_t>(std::countr_zero(b.masks[i]));
    top[i] = b.masks[i] >> shift[i];
  }
  std::vector<uint8_t> out(static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = bits + static_cast<size_t>(y) * b.stride;
    uint8_t* dst = out.data() + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, src += bytes, dst += 4) {
      const uint32_t pixel = bytes == 4 ? Le32(src) : static_cast<uint32_t>(src[0] | src[1] << 8);
      for (int i = 0; i < 3; ++i)
        dst[2 - i] = static_cast<uint8_t>(uint64_t((pixel & b.masks[i]) >> shift[i]) * 255 / top[i]);
      dst[3] = 0;
    }
  }
  return out;
}

ImageBuffer* BmpPage(const uint8_t* data, size_t size, uint16_t* fileKind) {
  if (fileKind) *fileKind = kFileKindBmp;
  BmpHeaders b;
  if (const std::string reason = CheckBmpHeaders(data, size, b); !reason.empty()) {
    if (fileKind && b.compressed) *fileKind = kFileKindCompressedBmp;
    LoadFails(reason);
    return nullptr;
  }
  BITMAPINFOHEADER h = b.h;
  const size_t paletteBytes = b.offBits - 14 - h.biSize;
  const auto* palette = paletteBytes >= 4 && h.biCompression != kBmpBitfields ? data + 14 + h.biSize : nullptr;
  // The palette may sit at any byte offset; copy what is used so it is read aligned.
  std::vector<RGBQUAD> pal;
  if (palette) {
    pal.resize(std::min<size_t>(paletteBytes / 4, 256));
    std::memcpy(pal.data(), palette, pal.size() * 4);
  }
  h.biSizeImage = static_cast<uint32_t>(b.needed);
  const uint8_t* bits = data + b.offBits;
  std::vector<uint8_t> unmasked;
  if (h.biCompression == kBmpBitfields) {
    unmasked = UnmaskedPixels(b, bits);
    bits = unmasked.data();
    h.biBitCount = 32;
    h.biCompression = 0;
    h.biSizeImage = static_cast<uint32_t>(unmasked.size());
  }
  ImageBuffer* page = h.biBitCount == 8 ? GreyPageThroughPalette(h, pal, bits)
                                        : ImageFromDibChecked(&h, pal.empty() ? nullptr : pal.data(),
                                                              static_cast<int>(pal.size()), bits);
  if (!page) {
    LoadFails("there is not enough memory for its pixels");
    return nullptr;
  }
  return page;
}

bool WriteDevice(QIODevice& d, const void* p, size_t n) {
  return d.write(static_cast<const char*>(p), static_cast<qint64>(n)) == static_cast<qint64>(n);
}

void PutLe16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---- TIFF reading ----
double SaneResolution(float v) { return std::isfinite(v) && v > 0 && v < 1e6 ? v : 0.0; }

int ReadTiffPage(TiffFile* file, ImageBuffer* page) {
  TIFF* tif = file->tif;
  uint32_t width = 0, height = 0;
  uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG, bps = 1, spp = 1, orientation = ORIENTATION_TOPLEFT;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
    LoadFails("its page gives no width or height");
    return kImageUnsupported;
  }
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps)) bps = 1;
  if (bps != 1 && bps != 8) {
    LoadFails("its page has " + std::to_string(bps) + " bits a sample; pages of 1 or 8 bits are read");
    return kImageUnsupported;
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  // A 1-bit page has one sample: the page rows have room for nothing more.
  if (spp < 1 || spp > 4 || (bps == 1 && spp != 1)) {
    LoadFails("its page has " + std::to_string(spp) + " samples of " + std::to_string(bps) +
              (bps == 1 ? " bit" : " bits") + " a pixel, which is not read");
    return kImageUnsupported;
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (TIFFIsTiled(tif)) {
    LoadFails("its page is stored in tiles, which is not read");
    return kImageUnsupported;
  }

  float xr = 0, yr = 0;
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr);
  double xres = SaneResolution(xr), yres = SaneResolution(yr);
  uint16_t unit = 0;
  if (TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit)) {
    if (unit == RESUNIT_NONE) {
      // No absolute unit: the page is taken as four inches wide, keeping the aspect.
      const double quarter = width / 4.0;
      xres = yres > 0 ? quarter * xres / yres : quarter;
      yres = quarter;
    } else if (unit == RESUNIT_CENTIMETER) {
      xres *= 2.54;
      yres *= 2.54;
    }
  }
  if (!(xres >= 1 && xres < 1e6)) xres = 200;
  if (!(yres >= 1 && yres < 1e6)) yres = 200;

  static const int kTypeOfSamples[] = {kImageGrey, kImageWord, kImageRgb, kImageRgbx};
  const int type = bps == 1 ? kImageBilevel : kTypeOfSamples[spp - 1];
  const int pageBits = bps == 1 ? 1 : 8 * spp;
  if (width > static_cast<uint32_t>(kImageMaxDimension) || height > static_cast<uint32_t>(kImageMaxDimension) ||
      !ImageSizeAcceptable(width, height, pageBits)) {
    LoadFails("its page of " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels is larger than a page may be");
    return kImageUnsupported;
  }
  if (ImageAllocate(page, static_cast<int>(height), static_cast<int>(width), type) != 0) {
    LoadFails("there is not enough memory for its page of " + std::to_string(width) + " x " +
              std::to_string(height) + " pixels");
    return kImageNoMemory;
  }
  // Rounded: a resolution given in centimetres (118.11) or as an inexact fraction is 300 dpi.
  ImageSetXDpi(page, static_cast<int>(std::lround(xres)));
  ImageSetYDpi(page, static_cast<int>(std::lround(yres)));
  if (orientation != ORIENTATION_TOPLEFT && orientation != ORIENTATION_BOTLEFT)
    ImageDiagnostic(nullptr, 2, "Orientation non geree: %d", orientation);
  const bool bottomUp = orientation == ORIENTATION_BOTLEFT;

  const tmsize_t scanline = TIFFScanlineSize(tif);
  const int h = static_cast<int>(height), w = static_cast<int>(width);
  const bool separate = planar == PLANARCONFIG_SEPARATE && spp > 1;
  const size_t rowBytes = separate ? static_cast<size_t>(w) : (static_cast<size_t>(w) * pageBits + 7) / 8;
  if (scanline <= 0 || static_cast<size_t>(scanline) < rowBytes) {
    LoadFails("its page's rows are shorter than its width needs");
    return kImageUnsupported;
  }
  std::vector<uint8_t> buf(static_cast<size_t>(scanline));
  for (uint16_t s = 0; s < (separate ? spp : 1); ++s) {
    for (int i = 0; i < h; ++i) {
      if (TIFFReadScanline(tif, buf.data(), static_cast<uint32_t>(i), s) < 0) {
        // libtiff says what went wrong; without a word from it, the row is named.
        if (t_loadTiffError.empty()) LoadFails("row " + std::to_string(i + 1) + " of its page cannot be read");
        return kImageUnsupported;
      }
      uint8_t* row = ImageGetRow(page, bottomUp ? h - 1 - i : i);
      if (separate) {
        for (int k = 0; k < w; ++k) row[static_cast<size_t>(k) * spp + s] = buf[static_cast<size_t>(k)];
      } else {
        std::memcpy(row, buf.data(), rowBytes);
        std::memset(row + rowBytes, 0, static_cast<size_t>(page->stride) - rowBytes);
      }
    }
  }
  if (separate)
    for (int i = 0; i < h; ++i) {
      const size_t used = static_cast<size_t>(w) * spp;
      std::memset(ImageGetRow(page, i) + used, 0, static_cast<size_t>(page->stride) - used);
    }
  if (type == kImageBilevel && photometric == PHOTOMETRIC_MINISBLACK) ImageInvert(page);
  if (type == kImageGrey && photometric == PHOTOMETRIC_MINISWHITE) ImageInvert(page);
  if (type == kImageGrey && photometric == PHOTOMETRIC_PALETTE) {
    // Palette pages: each index stands for its colour's grey level.
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
      LoadFails("its page has a palette of colours but no colour map");
      return kImageUnsupported;
    }
    uint8_t lut[256];
    for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(((red[i] >> 8) + (green[i] >> 8) + (blue[i] >> 8)) / 3);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = ImageGetRow(page, y);
      for (int x = 0; x < w; ++x) row[x] = lut[row[x]];
    }
  }
  return kImageOk;
}

ImageSet* LoadAllTiffPages(TiffFile* file, bool convert, int ask, uint16_t* fileKind) {
  if (!file) return nullptr;
  if (fileKind) TiffGetCompression(file, fileKind);
  ImageSet* set = ImageSetNew();
  if (!set) return nullptr;
  for (int index = 0;; ++index) {
    ImageBuffer* page = ImageNew();
    const bool read = page && LoadTiff(file, page) == 0;
    if (read && convert) page = MakeBilevel(page, ask);
    if (!read || !page) {
      ImageFree(page);
      ImageSetFree(set);
      // Which page of a file of several pages.
      EndFailedLoad("its page cannot be read");
      if (index > 0) t_loadError = "page " + std::to_string(index + 1) + ": " + t_loadError;
      return nullptr;
    }
    if (!AddOwnedPage(set, page)) {
      ImageSetFree(set);
      return nullptr;
    }
    if (NextTIFFImage(file) != 1) break;
  }
  return set;
}

ImageSet* LoadTiffMemory(const uint8_t* data, size_t size, bool convert, int ask, uint16_t* fileKind) {
  TiffFile* file = TiffFileOpenMemory(data, size);
  if (!file) {
    EndFailedLoad("it cannot be opened as a TIFF file");
    return nullptr;
  }
  ImageSet* set = LoadAllTiffPages(file, convert, ask, fileKind);
  TiffFileClose(file);
  return set;
}

// What a page-image file is, by its first bytes: the reader that reads it is chosen by them,
// never by the name, so that the BMP reader's reasons are told for a damaged BMP file.
enum class PageFileKind { kBmp, kTiff, kOther };
PageFileKind KindOfBytes(const uint8_t* data, size_t size) {
  if (!data || size == 0) return PageFileKind::kOther;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return PageFileKind::kBmp;
  // A TIFF header, or the start of one in a file cut inside it.
  auto tiff = [&](const char* magic) {
    const size_t n = std::min<size_t>(size, 4);
    if (n < 2) return false;
    for (size_t i = 0; i < n; ++i)
      if (data[i] != static_cast<uint8_t>(magic[i]) && !(i == (magic[0] == 'I' ? 2u : 3u) && data[i] == 43))
        return false;
    return true;
  };
  if (tiff("II*\0") || tiff("MM\0*")) return PageFileKind::kTiff;
  return PageFileKind::kOther;
}

// The reason for a file that is neither: what it is, where its first bytes tell.
std::string NoPageFileReason(const uint8_t* data, size_t size) {
  if (!data || size == 0) return "the file is empty";
  auto starts = [&](const char* magic, size_t n) { return size >= n && std::memcmp(data, magic, n) == 0; };
  const char* kind = starts("%PDF", 4)             ? "a PDF file"
                     : starts("\x89PNG", 4)        ? "a PNG file"
                     : starts("\xFF\xD8\xFF", 3)  ? "a JPEG file"
                     : starts("GIF8", 4)            ? "a GIF file"
                     : starts("MThd", 4)            ? "a MIDI file"
                     : starts("RUZ", 3)             ? "a score file"
                                                   : nullptr;
  return kind ? std::string("it is ") + kind + ", not a TIFF or BMP file" : std::string("it is not a TIFF or BMP file");
}

// Reads a whole file for a load; false with the reason when it cannot.
bool ReadFileForLoad(const char* path, QByteArray* bytes) {
  if (!path) {
    LoadFails("no file was named");
    return false;
  }
  QFile f(FromPath(path));
  if (!f.open(QIODevice::ReadOnly)) {
    LoadFails("it cannot be opened: " + f.errorString().toStdString());
    return false;
  }
  const qint64 size = f.size();
  *bytes = f.readAll();
  if (bytes->size() != size) {
    LoadFails("it cannot be read: " + f.errorString().toStdString());
    return false;
  }
  return true;
}

// ---- TIFF writing ----
int WriteSet(const char* path, ImageBuffer* const* pages, int count, int compression) {
  TiffFile* file = TiffFileCreate(path);
  if (!file) return compression == COMPRESSION_CCITTFAX4 ? kImageNoMemory : kImageTiffCreateFailed;
  int written = 0;
  for (int i = 0; i < count; ++i)
    if (TiffWritePage(file, pages[i], compression) == 0) ++written;
  if (written == 0) {
    // Nothing readable would be left: keep whatever file was there before.
    TiffFileAbandon(file);
    return kImageUnsupported;
  }
  return TiffFileClose(file) == 0 ? kImageOk : kImageTiffCreateFailed;
}

int CompressionOfSaveCode(int code) {
  switch (code) {
    case 1: case 40: return COMPRESSION_NONE;
    case 4: case 262184: return COMPRESSION_CCITTFAX4;
    case 5: case 524328: return COMPRESSION_LZW;
    case 32773: case 65576: return COMPRESSION_PACKBITS;
    default: return -1;
  }
}

}  // namespace

const char* ImageLastTiffError() { return t_lastTiffError.c_str(); }

ImageThresholdAsker ImageSetThresholdAsker(ImageThresholdAsker asker) { return g_asker.exchange(asker); }

// ---- BMP ----
const char* ImageLastLoadError() { return t_loadError.c_str(); }

ImageSet* ImageLoadBmpMemory(const uint8_t* data, size_t size, uint16_t* fileKind) {
  BeginLoad();
  return OnePageSet(BmpPage(data, size, fileKind));
}

ImageSet* ImageLoadBmp(const char* path, uint16_t* fileKind) {
  BeginLoad();
  QByteArray bytes;
  if (!ReadFileForLoad(path, &bytes)) return nullptr;
  return OnePageSet(
      BmpPage(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()), fileKind));
}

namespace {

// A BMP page made 1-bit as a TIFF page is, and as the image window makes a page it opened
// with its default threshold: a colour page through grey.
ImageSet* BilevelBmpSet(ImageBuffer* page, int ask) {
  if (!page) return nullptr;
  return OnePageSet(MakeBilevel(page, ask));
}

}  // namespace

ImageSet* ImageLoadBmpBilevel(const char* path, uint16_t* fileKind) {
  BeginLoad();
  QByteArray bytes;
  if (!ReadFileForLoad(path, &bytes)) return nullptr;
  return BilevelBmpSet(
      BmpPage(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()), fileKind), 0);
}

int ImageSaveBmp(const char* path, const ImageSet* set) {
  if (!path || !set || set->count < 1 || !set->pages[0]->dib) return kImageBmpWriteFailed;
  const ImageBuffer* page = set->pages[0];
  const BITMAPINFOHEADER* h = ImageGetHeader(page);
  const uint32_t paletteBytes = h->biBitCount <= 8 ? 4u << h->biBitCount : 0;
  const uint32_t offBits = 14 + 40 + paletteBytes;
  const uint64_t pixelBytes = static_cast<uint64_t>(page->stride) * static_cast<uint64_t>(h->biHeight);
  uint8_t fileHeader[14] = {'B', 'M'};
  PutLe32(fileHeader + 2, static_cast<uint32_t>(offBits + pixelBytes));
  PutLe16(fileHeader + 6, 0);
  PutLe16(fileHeader + 8, 0);
  PutLe32(fileHeader + 10, offBits);
  // The palette as held; a depth whose held palette is shorter is padded with black.
  std::vector<uint8_t> palette(paletteBytes, 0);
  const uint32_t held = std::min<uint32_t>(h->biClrUsed, paletteBytes / 4);
  std::memcpy(palette.data(), ImageGetPalette(page), 4u * held);
  QSaveFile out(FromPath(path));
  if (!out.open(QIODevice::WriteOnly)) return kImageBmpWriteFailed;
  if (!WriteDevice(out, fileHeader, sizeof fileHeader) || !WriteDevice(out, h, 40) ||
      !WriteDevice(out, palette.data(), palette.size()) || !WriteDevice(out, page->bits, pixelBytes) ||
      !out.commit())
    return kImageBmpWriteFailed;
  return kImageOk;
}

// ---- TIFF pages ----
TiffFile* TiffFileOpenRead(const char* path) {
  if (!path) return nullptr;
  auto file = std::make_unique<TiffFile>();
  auto dev = std::make_unique<QFile>(FromPath(path));
  if (!dev->open(QIODevice::ReadOnly)) return nullptr;
  file->device = std::move(dev);
  return OpenOn(std::move(file), path, "r");
}

TiffFile* TiffFileOpenMemory(const uint8_t* data, size_t size) {
  if (!data || size > static_cast<size_t>(INT32_MAX)) return nullptr;
  auto file = std::make_unique<TiffFile>();
  file->memory = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  auto dev = std::make_unique<QBuffer>(&file->memory);
  if (!dev->open(QIODevice::ReadOnly)) return nullptr;
  file->device = std::move(dev);
  return OpenOn(std::move(file), "memory", "r");
}

TiffFile* TiffFileCreate(const char* path) {
  if (!path || !*path) return nullptr;
  auto file = std::make_unique<TiffFile>();
  // libtiff reads back what it wrote while adding pages, so the temporary file is read-write.
  const QFileInfo info(FromPath(path));
  auto dev = std::make_unique<QTemporaryFile>(info.absolutePath() + "/." + info.fileName() + ".XXXXXX");
  if (!dev->open()) return nullptr;
  file->device = std::move(dev);
  file->writing = 1;
  file->target = path;
  return OpenOn(std::move(file), path, "w");
}

int LoadTiff(TiffFile* file, ImageBuffer* page) {
  if (!file || !file->tif || !page) return kImageUnsupported;
  int rc = ReadTiffPage(file, page);
  if (rc != 0) {
    ImageFreeData(page);
    return kImageUnsupported;
  }
  return kImageOk;
}

int NextTIFFImage(TiffFile* file) {
  if (!file || !file->tif) return kImageUnsupported;
  if (file->writing) {
    ImageDiagnostic(nullptr, 1, "fichier TIFF pas en lecture");
    return kImageUnsupported;
  }
  return TIFFReadDirectory(file->tif) == 1 ? 1 : 0;
}

int CompressTIFF(const ImageBuffer* page, TIFF* tif, int compression) {
  const int type = ImageGetType(page);
  if (!tif || (type != kImageBilevel && type != kImageGrey)) {
    ImageDiagnostic(nullptr, 1, "Ne gere pas ce type d'image");
    return kImageUnsupported;
  }
  const int w = ImageGetWidth(page), h = ImageGetHeight(page);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h));
  if (!TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<uint16_t>(compression))) return kImageUnsupported;
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(1));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(type == kImageBilevel ? 1 : 8));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               static_cast<uint16_t>(type == kImageBilevel ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(h));
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[64];
  std::snprintf(when, sizeof when, "%04d:%02d:%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  TIFFSetField(tif, TIFFTAG_DATETIME, when);
  TIFFSetField(tif, TIFFTAG_SOFTWARE, kSoftware);
  const int xdpi = ImageGetXDpi(page), ydpi = ImageGetYDpi(page);
  if (xdpi != 0 && ydpi != 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(xdpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(ydpi));
  }
  for (int y = 0; y < h; ++y)
    if (TIFFWriteScanline(tif, ImageGetRow(page, y), static_cast<uint32_t>(y), 0) < 0) return kImageUnsupported;
  return kImageOk;
}

int TiffWritePage(TiffFile* file, const ImageBuffer* page, int compression) {
  if (!file || !file->tif || !file->writing) return kImageUnsupported;
  int rc = CompressTIFF(page, file->tif, compression);
  if (rc != 0) {
    // Drop the half-written directory so the next page starts clean.
    TIFFFreeDirectory(file->tif);
    TIFFCreateDirectory(file->tif);
    return rc;
  }
  return TIFFWriteDirectory(file->tif) ? kImageOk : kImageUnsupported;
}
int TiffWritePageG4(TiffFile* file, const ImageBuffer* page) { return TiffWritePage(file, page, COMPRESSION_CCITTFAX4); }
int TiffWritePageNone(TiffFile* file, const ImageBuffer* page) { return TiffWritePage(file, page, COMPRESSION_NONE); }
int TiffWritePageLzw(TiffFile* file, const ImageBuffer* page) { return TiffWritePage(file, page, COMPRESSION_LZW); }
int TiffWritePagePackBits(TiffFile* file, const ImageBuffer* page) {
  return TiffWritePage(file, page, COMPRESSION_PACKBITS);
}

void TiffGetCompression(TiffFile* file, uint16_t* compression) {
  uint16_t c = COMPRESSION_NONE;
  if (file && file->tif) TIFFGetFieldDefaulted(file->tif, TIFFTAG_COMPRESSION, &c);
  if (compression) *compression = c;
}

TIFF* TiffGetHandle(TiffFile* file) { return file ? file->tif : nullptr; }

int TiffFileClose(TiffFile* file) {
  if (!file) return kImageOk;
  int rc = kImageOk;
  if (file->tif) TIFFClose(file->tif);
  if (file->writing) {
    auto* tmp = static_cast<QTemporaryFile*>(file->device.get());
    if (file->writing == 2 || !CommitTemporary(tmp, file->target)) rc = kImageTiffCreateFailed;
  }
  delete file;  // an uncommitted temporary file is removed with its device
  return rc;
}

void TiffFileAbandon(TiffFile* file) {
  if (!file) return;
  if (file->writing) file->writing = 2;
  TiffFileClose(file);
}

// ---- sets ----
// The set loads read a BMP file (starting "BM") with the BMP reader and a TIFF file with the
// TIFF reader; a file that is neither is refused as such (a file that starts "BM" can be no
// TIFF file, so nothing that either reader reads is lost).
ImageSet* ImageSetLoadMemory(const uint8_t* data, size_t size, uint16_t* fileKind) {
  BeginLoad();
  switch (KindOfBytes(data, size)) {
    case PageFileKind::kBmp: return OnePageSet(BmpPage(data, size, fileKind));
    case PageFileKind::kTiff: return LoadTiffMemory(data, size, false, 0, fileKind);
    default:
      if (fileKind) *fileKind = kFileKindBmp;
      LoadFails(NoPageFileReason(data, size));
      return nullptr;
  }
}

ImageSet* ImageSetLoadConvertedMemory(const uint8_t* data, size_t size, int ask, uint16_t* fileKind) {
  BeginLoad();
  switch (KindOfBytes(data, size)) {
    case PageFileKind::kBmp: return BilevelBmpSet(BmpPage(data, size, fileKind), ask);
    case PageFileKind::kTiff: return LoadTiffMemory(data, size, true, ask, fileKind);
    default:
      if (fileKind) *fileKind = kFileKindBmp;
      LoadFails(NoPageFileReason(data, size));
      return nullptr;
  }
}

ImageSet* ImageSetLoad(const char* path, uint16_t* fileKind) {
  BeginLoad();
  QByteArray bytes;
  if (!ReadFileForLoad(path, &bytes)) return nullptr;
  return ImageSetLoadMemory(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()),
                            fileKind);
}

namespace {

// A page the TIFF reader leaves alone for its kind, not for damage.
bool TiffPageOfUnreadKind(TIFF* tif) {
  uint16_t bps = 1, spp = 1;
  if (!TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps)) bps = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  return (bps != 1 && bps != 8) || spp < 1 || spp > 4 || (bps == 1 && spp != 1) || TIFFIsTiled(tif);
}

}  // namespace

int ImageFileDiagnose(const char* path) {
  if (!path || !QFile(FromPath(path)).open(QIODevice::ReadOnly)) return kImageFileCannotOpen;
  QByteArray bytes;
  if (!ReadWholeFile(path, &bytes) || bytes.isEmpty()) return kImageFileDamaged;
  if (KindOfBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())) ==
      PageFileKind::kOther)
    return kImageFileNoPageFile;
  if (bytes.size() < 8) return kImageFileDamaged;
  if (bytes.startsWith("BM")) {
    // As the reader finds it: compressed only when refused for that (a file cut short is
    // damaged, whatever its compression), and of a kind not read when its headers are sound.
    BmpHeaders b;
    const std::string reason =
        CheckBmpHeaders(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()), b);
    if (b.compressed) return kImageFileCompressedBmpKind;
    return reason.empty() ? kImageFileUnsupportedKind : kImageFileDamaged;
  }
  if (!bytes.startsWith(QByteArray("II*\0", 4)) && !bytes.startsWith(QByteArray("MM\0*", 4))) return kImageFileDamaged;
  TiffFile* file = TiffFileOpenMemory(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
  if (!file) return kImageFileDamaged;
  int fault = kImageFileDamaged;
  for (int page = 0; page < 4096; ++page) {
    TIFF* tif = TiffGetHandle(file);
    if (TiffPageOfUnreadKind(tif)) {
      fault = kImageFileUnsupportedKind;
      break;
    }
    uint32_t width = 0, height = 0;
    uint16_t bps = 1, spp = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    if (width > 0 && height > 0 && !ImageSizeAcceptable(width, height, bps * spp)) {
      fault = kImageFileTooLarge;
      break;
    }
    if (NextTIFFImage(file) != 1) break;
  }
  TiffFileClose(file);
  return fault;
}

ImageSet* ImageSetLoadTiff(const char* path, int ask) {
  BeginLoad();
  TiffFile* file = TiffFileOpenRead(path);
  if (!file) {
    EndFailedLoad("it cannot be opened as a TIFF file");
    return nullptr;
  }
  ImageSet* set = LoadAllTiffPages(file, true, ask, nullptr);
  TiffFileClose(file);
  return set;
}

ImageSet* ImageSetLoadConverted(const char* path, int ask, uint16_t* fileKind) {
  BeginLoad();
  QByteArray bytes;
  if (!ReadFileForLoad(path, &bytes)) return nullptr;
  return ImageSetLoadConvertedMemory(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                     static_cast<size_t>(bytes.size()), ask, fileKind);
}

int ImageSetSave(const char* path, const ImageSet* set, int saveCode) {
  if (saveCode == kSaveBmp) return ImageSaveBmp(path, set);
  const int compression = CompressionOfSaveCode(saveCode);
  if (compression < 0) return kImageUnsupported;
  if (!path || !set) return kImageUnsupported;
  return WriteSet(path, set->pages, set->count, compression);
}

int ImageSaveArray(const char* path, ImageBuffer* const* images, int count, int saveCode) {
  if (!path || !images) return kImageUnsupported;
  ImageSet* set = ImageSetNew();
  if (!set) return kImageNoMemory;
  for (int i = 0; i < count; ++i) {
    ImageBuffer* copy = ImageNew();
    if (!copy || ImageCopy(copy, images[i]) != 0) {
      ImageFree(copy);
      ImageSetFree(set);
      return kImageNoMemory;
    }
    if (!AddOwnedPage(set, copy)) {  // frees the copy
      ImageSetFree(set);
      return kImageNoMemory;
    }
  }
  int rc = ImageSetSave(path, set, saveCode);
  ImageSetFree(set);
  return rc;
}

int ImageSaveTiff(const char* path, const ImageBuffer* image, int code) {
  const int type = ImageGetType(image);
  if (type != kImageBilevel && type != kImageGrey) return kImageUnsupported;
  const int compression = code == 40 ? COMPRESSION_NONE : COMPRESSION_CCITTFAX4;
  TiffFile* file = TiffFileCreate(path);
  if (!file) return kImageTiffCreateFailed;
  if (TiffWritePage(file, image, compression) != 0) {
    TiffFileAbandon(file);
    return kImageUnsupported;
  }
  return TiffFileClose(file) == 0 ? kImageOk : kImageTiffCreateFailed;
}

int ImageFileCountPages(const char* path, int* count) {
  if (!count) return kImageNoMemory;
  *count = 0;
  uint16_t kind = 0;
  ImageSet* set = ImageSetLoadConverted(path, 0, &kind);
  if (!set) return kind == kFileKindCompressedBmp ? kImageCompressedBmp : kImageNoMemory;
  *count = set->count;
  ImageSetFree(set);
  return kImageOk;
}

}  // namespace cant
