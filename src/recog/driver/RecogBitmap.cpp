#include "recog/driver/RecogBitmap.h"

#include <array>
#include <cstring>

namespace cant::recog {

namespace {

// The eight bytes of every bit pattern, the top bit first.
using ByteRun = std::array<uint8_t, 8>;

constexpr std::array<ByteRun, 256> MakeRuns() {
  std::array<ByteRun, 256> runs{};
  for (int v = 0; v < 256; ++v)
    for (int b = 0; b < 8; ++b) runs[static_cast<size_t>(v)][static_cast<size_t>(b)] = (v & (0x80 >> b)) ? 255 : 0;
  return runs;
}

constexpr std::array<ByteRun, 256> kRuns = MakeRuns();

}  // namespace

void ExpandBitRow(const uint8_t* bits, int width, uint8_t* out) {
  if (!bits || !out || width <= 0) return;
  const int whole = width >> 3;
  for (int i = 0; i < whole; ++i) std::memcpy(out + 8 * i, kRuns[bits[i]].data(), 8);
  for (int x = whole * 8; x < width; ++x) out[x] = (bits[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
}

}  // namespace cant::recog
