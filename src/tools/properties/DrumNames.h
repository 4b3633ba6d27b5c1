#pragma once
// The names of the General MIDI drum keys 35..81 as the percussion map picture shows them.
// The score's instrument name sets (name set 7 "General Midi Drums") will give them once they
// exist; until then this table does.
#include <cstdint>
#include <string>

namespace properties {
// Empty outside 35..81.
std::string GeneralMidiDrumName(int32_t key);
}  // namespace properties
