/*
 * Builds MIDI file bytes from the inside out: integers and variable-length quantities, then
 * chunks, then whole files, optionally wrapped in RIFF. Each function returns a new vector and Cat
 * joins them. MIDI chunks go through Chunk, which writes big-endian lengths, while Rmid writes its
 * RIFF lengths little-endian.
 */
#include "SmfBytes.h"

namespace cant::test {

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
Bytes Be16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

Bytes Vlq(uint32_t v) {
  // The last byte has its top bit clear; higher groups of seven bits go in front with it set. 200
  // gives 0x48, then 0x81 before it: 81 48. Zero still gives one byte.
  Bytes out{static_cast<uint8_t>(v & 0x7F)};
  while (v >>= 7) out.insert(out.begin(), static_cast<uint8_t>((v & 0x7F) | 0x80));
  return out;
}

Bytes Chunk(const char id[4], const Bytes& data) {
  Bytes out(id, id + 4);
  // The length counts the data alone, not the eight bytes of id and length.
  return Cat({out, Be32(static_cast<uint32_t>(data.size())), data});
}

Bytes Header(uint16_t format, uint16_t tracks, uint16_t division) {
  return Chunk("MThd", Cat({Be16(format), Be16(tracks), Be16(division)}));
}

Bytes Track(const Bytes& events, int32_t eotDelta) {
  if (eotDelta < 0) return Chunk("MTrk", events);
  return Chunk("MTrk", Cat({events, Vlq(static_cast<uint32_t>(eotDelta)), {0xFF, 0x2F, 0x00}}));
}

Bytes Smf(uint16_t format, uint16_t division, std::initializer_list<Bytes> trackEvents) {
  Bytes out = Header(format, static_cast<uint16_t>(trackEvents.size()), division);
  for (const Bytes& t : trackEvents) {
    const Bytes chunk = Track(t);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

Bytes Rmid(const Bytes& smf, const Bytes& listChunkData) {
  Bytes body{'R', 'M', 'I', 'D'};
  if (!listChunkData.empty()) {
    body = Cat({body, {'L', 'I', 'S', 'T'}, Le32(static_cast<uint32_t>(listChunkData.size())), listChunkData});
    // The pad is left out of the LIST length but counted in the RIFF size: five data bytes are
    // announced as 5 and take up 6.
    if (listChunkData.size() & 1) body.push_back(0);  // pad byte
  }
  body = Cat({body, {'d', 'a', 't', 'a'}, Le32(static_cast<uint32_t>(smf.size())), smf});
  return Cat({{'R', 'I', 'F', 'F'}, Le32(static_cast<uint32_t>(body.size())), body});
}

std::string ToString(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace cant::test
