#pragma once
// Preparation of a queued page before the page driver runs: grey polarity, resolution
// normalisation of low-resolution scans, paper class of the queue, the rotated retry.
#include <cstdint>

#include "recog/driver/PageRequest.h"

namespace cant::recog {

// Image headers hold the resolution as dots per inch x 39.
constexpr int kStoredResolutionFactor = 39;

// The resolution the page driver works with: the mean of the two header fields / 39;
// 300 when the header holds none.
int PageResolutionFromHeader(int32_t xPelsPerMeter, int32_t yPelsPerMeter);

struct RecogResolutionDecision {
  int dpi = 0;              // resolution of the page after preparation
  bool normalised = false;  // the header's resolution was replaced
};

// A page below 200 dpi that would be at least 8.5 inches wide at that resolution gets the
// resolution at which it is 8 inches wide or 10.5 inches tall, whichever is smaller.
RecogResolutionDecision NormalisePageResolution(int32_t xPelsPerMeter, int32_t yPelsPerMeter, int width, int height);

struct RecogPaper {
  uint16_t paperIndex = 0;  // 0 Letter, 1 A4, 2 Legal, 3 larger
  uint16_t landscape = 0;
};
RecogPaper ClassifyPaper(double maxPageWidth, double maxPageHeight);

// Inverts an 8-bit grey image in place (the row padding is left alone).
void InvertGreyImage(const RecogGreyView& grey);

// Prepares the request's item for recognition. False when there is no item or its images
// cannot be loaded. `maxPageWidth` / `maxPageHeight` are the queue's largest page, inches.
bool PreparePageImage(RecogPageRequest& request, double maxPageWidth, double maxPageHeight);
// Rotates the item's images by the angle whose cotangent is `slope`, then prepares it again.
bool PrepareRotatedPage(RecogPageRequest& request, double slope, double maxPageWidth, double maxPageHeight);
bool ReleasePageImages(RecogPageRequest& request);

}  // namespace cant::recog
