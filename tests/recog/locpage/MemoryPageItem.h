#pragma once
// A queue entry over a page held in memory (a generated page): both images made on
// PrepareImages, dropped on ReleaseImages. Turning is not offered (generated pages are level).
#include <cmath>
#include <cstdint>
#include <vector>

#include "recog/driver/PagePreparation.h"
#include "recog/driver/PageRequest.h"
#include "support/pages/PageBitmap.h"

namespace cant::recog::test {

class MemoryPageItem : public IRecogPageItem {
 public:
  MemoryPageItem(const pages::PageBitmap& page, int dpi, unsigned number)
      : page_(page), dpi_(dpi), number_(number) {}

  bool HasImages() const override { return loaded_; }
  bool PrepareImages() override {
    const int w = page_.Width(), h = page_.Height();
    if (w <= 0 || h <= 0) return false;
    const int stride = PackedStride(w);
    bits.assign(size_t(stride) * size_t(h), 0xFF);
    grey.assign(size_t((w + 3) & ~3) * size_t(h), 255);
    const int greyStride = (w + 3) & ~3;
    for (int y = 0; y < h; ++y) {
      uint8_t* row = bits.data() + size_t(h - 1 - y) * size_t(stride);
      uint8_t* g = grey.data() + size_t(h - 1 - y) * size_t(greyStride);
      for (int x = 0; x < w; ++x)
        if (page_.Black(x, y)) {
          row[x >> 3] &= uint8_t(~(0x80u >> (x & 7)));
          g[x] = 0;
        }
    }
    pels_ = int32_t(std::lround(dpi_ * double(kStoredResolutionFactor)));
    loaded_ = true;
    ++loads;
    return true;
  }
  RecogBitmapView Bilevel() const override {
    return {bits.data(), page_.Width(), page_.Height(), PackedStride(page_.Width()), pels_, pels_};
  }
  RecogGreyView Grey() const override {
    return {const_cast<uint8_t*>(grey.data()), page_.Width(), page_.Height(), (page_.Width() + 3) & ~3};
  }
  void SetStoredResolution(int32_t x, int32_t) override { pels_ = x; }
  bool Rotate(double) override { return false; }
  void ReleaseImages() override {
    // Keeps the last bits for the tests to look at.
    lastBits = bits;
    bits.clear();
    grey.clear();
    loaded_ = false;
  }
  unsigned PageNumber() const override { return number_; }

  std::vector<uint8_t> bits, grey, lastBits;
  int loads = 0;

 private:
  pages::PageBitmap page_;
  int dpi_;
  unsigned number_;
  int32_t pels_ = 0;
  bool loaded_ = false;
};

}  // namespace cant::recog::test
