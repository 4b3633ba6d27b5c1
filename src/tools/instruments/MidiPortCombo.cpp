/*
 * Builds the text and data of each port line from the ports whose mask bit is set, keeping their
 * given order.
 */
#include "tools/instruments/MidiPortCombo.h"

#include "base/StringTable.h"

namespace instruments {

namespace {
constexpr uint32_t kStrAllDevices = 24658;
}  // namespace

std::vector<MidiPortLine> MidiPortComboLines(const std::vector<MidiPortEntry>& ports, uint64_t mask, int kind,
                                             bool addAll) {
  std::vector<const MidiPortEntry*> enabled;
  // The range test comes first because shifting a 64-bit mask by a negative number or by 64 is
  // undefined.
  for (const MidiPortEntry& port : ports)
    if (port.number >= 0 && port.number < 64 && ((mask >> port.number) & 1) != 0) enabled.push_back(&port);
  std::vector<MidiPortLine> lines;
  if (addAll && enabled.size() > 1) lines.push_back({cant::LoadString(kStrAllDevices), -1});
  for (const MidiPortEntry* port : enabled) {
    std::string text;
    switch (kind) {
      // Letters count from port 0, so port 2 is shown as "C".
      case kPortLetter: text = std::string(1, static_cast<char>('A' + port->number)); break;
      case kPortName: text = port->name; break;
      default: text = std::to_string(port->number); break;
    }
    lines.push_back({std::move(text), port->number});
  }
  return lines;
}

}  // namespace instruments
