#pragma once
// Packed 1-bit rows read a word at a time, and the processor's bit-count instruction, for the
// page scans that count or find colour changes.
#include <bit>
#include <cstdint>
#include <cstring>

namespace cant::recog {

// Eight bytes as one word, the first byte on top (the leftmost pixel is the top bit).
[[gnu::always_inline]] inline uint64_t BigEndianWord(const uint8_t* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Four bytes likewise.
[[gnu::always_inline]] inline uint32_t BigEndianHalf(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__POPCNT__)
// Without the bit-count instruction in the build's baseline every count is a library call: a
// scan that counts bits is compiled a second time with `__attribute__((target("popcnt")))`,
// and HasPopcnt() chooses between the two (the processor is asked once).
#define CANT_POPCNT_AT_RUN_TIME 1
inline bool HasPopcnt() {
  static const bool has = __builtin_cpu_supports("popcnt");
  return has;
}
#endif

}  // namespace cant::recog
