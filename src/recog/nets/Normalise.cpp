// Fitting a box of the page to the 29 x 29 net input.
#include "recog/nets/LearnedNet.h"

#define cimg_display 0
#define cimg_verbosity 0
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wshadow"
#include <CImg.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <stdexcept>

namespace duzirir {

namespace {

using Grey = cimg_library::CImg<unsigned char>;

// Column (or row) blocks of the block-mean reduction of n source cells to m destination cells:
// cell k covers [lo[k], hi[k]).
void Blocks(int n, int m, std::vector<int>& lo, std::vector<int>& hi) {
  lo.resize(static_cast<std::size_t>(m));
  hi.resize(static_cast<std::size_t>(m));
  const double step = static_cast<double>(n) / m;
  double acc = 0.0;
  int next = 0;
  for (int k = 0; k < m; ++k) {
    int a = next;
    int b = static_cast<int>(acc + step + 0.5);
    acc += step;
    next = b;
    if (a == n) a = n - 1;
    if (b == n) b = n - 1;
    if (b == a) ++b;
    lo[static_cast<std::size_t>(k)] = a;
    hi[static_cast<std::size_t>(k)] = b;
  }
}

// Each destination pixel is the truncated mean of its block of source pixels. Row blocks start
// at trunc(Y + 0.5) of the accumulated row step, which is the previous block's end before any
// correction, as for the columns.
void ShrinkByBlockMeans(const std::uint8_t* src, int ws, int hs, int newW, int newH, std::uint8_t* dst, int dstStride) {
  std::vector<int> x0, x1, y0, y1;
  Blocks(ws, newW, x0, x1);
  Blocks(hs, newH, y0, y1);
  std::vector<long> colSums(static_cast<std::size_t>(newW));
  for (int r = 0; r < newH; ++r) {
    std::fill(colSums.begin(), colSums.end(), 0L);
    for (int yy = y0[r]; yy < y1[r]; ++yy) {
      const std::uint8_t* row = src + static_cast<std::size_t>(yy) * ws;
      for (int c = 0; c < newW; ++c) {
        long sum = 0;
        for (int xx = x0[c]; xx < x1[c]; ++xx) sum += row[xx];
        colSums[c] += sum;
      }
    }
    for (int c = 0; c < newW; ++c) {
      const long n = static_cast<long>(y1[r] - y0[r]) * (x1[c] - x0[c]);
      dst[r * dstStride + c] = static_cast<std::uint8_t>(colSums[c] / n);
    }
  }
}

}  // namespace

std::vector<std::uint8_t> NormaliseBoxPixels(const Image& page, int x, int y, int width, int height) {
  std::vector<std::uint8_t> canvas(kNetInputCount, 255);
  // An empty box shows nothing; it must not reach the scaling arithmetic.
  if (width <= 0 || height <= 0) return canvas;
  // The crop, channel 0; pixels off the page read 0.
  auto cropInto = [&](std::uint8_t* out, int stride) {
    const int c0 = std::clamp(-x, 0, width), c1 = std::clamp(page.width - x, 0, width);
    for (int r = 0; r < height; ++r) {
      std::uint8_t* o = out + static_cast<std::size_t>(r) * stride;
      const int py = y + r;
      if (py < 0 || py >= page.height || c1 <= c0) {
        std::fill(o, o + width, std::uint8_t{0});
        continue;
      }
      std::fill(o, o + c0, std::uint8_t{0});
      page.ReadRow(x + c0, py, c1 - c0, o + c0);
      std::fill(o + c1, o + width, std::uint8_t{0});
    }
  };
  if (width == kNetInputSize && height == kNetInputSize) {
    cropInto(canvas.data(), kNetInputSize);
    return canvas;
  }
  if (page.channels != 1) throw std::runtime_error("only scaling grayscale images supported");
  const int ws = width, hs = height, w = kNetInputSize, h = kNetInputSize;
  int newW;
  int newH;
  if (static_cast<long>(ws) * h < static_cast<long>(hs) * w) {
    const float r = static_cast<float>(h) / static_cast<float>(hs);
    newW = static_cast<int>(ws * r + 0.5);
    newH = h;
  } else {
    const float r = static_cast<float>(w) / static_cast<float>(ws);
    newW = w;
    newH = static_cast<int>(hs * r + 0.5);
  }
  if (newW == 0) newW = 1;
  if (newH == 0) newH = 1;
  const int ox = (kNetInputSize - newW) / 2;
  const int oy = (kNetInputSize - newH) / 2;
  std::vector<std::uint8_t> crop(static_cast<std::size_t>(ws) * hs);
  cropInto(crop.data(), ws);
  if (newW > ws) {
    // Enlarging: the image library's linear interpolation, without boundary extension.
    Grey src(crop.data(), ws, hs, 1, 1);
    const Grey scaled = src.get_resize(newW, newH, 1, 1, 3, 0);
    for (int r = 0; r < newH; ++r)
      for (int c = 0; c < newW; ++c) canvas[(oy + r) * kNetInputSize + ox + c] = scaled(c, r);
    return canvas;
  }
  ShrinkByBlockMeans(crop.data(), ws, hs, newW, newH, canvas.data() + oy * kNetInputSize + ox, kNetInputSize);
  return canvas;
}

}  // namespace duzirir
