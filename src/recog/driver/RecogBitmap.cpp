#include "recog/driver/RecogBitmap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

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

namespace {

// The ink of one row as set bits (the bits past the width clear): the bytes of the row
// inverted.
void InkOfRow(const uint8_t* row, int width, int bytes, uint8_t* out) {
  for (int i = 0; i < bytes; ++i) out[i] = uint8_t(~row[i]);
  if (width % 8) out[bytes - 1] &= uint8_t(0xFF00 >> (width % 8));
}

// Byte i of a row of ink bits moved one pixel to the right (each bit tells whether the pixel
// to its left is ink) or to the left (whether the pixel to its right is ink).
inline unsigned InkOnLeft(const uint8_t* ink, int i) {
  return (unsigned(ink[i]) >> 1) | (i > 0 ? (unsigned(ink[i - 1]) & 1u) << 7 : 0u);
}
inline unsigned InkOnRight(const uint8_t* ink, int i, int bytes) {
  return ((unsigned(ink[i]) << 1) | (i + 1 < bytes ? unsigned(ink[i + 1]) >> 7 : 0u)) & 0xFFu;
}

// The lone pixels of a page, turned into their neighbours' colour when `bits` is writable.
RecogLonePixels VisitLonePixels(const uint8_t* page, uint8_t* bits, int width, int height, int stride) {
  RecogLonePixels found;
  if (!page || width <= 0 || height <= 0) return found;
  const int bytes = (width + 7) / 8;
  if (stride < bytes) return found;
  // The ink of the row before, of this row and of the row after, as the page was: the
  // changes are written into the page only.
  std::vector<uint8_t> before(size_t(bytes), 0), here(size_t(bytes), 0), after(size_t(bytes), 0);
  InkOfRow(page, width, bytes, here.data());
  for (int y = 0; y < height; ++y) {
    const size_t offset = size_t(y) * size_t(stride);
    if (y + 1 < height)
      InkOfRow(page + offset + size_t(stride), width, bytes, after.data());
    else
      std::fill(after.begin(), after.end(), uint8_t(0));
    for (int i = 0; i < bytes; ++i) {
      // Paper with paper on its left holds neither a speck nor a hole (a hole needs ink on
      // both sides): eight such bytes are passed at once, most of a page.
      if (i + 8 <= bytes && (i == 0 || here[size_t(i) - 1] == 0)) {
        uint64_t word;
        std::memcpy(&word, here.data() + i, sizeof word);
        if (word == 0) {
          i += 7;
          continue;
        }
      }
      const unsigned c = here[size_t(i)];
      const unsigned up = before[size_t(i)], down = after[size_t(i)];
      const unsigned left = InkOnLeft(here.data(), i), right = InkOnRight(here.data(), i, bytes);
      const unsigned around = left | right | up | down | InkOnLeft(before.data(), i) |
                              InkOnRight(before.data(), i, bytes) | InkOnLeft(after.data(), i) |
                              InkOnRight(after.data(), i, bytes);
      const unsigned speck = c & ~around;
      // Past the width a pixel has no ink on its right, so no padding bit is a hole.
      const unsigned hole = ~c & left & right & up & down & 0xFFu;
      if (!(speck | hole)) continue;
      found.specks += unsigned(std::popcount(speck));
      found.holes += unsigned(std::popcount(hole));
      if (bits) bits[offset + size_t(i)] = uint8_t(~((c & ~speck) | hole));
    }
    std::swap(before, here);
    std::swap(here, after);
  }
  return found;
}

}  // namespace

RecogLonePixels CountLonePixels(const RecogBitmapView& view) {
  return VisitLonePixels(view.bits, nullptr, view.width, view.height, view.stride);
}

RecogLonePixels CleanLonePixels(uint8_t* bits, int width, int height, int stride) {
  return VisitLonePixels(bits, bits, width, height, stride);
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
