#pragma once
// Reads a recognised word as a chord symbol: root with accidental, quality, extension, an
// addition in parentheses or as an alteration, and a bass note after a slash.
#include <array>
#include <cstdint>
#include <string>

// The fields of a guitar chord record that a chord name fills, in the record's order. Note
// bytes: 1 C, 2 D, 3 E, 4 F, 5 G, 6 A, 7 B; 0x40 sharp, 0x80 flat.
struct ChordNameFields {
  uint8_t root = 0;
  uint8_t bass = 0;
  char quality[4] = {};    // "m", "M", "aug", "dim" or empty
  char extension[3] = {};  // "6", "7", "9", "11", "13" or empty
  uint8_t untouched[3] = {};
  char addition[8] = {};

  void Clear() { *this = ChordNameFields(); }
};

// True when the whole text reads as a chord name. The fields are filled as far as the text was
// read, also when the answer is false; the bass stays as it was when there is none.
bool ParseChordName(std::string text, ChordNameFields& record);

// The 56-byte chord record of a chord name: the fields in their places, no grid (the chord
// symbol takes its library's or the default one).
std::array<uint8_t, 56> ChordRecordOf(const ChordNameFields& fields);
