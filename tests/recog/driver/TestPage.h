/*
 * Gives tests a page to draw on in top-down pixel coordinates and hands the same bits to
 * recognition as a bitmap view or a page format. Drawing flips the row and picks the bit, highest
 * bit leftmost, so tests need not know the storage order.
 */
#pragma once
// Small 1-bit pages for the recognition tests: drawn top-down, stored as the bottom-up
// packed bitmap recognition reads (set bit = paper, clear bit = ink).
#include <cstdint>
#include <vector>

#include "recog/driver/RecogBitmap.h"

namespace cant::recog::test {

class TestPage {
 public:
  TestPage(int width, int height, int dpi = 300)
      : width_(width), height_(height), stride_(PackedStride(width)),
        bits_(static_cast<size_t>(stride_) * height, 0xFF), dpi_(dpi) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return stride_; }
  std::vector<uint8_t>& Bits() { return bits_; }

  // No bounds check, unlike Ink: x and y must lie on the page.
  void Set(int x, int y, bool ink) {
    uint8_t& b = bits_[static_cast<size_t>(height_ - 1 - y) * stride_ + (x >> 3)];
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
    if (ink) b &= static_cast<uint8_t>(~mask);
    else b |= mask;
  }
  bool Ink(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    return !(bits_[static_cast<size_t>(height_ - 1 - y) * stride_ + (x >> 3)] & (0x80 >> (x & 7)));
  }
  // right and bottom are exclusive: Fill(0, 0, 8, 1) inks eight pixels.
  void Fill(int left, int top, int right, int bottom, bool ink = true) {
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) Set(x, y, ink);
  }
  // Clears (inks) the padding bits past the width of every row.
  void InkPadding() {
    for (int y = 0; y < height_; ++y)
      for (int x = width_; x < stride_ * 8; ++x) {
        uint8_t& b = bits_[static_cast<size_t>(height_ - 1 - y) * stride_ + (x >> 3)];
        b &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
      }
  }

  // The view points into bits_, so the page must outlive it.
  RecogBitmapView View() const {
    RecogBitmapView v;
    v.bits = bits_.data();
    v.width = width_;
    v.height = height_;
    v.stride = stride_;
    // 39 approximates the inches in a metre: 300 dpi becomes 11700.
    v.xPelsPerMeter = v.yPelsPerMeter = dpi_ * 39;
    return v;
  }
  RecogPageFormat Format() const {
    RecogPageFormat f;
    f.width = width_;
    f.height = height_;
    f.stride = stride_;
    f.byteSize = stride_ * height_;
    f.blackIsZero = 1;
    return f;
  }

 private:
  // stride_ must stay declared before bits_, whose initializer uses it for the buffer size.
  int width_, height_, stride_;
  std::vector<uint8_t> bits_;
  int dpi_;
};

}  // namespace cant::recog::test
