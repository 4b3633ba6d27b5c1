/*
 * Holds one queue entry and, on demand, turns its page of an image file into the packed 1-bit
 * picture that recognition reads. PrepareImages loads the page through LoadStoredPage, thresholds
 * it where needed, checks its layout and flips its polarity; the members are filled after that, so
 * a failed attempt leaves the item without images. Bilevel and Rotate then work on that buffer
 * until ReleaseImages frees it.
 */
#include "view/RecogItem.h"

#include <algorithm>
#include <memory>

#include "image/ImageFile.h"
#include "image/ImageLib.h"
#include "image/ImageProc.h"
#include "recog/driver/PagePreparation.h"
#include "recog/driver/RecogBitmap.h"

namespace cant::view {

namespace {
constexpr int kMostPixelsASide = 32767;
}  // namespace

CRecogItem::CRecogItem(std::string path, unsigned pageNumber) : path_(std::move(path)), pageNumber_(pageNumber) {}

std::unique_ptr<CRecogItem> CRecogItem::MakeScorePart(std::string name) {
  auto item = std::make_unique<CRecogItem>(std::move(name), 0);
  item->members_ = std::make_unique<CRecogList>();
  return item;
}

CRecogItem::~CRecogItem() { ReleaseImages(); }

cant::ImageBuffer* CRecogItem::LoadStoredPage(const std::string& path, unsigned pageNumber) {
  // Pages count from 1 here and from 0 in the image set; page 0, which score parts carry, gives
  // null.
  if (pageNumber < 1 || path.empty()) return nullptr;
  uint16_t kind = 0;
  std::unique_ptr<cant::ImageSet, void (*)(cant::ImageSet*)> set(cant::ImageSetLoadConverted(path.c_str(), 0, &kind),
                                                                 cant::ImageSetFree);
  if (!set || int(pageNumber) > cant::ImageSetGetCount(set.get())) return nullptr;
  const cant::ImageBuffer* page = cant::ImageSetGetPage(set.get(), int(pageNumber) - 1);
  if (!page) return nullptr;
  // The page belongs to the set, which is freed on return, so the caller gets a copy.
  return cant::ImageCopyRect(page, 0, 0, cant::ImageGetWidth(page), cant::ImageGetHeight(page));
}

bool CRecogItem::PrepareImages() {
  if (HasImages()) return true;
  if (IsScorePart()) return false;
  cant::ImageBuffer* image = LoadStoredPage(path_, pageNumber_);
  if (!image) return false;
  if (cant::ImageGetType(image) != cant::kImageBilevel &&
      cant::ImageConvertToBilevel(image, cant::ComputeAutoThreshold(image)) != 0) {
    cant::ImageFree(image);
    return false;
  }
  const int width = cant::ImageGetWidth(image), height = cant::ImageGetHeight(image);
  const int stride = cant::recog::PackedStride(width);
  // Bilevel and Rotate assume packed rows, so a buffer with another stride is refused here.
  if (cant::ImageGetType(image) != cant::kImageBilevel || width <= 0 || height <= 0 || width > kMostPixelsASide ||
      height > kMostPixelsASide || cant::ImageGetStride(image) != stride || !cant::ImageGetBits(image)) {
    cant::ImageFree(image);
    return false;
  }
  // Recognition's polarity: a set bit is paper, and so is the row padding.
  cant::recog::MakePaperSetBits(cant::ImageGetBits(image), width, height, stride);
  // The mean of both axes, so 200 by 100 gives 150; a file without a resolution counts as 300.
  int dpi = (cant::ImageGetXDpi(image) + cant::ImageGetYDpi(image)) / 2;
  if (dpi <= 0) dpi = 300;
  xPels_ = yPels_ = dpi * cant::recog::kStoredResolutionFactor;
  image_ = image;
  width_ = width;
  height_ = height;
  greyInverted = true;  // there is no grey image to invert
  return true;
}

cant::recog::RecogBitmapView CRecogItem::Bilevel() const {
  if (!image_) return {};
  return {cant::ImageGetBits(image_), width_, height_, cant::recog::PackedStride(width_), xPels_, yPels_};
}

void CRecogItem::SetStoredResolution(int32_t xPelsPerMeter, int32_t yPelsPerMeter) {
  xPels_ = xPelsPerMeter;
  yPels_ = yPelsPerMeter;
}

bool CRecogItem::Rotate(double degrees) {
  if (!image_) return false;
  cant::PackedBilevelShearRotate(cant::ImageGetBits(image_), width_, height_, xPels_, yPels_, degrees);
  greyInverted = true;
  return true;
}

void CRecogItem::ReleaseImages() {
  if (image_) cant::ImageFree(image_);
  // HasImages tests this pointer and the destructor releases again, so it must not keep the freed
  // address.
  image_ = nullptr;
}

}  // namespace cant::view
