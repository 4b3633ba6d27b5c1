#pragma once
// SMF bytes of a generated song: 16 tracks (the last on the percussion channel) of `bars`
// bars of 4/4 at 480 ticks a quarter, eight eighth notes a bar per track with starts up to
// 10 ticks early or late and pseudo-random keys (the same bytes on every call).
#include <cstdint>
#include <vector>

namespace midiscore_bench {

using Bytes = std::vector<uint8_t>;

Bytes GenerateSong(int32_t bars);

}  // namespace midiscore_bench
