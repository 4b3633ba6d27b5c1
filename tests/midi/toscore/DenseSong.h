#pragma once
// SMF bytes of a crowded song made from a seed, for checks that the preparation of a
// conversion gives the same song whichever way it moves its events: 4 tracks of 24 bars (bar
// 5 in 3/4, the last track on the percussion channel), notes on a coarse grid of ticks near
// the sixteenths so that starts, ends and rounded times meet (chords, notes of one key that
// overlap, note-offs at the tick of a note of their key, notes over several bars),
// controllers (the sustain pedal among them) and program changes between the notes.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace toscore_test {

namespace dense_song {
using Bytes = std::vector<uint8_t>;
inline void PutVlq(Bytes& b, uint32_t v) {
  uint8_t tmp[5];
  int n = 0;
  tmp[n++] = static_cast<uint8_t>(v & 0x7F);
  while (v >>= 7) tmp[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
  while (n) b.push_back(tmp[--n]);
}
inline void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline void PutChunk(Bytes& file, const Bytes& data) {
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  Put32(file, static_cast<uint32_t>(data.size()));
  file.insert(file.end(), data.begin(), data.end());
}

}  // namespace dense_song

// `crowd` adds that many events to each track (a bar then holds more events than a measure
// lists without keeping its order between additions).
inline std::vector<uint8_t> DenseSong(uint32_t seed, int32_t crowd = 0) {
  using namespace dense_song;
  constexpr int32_t kDivision = 96;
  constexpr int32_t kBars = 24;
  auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
  struct Timed {
    int32_t tick;
    int32_t order;  // note-offs first at a tick, then the rest in making order
    Bytes bytes;
  };
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 5, 0, kDivision};
  Bytes conductor = {0, 0xFF, 0x58, 4, 4, 2, 24, 8};
  PutVlq(conductor, 4 * 4 * kDivision);
  conductor.insert(conductor.end(), {0xFF, 0x58, 4, 3, 2, 24, 8});
  PutVlq(conductor, 3 * kDivision);
  conductor.insert(conductor.end(), {0xFF, 0x58, 4, 4, 2, 24, 8});
  conductor.insert(conductor.end(), {0, 0xFF, 0x2F, 0});
  PutChunk(file, conductor);
  const int32_t end = (kBars * 4 - 1) * kDivision;
  for (int32_t t = 0; t < 4; ++t) {
    const uint8_t channel = t == 3 ? 9 : static_cast<uint8_t>(t);
    std::vector<Timed> events;
    int32_t made = 0;
    const int32_t count = static_cast<int32_t>(200 + next() % 200) + crowd;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t at = static_cast<int32_t>(next() % static_cast<uint32_t>(end / 8)) * 8 +
                         static_cast<int32_t>(next() % 5) - 2;
      const int32_t tick = std::max(at, 0);
      const uint32_t kind = next() % 16;
      if (kind == 0) {
        const auto value = static_cast<uint8_t>(next() % 2 ? 127 : 0);
        events.push_back({tick, 1 + made++, {static_cast<uint8_t>(0xB0 | channel), 64, value}});
      } else if (kind == 1) {
        const auto value = static_cast<uint8_t>(next() % 128);
        events.push_back({tick, 1 + made++, {static_cast<uint8_t>(0xB0 | channel), 7, value}});
      } else if (kind == 2) {
        const auto program = static_cast<uint8_t>(next() % 128);
        events.push_back({tick, 1 + made++, {static_cast<uint8_t>(0xC0 | channel), program}});
      } else {
        const uint8_t key = static_cast<uint8_t>(48 + next() % 12);
        static const int32_t kLengths[] = {1, 5, 12, 22, 24, 26, 44, 48, 72, 96, 190, 384, 500};
        const int32_t length = kLengths[next() % 13] + static_cast<int32_t>(next() % 3) - 1;
        events.push_back({tick, 1 + made++, {static_cast<uint8_t>(0x90 | channel), key, 80}});
        events.push_back({tick + std::max(length, 0), 0, {static_cast<uint8_t>(0x80 | channel), key, 0}});
      }
    }
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) {
      return a.tick != b.tick ? a.tick < b.tick : (a.order == 0) > (b.order == 0);
    });
    Bytes data = {0, 0xFF, 0x03, 1, static_cast<uint8_t>('a' + t)};
    int32_t now = 0;
    for (const Timed& e : events) {
      PutVlq(data, static_cast<uint32_t>(e.tick - now));
      data.insert(data.end(), e.bytes.begin(), e.bytes.end());
      now = e.tick;
    }
    PutVlq(data, static_cast<uint32_t>(std::max(end + 4 * kDivision - now, 0)));
    data.insert(data.end(), {0xFF, 0x2F, 0});
    PutChunk(file, data);
  }
  return file;
}

}  // namespace toscore_test
