#pragma once
// Small builders of Standard MIDI File bytes for the reader's tests.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace cant::test {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts);
Bytes Be32(uint32_t v);
Bytes Le32(uint32_t v);
Bytes Be16(uint16_t v);
Bytes Vlq(uint32_t v);
Bytes Chunk(const char id[4], const Bytes& data);
Bytes Header(uint16_t format, uint16_t tracks, uint16_t division);
// A track chunk over the event bytes (delta times included), with an End of Track at
// delta `eotDelta` appended unless eotDelta < 0.
Bytes Track(const Bytes& events, int32_t eotDelta = 0);
// A whole file: header plus the track chunks.
Bytes Smf(uint16_t format, uint16_t division, std::initializer_list<Bytes> trackEvents);
// The bytes as a RIFF "RMID" file, with an optional "LIST" chunk before "data".
Bytes Rmid(const Bytes& smf, const Bytes& listChunkData = {});
std::string ToString(const Bytes& b);

}  // namespace cant::test
