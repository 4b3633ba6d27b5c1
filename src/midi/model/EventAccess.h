#pragma once
// The MIDI model's view of the event kinds (built in midi/events): every kind, and the
// status and meta type numbers the model tests.
#include <cstdint>

#include "midi/events/MidiEvents.h"

// The meta types (kMetaTempo ...) are the events' own constants.
namespace midi_status {
constexpr int32_t kNoteOff = 0x80;
constexpr int32_t kNoteOn = 0x90;
constexpr int32_t kControl = 0xB0;
constexpr int32_t kProgram = 0xC0;
constexpr int32_t kMeta = 0xFF;
constexpr int32_t kSustainController = 64;
constexpr int32_t kPanController = 10;
constexpr int32_t kVolumeController = 7;
}  // namespace midi_status
