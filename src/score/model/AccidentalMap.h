#pragma once
// The accidental state of a staff at a point of a bar: 11 octaves x 7 letters of
// alterations, index octave x 7 + letter.
#include <array>
#include <cstdint>

using AccidentalMap = std::array<int32_t, 77>;

// Index of a diatonic step in an accidental map: floor division and a non-negative modulo,
// so steps below 0 or above 76 wrap onto the 11 octaves. Steps 0..76 are their own index.
int32_t WrappedAccidentalMapIndex(int32_t step);
inline int32_t AccidentalMapIndex(int32_t step) {
  return static_cast<uint32_t>(step) < 77 ? step : WrappedAccidentalMapIndex(step);
}
