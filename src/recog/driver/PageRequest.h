#pragma once
// One page on its way from the recognition queue to the page driver, and the page item
// (the queue entry holding the page's images) as recognition sees it.
#include <cstdint>
#include <string>

#include "recog/driver/RecogBitmap.h"

namespace cant::recog {

// A queue entry's page images: the 1-bit working image and the 8-bit grey image, held by
// the image library. The job layer implements it over its image holders.
class IRecogPageItem {
 public:
  virtual ~IRecogPageItem() = default;
  virtual bool HasImages() const = 0;
  // Loads the page into both images; false when the page cannot be loaded.
  virtual bool PrepareImages() = 0;
  virtual RecogBitmapView Bilevel() const = 0;
  virtual RecogGreyView Grey() const = 0;
  // Writes the resolution fields (dpi x 39) of both images' headers.
  virtual void SetStoredResolution(int32_t xPelsPerMeter, int32_t yPelsPerMeter) = 0;
  // Rotates the bilevel image, then the grey image, by `degrees` (size unchanged).
  virtual bool Rotate(double degrees) = 0;
  virtual void ReleaseImages() = 0;
  virtual unsigned PageNumber() const = 0;
  // How much work the page will take, in no particular unit (larger: dearer), known before
  // it is recognised; 0 when not known. Here: the colour changes along every eighth row of
  // the working image when it is at hand. The recognition job starts the dearest pages first.
  virtual uint64_t WorkEstimate() const { return HasImages() ? CountRowTransitions(Bilevel(), kWorkEstimateRowStep) : 0; }
  static constexpr int kWorkEstimateRowStep = 8;

  // True while the grey image holds the inverted polarity recognition works on. The
  // preparation inverts it only when this is false, so a rotated retry sees the same
  // polarity as the first attempt. An item whose PrepareImages or Rotate makes the grey
  // image in that polarity directly sets it itself.
  bool greyInverted = false;
};

struct RecogPageRequest {
  std::string path;
  unsigned pageNumber = 0;
  RecogBitmapView dibHeader;   // the working image (1-bit)
  RecogGreyView greyImage;     // the grey image (inverted by preparation)
  uint16_t paperIndex = 0;     // 0 Letter, 1 A4, 2 Legal, 3 larger
  uint16_t landscape = 0;
  double paperWidth = 0;       // inches
  double paperHeight = 0;
  uint32_t requestKind = 4;
  uint32_t useSymbolOptionA = 1;
  uint32_t useSymbolOptionB = 1;
  uint32_t firstAttempt = 1;   // 0 on the rotated retry
  int skew = 0;                // set by the driver when detection reports a slope on a first attempt
  IRecogPageItem* item = nullptr;
  uint8_t afterSkippedPage = 0;
};

}  // namespace cant::recog
