#include "recog/driver/RecogBitmap.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "recog/driver/BitWords.h"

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

namespace {

// The count over rows 0, rowStep, ... (the view checked by the caller). Inlined into both
// callers below, so that each compiles its bit counts for its own instruction set.
[[gnu::always_inline]] inline uint64_t CountTransitions(const RecogBitmapView& view, int rowStep, int bytes) {
  // Pixel x against pixel x + 1 for x < width - 1: eight pairs a byte, the last pair of a
  // byte reaching into the next one. Whole 64-bit words first (read most significant byte
  // first, so the leftmost pixel is the word's top bit), then the row's last bytes.
  const int pairs = view.width - 1;
  const int wholeWords = pairs / 64;
  uint64_t count = 0;
  for (int y = 0; y < view.height; y += rowStep) {
    const uint8_t* row = view.bits + static_cast<size_t>(y) * static_cast<size_t>(view.stride);
    // Every whole word but the last has a next byte within the row.
    for (int w = 0; w + 1 < wholeWords; ++w) {
      const uint8_t* p = row + 8 * w;
      const uint64_t v = BigEndianWord(p);
      count += static_cast<uint64_t>(__builtin_popcountll(v ^ ((v << 1) | (p[8] >> 7))));
    }
    int x = 0;
    if (wholeWords > 0) {
      const uint8_t* p = row + 8 * (wholeWords - 1);
      const uint64_t v = BigEndianWord(p);
      const uint64_t next = 8 * wholeWords < bytes ? p[8] >> 7 : 0;
      count += static_cast<uint64_t>(__builtin_popcountll(v ^ ((v << 1) | next)));
      x = 64 * wholeWords;
    }
    for (; x < pairs; x += 8) {
      const int j = x >> 3;
      const unsigned v = row[j];
      const unsigned next = j + 1 < bytes ? row[j + 1] >> 7 : 0u;
      const int valid = pairs - x < 8 ? pairs - x : 8;
      const unsigned mask = (0xFFu << (8 - valid)) & 0xFFu;
      count += static_cast<uint64_t>(__builtin_popcount(((v ^ ((v << 1) | next)) & mask) & 0xFFu));
    }
  }
  return count;
}

uint64_t CountTransitionsPortable(const RecogBitmapView& view, int rowStep, int bytes) {
  return CountTransitions(view, rowStep, bytes);
}

#ifdef CANT_POPCNT_AT_RUN_TIME
__attribute__((target("popcnt"))) uint64_t CountTransitionsPopcnt(const RecogBitmapView& view, int rowStep, int bytes) {
  return CountTransitions(view, rowStep, bytes);
}
#endif

}  // namespace

void MakePaperSetBits(uint8_t* bits, int width, int height, int stride) {
  const int bytes = (width + 7) / 8;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bits + size_t(y) * size_t(stride);
    for (int b = 0; b < bytes; ++b) row[b] = uint8_t(~row[b]);
    if (width % 8) row[width / 8] |= uint8_t(0xFF >> (width % 8));
    std::fill(row + bytes, row + stride, uint8_t(0xFF));
  }
}

uint64_t CountRowTransitions(const RecogBitmapView& view, int rowStep) {
  if (!view.bits || view.width <= 1 || view.height <= 0 || rowStep < 1) return 0;
  const int bytes = (view.width + 7) >> 3;
  if (view.stride < bytes) return 0;
#ifdef CANT_POPCNT_AT_RUN_TIME
  if (HasPopcnt()) return CountTransitionsPopcnt(view, rowStep, bytes);
#endif
  return CountTransitionsPortable(view, rowStep, bytes);
}

}  // namespace cant::recog
