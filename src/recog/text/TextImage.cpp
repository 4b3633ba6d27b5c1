/*
 * Builds 1-bit images, copies packed rows or single pixels into them and flips or fills them
 * whole; without a positive width and height an image stays empty.
 */
#include "recog/text/TextImage.h"

#include <algorithm>
#include <cstring>

CImage::CImage() = default;

CImage::CImage(int width, int height) {
  if (width <= 0 || height <= 0) return;
  width_ = width;
  height_ = height;
  bits_.assign(static_cast<size_t>(Stride()) * height, 0);
}

CImage::CImage(const CImage& other) = default;
CImage& CImage::operator=(const CImage& other) = default;
CImage::~CImage() = default;

CImage CImage::FromPacked(int width, int height, const uint8_t* bottomUpRows, int stride) {
  CImage img(width, height);
  if (img.Empty() || !bottomUpRows) return img;
  // The two strides may differ, so only the shorter row length is copied and the rest of a longer
  // row keeps its zeros.
  const int n = std::min(stride, img.Stride());
  for (int r = 0; r < height; ++r)
    std::memcpy(img.bits_.data() + static_cast<size_t>(r) * img.Stride(),
                bottomUpRows + static_cast<size_t>(r) * stride, n);
  return img;
}

void CImage::Fill(int value) {
  std::fill(bits_.begin(), bits_.end(), value ? 0xFF : 0x00);
}

void CImage::Invert() {
  // The padding bits past the width flip too; GetPixel does not reach them, but code reading whole
  // row bytes does.
  for (uint8_t& b : bits_) b = static_cast<uint8_t>(~b);
}

void CImage::Paste(int x, int y, const CImage& source) {
  const int i0 = std::max(0, -x), j0 = std::max(0, -y);
  const int i1 = std::min(source.width_, width_ - x), j1 = std::min(source.height_, height_ - y);
  for (int j = j0; j < j1; ++j)
    for (int i = i0; i < i1; ++i) SetPixel(x + i, y + j, source.GetPixel(i, j));
}
