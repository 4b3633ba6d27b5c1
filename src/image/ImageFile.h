#pragma once
// Image files of the image library: BMP reading and writing, TIFF pages over libtiff, and the
// set-level loads and saves the rest of the program calls. Pages come back in the library's
// convention (1-bit: set = black; 8-bit: 0 = black). Every save writes a temporary file in the
// target's folder and renames it over the target only when complete.
#include <cstddef>
#include <cstdint>

#include "image/ImageLib.h"

typedef struct tiff TIFF;

namespace cant {

// File-kind codes reported by the loads (otherwise the TIFF Compression of the first page).
constexpr uint16_t kFileKindBmp = 1024;
constexpr uint16_t kFileKindCompressedBmp = 1025;
// ImageFileCountPages' result for a compressed BMP.
constexpr int kImageCompressedBmp = -2040;

// Save codes of ImageSetSave.
constexpr int kSaveTiffNone = 1;        // also 40
constexpr int kSaveTiffG4 = 4;          // also 262184
constexpr int kSaveTiffLzw = 5;         // also 524328
constexpr int kSaveTiffPackBits = 32773;  // also 65576
constexpr int kSaveBmp = 1024;

// ---- BMP ----
ImageSet* ImageLoadBmp(const char* path, uint16_t* fileKind);
ImageSet* ImageLoadBmpBilevel(const char* path, uint16_t* fileKind);
int ImageSaveBmp(const char* path, const ImageSet* set);
// The same readers over bytes already in memory.
ImageSet* ImageLoadBmpMemory(const uint8_t* data, size_t size, uint16_t* fileKind);

// ---- TIFF pages ----
struct TiffFile;
TiffFile* TiffFileOpenRead(const char* path);
TiffFile* TiffFileOpenMemory(const uint8_t* data, size_t size);
TiffFile* TiffFileCreate(const char* path);
// Reads the current directory as one page into an empty record; 0 or -4.
int LoadTiff(TiffFile* file, ImageBuffer* page);
// 1 when another page follows (and is now current), 0 at the end, -4 on a file being written.
int NextTIFFImage(TiffFile* file);
// Writes the tags and rows of one page (1-bit or 8-bit grey); 0 or -4.
int CompressTIFF(const ImageBuffer* page, TIFF* tif, int compression);
int TiffWritePage(TiffFile* file, const ImageBuffer* page, int compression);
int TiffWritePageG4(TiffFile* file, const ImageBuffer* page);
int TiffWritePageNone(TiffFile* file, const ImageBuffer* page);
int TiffWritePageLzw(TiffFile* file, const ImageBuffer* page);
int TiffWritePagePackBits(TiffFile* file, const ImageBuffer* page);
void TiffGetCompression(TiffFile* file, uint16_t* compression);
TIFF* TiffGetHandle(TiffFile* file);
// For a file being written: 0 when the file is complete and in place, else -5. Always frees
// the handle. For a file being read: closes it and returns 0.
int TiffFileClose(TiffFile* file);
// Closes a file being written without putting it in place (whatever was there stays).
void TiffFileAbandon(TiffFile* file);

// ---- sets and single images ----
ImageSet* ImageSetLoad(const char* path, uint16_t* fileKind);
ImageSet* ImageSetLoadTiff(const char* path, int ask);
ImageSet* ImageSetLoadConverted(const char* path, int ask, uint16_t* fileKind);
// The same loads over bytes in memory (the fuzz targets use them).
ImageSet* ImageSetLoadMemory(const uint8_t* data, size_t size, uint16_t* fileKind);
ImageSet* ImageSetLoadConvertedMemory(const uint8_t* data, size_t size, int ask, uint16_t* fileKind);
int ImageSetSave(const char* path, const ImageSet* set, int saveCode);
int ImageSaveArray(const char* path, ImageBuffer* const* images, int count, int saveCode);
int ImageSaveTiff(const char* path, const ImageBuffer* image, int code);
int ImageFileCountPages(const char* path, int* count);

// Why a file's pages could not be loaded, for the message that tells the user.
enum ImageFileFault : int {
  kImageFileReadable = 0,        // nothing wrong found in its headers
  kImageFileCannotOpen = 1,      // the file cannot be opened for reading
  kImageFileDamaged = 2,         // empty, truncated, or broken inside
  kImageFileUnsupportedKind = 3,  // a well-formed page of a depth or layout the library does not read
  kImageFileCompressedBmpKind = 4,
  kImageFileTooLarge = 5,        // a page beyond kImageMaxDimension a side or the byte limit
  kImageFileNoPageFile = 6,      // not empty, and neither a TIFF nor a BMP file
};
// Looks at the headers of every page; called after a load failed.
int ImageFileDiagnose(const char* path);

// The threshold question of a converting load with `ask` set: given the automatic threshold,
// returns the one to use. The threshold dialog installs it; without one the automatic
// threshold is used.
using ImageThresholdAsker = int (*)(int threshold);
ImageThresholdAsker ImageSetThresholdAsker(ImageThresholdAsker asker);

// Text of the last libtiff error met by the calling thread (empty when none).
const char* ImageLastTiffError();

// Why the last load of a page-image file (the BMP, TIFF and set loads above) on the calling
// thread gave nothing, in words that do not name the file: the BMP reader's reason, libtiff's
// message, or what the file is when it is neither a TIFF nor a BMP file. Bytes of the file
// never reach it unescaped. Empty after a load that succeeded.
const char* ImageLastLoadError();

}  // namespace cant
