#pragma once
// CGear: holder of one page image with its zoom, display and source rectangles and a reduced
// 1-bit copy for drawing below 100 %; and the held-slot functions that work on a pointer to an
// ImageBuffer pointer.
//
// Bit convention of held images: a 1-bit image held here has the majority of its pixels SET,
// so on a page of music the paper is set and the ink clear (recognition reads clear bits as
// black). Loading, HeldNewFromDib and ConvertHeldImageToBilevel normalise to that; saving
// inverts around the write so files keep the library's convention (set = black).
#include <cstddef>
#include <cstdint>

#include "base/Geometry.h"
#include "base/WinTypes.h"
#include "image/ImageLib.h"

class QPainter;

namespace cant {

// Load failures of CGear::LoadImageFile.
constexpr int kGearNoSuchPage = -2006;
constexpr int kGearNoImage = -2010;

constexpr DWORD kSrcCopy = 0xCC0020;

// The scan frame (left, top, right, bottom in the scanner's units; -1 = no frame), kept for
// the whole process by the scan driver and reset by every CGear constructor.
double* GearScanFrame();

class CGear {
 public:
  CGear();
  virtual ~CGear();
  CGear(const CGear&) = delete;
  CGear& operator=(const CGear&) = delete;

  int FreeImages();
  int SetImage(ImageBuffer* const* sourceSlot);
  int Assign(const CGear& other);
  // page counts from 1; `ask` lets the user confirm thresholds of grey pages.
  int LoadImageFile(const char* path, int page, int ask);
  // Returns 0, -1 without image or path, or the save's error code; the held pixels are
  // unchanged afterwards in every case.
  int SaveImageFile(const char* path, int saveCode, int append);
  int GetImageInfo(int* width, int* height, int* bitsPerPixel);
  int GetImageFormat(int* widthHeight);
  BITMAPINFOHEADER* GetDibHeader() const;
  uint8_t* GetBits() const;
  bool IsBilevel() const;
  int SetColors(int mode, int64_t backColor, int64_t foreColor);
  int SetWindow(void* window);
  int GetDisplayRect(CRect* out) const;
  int SetDisplayRect(const CRect* rect, int dx, int dy);
  int SetZoom(int zoomPercent);
  // Fits the image into a client area of the given size (the owner's window).
  int FitToWindow(CSize clientSize, CRect* outRect, int* outZoom);
  void UpdateDisplayRects();
  void NormalizeImage();
  void RebuildDisplayImage();
  int Rotate(double degrees, int flag);
  // Draws into a painter whose logical coordinates are the owner's device units; `zoom` -1
  // scales by the display rectangle. -1 without image.
  int Draw(QPainter* painter, int zoom, int clamp);

  int status = 0;
  int zoom = 100;
  ImageBuffer* image = nullptr;
  ImageBuffer* displayImage = nullptr;
  ImageBuffer** imageSlot = &image;
  COLORREF foreColor = 0;
  COLORREF backColor = 0;
  DWORD colorMode = 0;
  CRect displayRect;
  CRect sourceRect;
  void* window = nullptr;
  DWORD rasterOp = kSrcCopy;
};

void OffsetRectBy(CRect* rect, int dx, int dy);

// ---- held-image slots (-1 when the slot or its image is null) ----
using HeldSlot = ImageBuffer**;
// With a packed DIB (header, palette, pixels; `dibSize` bytes) the image is built from it,
// else a width x height 1-bit image; then normalised.
int HeldNewFromDib(int height, int width, const uint8_t* packedDib, size_t dibSize, HeldSlot* outSlot);
int HeldFree(HeldSlot* slot);
bool HeldHasImage(HeldSlot slot);
bool HeldIsUniform(HeldSlot slot);
int HeldGetHeader(HeldSlot slot, BITMAPINFOHEADER** header);
int HeldGetBits(HeldSlot slot, uint8_t** bits);
int HeldGetResolution(HeldSlot slot, int32_t* xNum, int32_t* xDen, int32_t* yNum, int32_t* yDen, int* unit);
int HeldSetResolution(HeldSlot slot, int32_t xNum, int32_t xDen, int32_t yNum, int32_t yDen, int unit);
double DpiToPelsPerMeter(double dpi);
int HeldConvertToGrey(HeldSlot slot);
int InvertHeldImage(HeldSlot slot);
int ConvertHeldImageToBilevel(HeldSlot slot, int threshold);
int RotateHeldImage(HeldSlot slot, double degrees, int flag);
void NormalizeHeldBilevel(HeldSlot slot, const ImageBuffer* const* sourceSlot);

}  // namespace cant
