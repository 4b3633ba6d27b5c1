#pragma once
// The lines of a MIDI port chooser: optionally "All devices" first, then one line per enabled
// port, shown by number, by letter or by name. The Qt combo box is filled from these lines
// (FillMidiPortCombo in tools/instruments/ui).
#include <cstdint>
#include <string>
#include <vector>

namespace instruments {

struct MidiPortEntry {
  int32_t number = 0;
  std::string name;
};

struct MidiPortLine {
  std::string text;
  int32_t data = 0;  // the port number, -1 for "All devices"
};

enum MidiPortText { kPortNumber = 0, kPortLetter = 1, kPortName = 2 };

// A port is enabled when bit `number` of the mask is set (numbers 0 to 63). With addAll and
// more than one enabled port the first line is "All devices".
std::vector<MidiPortLine> MidiPortComboLines(const std::vector<MidiPortEntry>& ports, uint64_t mask, int kind,
                                             bool addAll);

}  // namespace instruments
