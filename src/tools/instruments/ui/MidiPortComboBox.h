#pragma once
// A MIDI port chooser filled from the port lines: text per line, the port number (or -1 for
// "All devices") as the item's data.
#include <cstdint>
#include <vector>

#include "tools/instruments/MidiPortCombo.h"

class QComboBox;

void FillMidiPortCombo(const std::vector<instruments::MidiPortEntry>& ports, uint64_t mask, QComboBox* combo, int kind,
                       bool addAll);
