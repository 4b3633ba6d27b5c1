/*
 * Turns a queued page item into the request the page driver reads, with images loaded, grey
 * polarity settled, a low resolution replaced and the paper class filled in. PreparePageImage does
 * the whole sequence; PrepareRotatedPage turns the images first and then runs it again. The item's
 * greyInverted flag carries over between the two, so that a grey image already inverted is not
 * flipped back.
 */
#include "recog/driver/PagePreparation.h"

#include <algorithm>
#include <cmath>

namespace cant::recog {

int PageResolutionFromHeader(int32_t xPelsPerMeter, int32_t yPelsPerMeter) {
  // Summed in 64 bits, as two large header fields would overflow 32. Fields of 11700 give 11700 /
  // 39 = 300 dpi.
  const long long h = (static_cast<long long>(xPelsPerMeter) + yPelsPerMeter) >> 1;
  const long long dpi = h / kStoredResolutionFactor;
  // A header without a usable resolution is read as an ordinary scan.
  if (dpi <= 0 || dpi > kMaxPageSide) return 300;
  return static_cast<int>(dpi);
}

RecogResolutionDecision NormalisePageResolution(int32_t xPelsPerMeter, int32_t yPelsPerMeter, int width, int height) {
  const double xdpi = static_cast<double>(xPelsPerMeter) / kStoredResolutionFactor;
  const double ydpi = static_cast<double>(yPelsPerMeter) / kStoredResolutionFactor;
  RecogResolutionDecision d;
  // Rounds to the nearest dpi, where PageResolutionFromHeader cuts off the fraction.
  d.dpi = static_cast<int>((xdpi + ydpi) * 0.5 + 0.5);
  // Without a resolution the width in inches counts as unbounded.
  const bool wide = d.dpi <= 0 || static_cast<double>(width) / d.dpi >= 8.5;
  if (d.dpi < 200 && wide) {
    // A scan of 1700 x 2200 pixels marked 72 dpi gets the smaller of 2200 / 10.5 = 209.5 and 1700
    // / 8 = 212.5, cut to 209.
    d.dpi = static_cast<int>(std::min(height / 10.5, width / 8.0));
    d.normalised = true;
  }
  return d;
}

RecogPaper ClassifyPaper(double maxPageWidth, double maxPageHeight) {
  RecogPaper p;
  p.landscape = maxPageHeight < maxPageWidth ? 1 : 0;
  const double m = std::max(maxPageWidth, maxPageHeight);
  // The longer side decides, so orientation does not matter, and each limit belongs to the smaller
  // class.
  p.paperIndex = m <= 11.0 ? 0 : m <= 11.7 ? 1 : m <= 14.0 ? 2 : 3;
  return p;
}

void InvertGreyImage(const RecogGreyView& grey) {
  if (!grey.pixels || grey.width <= 0 || grey.height <= 0 || grey.stride < grey.width) return;
  for (int y = 0; y < grey.height; ++y) {
    uint8_t* row = grey.pixels + static_cast<size_t>(y) * grey.stride;
    for (int x = 0; x < grey.width; ++x) row[x] = static_cast<uint8_t>(255 - row[x]);
  }
}

bool PreparePageImage(RecogPageRequest& request, double maxPageWidth, double maxPageHeight) {
  IRecogPageItem* item = request.item;
  if (!item) return false;
  if (!item->HasImages()) {
    // Freshly loaded images are in the image library's polarity, unless the item made its
    // grey image in recognition's polarity directly and says so.
    item->greyInverted = false;
    if (!item->PrepareImages()) return false;
  }
  if (!item->greyInverted) {
    InvertGreyImage(item->Grey());
    item->greyInverted = true;
  }
  RecogBitmapView bilevel = item->Bilevel();
  const RecogResolutionDecision d =
      NormalisePageResolution(bilevel.xPelsPerMeter, bilevel.yPelsPerMeter, bilevel.width, bilevel.height);
  if (d.normalised) {
    const int32_t stored = d.dpi * kStoredResolutionFactor;
    item->SetStoredResolution(stored, stored);
    // Fetched again so that the request's header carries the resolution just stored.
    bilevel = item->Bilevel();
  }
  request.dibHeader = bilevel;
  request.greyImage = item->Grey();
  request.pageNumber = item->PageNumber();
  request.paperWidth = maxPageWidth;
  request.paperHeight = maxPageHeight;
  const RecogPaper paper = ClassifyPaper(maxPageWidth, maxPageHeight);
  request.paperIndex = paper.paperIndex;
  request.landscape = paper.landscape;
  return true;
}

bool PrepareRotatedPage(RecogPageRequest& request, double slope, double maxPageWidth, double maxPageHeight) {
  if (!request.item) return false;
  // Zero stands for no slope and could not be divided by. A slope of 100 turns the page by about
  // -0.57 degrees.
  if (slope != 0) {
    const double degrees = -std::atan(1.0 / slope) * 57.29577950560105;
    request.item->Rotate(degrees);
  }
  return PreparePageImage(request, maxPageWidth, maxPageHeight);
}

// Clears the request's item pointer as well, so a second call returns false.
bool ReleasePageImages(RecogPageRequest& request) {
  if (!request.item || !request.item->HasImages()) return false;
  request.item->ReleaseImages();
  request.item->greyInverted = false;
  request.item = nullptr;
  return true;
}

}  // namespace cant::recog
