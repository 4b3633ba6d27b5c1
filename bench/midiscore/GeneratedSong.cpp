// The benchmark's song: see GeneratedSong.h.
#include "GeneratedSong.h"

#include <algorithm>

namespace midiscore_bench {

namespace {

// Most significant byte first, as the chunk lengths of a MIDI file are stored.
void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
// Seven bits are split off at a time, lowest group first, and written back in reverse, with the
// top bit set on each byte but the last: 200 gives 0x48 then 0x81 in tmp and goes out as 81 48.
// Five bytes hold any 32-bit value.
void PutVlq(Bytes& b, uint32_t v) {
  uint8_t tmp[5];
  int n = 0;
  tmp[n++] = uint8_t(v & 0x7F);
  while (v >>= 7) tmp[n++] = uint8_t(0x80 | (v & 0x7F));
  while (n) b.push_back(tmp[--n]);
}
// The length is taken from data, so a track must be complete, end marker included, before it comes
// here.
void PutChunk(Bytes& file, const char* id, const Bytes& data) {
  file.insert(file.end(), id, id + 4);
  Put32(file, uint32_t(data.size()));
  file.insert(file.end(), data.begin(), data.end());
}

}  // namespace

Bytes GenerateSong(int32_t bars) {
  constexpr int32_t kDivision = 480;
  constexpr int32_t kTracks = 16;
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  file.push_back(0);
  file.push_back(uint8_t(kTracks + 1));
  file.push_back(kDivision >> 8);
  file.push_back(kDivision & 0xFF);
  // The signature stores its denominator as a power of two (2 for quarters), and 0x07A120 is
  // 500,000 microseconds a quarter. The end marker's delta time is appended next.
  Bytes conductor = {0, 0xFF, 0x58, 4, 4, 2, 24, 8, 0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20};
  PutVlq(conductor, uint32_t(bars * 4 * kDivision));
  conductor.insert(conductor.end(), {0xFF, 0x2F, 0});
  PutChunk(file, "MTrk", conductor);
  uint32_t seed = 12345;
  // Unsigned wrap-around is intended. The seed is local but runs on across tracks, so adding or
  // reordering a draw changes every later note.
  auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int32_t t = 0; t < kTracks; ++t) {
    const bool drums = t == kTracks - 1;
    // Melodic tracks cycle through channels 0 to 8, keeping off 9, so track 9 shares channel 0
    // with track 0.
    const uint8_t channel = drums ? 9 : uint8_t(t % 9);
    Bytes data = {0, 0xFF, 0x03, 1, uint8_t('A' + t), 0, uint8_t(0xC0 | channel), uint8_t(t * 7 % 128)};
    int32_t now = 0;
    for (int32_t bar = 0; bar < bars; ++bar)
      for (int32_t e = 0; e < 8; ++e) {
        const int32_t start = (bar * 8 + e) * 240 + int32_t(next() % 21) - 10;
        // Only the first note can need this clamp: notes last 200 ticks and starts lie at least
        // 220 apart.
        const int32_t at = std::max(start, now);
        const uint8_t key = drums ? uint8_t(35 + next() % 12) : uint8_t(36 + t * 3 + next() % 14);
        PutVlq(data, uint32_t(at - now));
        data.insert(data.end(), {uint8_t(0x90 | channel), key, 90});
        PutVlq(data, 200);
        data.insert(data.end(), {uint8_t(0x80 | channel), key, 0});
        now = at + 200;
      }
    PutVlq(data, uint32_t(std::max(bars * 4 * kDivision - now, 0)));
    data.insert(data.end(), {0xFF, 0x2F, 0});
    PutChunk(file, "MTrk", data);
  }
  return file;
}

Conversion::Conversion() : song(std::make_unique<CMidi>()), score(std::make_unique<CScore>()) {
  song->SetInstrumentList(&instruments);
  instruments.SetCMidi(song.get());
  score->SetDocument(&document);
}

Conversion::~Conversion() {
  // Members would otherwise be destroyed in reverse order, score first.
  song.reset();
  score.reset();
}

}  // namespace midiscore_bench
