/*
 * Keeps one page image in memory, fits, zooms, rotates and saves it, and paints it through a
 * QPainter. CGear holds the full image and, for 1-bit pages shown below 100 percent, a reduced
 * copy that Draw prefers. The display rectangle ties them together: zoom and fit calculations set
 * it, RebuildDisplayImage takes its size from it, and Draw places pixels by it, so the rectangle
 * has to be current before the copy is rebuilt. The free functions at the end do the pixel and
 * header work on a slot, a pointer to an image pointer, and CGear hands them its own slot for
 * inversion, rotation and normalisation.
 */
#include "image/Gear.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "image/ImageFile.h"
#include "image/ImageQt.h"
#include "image/ImageProc.h"

namespace cant {
namespace {

// One frame for the whole program, not one per CGear. GearScanFrame hands out the array itself, so
// callers can write to it, and -1 in all four places is the state before anything is stored.
double g_scanFrame[4] = {-1.0, -1.0, -1.0, -1.0};

// A buffer can exist without pixels, so both the pointer and its dib are tested.
bool HasImage(const ImageBuffer* image) { return image && image->dib; }

// Raster operations without a case here, plain copying among them, fall back to overwriting the
// target.
QPainter::CompositionMode ModeOfRasterOp(DWORD op) {
  switch (op) {
    case 0x8800C6: return QPainter::RasterOp_SourceAndDestination;  // SRCAND
    case 0xEE0086: return QPainter::RasterOp_SourceOrDestination;   // SRCPAINT
    case 0x660046: return QPainter::RasterOp_SourceXorDestination;  // SRCINVERT
    case 0x330008: return QPainter::RasterOp_NotSource;             // NOTSRCCOPY
    default: return QPainter::CompositionMode_Source;
  }
}

}  // namespace

double* GearScanFrame() { return g_scanFrame; }

void OffsetRectBy(CRect* rect, int dx, int dy) {
  if (rect) rect->OffsetRect(dx, dy);
}

// ---- CGear ----
CGear::CGear() {
  // Constructing any CGear resets the shared frame, also while another CGear is alive.
  for (double& v : g_scanFrame) v = -1.0;
}

CGear::~CGear() {
  ImageFree(image);
  ImageFree(displayImage);
}

int CGear::FreeImages() {
  ImageFree(image);
  ImageFree(displayImage);
  image = displayImage = nullptr;
  return status = 0;
}

// The copy is made before the old images are freed, so a failed copy leaves the held image as it
// was. The source's first two palette entries are then carried over instead of normalising the
// polarity. The reduced copy is gone afterwards, and Draw makes a new one when it needs it.
int CGear::SetImage(ImageBuffer* const* sourceSlot) {
  if (!sourceSlot || !HasImage(*sourceSlot)) return status = -1;
  const ImageBuffer* source = *sourceSlot;
  ImageBuffer* copy = ImageCopyRect(source, 0, 0, ImageGetWidth(source), ImageGetHeight(source));
  if (!copy) return status = -1;
  FreeImages();
  image = copy;
  NormalizeHeldBilevel(imageSlot, sourceSlot);
  return status = 0;
}

int CGear::Assign(const CGear& other) {
  if (SetImage(other.imageSlot) != 0) return status;
  zoom = other.zoom;
  displayRect = other.displayRect;
  sourceRect = other.sourceRect;
  return status = 0;
}

// Pages count from 1 here and from 0 in the set. A path that cannot be opened leaves the current
// image alone, but every failure after that point leaves the object empty, because the old images
// are freed before loading.
int CGear::LoadImageFile(const char* path, int page, int ask) {
  {
    // The inner block closes the probe before the loader opens the same path.
    QFile probe(QString::fromUtf8(path ? path : ""));
    if (!path || !probe.open(QIODevice::ReadOnly)) return status = -1;
  }
  FreeImages();
  uint16_t kind = 0;
  ImageSet* set = ImageSetLoadConverted(path, ask, &kind);
  if (!set) return status = kGearNoImage;
  if (page < 1 || page > ImageSetGetCount(set)) {
    ImageSetFree(set);
    return status = kGearNoSuchPage;
  }
  const ImageBuffer* p = ImageSetGetPage(set, page - 1);
  // The page belongs to the set, which is freed next, so a copy is kept.
  image = ImageCopyRect(p, 0, 0, ImageGetWidth(p), ImageGetHeight(p));
  ImageSetFree(set);
  if (!image) return status = -1;
  NormalizeImage();
  RebuildDisplayImage();
  return status = 0;
}

// The held pixels are inverted for writing and inverted back on both paths, so the image in memory
// ends unchanged even when saving fails. With append above 0 the page is added to the TIFF already
// at the path; if that cannot be loaded, a new file with this one page is written.
int CGear::SaveImageFile(const char* path, int saveCode, int append) {
  if (!HasImage(image) || !path) return status = -1;
  InvertHeldImage(imageSlot);
  int rc = -1;
  ImageSet* existing = append > 0 ? ImageSetLoadTiff(path, 0) : nullptr;
  if (existing) {
    ImageBuffer* copy = ImageNew();
    if (copy && ImageCopy(copy, image) == 0 && ImageSetAddPage(existing, copy) == 0) {
      std::free(copy);
      rc = ImageSetSave(path, existing, saveCode);
    } else {
      ImageFree(copy);
    }
    ImageSetFree(existing);
  } else {
    rc = ImageSaveTiff(path, image, saveCode);
  }
  InvertHeldImage(imageSlot);
  return status = rc;
}

int CGear::GetImageInfo(int* width, int* height, int* bitsPerPixel) {
  if (!HasImage(image)) return status = -1;
  if (width) *width = ImageGetWidth(image);
  if (height) *height = ImageGetHeight(image);
  if (bitsPerPixel) *bitsPerPixel = ImageGetBitCount(image);
  return status = 0;
}

int CGear::GetImageFormat(int* widthHeight) {
  if (widthHeight) {
    widthHeight[0] = ImageGetWidth(image);
    widthHeight[1] = ImageGetHeight(image);
  }
  return ImageGetBitCount(image);
}

BITMAPINFOHEADER* CGear::GetDibHeader() const { return ImageGetHeader(image); }
uint8_t* CGear::GetBits() const { return ImageGetBits(image); }

bool CGear::IsBilevel() const {
  return HasImage(image) && ImageGetBitCount(image) < 2 && ImageGetHeader(image)->biCompression == 0;
}

// The colours come in as 64-bit values so that -1, meaning the default of black on white, stays
// distinct from every 32-bit colour.
int CGear::SetColors(int mode, int64_t back, int64_t fore) {
  if (!HasImage(image)) return status = -1;
  foreColor = fore == -1 ? 0 : static_cast<COLORREF>(fore);
  backColor = back == -1 ? 0xFFFFFF : static_cast<COLORREF>(back);
  colorMode = static_cast<DWORD>(mode);
  return status = 0;
}

int CGear::SetWindow(void* w) {
  window = w;
  return status = 0;
}

// Being const, this reports failure only through its return value and leaves status untouched.
int CGear::GetDisplayRect(CRect* out) const {
  if (!HasImage(image) || !out) return -1;
  *out = displayRect;
  return 0;
}

int CGear::SetDisplayRect(const CRect* rect, int dx, int dy) {
  if (!rect || rect->IsRectEmpty() || !HasImage(image)) return status = -1;
  displayRect = *rect;
  displayRect.OffsetRect(dx, dy);
  // Zoom follows the width alone: a rectangle 500 wide over an image 1000 wide gives 50, whatever
  // its height. The 64-bit product avoids overflow.
  zoom = static_cast<int>(static_cast<int64_t>(displayRect.Width()) * 100 / ImageGetWidth(image));
  return status = 0;
}

int CGear::SetZoom(int zoomPercent) {
  if (!HasImage(image)) return status = -1;
  // The shortcut needs a reduced copy to exist, so at 100 percent and above the rectangles are
  // recalculated on every call.
  if (zoomPercent == zoom && displayImage) return status = 0;
  zoom = zoomPercent;
  UpdateDisplayRects();
  RebuildDisplayImage();
  return status = 0;
}

// Scales the image to the largest size that fits the client area and centres it along the other
// axis. An image of 1000 by 500 in a client of 800 by 600 is limited by width: the factor is 0.8,
// the rectangle 800 by 400 moved down 100, the zoom 80.
int CGear::FitToWindow(CSize client, CRect* outRect, int* outZoom) {
  const int W = client.cx, H = client.cy;
  const int w = ImageGetWidth(image), h = ImageGetHeight(image);
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return status = -1;
  const bool byHeight = static_cast<double>(w) / h < static_cast<double>(W) / H;
  double m;
  int ox = 0, oy = 0;
  if (byHeight) {
    m = static_cast<double>(H) / h;
    ox = static_cast<int>(W - w * m) / 2;
  } else {
    m = static_cast<double>(W) / w;
    oy = static_cast<int>(H - h * m) / 2;
  }
  displayRect = CRect(0, 0, static_cast<int>(w * m), static_cast<int>(h * m));
  displayRect.OffsetRect(ox, oy);
  if (outRect) *outRect = displayRect;
  zoom = byHeight ? displayRect.Height() * 100 / h : displayRect.Width() * 100 / w;
  // Rounds the truncated percentage by its next digit, upwards from 6: a factor of 0.3567 gives 35
  // and then 36, while 0.355 would not be raised.
  if (static_cast<int64_t>(m * 1000) % 10 > 5) ++zoom;
  if (outZoom) *outZoom = zoom;
  RebuildDisplayImage();
  return status = 0;
}

// The top left corners stay put and only the far edges move. Sizes truncate: 2480 pixels at 33
// percent become 818.
void CGear::UpdateDisplayRects() {
  const int w = ImageGetWidth(image), h = ImageGetHeight(image);
  sourceRect.right = sourceRect.left + w;
  sourceRect.bottom = sourceRect.top + h;
  displayRect.right = displayRect.left + static_cast<int>(static_cast<int64_t>(w) * zoom / 100);
  displayRect.bottom = displayRect.top + static_cast<int>(static_cast<int64_t>(h) * zoom / 100);
}

void CGear::NormalizeImage() {
  NormalizeHeldBilevel(imageSlot, nullptr);
  UpdateDisplayRects();
}

// Leaves no reduced copy at 100 percent and above, for images that are not 1-bit, or when the
// rectangle is under a pixel in either direction. Draw then scales the full image itself.
void CGear::RebuildDisplayImage() {
  ImageFree(displayImage);
  displayImage = nullptr;
  if (zoom >= 100 || !HasImage(image) || ImageGetBitCount(image) != 1) return;
  const int w = displayRect.Width(), h = displayRect.Height();
  if (w < 1 || h < 1) return;
  displayImage = ImageScaleBilevel(image, w, h, 20);
}

int CGear::Rotate(double degrees, int flag) {
  if (!HasImage(image)) return status = -1;
  const bool paletted = ImageGetBitCount(image) <= 8;
  RGBQUAD keep[2] = {};
  // The first two palette entries are saved and put back, so the page keeps its colours whatever
  // the rotation does to the table.
  if (paletted) std::memcpy(keep, ImageGetPalette(image), sizeof keep);
  int rc = RotateHeldImage(imageSlot, degrees, flag);
  if (HasImage(image) && paletted) std::memcpy(ImageGetPalette(image), keep, sizeof keep);
  // Rotation can change the width and height, so the rectangles are refreshed first and the
  // reduced copy is built from them.
  UpdateDisplayRects();
  RebuildDisplayImage();
  return status = rc;
}

// A z of -1 takes each axis's scale from the display rectangle, so the two may differ; any other z
// is a percentage for both axes. The rectangle's corner is the origin in either case. A clip that
// misses the image counts as success.
int CGear::Draw(QPainter* painter, int z, int clamp) {
  if (!HasImage(image) || !painter) return status = -1;
  const int w = ImageGetWidth(image), h = ImageGetHeight(image);
  double sx, sy;
  if (z == -1) {
    sx = static_cast<double>(displayRect.Width()) / w;
    sy = static_cast<double>(displayRect.Height()) / h;
    z = zoom;
  } else {
    sx = sy = z / 100.0;
  }
  if (sx <= 0 || sy <= 0) return status = -1;
  // The part to draw, in display pixels relative to the display rectangle's corner.
  QRect visible;
  if (painter->hasClipping()) {
    visible = painter->clipBoundingRect().toAlignedRect();
  } else if (painter->device()) {
    // Without clipping the whole device is visible, mapped back through the painter's transform
    // into the coordinates that displayRect uses.
    visible = painter->transform().inverted().mapRect(QRect(0, 0, painter->device()->width(), painter->device()->height()));
  }
  QRect whole(0, 0, static_cast<int>(w * sx), static_cast<int>(h * sy));
  QRect clip = visible.isNull() ? whole : visible.translated(-displayRect.left, -displayRect.top).intersected(whole);
  if (clip.isEmpty()) return status = 0;

  if (z < 100 && !displayImage) RebuildDisplayImage();
  // The reduced copy serves only plain copying; other raster operations go through the full image
  // below.
  const bool useDisplay = displayImage && z < 100 && rasterOp == kSrcCopy;
  painter->save();
  if (useDisplay) {
    // Palette changes made to the full image since the copy was built reach the screen this way.
    std::memcpy(ImageGetPalette(displayImage), ImageGetPalette(image), 2 * sizeof(RGBQUAD));
    const int dw = ImageGetWidth(displayImage), dh = ImageGetHeight(displayImage);
    QRect part = clip.intersected(QRect(0, 0, dw, dh));
    if (clamp && part.width() < clip.width()) part.moveLeft(std::max(0, dw - clip.width()));
    if (!part.isEmpty()) {
      painter->setCompositionMode(QPainter::CompositionMode_Source);
      painter->drawImage(QPoint(displayRect.left + part.left(), displayRect.top + part.top()),
                         ImageToQImage(displayImage, part));
    }
    // When the corner lies at or beyond the origin, bands 1000 units deep to the left of and above
    // the page are painted black.
    if (displayRect.left < 1 && displayRect.top < 1) {
      painter->fillRect(QRect(displayRect.left - 1000, displayRect.top, 1000, displayRect.Height() + 1000), Qt::black);
      painter->fillRect(QRect(displayRect.left - 1000, displayRect.top - 1000, displayRect.Width() + 2000, 1000), Qt::black);
    }
  } else {
    // Maps the clip back to whole image pixels, rounding outwards and keeping at least one pixel.
    // At scale 2 a clip from 5 to 8 gives pixels 2 up to but not including 5, drawn at 4 with
    // width 6. Computing the target from those whole pixels keeps partial repaints aligned with
    // each other.
    const int x0 = std::clamp(static_cast<int>(clip.left() / sx), 0, w - 1);
    const int y0 = std::clamp(static_cast<int>(clip.top() / sy), 0, h - 1);
    const int x1 = std::clamp(static_cast<int>(std::ceil((clip.right() + 1) / sx)), x0 + 1, w);
    const int y1 = std::clamp(static_cast<int>(std::ceil((clip.bottom() + 1) / sy)), y0 + 1, h);
    const QRect part(x0, y0, x1 - x0, y1 - y0);
    const QRectF target(displayRect.left + x0 * sx, displayRect.top + y0 * sy, part.width() * sx, part.height() * sy);
    painter->setCompositionMode(ModeOfRasterOp(rasterOp));
    painter->drawImage(target, ImageToQImage(image, part));
  }
  painter->restore();
  return status = 0;
}

// ---- held slots ----
int HeldNewFromDib(int height, int width, const uint8_t* packedDib, size_t dibSize, HeldSlot* outSlot) {
  // The caller owns the slot and gives it back through HeldFree. Height and width, in that order,
  // matter only without a DIB. On failure the caller's slot is null and nothing stays allocated.
  if (!outSlot) return -1;
  *outSlot = nullptr;
  auto* slot = new (std::nothrow) ImageBuffer*(nullptr);
  if (!slot) return -1;
  *slot = packedDib ? ImageNewFromDibHandle(packedDib, dibSize) : ImageCreateBilevel(height, width);
  if (!*slot) {
    delete slot;
    return -1;
  }
  // A blank page starts cleared, so the normalisation below sees defined pixels.
  if (!packedDib) std::memset((*slot)->bits, 0, static_cast<size_t>((*slot)->stride) * static_cast<size_t>(height));
  NormalizeHeldBilevel(slot, nullptr);
  *outSlot = slot;
  return 0;
}

// Frees the image and the slot that pointed to it, then clears the caller's variable, so a second
// call returns -1.
int HeldFree(HeldSlot* slot) {
  if (!slot || !*slot) return -1;
  ImageFree(**slot);
  delete *slot;
  *slot = nullptr;
  return 0;
}

bool HeldHasImage(HeldSlot slot) { return slot && HasImage(*slot); }
bool HeldIsUniform(HeldSlot slot) { return HeldHasImage(slot) && ImageIsUniform(*slot); }

int HeldGetHeader(HeldSlot slot, BITMAPINFOHEADER** header) {
  if (!HeldHasImage(slot) || !header) return -1;
  *header = ImageGetHeader(*slot);
  return 0;
}

int HeldGetBits(HeldSlot slot, uint8_t** bits) {
  if (!HeldHasImage(slot) || !bits) return -1;
  *bits = ImageGetBits(*slot);
  return 0;
}

int HeldGetResolution(HeldSlot slot, int32_t* xNum, int32_t* xDen, int32_t* yNum, int32_t* yDen, int* unit) {
  if (!HeldHasImage(slot)) return -1;
  const BITMAPINFOHEADER* h = ImageGetHeader(*slot);
  if (xNum) *xNum = h->biXPelsPerMeter;
  if (xDen) *xDen = 1;
  if (yNum) *yNum = h->biYPelsPerMeter;
  if (yDen) *yDen = 1;
  // Unit 2 means per metre here, the form the header stores, so these values can go straight back
  // into HeldSetResolution.
  if (unit) *unit = 2;
  return 0;
}

double DpiToPelsPerMeter(double dpi) { return dpi / 0.0254; }

int HeldSetResolution(HeldSlot slot, int32_t xNum, int32_t xDen, int32_t yNum, int32_t yDen, int unit) {
  if (!HeldHasImage(slot)) return -1;
  if (xDen == 0 || yDen == 0) return -1;
  BITMAPINFOHEADER* h = ImageGetHeader(*slot);
  // The fraction is divided as integers before conversion, so 3001/10 counts as 300.
  const int64_t x = static_cast<int64_t>(xNum) / xDen, y = static_cast<int64_t>(yNum) / yDen;
  if (unit == 2) {
    h->biXPelsPerMeter = static_cast<int32_t>(x);
    h->biYPelsPerMeter = static_cast<int32_t>(y);
  } else if (unit == 3) {
    h->biXPelsPerMeter = static_cast<int32_t>(DpiToPelsPerMeter(static_cast<double>(x)));
    h->biYPelsPerMeter = static_cast<int32_t>(DpiToPelsPerMeter(static_cast<double>(y)));
  }
  return 0;
}

int HeldConvertToGrey(HeldSlot slot) {
  if (!HeldHasImage(slot)) return -1;
  return ImageConvertToGrey(*slot) == 0 ? 0 : -1;
}

int InvertHeldImage(HeldSlot slot) {
  if (!HeldHasImage(slot)) return -1;
  ImageInvert(*slot);
  return 0;
}

int ConvertHeldImageToBilevel(HeldSlot slot, int threshold) {
  if (!HeldHasImage(slot)) return -1;
  const bool wasBilevel = ImageGetBitCount(*slot) == 1;
  if (ImageConvertToBilevel(*slot, threshold) != 0) return -1;
  // An image that was already 1-bit keeps its palette and polarity.
  if (!wasBilevel) NormalizeHeldBilevel(slot, nullptr);
  return 0;
}

int RotateHeldImage(HeldSlot slot, double degrees, int flag) {
  if (!HeldHasImage(slot) || !std::isfinite(degrees)) return -1;
  if (flag) {
    ImageInvert(*slot);
    // This path drops the fraction and turns the other way round the circle: 450.7 becomes 90 and
    // is passed on as 270. The shear path below uses the angle as given.
    const double whole = std::trunc(std::fmod(degrees, 360.0));
    int rc = ImageRotateInPlace(*slot, 360 - whole);
    // Undoes the first inversion before the result is looked at, so a failed rotation does not
    // leave the pixels inverted.
    ImageInvert(*slot);
    return rc == 0 ? 0 : -1;
  }
  DibShearRotate(ImageGetHeader(*slot), ImageGetBits(*slot), degrees);
  return 0;
}

// With a usable source, only its first two palette entries are copied and the pixels stay as they
// are. Without one, a 1-bit image is brought to a fixed form, with index 0 white and index 1
// black.
void NormalizeHeldBilevel(HeldSlot slot, const ImageBuffer* const* sourceSlot) {
  if (!HeldHasImage(slot)) return;
  ImageBuffer* image = *slot;
  // Images deeper than 8 bits have no colour table to write to.
  if (ImageGetBitCount(image) > 8) return;
  RGBQUAD* pal = ImageGetPalette(image);
  if (sourceSlot && HasImage(*sourceSlot)) {
    if (ImageGetBitCount(*sourceSlot) <= 8) std::memcpy(pal, ImageGetPalette(*sourceSlot), 2 * sizeof(RGBQUAD));
    return;
  }
  if (ImageGetBitCount(image) != 1) return;
  // The inversion comes before the palette is overwritten, so the ratio is measured with the
  // image's own colours still in place.
  if (ImageBlackRatio(image) < 0.5) ImageInvert(image);
  pal[0] = {255, 255, 255, 0};
  pal[1] = {0, 0, 0, 0};
}

}  // namespace cant
