#pragma once
// The guitar chord list compiled into the program (generated at build time): a 32-bit
// little-endian count, then per chord the root and bass bytes, the quality, extension and
// added-tone texts (each zero-terminated), the grid and position bytes and one 16-bit entry
// per string the grid counts.
#include <span>

constexpr int kBuiltInChordsId = 73;

// The bytes of a built-in resource; empty for an unknown id.
std::span<const unsigned char> BuiltInChordResource(int id);
